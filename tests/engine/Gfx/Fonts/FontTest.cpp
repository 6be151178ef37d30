// The FONT format, measuring, wrapping and shortening of bitmap fonts.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine/Data/DataObject.h"
#include "engine/Gfx/Font.h"
#include "tests/engine/Gfx/Fonts/FontFixture.h"
#include "tools/kit/FontWriter.h"

using fonttest::LoadImage;
using fonttest::MakeFont;
using fonttest::MakeImage;

namespace {

// Writes small fonts with the data kit, loads them through TFont, and checks the loaded fields,
// text measuring, wrapping, shortening and pixel conversion. The format tests work on the raw
// bytes that Written returns: they compare them after a round trip, change single header fields
// through the offsets below, or cut the data short. The measuring and wrapping tests are tables
// run on one font with simple widths, so each expected number can be added up by hand. The later
// tests render fonts from a TrueType file or a text drawing and read the stored pixels directly.
std::vector<uint8_t> Written(const kit::FontImage& image, int32_t id = 7) {
    TMemoryStream stream;
    kit::WriteFont(stream, image, id);
    return stream.Bytes();
}

// Stores the low byte first, as the format does; at + 1 must lie inside the vector. A negative
// value keeps its two's complement form: -3 is 0xFFFD and is stored as FD FF.
void PutI16(std::vector<uint8_t>& b, size_t at, int16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(uint16_t(v) >> 8);
}

// Header offsets after the 4-byte ID.
constexpr size_t kDepth = 4 + 4, kWidths = 4 + 6, kCell = 4 + 518, kHeight = 4 + 520, kKey = 4 + 522;

}  // namespace

TEST(FontFormat, RoundTripKeepsEveryFieldAndByte) {
    // The 9 pixels of 0xE9 set the cell width, although the other glyphs are 6 or 3 wide.
    kit::FontImage image = MakeImage(6, 5, {{'i', 3}, {0xE9, 9}});
    image.colorKey = 0x1234F81F;  // the key is a full 32-bit field at an unaligned offset
    const std::vector<uint8_t> bytes = Written(image, 4242);
    TMemoryStream in(bytes.data(), bytes.size());
    Gfx::TFont font;
    font.LoadFromStream(in);
    EXPECT_EQ(font.ID, 4242u);
    EXPECT_EQ(font.BitDepth(), 16);
    EXPECT_EQ(font.CellWidth(), 9);
    EXPECT_EQ(font.Height(), 5);
    EXPECT_EQ(font.ColorKey(), 0x1234F81Fu);
    EXPECT_EQ(font.CharWidth('i'), 3);
    EXPECT_EQ(font.CharWidth(0xE9), 9);
    // The fixture gives widths only to bytes from 32 up, so a line break stays at 0.
    EXPECT_EQ(font.CharWidth('\n'), 0);
    // Every one of the 256 glyphs takes a full cell, whatever its width: 9 * 256 * 5 pixels of 2
    // bytes are 23040 bytes.
    EXPECT_EQ(font.PixelDataSize(), 9 * 256 * 5 * 2);

    TMemoryStream out;
    font.SaveToStream(out);
    // Comparing the whole stream also covers what the getters above do not show, such as the other
    // widths and the pixels.
    EXPECT_EQ(out.Bytes(), bytes);
}

TEST(FontFormat, AssignCopiesTheGlyphsButNotIdKeyOrSpacings) {
    auto source = LoadImage(MakeImage(6, 5), 11);
    source->SetLetterSpacing(-3);
    source->SetLineSpacing(4);
    Gfx::TFont copy;
    copy.ID = 99;
    // The copy starts with a spacing of its own, so the 0 expected below shows that CopyFrom
    // resets it, and does not merely ignore the -3 of the source.
    copy.SetLetterSpacing(2);
    copy.CopyFrom(*source);
    EXPECT_EQ(copy.ID, 99u);
    EXPECT_EQ(copy.ColorKey(), 0u);
    EXPECT_EQ(copy.LetterSpacing(), 0);
    EXPECT_EQ(copy.LineSpacing(), 0);
    EXPECT_EQ(copy.CellWidth(), source->CellWidth());
    EXPECT_EQ(copy.BitDepth(), source->BitDepth());
    EXPECT_EQ(copy.Height(), 5);
    EXPECT_EQ(copy.Pixels(), source->Pixels());
    // With -3 after each glyph the source would measure 6 + 6 - 6 = 6 against 12 for the copy, so
    // its spacing goes first.
    source->SetLetterSpacing(0);
    EXPECT_EQ(copy.TextWidth("ab"), source->TextWidth("ab"));
}

