// The fight context: the command record and its wire form, the check of a
// received decision, set-up, slots, defeat and the saved state of a
// simulated round.
#include <gtest/gtest.h>

#include "rules/FightSpells.h"
#include "tests/rules/FightFixture.h"
#include "world/Wrap32.h"

using namespace GameData;
using namespace fighttest;

namespace {

TFightCommand Command(uint8_t occupied, int32_t kind, int32_t spell, int32_t target) {
    TFightCommand c;
    c.Occupied = occupied;
    c.Kind = kind;
    c.SpellID = spell;
    c.Target = target;
    return c;
}

struct Fight : FightFixture {};

}  // namespace

TEST(Wrap32, ProductsKeepTheirLow32BitsAndQuotientsTruncate) {
    EXPECT_EQ(WrapMul(INT32_MAX, 2), -2);
    EXPECT_EQ(WrapMul(65536, 65536), 0);
    // 900000000 still fits, but the product 90000000000 does not: less 21 times 2^32 it is
    // -194313216.
    EXPECT_EQ(WrapMul(WrapMul(30000, 30000), 100), static_cast<int32_t>(90000000000ll & 0xFFFFFFFF));
    EXPECT_EQ(WrapAdd(INT32_MAX, 1), INT32_MIN);
    EXPECT_EQ(WrapSub(INT32_MIN, 1), INT32_MAX);
    EXPECT_EQ(WrapNeg(INT32_MIN), INT32_MIN);
    EXPECT_EQ(WrapDiv(-7, 2), -3);
    // The true quotient 2147483648 is one past INT32_MAX, so it wraps back. Plain division would
    // be undefined here, as it would for the zero divisor below, which gives 0.
    EXPECT_EQ(WrapDiv(INT32_MIN, -1), INT32_MIN);
    EXPECT_EQ(WrapDiv(5, 0), 0);
    EXPECT_EQ(Low16Of(70000), 4464);
}

