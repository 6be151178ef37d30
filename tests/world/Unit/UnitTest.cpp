// Units over the world fixture's prototypes and constants: the worked
// examples of the unit rules, the divisors that data can make 0, the stores
// that saturate, after-effects and their special types, spells and skills,
// the record, sprites and the effect icons.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/DPFrame/DPFrame.h"
#include "engine/Data2/Data2.h"
#include "engine/Gfx/Colors.h"
#include "tests/world/ByteImage.h"
#include "tests/world/WorldFixture.h"
#include "world/City.h"
#include "world/GameSettings.h"
#include "world/Group.h"
#include "world/MapObject.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Unit.h"

using GameData::TAfterEffect;
using GameData::TUnit;
using namespace worldtest;

namespace {

const GameData::TUnitPrototype* Proto(int32_t id) { return GameData::FindUnitPrototype(id); }

TAfterEffect Effect(int32_t type, int32_t turns = 5) {
    TAfterEffect e{};
    e.Type = type;
    e.TurnsLeft = turns;
    return e;
}

TAfterEffect AttackEffect(int32_t type, int16_t attack) {
    TAfterEffect e = Effect(type);
    e.Modifiers.ATTACK = attack;
    return e;
}

// A knight at a level, with the level's values and experience, no spread.
void SetLevel(TUnit& unit, int16_t level) {
    unit.Base.LEVEL = level;
    unit.Base.ComputeLevelValues();
    unit.Base.SetExperienceForLevel();
    unit.UpdateStats(true);
}

struct Units : WorldFixture {
    TUnit knight, other;
    void SetUp() override {
        WorldFixture::SetUp();
        knight.InitFromPrototype(Proto(kKnight));
        other.InitFromPrototype(Proto(kKnight));
    }
    void TearDown() override {
        knight.Clear();
        other.Clear();
        WorldFixture::TearDown();
    }
    int32_t RefCount(int32_t spriteId) const {
        const Gfx::TSpriteList& list = Data2::GlobalData->SpriteListC;
        return list.Entry(list.IndexOf(spriteId)).RefCount;
    }
};

}  // namespace

TEST_F(Units, InitFromPrototype) {
    EXPECT_EQ(knight.Prototype, Proto(kKnight));
    EXPECT_EQ(knight.Name, "Knight");
    EXPECT_EQ(knight.GetDisplayName(), "Knight (1)");
    EXPECT_EQ(knight.Hero, 1);
    EXPECT_EQ(knight.Kind, 1);
    EXPECT_EQ(knight.Effective.LEVEL, 1);
    EXPECT_EQ(knight.Effective.MORALE, kNormalMorale);
    EXPECT_EQ(knight.Effective.HITPOINTS, 30);
    EXPECT_EQ(knight.Effective.EXPERIENCES, 0);
    EXPECT_TRUE(knight.CanAttack());
    EXPECT_FALSE(knight.IsDead());

    TUnit leveled;
    DPFrame::GameRandomState = {5, 5};
    leveled.InitFromPrototype(Proto(kKnight), 4);
    EXPECT_EQ(leveled.Effective.LEVEL, 4);
    EXPECT_EQ(leveled.Effective.EXPERIENCES, 600);
    EXPECT_TRUE(leveled.KnowsSpell(1));  // allowed, level 1
    EXPECT_TRUE(leveled.KnowsSpell(2));  // allowed, level 3
    EXPECT_GE(leveled.Base.HITPOINTSBASE, 27);
    EXPECT_LE(leveled.Base.HITPOINTSBASE, 33);
    EXPECT_FALSE(knight.KnowsSpell(1));  // InitFromPrototype alone learns nothing
}

TEST_F(Units, OnlyTheNewestEffectOfASpellTypeCounts) {
    const int16_t base = knight.Effective.ATTACK;
    knight.AddAfterEffect(AttackEffect(30, 5));
    knight.AddAfterEffect(AttackEffect(30, 9));
    EXPECT_EQ(knight.Effective.ATTACK, base + 9);
    knight.AfterEffects.pop_back();  // the newer one goes: the older counts again
    knight.UpdateStats(true);
    EXPECT_EQ(knight.Effective.ATTACK, base + 5);
    // Types above 128 are not merged.
    knight.AddAfterEffect(AttackEffect(5012, 2));
    knight.AddAfterEffect(AttackEffect(5012, 3));
    EXPECT_EQ(knight.Effective.ATTACK, base + 10);
    EXPECT_TRUE(knight.HasAfterEffect(5012));
    EXPECT_TRUE(knight.HasAfterEffectOfType(30));
    knight.RemoveAfterEffectsOfType(5012);
    EXPECT_FALSE(knight.HasAfterEffect(5012));
    EXPECT_EQ(knight.Effective.ATTACK, base + 5);
    knight.RemoveAllAfterEffects();
    EXPECT_EQ(knight.Effective.ATTACK, base);
}

