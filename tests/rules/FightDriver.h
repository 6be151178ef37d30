// Resolves fights for tests by the round structure the fight window runs:
// each round the commands are cleared, the attackers choose, then the
// defenders, each choice travelling as a fight decision command through the
// check every machine makes; a flee ends the fight at once; then the spell
// phase, the melee pairing, the blows both ways and the end test. Real
// fights draw from the game-rules state.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "rules/FightContext.h"
#include "rules/FightSpells.h"

namespace fighttest {

// A side's scripted choice for a round (the commands of its three slots in order).
using TChooseCommands =
    std::function<GameData::TFightDecisionRecord(const GameData::TFightContext& context, int32_t round, bool defenders)>;

struct TFightLog {
    int32_t Rounds = 0;
    bool Fled = false;
    bool Over = false;  // the end test ended it
    std::vector<GameData::TFightSpellTotals> Spells;
};

struct TFightDriver {
    GameData::TFightContext& Context;
    TChooseCommands Choose;
    // Cast the round's spells one at a time, as a shown fight does.
    bool OneSpellAtATime = false;

    // Set-up of both groups with the defence bonus.
    void Start(GameData::TGroup& attackers, GameData::TGroup& defenders, int32_t defenceBonus = 0);
    // One round; false when the fight ended in it (fled, or over).
    bool Round(TFightLog& log);
    // Rounds until the fight ends or the bound; the end sequence follows
    // when it ended.
    TFightLog Resolve(GameData::TGroup& attackers, GameData::TGroup& defenders, int32_t maxRounds,
                      int32_t defenceBonus = 0);
};

// Choices of a side that attacks the first living enemy slot with every unit.
GameData::TFightDecisionRecord AttackFirstEnemy(const GameData::TFightContext& context, bool defenders);

}  // namespace fighttest
