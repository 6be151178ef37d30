/*
 * Holds a 256-glyph bitmap font in memory and writes it as a "FONT" stream. Reset has to come
 * first, since it sets the geometry and sizes the pixel block that SetPixel and GetPixel index
 * without bounds checks. WriteFont checks the image again, because its fields are public and may
 * have been changed since.
 */
#include "tools/kit/FontWriter.h"

#include "platform/Exceptions.h"

namespace kit {

// On a bad depth or size this raises with the new geometry already stored and no pixels, so the
// image must be reset again before use.
void FontImage::Reset(int16_t depth, int16_t cell, int16_t rows, uint32_t key) {
    bitDepth = depth;
    cellWidth = cell;
    height = rows;
    colorKey = key;
    widths.fill(0);
    pixels.clear();
    if (depth != 16 && depth != 24 && depth != 32) throw Exception("Invalid font image.");
    if (cell <= 0 || rows <= 0) throw Exception("Invalid font image.");
    pixels.resize(size_t(RowBytes()) * 256 * size_t(rows));
    for (int c = 0; c < 256; ++c)
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cell; ++x) SetPixel(static_cast<unsigned char>(c), x, y, key);
}

void FontImage::SetPixel(unsigned char c, int x, int y, uint32_t value) {
    const int bytes = bitDepth / 8;
    // Glyphs are stacked, so glyph c starts at row c * height. With 8 x 10 cells at 16 bits a row
    // takes 16 bytes, and pixel (3, 2) of glyph 65 lies at 652 * 16 + 6 = 10438.
    uint8_t* p = pixels.data() + (size_t(c) * height + size_t(y)) * size_t(RowBytes()) + size_t(x) * bytes;
    for (int i = 0; i < bytes; ++i) p[i] = uint8_t(value >> (8 * i));
}

// Bits above the depth were not stored, so they read back as 0.
uint32_t FontImage::GetPixel(unsigned char c, int x, int y) const {
    const int bytes = bitDepth / 8;
    const uint8_t* p = pixels.data() + (size_t(c) * height + size_t(y)) * size_t(RowBytes()) + size_t(x) * bytes;
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint32_t(p[i]) << (8 * i);
    return v;
}

void WriteFont(TStream& out, const FontImage& font, int32_t id) {
    // Everything is checked before the first write, so a refused font adds nothing to the stream.
    const bool depthOk = font.bitDepth == 16 || font.bitDepth == 24 || font.bitDepth == 32;
    if (!depthOk || font.cellWidth <= 0 || font.height <= 0 ||
        int64_t(font.pixels.size()) != font.RowBytes() * 256 * font.height)
        throw Exception("Invalid font image.");
    for (int16_t w : font.widths)
        if (w < 0 || w > font.cellWidth) throw Exception("Invalid font image.");

    out.WriteI32(id);
    out.WriteBuffer("FONT", 4);
    out.WriteI16(font.bitDepth);
    for (int16_t w : font.widths) out.WriteI16(w);
    out.WriteI16(font.cellWidth);
    out.WriteI16(font.height);
    out.WriteU32(font.colorKey);
    out.WriteBuffer(font.pixels.data(), int64_t(font.pixels.size()));
}

void SaveFontFile(const AnsiString& fileName, const FontImage& font, int32_t id) {
    // Built in memory first, so an invalid font raises before the file is touched.
    TMemoryStream data;
    WriteFont(data, font, id);
    data.SaveToFile(fileName);
}

uint32_t Cp1252ToUnicode(unsigned char c) {
    static constexpr uint16_t kHigh[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
        0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    // Only 0x80 to 0x9F differ from Unicode's first 256 code points: 0x80 gives 0x20AC, while 0xE9
    // stays 0xE9.
    if (c >= 0x80 && c < 0xA0) return kHigh[c - 0x80];
    return c;
}

uint32_t FontPixelFromColor(uint32_t rgb, int16_t bitDepth) {
    if (bitDepth == 16) {
        const uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
        // Drops the low bits of each channel: 0xFF00FF becomes 31, 0 and 31, which is 0xF81F.
        return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
    }
    return rgb & 0xFFFFFF;
}

}  // namespace kit
