/*
 * Draws bitmap-font text and measures, wraps and shortens it. Glyph pixels load from a stream, are
 * converted to the display's depth and lie in pixels_ as 256 cells stacked top to bottom; a
 * resident font also holds them, already coloured, in a one-row strip surface. DrawText first
 * reports to the recorder, then draws at once or defers to the surface, and both ways end in
 * DrawTextNow. Deferred drawing refers to the font itself, so changes go through Changed, which
 * finishes that drawing first. The display, its depth and the strip are handled under
 * ResidencyLock.
 */
#include "engine/Gfx/Font.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/D3DFrame/DXError/DXError.h"
#include "engine/Gfx/Colors.h"
#include "engine/Gfx/Geometry.h"
#include "engine/Gfx/GfxSetup.h"
#include "engine/Gfx/Gfx_asm.h"
#include "platform/display/KeptFrame.h"

namespace Gfx {
namespace {

bool IsBreak(unsigned char c) { return c == '\n' || c == '\r'; }
bool EndsWord(unsigned char c) { return c == ' ' || IsBreak(c); }

// None means the text ran out, Hard a '\n' in the source, and Soft either a break made by wrapping
// or a '\r' in the source.
enum class LineEnd { None, Hard, Soft };

// One line of wrapped text: the bytes [begin, end) of the source, its width
// in pixels (including the x a continued first line started with) and how it
// ends.
struct WrappedLine {
    size_t begin = 0;
    size_t end = 0;
    int64_t width = 0;
    LineEnd ending = LineEnd::None;
};

// Built on the first call, so it can be used even while other files' globals are still being
// constructed.
DirectDrawPtr& FontDisplayObject() {
    static DirectDrawPtr display;
    return display;
}

// Null while nothing records. DrawText checks it before calling RecordText, which uses it
// unchecked.
TTextRecorder* Recorder = nullptr;
bool RecordBrokenWord = false;  // the line DrawWrapped draws next ends inside a word
// Used only by RecordText. While the window is null the box is ignored and the surface's own
// bounds are reported instead.
const void* RecordedWindow = nullptr;
RECT RecordedWindowBox{};

int& FontDisplayBits() {
    static int bits = 0;
    return bits;
}

}  // namespace

// Hands back the recorder it replaces, so a caller can put that one back when done.
TTextRecorder* SetTextRecorder(TTextRecorder* recorder) {
    TTextRecorder* previous = Recorder;
    Recorder = recorder;
    return previous;
}

bool TextRecording() { return Recorder != nullptr; }

void SetTextWindow(const void* window, const RECT& box) {
    RecordedWindow = window;
    RecordedWindowBox = box;
}

void SetFontDisplay(const DirectDrawPtr& display, int bitsPerPixel) {
    // The object and its depth change under one lock, and ConvertPixels reads both under the same
    // lock, so it can't pair a new display with an old depth.
    TCriticalSectionLock hold(ResidencyLock());
    FontDisplayObject() = display;
    FontDisplayBits() = display ? bitsPerPixel : 0;
}

// The line builder shared by every wrapping operation. A line takes pieces
// (the blanks before a word, then the word) while they fit the width; blanks
// and control characters that would start a line are dropped; a word too
// long for an empty line is cut after the longest prefix narrower than the
// width (at least one character). continuing: the first line already holds
// firstX pixels, and a word that does not fit there moves to the next line
// rather than being cut.
template <class Emit>
static void BuildLines(const TFont& font, std::string_view s, int width, int64_t firstX, bool continuing,
                       Emit&& emit) {
    // Every pass either consumes text or clears first, so the loop ends. Empty text emits no line,
    // and a final '\n' emits no empty line after itself: "a\n" gives one line.
    const size_t n = s.size();
    auto pieceWidth = [&](size_t b, size_t e) { return int64_t(font.TextWidth(s.substr(b, e - b))); };
    size_t i = 0;
    bool first = true;
    while (i < n) {
        WrappedLine line;
        line.begin = line.end = i;
        // Only the first line of a continued text starts part-way; later ones start at 0.
        const int64_t startWidth = first && continuing ? firstX : 0;
        line.width = startWidth;
        // Set once the line has taken any source bytes, even if they were only blanks that were
        // dropped. From then on blanks count as part of the next piece, and a piece that doesn't
        // fit goes to the next line.
        bool holdsPiece = false;
        size_t p = i, next = n;
        for (;;) {
            size_t word = p;
            while (word < n && s[word] == ' ') ++word;
            size_t wordEnd = word;
            while (wordEnd < n && !EndsWord(static_cast<unsigned char>(s[wordEnd]))) ++wordEnd;
            size_t visible = p;
            // Blanks and control characters are skipped only at the start of a line. The skip
            // stops at wordEnd, so it can't run over a line break.
            if (!holdsPiece)
                while (visible < wordEnd && static_cast<unsigned char>(s[visible]) <= 32) ++visible;
            const int64_t pw = pieceWidth(visible, wordEnd);
            if (pw + line.width > width) {
                // On a continued first line nothing is taken, and an empty line with the starting
                // width is emitted. The next pass starts at the same byte, but with a start width
                // of 0, so it can't come back here for the same reason.
                if (holdsPiece || (continuing && startWidth > 0)) {
                    line.ending = LineEnd::Soft;
                    next = p;
                    break;
                }
                const size_t len = wordEnd - visible;
                size_t keep = 1;
                // The cut counts bare character widths, while pw came from TextWidth, which adds
                // the letter spacing.
                int64_t raw = len ? font.CharWidth(static_cast<unsigned char>(s[visible])) : 0;
                while (keep < len) {
                    raw += font.CharWidth(static_cast<unsigned char>(s[visible + keep]));
                    // The prefix must be strictly narrower than the width. With characters 8 wide,
                    // no spacing and a width of 24, a three-letter word fits whole, but a
                    // four-letter word is cut after two, since the third brings raw to 24.
                    if (raw >= width) break;
                    ++keep;
                }
                if (keep < len) {
                    line.begin = visible;
                    line.end = visible + keep;
                    line.width += pieceWidth(visible, visible + keep);
                    line.ending = LineEnd::Soft;
                    next = visible + keep;
                    break;
                }
                // The whole word stays (it is too wide only through the spacing).
            }
            if (!holdsPiece) line.begin = visible;
            line.end = wordEnd;
            line.width += pw;
            // False only when the line opens directly on a break character, and then the test
            // below ends the line at once.
            holdsPiece = wordEnd > i;
            p = wordEnd;
            if (p >= n) {
                line.ending = LineEnd::None;
                next = n;
                break;
            }
            if (s[p] == '\n' || s[p] == '\r') {
                // Each break character ends a line by itself, so "\r\n" gives a Soft line and then
                // an empty Hard one.
                line.ending = s[p] == '\n' ? LineEnd::Hard : LineEnd::Soft;
                next = p + 1;
                break;
            }
        }
        emit(line);
        i = next;
        first = false;
    }
}

TFont::TFont() = default;

TFont::~TFont() {
    // Deferred text drawing holds a plain pointer to this font and reads pixels_, so it has to run
    // before the pixels and the strip go.
    DrawPutOffFrames();
    pixels_.clear();
    ReleaseResident();
}

void TFont::Changed() {
    // Drawing of the old glyphs that a kept frame put off happens first.
    DrawPutOffFrames();
    // One counter serves all fonts, so a version number is never shared by two of them. A new font
    // placed at a destroyed font's address thus can't repeat its draw keys once its contents are
    // set.
    static std::atomic<uint64_t> last{0};
    version_ = ++last;
}

void TFont::Clear() {
    // Comes first, because the deferred drawing it finishes still needs the old pixels and widths.
    Changed();
    pixels_.clear();
    pixels_.shrink_to_fit();
    height_ = 0;
    widths_.fill(0);
    cellWidth_ = 0;
    bitDepth_ = 0;
    colorKey_ = 0;
    letterSpacing_ = 0;
    lineSpacing_ = 0;
}

void TFont::Assign(const Data::TDataObject& source) {
    const TFont* other = dynamic_cast<const TFont*>(&source);
    if (!other) {
        Data::TDataObject::Assign(source);
        return;
    }
    // Without this test Clear would wipe the very data about to be copied.
    if (other == this) return;
    Clear();
    height_ = other->height_;
    widths_ = other->widths_;
    cellWidth_ = other->cellWidth_;
    bitDepth_ = other->bitDepth_;
    pixels_ = other->pixels_;
    // Clear already took a new version for the emptied font; this one stands for the copied
    // contents.
    Changed();
}

int64_t TFont::PixelDataSize() const {
    if (cellWidth_ <= 0 || height_ <= 0 || bitDepth_ <= 0) return 0;
    // Widened before multiplying so the product can't overflow. A cell 10 wide and 12 high at 16
    // bits gives 10 * 256 * 12 * 16 / 8 = 61440 bytes.
    return int64_t(cellWidth_) * 256 * int64_t(height_) * int64_t(bitDepth_) / 8;
}

void TFont::LoadFromStream(TStream& stream) {
    // Also sets both spacings to 0. They aren't part of the stream, so a caller has to set them
    // after loading.
    Clear();
    Data::TDataObject::LoadFromStream(stream);
    char tag[4];
    stream.ReadBuffer(tag, 4);
    if (std::memcmp(tag, "FONT", 4) != 0) Data::RaiseInvalidData();
    const int16_t depth = stream.ReadI16();
    // Everything is read into locals and stored only after the checks, so an exception up to that
    // point leaves the font cleared rather than half filled.
    std::array<int16_t, 256> widths{};
    for (int16_t& w : widths) w = stream.ReadI16();
    const int16_t cell = stream.ReadI16();
    const int16_t rows = stream.ReadI16();
    const uint32_t key = stream.ReadU32();

    Data::CheckData(depth == 16 || depth == 24 || depth == 32);
    Data::CheckData(cell > 0 && rows > 0);
    // The drawing code reads widths_[c] pixels from a row of a cell, so a width beyond the cell
    // would run into the neighbouring row.
    for (int16_t w : widths) Data::CheckData(w >= 0 && w <= cell);
    const int64_t size = int64_t(cell) * 256 * int64_t(rows) * int64_t(depth / 8);
    // Compared with what the stream still holds before the buffer is allocated, so a damaged
    // header can't ask for a huge block.
    Data::CheckData(size <= stream.Remaining());

    std::vector<uint8_t> pixels(static_cast<size_t>(size));
    stream.ReadBuffer(pixels.data(), size);
    bitDepth_ = depth;
    widths_ = widths;
    cellWidth_ = cell;
    height_ = rows;
    colorKey_ = key;
    pixels_ = std::move(pixels);
    Changed();
    // Runs last because it works on the stored fields. If it throws for an unsupported depth, the
    // font keeps the pixels as loaded.
    ConvertPixels();
}

// The order and the field sizes must match LoadFromStream exactly. The pixels go out as they stand
// in memory, with the depth and key that belong to them.
void TFont::SaveToStream(TStream& stream) const {
    Data::TDataObject::SaveToStream(stream);
    stream.WriteBuffer("FONT", 4);
    stream.WriteI16(bitDepth_);
    for (int16_t w : widths_) stream.WriteI16(w);
    stream.WriteI16(cellWidth_);
    stream.WriteI16(height_);
    stream.WriteU32(colorKey_);
    if (!pixels_.empty()) stream.WriteBuffer(pixels_.data(), int64_t(pixels_.size()));
}

int TFont::TextWidth(std::string_view text) const {
    int64_t sum = 0;
    // The spacing is added after the last character too: three characters 8 wide with spacing 1
    // give 27, not 26. Break characters count with their own table width; MaxLineWidth is the one
    // that splits at them.
    for (char ch : text) sum += widths_[static_cast<unsigned char>(ch)] + int64_t(letterSpacing_);
    return Clamp32(sum);
}

int TFont::MaxLineWidth(std::string_view text) const {
    int64_t best = 0, line = 0;
    bool any = false;
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (IsBreak(c)) {
            // The first line replaces the starting 0 instead of being compared with it, so a width
            // below zero, as a negative spacing would give, isn't hidden.
            best = any ? std::max(best, line) : line;
            any = true;
            line = 0;
        } else {
            line += widths_[c] + int64_t(letterSpacing_);
        }
    }
    best = any ? std::max(best, line) : line;
    return Clamp32(best);
}

