// "GFX " sprites, every compression. Input: a control byte (bit 0: convert
// to the display's layout on load, bit 1: make resident, bit 2: dropping the
// memory frames), then the sprite record (ID first) as the graphics archive
// holds it. Whatever loads is drawn in every way the game draws sprites.
#include "engine/Gfx/Sprite.h"
#include "fuzz/FuzzSpriteDraw.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SpriteScreen();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t control = data[0];
    try {
        auto stream = fuzz::OpenGameFile("fuzzed.gfx", data + 1, size - 1);
        Gfx::TSprite sprite(control & 1 ? Gfx::kSpriteConvert : 0);
        sprite.LoadFromStream(*stream);
        fuzz::DrawEveryWay(sprite, control & 2, control & 4);
        // A copy draws alike.
        Gfx::TSprite copy(0);
        copy.Assign(sprite);
        fuzz::DrawEveryWay(copy, false, false);
    } catch (const Exception&) {
    }
    return 0;
}
