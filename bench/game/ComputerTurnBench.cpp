// A whole computer turn through the game object on a full 128 x 128 map:
// three sides sharing the benchmark's number of groups (100: 34, 33 and 33)
// of one to three units in bands side by side, every enemy in the computer
// side's sight, from the same world at every iteration. The
// side's thread plans and posts its commands while the benchmark runs the
// game's updates (walks, the fight window's unshown fights) under the world
// lock. Beside it, in the same run, the same commands are replayed from a
// recording into the same world with no planning; and the same turn is
// planned filling every distance anew (no kept fills); and the turn of a
// side whose groups each lead with a caster who knows the sample's map
// spells (its own replay beside it).
//
// The benchmark's time is the planning of one turn: the time the side's
// thread holds the world between a result and its next command, summed over
// the turn. Counters: "longest_ms", the longest of those stretches (the main
// loop waits that long for the world lock); "commands" and "fills" (the
// distance fills of the planning) per turn; "units_lost" in the turn's fights;
// "replay_ms", the recorded commands executed alone; "x_replay", the
// planning as a multiple of the replay; with casters "casts", the cast
// commands of the turn, and "simulated_casts", those of attack spells chosen
// by simulation.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "ai/AIHandler.h"
#include "ai/AISimulation.h"
#include "bench/FullScenario.h"
#include "bench/Paired.h"
#include "engine/DXApp/DXApp.h"
#include "engine/Data2/Prototypes.h"
#include "platform/Streams.h"
#include "rules/Spell.h"
#include "ui/game/FightWindow.h"
#include "ui/game/Game.h"
#include "world/Fog.h"
#include "world/GameSettings.h"
#include "world/Player.h"
#include "world/WorldLock.h"