int TFont::TextHeight(std::string_view text) const {
    // Empty text is one line high. With height 12 and line spacing 2, "a\nb" gives 12 + 14 = 26.
    int64_t h = height_;
    for (char ch : text)
        if (IsBreak(static_cast<unsigned char>(ch))) h += int64_t(height_) + lineSpacing_;
    return Clamp32(h);
}

AnsiString TFont::WrapText(int width, std::string_view text) const {
    AnsiString out;
    BuildLines(*this, text, width, 0, false, [&](const WrappedLine& line) {
        out.append(text.substr(line.begin, line.end - line.begin));
        // Wrapping is marked with '\r' and the source's own '\n' stays '\n', so the two can still
        // be told apart; the measuring methods treat both as breaks.
        if (line.ending == LineEnd::Soft) out += '\r';
        if (line.ending == LineEnd::Hard) out += '\n';
    });
    return out;
}

AnsiString TFont::WrapTextFrom(int width, std::string_view text, int& y, int& x) const {
    AnsiString out;
    // x is passed by value as the first line's start, so the assignment to x in the callback
    // doesn't disturb the wrapping. Empty text leaves both x and y unchanged.
    BuildLines(*this, text, width, x, true, [&](const WrappedLine& line) {
        out.append(text.substr(line.begin, line.end - line.begin));
        if (line.ending != LineEnd::None) {
            out += line.ending == LineEnd::Soft ? '\r' : '\n';
            // Moves down by the bare glyph height, without the line spacing that TextHeight adds.
            y = Clamp32(int64_t(y) + height_);
        }
        x = Clamp32(line.width);
    });
    return out;
}

