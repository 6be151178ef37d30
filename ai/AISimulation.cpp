// The simulated choice of attack spells. Every simulation works on private
// copies (registered nowhere, freed at once) and draws only from the planning
// state, so the real units, the scenario, the handlers and the game-rules
// state stay as they were.
#include "ai/AISimulation.h"

#include <algorithm>
#include <limits>

#include "ai/AIHandler.h"
#include "rules/MapSpells.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Unit.h"

namespace AIHandler {

using GameData::TGroup;
using GameData::TUnit;

namespace {

// The copy of the unit with that ID in a copied group.
TUnit* CopyOf(TGroup& copy, uint32_t id) {
    for (TUnit* unit : copy.Units)
        if (unit && unit->ID == id) return unit;
    return nullptr;
}

}  // namespace

bool TAIHandler::TryCastSpell(int32_t slot, int32_t spell, int32_t x, int32_t y) {
    if (spell == 0 || !Scenario) return false;
    if (!GameData::CanCastSpellAt(*Scenario, slot, spell, x, y)) return false;
    if (!GameData::SpellHasEffectAt(*Scenario, slot, spell, x, y)) return false;
    return PostCastSpell(slot, spell, x, y) == GameData::crDone;
}

int32_t TAIHandler::SimulateBestSpell(const TGroup* caster, const TGroup* target, std::span<const int32_t> spells,
                                      int32_t& slot, int32_t& index) {
    slot = -1;
    index = -1;
    int32_t best = 0;
    if (!caster || !target || !Scenario) return best;
    const int64_t before = target->GetTotalHitPoints();
    const int32_t x = target->SquareX(), y = target->SquareY();
    for (int32_t i = 0; i < GameData::kGroupSlots; ++i) {
        const TUnit* unit = caster->Units[i];
        if (!unit) continue;
        for (size_t j = 0; j < spells.size(); ++j) {
            const int32_t spell = spells[j];
            if (spell == 0 || !GameData::CanCastSpellAt(*Scenario, i, spell, x, y) ||
                !GameData::SpellHasEffectAt(*Scenario, i, spell, x, y))
                continue;
            GameData::TGroupCopy self(*Scenario, *caster), copy(*Scenario, *target);
            TUnit* castingCopy = CopyOf(self.Group(), unit->ID);
            if (!castingCopy) continue;
            GameData::SimulateSpellOnGroup(*Scenario, *castingCopy, spell, copy.Group());
            const int32_t loss = int32_t(std::clamp<int64_t>(before - copy.TotalHitPoints(), 0, std::numeric_limits<int32_t>::max()));
            if (loss >= best) {
                best = loss;
                slot = i;
                index = int32_t(j);
            }
        }
    }
    return best;
}

bool TAIHandler::CastSimulatedSpells(const TGroup* enemy) {
    if (!enemy || !Player || !Scenario) return false;
    const uint32_t targetId = enemy->ID;
    bool cast = false;
    for (;;) {
        // Looked up again on every pass: a cast gives the world lock back
        // while it waits, and either group may be gone afterwards.
        const TGroup* caster = Player->GetActiveGroup();
        const TGroup* target = Scenario->FindGroupById(targetId);
        if (!caster || !target) return cast;
        int32_t slot = -1, index = -1;
        if (SimulateBestSpell(caster, target, kSimulatedSpells, slot, index) <= 0) return cast;
        const TUnit* unit = caster->Units[slot];
        const uint32_t casterId = unit->ID;
        const int32_t hitPoints = target->GetTotalHitPoints();
        const int32_t mana = unit->Effective.MANA, actionPoints = unit->Effective.ACTIONPOINTS;
        if (!TryCastSpell(slot, kSimulatedSpells[size_t(index)], target->SquareX(), target->SquareY())) return cast;
        cast = true;
        target = Scenario->FindGroupById(targetId);
        if (!target) return true;
        // A cast that changed nothing (a free spell the target resisted)
        // would be chosen again for ever.
        unit = Scenario->FindUnitById(casterId);
        if (unit && target->GetTotalHitPoints() == hitPoints && unit->Effective.MANA == mana &&
            unit->Effective.ACTIONPOINTS == actionPoints)
            return true;
    }
}

}  // namespace AIHandler
