// The scripts' fixture: a scenario of three sides built from a data-kit
// source over the world's game-wide data, with units in groups (one of them
// dead), in the three lists of a city and in its visiting group, in a second
// city and loose; areas, an alias and a variable; and an objective of side 1
// whose check the tests run.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "tests/world/WorldFixture.h"
#include "world/Scenario.h"

namespace scripttest {

struct ScriptFixture : worldtest::WorldFixture {
    void SetUp() override;
    void TearDown() override;
    // The scenario source the fixture builds (labels and the objective as
    // the scripts' source has them).
    virtual std::string Source() const;

    // The ID a label of the source was given.
    int32_t Id(const std::string& label) const;
    // The script with every {@LABEL} replaced by its ID.
    std::string Expand(std::string script) const;
    // The objective's check runs the (expanded) script: its result.
    int32_t Run(const std::string& script);
    // The message of the exception the call raises; "" when it raises none.
    static std::string Failure(const std::function<void()>& call);
    // Failure of running the script.
    std::string RunFailure(const std::string& script);

    std::unique_ptr<GameData::TScenario> s;
    std::map<std::string, uint32_t> labels;
    GameData::TQuestObjective* objective = nullptr;  // ID 20, side 1's
    GameData::TCheck* check = nullptr;               // its check
};

}  // namespace scripttest
