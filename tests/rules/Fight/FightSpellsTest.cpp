// Fight spells: the casting order and its tests at the moment of casting,
// costs, the contest with its draws, and the effects row family by row
// family with experience, kills, images and the transformation.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "rules/FightSpells.h"
#include "rules/Melee.h"
#include "tests/rules/FightFixture.h"
#include "world/GameSettings.h"
#include "world/Player.h"

using namespace GameData;
using namespace fighttest;

namespace {

TAfterEffect Effect(int32_t type) {
    TAfterEffect e{};
    e.Type = type;
    return e;
}

// Sets up two knights a side: caster and friendly in slots 0 and 1, enemy and enemy2 in slots 3
// and 4. Slots 2 and 5 stay empty unless a test fills them.
struct Spells : FightFixture {
    TUnit *caster = nullptr, *friendly = nullptr, *enemy = nullptr, *enemy2 = nullptr;
    void SetUp() override {
        FightFixture::SetUp();
        caster = AddUnit(*attackers);
        friendly = AddUnit(*attackers);
        enemy = AddUnit(*defenders);
        enemy2 = AddUnit(*defenders);
        SetGroups();
    }
    // The slot's phase order, without casting.
    std::vector<int32_t> Order() {
        // Next gives the slots one at a time and a negative number at the end. A new phase is made
        // for each call, so the result follows the commands as they are now.
        std::vector<int32_t> order;
        TFightSpellPhase phase(context);
        for (int32_t slot; (slot = phase.Next()) >= 0;) order.push_back(slot);
        return order;
    }
    // Only prepares a spell: the caster learns it, gets level 8 and fresh stores, and has the
    // command placed. Nothing is cast until the phase runs. Because mana is set to 10 here, a test
    // that wants less must lower it after this call.
    void Cast(int32_t slot, int32_t target, int32_t spellId) {
        Teach(*context.UnitAt(slot), spellId);
        SetBase(*context.UnitAt(slot), &TUnitStats::LEVEL, 8);
        SetBase(*context.UnitAt(slot), &TUnitStats::MANA, 10);
        SetBase(*context.UnitAt(slot), &TUnitStats::ACTIONPOINTS, 20);
        context.SetSpellCommand(slot, target, spellId);
    }
};

}  // namespace

TEST_F(Spells, CastingOrder) {
    // Fills slots 2 and 5, so that all six can cast. SetGroups has to follow for the new slots to
    // count as occupied.
    AddUnit(*attackers);
    AddUnit(*defenders);
    SetGroups();
    Cast(0, 3, 78);   // Attack, level 1
    Cast(1, 0, 66);   // Defend, level 2
    Cast(2, 0, 65);   // Neutral, level 1
    Cast(3, 3, 67);   // Defend, level 8
    Cast(4, 3, 94);   // Defend, level 1
    Cast(5, 3, 71);   // Neutral, level 1
    // The kind of spell counts before slot and side: the neutral spells of slots 2 and 5 come
    // first, then the defending ones of 1, 4 and 3, and the attack of slot 0 last.
    EXPECT_EQ(Order(), (std::vector<int32_t>{2, 5, 1, 4, 3, 0}));

    // Within a level the lower slot first; an unoccupied, dead or unable
    // caster never comes.
    Cast(0, 3, 65);
    Cast(1, 3, 65);
    context.ClearCommand(2);
    context.ClearCommand(3);
    context.ClearCommand(4);
    EXPECT_EQ(Order(), (std::vector<int32_t>{0, 1, 5}));
    context.Commands[1].Occupied = 0;
    // One point of mana is too little for spell 71, so slot 5 drops out, as slot 1 does with its
    // occupied byte cleared.
    SetBase(*context.UnitAt(5), &TUnitStats::MANA, 1);
    EXPECT_EQ(Order(), (std::vector<int32_t>{0}));
    context.SetSpellCommand(0, 3, 90);  // no record
    EXPECT_EQ(Order(), (std::vector<int32_t>{}));
}

