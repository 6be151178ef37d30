// Map spells: whether a unit of the side on turn may cast a spell at a
// square, the cast command every machine checks, the effect of a spell at its
// impact (group, area, movement, revealing and summoning spells) with the
// caster's experience and the observers told, and the computer players'
// questions (would a spell change anything there, what would it do to a
// group) answered without chance on copies.
//
// The effects run on the main thread inside the scenario's tick and draw only
// from the random state they are given (the game-rules state); the computer
// players' questions run on a side's thread under the world lock, read the
// world and draw only from the planning state.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/DPFrame/Random.h"
#include "world/SpellEffect.h"

namespace GameData {

class TGroup;
class TPlayer;
class TScenario;
class TUnit;

inline constexpr int32_t kFirstMapSpell = 1;
inline constexpr int32_t kLastMapSpell = 61;

// The target flags of a spell record.
enum TSpellTargetFlags : int32_t {
    stfFriends = 1,
    stfEnemies = 2,
    stfNeutrals = 4,
    stfAnything = 8,
    stfSelf = 16,
    stfEmptyGround = 32,
};

// ---- targeting ----
// Whether the unit in that slot of the active group of the side on turn may
// cast the map spell at the square: the group stands on the map (a city's
// visiting group never casts), the unit can pay and knows the spell;
// spell 33 needs nothing more; otherwise the square lies within the caster's
// LEVEL + 2 squares of its group (exact integer distance) and one of the
// record's target flags accepts what stands there. False without a side on
// turn, an active group, a unit in the slot or a map spell record.
bool CanCastSpellAt(const TScenario& scenario, int32_t slot, int32_t spellId, int32_t x, int32_t y);
// Tells each player that sees (fog 2) a square within the radius of the
// centre, once, with a notification of kind 2 naming the square (x, y), the
// unit and the extra word.
void NotifySpellSeen(TScenario& scenario, int32_t radius, int32_t extra, int32_t unitId, int16_t x, int16_t y,
                     int32_t centreX, int32_t centreY);

// ---- the cast command ----
// The effect a cast plays until its impact: the animated spell, prepared on
// its worker, whose impact frame applies ApplySpellEffect.
std::unique_ptr<TSpellEffect> MakeMapSpellEffect(TScenario& scenario);
// Command 6 of the side: the caster (by ID) in the side's active group on
// the map, the side on turn, no cast under way, a map spell with a record,
// a square of 16 bits and CanCastSpellAt; then the group casts. False (the
// command ends at once with "Cannot go there!") when any check fails; the
// same on every machine.
bool CastSpell(TScenario& scenario, TPlayer& side, int32_t casterId, int32_t spellId, int32_t x, int32_t y);

// ---- the effect at the impact ----
struct TMapSpellOutcome {
    bool Happened = false;     // the spell changed something; the caster gained experience
    bool FailureSound = false;  // nothing changed and the viewing side saw the caster
};
// The spell cast by the unit in that slot of the group at the square: its
// effect, the caster's experience (casting, damage and every dead unit of
// enemy groups) or the failure sound, the observers told, the deaths check
// and the caster group's move range. Draws from the state only.
TMapSpellOutcome ApplySpellEffect(TScenario& scenario, TGroup& casterGroup, int32_t slot, int32_t spellId, int32_t x,
                                  int32_t y, DPFrame::TRandomState& state = DPFrame::GameRandomState);

// A plain map-spell effect without animation: its impact is its first step,
// and it applies the spell through ApplySpellEffect with the game-rules state.
class TMapSpellEffect : public TSpellEffect {
public:
    bool Step() override;
    bool IsFinished() const override { return stepped_; }
    void Apply(TScenario& scenario, TGroup& caster, int32_t casterSlot) override;

private:
    bool stepped_ = false;
};

// ---- the computer players' questions ----
// A private copy of a group (same owner and square) holding copies of its
// units, for a simulation: it draws, registers and tells nothing, and frees
// its unit copies with itself.
class TGroupCopy {
public:
    TGroupCopy(TScenario& scenario, const TGroup& group);
    ~TGroupCopy();
    TGroupCopy(const TGroupCopy&) = delete;
    TGroupCopy& operator=(const TGroupCopy&) = delete;
    TGroup& Group() { return *group_; }
    int32_t TotalHitPoints() const;

private:
    std::unique_ptr<TGroup> group_;
};

// Whether the spell of the unit in that slot of the active group of the side
// on turn would change anything at the square (contests decided without
// chance). Reads the world only.
bool SpellHasEffectAt(const TScenario& scenario, int32_t slot, int32_t spellId, int32_t x, int32_t y);
// The spell's estimated effect on copies: the caster copy standing in a copy
// of its group and a private copy of the target group; contests without
// chance, damage as a plain loss of hit points; draws only from the state.
void SimulateSpellOnGroup(const TScenario& scenario, TUnit& caster, int32_t spellId, TGroup& group,
                          DPFrame::TRandomState& state = DPFrame::AIRandomState);

}  // namespace GameData
