// The software display's inner loops over rows of 16-bit pixels: the keyed
// copy of a blit and the alpha blend of textured quads. Each has a scalar form
// and, on x86-64, an SSE2 form (eight pixels a step), an AVX2 form (sixteen a
// step, where the processor has AVX2) and an AVX-512 form (32 a step with
// masked loads and stores, where it has AVX-512 byte and word lanes), all
// giving the same pixels; the widest the processor runs is used unless a test limits it.
// Pixels and texels are read and written through byte pointers of any
// alignment, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

// Narrowest first.
enum class TPixelRowPath { Scalar, Sse2, Avx2, Avx512 };

// The path the display draws with: the widest this build and processor have,
// no wider than the limit of LimitPixelRowPath (tests compare the paths).
// Thread-safe.
TPixelRowPath PixelRowPath();
void LimitPixelRowPath(TPixelRowPath widest);
// Whether this build and processor have the path.
bool PixelRowPathAvailable(TPixelRowPath path);

// n 16-bit pixels from src to dst, leaving dst unchanged under every source
// pixel equal to key. src and dst do not overlap.
void KeyedCopyRow16(uint8_t* dst, const uint8_t* src, size_t n, uint16_t key, TPixelRowPath path);

// rows rows of n 16-bit pixels from src to dst, leaving dst unchanged under
// every source pixel equal to key; rows dstPitch and srcPitch bytes apart.
// The rectangles do not overlap.
void KeyedCopyRows16(uint8_t* dst, ptrdiff_t dstPitch, const uint8_t* src, ptrdiff_t srcPitch, size_t n,
                     size_t rows, uint16_t key, TPixelRowPath path);

// rows rows of bytes bytes from src to dst, rows dstPitch and srcPitch bytes
// apart; the rectangles do not overlap.
void CopyRows(uint8_t* dst, ptrdiff_t dstPitch, const uint8_t* src, ptrdiff_t srcPitch, size_t bytes, size_t rows,
              TPixelRowPath path);

// The 16-bit layouts the blend writes.
enum class TPixelLayout16 { R5G6B5, X1R5G5B5 };

// Blends n 32-bit ARGB texels (0xAARRGGBB) over n 16-bit pixels, per channel
// min(255, (s * fs + d * fd + 127) / 255), with s the texel's channel, d the
// pixel's channel widened to 8 bits by repeating its top bits, and fs, fd the
// source and destination factors: D3DBLEND_ZERO (0), D3DBLEND_ONE (255),
// D3DBLEND_SRCALPHA (the texel's alpha) or D3DBLEND_INVSRCALPHA (255 - alpha).
// The result keeps each channel's top bits (bit 15 of 5-5-5 pixels is 0).
// Groups of clear or black texels (fog and shades) take shorter ways to the
// same pixels.
void BlendRow16(uint8_t* dst, const uint8_t* texels, size_t n, TPixelLayout16 layout, uint32_t srcFactor,
                uint32_t dstFactor, TPixelRowPath path);
// The same over rows rows of n pixels, pitch bytes apart from dst on, each
// blending the n texels its entry of texelRows points at.
void BlendRows16(uint8_t* dst, ptrdiff_t pitch, const uint8_t* const* texelRows, size_t rows, size_t n,
                 TPixelLayout16 layout, uint32_t srcFactor, uint32_t dstFactor, TPixelRowPath path);

// Black texels (colour 0, as shades and premultiplied fog are) given by their
// alphas alone, one byte each: the pixels BlendRows16 gives for the texels
// alpha << 24 with the destination factor and any source factor (a black
// source adds nothing). rows rows of n pixels, pitch bytes apart, each
// blending the n alphas its entry of alphaRows points at.
void BlendAlphaRows16(uint8_t* dst, ptrdiff_t pitch, const uint8_t* const* alphaRows, size_t rows, size_t n,
                      TPixelLayout16 layout, uint32_t dstFactor, TPixelRowPath path);
// The same with one alpha for every pixel of the rows.
void BlendUniformRows16(uint8_t* dst, ptrdiff_t pitch, size_t rows, size_t n, uint8_t alpha, TPixelLayout16 layout,
                        uint32_t dstFactor, TPixelRowPath path);
