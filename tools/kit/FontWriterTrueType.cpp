// Renders a FreeType font, or a face drawn pixel by pixel in a text file,
// into a FontImage: the 256 characters of Windows-1252, one bit per pixel,
// with an optional outline or drop shadow.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "tools/kit/FontWriter.h"

namespace kit {
namespace {

// The destructor also runs when Fail throws halfway through RenderTrueTypeFont, so each handle is
// tested first. The face goes before the library because FT_Done_FreeType destroys the faces that
// still belong to it, and releasing one afterwards would touch freed memory.
struct FreeTypeLibrary {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~FreeTypeLibrary() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

[[noreturn]] void Fail(const char* what, FT_Error error) {
    // FT_Error_String returns null when FreeType was built without its message table, so the text
    // then carries the number alone.
    const char* reason = FT_Error_String(error);
    throw Exception(Format("%s (FreeType error %d%s%s).", what, int(error), reason ? ": " : "", reason ? reason : ""));
}

// One rendered glyph as a coverage grid, before it goes into the cell.
struct Glyph {
    // In whole pixels. ComposeFont takes 0 or less as "no glyph", which is why entries left at
    // their defaults are skipped.
    int advance = 0;
    int left = 0, top = 0;      // bitmap origin relative to the pen and the baseline
    int width = 0, rows = 0;
    std::vector<uint8_t> ink;   // width x rows, 1 = set
};

// Codes from 128 up pass here even if Windows-1252 leaves them undefined; RenderTrueTypeFont drops
// those itself when the conversion gives 0.
bool IsRenderedCharacter(unsigned char c) { return c >= 32 && c != 127; }

void CheckOptions(const TrueTypeOptions& options) {
    if (options.bitDepth != 16 && options.bitDepth != 24 && options.bitDepth != 32)
        throw Exception("Bit depth must be 16, 24 or 32.");
    if (options.topMargin < 0 || options.topMargin > 8) throw Exception("The top margin must be 0 to 8 rows.");
    // The comparison is made on converted pixel values, not on the colours given, so two different
    // colours that fall on the same value at the chosen depth are refused too. The effect colour
    // counts only if an effect is drawn.
    const uint32_t key = FontPixelFromColor(options.keyColor, options.bitDepth);
    const uint32_t body = FontPixelFromColor(options.bodyColor, options.bitDepth);
    const uint32_t effect = FontPixelFromColor(options.effectColor, options.bitDepth);
    if (body == key || (options.effect != FontEffect::None && effect == key))
        throw Exception("Glyph colours must differ from the colour key.");
}

// The glyphs (by character code) into the cells of a font: each glyph's
// ink placed with the baseline ascender rows below the cell's top (under the
// top margin and the effect's border), then the outline or the shadow.
FontImage ComposeFont(const std::vector<Glyph>& glyphs, int ascender, int baseRows, const TrueTypeOptions& options) {
    const uint32_t key = FontPixelFromColor(options.keyColor, options.bitDepth);
    const uint32_t body = FontPixelFromColor(options.bodyColor, options.bitDepth);
    const uint32_t effect = FontPixelFromColor(options.effectColor, options.bitDepth);
    const int pad = options.effect == FontEffect::Outline ? 1 : 0;  // effect border left and top
    const int top = pad + options.topMargin;
    // An outline needs a column on both sides and a row above and below, hence 2; a shadow falls
    // one pixel right and down, hence 1 and no left or top border. A glyph with advance 7 thus
    // gets a drawn width of 9 with an outline and 8 with a shadow.
    const int extra = options.effect == FontEffect::Outline ? 2 : options.effect == FontEffect::Shadow ? 1 : 0;
    // The cell is as wide as the widest glyph and at least 1, even when the font has no glyph at
    // all. The limit below keeps both sizes within the int16_t that Reset takes.
    int cell = 1;
    for (const Glyph& g : glyphs)
        if (g.advance > 0) cell = std::max(cell, g.advance + extra);
    const int rows = baseRows + extra + options.topMargin;
    if (cell > 32767 || rows > 32767) throw Exception("The font is too large.");

    FontImage font;
    font.Reset(options.bitDepth, int16_t(cell), int16_t(rows), key);
    for (int c = 0; c < 256; ++c) {
        const Glyph& g = glyphs[size_t(c)];
        if (g.advance <= 0) continue;
        const int w = g.advance + extra;
        font.widths[size_t(c)] = int16_t(w);
        // Body coverage inside the drawn width of the cell.
        std::vector<uint8_t> ink(size_t(w) * size_t(rows), 0);
        for (int y = 0; y < g.rows; ++y)
            for (int x = 0; x < g.width; ++x) {
                if (!g.ink[size_t(y) * size_t(g.width) + size_t(x)]) continue;
                // g.top counts upwards from the baseline while cell rows count downwards, so it is
                // subtracted. With an outline, no top margin, ascender 12 and g.top 9, the first
                // bitmap row lands in cell row 1 + 12 - 9 = 4. Ink that overhangs the advance or
                // the cell is cut off by the next test.
                const int cx = pad + g.left + x, cy = top + ascender - g.top + y;
                if (cx >= 0 && cx < w && cy >= 0 && cy < rows) ink[size_t(cy) * size_t(w) + size_t(cx)] = 1;
            }
        // Positions outside the cell read as empty, so the neighbour tests below need no edge
        // handling of their own.
        auto inkAt = [&](int x, int y) {
            return x >= 0 && x < w && y >= 0 && y < rows && ink[size_t(y) * size_t(w) + size_t(x)];
        };
        // Rows between two parts of a glyph (the dots of a colon, the dot of
        // an "i") within two rows of both get no outline, so that the parts
        // stay apart.
        std::vector<bool> bodyRow(size_t(rows), false);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < w && !bodyRow[size_t(y)]; ++x) bodyRow[size_t(y)] = inkAt(x, y);
        // With dots in rows 3-4 and 7-8, rows 5 and 6 both count as gaps. If the lower dot starts
        // at row 8, only the middle row 6 does, and if it starts at row 9 none does, because there
        // is already room for both outlines.
        auto gapRow = [&](int y) {
            if (bodyRow[size_t(y)]) return false;
            // This name hides the body colour inside gapRow only; the drawing loop below uses the
            // colour again.
            auto body = [&](int r) { return r >= 0 && r < rows && bodyRow[size_t(r)]; };
            return (body(y - 1) || body(y - 2)) && (body(y + 1) || body(y + 2));
        };
        const unsigned char ch = static_cast<unsigned char>(c);
        // Neighbours are looked up in the ink grid and not in the font, so effect pixels already
        // drawn never produce further effect pixels. Body pixels are settled first and are
        // therefore never covered by the effect.
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < w; ++x) {
                if (inkAt(x, y)) {
                    font.SetPixel(ch, x, y, body);
                    continue;
                }
                bool edge = false;
                if (options.effect == FontEffect::Outline && !gapRow(y)) {
                    // Looks at all eight neighbours, so the outline also closes diagonally at
                    // corners. The pixel itself is among the nine tested but is known to be empty
                    // here.
                    for (int dy = -1; dy <= 1 && !edge; ++dy)
                        for (int dx = -1; dx <= 1 && !edge; ++dx) edge = inkAt(x + dx, y + dy);
                } else if (options.effect == FontEffect::Shadow) {
                    edge = inkAt(x - 1, y - 1);
                }
                if (edge) font.SetPixel(ch, x, y, effect);
            }
    }
    return font;
}

}  // namespace

