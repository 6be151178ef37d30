// The turn sequence: the viewing side, the turn message, the first
// follow-up and the autosave of a turn's start by game type; the end of a
// turn handing over to a computer side, whose thread waits for the end
// turn's result while the next end turn joins it; a new round on the wrap.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/ui/game/CommandsFixture.h"
#include "world/WorldLock.h"

namespace {

using namespace gametest;
using GameData::TPlayerCommand;

struct Turns : CommandsFixture {
    // Executes commands under the world lock, as the update does, until the
    // condition holds; false after a minute.
    bool ExecuteUntil(const std::function<bool()>& condition) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (;;) {
            {
                GameData::TWorldGuard hold;
                if (condition()) return true;
                game().ProcessPlayerCommand();
            }
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::yield();
        }
    }
};

TEST_F(Turns, ATurnStartsForItsSideByGameType) {
    struct Case {
        const char* what;
        uint8_t gameType;
        int16_t onTurn;
        int32_t viewerAfter;
        bool message;
        bool autosave;
        bool centred;  // the viewer sees the side's selected group
    };
    const Case cases[] = {
        {"single player, the human", Main::gtSinglePlayer, 0, 0, true, true, true},
        {"single player, a computer: the view stays", Main::gtSinglePlayer, 1, 0, false, false, false},
        {"hot seat: the other human views", Main::gtSinglePlayer, 2, 2, true, true, true},
        {"network, a local human", Main::gtNetworkPlayer, 2, 2, true, false, true},
        {"network, a computer", Main::gtNetworkPlayer, 1, 0, false, false, false},
        {"spectator: the computer on turn is viewed", Main::gtNetworkSpectator, 1, 1, false, false, true},
        {"spectator, a human on turn", Main::gtNetworkSpectator, 2, 2, true, false, true},
    };
    for (const Case& c : cases) {
        game().GameType = c.gameType;
        game().AutosavePending = 0;
        game().Messages->Clear();
        s->ViewingPlayer = s->Players[0];
        s->PlayerOnTurn = c.onTurn;
        s->Turn = 6;
        // The group the side will have selected again, far from the others:
        // only its own side sees it after the turn's sight.
        GameData::TGroup* group = AddGroup(uint8_t(c.onTurn), 6, 14, 1);
        side().SelectObject(group);
        side().EndTurn();
        calls.clear();
        game().StartTurn();
        GameData::TPlayer& on = side();
        on.StopThread();
        EXPECT_EQ(s->ViewingPlayer, s->Players[c.viewerAfter]) << c.what;
        EXPECT_EQ(calls, c.centred ? TCalls{Call("CenterOn", {group->X, group->Y, 40, 0})} : TCalls{}) << c.what;
        const std::vector<std::string> log =
            c.message ? std::vector<std::string>{"", "", "",
                                                 "Turn number 6 started. Player " + std::to_string(c.onTurn) +
                                                     " is on turn."}
                      : std::vector<std::string>{};
        EXPECT_EQ(Log(), log) << c.what;
        EXPECT_EQ(game().AutosavePending, c.autosave) << c.what;
        if (on.Controller == GameData::pcLocalHuman) {
            EXPECT_EQ(on.TakeCommand(), TPlayerCommand(GameData::pckFollowUp, 1)) << c.what;
            EXPECT_EQ(on.GetResult(), 0) << c.what;
        }
        EXPECT_EQ(on.GetSelectedGroup(), group) << c.what;
        on.EndTurn();
        s->RemoveMapObject(group, false);
    }
}

TEST_F(Turns, EndTurnHandsOverToAComputerSideAndANewRoundFollowsTheLast) {
    s->Turn = 4;
    game().ArmedSpell = 3;
    // The human ends its turn; the computer's thread posts its follow-up and
    // its end turn, each waited for; the next human's turn starts.
    side().PostCommand(false, TPlayerCommand(GameData::pckEndTurn));
    ASSERT_TRUE(ExecuteUntil([&] { return s->PlayerOnTurn == 2; }));
    EXPECT_EQ(game().ArmedSpell, 0);
    EXPECT_FALSE(s->Players[1]->HasThread());
    EXPECT_EQ(s->Turn, 4);
    // The computer side's end turn had its result when its thread went.
    EXPECT_EQ(s->Players[1]->GetResult(), 1);
    // The next human's first follow-up is pending; then its end turn wraps.
    {
        GameData::TWorldGuard hold;
        EXPECT_EQ(s->Players[2]->GetResult(), 0);
        game().ProcessPlayerCommand();
        EXPECT_EQ(s->Players[2]->GetResult(), 1);
        side().PostCommand(false, TPlayerCommand(GameData::pckEndTurn));
        game().ProcessPlayerCommand();
    }
    EXPECT_EQ(s->PlayerOnTurn, 0);
    EXPECT_EQ(s->Turn, 5);
}

}  // namespace
