// Small hand-made fonts for the font tests, written with the data kit's FONT
// writer and read back through TFont.
#pragma once

#include <initializer_list>
#include <memory>
#include <utility>

#include "engine/Gfx/Font.h"
#include "engine/Gfx/GfxSetup.h"
#include "tools/kit/FontWriter.h"

namespace fonttest {

inline constexpr uint32_t kKey16 = 0xF81F;

// Every printable byte (32 and up) is `width` pixels wide; control bytes are
// 0 wide. Glyph c has a body (stored 0) where (x + y + c) % 3 == 0 and the
// key elsewhere, so every glyph has a distinct, checkable shape.
inline kit::FontImage MakeImage(int16_t width, int16_t height,
                                std::initializer_list<std::pair<unsigned char, int16_t>> special = {},
                                int16_t cell = 0) {
    kit::FontImage image;
    int16_t cellWidth = cell ? cell : width;
    for (auto [c, w] : special) cellWidth = std::max(cellWidth, w);
    image.Reset(16, cellWidth, height, kKey16);
    for (int c = 32; c < 256; ++c) image.widths[size_t(c)] = width;
    for (auto [c, w] : special) image.widths[c] = w;
    for (int c = 0; c < 256; ++c)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < cellWidth; ++x)
                if ((x + y + c) % 3 == 0) image.SetPixel(static_cast<unsigned char>(c), x, y, 0);
    return image;
}

inline std::unique_ptr<Gfx::TFont> LoadImage(const kit::FontImage& image, int32_t id = 7) {
    TMemoryStream stream;
    kit::WriteFont(stream, image, id);
    stream.SetPosition(0);
    auto font = std::make_unique<Gfx::TFont>();
    font->LoadFromStream(stream);
    return font;
}

inline std::unique_ptr<Gfx::TFont> MakeFont(int16_t width, int16_t height,
                                            std::initializer_list<std::pair<unsigned char, int16_t>> special = {}) {
    return LoadImage(MakeImage(width, height, special));
}

}  // namespace fonttest
