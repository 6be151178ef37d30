// The markup of coloured text (the scenario book's introduction). Input: one
// byte of wrapping width, then the text; it is parsed into runs in three
// fonts of different widths, laid out, measured and drawn.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/Gfx/ColorMarkup.h"
#include "engine/Gfx/ColorText.h"
#include "engine/Gfx/Font.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Exceptions.h"
#include "tests/engine/Gfx/Fonts/FontFixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::unique_ptr<Gfx::TFont> fonts[3] = {fonttest::MakeFont(5, 9), fonttest::MakeFont(7, 11),
                                                          fonttest::MakeFont(3, 8, {{'m', 9}})};
    if (size < 1 || size > 4096) return 0;
    const int width = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    Gfx::TColorText runs;
    try {
        Gfx::ParseColorText(text, runs, width, fonts[0].get(), fonts[1].get(), fonts[2].get());
    } catch (const Exception&) {
    }
    runs.Layout(width);
    (void)runs.Height();
    DDSurfacePtr surface = fuzz::Surface(64, 48, 16);
    const RECT clip{2, 3, 60, 40};
    runs.Draw(surface.get(), -4, -6, &clip);
    runs.Draw(surface.get(), 10, 10);
    return 0;
}
