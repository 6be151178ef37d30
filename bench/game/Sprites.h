// A solid sprite of one colour for the game benchmarks, loaded and given its
// surfaces as the game's own sprites are.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Gfx/Sprite.h"
#include "tools/kit/GfxWriter.h"

namespace benchgame {

inline std::unique_ptr<Gfx::TSprite> SolidSprite(int w, int h, uint32_t colour, int hotX, int hotY, bool alpha = false) {
    kit::TArgbImage picture(w, h, 0xFF000000u | colour);
    kit::TGfxOptions options;
    options.HotX = hotX;
    options.HotY = hotY;
    if (alpha) options.AlphaMode = 1;
    const std::vector<uint8_t> bytes = kit::EncodeGfx(picture, options);
    auto sprite = std::make_unique<Gfx::TSprite>(Gfx::kSpriteConvert);
    TMemoryStream stream(bytes.data(), bytes.size());
    sprite->LoadFromStream(stream);
    sprite->CreateSurfaces();
    return sprite;
}

}  // namespace benchgame
