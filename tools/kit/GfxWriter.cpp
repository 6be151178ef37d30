/*
 * Encodes ARGB pictures into sprite records and packs finished records into lists. EncodeGfx cuts
 * a strip into frames for EncodeGfxFrames, which checks the options, writes the header and sends
 * each frame through ConvertFrame, EncodeFramePixels and, for shadows, EncodeMask. ConvertFrame
 * settles the stored value and the flags of each pixel, so the row encoders never look at alpha.
 * Numbers are written low byte first. CheckOptions has to come before the rest, because the
 * conversion and the encoders rely on its limits.
 */
#include "tools/kit/GfxWriter.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/Exceptions.h"
#include "platform/Strings.h"
#include "tools/kit/Lzrw1Kh.h"

namespace kit {

namespace {

// Keeps the low 16 bits and drops the rest without notice, so callers must have checked the range.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Fills in a length that was reserved as two zero bytes before the size of the row was known.
void Set16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}

void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) { out.insert(out.end(), more.begin(), more.end()); }

// Drops the low bits of each channel without rounding: 0xFF8040 gives 31, 32 and 8, packed as
// 0xFC08.
uint16_t To565(uint32_t c) {
    return uint16_t((((c >> 16) & 0xFF) >> 3) << 11 | (((c >> 8) & 0xFF) >> 2) << 5 | ((c & 0xFF) >> 3));
}

// The pixel value of a colour at a depth (16: 5-6-5; 24 and 32: 0x00RRGGBB).
uint32_t PixelOf(uint32_t colour, int bits) { return bits == 16 ? To565(colour) : colour & 0xFFFFFF; }

// One step in blue at the depth's precision.
uint32_t Nudge(uint32_t colour, int bits) {
    // At 16 bits the low three bits of blue are lost, so a smaller step could leave the pixel
    // unchanged. 0xFF00FF (0xF81F) becomes 0xFF00F7 (0xF81E). Blue too small to go down goes up
    // instead, so nothing is borrowed from green.
    const uint32_t step = bits == 16 ? 8 : 1;
    const uint32_t blue = colour & 0xFF;
    return (colour & 0xFFFF00) | (blue >= step ? blue - step : blue + step);
}

enum class TPixelKind { Opaque, Transparent, Shadow };

TPixelKind KindOf(uint32_t argb, const TGfxOptions& o) {
    const uint32_t a = argb >> 24;
    if (a == 0) return TPixelKind::Transparent;
    if (o.Shadow && a < 255) return TPixelKind::Shadow;
    return TPixelKind::Opaque;
}

// The limits follow from the header's 16-bit and 8-bit fields and from what the encoders can take:
// run codings need the 16-bit words that ConvertFrame fills only at that depth. The bit depth of
// alpha sprites is not looked at, since they are always written as 32-bit.
void CheckOptions(const TGfxOptions& o, int width, int height, size_t frames) {
    auto fail = [](const char* message) { throw Exception(message); };
    if (o.Compression < 0 || o.Compression > 3) fail("Sprite compression must be 0 to 3.");
    if (o.Animation < 0 || o.Animation > 3) fail("Sprite animation must be 0 to 3.");
    if (frames < 1 || frames > 1024) fail("A sprite holds 1 to 1024 frames.");
    if (width < 1 || height < 1 || width > 32767 || height > 32767) fail("Sprite frames must be 1 to 32767 pixels a side.");
    if (o.HotX < -32768 || o.HotX > 32767 || o.HotY < -32768 || o.HotY > 32767) fail("Hot spot out of range.");
    if (o.AlphaMode != 0) {
        if (o.Compression == 1 || o.Compression == 2) fail("Alpha sprites are stored raw or LZRW1-KH compressed.");
        if (o.Compression == 3 && o.Animation != 0) fail("LZRW1-KH alpha sprites must have animation 0.");
        if (o.Shadow) fail("Alpha sprites carry no shadow.");
    } else {
        if (o.BitDepth != 16 && o.BitDepth != 24 && o.BitDepth != 32) fail("Sprite bit depth must be 16, 24 or 32.");
        if ((o.Compression == 1 || o.Compression == 2) && o.BitDepth != 16)
            fail("Run-coded sprites are 16-bit.");
    }
}

