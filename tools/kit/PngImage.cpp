#include "tools/kit/PngImage.h"

#include <png.h>

#include <cstring>

#include "platform/Exceptions.h"
#include "platform/Streams.h"

namespace kit {

namespace {

TArgbImage Decode(const void* data, size_t size, const AnsiString& name) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    auto fail = [&](const char* reason) -> TArgbImage {
        const AnsiString message = Format("Cannot read PNG \"%s\": %s.", name.c_str(), reason);
        png_image_free(&image);
        throw Exception(message);
    };
    if (!png_image_begin_read_from_memory(&image, data, size)) return fail(image.message);
    if (image.width < 1 || image.height < 1 || image.width > uint32_t(kMaxPngSide) ||
        image.height > uint32_t(kMaxPngSide))
        return fail("picture too large");
    image.format = PNG_FORMAT_BGRA;  // little-endian 0xAARRGGBB
    TArgbImage out(int(image.width), int(image.height));
    if (!png_image_finish_read(&image, nullptr, out.Pixels.data(), int32_t(image.width * 4), nullptr))
        return fail(image.message);
    png_image_free(&image);
    return out;
}

}  // namespace

TArgbImage DecodePng(const void* data, size_t size) { return Decode(data, size, "memory"); }

TArgbImage ReadPng(const AnsiString& fileName) {
    TMemoryStream file;
    file.LoadFromFile(fileName);
    return Decode(file.Memory(), file.Bytes().size(), fileName);
}

std::vector<uint8_t> EncodePng(const TArgbImage& picture) {
    if (picture.Width < 1 || picture.Height < 1 || picture.Width > kMaxPngSide || picture.Height > kMaxPngSide ||
        picture.Pixels.size() != size_t(picture.Width) * size_t(picture.Height))
        throw Exception("Cannot write PNG: bad picture size.");
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = uint32_t(picture.Width);
    image.height = uint32_t(picture.Height);
    image.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, picture.Pixels.data(), int32_t(picture.Width * 4),
                                   nullptr))
        throw Exception(Format("Cannot write PNG: %s.", image.message));
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, picture.Pixels.data(), int32_t(picture.Width * 4),
                                   nullptr))
        throw Exception(Format("Cannot write PNG: %s.", image.message));
    out.resize(size);
    return out;
}

void WritePng(const AnsiString& fileName, const TArgbImage& image) {
    const std::vector<uint8_t> bytes = EncodePng(image);
    TFileStream file(fileName, fmCreate);
    file.WriteBuffer(bytes.data(), int64_t(bytes.size()));
}

}  // namespace kit
