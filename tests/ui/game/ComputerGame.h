// A whole game played headless by computer sides: a scenario of the data
// set's "scenario" archive, every side a computer, the game-rules state from
// a seed, the application's updates (the game's, then the windows') run
// under the world lock until the turns are played.
// Each side's turn leaves one line (turn, side, the commands its thread
// posted, the world digest and a hash of the saved scenario); the scenario
// is saved and read back after every turn, and the two saves must be equal.
// Everything a side's thread posts passes a check that the side's slot is
// empty (never a second command pending).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ai/AIHandler.h"
#include "engine/DPFrame/Random.h"
#include "engine/DXApp/DXApp.h"
#include "engine/Data2/Data2.h"
#include "platform/window/Window.h"
#include "tests/ui/game/ComputerFixture.h"
#include "ui/game/Game.h"
#include "ui/game/TalkDialog.h"
#include "world/Cosmetic.h"
#include "world/GameSettings.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/WorldDigest.h"
#include "world/WorldLock.h"

namespace gametest {

// FNV-1a over bytes.
inline uint64_t HashBytes(const std::vector<uint8_t>& bytes) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
    return h;
}

inline std::vector<uint8_t> SavedBytes(const GameData::TScenario& scenario) {
    TMemoryStream out;
    scenario.SaveToStream(out);
    return out.Bytes();
}

class TComputerGame {
public:
    // The game object (created by the caller) runs the scenario entry.
    TComputerGame(DXApp::TDXApplication& app, const char* scenarioEntry, uint32_t seed, TFightEnd fights)
        : app_(app), cosmetic_([n = uint32_t(0)]() mutable { return int32_t((n = n * 1103515245u + 12345u) >> 1); }) {
        // The game's clock starts at 0, as a program's does.
        app_.ElapsedTime = 0;
        app_.UpdateCount = 0;
        Main::TGame& game = *Main::Game;
        if (fights == TFightEnd::Window) {
            window_ = new CountingFight;
            Replace<Main::TFightDialog>(game.FightWindow, window_);
        } else {
            fight_ = new DecidingFight(calls_, fights);
            Replace<Main::TFightDialog>(game.FightWindow, fight_);
        }
        city_ = new ScreenCity(calls_);
        Replace<Main::TCityWindow>(game.CityWindow, city_);
        // A computer side's answer on a page: its first.
        Main::ShowPageHook = [](Main::TTalkDialog& dialog) { return dialog.AnswerCount > 0 ? 2000 : 1; };
        // An error box (a side's thread that failed) is a fault of the run.
        platform::SetMessageBoxHook([this](const AnsiString& text, const AnsiString&, UINT) {
            Faults.push_back("message box: " + std::string(text.c_str()));
            return IDOK;
        });
        GameData::GameSettings.MovementSpeed = 4;
        // The sides' threads see their results sooner than the game's 10 ms.
        GameData::TPlayer::PollMs = 1;
        std::unique_ptr<TStream> stream = Data2::ScenarioArchive->Open(scenarioEntry);
        game.Scenario = std::make_unique<GameData::TScenario>();
        game.Scenario->LoadFromStream(*stream);
        s_ = game.Scenario.get();
        // The games run longer than the scenario's own ending allows: the
        // scripts' names for the sides' win variables are moved out of the
        // winner test's reach, so no objective ends the game.
        for (GameData::TGlobalAlias& alias : s_->GlobalAliases)
            if (alias.Number >= 0 && alias.Number < s_->Players.Count()) alias.Number += 900;
        game.SetWindowsScenario(s_);
        s_->ResetFog();
        s_->Turn = 1;
        s_->PlayerOnTurn = 0;
        // With the window's own fights nobody views the game, so every fight
        // is one nobody watches, resolved at once; the stand-in takes side 1's view.
        s_->ViewingPlayer = fights == TFightEnd::Window ? nullptr : s_->Players[1];
        commands_.resize(size_t(s_->Players.Count()));
        for (int32_t i = 0; i < s_->Players.Count(); ++i) {
            GameData::TPlayer* player = s_->Players[i];
            player->Controller = GameData::pcComputer;
            player->AI->CommandSeam = [this, player, i](const GameData::TPlayerCommand& command) {
                {
                    std::lock_guard<std::mutex> hold(mutex_);
                    if (player->HasCommand()) ++secondCommands_;
                    commands_[size_t(i)].push_back(command);
                    if (command.Kind() == GameData::pckCastSpell) spellsCast_.push_back(command.Words[2]);
                }
                player->PostCommand(true, command);
                return player->WaitForResult();
            };
        }
        DPFrame::GameRandomState = {seed, 0};
        game.Activate();
        game.StartTurn();
    }
    ~TComputerGame() {
        Main::ShowPageHook = nullptr;
        platform::SetMessageBoxHook(nullptr);
        GameData::TPlayer::PollMs = 10;
        if (Main::Game && Main::Game->Scenario)
            for (GameData::TPlayer* p : Main::Game->Scenario->Players) p->StopThread();
    }
    TComputerGame(const TComputerGame&) = delete;
    TComputerGame& operator=(const TComputerGame&) = delete;

