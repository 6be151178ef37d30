// The ends of a game as a window drives them, on the sample data in the
// program's own loop, headless. The player starts from the main menu with a
// click (New, or Load with the campaign's third mission-start save), closes
// the book with Esc (the transfer takes the required units alone), clicks
// every page once it has unrolled, cuts the videos short, and lets the credits run out or ends
// them with Esc; the end is brought on at side 1's first turn (Morwen or
// Aldric leaves the map, or the other houses of a network game's skirmish
// do). After each end the main menu stands alone on the screen and answers
// the player's click on Exit, New or Load.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/Data2/Data2.h"
#include "tests/ui/game/SampleFixture.h"
#include "tests/ui/game/ShutdownNet.h"
#include "tests/ui/game/WindowInput.h"
#include "ui/frontend/Credits.h"
#include "ui/frontend/FrontEnd.h"
#include "ui/game/Books.h"
#include "world/City.h"
#include "world/Group.h"
#include "world/Transfer.h"
#include "world/Unit.h"
#include "world/WorldLock.h"

namespace {

using namespace gametest;
using GameData::TPlayer;
using GameData::TScenario;
using Clock = std::chrono::steady_clock;

// How the game begins.
enum class TStart {
    New,              // the main page's New
    MissionThree,     // the load page's mission-start save of the third mission
    NetworkSkirmish,  // the skirmish as the host of a network game, with a joiner on side 2
};
// What leaves the map at side 1's first turn.
enum class TEnding {
    Morwen,       // the last mission is won
    Aldric,       // the mission is lost
    OtherHouses,  // every unit of sides 2 and 3: side 1 holds the fords
};
// The player's click on the main menu after the end.
enum class TAfter { Exit, New, Load };

struct TCase {
    TStart start;
    TEnding ending;
    bool escapeCredits;  // else they run out
    TAfter after;
    int32_t winner;
};

// Aldric's hero ID in every mission.
constexpr uint32_t kAldric = 500;
// Updates the menu has to answer a click (it answers the next one).
constexpr int32_t kMenuPatience = 1000;

template <class T>
T* VisibleWindow() {
    DXWin::TDXWindowSystem* system = Main::WindowSystem;
    for (int32_t i = 0; system && i < system->WindowCount(); ++i)
        if (auto* w = dynamic_cast<T*>(system->WindowAtIndex(i)); w && w->IsVisible()) return w;
    return nullptr;
}

int32_t TalkPagesLeft() {
    int32_t pages = 0;
    for (int32_t i = 0; i < Main::WindowSystem->WindowCount(); ++i)
        if (dynamic_cast<Main::TTalkDialog*>(Main::WindowSystem->WindowAtIndex(i))) ++pages;
    return pages;
}

struct GameEnd : SampleFixture {
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        SampleFixture::SetUp();
        char folder[] = "/tmp/ost-game-end-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        saveFolder = folder;
        Data2::SaveDirectory = saveFolder + "/";
        GameData::GameSettings.MovementSpeed = 4;
        TPlayer::PollMs = 1;
        platform::UseFakeClock(100000);
        new Main::TMainMenu(Main::WindowSystem);
        new Main::TLoadingScreen(Main::WindowSystem);
        new Main::TVideoWindow(Main::WindowSystem);
        Main::CreateGame();
        // The third mission's transfer takes the required units (Aldric).
        game().ShowTransferWindow = [] {};
        Main::TurnStartHook = [this](Main::TGame& game) { TurnStarted(game); };
        platform::SetMessageBoxHook([this](const AnsiString& text, const AnsiString&, UINT) {
            messages += std::string(text.c_str()) + "\n";
            return IDOK;
        });
    }
    void TearDown() override {
        if (Main::Game && Main::Game->Scenario)
            for (TPlayer* p : Main::Game->Scenario->Players) p->StopThread();
        Main::TurnStartHook = nullptr;
        platform::SetMessageBoxHook(nullptr);
        TPlayer::PollMs = 10;
        loop.reset();
        SampleFixture::TearDown();
        platform::UseRealClock();
        std::filesystem::remove_all(saveFolder);
    }

    Main::TGame& game() { return *Main::Game; }
    Main::TMainMenu& menu() { return *Main::MainMenu; }

    // The third mission's start as the campaign's chain saves it: side 1's
    // units of the second mission (Aldric among them) in the transfer.
    void SaveThirdMissionStart() {
        Main::TGame& g = game();
        const Data2::TGlobalData& data = *Data2::GlobalData;
        g.LoadScenario(data.MissionFiles[1], 2);
        g.Transfer.Clear();
        g.Transfer.CollectUnits(*g.Scenario, 1);
        g.LoadScenario(data.MissionFiles[2], 3);
        g.SaveMissionStart();
        g.FreeScenario();
        g.Transfer.Clear();
    }

