// Running conversations: which pages show and with whom, the answers as the
// scripts read them, the note lines, a page count that grows, the map
// refreshed after a page that changed it, delete-after-run, a talking group
// that a page removes, answers arriving as command 18 inside a page's loop
// (a computer side's from this machine), and the run abandoned by a lost
// connection or by quitting.
#include <gtest/gtest.h>

#include <memory>

#include "platform/System.h"
#include "platform/window/Window.h"
#include "tests/ui/game/CommandsFixture.h"
#include "world/Conversation.h"
#include "world/Decorations.h"

namespace {

using namespace gametest;
using GameData::TPlayerCommand;

// A conversation whose pages give scripted display texts: page sources are
// their numbers, and the script gets the conversation and the page.
struct TScriptedConversation : GameData::TConversation {
    std::function<AnsiString(TScriptedConversation& self, int32_t page)> script;
    AnsiString ProcessText(const AnsiString& source) override { return script(*this, std::stoi(source)); }
};

// What a shown page held, as the runner set it up.
struct TShown {
    AnsiString text, ownerName, leaderName;
    bool suppressed;
    int32_t countdown;
};

struct Conversations : CommandsFixture {
    void SetUp() override {
        CommandsFixture::SetUp();
        own->GetLeader()->Name = "Aldo";
        Main::ShowPageHook = [this](Main::TTalkDialog& dialog) {
            shown.push_back({dialog.Text, dialog.OwnerName, dialog.LeaderName, dialog.DrawingSuppressed,
                             dialog.AutoAnswerCountdown});
            EXPECT_EQ(game().TalkDialog, &dialog);
            if (duringPage) return duringPage(dialog);
            const int32_t answer = answers.empty() ? 1 : answers.front();
            if (!answers.empty()) answers.erase(answers.begin());
            return answer;
        };
    }
    void TearDown() override {
        Main::ShowPageHook = nullptr;
        CommandsFixture::TearDown();
    }
    // A conversation of the given pages for every side, owned by "Mira".
    TScriptedConversation* Add(uint32_t id, int32_t pages,
                               std::function<AnsiString(TScriptedConversation&, int32_t)> script) {
        auto c = std::make_unique<TScriptedConversation>();
        c->ID = id;
        c->TargetPlayers = 0xFFFF;
        c->OwnerName = "Mira";
        c->SetScenario(s);
        for (int32_t i = 0; i < pages; ++i) c->Pages.Add(std::to_string(i));
        c->script = std::move(script);
        TScriptedConversation* added = c.get();
        s->Conversations.Add(c.release());
        s->Conversations.Sort();
        return added;
    }
    // One follow-up with the queued conversations; its result.
    int32_t FollowUp() { return Execute(Command({3, 1})).Result; }
    const TStringList& Notes() { return side().ConversationNotes; }