// The stored pixels of one frame, rows packed, and its shadow flags.
struct TFramePixels {
    std::vector<uint8_t> bytes;  // width x bpp per row
    // Stays empty for alpha sprites and for 24 and 32 bits.
    std::vector<uint16_t> words;  // 16-bit pixels
    // Shadow pixels are both not opaque and dark; transparent ones are neither. For alpha sprites
    // every pixel counts as opaque.
    std::vector<bool> opaque, dark;
};

TFramePixels ConvertFrame(const TArgbImage& f, const TGfxOptions& o) {
    TFramePixels out;
    const size_t n = size_t(f.Width) * size_t(f.Height);
    out.opaque.assign(n, true);
    out.dark.assign(n, false);
    if (o.AlphaMode != 0) {
        out.bytes.reserve(n * 4);
        for (uint32_t p : f.Pixels) {
            if (o.AlphaMode == 0xFF) {
                const uint32_t a = p >> 24;
                // Adding 127 rounds to the nearest value: 200 at alpha 128 gives 25727 / 255 =
                // 100. At alpha 255 the colour is unchanged.
                auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
                p = a << 24 | mul((p >> 16) & 0xFF) << 16 | mul((p >> 8) & 0xFF) << 8 | mul(p & 0xFF);
            }
            Put32(out.bytes, p);
        }
        return out;
    }
    const int bits = o.BitDepth;
    // Converted pixels never exceed 0xFFFFFF, so this value matches none of them and switches off
    // the nudge below.
    const uint32_t key = o.UseKey ? PixelOf(o.KeyColor, bits) : 0xFFFFFFFF;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t argb = f.Pixels[i];
        const TPixelKind kind = KindOf(argb, o);
        uint32_t colour = argb & 0xFFFFFF;
        uint32_t pixel = PixelOf(colour, bits);
        if (kind != TPixelKind::Opaque) {
            out.opaque[i] = false;
            out.dark[i] = kind == TPixelKind::Shadow;
            if (o.UseKey) pixel = key;
        } else if (pixel == key) {
            pixel = PixelOf(Nudge(colour, bits), bits);
        }
        if (bits == 16) {
            out.words.push_back(uint16_t(pixel));
            Put16(out.bytes, pixel);
        } else {
            for (int b = 0; b < bits / 8; ++b) out.bytes.push_back(uint8_t(pixel >> (8 * b)));
        }
    }
    return out;
}

std::vector<uint8_t> EncodeFramePixels(const TArgbImage& f, const TGfxOptions& o, const TFramePixels& px) {
    const int bpp = o.AlphaMode != 0 ? 4 : o.BitDepth / 8;
    const size_t rowBytes = size_t(f.Width) * size_t(bpp);
    std::vector<uint8_t> out;
    switch (o.Compression) {
        case 0:
            return px.bytes;
        case 1: {
            const uint32_t key = o.UseKey ? PixelOf(o.KeyColor, 16) : 0xFFFFFFFF;
            for (int y = 0; y < f.Height; ++y)
                Append(out, EncodeByteRunsRow(&px.words[size_t(y) * size_t(f.Width)], f.Width, key));
            return out;
        }
        case 2: {
            // std::vector<bool> packs its flags into bits and cannot be passed as a bool pointer,
            // so each row is copied into a plain array.
            std::unique_ptr<bool[]> flags(new bool[size_t(f.Width)]);
            for (int y = 0; y < f.Height; ++y) {
                for (int x = 0; x < f.Width; ++x) flags[size_t(x)] = px.opaque[size_t(y) * size_t(f.Width) + size_t(x)];
                Append(out, EncodeWordRunsRow(&px.words[size_t(y) * size_t(f.Width)], flags.get(), f.Width));
            }
            return out;
        }
        default:
            if (o.AlphaMode != 0) return LzrwCompressChunks(px.bytes.data(), px.bytes.size());
            // Without alpha each row is compressed on its own behind a 16-bit size, which does not
            // count its own two bytes, unlike the length in EncodeWordRunsRow.
            for (int y = 0; y < f.Height; ++y) {
                std::vector<uint8_t> list = LzrwCompressChunks(&px.bytes[size_t(y) * rowBytes], rowBytes);
                if (list.size() > 0xFFFF) throw Exception("A compressed sprite row is longer than 65535 bytes.");
                Put16(out, uint32_t(list.size()));
                Append(out, list);
            }
            return out;
    }
}