int TFont::WrappedHeight(std::string_view text, int width) const {
    int64_t lines = 0;
    BuildLines(*this, text, width, 0, false, [&](const WrappedLine&) { ++lines; });
    // Counts lines at the bare glyph height, the same step DrawWrapped uses, so the result matches
    // what that draws.
    return Clamp32(lines * height_);
}

void TFont::FitWidth(AnsiString& text, int width, int position) const {
    if (MaxLineWidth(text) <= width) return;
    // A negative position, or one past the end, means the end of the text.
    size_t p = position < 0 || size_t(position) > text.size() ? text.size() : size_t(position);
    text.insert(p, "...");
    // Characters just before the dots go one at a time, and text after them stays. With characters
    // 8 wide, no spacing and a width of 48, "Longname" shortened at its end becomes "Lon...". At p
    // == 0 the loop stops, even if the rest is still too wide.
    while (p > 0 && MaxLineWidth(text) > width) {
        text.erase(p - 1, 1);
        --p;
    }
}

void TFont::FitBox(AnsiString& text, int width, int height, int position) const {
    // Text that fits in height returns untouched here, whatever its width.
    if (TextHeight(text) <= height) return;
    size_t p = position < 0 || size_t(position) > text.size() ? text.size() : size_t(position);
    text.insert(p, "...");
    while (p > 0 && TextHeight(text) > height) {
        size_t k = p;
        while (k > 0 && !IsBreak(static_cast<unsigned char>(text[k - 1]))) --k;
        // No break is left before the dots, so no further line can be dropped there and the text
        // becomes empty.
        if (k == 0) {
            text.clear();
            return;
        }
        // Removes the break together with its line up to the dots, which then join the line above:
        // "ab\rcd\ref..." becomes "ab\rcd...".
        text.erase(k - 1, p - (k - 1));
        p = k - 1;
    }
    while (p > 0 && MaxLineWidth(text) > width) {
        size_t k = p;
        while (k > 0 && !EndsWord(static_cast<unsigned char>(text[k - 1]))) --k;
        // A word goes together with the blank before it. The first word of a line has no such
        // blank and is shortened by single characters instead.
        if (k > 0 && text[k - 1] == ' ') {
            text.erase(k - 1, p - (k - 1));
            p = k - 1;
        } else {
            text.erase(p - 1, 1);
            --p;
        }
    }
}

