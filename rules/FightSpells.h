// The spell phase of a fight round: the order of casting, the contest that
// decides whether a spell gets through, and each fight spell's effect with
// the experience and morale that follow. Every draw comes from the random
// state the caller passes: a real fight the game-rules state, the computer
// tactics their own copy.
#pragma once

#include <array>
#include <cstdint>

#include "engine/DPFrame/Random.h"
#include "rules/FightContext.h"

namespace GameData {

// The difficulty scaling of the unit's player applied to a contest value
// (unchanged for a unit without a player).
int32_t ScaleByDifficulty(const TUnit& unit, int32_t value);
// The base block of an image of a caster (fight and map spells alike): the
// caster's effective block with no hit points, no regeneration of hit points
// or mana and no spells; skills stay.
void SetImageBase(TUnitStats& base, const TUnitStats& casterEffective);

// The casting order as one iterator: fight kinds Neutral, Defend, Attack;
// within each, levels 1 to 8 over the attackers' slots, then levels 1 to 8
// over the defenders'. Next gives the next slot that casts now (the tests
// are made at that moment: an occupied spell command whose spell was known
// when the phase began, a living caster who can cast it, the kind and level
// of this step), or -1 when the phase is over. Each slot casts at most once.
class TFightSpellPhase {
public:
    explicit TFightSpellPhase(const TFightContext& context);
    int32_t Next();
    // The spell record of the slot's command as the phase began (null none).
    const TSpellPrototype* Spell(int32_t slot) const { return spells_[slot]; }

private:
    const TFightContext& context_;
    std::array<const TSpellPrototype*, kFightSlots> spells_{};
    std::array<bool, kFightSlots> cast_{};
    int32_t step_ = 0;  // kind x side x level x position, in casting order
};

// What a side spent and whether all of its spells got through.
struct TFightSpellTotals {
    std::array<int32_t, 2> ManaSpent{};                 // attackers, defenders
    std::array<bool, 2> AllGotThrough{{true, true}};
};

// Pays, contests and, on success, applies one slot's spell; returns whether
// it got through.
bool CastFightSpell(TFightContext& context, int32_t slot, const TSpellPrototype* spell, bool deterministic,
                    DPFrame::TRandomState& state, TFightSpellTotals& totals);
// Every spell command of the round in casting order.
TFightSpellTotals ExecuteFightSpells(TFightContext& context, bool deterministic, DPFrame::TRandomState& state);
// Whether the slot's spell gets through: random contests draw the power
// first, then the resistance; a deterministic one compares the two.
bool FightSpellContest(TFightContext& context, int32_t slot, const TSpellPrototype* spell, bool deterministic,
                       DPFrame::TRandomState& state);
// The effect of the slot's spell, then the caster's experience and morale.
void ApplyFightSpell(TFightContext& context, int32_t slot, const TSpellPrototype* spell,
                     DPFrame::TRandomState& state);

}  // namespace GameData
