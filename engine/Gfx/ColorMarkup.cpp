/*
 * Splits marked-up text in one pass from left to right. The text before each "<" goes to AddPiece
 * as a run in the current font and colour, then the tag changes one of the two for what follows.
 * The pen position is carried from piece to piece, starting at the origin with the normal font and
 * colour 0.
 */
#include "engine/Gfx/ColorMarkup.h"

#include <algorithm>
#include <string_view>

#include "engine/Gfx/Colors.h"
#include "engine/Gfx/Font.h"
#include "platform/Exceptions.h"

namespace Gfx {

namespace {

void AddPiece(std::string_view piece, TColorText& runs, int32_t width, TFont* font, uint32_t colour,
              int& x, int& y) {
    // The start is copied first because wrapping moves x and y on to the end of the piece. Without
    // a font the text is kept unwrapped and the position stays put. Neighbouring tags pass an
    // empty piece, which still adds a run.
    const int32_t startX = x, startY = y;
    const AnsiString wrapped = font ? font->WrapTextFrom(width, piece, y, x) : AnsiString(piece);
    runs.AddRun(font, colour, startX, startY, wrapped, cbNone);
}

// "r,g,b" as a 5-6-5 colour.
uint32_t ParseRgb(std::string_view numbers) {
    // For "255,128,0" the commas are at 3 and 7. A missing first comma is passed on as npos, so
    // one test covers both. A fourth number stays in the last part and makes StrToInt raise.
    const size_t first = numbers.find(',');
    const size_t second = first == std::string_view::npos ? first : numbers.find(',', first + 1);
    if (second == std::string_view::npos) throw Exception("ColorText error: too few parameters in RGB(,,)!");
    const int64_t r = StrToInt(numbers.substr(0, first));
    const int64_t g = StrToInt(numbers.substr(first + 1, second - first - 1));
    const int64_t b = StrToInt(numbers.substr(second + 1));
    return ColorTo565(uint32_t(r * 65536 + g * 256 + b));
}

}  // namespace

void ParseColorText(const AnsiString& text, TColorText& runs, int32_t width, TFont* normal,
                    TFont* bold, TFont* italic) {
    const std::string_view s(text);
    TFont* font = normal;
    uint32_t colour = 0;
    int x = 0, y = 0;
    size_t pos = 0;
    while (pos < s.size()) {
        const size_t tag = std::min(s.find('<', pos), s.size());
        AddPiece(s.substr(pos, tag - pos), runs, width, font, colour, x, y);
        pos = tag;
        if (pos >= s.size()) break;
        const std::string_view rest = s.substr(pos);
        if (rest.starts_with("<RGB(")) {
            // In "<RGB(255,0,0)>" the ">" is at 13, so 7 characters are taken from 5. In "<RGB(>"
            // it is at 5, where the subtraction would wrap round.
            const size_t close = rest.find('>');
            if (close == std::string_view::npos) throw Exception("ColorText error: '>' not found!");
            // The numbers stand between "<RGB(" and the ")" before ">".
            const std::string_view inner = close >= 6 ? rest.substr(5, close - 6) : std::string_view();
            pos += close + 1;
            colour = ParseRgb(inner);
            continue;
        }
        if (rest.starts_with("<N>")) font = normal;
        else if (rest.starts_with("<B>")) font = bold;
        else if (rest.starts_with("<I>")) font = italic;
        // "a<b c" therefore yields "a" and "c".
        pos += std::min<size_t>(3, rest.size());
    }
}

}  // namespace Gfx