void TFont::ConvertPixels() {
    int bits = 0;
    {
        TCriticalSectionLock hold(ResidencyLock());
        // With no display set, the pixels keep the format they were loaded in.
        if (!FontDisplayObject()) return;
        bits = FontDisplayBits();
    }
    ConvertPixelsTo(bits, DisplayIs565);
}

void TFont::ConvertPixelsTo(int displayBits, bool displayIs565) {
    // Finishes deferred drawing while the pixels still have the old format, and changes the
    // version so that draw keys differ afterwards.
    Changed();
    const auto unsupported = [] { throw EGraphicsError("Unsupported pixel format conversion."); };
    // The stacked cells form one image, cellWidth_ wide and 256 * height_ rows high, so a single
    // call converts the whole font.
    const int cells = 256 * int(height_);
    switch (bitDepth_) {
    case 16:
        if (displayBits != 16) unsupported();
        // Converts in place and takes the pixels to be 5-6-5 still; a second pass over the same
        // pixels would shift them again. The key must change with them or it would no longer match
        // the background pixels.
        if (!displayIs565) {
            Convert565To555Rect(pixels_.data(), pixels_.data(), cellWidth_, cells, ptrdiff_t(cellWidth_) * 2,
                                ptrdiff_t(cellWidth_) * 2);
            colorKey_ = Pixel565To555(colorKey_);
        }
        break;
    case 24:
        if (displayBits == 24) break;
        if (displayBits != 32) unsupported();
        {
            std::vector<uint8_t> wide(size_t(cellWidth_) * size_t(cells) * 4);
            Convert24To32Rect(pixels_.data(), wide.data(), cellWidth_, cells, ptrdiff_t(cellWidth_) * 3,
                              ptrdiff_t(cellWidth_) * 4);
            pixels_ = std::move(wide);
            bitDepth_ = 32;
        }
        break;
    case 32:
        if (displayBits == 32) break;
        if (displayBits != 24) unsupported();
        {
            std::vector<uint8_t> narrow(size_t(cellWidth_) * size_t(cells) * 3);
            Convert32To24Rect(pixels_.data(), narrow.data(), cellWidth_, cells, ptrdiff_t(cellWidth_) * 4,
                              ptrdiff_t(cellWidth_) * 3);
            pixels_ = std::move(narrow);
            bitDepth_ = 24;
            // GlyphInk and GlyphBands build a 24-bit pixel from three bytes, so a key with a high
            // byte set would never match.
            colorKey_ &= 0xFFFFFF;
        }
        break;
    default:
        break;
    }
}

// Returns the glyph's width on every path, drawn or not, and without the letter spacing, so a
// caller can advance in any case.
int TFont::DrawChar(IDirectDrawSurface7* surface, int x, int y, unsigned char c, uint32_t colour, const RECT* clip) {
    const int advance = widths_[c];
    if (!surface || pixels_.empty()) return advance;
    TDDSurfaceDesc desc;
    if (surface->GetSurfaceDesc(desc) != DD_OK) return advance;
    RECT bounds{0, 0, int32_t(desc.width), int32_t(desc.height)};
    if (clip && !Intersect(bounds, *clip)) return advance;
    const RECT glyph = MakeRect(x, y, advance, height_);
    RECT v = bounds;
    if (!Intersect(v, glyph)) return advance;

    // The strip holds glyphs in one colour only; text in any other colour is drawn from pixels_.
    if (resident_ && strip_ && colour == residentColor_) {
        const int64_t cellX = int64_t(c) * cellWidth_;
        // Moves the clipped part into the glyph's cell of the strip, where cells lie side by side.
        // Code 65 in cells 10 wide starts at 650; 8 pixels wide and drawn at x = -3, it shows 0 to
        // 5 on the surface and reads 653 to 658.
        const RECT source{Clamp32(cellX + v.left - glyph.left), v.top - glyph.top,
                          Clamp32(cellX + v.right - glyph.left), v.bottom - glyph.top};
        surface->Blt(&v, strip_.get(), &source, DDBLT_KEYSRC | DDBLT_WAIT, nullptr);
        return advance;
    }

    // The memory path copies pixels without converting them, so a surface of another depth gets
    // nothing.
    if (int(desc.pixelFormat.bitCount) != bitDepth_) return advance;
    TDDSurfaceDesc locked;
    if (surface->Lock(&v, locked, DDLOCK_WAIT | DDLOCK_WRITEONLY) != DD_OK) return advance;
    if (locked.surface)
        DrawCharToMemory(static_cast<uint8_t*>(locked.surface), locked.pitch, v.left - glyph.left, v.top - glyph.top,
                         v.right - v.left, v.bottom - v.top, c, colour);
    surface->Unlock(&v);
    return advance;
}