TEST_F(Units, DamageWoundsAndMorale) {
    // 3 hit points taking 10: 3 counted and recorded, base falls to -7, dead.
    knight.Base.HITPOINTS = 3;
    knight.UpdateStats(true);
    EXPECT_EQ(knight.TakeDamage(10), 3);
    EXPECT_EQ(knight.Base.HITPOINTS, -7);
    EXPECT_TRUE(knight.IsDead());
    ASSERT_EQ(knight.Wounds.size(), 1u);
    EXPECT_EQ(knight.Wounds[0].Damage, 3);
    EXPECT_FALSE(knight.CanAttack());

    // A level-5 unit with 50 hit points: 2 damage costs no morale, 3 costs 2.
    TUnit wolf;
    wolf.InitFromPrototype(Proto(kWolf));
    ASSERT_EQ(wolf.Effective.LEVEL, 5);
    ASSERT_EQ(wolf.Effective.HitPointsMax(), 50);
    wolf.TakeDamage(2);
    EXPECT_EQ(wolf.Effective.MORALE, kNormalMorale);
    wolf.TakeDamage(3);
    EXPECT_EQ(wolf.Effective.MORALE, kNormalMorale - 2);
    EXPECT_EQ(wolf.Effective.HITPOINTS, 45);

    // A unit without a hit-point maximum loses no morale (and does not divide by 0).
    TUnit frail;
    frail.InitFromPrototype(Proto(kKnight));
    frail.Base.HITPOINTSBASE = 0;
    frail.Base.HITPOINTSDELTA = 0;
    frail.Base.HITPOINTS = 0;
    frail.UpdateStats(true);
    frail.TakeDamage(5);
    EXPECT_EQ(frail.Effective.MORALE, kNormalMorale);

    // Wound recording off (simulation copies): nothing recorded.
    TUnit copy;
    copy.CopyForSimulation(wolf);
    copy.RecordWounds = 0;
    copy.TakeDamage(4);
    EXPECT_TRUE(copy.Wounds.empty());

    // Undead keep the normal morale whatever their base block says.
    TUnit skeleton;
    skeleton.InitFromPrototype(Proto(kSkeleton));
    skeleton.AddMorale(-30);
    EXPECT_EQ(skeleton.Base.MORALE, kNormalMorale - 30);
    EXPECT_EQ(skeleton.Effective.MORALE, kNormalMorale);
    skeleton.UpdateStats(false);
    EXPECT_EQ(skeleton.Effective.MORALE, kNormalMorale);
}

TEST_F(Units, CounterAttacksIgnoreTheDefenceBonus) {
    other.DefenceBonus = 100;
    // Attack value 10 + (50 + 5) / 10 - 5 = 10; defence 5, doubled by the bonus.
    EXPECT_EQ(knight.GetExpectedAttackDamage(other), 0);
    EXPECT_EQ(knight.GetExpectedCounterAttackDamage(other), 3);
    other.DefenceBonus = 0;
    EXPECT_EQ(knight.GetExpectedAttackDamage(other), 5);
    // Morale 0 gives -5, morale 100 gives +5.
    knight.Base.MORALE = 100;
    knight.UpdateStats(true);
    EXPECT_EQ(knight.GetExpectedAttackDamage(other), 10);
    knight.Base.MORALE = 0;
    knight.UpdateStats(true);
    EXPECT_EQ(knight.GetExpectedAttackDamage(other), 0);
    // The random forms spread around the same value and draw from the
    // game-rules state.
    DPFrame::GameRandomState = {77, 3};
    DPFrame::TRandomState state = DPFrame::GameRandomState;
    int32_t g = GameData::GaussRandom(state, 3);  // counter-attack 8 at morale 0
    EXPECT_EQ(knight.GetCounterAttackDamage(other), std::max(0, g - 5));
    EXPECT_EQ(DPFrame::GameRandomState.Low, state.Low);
}

TEST_F(Units, BlowsAndTheirSimulation) {
    // A blow: the target takes it, the attacker pays and learns.
    DPFrame::GameRandomState = {1, 2};
    DPFrame::TRandomState state = DPFrame::GameRandomState;
    const int32_t d = std::max(0, GameData::GaussRandom(state, 10) - 5);
    knight.Attack(other);
    EXPECT_EQ(other.Effective.HITPOINTS, 30 - d);
    EXPECT_EQ(knight.Effective.ACTIONPOINTS, 20 - kAttackActionPoints);
    EXPECT_EQ(knight.Effective.EXPERIENCES, d * kExperiencePerDamageDealt);
    EXPECT_EQ(other.Effective.EXPERIENCES, d * kExperiencePerDamageTaken);

    // Under effect 100 the attacker strikes itself and learns nothing from dealing.
    TUnit cursed, target;
    cursed.InitFromPrototype(Proto(kKnight));
    target.InitFromPrototype(Proto(kKnight));
    cursed.AddAfterEffect(Effect(GameData::aetBlowsHitSelf));
    DPFrame::GameRandomState = {1, 2};
    cursed.Attack(target);
    EXPECT_EQ(target.Effective.HITPOINTS, 30);
    EXPECT_EQ(cursed.Effective.HITPOINTS, 30 - d);
    EXPECT_EQ(cursed.Effective.EXPERIENCES, d * kExperiencePerDamageTaken);

    // A killing blow: kill experience and kill morale.
    TUnit killer, victim;
    killer.InitFromPrototype(Proto(kKnight));
    victim.InitFromPrototype(Proto(kKnight));
    victim.Base.HITPOINTS = 1;
    victim.UpdateStats(true);
    killer.Base.ATTACK = 100;
    killer.UpdateStats(true);
    killer.Attack(victim);
    EXPECT_TRUE(victim.IsDead());
    EXPECT_EQ(killer.Effective.EXPERIENCES, 1 * kExperiencePerDamageDealt + kExperiencePerKill);
    EXPECT_EQ(killer.Effective.MORALE, kNormalMorale + kKillMoraleBase);

    // Simulated: expected damage, effective points only, no experience.
    TUnit a, b;
    a.CopyForSimulation(knight);
    b.CopyForSimulation(other);
    b.RecordWounds = 0;
    const int16_t points = a.Effective.ACTIONPOINTS, hit = b.Effective.HITPOINTS;
    const int16_t experience = a.Effective.EXPERIENCES;
    a.SimulateAttack(b);
    EXPECT_EQ(b.Effective.HITPOINTS, hit - knight.GetExpectedAttackDamage(other));
    EXPECT_EQ(a.Effective.ACTIONPOINTS, points - kAttackActionPoints);
    EXPECT_EQ(a.Base.ACTIONPOINTS, knight.Base.ACTIONPOINTS);
    EXPECT_EQ(a.Effective.EXPERIENCES, experience);
}