    // The host's side of a network game as the lobby starts it: side 1 its
    // player's, side 2 the joiner's, the other sides the host's computer's.
    void StartNetworkGame() {
        GameData::TWorldGuard hold;
        menu().HideMenu();
        Main::TGame& g = game();
        g.LoadScenario("skirmish.scn", 1);
        g.Scenario->PruneSpellsByLevel();
        Main::TGameParams params;
        params.GameType = Main::gtNetworkPlayer;
        params.LocalNetworkPlayer = network->HostPlayer();
        for (Main::TPlayerParams& side : params.Players) {
            side.Controller = GameData::pcComputer;
            side.NetworkPlayer = network->HostPlayer();
        }
        params.Players[1].Controller = GameData::pcLocalHuman;
        params.Players[2].Controller = GameData::pcRemoteHuman;
        params.Players[2].NetworkPlayer = network->RemotePlayer();
        g.StartGame(params);
        g.Activate();
    }

    // At side 1's first turn the case's end is brought on.
    void TurnStarted(Main::TGame& g) {
        TScenario& s = *g.Scenario;
        if (ended || s.PlayerOnTurn != 1) return;
        ended = true;
        std::vector<GameData::TUnit*> leaving;
        for (GameData::TUnit* unit : s.Units.List) {
            const GameData::TGroup* group = unit->GetGroup();
            const GameData::TCity* city = unit->GetCity();
            const int32_t owner = group ? group->Owner : city ? city->Owner : -1;
            switch (current.ending) {
            case TEnding::Morwen: if (unit->Name == "Morwen") leaving.push_back(unit); break;
            case TEnding::Aldric: if (unit->ID == kAldric) leaving.push_back(unit); break;
            case TEnding::OtherHouses: if (owner == 2 || owner == 3) leaving.push_back(unit); break;
            }
        }
        EXPECT_FALSE(leaving.empty());
        for (GameData::TUnit* unit : leaving) s.RemoveUnit(unit, true, true);
    }

    // A click on the load page's row of the save, then on OK.
    void LoadSave(const char* name) {
        const Data::TObjectList<Main::TSaveGame>& saves = menu().Saves();
        for (int32_t row = 0; row < saves.Count(); ++row) {
            if (saves[row]->FileName != name) continue;
            const DXWin::TDXListBox& list = *menu().LoadPage.List;
            const RECT r = list.GetScreenRect();
            const int32_t y = r.top + (row - list.TopRow) * list.RowHeight + list.RowHeight / 2;
            loop->Click(r.left + 20, y);
            loop->Click(*menu().LoadPage.Ok);
            return;
        }
        Fail(std::string(name) + " is not on the load page");
    }

    // What the player saw, each once in a row, with the update it came at.
    void See(const std::string& what) {
        if (!seen.empty() && seen.back().second == what) return;
        seen.emplace_back(app.UpdateCount, what);
    }
    std::string Seen() const {
        std::string text;
        for (const auto& [update, what] : seen) text += std::to_string(update) + " " + what + "\n";
        return text;
    }

    void Fail(const std::string& why) {
        if (failure.empty()) failure = why;
        loop->App().Quit();
    }