// bits points at the first pixel to write; left and top say where in the cell to start reading.
// Nothing is checked here: the caller must already have clipped the part to the glyph.
void TFont::DrawCharToMemory(uint8_t* bits, int64_t pitch, int left, int top, int width, int height, unsigned char c,
                             uint32_t colour) const {
    if (!DisplayIs565) colour = Pixel565To555(colour);
    const int64_t bytes = bitDepth_ / 8;
    const int64_t rowBytes = int64_t(cellWidth_) * bytes;
    for (int row = 0; row < height; ++row) {
        const uint8_t* src = pixels_.data() + (int64_t(c) * height_ + top + row) * rowBytes + int64_t(left) * bytes;
        uint8_t* dst = bits + int64_t(row) * pitch;
        switch (bitDepth_) {
        case 16: KeyedAddCopy16(src, dst, width, colorKey_, colour); break;
        case 24: KeyedAddCopy24(src, dst, width, colorKey_, colour); break;
        case 32: KeyedAddCopy32(src, dst, width, colorKey_, colour); break;
        default: return;
        }
    }
}

// The result is half-open and relative to the cell's top left corner. A glyph without a pixel that
// differs from the key gives an empty rectangle.
RECT TFont::GlyphInk(unsigned char c) const {
    RECT ink{0, 0, 0, 0};
    const int64_t bytes = bitDepth_ / 8;
    const int width = std::min<int>(widths_[c], cellWidth_);
    if (bytes < 2 || width <= 0 || pixels_.empty()) return ink;
    const int64_t rowBytes = int64_t(cellWidth_) * bytes;
    bool any = false;
    for (int row = 0; row < height_; ++row) {
        const uint8_t* src = pixels_.data() + (int64_t(c) * height_ + row) * rowBytes;
        for (int col = 0; col < width; ++col) {
            uint32_t value = 0;
            // Bytes are joined lowest first, the order in which the display formats store a pixel,
            // so the value can be compared with colorKey_.
            for (int64_t b = 0; b < bytes; ++b) value |= uint32_t(src[col * bytes + b]) << (8 * b);
            if (value == colorKey_) continue;
            if (!any) {
                ink = RECT{col, row, col + 1, row + 1};
                any = true;
            }
            ink.left = std::min<int32_t>(ink.left, col);
            ink.right = std::max<int32_t>(ink.right, col + 1);
            ink.top = std::min<int32_t>(ink.top, row);
            ink.bottom = std::max<int32_t>(ink.bottom, row + 1);
        }
    }
    return ink;
}

// Returns the difference in brightness between the text and what lies under it, from 0 to 255, or
// -1 where it can't be measured. It must run before the text is drawn, since it reads the surface
// as the background.
int TFont::MeasureContrast(IDirectDrawSurface7* surface, const TDrawnText& drawn, uint32_t colour) const {
    if (bitDepth_ != 16 || !surface || pixels_.empty()) return -1;
    RECT area = drawn.Ink;
    if (area.right <= area.left || !Intersect(area, drawn.Visible)) return -1;
    // The glyphs' one pixel value.
    bool any = false;
    uint32_t body = 0;
    const int64_t rowBytes = int64_t(cellWidth_) * 2;
    for (char ch : drawn.Text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        const int width = std::min<int>(widths_[c], cellWidth_);
        for (int row = 0; row < height_; ++row) {
            const uint8_t* src = pixels_.data() + (int64_t(c) * height_ + row) * rowBytes;
            for (int col = 0; col < width; ++col) {
                const uint32_t value = uint32_t(src[col * 2]) | uint32_t(src[col * 2 + 1]) << 8;
                if (value == colorKey_) continue;
                // Glyphs with several pixel values have no single text colour to compare.
                if (any && value != body) return -1;
                body = value;
                any = true;
            }
        }
    }
    if (!any) return -1;
    auto brightness = [](uint32_t p) {
        // Each channel is stretched to 0 to 255 and then weighted; the weights add up to 1, so
        // 0xFFFF gives 255 and 0 gives 0.
        const double r = ((p >> 11) & 31) * 255.0 / 31, g = ((p >> 5) & 63) * 255.0 / 63, b = (p & 31) * 255.0 / 31;
        return 0.299 * r + 0.587 * g + 0.114 * b;
    };
    TDDSurfaceDesc desc;
    if (surface->GetSurfaceDesc(desc) != DD_OK || desc.pixelFormat.bitCount != 16) return -1;
    TDDSurfaceDesc locked;
    if (surface->Lock(&area, locked, DDLOCK_WAIT | DDLOCK_READONLY) != DD_OK) return -1;
    double sum = 0;
    int64_t count = 0;
    if (locked.surface)
        for (int32_t row = 0; row < area.bottom - area.top; ++row) {
            const uint8_t* line = static_cast<const uint8_t*>(locked.surface) + int64_t(row) * locked.pitch;
            for (int32_t col = 0; col < area.right - area.left; ++col, ++count)
                sum += brightness(uint32_t(line[col * 2]) | uint32_t(line[col * 2 + 1]) << 8);
        }
    surface->Unlock(&area);
    if (count == 0) return -1;
    // Drawing adds the colour to the glyph's pixel value, so the sum, kept to 16 bits, is the
    // colour that will show.
    const double text = brightness((body + colour) & 0xFFFF);
    return int(std::lround(std::abs(text - sum / double(count))));
}