TEST_F(Units, BlowsFollowTheDifficultyOfAComputerEnemysUnitsInACampaign) {
    // Side 0 a computer enemy of the human side 1; a knight of each in a
    // group, and a computer knight standing in a city of side 0.
    GameData::TScenario scenario;
    scenario.SetMapSize(8, 8);
    for (int i = 0; i < 2; ++i) scenario.Players.Add(new GameData::TPlayer(&scenario));
    scenario.Players[0]->Controller = GameData::pcComputer;
    scenario.Players[1]->Controller = GameData::pcLocalHuman;
    scenario.Players[0]->Relations[1] = scenario.Players[1]->Relations[0] = GameData::prEnemy;
    TUnit* units[2];
    for (uint8_t side = 0; side < 2; ++side) {
        auto* group = new GameData::TGroup(&scenario);
        group->Owner = side;
        scenario.AddMapObject(group);
        units[side] = new TUnit;
        units[side]->InitFromPrototype(Proto(kKnight));
        group->AddUnit(units[side], true, true, false);
    }
    TUnit& computer = *units[0];
    TUnit& human = *units[1];
    auto* keep = new GameData::TCity(&scenario);
    keep->Owner = 0;
    scenario.AddMapObject(keep);
    TUnit* guard = new TUnit;
    guard->InitFromPrototype(Proto(kKnight));
    guard->CityPlayerIndex = GameData::kNoOwner;  // the city's owner's
    keep->AddOtherUnit(guard, true, true, false);
    ASSERT_EQ(guard->GetPlayer(), scenario.Players[0]);

    // Knights: attack value 10 at morale 50, counter-attack 8, defence 5.
    auto& rules = Data2::GlobalData->GameRules;
    const int32_t savedRules[3] = {rules[Data2::DifficultyPercent], rules[Data2::DifficultyPercent + 1],
                                   rules[Data2::DifficultyPercent + 2]};
    rules[Data2::DifficultyPercent] = 60;
    rules[Data2::DifficultyPercent + 1] = 100;
    rules[Data2::DifficultyPercent + 2] = 150;
    struct Case {
        int32_t difficulty;
        bool network;
        int16_t computerHits, computerCounters;  // P(10) - 5, P(8) - 5
        int16_t humanHits, humanCounters;        // 10 - P(5), 8 - P(5)
        int16_t humanHitsBonus;                  // against a defence bonus of 100: 10 - P(10)
    };
    const Case cases[] = {
        {0, false, 1, 0, 7, 5, 4},   // 60 %: P(10) 6, P(8) 5 (4.8 rounded), P(5) 3
        {1, false, 5, 3, 5, 3, 0},   // 100 %
        {2, false, 10, 7, 2, 0, 0},  // 150 %: 15, 12 and 8 (7.5 rounds up)
        {0, true, 5, 3, 5, 3, 0},    // nothing scales in a network game
        {2, true, 5, 3, 5, 3, 0},
    };
    const int32_t savedDifficulty = GameData::GameSettings.Difficulty;
    DPFrame::TDPFramework network;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "difficulty " << c.difficulty << (c.network ? " network" : ""));
        GameData::GameSettings.Difficulty = c.difficulty;
        DPFrame::NetworkFramework = c.network ? &network : nullptr;
        // The estimates the computer plans with.
        EXPECT_EQ(computer.GetExpectedAttackDamage(human), c.computerHits);
        EXPECT_EQ(computer.GetExpectedCounterAttackDamage(human), c.computerCounters);
        EXPECT_EQ(guard->GetExpectedAttackDamage(human), c.computerHits);
        EXPECT_EQ(human.GetExpectedAttackDamage(computer), c.humanHits);
        EXPECT_EQ(human.GetExpectedAttackDamage(*guard), c.humanHits);
        EXPECT_EQ(human.GetExpectedCounterAttackDamage(computer), c.humanCounters);
        computer.DefenceBonus = 100;  // the counter-attack ignores it
        EXPECT_EQ(human.GetExpectedAttackDamage(computer), c.humanHitsBonus);
        EXPECT_EQ(human.GetExpectedCounterAttackDamage(computer), c.humanCounters);
        computer.DefenceBonus = 0;

        // A real blow spreads the scaled attack value with the game-rules
        // state; a simulated one takes the expected damage.
        TUnit attacker, target;
        attacker.CopyForSimulation(computer);
        attacker.Owner = computer.Owner;
        target.CopyForSimulation(human);
        target.Owner = human.Owner;
        target.RecordWounds = 0;
        DPFrame::GameRandomState = {9, 4};
        DPFrame::TRandomState state = DPFrame::GameRandomState;
        const int32_t spread = GameData::GaussRandom(state, c.computerHits + 5);
        attacker.Attack(target);
        EXPECT_EQ(target.Effective.HITPOINTS, 30 - std::max(0, spread - 5));
        attacker.CopyForSimulation(computer);
        target.CopyForSimulation(human);
        attacker.SimulateAttack(target);
        EXPECT_EQ(target.Effective.HITPOINTS, 30 - c.computerHits);
        attacker.Owner = target.Owner = nullptr;
    }
    DPFrame::NetworkFramework = nullptr;
    GameData::GameSettings.Difficulty = savedDifficulty;
    for (int i = 0; i < 3; ++i) rules[Data2::DifficultyPercent + i] = savedRules[i];
}

