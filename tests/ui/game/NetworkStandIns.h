// Stand-ins of the network game tests: a conversation whose pages show a
// fixed text, a fight window whose fight waits in its nested loop until the
// wait is abandoned, and the bounded loop of updates both machines run.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <utility>

#include "ui/game/Game.h"
#include "ui/game/TalkDialog.h"
#include "world/Conversation.h"
#include "world/WorldLock.h"

namespace networktest {

// Polls the condition, running one update (the game's, then the windows')
// under the world lock between tries, as the (nested) loop does; false once
// the time is past the end.
inline bool UpdateUntilEnd(const std::function<bool()>& condition, const std::function<void()>& update,
                           std::chrono::steady_clock::time_point end) {
    for (;;) {
        {
            GameData::TWorldGuard hold;
            if (condition()) return true;
            update();
        }
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The update inside a page's loop, the page itself in place of the window
// system (which would free it once it closes); counted when asked.
inline std::function<void()> PageUpdate(Main::TTalkDialog& dialog, int32_t* updates = nullptr) {
    return [&dialog, updates] {
        Main::Game->Update();
        dialog.Update();
        if (updates) ++*updates;
    };
}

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