    // The running program's loop, headless on a clock that moves 10 ms
    // whenever the loop idles: each update calls eachUpdate (bounded to
    // 5000 updates, then the program quits), then the game's and the
    // windows' update.
    void StartLoop(std::function<void(int32_t update)> eachUpdate) {
        platform::UseHeadlessWindows();
        platform::ResetInputState();
        platform::UseFakeClock(100000);
        platform::SetIdleHook([] { platform::AdvanceFakeClock(10); });
        Main::ShowPageHook = nullptr;
        app.Initialize(nullptr, "Ostrakand", "OSKConversationsTest", 0xA0, 100, nullptr,
                       [this, eachUpdate = std::move(eachUpdate)] {
                           ++loopUpdates;
                           eachUpdate(loopUpdates);
                           if (loopUpdates > 5000) app.Quit();
                           Main::UpdateFrame();
                       },
                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        app.StartFullScreen(-1, 0, 0, 800, 600);
        ASSERT_TRUE(app.Active);
    }
    void EndLoop() {
        app.DestroyWindow();
        platform::SetIdleHook(nullptr);
        platform::ResetInputState();
        platform::UseRealClock();
    }

    int32_t loopUpdates = 0;
    std::vector<TShown> shown;
    std::vector<int32_t> answers;
    // The page's modal loop, in place of the scripted answers.
    std::function<int32_t(Main::TTalkDialog&)> duringPage;
};

std::vector<std::string> Lines(const TStringList& list) {
    std::vector<std::string> lines;
    for (const AnsiString& line : list) lines.push_back(line);
    return lines;
}

TEST_F(Conversations, PagesShowWithTheirSpeakersAndBecomeNotesWithTheChosenAnswer) {
    const char* texts[] = {"", "<0>", "<1>", "<2>", "<0>The road is long.", "<1>Halt!",
                           "<2>Well? <CHOICE>Fight<ENDCHOICE><CHOICE>Flee<ENDCHOICE>", "<0>Plain words"};
    std::vector<int32_t> seenAnswers, running;
    TScriptedConversation* talk = Add(50, 8, [&](TScriptedConversation& self, int32_t page) {
        seenAnswers.push_back(self.ChosenAnswer);
        running.push_back(self.Running);
        return AnsiString(texts[page]);
    });
    answers = {1, 1, 2001, 2000};
    s->QueueConversation(talk);
    EXPECT_EQ(FollowUp(), 1);
    // The bare speaker marks and the empty page run but show nothing.
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].text, "<0>The road is long.");
    for (const TShown& page : shown) {
        EXPECT_EQ(page.ownerName, "Mira");
        EXPECT_EQ(page.leaderName, "Aldo");
        EXPECT_FALSE(page.suppressed);
        EXPECT_EQ(page.countdown, 1);
    }
    // Each page reads the answer of the last shown one: 1 is none, 2000 + k
    // is k + 1.
    EXPECT_EQ(seenAnswers, (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 0, 2}));
    EXPECT_EQ(talk->ChosenAnswer, 1);
    EXPECT_EQ(running, std::vector<int32_t>(8, 1));
    EXPECT_EQ(talk->Running, 0);
    EXPECT_EQ(Lines(Notes()),
              (std::vector<std::string>{"The road is long.", "Mira: Halt!", "Aldo: Well?\nFlee", "Plain words"}));
    EXPECT_EQ(s->Conversations.FindById(50), talk);  // kept: no delete flag
}

TEST_F(Conversations, APageClosedWithoutAnAnswerCountsAsDismissed) {
    std::vector<int32_t> seen;
    TScriptedConversation* talk = Add(62, 2, [&](TScriptedConversation& self, int32_t) {
        seen.push_back(self.ChosenAnswer);
        return AnsiString("<0>Go? <CHOICE>Yes<ENDCHOICE>");
    });
    answers = {2000, 0};
    s->QueueConversation(talk);
    EXPECT_EQ(FollowUp(), 1);
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(talk->ChosenAnswer, 0);
    EXPECT_EQ(Lines(Notes()), (std::vector<std::string>{"Go?\nYes", "Go? "}));
}

TEST_F(Conversations, AnotherSidesPageIsNotDrawnHereAndTheGrouplessLeaderHasNoName) {
    s->PlayerOnTurn = 2;
    TScriptedConversation* talk = Add(51, 1, [](auto&, int32_t) { return AnsiString("<2>Who goes there?"); });
    s->QueueConversation(talk);
    EXPECT_EQ(FollowUp(), 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].suppressed);
    EXPECT_EQ(shown[0].leaderName, "");
    EXPECT_EQ(Lines(s->Players[2]->ConversationNotes), std::vector<std::string>{": Who goes there?"});
}

