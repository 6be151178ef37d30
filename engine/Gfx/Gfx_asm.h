// The pixel kernels: every per-pixel loop of the software drawing path.
//
// Pixels are 16-bit words (5-6-5 or 5-5-5), 24-bit (three bytes, low byte
// first) or 32-bit (0xAARRGGBB, low byte first), as the caller says. Pixel
// pointers need no alignment. The kernels never allocate.
//
// Picture and span kernels take sizes from the caller and do nothing for a
// count, width or height below 1.
//
// Row kernels walk one encoded row of a sprite frame. Every encoded row comes
// from a file, so each takes the end of the encoded block and the row's pixel
// width, never reads past the end and never writes outside the width pixels
// (or the skip/count window) of the destination. They return the start of the
// next encoded row, or nullptr when the row is faulty: it crosses the end of
// the block, decodes to more or fewer pixels than its width, or (clipped
// forms) the window lies outside the row. A caller that gets nullptr stops
// drawing the frame; pixels already written stay within the destination row.
//
// Colour keys are 32-bit: the 16-bit copy and run kernels compare the pixel,
// zero-extended, with the whole key, so 0xFFFFFFFF matches no 16-bit pixel
// (KeyedAddCopy16 compares only the key's low 16 bits).
#pragma once

#include <cstddef>
#include <cstdint>

// --- Whole pictures ---------------------------------------------------------
// Pitches are the byte distances between rows. Source and destination may be
// the same block for Convert565To555Rect.

// Every pixel p becomes (p & 0x001F) | ((p & 0xFFC0) >> 1).
void Convert565To555Rect(const void* src, void* dst, int width, int height, ptrdiff_t srcPitch,
                         ptrdiff_t dstPitch);
// Three bytes b0 b1 b2 become b2 << 16 | b1 << 8 | b0 (top byte 0).
void Convert24To32Rect(const void* src, void* dst, int width, int height, ptrdiff_t srcPitch,
                       ptrdiff_t dstPitch);
// Every 32-bit pixel keeps its low three bytes.
void Convert32To24Rect(const void* src, void* dst, int width, int height, ptrdiff_t srcPitch,
                       ptrdiff_t dstPitch);

// --- Spans -------------------------------------------------------------------

// Copy each pixel that differs from the key; pixels equal to it leave the
// destination unchanged.
void KeyedCopy16(const void* src, void* dst, int count, uint32_t key);
void KeyedCopy24(const void* src, void* dst, int count, uint32_t key);
void KeyedCopy32(const void* src, void* dst, int count, uint32_t key);

// Each pixel that differs from the key is written as pixel + colour, wrapping
// in the pixel's width (glyph pixels are intensity offsets).
void KeyedAddCopy16(const void* src, void* dst, int count, uint32_t key, uint32_t colour);
void KeyedAddCopy24(const void* src, void* dst, int count, uint32_t key, uint32_t colour);
void KeyedAddCopy32(const void* src, void* dst, int count, uint32_t key, uint32_t colour);

// --- Byte-coded rows ---------------------------------------------------------
// A sequence of signed count bytes c, each followed by its payload: c > 0, c
// literal 16-bit pixels; c < 0, one pixel repeated -c times; c = 0 ends the row.

// Writes every literal and run.
const uint8_t* DecodeByteRuns16(const uint8_t* row, const uint8_t* end, void* dst, int width);
// The same; a run whose pixel equals the key is skipped.
const uint8_t* DecodeByteRuns16Keyed(const uint8_t* row, const uint8_t* end, void* dst, int width,
                                     uint32_t key);
// Writes pixels skip .. skip + count - 1 of the row to dst (runs of the key
// skipped) and consumes the rest of the row.
const uint8_t* DecodeByteRuns16Clipped(const uint8_t* row, const uint8_t* end, void* dst, int width,
                                       int skip, int count, uint32_t key);
// The next row without drawing (the row is still checked).
const uint8_t* SkipByteRuns16(const uint8_t* row, const uint8_t* end, int width);
// Converts every literal and run pixel in place from 5-6-5 to 5-5-5.
uint8_t* ConvertByteRuns565To555(uint8_t* row, const uint8_t* end, int width);

// --- Word-coded rows ---------------------------------------------------------
// A 16-bit byte length L of the row including itself (L = 2: an empty row,
// all pixels transparent), then pairs of signed counts, low then high, each
// count directly followed by its payload: c > 0, c literal pixels; -1 .. -32
// and -128, one pixel repeated -c times; -33 .. -127, -c - 32 transparent
// pixels; 0, nothing. A high count of 0 ends the row. The next row starts at
// row + L.

// Transparent runs and empty rows are written with the low 16 bits of fill.
const uint8_t* DecodeWordRuns16(const uint8_t* row, const uint8_t* end, void* dst, int width,
                                uint32_t fill);