// Counts runs of neighbouring rows that hold ink: rows with ink pattern 0 1 1 0 0 1 make 2 bands.
// RecordText uses it to find a ':' or ';' whose parts touch.
int TFont::GlyphBands(unsigned char c) const {
    const int64_t bytes = bitDepth_ / 8;
    const int width = std::min<int>(widths_[c], cellWidth_);
    if (bytes < 2 || width <= 0 || pixels_.empty()) return 0;
    const int64_t rowBytes = int64_t(cellWidth_) * bytes;
    int bands = 0;
    bool previous = false;
    for (int row = 0; row < height_; ++row) {
        const uint8_t* src = pixels_.data() + (int64_t(c) * height_ + row) * rowBytes;
        bool any = false;
        for (int col = 0; col < width && !any; ++col) {
            uint32_t value = 0;
            for (int64_t b = 0; b < bytes; ++b) value |= uint32_t(src[col * bytes + b]) << (8 * b);
            any = value != colorKey_;
        }
        if (any && !previous) ++bands;
        previous = any;
    }
    return bands;
}

// Calls f for each character that isn't a break, with the top left corner of its cell. Positions
// are 64-bit so that long text can't overflow them; callers clamp before building rectangles.
template <class F>
void TFont::ForEachGlyph(int64_t x, int64_t y, std::string_view text, F&& f) const {
    int64_t px = x, py = y;
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (IsBreak(c)) {
            py += int64_t(height_) + lineSpacing_;
            px = x;
            continue;
        }
        f(c, px, py);
        px += int64_t(widths_[c]) + letterSpacing_;
    }
}

void TFont::RecordText(IDirectDrawSurface7* surface, int x, int y, std::string_view text, uint32_t colour,
                       const RECT* clip) const {
    TDrawnText drawn;
    drawn.Font = this;
    drawn.Text = std::string(text);
    drawn.Surface = surface;
    drawn.Box = MakeRect(x, y, MaxLineWidth(text), TextHeight(text));
    TDDSurfaceDesc desc;
    if (surface && surface->GetSurfaceDesc(desc) == DD_OK)
        drawn.Visible = RECT{0, 0, int32_t(desc.width), int32_t(desc.height)};
    if (clip && !Intersect(drawn.Visible, *clip)) drawn.Visible = RECT{};
    drawn.Window = RecordedWindow;
    drawn.WindowBox = RecordedWindow ? RecordedWindowBox : RECT{0, 0, int32_t(desc.width), int32_t(desc.height)};
    ForEachGlyph(x, y, text, [&](unsigned char c, int64_t px, int64_t py) {
        const char ch = static_cast<char>(c);
        // A character without width draws nothing. Each such character is listed once, however
        // often it occurs.
        if (widths_[c] <= 0 && drawn.Missing.find(ch) == std::string::npos) drawn.Missing += ch;
        if ((c == ':' || c == ';') && widths_[c] > 0 && GlyphBands(c) < 2 && drawn.Merged.find(ch) == std::string::npos)
            drawn.Merged += ch;
        const RECT ink = GlyphInk(c);
        if (ink.right > ink.left)
            Include(drawn.Ink, RECT{Clamp32(px + ink.left), Clamp32(py + ink.top), Clamp32(px + ink.right),
                                    Clamp32(py + ink.bottom)});
    });
    drawn.BrokenWord = RecordBrokenWord;
    // Cleared once used, so the mark DrawWrapped sets for one line can't stick to a later,
    // unrelated text.
    RecordBrokenWord = false;
    // Comes after the loop because it needs the finished Ink as well as Visible.
    drawn.Contrast = MeasureContrast(surface, drawn, colour);
    Recorder->Record(drawn);
}

