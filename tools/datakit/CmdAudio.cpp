// datakit audx / bank: sample files and sound banks.
#include <cstdio>

#include "tools/datakit/Command.h"
#include "tools/kit/AudioWriter.h"

namespace {

int RunAudx(const std::vector<std::string>& args) {
    bool pcm = false;
    std::vector<std::string> files;
    for (const std::string& a : args) {
        if (a == "--pcm")
            pcm = true;
        else
            files.push_back(a);
    }
    if (files.size() != 2) throw datakit::UsageError{"expected a WAVE file and an output file"};
    int32_t frames = kit::ConvertWavToAudx(files[0], files[1], !pcm);
    std::printf("%s: %d frames, %s\n", files[1].c_str(), frames, pcm ? "PCM" : "IMA ADPCM");
    return 0;
}

int RunBank(const std::vector<std::string>& args) {
    if (args.size() != 2) throw datakit::UsageError{"expected a folder and an output file"};
    int32_t count = kit::PackAudioBank(args[0], args[1]);
    std::printf("%s: %d sounds\n", args[1].c_str(), count);
    return 0;
}

}  // namespace

DATAKIT_COMMAND(audx, "audx [--pcm] IN.wav OUT.aud",
                "converts a PCM WAVE file into an AUDX sample file (IMA ADPCM, or PCM with --pcm)", RunAudx);
DATAKIT_COMMAND(bank, "bank FOLDER OUT.audl",
                "packs <ID>*.aud and <ID>*.mp3 files of a folder into an AUDL sound bank", RunBank);
