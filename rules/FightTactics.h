// How the computer chooses a side's fight commands. A computer side searches
// every combination of target and spell for its units, each judged by one
// whole round simulated against a greedy prediction of the other side; a
// local human side that asked for automatic commands gets the greedy choice
// itself, the single most damaging action unit by unit, with spells only when
// allowed.
//
// Everything is simulated on copies of the two groups' units in a private
// fight context (private-copy groups of the same owners); the real context is
// written only at the end, its units only read. Spell contests are the
// deterministic ones; a spell effect that draws takes its numbers from the
// state the caller passes, never from the game-rules state. The same state and
// units give the same commands on every machine.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "ai/FightOutcome.h"
#include "engine/DPFrame/Random.h"
#include "rules/FightContext.h"

namespace GameData {

// Spell index i names the fight spell of ID i + 64 (index 0 none); -1 is a
// melee blow.
inline constexpr int32_t kMeleeIndex = -1;
inline constexpr int32_t kSpellIndices = 64;
inline constexpr int32_t kSpellIndexBase = 64;

// A combination, as an outcome holds it: three targets, three spell indices.
using TFightCombination = std::array<int32_t, 6>;

// A fight context over copies of another context's two groups: the groups
// are private copies with the real owners, their units copies (record-wounds
// flag cleared) in the same slots. Freed with the object.
class TPrivateFight {
public:
    explicit TPrivateFight(const TFightContext& real);
    ~TPrivateFight();
    TPrivateFight(const TPrivateFight&) = delete;
    TPrivateFight& operator=(const TPrivateFight&) = delete;

    TFightContext Context;

private:
    std::vector<std::unique_ptr<TUnit>> units_;
    std::unique_ptr<TGroup> attackers_, defenders_;
};

// The greedy choice for a local human side, copied into the side's slots of
// the real context.
void AutoAttackerCommands(TFightContext& context, bool spellsAllowed, DPFrame::TRandomState& state);
void AutoDefenderCommands(TFightContext& context, bool spellsAllowed, DPFrame::TRandomState& state);

// The search for a computer side, writing the side's slots of the real
// context; returns the combinations tried. A stop requested of the worker
// (TActionThread::StopRequested) ends it early with the context unchanged.
int64_t ChooseAttackerCommands(TFightContext& context, DPFrame::TRandomState& state);
int64_t ChooseDefenderCommands(TFightContext& context, DPFrame::TRandomState& state);

// ---- the steps, on a private context ----
// The greedy choice, written into the given (private) context.
void GreedyAttackerCommands(TFightContext& context, bool spellsAllowed, DPFrame::TRandomState& state);
void GreedyDefenderCommands(TFightContext& context, bool spellsAllowed, DPFrame::TRandomState& state);
// One action on the simulation: a blow (a counter-attack for a defender) or
// the spell, cast when its target is valid and it gets through the
// deterministic contest; nothing is paid.
void SimulateFightAction(TUnit& actor, TUnit& target, bool counter, TFightContext& context, int32_t spellIndex,
                         DPFrame::TRandomState& state);
// The action's damage score: 100 for a kill (150 of a hero), else the hit
// points taken (twice for a hero); the whole context is put back afterwards.
int32_t ScoreFightAction(TUnit& actor, TUnit& target, bool counter, TFightContext& context, int32_t spellIndex,
                         DPFrame::TRandomState& state);
bool IsValidAttackerChoice(const TFightContext& context, int32_t slot, int32_t spellIndex, int32_t target);
bool IsValidDefenderChoice(const TFightContext& context, int32_t position, int32_t spellIndex, int32_t target);
void ApplyAttackerCombination(TFightContext& context, const TFightCombination& combination);
void ApplyDefenderCombination(TFightContext& context, const TFightCombination& combination);
// The round simulated in the context and scored for the choosing side.
TFightOutcome EvaluateAttackerRound(TFightContext& context, DPFrame::TRandomState& state);
TFightOutcome EvaluateDefenderRound(TFightContext& context, DPFrame::TRandomState& state);
// Every living unit of the side that can attack and has no command strikes
// the other side's living unit of the lowest effective DEFENCE.
void GiveFallbackCommands(TFightContext& context, bool defenders);

}  // namespace GameData
