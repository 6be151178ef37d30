// Bitmap fonts: 256 glyphs of one height and individual widths, read from the
// "FONT" format, drawn by software into a locked surface or, for fonts made
// resident, blitted from a strip of pre-coloured glyphs.
//
// Characters are bytes (Windows-1252); each byte indexes one glyph. In every
// text operation "\n" and "\r" are line breaks, each on its own, so "\r\n"
// makes two; "\r" is also the soft break that WrapText inserts. Colours given
// to the drawing operations are 5-6-5 words (ColorTo565).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Data/DataObject.h"
#include "engine/Gfx/Residency.h"
#include "platform/display/DirectDraw.h"
#include "platform/Strings.h"

namespace Gfx {

// The display that fonts convert their pixels for and build their glyph
// strips on, with its bits per pixel. The display framework sets it when its
// device exists and clears it (null) before the device goes; without one,
// fonts keep their stored pixels and are never made resident.
void SetFontDisplay(const DirectDrawPtr& display, int bitsPerPixel);

struct TDrawnText;

class TFont : public Data::TDataObject, public TDeviceResident {
public:
    // Size of the stored header after the ID.
    static constexpr int kHeaderSize = 526;

    TFont();
    ~TFont() override;
    // A font is one object: its strip and registry entry are not shared.
    TFont(const TFont&) = delete;
    TFont& operator=(const TFont&) = delete;

    // Clear, then copies height, widths, cell width, bit depth and pixels of
    // another font (not the ID, colour key, spacings or residency).
    void Assign(const Data::TDataObject& source) override;
    // Clear; ID; header; pixels; ConvertPixels. Bad input raises
    // Data::EInvalidData "Invalid data.", a short stream the read error.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    // Frees the pixels and zeroes every field; the strip is left alone.
    void Clear() override;

    // Adapts the pixels to the display's depth (nothing without a display).
    void ConvertPixels();
    // The same for a display of the given bits per pixel and 16-bit layout:
    // 16-bit fonts become 5-5-5 for a 5-5-5 display, 24- and 32-bit fonts
    // change places; any other pairing raises EGraphicsError
    // "Unsupported pixel format conversion.".
    void ConvertPixelsTo(int displayBits, bool displayIs565);

    int16_t Height() const { return height_; }
    int16_t CellWidth() const { return cellWidth_; }
    int16_t BitDepth() const { return bitDepth_; }
    uint32_t ColorKey() const { return colorKey_; }
    int16_t CharWidth(unsigned char c) const { return widths_[c]; }
    int32_t LetterSpacing() const { return letterSpacing_; }
    int32_t LineSpacing() const { return lineSpacing_; }
    void SetLetterSpacing(int32_t spacing) { letterSpacing_ = spacing; }
    void SetLineSpacing(int32_t spacing) { lineSpacing_ = spacing; }
    // Bytes of pixel data: cell width x 256 x height x bit depth / 8.
    int64_t PixelDataSize() const;
    const std::vector<uint8_t>& Pixels() const { return pixels_; }

    // Drawing; the clip, when given, narrows the surface's rectangle. A
    // surface whose depth differs from the font's, or that cannot be locked,
    // gets nothing; DrawChar returns the glyph's width in every case.
    int DrawChar(IDirectDrawSurface7* surface, int x, int y, unsigned char c, uint32_t colour,
                 const RECT* clip = nullptr);
    void DrawText(IDirectDrawSurface7* surface, int x, int y, std::string_view text, uint32_t colour,
                  const RECT* clip = nullptr);
    // Wrapped to the rectangle's width, one font height per line from its top;
    // the clip defaults to the rectangle.
    void DrawWrapped(IDirectDrawSurface7* surface, const RECT& rect, std::string_view text, uint32_t colour,
                     const RECT* clip = nullptr);

    // Measuring (sums saturate at the 32-bit range).
    int TextWidth(std::string_view text) const;      // every byte: width + letter spacing
    int MaxLineWidth(std::string_view text) const;   // the widest line ("\n" and "\r" split)
    int TextHeight(std::string_view text) const;     // height + (height + line spacing) per break

    // The text with soft breaks ("\r") so that each line fits the width.
    AnsiString WrapText(int width, std::string_view text) const;
    // The same for a text that continues a line already holding x pixels;
    // y grows by the height per line that ends in a break, and x becomes the
    // width of the last line.
    AnsiString WrapTextFrom(int width, std::string_view text, int& y, int& x) const;
    // Height x the number of wrapped lines.
    int WrappedHeight(std::string_view text, int width) const;

    // Shortens the text with "..." inserted before the character at position
    // (negative: the end) until its widest line fits the width.
    void FitWidth(AnsiString& text, int width, int position = -1) const;
    // The same for a block: first whole lines, then words, then characters.
    void FitBox(AnsiString& text, int width, int height, int position = -1) const;

