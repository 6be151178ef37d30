// Every screen of the game on the sample data, headless, drawn with the text
// recorder on: no string overlaps or runs into another, leaves its window,
// is cut, or needs a glyph its font lacks (ScreenLayout.h). The map screen
// with its panels, the unit sheet, the spell books of the map and of a
// fight, the diary's tabs, the fight window, the city screen with each of
// its merchants, the transfer window, the encyclopaedia, the menu's pages,
// the lobby's pages and the credits. With OST_SCREEN_SHOTS=FOLDER each
// frame is also written there as NAME.png.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/DPFrame/Random.h"
#include "engine/Data/Archive.h"
#include "engine/Data2/Data2.h"
#include "tests/ui/frontend/ReferenceFrames.h"
#include "tests/ui/game/SampleFixture.h"
#include "tests/ui/game/ScreenLayout.h"
#include "tools/kit/PngImage.h"
#include "ui/frontend/Credits.h"
#include "ui/frontend/FrontEnd.h"
#include "ui/game/Books.h"
#include "ui/game/CityWindow.h"
#include "ui/game/CreaturePedia.h"
#include "ui/game/Diary.h"
#include "ui/game/FightWindow.h"
#include "ui/game/Game.h"
#include "ui/game/GameWindows.h"
#include "ui/game/SpellBook.h"
#include "ui/game/TransferWindow.h"
#include "world/City.h"
#include "world/Cosmetic.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Unit.h"

