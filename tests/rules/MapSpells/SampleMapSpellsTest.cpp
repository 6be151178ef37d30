// Every map spell of the sample data set cast through the command and the
// tick by a battlemage of the sample prototypes: each is castable where it
// is aimed, has its icon, ends with its follow-up and changes the world.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/Data2/Data2.h"
#include "rules/MapSpells.h"
#include "tests/rules/MapSpellFixture.h"
#include "tests/engine/Gfx/Sprites/SampleDataFixture.h"
#include "world/Commands.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Unit.h"

using namespace GameData;

namespace {

constexpr int32_t kMilitia = 1, kBattlemage = 5, kGreyWolf = 6;

// Uses the loaded sample data instead of numbers set by the test, on a hand-built 16 by 16 map
// with two sides that are enemies of each other.
struct SampleMapSpells : sprites_test::SampleDataFixture {
    void SetUp() override {
        // The base class goes first, since the units and spells below are looked up in the data it
        // loads.
        SampleDataFixture::SetUp();
        DPFrame::SeedRandomStates();
        scenario = std::make_unique<TScenario>();
        scenario->SetMapSize(16, 16);
        // One equal, low move cost makes the whole map open ground, so throws, pushes and
        // summonings find free squares.
        std::fill(scenario->RuntimeMoveCosts.begin(), scenario->RuntimeMoveCosts.end(), uint8_t(4));
        for (int i = 0; i < 2; ++i) {
            auto player = std::make_unique<TPlayer>(scenario.get());
            player->ID = uint32_t(i + 1);
            player->Controller = i == 0 ? pcLocalHuman : pcComputer;
            scenario->Players.Add(player.release());
        }
        scenario->Players[0]->Relations[1] = scenario->Players[1]->Relations[0] = prEnemy;
        scenario->Standalone = 1;
        scenario->PlayerOnTurn = 0;
        scenario->ViewingPlayer = scenario->Players[0];
    }
    void TearDown() override {
        // The scenario goes before the sample data, the reverse of SetUp, so its units do not
        // outlive the prototypes they were made from.
        scenario.reset();
        SampleDataFixture::TearDown();
    }
    // Places the group at the centre of its square and fills it from prototypes at the given
    // level. Seen is set because a foreign group that is unseen is refused as a target.
    TGroup* NewGroup(uint8_t owner, int32_t x, int32_t y, std::initializer_list<int32_t> prototypes, int32_t level) {
        auto* group = new TGroup(scenario.get());
        group->Owner = owner;
        group->X = int16_t(x * kSquareSize + kSquareSize / 2);
        group->Y = int16_t(y * kSquareSize + kSquareSize / 2);
        scenario->AddMapObject(group);
        for (int32_t id : prototypes) {
            auto* unit = new TUnit;
            unit->InitFromPrototype(FindUnitPrototype(id), level);
            group->AddUnit(unit, true, true, false);
        }
        group->Seen = 1;
        return group;
    }
    std::vector<uint8_t> Saved() const {
        TMemoryStream stream;
        scenario->SaveToStream(stream);
        return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.GetSize());
    }
    std::unique_ptr<TScenario> scenario;
};

