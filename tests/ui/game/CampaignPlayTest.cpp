// The sample campaign played headless from the main menu's New to the
// credits, through the game object as a player drives it: the menu starts
// the first mission, the sides' commands go through their slots, the
// winner test of the follow-up commands ends each mission, the chain loads
// the next one, the transfer window's choice is made, and the videos and the
// credits run as recorded stand-ins (the videos' files decoded to their end
// as the video window's decoder plays them). Side 1 is played by the computer
// player, given each mission's goal as its tasks; nobody views the game, so
// every fight is the fight window's own unshown fight. Each mission's end
// runs as in a window: the page that decides it shows in its own modal loop
// and is clicked there, and the main menu after it is worked with clicks.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ai/AIHandler.h"
#include "engine/DPFrame/Random.h"
#include "engine/Data2/Data2.h"
#include "platform/Files.h"
#include "platform/System.h"
#include "platform/video/Video.h"
#include "platform/window/Window.h"
#include "tests/ui/game/CityAssault.h"
#include "tests/ui/game/ComputerFixture.h"
#include "tests/ui/game/SampleFixture.h"
#include "tests/ui/game/WindowInput.h"
#include "ui/frontend/FrontEnd.h"
#include "ui/game/Game.h"
#include "ui/game/TalkDialog.h"
#include "world/City.h"
#include "world/Cosmetic.h"
#include "world/GameSettings.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Transfer.h"
#include "world/Area.h"
#include "world/Unit.h"
#include "world/WorldDigest.h"
#include "world/WorldLock.h"

