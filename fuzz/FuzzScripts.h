// The scenario the script program runs its checks against: the scripts'
// test scenario (tests/script/ScriptSource.h) built by the data kit's writer
// over the shared world's data (fuzz/FuzzWorld.h), with a visitor in the
// keep and a dead unit in red's group; objective 20 holds the check. Shared
// with the seed writer so that seeds name the IDs it gives.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "fuzz/FuzzWorld.h"
#include "tests/script/ScriptSource.h"
#include "tools/kit/ScenarioWriter.h"
#include "world/City.h"

namespace fuzz {


struct TScriptWorld {
    std::unique_ptr<GameData::TScenario> Scenario;
    std::map<std::string, uint32_t> Labels;
    GameData::TQuestObjective* Objective = nullptr;
    int32_t Globals[GameData::kGlobalVariableCount] = {};  // as built
};

inline TScriptWorld& ScriptWorld() {
    static TScriptWorld world = [] {
        SharedWorld();
        TScriptWorld w;
        kit::TScenarioBuild build =
            kit::BuildScenario(kit::ParseScenarioSource("scripts.txt", scripttest::kScriptSource), std::string());
        w.Scenario = std::move(build.Scenario);
        w.Labels = build.Labels;
        GameData::TScenario& s = *w.Scenario;
        auto& keep = static_cast<GameData::TCity&>(*s.FindObjectById(w.Labels.at("keep")));
        keep.MoveUnit(GameData::ccOtherUnits, w.Labels.at("visitor"), GameData::ccVisitingGroup, 0);
        keep.VisitingGroup->Owner = 2;
        s.FindUnitById(w.Labels.at("red2"))->Effective.HITPOINTS = 0;
        w.Objective = s.Objectives.FindById(20);
        std::copy(std::begin(s.GlobalVariables), std::end(s.GlobalVariables), w.Globals);
        return w;
    }();
    return world;
}

}  // namespace fuzz
