// The city screen over a scenario from datakit scenario: a city of side 1
// with two garrison rows (the first full, with a hero), other units, fifteen
// civilians and six merchants; side 1's group of three enters it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/ui/game/PortraitFixture.h"
#include "ui/game/CityWindow.h"
#include "ui/game/FaceControl.h"
#include "world/City.h"
#include "world/Group.h"
#include "world/Player.h"

namespace citytest {

using namespace portraittest;
using GameData::TCity;
using GameData::TPlayerCommand;
using GameData::TUnit;
using Main::TCityWindow;

inline std::string CitySource(const std::string& merchants) {
    std::string civilians;
    for (int i = 0; i < 15; ++i) civilians += " Wolf";
    return "[scenario]\ndescription \"City\"\nstandalone 7\non-turn 1\n[legend]\n. 4 0\n[map]\n" + gametest::MapRows() +
           "[players]\n\"Wilds\" computer relations=-ee\n\"Blue\" human gold=100 relations=e-e\n"
           "\"Red\" computer gold=100 relations=ee-\n"
           "[objects]\ngroup 1 5 5 Knight@hero Wolf@w1 Wolf@w2 label=blue\n"
           "[city]\nname Keep\nowner 1\nsquares 8 2 2 2\nentrance 8 4\nrows 2\nlabel keep\n"
           "garrison 0 Knight@g0 Wolf@g1 Wolf@g2\ngarrison 1 Wolf@g3\nothers Wolf@o1 Skeleton@o2\ncivilians" +
           civilians + "\n" + merchants;
}

inline const char* const kAllMerchants =
    "inn \"Blue Boar\" drink=3\nmage \"Tower\" mana=2 spell=1:50 spell=2:30 label=tower\nbattle-master \"Yard\" skill=5:40\n"
    "herbalist \"Herbs\" healing=1 ability=45:20\nhouse \"Hut\"\nhouse \"Shed\" off=1\n"
    "[conversation]\nid 9\ntrigger merchant @tower\nplayers 1\npage\n| The keeper nods.\n";

struct City : PortraitFixture {
    void SetUp() override {
        PortraitFixture::SetUp();
        Main::MainMenu->Hide();
        Open(kAllMerchants);
    }
    void Open(const std::string& merchants, int viewer = 1) {
        Load(CitySource(merchants), viewer);
        if (HasFatalFailure()) return;
        window->Open(*city, dynamic_cast<GameData::TGroup*>(s->FindObjectById(uint32_t(labels.at("blue")))));
        ASSERT_EQ(window->IsVisible(), viewer == 1);
    }
    // The scenario of the source loaded as a game loads it, side 1 on turn;
    // the screen not yet open.
    void Load(const std::string& source, int viewer = 1) {
        kit::TScenarioBuild build = kit::BuildScenario(kit::ParseScenarioSource("city.scn", source), folder);
        kit::WriteEncipheredFile(folder + "scenario/city.scn", kit::EncodeScenario(build));
        labels = build.Labels;
        game().LoadScenario("city.scn", 0);
        ASSERT_NE(game().Scenario, nullptr);
        s = game().Scenario.get();
        s->PlayerOnTurn = 1;
        s->ViewingPlayer = s->Players[viewer];
        game().SetWindowsScenario(s);
        city = dynamic_cast<TCity*>(s->FindObjectById(uint32_t(labels.at("keep"))));
        ASSERT_NE(city, nullptr);
        window = game().CityWindow;
    }
    TUnit* Unit(const std::string& label) { return s->FindUnitById(uint32_t(labels.at(label))); }
    int32_t Id(const std::string& label) { return labels.at(label); }
    // The command the screen posted to side 1 (kind 0: none).
    TPlayerCommand Posted() {
        GameData::TPlayer& side = *s->Players[1];
        if (!side.HasCommand()) return TPlayerCommand();
        const TPlayerCommand c = side.TakeCommand();
        side.SetResult(GameData::crDone);
        return c;
    }
    // The log's lines since it was last emptied.
    std::vector<std::string> Said() const {
        std::vector<std::string> lines;
        for (const std::string& line : Log())
            if (!line.empty()) lines.push_back(line);
        return lines;
    }
    static std::vector<int32_t> Words(const TPlayerCommand& c, int n) { return std::vector<int32_t>(c.Words, c.Words + n); }
    // Cell centres: the visiting group's place, a garrison row's place (as
    // laid out now), the other units' row.
    POINT Visiting(int place) const { return POINT{place * 94 + 49, 470 + 51}; }
    POINT Defender(int row, int place) const {
        return POINT{window->DefendersGrid->X + place * 94 + 49, window->DefendersGrid->Y + row * 130 + 51};
    }
    POINT Other(int row) const { return POINT{674 + 49, window->OthersGrid->Y + row * 130 + 51}; }
    void DragTo(POINT from, POINT to) { Drag(from.x, from.y, to.x, to.y); }

    std::map<std::string, uint32_t> labels;
    GameData::TScenario* s = nullptr;
    TCity* city = nullptr;
    TCityWindow* window = nullptr;
};

}  // namespace citytest