// Works in two stages: FreeType renders each character into a Glyph, then ComposeFont lays all of
// them out at once, since the cell width depends on the widest. Characters the face lacks keep an
// advance of 0 and are left out without an error, whereas a glyph that fails to load stops the
// whole font.
FontImage RenderTrueTypeFont(const AnsiString& fileName, const TrueTypeOptions& options) {
    if (options.pixelSize < 1 || options.pixelSize > 512) throw Exception("Font size must be 1 to 512 pixels.");
    CheckOptions(options);

    FreeTypeLibrary ft;
    if (FT_Error e = FT_Init_FreeType(&ft.library)) Fail("FreeType could not start", e);
    const AnsiString path = ResolvePath(fileName);
    if (FT_Error e = FT_New_Face(ft.library, path.c_str(), 0, &ft.face))
        Fail(Format("Cannot open font \"%s\"", fileName.c_str()).c_str(), e);
    // A width of 0 tells FreeType to use the height for both directions. Faces that hold only
    // fixed bitmap sizes can refuse the request.
    if (FT_Error e = FT_Set_Pixel_Sizes(ft.face, 0, FT_UInt(options.pixelSize)))
        Fail("The font has no such size", e);

    const FT_Size_Metrics& m = ft.face->size->metrics;
    // FreeType metrics are in 1/64 pixel. Both values are rounded away from the baseline so that
    // no partial row is lost: 745 becomes (745 + 63) >> 6 = 12 and -200 becomes -4, which makes 16
    // rows.
    const int ascender = int((m.ascender + 63) >> 6);
    const int descender = int(m.descender >> 6);  // negative below the baseline

    std::vector<Glyph> glyphs(256);
    int baseRows = std::max(1, ascender - descender);
    for (int c = 0; c < 256; ++c) {
        if (!IsRenderedCharacter(static_cast<unsigned char>(c))) continue;
        const uint32_t code = Cp1252ToUnicode(static_cast<unsigned char>(c));
        if (code == 0) continue;
        const FT_UInt index = FT_Get_Char_Index(ft.face, code);
        // Index 0 is the face's "missing glyph" picture, which would otherwise be drawn for every
        // character the font lacks.
        if (index == 0) continue;
        // Only the last choice yields one-bit bitmaps; the other two yield 256 grey levels, which
        // the copy loop below cuts at half coverage.
        const FT_Int32 load = options.rendering == FontRendering::Light      ? FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT
                              : options.rendering == FontRendering::Unhinted ? FT_LOAD_RENDER | FT_LOAD_NO_HINTING
                                                                             : FT_LOAD_RENDER | FT_LOAD_TARGET_MONO;
        if (FT_Error e = FT_Load_Glyph(ft.face, index, load))
            Fail("A glyph could not be rendered", e);
        // The slot belongs to the face and is overwritten by the next FT_Load_Glyph, so the bitmap
        // has to be copied out within this pass.
        const FT_GlyphSlot slot = ft.face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        Glyph& g = glyphs[size_t(c)];
        // Rounds 1/64 pixels to the nearest whole one: 487 gives 519 >> 6 = 8.
        g.advance = int((slot->advance.x + 32) >> 6);
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.width = int(bm.width);
        g.rows = int(bm.rows);
        g.ink.assign(size_t(g.width) * size_t(g.rows), 0);
        for (int y = 0; y < g.rows; ++y) {
            // Rows are stepped by the pitch because they can be padded beyond the visible width.
            const unsigned char* row = bm.buffer + ptrdiff_t(y) * bm.pitch;
            for (int x = 0; x < g.width; ++x) {
                bool set = false;
                // One-bit rows keep their leftmost pixel in the highest bit: x = 10 is found in
                // byte 1 after a shift by 5.
                if (bm.pixel_mode == FT_PIXEL_MODE_MONO) set = (row[x >> 3] >> (7 - (x & 7))) & 1;
                else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) set = row[x] >= 128;
                g.ink[size_t(y) * size_t(g.width) + size_t(x)] = set;
            }
        }
    }

    return ComposeFont(glyphs, ascender, baseRows, options);
}