TEST_F(Units, ExperienceAndLevels) {
    // Level 4 to 7 at once: points rise by their maxima's rise, nine
    // attributes follow the level, MORALEREGENERATE keeps its value.
    SetLevel(knight, 4);
    knight.Base.HITPOINTS = 40;  // of 45
    knight.UpdateStats(true);
    const int16_t moraleRegenerate = knight.Base.MORALEREGENERATE;
    ASSERT_EQ(moraleRegenerate, 8);
    knight.AddExperience(1650 - 600, 4);
    EXPECT_EQ(knight.Effective.LEVEL, 7);
    EXPECT_EQ(knight.LevelledUp, 1);
    EXPECT_EQ(knight.Base.HITPOINTS, 40 + (60 - 45));
    EXPECT_EQ(knight.Base.MANA, 22);
    EXPECT_EQ(knight.Base.ATTACK, 22);
    EXPECT_EQ(knight.Base.DEFENCE, 11);
    EXPECT_EQ(knight.Base.MANAREGENERATE, 6);
    EXPECT_EQ(knight.Base.MORALEREGENERATE, moraleRegenerate);
    EXPECT_FALSE(knight.CheckLevelUp());

    // Experience scales by level / own LEVEL; a LEVEL of 0 divides by 1.
    TUnit zero;
    zero.InitFromPrototype(Proto(kKnight));
    zero.Base.LEVEL = 0;
    zero.UpdateStats(true);
    zero.Base.HITPOINTS = -5;  // dead: no level test rises it
    zero.UpdateStats(true);
    zero.AddExperience(7, 3);
    EXPECT_EQ(zero.Base.EXPERIENCES, 21);
    EXPECT_EQ(zero.GetDisplayName(), "Knight");

    // The two stores saturate instead of wrapping.
    TUnit veteran;
    veteran.InitFromPrototype(Proto(kKnight));
    veteran.Base.EXPERIENCEBASE = 30000;  // no level within reach
    veteran.Base.EXPERIENCES = 32000;
    veteran.UpdateStats(true);
    veteran.AddExperience(5000, 1);
    EXPECT_EQ(veteran.Base.EXPERIENCES, 32767);
    veteran.Base.HITPOINTS = -32000;
    veteran.UpdateStats(true);
    veteran.TakeDamage(5000);
    EXPECT_EQ(veteran.Base.HITPOINTS, -32768);
    EXPECT_TRUE(veteran.IsDead());
}

TEST_F(Units, TheScenariosLevelCapHoldsTheExperienceOfASidesUnits) {
    GameData::TScenario scenario;
    scenario.SetMapSize(8, 8);
    scenario.Players.Add(new GameData::TPlayer(&scenario));
    scenario.LevelCap = 0x0305;  // level 5; the defeat video byte does not count
    auto* group = new GameData::TGroup(&scenario);
    group->Owner = 0;
    scenario.AddMapObject(group);
    TUnit* capped = new TUnit;
    capped->InitFromPrototype(Proto(kKnight));
    SetLevel(*capped, 4);
    group->AddUnit(capped, true, true, false);
    TUnit* veteran = new TUnit;
    veteran->InitFromPrototype(Proto(kKnight));
    SetLevel(*veteran, 7);
    const int16_t veteranExperience = veteran->Base.EXPERIENCES;
    group->AddUnit(veteran, true, true, false);

    capped->AddExperience(5000, 4);
    EXPECT_EQ(capped->Base.EXPERIENCES, capped->Base.ExperienceForLevel(5));
    EXPECT_EQ(capped->Effective.LEVEL, 5);
    veteran->AddExperience(500, 7);  // already past the cap: kept, never lowered
    EXPECT_EQ(veteran->Base.EXPERIENCES, veteranExperience);
    // A unit of no side is not held.
    SetLevel(knight, 4);
    knight.AddExperience(5000, 4);
    EXPECT_GT(knight.Effective.LEVEL, 5);
}

TEST_F(Units, NewTurnRegeneration) {
    struct Case { bool rested; bool moved; int16_t hitPoints; int16_t mana; };
    // HPREGENERATE 6, MANAREGENERATE 3 at level 1.
    const Case cases[] = {{true, false, 16, 8}, {true, true, 12, 6}, {false, false, 12, 6}};
    for (const Case& c : cases) {
        TUnit unit;
        unit.InitFromPrototype(Proto(kKnight));
        unit.Base.HITPOINTS = 10;
        unit.Base.MANA = 5;
        unit.Base.MORALE = 80;
        if (c.moved) unit.Base.ACTIONPOINTS = 3;
        unit.UpdateStats(true);
        unit.NewTurn(c.rested);
        EXPECT_EQ(unit.Effective.HITPOINTS, c.hitPoints) << c.rested << c.moved;
        EXPECT_EQ(unit.Effective.MANA, c.mana) << c.rested << c.moved;
        EXPECT_EQ(unit.Effective.ACTIONPOINTS, 20);
        EXPECT_EQ(unit.Effective.MORALE, 79);  // one step toward the norm
        EXPECT_EQ(unit.Base.HITPOINTS, c.hitPoints);
    }
    // Effects age with the turn; the last turn's effect goes.
    knight.AddAfterEffect(Effect(30, 1));
    knight.AddAfterEffect(Effect(31, 2));
    knight.NewTurn(false);
    ASSERT_EQ(knight.AfterEffects.size(), 1u);
    EXPECT_EQ(knight.AfterEffects[0].Type, 31);
    EXPECT_EQ(knight.AfterEffects[0].TurnsLeft, 1);
    // A count from a file at the least 32-bit value goes without wrapping.
    knight.AddAfterEffect(Effect(32, INT32_MIN));
    knight.AgeAfterEffects();
    EXPECT_TRUE(knight.AfterEffects.empty());
}

