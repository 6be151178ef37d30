// Writer of the "FONT" bitmap-font format, and a renderer that builds such a
// font from a TrueType file with FreeType.
//
// The stream: int32 ID, tag "FONT", i16 bit depth, 256 x i16 widths, i16 cell
// width, i16 height, u32 colour key, then the pixels: 256 glyphs stacked
// vertically, each `height` rows of `cellWidth` pixels of `bitDepth` bits.
// Glyph pixels equal to the key are transparent; every other pixel is added to
// the drawing colour, so glyph bodies are usually stored as 0.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/Streams.h"
#include "platform/Strings.h"

namespace kit {

struct FontImage {
    int16_t bitDepth = 16;  // 16 (5-6-5 words), 24 or 32
    int16_t cellWidth = 0;
    int16_t height = 0;
    uint32_t colorKey = 0;
    std::array<int16_t, 256> widths{};
    std::vector<uint8_t> pixels;

    // Bytes per pixel row of the pixel block.
    int64_t RowBytes() const { return int64_t(cellWidth) * bitDepth / 8; }
    // Sets the geometry and fills every glyph pixel with the key.
    void Reset(int16_t depth, int16_t cell, int16_t rows, uint32_t key);
    // Pixel x, y of glyph c (the caller keeps them inside the cell).
    void SetPixel(unsigned char c, int x, int y, uint32_t value);
    uint32_t GetPixel(unsigned char c, int x, int y) const;
};

// Size in bytes of the header that follows the ID.
inline constexpr int kFontHeaderSize = 526;

// Writes the font (the ID first). Raises Exception "Invalid font image." when
// the geometry is not one the engine reads back.
void WriteFont(TStream& out, const FontImage& font, int32_t id = 0);
void SaveFontFile(const AnsiString& fileName, const FontImage& font, int32_t id = 0);

// Unicode code point of a Windows-1252 byte; 0 for the five unassigned bytes.
uint32_t Cp1252ToUnicode(unsigned char c);

enum class FontEffect { None, Outline, Shadow };

// How FreeType turns the outlines into pixels: hinted for one-bit output
// (the default), or its light hinting and no hinting, anti-aliased and then
// cut at half coverage (often truer shapes at small sizes).
enum class FontRendering { Mono, Light, Unhinted };

struct TrueTypeOptions {
    int pixelSize = 12;              // FreeType pixel size (em height)
    int16_t bitDepth = 16;
    uint32_t bodyColor = 0x000000;   // 0x00RRGGBB stored for glyph bodies (0: take the drawing colour)
    FontEffect effect = FontEffect::None;
    uint32_t effectColor = 0x000000; // 0x00RRGGBB stored for outline or shadow pixels
    uint32_t keyColor = 0xFF00FF;    // 0x00RRGGBB of the transparent key
    int topMargin = 0;               // blank rows above the glyphs (0-8)
    FontRendering rendering = FontRendering::Mono;
};

// Renders the 256 characters of Windows-1252 of a TrueType (or any FreeType)
// font, one-bit (no anti-aliasing, since glyph pixels add to the colour).
// Control characters and unassigned bytes get width 0; so do characters the
// font lacks. Raises Exception with FreeType's reason on failure.
FontImage RenderTrueTypeFont(const AnsiString& fileName, const TrueTypeOptions& options);

// The same for a face drawn pixel by pixel in a text file: "rows N" (the
// glyphs' rows) and "baseline B" (the rows above the baseline), then per
// glyph its character in single quotes on a line of its own and N rows of
// '#' (ink) and '.' (none), all of one width; the advance is the width and
// one blank column. Characters without a glyph get width 0. The options'
// pixel size and rendering are not used. A malformed file raises Exception
// naming the file and the line.
FontImage RenderPixelFont(const AnsiString& fileName, const TrueTypeOptions& options);

// 0x00RRGGBB as the pixel value of the given depth (16: 5-6-5).
uint32_t FontPixelFromColor(uint32_t rgb, int16_t bitDepth);

}  // namespace kit