// Reads a line-based face: "rows N" and "baseline N", then for each glyph a line such as 'A'
// followed by N lines of '#' and '.'. The pixel size and the rendering mode in the options have no
// influence here, as the art is taken as drawn.
FontImage RenderPixelFont(const AnsiString& fileName, const TrueTypeOptions& options) {
    CheckOptions(options);
    TFileStream file(fileName, fmOpenRead);
    const int64_t size = file.GetSize();
    if (size > (int64_t(1) << 20)) throw Exception(Format("%s: too large for a pixel face.", fileName.c_str()));
    std::string text(size_t(size), '\0');
    file.ReadBuffer(text.data(), size);
    auto fail = [&](int line, const char* what) {
        throw Exception(Format("%s:%d: %s", fileName.c_str(), line, what));
    };
    std::vector<std::string> lines;
    // The <= makes a text that ends in a line break yield one more, empty line, which the parser
    // skips.
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    int rows = 0, baseline = -1;
    std::vector<Glyph> glyphs(256);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const int number = int(i + 1);
        if (line.empty() || line[0] == ';') continue;
        if (line.rfind("rows ", 0) == 0 || line.rfind("baseline ", 0) == 0) {
            int32_t value = 0;
            if (!TryStrToInt(line.substr(line.find(' ') + 1), value) || value < 1 || value > 64)
                fail(number, "a number of rows from 1 to 64 expected");
            (line[0] == 'r' ? rows : baseline) = value;
            continue;
        }
        // The character must be a single byte, so codes above 127 have to be stored as
        // Windows-1252; a two-byte UTF-8 character makes the line four bytes long and is refused.
        if (line.size() != 3 || line[0] != '\'' || line[2] != '\'') fail(number, "a glyph's character in quotes expected");
        // The baseline may equal the row count, which means that nothing reaches below it.
        if (rows <= 0 || baseline < 0 || baseline > rows) fail(number, "the rows and the baseline come first");
        const unsigned char c = static_cast<unsigned char>(line[1]);
        if (!IsRenderedCharacter(c)) fail(number, "no glyph is drawn for this character");
        if (i + size_t(rows) >= lines.size()) fail(number, "the glyph's rows are missing");
        Glyph& g = glyphs[c];
        if (g.advance > 0) fail(number, "a second glyph for this character");
        g.width = int(lines[i + 1].size());
        if (g.width < 1 || g.width > 64) fail(number + 1, "a glyph is 1 to 64 columns wide");
        g.rows = rows;
        g.left = 0;
        // ComposeFont receives the same baseline as its ascender, so the two cancel out and the
        // first art row lands directly under the top margin and border.
        g.top = baseline;
        // The extra column is the space to the next character. A positive advance also marks the
        // character as taken for the duplicate test above.
        g.advance = g.width + 1;
        g.ink.assign(size_t(g.width) * size_t(rows), 0);
        for (int y = 0; y < rows; ++y) {
            const std::string& art = lines[i + 1 + size_t(y)];
            if (int(art.size()) != g.width) fail(number + 1 + y, "every row of a glyph has its width");
            for (int x = 0; x < g.width; ++x) {
                if (art[size_t(x)] != '#' && art[size_t(x)] != '.') fail(number + 1 + y, "rows hold '#' and '.' only");
                g.ink[size_t(y) * size_t(g.width) + size_t(x)] = art[size_t(x)] == '#';
            }
        }
        // Skips the art, and the loop's own step then passes the character line. Art lines are
        // never read as comments or settings, so a ';' line between them is an error.
        i += size_t(rows);
    }
    if (rows <= 0) throw Exception(Format("%s: no glyphs.", fileName.c_str()));
    return ComposeFont(glyphs, baseline, rows, options);
}

}  // namespace kit