std::vector<uint8_t> EncodeMask(const TArgbImage& f, const TFramePixels& px) {
    std::vector<uint8_t> out;
    std::unique_ptr<bool[]> flags(new bool[size_t(f.Width)]);
    for (int y = 0; y < f.Height; ++y) {
        for (int x = 0; x < f.Width; ++x) flags[size_t(x)] = px.dark[size_t(y) * size_t(f.Width) + size_t(x)];
        Append(out, EncodeShadowRow(flags.get(), f.Width));
    }
    return out;
}

}  // namespace

// Negative sizes count as 0 for the pixel store; converted to size_t directly they would ask for
// an enormous buffer.
TArgbImage::TArgbImage(int width, int height, uint32_t fill)
    : Width(width), Height(height), Pixels(size_t(std::max(0, width)) * size_t(std::max(0, height)), fill) {}

// The column range is not checked. EncodeGfx stays inside the picture because its width divides
// evenly by the frame count.
TArgbImage TArgbImage::Crop(int x, int width) const {
    TArgbImage out(width, Height);
    for (int y = 0; y < Height; ++y)
        for (int i = 0; i < width; ++i) out.At(i, y) = At(x + i, y);
    return out;
}

uint32_t StoredColorKey(const TGfxOptions& o) {
    if (o.AlphaMode != 0 || !o.UseKey) return 0xFFFFFFFF;
    return PixelOf(o.KeyColor, o.BitDepth);
}

// A negative count repeats the one pixel that follows, a positive count precedes that many literal
// pixels, and 0 ends the row. With key K, the pixels A A B K become -2 A, 1 B, -1 K, 0. Counts
// stop at 128 and 127 to fit a signed byte, and longer stretches are split.
std::vector<uint8_t> EncodeByteRunsRow(const uint16_t* pixels, int width, uint32_t key) {
    std::vector<uint8_t> out;
    int x = 0;
    while (x < width) {
        int run = 1;
        while (x + run < width && run < 128 && pixels[x + run] == pixels[x]) ++run;
        if (run >= 2 || pixels[x] == key) {
            out.push_back(uint8_t(int8_t(-run)));
            Put16(out, pixels[x]);
            x += run;
            continue;
        }
        // Literals up to the next run of two or a key pixel.
        int n = 0;
        while (x + n < width && n < 127 && pixels[x + n] != key &&
               !(x + n + 1 < width && pixels[x + n + 1] == pixels[x + n]))
            ++n;
        if (n == 0) n = 1;
        out.push_back(uint8_t(n));
        for (int i = 0; i < n; ++i) Put16(out, pixels[x + i]);
        x += n;
    }
    out.push_back(0);
    return out;
}

