// Conversation pages and fights of a network game, with the other machine
// on the loopback address: a remote side's page closes with the answer that
// machine sends, a computer side's page is answered from here and the answer
// goes to the other machine, and a connection lost while a page or a fight
// waits ends the game at the outermost command.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "tests/ui/game/NetworkStandIns.h"
#include "tests/ui/game/ShutdownNet.h"
#include "tests/world/Builder/ScenarioBuilder.h"
#include "ui/game/Game.h"
#include "ui/game/TalkDialog.h"
#include "world/Conversation.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/WorldLock.h"

namespace {

using namespace GameData;

// Gives up after a minute.
bool UpdateUntil(const std::function<bool()>& condition, const std::function<void()>& update = Main::UpdateFrame) {
    return networktest::UpdateUntilEnd(condition, update, std::chrono::steady_clock::now() + std::chrono::minutes(1));
}

using networktest::PageUpdate;
using networktest::TFixedConversation;

struct NetworkPages : testing::Test {
    void SetUp() override {
        Main::WindowSystem = new DXWin::TDXWindowSystem;
        Main::CreateGame();
    }
    void TearDown() override {
        Main::ShowPageHook = nullptr;
        {
            TWorldGuard hold;
            Main::FreeGame();
        }
        Main::FreeWindowSystem();
    }
    // Side 0 here, side 1 on the other machine or a computer; side 1 on
    // turn, its conversation of pages of the text queued.
    TScenario& Start(bool remote, const char* text, int32_t pages) {
        auto scenario = (remote ? testworld::TScenarioBuilder().Human().Remote()
                                : testworld::TScenarioBuilder().Human().Computer())
                            .Build();
        scenario->LocalNetworkPlayer = network.HostPlayer();
        scenario->Players[0]->NetworkPlayer = network.HostPlayer();
        scenario->Players[1]->NetworkPlayer = remote ? network.RemotePlayer() : network.HostPlayer();
        Main::Game->Scenario = std::move(scenario);
        Main::Game->GameType = Main::gtNetworkPlayer;
        Main::Game->Activate();
        TScenario& s = *Main::Game->Scenario;
        Main::Game->MapWindow->SetScenario(&s);
        s.Turn = 1;
        s.PlayerOnTurn = 1;
        s.ViewingPlayer = s.Players[0];
        // The other machine's side waits for the result of its last command.
        s.Players[1]->SetResult(crDone);
        for (int i = 0; i < 2; ++i) s.GlobalVariables[i] = 1;
        auto talk = std::make_unique<TFixedConversation>();
        talk->ID = 70;
        talk->text = text;
        for (int32_t i = 0; i < pages; ++i) talk->Pages.Add("page");
        conversation = talk.get();
        s.Conversations.Add(talk.release());
        s.Conversations.Sort();
        s.QueueConversation(conversation);
        return s;
    }

