// The sample's cities, headless: on their city screen as the game executes
// the screen's commands, every skill and ability on sale becomes known when
// it is bought, so the next try is refused, and every house shows its picture
// over the overview and speaks when it is entered; on the map a city flies
// its owner's flags, the new owner's once it has fallen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/Data2/Data2.h"
#include "engine/Gfx/SpriteList.h"
#include "engine/Gfx/Colors.h"
#include "tests/ui/game/SampleFixture.h"
#include "tools/sampledata/Pictures.h"
#include "ui/game/Buttons.h"
#include "ui/game/CityWindow.h"
#include "ui/game/FaceControl.h"
#include "ui/game/Game.h"
#include "ui/game/MapWindow.h"
#include "ui/game/TalkDialog.h"
#include "world/City.h"
#include "world/Group.h"
#include "world/Merchant.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Unit.h"

namespace {

using GameData::TCity;
using GameData::TGroup;
using GameData::TUnit;

struct SampleCity : gametest::SampleFixture {
    void TearDown() override {
        Main::ShowPageHook = nullptr;
        SampleFixture::TearDown();
    }

    // A new game on the scenario file, side 1 on turn and viewing, the
    // windows on it.
    Main::TGame& Start(const char* file) {
        Main::FreeGame();
        Main::CreateGame();
        Main::TGame& game = *Main::Game;
        std::unique_ptr<TStream> stream = Data2::ScenarioArchive->Open(file);
        game.Scenario = std::make_unique<GameData::TScenario>();
        game.Scenario->LoadFromStream(*stream);
        GameData::TScenario& s = *game.Scenario;
        s.Turn = 1;
        s.PlayerOnTurn = 1;
        s.ViewingPlayer = s.Players[1];
        game.Active = 1;
        game.SetWindowsScenario(&s);
        return game;
    }
    static std::vector<TCity*> Cities(GameData::TScenario& s) {
        std::vector<TCity*> cities;
        for (GameData::TMapObject* o : s.MapObjects)
            if (auto* c = dynamic_cast<TCity*>(o)) cities.push_back(c);
        return cities;
    }
    static TCity* CityNamed(GameData::TScenario& s, const char* name) {
        for (TCity* c : Cities(s))
            if (c->LocationName == name) return c;
        return nullptr;
    }
    static TGroup* GroupOf(GameData::TScenario& s, const char* unitName) {
        for (GameData::TMapObject* o : s.MapObjects)
            if (auto* g = dynamic_cast<TGroup*>(o))
                for (TUnit* u : g->Units)
                    if (u && u->Name == unitName) return g;
        return nullptr;
    }
    // Side 1's first group opens the city's screen, as command 10 does.
    Main::TCityWindow& Enter(Main::TGame& game, TCity& city) {
        TGroup* group = GroupOf(*game.Scenario, "Aldric");
        EXPECT_NE(group, nullptr);
        game.CityWindow->Open(city, group);
        EXPECT_TRUE(game.CityWindow->IsVisible());
        return *game.CityWindow;
    }
    // The game executes what side 1 posted, then the follow-up it posts.
    static void Execute(Main::TGame& game) {
        for (int i = 0; i < 2 && game.Scenario->Players[1]->HasCommand(); ++i) game.ProcessPlayerCommand();
    }
    std::vector<std::string> Said() {
        std::vector<std::string> lines;
        TStringList& log = *Main::Game->Messages;
        for (int32_t i = 0; i < log.Count(); ++i)
            if (!log[i].empty()) lines.push_back(log[i].c_str());
        log.Clear();
        return lines;
    }
    // The screen as the game draws it.
    std::vector<uint16_t> Frame() {
        Clear(0);
        BeginScene();
        Main::WindowSystem->Draw(Back());
        EndScene();
        return Pixels();
    }
};

TEST_F(SampleCity, EverySkillAndAbilityOnSaleIsKnownOnceBoughtAndNotSoldTwice) {
    std::set<int32_t> bought;
    const size_t cities = Cities(*Start("sample.scn").Scenario).size();
    for (size_t index = 0; index < cities; ++index) {
        for (const int32_t page : {Main::cpBattleMaster, Main::cpHerbalist}) {
            const bool herbal = page == Main::cpHerbalist;
            // Each offer in a game of its own: Aldric, raised to the level
            // every sample skill asks, knowing none of them yet.
            for (size_t row = 0;; ++row) {
                Main::TGame& g = Start("sample.scn");
                TCity& c = *Cities(*g.Scenario)[index];
                Main::TCityWindow& window = Enter(g, c);
                TUnit* hero = nullptr;
                for (TUnit* u : c.VisitingGroup->Units)
                    if (u && u->Name == "Aldric") hero = u;
                ASSERT_NE(hero, nullptr);
                TUnit& aldric = *hero;
                window.SelectUnit(&aldric);
                aldric.Base.LEVEL = 5;
                aldric.Base.SkillsKnown = 0;
                aldric.UpdateStats(true);
                g.Scenario->Players[1]->Gold = 10000;
                window.SelectMerchant(page);
                const Main::TMerchantOffers& offers = window.Offers(page);
                if (row >= offers.size()) break;
                const int32_t skill = offers[row].Item + 1;
                SCOPED_TRACE(std::string(c.LocationName.c_str()) + (herbal ? " herbalist" : " battle master") +
                             ", skill " + std::to_string(skill));
                window.Lists[page - 1]->Selected = int32_t(row);
                Said();
                window.PressSecondAction();
                Execute(g);
                EXPECT_EQ(Said(), std::vector<std::string>{herbal ? "Ability obtained" : "Skill trained"});
                EXPECT_TRUE(aldric.HasSkill(skill));
                const int32_t gold = g.Scenario->Players[1]->Gold;
                aldric.Base.ACTIONPOINTS = aldric.Effective.ActionPointsMax();
                aldric.UpdateStats(true);
                window.Lists[page - 1]->Selected = int32_t(row);
                window.PressSecondAction();
                EXPECT_FALSE(g.Scenario->Players[1]->HasCommand());
                EXPECT_EQ(Said(), std::vector<std::string>{herbal ? "Unit already has this ability"
                                                                  : "Unit already knows this skill"});
                EXPECT_EQ(g.Scenario->Players[1]->Gold, gold);
                bought.insert(skill);
            }
        }
    }
    EXPECT_EQ(cities, 2u);
    // Every sample skill is on sale somewhere, and each was bought.
    std::set<int32_t> all;
    for (const GameData::TSkillPrototype& p : Data2::GlobalData->SkillPrototypes) all.insert(p.ID);
    EXPECT_EQ(bought, all);
}

TEST_F(SampleCity, EveryHouseShowsItsPictureAndSpeaksWhenEntered) {
    int32_t houses = 0;
    for (const char* file : {"sample.scn", "mission2.scn", "mission3.scn", "skirmish.scn"}) {
        const size_t cities = Cities(*Start(file).Scenario).size();
        for (size_t index = 0; index < cities; ++index)
            for (int32_t slot = Main::cpHerbalist + 1; slot < GameData::kMerchantSlots; ++slot) {
                Main::TGame& game = Start(file);
                TCity& city = *Cities(*game.Scenario)[index];
                const GameData::TMerchant* house = city.Merchants[size_t(slot)].get();
                if (!house || !house->Enabled) continue;
                ++houses;
                SCOPED_TRACE(std::string(file) + ", " + city.LocationName.c_str() + ", " + house->GetName().c_str());
                Main::TCityWindow& window = Enter(game, city);
                const std::vector<uint16_t> overview = Frame();
                std::vector<std::string> pages;
                Main::ShowPageHook = [&](Main::TTalkDialog& dialog) {
                    pages.push_back(dialog.Text.c_str());
                    return 1;
                };
                window.PressMerchant(slot);
                Execute(game);
                EXPECT_EQ(window.Page(), Main::cpOverview);
                // Its picture over the overview: most of the screen changed.
                const std::vector<uint16_t> entered = Frame();
                size_t changed = 0;
                for (size_t i = 0; i < entered.size(); ++i) changed += entered[i] != overview[i];
                EXPECT_GT(changed, entered.size() / 2);
                // And its conversation, every time the house is entered.
                ASSERT_EQ(pages.size(), 1u);
                EXPECT_GT(pages[0].size(), 20u);
                window.PressMerchant(slot);
                Execute(game);
                EXPECT_EQ(pages.size(), 2u);
                Main::ShowPageHook = nullptr;
            }
    }
    EXPECT_GE(houses, 1);
}

// A unit hired at the first mission's inn joins the city's other units, not
// the group; the mission's book and the inn's greeting, the first a new
// player reads, say so in the screen's own names (the grid's and the
// button's), how to take the units along, that a group left in a city at its
// turn's end stays there, and that the bridge's quest opens the southern ford.
TEST_F(SampleCity, TheFirstMissionSaysWhereHiredUnitsGoAndHowToTakeThemAlong) {
    Main::TGame& game = Start("sample.scn");
    GameData::TScenario& s = *game.Scenario;
    TCity* highmoor = CityNamed(s, "Highmoor");
    ASSERT_NE(highmoor, nullptr);
    Main::TCityWindow& window = Enter(game, *highmoor);
    std::vector<std::string> pages;
    Main::ShowPageHook = [&](Main::TTalkDialog& dialog) {
        pages.push_back(dialog.Text.c_str());
        return 1;
    };
    window.PressMerchant(Main::cpInn);
    Execute(game);
    Main::ShowPageHook = nullptr;
    ASSERT_EQ(window.Page(), Main::cpInn);
    ASSERT_EQ(pages.size(), 1u);

    // The rule the texts tell: the hire waits among the other units.
    const int32_t others = highmoor->OtherUnits.Count(), group = highmoor->VisitingGroup->GetUnitCount();
    window.ChooseHire(0);
    window.PressSecondAction();
    Execute(game);
    EXPECT_EQ(highmoor->OtherUnits.Count(), others + 1);
    EXPECT_EQ(highmoor->VisitingGroup->GetUnitCount(), group);

    std::string otherUnits = window.OthersGrid->Hint.c_str();
    for (char& c : otherUnits) c = char(std::tolower(static_cast<unsigned char>(c)));
    const std::string said[] = {otherUnits, "drag", "double-click", "ends its turn|end of your turn",
                                std::string(window.LeaveButton->Text.c_str()), "southern ford opens"};
    const struct {
        const char* where;
        std::string text;
    } texts[] = {{"the book", s.BookText.c_str()}, {"the inn's greeting", pages[0]}};
    for (const auto& t : texts)
        for (const std::string& words : said) {
            // Either of the ways of saying it, split by "|".
            bool found = false;
            for (size_t from = 0; from <= words.size();) {
                const size_t bar = std::min(words.find('|', from), words.size());
                found = found || t.text.find(words.substr(from, bar - from)) != std::string::npos;
                from = bar + 1;
            }
            EXPECT_TRUE(found) << t.where << " does not say \"" << words << "\": " << t.text;
        }
}

TEST_F(SampleCity, ACityFliesItsOwnersFlagsAndTheTakersOnceItHasFallen) {
    Main::TGame& game = Start("sample.scn");
    GameData::TScenario& s = *game.Scenario;
    TCity* ravenholt = CityNamed(s, "Ravenholt");
    ASSERT_NE(ravenholt, nullptr);
    ASSERT_EQ(ravenholt->Owner, 2);
    ASSERT_GE(ravenholt->Flags.Count(), 1);
    // The pixels of the flags' cloth in each side's colour, on the map
    // without fog.
    auto flagColours = [&] {
        s.ViewingPlayer = nullptr;
        game.ShowGameWindows();
        const RECT bounds = ravenholt->GetBounds();
        s.SetViewOrigin(bounds.left - 200, bounds.top - 200);
        game.MapWindow->Invalidate();
        const std::vector<uint16_t> frame = Frame();
        std::vector<size_t> found(5, 0);
        for (int32_t i = 0; i < ravenholt->Flags.Count(); ++i) {
            const RECT r = ravenholt->GetFlagBounds(i);
            for (int32_t y = r.top; y < r.bottom; ++y)
                for (int32_t x = r.left; x < r.right; ++x) {
                    const int32_t sx = x - s.ViewOriginX, sy = y - s.ViewOriginY;
                    if (sx < 0 || sy < 0 || sx >= 800 || sy >= 600) continue;
                    for (int32_t owner = 1; owner < 5; ++owner)
                        found[size_t(owner)] += frame[size_t(sy * 800 + sx)] ==
                                                ColorTo565(sampledata::OwnerColor(owner) & 0xFFFFFF);
                }
        }
        return found;
    };
    const std::vector<size_t> before = flagColours();
    EXPECT_GT(before[2], 20u);
    EXPECT_EQ(before[1], 0u);
    ravenholt->ChangeOwner(1, 2);
    const std::vector<size_t> after = flagColours();
    EXPECT_GT(after[1], 20u);
    EXPECT_EQ(after[2], 0u);
}

}  // namespace