    // Plays until the turn counter has risen by `turns`, within the time
    // bound; false when the bound ran out or the scenario went. The game
    // updates only while the side on turn waits for it (a command in its
    // slot or under way, deaths pending), never while its thread plans or
    // starts, so every run of one seed ticks as often between two commands
    // and even what only the save holds (animation, weather) comes out
    // alike. A thread that has ended without its end turn (an error) gets
    // the updates after 10 s without one.
    bool Play(int32_t turns, std::chrono::seconds bound) {
        using Clock = std::chrono::steady_clock;
        const auto end = Clock::now() + bound;
        const int32_t last = s_->Turn + turns;
        auto progress = Clock::now();
        for (;;) {
            {
                GameData::TWorldGuard hold;
                if (!Main::Game->Scenario || Main::Game->Scenario.get() != s_) return false;
                if (s_->Turn >= last) return true;
                const int32_t turn = s_->Turn, side = s_->PlayerOnTurn;
                GameData::TPlayer* player = s_->GetPlayerOnTurn();
                const bool waits = !player || player->HasCommand() || player->GetResult() == GameData::crPending ||
                                   s_->DeathsPending.load() != 0;
                // A cast's spell prepares on a worker: no update until it
                // has, so a cast takes as many updates whatever the worker's
                // speed.
                if (SpellPreparing()) {
                    progress = Clock::now();
                } else if (waits || Clock::now() - progress > std::chrono::seconds(10)) {
                    progress = Clock::now();
                    app_.ElapsedTime += 10;
                    updates_ = ++app_.UpdateCount;
                    Main::UpdateFrame();
                    if (Main::Game->Scenario.get() != s_) return false;
                    if (s_->PlayerOnTurn != side) EndOfTurn(turn, side);
                }
            }
            if (Clock::now() > end) return false;
            std::this_thread::yield();
        }
    }

    // One line per side's turn: "turn side: kinds | words digest save".
    std::vector<std::string> Lines;
    // Turns whose commands held other than exactly one end turn, or whose
    // save read back differed.
    std::vector<std::string> Faults;
    int32_t SecondCommands() {
        std::lock_guard<std::mutex> hold(mutex_);
        return secondCommands_;
    }
    int32_t GroupsKilled() const { return fight_ ? fight_->deaths : window_->deaths; }
    // The spell of every cast command posted, in order.
    std::vector<int32_t> SpellsCast() {
        std::lock_guard<std::mutex> hold(mutex_);
        return spellsCast_;
    }
    GameData::TScenario& Scenario() { return *s_; }
    const TCalls& Calls() const { return calls_; }

private:
    bool SpellPreparing() const {
        for (const GameData::TMapObject* object : s_->MapObjects)
            if (const auto* group = dynamic_cast<const GameData::TGroup*>(object); group && group->Spell &&
                                                                               group->Spell->IsPreparing())
                return true;
        return false;
    }
    // The side's thread has been joined: its commands are all in.
    void EndOfTurn(int32_t turn, int32_t side) {
        std::vector<GameData::TPlayerCommand> posted;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            posted.swap(commands_[size_t(side)]);
        }
        // The kinds, then a hash of every command's words.
        std::string line = std::to_string(turn) + " " + std::to_string(side) + ":";
        std::vector<uint8_t> words;
        int32_t ends = 0;
        for (const GameData::TPlayerCommand& command : posted) {
            line += " " + std::to_string(command.Kind());
            if (command.Kind() == GameData::pckEndTurn) ++ends;
            const auto* bytes = reinterpret_cast<const uint8_t*>(command.Words);
            words.insert(words.end(), bytes, bytes + sizeof command.Words);
        }
        const std::vector<uint8_t> saved = SavedBytes(*s_);
        char tail[80];
        std::snprintf(tail, sizeof tail, " | %016llx %016llx %016llx", static_cast<unsigned long long>(HashBytes(words)),
                      static_cast<unsigned long long>(GameData::WorldDigest(*s_)),
                      static_cast<unsigned long long>(HashBytes(saved)));
        line += tail;
        Lines.push_back(line);
        if (ends != 1) Faults.push_back("end turns: " + line);
        // The save read back writes the same bytes.
        GameData::TScenario loaded;
        TMemoryStream in(saved.data(), saved.size());
        loaded.LoadFromStream(in);
        if (SavedBytes(loaded) != saved) Faults.push_back("save read back differs: " + line);
    }

    DXApp::TDXApplication& app_;
    GameData::TScopedCosmeticGenerator cosmetic_;
    TCalls calls_;
    DecidingFight* fight_ = nullptr;
    CountingFight* window_ = nullptr;
    ScreenCity* city_ = nullptr;
    GameData::TScenario* s_ = nullptr;
    int32_t updates_ = 0;
    std::mutex mutex_;
    std::vector<std::vector<GameData::TPlayerCommand>> commands_;
    int32_t secondCommands_ = 0;
    std::vector<int32_t> spellsCast_;
};

}  // namespace gametest
