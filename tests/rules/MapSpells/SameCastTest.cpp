// Every map spell cast through the command and the tick twice from the same
// saved scenario ends in the same saved scenario, game-rules state and
// number of draws.
#include <gtest/gtest.h>

#include <vector>

#include "tests/rules/FightFixture.h"
#include "tests/rules/MapSpellFixture.h"
#include "world/Commands.h"
#include "world/Cosmetic.h"
#include "world/Player.h"

using namespace GameData;
using namespace mapspelltest;
using worldtest::kKnight;
using worldtest::kSkeleton;
using worldtest::kWolf;

namespace {

struct SameCast : MapSpellFixture {
    struct TOutcome {
        std::vector<uint8_t> Saved;
        DPFrame::TRandomState State;
        int32_t Draws = 0;
        int32_t Result = -1;
    };
    static std::vector<uint8_t> Saved(const TScenario& s) {
        TMemoryStream stream;
        s.SaveToStream(stream);
        return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.GetSize());
    }
    void Load(const std::vector<uint8_t>& bytes) {
        scenario = std::make_unique<TScenario>();
        TMemoryStream stream(bytes.data(), bytes.size());
        scenario->LoadFromStream(stream);
        scenario->ViewingPlayer = scenario->GetPlayer(0);
    }
    // The cast by the first unit of the group with that ID at (5, 5),
    // ticked until its follow-up.
    TOutcome CastFrom(const std::vector<uint8_t>& bytes, uint32_t groupId, int32_t spellId) {
        Load(bytes);
        DPFrame::SeedRandomStates();
        const DPFrame::TRandomState seeded = DPFrame::GameRandomState;
        int32_t cosmetic = 0;
        TScopedCosmeticGenerator generator([&] { return cosmetic++ * 7 % 1000; });
        TGroup* group = scenario->FindGroupById(groupId);
        TOutcome outcome;
        if (!group) return outcome;
        TPlayer& side = *scenario->GetPlayer(0);
        side.SelectObject(group);
        EXPECT_TRUE(CastSpell(*scenario, side, int32_t(group->Units[0]->ID), spellId, 5, 5)) << spellId;
        WaitUntilPrepared(*group);
        for (int i = 0, clock = 0; i < 2000 && outcome.Result < 0; ++i) {
            scenario->Tick(++clock);
            if (side.HasCommand()) {
                const TPlayerCommand c = side.TakeCommand();
                if (c.Kind() == pckFollowUp) outcome.Result = c.Words[1];
            }
        }
        outcome.Saved = Saved(*scenario);
        outcome.State = DPFrame::GameRandomState;
        outcome.Draws = fighttest::DrawsBetween(seeded, DPFrame::GameRandomState);
        return outcome;
    }
};

TEST_F(SameCast, EveryMapSpellCastTwiceFromOneSaveEndsAlike) {
    // Numbers that make every row do something: contests the caster wins
    // now and then, damage, effects of a few turns, prototypes that exist.
    for (int32_t id = kFirstMapSpell; id <= kLastMapSpell; ++id)
        SetSpell(id, 1, stfAnything, {60, 80, 3, 50, 2, 40, 3, 2, 30, 20});
    for (int32_t id : {23, 47, 50, 59, 61}) Record(id).E2 = int16_t(kWolf);
    Record(23).E1 = int16_t(kSkeleton);
    TGroup* caster = AddGroup(0, 4, 4, {kKnight, kWolf});
    SetBase(*caster->Units[0], &TUnitStats::LEVEL, 3);
    for (int32_t id = kFirstMapSpell; id <= kLastMapSpell; ++id) Teach(*caster->Units[0], id);
    AddGroup(1, 5, 5, {kWolf, kSkeleton});
    AddGroup(2, 6, 5, {kWolf});
    AddGroup(1, 4, 6, {kSkeleton});
    for (TMapObject* o : scenario->MapObjects)
        if (auto* g = dynamic_cast<TGroup*>(o)) g->Seen = 1;
    const uint32_t casterId = caster->ID;
    const std::vector<uint8_t> before = Saved(*scenario);
    int32_t changed = 0, drawn = 0;
    for (int32_t id = kFirstMapSpell; id <= kLastMapSpell; ++id) {
        SCOPED_TRACE(id);
        const TOutcome first = CastFrom(before, casterId, id);
        const TOutcome again = CastFrom(before, casterId, id);
        EXPECT_EQ(first.Result, crDone);
        EXPECT_TRUE(again.Saved == first.Saved);
        EXPECT_EQ(again.State.Low, first.State.Low);
        EXPECT_EQ(again.State.High, first.State.High);
        EXPECT_EQ(again.Draws, first.Draws);
        changed += first.Saved != before;
        drawn += first.Draws > 0;
    }
    // Most spells change the world and many draw; a cast that did nothing
    // would compare alike too.
    EXPECT_GT(changed, 50);
    EXPECT_GT(drawn, 20);
}

}  // namespace
