// The fixture of the unit, placement, computer-player and map command tests:
// a conversation talking with blue's group over the scripts' scenario, pages
// run as the game runs them, and the scenario's saved bytes to show that a
// refused command changed nothing.
#pragma once

#include <string>
#include <vector>

#include "tests/script/ScriptFixture.h"
#include "world/Group.h"
#include "world/Unit.h"

namespace scripttest {

struct UnitCommandFixture : ScriptFixture {
    // The scripts' source and a market of side 1 with an inn and a mage.
    std::string Source() const override;
    void SetUp() override;

    // The display text of the (expanded) page, or "!" and the error.
    std::string Page(const std::string& source);
    // The wrapped report of this conversation.
    static std::string Wrapped(const std::string& message, const std::string& command);
    GameData::TUnit* Unit(const std::string& label) const;
    GameData::TCity& City(const std::string& label) const;
    // Runs the page again on a fresh scenario (SetUp anew).
    void Reset();
    // The scenario as its stream holds it.
    std::vector<uint8_t> Bytes() const;

    GameData::TConversation talk;
    GameData::TGroup* blue = nullptr;
};

}  // namespace scripttest
