// The computer's fight tactics on small fights: the comparison of outcomes,
// the greedy choice of automatic commands, the search with its scoring and
// fallback, and the copies that keep the real units as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ai/FightOutcome.h"
#include "rules/FightTactics.h"
#include "tests/rules/FightFixture.h"

using namespace GameData;
using namespace fighttest;

namespace {

// The rule these rows pin down compares gain squared over cost, but not on its own. In "cheaper,
// less gain" the candidate has the higher ratio, 81 / 4 = 20.25 against 100 / 5 = 20, and still
// loses, so a lower cost does not make up for a smaller gain.
TEST(FightOutcome, TheBetterOfTwo) {
    struct Case {
        const char* what;
        // c and e are the candidate's cost and gain, d and f those of the best so far.
        double c, e, d, f;
        bool better;
    } cases[] = {
        {"equal is not better", 5, 10, 5, 10, false},
        {"same cost, more gain", 5, 11, 5, 10, true},
        {"same cost, less gain", 5, 9, 5, 10, false},
        {"cheaper, same gain", 4, 10, 5, 10, true},
        {"cheaper, less gain", 4, 9, 5, 10, false},
        {"dearer, same gain", 6, 10, 5, 10, false},
        {"dearer, more gain, better ratio", 6, 20, 5, 10, true},   // 400 / 6 > 100 / 5
        {"dearer, more gain, worse ratio", 50, 11, 5, 10, false},  // 121 / 50 < 20
        {"a cost of 0 divides by 1", 0, 2, -1, -3, false},      // 4 / 1 < 9 / 1; by 0 it would win
        {"dearer than a best of cost 0", 0.5, 2.5, 0, 2, true},  // 12.5 > 4 / 1
        {"a best of cost 0 divides by 1", 0.9, 2.1, 0, 2, true}, // 4.9 > 4
        {"negative costs divide by 1", -1, 3, -2, 2, true},
    };
    // Squaring drops the sign of a gain: the best of -3 counts 9 and beats the candidate's 4.
    for (const Case& k : cases) {
        TFightOutcome candidate, best;
        candidate.Cost = k.c, candidate.Gain = k.e, best.Cost = k.d, best.Gain = k.f;
        candidate.Combination = {1, 2, 3, 4, 5, 6};  // the combination is not looked at
        EXPECT_EQ(AIHandler::IsBetterFightOutcome(candidate, best), k.better) << k.what;
    }
}

// Tests add units first and then call SetGroups, which gives them their slots in the order added:
// attackers from 0, defenders from 3. The choice functions read the units through the context and
// leave their commands there.
struct Tactics : FightFixture {
    // Starts at zero for each test, since every test gets its own fixture object. The SetUp and
    // TearDown calls inside a test do not reset it.
    DPFrame::TRandomState state{};
    // Plain values: hit points (maximum too), attack, defence; morale 50
    // makes a blow deal attack - defence. Action points stay as they are.
    TUnit* Unit(TGroup& group, int32_t hitPoints, int32_t attack, int32_t defence,
                int32_t prototype = worldtest::kWolf) {
        // The prototype still decides whether the unit is a hero; the fight values it brings are
        // overwritten below. They must fit in 16 bits.
        TUnit* unit = AddUnit(group, prototype);
        unit->Base.HITPOINTSBASE = int16_t(hitPoints);
        unit->Base.HITPOINTSDELTA = 0;
        unit->Base.HITPOINTS = int16_t(hitPoints);
        unit->Base.ATTACK = int16_t(attack);
        unit->Base.COUNTERATTACK = int16_t(attack);
        unit->Base.DEFENCE = int16_t(defence);
        unit->Base.MORALE = 50;
        // The writes above reach only Base. The effective values are worked out from it here, and
        // the check below catches a prototype that would alter the hit points.
        unit->UpdateStats(true);
        EXPECT_EQ(unit->Effective.HITPOINTS, hitPoints);
        return unit;
    }
    const TFightCommand& Command(int32_t slot) const { return context.Commands[size_t(slot)]; }
    // A snapshot for before-and-after comparison: the raw bytes of each unit's Base and its number
    // of after-effects. Empty slots are skipped and Effective is not covered.
    std::vector<uint8_t> Units() const {
        std::vector<uint8_t> bytes;
        for (int32_t slot = 0; slot < kFightSlots; ++slot)
            if (const TUnit* u = context.UnitAt(slot)) {
                const auto* p = reinterpret_cast<const uint8_t*>(&u->Base);
                bytes.insert(bytes.end(), p, p + sizeof u->Base);
                bytes.push_back(uint8_t(u->AfterEffects.size()));
            }
        return bytes;
    }
};

// Damage counts only up to the hit points left: 125 - 2 would take 123, but the small unit has 30.
// As a wolf it loses to the 120 taken from the big one; as a hero its 150 wins.
TEST_F(Tactics, GreedyChoiceScoresDamageKillsAndHeroes) {
    struct Case {
        const char* what;
        bool smallIsHero;
        int32_t attack;
        int32_t chosen;  // slot of the target
    } cases[] = {
        {"taking 120 of 200 beats killing a 30", false, 125, 3},
        {"killing a hero scores 150", true, 125, 4},
        {"no damage at all: the lowest defence", false, 0, 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case needs fresh groups, or units would pile up. Tearing down first keeps the calls
        // paired with the framework's own SetUp before and TearDown after the test.
        TearDown();
        SetUp();
        Unit(*attackers, 100, k.attack, 5);
        Unit(*defenders, 200, 5, 5);
        TUnit* small = Unit(*defenders, 30, 5, 2, k.smallIsHero ? worldtest::kKnight : worldtest::kWolf);
        SetGroups();
        // The expected slots in the table hold only if the small unit is the second defender.
        ASSERT_EQ(context.UnitAt(4), small);
        const auto before = Units();
        AutoAttackerCommands(context, false, state);
        EXPECT_EQ(Command(0).Kind, fckAttack);
        EXPECT_EQ(Command(0).Target, k.chosen);
        EXPECT_EQ(Units(), before) << "the real units are only read";
    }
}

TEST_F(Tactics, AutomaticCommandsCastOnlyWhenAllowed) {
    TUnit* caster = Unit(*attackers, 100, 8, 5, worldtest::kKnight);
    Teach(*caster, 76);  // hit points set to 0
    SetBase(*caster, &TUnitStats::LEVEL, 3);
    SetBase(*caster, &TUnitStats::MANA, 10);
    // Blows of 8 take 3 from this one and 2 from the next, so melee has a clear choice. The spell
    // kills 200 hit points either way, which makes a tie.
    Unit(*defenders, 200, 5, 5);
    Unit(*defenders, 200, 5, 6);
    SetGroups();
    AutoAttackerCommands(context, false, state);
    EXPECT_EQ(Command(0).Kind, fckAttack) << "melee only";
    EXPECT_EQ(Command(0).Target, 3) << "the most damage (the lower defence)";
    AutoAttackerCommands(context, true, state);
    EXPECT_EQ(Command(0).Kind, fckSpell);
    EXPECT_EQ(Command(0).SpellID, 76);
    EXPECT_EQ(Command(0).Target, 3) << "the first of two equal kills";
    // The defenders' greedy choice strikes back and never guards.
    AutoDefenderCommands(context, true, state);
    // Their attack of 5 against the caster's defence of 5 takes nothing, yet they still strike.
    EXPECT_EQ(Command(3).Kind, fckAttack);
    EXPECT_EQ(Command(4).Kind, fckAttack);
}

TEST_F(Tactics, NoLivingTargetGivesNoCommand) {
    Unit(*attackers, 100, 50, 5);
    TUnit* dead = Unit(*defenders, 10, 5, 5);
    SetGroups();
    // Killed only after SetGroups, so the unit keeps its slot and the choice has to pass over it
    // by its hit points.
    SetBase(*dead, &TUnitStats::HITPOINTS, 0);
    // A stale command, to show that the choice clears the slot even when it finds no target.
    context.SetAttackCommand(0, 3);
    AutoAttackerCommands(context, true, state);
    EXPECT_EQ(Command(0).Kind, fckNone);
    EXPECT_EQ(Command(0).Target, -1);
    EXPECT_EQ(ChooseAttackerCommands(context, state), 1) << "only no command is tried";
    EXPECT_EQ(Command(0).Kind, fckNone);
}

TEST_F(Tactics, ScoringPutsBackEverySlot) {
    // Spells that reach beyond actor and target: images join the caster's
    // group, confusion turns another slot's command.
    TUnit* caster = Unit(*attackers, 100, 8, 5, worldtest::kKnight);
    for (int32_t spell : {120, 122, 88}) Teach(*caster, spell);
    SetBase(*caster, &TUnitStats::LEVEL, 3);
    SetBase(*caster, &TUnitStats::MANA, 20);
    TUnit* target = Unit(*defenders, 50, 5, 5);
    Unit(*defenders, 50, 5, 5);
    SetGroups();
    // Gives the defenders commands to lose, so that a turned command left behind would show in the
    // comparison below.
    context.SetAttackCommand(3, 0);
    context.SetAttackCommand(4, 0);
    const auto units = Units();
    const auto commands = context.Commands;
    for (int32_t spell : {120, 122, 88}) {
        SCOPED_TRACE(spell);
        // The spell goes in as its number less 64, so 120 becomes 56. That one is cast on the
        // caster itself, the other two on the first defender.
        EXPECT_EQ(ScoreFightAction(*caster, spell == 120 ? *caster : *target, false, context, spell - 64, state), 0);
        EXPECT_EQ(attackers->GetUnitCount(), 1);
        EXPECT_EQ(Units(), units);
        EXPECT_TRUE(context.Commands == commands);
    }
}

TEST_F(Tactics, SearchOneAgainstOne) {
    Unit(*attackers, 100, 20, 5);
    Unit(*defenders, 100, 10, 5);
    SetGroups();
    const auto before = Units();
    // More than the single "no command" try that a side without targets gets.
    EXPECT_GT(ChooseAttackerCommands(context, state), 1);
    EXPECT_EQ(Command(0).Kind, fckAttack);
    EXPECT_EQ(Command(0).Target, 3);
    EXPECT_EQ(Units(), before);
}

TEST_F(Tactics, SearchTwoAgainstTwoWithADamageSpell) {
    TUnit* caster = Unit(*attackers, 100, 12, 5, worldtest::kKnight);
    Teach(*caster, 76);
    SetBase(*caster, &TUnitStats::LEVEL, 3);
    SetBase(*caster, &TUnitStats::MANA, 10);
    Unit(*attackers, 100, 12, 5);
    Unit(*defenders, 60, 10, 5);
    Unit(*defenders, 60, 10, 5);
    SetGroups();
    // A blow takes 12 - 5 = 7 of 60, while the spell takes all 60. The two defenders are alike, so
    // the test leaves open which one the spell picks.
    ChooseAttackerCommands(context, state);
    EXPECT_EQ(Command(0).Kind, fckSpell);
    EXPECT_EQ(Command(0).SpellID, 76);
    EXPECT_EQ(Command(1).Kind, fckAttack);
    EXPECT_NE(Command(0).Target, Command(1).Target) << "no blow at the unit the spell kills first";
    // Rules out a target of -1, which would also differ from the spell's target.
    EXPECT_GE(Command(1).Target, 3);
}

TEST_F(Tactics, DefendersSearchGuardsTheWeak) {
    Unit(*attackers, 100, 40, 5);
    Unit(*defenders, 200, 30, 20);  // takes the blow
    Unit(*defenders, 10, 5, 5);     // the greedy attacker's kill
    SetGroups();
    // No attacker command is set, so the search has to foresee the blow. On the strong unit it
    // takes 40 - 20 = 20 of 200; on the weak one 35 would fall on 10 hit points.
    ChooseDefenderCommands(context, state);
    EXPECT_EQ(Command(3).Kind, fckGuard);
    // A guard's target is a slot of its own side.
    EXPECT_EQ(Command(3).Target, 4);
}

TEST_F(Tactics, AFailingOwnSpellIsNeverKept) {
    // Spell 74 reaches only the undead: against wolves it always fails.
    TUnit* caster = Unit(*attackers, 100, 0, 5, worldtest::kKnight);
    Teach(*caster, 74);
    SetBase(*caster, &TUnitStats::LEVEL, 3);
    SetBase(*caster, &TUnitStats::MANA, 10);
    Unit(*defenders, 50, 5, 7);
    Unit(*defenders, 50, 5, 4);
    SetGroups();
    {
        // The spell command goes into a private copy, so the search below starts from the real
        // context without it.
        TPrivateFight fight(context);
        fight.Context.SetSpellCommand(0, 3, 74);
        const TFightOutcome outcome = EvaluateAttackerRound(fight.Context, state);
        // A failed spell is scored as a huge cost with no gain, which leaves it nothing to win a
        // comparison with.
        EXPECT_EQ(outcome.Cost, 1000000.0);
        EXPECT_EQ(outcome.Gain, 0.0);
    }
    // Nothing gains: the fallback strikes the lowest defence.
    ChooseAttackerCommands(context, state);
    EXPECT_EQ(Command(0).Kind, fckAttack);
    EXPECT_EQ(Command(0).Target, 4);
}

TEST_F(Tactics, FallbackAndSidesThatCannotAct) {
    Unit(*attackers, 100, 0, 5);
    Unit(*attackers, 100, 0, 5);
    Unit(*defenders, 50, 5, 7);
    Unit(*defenders, 50, 5, 4);
    // Ties with the unit before it, so slot 5 must lose to slot 4 by order alone.
    Unit(*defenders, 50, 5, 4);
    SetGroups();
    ChooseAttackerCommands(context, state);
    for (int32_t slot : {0, 1}) {
        EXPECT_EQ(Command(slot).Kind, fckAttack) << slot;
        EXPECT_EQ(Command(slot).Target, 4) << "the first of the lowest defences";
    }
    // Out of action points: no command from the search, none from the fallback.
    for (int32_t slot : {0, 1}) SetBase(*context.UnitAt(slot), &TUnitStats::ACTIONPOINTS, 0);
    ChooseAttackerCommands(context, state);
    for (int32_t slot : {0, 1}) EXPECT_EQ(Command(slot).Kind, fckNone) << slot;
    AutoAttackerCommands(context, true, state);
    for (int32_t slot : {0, 1}) EXPECT_EQ(Command(slot).Kind, fckNone) << slot;
}

TEST_F(Tactics, RoundScoresCountLossesHeroesAndMana) {
    // One blow of 30 on a defender of 100 (a hero counts twice), whose
    // morale falls by it, so that its counter-blow takes 7 of the attacker's
    // 100.
    TUnit* a = Unit(*attackers, 100, 35, 5);
    Unit(*defenders, 100, 15, 5, worldtest::kKnight);
    SetGroups();
    TPrivateFight fight(context);
    fight.Context.SetAttackCommand(0, 3);
    fight.Context.SetAttackCommand(3, 0);
    // Evaluating plays the round on the copied units. Without saving and restoring, the defender's
    // view would start from a defender already down to 70.
    fight.Context.SaveUnitStates();
    const TFightOutcome attackerView = EvaluateAttackerRound(fight.Context, state);
    fight.Context.RestoreUnitStates();
    // The blow takes 35 - 5 = 30, doubled because the defender is a hero.
    EXPECT_EQ(attackerView.Gain, 2 * 30.0);
    EXPECT_EQ(attackerView.Cost, 3.0);
    const TFightOutcome defenderView = EvaluateDefenderRound(fight.Context, state);
    // The 70 hit points the hero keeps out of 100 count twice here as well.
    EXPECT_EQ(defenderView.Gain, 2 * 70.0 + 2.0);
    EXPECT_EQ(defenderView.Cost, 0.0);
    EXPECT_EQ(a->Effective.HITPOINTS, 100) << "the real attacker";
}

}  // namespace
