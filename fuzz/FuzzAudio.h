// Plays an opened audio stream the way the sound framework does: read in
// blocks to the end, sought to places chosen by the input, state saved and
// restored around a read.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/AStreams/AudioStream.h"
#include "platform/Exceptions.h"

namespace fuzz {

struct TPlayPlan {
    int32_t Block = 1;      // frames per read, 1..4096
    uint8_t SeekA = 0;      // where to seek, in 1/255 of the length
    uint8_t SeekB = 0;
    bool CheckState = false;  // whether restored state must read the same frames again
};

inline TPlayPlan PlanFrom(const uint8_t* control) {
    TPlayPlan plan;
    plan.Block = 1 + ((control[0] | control[1] << 8) % 4096);
    plan.SeekA = control[2];
    plan.SeekB = control[3];
    return plan;
}

// Reads to the end; a stream with an exact length (endless: false) must give
// every frame up to it and refuse reads past it.
inline void PlayToEnd(TAudioStream& s, int32_t block, bool exactLength) {
    std::vector<uint8_t> buffer(size_t(block) * 8);
    for (int64_t guard = 0;; ++guard) {
        const int32_t want = exactLength ? std::min(block, s.FramesLeft()) : block;
        if (want == 0) break;
        const int32_t got = s.Read(buffer.data(), want);
        if (got < 0 || got > want) __builtin_trap();
        if (exactLength && got != want) __builtin_trap();
        if (got < want) break;
        if (exactLength && guard > int64_t(s.Length()) + 1) __builtin_trap();  // no progress
    }
}

inline void Play(TAudioStream& s, const TPlayPlan& plan, bool exactLength) {
    const int32_t length = s.Length();
    PlayToEnd(s, plan.Block, exactLength);
    if (exactLength && s.Position() != length) __builtin_trap();
    auto seekTo = [&](uint8_t fraction) {
        return int32_t(int64_t(length) * fraction / 255);
    };
    try {
        s.Seek(seekTo(plan.SeekA));
        std::vector<uint8_t> first(size_t(plan.Block) * 8), second(size_t(plan.Block) * 8);
        TAudioStreamState state;
        s.SaveState(state);
        const int32_t want = exactLength ? std::min(plan.Block, s.FramesLeft()) : plan.Block;
        const int32_t got = s.Read(first.data(), want);
        s.RestoreState(state);
        const int32_t again = s.Read(second.data(), want);
        if (plan.CheckState && (got != again || std::memcmp(first.data(), second.data(), size_t(got) * s.Format().BytesPerFrame) != 0))
            __builtin_trap();  // the restored stream reads other frames
        s.Seek(seekTo(plan.SeekB));
        PlayToEnd(s, plan.Block, exactLength);
        s.Seek(0);
        PlayToEnd(s, plan.Block, exactLength);
    } catch (const Exception&) {
    }
    if (exactLength) {
        for (int32_t bad : {-1, length + 1}) {
            bool refused = false;
            try {
                s.Seek(bad);
            } catch (const EAudioStreamError&) {
                refused = true;
            }
            if (!refused) __builtin_trap();
        }
    }
}

}  // namespace fuzz