TEST_F(SampleMapSpells, EachSampleMapSpellCastsThroughTheTick) {
    std::vector<int32_t> mapSpells;
    // The list comes from the data, so a spell added there is tested without a change here. The
    // check below guards against the list losing a whole family unnoticed.
    for (const TSpellPrototype& s : Data2::GlobalData->SpellPrototypes)
        if (s.Usage == 1) mapSpells.push_back(s.ID);
    // A spell of each family: group, area, teleport, throw, push-back,
    // revealing, summoning.
    for (int32_t id : {1, 19, 21, 48, 57, 33, 47})
        EXPECT_NE(std::find(mapSpells.begin(), mapSpells.end(), id), mapSpells.end()) << id;

    TGroup* mage = NewGroup(0, 5, 5, {kBattlemage}, 8);
    TUnit& caster = *mage->Units[0];
    TPlayer& side = *scenario->Players[0];
    side.SelectObject(mage);
    // Where each spell is aimed: a friend, the enemies, or free ground.
    auto targetOf = [](const TSpellPrototype& s) -> std::pair<int32_t, int32_t> {
        // The order matters for spells with several flags: friends win over foes, and free ground
        // is the fallback. The aims lie 4, 4 and about 2.8 squares from the mage at (5, 5), well
        // within the reach of level 8 plus two.
        if (s.TargetFlags & stfFriends) return {5, 9};
        if (s.TargetFlags & (stfEnemies | stfNeutrals)) return {9, 5};
        return {3, 3};
    };
    // One scenario and one clock serve the whole loop, so ticks keep counting up and each spell
    // starts from what the last one left behind.
    int32_t clock = 0;
    for (int32_t id : mapSpells) {
        SCOPED_TRACE(id);
        const TSpellPrototype& spell = *FindSpellPrototype(id);
        EXPECT_NE(spell.IconSpriteID, 0);
        EXPECT_NE(Data2::GlobalData->SpriteListD.FindLoaded(spell.IconSpriteID), nullptr);
        MaskSet(caster.Base.SpellsAllowed, id);
        MaskSet(caster.Base.SpellsKnown, id);
        // Refilled for each spell so that earlier costs do not add up. UpdateStats then carries
        // the base values into the effective ones.
        caster.Base.MANA = caster.Base.ACTIONPOINTS = 500;
        caster.UpdateStats(false);
        // A wounded friend and the enemies where the spells aim: moved back
        // after a throw or a push, new ones after a spell killed them.
        TGroup* friends = scenario->FindGroupAt(5, 9, nullptr);
        if (!friends) friends = NewGroup(0, 5, 9, {kMilitia}, 2);
        // The wound gives a healing spell something to heal.
        friends->Units[0]->AddHitPoints(-3);
        TGroup* enemies = nullptr;
        // Searched by owner and not by square, because a throw or a push may have left the group
        // anywhere.
        for (TMapObject* o : scenario->MapObjects)
            if (auto* g = dynamic_cast<TGroup*>(o); g && g->Owner == 1) enemies = g;
        if (!enemies) enemies = NewGroup(1, 9, 5, {kMilitia, kGreyWolf}, 2);
        if (enemies->SquareX() != 9 || enemies->SquareY() != 5)
            scenario->MoveMapObject(scenario->IndexOfMapObject(enemies), 9 * kSquareSize + 20, 5 * kSquareSize + 20);
        enemies->Seen = 1;
        for (TUnit* u : enemies->Units)
            if (u) u->AddHitPoints(100);
        // Groups may have been moved or added just above, so occupancy is refreshed before the
        // target square is tested.
        scenario->RefreshOccupancy();
        const auto [x, y] = targetOf(spell);
        // Taken after the preparations, so they cannot account for the difference checked at the
        // end.
        const std::vector<uint8_t> before = Saved();
        ASSERT_TRUE(CanCastSpellAt(*scenario, 0, id, x, y));
        ASSERT_TRUE(CastSpell(*scenario, side, int32_t(caster.ID), id, x, y));
        mapspelltest::WaitUntilPrepared(*mage);
        int32_t result = -1;
        // The bound turns a cast that never finishes into a failure with result -1. Commands other
        // than the follow-up are taken and dropped.
        for (int i = 0; i < 3000 && result < 0; ++i) {
            scenario->Tick(++clock);
            if (side.HasCommand()) {
                const TPlayerCommand c = side.TakeCommand();
                if (c.Kind() == pckFollowUp) result = c.Words[1];
            }
        }
        EXPECT_EQ(result, crDone);
        EXPECT_TRUE(Saved() != before);
        // The aims are fixed squares chosen for a mage at (5, 5), so a teleport must be undone
        // before the next spell.
        if (mage->SquareX() != 5 || mage->SquareY() != 5)  // blinked away
            scenario->MoveMapObject(scenario->IndexOfMapObject(mage), 5 * kSquareSize + 20, 5 * kSquareSize + 20);
    }
}

}  // namespace
