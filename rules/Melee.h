// The melee of a fight round after its spells: guards paired with the
// attackers they intercept, the attackers' blows, then the defenders' blows
// back, the end test, fleeing and the end of a fight.
#pragma once

#include "rules/FightContext.h"

namespace GameData {

// Guards become attacks on the attackers they engage; attacks that cannot
// be carried out are dropped.
void PairMeleeTargets(TFightContext& context);
// Real blows draw their damage from the game-rules state.
void ExecuteAttacks(TFightContext& context);
void ExecuteCounterAttacks(TFightContext& context);
// Expected blows on the computer tactics' copies; nothing is drawn.
void SimulateAttacks(TFightContext& context);
void SimulateCounterAttacks(TFightContext& context);
// A side is defeated, or no attacking unit can attack any more.
bool IsFightOver(const TFightContext& context);
// The attackers flee: every attacking unit pays the flee cost.
void FleeFight(TFightContext& context);
// The end of a fight on the scenario's side: both groups leave the
// encounter. Both groups must be set.
void EndFightEncounter(const TFightContext& context);
// The end sequence: fight effects and images removed, the sprites refreshed
// for a shown fight, both groups out of the encounter, the context reset,
// then the scenario's dead units removed (a group left without living units
// leaves the map and is freed). Cities do not lend garrison rows yet: once
// they do, the row goes back to the city here, before the dead are removed.
void EndFight(TFightContext& context, bool shown);

}  // namespace GameData
