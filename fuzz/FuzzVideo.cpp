// Video files (any container FFmpeg reads) through the game's video layer:
// opened from memory, played frame by frame on a made-up clock with every
// frame drawn into an 800 x 600 screen at the window's rectangle and the
// sound taken, then sought back and played a little further.
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/video/Video.h"

namespace {

void PlayFor(platform::VideoFile& video, std::vector<uint16_t>& screen, int64_t from, int steps, int top, int bottom) {
    std::vector<int16_t> sound(44100 / 10 * 2);
    for (int i = 0; i < steps && !video.Ended(); ++i) {
        if (video.Advance(from + int64_t(i) * 40)) video.Draw(screen.data(), 800, 600, 1600, 0, top, 800, bottom);
        video.ReadSound(sound.data(), sound.size() / 2);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<platform::VideoFile> video = platform::VideoFile::OpenMemory(data, size);
    if (!video) return 0;
    const double height = 800.0 * video->Height() / video->Width();
    const int top = int(std::trunc((600.0 - height) * 0.5)), bottom = int(std::trunc((600.0 - height) * 0.5 + height));
    std::vector<uint16_t> screen(800 * 600);
    PlayFor(*video, screen, 0, 60, top, bottom);
    video->Seek(200);
    PlayFor(*video, screen, 200, 20, top, bottom);
    return 0;
}
