// The class library's bitmap: a picture in memory with rows of a fixed pixel
// format, saved as a Windows bitmap file (BMP). 16-bit pictures use the 5-6-5
// colour masks (bit fields); 24- and 32-bit pictures are plain RGB.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Streams.h"

enum TPixelFormat { pf16bit, pf24bit, pf32bit };

class TBitmap {
public:
    TBitmap() = default;
    TBitmap(int width, int height, TPixelFormat format) { SetSize(width, height, format); }

    // Width and height are held to 0..16384; the pixels start black.
    void SetSize(int width, int height, TPixelFormat format);
    int Width() const { return width_; }
    int Height() const { return height_; }
    TPixelFormat PixelFormat() const { return format_; }
    int BytesPerPixel() const;
    // Bytes of one row in the file and in memory (rounded up to 4).
    int RowSize() const { return rowSize_; }

    // Row y, top row first; null outside 0..Height()-1.
    uint8_t* ScanLine(int y);
    const uint8_t* ScanLine(int y) const;

    // Writes the file: header, information header, the masks of a 16-bit
    // picture, then the rows from the bottom up.
    void SaveToStream(TStream& stream) const;
    void SaveToFile(const AnsiString& fileName) const;

    static constexpr int kFileHeaderSize = 14;
    static constexpr int kInfoHeaderSize = 40;

private:
    int width_ = 0;
    int height_ = 0;
    int rowSize_ = 0;
    TPixelFormat format_ = pf16bit;
    std::vector<uint8_t> pixels_;
};