namespace {

using namespace gametest;
using GameData::TPlayer;
using GameData::TScenario;

// A campaign video as the game would play it: its file opened through the
// video window's decoder and decoded to its end, pictures and sound. Empty
// when it played whole, else what was wrong.
std::string PlayedWhole(const AnsiString& path) {
    std::string error;
    const std::unique_ptr<platform::VideoFile> video = platform::VideoFile::Open(ResolvePath(path), &error);
    if (!video) return ": not played (" + error + ")";
    int64_t frames = 0, sound = 0;
    std::vector<int16_t> samples(2 * 4096);
    for (int i = 0; i < 100000 && video->NextFrame(); ++i) {
        ++frames;
        while (size_t n = video->ReadSound(samples.data(), 4096)) sound += int64_t(n);
    }
    if (!video->Ended() || frames < 10 || sound < platform::VideoFile::kAudioRate)
        return ": " + std::to_string(frames) + " frames, " + std::to_string(sound) + " sound frames";
    return "";
}

// How side 1 plays.
enum class TSide1 {
    Computer,  // mission 1 as a careful player (TCityAssault), the others by
               // the computer player, with the mission's goal as its tasks
    Idle,      // a human who only ends the turn
};

// The fight window, which also notes every group fight it resolves unshown:
// the sides, whether a local human defends, and the hit points of both
// groups' units before and after (a unit gone counts 0).
struct WatchedFight : Main::TFightDialog {
    struct TFight {
        uint8_t Attacker = 0, Defender = 0;
        bool HumanDefends = false;
        int32_t Before = 0, After = 0;
    };
    explicit WatchedFight(std::vector<TFight>& fights) : TFightDialog(Main::WindowSystem), fights(fights) {}
    void ResolveUnshownGroupFight(GameData::TGroup& attacker, GameData::TGroup& target) override {
        GameData::TScenario& s = *attacker.Scenario;
        std::vector<uint32_t> units;
        for (const GameData::TGroup* group : {&attacker, &target})
            for (const GameData::TUnit* unit : group->Units)
                if (unit) units.push_back(unit->ID);
        auto hitPoints = [&] {
            int32_t sum = 0;
            for (uint32_t id : units)
                if (const GameData::TUnit* unit = s.FindUnitById(id)) sum += std::max<int32_t>(0, unit->Effective.HITPOINTS);
            return sum;
        };
        const GameData::TPlayer* defender = target.GetPlayer();
        TFight fight{attacker.Owner, target.Owner, defender && defender->Controller == GameData::pcLocalHuman,
                     hitPoints(), 0};
        TFightDialog::ResolveUnshownGroupFight(attacker, target);
        fight.After = hitPoints();
        fights.push_back(fight);
    }
    std::vector<TFight>& fights;
};

// The city screen's stand-in that also hires and sells, as the screen does.
struct TradingCity : ScreenCity {
    using ScreenCity::ScreenCity;
    void ApplyTransaction(int32_t kind, int32_t unit, int32_t payer, int32_t item) override {
        TCityWindow::ApplyTransaction(kind, unit, payer, item);
    }
};

// Where the run saves from the menu: at side 1's turn of this mission and
// turn, played as a human who saves and ends the turn.
struct TSavePoint {
    int32_t Mission = 0, Turn = 0;
};

struct CampaignPlay : SampleFixture {
    void SetUp() override {
        SampleFixture::SetUp();
        // Saves go to a folder of the test's own.
        char folder[] = "/tmp/ost-campaign-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        saveFolder = folder;
        Data2::SaveDirectory = saveFolder + "/";
        GameData::GameSettings.MovementSpeed = 4;
        GameData::GameSettings.Difficulty = 1;
        TPlayer::PollMs = 1;
        // The game's clock moves with the updates (and the sides' waits)
        // alone, whatever the machine's speed; each mission's start reads it
        // for its seed at a fixed time.
        platform::UseFakeClock(clockStart);
        new Main::TMainMenu(Main::WindowSystem);
        Main::CreateGame();
        Main::TGame& g = *Main::Game;
        g.RunJob = [this](const std::function<void()>& job) {
            calls.push_back("job");
            jobClock = clockStart + 100 * uint32_t(calls.size());
            platform::UseFakeClock(jobClock);
            job();
        };
        g.PlayVideo = [this](const AnsiString& path) { calls.push_back("video " + ExtractFileName(path) + PlayedWhole(path)); };
        g.ShowBook = [this](const AnsiString& title, const AnsiString&) {
            calls.push_back("book " + title);
            // The mission's book shows right after its start seeded the
            // game-rule state from the clock: from the one its job set.
            DPFrame::TRandomState seeded{jobClock, 0};
            DPFrame::NextRandom(seeded);
            const DPFrame::TRandomState now = DPFrame::GameRandomState;
            if (now.Low == seeded.Low && now.High == seeded.High) ++seededByTheirClock;
        };
        g.ShowTransferWindow = [this] { ChooseTransfer(); };
        g.RunCredits = [this] { calls.push_back("credits"); };
        Replace<Main::TCityWindow>(g.CityWindow, new TradingCity(cityCalls));
        Replace<Main::TFightDialog>(g.FightWindow, new WatchedFight(fights));
        // Every page is answered with its first answer; the one that decides
        // the mission as side 1's human player answers it in a window.
        loop = std::make_unique<THeadlessLoop>(app);
        Main::ShowPageHook = [this](Main::TTalkDialog& dialog) {
            if (WinnerDecided(*game().Scenario)) return loop->AnswerInItsLoop(dialog, 1);
            if (dialog.AnswerCount > 0) ++questions;
            return dialog.AnswerCount > 0 ? 2000 : 1;
        };
        platform::SetMessageBoxHook([this](const AnsiString& text, const AnsiString&, UINT) {
            faults.push_back("message box: " + std::string(text.c_str()));
            return IDOK;
        });
        Main::TurnStartHook = [this](Main::TGame& game) { TurnStarted(game); };
    }
    void TearDown() override {
        if (Main::Game && Main::Game->Scenario)
            for (TPlayer* p : Main::Game->Scenario->Players) p->StopThread();
        Main::TurnStartHook = nullptr;
        Main::ShowPageHook = nullptr;
        platform::SetMessageBoxHook(nullptr);
        TPlayer::PollMs = 10;
        loop.reset();
        platform::UseRealClock();
        SampleFixture::TearDown();
        std::filesystem::remove_all(saveFolder);
    }

    // The fake clock's start, which each mission's seed follows, and the
    // clock the last job set.
    uint32_t clockStart = 1200, jobClock = 0;
    int32_t seededByTheirClock = 0;