TEST_F(Conversations, NotesKeepOnlyTheChosenAnswerAndRefuseBrokenMarkup) {
    struct Case {
        const char* text;
        int32_t answer;
        const char* note;   // null when it raises
        const char* error;
    };
    const Case cases[] = {
        // The chosen answer and the text after the answers each begin a
        // line, as on the page; blanks between the answers make none.
        {"<1>Pick: <CHOICE>one<ENDCHOICE> <CHOICE>two<ENDCHOICE>!", 2, "Pick:\ntwo\n!", nullptr},
        {"<1>Pick:\n<CHOICE>one<ENDCHOICE><CHOICE>two<ENDCHOICE>", 1, "Pick:\none", nullptr},
        {"<1>Pick: <CHOICE>one<ENDCHOICE><CHOICE>two<ENDCHOICE>!", 0, "Pick:\n!", nullptr},
        {"<1>Pick: <CHOICE>one<ENDCHOICE><CHOICE>two<ENDCHOICE>!", 3, "Pick:\n!", nullptr},
        {"<CHOICE>one<ENDCHOICE>", 1, "one", nullptr},
        {"Mira: <1>Hello <2>there", 0, "Mira: Hello there", nullptr},
        {"", 0, "", nullptr},
        {"<CHOICE>never closed", 1, nullptr, "AddTextToNotes: <ENDCHOIE> not found!"},
        {"<choice>a<endchoice>", 1, nullptr, "AddTextToNotes: Unknown command!"},
        {"1 < 2", 0, nullptr, "AddTextToNotes: Unknown command!"},
        {"<3>", 0, nullptr, "AddTextToNotes: Unknown command!"},
    };
    for (const Case& c : cases) {
        side().ConversationNotes.Clear();
        if (c.note) {
            game().AddTextToNotes(c.text, c.answer);
            EXPECT_EQ(Lines(Notes()), std::vector<std::string>{c.note}) << c.text;
        } else {
            try {
                game().AddTextToNotes(c.text, c.answer);
                ADD_FAILURE() << c.text;
            } catch (const Exception& e) {
                EXPECT_STREQ(e.what(), c.error) << c.text;
            }
            EXPECT_EQ(Notes().Count(), 0) << c.text;
        }
    }
}

TEST_F(Conversations, BrokenMarkupOfAShownPageLeavesTheUpdate) {
    TScriptedConversation* talk = Add(52, 1, [](auto&, int32_t) { return AnsiString("<0>A <B>bold</B> claim"); });
    s->QueueConversation(talk);
    side().PostCommand(false, Command({3, 1}));
    EXPECT_THROW(game().ProcessPlayerCommand(), Exception);
    EXPECT_EQ(game().CommandDepth, 0);
}

TEST_F(Conversations, APageThatAddsPagesRunsThemAndDeleteAfterRunRemovesTheConversation) {
    TScriptedConversation* talk = Add(53, 1, [](TScriptedConversation& self, int32_t page) {
        if (page < 3) self.Pages.Add(std::to_string(page + 1));
        return AnsiString("<0>Page " + std::to_string(page));
    });
    talk->DeleteFlag = 1;
    int32_t later = 0;
    TScriptedConversation* other = Add(54, 1, [&](auto&, int32_t) {
        ++later;
        return AnsiString();
    });
    s->QueueConversation(talk);
    s->QueueConversation(other);
    EXPECT_EQ(FollowUp(), 1);
    EXPECT_EQ(shown.size(), 4u);
    EXPECT_EQ(later, 1);
    EXPECT_EQ(s->Conversations.FindById(53), nullptr);
    EXPECT_EQ(s->Conversations.FindById(54), other);
    EXPECT_EQ(s->QueuedConversationCount(), 0);
}