void TFont::DrawText(IDirectDrawSurface7* surface, int x, int y, std::string_view text, uint32_t colour,
                     const RECT* clip) {
    // Its destructor tells the recorder on every way out of DrawText, early returns included. It
    // skips the call if another recorder, or none, has been set meanwhile.
    struct TDrawnNotice {
        TTextRecorder* recorder;
        IDirectDrawSurface7* surface;
        ~TDrawnNotice() {
            if (recorder && recorder == Recorder) recorder->Drawn(surface);
        }
    } notice{Recorder, surface};
    // Must come before the drawing, because the contrast is measured against the pixels still on
    // the surface.
    if (Recorder) RecordText(surface, x, y, text, colour, clip);
    TDDSurfaceDesc desc;
    if (!surface || pixels_.empty() || !surface->RecordsDrawing() || surface->GetSurfaceDesc(desc) != DD_OK) {
        DrawTextNow(surface, x, y, text, colour, clip);
        return;
    }
    // A surface that keeps its frames draws the text when its frame ends,
    // where it changed: within the glyphs' cells.
    const bool strip = resident_ && strip_ && colour == residentColor_;
    // DrawChar would draw nothing in this case, so nothing is deferred either.
    if (!strip && int(desc.pixelFormat.bitCount) != bitDepth_) return;
    RECT bounds{0, 0, int32_t(desc.width), int32_t(desc.height)};
    if (clip && !Intersect(bounds, *clip)) return;
    RECT cells{0, 0, 0, 0};
    ForEachGlyph(x, y, text, [&](unsigned char c, int64_t px, int64_t py) {
        RECT v = bounds;
        // Glyphs are cut to bounds before they are joined, so cells never reaches outside the
        // clip.
        if (Intersect(v, MakeRect(Clamp32(px), Clamp32(py), widths_[c], height_))) Include(cells, v);
    });
    if (cells.right <= cells.left) return;
    // Holds what decides the drawn pixels: the font and its version, text, place, colour, clip,
    // spacings and pixel layout. A new property that affects drawing has to be added here, or two
    // different drawings would share a key.
    const uint64_t key = TDrawKey(0x54455854)
                             .Add(static_cast<const void*>(this))
                             .Add(version_)
                             .Add(strip)
                             .Add(text)
                             .Add(x)
                             .Add(y)
                             .Add(colour)
                             .Add(bounds)
                             .Add(letterSpacing_)
                             .Add(lineSpacing_)
                             .Add(DisplayIs565)
                             .Value();
    // The text is copied because the caller's view may be gone by the time the drawing runs. The
    // font is held by plain pointer, which is why Changed and the destructor finish deferred
    // drawing first.
    surface->DrawOrDefer(cells, key, {strip ? strip_.get() : nullptr}, false,
                         [this, surface, x, y, copy = std::string(text), colour](const RECT& area) {
                             DrawTextNow(surface, x, y, copy, colour, &area);
                         });
}

void TFont::DrawTextNow(IDirectDrawSurface7* surface, int x, int y, std::string_view text, uint32_t colour,
                        const RECT* clip) {
    // Glyphs drawn into the surface's memory, as DrawChar draws them, under
    // one lock for the whole text.
    TDDSurfaceDesc desc;
    if (surface && !pixels_.empty() && !(resident_ && strip_ && colour == residentColor_) &&
        surface->GetSurfaceDesc(desc) == DD_OK && int(desc.pixelFormat.bitCount) == bitDepth_) {
        RECT bounds{0, 0, int32_t(desc.width), int32_t(desc.height)};
        if (clip && !Intersect(bounds, *clip)) return;
        DrawTextInMemory(surface, x, y, text, colour, bounds);
        return;
    }
    // Reached for the strip, and also for cases where DrawChar draws nothing, such as a null
    // surface or another depth.
    ForEachGlyph(x, y, text, [&](unsigned char c, int64_t px, int64_t py) {
        DrawChar(surface, Clamp32(px), Clamp32(py), c, colour, clip);
    });
}

void TFont::DrawTextInMemory(IDirectDrawSurface7* surface, int x, int y, std::string_view text, uint32_t colour,
                             const RECT& bounds) const {
    const int64_t bytes = bitDepth_ / 8;
    TDDSurfaceDesc locked;
    bool isLocked = false, failed = false;
    ForEachGlyph(x, y, text, [&](unsigned char c, int64_t px, int64_t py) {
        const RECT glyph = MakeRect(Clamp32(px), Clamp32(py), widths_[c], height_);
        RECT v = bounds;
        if (failed || !Intersect(v, glyph)) return;
        // The surface is locked at the first visible glyph, so text wholly outside bounds never
        // locks it. After a failed lock the remaining glyphs are skipped without another try.
        if (!isLocked) {
            failed = surface->Lock(nullptr, locked, DDLOCK_WAIT | DDLOCK_WRITEONLY) != DD_OK;
            if (failed) return;
            isLocked = true;
        }
        if (locked.surface)
            DrawCharToMemory(static_cast<uint8_t*>(locked.surface) + int64_t(v.top) * locked.pitch +
                                 int64_t(v.left) * bytes,
                             locked.pitch, v.left - glyph.left, v.top - glyph.top, v.right - v.left, v.bottom - v.top,
                             c, colour);
    });
    if (isLocked) surface->Unlock(nullptr);
}