// Runs four short fights in which one spell changes what a later caster can do. A caster is tested
// when its own turn comes, not when the phase starts.
TEST_F(Spells, TestsAtTheMomentOfCasting) {
    // A caster killed by an earlier spell does not cast.
    Cast(0, 3, 123);
    Cast(3, 0, 78);
    // Slot 0 comes first and kills this unit. Its untouched mana shows that its own spell was
    // never paid for.
    const int16_t mana = enemy->Effective.MANA;
    ExecuteFightSpells(context, true, DPFrame::GameRandomState);
    EXPECT_TRUE(enemy->IsDead());
    EXPECT_EQ(enemy->Effective.MANA, mana);

    // One confused by spell 122 attacks instead; one whose spell was
    // deflected does nothing; one given mana by a friend casts.
    SetBase(*enemy, &TUnitStats::HITPOINTS, 30);
    context.ClearCommands();
    Cast(0, 3, 122);
    Cast(3, 0, 78);
    ExecuteFightSpells(context, true, DPFrame::GameRandomState);
    EXPECT_EQ(context.Commands[3], (TFightCommand{1, fckAttack, -1, 4}));

    context.ClearCommands();
    Cast(3, 0, 94);
    Cast(0, 3, 78);
    const int16_t casterMana = caster->Effective.MANA;
    ExecuteFightSpells(context, true, DPFrame::GameRandomState);
    // Spell 94 comes before the attack spell and clears the command of its target in slot 0, so
    // that caster keeps its mana.
    EXPECT_EQ(context.Commands[0].Kind, fckNone);
    EXPECT_EQ(caster->Effective.MANA, casterMana);

    context.ClearCommands();
    Cast(1, 0, 86);
    Cast(0, 3, 78);
    // Set after Cast, which would put mana back to 10. The caster cannot pay at first; spell 86
    // from slot 1 fills its mana before spell 78 has its turn.
    SetBase(*caster, &TUnitStats::MANA, 0);
    const int16_t hp = enemy->Effective.HITPOINTS;
    const TFightSpellTotals totals = ExecuteFightSpells(context, true, DPFrame::GameRandomState);
    EXPECT_LT(enemy->Effective.HITPOINTS, hp);
    EXPECT_EQ(totals.ManaSpent[0], 4);
    EXPECT_TRUE(totals.AllGotThrough[0]);
}

TEST_F(Spells, FailedSpellCostsAndGivesNoExperience) {
    Cast(0, 3, 69);
    enemy->AddAfterEffect(Effect(aetImmuneToSpells3));
    const TUnitStats before = caster->Effective;
    const TFightSpellTotals totals = ExecuteFightSpells(context, false, DPFrame::GameRandomState);
    EXPECT_EQ(caster->Effective.MANA, before.MANA - 2);
    EXPECT_EQ(caster->Effective.ACTIONPOINTS, before.ACTIONPOINTS - 2);
    EXPECT_EQ(caster->Effective.EXPERIENCES, before.EXPERIENCES);
    EXPECT_EQ(totals.ManaSpent[0], 2);
    EXPECT_FALSE(totals.AllGotThrough[0]);
    // Index 0 is the attackers' side and index 1 the defenders'. A side that cast nothing keeps
    // its flag true; a failed spell takes it away.
    EXPECT_TRUE(totals.AllGotThrough[1]);
    // Without immunity it gets through and gives its casting experience.
    enemy->RemoveAllAfterEffects();
    // The command is still in place from the first run, so the same spell is cast again without
    // another Cast.
    ExecuteFightSpells(context, true, DPFrame::GameRandomState);
    EXPECT_GT(caster->Effective.EXPERIENCES, before.EXPERIENCES);
}

