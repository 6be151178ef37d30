// The sample scenario's first turn, headless: the game starts side 1's turn 1
// and its greeting reaches the talk dialog, then the reply to the answer the
// player gives.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/DXApp/DXApp.h"
#include "engine/Data/DataPath.h"
#include "engine/Data2/Data2.h"
#include "tests/ui/game/SampleFixture.h"
#include "ui/game/Game.h"
#include "ui/game/TalkDialog.h"
#include "world/Player.h"
#include "world/Scenario.h"

namespace {

struct SampleTalk : gametest::SampleFixture {
    void TearDown() override {
        Main::ShowPageHook = nullptr;
        SampleFixture::TearDown();
    }
    Main::TGame& StartSample() { return StartSampleGame(); }

};

TEST_F(SampleTalk, SideOnesFirstTurnBringsTheGreetingAndTheReplyToEachAnswer) {
    const std::string greeting =
        "<1>Highmoor still stands, and the scouts say Morwen waits beyond the Cold River.\nHow do we begin?"
        "<CHOICE>Open the treasury and hire what swords we can.<ENDCHOICE>"
        "<CHOICE>Send scouts into the northern woods first.<ENDCHOICE>";
    struct Case {
        int32_t Answer;  // as the dialog gives it: 2000 + the answer's index
        std::string Reply;
    };
    const Case cases[] = {
        {2000, "<1>Two hundred crowns from the treasury: 800 in all. Spend them well."},
        {2001, "<1>The scouts mark the wolves' woods on the map. Clear them, and the north road is ours."},
    };
    for (const Case& c : cases) {
        Main::TGame& game = StartSample();
        std::vector<std::string> shown, speakers;
        Main::ShowPageHook = [&](Main::TTalkDialog& dialog) {
            shown.push_back(dialog.Text);
            speakers.push_back(dialog.OwnerName);
            return shown.size() == 1 ? c.Answer : 1;
        };
        game.StartTurn();
        game.RunPendingConversations();
        ASSERT_EQ(shown.size(), 2u) << c.Answer;
        EXPECT_EQ(shown[0], greeting);
        EXPECT_EQ(shown[1], c.Reply);
        EXPECT_EQ(speakers, (std::vector<std::string>{"Aldric", "Aldric"}));
        // Both pages are in the side's notes, the first with its answer.
        EXPECT_EQ(game.Scenario->Players[1]->ConversationNotes.Count(), 2);
    }
}

}  // namespace
