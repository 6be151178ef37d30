// The block-compressed surface formats DXT1 to DXT5: 4 x 4 texels per block,
// 8 bytes a block for DXT1 (two 5-6-5 colours and 2-bit indices; a block whose
// first colour is not above its second has three colours and transparent
// black), 16 for DXT2 and DXT3 (4-bit explicit alpha, then a colour block)
// and for DXT4 and DXT5 (two alpha values and 3-bit indices, then a colour
// block). Blocks run left to right, then top to bottom; a surface whose sides
// are not multiples of 4 still takes whole blocks.
#pragma once

#include <cstdint>

// Bytes of one block of the format; 0 when the code is not DXT1 to DXT5.
uint32_t DxtBlockBytes(uint32_t fourCC);
// Bytes of the blocks of a width x height surface (its linear size).
int64_t DxtLinearSize(uint32_t fourCC, uint32_t width, uint32_t height);
// Blocks to 0xAARRGGBB texels, rows pitch bytes apart.
void DecodeDxt(uint32_t fourCC, const uint8_t* blocks, uint32_t width, uint32_t height, uint8_t* argb,
               int64_t pitch);
// 0xAARRGGBB texels to blocks: per block the colour end points are the
// smallest and largest channel values (of the opaque texels, for DXT1), every
// texel takes the nearest of the block's colours and alpha values.
void EncodeDxt(uint32_t fourCC, const uint8_t* argb, int64_t pitch, uint32_t width, uint32_t height,
               uint8_t* blocks);