    // The player, at the start of each update: what stands in front is
    // answered, then the menu is worked as the case says.
    void Step() {
        if (Clock::now() > deadline) return Fail("no end within the time at stage " + std::to_string(stage));
        // While the loading screen shows, its job has the game: the player waits.
        if (Main::LoadingScreen && Main::LoadingScreen->IsVisible()) return;
        if (rest > 0) {
            --rest;
            return;
        }
        Main::TGame& g = game();
        // What the player clicks after the end: has it answered?
        if (stage == kAfterClick) {
            const bool answered =
                current.after == TAfter::New ? g.Scenario && g.Mission == 1 && (VisibleWindow<Main::TScenarioBookWindow>() || g.Active)
                : current.after == TAfter::Load ? g.Scenario && g.Mission == 3
                                                : false;
            if (answered) {
                stage = kDone;
                loop->App().Quit();
                return;
            }
            if (++afterUpdates > kMenuPatience) return Fail("the main menu did not answer the click after the end");
        }
        rest = 10;
        if (VisibleWindow<Main::TCreditsWindow>()) {
            See("credits");
            creditsShown = true;
            if (current.escapeCredits && !creditsEscaped) {
                creditsEscaped = true;
                loop->Key(VK_ESCAPE);
            }
            return;
        }
        if (Main::VideoWindow && Main::VideoWindow->Playing()) {
            See("video");
            return loop->Key(VK_ESCAPE);
        }
        if (VisibleWindow<Main::TScenarioBookWindow>()) {
            See("book");
            return loop->Key(VK_ESCAPE);
        }
        if (Main::TTalkDialog* page = g.TalkDialog;
            page && page->IsVisible() && !page->Answered && page->State == Main::ssStill) {
            ++pagesClicked;
            See("page " + std::string(page->Text.c_str()).substr(0, 24));
            return loop->Click(AnswerRect(*page));
        }
        rest = 0;
        if (!menu().IsVisible()) return;
        See("menu page " + std::to_string(menu().Page()));
        switch (stage) {
        case kStart:
            stage = kPlaying;
            rest = 10;
            if (current.start == TStart::New) return loop->Click(*menu().MainButtons[Main::mbNew]);
            if (current.start == TStart::MissionThree) return loop->Click(*menu().MainButtons[Main::mbLoad]);
            return StartNetworkGame();
        case kPlaying:
            if (menu().Page() == Main::mpLoad && !g.Scenario) {
                rest = 10;
                return LoadSave("auto03.sav");
            }
            if (!g.Scenario && g.LastWinner >= 0) {
                stage = kAtMenu;
                rest = 10;
            }
            return;
        case kAtMenu:
            // The menu stands alone: no page of the game is left over it.
            pagesOverMenu = TalkPagesLeft();
            menuAlone = menu().Page() == Main::mpMain && Main::WindowSystem->ActiveWindow == &menu();
            stage = kAfterClick;
            rest = 10;
            if (current.after == TAfter::Exit) return loop->Click(*menu().MainButtons[Main::mbExit]);
            if (current.after == TAfter::New) return loop->Click(*menu().MainButtons[Main::mbNew]);
            return loop->Click(*menu().MainButtons[Main::mbLoad]);
        case kAfterClick:
            if (current.after == TAfter::Load && menu().Page() == Main::mpLoad && !loadClicked) {
                loadClicked = true;
                rest = 10;
                LoadSave("auto03.sav");
            }
            return;
        default: return;
        }
    }

    void Play(const TCase& c) {
        current = c;
        if (c.start == TStart::MissionThree || c.after == TAfter::Load) SaveThirdMissionStart();
        if (c.start == TStart::NetworkSkirmish) network = std::make_unique<shutdowntest::TLoopbackGame>();
        loop = std::make_unique<THeadlessLoop>(app, [this] { Step(); });
        menu().Show(Main::mpMain);
        deadline = Clock::now() + std::chrono::minutes(3);
        exitCode = loop->Run();
        EXPECT_EQ(failure, "") << Seen();
        EXPECT_TRUE(ended);
        EXPECT_EQ(game().LastWinner, c.winner);
        EXPECT_GE(pagesClicked, 1);
        EXPECT_EQ(pagesOverMenu, 0);
        EXPECT_TRUE(menuAlone);
        EXPECT_EQ(messages, "");
        if (c.after == TAfter::Exit) EXPECT_EQ(stage, kAfterClick);
        else EXPECT_EQ(stage, kDone);
        EXPECT_EQ(exitCode, 0);
    }

    enum { kStart, kPlaying, kAtMenu, kAfterClick, kDone };
    TCase current{};
    std::string saveFolder, failure, messages;
    std::unique_ptr<shutdowntest::TLoopbackGame> network;
    std::unique_ptr<THeadlessLoop> loop;
    std::vector<std::pair<int32_t, std::string>> seen;
    Clock::time_point deadline;
    int stage = kStart;
    int32_t rest = 0, afterUpdates = 0, pagesClicked = 0, pagesOverMenu = -1, exitCode = -1;
    bool ended = false, creditsShown = false, creditsEscaped = false, loadClicked = false, menuAlone = false;
};

TEST_F(GameEnd, TheCampaignWonTheCreditsRunOutThenExit) {
    Play({TStart::MissionThree, TEnding::Morwen, false, TAfter::Exit, 1});
    EXPECT_TRUE(creditsShown);
    EXPECT_FALSE(creditsEscaped);
}

TEST_F(GameEnd, TheCampaignWonTheCreditsEndedWithEscThenLoadAMissionStart) {
    Play({TStart::MissionThree, TEnding::Morwen, true, TAfter::Load, 1});
    EXPECT_TRUE(creditsShown);
    EXPECT_TRUE(creditsEscaped);
}

TEST_F(GameEnd, TheFirstMissionLostThenNew) { Play({TStart::New, TEnding::Aldric, false, TAfter::New, 2}); }

TEST_F(GameEnd, ANetworkSkirmishWonThenExit) {
    Play({TStart::NetworkSkirmish, TEnding::OtherHouses, false, TAfter::Exit, 1});
    // Back at the menu the network game's connection is closed.
    EXPECT_FALSE(network->HostInstalled());
}

}  // namespace
