// The sample data set's fight spells in fights: two battlemages casting
// their transformation, images, confusion and bolts against three fighters,
// resolved by the driver to its end; and the spells whose contests go by
// morale, by attack against morale and by the target's kind, cast by a
// battlemage and a healer.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/Data2/Data2.h"
#include "rules/Melee.h"
#include "tests/engine/Gfx/Sprites/SampleDataFixture.h"
#include "tests/rules/FightDriver.h"
#include "world/Group.h"
#include "world/Scenario.h"
#include "world/Unit.h"

using namespace GameData;

namespace {

constexpr int32_t kMilitia = 1, kSwordsman = 2, kHealer = 4, kBattlemage = 5, kSkeleton = 7;

struct SampleFight : sprites_test::SampleDataFixture {
    void SetUp() override {
        SampleDataFixture::SetUp();
        // Fixed seeds make each run draw the same numbers, so the contests and damage rolls behind
        // the expectations below come out alike every time.
        DPFrame::SeedRandomStates();
    }
    void TearDown() override {
        // The scenario goes before the base fixture is torn down, because its units still refer to
        // prototypes looked up in the data set.
        scenario.reset();
        SampleDataFixture::TearDown();
    }
    // Slots are filled in the order of the list, so the position of an id is also its slot in the
    // group. In a fight the first group takes slots 0 to 2 and the second 3 to 5: the second id of
    // the foes is therefore target 4.
    TGroup* NewGroup(std::initializer_list<int32_t> prototypes, int32_t level) {
        auto* group = new TGroup(scenario.get());
        scenario->AddMapObject(group);
        for (int32_t id : prototypes) {
            auto* unit = new TUnit;
            unit->InitFromPrototype(FindUnitPrototype(id), level);
            scenario->AddUnit(unit, true);
            unit->Owner = group;
            group->AppendSlot(unit);
        }
        return group;
    }
    std::unique_ptr<TScenario> scenario = std::make_unique<TScenario>();
};

}  // namespace

TEST_F(SampleFight, SampleSpellsResolveInAFight) {
    for (int32_t id : {77, 87, 120, 122}) {
        const TSpellPrototype* spell = FindSpellPrototype(id);
        ASSERT_NE(spell, nullptr) << id;
        EXPECT_NE(spell->IconSpriteID, 0) << id;
    }
    TGroup* mages = NewGroup({kBattlemage, kBattlemage}, 3);
    TGroup* foes = NewGroup({kMilitia, kSkeleton, kSwordsman}, 1);
    const uint32_t militia = foes->Units[0]->ID;
    std::vector<int32_t> cast;
    TFightContext context;
    // The defenders only strike. Each mage takes its spell from the row of the round, and the last
    // row repeats: in round 0 slot 0 casts 87 at slot 3 and slot 1 casts 120 at itself, in round 1
    // they cast 122 at slot 3 and 77 at slot 4, and from round 2 on both cast 77 at slot 4.
    fighttest::TFightDriver driver{context, [&](const TFightContext& ctx, int32_t round, bool defenders) {
                                       TFightDecisionRecord choice = fighttest::AttackFirstEnemy(ctx, defenders);
                                       if (defenders) return choice;
                                       static const int32_t spells[][2] = {{87, 120}, {122, 77}, {77, 77}};
                                       for (int i = 0; i < 2; ++i) {
                                           const int32_t spell = spells[std::min(round, 2)][i];
                                           const int32_t target = spell == 120 ? i : spell == 77 ? 4 : 3;
                                           // The leading 0 is Occupied, which the driver
                                           // overwrites with the state of the slot.
                                           choice.Commands[i] = {0, fckSpell, spell, target};
                                       }
                                       return choice;
                                   }};
    driver.Start(*mages, *foes);
    fighttest::TFightLog log;
    bool transformed = false, images = false;
    // Both flags are gathered after every round that leaves the fight open, since EndFight undoes
    // what they look for. The militia is looked up by ID each time because it may be gone, and a
    // null result leaves the flag as it was.
    while (log.Rounds < 30 && driver.Round(log)) {
        const TUnit* m = scenario->FindUnitById(militia);
        transformed = transformed || (m && m->PreviousPrototype);
        // The group starts with two mages, so a third unit is an image.
        images = images || mages->GetUnitCount() == 3;
    }
    EXPECT_TRUE(transformed);
    EXPECT_TRUE(images);
    EXPECT_GT(log.Spells[0].ManaSpent[0], 0);
    // Round never ends the fight itself, so a test that drives the rounds by hand has to do it
    // before checking what is left on the units.
    EndFight(context, false);
    for (int32_t i = 0; i < scenario->Units.Count(); ++i) {
        const TUnit* u = scenario->Units[i];
        EXPECT_FALSE(u->IsDead());
        EXPECT_EQ(u->PreviousPrototype, nullptr);
        for (const TAfterEffect& e : u->AfterEffects) EXPECT_FALSE(e.Type >= 65 && e.Type <= 128);
    }
}