TEST(FontFormat, HostileHeadersAreInvalidData) {
    const std::vector<uint8_t> good = Written(MakeImage(4, 3));
    struct Case {
        const char* name;
        // Each function damages one valid font, so the refusal comes from that change alone. Zero
        // and negative sizes are covered as well as a glyph width of 5 in a cell of 4.
        void (*mutate)(std::vector<uint8_t>&);
    } cases[] = {
        {"tag", [](std::vector<uint8_t>& b) { b[4] = 'X'; }},
        {"depth 8", [](std::vector<uint8_t>& b) { PutI16(b, kDepth, 8); }},
        {"depth 0", [](std::vector<uint8_t>& b) { PutI16(b, kDepth, 0); }},
        {"depth -16", [](std::vector<uint8_t>& b) { PutI16(b, kDepth, -16); }},
        {"cell 0", [](std::vector<uint8_t>& b) { PutI16(b, kCell, 0); }},
        {"cell negative", [](std::vector<uint8_t>& b) { PutI16(b, kCell, -4); }},
        {"height 0", [](std::vector<uint8_t>& b) { PutI16(b, kHeight, 0); }},
        {"height negative", [](std::vector<uint8_t>& b) { PutI16(b, kHeight, -3); }},
        {"width above cell", [](std::vector<uint8_t>& b) { PutI16(b, kWidths + 2 * 200, 5); }},
        {"width negative", [](std::vector<uint8_t>& b) { PutI16(b, kWidths + 2 * 0xE9, -1); }},
        {"huge glyphs, little data",
         [](std::vector<uint8_t>& b) {
             // These fields ask for 32767 * 32767 * 4 * 256 bytes, about 1.1 trillion. That does
             // not fit in 32 bits, so a size computed there would wrap, and the loader must answer
             // with the same error as for the other headers.
             PutI16(b, kCell, 32767);
             PutI16(b, kHeight, 32767);
             PutI16(b, kDepth, 32);
         }},
        {"pixels one byte short", [](std::vector<uint8_t>& b) { b.pop_back(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The damage is done to a copy, so the cases do not add up.
        std::vector<uint8_t> bytes = good;
        c.mutate(bytes);
        TMemoryStream in(bytes.data(), bytes.size());
        Gfx::TFont font;
        try {
            // Even the font that lacks only its last pixel byte must be reported as invalid data,
            // not as a failed read.
            font.LoadFromStream(in);
            ADD_FAILURE() << "loaded";
        } catch (const Data::EInvalidData& e) {
            EXPECT_STREQ(e.what(), "Invalid data.");
        }
    }
}

TEST(FontFormat, EveryTruncationFailsCleanly) {
    const std::vector<uint8_t> good = Written(MakeImage(2, 2));
    // The key ends at byte 530, so steps of one byte up to 600 try every possible cut in the
    // header, starting with an empty stream. The pixels are sampled every 97 bytes to keep the
    // test short.
    for (size_t len = 0; len < good.size(); len += (len < 600 ? 1 : 97)) {
        TMemoryStream in(good.data(), len);
        Gfx::TFont font;
        // The check accepts classes derived from EStreamError, which is how both kinds of failure
        // pass.
        EXPECT_THROW(font.LoadFromStream(in), EStreamError) << len;  // read error or invalid data
    }
}

TEST(FontMeasure, WidthsHeightsAndLines) {
    // The breaks are 1 pixel wide here, unlike in the other fonts, so that it shows which
    // functions count them.
    auto font = MakeFont(10, 8, {{'a', 5}, {'b', 6}, {0xE9, 7}, {'\n', 1}, {'\r', 1}});
    struct Case {
        const char* text;
        // The height is one line more than the breaks, plus the line spacing once per break, so an
        // empty text is still 8 high. In the last row TextWidth adds all eight bytes, 31 + 8 * 1 =
        // 39, while the widest line is "bbb" with 18 + 3 = 21.
        int spacing, lineSpacing, width, maxLine, height;
    } cases[] = {
        {"", 0, 0, 0, 0, 8},
        {"ab", -3, 0, 5, 5, 8},                      // 5 + 6 with -3 after each glyph
        {"ab", 0, 0, 11, 11, 8},
        {"\xE9\xE9", 0, 0, 14, 14, 8},               // bytes above 0x7F index the table unsigned
        {"a\nbb", 0, 0, 18, 12, 16},                 // a break is measured like any glyph by TextWidth
        {"A\r\nB", 0, 0, 22, 10, 24},                // CR and LF are two breaks
        {"A\r\nB", 0, 3, 22, 10, 30},
        {"aa\r\rbbb\n", 1, 0, 39, 21, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The font keeps its spacings between cases, so both are set before measuring.
        font->SetLetterSpacing(c.spacing);
        font->SetLineSpacing(c.lineSpacing);
        EXPECT_EQ(font->TextWidth(c.text), c.width);
        EXPECT_EQ(font->MaxLineWidth(c.text), c.maxLine);
        EXPECT_EQ(font->TextHeight(c.text), c.height);
    }
}

TEST(FontWrap, WrapTextTable) {
    // 10-pixel glyphs, blank 10, accented e 7, breaks 0 wide.
    auto font = MakeFont(10, 8, {{0xE9, 7}});
    struct Case {
        // A line may end exactly at the width: "ab   " takes 50 pixels and stays whole. The pieces
        // of a word that has to be cut stay below it, so "abcdefghijkl" is cut after four glyphs,
        // at 40. A width of 0 or less still places one character per line, so wrapping always gets
        // to the end.
        int width;
        const char* text;
        const char* wrapped;
        // An empty text counts no lines here, unlike in TextHeight. A final hard break adds none,
        // but the soft break left by trailing blanks does: "ab   " at 40 makes two.
        int lines;
    } cases[] = {
        {50, "", "", 0},
        {50, "abc def ghi", "abc\rdef\rghi", 3},
        {50, "abcdefghijkl", "abcd\refgh\rijkl", 3},        // 5 x 10 = 50 is not below 50
        {50, "ab\ncd", "ab\ncd", 2},                         // a hard break stays
        {50, "ab\n", "ab\n", 1},                             // a final break adds no line
        {50, "ab\n\ncd", "ab\n\ncd", 3},
        {50, "   ab  c", "ab  c", 1},                         // leading blanks go, inner ones stay
        {50, "abc    de", "abc\rde", 2},                     // blanks at the break go
        {40, "ab   ", "ab\r", 2},                            // trailing blanks that do not fit
        {50, "ab   ", "ab   ", 1},
        {50, "abc\r def", "abc\rdef", 2},                    // a soft break in the source
        {50, "\xE9\xE9\xE9 ab", "\xE9\xE9\xE9\rab", 2},      // 21 + 30 > 50
        {50, "\xE9\xE9 ab", "\xE9\xE9 ab", 1},               // 14 + 30 fits
        {50, "ab abcdefgh", "ab\rabcd\refgh", 3},            // a long word after a line is cut on its own line
        {0, "ab", "a\rb", 2},                                // no room: one character per line
        {-5, "ab c", "a\rb\rc", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " '" << c.text << "'");
        // Breaks added by wrapping are "\r", and those of the text stay "\n"; a later layout needs
        // the difference to know which lines to justify.
        EXPECT_EQ(font->WrapText(c.width, c.text), c.wrapped);
        EXPECT_EQ(font->WrappedHeight(c.text, c.width), 8 * c.lines);
    }
}

TEST(FontWrap, WrapTextFromContinuesALine) {
    auto font = MakeFont(10, 8);
    struct Case {
        // x is the place on the current line where earlier text ended. From 30, "de" ends exactly
        // at 50 and stays, and "fg" moves to the next line and ends at 20.
        int width, x;
        const char* text;
        const char* wrapped;
        // Each break in the result, hard or soft, adds one height of 8 to y. "\rabcd\refgh" has
        // two, so y is 16, and x ends after "efgh" at 40.
        int y, xAfter;
    } cases[] = {
        {50, 30, "de fg", "de\rfg", 8, 20},
        {50, 30, "", "", 0, 30},
        {50, 40, "abcdefgh", "\rabcd\refgh", 16, 40},  // no cut after earlier text: the word moves down
        {50, 0, "abcdefgh", "abcd\refgh", 8, 40},
        {50, 0, "ab cdefghijkl", "ab\rcdef\rghij\rkl", 24, 20},  // no empty line before a cut word
        {50, 10, "ab\ncd", "ab\ncd", 8, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Both are read and updated by the call; an empty text leaves them as they were.
        int y = 0, x = c.x;
        EXPECT_EQ(font->WrapTextFrom(c.width, c.text, y, x), c.wrapped);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(x, c.xAfter);
    }
}

TEST(FontFit, FitWidthAndFitBox) {
    // Three dots take 12 pixels, so "abc..." is 30 + 12 = 42, while a fourth letter would make 52
    // and pass the limit of 50.
    auto font = MakeFont(10, 8, {{'.', 4}});
    struct Case {
        const char* text;
        // The position says where the dots go, and characters are removed just before it; -1 and a
        // position past the end both mean the end. At 2, only "ab" can go, and the result stays at
        // 12 + 40 = 52 although the limit is 50. At 4 with a limit of 55, "ab...ef" is 20 + 12 +
        // 20 = 52.
        int width, height, position;
        const char* fitWidth;
        // FitBox looks at the height first: a single 8-pixel line in an 8-pixel box stays
        // unchanged even when it is 60 wide, and a box 4 high leaves nothing.
        const char* fitBox;
    } cases[] = {
        {"abcde", 50, 8, -1, "abcde", "abcde"},                          // fits: untouched
        {"abcdef", 50, 8, -1, "abc...", "abcdef"},                       // one line fits the box height
        {"abcdef", 50, 8, 99, "abc...", "abcdef"},
        {"abcdef", 50, 8, 2, "...cdef", "abcdef"},                       // nothing left before the dots
        {"abcdef", 55, 8, 4, "ab...ef", "abcdef"},
        {"ab\nabcdef", 50, 8, -1, "ab\nabc...", "ab..."},                // widest line decides
        {"abcdefgh\nxy", 50, 8, -1, "abc...", "abc..."},                 // breaks go like any character;
        {"abcdefgh\nxy", 50, 8, 8, "abc...\nxy", ""},                  // the box drops lines first
        {"ab cdefgh\nxy", 200, 8, -1, "ab cdefgh\nxy", "ab cdefgh..."},
        {"ab cdefgh\nxy", 50, 8, -1, "ab ...", "ab..."},                 // the box drops a whole word
        {"abc", 50, 4, -1, "abc", ""},                                   // no line fits the height
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Both functions change the string they are given, so each one gets its own copy.
        AnsiString w = c.text;
        font->FitWidth(w, c.width, c.position);
        EXPECT_EQ(w, c.fitWidth);
        AnsiString b = c.text;
        font->FitBox(b, c.width, c.height, c.position);
        EXPECT_EQ(b, c.fitBox);
    }
}

TEST(FontTrueType, RendersWindows1252WithEffects) {
    const char* ttf = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::fopen(ttf, "rb")) GTEST_SKIP() << "DejaVu fonts are not installed";
    kit::TrueTypeOptions options;
    options.pixelSize = 14;
    auto plain = LoadImage(kit::RenderTrueTypeFont(ttf, options));
    options.effect = kit::FontEffect::Outline;
    options.effectColor = 0xFFFFFF;
    auto outlined = LoadImage(kit::RenderTrueTypeFont(ttf, options));
    // The same options are used again, so the shadow keeps the white effect colour set for the
    // outline.
    options.effect = kit::FontEffect::Shadow;
    auto shadowed = LoadImage(kit::RenderTrueTypeFont(ttf, options));

    EXPECT_GE(plain->Height(), 14);
    EXPECT_LT(plain->CharWidth('i'), plain->CharWidth('W'));
    EXPECT_GT(plain->CharWidth(' '), 0);
    EXPECT_EQ(plain->CharWidth('\n'), 0);
    EXPECT_EQ(plain->CharWidth(0x81), 0);                     // unassigned in Windows-1252
    EXPECT_GT(plain->CharWidth(0x80), 0);                     // the euro sign
    EXPECT_EQ(plain->CharWidth(0xE9), plain->CharWidth('e'));  // e acute
    for (int c : {int('A'), int('g'), 0xE9}) {
        // An outline adds a column on each side of the glyph, a shadow adds one on a single side.
        EXPECT_EQ(outlined->CharWidth(c), plain->CharWidth(c) + 2);
        EXPECT_EQ(shadowed->CharWidth(c), plain->CharWidth(c) + 1);
    }
    EXPECT_EQ(outlined->Height(), plain->Height() + 2);
    // The rows between the parts of a glyph stay open under the outline: the
    // colon's dots, the dot of an "i"; a top margin adds blank rows above.
    auto bands = [](const Gfx::TFont& f, unsigned char c) {
        // Counts the groups of neighbouring rows that hold any pixel other than the key. A group
        // is counted at its first row, where the row before it was empty, so the two dots of a
        // colon give 2.
        int n = 0;
        bool previous = false;
        const int64_t rowBytes = int64_t(f.CellWidth()) * 2;
        for (int y = 0; y < f.Height(); ++y) {
            bool any = false;
            for (int x = 0; x < f.CharWidth(c); ++x) {
                // The glyphs lie below each other in one column of cells, so row y of glyph c is
                // row c * Height + y of the whole image. The 64-bit type keeps the product from
                // being computed in int.
                const uint8_t* p = f.Pixels().data() + (int64_t(c) * f.Height() + y) * rowBytes + x * 2;
                any = any || uint32_t(p[0] | p[1] << 8) != f.ColorKey();
            }
            n += any && !previous;
            previous = any;
        }
        return n;
    };
    for (unsigned char c : {':', ';', 'i', 'j'}) {
        EXPECT_EQ(bands(*plain, c), 2) << c;
        EXPECT_EQ(bands(*outlined, c), 2) << c;
    }
    EXPECT_EQ(bands(*outlined, 'A'), 1);
    {
        kit::TrueTypeOptions lowered = options;
        // The copied options still ask for a shadow, which would change the width compared below.
        lowered.effect = kit::FontEffect::None;
        lowered.topMargin = 2;
        auto font = LoadImage(kit::RenderTrueTypeFont(ttf, lowered));
        EXPECT_EQ(font->Height(), plain->Height() + 2);
        EXPECT_EQ(font->CharWidth('A'), plain->CharWidth('A'));
        const size_t rowBytes = size_t(font->CellWidth()) * 2;
        const uint8_t* top = font->Pixels().data() + size_t('A') * size_t(font->Height()) * rowBytes;
        // The first two rows of the cell are the margin and must hold nothing but the key; i
        // counts bytes, two for each pixel.
        for (size_t i = 0; i < 2 * rowBytes; i += 2) EXPECT_EQ(top[i] | top[i + 1] << 8, int(font->ColorKey())) << i;
        lowered.topMargin = 9;
        EXPECT_THROW(kit::RenderTrueTypeFont(ttf, lowered), Exception);
    }

    // Glyph bodies are stored as 0 (they take the drawing colour); the outline
    // pixels hold the effect colour; everything else is the key.
    auto count = [](const Gfx::TFont& f, unsigned char c, uint16_t value) {
        // Looks at the full cell, not only the glyph's width, so a stray pixel in the unused
        // columns is counted too.
        int n = 0;
        const int64_t rowBytes = int64_t(f.CellWidth()) * 2;
        for (int y = 0; y < f.Height(); ++y)
            for (int x = 0; x < f.CellWidth(); ++x) {
                const uint8_t* p = f.Pixels().data() + (int64_t(c) * f.Height() + y) * rowBytes + x * 2;
                n += (p[0] | p[1] << 8) == value;
            }
        return n;
    };
    EXPECT_GT(count(*plain, 'A', 0), 10);
    EXPECT_EQ(count(*plain, 'A', 0xFFFF), 0);
    // The outline is added around the body and may not cover it, so the number of body pixels
    // stays the same.
    EXPECT_EQ(count(*outlined, 'A', 0), count(*plain, 'A', 0));
    EXPECT_GT(count(*outlined, 'A', 0xFFFF), count(*plain, 'A', 0));
    EXPECT_EQ(count(*plain, ' ', 0), 0);

    options.effect = kit::FontEffect::None;
    // Pixels of the key colour are not drawn, so a body in this colour would be invisible; the
    // renderer has to refuse it.
    options.bodyColor = 0xFF00FF;  // the key colour
    EXPECT_THROW(kit::RenderTrueTypeFont(ttf, options), Exception);
    // The valid colour is put back, so that the next exception can come only from the file name.
    options.bodyColor = 0;
    EXPECT_THROW(kit::RenderTrueTypeFont("/nonexistent/font.ttf", options), Exception);
}

// A face drawn pixel by pixel: each glyph's rows stand on the baseline
// under the top margin and the outline's border, its advance one column
// more than its art; characters without art have no glyph; a malformed
// file is refused with its line.
TEST(FontPixelFace, GlyphsStandOnTheBaselineAndBadArtIsRefused) {
    // The name must be in a writable array, because mkdtemp replaces the X characters in place.
    char folder[] = "/tmp/ost-pixelface-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/face.txt";
    // Every call replaces the whole file, so all the drawings below use one path. A failed
    // assertion leaves only the lambda, not the test.
    auto write = [&](const std::string& text) {
        std::FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(text.c_str(), f);
        std::fclose(f);
    };
    // With the baseline at 3 of 4 rows, the third row stands on it and the fourth hangs below:
    // empty for 'A', the tail for 'g'.
    write("; two glyphs\nrows 4\nbaseline 3\n'A'\n.#.\n#.#\n###\n...\n'g'\n..\n##\n.#\n#.\n");
    kit::TrueTypeOptions options;
    options.topMargin = 1;
    auto plain = LoadImage(kit::RenderPixelFont(file, options));
    // Four drawn rows and one of margin. The widths are the art plus one blank column, 3 + 1 and 2
    // + 1.
    EXPECT_EQ(plain->Height(), 5);
    EXPECT_EQ(plain->CharWidth('A'), 4);
    EXPECT_EQ(plain->CharWidth('g'), 3);
    EXPECT_EQ(plain->CharWidth('B'), 0);
    // Turns a glyph back into text: '.' for the key, '#' for the body, 'o' for any other value,
    // and '/' after each row, which the outer loop adds in its step.
    auto ink = [](const Gfx::TFont& f, unsigned char c) {
        std::string rows;
        const int64_t rowBytes = int64_t(f.CellWidth()) * 2;
        for (int y = 0; y < f.Height(); ++y, rows += '/')
            for (int x = 0; x < f.CharWidth(c); ++x) {
                const uint8_t* p = f.Pixels().data() + (int64_t(c) * f.Height() + y) * rowBytes + x * 2;
                const uint32_t v = uint32_t(p[0] | p[1] << 8);
                rows += v == f.ColorKey() ? '.' : v == 0 ? '#' : 'o';
            }
        return rows;
    };
    EXPECT_EQ(ink(*plain, 'A'), "..../.#../#.#./###./..../");
    EXPECT_EQ(ink(*plain, 'g'), ".../.../##./.#./#../");
    options.topMargin = 0;
    options.effect = kit::FontEffect::Outline;
    options.effectColor = 0xFFFFFF;
    auto outlined = LoadImage(kit::RenderPixelFont(file, options));
    // Without the margin, the outline's border adds a row above and below, 4 + 2 = 6, and a column
    // on each side, 3 + 1 + 2 = 6.
    EXPECT_EQ(outlined->Height(), 6);
    EXPECT_EQ(outlined->CharWidth('A'), 6);
    // The outline fills all eight neighbours of a body pixel: the single '#' at the top of the 'A'
    // gets three 'o' above it, corners included.
    EXPECT_EQ(ink(*outlined, 'A'), ".ooo../oo#oo./o#o#o./o###o./ooooo./....../");

    const struct {
        const char* text;
        // The number is the line in the file, counted from 1. A wrong row is reported where it
        // stands, but missing rows are reported at the line that opens the glyph, here 3; a file
        // without glyphs has no line to name.
        const char* error;
    } bad[] = {
        {"rows 2\nbaseline 2\n'A'\n#.\n#\n", ":5: every row of a glyph has its width"},
        {"rows 2\nbaseline 2\n'A'\n#x\n##\n", ":4: rows hold '#' and '.' only"},
        {"'A'\n#\n", ":1: the rows and the baseline come first"},
        {"rows 2\nbaseline 2\n'A'\n#", ":3: the glyph's rows are missing"},
        {"rows 1\nbaseline 1\n'A'\n#\n'A'\n#\n", ":5: a second glyph for this character"},
        {"rows 99\n", ":1: a number of rows from 1 to 64 expected"},
        {"rows 1\nbaseline 1\nA\n#\n", ":3: a glyph's character in quotes expected"},
        {"; nothing\n", ": no glyphs."},
    };
    for (const auto& c : bad) {
        write(c.text);
        try {
            kit::RenderPixelFont(file, kit::TrueTypeOptions{});
            ADD_FAILURE() << c.text;
        } catch (const Exception& e) {
            // Only this part of the message is compared, so the text before it may differ.
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
    std::filesystem::remove_all(folder);
}

TEST(FontFormat, PixelsFollowTheDisplayDepth) {
    // 16-bit fonts on a 5-5-5 display: every pixel and the key lose green's lowest bit.
    {
        kit::FontImage image = MakeImage(2, 2);
        // This pixel has all six green bits set. On a 5-5-5 display five remain and move down by
        // one, which gives 0x03E0; the key 0xF81F becomes 0x7C1F in the same way.
        image.SetPixel('A', 1, 1, 0x07E0);
        auto font = LoadImage(image);
        // With true the display is 5-6-5 like the font, and the key stays as it is; false asks for
        // 5-5-5.
        font->ConvertPixelsTo(16, true);
        EXPECT_EQ(font->ColorKey(), fonttest::kKey16);
        font->ConvertPixelsTo(16, false);
        EXPECT_EQ(font->ColorKey(), 0x7C1Fu);
        // A row of two 16-bit pixels is 4 bytes. Row 1 of 'A' is row 65 * 2 + 1 = 131 of the
        // image, and x = 1 adds 2 bytes, so the offset is 526.
        const size_t at = (size_t('A') * 2 + 1) * 4 + 2;
        EXPECT_EQ(font->Pixels()[at] | font->Pixels()[at + 1] << 8, 0x03E0);
        EXPECT_THROW(font->ConvertPixelsTo(32, true), Exception);
    }
    // 24 and 32 bits change places; the key keeps its low 24 bits.
    struct Case {
        int16_t depth;
        int display;
        int16_t newDepth;
        uint32_t key;
        // Fonts of 24 or 32 bits cannot go to a 16-bit display; for those rows the new depth and
        // key are not compared.
        bool fails;
    } cases[] = {
        {24, 24, 24, 0x00FF00FF, false}, {24, 32, 32, 0x00FF00FF, false}, {24, 16, 24, 0, true},
        {32, 32, 32, 0xABFF00FF, false}, {32, 24, 24, 0x00FF00FF, false}, {32, 16, 32, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << " on " << c.display);
        kit::FontImage image;
        // A 24-bit font gets a key without the top byte. The 32-bit one starts with 0xAB there,
        // which has to survive at 32 bits and disappear at 24.
        image.Reset(c.depth, 2, 2, 0xABFF00FF & (c.depth == 24 ? 0xFFFFFF : 0xFFFFFFFF));
        image.widths['B'] = 2;
        image.SetPixel('B', 1, 0, 0x00123456);
        auto font = LoadImage(image);
        if (c.fails) {
            try {
                font->ConvertPixelsTo(c.display, true);
                ADD_FAILURE() << "converted";
            } catch (const Gfx::EGraphicsError& e) {
                EXPECT_STREQ(e.what(), "Unsupported pixel format conversion.");
            }
            continue;
        }
        font->ConvertPixelsTo(c.display, true);
        EXPECT_EQ(font->BitDepth(), c.newDepth);
        // The size must follow the new depth: 256 glyphs of 2 by 2 pixels take 3072 bytes at 24
        // bits and 4096 at 32.
        EXPECT_EQ(font->PixelDataSize(), int64_t(font->Pixels().size()));
        EXPECT_EQ(font->ColorKey() & 0xFFFFFF, 0xFF00FFu);
        EXPECT_EQ(font->ColorKey(), c.key);
        const int bytes = c.newDepth / 8;
        // Finds pixel (1, 0) of 'B' at the new pixel size: 66 glyphs of 4 pixels come before it,
        // then one pixel, so 264 * 3 + 3 = 795 at 24 bits and 264 * 4 + 4 = 1060 at 32.
        const size_t at = (size_t('B') * 2) * 2 * size_t(bytes) + size_t(bytes);
        EXPECT_EQ(font->Pixels()[at] | font->Pixels()[at + 1] << 8 | font->Pixels()[at + 2] << 16, 0x123456);
    }
}
