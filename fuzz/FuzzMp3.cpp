// MP3 streams over mpg123. Input: four control bytes (read block, two seek
// places), then the file, read through the data archives' stream and decoded
// to its end.
#include "engine/AStreams/MP3Stream.h"
#include "fuzz/FuzzAudio.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    fuzz::TPlayPlan plan = fuzz::PlanFrom(data);
    try {
        TMP3Stream mp3;
        mp3.Open(fuzz::OpenGameFile("fuzzed.mp3", data + 4, size - 4).release(), asfRead, nullptr);
        (void)mp3.LengthMs();
        (void)mp3.FrameCountLow();
        (void)mp3.FrameCountHigh();
        fuzz::Play(mp3, plan, false);
        mp3.Close();
    } catch (const Exception&) {
    }
    return 0;
}
