// The sample data set's fight spells in a whole fight: two battlemages
// casting their transformation, images, confusion and bolts against three
// fighters, resolved by the driver to its end.
#include <gtest/gtest.h>

#include "engine/Data/DataPath.h"
#include "engine/Data2/Data2.h"
#include "rules/Melee.h"
#include "tests/engine/Gfx/Sprites/SpriteFixture.h"
#include "tests/rules/FightDriver.h"
#include "world/Group.h"
#include "world/Scenario.h"
#include "world/Unit.h"

using namespace GameData;

namespace {

constexpr int32_t kMilitia = 1, kSwordsman = 2, kBattlemage = 5, kSkeleton = 7;

struct SampleFight : sprites_test::DisplayFixture {
    void SetUp() override {
        DisplayFixture::SetUp();
        Data::InitDataPath(OST_SAMPLE_BIN_DIR);
        Data2::OpenArchives();
        Data2::CreateGlobalData();
        DPFrame::SeedRandomStates();
    }
    void TearDown() override {
        scenario.reset();
        Data2::FreeGlobalData();
        Data2::CloseArchives();
        DisplayFixture::TearDown();
    }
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
    fighttest::TFightDriver driver{context, [&](const TFightContext& ctx, int32_t round, bool defenders) {
                                       TFightDecisionRecord choice = fighttest::AttackFirstEnemy(ctx, defenders);
                                       if (defenders) return choice;
                                       static const int32_t spells[][2] = {{87, 120}, {122, 77}, {77, 77}};
                                       for (int i = 0; i < 2; ++i) {
                                           const int32_t spell = spells[std::min(round, 2)][i];
                                           const int32_t target = spell == 120 ? i : spell == 77 ? 4 : 3;
                                           choice.Commands[i] = {0, fckSpell, spell, target};
                                       }
                                       return choice;
                                   }};
    driver.Start(*mages, *foes);
    fighttest::TFightLog log;
    bool transformed = false, images = false;
    while (log.Rounds < 30 && driver.Round(log)) {
        const TUnit* m = scenario->FindUnitById(militia);
        transformed = transformed || (m && m->PreviousPrototype);
        images = images || mages->GetUnitCount() == 3;
    }
    EXPECT_TRUE(transformed);
    EXPECT_TRUE(images);
    EXPECT_GT(log.Spells[0].ManaSpent[0], 0);
    EndFight(context, false);
    for (int32_t i = 0; i < scenario->Units.Count(); ++i) {
        const TUnit* u = scenario->Units[i];
        EXPECT_FALSE(u->IsDead());
        EXPECT_EQ(u->PreviousPrototype, nullptr);
        for (const TAfterEffect& e : u->AfterEffects) EXPECT_FALSE(e.Type >= 65 && e.Type <= 128);
    }
}
