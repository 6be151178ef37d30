// Conversation pages run as the game runs them (ExecutePage) over the
// scripts' fixture: a conversation (ID 31, not in the scenario's list)
// talking with side 1's group of the hero and the guard.
#pragma once

#include <string>

#include "tests/script/ScriptFixture.h"
#include "world/Conversation.h"
#include "world/Group.h"
#include "world/Unit.h"

namespace scripttest {

// The report of an error that conversation 31 raises through its heading.
inline std::string Wrapped(const std::string& message, const std::string& command) {
    return "[TConversation]\n" + message + "\nCommand:" + command + " ConversationID=31";
}

struct ConversationFixture : ScriptFixture {
    void SetUp() override {
        ScriptFixture::SetUp();
        talk.ID = 31;
        talk.SetScenario(s.get());
        blue = dynamic_cast<GameData::TGroup*>(s->FindObjectById(uint32_t(Id("blue"))));
        ASSERT_NE(blue, nullptr);
        talk.SetGroup(blue);
    }
    // The display text of the (expanded) page, or "!" and the error.
    std::string Page(const std::string& source) {
        talk.Pages.Clear();
        talk.Pages.Add(Expand(source));
        AnsiString text;
        const std::string error = Failure([&] { talk.ExecutePage(0, text); });
        return error.empty() ? std::string(text) : "!" + error;
    }
    GameData::TUnit* Unit(const std::string& label) { return s->FindUnitById(uint32_t(Id(label))); }

    GameData::TConversation talk;
    GameData::TGroup* blue = nullptr;
};

}  // namespace scripttest