TEST_F(Units, PointsAndMoraleStayInTheirRanges) {
    knight.Base.HITPOINTS = 25;
    knight.UpdateStats(true);
    knight.AddHitPoints(100);
    EXPECT_EQ(knight.Effective.HITPOINTS, 30);
    knight.AddHitPoints(-40);
    EXPECT_EQ(knight.Base.HITPOINTS, -10);
    knight.AddMana(-4);
    knight.AddMana(50);
    EXPECT_EQ(knight.Effective.MANA, 10);
    knight.AddActionPoints(-15);
    EXPECT_EQ(knight.Effective.ACTIONPOINTS, 5);
    knight.AddMorale(500);
    EXPECT_EQ(knight.Effective.MORALE, 100);
    knight.AddMorale(-500);
    EXPECT_EQ(knight.Effective.MORALE, 0);
    // An effect above the maximum lowers the base by the excess.
    other.AddAfterEffect([] {
        TAfterEffect e = Effect(30);
        e.Modifiers.HITPOINTS = 12;
        return e;
    }());
    EXPECT_EQ(other.Base.HITPOINTS, 18);
    // A maximum below 0 (a stored base of -20) caps at 0: the points go to 0
    // once, and clamping again changes nothing.
    knight.Base.MANABASE = -20;
    knight.Base.MANADELTA = 0;
    knight.Base.MANA = 1000;
    for (int pass = 0; pass < 2; ++pass) {
        knight.UpdateStats(true);
        EXPECT_EQ(knight.Base.MANA, 0) << pass;
    }
}

TEST_F(Units, PointsAddedTakeALossInFullAndAGainUpToTheMaximum) {
    // A knight's maxima: 30 hit points, 10 mana, 20 action points. "Above"
    // cases stand over the maximum by an effect just added: the base has
    // already lost the excess, the effective value shows it until the next
    // update. "Turn" cases begin a new turn instead of adding a delta, with
    // the base at the store's top under an effect that takes all of it: the
    // turn's refill or regeneration has no room left in the store.
    enum { Hit, Mana, Points };
    enum { Add, Turn };
    struct Case {
        int attribute;
        int16_t start;  // base value before; over the maximum: at it, with the effect
        bool above;
        int32_t delta;
        int16_t after;  // effective value after
        int route = Add;
        int16_t effect = 0;  // another effect's modifier on the attribute before
    };
    const Case cases[] = {
        {Hit, 25, false, 3, 28},     {Hit, 25, false, 10, 30},   {Hit, 25, false, -5, 20},
        {Hit, 25, false, -40, 0},    {Hit, 30, true, -1, 29},    {Hit, 30, true, -5, 25},
        {Hit, 30, true, 0, 30},      {Hit, 30, true, 5, 30},     {Mana, 4, false, 50, 10},
        {Mana, 10, true, -3, 7},     {Mana, 10, true, 2, 10},    {Points, 20, true, -4, 16},
        {Points, 20, true, 1, 20},   {Points, 12, false, -15, 0},
        // Losses past the 16-bit store are held at its limit: nothing is left.
        {Hit, 25, false, -655340, 0}, {Mana, 10, false, -655340, 0}, {Points, 12, false, -655340, 0},
        {Mana, 10, false, -32778, 0}, {Points, 12, false, INT32_MIN, 0},
        // The new turn's sums are held at the store's top too.
        {Hit, INT16_MAX, false, 0, 0, Turn, -INT16_MAX}, {Mana, INT16_MAX, false, 0, 0, Turn, -INT16_MAX},
        {Points, INT16_MAX, false, 0, 0, Turn, -INT16_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "attribute " << c.attribute << " from " << c.start
                                        << (c.above ? " above" : "") << (c.route == Turn ? " at a new turn" : " by ")
                                        << c.delta);
        TUnit unit;
        unit.InitFromPrototype(Proto(kKnight));
        int16_t GameData::TUnitStats::*field = c.attribute == Hit    ? &GameData::TUnitStats::HITPOINTS
                                               : c.attribute == Mana ? &GameData::TUnitStats::MANA
                                                                     : &GameData::TUnitStats::ACTIONPOINTS;
        unit.Base.*field = c.start;
        if (c.effect != 0) {
            TAfterEffect e = Effect(31);
            e.Modifiers.*field = c.effect;
            unit.AddAfterEffect(e);
        }
        unit.UpdateStats(true);
        if (c.above) {
            TAfterEffect e = Effect(30);
            e.Modifiers.*field = 12;
            unit.AddAfterEffect(e);
            ASSERT_EQ(unit.Effective.*field, c.start + 12);
        }
        if (c.route == Turn) unit.NewTurn(false);
        else if (c.attribute == Hit) unit.AddHitPoints(c.delta);
        else if (c.attribute == Mana) unit.AddMana(c.delta);
        else unit.AddActionPoints(c.delta);
        unit.UpdateStats(true);
        EXPECT_EQ(unit.Effective.*field, c.after);
        if (int64_t(c.start) + c.delta < INT16_MIN) {
            EXPECT_EQ(unit.Base.*field, INT16_MIN);
        }
        if (c.route == Turn) {
            EXPECT_EQ(unit.Base.*field, INT16_MAX);
        }
    }
    // A blow struck with the points at the store's bottom costs what is left:
    // nothing, never a wrap to the top.
    TUnit striker, target;
    striker.InitFromPrototype(Proto(kKnight));
    target.InitFromPrototype(Proto(kKnight));
    striker.AddActionPoints(-655340);
    striker.CounterAttack(target);
    EXPECT_EQ(striker.Base.ACTIONPOINTS, INT16_MIN);
    EXPECT_EQ(striker.Effective.ACTIONPOINTS, 0);
}

