// A small world for the computer players' tests: three computer sides,
// groups, a city, tasks and an army of side 1.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ai/AIHandler.h"
#include "tests/world/Builder/ScenarioBuilder.h"
#include "world/City.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Unit.h"

namespace aitest {

using namespace AIHandler;
using namespace GameData;

// Side 1 is the computer side looked at; side 0 its enemy, side 2 neutral.
// Side 1: units 11, 12 in a group at (2, 2), 13 alone at (5, 5); an army
// (ID 900) of 13; a hold task and a kill task on unit 21 of side 0's group
// at (6, 1). A city of side 0 at (1, 6) holds unit 31 among its other units
// and 32 among its civilians.
struct TWorld {
    std::unique_ptr<TScenario> s = testworld::TScenarioBuilder()
                                       .Map(8, 8)
                                       .Computer()
                                       .Computer()
                                       .Computer()
                                       .Relation(0, 1, prEnemy)
                                       .Build();
    TGroup* own = nullptr;
    TGroup* lone = nullptr;
    TGroup* enemy = nullptr;
    TCity* city = nullptr;
    TAITask* hold = nullptr;
    TAITask* kill = nullptr;
    TAIArmy* army = nullptr;

    TWorld() {
        own = Group(2, 2, 1, {11, 12});
        lone = Group(5, 5, 1, {13});
        enemy = Group(6, 1, 0, {21});
        city = new TCity(s.get());
        city->Owner = 0;
        city->PositionX = 1;
        city->PositionY = 6;
        city->Occupied.InsertField({1, 6});
        city->Entrances.InsertField({2, 6});
        s->AddMapObject(city);
        city->AddOtherUnit(NewUnit(31), true, false, true);
        city->AddCivilianUnit(NewUnit(32), true, false, true);
        hold = AddTask(ttHoldArea, atField, 0);
        kill = AddTask(ttKillUnit, atUnit, 21);
        auto a = std::make_unique<TAIArmy>(&ai());
        a->ID = 900;
        ai().Armies.Add(a.get());
        army = a.release();
        army->AddUnit(rec(13));
    }
    TUnit* NewUnit(uint32_t id) {
        auto* unit = new TUnit;
        unit->ID = id;
        unit->Base.LEVEL = 1;
        unit->Base.HITPOINTS = unit->Base.HITPOINTSBASE = 10;
        unit->UpdateStats();
        return unit;
    }
    TGroup* Group(int x, int y, uint8_t owner, std::vector<uint32_t> ids) {
        auto* g = new TGroup(s.get());
        g->Owner = owner;
        g->X = int16_t(x * 40 + 20);
        g->Y = int16_t(y * 40 + 20);
        s->AddMapObject(g);
        for (uint32_t id : ids) g->AddUnit(NewUnit(id), true, false, true);
        return g;
    }
    TAITask* AddTask(int32_t type, int32_t kind, uint32_t object) {
        auto task = std::make_unique<TAITask>();
        task->Init(&ai(), true);
        task->Header->Type = type;
        task->Header->Target->Kind = kind;
        task->Header->Target->SetObject(object ? s->FindUnitById(object) : nullptr);
        ai().Tasks.Add(task.get());
        return task.release();
    }
    TAIHandler& ai() { return *s->Players[1]->AI; }
    TAIUnit* rec(uint32_t unitId) { return ai().FindAIUnitById(unitId); }
    // The game unit IDs a task or army lists, in order.
    template <class T>
    static std::vector<uint32_t> Members(const T* holder) {
        std::vector<uint32_t> ids;
        for (const TAIUnit* r : holder->Units) ids.push_back(r->Fitness->GameUnitId);
        return ids;
    }
};

using Ids = std::vector<uint32_t>;

// The commands a side posted, with the results the test picks.
struct TRecorder {
    std::vector<TPlayerCommand> Posted;
    std::vector<int32_t> Answers;
    std::function<void()> OnPost;
    explicit TRecorder(TAIHandler& ai) {
        ai.CommandSeam = [this](const TPlayerCommand& command) {
            Posted.push_back(command);
            if (OnPost) OnPost();
            if (Answers.empty()) return int32_t(crDone);
            int32_t answer = Answers.front();
            Answers.erase(Answers.begin());
            return answer;
        };
    }
    std::vector<uint8_t> Bytes(size_t i) const {
        std::vector<uint8_t> bytes(TPlayerCommand::kByteSize);
        Posted.at(i).Encode(bytes.data());
        return bytes;
    }
};


}  // namespace aitest
