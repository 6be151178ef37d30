/*
 * Hands out the shared game-wide data to the world code. The prototype lookups turn an ID into an
 * index and return a pointer into the global record's own array, or null on a negative index. Each
 * function tests Data2::GlobalData on every call, so a missing record needs no special handling by
 * callers.
 */
#include "world/GameWide.h"

namespace GameData {

const TUnitPrototype* FindUnitPrototype(int32_t id) {
    if (!Data2::GlobalData) return nullptr;
    int32_t index = Data2::GlobalData->IndexOfUnitPrototype(id);
    return index >= 0 ? &Data2::GlobalData->UnitPrototypes[index] : nullptr;
}

const TSpellPrototype* FindSpellPrototype(int32_t id) {
    if (!Data2::GlobalData) return nullptr;
    int32_t index = Data2::GlobalData->IndexOfSpellPrototype(id);
    return index >= 0 ? &Data2::GlobalData->SpellPrototypes[index] : nullptr;
}

const TSkillPrototype* FindSkillPrototype(int32_t id) {
    if (!Data2::GlobalData) return nullptr;
    int32_t index = Data2::GlobalData->IndexOfSkillPrototype(id);
    return index >= 0 ? &Data2::GlobalData->SkillPrototypes[index] : nullptr;
}

int32_t GameRule(Data2::TGameRule rule) { return Data2::GlobalData ? Data2::GlobalData->GameRule(rule) : 0; }

// The range test must precede the array read.
Gfx::TSprite* GameWideSprite(int32_t slot) {
    const Data2::TGlobalData* data = Data2::GlobalData;
    if (!data || slot < 0 || slot >= Data2::kGlobalSpriteCount) return nullptr;
    return data->Sprites[slot];
}

Gfx::TSpriteList* UnitSpriteList() { return Data2::GlobalData ? &Data2::GlobalData->SpriteListC : nullptr; }

}  // namespace GameData