TEST_F(Units, SpecialEffectTypes) {
    // A transformation with a previous prototype restores it and its name.
    TUnit wolfKnight;
    wolfKnight.InitFromPrototype(Proto(kKnight));
    wolfKnight.PreviousPrototype = Proto(kKnight);
    wolfKnight.Prototype = Proto(kWolf);
    wolfKnight.Name = "Wolf";
    wolfKnight.AddAfterEffect(Effect(GameData::aetTransformation));
    wolfKnight.AddAfterEffect(Effect(30));
    wolfKnight.AddAfterEffect(Effect(65));
    EXPECT_FALSE(wolfKnight.EndFightAfterEffects());
    EXPECT_EQ(wolfKnight.Prototype, Proto(kKnight));
    EXPECT_EQ(wolfKnight.PreviousPrototype, nullptr);
    EXPECT_EQ(wolfKnight.Name, "Knight");
    ASSERT_EQ(wolfKnight.AfterEffects.size(), 1u);
    EXPECT_EQ(wolfKnight.AfterEffects[0].Type, 30);

    // Without a previous prototype (a loaded unit) prototype and name stay.
    knight.Name = "Sir Gawain";
    knight.AddAfterEffect(Effect(GameData::aetTransformation));
    EXPECT_FALSE(knight.EndFightAfterEffects());
    EXPECT_EQ(knight.Prototype, Proto(kKnight));
    EXPECT_EQ(knight.Name, "Sir Gawain");
    EXPECT_TRUE(knight.AfterEffects.empty());

    // Effect 120: the walk ends at once (a unit in no group stays as it is).
    other.AddAfterEffect(Effect(65));
    other.AddAfterEffect(Effect(GameData::aetLeavesAfterFight));
    other.AddAfterEffect(Effect(66));
    EXPECT_TRUE(other.EndFightAfterEffects());
    EXPECT_EQ(other.AfterEffects.size(), 2u);

    // In a group the unit leaves it and the scenario's pool at once, at the
    // fight's end and after a simulated round alike; a private copy's group
    // lets it go without deleting it.
    for (bool simulated : {false, true}) {
        GameData::TScenario scenario;
        GameData::TGroup group(&scenario);
        TUnit* stays = new TUnit;
        TUnit* image = new TUnit;
        for (TUnit* u : {stays, image}) group.AddUnit(u, true, true, false);
        if (simulated) image->MarkAfterEffects();
        image->AddAfterEffect(Effect(GameData::aetLeavesAfterFight));
        EXPECT_TRUE(simulated ? image->DropUnmarkedAfterEffects() : image->EndFightAfterEffects());
        EXPECT_EQ(group.GetUnitCount(), 1);
        EXPECT_EQ(group.Units[0], stays);
        EXPECT_EQ(scenario.Units.Count(), 1);
    }
    GameData::TGroup copy(nullptr, true);
    TUnit image;
    copy.AddUnit(&image, true, false, false);
    image.AddAfterEffect(Effect(GameData::aetLeavesAfterFight));
    EXPECT_TRUE(image.EndFightAfterEffects());
    EXPECT_EQ(copy.GetUnitCount(), 0);
    EXPECT_EQ(image.Owner, nullptr);

    // Marks: a simulated round's new effects go, the old ones stay unmarked.
    TUnit sim;
    sim.InitFromPrototype(Proto(kKnight));
    sim.AddAfterEffect(Effect(30));
    sim.MarkAfterEffects();
    EXPECT_EQ(sim.AfterEffects[0].Mark, 1);
    sim.AddAfterEffect(Effect(66));
    EXPECT_FALSE(sim.DropUnmarkedAfterEffects());
    ASSERT_EQ(sim.AfterEffects.size(), 1u);
    EXPECT_EQ(sim.AfterEffects[0].Mark, 0);
    sim.AddAfterEffect(Effect(GameData::aetLeavesAfterFight));
    EXPECT_TRUE(sim.DropUnmarkedAfterEffects());
}

TEST_F(Units, SpellsAndSkills) {
    // Masks at both ends; indexes outside 1..64 change nothing.
    for (int32_t index : {1, 64, 0, 65, -3}) knight.LearnSpell(index);
    EXPECT_TRUE(knight.KnowsSpell(1));
    EXPECT_TRUE(knight.KnowsSpell(64));
    EXPECT_EQ(knight.GetKnownSpellCount(), 2);
    EXPECT_EQ(knight.Base.SpellsKnown, 0x8000000000000001ull);
    EXPECT_TRUE(knight.IsSpellAllowed(1));
    EXPECT_FALSE(knight.IsSpellAllowed(64));
    EXPECT_TRUE(knight.HasCastableSpell());

    const GameData::TSpellPrototype* light = GameData::FindSpellPrototype(1);
    ASSERT_NE(light, nullptr);
    EXPECT_TRUE(knight.CanCastSpell(*light));
    knight.AddMana(-8);
    EXPECT_FALSE(knight.CanCastSpell(*light));  // 2 mana of 5
    EXPECT_FALSE(knight.HasLevelForSpell(2));   // level 3
    EXPECT_FALSE(knight.HasLevelForSpell(40));  // no prototype
    knight.LearnSpell(2);
    SetLevel(knight, 1);
    knight.ForgetSpellsAboveLevel();
    EXPECT_FALSE(knight.KnowsSpell(2));
    EXPECT_TRUE(knight.KnowsSpell(1));
    EXPECT_TRUE(knight.KnowsSpell(64));  // no prototype: kept

    // A skill: its learned block once, its timed part as an effect.
    const int16_t sight = knight.Effective.SIGHT, attack = knight.Effective.ATTACK;
    knight.LearnSkill(5);
    EXPECT_TRUE(knight.HasSkill(5));
    EXPECT_EQ(knight.Effective.SIGHT, sight + 1);
    EXPECT_EQ(knight.Effective.ATTACK, attack + 7);
    ASSERT_EQ(knight.AfterEffects.size(), 1u);
    EXPECT_EQ(knight.AfterEffects[0].Type, 5005);
    EXPECT_EQ(knight.AfterEffects[0].TurnsLeft, 3);
    EXPECT_TRUE(knight.HasLevelForSkill(5));
    EXPECT_FALSE(knight.HasLevelForSkill(6));
    // An ID the game-wide data lacks (a peer's command can carry one).
    TUnit before;
    before.Assign(knight);
    knight.LearnSkill(6);
    EXPECT_EQ(0, std::memcmp(&knight.Base, &before.Base, sizeof knight.Base));
    EXPECT_FALSE(knight.IsImmuneToSpell(40));

    // Immunities.
    EXPECT_FALSE(other.IsImmuneToSpell(1));
    other.LearnSkill(45);  // spells up to level 2
    EXPECT_TRUE(other.IsImmuneToSpell(1));
    EXPECT_FALSE(other.IsImmuneToSpell(66));
    other.AddAfterEffect(Effect(GameData::aetImmuneToAttackSpells1));
    EXPECT_TRUE(other.IsImmuneToSpell(66));   // an attack spell
    EXPECT_FALSE(other.IsImmuneToSpell(2));   // not one
    other.AddAfterEffect(Effect(GameData::aetImmuneToSpells2));
    EXPECT_TRUE(other.IsImmuneToSpell(2));
}

