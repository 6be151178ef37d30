// Computer players' worlds built from scenario sources with the data kit's
// writer, over the world's game-wide data, their posts answered by the test.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ai/AIHandler.h"
#include "engine/Data2/Data2.h"
#include "tests/world/WorldFixture.h"
#include "tools/kit/ScenarioWriter.h"
#include "world/Player.h"

namespace aitest {

struct AISourceWorld : worldtest::WorldFixture {
    // Steps between squares of one height cost their move cost (the world's
    // data set leaves the height rules at 0, which blocks every step).
    void SetUp() override {
        WorldFixture::SetUp();
        Data2::GlobalData->GameRules[Data2::HeightDiffMild] = 50;
        Data2::GlobalData->GameRules[Data2::HeightDiffSteep] = 100;
        Data2::GlobalData->GameRules[Data2::HeightDiffBlocked] = 200;
    }
    // Builds the source; its labels stay in `labels`.
    GameData::TScenario& Build(const std::string& text) {
        kit::TScenarioBuild build = kit::BuildScenario(kit::ParseScenarioSource("test.txt", text), "/nonexistent");
        labels = build.Labels;
        scenario = std::move(build.Scenario);
        return *scenario;
    }
    uint32_t Id(const std::string& label) const { return labels.at(label); }
    AIHandler::TAIHandler& AI(int32_t side) { return *scenario->Players[side]->AI; }
    AIHandler::TAITask* Task(int32_t side, const std::string& label) { return AI(side).FindTask(Id(label)); }
    // The game unit IDs a task or an army lists, in order.
    static std::vector<uint32_t> Members(const Data::TObjectList<AIHandler::TAIUnit>& records) {
        std::vector<uint32_t> ids;
        for (const AIHandler::TAIUnit* r : records) ids.push_back(r->Fitness->GameUnitId);
        return ids;
    }
    template <class T>
    static std::vector<uint32_t> Members(const T* holder) {
        return Members(holder->Units);
    }
    // Answers every post of the side with `answer` (done by default) after
    // `onPost`, recording the kinds.
    void Answer(int32_t side, std::function<int32_t(const GameData::TPlayerCommand&)> answer = {}) {
        AI(side).CommandSeam = [this, answer](const GameData::TPlayerCommand& command) {
            kinds.push_back(command.Kind());
            return answer ? answer(command) : int32_t(GameData::crDone);
        };
    }

    std::unique_ptr<GameData::TScenario> scenario;
    std::map<std::string, uint32_t> labels;
    std::vector<int32_t> kinds;
};

}  // namespace aitest
