// The game object with recording stand-ins for the map view, the fight
// window and the city screen, on a scenario of three sides (0 and 2 local
// humans, 1 a computer), an own group of two units (selected), an enemy
// group, a city of side 1 with two rows (units in the second) and its
// merchants, a city entered without its screen, and a building.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "rules/FightContext.h"
#include "tests/ui/game/GameFixture.h"
#include "ui/game/CityWindow.h"
#include "ui/game/TalkDialog.h"
#include "world/City.h"
#include "world/Fog.h"
#include "world/Location.h"
#include "world/Player.h"

namespace gametest {

using TCalls = std::vector<std::string>;

inline std::string Call(const char* name, std::initializer_list<int64_t> args = {}) {
    std::string s = name;
    for (int64_t a : args) s += " " + std::to_string(a);
    return s;
}

struct RecordingMap : Main::TMapWindow {
    explicit RecordingMap(TCalls& calls) : TMapWindow(Main::WindowSystem), calls(calls) {}
    void CenterOn(int32_t x, int32_t y, int32_t frames, bool setsResult) override {
        calls.push_back(Call("CenterOn", {x, y, frames, setsResult}));
        TMapWindow::CenterOn(x, y, frames, setsResult);
    }
    void StopClickMarker() override { calls.push_back("StopClickMarker"); }
    TCalls& calls;
};

struct RecordingFight : Main::TFightDialog {
    explicit RecordingFight(TCalls& calls) : TFightDialog(Main::WindowSystem), calls(calls) {}
    void StartGroupFight(GameData::TGroup& a, GameData::TGroup& t) override {
        calls.push_back(Call("StartGroupFight", {a.ID, t.ID}));
    }
    void StartCityFight(GameData::TGroup& a, GameData::TCity& c, int32_t row) override {
        calls.push_back(Call("StartCityFight", {a.ID, c.ID, row}));
    }
    int32_t Execute() override {
        calls.push_back("Execute");
        if (duringExecute) duringExecute();
        return 1;
    }
    void ResolveUnshownGroupFight(GameData::TGroup& a, GameData::TGroup& t) override {
        calls.push_back(Call("ResolveUnshownGroupFight", {a.ID, t.ID}));
    }
    void ResolveUnshownCityFight(GameData::TGroup& a, GameData::TCity& c, int32_t row) override {
        calls.push_back(Call("ResolveUnshownCityFight", {a.ID, c.ID, row}));
    }
    void ReceiveCommands(const GameData::TFightDecisionRecord& d) override {
        calls.push_back(Call("ReceiveCommands", {d.Decision, d.Commands[0].Kind, d.Commands[0].Target}));
    }
    void AbandonWait() override { calls.push_back("AbandonWait"); }
    TCalls& calls;
    // The fight's nested loop: what the updates inside it do.
    std::function<void()> duringExecute;
};

// Records the city commands' entry points; with acts set they also do what
// the city screen does, else opening and closing only set and clear the
// scenario's city-open flag.
struct RecordingCity : Main::TCityWindow {
    explicit RecordingCity(TCalls& calls) : TCityWindow(Main::WindowSystem), calls(calls) {}
    void Close() override {
        calls.push_back("Close");
        if (acts) TCityWindow::Close();
        else if (Scenario()) Scenario()->CityScreenOpen = 0;
    }
    void Open(GameData::TCity& city, GameData::TGroup* group) override {
        calls.push_back(Call("Open", {city.ID, group ? group->ID : 0}));
        if (acts) TCityWindow::Open(city, group);
        else if (Scenario()) Scenario()->CityScreenOpen = 1;
    }
    void ApplyUnitMove(int32_t s, int32_t u, int32_t t, int32_t r) override {
        calls.push_back(Call("ApplyUnitMove", {s, u, t, r}));
    }
    void SelectMerchant(int32_t slot) override { calls.push_back(Call("SelectMerchant", {slot})); }
    void ApplyTransaction(int32_t k, int32_t u, int32_t p, int32_t i) override {
        calls.push_back(Call("ApplyTransaction", {k, u, p, i}));
    }
    void LayoutMerchantButtons() override { calls.push_back("LayoutMerchantButtons"); }
    TCalls& calls;
    bool acts = false;
};

template <typename T>
void Replace(T*& window, T* with) {
    delete window;
    window = with;
}

struct CommandsFixture : GameFixture {
    void SetUp() override {
        GameFixture::SetUp();
        Main::CreateGame();
        Main::TGame& game = *Main::Game;
        map = new RecordingMap(calls);
        Replace<Main::TMapWindow>(game.MapWindow, map);
        fight = new RecordingFight(calls);
        Replace<Main::TFightDialog>(game.FightWindow, fight);
        cityWindow = new RecordingCity(calls);
        Replace<Main::TCityWindow>(game.CityWindow, cityWindow);
        BuildScenario();
    }
    // The scenario (again, once a test ended it), side 0 on turn and viewing.
    void BuildScenario() {
        Main::TGame& game = *Main::Game;
        game.Scenario = testworld::TScenarioBuilder().Map(20, 20).Human("Red").Computer("Blue").Human("Green").Build();
        s = game.Scenario.get();
        s->PlayerOnTurn = 0;
        s->ViewingPlayer = s->Players[0];
        // Nobody has won: every side's variable is set.
        for (int i = 0; i < 3; ++i) s->GlobalVariables[i] = 1;
        game.Active = 1;
        map->SetScenario(s);
        cityWindow->SetScenario(s);

        own = AddGroup(0, 2, 2, 2);
        enemy = AddGroup(1, 15, 15, 1);
        city = new GameData::TCity(s);
        city->Owner = 1;
        city->PositionX = city->PositionY = 10;
        city->Occupied.InsertField({10, 10});
        city->SetRowCount(2);
        s->AddMapObject(city);
        for (int i = 0; i < 2; ++i) {
            auto* unit = new GameData::TUnit;
            unit->InitFromPrototype(GameData::FindUnitPrototype(worldtest::kWolf));
            city->AddDefender(1, unit, true, true, false);
        }
        closedCity = new GameData::TCity(s);
        closedCity->Closed = 1;
        closedCity->Owner = 2;
        s->AddMapObject(closedCity);
        building = new GameData::TBuilding(s);
        s->AddMapObject(building);
        side().SelectObject(own);
        side().SetResult(GameData::crDone);
        calls.clear();
    }

    Main::TGame& game() { return *Main::Game; }
    GameData::TPlayer& side() { return *s->Players[s->PlayerOnTurn]; }

    // What executing one command left: the result, and the code of the
    // follow-up posted (-1 none; the follow-up is taken from the slot).
    struct TReport {
        int32_t Result;
        int32_t FollowUp;
    };
    TReport Execute(const GameData::TPlayerCommand& command) {
        side().PostCommand(false, command);
        game().ProcessPlayerCommand();
        TReport report{side().GetResult(), -1};
        if (side().HasCommand()) {
            const GameData::TPlayerCommand next = side().TakeCommand();
            EXPECT_EQ(next.Kind(), GameData::pckFollowUp);
            report.FollowUp = next.Words[1];
        }
        return report;
    }

    TCalls calls;
    GameData::TScenario* s = nullptr;
    RecordingMap* map = nullptr;
    RecordingFight* fight = nullptr;
    RecordingCity* cityWindow = nullptr;
    GameData::TGroup* own = nullptr;
    GameData::TGroup* enemy = nullptr;
    GameData::TCity* city = nullptr;
    GameData::TCity* closedCity = nullptr;
    GameData::TBuilding* building = nullptr;
};

}  // namespace gametest
