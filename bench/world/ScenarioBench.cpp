// The scenario's registry and the world lock: moving an object through a
// long draw-order list beside a single insertion, and one main-thread
// update while a computer side plans in a loop beside the update alone.
#include <benchmark/benchmark.h>

#include <memory>

#include "ai/AIHandler.h"
#include "world/Scenario.h"
#include "world/WorldLock.h"

namespace {

using namespace GameData;

class TBenchObject : public TMapObject {
public:
    TBenchObject(TScenario* s, int16_t x, int16_t y) : TMapObject(s) {
        Kind = mokDoodle;
        X = x;
        Y = y;
    }
    Gfx::TSprite* GetSprite() const override { return nullptr; }
};

// 2,000 objects over a 128 x 128 map.
std::unique_ptr<TScenario> Filled(int count) {
    auto s = std::make_unique<TScenario>();
    s->SetMapSize(128, 128);
    for (int i = 0; i < count; ++i)
        s->AddMapObject(new TBenchObject(s.get(), int16_t(i * 37 % 5120), int16_t(i * 53 % 5120)));
    return s;
}

void BM_MoveMapObjectThroughTheList(benchmark::State& state) {
    auto s = Filled(2000);
    bool down = true;
    for (auto _ : state) {
        // From the front to the back of the list, or back again.
        int32_t index = down ? 0 : s->MapObjects.Count() - 1;
        s->MoveMapObject(index, 20, down ? 5119 : 0);
        down = !down;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MoveMapObjectThroughTheList);

void BM_AddOneMapObject(benchmark::State& state) {
    auto s = Filled(2000);
    for (auto _ : state) {
        auto* object = new TBenchObject(s.get(), 2500, 2500);
        s->AddMapObject(object);
        state.PauseTiming();
        s->MapObjects.Remove(object);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddOneMapObject);

// Plans for as long as the turn lasts: walks every object, posts a command,
// waits for its result.
class TLoopingAI : public AIHandler::TAIHandler {
public:
    using TAIHandler::TAIHandler;
    int64_t Sum = 0;

protected:
    void Plan() override {
        for (;;) {
            for (TMapObject* o : Scenario->MapObjects) Sum += o->X + o->Y;
            Player->PostCommand(false, TPlayerCommand(pckSelect));
            Player->WaitForResult();
        }
    }
};

// One update: under the world lock the tick moves an object, then the
// command of the side on turn is executed.
void Update(TScenario& s, int32_t& step) {
    TWorldGuard hold;
    ++step;
    s.MoveMapObject(step % s.MapObjects.Count(), int16_t(step * 13 % 5120), int16_t(step * 7 % 5120));
    if (TPlayer* p = s.GetPlayerOnTurn()) {
        TPlayerCommand c = p->TakeCommand();
        if (c.Kind() == pckFollowUp) p->SetResult(c.Words[1]);
        else if (c.Kind() != pckNone) p->SetResult(crDone);
    }
}

void BM_UpdateAlone(benchmark::State& state) {
    auto s = Filled(2000);
    int32_t step = 0;
    for (auto _ : state) Update(*s, step);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UpdateAlone);

void BM_UpdateWhileASidePlans(benchmark::State& state) {
    auto s = Filled(2000);
    auto player = std::make_unique<TPlayer>(s.get());
    player->Controller = pcComputer;
    player->AI = std::make_unique<TLoopingAI>(player.get());
    s->Players.Add(player.release());
    s->PlayerOnTurn = 0;
    {
        TWorldGuard hold;
        s->Players[0]->BeginTurn();
    }
    int32_t step = 0;
    for (auto _ : state) Update(*s, step);
    state.SetItemsProcessed(state.iterations());
    TWorldGuard hold;
    s->Players[0]->StopThread();
}
BENCHMARK(BM_UpdateWhileASidePlans);

}  // namespace
