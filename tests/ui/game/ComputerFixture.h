// Stand-ins for the windows a computer side's commands reach, for games
// played headless by computer sides: the city screen recorded, and a fight that ends at once with one of the two groups
// dead, decided as the test asks; or the fight window's own fights, counted.
#pragma once

#include <string>

#include "engine/DPFrame/Random.h"
#include "tests/ui/game/CommandsFixture.h"
#include "world/City.h"
#include "world/Group.h"
#include "world/Scenario.h"
#include "world/Unit.h"

namespace gametest {

// The city screen, recorded, with its unit moves acting on the world.
struct ScreenCity : RecordingCity {
    explicit ScreenCity(TCalls& calls) : RecordingCity(calls) { acts = true; }
    void ApplyUnitMove(int32_t source, int32_t unitId, int32_t target, int32_t row) override {
        TCityWindow::ApplyUnitMove(source, unitId, target, row);
    }
};

// Who a group fight kills.
enum class TFightEnd {
    NoBlow,        // both groups live
    TargetDies,    // every unit of the attacked group
    AttackerDies,  // every unit of the attacking group
    Drawn,         // one of the two, drawn from the game-rules state by hit points
    Window,        // the fight window's own rounds decide
};

// Group fights are recorded, then ended at once, as quick as a test needs
// and decided as it asks: both groups out of the encounter, the dead
// removed, as the fight window leaves them. City fights strike no blow.
struct DecidingFight : RecordingFight {
    DecidingFight(TCalls& calls, TFightEnd end) : RecordingFight(calls), end(end) {}
    void StartGroupFight(GameData::TGroup& a, GameData::TGroup& t) override {
        RecordingFight::StartGroupFight(a, t);
        Decide(a, t);
    }
    void ResolveUnshownGroupFight(GameData::TGroup& a, GameData::TGroup& t) override {
        RecordingFight::ResolveUnshownGroupFight(a, t);
        Decide(a, t);
    }
    void Decide(GameData::TGroup& a, GameData::TGroup& t) {
        a.InEncounter = t.InEncounter = 0;
        GameData::TGroup* loser = nullptr;
        switch (end) {
        case TFightEnd::NoBlow:
        case TFightEnd::Window: return;
        case TFightEnd::TargetDies: loser = &t; break;
        case TFightEnd::AttackerDies: loser = &a; break;
        case TFightEnd::Drawn: {
            // The attacker wins with the share of the hit points it brings.
            const int64_t ha = std::max(1, a.GetTotalHitPoints()), ht = std::max(1, t.GetTotalHitPoints());
            const int64_t draw = DPFrame::NextRandom(DPFrame::GameRandomState) % (ha + ht);
            loser = draw < ha ? &t : &a;
            break;
        }
        }
        for (GameData::TUnit* unit : loser->Units)
            if (unit) unit->Effective.HITPOINTS = 0;
        ++deaths;
        a.Scenario->RemoveDeadUnits();
    }
    TFightEnd end;
    int32_t deaths = 0;  // groups killed
};

// The fight window itself, shown or unshown, counting the fights and the
// groups they destroyed (a city's defenders are not counted: they go back
// to the city after the fight).
struct CountingFight : Main::TFightDialog {
    CountingFight() : TFightDialog(Main::WindowSystem) {}
    void StartGroupFight(GameData::TGroup& a, GameData::TGroup& t) override {
        Watch(a, &t);
        TFightDialog::StartGroupFight(a, t);
    }
    void StartCityFight(GameData::TGroup& a, GameData::TCity& c, int32_t row) override {
        Watch(a, nullptr);
        TFightDialog::StartCityFight(a, c, row);
    }
    int32_t Execute() override {
        const int32_t result = TFightDialog::Execute();
        CountDead();
        return result;
    }
    void ResolveUnshownGroupFight(GameData::TGroup& a, GameData::TGroup& t) override {
        Watch(a, &t);
        TFightDialog::ResolveUnshownGroupFight(a, t);
        CountDead();
    }
    void ResolveUnshownCityFight(GameData::TGroup& a, GameData::TCity& c, int32_t row) override {
        Watch(a, nullptr);
        TFightDialog::ResolveUnshownCityFight(a, c, row);
        CountDead();
    }
    int32_t fights = 0;
    int32_t deaths = 0;  // groups destroyed

private:
    // The groups by ID: the fight may free them.
    void Watch(GameData::TGroup& a, GameData::TGroup* t) {
        ++fights;
        scenario_ = a.Scenario;
        watched_[0] = a.ID;
        watched_[1] = t ? t->ID : 0;
    }
    void CountDead() {
        for (uint32_t& id : watched_) {
            if (id != 0 && scenario_ && !scenario_->FindGroupById(id)) ++deaths;
            id = 0;
        }
    }
    GameData::TScenario* scenario_ = nullptr;
    uint32_t watched_[2] = {0, 0};
};

}  // namespace gametest
