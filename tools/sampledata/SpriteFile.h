// Sample pictures as sprites, through the data kit's sprite writer: opaque
// pictures become 16-bit sprites of word-coded runs with a magenta colour key
// (pixels below half alpha transparent), alpha pictures 32-bit sprites of
// LZRW1-KH frames blended with premultiplied alpha.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/sampledata/Canvas.h"

namespace sampledata {

struct TPicture {
    int32_t Id = 0;
    int HotX = 0;
    int HotY = 0;
    bool Alpha = false;     // 32-bit blended sprite instead of a keyed one
    uint8_t Animation = 0;  // the sprite's frame relation (0 independent frames)
    std::vector<TCanvas> Frames;  // all of one size

    int Width() const { return Frames.empty() ? 0 : Frames[0].Width(); }
    int Height() const { return Frames.empty() ? 0 : Frames[0].Height(); }
};

// One "GFX " record with its ID.
std::vector<uint8_t> EncodeSprite(const TPicture& picture);
// A "GFXL" list of the pictures in ID order. IDs must be unique.
std::vector<uint8_t> EncodeSpriteList(int32_t listId, const std::vector<TPicture>& pictures);

}  // namespace sampledata
