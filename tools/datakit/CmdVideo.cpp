// datakit video: numbered PNG frames (and a WAVE sound) into an AVI video.
#include <cstdio>

#include "platform/Exceptions.h"
#include "platform/Strings.h"
#include "tools/datakit/Command.h"
#include "tools/kit/AudioWriter.h"
#include "tools/kit/VideoWriter.h"

namespace {

// Makes a video from a folder of frames and an optional sound file. RunVideo checks the arguments,
// loads the frames and then the sound, and passes them to the encoder in one call whose result is
// written as a whole. Frames, sound and encoded video are thus in memory together, and the output
// is not touched until encoding has succeeded.
int RunVideo(const std::vector<std::string>& args) {
    kit::TVideoOptions options;
    std::string audio;
    std::vector<std::string> files;
    for (const std::string& a : args) {
        if (a.rfind("--fps=", 0) == 0) {
            // Parsed straight into the options, so the default of TVideoOptions holds when the
            // option is absent. The range is tested only after a successful parse.
            if (!TryStrToInt(a.substr(6), options.Fps) || options.Fps < 1 || options.Fps > 120)
                throw datakit::UsageError{"--fps takes 1 to 120"};
        } else if (a.rfind("--quality=", 0) == 0) {
            // Lower numbers mean finer pictures, so 2 is the best quality and 31 the coarsest.
            if (!TryStrToInt(a.substr(10), options.Quality) || options.Quality < 2 || options.Quality > 31)
                throw datakit::UsageError{"--quality takes 2 (finest) to 31"};
        } else if (a.rfind("--audio=", 0) == 0) {
            audio = a.substr(8);
        } else if (a.rfind("--", 0) == 0) {
            throw datakit::UsageError{"unknown option '" + a + "'"};
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2) throw datakit::UsageError{"expected a folder of frames and an output file"};
    const std::vector<kit::TArgbImage> frames = kit::ReadVideoFrames(files[0]);
    kit::TPcmSound sound;
    if (!audio.empty()) sound = kit::ReadWav(kit::ReadFileBytes(audio));
    // A null pointer tells the encoder that there is no sound. An empty "--audio=" counts as no
    // sound too, because only the text after the sign is looked at.
    kit::WriteFileBytes(files[1], kit::EncodeVideo(frames, audio.empty() ? nullptr : &sound, options));
    std::printf("%s: %zu frames of %d x %d at %d per second%s\n", files[1].c_str(), frames.size(), frames[0].Width,
                frames[0].Height, options.Fps, audio.empty() ? "" : ", with sound");
    return 0;
}

}  // namespace

DATAKIT_COMMAND(video, "video FRAMES_FOLDER OUT.avi [--fps=N] [--audio=IN.wav] [--quality=2-31]",
                "numbered .png frames (and a WAVE sound) into an MPEG-4 video in AVI", RunVideo);