// The cost is taken from the caster's stores and stops at their limits: a
// cost past the bottom leaves the bottom, a negative cost (a gain) at the top
// leaves the top, never a wrap to the other end.
TEST_F(Spells, ACostStopsAtTheLimitsOfTheStores) {
    struct Case {
        const char* what;
        int16_t TUnitStats::*field;
        int16_t TUnitStats::*maximum;
        // The stores are 16 bits wide: -32768 less 3 would wrap to 32765, and 32767 plus 3 to
        // -32766. The rows at a limit therefore expect the start value unchanged.
        int16_t start, manaCost, pointsCost;
        int16_t after;  // the base after
    };
    const Case cases[] = {
        {"mana paid", &TUnitStats::MANA, &TUnitStats::MANABASE, 10, 3, 0, 7},
        {"action points paid", &TUnitStats::ACTIONPOINTS, &TUnitStats::ACTIONPOINTSBASE, 20, 0, 3, 17},
        {"mana past the bottom", &TUnitStats::MANA, &TUnitStats::MANABASE, INT16_MIN, 3, 0, INT16_MIN},
        {"action points past the bottom", &TUnitStats::ACTIONPOINTS, &TUnitStats::ACTIONPOINTSBASE, INT16_MIN, 0, 3,
         INT16_MIN},
        {"mana given back at the top", &TUnitStats::MANA, &TUnitStats::MANABASE, INT16_MAX, -3, 0, INT16_MAX},
        {"action points given back at the top", &TUnitStats::ACTIONPOINTS, &TUnitStats::ACTIONPOINTSBASE, INT16_MAX,
         0, -3, INT16_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Raised first, so that the knight's own maximum does not hold the store below the limit
        // under test.
        SetBase(*caster, c.maximum, INT16_MAX);
        SetBase(*caster, c.field, c.start);
        const TSpellPrototype spell = FightSpell(65, 1, 1, {5, 100}, c.manaCost, c.pointsCost);
        // The full mana cost is returned even where the store could not give it; the rows that
        // cost only action points return 0.
        EXPECT_EQ(context.PaySpellCost(0, &spell), c.manaCost);
        EXPECT_EQ(caster->Base.*c.field, c.after);
    }
}

TEST_F(Spells, Contests) {
    // Takes slot 5 as the undead target; the knights are the living ones.
    TUnit* skeleton = AddUnit(*defenders, worldtest::kSkeleton);
    SetGroups();
    // The spell's values scale the units' numbers. For spell 77 with {100, 100} the power is
    // attack 10 and the resistance defence 5; for spell 98 with {100, 10} the resistance is a
    // tenth of morale 50, also 5. In a deterministic contest of spell 76 an even ratio fails and
    // zero resistance succeeds. The last row aims at slot 2, where no unit stands.
    struct Case {
        const char* what;
        TSpellPrototype spell;
        int32_t target;
        bool deterministic;
        int expected;  // 0 fails, 1 succeeds, -1 a random contest of power and resistance
        int32_t power, resistance;
    };
    // Caster: level 1, morale 50, attack 10; knights: defence 5, level 1, morale 50.
    const Case cases[] = {
        {"unlisted succeeds", FightSpell(65, 1, 1, {}), 1, false, 1, 0, 0},
        {"76 random", FightSpell(76, 1, 2, {1000, 100}), 3, false, -1, 10, 1},
        {"76 even ratio fails", FightSpell(76, 1, 2, {100, 100}), 3, true, 0, 0, 0},
        {"76 no resistance", FightSpell(76, 1, 2, {1000, 0}), 3, true, 1, 0, 0},
        {"77 attack against defence", FightSpell(77, 1, 2, {100, 100}), 3, false, -1, 10, 5},
        {"71 morale", FightSpell(71, 1, 1, {}), 3, true, 1, 0, 0},
        {"73 human", FightSpell(73, 1, 2, {500, 100}), 3, false, -1, 5, 5},
        {"73 undead fails", FightSpell(73, 1, 2, {500, 100}), 5, false, 0, 0, 0},
        {"74 human fails", FightSpell(74, 1, 2, {500, 100}), 3, false, 0, 0, 0},
        {"74 undead", FightSpell(74, 1, 2, {500, 200}), 5, false, -1, 5, 2},
        {"84 human", FightSpell(84, 1, 2, {}), 3, false, 1, 0, 0},
        {"84 undead fails", FightSpell(84, 1, 2, {}), 5, false, 0, 0, 0},
        {"92 undead fails", FightSpell(92, 1, 2, {100, 100}), 5, false, 0, 0, 0},
        {"98 attack against morale", FightSpell(98, 1, 2, {100, 10}), 3, false, -1, 10, 5},
        {"118 undead", FightSpell(118, 1, 1, {}), 5, false, 1, 0, 0},
        {"118 human fails", FightSpell(118, 1, 1, {}), 3, false, 0, 0, 0},
        {"dead target fails", FightSpell(65, 1, 1, {}), 2, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The contest takes its target from the slot's command, so the command must name it first.
        context.SetSpellCommand(0, c.target, c.spell.ID);
        DPFrame::TRandomState before = DPFrame::GameRandomState;
        const bool result = FightSpellContest(context, 0, &c.spell, c.deterministic, DPFrame::GameRandomState);
        if (c.expected >= 0) {
            EXPECT_EQ(result, c.expected == 1) << c.what;
            // A settled case must use no random numbers, or later results drawn from this state
            // would shift.
            EXPECT_EQ(DrawsBetween(before, DPFrame::GameRandomState), 0) << c.what;
        } else {
            // Power first, then resistance, on the same state.
            EXPECT_EQ(result, GaussContest(before, c.power, c.resistance)) << c.what;
            // GaussContest has moved the copy on, so equal states show that both made the same
            // draws.
            EXPECT_EQ(before.Low, DPFrame::GameRandomState.Low) << c.what;
            EXPECT_EQ(before.High, DPFrame::GameRandomState.High) << c.what;
        }
    }
    EXPECT_FALSE(skeleton->IsDead());

    // Immunity fails even a friend's heal.
    friendly->AddAfterEffect(Effect(aetImmuneToSpells1));
    context.SetSpellCommand(0, 1, 65);
    EXPECT_FALSE(FightSpellContest(context, 0, nullptr, false, DPFrame::GameRandomState));

    // Spell 69 lowers the caster's effective morale whatever the outcome,
    // not its base.
    const TSpellPrototype morale = FightSpell(69, 1, 2, {100, 100, 0, 0, 10});
    context.SetSpellCommand(0, 3, 69);
    enemy->AddAfterEffect(Effect(aetImmuneToSpells2));
    EXPECT_FALSE(FightSpellContest(context, 0, &morale, false, DPFrame::GameRandomState));
    // The fifth value, 10, comes off the effective morale: 50 becomes 40, although the target's
    // immunity makes the spell fail.
    EXPECT_EQ(caster->Effective.MORALE, 40);
    EXPECT_EQ(caster->Base.MORALE, 50);
}

// A computer side that is an enemy of the first human side has its values
// scaled by the difficulty, on its side of the contest only: its power when
// it casts, its resistance when it is the target.
TEST_F(Spells, ContestsScaleEachSidesValueByItsPlayer) {
    // The order matters: the computer becomes player 0 and the human player 1, as the owners below
    // expect.
    for (uint8_t controller : {pcComputer, pcLocalHuman}) {
        auto player = std::make_unique<TPlayer>(scenario.get());
        player->Controller = controller;
        scenario->Players.Add(player.release());
    }
    scenario->Players[0]->Relations[1] = scenario->Players[1]->Relations[0] = prEnemy;
    defenders->Owner = 0;  // the computer
    attackers->Owner = 1;  // the human
    // Knights: attack 10, defence 5, so power 10 and resistance 7 unscaled.
    const TSpellPrototype bolt = FightSpell(77, 1, 2, {100, 150});
    struct Case {
        const char* what;
        // Difficulty 0 halves the computer's value, 1 makes it half as large again and 2 doubles
        // it: power 10 becomes 5, 15 or 20. Resistance 5 * 150 / 100 = 7 becomes 4 on easy and 11
        // on normal. The human's values stay at 10 and 7 in every row, so with human units on both
        // sides the setting changes nothing.
        int32_t slot, target, difficulty;
        int32_t power, resistance;  // as scaled
    };
    const Case cases[] = {
        {"human at computer, easy", 0, 3, 0, 10, 4},
        {"human at computer, normal", 0, 3, 1, 10, 11},
        {"computer at human, easy", 3, 0, 0, 5, 7},
        {"computer at human, hard", 3, 0, 2, 20, 7},
        {"computer at computer, normal", 3, 4, 1, 15, 11},
        {"human at human", 0, 1, 2, 10, 7},
    };
    // The setting is global, so it is kept here and put back at the end for the tests that follow.
    const int32_t difficulty = GameSettings.Difficulty;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameSettings.Difficulty = c.difficulty;
        context.SetSpellCommand(c.slot, c.target, 77);
        EXPECT_EQ(FightSpellContest(context, c.slot, &bolt, true, DPFrame::GameRandomState),
                  RatioContest(c.power, c.resistance));
        DPFrame::TRandomState before = DPFrame::GameRandomState;
        const bool result = FightSpellContest(context, c.slot, &bolt, false, DPFrame::GameRandomState);
        EXPECT_EQ(result, GaussContest(before, c.power, c.resistance));
        EXPECT_EQ(before.Low, DPFrame::GameRandomState.Low);
    }
    GameSettings.Difficulty = difficulty;
}

TEST_F(Spells, EffectsByRowFamily) {
    // Each row gets ready with prepare, applies its spell from slot 0 and looks at the outcome
    // with check. Both functions get the fixture as an argument and read its units when they run,
    // because the units are new for each row. Several spells pair a fixed amount with a percentage
    // of the caster's level: 69 with 4 and 100 deals 4 + 1, taking the knight from 30 to 25.
    struct Case {
        const char* what;
        TSpellPrototype spell;
        int32_t target;
        std::function<void(Spells&)> prepare;
        std::function<void(Spells&)> check;
    };
    const auto none = [](Spells&) {};
    // Leaves 20 of 30 hit points, so that the heal of 5 plus 100 percent of level 1 shows as 26
    // without meeting the maximum.
    const auto wounded = [](Spells& f) { f.enemy->TakeDamage(10); };
    // Caster: level 1, morale 50, attack 10, mana 10, action points 20.
    // Target knight: hit points 30, mana 10, action points 20, attack 10,
    // counter-attack 8, defence 5, morale 50, level 1.
    const Case cases[] = {
        // direct changes
        {"65 heals", FightSpell(65, 1, 1, {5, 100}), 3, wounded,
         [](Spells& f) { EXPECT_EQ(f.enemy->Effective.HITPOINTS, 26); }},
        {"71 morale", FightSpell(71, 1, 1, {300}), 3, none,
         [](Spells& f) { EXPECT_EQ(f.enemy->Effective.MORALE, 53); }},
        {"85 drains mana", FightSpell(85, 1, 2, {}), 3, none,
         [](Spells& f) { EXPECT_EQ(f.enemy->Effective.MANA, 0); }},
        {"86 mana full, no action points", FightSpell(86, 1, 1, {}), 3,
         [](Spells& f) { f.enemy->AddMana(-6); },
         [](Spells& f) {
             EXPECT_EQ(f.enemy->Effective.MANA, 10);
             EXPECT_EQ(f.enemy->Effective.ACTIONPOINTS, 0);
         }},
        {"97 sets action points", FightSpell(97, 1, 2, {0, 0, 7}), 3, none,
         [](Spells& f) { EXPECT_EQ(f.enemy->Effective.ACTIONPOINTS, 7); }},
        {"125 heals fully, caster keeps 1 mana", FightSpell(125, 1, 1, {}), 3, wounded,
         [](Spells& f) {
             EXPECT_EQ(f.enemy->Effective.HITPOINTS, 30);
             EXPECT_EQ(f.caster->Effective.MANA, 1);
         }},
        // effects
        {"66 defence and counter-attack", FightSpell(66, 1, 3, {1, 100, 2, 100}), 3, none,
         [](Spells& f) {
             // Defence gains 1 plus 1 for level 1, and counter-attack 2 plus 1: 5 becomes 7 and 8
             // becomes 11.
             EXPECT_EQ(f.enemy->Effective.DEFENCE, 7);
             EXPECT_EQ(f.enemy->Effective.COUNTERATTACK, 11);
             EXPECT_EQ(f.enemy->AfterEffects.back().Type, 66);
         }},
        {"70 attack up, defence scaled", FightSpell(70, 1, 3, {2, 0, 200}), 3, none,
         [](Spells& f) {
             EXPECT_EQ(f.enemy->Effective.ATTACK, 12);
             EXPECT_EQ(f.enemy->Effective.DEFENCE, 10);
         }},
        {"73 set", FightSpell(73, 1, 2, {0, 0, 1, 2}), 3, none,
         [](Spells& f) {
             EXPECT_EQ(f.enemy->Effective.ATTACK, 1);
             EXPECT_EQ(f.enemy->Effective.COUNTERATTACK, 2);
         }},
        {"89 weakens", FightSpell(89, 1, 2, {0, 0, 1, 100, 2, 100}), 3, none,
         [](Spells& f) {
             EXPECT_EQ(f.enemy->Effective.ATTACK, 8);
             EXPECT_EQ(f.enemy->Effective.COUNTERATTACK, 5);
         }},
        {"80 level 0: attack untouched", FightSpell(80, 1, 2, {0, 0, 500, 50}), 3,
         [](Spells& f) { SetBase(*f.caster, &TUnitStats::LEVEL, 0); },
         [](Spells& f) {
             // At level 0 the attack keeps its 10; at level 1, in the next row, it becomes 50. The
             // counter-attack is halved from 8 to 4 even at level 0.
             EXPECT_EQ(f.enemy->Effective.ATTACK, 10);
             EXPECT_EQ(f.enemy->Effective.COUNTERATTACK, 4);
         }},
        {"80 level 1", FightSpell(80, 1, 2, {0, 0, 500, 50}), 3, none,
         [](Spells& f) { EXPECT_EQ(f.enemy->Effective.ATTACK, 50); }},
        {"102 action points", FightSpell(102, 1, 3, {3, 100}), 3, none,
         [](Spells& f) { EXPECT_EQ(f.enemy->Effective.ACTIONPOINTS, 24); }},
        // damage
        {"69 deals", FightSpell(69, 1, 2, {0, 0, 4, 100}), 3, none,
         [](Spells& f) { EXPECT_EQ(f.enemy->Effective.HITPOINTS, 25); }},
        {"77 living target", FightSpell(77, 1, 2, {0, 0, 9, 100, 3, 0}), 3, none,
         [](Spells& f) { EXPECT_EQ(f.enemy->Effective.HITPOINTS, 27); }},
        {"107 damage by defence, then effect", FightSpell(107, 1, 2, {100, 50, 50, 1}), 3, none,
         [](Spells& f) {
             // Damage is taken from defence 5 before the effect lowers it to 1; the other order
             // would cost only 1 hit point and leave 29.
             EXPECT_EQ(f.enemy->Effective.HITPOINTS, 25);
             EXPECT_EQ(f.enemy->Effective.ATTACK, 5);
             EXPECT_EQ(f.enemy->Effective.COUNTERATTACK, 4);
             EXPECT_EQ(f.enemy->Effective.DEFENCE, 1);
         }},
        {"119 effect first, then damage", FightSpell(119, 1, 2, {0, 0, 400, 400, 400}), 3, none,
         [](Spells& f) {
             EXPECT_EQ(f.enemy->Effective.ATTACK, 5);
             EXPECT_EQ(f.enemy->Effective.COUNTERATTACK, 4);
             EXPECT_EQ(f.enemy->Effective.HITPOINTS, 15);
         }},
        // mana and action points
        {"98 moves mana", FightSpell(98, 1, 2, {0, 0, 50}), 3,
         [](Spells& f) { f.caster->AddMana(-6); },
         [](Spells& f) {
             // The target loses 50 percent of 10. The caster starts from 4, so the 5 points fit
             // under its maximum of 10 and make 9.
             EXPECT_EQ(f.enemy->Effective.MANA, 5);
             EXPECT_EQ(f.caster->Effective.MANA, 9);
         }},
        {"108 stops every other unit", FightSpell(108, 1, 1, {}), 3, none,
         [](Spells& f) {
             // Friend and foe alike lose their action points. The caster keeps its own but gives
             // up all its mana.
             EXPECT_EQ(f.friendly->Effective.ACTIONPOINTS, 0);
             EXPECT_EQ(f.enemy2->Effective.ACTIONPOINTS, 0);
             EXPECT_EQ(f.caster->Effective.ACTIONPOINTS, 20);
             EXPECT_EQ(f.caster->Effective.MANA, 0);
         }},
        {"116 q = 0 keeps action points", FightSpell(116, 1, 2, {0, 0, 0, 1}), 3, none,
         [](Spells& f) {
             // A third value of 0 leaves the action points alone, where 200 in the next row halves
             // them. The fourth value takes 1 from defence.
             EXPECT_EQ(f.enemy->Effective.ACTIONPOINTS, 20);
             EXPECT_EQ(f.enemy->Effective.DEFENCE, 4);
         }},
        {"116 halves", FightSpell(116, 1, 2, {0, 0, 200, 0}), 3, none,
         [](Spells& f) { EXPECT_EQ(f.enemy->Effective.ACTIONPOINTS, 10); }},
        {"68 one turn of action points", FightSpell(68, 1, 3, {1, 100}), 3, none,
         [](Spells& f) {
             EXPECT_EQ(f.enemy->Effective.ACTIONPOINTS, 22);
             EXPECT_EQ(f.enemy->AfterEffects.back().TurnsLeft, 1);
         }},
        // commands
        {"88 lures the attackers", FightSpell(88, 1, 1, {}), 4,
         [](Spells& f) {
             f.context.SetAttackCommand(1, 3);
             f.context.SetSpellCommand(0, 4, 88);
         },
         [](Spells& f) {
             EXPECT_EQ(f.context.Commands[1].Target, 4);
             EXPECT_EQ(f.context.Commands[1].Kind, fckAttack);
         }},
        {"122 the last living unit's command cleared", FightSpell(122, 1, 2, {0, 0, 1, 0}), 3,
         [](Spells& f) {
             // With enemy2 dead there is no one left on that side to attack, so the confused
             // unit's command is cleared instead of redirected.
             SetBase(*f.enemy2, &TUnitStats::HITPOINTS, 0);
             f.context.SetAttackCommand(3, 0);
         },
         [](Spells& f) { EXPECT_EQ(f.context.Commands[3].Kind, fckNone); }},
        {"122 fails on high morale", FightSpell(122, 1, 2, {0, 0, 1, 1}), 3,
         [](Spells& f) { f.context.SetAttackCommand(3, 0); },
         [](Spells& f) { EXPECT_EQ(f.context.Commands[3], (TFightCommand{1, fckAttack, -1, 0})); }},
        {"87 without prototype", FightSpell(87, 1, 2, {0, 0, 99}), 3, none,
         [](Spells& f) {
             EXPECT_EQ(f.enemy->Prototype, FindUnitPrototype(worldtest::kKnight));
             EXPECT_TRUE(f.enemy->AfterEffects.empty());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one test, so the fixture is rebuilt by hand to give each a fresh fight.
        // Tearing down first keeps the calls paired with the framework's own SetUp before the loop
        // and TearDown after it.
        TearDown();
        SetUp();
        if (c.spell.ID != 88) context.SetSpellCommand(0, c.target, c.spell.ID);
        c.prepare(*this);
        ApplyFightSpell(context, 0, &c.spell, DPFrame::GameRandomState);
        c.check(*this);
    }
}

TEST_F(Spells, SelfHitAndItsException) {
    caster->AddAfterEffect(Effect(aetBlowsHitSelf));
    const TSpellPrototype burn = FightSpell(69, 1, 2, {0, 0, 4, 0});
    context.SetSpellCommand(0, 3, 69);
    ApplyFightSpell(context, 0, &burn, DPFrame::GameRandomState);
    EXPECT_EQ(caster->Effective.HITPOINTS, 26);
    EXPECT_EQ(enemy->Effective.HITPOINTS, 30);
    EXPECT_EQ(caster->Effective.EXPERIENCES, 4 * worldtest::kExperiencePerDamageTaken);  // none for damage dealt

    const int16_t experience = caster->Effective.EXPERIENCES;
    const TSpellPrototype drain = FightSpell(84, 1, 2, {600});
    context.SetSpellCommand(0, 3, 84);
    ApplyFightSpell(context, 0, &drain, DPFrame::GameRandomState);
    EXPECT_EQ(enemy->Effective.HITPOINTS, 30);
    EXPECT_EQ(caster->Effective.HITPOINTS, 26);  // struck itself for 6, healed by 6
    // Unlike the burn, the drain gives experience for the 6 points twice, once as taken and once
    // as dealt.
    EXPECT_EQ(caster->Effective.EXPERIENCES,
              experience + 6 * worldtest::kExperiencePerDamageTaken + 6 * worldtest::kExperiencePerDamageDealt);
}

TEST_F(Spells, KillsWithoutCountedDamageGiveExperience) {
    for (const TSpellPrototype& spell : {FightSpell(76, 1, 2, {0, 0, 0}), FightSpell(123, 1, 2, {})}) {
        SCOPED_TRACE(spell.ID);
        TearDown();
        SetUp();
        // A kill is worth exactly 40 here, so a total of 40 shows that no experience for damage
        // was added.
        SetBase(*enemy, &TUnitStats::KillExperienceBase, 40);
        // The knights start with the same morale, so one reading serves as the mark for both the
        // caster and enemy2.
        const int16_t morale = friendly->Effective.MORALE;
        context.SetSpellCommand(0, 3, spell.ID);
        ApplyFightSpell(context, 0, &spell, DPFrame::GameRandomState);
        EXPECT_TRUE(enemy->IsDead());
        EXPECT_EQ(caster->Effective.EXPERIENCES, 40);
        EXPECT_GT(caster->Effective.MORALE, morale);
        EXPECT_LT(enemy2->Effective.MORALE, morale);  // the dead's group loses morale
    }
}

TEST_F(Spells, ImagesAndTheTransformationEndWithTheFight) {
    // One image fills the caster's group of two; a full group gets none.
    const TSpellPrototype images = FightSpell(120, 1, 3, {});
    // Wounded first, to show that the image copies the present 25 hit points and not the full 30.
    caster->TakeDamage(5);
    context.SetSpellCommand(0, 0, 120);
    ApplyFightSpell(context, 0, &images, DPFrame::GameRandomState);
    ASSERT_EQ(attackers->GetUnitCount(), 3);
    TUnit* image = attackers->Units[2];
    EXPECT_EQ(context.Commands[2].Occupied, 1);
    EXPECT_EQ(image->Effective.HITPOINTS, 25);
    EXPECT_EQ(image->Hero, 0);
    EXPECT_EQ(image->Owner, attackers);
    // In a real group the image joins the unit pool under its own number, so the end of the fight
    // has to remove it there too.
    EXPECT_EQ(scenario->Units.FindById(image->ID), image);
    EXPECT_EQ(image->Base.SpellsKnown, 0u);
    ApplyFightSpell(context, 0, &images, DPFrame::GameRandomState);
    EXPECT_EQ(attackers->GetUnitCount(), 3);

    // The transformation gives the wolf's values while it counts.
    const TSpellPrototype wolf = FightSpell(87, 1, 2, {0, 0, worldtest::kWolf});
    context.SetSpellCommand(0, 3, 87);
    ApplyFightSpell(context, 0, &wolf, DPFrame::GameRandomState);
    EXPECT_EQ(enemy->Prototype, FindUnitPrototype(worldtest::kWolf));
    EXPECT_EQ(enemy->Name, "Wolf");
    EXPECT_EQ(enemy->Effective.HITPOINTS, 50);
    EXPECT_EQ(enemy->Effective.LEVEL, 1);  // the level is no attribute

    // Counted with the image still in, so the pool must be one smaller afterwards.
    const int32_t pool = scenario->Units.Count();
    EndFight(context, true);
    EXPECT_EQ(attackers->GetUnitCount(), 2);
    EXPECT_EQ(scenario->Units.Count(), pool - 1);
    EXPECT_EQ(enemy->Prototype, FindUnitPrototype(worldtest::kKnight));
    EXPECT_EQ(enemy->Name, "Knight");
    EXPECT_EQ(enemy->Effective.HITPOINTS, 30);
    EXPECT_TRUE(enemy->AfterEffects.empty());
}

TEST_F(Spells, ImagesOfAGroupOfOne) {
    // Leaves the caster alone, with room for two images in its group of at most three.
    attackers->RemoveSlot(1);
    friendly->Owner = nullptr;
    SetGroups();
    context.SetSpellCommand(0, 0, 120);
    const TSpellPrototype images = FightSpell(120, 1, 3, {});
    ApplyFightSpell(context, 0, &images, DPFrame::GameRandomState);
    EXPECT_EQ(attackers->GetUnitCount(), 3);
    EXPECT_NE(attackers->Units[1]->ID, attackers->Units[2]->ID);
    EXPECT_EQ(context.Commands[1].Occupied, 1);
    EXPECT_EQ(context.Commands[2].Occupied, 1);
}

TEST_F(Spells, ValidTargets) {
    Teach(*caster, 65);
    Teach(*caster, 120);
    // Spell 65 may go to a friend, the caster itself or an enemy, while 120 is refused for a
    // target on the other side.
    EXPECT_TRUE(context.IsValidSpellTarget(0, 65, 1));
    EXPECT_TRUE(context.IsValidSpellTarget(0, 65, 0));
    EXPECT_TRUE(context.IsValidSpellTarget(0, 65, 3));
    EXPECT_TRUE(context.IsValidSpellTarget(0, 120, 0));
    EXPECT_TRUE(context.IsValidSpellTarget(0, 120, 1));
    EXPECT_FALSE(context.IsValidSpellTarget(0, 120, 3));
    EXPECT_FALSE(context.IsValidSpellTarget(0, 71, 3));  // not known
    EXPECT_FALSE(context.IsValidSpellTarget(0, 90, 3));  // no record
    // The same target passed above; now one point of mana is not enough for the spell.
    SetBase(*caster, &TUnitStats::MANA, 1);
    EXPECT_FALSE(context.IsValidSpellTarget(0, 65, 1));
}