TEST_F(SampleFight, SpellsOfTheMoraleAndKindContests) {
    TGroup* casters = NewGroup({kBattlemage, kHealer, kSkeleton}, 3);
    TGroup* foes = NewGroup({kMilitia, kSkeleton, kHealer}, 1);
    TUnit &mage = *casters->Units[0], &bones = *casters->Units[2];
    TUnit &militia = *foes->Units[0], &skeleton = *foes->Units[1], &healer = *foes->Units[2];
    mage.Base.MORALE = 10;  // below the healer's: the morale contest can be won
    mage.UpdateStats(true);
    // Hurt beforehand, so that the mending in the last round has something to restore.
    bones.TakeDamage(10);
    // Each round the mage casts, in the first also the healer; nobody strikes.
    static const TFightCommand rounds[][2] = {
        {{0, fckSpell, 84, 3}, {0, fckSpell, 71, 0}},  // drain a human; lift the mage's morale
        {{0, fckSpell, 98, 5}, {}},                     // leech the healer's mana
        {{0, fckSpell, 84, 4}, {}},                     // drain an undead: fails
        {{0, fckSpell, 118, 2}, {}},                    // mend the skeleton
    };
    TFightContext context;
    // The round number indexes the table without a clamp, so this driver can run four rounds at
    // most. The defenders return a default choice.
    fighttest::TFightDriver driver{context, [](const TFightContext&, int32_t round, bool defenders) {
                                       TFightDecisionRecord choice;
                                       if (!defenders) std::copy_n(rounds[round], 2, choice.Commands.begin());
                                       return choice;
                                   }};
    driver.Start(*casters, *foes);
    fighttest::TFightLog log;
    const int32_t militiaHp = militia.Effective.HITPOINTS, morale = mage.Effective.MORALE;
    driver.Round(log);
    EXPECT_TRUE(log.Spells[0].AllGotThrough[0]);
    // The 3 is the level given to the casters: 3 * 400 / 100 takes 12 hit points, and by the same
    // pattern the morale below rises by 9.
    EXPECT_EQ(militia.Effective.HITPOINTS, militiaHp - 3 * 400 / 100);
    EXPECT_EQ(mage.Effective.MORALE, morale + 3 * 300 / 100);

    // Read again here, because the mage has already paid for its first spell.
    const int32_t mana = mage.Effective.MANA, foeMana = healer.Effective.MANA;
    driver.Round(log);
    EXPECT_TRUE(log.Spells[1].AllGotThrough[0]);
    // Integer division drops the remainder: 15 mana would give 450 / 100 = 4. Below 4 mana the
    // result is 0, which the next check rules out so that the leech is really tested.
    const int32_t leeched = foeMana * 3 * 10 / 100;
    EXPECT_GT(leeched, 0);
    EXPECT_EQ(healer.Effective.MANA, foeMana - leeched);
    EXPECT_EQ(mage.Effective.MANA, mana - FindSpellPrototype(98)->ManaCost + leeched);

    const int32_t skeletonHp = skeleton.Effective.HITPOINTS;
    driver.Round(log);
    // Index 0 is the attacking side. The mage is its only caster this round, so the side's total
    // equals the cost of one spell.
    EXPECT_FALSE(log.Spells[2].AllGotThrough[0]);
    EXPECT_EQ(skeleton.Effective.HITPOINTS, skeletonHp);
    EXPECT_EQ(log.Spells[2].ManaSpent[0], FindSpellPrototype(84)->ManaCost);  // paid all the same

    const int32_t hp = bones.Effective.HITPOINTS;
    driver.Round(log);
    EXPECT_EQ(log.Spells[3].ManaSpent[0], FindSpellPrototype(118)->ManaCost);
    // The gain of 3 * 500 / 100 = 15 stops at the maximum: a unit missing 10 hit points gets back
    // only 10.
    EXPECT_EQ(bones.Effective.HITPOINTS, std::min<int32_t>(hp + 3 * 500 / 100, bones.Effective.HitPointsMax()));
    EXPECT_GT(bones.Effective.HITPOINTS, hp);
}
