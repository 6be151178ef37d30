// A computer side's questions and simulations about map spells on its own
// thread, under the world lock, while the main thread ticks casts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/rules/MapSpellFixture.h"
#include "world/Commands.h"
#include "world/Player.h"
#include "world/WorldLock.h"

using namespace GameData;
using namespace mapspelltest;
using worldtest::kWolf;

namespace {

// Both threads hold the world lock for one round at a time. The test passes when both have made
// progress, so a thread starved by the other fails the counts at the end.
TEST_F(MapSpellFixture, PlanningQueriesRunBesideTheTick) {
    for (int32_t id = kFirstMapSpell; id <= kLastMapSpell; ++id)
        SetSpell(id, 1, stfAnything, {60, 80, 3, 50, 2, 40, 3, 2, 30, 20});
    TGroup* caster = AddGroup(0, 4, 4);
    for (int32_t id : {2, 12, 60}) Teach(*caster->Units[0], id);
    TGroup* target = AddGroup(1, 5, 5, {kWolf, kWolf});
    target->Seen = 1;
    Select(*caster);
    // The planner keeps IDs because a cast may kill the target. It looks the group up again under
    // the lock in each round, and a group that is gone is skipped.
    const uint32_t casterId = caster->Units[0]->ID, targetId = target->ID;

    std::atomic<bool> stop{false};
    std::atomic<int32_t> asked{0};
    std::thread planner([&] {
        // The simulations draw from this private state, not from the game-rules one.
        DPFrame::TRandomState planning{5, 0};
        while (!stop) {
            TWorldGuard guard;
            for (int32_t id : {2, 12, 40, 57, 60}) {
                CanCastSpellAt(*scenario, 0, id, 5, 5);
                SpellHasEffectAt(*scenario, 0, id, 5, 5);
            }
            if (TGroup* g = scenario->FindGroupById(targetId)) {
                TGroupCopy self(*scenario, *scenario->GetPlayer(0)->GetActiveGroup()), copy(*scenario, *g);
                SimulateSpellOnGroup(*scenario, *self.Group().Units[0], 60, copy.Group(), planning);
            }
            ++asked;
        }
    });

    TPlayer& side = *scenario->GetPlayer(0);
    int32_t casts = 0, clock = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((casts < 6 || asked < 20) && std::chrono::steady_clock::now() < deadline) {
        TWorldGuard guard;
        // A new cast waits until the last effect, the group's phase and the command slot are all
        // clear. Spells 2 and 12 alternate.
        if (!scenario->SpellEffect && caster->Phase == gpNone && !side.HasCommand())
            if (CastSpell(*scenario, side, int32_t(casterId), 2 + 10 * (casts % 2), 5, 5)) ++casts;
        scenario->Tick(++clock);
        // An untaken follow-up would block the next cast.
        if (side.HasCommand()) side.TakeCommand();
        caster->Units[0]->Base.MANA = 100;
        caster->Units[0]->Base.ACTIONPOINTS = 100;
        caster->Units[0]->UpdateStats(true);
    }
    stop = true;
    // The guard of the loop is released by now. Joining while holding it would deadlock with a
    // planner waiting for the lock.
    planner.join();
    EXPECT_GE(casts, 6);
    EXPECT_GE(asked, 20);
}

}  // namespace
