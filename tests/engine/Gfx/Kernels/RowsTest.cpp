// Run-length and shadow row kernels against a reference that renders the
// row's items directly: random rows of odd and even widths, keys, every clip
// window of small rows, in-place conversion, and faulty rows (cut short, too
// long, too short) that must be rejected without touching memory outside the
// destination row.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/Gfx/Colors.h"
#include "engine/Gfx/Gfx_asm.h"

namespace {

// Rows are built as lists of items, encoded to bytes, and the pixels the kernels decode are
// compared with what Render draws from the same list, so the expected pixels never pass through an
// encoding. A table of kernels lets one loop drive the decoders, its flags choosing the encoding
// and the clip windows. A successful call must return the address just past the row, a rejected
// one nullptr. In the comparisons the destination has known values on both sides, which show stray
// writes. Shadow rows follow the same scheme with signed pixel counts. Kind's order matters,
// because RandomRow casts a random number to it.
enum Kind { Lit, Run, Trans };
struct Item {
    Kind kind;
    // RandomRow keeps this at 1 or more. A zero would encode as a count of 0, which ends a
    // byte-coded row at once and a word-coded row when it falls on a high count.
    int n;
    std::vector<uint16_t> px;  // Lit: n pixels; Run: one pixel
};
using Row = std::vector<Item>;

constexpr uint16_t kKey = 0xF81F;
constexpr uint16_t kGuard = 0xA5A5;
constexpr int kGuardPixels = 4;

// A random row of exactly width pixels. Word-coded rows may hold transparent
// runs; some run and literal pixels equal kKey.
Row RandomRow(std::mt19937& rng, int width, bool transparent) {
    Row row;
    for (int pos = 0; pos < width;) {
        const int left = width - pos;
        // Taking the remainder by 2 leaves out Trans, the last enumerator, because a byte-coded
        // row has no code for transparent pixels.
        const int kind = int(rng() % (transparent ? 3 : 2));
        auto pixel = [&] { return rng() % 4 == 0 ? kKey : uint16_t(rng()); };
        Item it{Kind(kind), 0, {}};
        if (kind == Lit) {
            // A literal count is stored as a positive signed byte, so 127 is the longest. The
            // minimum with left keeps the item inside the row.
            it.n = 1 + int(rng() % std::min(left, 127));
            for (int i = 0; i < it.n; ++i) it.px.push_back(pixel());
        } else if (kind == Run) {
            const int maxRun = transparent ? 32 : 128;  // word rows: 1..32 or exactly 128
            // In word-coded rows the counts -1 to -32 are runs and -33 to -127 are transparent,
            // which leaves -128 as the one longer run. That form is drawn only when at least 128
            // pixels remain.
            it.n = (transparent && left >= 128 && rng() % 4 == 0) ? 128 : 1 + int(rng() % std::min(left, maxRun));
            it.px.push_back(pixel());
        } else {
            // The stored count is -(n + 32), so 95 gives -127, the lowest value free for
            // transparency. A length of 96 would give -128 and be read as a run of 128 pixels.
            it.n = 1 + int(rng() % std::min(left, 95));
        }
        pos += it.n;
        row.push_back(it);
    }
    return row;
}

void PutPixel(std::vector<uint8_t>& out, uint16_t p) {
    out.push_back(uint8_t(p));
    out.push_back(uint8_t(p >> 8));
}

// Each item becomes a signed count, positive for literals and negative for runs, followed by its
// pixels with the low byte first. A literal of 3 pixels takes 7 bytes, a run of 3 takes 3 bytes
// starting with 0xFD.
std::vector<uint8_t> EncodeByteRow(const Row& row) {
    std::vector<uint8_t> out;
    for (const Item& it : row) {
        out.push_back(uint8_t(it.kind == Lit ? it.n : -it.n));
        for (uint16_t p : it.px) PutPixel(out, p);
    }
    out.push_back(0);
    return out;
}

// Counts alternate low, high; a high 0 ends the row. zeroLows puts an empty
// low count before some items.
std::vector<uint8_t> EncodeWordRow(const Row& row, std::mt19937* zeroLows = nullptr) {
    // Two bytes are held back for the row's length, which is known only at the end. It counts
    // these two bytes as well and is stored low byte first.
    std::vector<uint8_t> out(2);
    bool high = false;
    for (const Item& it : row) {
        // An empty count may only go in a low position, since a 0 in a high position would end the
        // row early. After it the next item takes the high position.
        if (zeroLows && !high && (*zeroLows)() % 5 == 0) {
            out.push_back(0);
            high = true;
        }
        out.push_back(uint8_t(it.kind == Lit ? it.n : it.kind == Run ? -it.n : -(it.n + 32)));
        for (uint16_t p : it.px) PutPixel(out, p);
        high = !high;
    }
    // The ending 0 must land on a high count. If the last item took a high position, the next one
    // is low and needs its own 0 first. A single one-pixel literal takes the low position, so one
    // 0 is enough and the row is 6 bytes long.
    if (!high) out.push_back(0);
    out.push_back(0);
    out[0] = uint8_t(out.size());
    out[1] = uint8_t(out.size() >> 8);
    return out;
}

// How the reference treats the row's pixels.
struct Rule {
    // This concerns runs only. Literal pixels equal to kKey are still drawn, which is why
    // RandomRow puts the key into both kinds of item.
    bool keyRuns = false;        // runs of kKey are skipped
    bool fillTransparent = false;
    uint16_t fill = 0;
};

// Renders pixels skip .. skip + count - 1 of the row into dst[guard ...].
void Render(const Row& row, const Rule& rule, int skip, int count, std::vector<uint16_t>& dst) {
    // The position advances for pixels outside the window too, so the window is measured in row
    // pixels. With skip 5, pixel 5 lands on the first pixel after the guard. Skipped pixels leave
    // the canvas value in place.
    int pos = 0;
    for (const Item& it : row) {
        for (int i = 0; i < it.n; ++i, ++pos) {
            if (pos < skip || pos >= skip + count) continue;
            uint16_t& d = dst[kGuardPixels + pos - skip];
            if (it.kind == Lit) d = it.px[i];
            else if (it.kind == Run) { if (!(rule.keyRuns && it.px[0] == kKey)) d = it.px[0]; }
            else if (rule.fillTransparent) d = rule.fill;
        }
    }
}

std::vector<uint16_t> Canvas(int count) {
    std::vector<uint16_t> v(count + 2 * kGuardPixels, kGuard);
    // Each pixel starts with a value of its own, so a skipped pixel that was overwritten, or one
    // copied from its neighbour, shows up in the comparison.
    for (int i = 0; i < count; ++i) v[kGuardPixels + i] = uint16_t(0x1000 + i);
    return v;
}

// A failed ASSERT leaves only this function, so the calling test goes on after it.
void ExpectGuards(const std::vector<uint16_t>& v) {
    for (int i = 0; i < kGuardPixels; ++i) {
        ASSERT_EQ(v[i], kGuard);
        ASSERT_EQ(v[v.size() - 1 - i], kGuard);
    }
}

// One kernel under test, called on an encoded row: the full form uses
// skip 0 and count width.
using Decode = const uint8_t* (*)(const uint8_t*, const uint8_t*, void*, int width, int skip, int count);

// wordCoded selects the encoder and allows transparent items; clipped selects whether partial
// windows are tried. A kernel that is not clipped ignores skip and count, so it must only be
// called with 0 and the full width.
struct RowKernel {
    const char* name;
    bool wordCoded;
    bool clipped;
    Rule rule;
    Decode decode;
};

// The lambdas capture nothing, so they convert to plain function pointers. A key of 0xFFFFFFFF
// equals no 16-bit pixel, so those entries expect even kKey runs to be drawn. The fill 0xABCDFFFF
// checks that only its low 16 bits reach the row. A new entry needs a Rule that matches the
// arguments its lambda passes.
const RowKernel kRowKernels[] = {
    {"ByteRuns16", false, false, {},
     [](const uint8_t* r, const uint8_t* e, void* d, int w, int, int) { return DecodeByteRuns16(r, e, d, w); }},
    {"ByteRuns16Keyed", false, false, {true},
     [](const uint8_t* r, const uint8_t* e, void* d, int w, int, int) { return DecodeByteRuns16Keyed(r, e, d, w, kKey); }},
    {"ByteRuns16KeyedNone", false, false, {},
     [](const uint8_t* r, const uint8_t* e, void* d, int w, int, int) { return DecodeByteRuns16Keyed(r, e, d, w, 0xFFFFFFFF); }},
    {"ByteRuns16Clipped", false, true, {true},
     [](const uint8_t* r, const uint8_t* e, void* d, int w, int s, int c) { return DecodeByteRuns16Clipped(r, e, d, w, s, c, kKey); }},
    {"ByteRuns16ClippedNoKey", false, true, {},
     [](const uint8_t* r, const uint8_t* e, void* d, int w, int s, int c) { return DecodeByteRuns16Clipped(r, e, d, w, s, c, 0xFFFFFFFF); }},
    {"WordRuns16", true, false, {false, true, 0xFFFF},
     [](const uint8_t* r, const uint8_t* e, void* d, int w, int, int) { return DecodeWordRuns16(r, e, d, w, 0xABCDFFFF); }},
    {"WordRuns16Keyed", true, false, {},
     [](const uint8_t* r, const uint8_t* e, void* d, int w, int, int) { return DecodeWordRuns16Keyed(r, e, d, w); }},
    {"WordRuns16Clipped", true, true, {},
     [](const uint8_t* r, const uint8_t* e, void* d, int w, int s, int c) { return DecodeWordRuns16Clipped(r, e, d, w, s, c); }},
};

TEST(RunRows, DecodersMatchReference) {
    std::mt19937 rng(1234);
    for (const RowKernel& k : kRowKernels) {
        for (int width : {1, 2, 3, 7, 13, 128, 301}) {
            for (int trial = 0; trial < 6; ++trial) {
                const Row row = RandomRow(rng, width, k.wordCoded);
                std::vector<uint8_t> enc = k.wordCoded ? EncodeWordRow(row, &rng) : EncodeByteRow(row);
                const size_t rowBytes = enc.size();
                // With this byte the block ends after the row, so a kernel that returns the
                // block's end instead of the row's end fails the check on next.
                enc.push_back(0x77);  // the next row's first byte
                std::vector<std::pair<int, int>> windows;
                if (!k.clipped) windows.push_back({0, width});
                else if (width <= 13) {
                    // Small widths try every non-empty window, 91 of them for width 13, so that
                    // starts and ends fall on each position within and between items.
                    for (int s = 0; s < width; ++s)
                        for (int c = 1; s + c <= width; ++c) windows.push_back({s, c});
                } else {
                    windows = {{0, width}, {1, width - 2}, {width / 2, 1}, {width - 1, 1}, {5, width / 3}};
                }
                for (auto [skip, count] : windows) {
                    SCOPED_TRACE(testing::Message() << k.name << " width " << width << " trial " << trial
                                                    << " skip " << skip << " count " << count);
                    // Both canvases start equal and are compared whole, so this also covers the
                    // guards and the pixels that should stay untouched.
                    std::vector<uint16_t> got = Canvas(count), want = got;
                    Render(row, k.rule, skip, count, want);
                    const uint8_t* next =
                        k.decode(enc.data(), enc.data() + enc.size(), got.data() + kGuardPixels, width, skip, count);
                    // Clipped kernels must return the end of the row as well, even when their
                    // window stops long before it.
                    ASSERT_EQ(next, enc.data() + rowBytes);
                    ASSERT_EQ(got, want);
                }
            }
        }
    }
}

TEST(RunRows, EmptyWordRowAndDocumentedCounts) {
    // A row that is only its length stands for a fully transparent row of whatever width: the
    // filling kernel paints all 5 pixels, the other two leave them alone. Other word-coded rows
    // that come up short are rejected in the faulty-row test.
    const uint8_t empty[2] = {2, 0};
    std::vector<uint16_t> d = Canvas(5), keep = d;
    EXPECT_EQ(DecodeWordRuns16(empty, empty + 2, d.data() + kGuardPixels, 5, 0xFFFF), empty + 2);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(d[kGuardPixels + i], 0xFFFF);
    d = keep;
    EXPECT_EQ(DecodeWordRuns16Keyed(empty, empty + 2, d.data() + kGuardPixels, 5), empty + 2);
    EXPECT_EQ(d, keep);
    EXPECT_EQ(DecodeWordRuns16Clipped(empty, empty + 2, d.data() + kGuardPixels, 5, 1, 3), empty + 2);
    EXPECT_EQ(d, keep);
    // 0x80 repeats one pixel 128 times; 0xDF (-33) is one transparent pixel.
    const uint8_t row[] = {8, 0, 0x80, 0x34, 0x12, 0xDF, 0x00, 0x00};
    std::vector<uint16_t> w = Canvas(129);
    ASSERT_EQ(DecodeWordRuns16(row, row + sizeof row, w.data() + kGuardPixels, 129, 0xEEEE), row + 8);
    for (int i = 0; i < 128; ++i) ASSERT_EQ(w[kGuardPixels + i], 0x1234);
    EXPECT_EQ(w[kGuardPixels + 128], 0xEEEE);
    // A byte-coded row that yields fewer pixels than the width is rejected.
    const uint8_t shortRow[] = {0xFE, 0x11, 0x22, 0x00};
    // 0xFE is -2, so the row gives two pixels: too few for width 3, exactly right for width 2.
    EXPECT_EQ(DecodeByteRuns16(shortRow, shortRow + 4, w.data() + kGuardPixels, 3), nullptr);
    EXPECT_EQ(DecodeByteRuns16(shortRow, shortRow + 4, w.data() + kGuardPixels, 2), shortRow + 4);
}

TEST(RunRows, SkipAndConvertInPlace) {
    std::mt19937 rng(77);
    for (int width : {1, 5, 64, 257}) {
        for (bool word : {false, true}) {
            SCOPED_TRACE(testing::Message() << "width " << width << " word " << word);
            Row row = RandomRow(rng, width, word);
            // No zeroLows here: the row is encoded a second time below, and randomly placed empty
            // counts would make the two encodings differ in layout.
            std::vector<uint8_t> enc = word ? EncodeWordRow(row) : EncodeByteRow(row);
            const uint8_t* end = enc.data() + enc.size();
            EXPECT_EQ(word ? SkipWordRuns16(enc.data(), end) : SkipByteRuns16(enc.data(), end, width), end);
            // Only pixel values change, not kinds or lengths, so the second encoding has the same
            // size and counts. The comparison thus also proves that the conversion leaves length
            // and count bytes alone.
            for (Item& it : row)
                for (uint16_t& p : it.px) p = uint16_t(Pixel565To555(p));
            const std::vector<uint8_t> want = word ? EncodeWordRow(row) : EncodeByteRow(row);
            uint8_t* next = word ? ConvertWordRuns565To555(enc.data(), enc.data() + enc.size(), width)
                                 : ConvertByteRuns565To555(enc.data(), enc.data() + enc.size(), width);
            EXPECT_EQ(next, enc.data() + enc.size());
            EXPECT_EQ(enc, want);
        }
    }
}

// Every prefix of a valid row, a wrong width and hand-made faults are rejected;
// the destination's guards stay untouched. The row sits in a buffer of its
// exact size, so the sanitizer build catches any read past its end.
TEST(RunRows, FaultyRowsAreRejected) {
    std::mt19937 rng(4321);
    for (const RowKernel& k : kRowKernels) {
        for (int width : {1, 6, 40}) {
            const Row row = RandomRow(rng, width, k.wordCoded);
            const std::vector<uint8_t> enc = k.wordCoded ? EncodeWordRow(row) : EncodeByteRow(row);
            SCOPED_TRACE(testing::Message() << k.name << " width " << width);
            for (size_t cut = 0; cut < enc.size(); ++cut) {
                if (k.wordCoded && cut == 2) continue;  // a length of 2 is a valid empty row
                std::vector<uint8_t> part(enc.begin(), enc.begin() + cut);
                // Without this the stored length would exceed the buffer and every cut would fail
                // on that alone. With it, the kernel has to notice the missing pixels, counts or
                // end by itself.
                if (k.wordCoded && cut >= 2) {  // keep the length consistent with the cut
                    part[0] = uint8_t(cut);
                    part[1] = uint8_t(cut >> 8);
                }
                std::vector<uint16_t> d = Canvas(width);
                ASSERT_EQ(k.decode(part.data(), part.data() + part.size(), d.data() + kGuardPixels, width, 0, width),
                          nullptr) << "cut " << cut;
                ExpectGuards(d);
            }
            for (int w : {width - 1, width + 1}) {
                // The canvas is sized for the wider of the two wrong widths, so both calls have
                // room for the width they claim.
                std::vector<uint16_t> d = Canvas(width + 1);
                if (w >= 1) {
                    ASSERT_EQ(k.decode(enc.data(), enc.data() + enc.size(), d.data() + kGuardPixels, w, 0, w), nullptr);
                }
                ExpectGuards(d);
            }
            if (k.clipped) {  // windows outside the row
                std::vector<uint16_t> d = Canvas(width + 1);
                for (auto [s, c] : std::vector<std::pair<int, int>>{{-1, 1}, {0, width + 1}, {width, 1}, {0, -1}})
                    EXPECT_EQ(k.decode(enc.data(), enc.data() + enc.size(), d.data() + kGuardPixels, width, s, c), nullptr);
                ExpectGuards(d);
            }
        }
    }
    // Each row breaks one rule. 0xF0 is a run of 16 in a row of 8; 0xA0 is -96, so 64 transparent
    // pixels in a row of 2; 0x80 is 128 pixels in a row of 127. In the last entry the literal
    // needs 4 bytes but the length of 5 leaves it 2, although the buffer itself holds more.
    struct Bad { const char* name; std::vector<uint8_t> row; int width; bool word; } bad[] = {
        {"byte run past width", {0xF0, 1, 2, 0}, 8, false},
        {"byte literal past width", {3, 1, 2, 3, 4, 5, 6, 0}, 2, false},
        {"byte row without end", {0xFE, 1, 2}, 2, false},
        {"word length below 2", {1, 0}, 1, true},
        {"word length past block", {9, 0, 1, 5, 5, 0}, 1, true},
        {"word high end missing", {5, 0, 1, 5, 5}, 1, true},
        {"word transparent past width", {4, 0, 0xA0, 0}, 2, true},
        {"word run past width", {6, 0, 0x80, 1, 1, 0}, 127, true},
        {"word literal payload past length", {5, 0, 2, 1, 1, 1, 1, 0}, 2, true},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        std::vector<uint16_t> d = Canvas(b.width);
        void* at = d.data() + kGuardPixels;
        const uint8_t* r = b.row.data();
        const uint8_t* e = r + b.row.size();
        if (b.word) {
            EXPECT_EQ(DecodeWordRuns16(r, e, at, b.width, 0), nullptr);
            EXPECT_EQ(DecodeWordRuns16Keyed(r, e, at, b.width), nullptr);
            EXPECT_EQ(DecodeWordRuns16Clipped(r, e, at, b.width, 0, b.width), nullptr);
            // The conversion writes into the row it reads, so it gets a copy.
            std::vector<uint8_t> copy = b.row;
            EXPECT_EQ(ConvertWordRuns565To555(copy.data(), copy.data() + copy.size(), b.width), nullptr);
        } else {
            EXPECT_EQ(DecodeByteRuns16(r, e, at, b.width), nullptr);
            EXPECT_EQ(DecodeByteRuns16Keyed(r, e, at, b.width, kKey), nullptr);
            EXPECT_EQ(DecodeByteRuns16Clipped(r, e, at, b.width, 0, b.width, kKey), nullptr);
            EXPECT_EQ(SkipByteRuns16(r, e, b.width), nullptr);
            std::vector<uint8_t> copy = b.row;
            EXPECT_EQ(ConvertByteRuns565To555(copy.data(), copy.data() + copy.size(), b.width), nullptr);
        }
        ExpectGuards(d);
    }
}

// Shadow rows: darken runs and skips; 16-bit with both display masks, 24-
// and 32-bit, clipped windows, faulty rows.
struct Shadow { bool dark; int n; };

// The format is a two-byte length that includes itself, then one signed byte per item: negative
// darkens that many pixels, zero or positive skips them. Nothing marks the end except the length.
std::vector<uint8_t> EncodeShadow(const std::vector<Shadow>& items) {
    std::vector<uint8_t> out(2);
    for (const Shadow& s : items) out.push_back(uint8_t(s.dark ? -s.n : s.n));
    out[0] = uint8_t(out.size());
    out[1] = uint8_t(out.size() >> 8);
    return out;
}

std::vector<Shadow> RandomShadow(std::mt19937& rng, int width) {
    std::vector<Shadow> items;
    for (int pos = 0; pos < width;) {
        const bool dark = rng() % 2;
        // Dark runs go up to 128, stored as 0x80, but skips stop at 127, the largest positive
        // signed byte. A skip may be 0, in which case the loop simply draws again.
        const int n = dark ? 1 + int(rng() % std::min(width - pos, 128)) : int(rng() % std::min(width - pos + 1, 128));
        if (rng() % 7 == 0) items.push_back({false, 0});
        items.push_back({dark, n});
        pos += n;
    }
    return items;
}

TEST(ShadowRows, MatchReference) {
    struct Depth { int size; uint32_t mask; } depths[] = {{2, 0xF7DE}, {2, 0x7BDE}, {3, 0}, {4, 0}};
    // The masks clear the lowest bit of each colour channel, so the shift cannot push it into the
    // channel below: 0xFFFF & 0xF7DE is 0xF7DE, halved 0x7BEF. For 24 and 32 bits the mask comes
    // after the shift and does the same per byte; in the 32-bit case the top byte becomes 0.
    auto darken = [](int size, uint32_t mask, uint32_t p) -> uint32_t {
        if (size == 2) return (p & mask) >> 1;
        if (size == 3) return ((p >> 1) & 0x7F7F7F);
        return (p >> 1) & 0x7F7F7F;
    };
    auto call = [](int size, uint32_t mask, const uint8_t* r, const uint8_t* e, void* d, int w, int s, int c,
                   bool clipped) -> const uint8_t* {
        switch (size) {
            case 2: return clipped ? ShadowRow16Clipped(r, e, d, w, s, c, mask) : ShadowRow16(r, e, d, w, mask);
            case 3: return clipped ? ShadowRow24Clipped(r, e, d, w, s, c) : ShadowRow24(r, e, d, w);
            default: return clipped ? ShadowRow32Clipped(r, e, d, w, s, c) : ShadowRow32(r, e, d, w);
        }
    };
    uint16_t white = 0xFFFF;
    const uint8_t one[] = {3, 0, 0xFF};
    EXPECT_EQ(ShadowRow16(one, one + 3, &white, 1, 0xF7DE), one + 3);
    EXPECT_EQ(white, 0x7BEF);

    std::mt19937 rng(9);
    for (const Depth& dp : depths) {
        for (int width : {1, 3, 10, 200}) {
            const std::vector<Shadow> items = RandomShadow(rng, width);
            std::vector<uint8_t> enc = EncodeShadow(items);
            const uint8_t* end = enc.data() + enc.size();
            std::vector<std::pair<int, int>> windows = {{0, width}};
            // Up to six short windows start at successive pixels, so they begin and end inside
            // runs; for width 200 they are {0, 3} to {5, 3}.
            for (int s = 0; s < width && s < 6; ++s) windows.push_back({s, std::min(width - s, 3)});
            for (auto [skip, count] : windows) {
                for (bool clipped : {false, true}) {
                    // The full kernels take no window, so they run only for the whole row. The
                    // clipped ones run for that window as well.
                    if (!clipped && (skip != 0 || count != width)) continue;
                    SCOPED_TRACE(testing::Message() << "size " << dp.size << " width " << width << " skip " << skip);
                    const int g = 8;
                    std::vector<uint8_t> got(size_t(count * dp.size + 2 * g));
                    // Since 37 is odd, any 256 neighbouring bytes all differ, so a pixel darkened
                    // at the wrong place is seen. The 8 bytes on each side serve as guards.
                    for (size_t i = 0; i < got.size(); ++i) got[i] = uint8_t(i * 37 + 11);
                    std::vector<uint8_t> want = got;
                    int pos = 0;
                    for (const Shadow& s : items)
                        for (int i = 0; i < s.n; ++i, ++pos)
                            if (s.dark && pos >= skip && pos < skip + count) {
                                uint8_t* p = want.data() + g + (pos - skip) * dp.size;
                                // The copy fills only 2 or 3 bytes for the smaller depths, so the
                                // rest must start as zero.
                                uint32_t v = 0;
                                std::memcpy(&v, p, dp.size);
                                v = darken(dp.size, dp.mask, v);
                                std::memcpy(p, &v, dp.size);
                            }
                    EXPECT_EQ(call(dp.size, dp.mask, enc.data(), end, got.data() + g, width, skip, count, clipped), end);
                    EXPECT_EQ(got, want);
                }
            }
            EXPECT_EQ(SkipShadowRow(enc.data(), end, width), end);
            // Faulty: every cut, and a width the controls do not cover.
            for (size_t cut = 0; cut < enc.size(); ++cut) {
                std::vector<uint8_t> part(enc.begin(), enc.begin() + cut);
                if (cut >= 2) part[0] = uint8_t(cut);
                std::vector<uint8_t> d(width * dp.size);
                // Rejection is expected only if the remaining counts no longer add up to the
                // width; losing just empty skips at the end would leave a valid row. Widening to
                // int before taking the absolute value makes 0x80 count as 128. Unlike a
                // word-coded pixel row, a bare length of 2 must be rejected here.
                const bool coversWidth = cut >= 3 && [&] {
                    int covered = 0;
                    for (size_t i = 2; i < cut; ++i) covered += std::abs(int(int8_t(part[i])));
                    return covered == width;
                }();
                if (!coversWidth) {
                    ASSERT_EQ(call(dp.size, dp.mask, part.data(), part.data() + part.size(), d.data(), width, 0, width, false),
                              nullptr) << "cut " << cut;
                }
            }
            std::vector<uint8_t> d((width + 1) * dp.size);
            EXPECT_EQ(call(dp.size, dp.mask, enc.data(), end, d.data(), width + 1, 0, width + 1, false), nullptr);
            // For width 1 the narrower call would ask for a width of 0, so it is left out.
            if (width > 1) {
                EXPECT_EQ(call(dp.size, dp.mask, enc.data(), end, d.data(), width - 1, 0, width - 1, false), nullptr);
            }
        }
    }
}

}  // namespace