    shutdowntest::TLoopbackGame network;
    TFixedConversation* conversation = nullptr;
};

TEST_F(NetworkPages, ARemoteSidesPageClosesWithTheAnswerItsMachineSends) {
    TScenario& s = Start(true, "<0>Terms? <CHOICE>Accept<ENDCHOICE><CHOICE>Refuse<ENDCHOICE>", 1);
    {
        TWorldGuard hold;
        s.Players[1]->BeginTurn();
    }
    bool answered = false;
    Main::ShowPageHook = [&](Main::TTalkDialog& dialog) {
        EXPECT_TRUE(dialog.DrawingSuppressed);
        // Nothing here answers a remote side's page: the other machine does.
        network.SendFromRemote(1, TPlayerCommand(pckAnswer, 2001));
        answered = UpdateUntil([&] { return dialog.Answered; }, PageUpdate(dialog));
        return dialog.ModalResult;
    };
    network.SendFromRemote(0, TPlayerCommand(pckFollowUp, crDone));
    ASSERT_TRUE(UpdateUntil([&] { return conversation->ChosenAnswer != 0; }));
    EXPECT_TRUE(answered);
    EXPECT_EQ(conversation->ChosenAnswer, 2);
    TWorldGuard hold;
    EXPECT_EQ(s.Players[1]->ConversationNotes.Count(), 1);
    EXPECT_EQ(s.Players[1]->ConversationNotes[0], "Terms?\nRefuse");
}

TEST_F(NetworkPages, AComputerSidesPageIsAnsweredHereAndTheAnswerGoesToTheOtherMachine) {
    TScenario& s = Start(false, "<0>Terms? <CHOICE>Accept<ENDCHOICE><CHOICE>Refuse<ENDCHOICE>", 1);
    int32_t result = 0, updates = 0;
    Main::ShowPageHook = [&](Main::TTalkDialog& dialog) {
        // The loop's update: the game's step, then the windows'.
        EXPECT_TRUE(UpdateUntil([&] { return dialog.Answered; }, PageUpdate(dialog, &updates)));
        result = dialog.ModalResult;
        return result;
    };
    {
        TWorldGuard hold;
        // The side's own first follow-up, as its thread posts it.
        s.Players[1]->PostCommand(true, TPlayerCommand(pckFollowUp, crDone));
        Main::Game->ProcessPlayerCommand();
    }
    EXPECT_TRUE(result == 2000 || result == 2001) << result;
    EXPECT_EQ(updates, 3);
    EXPECT_EQ(conversation->ChosenAnswer, result - 1999);
    // The other machine hears the follow-up, then the same answer: there the
    // side is remote and its page closes on this command.
    const auto sent = network.ReceiveOnRemote(2);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], std::make_pair(0, TPlayerCommand(pckFollowUp, crDone)));
    EXPECT_EQ(sent[1], std::make_pair(1, TPlayerCommand(pckAnswer, result)));
}

TEST_F(NetworkPages, AConnectionLostWhileAPageWaitsEndsTheGameAfterThePage) {
    TScenario& s = Start(true, "<0>Well?", 3);
    {
        TWorldGuard hold;
        s.Players[1]->BeginTurn();
    }
    int32_t pages = 0;
    Main::ShowPageHook = [&](Main::TTalkDialog& dialog) {
        ++pages;
        network.RemoteLeaves();
        // The lost connection closes the page as dismissed; the scenario
        // stays while the page's command runs.
        EXPECT_TRUE(UpdateUntil([&] { return dialog.Answered; }, PageUpdate(dialog)));
        EXPECT_EQ(dialog.ModalResult, 1);
        EXPECT_NE(Main::Game->Scenario, nullptr);
        return dialog.ModalResult;
    };
    network.SendFromRemote(0, TPlayerCommand(pckFollowUp, crDone));
    ASSERT_TRUE(UpdateUntil([&] { return !Main::Game->Scenario; }));
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(Main::Game->Active, 0);
}

TEST_F(NetworkPages, AConnectionLostWhileAFightWaitsForADecisionEndsTheGameAfterTheFight) {
    TScenario& s = Start(true, "", 0);
    auto* fight = new networktest::TWaitingFight([](const auto& condition) { return UpdateUntil(condition); });
    delete Main::Game->FightWindow;
    Main::Game->FightWindow = fight;
    fight->duringWait = [&] { network.RemoteLeaves(); };
    uint32_t attacker = 0, target = 0;
    {
        TWorldGuard hold;
        for (int owner = 1; owner >= 0; --owner) {
            auto* group = new TGroup(&s);
            group->Owner = uint8_t(owner);
            s.AddMapObject(group);
            (owner == 1 ? attacker : target) = group->ID;
        }
        s.Players[1]->BeginTurn();
    }
    network.SendFromRemote(0, TPlayerCommand(pckSelect, int32_t(attacker)));
    network.SendFromRemote(1, TPlayerCommand(pckFightGroup, int32_t(target)));
    ASSERT_TRUE(UpdateUntil([&] { return !Main::Game->Scenario; }));
    EXPECT_TRUE(fight->waited);
    EXPECT_EQ(Main::Game->Active, 0);
}

}  // namespace