    // The strip of pre-coloured glyphs: text drawn in the resident colour is
    // blitted from it (glyph pixels that come out as the background colour
    // are transparent there). MakeResident registers the font with
    // ResidentFontRegistry, ReleaseResident (also run by the destructor)
    // releases the strip and unregisters it. A strip the display cannot make
    // raises D3DFrame::EDirectDrawError "CreateSurface failed (%s).", and the
    // font is then not resident.
    void MakeResident(uint32_t colour, uint32_t background);
    // Releases the strip; the font stays registered.
    void ReleaseSurface();
    // Builds the strip anew (registration unchanged).
    void RecreateSurface();
    // When resident: release and build again.
    void RestoreSurface();
    void ReleaseResident();
    bool IsResident() const { return resident_; }
    uint32_t ResidentColor() const { return residentColor_; }
    uint32_t ResidentBackground() const { return residentBackground_; }

    // Device events of the residency registry.
    void ReleaseDeviceSurfaces() override { ReleaseSurface(); }
    void RecreateDeviceSurfaces() override { RecreateSurface(); }
    void RestoreDeviceSurfaces() override { RestoreSurface(); }

private:
    // The bounds of glyph c's pixels inside its cell (empty without any).
    RECT GlyphInk(unsigned char c) const;
    // f(c, x, y) for each glyph of text drawn from (x, y), its cell's corner
    // at (x, y), line breaks followed.
    template <class F>
    void ForEachGlyph(int64_t x, int64_t y, std::string_view text, F&& f) const;
    // The number of bands of rows holding glyph c's pixels, parted by rows
    // without any.
    int GlyphBands(unsigned char c) const;
    // The recorded string's contrast against the surface under it (see
    // TDrawnText::Contrast).
    int MeasureContrast(IDirectDrawSurface7* surface, const TDrawnText& drawn, uint32_t colour) const;
    // Reports a string about to be drawn to the text recorder.
    void RecordText(IDirectDrawSurface7* surface, int x, int y, std::string_view text, uint32_t colour,
                    const RECT* clip) const;
    // DrawText's drawing as it comes.
    void DrawTextNow(IDirectDrawSurface7* surface, int x, int y, std::string_view text, uint32_t colour,
                     const RECT* clip);
    // The software drawing of DrawText, glyphs inside bounds (the surface's
    // rectangle narrowed by the clip) under one lock.
    void DrawTextInMemory(IDirectDrawSurface7* surface, int x, int y, std::string_view text, uint32_t colour,
                          const RECT& bounds) const;
    // Writes the visible part (glyph columns and rows from left, top; width x
    // height pixels) of glyph c into locked memory at bits.
    void DrawCharToMemory(uint8_t* bits, int64_t pitch, int left, int top, int width, int height, unsigned char c,
                          uint32_t colour) const;

    // Made anew whenever the glyphs change (drawing keys tell them apart).
    uint64_t version_ = 0;
    void Changed();
    std::vector<uint8_t> pixels_;
    int16_t height_ = 0;
    std::array<int16_t, 256> widths_{};
    int16_t cellWidth_ = 0;
    int16_t bitDepth_ = 0;
    uint32_t colorKey_ = 0;
    int32_t letterSpacing_ = 0;
    int32_t lineSpacing_ = 0;
    DDSurfacePtr strip_;
    bool resident_ = false;
    uint32_t residentColor_ = 0;
    uint32_t residentBackground_ = 0;
};

// Text recording for layout checks: while a recorder is set, every string
// that DrawText draws is reported with its box, the rectangle it may draw in
// and the window being painted. Nothing is recorded (and nothing measured)
// while none is set. Main thread only.
struct TDrawnText {
    const TFont* Font = nullptr;
    std::string Text;
    RECT Box{};          // x, y, the widest line and TextHeight
    RECT Ink{};          // the glyph pixels' bounds (empty without any)
    RECT Visible{};      // the surface's rectangle narrowed by the clip
    const void* Surface = nullptr; // the surface drawn on
    const void* Window = nullptr;  // the window painted then (null: none)
    RECT WindowBox{};    // its screen rectangle (the surface's outside a window)
    std::string Missing; // characters the font has no glyph for (width 0)
    std::string Merged;  // ":" and ";" whose two marks run into one
    bool BrokenWord = false;  // a wrapped line that ends inside a word
    // The difference in brightness (0-255) between one-coloured glyphs and
    // the mean of what lay under them before they were drawn; -1 where not
    // measured (glyphs of several colours, not a 16-bit surface).
    int Contrast = -1;
};
class TTextRecorder {
public:
    virtual ~TTextRecorder() = default;
    virtual void Record(const TDrawnText& text) = 0;
    // After the string last recorded has been drawn on the surface.
    virtual void Drawn(IDirectDrawSurface7* surface) { (void)surface; }
};
// The recorder (null: off); the previous one is returned.
TTextRecorder* SetTextRecorder(TTextRecorder* recorder);
bool TextRecording();
// The window whose strings are drawn now; the window system sets it around
// each window's paint (null: none).
void SetTextWindow(const void* window, const RECT& box);

// TFont::DrawText with x moved left by half the text's width (TextWidth / 2,
// rounded toward zero), so the text is centred on x; y is its top. Nothing
// without a font.
void DrawTextCentered(TFont* font, IDirectDrawSurface7* surface, int x, int y, std::string_view text,
                      uint32_t colour, const RECT* clip = nullptr);

}  // namespace Gfx
