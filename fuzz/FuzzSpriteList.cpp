// "GFXL" sprite lists. Input: a control byte, then the list stream as the
// graphics archive holds it. Bit 0 clear: the game's on-demand form over the
// archive stream; every sprite is acquired (bit 1: some preloaded first),
// drawn and released, and the device events run. Bit 0 set: the whole form
// reads every sprite.
#include "engine/Gfx/Residency.h"
#include "engine/Gfx/SpriteList.h"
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
        auto stream = fuzz::OpenGameFile("fuzzed.gfl", data + 1, size - 1);
        if (control & 1) {
            Gfx::TSpriteList list(Gfx::kSpriteConvert);
            list.LoadFromStream(*stream);
            for (int32_t i = 0; i < list.Sprites().Count() && i < 8; ++i) fuzz::DrawEveryWay(*list.Sprites()[i], false, false);
            return 0;
        }
        Gfx::TSpriteList list(Gfx::kSpriteOnDemand | Gfx::kSpriteConvert);
        list.OpenStream(std::move(stream));
        const int32_t count = std::min(list.EntryCount(), 16);
        if (control & 2)
            for (int32_t i = 0; i < count; i += 2) {
                try {
                    list.TryPreload(list.Entry(i).ID);
                } catch (const Exception&) {
                }
            }
        for (int32_t i = 0; i < count; ++i) {
            try {
                const int32_t id = list.Entry(i).ID;
                Gfx::TSprite* sprite = list.TryAcquire(id);
                if (!sprite) continue;
                fuzz::DrawEveryWay(*sprite, control & 4, control & 8);
                if (list.FindLoaded(id) != sprite && list.IndexOf(id) == i) __builtin_trap();
                list.Release(sprite);
            } catch (const Exception&) {
            }
        }
        Gfx::ReleaseAllSurfaces();
        Gfx::RecreateAllSurfaces();
        Gfx::RestoreAllSurfaces();
        list.UnloadAll();
    } catch (const Exception&) {
    }
    return 0;
}