    Main::TGame& game() { return *Main::Game; }
    TPlayer& Side1() { return *game().Scenario->Players[1]; }

    // Each turn start leaves a line: mission, turn, side, the world digest,
    // side 1's gold. At the first turn of each mission (side 0 begins it,
    // before any update) nobody views the game and side 1 is given to the
    // computer player with its goal, as the run asks.
    void TurnStarted(Main::TGame& g) {
        TScenario& s = *g.Scenario;
        char line[128];
        std::snprintf(line, sizeof line, "mission %d turn %d side %d: %016llx gold %d", g.Mission, s.Turn,
                      s.PlayerOnTurn, static_cast<unsigned long long>(GameData::WorldDigest(s)), s.Players[1]->Gold);
        lines.push_back(line);
        s.ViewingPlayer = nullptr;
        const GameData::TUnit* aldric = s.FindUnitById(kAldric);
        aldricAtTurnStart.push_back({s.Turn, s.PlayerOnTurn, aldric ? std::max<int32_t>(0, aldric->Effective.HITPOINTS) : 0});
        TPlayer& side = *s.Players[1];
        // Back to its player after the turn played as a human to save.
        if (side1 == TSide1::Computer && s.PlayerOnTurn != 1)
            side.Controller = Assaults(g) ? GameData::pcLocalHuman : GameData::pcComputer;
        if (g.Mission == savePoint.Mission && s.Turn == savePoint.Turn && s.PlayerOnTurn == 0 && !saved)
            side.Controller = GameData::pcLocalHuman;
        if (s.Turn != 1 || s.PlayerOnTurn != 0) return;
        missions.push_back(g.Mission);
        if (side1 == TSide1::Computer && Assaults(g)) {
            side.Controller = GameData::pcLocalHuman;
            // The Crown the foe, Highmoor's muster east of the city, the dead
            // of the hills south of it, the bridge's two ends, a stage
            // north-west of Ravenholt.
            auto assault = std::make_shared<TCityAssault>(
                TCityAssault::TGoal{"Highmoor", "Ravenholt", kAldric, 2, 8, 8, 15, 6, 5, 11, {{11, 8}, {14, 8}}});
            plan = [assault](TScenario& scenario, TPlayer& player) { return assault->Next(scenario, player); };
        } else if (side1 == TSide1::Computer) {
            plan = nullptr;
            side.Controller = GameData::pcComputer;
            GiveGoal(s, side);
        }
        // Side 1's units standing in its placement area, and its gold.
        int32_t placed = 0;
        for (GameData::TUnit* unit : s.Units.List) {
            const GameData::TGroup* group = unit->GetGroup();
            if (unit->GetPlayer() == &side && group && side.PlacementArea &&
                side.PlacementArea->ContainsField(int16_t(group->SquareX()), int16_t(group->SquareY())))
                ++placed;
        }
        placedAtStart.push_back(placed);
        goldAtStart.push_back(side.Gold);
        const GameData::TUnit* hero = s.FindUnitById(kAldric);
        heroAtStart.push_back(hero && hero->GetPlayer() == &side ? std::string(hero->Name.c_str()) : "");
    }

    // One active task for side 1's computer player, aimed at an object.
    static void AddTask(TPlayer& side, int32_t type, int32_t kind, const Data::TDataObject* object, int32_t priority) {
        AIHandler::TAIHandler& ai = *side.AI;
        auto task = std::make_unique<AIHandler::TAITask>();
        task->Init(&ai, true);
        task->Header->Type = type;
        AIHandler::TAITarget& target = *task->Header->Target;
        target.Kind = kind;
        target.SetObject(object);
        target.Refresh();
        task->Priority = priority;
        task->Active = 1;
        ai.Tasks.Add(task.release());
    }

    // Mission 1, where a careful player wins what the computer player loses
    // too often: it sends Aldric's small group against the city alone.
    bool Assaults(const Main::TGame& g) const { return side1 == TSide1::Computer && g.Mission == 1; }

