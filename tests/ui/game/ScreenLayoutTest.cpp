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

#include <algorithm>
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
#include "ui/game/Themed.h"
#include "ui/game/UnitCard.h"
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
        Main::WindowSystem->SetTooltip(new Main::TOSKTooltip);
        Prepare("sample.scn", 1);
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
    // A mission of the campaign at side 1's second turn, every side a
    // local human at rest, the view over Aldric's group.
    void Prepare(const char* file, int32_t mission) {
        Main::TGame& game = *Main::Game;
        if (mission > 2) {
            // The last mission's side 1 comes by the transfer: the second
            // mission's units carried over, every one of them chosen.
            game.LoadScenario("mission2.scn", 2);
            ASSERT_NE(game.Scenario, nullptr);
            game.Transfer.CollectUnits(*game.Scenario, 1);
        }
        game.LoadScenario(file, mission);
        if (mission > 2 && game.Scenario) {
            game.Transfer.CollectListedUnits(*game.Scenario);
            game.Transfer.SelectRequiredUnits(*game.Scenario);
            while (game.Transfer.Offered.Count() > 0) game.Transfer.SelectUnit(game.Transfer.Offered[0]);
            game.Transfer.PlaceUnits(*game.Scenario, 1);
        }
        s = game.Scenario.get();
        ASSERT_NE(s, nullptr);
        s->Turn = 2;
        s->PlayerOnTurn = 1;
        s->ViewingPlayer = s->GetPlayer(1);
        for (GameData::TPlayer* p : s->Players)
            if (p != s->GetPlayer(0)) p->Controller = GameData::pcLocalHuman;
        for (GameData::TPlayer* p : s->Players) p->SetResult(GameData::crDone);
        game.Active = 1;
        game.SetWindowsScenario(s);
        game.ShowGameWindows();
        // Aldric's group; in the last mission, where the transfer placed
        // him, side 1's first group.
        aldric = GroupWith("Aldric");
        for (GameData::TMapObject* o : s->MapObjects)
            if (auto* g = dynamic_cast<GameData::TGroup*>(o); g && !aldric && g->GetPlayer() == s->GetPlayer(1)) aldric = g;
        morwen = GroupWith("Morwen");  // in the first and the last mission
        ASSERT_NE(aldric, nullptr);
        // The view over Aldric's group, its side's sight known.
        s->RefreshAllSight();
        s->SetViewOrigin(aldric->X - 300, aldric->Y - 300);
        // Every creature seen, for the encyclopaedia.
        for (const GameData::TUnitPrototype& p : Data2::GlobalData->UnitPrototypes) s->GetPlayer(1)->SeenPrototypes.Add(p.ID);
        PointAt(799, 599);
    }
    GameData::TGroup* GroupWith(const char* name) const {
        for (GameData::TMapObject* o : s->MapObjects)
            if (auto* g = dynamic_cast<GameData::TGroup*>(o))
                for (GameData::TUnit* u : g->Units)
                    if (u && u->Name == name) return g;
        return nullptr;
    }
    // Four lines in the log, then the log run until the oldest has crept
    // half its height up.
    void CreepHalfALine() {
        Main::TGame& game = *Main::Game;
        game.MessagesShown = 1;
        for (const char* line : {"Game loaded.", "Turn number 2 started. Player 1 is on turn.", "Aldric gained level 4.",
                                 "Unit spotted!"})
            game.AddMessage(line);
        const int32_t half = game.MessageLineHeight() / 2;
        for (int i = 0; i < 2000 && !(game.ScrollOffset == half && game.Messages->Count() == 4); ++i) Step();
        ASSERT_EQ(game.ScrollOffset, half);
        ASSERT_EQ(game.Messages->Count(), 4);
    }
    // Four lines of the city's own in the log, as four hires leave them.
    static void FourHires() {
        Main::Game->MessagesShown = 1;
        for (int i = 0; i < 4; ++i) Main::Game->AddMessage("Unit hired");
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
    // What lies over everything for a moment: the pointer and the tooltip.
    std::vector<RECT> Overlays() const {
        std::vector<RECT> out;
        const DXWin::TDXWindowSystem& ws = *Main::WindowSystem;
        if (ws.CursorShown && ws.CurrentCursor) {
            const Gfx::TSprite& c = *ws.CurrentCursor;
            const int32_t x = ws.MouseX - c.HotSpotX(), y = ws.MouseY - c.HotSpotY();
            out.push_back(RECT{x, y, x + c.Width(), y + c.Height()});
        }
        if (auto* tip = dynamic_cast<Main::TOSKTooltip*>(ws.Tooltip()); tip && tip->IsVisible())
            if (Gfx::TFont* font = Main::GlobalFont(3))
                out.push_back(RECT{tip->X() - 3, tip->Y(), tip->X() + font->MaxLineWidth(tip->ShownText()) + 2,
                                   tip->Y() + font->TextHeight(tip->ShownText()) + 1});
        out.insert(out.end(), screenOverlays.begin(), screenOverlays.end());
        return out;
    }
    // The frame as the game's render draws it, its strings checked; each
    // of the required strings must be among them.
    void Check(const std::string& screen, const std::vector<std::string>& required = {}) {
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
        for (const std::string& fault :
             LayoutFaults(recorder, ShownWindows(*Main::WindowSystem, 800, 600), Overlays(), Back(), 800, 600))
            report += "\n  " + fault;
        for (const std::string& text : required)
            if (std::none_of(recorder.Texts.begin(), recorder.Texts.end(),
                             [&](const Gfx::TDrawnText& t) { return t.Text == text && t.Ink.right > t.Ink.left; }))
                report += "\n  \"" + text + "\" is not drawn";
        EXPECT_TRUE(report.empty()) << screen << ":" << report;
    }
    // Each screen of the table: shown, checked, put away.
    struct TScreen {
        std::string name;
        std::function<void()> show;
        std::function<void()> hide;
        std::vector<std::string> required = {};  // strings the screen must show
    };
    void CheckAll(const std::vector<TScreen>& screens) {
        for (const TScreen& screen : screens) {
            screen.show();
            if (HasFatalFailure()) return;
            Check(screen.name, screen.required);
            if (screen.hide) screen.hide();
        }
    }

    // Pictures of the screen shown that lie over its text by design.
    std::vector<RECT> screenOverlays;
    GameData::TScenario* s = nullptr;
    GameData::TGroup* aldric = nullptr;
    GameData::TGroup* morwen = nullptr;
    std::string saveFolder;
    AnsiString savedSaveDirectory;
    DPFrame::TRandomState savedRandom{};
    std::minstd_rand cosmetic{20240601u};
    GameData::TScopedCosmeticGenerator fixed{[this] { return static_cast<int32_t>(cosmetic() & 0x7FFFFFFF); }};
};

