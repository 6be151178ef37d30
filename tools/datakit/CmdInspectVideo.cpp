// check, info and export of videos through the game's video layer.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/video/Video.h"
#include "tools/datakit/CmdInspect.h"
#include "tools/kit/PngImage.h"

namespace datakit::inspect {

namespace {

// Plays a video from a stream through the platform's video layer and reports what came out. Play
// reads the rest of the stream into memory, opens it, steps through the frames and returns the
// player together with its counters. The check and the info output play to the end, while the
// export stops at the wanted frame and converts the picture the player then holds. Input above 1
// GiB is refused before a buffer is made for it.
constexpr int64_t kMaxVideoBytes = int64_t(1) << 30;

struct TPlayed {
    std::unique_ptr<platform::VideoFile> video;
    // Stays 0 when no step delivered a picture, so a 0 here does not prove that a frame was shown.
    int64_t lastTime = 0;
    size_t soundFrames = 0;
};

// Opens the video and plays it to the end, or up to frame stop (from 0).
TPlayed Play(TStream& stream, int64_t stop = -1) {
    // Measured from the current position, so the stream may already have been read up to the
    // video.
    const int64_t size = stream.GetSize() - stream.GetPosition();
    if (size <= 0 || size > kMaxVideoBytes) throw Exception("Invalid data.");
    std::vector<uint8_t> bytes(size_t(size), 0);
    stream.ReadBuffer(bytes.data(), size);
    std::string why;
    TPlayed played;
    played.video = platform::VideoFile::OpenMemory(bytes.data(), bytes.size(), &why);
    if (!played.video) throw Exception("Invalid data. The video layer cannot play it (" + why + ").");
    // Holds 44100 frames of two samples, which is why ReadSound is given half the element count.
    std::vector<int16_t> sound(44100 * 2);
    platform::VideoFile& v = *played.video;
    // Frame by frame; a file whose decoding stalls ends the walk too.
    while (!v.Ended() && (stop < 0 || v.FramesShown() <= stop)) {
        // With stop at 2 the loop runs while at most 2 frames are shown and ends at a count of 3,
        // which leaves frame 2, counted from 0, as the latest.
        if (!v.NextFrame()) break;
        if (v.HasFrame()) played.lastTime = v.FrameTime();
        while (size_t n = v.ReadSound(sound.data(), sound.size() / 2)) played.soundFrames += n;
    }
    return played;
}

std::string Summary(const TPlayed& p) {
    const platform::VideoFile& v = *p.video;
    return "avi, " + std::to_string(v.FramesShown()) + " frames of " + std::to_string(v.Width()) + " x " +
           std::to_string(v.Height()) + ", last at " + std::to_string(p.lastTime) + " ms, " +
           (v.HasSound() ? std::to_string(p.soundFrames) + " sound frames at 44100 Hz" : std::string("no sound"));
}

}  // namespace

std::string CheckVideo(TStream& stream) {
    const TPlayed played = Play(stream);
    if (played.video->FramesShown() == 0) throw Exception("Invalid data. The video has no frame.");
    return Summary(played);
}

bool InfoVideo(TStream& stream) {
    const TPlayed played = Play(stream);
    const platform::VideoFile& v = *played.video;
    std::printf("format\tavi\nwidth\t%d\nheight\t%d\nframes\t%lld\nlast-frame-ms\t%lld\nduration-ms\t%lld\n", v.Width(),
                v.Height(), static_cast<long long>(v.FramesShown()), static_cast<long long>(played.lastTime),
                static_cast<long long>(v.Duration()));
    if (v.HasSound()) std::printf("sound-frames\t%zu\n", played.soundFrames);
    else std::printf("sound\tnone\n");
    return v.FramesShown() > 0;
}

void ExportVideoFrame(TStream& stream, int frame, const std::string& out) {
    if (frame < 0) throw Exception("Frame numbers begin at 0.");
    const TPlayed played = Play(stream, frame);
    const platform::VideoFile& v = *played.video;
    // A video that ends early gives a smaller count: asking for frame 7 of 5 frames stops at 5
    // instead of 8, and the message can name the real total.
    if (v.FramesShown() != int64_t(frame) + 1)
        throw Exception("The video has " + std::to_string(v.FramesShown()) + " frames.");
    kit::TArgbImage picture(v.Width(), v.Height());
    for (size_t i = 0; i < v.Frame().size(); ++i) {
        const uint32_t p = v.Frame()[i];
        const uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
        // Widens 5, 6 and 5 bits to 8 by repeating the top bits at the bottom, so full intensity
        // stays full: 31 becomes 248 | 7 = 255, where a plain shift would stop at 248. Alpha is
        // set to opaque.
        picture.Pixels[i] = 0xFF000000u | ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
    }
    kit::WritePng(out, picture);
    std::printf("%s: frame %d of %d x %d at %lld ms\n", out.c_str(), frame, v.Width(), v.Height(),
                static_cast<long long>(v.FrameTime()));
}

}  // namespace datakit::inspect
