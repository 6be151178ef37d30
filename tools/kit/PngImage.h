// PNG pictures for the data kit, read and written with libpng as 32-bit
// 0xAARRGGBB pixels (any PNG colour type and depth is converted; the samples
// are taken as stored, without gamma conversion).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Strings.h"
#include "tools/kit/GfxWriter.h"

namespace kit {

// Pictures larger than this per side are refused.
inline constexpr int kMaxPngSide = 16384;

// Raise Exception "Cannot read PNG \"%s\": %s." (or the stream errors of the
// file layer) for files that are not readable PNG pictures.
TArgbImage ReadPng(const AnsiString& fileName);
TArgbImage DecodePng(const void* data, size_t size);

std::vector<uint8_t> EncodePng(const TArgbImage& image);
void WritePng(const AnsiString& fileName, const TArgbImage& image);

}  // namespace kit
