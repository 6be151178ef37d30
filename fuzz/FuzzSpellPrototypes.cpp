// The spell prototype file, read with sound and icon hooks as the game-wide
// data does; the required levels are then looked up the way units learn
// their spells.
#include "engine/Data2/Prototypes.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GameData::TPrototypeHooks hooks;
    hooks.ResolveSound = [](int32_t id) -> TAudioStream* {
        if (id < 0) throw Exception("Audio stream with given ID not found.");
        return nullptr;  // the bank of the game would give its stream
    };
    int icons = 0;
    hooks.PreloadSpellIcon = [&icons](int32_t) { ++icons; };
    try {
        auto stream = fuzz::OpenGameFile("spells.txt", data, size);
        Data::TDynamicArray<GameData::TSpellPrototype> spells;
        GameData::LoadSpellPrototypes(*stream, spells, hooks);
        if (icons < spells.Count()) __builtin_trap();
        auto lookup = GameData::SpellLevelLookup(spells);
        for (int32_t i = 0; i < spells.Count(); ++i) {
            if (!lookup(spells[i].ID)) __builtin_trap();
            for (int n = 0; n <= 11; ++n) (void)spells[i].EffectValue(n);
        }
    } catch (const Exception&) {
    }
    return 0;
}
