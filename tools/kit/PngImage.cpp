/*
 * Turns PNG bytes into 32-bit pixels and back. Both readers end in one decoding function, which
 * shares a read state with the libpng callbacks, asks for conversions that make each row four
 * bytes per pixel, and lets libpng write the rows straight into the picture. When libpng fails,
 * the error callback stores the message in that state and jumps back, and the decoder raises the
 * exception from there. Encoding uses libpng's simplified interface in two passes, one for the
 * size and one for the bytes.
 */
#include "tools/kit/PngImage.h"

#include <png.h>

#include <cstdio>
#include <cstring>

#include "platform/Exceptions.h"
#include "platform/Streams.h"

namespace kit {

namespace {

// libpng's classic interface, so that the samples come as stored: no gamma
// or colour-space conversion, 16-bit channels rounded to 8 bits. libpng
// reports errors by a long jump, so the two functions that set one hold no
// objects with destructors.
struct TPngRead {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    char message[256] = "";
};

// libpng does not expect this callback to return, so it leaves by the jump. The message goes into
// the read state first, cut to 255 characters if longer, because the decoder reports it after the
// jump.
void OnPngError(png_structp png, png_const_charp message) {
    auto* r = static_cast<TPngRead*>(png_get_error_ptr(png));
    std::snprintf(r->message, sizeof r->message, "%s", message);
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

void ReadPngData(png_structp png, png_bytep out, png_size_t count) {
    auto* r = static_cast<TPngRead*>(png_get_io_ptr(png));
    // The position never passes the size, so the subtraction cannot wrap, and a cut-off file ends
    // in an error instead of a read past the buffer.
    if (count > r->size - r->pos) png_error(png, "the file ends early");
    std::memcpy(out, r->data + r->pos, count);
    r->pos += count;
}

// The header, and the conversions to 8-bit B, G, R, A bytes.
bool BeginPngRead(TPngRead& r, png_uint_32& width, png_uint_32& height) {
    // The jump target must belong to a function that is still running, so each of the two reading
    // functions sets its own before it calls libpng.
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_set_read_fn(r.png, &r, ReadPngData);
    png_set_user_limits(r.png, png_uint_32(kMaxPngSide), png_uint_32(kMaxPngSide));
    png_read_info(r.png, r.info);
    int depth = 0, type = 0;
    png_get_IHDR(r.png, r.info, &width, &height, &depth, &type, nullptr, nullptr, nullptr);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r.png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(r.png);
    if (png_get_valid(r.png, r.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(r.png);
    if (depth == 16) png_set_scale_16(r.png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(r.png);
    // Blue first in memory makes a little-endian 32-bit load read as 0xAARRGGBB.
    png_set_bgr(r.png);
    // Pictures without alpha get an opaque byte; those that have alpha by now keep it.
    png_set_add_alpha(r.png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    // The decoder spaces its row pointers width pixels apart, so a longer row would run into the
    // next one or past the end of the picture.
    if (png_get_rowbytes(r.png, r.info) != size_t(width) * 4) png_error(r.png, "unexpected pixel layout");
    return true;
}

bool FinishPngRead(TPngRead& r, png_bytepp rows) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_read_image(r.png, rows);
    png_read_end(r.png, nullptr);
    return true;
}

TArgbImage Decode(const void* data, size_t size, const AnsiString& name) {
    TPngRead r;
    r.data = static_cast<const uint8_t*>(data);
    r.size = size;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, OnPngError, OnPngWarning);
    if (r.png) r.info = png_create_info_struct(r.png);
    // Frees the libpng structures before throwing, so each failing return below goes through it.
    // It also works when the first creation failed, as libpng ignores a null read structure.
    auto fail = [&](const char* reason) -> TArgbImage {
        const AnsiString message = Format("Cannot read PNG \"%s\": %s.", name.c_str(), reason);
        png_destroy_read_struct(&r.png, r.info ? &r.info : nullptr, nullptr);
        throw Exception(message);
    };
    if (!r.info) return fail("out of memory");
    if (size < 8 || png_sig_cmp(static_cast<png_const_bytep>(data), 0, 8) != 0) return fail("not a PNG file");
    png_uint_32 width = 0, height = 0;
    if (!BeginPngRead(r, width, height)) return fail(r.message);
    if (width < 1 || height < 1 || width > uint32_t(kMaxPngSide) || height > uint32_t(kMaxPngSide))
        return fail("picture too large");
    TArgbImage out(static_cast<int>(width), static_cast<int>(height));
    // The rows point into the picture's own pixels, so nothing is copied: in a picture 10 wide,
    // row 2 starts at pixel 20.
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = reinterpret_cast<png_bytep>(out.Pixels.data() + size_t(y) * width);
    if (!FinishPngRead(r, rows.data())) return fail(r.message);
    png_destroy_read_struct(&r.png, &r.info, nullptr);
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
    // With no buffer this call only works out the size; the second call below does the writing.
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
    // Encoding comes first, so a picture that is refused never gets as far as creating the file.
    const std::vector<uint8_t> bytes = EncodePng(image);
    TFileStream file(fileName, fmCreate);
    file.WriteBuffer(bytes.data(), int64_t(bytes.size()));
}

}  // namespace kit
