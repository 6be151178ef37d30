// "AUDL" sound banks, both kinds: one that keeps its streams (AX sounds held
// in memory) and one that makes a stream per request. Every sound found is
// played to its end. Input: a control byte (bit 0: keep streams), then the
// bank file as the sounds archive holds it.
#include <memory>

#include "engine/AStreams/AudioList.h"
#include "fuzz/FuzzAudio.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool keep = data[0] & 1;
    fuzz::TPlayPlan plan;
    plan.Block = 512;
    plan.SeekA = 100;
    plan.SeekB = 200;
    try {
        TAudioList bank;
        bank.Open(fuzz::OpenGameFile("fuzzed.bnk", data + 1, size - 1).release(), keep);
        for (int32_t i = 0; i < bank.Count() && i < 16; ++i) {
            const int32_t id = bank.Entry(i).Id;
            try {
                TAudioStream* found = bank.Find(id);
                if (id != 0 && !found) __builtin_trap();
                std::unique_ptr<TAudioStream> owned(keep ? nullptr : found);
                if (found) fuzz::Play(*found, plan, bank.Entry(bank.FindIndex(id)).Type == TAudioList::atAX);
            } catch (const Exception&) {
            }
        }
        try {
            TAudioStream* found = bank.Get(0x7FFFFFFF);
            std::unique_ptr<TAudioStream> owned(keep ? nullptr : found);
        } catch (const Exception&) {
        }
    } catch (const Exception&) {
    }
    return 0;
}
