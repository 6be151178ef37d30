// Sample pictures as sprites: opaque pictures become 16-bit 5-6-5 sprites with
// a magenta colour key, alpha pictures 32-bit sprites blended with
// premultiplied alpha; both with raw frames, gathered into "GFXL" lists.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/sampledata/Canvas.h"

namespace sampledata {

inline constexpr uint16_t kSpriteKey565 = 0xF81F;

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

// 0xAARRGGBB to the stored 5-6-5 pixel: transparent below half alpha (the
// key), and an opaque colour that would meet the key moves off it.
uint16_t ToPixel565(uint32_t argb);

// One "GFX " record with its ID.
std::vector<uint8_t> EncodeSprite(const TPicture& picture);
// A "GFXL" list: the index, then the sprites in ID order. IDs must be unique.
std::vector<uint8_t> EncodeSpriteList(int32_t listId, std::vector<TPicture> pictures);

}  // namespace sampledata
