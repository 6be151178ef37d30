// A scenario book's marked-up text, parsed as the game parses it: the runs
// its tags make (font and colour by run), or the parser's error.
#include <cstdio>
#include <string>

#include "engine/Gfx/ColorMarkup.h"
#include "engine/Gfx/ColorText.h"
#include "engine/Gfx/Font.h"
#include "platform/Exceptions.h"
#include "tools/datakit/CmdInspect.h"

namespace datakit::inspect {

namespace {

constexpr int64_t kMaxBookText = 1 << 20;
constexpr int32_t kBookWidth = 330;  // the scenario book's text width

struct TBook {
    std::string text;
    // Empty fonts stand for the game's three: they tell the runs apart.
    Gfx::TFont fonts[3];
    Gfx::TColorText runs;
};

void Parse(TStream& stream, TBook& book) {
    const int64_t size = stream.GetSize() - stream.GetPosition();
    if (size < 0 || size > kMaxBookText) throw Exception("Invalid data.");
    book.text.resize(size_t(size));
    stream.ReadBuffer(book.text.data(), size);
    Gfx::ParseColorText(book.text, book.runs, kBookWidth, &book.fonts[0], &book.fonts[1], &book.fonts[2]);
}

const char* FontName(const TBook& book, const Gfx::TFont* font) {
    static const char* const names[3] = {"normal", "bold", "italic"};
    for (int i = 0; i < 3; ++i)
        if (font == &book.fonts[i]) return names[i];
    return "none";
}

void PrintRuns(const TBook& book) {
    for (int i = 0; i < book.runs.Count(); ++i) {
        const Gfx::TColorTextNode& run = *book.runs[i];
        char colour[8];
        std::snprintf(colour, sizeof colour, "%04X", unsigned(run.Color & 0xFFFF));
        std::printf("entry\tindex=%d\tfont=%s\tcolor565=%s\ttext=%s\n", i, FontName(book, run.Font), colour,
                    Printable(run.Text).c_str());
    }
}

}  // namespace

std::string CheckBook(TStream& stream) {
    TBook book;
    Parse(stream, book);
    return "book, " + std::to_string(book.runs.Count()) + " runs, " + std::to_string(book.text.size()) + " bytes";
}

bool InfoBook(TStream& stream) {
    TBook book;
    Parse(stream, book);
    std::printf("format\tbook\nbytes\t%zu\nruns\t%d\n", book.text.size(), book.runs.Count());
    PrintRuns(book);
    return true;
}

void PrintBookRuns(TStream& stream) {
    TBook book;
    Parse(stream, book);
    PrintRuns(book);
}

}  // namespace datakit::inspect