// The count byte tells three kinds apart: 1 to 127 literals, -2 to -32 a repeated pixel, and -33
// to -127 a transparent stretch of 1 to 95 pixels, offset by 32. Three transparent pixels are
// written as -35. The row starts with its length, which includes the two length bytes.
std::vector<uint8_t> EncodeWordRunsRow(const uint16_t* pixels, const bool* opaque, int width) {
    std::vector<uint8_t> out = {0, 0};
    bool anyOpaque = false;
    for (int x = 0; x < width; ++x) anyOpaque = anyOpaque || opaque[x];
    if (!anyOpaque) {
        // A fully transparent row is just its own length, with no items and no end marker.
        Set16(out, 0, 2);
        return out;
    }
    // Items: a count byte and its payload.
    std::vector<std::vector<uint8_t>> items;
    int x = 0;
    while (x < width) {
        std::vector<uint8_t> item;
        if (!opaque[x]) {
            int n = 1;
            while (x + n < width && n < 95 && !opaque[x + n]) ++n;
            item.push_back(uint8_t(int8_t(-(n + 32))));
            x += n;
        } else {
            int run = 1;
            while (x + run < width && run < 32 && opaque[x + run] && pixels[x + run] == pixels[x]) ++run;
            if (run >= 2) {
                item.push_back(uint8_t(int8_t(-run)));
                Put16(item, pixels[x]);
                x += run;
            } else {
                int n = 0;
                // Literals stop before a transparent pixel or before two equal opaque neighbours,
                // which the next pass codes as a run.
                while (x + n < width && n < 127 && opaque[x + n] &&
                       !(x + n + 1 < width && opaque[x + n + 1] && pixels[x + n + 1] == pixels[x + n]))
                    ++n;
                if (n == 0) n = 1;
                item.push_back(uint8_t(n));
                for (int i = 0; i < n; ++i) Put16(item, pixels[x + i]);
                x += n;
            }
        }
        items.push_back(std::move(item));
    }
    // Pairs (low, high); a high count of 0 ends the row.
    if (items.size() % 2 == 0) items.push_back({0});  // low 0: nothing
    for (size_t i = 0; i < items.size(); i += 2) {
        Append(out, items[i]);
        if (i + 1 < items.size())
            Append(out, items[i + 1]);
        else
            out.push_back(0);
    }
    if (out.size() > 0xFFFF) throw Exception("A word-coded sprite row is longer than 65535 bytes.");
    Set16(out, 0, uint32_t(out.size()));
    return out;
}

// Positive counts pass over pixels and negative ones darken them. In a row of 10 with pixels 3 to
// 5 dark, the counts are 3, -3, 4 and the stored length is 5. No end marker follows, as the counts
// add up to the width.
std::vector<uint8_t> EncodeShadowRow(const bool* dark, int width) {
    std::vector<uint8_t> out = {0, 0};
    int x = 0;
    while (x < width) {
        int n = 1;
        if (dark[x]) {
            while (x + n < width && n < 128 && dark[x + n]) ++n;
            out.push_back(uint8_t(int8_t(-n)));
        } else {
            while (x + n < width && n < 127 && !dark[x + n]) ++n;
            out.push_back(uint8_t(n));
        }
        x += n;
    }
    if (width == 0) out.push_back(0);
    if (out.size() > 0xFFFF) throw Exception("A shadow row is longer than 65535 bytes.");
    Set16(out, 0, uint32_t(out.size()));
    return out;
}

std::vector<uint8_t> EncodeGfx(const TArgbImage& picture, const TGfxOptions& options) {
    const int count = options.Frames;
    // The count is tested first so that the remainder is never taken by zero.
    if (count < 1 || picture.Width % count != 0) throw Exception("The picture's width is not a multiple of the frame count.");
    const int width = picture.Width / count;
    std::vector<TArgbImage> frames;
    for (int i = 0; i < count; ++i) frames.push_back(picture.Crop(i * width, width));
    return EncodeGfxFrames(frames, options);
}