namespace {

using namespace GameData;
using Clock = std::chrono::steady_clock;

constexpr int32_t kSide = 1;  // the computer side measured
constexpr int32_t kCasterPrototype = 2;

// The world at the start of side 1's turn, as saved bytes; with casters the
// first unit of each of side 1's groups is one.
std::vector<uint8_t> Battlefield(bool casters, int32_t groups) {
    TScenario s;
    s.SetMapSize(kMaxMapSide, kMaxMapSide);
    // Flat land of move costs 2 to 4.
    for (size_t i = 0; i < s.MoveCosts.size(); ++i) s.MoveCosts[i] = uint8_t(2 + i * 7 % 3);
    for (int32_t p = 0; p < 3; ++p) {
        auto* player = new TPlayer(&s);
        player->ID = uint32_t(p + 1);
        s.Players.Add(player);
    }
    for (int32_t a = 0; a < 3; ++a)
        for (int32_t b = 0; b < 3; ++b) s.Players[a]->Relations[b] = a == b ? prNeutral : prEnemy;
    std::vector<uint8_t> taken(size_t(kMaxMapSide * kMaxMapSide), 0);
    for (int32_t g = 0; g < groups; ++g) {
        auto* group = new TGroup(&s);
        const int32_t side = g % 3;
        group->Owner = uint8_t(side);
        // Side 1 in the middle band, the others to the west and east of it,
        // every third row; past 120 groups further down the column to the
        // next free square.
        const int32_t x = side == kSide ? 56 + g % 7 * 2 : (side == 0 ? 44 : 72) + g % 5 * 2;
        int32_t y = 4 + g / 3 * 3 % 120;
        while (taken[size_t(y * kMaxMapSide + x)]) y = 4 + (y - 3) % 120;
        taken[size_t(y * kMaxMapSide + x)] = 1;
        group->X = int16_t(x * kSquareSize + 20);
        group->Y = int16_t(y * kSquareSize + 20);
        s.AddMapObject(group);
        for (int32_t u = 0; u <= g % 3; ++u) {
            auto* unit = new TUnit;
            unit->InitFromPrototype(FindUnitPrototype(casters && side == kSide && u == 0 ? kCasterPrototype : 1));
            group->AddUnit(unit, true, true, true);
        }
    }
    s.ResetFog();
    s.Turn = 1;
    s.PlayerOnTurn = kSide;
    // Nobody has won: every side's variable is set.
    for (int32_t p = 0; p < 3; ++p) s.GlobalVariables[p] = 1;
    TMemoryStream out;
    s.SaveToStream(out);
    return out.Bytes();
}

// The sample's map spells (its fight spells left out, so that the turn's
// fights are fought with blows alone, as without casters).
void AddSampleMapSpells(Data2::TGlobalData& data) {
    TFileStream file(OST_SAMPLE_SOURCE_DIR "/globals/spells.txt", fmOpenRead);
    Data::TDynamicArray<TSpellPrototype> all;
    LoadSpellPrototypes(file, all);
    for (int32_t i = 0; i < all.Count(); ++i)
        if (all[i].ID < kFirstFightSpellId) data.SpellPrototypes.Add(all[i]);
}

struct TBench {
    explicit TBench(bool casters, int32_t groups) {
        // Units that see 8 squares, strike and stand firm.
        TUnitStats& stats = data.data->UnitPrototypes[0].Stats;
        stats.MORALE = 50;
        stats.SIGHT = stats.SIGHTBASE = 8;
        stats.ATTACK = stats.ATTACKBASE = 10;
        stats.COUNTERATTACK = stats.COUNTERATTACKBASE = 8;
        stats.DEFENCE = stats.DEFENCEBASE = 5;
        data.data->GameRules[Data2::NormalMorale] = 50;
        data.data->GameRules[Data2::MaxMorale] = 100;
        data.data->GameRules[Data2::AttackActionPoints] = 4;
        data.data->GameRules[Data2::CityEntryActionPoints] = 2;
        data.data->GameRules[Data2::HeightDiffMild] = 50;
        data.data->GameRules[Data2::HeightDiffSteep] = 100;
        data.data->GameRules[Data2::HeightDiffBlocked] = 200;
        if (casters) {
            // A caster of LEVEL 5 with 60 mana who knows and may cast every
            // map spell of the sample.
            AddSampleMapSpells(*data.data);
            TUnitPrototype caster = data.data->UnitPrototypes[0];
            caster.ID = kCasterPrototype;
            caster.Stats.LEVEL = 5;
            caster.Stats.MANA = caster.Stats.MANABASE = 60;
            for (int32_t i = 0; i < data.data->SpellPrototypes.Count(); ++i) {
                const int32_t index = SpellMaskIndex(data.data->SpellPrototypes[i].ID);
                MaskSet(caster.Stats.SpellsAllowed, index);
                MaskSet(caster.Stats.SpellsKnown, index);
            }
            data.data->UnitPrototypes.Add(caster);
        }
        saved = DXApp::Application;
        DXApp::Application = &app;
        GameSettings.MovementSpeed = 4;
        // The side sees its results sooner than the game's 10 ms polls.
        TPlayer::PollMs = 1;
        Main::Game = &game;
        // The game's own fight window; nobody views the game, so every fight
        // is fought unshown, in its own rounds.
        game.FightWindow = new Main::TFightDialog(nullptr);
        game.Active = 1;
        world = Battlefield(casters, groups);
    }
    ~TBench() {
        game.Done();
        TPlayer::PollMs = 10;
        Main::Game = nullptr;
        DXApp::Application = saved;
    }
    // The world as it was, every side but the measured one a local human
    // (no thread), the measured one's controller as given.
    TScenario& Restore(uint8_t controller) {
        TMemoryStream in(world.data(), world.size());
        game.Scenario.reset();
        game.Scenario = std::make_unique<TScenario>();
        game.Scenario->LoadFromStream(in);
        TScenario& s = *game.Scenario;
        for (TPlayer* player : s.Players) player->Controller = pcLocalHuman;
        s.Players[kSide]->Controller = controller;
        s.ViewingPlayer = nullptr;
        // The last iteration's next side (a local human) left an autosave
        // due: none is written here (the benchmark opens no data folder, so
        // it would go to the working folder), and none is timed.
        game.AutosavePending = 0;
        // Every square in the measured side's sight.
        for (int32_t x = 0; x < kMaxMapSide; ++x)
            for (int32_t y = 0; y < kMaxMapSide; ++y) s.Players[kSide]->Fog->SetState(x, y, 2);
        DPFrame::GameRandomState = {12345, 0};
        return s;
    }
    // One update under the world lock.
    void Update() {
        TWorldGuard hold;
        ++app.UpdateCount;
        app.ElapsedTime += 10;
        game.Update();
    }
    // Updates while the side waits for the game (a command in its slot or
    // under way, deaths pending); while it plans, the world is its own.
    void UpdateWhileWaited(TScenario& s, TPlayer& side) {
        for (;;) {
            bool waits;
            {
                TWorldGuard hold;
                if (s.PlayerOnTurn != kSide) return;
                waits = side.HasCommand() || side.GetResult() == crPending || s.DeathsPending.load() != 0;
                if (waits) Update();
            }
            if (!waits) std::this_thread::yield();
        }
    }