namespace {

using namespace layouttest;

struct ScreenLayout : gametest::SampleFixture {
    void SetUp() override {
        SampleFixture::SetUp();
        setenv("TZ", "UTC", 1);
        char folder[] = "/tmp/ost-layout-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        saveFolder = folder;
        savedSaveDirectory = Data2::SaveDirectory;
        Data2::SaveDirectory = saveFolder + "/";
        savedRandom = DPFrame::GameRandomState;
        DPFrame::GameRandomState = DPFrame::TRandomState{};
        new Main::TMainMenu(Main::WindowSystem);
        // Every page is answered with its first answer.
        layouttest::AnswerPagesAtOnce(true);
        Main::CreateGame();
        Main::MainMenu->Hide();
        Main::TGame& game = *Main::Game;
        game.LoadScenario("sample.scn", 1);
        s = game.Scenario.get();
        ASSERT_NE(s, nullptr);
        s->Turn = 2;
        s->PlayerOnTurn = 1;
        s->ViewingPlayer = s->GetPlayer(1);
        s->GetPlayer(2)->Controller = GameData::pcLocalHuman;
        for (GameData::TPlayer* p : s->Players) p->SetResult(GameData::crDone);
        game.Active = 1;
        game.SetWindowsScenario(s);
        game.ShowGameWindows();
        aldric = GroupWith("Aldric");
        morwen = GroupWith("Morwen");
        ASSERT_TRUE(aldric && morwen);
        // The view over Aldric's group, its side's sight known.
        s->RefreshAllSight();
        s->SetViewOrigin(aldric->X - 300, aldric->Y - 300);
        // Every creature seen, for the encyclopaedia.
        for (const GameData::TUnitPrototype& p : Data2::GlobalData->UnitPrototypes) s->GetPlayer(1)->SeenPrototypes.Add(p.ID);
        PointAt(799, 599);
    }
    void TearDown() override {
        if (Main::Game && Main::Game->FightWindow && Main::Game->FightWindow->Context.Attackers)
            Main::Game->FightWindow->AbandonWait();
        DPFrame::GameRandomState = savedRandom;
        layouttest::AnswerPagesAtOnce(false);
        SampleFixture::TearDown();
        Data2::SaveDirectory = savedSaveDirectory;
        std::filesystem::remove_all(saveFolder);
    }
    GameData::TGroup* GroupWith(const char* name) const {
        for (GameData::TMapObject* o : s->MapObjects)
            if (auto* g = dynamic_cast<GameData::TGroup*>(o))
                for (GameData::TUnit* u : g->Units)
                    if (u && u->Name == name) return g;
        return nullptr;
    }
    GameData::TCity* CityOf(int32_t owner) const {
        for (GameData::TMapObject* o : s->MapObjects)
            if (auto* c = dynamic_cast<GameData::TCity*>(o); c && c->GetPlayer() == s->GetPlayer(owner)) return c;
        return nullptr;
    }
    void PointAt(int x, int y) {
        app.MouseX = x;
        app.MouseY = y;
        Main::WindowSystem->MouseX = x;
        Main::WindowSystem->MouseY = y;
    }
    void Step(int count = 1) {
        for (int i = 0; i < count; ++i) {
            ++app.UpdateCount;
            app.ElapsedTime += 10;
            Main::UpdateFrame();
            Main::WindowSystem->ProcessRequests();
        }
    }
    // The pointer drawn, as the book windows and the credits force it (the
    // start-up data's sprite 0), over the middle of the screen.
    void ShowCursorOfWaitingWindows() {
        Main::WindowSystem->SetForcedCursor(Data2::MainData->Sprites[0]);
        PointAt(400, 300);
    }
    void HideCursor() {
        Main::WindowSystem->SetForcedCursor(nullptr);
        PointAt(799, 599);
    }
    // A book window opened all the way.
    void OpenBook(Main::TBookWindow& book) {
        for (int i = 0; i < 500 && !(book.State == Main::bsStill && book.Frame == 3); ++i) Step();
        ASSERT_EQ(book.Frame, 3);
    }
    // The frame as the game's render draws it, its strings checked.
    void Check(const std::string& screen) {
        TRecorder recorder;
        Clear(0);
        BeginScene();
        Main::WindowSystem->Draw(Back());
        if (Main::Game) Main::Game->DrawMessages(Back());
        EndScene();
        const std::vector<uint16_t> pixels = Pixels();
        if (const char* folder = std::getenv("OST_SCREEN_SHOTS")) {
            kit::TArgbImage image(800, 600);
            for (size_t i = 0; i < pixels.size(); ++i) image.Pixels[i] = menutest::Widen565(pixels[i]);
            kit::WritePng(std::string(folder) + "/" + screen + ".png", image);
        }
        if (std::getenv("OST_LAYOUT_DUMP"))
            for (const Gfx::TDrawnText& t : recorder.Texts)
                std::printf("%s: \"%s\" ink %s box %s visible %s window %s\n", screen.c_str(), t.Text.c_str(),
                            Describe(t.Ink).c_str(), Describe(t.Box).c_str(), Describe(t.Visible).c_str(),
                            Describe(t.WindowBox).c_str());
        EXPECT_FALSE(recorder.Texts.empty()) << screen << ": no text drawn";
        std::string report;
        for (const std::string& fault : LayoutFaults(recorder.Texts, ShownWindows(*Main::WindowSystem, 800, 600)))
            report += "\n  " + fault;
        EXPECT_TRUE(report.empty()) << screen << ":" << report;
    }
    // Each screen of the table: shown, checked, put away.
    struct TScreen {
        std::string name;
        std::function<void()> show;
        std::function<void()> hide;
    };
    void CheckAll(const std::vector<TScreen>& screens) {
        for (const TScreen& screen : screens) {
            screen.show();
            if (HasFatalFailure()) return;
            Check(screen.name);
            if (screen.hide) screen.hide();
        }
    }

