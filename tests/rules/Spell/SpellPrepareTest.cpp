// A map cast's preparation on its worker: the record's sprites taken from the
// game-wide spell sprite list there, the plan made, the owner polling until it
// is done; a spell deleted while it prepares waits for its worker.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "engine/Data2/Data2.h"
#include "engine/Gfx/SpriteList.h"
#include "rules/Spell.h"
#include "tests/world/WorldFixture.h"

namespace {

using namespace GameData;

struct SpellPrepare : worldtest::WorldFixture {
    TSpellPrototype record = [] {
        TSpellPrototype s;
        std::memset(static_cast<void*>(&s), 0, sizeof s);
        s.ID = 17;
        s.Usage = 1;
        s.CastSpriteID = worldtest::kSpellIcon;
        s.TravelSpriteID = 9999;  // not in the list: no sprite
        s.ImpactSpriteID = worldtest::kSpellIcon;
        s.ImpactFrameDelay = 3;
        s.TravelSpeed = 100;
        return s;
    }();
};

bool Prepared(TSpell& spell) {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (spell.IsPreparing()) {
        if (std::chrono::steady_clock::now() > bound) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST_F(SpellPrepare, TakesItsSpritesAndPlansOnTheWorker) {
    Gfx::TSprite* icon = Data2::GlobalData->SpriteListD.FindLoaded(worldtest::kSpellIcon);
    ASSERT_NE(icon, nullptr);
    const int32_t frames = icon->GetAnimationLength();
    {
        TSpell spell;
        spell.Prepare(record, 70, 20, 20, 20 + 300, 20 + 400);
        ASSERT_TRUE(Prepared(spell));
        EXPECT_TRUE(spell.IsPrepared());
        EXPECT_EQ(spell.CastSprite, icon);
        EXPECT_EQ(spell.TravelSprite, nullptr);
        EXPECT_EQ(spell.SoundVolume, 70);
        EXPECT_EQ(spell.TravelLength, 500u);
        EXPECT_EQ(spell.ImpactLength, uint32_t(frames) * 3);
        EXPECT_EQ(spell.ImpactFrame, 500);
    }
    // Deleted at once: it waits for the worker and gives the sprites back.
    for (int i = 0; i < 20; ++i) {
        TSpell spell;
        spell.Prepare(record, 70, 20, 20, 100, 100);
    }
    EXPECT_EQ(Data2::GlobalData->SpriteListD.FindLoaded(worldtest::kSpellIcon), icon) << "the list keeps its own";
    TSpell unprepared;
    EXPECT_FALSE(unprepared.IsPreparing());
    EXPECT_FALSE(unprepared.IsPrepared());
}

TEST_F(SpellPrepare, ACastWhoseSpritesCannotBeReadStillReachesItsImpactAtOnce) {
    // What one machine cannot read must not change the world there: the
    // effect shows nothing, impacts at its first frame and ends.
    record.CastSpriteID = worldtest::kBrokenSpellSprite;
    TSpell spell;
    spell.Prepare(record, 70, 20, 20, 20 + 300, 20 + 400);
    ASSERT_TRUE(Prepared(spell));
    EXPECT_FALSE(spell.IsPrepared());
    EXPECT_FALSE(spell.IsFinished());
    EXPECT_TRUE(spell.Step());
    EXPECT_TRUE(spell.IsFinished());
    EXPECT_TRUE(spell.DrawList().empty());
    EXPECT_FALSE(spell.Step());
}

}  // namespace