TEST_F(Units, WoundsLastTwoHundredFrames) {
    knight.TakeDamage(4);
    ASSERT_EQ(knight.Wounds.size(), 1u);
    for (int frame = 0; frame < 199; ++frame) knight.AgeWounds();
    ASSERT_EQ(knight.Wounds.size(), 1u);
    EXPECT_EQ(knight.Wounds[0].Age, 199);
    knight.AgeWounds();
    EXPECT_TRUE(knight.Wounds.empty());
}

TEST_F(Units, OwnerAndTheGroupsMoraleLoss) {
    GameData::TGroup group(nullptr);
    TUnit mate, victim, killer;
    for (TUnit* u : {&mate, &victim, &killer}) u->InitFromPrototype(Proto(kKnight));
    EXPECT_EQ(victim.GetOwnerKind(), 0);
    EXPECT_EQ(victim.GetGroup(), nullptr);
    group.Units[0] = &mate;
    group.Units[1] = &victim;
    group.Units[2] = &knight;
    for (TUnit* u : {&mate, &victim, &knight}) u->Owner = &group;
    EXPECT_EQ(victim.GetOwnerKind(), GameData::mokGroup);
    EXPECT_EQ(victim.GetGroup(), &group);
    knight.Base.HITPOINTS = -1;  // dead already: loses nothing
    knight.UpdateStats(true);

    // The victim dies: each other living unit of its group loses
    // 2 x max(1, factor x (level difference) + base).
    victim.Base.HITPOINTS = 1;
    victim.UpdateStats(true);
    killer.Base.ATTACK = 100;
    killer.UpdateStats(true);
    killer.Attack(victim);
    ASSERT_TRUE(victim.IsDead());
    EXPECT_EQ(mate.Effective.MORALE, kNormalMorale - 2 * kKillMoraleBase);
    EXPECT_EQ(knight.Base.MORALE, kNormalMorale);
    EXPECT_EQ(victim.Effective.MORALE, kNormalMorale - 100 * 1 / 30);  // its own hit only

    TUnit copy;
    copy.Assign(victim);
    EXPECT_EQ(copy.Owner, &group);
    for (TUnit* u : {&mate, &victim, &knight}) u->Owner = nullptr;
    group.Units[0] = group.Units[1] = group.Units[2] = nullptr;
}

TEST_F(Units, SortKeys) {
    struct Case { int32_t a, b, ascending; };
    const Case cases[] = {{1, 2, -1}, {5, 5, 0}, {9, -9, 1}, {INT32_MIN, INT32_MAX, -1}};
    for (const Case& c : cases) {
        knight.SortKey = c.a;
        other.SortKey = c.b;
        EXPECT_EQ(GameData::CompareUnitKeyAscending(&knight, &other), c.ascending) << c.a << " " << c.b;
        EXPECT_EQ(GameData::CompareUnitKeyDescending(&knight, &other), -c.ascending) << c.a << " " << c.b;
    }
}

namespace {

// The record of a knight with two effects, written by hand.
TImage KnightRecord(int32_t effectCount, int32_t prototypeId = kKnight) {
    TImage image;
    image.I32(4321).I32(prototypeId);
    // Base block: LEVEL 2, EXPERIENCES 150, MORALE 60, hire 10, hit points 25
    // of base 30 (delta 5, every 1), the rest 0; masks 0.
    image.I16(2).I16(150).I16(60).I16(10).I16(25).I16(30).I16(5).I16(1).Zeros(128 - 16);
    image.I64(1).U8(1).Str("Sir Kay").I32(effectCount);
    for (int32_t n = 0; n < 2; ++n) {
        image.Zeros(56).I16(int16_t(3 + n)).Zeros(96 - 58);  // ATTACK modifier
        image.Zeros(32);                                       // masks
        image.I32(4 + n).I32(0).I32(30 + n).I32(n).I32(0x12345678 + n);  // icon word kept as read
    }
    return image.U8(255);
}

}  // namespace

TEST_F(Units, RecordRoundTripsAndBadRecordsAreRefused) {
    const TImage image = KnightRecord(2);
    TUnit unit;
    ASSERT_EQ(LoadFailure(unit, image), "");
    EXPECT_EQ(unit.ID, 4321u);
    EXPECT_EQ(unit.Prototype, Proto(kKnight));
    EXPECT_EQ(unit.Name, "Sir Kay");
    EXPECT_EQ(unit.CityPlayerIndex, 255);
    ASSERT_EQ(unit.AfterEffects.size(), 2u);
    EXPECT_EQ(unit.AfterEffects[1].IconReference, 0x12345679);
    EXPECT_EQ(unit.Effective.ATTACK, 3 + 4);
    EXPECT_EQ(unit.Effective.HITPOINTS, 25);
    EXPECT_NE(unit.GetSprite(GameData::ussMapStand, 0), nullptr);  // map sprites held
    EXPECT_EQ(Saved(unit), image.Bytes);

    struct Bad { TImage image; const char* message; };
    const Bad bads[] = {
        {KnightRecord(3), "Invalid data."},        // more effects than bytes
        {KnightRecord(-1), "Invalid data."},
        {KnightRecord(INT32_MAX), "Invalid data."},
        {KnightRecord(2, 99), "Prototype not found."},
        {KnightRecord(2, 0), "Prototype not found."},
    };
    for (const Bad& bad : bads) {
        TUnit u;
        EXPECT_EQ(LoadFailure(u, bad.image), bad.message);
    }
    for (size_t drop : {size_t(1), size_t(100), size_t(148 + 1), image.Bytes.size() - 6}) {
        TUnit u;
        EXPECT_NE(LoadFailure(u, image.Truncated(drop)), "") << drop;
    }
    TImage nul = image;
    nul.Bytes[4 + 4 + 128 + 8 + 1 + 4 + 2] = 0;  // a NUL inside the name
    TUnit u;
    EXPECT_EQ(LoadFailure(u, nul), "Invalid data.");
}