void DrawTextCentered(TFont* font, IDirectDrawSurface7* surface, int x, int y, std::string_view text,
                      uint32_t colour, const RECT* clip) {
    if (!font) return;
    // Half the width is rounded down: text 27 wide centred on x = 100 starts at 87.
    font->DrawText(surface, Clamp32(int64_t(x) - font->TextWidth(text) / 2), y, text, colour, clip);
}

void TFont::DrawWrapped(IDirectDrawSurface7* surface, const RECT& rect, std::string_view text, uint32_t colour,
                        const RECT* clip) {
    // A given clip takes the place of rect as the drawing limit; rect then sets only the position
    // and the wrapping width.
    const RECT& area = clip ? *clip : rect;
    int64_t row = 0;
    BuildLines(*this, text, Clamp32(int64_t(rect.right) - rect.left), 0, false, [&](const WrappedLine& line) {
        // A word is broken when the characters on both sides of the line's end belong to a word.
        // The mark is set just before DrawText, whose RecordText takes it.
        if (Recorder)
            RecordBrokenWord = line.end > line.begin && line.end < text.size() &&
                               !EndsWord(static_cast<unsigned char>(text[line.end - 1])) &&
                               !EndsWord(static_cast<unsigned char>(text[line.end]));
        DrawText(surface, rect.left, Clamp32(rect.top + row * height_), text.substr(line.begin, line.end - line.begin),
                 colour, &area);
        ++row;
    });
}

void TFont::MakeResident(uint32_t colour, uint32_t background) {
    // RecreateSurface takes this lock again inside, so the lock has to allow the same thread to
    // enter twice.
    TCriticalSectionLock hold(ResidencyLock());
    if (!FontDisplayObject() || resident_) return;
    // Set before RecreateSurface, which draws the strip in these colours. The font is registered
    // only after that returns, so a failure that throws leaves it unregistered.
    residentColor_ = colour;
    residentBackground_ = background;
    RecreateSurface();
    ResidentFontRegistry.Add(this);
}

void TFont::RecreateSurface() {
    TCriticalSectionLock hold(ResidencyLock());
    // Also needed for the drawing below: while resident_ is set, DrawChar would copy from the old
    // strip instead of drawing from pixels_.
    if (resident_) ReleaseSurface();
    const DirectDrawPtr display = FontDisplayObject();
    if (!display || pixels_.empty()) return;
    const int64_t width = int64_t(cellWidth_) * 256;
    TDDSurfaceDesc desc;
    desc.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.caps.caps = DDSCAPS_OFFSCREENPLAIN;
    desc.width = uint32_t(width);
    desc.height = uint32_t(height_);
    DDSurfacePtr strip;
    const HRESULT made =
        width > std::numeric_limits<int32_t>::max() ? DDERR_INVALIDPARAMS : display->CreateSurface(desc, strip);
    if (made != DD_OK || !strip)
        throw D3DFrame::EDirectDrawError("CreateSurface failed (%s).", made != DD_OK ? made : DDERR_GENERIC);
    // The background is a 5-6-5 drawing colour and must be in the display's layout to match the
    // strip's pixels. Filling with the key keeps everything around the glyphs transparent; a glyph
    // pixel of the same value would vanish as well.
    const uint32_t key = DrawColorToPixel(residentBackground_);
    const TDDColorKey colorKey{key, key};
    strip->SetColorKey(DDCKEY_SRCBLT, &colorKey);
    TDDBltFx fill;
    fill.fillColor = key;
    strip->Blt(nullptr, static_cast<IDirectDrawSurface7*>(nullptr), nullptr, DDBLT_COLORFILL, &fill);
    for (int i = 0; i < 256; ++i)
        DrawChar(strip.get(), i * cellWidth_, 0, static_cast<unsigned char>(i), residentColor_, nullptr);
    // Stored only when complete. An exception before this point leaves the font non-resident, and
    // it goes on drawing from pixels_.
    strip_ = std::move(strip);
    resident_ = true;
}

// Drops only the strip and leaves the registry entry; ReleaseResident removes both.
void TFont::ReleaseSurface() {
    TCriticalSectionLock hold(ResidencyLock());
    strip_.reset();
    resident_ = false;
}

void TFont::RestoreSurface() {
    TCriticalSectionLock hold(ResidencyLock());
    // Rebuilds only a strip that exists. If no new one can be made, the font stays usable through
    // pixels_.
    if (!resident_) return;
    ReleaseSurface();
    RecreateSurface();
}

void TFont::ReleaseResident() {
    TCriticalSectionLock hold(ResidencyLock());
    ReleaseSurface();
    ResidentFontRegistry.Remove(this);
}

}  // namespace Gfx
