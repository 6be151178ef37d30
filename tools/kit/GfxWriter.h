// Writers of the sprite formats: "GFX " sprites with every frame encoding the
// engine reads from files (0 raw rows, 1 byte-coded runs, 2 word-coded runs
// with transparent runs, 3 LZRW1-KH chunk lists), their shadow rows, and
// "GFXL" sprite lists. The encoders work from 32-bit 0xAARRGGBB pictures.
//
// Pictures become sprite pixels as follows:
//  - sprites without alpha: a pixel of alpha 0 is transparent: it takes the
//    colour key (or, with word-coded runs, a transparent run). With shadows,
//    a pixel of alpha 1 to 254 is a shadow pixel: transparent in the frame
//    and darkened by the frame's shadow rows. Every other pixel is opaque;
//    an opaque pixel that would come out as the key is moved one step in
//    blue so that it stays visible.
//  - alpha sprites: 32-bit 0xAARRGGBB pixels, raw or (animation 0 only) one
//    LZRW1-KH chunk list per frame; the premultiplied mode (0xFF) multiplies
//    the colours by their alpha.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kit {

// A picture of 0xAARRGGBB pixels, rows top to bottom.
struct TArgbImage {
    int Width = 0;
    int Height = 0;
    std::vector<uint32_t> Pixels;

    TArgbImage() = default;
    TArgbImage(int width, int height, uint32_t fill = 0);
    uint32_t& At(int x, int y) { return Pixels[size_t(y) * size_t(Width) + size_t(x)]; }
    uint32_t At(int x, int y) const { return Pixels[size_t(y) * size_t(Width) + size_t(x)]; }
    // Columns [x, x + width) of every row.
    TArgbImage Crop(int x, int width) const;
};

struct TGfxOptions {
    uint32_t Id = 0;
    int Compression = 0;   // 0 raw, 1 byte runs, 2 word runs, 3 LZRW1-KH
    int Animation = 0;     // 0 to 3, stored as given
    int BitDepth = 16;     // without alpha: 16, 24 or 32 (run codings: 16)
    uint8_t AlphaMode = 0; // 0 none; 0xFF premultiplied, 0xFE additive, any other: blended by alpha
    bool UseKey = false;
    uint32_t KeyColor = 0xFF00FF;  // 0x00RRGGBB
    bool Shadow = false;
    int HotX = 0, HotY = 0;
    int Frames = 1;  // frames side by side in one picture
};

// The sprite's colour key as stored (a 5-6-5 word for 16-bit sprites), or
// 0xFFFFFFFF without one.
uint32_t StoredColorKey(const TGfxOptions& options);

// A complete "GFX " record (ID, header, frames) from one picture cut into
// options.Frames equal frames, or from separate frames of one size. Raises
// Exception for options the format cannot hold.
std::vector<uint8_t> EncodeGfx(const TArgbImage& picture, const TGfxOptions& options);
std::vector<uint8_t> EncodeGfxFrames(const std::vector<TArgbImage>& frames, const TGfxOptions& options);

// One row of each coding, for tests and the encoders above.
// Byte-coded runs of 16-bit pixels; pixels equal to key (when not
// 0xFFFFFFFF) are always written as runs so that keyed drawing skips them.
std::vector<uint8_t> EncodeByteRunsRow(const uint16_t* pixels, int width, uint32_t key);
// Word-coded runs; pixels whose opaque flag is false become transparent runs.
std::vector<uint8_t> EncodeWordRunsRow(const uint16_t* pixels, const bool* opaque, int width);
// A shadow row darkening the pixels whose flag is set.
std::vector<uint8_t> EncodeShadowRow(const bool* dark, int width);

// A "GFXL" list of sprite records (each beginning with its ID), written in
// ascending ID order with its index.
std::vector<uint8_t> EncodeGfxList(int32_t listId, std::vector<std::vector<uint8_t>> sprites);

// The ID at the start of a sprite record, and the record with another ID.
uint32_t GfxRecordId(const std::vector<uint8_t>& record);
void SetGfxRecordId(std::vector<uint8_t>& record, uint32_t id);

}  // namespace kit