TEST_F(Conversations, APageThatChangedTheMapRefreshesItBeforeTheNext) {
    // Page 0 places a group, which the occupancy knows at once, and sets
    // the selected one down elsewhere without saying so; page 1 says it
    // changed the map: only then do the occupancy and the selected group's
    // move range know where that one stands.
    std::vector<bool> placed, occupied, inRange;
    TScriptedConversation* talk = Add(55, 3, [&](TScriptedConversation& self, int32_t page) {
        placed.push_back(s->MapLayers().GroupAt(4, 2) != nullptr);
        occupied.push_back(s->MapLayers().GroupAt(12, 12) != nullptr);
        inRange.push_back(s->IsInRange(12, 12));
        if (page == 0) {
            AddGroup(0, 4, 2, 1);
            own->X = own->Y = 12 * 40 + 20;
        }
        self.MapChanged = page == 1;
        return AnsiString();
    });
    s->ComputeMoveRange(own->SquareX(), own->SquareY(), *own);
    s->QueueConversation(talk);
    FollowUp();
    EXPECT_EQ(placed, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(occupied, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(inRange, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(talk->MapChanged, 0);  // each page starts clear
}

TEST_F(Conversations, APageThatRemovesTheTalkingGroupLeavesTheNextWithoutItsLeader) {
    const uint32_t groupId = own->ID;
    TScriptedConversation* talk = Add(56, 3, [&](TScriptedConversation&, int32_t page) {
        if (page == 0) {
            // The page takes the group's units one by one; the last takes
            // the group.
            while (auto* group = s->FindGroupById(groupId)) s->RemoveUnit(group->GetLeader(), true, true);
        }
        return AnsiString("<2>Anyone?");
    });
    s->QueueConversation(talk);
    EXPECT_EQ(FollowUp(), 1);
    ASSERT_EQ(shown.size(), 3u);
    for (const TShown& page : shown) EXPECT_EQ(page.leaderName, "");
    EXPECT_EQ(talk->GetGroup(), nullptr);
}

TEST_F(Conversations, AnAnswerArrivesAsCommandEighteenInsideThePagesLoop) {
    struct Case {
        const char* what;
        std::vector<int32_t> posted;  // answers posted, one per update
        int32_t result;               // 0: the page still waits
    };
    const Case cases[] = {
        {"a choice", {2001}, 2001},
        {"a dismissal of a page with choices waits", {1, 2000}, 2000},
        {"no such choice", {2002, 1999, -1, 0}, 0},
    };
    for (const Case& c : cases) {
        shown.clear();
        int32_t result = 0;
        TScriptedConversation* talk = Add(57, 1, [](auto&, int32_t) {
            return AnsiString("<1>Which? <CHOICE>A<ENDCHOICE><CHOICE>B<ENDCHOICE>");
        });
        duringPage = [&](Main::TTalkDialog& dialog) {
            DXWin::TAlive alive(&dialog);
            for (int32_t answer : c.posted) {
                // As a click does: to the side on turn, for every machine.
                side().PostCommand(true, Command({18, answer}));
                game().Update();
                if (dialog.Answered) break;
            }
            result = dialog.Answered ? dialog.ModalResult : 0;
            // A page still waiting is ended here, as quitting would.
            if (!dialog.Answered) DXApp::Application->Quitting = true;
            return dialog.ModalResult;
        };
        s->QueueConversation(talk);
        side().PostCommand(false, Command({3, 1}));
        game().ProcessPlayerCommand();
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(shown.size(), 1u) << c.what;
        EXPECT_EQ(talk->Running, 0) << c.what;
        EXPECT_EQ(game().TalkDialog, nullptr) << c.what;
        // Quitting returns at once: no note, no result.
        EXPECT_EQ(Notes().Count(), c.result ? 1 : 0) << c.what;
        EXPECT_EQ(side().GetResult(), c.result ? 1 : 0) << c.what;
        DXApp::Application->Quitting = false;
        side().ConversationNotes.Clear();
        s->Conversations.List.Remove(talk);
    }
}

// An animation that plays until the test finishes it.
struct THeldAnimation : GameData::TAnimation {
    using TAnimation::TAnimation;
    void Update() override {}
};

TEST_F(Conversations, InTheApplicationsLoopPagesWaitForTheirAnimationsAndTheirAnswers) {
    // The running program; the player's click arrives as command 18.
    int32_t answers = 0;
    GameData::TAnimation* animation = nullptr;
    StartLoop([&](int32_t update) {
        // The animation a page started plays for 20 updates.
        if (update == 20 && animation) animation->Finished = 1;
        // The answer to page 1 comes while page 0's animation still plays
        // (as from a faster machine), page 2's once the page shows.
        if ((update == 5 && animation) ||
            (answers == 1 && game().TalkDialog && !game().TalkDialog->Answered && !side().HasCommand())) {
            side().PostCommand(true, Command({18, 1}));
            ++answers;
        }
    });
    const int32_t& updates = loopUpdates;
    std::vector<int32_t> startedAt;
    TScriptedConversation* talk = Add(60, 3, [&](TScriptedConversation&, int32_t page) {
        startedAt.push_back(updates);
        if (page == 0) {
            animation = new THeldAnimation(s);
            s->AddMapObject(animation);
            s->NoAnimationRunning = 0;
            return AnsiString();
        }
        return AnsiString("<0>Go on?");
    });
    s->QueueConversation(talk);
    side().PostCommand(false, Command({3, 1}));
    game().ProcessPlayerCommand();
    ASSERT_EQ(startedAt.size(), 3u);
    // Page 1 only once the animation was gone, answered by the answer that
    // waited for it; page 2 after that answer.
    EXPECT_GE(startedAt[1], 20);
    EXPECT_GT(startedAt[2], startedAt[1]);
    EXPECT_LT(updates, 5000);
    EXPECT_EQ(answers, 2);
    EXPECT_EQ(s->NoAnimationRunning, 1);
    EXPECT_EQ(Lines(Notes()), (std::vector<std::string>{"Go on?", "Go on?"}));
    EXPECT_EQ(side().GetResult(), 1);
    EXPECT_EQ(game().TalkDialog, nullptr);
    EndLoop();
}

TEST_F(Conversations, AnAnimationThatNeverEndsHoldsThePageForTenSecondsAtMost) {
    // As a scenario's PLAYANIMATION with a start delay of years: the next
    // page comes after 1000 updates, and the animation plays on; in the
    // application's loop and in a headless driver's steps alike.
    for (const bool looped : {false, true}) {
        SCOPED_TRACE(looped ? "looped" : "headless");
        if (looped) StartLoop([&](int32_t) {});
        std::vector<uint64_t> startedAt;
        GameData::TAnimation* animation = nullptr;
        TScriptedConversation* talk = Add(62, 2, [&](TScriptedConversation&, int32_t page) {
            startedAt.push_back(uint64_t(app.UpdateCount));
            if (page == 0) {
                animation = new THeldAnimation(s);
                s->AddMapObject(animation);
                s->NoAnimationRunning = 0;
            }
            return AnsiString();
        });
        s->QueueConversation(talk);
        side().PostCommand(false, Command({3, 1}));
        game().ProcessPlayerCommand();
        ASSERT_EQ(startedAt.size(), 2u);
        EXPECT_GE(startedAt[1] - startedAt[0], 1000u);
        EXPECT_LE(startedAt[1] - startedAt[0], 1010u);
        EXPECT_EQ(talk->Running, 0);
        EXPECT_EQ(side().GetResult(), 1);
        EXPECT_GE(s->IndexOfMapObject(animation), 0);
        EXPECT_EQ(s->NoAnimationRunning, 0);
        if (looped) EndLoop();
        s->RemoveMapObject(animation, true);
        s->NoAnimationRunning = 1;
        s->Conversations.List.Remove(talk);
    }
}

TEST_F(Conversations, QuittingWithAPageOpenEndsTheConversationAndItsCommand) {
    StartLoop([&](int32_t update) {
        if (game().TalkDialog && update > 3) app.Quit();
    });
    int32_t pages = 0;
    TScriptedConversation* talk = Add(61, 2, [&](auto&, int32_t) {
        ++pages;
        return AnsiString("<0>Stay a while?");
    });
    s->QueueConversation(talk);
    side().SetResult(0);
    side().PostCommand(false, Command({3, 1}));
    game().ProcessPlayerCommand();
    EXPECT_TRUE(app.Quitting);
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(talk->Running, 0);
    EXPECT_EQ(Notes().Count(), 0);
    EXPECT_EQ(side().GetResult(), 0);
    EXPECT_EQ(game().TalkDialog, nullptr);
    EXPECT_LT(loopUpdates, 5000);
    // The page is gone once it has rolled up.
    app.ElapsedTime += 10000;
    Main::WindowSystem->Update();
    EXPECT_EQ(Main::WindowSystem->WindowCount(), baseWindows + 7);
    EndLoop();
}

TEST_F(Conversations, AComputerSidesPageIsAnsweredFromThisMachineByCommand) {
    s->PlayerOnTurn = 1;
    TScriptedConversation* talk = Add(58, 2, [](auto&, int32_t page) {
        return AnsiString(page == 0 ? "<0>News." : "<0>Choose <CHOICE>a<ENDCHOICE><CHOICE>b<ENDCHOICE>");
    });
    std::vector<int32_t> updates, posted;
    duringPage = [&](Main::TTalkDialog& dialog) {
        int32_t n = 0;
        while (!dialog.Answered && n < 10) {
            ++n;
            // The update loop: the game's step, then the windows'.
            game().Update();
            dialog.Update();
            if (side().HasCommand()) {
                TPlayerCommand command = side().TakeCommand();
                posted.push_back(command.Words[1]);
                EXPECT_EQ(command.Kind(), GameData::pckAnswer);
                side().PostCommand(false, command);
            }
        }
        updates.push_back(n);
        return dialog.ModalResult;
    };
    s->QueueConversation(talk);
    EXPECT_EQ(FollowUp(), 1);
    // Posted at the second update of each page, executed at the third.
    EXPECT_EQ(updates, (std::vector<int32_t>{3, 3}));
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0], 1);
    EXPECT_TRUE(posted[1] == 2000 || posted[1] == 2001) << posted[1];
    EXPECT_EQ(talk->ChosenAnswer, posted[1] - 1999);
}

TEST_F(Conversations, ALostConnectionEndsTheWaitingPageAndTheGameAtTheOutermostCommand) {
    int32_t pagesRun = 0;
    TScriptedConversation* talk = Add(59, 3, [&](auto&, int32_t) {
        ++pagesRun;
        return AnsiString("<0>Wait.");
    });
    duringPage = [&](Main::TTalkDialog& dialog) {
        s->ConnectionLost = 1;
        side().PostCommand(false, Command({5, 3, 3}));
        game().Update();
        // Nothing is executed inside; the page is answered with 1.
        EXPECT_TRUE(side().HasCommand());
        EXPECT_TRUE(dialog.Answered);
        EXPECT_NE(game().Scenario, nullptr);
        return dialog.ModalResult;
    };
    s->QueueConversation(talk);
    side().PostCommand(false, Command({3, 1}));
    game().ProcessPlayerCommand();
    EXPECT_EQ(pagesRun, 1);
    EXPECT_EQ(talk->Running, 0);
    EXPECT_EQ(Notes().Count(), 0);
    ASSERT_NE(game().Scenario, nullptr);
    game().ProcessPlayerCommand();
    EXPECT_EQ(game().Scenario, nullptr);
    EXPECT_EQ(game().Active, 0);
}

TEST_F(Conversations, AFightLeftByALostConnectionOrByQuittingEndsItsCommandAtOnce) {
    for (const bool quit : {false, true}) {
        if (!game().Scenario) BuildScenario();
        fight->duringExecute = [&] {
            if (quit) DXApp::Application->Quitting = true;
            else s->ConnectionLost = 1;
            game().Update();
        };
        calls.clear();
        side().PostCommand(false, Command({2, int32_t(enemy->ID)}));
        game().ProcessPlayerCommand();
        // A lost connection also ends the fight's wait for a decision.
        TCalls expected{Call("StartGroupFight", {int32_t(own->ID), int32_t(enemy->ID)}), "Execute"};
        if (!quit) expected.push_back("AbandonWait");
        EXPECT_EQ(calls, expected);
        ASSERT_NE(game().Scenario, nullptr);
        EXPECT_FALSE(side().HasCommand());  // no follow-up
        DXApp::Application->Quitting = false;
        game().ProcessPlayerCommand();
        EXPECT_EQ(game().Scenario == nullptr, !quit);
    }
}

TEST_F(Conversations, AWinnerFoundInsideAFightEndsTheScenarioAfterIt) {
    fight->duringExecute = [&] {
        s->GlobalVariables[1] = 0;
        side().PostCommand(false, Command({3, 1}));
        game().Update();
        EXPECT_NE(game().Scenario, nullptr);
    };
    side().PostCommand(false, Command({2, int32_t(enemy->ID)}));
    game().ProcessPlayerCommand();
    ASSERT_NE(game().Scenario, nullptr);
    game().ProcessPlayerCommand();
    EXPECT_EQ(game().Scenario, nullptr);
    EXPECT_EQ(game().LastWinner, 1);
}

}  // namespace
