/*
 * Pixel kernels on raw memory: they convert pictures between depths, copy keyed spans, decode
 * run-coded rows, darken pixels under shadow masks, resample and alpha-blend. Row decoding is
 * split in two: a walker parses and bounds-checks one encoded row, and the sink handed to it
 * decides what becomes of the pixels, so drawing, clipping, skipping and converting share one
 * parser. A walker returns the start of the next row, which lets a caller chain rows, or null for
 * a faulty one; whatever the sink did before the fault was met stays done. Nothing is kept between
 * calls.
 */
#include "engine/Gfx/Gfx_asm.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/Gfx/Colors.h"

namespace {

// Copied through memcpy because the address may be odd: in run-coded rows a pixel often follows a
// single count byte.
inline uint32_t Load16(const void* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void Store16(void* p, uint32_t v) {
    uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, 2);
}
// Read byte by byte, since a 4-byte load of a row's last pixel would run past its end. The lowest
// byte comes first: 33 22 11 in memory gives 0x112233.
inline uint32_t Load24(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
}
// Writes exactly three bytes and drops the top byte of v, so the neighbouring pixel is untouched.
inline void Store24(void* p, uint32_t v) {
    auto* b = static_cast<uint8_t*>(p);
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
    b[2] = uint8_t(v >> 16);
}
inline uint32_t Load32(const void* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Store32(void* p, uint32_t v) { std::memcpy(p, &v, 4); }

inline uint8_t* Bytes(void* p) { return static_cast<uint8_t*>(p); }
inline const uint8_t* Bytes(const void* p) { return static_cast<const uint8_t*>(p); }

// Stores n copies of a 16-bit pixel, two pixels per 32-bit store.
inline void FillPixels16(uint8_t* dst, uint32_t pixel, int64_t n) {
    if (n >= 2) {
        // The low half is masked so that stray bits above 16 cannot leak into the second pixel.
        // With n = 5 the loop stores two pairs and the line after it the odd pixel; n must not be
        // negative.
        const uint32_t pair = (pixel & 0xFFFF) | (pixel << 16);
        for (; n >= 2; n -= 2, dst += 4) Store32(dst, pair);
    }
    if (n) Store16(dst, pixel);
}

template <class PixelOp>
void ForEachRect(const void* src, void* dst, int width, int height, ptrdiff_t srcPitch,
                 ptrdiff_t dstPitch, int srcSize, int dstSize, PixelOp op) {
    if (width < 1 || height < 1) return;
    const uint8_t* s = Bytes(src);
    uint8_t* d = Bytes(dst);
    // Pitches are in bytes from row start to row start, so padding is never touched and a negative
    // pitch walks a bottom-up picture.
    for (int y = 0; y < height; ++y, s += srcPitch, d += dstPitch) {
        const uint8_t* sp = s;
        uint8_t* dp = d;
        for (int x = 0; x < width; ++x, sp += srcSize, dp += dstSize) op(sp, dp);
    }
}

// --- Row walkers -------------------------------------------------------------
// A walker reads an encoded row once, checks every item against the block end
// and the width before handing it to the sink, and returns the next row or
// nullptr. Sinks receive pixel positions within the row:
//   Literal(pos, pixels, n), Run(pos, pixel, n), Transparent(pos, n),
// where pixels and pixel point at the payload inside the row.

template <class Sink>
const uint8_t* WalkByteRuns(const uint8_t* p, const uint8_t* end, int width, Sink& sink) {
    if (width < 0 || p == nullptr) return nullptr;
    // Kept in 64 bits so that pos + c cannot overflow when width is near the int limit.
    int64_t pos = 0;
    for (;;) {
        if (p >= end) return nullptr;
        // The count is a signed byte: 1 to 127 announces that many literal pixels, -1 to -128 one
        // pixel to repeat, and 0 ends the row. For width 4, the bytes 02, two pixels, FE, one
        // pixel, 00 give two literals and a run of two.
        const int c = static_cast<int8_t>(*p++);
        if (c == 0) break;
        if (c > 0) {
            const int64_t bytes = int64_t(c) * 2;
            // Both limits are checked before the sink is called, because the sinks write without
            // checks of their own.
            if (end - p < bytes || pos + c > width) return nullptr;
            sink.Literal(pos, p, c);
            p += bytes;
            pos += c;
        } else {
            const int n = -c;
            if (end - p < 2 || pos + n > width) return nullptr;
            sink.Run(pos, p, n);
            p += 2;
            pos += n;
        }
    }
    // A row that ends short of the width is faulty too, although its pixels have already gone to
    // the sink.
    return pos == width ? p : nullptr;
}

// Rows start with a 16-bit byte length that includes itself. Counts follow in pairs, each with its
// payload right behind it, and only a zero in the second place ends the row. A zero in the first
// place is a filler, so a row with an even number of items closes with 0, 0 and one with an odd
// number with a single 0.
template <class Sink>
const uint8_t* WalkWordRuns(const uint8_t* row, const uint8_t* end, int width, Sink& sink) {
    if (width < 0 || row == nullptr || end - row < 2) return nullptr;
    const uint32_t length = Load16(row);
    // A length under 2 could not even cover its own field, and one beyond the block would let the
    // items read past the end.
    if (length < 2 || int64_t(length) > end - row) return nullptr;
    const uint8_t* rowEnd = row + length;
    const uint8_t* p = row + 2;
    // A row holding nothing but its length is transparent over the full width.
    if (length == 2) {
        sink.Transparent(0, width);
        return rowEnd;
    }
    int64_t pos = 0;
    // One count and its payload; false when the row is faulty.
    auto item = [&](int c) -> bool {
        if (c > 0) {
            const int64_t bytes = int64_t(c) * 2;
            if (rowEnd - p < bytes || pos + c > width) return false;
            sink.Literal(pos, p, c);
            p += bytes;
            pos += c;
        } else if (c >= -32 || c == -128) {
            // Counts -1 to -32 repeat one pixel 1 to 32 times; -128 stands apart and repeats it
            // 128 times.
            const int n = -c;
            if (n == 0) return true;
            if (rowEnd - p < 2 || pos + n > width) return false;
            sink.Run(pos, p, n);
            p += 2;
            pos += n;
        } else {
            // The remaining counts, -33 to -127, skip 1 to 95 pixels and carry no payload: -40
            // skips 8.
            const int n = -c - 32;
            if (pos + n > width) return false;
            sink.Transparent(pos, n);
            pos += n;
        }
        return true;
    };
    for (;;) {
        // Running out of bytes before the closing zero makes the row faulty, at either place of a
        // pair.
        if (p >= rowEnd) return nullptr;
        if (!item(static_cast<int8_t>(*p++))) return nullptr;
        if (p >= rowEnd) return nullptr;
        const int high = static_cast<int8_t>(*p++);
        if (high == 0) break;
        if (!item(high)) return nullptr;
    }
    // The next row is found by the stored length, not by p, so bytes between the closing zero and
    // the row's end are passed over.
    return pos == width ? rowEnd : nullptr;
}

// After the 16-bit length every byte is a signed count without payload: positive leaves that many
// pixels alone, negative darkens them, zero does nothing. The bytes 03 F9 cover a width of 10: 3
// untouched, then 7 dark. There is no end mark; the length alone closes the row.
template <class Sink>
const uint8_t* WalkShadowRow(const uint8_t* row, const uint8_t* end, int width, Sink& sink) {
    if (width < 0 || row == nullptr || end - row < 2) return nullptr;
    const uint32_t length = Load16(row);
    // At least one count byte is required, even for a row of width 0.
    if (length < 3 || int64_t(length) > end - row) return nullptr;
    const uint8_t* rowEnd = row + length;
    int64_t pos = 0;
    for (const uint8_t* p = row + 2; p < rowEnd; ++p) {
        const int c = static_cast<int8_t>(*p);
        const int n = c < 0 ? -c : c;
        if (pos + n > width) return nullptr;
        if (c < 0) sink.Dark(pos, n);
        pos += n;
    }
    return pos == width ? rowEnd : nullptr;
}

// The sum is taken in 64 bits, so a large skip plus count cannot wrap and slip under the width.
bool WindowInRow(int width, int skip, int count) {
    return skip >= 0 && count >= 0 && int64_t(skip) + count <= width;
}

// Window [skip, skip + count) of the row; calls put(offset in row, first
// index within the span, length) for the part of span [pos, pos + n) inside it.
template <class Put>
inline void Visible(int64_t skip, int64_t count, int64_t pos, int64_t n, Put put) {
    // For a window with skip 10 and count 20, a span at 5 of 10 pixels has from = 10 and to = 15,
    // so put receives (0, 5, 5): write at the window's start, leave out the span's first five,
    // take five. Spans wholly outside produce no call.
    const int64_t from = std::max(pos, skip);
    const int64_t to = std::min(pos + n, skip + count);
    if (from < to) put(from - skip, from - pos, to - from);
}

// Sinks for 16-bit run rows.
struct DrawSink16 {
    uint8_t* dst;
    bool keyed;  // runs of the key are skipped
    uint32_t key;
    // Literals are copied whole even when keyed; the key is compared only for runs, so a single
    // key-coloured pixel in a literal is drawn.
    void Literal(int64_t pos, const uint8_t* px, int n) { std::memcpy(dst + pos * 2, px, size_t(n) * 2); }
    void Run(int64_t pos, const uint8_t* px, int n) {
        const uint32_t pixel = Load16(px);
        if (!keyed || pixel != key) FillPixels16(dst + pos * 2, pixel, n);
    }
};

// Adds the transparent spans that word-coded rows have and DrawSink16 lacks.
struct FillSink16 : DrawSink16 {
    // When false, transparent spans leave the destination showing through.
    bool fillTransparent;
    uint32_t fill;
    void Transparent(int64_t pos, int64_t n) {
        if (fillTransparent) FillPixels16(dst + pos * 2, fill, n);
    }
};

struct ClippedSink16 {
    // Points at the pixel for column skip, not at the row's start; Visible hands out offsets
    // relative to the window.
    uint8_t* dst;
    int64_t skip, count;
    uint32_t key;  // runs of the key are skipped; 0xFFFFFFFF matches none
    void Literal(int64_t pos, const uint8_t* px, int n) {
        Visible(skip, count, pos, n, [&](int64_t at, int64_t first, int64_t len) {
            std::memcpy(dst + at * 2, px + first * 2, size_t(len) * 2);
        });
    }
    void Run(int64_t pos, const uint8_t* px, int n) {
        const uint32_t pixel = Load16(px);
        if (pixel == key) return;
        Visible(skip, count, pos, n,
                [&](int64_t at, int64_t, int64_t len) { FillPixels16(dst + at * 2, pixel, len); });
    }
    void Transparent(int64_t, int64_t) {}
};

// Lets a walker check and step over a row without drawing. It has the calls of both the run and
// the shadow walkers.
struct NullSink {
    void Literal(int64_t, const uint8_t*, int) {}
    void Run(int64_t, const uint8_t*, int) {}
    void Transparent(int64_t, int64_t) {}
    void Dark(int64_t, int64_t) {}
};

// Converts pixels of a row the caller owns (the walker sees it as const).
struct ConvertSink {
    // Rewrites pixels where they stand. Counts and payload sizes do not change, so the row stays
    // decodable, but a second pass would shift the colours again.
    static void Convert(const uint8_t* px, int n) {
        auto* p = const_cast<uint8_t*>(px);
        for (int i = 0; i < n; ++i, p += 2) Store16(p, Pixel565To555(Load16(p)));
    }
    void Literal(int64_t, const uint8_t* px, int n) { Convert(px, n); }
    // A run stores its pixel once, so one conversion covers all n repeats.
    void Run(int64_t, const uint8_t* px, int) { Convert(px, 1); }
    void Transparent(int64_t, int64_t) {}
};

// Shadow sinks: op(pixel pointer) darkens one pixel.
template <int Size, class Op>
struct ShadowSink {
    // As in ClippedSink16, this is the pixel for column skip; Size is the number of bytes per
    // pixel.
    uint8_t* dst;
    int64_t skip, count;
    Op op;
    void Dark(int64_t pos, int64_t n) {
        Visible(skip, count, pos, n, [&](int64_t at, int64_t, int64_t len) {
            uint8_t* p = dst + at * Size;
            for (int64_t i = 0; i < len; ++i, p += Size) op(p);
        });
    }
};

template <int Size, class Op>
const uint8_t* Shadow(const uint8_t* row, const uint8_t* end, void* dst, int width, int skip, int count,
                      Op op) {
    // The window is checked before the row is read, so a bad one returns null with nothing
    // darkened.
    if (!WindowInRow(width, skip, count)) return nullptr;
    ShadowSink<Size, Op> sink{Bytes(dst), skip, count, op};
    return WalkShadowRow(row, end, width, sink);
}

// Halves all channels at once. The mask must clear the lowest bit of each channel, or the shift
// would push it into the channel below: with 0xF7DE, white 0xFFFF becomes 0x7BEF.
struct Shadow16 {
    uint32_t mask;
    void operator()(uint8_t* p) const { Store16(p, (Load16(p) & mask) >> 1); }
};
struct Shadow24 {
    void operator()(uint8_t* p) const {
        p[0] >>= 1;
        p[1] >>= 1;
        p[2] >>= 1;
    }
};
// Shifts first, then clears the bit each byte received from its neighbour: 0x00FF8001 becomes
// 0x007F4000. The top byte ends up 0.
struct Shadow32 {
    void operator()(uint8_t* p) const { Store32(p, (Load32(p) >> 1) & 0x7F7F7F); }
};

}  // namespace

// --- Whole pictures ---------------------------------------------------------

void Convert565To555Rect(const void* src, void* dst, int width, int height, ptrdiff_t srcPitch,
                         ptrdiff_t dstPitch) {
    ForEachRect(src, dst, width, height, srcPitch, dstPitch, 2, 2, [](const uint8_t* s, uint8_t* d) {
        const uint32_t p = Load16(s);
        // Blue stays in place, while red and green move down one bit and green loses its lowest:
        // 0xFFFF becomes 0x7FFF.
        Store16(d, (p & 0x001F) | ((p & 0xFFC0) >> 1));
    });
}

void Convert24To32Rect(const void* src, void* dst, int width, int height, ptrdiff_t srcPitch,
                       ptrdiff_t dstPitch) {
    // The added top byte is 0. The pixels grow, so converting in place would overwrite source
    // pixels not yet read.
    ForEachRect(src, dst, width, height, srcPitch, dstPitch, 3, 4,
                [](const uint8_t* s, uint8_t* d) { Store32(d, Load24(s)); });
}

void Convert32To24Rect(const void* src, void* dst, int width, int height, ptrdiff_t srcPitch,
                       ptrdiff_t dstPitch) {
    ForEachRect(src, dst, width, height, srcPitch, dstPitch, 4, 3,
                [](const uint8_t* s, uint8_t* d) { Store24(d, Load32(s)); });
}

// --- Spans -------------------------------------------------------------------

void KeyedCopy16(const void* src, void* dst, int count, uint32_t key) {
    // Pixels equal to the key leave the destination as it was; a count of 0 or less does nothing.
    const uint8_t* s = Bytes(src);
    uint8_t* d = Bytes(dst);
    for (int i = 0; i < count; ++i, s += 2, d += 2)
        if (const uint32_t p = Load16(s); p != key) Store16(d, p);
}

void KeyedCopy24(const void* src, void* dst, int count, uint32_t key) {
    // Load24 yields a zero top byte, so the key has to have one as well to match.
    const uint8_t* s = Bytes(src);
    uint8_t* d = Bytes(dst);
    for (int i = 0; i < count; ++i, s += 3, d += 3)
        if (const uint32_t p = Load24(s); p != key) Store24(d, p);
}

void KeyedCopy32(const void* src, void* dst, int count, uint32_t key) {
    // The comparison takes in the top byte: the key 0x00FF00FF does not match a pixel 0xFFFF00FF.
    const uint8_t* s = Bytes(src);
    uint8_t* d = Bytes(dst);
    for (int i = 0; i < count; ++i, s += 4, d += 4)
        if (const uint32_t p = Load32(s); p != key) Store32(d, p);
}

void KeyedAddCopy16(const void* src, void* dst, int count, uint32_t key, uint32_t colour) {
    const uint8_t* s = Bytes(src);
    uint8_t* d = Bytes(dst);
    // Only the key's low word counts, as the loaded pixels have no higher bits.
    key &= 0xFFFF;
    // The key is tested on the source pixel before colour is added. The addition works on the
    // whole word without saturating, so a channel that overflows carries into the next: 0x001F + 1
    // gives 0x0020, which is green.
    for (int i = 0; i < count; ++i, s += 2, d += 2)
        if (const uint32_t p = Load16(s); p != key) Store16(d, p + colour);
}

void KeyedAddCopy24(const void* src, void* dst, int count, uint32_t key, uint32_t colour) {
    const uint8_t* s = Bytes(src);
    uint8_t* d = Bytes(dst);
    for (int i = 0; i < count; ++i, s += 3, d += 3)
        if (const uint32_t p = Load24(s); p != key) Store24(d, p + colour);
}

void KeyedAddCopy32(const void* src, void* dst, int count, uint32_t key, uint32_t colour) {
    const uint8_t* s = Bytes(src);
    uint8_t* d = Bytes(dst);
    for (int i = 0; i < count; ++i, s += 4, d += 4)
        if (const uint32_t p = Load32(s); p != key) Store32(d, p + colour);
}

// --- Byte-coded rows ---------------------------------------------------------

const uint8_t* DecodeByteRuns16(const uint8_t* row, const uint8_t* end, void* dst, int width) {
    DrawSink16 sink{Bytes(dst), false, 0};
    return WalkByteRuns(row, end, width, sink);
}

const uint8_t* DecodeByteRuns16Keyed(const uint8_t* row, const uint8_t* end, void* dst, int width,
                                     uint32_t key) {
    // The key is compared with a zero-extended 16-bit pixel, so it must be given without higher
    // bits.
    DrawSink16 sink{Bytes(dst), true, key};
    return WalkByteRuns(row, end, width, sink);
}

const uint8_t* DecodeByteRuns16Clipped(const uint8_t* row, const uint8_t* end, void* dst, int width,
                                       int skip, int count, uint32_t key) {
    if (!WindowInRow(width, skip, count)) return nullptr;
    // dst is where column skip lands. The whole row is still parsed, since the next row's start is
    // known only once the closing zero is reached.
    ClippedSink16 sink{Bytes(dst), skip, count, key};
    return WalkByteRuns(row, end, width, sink);
}

const uint8_t* SkipByteRuns16(const uint8_t* row, const uint8_t* end, int width) {
    // Byte-coded rows store no length, so skipping one means walking all its counts.
    NullSink sink;
    return WalkByteRuns(row, end, width, sink);
}

uint8_t* ConvertByteRuns565To555(uint8_t* row, const uint8_t* end, int width) {
    ConvertSink sink;
    // Casting const away is sound here because the caller passed row as writable memory.
    return const_cast<uint8_t*>(WalkByteRuns(row, end, width, sink));
}

// --- Word-coded rows ---------------------------------------------------------

const uint8_t* DecodeWordRuns16(const uint8_t* row, const uint8_t* end, void* dst, int width,
                                uint32_t fill) {
    FillSink16 sink;
    sink.dst = Bytes(dst);
    sink.keyed = false;
    sink.key = 0;
    // Transparent spans are painted with fill, so a good row writes every pixel of the width.
    sink.fillTransparent = true;
    sink.fill = fill & 0xFFFF;
    return WalkWordRuns(row, end, width, sink);
}

const uint8_t* DecodeWordRuns16Keyed(const uint8_t* row, const uint8_t* end, void* dst, int width) {
    FillSink16 sink;
    sink.dst = Bytes(dst);
    sink.keyed = false;
    sink.key = 0;
    // Transparency comes from the row's own skip counts, not from a colour; destination pixels
    // under them are kept.
    sink.fillTransparent = false;
    sink.fill = 0;
    return WalkWordRuns(row, end, width, sink);
}

const uint8_t* DecodeWordRuns16Clipped(const uint8_t* row, const uint8_t* end, void* dst, int width,
                                       int skip, int count) {
    if (!WindowInRow(width, skip, count)) return nullptr;
    // This key lies outside the 16-bit range, so no run can equal it and all are drawn.
    ClippedSink16 sink{Bytes(dst), skip, count, 0xFFFFFFFFu};
    return WalkWordRuns(row, end, width, sink);
}

// Steps by the stored length alone. The items are not looked at, so a row passed over here may
// still be refused by a decoder.
const uint8_t* SkipWordRuns16(const uint8_t* row, const uint8_t* end) {
    if (row == nullptr || end - row < 2) return nullptr;
    const uint32_t length = Load16(row);
    if (length < 2 || int64_t(length) > end - row) return nullptr;
    return row + length;
}

uint8_t* ConvertWordRuns565To555(uint8_t* row, const uint8_t* end, int width) {
    ConvertSink sink;
    // The length field is not altered, as converted pixels take the same space.
    return const_cast<uint8_t*>(WalkWordRuns(row, end, width, sink));
}

// --- Shadow rows -------------------------------------------------------------

const uint8_t* ShadowRow16(const uint8_t* maskRow, const uint8_t* end, void* dst, int width,
                           uint32_t mask) {
    // An unclipped row is the window from 0 to width, so both variants run the same code.
    return Shadow<2>(maskRow, end, dst, width, 0, width, Shadow16{mask});
}
const uint8_t* ShadowRow16Clipped(const uint8_t* maskRow, const uint8_t* end, void* dst, int width,
                                  int skip, int count, uint32_t mask) {
    return Shadow<2>(maskRow, end, dst, width, skip, count, Shadow16{mask});
}
const uint8_t* ShadowRow24(const uint8_t* maskRow, const uint8_t* end, void* dst, int width) {
    return Shadow<3>(maskRow, end, dst, width, 0, width, Shadow24{});
}
const uint8_t* ShadowRow24Clipped(const uint8_t* maskRow, const uint8_t* end, void* dst, int width,
                                  int skip, int count) {
    return Shadow<3>(maskRow, end, dst, width, skip, count, Shadow24{});
}
const uint8_t* ShadowRow32(const uint8_t* maskRow, const uint8_t* end, void* dst, int width) {
    return Shadow<4>(maskRow, end, dst, width, 0, width, Shadow32{});
}
const uint8_t* ShadowRow32Clipped(const uint8_t* maskRow, const uint8_t* end, void* dst, int width,
                                  int skip, int count) {
    return Shadow<4>(maskRow, end, dst, width, skip, count, Shadow32{});
}
const uint8_t* SkipShadowRow(const uint8_t* maskRow, const uint8_t* end, int width) {
    // Unlike SkipWordRuns16 this walks the counts too, so a row that does not add up to width
    // gives null.
    NullSink sink;
    return WalkShadowRow(maskRow, end, width, sink);
}

// --- Resampling --------------------------------------------------------------

void ScaleNearest32(const void* src, int srcWidth, int srcHeight, void* dst, int dstWidth,
                    int dstHeight) {
    if (srcWidth < 1 || srcHeight < 1 || dstWidth < 1 || dstHeight < 1) return;
    const uint8_t* s = Bytes(src);
    uint8_t* d = Bytes(dst);
    for (int64_t y = 0; y < dstHeight; ++y) {
        // Maps first row to first and last to last, rounding down between: scaling 4 to 7 picks 0,
        // 0, 1, 1, 2, 2, 3. A single destination row takes source row 0, which avoids dividing by
        // zero.
        const int64_t sy = dstHeight == 1 ? 0 : y * (srcHeight - 1) / (dstHeight - 1);
        const uint8_t* srow = s + sy * srcWidth * 4;
        // d runs on across rows, so the destination is tightly packed, as the source is.
        for (int64_t x = 0; x < dstWidth; ++x, d += 4) {
            const int64_t sx = dstWidth == 1 ? 0 : x * (srcWidth - 1) / (dstWidth - 1);
            std::memcpy(d, srow + sx * 4, 4);
        }
    }
}

// --- 32-bit ARGB into other pixel formats ------------------------------------

void ConvertARGBSpan(const void* src, void* dst, int count, const TPixelMasks& masks) {
    // Any other depth leaves the destination unwritten.
    if (masks.BitsPerPixel != 16 && masks.BitsPerPixel != 32) return;
    struct Channel {
        uint32_t mask;
        int from;   // bit position of the channel byte in the source
        int loss;   // low bits dropped (negative: widened)
        int shift;  // position of the mask's lowest bit
    };
    Channel ch[4] = {{masks.Red, 16, 0, 0}, {masks.Green, 8, 0, 0}, {masks.Blue, 0, 0, 0},
                     {masks.Alpha, 24, 0, 0}};
    for (Channel& c : ch) {
        if (masks.BitsPerPixel == 16) c.mask &= 0xFFFF;
        c.shift = c.mask ? std::countr_zero(c.mask) : 0;
        // A 5-bit channel drops 3 low bits and an 8-bit one none; a 10-bit channel gives -2 and is
        // widened instead. The count assumes the mask's bits are adjacent.
        c.loss = 8 - std::popcount(c.mask);
    }
    const bool identity = masks.BitsPerPixel == 32 && masks.Red == 0x00FF0000 &&
                          masks.Green == 0x0000FF00 && masks.Blue == 0x000000FF &&
                          masks.Alpha == 0xFF000000;
    if (identity) {
        // memmove permits src and dst to overlap; the test keeps a negative count from turning
        // into a huge size.
        if (count > 0) std::memmove(dst, src, size_t(count) * 4);
        return;
    }
    const uint8_t* s = Bytes(src);
    uint8_t* d = Bytes(dst);
    for (int i = 0; i < count; ++i, s += 4) {
        const uint32_t p = Load32(s);
        uint32_t out = 0;
        for (const Channel& c : ch) {
            // A format without this channel leaves its bits 0 and has no shift to apply.
            if (!c.mask) continue;
            const uint32_t byte = (p >> c.from) & 0xFF;
            const uint64_t value = c.loss >= 0 ? byte >> c.loss : uint64_t(byte) << -c.loss;
            // With 5-6-5 masks, 0xFF804020 gives 0x8000 for red, 0x0200 for green and 0x0004 for
            // blue, together 0x8204. The 64-bit value leaves room for widened channels before the
            // mask trims them.
            out |= uint32_t(value << c.shift) & c.mask;
        }
        if (masks.BitsPerPixel == 16) {
            Store16(d, out);
            d += 2;
        } else {
            Store32(d, out);
            d += 4;
        }
    }
}

// --- Software alpha blending -------------------------------------------------

namespace {
// The source's own alpha goes to every channel, and mode is passed on to BlendChannel unchanged.
// The result has a zero top byte.
inline uint32_t BlendPixel(uint32_t mode, uint32_t dstColor, uint32_t s) {
    const uint32_t a = s >> 24;
    const uint32_t r = BlendChannel(mode, (dstColor >> 16) & 0xFF, (s >> 16) & 0xFF, a);
    const uint32_t g = BlendChannel(mode, (dstColor >> 8) & 0xFF, (s >> 8) & 0xFF, a);
    const uint32_t b = BlendChannel(mode, dstColor & 0xFF, s & 0xFF, a);
    return r << 16 | g << 8 | b;
}
}  // namespace

void BlendRow16(const void* src, void* dst, int count, uint32_t mode, bool is565) {
    const uint8_t* s = Bytes(src);
    uint8_t* d = Bytes(dst);
    for (int i = 0; i < count; ++i, s += 4, d += 2) {
        const uint32_t p = Load16(d);
        // The destination is widened to 8 bits per channel, blended and packed again in the same
        // layout, so is565 must match the surface or the channels would be mixed up.
        const uint32_t c = BlendPixel(mode, is565 ? Pixel565ToColor(p) : Pixel555ToColor(p), Load32(s));
        Store16(d, is565 ? ColorTo565(c) : ColorTo555(c));
    }
}

void BlendRow32(const void* src, void* dst, int count, uint32_t mode) {
    const uint8_t* s = Bytes(src);
    uint8_t* d = Bytes(dst);
    // Source and destination both advance four bytes; the destination's old top byte is not kept
    // but becomes 0.
    for (int i = 0; i < count; ++i, s += 4, d += 4) Store32(d, BlendPixel(mode, Load32(d), Load32(s)));
}
