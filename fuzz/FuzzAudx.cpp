// "AUDX" files, PCM and IMA ADPCM. Input: four control bytes (read block, two
// seek places; bits of the fifth: held in memory, without the decoder-state
// table), then the file, read through the data archives' stream.
#include "engine/AStreams/AXStream.h"
#include "fuzz/FuzzAudio.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    fuzz::TPlayPlan plan = fuzz::PlanFrom(data);
    plan.CheckState = true;
    uint32_t flags = axfRead;
    if (data[4] & 1) flags |= axfMemory;
    if (data[4] & 2) flags |= axfNoTable;
    try {
        TAXStream ax;
        ax.Open(fuzz::OpenGameFile("fuzzed.aud", data + 5, size - 5).release(), flags, nullptr);
        fuzz::Play(ax, plan, true);
        ax.Close();
    } catch (const Exception&) {
    }
    return 0;
}
