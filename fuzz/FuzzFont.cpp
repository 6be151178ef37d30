// "FONT" files. Input: four control bytes (bit 0 of the first: a 16-bit
// display exists, so pixels are converted and the font is made resident;
// then letter spacing, line spacing and a wrapping width), the font as the
// graphics archive holds it, and after it a text that is measured, wrapped,
// fitted and drawn.
#include <cstdint>
#include <string>

#include "engine/Gfx/Font.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const bool withDisplay = data[0] & 1;
    const int letterSpacing = data[1] % 5;
    const int lineSpacing = data[2] % 5;
    const int wrapWidth = data[3];
    Gfx::SetFontDisplay(withDisplay ? fuzz::Display() : nullptr, 16);
    try {
        auto stream = fuzz::OpenGameFile("fuzzed.fnt", data + 4, size - 4);
        Gfx::TFont font;
        font.LoadFromStream(*stream);
        if (font.PixelDataSize() != int64_t(font.Pixels().size())) __builtin_trap();
        std::string text(size_t(std::min<int64_t>(stream->Remaining(), 300)), '\0');
        stream->ReadBuffer(text.data(), int64_t(text.size()));
        font.SetLetterSpacing(letterSpacing);
        font.SetLineSpacing(lineSpacing);

        (void)font.TextWidth(text);
        (void)font.MaxLineWidth(text);
        (void)font.TextHeight(text);
        (void)font.WrappedHeight(text, wrapWidth);
        const AnsiString wrapped = font.WrapText(wrapWidth, text);
        int y = 0, x = wrapWidth / 2;
        (void)font.WrapTextFrom(wrapWidth, text, y, x);
        AnsiString fitted = text;
        font.FitWidth(fitted, wrapWidth, int(data[0] >> 1) - 1);
        AnsiString boxed = text;
        font.FitBox(boxed, wrapWidth, wrapWidth / 2, int(data[0] >> 1) - 1);

        if (font.BitDepth() == 16 || font.BitDepth() == 32) {
            DDSurfacePtr surface = fuzz::Surface(64, 48, font.BitDepth());
            const RECT clip{-5, 3, 40, 60};
            font.DrawText(surface.get(), -3, -2, text, 0xF81F);
            font.DrawText(surface.get(), 10, 20, text, 0x07E0, &clip);
            font.DrawWrapped(surface.get(), RECT{2, 2, 2 + wrapWidth, 46}, wrapped, 0x001F);
            font.DrawChar(surface.get(), 60, 44, static_cast<unsigned char>(text.empty() ? 'A' : text[0]), 0xFFFF);
            if (withDisplay) {
                font.MakeResident(0xF800, 0x0000);
                font.DrawText(surface.get(), 1, 1, text, 0xF800, &clip);
                font.RestoreSurface();
                font.DrawWrapped(surface.get(), RECT{0, 0, 64, 48}, wrapped, 0xF800);
                font.ReleaseResident();
            }
        }
    } catch (const Exception&) {
    }
    Gfx::SetFontDisplay(nullptr, 0);
    return 0;
}