    // The mission's goal: every enemy city to take and every enemy unit on
    // the map to hunt, seen or not.
    static void GiveGoal(TScenario& s, TPlayer& side) {
        for (GameData::TMapObject* object : s.MapObjects)
            if (auto* c = dynamic_cast<GameData::TCity*>(object); c && c->GetPlayer() != &side)
                AddTask(side, AIHandler::ttCity, AIHandler::atCity, c, 60);
        for (GameData::TUnit* unit : s.Units.List)
            if (unit->GetGroup() && unit->GetPlayer() && unit->GetPlayer() != &side)
                AddTask(side, AIHandler::ttKillUnit, AIHandler::atUnit, unit, 50);
    }

    // The transfer window's choice: offered units in their order, as far as
    // the mission's limit goes (the required ones are chosen already).
    void ChooseTransfer() {
        calls.push_back("transfer");
        GameData::TTransfer& t = game().Transfer;
        offeredAtTransfer = t.Offered.Count() + t.Chosen.Count();
        for (const Data::TDataList<GameData::TUnit>* list : {&t.Offered, &t.Chosen})
            for (int32_t i = 0; i < list->Count(); ++i) {
                const GameData::TUnit* unit = (*list)[i];
                if (unit->Taken) ++volunteersAtTransfer;
                if (unit->Required) requiredAtTransfer.push_back(unit->ID);
            }
        const int32_t limit = game().Scenario->TransferLimit;
        limitAtTransfer = limit;
        while (chooseOffered && t.Offered.Count() > 0 && (limit <= 0 || t.Chosen.Count() < limit))
            t.SelectUnit(t.Offered[0]);
        chosenAtTransfer = t.Chosen.Count();
    }

    static bool SpellPreparing(const TScenario& s) {
        for (const GameData::TMapObject* object : s.MapObjects)
            if (const auto* group = dynamic_cast<const GameData::TGroup*>(object);
                group && group->Spell && group->Spell->IsPreparing())
                return true;
        return false;
    }

