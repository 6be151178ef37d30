/*
 * Holds a picture as one block of bytes, rows top first, and writes it out as a BMP. SetSize fixes
 * the format, the clamped sides, the row size and the zeroed pixels that ScanLine and SaveToStream
 * rely on. SaveToStream builds the whole file in memory and hands it over in a single write;
 * SaveToFile only supplies the file stream.
 */
#include "platform/Bitmap.h"

#include <algorithm>

namespace {
constexpr int kMaxSide = 16384;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitFields = 3;
}  // namespace

int TBitmap::BytesPerPixel() const {
    switch (format_) {
    case pf16bit: return 2;
    case pf24bit: return 3;
    default: return 4;
    }
}

void TBitmap::SetSize(int width, int height, TPixelFormat format) {
    format_ = format;
    width_ = std::clamp(width, 0, kMaxSide);
    height_ = std::clamp(height, 0, kMaxSide);
    // BMP rows take a multiple of 4 bytes: 5 pixels of 16 bits need 10, and (10 + 3) / 4 * 4 gives
    // 12. BytesPerPixel reads format_, so that has to be set before this.
    rowSize_ = static_cast<int>((static_cast<int64_t>(width_) * BytesPerPixel() + 3) / 4 * 4);
    pixels_.assign(static_cast<size_t>(rowSize_) * static_cast<size_t>(height_), 0);
}

uint8_t* TBitmap::ScanLine(int y) {
    if (y < 0 || y >= height_) return nullptr;
    return pixels_.data() + static_cast<size_t>(y) * static_cast<size_t>(rowSize_);
}

const uint8_t* TBitmap::ScanLine(int y) const {
    if (y < 0 || y >= height_) return nullptr;
    return pixels_.data() + static_cast<size_t>(y) * static_cast<size_t>(rowSize_);
}

void TBitmap::SaveToStream(TStream& stream) const {
    const bool bitFields = format_ == pf16bit;
    const uint32_t headers = kFileHeaderSize + kInfoHeaderSize + (bitFields ? 12 : 0);
    const uint32_t imageSize = static_cast<uint32_t>(pixels_.size());
    // Everything goes out in one block: file streams write through at once.
    TMemoryStream out;
    out.WriteU8('B');
    out.WriteU8('M');
    out.WriteU32(headers + imageSize);  // file size
    out.WriteU16(0);
    out.WriteU16(0);
    out.WriteU32(headers);              // offset of the pixels
    out.WriteU32(kInfoHeaderSize);
    out.WriteI32(width_);
    out.WriteI32(height_);              // positive: rows bottom-up
    out.WriteU16(1);                    // planes
    out.WriteU16(static_cast<uint16_t>(BytesPerPixel() * 8));
    out.WriteU32(bitFields ? kBiBitFields : kBiRgb);
    out.WriteU32(imageSize);
    out.WriteI32(2835);                 // 72 dots per inch
    out.WriteI32(2835);
    out.WriteU32(0);                    // colours used
    out.WriteU32(0);                    // important colours
    if (bitFields) {
        out.WriteU32(0xF800);
        out.WriteU32(0x07E0);
        out.WriteU32(0x001F);
    }
    // Rows lie top first in memory but the positive height promises bottom-up, hence the loop from
    // the last row. Writing rowSize_ bytes includes the padding.
    for (int y = height_ - 1; y >= 0; --y) out.WriteBuffer(ScanLine(y), rowSize_);
    stream.WriteBuffer(out.Memory(), out.GetSize());
}

void TBitmap::SaveToFile(const AnsiString& fileName) const {
    TFileStream file(fileName, fmCreate);
    SaveToStream(file);
}
