// Walks on the sample scenario through the game, headless, as a player
// orders them: along the road from Highmoor over the bridge past the enemy's
// scouts. A walk ends short of its goal only for what the rules stop it for
// (something coming into view, an area's conversation, the points running
// out), and each such stop tells the player why: the log's line, or the page
// of the conversation that stopped it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/Data2/Data2.h"
#include "tests/ui/game/SampleFixture.h"
#include "ui/game/Game.h"
#include "ui/game/TalkDialog.h"
#include "world/Fog.h"
#include "world/Group.h"
#include "world/Location.h"
#include "world/Player.h"
#include "world/Scenario.h"

namespace {

using GameData::TGroup;

// Where an order ended and what the player was told.
struct TStop {
    int32_t X = -1, Y = -1;
    int32_t Result = 0;
    std::string Message;  // the log's line ("" none)
    std::string Page;     // the text of a page shown meanwhile ("" none)
    // The square the walker stood on when something came into view (-1 none).
    int32_t SeenX = -1, SeenY = -1;
    bool operator==(const TStop& o) const {
        return X == o.X && Y == o.Y && Result == o.Result && Message == o.Message && Page == o.Page;
    }
};

std::ostream& operator<<(std::ostream& out, const TStop& s) {
    return out << "(" << s.X << "," << s.Y << ") " << s.Result << " \"" << s.Message << "\" \"" << s.Page << "\"";
}

struct SampleWalk : gametest::SampleFixture {
    void TearDown() override {
        Main::ShowPageHook = nullptr;
        SampleFixture::TearDown();
    }
    // The game on the sample scenario in side 1's first turn, its greeting
    // answered.
    Main::TGame& StartSample() {
        Main::TGame& game = StartSampleGame();
        Main::ShowPageHook = [this](Main::TTalkDialog& dialog) {
            pages.push_back(dialog.Text.c_str());
            return dialog.AnswerCount > 0 ? 2000 : 1;
        };
        game.StartTurn();
        Settle(game);
        return game;
    }
    // Updates until the side's command has its result and nothing walks.
    static void Settle(Main::TGame& game) {
        GameData::TPlayer& side = *game.Scenario->GetPlayerOnTurn();
        for (int i = 0; i < 5000; ++i) {
            game.Update();
            if (side.GetResult() != GameData::crPending && !side.HasCommand() && !Walking(*game.Scenario)) break;
        }
        // The result's line comes in the update after the result.
        game.Update();
    }
    static bool Walking(const GameData::TScenario& s) {
        for (const GameData::TMapObject* o : s.MapObjects)
            if (const auto* g = dynamic_cast<const TGroup*>(o); g && (g->Phase != 0 || g->AnimState != 0)) return true;
        return false;
    }
    // Foreign groups seen and places discovered by side 1.
    static int32_t Known(const GameData::TScenario& s) {
        const GameData::TPlayer& side = *s.Players[1];
        int32_t known = 0;
        for (const GameData::TMapObject* o : s.MapObjects) {
            if (const auto* g = dynamic_cast<const TGroup*>(o); g && g->Owner != 1 && g->Seen) ++known;
            if (const auto* l = dynamic_cast<const GameData::TLocation*>(o); l && side.Fog->AllSeen(l->DiscoveryArea()))
                ++known;
        }
        return known;
    }
    // The group walks toward (x, y) as a left click orders it.
    TStop Order(Main::TGame& game, TGroup& group, int32_t x, int32_t y) {
        GameData::TScenario& s = *game.Scenario;
        GameData::TPlayer& side = *s.GetPlayerOnTurn();
        side.SelectObject(&group);
        GameData::TPlayerCommand move(GameData::pckMove, x);
        move.Words[2] = y;
        move.SetByte(28, 1);
        side.PostCommand(true, move);
        game.AddMessage("--");
        pages.clear();
        TStop stop;
        const int32_t known = Known(s);
        for (int i = 0; i < 5000 && stop.SeenX < 0; ++i) {
            game.Update();
            if (Known(s) != known) {
                stop.SeenX = group.SquareX();
                stop.SeenY = group.SquareY();
            }
            if (side.GetResult() != GameData::crPending && !side.HasCommand() && !Walking(s)) break;
        }
        Settle(game);
        stop.X = group.SquareX();
        stop.Y = group.SquareY();
        stop.Result = side.GetResult();
        const TStringList& log = *game.Messages;
        for (int32_t i = log.Count() - 1; i >= 0 && log[i] != "--"; --i) stop.Message = log[i].c_str();
        for (const std::string& page : pages) stop.Page += page;
        return stop;
    }
    std::vector<std::string> pages;
};

const std::string kQuestGiven =
    "<1>The bridge holds. A ferryman calls from the bank: the dead walk the southern hills and no boat dares the "
    "ford. Aldric swears to lay them to rest.";
const std::string kNoLord =
    "<0>A ferryman calls from the far bank: his tale is for a lord of your house, and no one else.";

// Aldric's vanguard ordered over the bridge past the scouts: it goes on until
// something new comes into view (the scouts, Morwen's host, Ravenholt), the
// bridge's conversation gives Aldric his quest, or the points run out, and
// each stop is told.
TEST_F(SampleWalk, TheVanguardWalksTheRoadOverTheBridgeAndEveryStopIsTold) {
    Main::TGame& game = StartSample();
    GameData::TScenario& s = *game.Scenario;
    TGroup* vanguard = s.FindGroupAt(6, 8, nullptr);
    ASSERT_NE(vanguard, nullptr);
    const TStop expected[] = {
        {8, 7, GameData::crSpotted, "Unit spotted!", ""},        // the scouts at the bridge
        {11, 8, GameData::crSpotted, "Unit spotted!", ""},       // Morwen's host
        {12, 8, GameData::crConversationStop, "", kQuestGiven},  // the bridge
        {13, 8, GameData::crSpotted, "Location spotted!", ""},   // Ravenholt
        {14, 7, GameData::crNoActionPoints, "Not enough action points!", ""},
    };
    for (const TStop& want : expected) {
        const TStop got = Order(game, *vanguard, 16, 8);
        EXPECT_EQ(got, want);
        // A spotted walk stops on the square from which it saw.
        if (want.Result == GameData::crSpotted) EXPECT_EQ(std::pair(got.SeenX, got.SeenY), std::pair(got.X, got.Y));
        else EXPECT_EQ(got.SeenX, -1) << got;
    }
    // Out of points it stays where it is, and says so again.
    EXPECT_FALSE(vanguard->CanStepAnywhere());
    EXPECT_EQ(Order(game, *vanguard, 16, 8), (TStop{14, 7, GameData::crNoActionPoints, "Not enough action points!", ""}));
    // The bridge's conversation is done: it has gone.
    EXPECT_EQ(s.Conversations.FindById(2), nullptr);
}

// A group without a hero stopped by the bridge hears why, each time it
// crosses, until a hero has taken the quest; then nothing stops it there.
TEST_F(SampleWalk, TheBridgeStopsAGroupWithoutAHeroWithAWordUntilAHeroCrosses) {
    Main::TGame& game = StartSample();
    GameData::TScenario& s = *game.Scenario;
    TGroup* patrol = s.FindGroupAt(3, 8, nullptr);
    TGroup* vanguard = s.FindGroupAt(6, 8, nullptr);
    ASSERT_NE(patrol, nullptr);
    ASSERT_NE(vanguard, nullptr);
    // Set down before the bridge with all it sees known (a script's move).
    auto setDown = [&](TGroup& group, int32_t x, int32_t y) {
        s.MoveMapObject(s.IndexOfMapObject(&group), int16_t(x * 40 + 20), int16_t(y * 40 + 20));
        s.RefreshSightOf(1);
        Settle(game);
    };
    setDown(*patrol, 11, 8);
    EXPECT_EQ(Order(game, *patrol, 12, 8), (TStop{12, 8, GameData::crConversationStop, "", kNoLord}));
    EXPECT_EQ(Order(game, *patrol, 10, 8), (TStop{10, 8, GameData::crDone, "", ""}));
    EXPECT_EQ(Order(game, *patrol, 12, 8), (TStop{12, 8, GameData::crConversationStop, "", kNoLord}));
    EXPECT_EQ(Order(game, *patrol, 10, 8), (TStop{10, 8, GameData::crDone, "", ""}));
    setDown(*vanguard, 11, 8);
    EXPECT_EQ(Order(game, *vanguard, 12, 8), (TStop{12, 8, GameData::crConversationStop, "", kQuestGiven}));
    EXPECT_EQ(Order(game, *vanguard, 11, 7), (TStop{11, 7, GameData::crDone, "", ""}));
    // Over the bridge's west square: nothing stops it now.
    EXPECT_EQ(Order(game, *patrol, 12, 8), (TStop{12, 8, GameData::crDone, "", ""}));
}

// A hero's crossing begun on the bridge's west square (where a script or a
// stop left the group) still gives the quest, on its east square.
TEST_F(SampleWalk, ACrossingBegunOnTheBridgeGivesTheQuest) {
    Main::TGame& game = StartSample();
    GameData::TScenario& s = *game.Scenario;
    TGroup* vanguard = s.FindGroupAt(6, 8, nullptr);
    ASSERT_NE(vanguard, nullptr);
    s.MoveMapObject(s.IndexOfMapObject(vanguard), int16_t(12 * 40 + 20), int16_t(8 * 40 + 20));
    s.RefreshSightOf(1);
    Settle(game);
    const TStop stop = Order(game, *vanguard, 15, 8);
    EXPECT_EQ(std::pair(stop.X, stop.Y), std::pair(13, 8)) << stop;
    EXPECT_EQ(stop.Page, kQuestGiven) << stop;
    EXPECT_EQ(s.Conversations.FindById(2), nullptr);
}

}  // namespace
