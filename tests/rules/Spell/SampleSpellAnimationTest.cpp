// Every spell of the sample data set animates headless from its sprites in
// the game-wide spell list to its end, each frame drawn, on the map for a
// side that sees it all and in a fight arena.
#include <gtest/gtest.h>

#include "engine/Data2/Data2.h"
#include "rules/Spell.h"
#include "tests/engine/Gfx/Sprites/SampleDataFixture.h"
#include "world/Fog.h"
#include "world/Player.h"
#include "world/Scenario.h"

using namespace GameData;

namespace {

struct SampleSpells : sprites_test::SampleDataFixture {};

TEST_F(SampleSpells, EveryOneAnimatesToItsEnd) {
    TScenario scenario;
    scenario.SetMapSize(16, 16);
    scenario.Players.Add(new TPlayer(&scenario));
    scenario.ViewingPlayer = scenario.Players[0];
    scenario.PlayerOnTurn = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) scenario.ViewingPlayer->Fog->SetState(x, y, fsVisible);
    const auto& records = Data2::GlobalData->SpellPrototypes;
    ASSERT_GT(records.Count(), 0);
    for (int32_t i = 0; i < records.Count(); ++i) {
        const TSpellPrototype& record = records[i];
        SCOPED_TRACE(record.Name);
        TSpell spell;
        spell.Scenario = &scenario;
        spell.SetSpell(&record, 0);
        // Each sprite the record names is in the spell sprite list.
        EXPECT_EQ(spell.CastSprite != nullptr, record.CastSpriteID != 0);
        EXPECT_EQ(spell.TravelSprite != nullptr, record.TravelSpriteID != 0);
        EXPECT_EQ(spell.ImpactSprite != nullptr, record.ImpactSpriteID != 0);
        spell.Start(100, 100, 420, 340);
        int32_t steps = 0, impacts = 0, drawn = 0;
        while (!spell.IsFinished() && steps < 5000) {
            impacts += spell.Step();
            ++steps;
            drawn += int32_t(spell.IsFightSpell() ? spell.FightDrawItems(0, 0).size() : spell.DrawList().size());
            spell.Draw(Back(), 0, 0);
        }
        EXPECT_TRUE(spell.IsFinished());
        EXPECT_EQ(impacts, 1);
        EXPECT_GT(drawn, 0) << "something of it shows";
    }
}

}  // namespace
