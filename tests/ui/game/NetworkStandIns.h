// Stand-ins of the network game tests: a conversation whose pages show a
// fixed text, and a fight window whose fight waits in its nested loop until
// the wait is abandoned.
#pragma once

#include <functional>
#include <utility>

#include "ui/game/Game.h"
#include "world/Conversation.h"

namespace networktest {

// A conversation whose every page shows the same text.
struct TFixedConversation : GameData::TConversation {
    AnsiString text;
    AnsiString ProcessText(const AnsiString&) override { return text; }
};

// The test's bounded loop of updates: runs them until the condition holds;
// false when it gave up.
using TUpdateUntil = std::function<bool(const std::function<bool()>& condition)>;

struct TWaitingFight : Main::TFightDialog {
    explicit TWaitingFight(TUpdateUntil updateUntil)
        : TFightDialog(Main::WindowSystem), updateUntil(std::move(updateUntil)) {}
    int32_t Execute() override {
        if (duringWait) duringWait();
        waited = updateUntil([&] { return abandoned; });
        return 1;
    }
    void AbandonWait() override { abandoned = true; }
    TUpdateUntil updateUntil;
    std::function<void()> duringWait;
    bool abandoned = false, waited = false;
};

}  // namespace networktest