    std::vector<std::string> SaveFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(saveFolder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The menu's save page, its first row ("Empty slot") and OK; the name of
    // the file it wrote.
    std::string SaveFromMenu() {
        const std::vector<std::string> before = SaveFiles();
        game().ReturnToMainMenu(1);
        Main::MainMenu->SavePage.List->Selected = 0;
        Main::MainMenu->SaveToSelectedSlot();
        std::vector<std::string> added;
        for (const std::string& name : SaveFiles())
            if (!std::binary_search(before.begin(), before.end(), name)) added.push_back(name);
        return added.size() == 1 ? added[0] : "";
    }

    // From the main page, clicks on Load, on the save of that name (the load
    // page's newest row) and on OK; false when the menu did not answer them.
    bool LoadFromMenu(const std::string& name) {
        const auto newest = std::filesystem::file_time_type::clock::now() + std::chrono::hours(1);
        std::filesystem::last_write_time(saveFolder + "/" + name, newest);
        Main::TMainMenu& menu = *Main::MainMenu;
        loop->Click(*menu.MainButtons[Main::mbLoad]);
        if (!loop->RunUntil([&] { return menu.Page() == Main::mpLoad; }, 100)) return false;
        const RECT list = menu.LoadPage.List->GetScreenRect();
        loop->Click(list.left + 20, list.top + menu.LoadPage.List->RowHeight / 2);
        loop->Click(*menu.LoadPage.Ok);
        if (!loop->RunUntil([&] { return game().Scenario && game().Active; }, 100)) return false;
        GameData::TWorldGuard hold;
        game().Scenario->ViewingPlayer = nullptr;
        return true;
    }

    // Runs the game's updates until the campaign is back without a scenario
    // (at the menu), or until the condition holds; false when the bound ran
    // out. The game updates only while the side on turn waits for it (as the
    // headless computer game does), so a run plays alike whatever the
    // machine's speed. A human side 1 saves at the save point and posts its
    // plan's commands, or ends its turns.
    bool Play(std::chrono::minutes bound, const std::function<bool(TScenario&)>& until = nullptr) {
        using Clock = std::chrono::steady_clock;
        const auto end = Clock::now() + bound;
        auto progress = Clock::now();
        for (;;) {
            {
                GameData::TWorldGuard hold;
                TScenario* s = game().Scenario.get();
                if (!s || (until && until(*s))) return true;
                TPlayer* player = s->GetPlayerOnTurn();
                if (player && player->Controller == GameData::pcLocalHuman && !player->HasCommand() &&
                    player->GetResult() != GameData::crPending && s->DeathsPending.load() == 0) {
                    if (!saved && game().Mission == savePoint.Mission && s->Turn == savePoint.Turn) {
                        savedAs = SaveFromMenu();
                        goldAtSave = player->Gold;

                        saved = true;
                    }
                    player->PostCommand(true, plan && player == &Side1()
                                                  ? plan(*s, *player)
                                                  : GameData::TPlayerCommand(GameData::pckEndTurn));
                }
                const bool waits = !player || player->HasCommand() || player->GetResult() == GameData::crPending ||
                                   s->DeathsPending.load() != 0;
                if (SpellPreparing(*s)) {
                    progress = Clock::now();
                } else if (waits || Clock::now() - progress > std::chrono::seconds(10)) {
                    progress = Clock::now();
                    app.ElapsedTime += 10;
                    platform::AdvanceFakeClock(10);
                    ++app.UpdateCount;
                    Main::UpdateFrame();
                    if (game().Scenario && game().Mission == 2) goldInMission2 = game().Scenario->Players[1]->Gold;
                }
            }
            if (Clock::now() > end) return false;
            std::this_thread::yield();
        }
    }

    // The main menu's New, as its button gives it.
    void New() {
        calls.clear();
        Main::MainMenu->NewGame();
    }

    bool AtMainMenu() {
        return !game().Scenario && Main::MainMenu->IsVisible() && Main::MainMenu->Page() == 0 && game().Active == 0;
    }
    bool SaveExists(const std::string& name) const { return std::filesystem::exists(saveFolder + "/" + name); }

    // Aldric's hero ID in every mission (carried to mission 3 by the
    // transfer: a hero keeps his ID).
    static constexpr uint32_t kAldric = 500;

    // Animations start and run alike in every run.
    GameData::TScopedCosmeticGenerator cosmetic{
        [n = uint32_t(0)]() mutable { return int32_t((n = n * 1103515245u + 12345u) >> 1); }};
    std::unique_ptr<THeadlessLoop> loop;
    std::string saveFolder;
    TSide1 side1 = TSide1::Computer;
    // What a human side 1 posts next in its turn (unset: the end of the turn).
    std::function<GameData::TPlayerCommand(TScenario&, TPlayer&)> plan;
    TSavePoint savePoint;
    // The transfer takes the offered units too, not the required ones alone.
    bool chooseOffered = true;
    bool saved = false;
    std::string savedAs;
    int32_t goldAtSave = -1;
    std::vector<std::string> calls, faults, lines, heroAtStart;
    std::vector<WatchedFight::TFight> fights;
    // Aldric's hit points at each turn start (0 once he is gone).
    struct TTurnStart {
        int32_t Turn = 0, Side = 0, Aldric = 0;
    };
    std::vector<TTurnStart> aldricAtTurnStart;
    TCalls cityCalls;
    std::vector<int32_t> missions, placedAtStart, goldAtStart;
    int32_t questions = 0;  // pages with answers shown
    int32_t offeredAtTransfer = 0, chosenAtTransfer = 0, volunteersAtTransfer = 0, limitAtTransfer = 0,
            goldInMission2 = 0;
    std::vector<uint32_t> requiredAtTransfer;
};

// The campaign from a start clock: the default run takes one, the long run
// the twelve from 1000 to 2100 (each mission's seed follows the clock).
struct CampaignFromClock : CampaignPlay, ::testing::WithParamInterface<uint32_t> {
    CampaignFromClock() { clockStart = GetParam(); }
    void TearDown() override {
        // A failed run leaves its turns in the log.
        if (HasFailure())
            for (const std::string& line : lines) std::printf("%s\n", line.c_str());
        CampaignPlay::TearDown();
    }
};

TEST_P(CampaignFromClock, CampaignPlayedToItsEnd) {
    savePoint = {2, 3};
    New();
    ASSERT_TRUE(Play(std::chrono::minutes(8)));
    EXPECT_EQ(faults, std::vector<std::string>{});
    const std::vector<std::string> chain = {
        "job",
        "book 1. The Border March",
        "video victory1.avi",
        "job",
        "book 2. The Cold River",
        "job",
        "transfer",
        "book 3. The Warden's Last Stand",
        "video finale.avi",
        "credits",
    };
    EXPECT_EQ(calls, chain);
    EXPECT_EQ(seededByTheirClock, 3);
    // Side 1's human player was fallen upon in mission 1, and those fights
    // were fought out unshown, his units' blows chosen for him: blows fell.
    // (A fight may end at its start, when the attackers have no action
    // points left for a blow.)
    EXPECT_GT(std::count_if(fights.begin(), fights.end(),
                            [](const WatchedFight::TFight& fight) {
                                return fight.HumanDefends && fight.After < fight.Before;
                            }),
              0);
    EXPECT_EQ(missions, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_TRUE(AtMainMenu());
    EXPECT_EQ(game().LastWinner, 1);
    // Each mission's start was saved, and so was side 1's turn in mission 2
    // (the turn's autosave, and the menu's save under the lowest free number:
    // the autosave and the mission-start saves hold 0 to 2).
    for (const char* name : {"auto01.sav", "auto02.sav", "auto03.sav", "autosave.sav"})
        EXPECT_TRUE(SaveExists(name)) << name;
    EXPECT_EQ(savedAs, "03.sav");
    // Mission 1's gold stays behind; mission 2's comes along into mission 3.
    ASSERT_EQ(goldAtStart.size(), 3u);
    EXPECT_EQ(goldAtStart[0], 600);
    EXPECT_EQ(goldAtStart[1], 100);
    EXPECT_GT(goldInMission2, 0);
    EXPECT_EQ(goldAtStart[2], 200 + goldInMission2);
    // Mission 3 begins with Aldric and the units chosen in the transfer in
    // side 1's placement area: Aldric was required, the two volunteers were
    // offered beside mission 2's survivors, and the choice took as many as
    // the mission's limit lets through.
    EXPECT_EQ(heroAtStart, (std::vector<std::string>{"Aldric", "Aldric", "Aldric"}));
    EXPECT_EQ(requiredAtTransfer, std::vector<uint32_t>{kAldric});
    EXPECT_EQ(volunteersAtTransfer, 2);
    EXPECT_GT(offeredAtTransfer, volunteersAtTransfer);
    EXPECT_GT(limitAtTransfer, 0);
    EXPECT_EQ(chosenAtTransfer, std::min(offeredAtTransfer, limitAtTransfer));
    EXPECT_GE(chosenAtTransfer, 2);
    ASSERT_EQ(placedAtStart.size(), 3u);
    EXPECT_EQ(placedAtStart[2], chosenAtTransfer);

    // The save made in mission 2, loaded from the menu, plays on to the same
    // end. (Saves keep no random state: the game goes on from the one it has.)
    ASSERT_TRUE(saved);
    lines.clear();
    calls.clear();
    missions.clear();
    ASSERT_TRUE(LoadFromMenu(savedAs));
    EXPECT_EQ(game().Mission, 2);
    EXPECT_EQ(Side1().Gold, goldAtSave);
    ASSERT_TRUE(Play(std::chrono::minutes(8)));
    EXPECT_EQ(lines.front().substr(0, 21), "mission 2 turn 3 side");
    std::vector<std::string> loaded = {"job"};
    loaded.insert(loaded.end(), chain.begin() + 5, chain.end());
    EXPECT_EQ(calls, loaded);
    EXPECT_EQ(missions, std::vector<int32_t>{3});
    EXPECT_TRUE(AtMainMenu());
    EXPECT_EQ(faults, std::vector<std::string>{});
}

#ifdef OST_EVERY_START_CLOCK
INSTANTIATE_TEST_SUITE_P(EveryStartClock, CampaignFromClock, ::testing::Range(1000u, 2200u, 100u));
#else
INSTANTIATE_TEST_SUITE_P(StartClock, CampaignFromClock, ::testing::Values(1200u));

TEST_F(CampaignPlay, MorwensGuardStrikesALoneAldric) {
    // Mission 3 with Aldric alone taken over from mission 2 (the transfer
    // takes the required unit only), side 1 a human who walks him into the
    // foot of Morwen's hill, answers her question, and then waits there.
    side1 = TSide1::Idle;
    chooseOffered = false;
    {
        GameData::TWorldGuard hold;
        game().LoadScenario("mission2.scn", 2);
        game().Transfer.Clear();
        game().Transfer.CollectUnits(*game().Scenario, 1);
        game().LoadScenario("mission3.scn", 3);
        Main::TGameParams params;
        params.SetDefaults();
        game().StartGame(params);
    }
    ASSERT_EQ(requiredAtTransfer, std::vector<uint32_t>{kAldric});
    ASSERT_EQ(chosenAtTransfer, 1);
    constexpr int32_t kFootX = 8, kFootY = 4;
    plan = [moves = 0, turn = 0](TScenario& s, TPlayer& side) mutable {
        const GameData::TUnit* aldric = s.FindUnitById(kAldric);
        GameData::TGroup* group = aldric ? aldric->GetGroup() : nullptr;
        int32_t x = kFootX, y = kFootY;
        if (turn != s.Turn) moves = 0, turn = s.Turn;
        if (!group || (group->SquareX() == x && group->SquareY() == y) || ++moves > 8)
            return GameData::TPlayerCommand(GameData::pckEndTurn);
        if (side.GetSelectedGroup() != group) return GameData::TPlayerCommand(GameData::pckSelect, int32_t(group->ID));
        if (!s.IsInRange(x, y) && (!s.FindApproachSquare(x, y) || (x == group->SquareX() && y == group->SquareY())))
            return GameData::TPlayerCommand(GameData::pckEndTurn);
        GameData::TPlayerCommand move(GameData::pckMove);
        move.Words[1] = x;
        move.Words[2] = y;
        return move;
    };
    ASSERT_TRUE(Play(std::chrono::minutes(4), [](TScenario& s) { return s.Turn > 8; }));
    EXPECT_EQ(faults, std::vector<std::string>{});
    // Her question (the mission's one page with answers) was put once, in
    // the first turn, as he came to the foot of the hill.
    EXPECT_EQ(questions, 1);
    // Her guard struck him in its very next turn, and he fell within three.
    ASSERT_GE(aldricAtTurnStart.size(), 4u);
    EXPECT_EQ(aldricAtTurnStart[2].Turn, 1);
    EXPECT_EQ(aldricAtTurnStart[2].Side, 2);
    EXPECT_LT(aldricAtTurnStart[3].Aldric, aldricAtTurnStart[2].Aldric);
    EXPECT_LE(aldricAtTurnStart.back().Turn, 4);
    EXPECT_EQ(game().Scenario, nullptr);
    EXPECT_EQ(game().LastWinner, 2);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "video defeat1.avi");
}

TEST_F(CampaignPlay, CampaignMissionLost) {
    // Side 1 only ends its turns: Ravenholt stands, and the mission is lost
    // (Aldric falls, or the snows come after the twentieth turn).
    side1 = TSide1::Idle;
    New();
    ASSERT_TRUE(Play(std::chrono::minutes(8)));
    EXPECT_EQ(faults, std::vector<std::string>{});
    EXPECT_EQ(missions, std::vector<int32_t>{1});
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "job",
                         "book 1. The Border March",
                         "video defeat1.avi",
                     }));
    EXPECT_EQ(game().LastWinner, 2);
    EXPECT_TRUE(AtMainMenu());
    EXPECT_FALSE(SaveExists("auto02.sav"));
    // The menu answers the player's Exit.
    loop->Click(*Main::MainMenu->MainButtons[Main::mbExit]);
    EXPECT_TRUE(loop->RunUntil([this] { return app.Quitting; }, 100));
}

#endif

}  // namespace
