// RIFF WAVE files. Input: four control bytes (read block, two seek places),
// then the file, read through the data archives' stream.
#include "engine/AStreams/WAVStream.h"
#include "fuzz/FuzzAudio.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    fuzz::TPlayPlan plan = fuzz::PlanFrom(data);
    try {
        TWAVStream wav;
        wav.Open(fuzz::OpenGameFile("fuzzed.wav", data + 4, size - 4).release(), asfRead, nullptr);
        fuzz::Play(wav, plan, true);
        wav.Close();
    } catch (const Exception&) {
    }
    return 0;
}
