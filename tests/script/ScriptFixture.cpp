/*
 * Builds the scenario that the script tests work on and runs their scripts through the check of
 * its objective. Setting up comes first, since it fills the label table and the pointers that
 * label lookup and script runs rely on. A script has its labels turned into IDs before the check
 * runs it, and an error it raises comes back as its message.
 */
#include "tests/script/ScriptFixture.h"

#include "platform/Exceptions.h"
#include "tests/script/ScriptSource.h"
#include "tools/kit/ScenarioWriter.h"
#include "world/City.h"

namespace scripttest {

using namespace GameData;

void ScriptFixture::SetUp() {
    WorldFixture::SetUp();
    kit::TScenarioBuild build = kit::BuildScenario(kit::ParseScenarioSource("fixture.txt", Source()), "/nonexistent");
    s = std::move(build.Scenario);
    labels = build.Labels;
    // Red's visitor enters the keep; red's second unit lies dead in its
    // group.
    auto& keep = static_cast<TCity&>(*s->FindObjectById(uint32_t(Id("keep"))));
    ASSERT_TRUE(keep.MoveUnit(ccOtherUnits, uint32_t(Id("visitor")), ccVisitingGroup, 0));
    keep.VisitingGroup->Owner = 2;
    s->FindUnitById(uint32_t(Id("red2")))->Effective.HITPOINTS = 0;
    objective = s->Objectives.FindById(20);
    ASSERT_NE(objective, nullptr);
    check = &objective->Check;
}

std::string ScriptFixture::Source() const { return kScriptSource; }

void ScriptFixture::TearDown() {
    // The scenario goes before the world data it was built over. The objective and check pointers
    // lead into it and must not be used after this.
    s.reset();
    WorldFixture::TearDown();
}

int32_t ScriptFixture::Id(const std::string& label) const { return int32_t(labels.at(label)); }

std::string ScriptFixture::Expand(std::string script) const {
    // For {@red1} the label is what stands between the two-character mark and the brace; the
    // search then goes on from the same place.
    for (size_t at = script.find("{@"); at != std::string::npos; at = script.find("{@", at)) {
        const size_t end = script.find('}', at);
        const std::string id = std::to_string(Id(script.substr(at + 2, end - at - 2)));
        script.replace(at, end - at + 1, id);
    }
    return script;
}

int32_t ScriptFixture::Run(const std::string& script) {
    check->Script = Expand(script);
    return check->Run();
}

std::string ScriptFixture::Failure(const std::function<void()>& call) {
    try {
        call();
    } catch (const Exception& e) {
        return e.Message;
    }
    return "";
}

std::string ScriptFixture::RunFailure(const std::string& script) {
    return Failure([&] { Run(script); });
}

}  // namespace scripttest
