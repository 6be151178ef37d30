// The melee of a fight round after its spells: guards paired with the
// attackers they intercept, the attackers' blows, then the defenders' blows
// back, the end test, fleeing and the end of a fight.
#pragma once

#include <cstdint>
#include <vector>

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
// What a round can change in a fight, in stored form: the units of both
// groups in slot order, each with its prototypes, both statistics blocks and
// its after-effects.
std::vector<uint8_t> FightState(const TFightContext& context);
// The end of a round that began in `roundStart` (FightState), run once per
// round: true when the fight is over. A round that changed nothing (nobody
// struck, cast or was hurt) costs every living attacking unit what a blow
// costs, so the attackers cannot stay in a fight for ever by letting rounds
// pass, nor leave it by that sooner or cheaper than by fighting; the fight
// then ends by the usual test. Where a blow costs nothing such a round ends
// the fight as a flight, the attackers paying the flee cost.
bool FinishRound(TFightContext& context, const std::vector<uint8_t>& roundStart);
// The attackers flee: every attacking unit pays the flee cost.
void FleeFight(TFightContext& context);
// The end sequence: fight effects and images removed, the sprites refreshed
// for a shown fight, both groups out of the encounter (TScenario::EndFight),
// a garrison row lent to a city's own group given back to the city, the
// context reset, then the scenario's dead units removed (a group left
// without living units leaves the map and is freed; a city's dead defenders
// leave its garrison).
void EndFight(TFightContext& context, bool shown);

}  // namespace GameData
