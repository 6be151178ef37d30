// A full scenario for the benchmarks: 128 x 128 squares, 2,000 map objects
// (decorations, groups of one to three units, buildings and cities) and three
// sides, over game-wide data with the one unit prototype its units name.
#pragma once

#include <cstring>
#include <memory>

#include "engine/Data2/Data2.h"
#include "world/City.h"
#include "world/Decorations.h"
#include "world/Group.h"
#include "world/Location.h"
#include "world/Scenario.h"

namespace bench {

using namespace GameData;

// Game-wide data with the one unit prototype the units name.
struct TGlobals {
    // The member initializer has already created data when this body runs, so the prototype can be
    // added before the global pointer is published.
    TGlobals() {
        TUnitPrototype prototype;
        std::memset(static_cast<void*>(&prototype), 0, sizeof prototype);
        prototype.ID = 1;
        prototype.Stats.LEVEL = 1;
        prototype.Stats.HITPOINTS = prototype.Stats.HITPOINTSBASE = 20;
        prototype.Stats.ACTIONPOINTS = prototype.Stats.ACTIONPOINTSBASE = 20;
        data->UnitPrototypes.Add(prototype);
        Data2::GlobalData = data.get();
    }
    // Clears the global pointer before data is destroyed, so it never points at freed memory. Keep
    // the object alive for as long as its scenario is in use.
    ~TGlobals() { Data2::GlobalData = nullptr; }
    std::unique_ptr<Data2::TGlobalData> data = std::make_unique<Data2::TGlobalData>(Data2::TGlobalData::TEmpty{});
};

// Everything derives from loop indices, with no random numbers, so each call builds the same
// scenario and timings can be compared.
inline std::unique_ptr<TScenario> FullScenario() {
    auto s = std::make_unique<TScenario>();
    s->SetMapSize(kMaxMapSide, kMaxMapSide);
    for (size_t i = 0; i < s->Heights.size(); ++i) {
        // Heights run from 0 to 12 and move costs from 1 to 5, so neighbouring squares differ.
        s->Heights[i] = int16_t(i * 7 % 13);
        s->MoveCosts[i] = uint8_t(1 + i % 5);
    }
    for (int32_t p = 0; p < 3; ++p) {
        auto* player = new TPlayer(s.get());
        player->ID = uint32_t(p + 1);
        player->Controller = p == 0 ? pcLocalHuman : pcComputer;
        s->Players.Add(player);
    }
    s->PlayerOnTurn = 0;
    const int32_t side = kMaxMapSide * kSquareSize;
    for (int32_t i = 0; i < 2000; ++i) {
        const int16_t x = int16_t(i * 37 % side), y = int16_t(i * 53 % side);
        TMapObject* object;
        // Over 2,000 objects this gives 200 groups, 20 cities, 20 buildings and 1,760 drawings.
        if (i % 10 == 0) {
            auto* group = new TGroup(s.get());
            group->Owner = uint8_t(i % 3);
            object = group;
        } else if (i % 100 == 1) {
            object = new TCity(s.get());
        } else if (i % 100 == 2) {
            object = new TBuilding(s.get());
        } else {
            object = new TDrawing(s.get());
        }
        object->X = x;
        object->Y = y;
        s->AddMapObject(object);
        // A group gets i % 3 + 1 units: object 10 gets two, object 20 three, and all groups
        // together 399.
        if (auto* group = dynamic_cast<TGroup*>(object))
            for (int32_t u = 0; u <= i % 3; ++u) {
                auto* unit = new TUnit;
                unit->InitFromPrototype(FindUnitPrototype(1));
                group->AddUnit(unit, true, true, false);
            }
    }
    return s;
}

}  // namespace bench
