// Maps drawn as text for the group tests, and the helpers that give groups
// units and read a side's posted result.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "tests/world/MapObjects/WorldFixture.h"
#include "world/Commands.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"

namespace grouptest {

using namespace GameData;

// Each row a line: '.' ground of cost 10, '#' impassable; 'a' a group of
// player 0, 'b' of player 1 (allied to 0), 'c' of player 2 (an enemy),
// upper case the same group deployed; all seen by player 0 unless told.
// Player 0 is on turn.
struct TextMap {
    worldtest::TWorld world;
    std::vector<TGroup*> groups;

    explicit TextMap(const std::vector<std::string>& rows, bool seen = true) : world(int16_t(rows[0].size()), int16_t(rows.size())) {
        TScenario& s = world.scenario;
        world.global->GameRules[Data2::HeightDiffMild] = 4;
        world.global->GameRules[Data2::HeightDiffSteep] = 8;
        world.global->GameRules[Data2::HeightDiffBlocked] = 12;
        for (int i = 0; i < 3; ++i) s.Players.Add(new TPlayer(&s));
        s.Players[0]->Relations[1] = prAllied;
        s.Players[1]->Relations[0] = prAllied;
        s.Players[0]->Relations[2] = s.Players[2]->Relations[0] = prEnemy;
        s.PlayerOnTurn = 0;
        for (int y = 0; y < int(rows.size()); ++y)
            for (int x = 0; x < int(rows[0].size()); ++x) {
                const char c = rows[size_t(y)][size_t(x)];
                s.RuntimeMoveCosts[size_t(s.SquareIndex(x, y))] = c == '#' ? 255 : 10;
                if (c == '.' || c == '#') continue;
                auto* g = new TGroup(&s);
                g->X = int16_t(x * 40 + 20);
                g->Y = int16_t(y * 40 + 20);
                g->Owner = uint8_t(std::tolower(c) - 'a');
                if (std::isupper(static_cast<unsigned char>(c))) g->DeployState = dsDeployed;
                g->Seen = seen;
                s.AddMapObject(g);
                groups.push_back(g);
            }
    }
    TGroup* At(int x, int y) const { return world.scenario.FindGroupAt(x, y, nullptr); }
    // The range map as text: '*' unreached, else the range / 10.
    std::vector<std::string> Range() const {
        const TScenario& s = world.scenario;
        std::vector<std::string> rows;
        for (int y = 0; y < s.Height; ++y) {
            std::string row;
            for (int x = 0; x < s.Width; ++x) {
                const int32_t r = s.Paths.GetRange(x, y);
                row += r == kUnreached ? '*' : char('0' + std::min(9, r / 10));
            }
            rows.push_back(row);
        }
        return rows;
    }
};

inline TUnit* GiveUnit(TScenario& s, TGroup& g, uint32_t id, int16_t points) {
    auto* unit = new TUnit;
    unit->ID = id;
    unit->Base.LEVEL = 1;
    unit->Base.HITPOINTS = unit->Base.HITPOINTSBASE = 10;
    unit->Base.ACTIONPOINTSBASE = 100;
    unit->Base.ACTIONPOINTS = points;
    unit->Base.ATTACK = unit->Base.ATTACKBASE = 5;
    unit->UpdateStats();
    g.AddUnit(unit, true, false, false);
    return unit;
}

inline int32_t Result(TScenario& s, int player) {
    const TPlayerCommand c = s.Players[player]->TakeCommand();
    return c.Kind() == pckFollowUp ? c.Words[1] : -1;
}

}  // namespace grouptest