TEST_F(Units, SpriteSetsAreAcquiredAndReleasedOnce) {
    // Two units of one prototype: portrait and sets 0 and 1 held twice.
    EXPECT_EQ(RefCount(kPortrait), 2);
    for (int d = 0; d < 8; ++d) {
        EXPECT_EQ(RefCount(SetSprite(0, d)), 2);
        EXPECT_EQ(RefCount(SetSprite(1, d)), 2);
        EXPECT_EQ(RefCount(SetSprite(2, d)), 0);
    }
    knight.LoadMapWalkSprites();
    knight.LoadMapWalkSprites();  // a held set is not acquired again
    EXPECT_EQ(RefCount(SetSprite(2, 5)), 1);
    knight.ReleaseMapWalkSprites();
    EXPECT_EQ(RefCount(SetSprite(2, 5)), 0);
    EXPECT_EQ(knight.GetSprite(2, 5), nullptr);

    knight.LoadMapCastSprites();
    knight.LoadFightStandSprites();
    knight.LoadFightDeathSprites();
    knight.LoadFightWalkSprites();
    EXPECT_NE(knight.LoadFightAttackSprite(3), nullptr);
    EXPECT_EQ(knight.LoadFightAttackSprite(3), knight.GetSprite(8, 3));
    EXPECT_NE(knight.LoadFightCastSprite(7), nullptr);
    EXPECT_EQ(knight.LoadFightCastSprite(8), nullptr);  // no such direction
    EXPECT_EQ(RefCount(SetSprite(8, 3)), 1);
    EXPECT_EQ(RefCount(SetSprite(8, 2)), 0);
    EXPECT_NE(knight.GetPicture(), nullptr);
    EXPECT_EQ(knight.GetPicture(), knight.Picture);
    EXPECT_EQ(RefCount(kPicture), 1);
    for (int set : {4, 5, 6, 7}) EXPECT_EQ(RefCount(SetSprite(set, 0)), 1) << set;

    knight.ReleaseFightAttackSprite(3);
    EXPECT_EQ(RefCount(SetSprite(8, 3)), 0);
    knight.ReleaseFightSprites();
    for (int set = 5; set <= 9; ++set) EXPECT_EQ(RefCount(SetSprite(set, 7)), 0) << set;
    EXPECT_EQ(RefCount(SetSprite(4, 0)), 1);

    knight.ReleaseAllSprites();
    EXPECT_EQ(RefCount(kPortrait), 1);
    EXPECT_EQ(RefCount(kPicture), 0);
    EXPECT_EQ(RefCount(SetSprite(4, 0)), 0);
    EXPECT_EQ(RefCount(SetSprite(0, 0)), 1);
    knight.LoadMapSprites();
    EXPECT_EQ(RefCount(kPortrait), 2);
    other.Clear();
    knight.Clear();
    EXPECT_EQ(RefCount(kPortrait), 0);
    EXPECT_EQ(RefCount(SetSprite(1, 7)), 0);
}

TEST_F(Units, AfterEffectIconsMatchTheReference) {
    // The game-wide data holds every spell's icon, resident.
    ASSERT_NE(Data2::GlobalData->SpriteListD.FindLoaded(kSpellIcon), nullptr);
    // Types 1 (first frame, the spell's icon), 13 (second frame, no
    // prototype), a skill's (no slot), 30 (third frame), 100 (fourth frame),
    // an untyped effect with an icon word from a file (no slot, nothing
    // drawn from the word), 65 (first frame, a prototype without icon).
    for (int32_t type : {1, 13, 5005, 30, 100, 0, 65}) {
        TAfterEffect e = Effect(type);
        if (type == 0) e.IconReference = 0x7FFF0000;
        knight.AfterEffects.push_back(e);
    }
    const int x = 100, y = 200;
    Clear();
    BeginScene();
    knight.DrawAfterEffectIcons(Back(), x, y, nullptr);
    EndScene();

    std::vector<uint16_t> want(800 * 600, sprites_test::kBackground);
    auto square = [&want](int left, int top, int size, uint32_t colour) {
        for (int j = 0; j < size; ++j)
            for (int i = 0; i < size; ++i)
                want[size_t(top + j) * 800 + size_t(left + i)] =
                    uint16_t(ColorTo565(i == j ? 0xFFFFFFu : colour));
    };
    const uint32_t frames[4] = {0xC00000, 0x00C000, 0x0000C0, 0xC0C000};
    struct Slot { int frame; bool icon; };
    const Slot slots[] = {{0, true}, {1, false}, {2, false}, {3, false}, {0, false}};
    for (int n = 0; n < 5; ++n) {
        const int left = x + 17 * (n % 4), bottom = y + 74 - 17 * (n / 4);
        square(left + 3, bottom - 19, 22, frames[slots[n].frame]);
        if (slots[n].icon) square(left + 6, bottom - 16, 16, 0x8000FF);
    }
    std::string first;
    EXPECT_EQ(sprites_test::CountDifferences(Pixels(), want, 800, &first), 0) << first;
}