// The check itself on strings made up for it: each fault is named, and a
// string without a fault passes.
TEST(ScreenLayoutFaults, EachFaultOfAStringIsNamed) {
    auto text = [](const char* s, RECT ink) {
        Gfx::TDrawnText t;
        t.Text = s;
        t.Box = t.Ink = ink;
        t.Visible = t.WindowBox = RECT{0, 0, 800, 600};
        return t;
    };
    struct Case {
        Gfx::TDrawnText text;
        const char* fault;  // null: none
    };
    Gfx::TDrawnText missing = text("\xE9\xE9", RECT{10, 10, 30, 20});
    missing.Ink = RECT{};  // nothing of it drawn
    missing.Missing = "\xE9";
    const Case cases[] = {
        {text("Fine.", RECT{10, 10, 40, 20}), nullptr},
        {missing, "needs glyphs its font lacks"},
        {text("Experience: 350 (600)", RECT{700, 10, 805, 20}), "is cut by the screen's edge"},
        {text("clear it.What now?", RECT{10, 10, 120, 20}), "runs two sentences together"},
        {text("e.g. 1.5 and Mr. Ox", RECT{10, 10, 120, 20}), nullptr},
    };
    for (const Case& c : cases) {
        TRecorder recorder;
        recorder.Texts.push_back(c.text);
        recorder.Inks.emplace_back();
        const std::vector<std::string> faults = LayoutFaults(recorder, {}, {}, nullptr, 800, 600);
        if (!c.fault) {
            EXPECT_TRUE(faults.empty()) << c.text.Text << ": " << (faults.empty() ? "" : faults[0]);
            continue;
        }
        EXPECT_TRUE(std::any_of(faults.begin(), faults.end(),
                                [&](const std::string& f) { return f.find(c.fault) != std::string::npos; }))
            << c.text.Text << ": " << (faults.empty() ? "no fault" : faults[0]);
    }
}

// Every game-wide font a screen names is in the sample data: the held ones
// through GlobalFont, the others as their screens acquire them.
TEST_F(ScreenLayout, EveryFontTheScreensNameIsThere) {
    for (int32_t id : {1, 2, 3, 4, 5, 6, 7, 8, 27}) EXPECT_NE(Main::GlobalFont(id), nullptr) << "font " << id;
    for (int32_t id : {9, 10, 11, 12, 21, 22, 23, 24, 25, 26, 28, 29, 30}) {
        ASSERT_GE(Data2::GlobalData->IndexOfFontDescription(id), 0) << "font " << id;
        Gfx::TFont* font = Data2::GlobalData->AcquireFont(id);
        EXPECT_NE(font, nullptr) << "font " << id;
        Data2::GlobalData->ReleaseFont(font);
    }
}

