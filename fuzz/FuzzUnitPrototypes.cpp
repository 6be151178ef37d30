// The unit prototype file, read with sound hooks as the game-wide data does;
// the records are then looked up by their IDs.
#include "engine/Data2/Prototypes.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GameData::TPrototypeHooks hooks;
    hooks.ResolveSound = [](int32_t id) -> TAudioStream* {
        if (id < 0) throw Exception("Audio stream with given ID not found.");
        return nullptr;  // the bank of the game would give its stream
    };
    try {
        auto stream = fuzz::OpenGameFile("units.txt", data, size);
        Data::TDynamicArray<GameData::TUnitPrototype> units;
        GameData::LoadUnitPrototypes(*stream, units, hooks);
        for (int32_t i = 0; i < units.Count(); ++i)
            if (GameData::IndexOfUnitPrototype(units, units[i].ID) > i) __builtin_trap();
    } catch (const Exception&) {
    }
    return 0;
}