    bench::TGlobals data;
    DXApp::TDXApplication app;
    DXApp::TDXApplication* saved = nullptr;
    Main::TGame game;
    std::vector<uint8_t> world;
};

// The benchmark's argument is the number of groups.
void ComputerTurnBesideItsReplay(benchmark::State& state, bool keepFills, bool casters = false) {
    TBench bench(casters, int32_t(state.range(0)));
    std::vector<double> replays, plannings;
    double longest = 0;
    size_t commandCount = 0;
    int64_t fills = 0;
    size_t unitsLost = 0;
    size_t casts = 0, simulatedCasts = 0;
    for (auto _ : state) {
        // The turn, planned by the side's thread.
        std::vector<TPlayerCommand> recorded;
        double planning = 0, stretch = 0;
        {
            TScenario& s = bench.Restore(pcComputer);
            TPlayer* side = s.Players[kSide];
            side->AI->FillCacheEnabled = keepFills;
            const size_t units = size_t(s.Units.List.Count());
            Clock::time_point resumed = Clock::now();
            side->AI->CommandSeam = [&](const TPlayerCommand& command) {
                const double held = std::chrono::duration<double>(Clock::now() - resumed).count();
                planning += held;
                stretch = std::max(stretch, held);
                recorded.push_back(command);
                side->PostCommand(true, command);
                const int32_t result = side->WaitForResult();
                resumed = Clock::now();
                return result;
            };
            {
                TWorldGuard hold;
                bench.game.StartTurn();
            }
            bench.UpdateWhileWaited(s, *side);
            side->StopThread();
            fills = side->AI->FillCount;
            unitsLost = units - size_t(s.Units.List.Count());
        }
        state.SetIterationTime(planning);
        plannings.push_back(planning);
        longest = std::max(longest, stretch);
        commandCount = recorded.size();
        casts = simulatedCasts = 0;
        for (const TPlayerCommand& command : recorded) {
            if (command.Kind() != pckCastSpell) continue;
            ++casts;
            const auto& simulated = AIHandler::kSimulatedSpells;
            if (std::find(simulated.begin(), simulated.end(), command.Words[2]) != simulated.end()) ++simulatedCasts;
        }
        if (casters && casts == 0) {
            state.SkipWithError("the side with casters cast nothing");
            return;
        }
        // The same commands into the same world, each executed to its result;
        // the end turn, which would start the next side, is left out.
        {
            TScenario& s = bench.Restore(pcLocalHuman);
            TPlayer* side = s.Players[kSide];
            {
                TWorldGuard hold;
                side->BeginTurn();
            }
            const Clock::time_point start = Clock::now();
            for (const TPlayerCommand& command : recorded) {
                if (command.Kind() == pckEndTurn) break;
                side->PostCommand(false, command);
                do bench.Update();
                while (side->HasCommand() || side->GetResult() == crPending);
            }
            replays.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
    }
    const double replay = bench::Median(replays);
    state.counters["longest_ms"] = longest * 1000;
    state.counters["commands"] = double(commandCount);
    state.counters["fills"] = double(fills);
    state.counters["units_lost"] = double(unitsLost);
    state.counters["replay_ms"] = replay * 1000;
    state.counters["x_replay"] = replay > 0 ? bench::Median(plannings) / replay : 0;
    if (casters) {
        state.counters["casts"] = double(casts);
        state.counters["simulated_casts"] = double(simulatedCasts);
    }
}
void BM_ComputerTurnBesideItsReplay(benchmark::State& state) { ComputerTurnBesideItsReplay(state, true); }
void BM_ComputerTurnFillingEveryTime(benchmark::State& state) { ComputerTurnBesideItsReplay(state, false); }
void BM_ComputerTurnWithCasters(benchmark::State& state) { ComputerTurnBesideItsReplay(state, true, true); }
BENCHMARK(BM_ComputerTurnBesideItsReplay)
    ->Name("computer turn, 128 x 128")
    ->ArgName("groups")
    ->Arg(100)
    ->Arg(200)
    ->Arg(400)
    ->Arg(800)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_ComputerTurnFillingEveryTime)
    ->Name("computer turn, 128 x 128, every fill anew")
    ->ArgName("groups")
    ->Arg(100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_ComputerTurnWithCasters)
    ->Name("computer turn, 128 x 128, side 1 led by casters")
    ->ArgName("groups")
    ->Arg(100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