// Transparent runs and empty rows leave the destination unchanged.
const uint8_t* DecodeWordRuns16Keyed(const uint8_t* row, const uint8_t* end, void* dst, int width);
// Writes pixels skip .. skip + count - 1 of the row to dst, transparent runs
// skipped.
const uint8_t* DecodeWordRuns16Clipped(const uint8_t* row, const uint8_t* end, void* dst, int width,
                                       int skip, int count);
// The next row through the length word (only the length is checked).
const uint8_t* SkipWordRuns16(const uint8_t* row, const uint8_t* end);
// Converts the literal and run pixels in place from 5-6-5 to 5-5-5.
uint8_t* ConvertWordRuns565To555(uint8_t* row, const uint8_t* end, int width);

// --- Shadow rows -------------------------------------------------------------
// A 16-bit byte length L of the row including itself, then control bytes up
// to the row's end: -n darkens n pixels (1 .. 128), a non-negative byte skips
// that many. A row holds at least one control byte and covers exactly the
// width.

// Darkened 16-bit pixel p becomes (p & mask) >> 1 (0xF7DE on 5-6-5 displays,
// 0x7BDE on 5-5-5 displays).
const uint8_t* ShadowRow16(const uint8_t* maskRow, const uint8_t* end, void* dst, int width,
                           uint32_t mask);
const uint8_t* ShadowRow16Clipped(const uint8_t* maskRow, const uint8_t* end, void* dst, int width,
                                  int skip, int count, uint32_t mask);
// 24-bit: each of the three bytes shifted right by one.
const uint8_t* ShadowRow24(const uint8_t* maskRow, const uint8_t* end, void* dst, int width);
const uint8_t* ShadowRow24Clipped(const uint8_t* maskRow, const uint8_t* end, void* dst, int width,
                                  int skip, int count);
// 32-bit: (p >> 1) & 0x7F7F7F.
const uint8_t* ShadowRow32(const uint8_t* maskRow, const uint8_t* end, void* dst, int width);
const uint8_t* ShadowRow32Clipped(const uint8_t* maskRow, const uint8_t* end, void* dst, int width,
                                  int skip, int count);
// The next shadow row through its length word (the controls are checked).
const uint8_t* SkipShadowRow(const uint8_t* maskRow, const uint8_t* end, int width);

// --- Resampling --------------------------------------------------------------

// Nearest neighbour on 32-bit pictures with rows packed (pitch = width x 4):
// destination (x, y) = source (x (sw - 1) / (dw - 1), y (sh - 1) / (dh - 1));
// a destination width or height of 1 takes source column or row 0.
void ScaleNearest32(const void* src, int srcWidth, int srcHeight, void* dst, int dstWidth,
                    int dstHeight);

// --- 32-bit ARGB into other pixel formats ------------------------------------

// The channel masks of a target pixel format (16 or 32 bits per pixel).
struct TPixelMasks {
    int BitsPerPixel = 32;
    uint32_t Red = 0x00FF0000;
    uint32_t Green = 0x0000FF00;
    uint32_t Blue = 0x000000FF;
    uint32_t Alpha = 0xFF000000;
};

// Converts count 0xAARRGGBB pixels into the format (16 or 32 bits per pixel;
// other sizes write nothing): each channel byte loses its low bits to fit its
// mask and moves to the mask's position.
void ConvertARGBSpan(const void* src, void* dst, int count, const TPixelMasks& masks);

// --- Software alpha blending -------------------------------------------------
// Channels in 0 .. 255, a the source alpha. Integer forms with the exact
// truncated value of the real-number blend:
//   premultiplied (mode 0xFF): dst (1 - a/255) + 0.5 + src, held to 255
//   additive      (mode 0xFE): src a/255 + dst, held to 255
//   alpha         (others):    dst (1 - a/255) + src a/255

inline constexpr uint32_t kBlendPremultiplied = 0xFF;
inline constexpr uint32_t kBlendAdditive = 0xFE;
inline constexpr uint32_t kBlendAlpha = 0x01;

constexpr uint32_t BlendChannel(uint32_t mode, uint32_t dst, uint32_t src, uint32_t a) {
    uint32_t out;
    if (mode == kBlendPremultiplied)
        out = src + (2 * dst * (255 - a) + 255) / 510;
    else if (mode == kBlendAdditive)
        out = dst + src * a / 255;
    else
        out = (dst * (255 - a) + src * a) / 255;
    return out > 255 ? 255 : out;
}

// Blends count 0xAARRGGBB source pixels into 16-bit destination pixels (5-6-5
// when is565, else 5-5-5): each destination pixel is widened to 8-bit
// channels, blended by the mode and narrowed again.
void BlendRow16(const void* src, void* dst, int count, uint32_t mode, bool is565);
// The same into 32-bit 0x00RRGGBB destination pixels (the top byte becomes 0).
void BlendRow32(const void* src, void* dst, int count, uint32_t mode);