TEST(FightCommand, BytesAtTheirOffsetsAndInTheDecisionCommand) {
    uint8_t bytes[16];
    // Filled with a marker so that the expected zeros at bytes 1 to 3 prove that Encode writes the
    // padding too.
    std::fill(std::begin(bytes), std::end(bytes), 0xEE);
    Command(1, fckSpell, 0x01020304, -1).Encode(bytes);
    const uint8_t expected[16] = {1, 0, 0, 0, 2, 0, 0, 0, 4, 3, 2, 1, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_TRUE(std::equal(std::begin(bytes), std::end(bytes), expected));
    // Padding is not read.
    bytes[1] = 0x55;
    EXPECT_EQ(TFightCommand::Decode(bytes), Command(1, fckSpell, 0x01020304, -1));

    TFightDecisionRecord record;
    record.Decision = fdFlee;
    record.Commands = {Command(1, fckAttack, -1, 4), Command(0, fckNone, -1, -1), Command(1, fckGuard, -1, 5)};
    const TPlayerCommand command = PackFightDecision(record);
    EXPECT_EQ(command.Words[0], pckFightDecision);
    EXPECT_EQ(command.Words[1], fdFlee);
    // Each command takes four words from word 2 on, so the third starts at 2 + 2 * 4 = 10 and its
    // target is word 13.
    EXPECT_EQ(command.Words[2], 1);   // occupied byte of the first record
    EXPECT_EQ(command.Words[3], fckAttack);
    EXPECT_EQ(command.Words[5], 4);
    EXPECT_EQ(command.Words[13], 5);  // target of the third
    const TFightDecisionRecord back = UnpackFightDecision(command);
    EXPECT_EQ(back.Decision, fdFlee);
    EXPECT_EQ(back.Commands, record.Commands);
}

// Feeds commands and decisions through the check one at a time. A command that is refused loses
// its kind, spell and target but keeps its occupied byte, so it still says whether its slot holds
// a unit.
TEST_F(Fight, ReceivedDecisionsAreChecked) {
    struct Case {
        const char* what;
        bool defenders;
        TFightCommand in;
        TFightCommand out;
    };
    const TFightCommand cleared1 = Command(1, fckNone, -1, -1);
    // Targets are slots 0 to 5, with the attackers in 0 to 2 and the defenders in 3 to 5. Slots 9
    // and -2 are therefore refused, and a guard order passes where a defender names slot 4 but not
    // where it names slot 1. An attack that names spell 65 is kept, with the spell set to -1.
    const Case cases[] = {
        {"attack", false, Command(1, fckAttack, -1, 3), Command(1, fckAttack, -1, 3)},
        {"attack carries no spell", false, Command(1, fckAttack, 65, 3), Command(1, fckAttack, -1, 3)},
        {"spell", false, Command(1, fckSpell, 65, 0), Command(1, fckSpell, 65, 0)},
        {"guard of a defender", true, Command(1, fckGuard, -1, 4), Command(1, fckGuard, -1, 4)},
        {"kind 7", false, Command(1, 7, -1, 3), cleared1},
        {"kind -1", false, Command(1, -1, -1, 3), cleared1},
        {"target 9", false, Command(1, fckAttack, -1, 9), cleared1},
        {"target -2", true, Command(1, fckAttack, -1, -2), cleared1},
        {"spell 200", false, Command(1, fckSpell, 200, 3), cleared1},
        {"spell without record", false, Command(1, fckSpell, 90, 3), cleared1},
        {"map spell", false, Command(1, fckSpell, 1, 3), cleared1},
        {"guard from an attacker", false, Command(1, fckGuard, -1, 4), cleared1},
        {"guard of an attacker", true, Command(1, fckGuard, -1, 1), cleared1},
        {"occupied byte kept", false, Command(0, 7, -1, 3), Command(0, fckNone, -1, -1)},
    };
    for (const Case& c : cases) {
        TFightDecisionRecord record;
        record.Commands = {c.in, c.in, c.in};
        const TFightDecisionRecord checked = CheckFightDecision(record, c.defenders);
        for (const TFightCommand& out : checked.Commands) EXPECT_EQ(out, c.out) << c.what;
    }
    // Only the attackers may flee. The automatic decision and unknown numbers such as 4 or -7 fall
    // back to fdAccept.
    const struct {
        int32_t in;
        bool defenders;
        int32_t out;
    } decisions[] = {{fdFlee, false, fdFlee}, {fdAccept, false, fdAccept}, {fdFlee, true, fdAccept},
                     {fdAutomatic, false, fdAccept}, {4, false, fdAccept}, {-7, true, fdAccept}};
    for (const auto& d : decisions) {
        TFightDecisionRecord record;
        record.Decision = d.in;
        EXPECT_EQ(CheckFightDecision(record, d.defenders).Decision, d.out) << d.in;
    }
}

TEST_F(Fight, SetUpSlotsAndDefeat) {
    TUnit* a0 = AddUnit(*attackers);
    TUnit* a1 = AddUnit(*attackers);
    TUnit* d0 = AddUnit(*defenders, worldtest::kWolf);
    SetGroups();
    // Two attackers take slots 0 and 1, and the lone defender takes 3, the first slot of its side.
    const uint8_t occupied[6] = {1, 1, 0, 1, 0, 0};
    for (int s = 0; s < 6; ++s) EXPECT_EQ(context.Commands[s].Occupied, occupied[s]) << s;
    for (int s = 0; s < 6; ++s) EXPECT_EQ(context.IsSlotUsed(s), occupied[s] == 1) << s;
    EXPECT_FALSE(context.IsSlotUsed(-1));
    EXPECT_FALSE(context.IsSlotUsed(6));
    EXPECT_EQ(context.SlotOfUnit(a1), 1);
    EXPECT_EQ(context.SlotOfUnit(d0), 3);
    EXPECT_EQ(context.SlotOfUnit(nullptr), -1);

    context.SetAttackCommand(0, 3);
    context.ClearCommands();
    EXPECT_EQ(context.Commands[0], Command(1, fckNone, -1, -1));

    context.SetDefenceBonus(kCityDefenceBonus);
    EXPECT_EQ(a0->DefenceBonus, 0);
    EXPECT_EQ(d0->DefenceBonus, kCityDefenceBonus);

    // A unit leaving position 0 shifts the next one down a slot.
    attackers->RemoveSlot(0);
    // There is no SetGroups in between: slots are looked up in the group as it stands now.
    EXPECT_EQ(context.SlotOfUnit(a0), -1);
    EXPECT_EQ(context.SlotOfUnit(a1), 0);
    EXPECT_FALSE(context.IsSlotUsed(1));
    attackers->AppendSlot(a0);

    EXPECT_FALSE(context.DefendersDefeated());
    // At zero hit points the unit still uses its slot but no longer counts as alive, and as it is
    // the only defender its side is defeated.
    SetBase(*d0, &TUnitStats::HITPOINTS, 0);
    EXPECT_FALSE(context.IsSlotAlive(3));
    EXPECT_TRUE(context.IsSlotUsed(3));
    EXPECT_TRUE(context.DefendersDefeated());
    EXPECT_FALSE(context.AttackersDefeated());

    // A side without a group counts as defeated, and only its own half of the commands loses its
    // occupied bytes.
    context.SetAttackers(nullptr);
    EXPECT_TRUE(context.AttackersDefeated());
    EXPECT_EQ(context.Commands[0].Occupied, 0);
    EXPECT_EQ(context.Commands[3].Occupied, 1);
    context.Reset();
    EXPECT_EQ(context.Commands[3].Occupied, 0);
    EXPECT_EQ(context.Defenders, nullptr);
}

// Plays a piece of a simulated round on separate groups and takes it back: images, damage, a blow,
// a new effect and the commands must all be undone by the two restore calls.
TEST_F(Fight, SavedStatesComeBackAfterDamageEffectsAndAnImage) {
    GameData::TGroup copyA(scenario.get(), true), copyD(scenario.get(), true);
    TUnit* caster = AddUnit(copyA);
    TUnit* enemy = AddUnit(copyD);
    Teach(*caster, 120);
    context.SetGroups(&copyA, &copyD);
    TAfterEffect kept{};
    kept.Type = 66;
    kept.Modifiers.DEFENCE = 3;
    // In place before the save, so it must survive the restore, while the effect of type 79 added
    // later must go.
    enemy->AddAfterEffect(kept);
    const TUnitStats casterBase = caster->Base, enemyBase = enemy->Base;
    const size_t poolSize = static_cast<size_t>(scenario->Units.Count());

    context.SaveUnitStates();
    context.SaveCommands();
    context.SetSpellCommand(0, 0, 120);
    // With no spell passed, the spell comes from the slot's command. The draws use the AI's random
    // state, not the game's.
    ApplyFightSpell(context, 0, nullptr, DPFrame::AIRandomState);
    ASSERT_EQ(copyA.GetUnitCount(), 3);
    EXPECT_EQ(scenario->Units.Count(), static_cast<int32_t>(poolSize));  // images of a copy stay out of the pool
    enemy->TakeDamage(7);
    TAfterEffect added{};
    added.Type = 79;
    enemy->AddAfterEffect(added);
    caster->Attack(*enemy);

    context.RestoreUnitStates();
    context.RestoreCommands();
    EXPECT_EQ(copyA.GetUnitCount(), 1);
    EXPECT_EQ(std::memcmp(&caster->Base, &casterBase, sizeof casterBase), 0);
    EXPECT_EQ(std::memcmp(&enemy->Base, &enemyBase, sizeof enemyBase), 0);
    ASSERT_EQ(enemy->AfterEffects.size(), 1u);
    EXPECT_EQ(enemy->AfterEffects[0].Mark, 0);
    // The effective value is again the base plus the kept effect's 3.
    EXPECT_EQ(enemy->Effective.DEFENCE, enemyBase.DEFENCE + 3);
    EXPECT_EQ(context.Commands[0].Kind, fckNone);
    // The context still points at the two local groups, which are destroyed when the test ends.
    context.Reset();
}