    GameData::TScenario* s = nullptr;
    GameData::TGroup* aldric = nullptr;
    GameData::TGroup* morwen = nullptr;
    std::string saveFolder;
    AnsiString savedSaveDirectory;
    DPFrame::TRandomState savedRandom{};
    std::minstd_rand cosmetic{20240601u};
    GameData::TScopedCosmeticGenerator fixed{[this] { return static_cast<int32_t>(cosmetic() & 0x7FFFFFFF); }};
};

TEST_F(ScreenLayout, TheMapScreenItsPanelsAndItsDialogs) {
    GameData::TUnit* hero = aldric->Units[0];
    std::unique_ptr<Main::TSpellSelectDialog> book;
    std::unique_ptr<Main::TDiaryDialog> diary;
    std::unique_ptr<Main::TCreaturePediaWindow> pedia;
    std::unique_ptr<Main::TScenarioBookWindow> scenarioBook;
    auto diaryTab = [&](int32_t tab) {
        return [&, tab] {
            diary = std::make_unique<Main::TDiaryDialog>(Main::WindowSystem);
            diary->Show();
            OpenBook(*diary);
            diary->SelectTab(tab);
            Step();
        };
    };
    auto closeDiary = [&] { diary.reset(); };
    CheckAll({
        {"map-screen", [&] { Step(20); }, nullptr},
        {"map-group-panel",
         [&] {
             s->GetPlayer(1)->SelectObject(aldric);
             Step(200);
             ASSERT_TRUE(Main::Game->GroupPanel->IsIn());
             // As a click on a card does.
             Main::WindowSystem->ActivateWindow(Main::Game->GroupPanel);
             Step();
         },
         nullptr},
        {"unit-sheet",
         [&] {
             Main::Game->UnitSheet->SetUnit(hero);
             Main::Game->UnitSheet->Show();
             Step(5);
         },
         [&] { Main::Game->UnitSheet->CloseSheet(); }},
        {"spell-book-map",
         [&] {
             book = std::make_unique<Main::TSpellSelectDialog>(Main::WindowSystem);
             book->SetUnit(hero, Main::kMapSpellUsage);
             book->Show();
             OpenBook(*book);
         },
         [&] { book.reset(); }},
        {"diary-objectives", diaryTab(Main::dtObjectives), closeDiary},
        {"diary-quests", diaryTab(Main::dtQuests), closeDiary},
        {"diary-notes", diaryTab(Main::dtNotes), closeDiary},
        {"diary-conversations", diaryTab(Main::dtConversations), closeDiary},
        {"scenario-book",
         [&] {
             book.reset();
             scenarioBook = std::make_unique<Main::TScenarioBookWindow>(Main::WindowSystem, DXWin::wfModal | DXWin::wfCentre);
             scenarioBook->SetText(AnsiString("1. ") + s->Description, s->BookText);
             scenarioBook->Show();
             for (int i = 0; i < 10000 && scenarioBook->Scroll > 0; ++i) scenarioBook->Update();
             ShowCursorOfWaitingWindows();
         },
         [&] {
             scenarioBook.reset();
             HideCursor();
         }},
        {"encyclopaedia",
         [&] {
             pedia = std::make_unique<Main::TCreaturePediaWindow>(Main::WindowSystem, s);
             pedia->Show();
             Main::WindowSystem->ActivateWindow(pedia.get());
             Step(5);
         },
         [&] { pedia.reset(); }},
    });
}

TEST_F(ScreenLayout, TheFightWindowAndItsSpellBook) {
    Main::TFightDialog* fight = Main::Game->FightWindow;
    std::unique_ptr<Main::TSpellSelectDialog> book;
    CheckAll({
        {"fight",
         [&] {
             fight->StartGroupFight(*aldric, *morwen);
             Main::Game->HideGameWindows();
             fight->Show();
             Step(50);
             ASSERT_EQ(fight->Phase, 0);
         },
         nullptr},
        {"spell-book-fight",
         [&] {
             book = std::make_unique<Main::TSpellSelectDialog>(Main::WindowSystem);
             book->SetUnit(aldric->Units[0], Main::kFightSpellUsage);
             book->Show();
             OpenBook(*book);
         },
         [&] { book.reset(); }},
    });
}

// Off until the city screen's names and skill rows read on their backgrounds.
TEST_F(ScreenLayout, TheCityScreenAndEachMerchant) {
    GameData::TCity* city = CityOf(1);
    ASSERT_NE(city, nullptr);
    Main::TCityWindow* window = Main::Game->CityWindow;
    std::vector<TScreen> screens = {{"city-overview",
                                     [&] {
                                         Main::Game->HideGameWindows();
                                         window->Open(*city, aldric);
                                         Step(5);
                                     },
                                     nullptr}};
    for (int32_t slot = 0; slot < GameData::kMerchantSlots; ++slot) {
        if (!city->Merchants[slot]) continue;
        screens.push_back({"city-merchant-" + std::to_string(slot + 1),
                           [&, slot] {
                               window->PressMerchant(slot);
                               Step(5);
                           },
                           nullptr});
    }
    CheckAll(screens);
}

TEST_F(ScreenLayout, TheTransferWindow) {
    std::unique_ptr<Main::TTransferWindow> transfer;
    GameData::TTransfer chosen;
    int32_t made = 0;
    CheckAll({{"transfer",
               [&] {
                   // Copies of Aldric's group and of Morwen's, the first one
                   // required; the transfer's lists own them.
                   for (GameData::TGroup* g : {aldric, morwen})
                       for (GameData::TUnit* u : g->Units) {
                           if (!u) continue;
                           GameData::TUnit& copy = *new GameData::TUnit;
                           ++made;
                           copy.InitFromPrototype(u->Prototype);
                           copy.Name = u->Name;
                           copy.LoadMapSprites();
                           copy.ID = uint32_t(9000 + made);
                           copy.Required = made == 1;
                           (copy.Required ? chosen.Chosen : chosen.Offered).Add(&copy);
                       }
                   s->TransferLimit = 3;
                   transfer = std::make_unique<Main::TTransferWindow>(Main::WindowSystem, s, &chosen);
                   transfer->Show();
                   Main::WindowSystem->ActivateWindow(transfer.get());
                   Step(5);
               },
               [&] {
                   transfer.reset();
                   chosen.Clear();
               }}});
}

TEST_F(ScreenLayout, TheMenusPagesAndTheCredits) {
    std::unique_ptr<Main::TCreditsWindow> credits;
    Main::Game->SaveGame("01.sav", false, false);
    CheckAll({
        {"menu-save",
         [&] {
             Main::Game->ReturnToMainMenu(Main::mpSave);
             PointAt(5, 5);
             Step(5);
         },
         nullptr},
        {"menu-load", [&] { Main::MainMenu->Show(Main::mpLoad); Step(5); }, nullptr},
        {"menu-options", [&] { Main::MainMenu->Show(Main::mpOptions); Step(5); }, nullptr},
        {"menu-main", [&] { Main::MainMenu->Show(Main::mpMain); Step(5); }, nullptr},
        {"credits",
         [&] {
             Main::MainMenu->HideMenu();
             credits = std::make_unique<Main::TCreditsWindow>(Main::WindowSystem);
             credits->Show();
             for (int i = 0; i < 400; ++i) credits->Update();
             ShowCursorOfWaitingWindows();
         },
         [&] {
             credits.reset();
             HideCursor();
         }},
    });
}

// The lobby on the loopback address: the connection page, the network
// games page, the scenario page and the sides page of a hosted game.
TEST_F(ScreenLayout, TheLobbysPages) {
    Main::TMainMenu& menu = *Main::MainMenu;
    // The page shown, then a few updates of it.
    auto page = [&](uint8_t want) {
        for (int i = 0; i < 1000 && menu.Page() != want; ++i) Step();
        ASSERT_EQ(menu.Page(), want);
        Step(5);
    };
    Main::LobbyAddress = "127.0.0.1:0";
    Main::Game->ReturnToMainMenu(Main::mpMain);
    PointAt(5, 5);
    CheckAll({
        {"lobby-connection",
         [&] {
             menu.MainButtons[Main::mbMultiplayer]->Click();
             page(Main::mpConnection);
         },
         nullptr},
        {"lobby-games",
         [&] {
             menu.ConnectionOk->Click();
             page(Main::mpSessions);
         },
         nullptr},
        {"lobby-scenario",
         [&] {
             menu.CreateButton->Click();
             page(Main::mpScenario);
         },
         nullptr},
        {"lobby-sides",
         [&] {
             menu.ScenarioList->Selected = 0;
             menu.ScenarioOk->Click();
             page(Main::mpSides);
         },
         nullptr},
    });
    menu.LeaveNetworkGame();
    Main::LobbyAddress = "";
}

}  // namespace
