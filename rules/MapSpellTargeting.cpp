// Who may cast a map spell where, the observers of a cast, and the cast
// command.
#include <algorithm>
#include <limits>

#include "rules/MapSpells.h"
#include "rules/Spell.h"
#include "world/Commands.h"
#include "world/Fog.h"
#include "world/GameWide.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Unit.h"

namespace GameData {

namespace {

// The record of a map spell, or null.
const TSpellPrototype* MapSpellRecord(int32_t spellId) {
    if (spellId < kFirstMapSpell || spellId > kLastMapSpell) return nullptr;
    return FindSpellPrototype(spellId);
}

// dx^2 + dy^2 <= reach^2, exact for any 32-bit square (false for a negative
// reach).
bool WithinReach(int64_t dx, int64_t dy, int64_t reach) {
    if (reach < 0) return false;
    if (dx < -reach || dx > reach || dy < -reach || dy > reach) return false;
    return dx * dx + dy * dy <= reach * reach;
}

}  // namespace

bool CanCastSpellAt(const TScenario& scenario, int32_t slot, int32_t spellId, int32_t x, int32_t y) {
    const TPlayer* side = scenario.GetPlayerOnTurn();
    const TGroup* group = side ? side->GetActiveGroup() : nullptr;
    if (!group || slot < 0 || slot >= kGroupSlots) return false;
    // A city's visiting group is off the map: the cast command refuses it
    // (its cast could never play), so no square is castable for it either.
    if (scenario.IndexOfMapObject(group) < 0) return false;
    const TUnit* caster = group->Units[slot];
    if (!caster) return false;
    const TSpellPrototype* spell = MapSpellRecord(spellId);
    if (!spell || !caster->CanCastSpell(*spell)) return false;
    if (spellId == 33) return true;
    const int32_t gx = group->SquareX(), gy = group->SquareY();
    if (!WithinReach(int64_t(gx) - x, int64_t(gy) - y, int64_t(caster->Effective.LEVEL) + 2)) return false;

    const TGroup* target = scenario.FindGroupAt(x, y, nullptr);
    const TPlayer* owner = group->GetPlayer();
    const uint8_t relation = target && owner ? owner->GetRelationToGroup(target) : uint8_t{prNone};
    const int32_t flags = spell->TargetFlags;
    if ((flags & stfEnemies) && target && relation == prEnemy && target->Seen) return true;
    if ((flags & stfFriends) && target && (relation == prSelf || relation == prAllied)) return true;
    if ((flags & stfNeutrals) && target && relation == prNeutral && target->Seen) return true;
    if (flags & stfAnything) return true;
    if ((flags & stfSelf) && x == gx && y == gy) return true;
    if ((flags & stfEmptyGround) && scenario.IsSquareFree(x, y)) return true;
    return false;
}

void NotifySpellSeen(TScenario& scenario, int32_t radius, int32_t extra, int32_t unitId, int16_t x, int16_t y,
                     int32_t centreX, int32_t centreY) {
    if (radius < 0) return;
    const int32_t players = scenario.Players.Count();
    std::vector<uint8_t> told(size_t(std::max(players, 0)), 0);
    // Only squares of the map are watched: the loops keep to it.
    const int64_t top = std::max<int64_t>(int64_t(centreY) - radius, 0);
    const int64_t bottom = std::min<int64_t>(int64_t(centreY) + radius, scenario.Height - 1);
    const int64_t left = std::max<int64_t>(int64_t(centreX) - radius, 0);
    const int64_t right = std::min<int64_t>(int64_t(centreX) + radius, scenario.Width - 1);
    for (int64_t sy = top; sy <= bottom; ++sy)
        for (int64_t sx = left; sx <= right; ++sx)
            for (int32_t i = 0; i < players; ++i) {
                TPlayer* player = scenario.Players[i];
                if (told[size_t(i)] || !player || !player->Fog) continue;
                if (player->Fog->GetState(int32_t(sx), int32_t(sy), fsUnknown) != fsVisible) continue;
                auto note = std::make_unique<TNotification>();
                note->Kind = 2;
                note->X = x;
                note->Y = y;
                note->UnitId = unitId;
                note->Extra = extra;
                player->AddNotification(std::move(note));
                told[size_t(i)] = 1;
            }
}

std::unique_ptr<TSpellEffect> MakeMapSpellEffect(TScenario& scenario) {
    auto spell = std::make_unique<TSpell>();
    spell->Scenario = &scenario;
    const TSpell* effect = spell.get();
    // The effect's IDs and square are filled by the casting group before the
    // impact comes.
    spell->Effect = [effect](TScenario& s, TGroup& caster, int32_t slot) {
        ApplySpellEffect(s, caster, slot, effect->SpellId, effect->TargetX, effect->TargetY);
    };
    return spell;
}

bool CastSpell(TScenario& scenario, TPlayer& side, int32_t casterId, int32_t spellId, int32_t x, int32_t y) {
    if (scenario.GetPlayerOnTurn() != &side || scenario.SpellEffect) return false;
    TGroup* group = side.GetActiveGroup();
    // A group off the map (a city's visiting group) is never updated or
    // found by the tick, so its cast could neither play nor end.
    if (!group || scenario.IndexOfMapObject(group) < 0 || group->Spell || group->Phase != gpNone) return false;
    const int32_t slot = IndexOfUnitInGroup(group, uint32_t(casterId));
    if (slot < 0 || !MapSpellRecord(spellId)) return false;
    constexpr int32_t lo = std::numeric_limits<int16_t>::min(), hi = std::numeric_limits<int16_t>::max();
    if (x < lo || x > hi || y < lo || y > hi) return false;
    if (!CanCastSpellAt(scenario, slot, spellId, x, y)) return false;
    group->CastSpell(casterId, spellId, int16_t(x), int16_t(y), MakeMapSpellEffect(scenario));
    return true;
}

bool TMapSpellEffect::Step() {
    if (stepped_) return false;
    stepped_ = true;
    return true;
}

void TMapSpellEffect::Apply(TScenario& scenario, TGroup& caster, int32_t casterSlot) {
    ApplySpellEffect(scenario, caster, casterSlot, SpellId, TargetX, TargetY);
}

}  // namespace GameData