TEST_F(ScreenLayout, TheMapScreenItsPanelsAndItsDialogs) {
    GameData::TUnit* hero = aldric->Units[0];
    std::unique_ptr<Main::TSpellSelectDialog> book;
    std::unique_ptr<Main::TDiaryDialog> diary;
    std::unique_ptr<Main::TCreaturePediaWindow> pedia;
    std::unique_ptr<Main::TScenarioBookWindow> scenarioBook;
    // The first turn's conversation held, its answer taken: the diary's
    // conversations tab shows it, its objectives tab what it gave.
    Main::Game->RunConversation(s->Conversations.FindById(1), aldric);
    ASSERT_GT(s->GetPlayer(1)->ConversationNotes.Count(), 0);
    auto diaryTab = [&](int32_t tab) {
        return [&, tab] {
            diary = std::make_unique<Main::TDiaryDialog>(Main::WindowSystem);
            diary->Fill(s);
            diary->Show();
            OpenBook(*diary);
            diary->SelectTab(tab);
            Step();
        };
    };
    auto closeDiary = [&] { diary.reset(); };
    // The mouse resting on a card's figure for the tooltip.
    auto hover = [&](int32_t x, int32_t y) {
        return [&, x, y] {
            Main::TUnitInfoControl* card = Main::Game->GroupPanel->Card(0);
            const RECT r = card->GetScreenRect();
            PointAt(x, y);
            card->TrackMouse(0, x - r.left, y - r.top);
            Step(60);
            ASSERT_TRUE(Main::WindowSystem->Tooltip()->IsVisible());
        };
    };
    auto away = [&] {
        PointAt(799, 599);
        Step();
    };
    CheckAll({
        {"map-screen", [&] { Step(20); }, nullptr},
        {"map-messages",
         [&] {
             for (const char* line : {"Game loaded.", "Turn number 2 started. Player 1 is on turn.", "Aldric gained level 4."})
                 Main::Game->AddMessage(line);
             Main::Game->MessagesShown = 1;
         },
         [&] { Main::Game->Messages->Clear(); },
         {"Game loaded.", "Aldric gained level 4."}},
        // Half a line crept up: the line leaving is gone, the rest whole.
        {"map-messages-scrolling", [&] { CreepHalfALine(); }, [&] { Main::Game->Messages->Clear(); },
         {"Turn number 2 started. Player 1 is on turn.", "Aldric gained level 4.", "Unit spotted!"}},
        {"map-group-panel",
         [&] {
             s->GetPlayer(1)->SelectObject(aldric);
             Step(200);
             ASSERT_TRUE(Main::Game->GroupPanel->IsIn());
             // As a click on a card does.
             Main::WindowSystem->ActivateWindow(Main::Game->GroupPanel);
             Step();
         },
         nullptr,
         {"ALDRIC", "SWORDSMAN"}},
        {"map-tooltip-experience", hover(562 + 182, 140 + 50), away, {"Experience: 350 (600)"}},
        {"map-tooltip-morale", hover(562 + 230, 140 + 15), away},
        {"unit-sheet",
         [&] {
             Main::Game->UnitSheet->SetUnit(hero);
             Main::Game->UnitSheet->Show();
             Step(5);
         },
         [&] { Main::Game->UnitSheet->CloseSheet(); },
         {"Aldric"}},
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
             // The text fades in under the lower picture and out under the upper one.
             const RECT r = scenarioBook->GetScreenRect();
             for (auto [picture, y] : {std::pair{scenarioBook->UpperPicture, 44}, std::pair{scenarioBook->LowerPicture, 461}})
                 if (picture)
                     screenOverlays.push_back(RECT{r.left + 140, r.top + y, r.left + 140 + picture->Width(),
                                                   r.top + y + picture->Height()});
         },
         [&] {
             screenOverlays.clear();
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
    ASSERT_NE(morwen, nullptr);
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
        // A refusal, as the fight window's commands report them, in its log.
        {"fight-message",
         [&] {
             Main::Game->MessagesShown = 1;
             Main::Game->AddMessage("Not enough action points!");
             Step();
         },
         [&] { Main::Game->Messages->Clear(); },
         {"Not enough action points!"}},
        {"fight-messages-scrolling", [&] { CreepHalfALine(); }, [&] { Main::Game->Messages->Clear(); },
         {"Turn number 2 started. Player 1 is on turn.", "Aldric gained level 4.", "Unit spotted!"}},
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

// Every page of every conversation of the campaign's missions, each shown
// over the map screen and answered with its first answer; then the diary's
// conversations tab with all of them.
TEST_F(ScreenLayout, EveryConversationPageOfTheCampaign) {
    std::string prefix;
    int32_t conversation = 0, page = 0;
    layouttest::ShowEachPage([&] { Check(prefix + "-" + std::to_string(conversation) + "-" + std::to_string(++page)); });
    const char* missions[] = {"sample.scn", "mission2.scn", "mission3.scn"};
    for (int32_t mission = 1; mission <= 3; ++mission) {
        if (mission > 1) Prepare(missions[mission - 1], mission);
        if (HasFatalFailure()) return;
        prefix = "talk-" + std::to_string(mission);
        std::vector<uint32_t> ids;
        for (GameData::TConversation* c : s->Conversations.List) ids.push_back(c->ID);
        for (uint32_t id : ids) {
            GameData::TConversation* c = s->Conversations.FindById(id);
            if (!c) continue;
            conversation = int32_t(id);
            page = 0;
            Main::Game->RunConversation(c, aldric);
            if (HasFatalFailure()) return;
        }
        std::unique_ptr<Main::TDiaryDialog> diary = std::make_unique<Main::TDiaryDialog>(Main::WindowSystem);
        diary->Fill(s);
        diary->Show();
        OpenBook(*diary);
        diary->SelectTab(Main::dtConversations);
        diary->LastSpread();
        const int32_t last = diary->Spread;
        for (int32_t spread = 0; spread <= last; ++spread) {
            diary->Spread = spread;
            Step();
            Check(prefix + "-diary-" + std::to_string(spread + 1));
        }
    }
    layouttest::AnswerPagesAtOnce(true);
}

// Off until the city screen's names and skill rows read on their backgrounds.
TEST_F(ScreenLayout, TheCityScreenAndEachMerchant) {
    GameData::TCity* city = CityOf(1);
    ASSERT_NE(city, nullptr);
    Main::TCityWindow* window = Main::Game->CityWindow;
    // Kinds of Aldric's men, for units of the city's own (his group enters it).
    const GameData::TUnitPrototype* kinds[2] = {aldric->Units[1]->Prototype, aldric->Units[2]->Prototype};
    std::vector<TScreen> screens = {{"city-overview",
                                     [&] {
                                         Main::Game->HideGameWindows();
                                         window->Open(*city, aldric);
                                         Step(5);
                                     },
                                     nullptr}};
    // The log over the overview and over each merchant's page: four lines,
    // none cut, and the page's title, buttons and lists not covered.
    auto withLog = [&](const std::string& name) {
        screens.push_back({name + "-log", FourHires, [&] { Main::Game->Messages->Clear(); }, {"Unit hired"}});
    };
    withLog("city-overview");
    // More other units than four rows hold, both grids opened out: every
    // row shown and both scroll bars lie clear of the merchant buttons.
    screens.push_back({"city-many-units", [&] {
                           for (int32_t i = 0; i < 6; ++i) {
                               auto* unit = new GameData::TUnit;
                               unit->InitFromPrototype(kinds[i % 2]);
                               unit->LoadMapSprites();
                               city->AddOtherUnit(unit, true, true, false);
                           }
                           window->OthersExpanded = window->DefendersExpanded = true;
                           window->LayoutGrids();
                           window->Refresh();
                           Step(5);
                           for (const DXWin::TDXControl* c :
                                std::initializer_list<const DXWin::TDXControl*>{window->DefendersGrid, window->OthersGrid,
                                                                                window->DefendersBar, window->OthersBar}) {
                               if (!c->IsVisible()) continue;
                               for (const Main::TMenuButton* b : window->MerchantButtons)
                                   EXPECT_FALSE(b->IsVisible() && Overlaps(b->GetScreenRect(), c->GetScreenRect()))
                                       << Describe(c->GetScreenRect()) << " lies under the button " << Describe(b->GetScreenRect());
                           }
                           EXPECT_TRUE(window->OthersBar->IsVisible());
                       }, nullptr});
    for (int32_t slot = 0; slot < GameData::kMerchantSlots; ++slot) {
        if (!city->Merchants[slot]) continue;
        screens.push_back({"city-merchant-" + std::to_string(slot + 1),
                           [&, slot] {
                               window->PressMerchant(slot);
                               Step(5);
                           },
                           nullptr});
        if (slot <= Main::cpHerbalist) withLog("city-merchant-" + std::to_string(slot + 1));
    }
    CheckAll(screens);
}

TEST_F(ScreenLayout, TheTransferWindow) {
    ASSERT_NE(morwen, nullptr);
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