std::vector<uint8_t> EncodeGfxFrames(const std::vector<TArgbImage>& frames, const TGfxOptions& o) {
    // Has to come before frames[0] is read; CheckOptions would find the empty list too late.
    if (frames.empty()) throw Exception("A sprite holds 1 to 1024 frames.");
    const int width = frames[0].Width, height = frames[0].Height;
    CheckOptions(o, width, height, frames.size());
    for (const TArgbImage& f : frames)
        if (f.Width != width || f.Height != height) throw Exception("Sprite frames differ in size.");
    const bool alpha = o.AlphaMode != 0;
    const int bits = alpha ? 32 : o.BitDepth;

    std::vector<uint8_t> out;
    Put32(out, o.Id);
    Put32(out, 0x20584647);  // "GFX "
    // Two bytes share one word, the compression in the low one: compression 2 with animation 1 is
    // stored as the bytes 02 01.
    Put16(out, uint32_t(o.Compression) | uint32_t(o.Animation) << 8);
    Put16(out, 0);
    Put16(out, uint32_t(bits) | uint32_t(o.AlphaMode) << 8);
    Put16(out, uint32_t(frames.size()));
    Put16(out, uint32_t(width));
    Put16(out, uint32_t(height));
    // Negative hot spots are kept in two's complement, so -5 is stored as 0xFFFB.
    Put16(out, uint32_t(o.HotX) & 0xFFFF);
    Put16(out, uint32_t(o.HotY) & 0xFFFF);
    Put32(out, StoredColorKey(o));
    Put32(out, o.Shadow && !alpha ? 0 : 0xFFFFFFFF);
    Put32(out, 0);
    Put32(out, 0);
    for (const TArgbImage& f : frames) {
        const TFramePixels px = ConvertFrame(f, o);
        const std::vector<uint8_t> pixels = EncodeFramePixels(f, o, px);
        const std::vector<uint8_t> mask = o.Shadow && !alpha ? EncodeMask(f, px) : std::vector<uint8_t>();
        // Each frame starts with 12 bytes: the two sizes and a zero word. The sizes leave out this
        // prefix, and the mask size is 0 for sprites without shadows.
        Put32(out, uint32_t(pixels.size()));
        Put32(out, uint32_t(mask.size()));
        Put32(out, 0);
        Append(out, pixels);
        Append(out, mask);
    }
    return out;
}

uint32_t GfxRecordId(const std::vector<uint8_t>& record) {
    if (record.size() < 4) throw Exception("Not a sprite record.");
    return uint32_t(record[0]) | uint32_t(record[1]) << 8 | uint32_t(record[2]) << 16 | uint32_t(record[3]) << 24;
}

void SetGfxRecordId(std::vector<uint8_t>& record, uint32_t id) {
    if (record.size() < 4) throw Exception("Not a sprite record.");
    for (int i = 0; i < 4; ++i) record[size_t(i)] = uint8_t(id >> (8 * i));
}

std::vector<uint8_t> EncodeGfxList(int32_t listId, std::vector<std::vector<uint8_t>> sprites) {
    if (sprites.size() > 65536) throw Exception("A sprite list holds at most 65536 sprites.");
    // The stable sort keeps records that share an ID in the order in which they were passed.
    std::stable_sort(sprites.begin(), sprites.end(), [](const auto& a, const auto& b) {
        return GfxRecordId(a) < GfxRecordId(b);
    });
    std::vector<uint8_t> out;
    Put32(out, uint32_t(listId));
    Put32(out, 0x4C584647);  // "GFXL"
    Put32(out, uint32_t(sprites.size()));
    // Offsets count from the start of the list: 12 bytes of header and 20 for each index entry.
    // With two sprites the first record starts at 52 and the second at 52 plus the size of the
    // first.
    uint64_t offset = 12 + 20 * uint64_t(sprites.size());
    for (const auto& record : sprites) {
        if (offset > 0x7FFFFFFF) throw Exception("Sprite list too large.");
        Put32(out, GfxRecordId(record));
        Put32(out, 0);
        Put32(out, 0);
        Put32(out, uint32_t(offset));
        Put32(out, 0);
        offset += record.size();
    }
    // Must follow the same order as the index loop, or the offsets would point at the wrong
    // records.
    for (const auto& record : sprites) Append(out, record);
    return out;
}

}  // namespace kit
