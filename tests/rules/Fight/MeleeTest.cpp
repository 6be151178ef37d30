// Melee: the pairing of guards, the blows both ways, the end test, fleeing,
// the end of a fight, and whole fights resolved twice from the same state.
#include <gtest/gtest.h>

#include <vector>

#include "rules/FightSpells.h"
#include "rules/Melee.h"
#include "tests/rules/FightDriver.h"
#include "tests/rules/FightFixture.h"
#include "tests/world/Builder/ScenarioBuilder.h"
#include "world/Cosmetic.h"
#include "world/City.h"

using namespace GameData;
using namespace fighttest;

namespace {

struct Melee : FightFixture {
    std::vector<TUnit*> units;
    void SetUp() override {
        FightFixture::SetUp();
        for (int i = 0; i < 3; ++i) units.push_back(AddUnit(*attackers));
        for (int i = 0; i < 3; ++i) units.push_back(AddUnit(*defenders));
        SetGroups();
    }
};

// A command written as kind and target: 'a' attack, 'g' guard, '-' none.
struct TShort {
    char kind;
    int32_t target;
};

TFightCommand Full(TShort s) {
    TFightCommand c;
    c.Occupied = 1;
    c.Kind = s.kind == 'a' ? fckAttack : s.kind == 'g' ? fckGuard : fckNone;
    c.Target = s.kind == '-' ? -1 : s.target;
    return c;
}

}  // namespace

TEST_F(Melee, PairingOfGuards) {
    struct Case {
        const char* what;
        TShort in[6];
        TShort out[6];
    };
    const TShort o{'-', -1};
    const Case cases[] = {
        {"a guard takes the first of two attackers",
         {{'a', 3}, {'a', 3}, o, o, {'g', 3}, o},
         {{'a', 4}, {'a', 3}, o, o, {'a', 0}, o}},
        {"two guards take two attackers in order",
         {{'a', 3}, {'a', 3}, o, o, {'g', 3}, {'g', 3}},
         {{'a', 4}, {'a', 5}, o, o, {'a', 0}, {'a', 1}}},
        {"the second guard of one attacker does nothing",
         {{'a', 3}, o, o, o, {'g', 3}, {'g', 3}},
         {{'a', 4}, o, o, o, {'a', 0}, o}},
        {"a guard attacked itself strikes back",
         {{'a', 4}, o, o, o, {'g', 3}, o},
         {{'a', 4}, o, o, o, {'a', 0}, o}},
        {"an unengaged guard does nothing", {o, o, o, o, {'g', 3}, o}, {o, o, o, o, o, o}},
        {"a guard of an attacker slot stays", {o, o, o, o, {'g', 1}, o}, {o, o, o, o, {'g', 1}, o}},
        {"guard of itself intercepts", {{'a', 4}, o, o, o, {'g', 4}, o}, {{'a', 4}, o, o, o, {'a', 0}, o}},
        {"attacks on either side stand", {{'a', 1}, o, o, {'a', 4}, o, o}, {{'a', 1}, o, o, {'a', 4}, o, o}},
    };
    for (const Case& c : cases) {
        for (int s = 0; s < 6; ++s) context.Commands[s] = Full(c.in[s]);
        PairMeleeTargets(context);
        for (int s = 0; s < 6; ++s) EXPECT_EQ(context.Commands[s], Full(c.out[s])) << c.what << ", slot " << s;
    }

    // Attacks on the dead and attacks without the action points are dropped.
    context.SetAttackCommand(0, 3);
    context.SetAttackCommand(1, 4);
    context.SetAttackCommand(2, 5);
    SetBase(*units[3], &TUnitStats::HITPOINTS, 0);
    SetBase(*units[1], &TUnitStats::ACTIONPOINTS, worldtest::kAttackActionPoints - 1);
    PairMeleeTargets(context);
    EXPECT_EQ(context.Commands[0].Kind, fckNone);
    EXPECT_EQ(context.Commands[1].Kind, fckNone);
    EXPECT_EQ(context.Commands[2].Kind, fckAttack);
}

TEST_F(Melee, BlowsAttackersFirstAndTheDeadNeitherStrikeNorAreStruck) {
    SetBase(*units[3], &TUnitStats::HITPOINTS, 1);
    SetBase(*units[0], &TUnitStats::HITPOINTS, 1);
    context.SetAttackCommand(0, 3);   // kills slot 3 first
    context.SetAttackCommand(1, 3);   // its target is dead by then
    context.SetAttackCommand(3, 0);   // dead before it strikes
    context.SetAttackCommand(4, 0);   // kills the attacker that already struck
    context.SetAttackCommand(5, 0);   // its target is dead by then
    const int16_t ap1 = units[1]->Effective.ACTIONPOINTS, ap5 = units[5]->Effective.ACTIONPOINTS;
    ExecuteAttacks(context);
    ExecuteCounterAttacks(context);
    EXPECT_TRUE(units[3]->IsDead());
    EXPECT_TRUE(units[0]->IsDead());
    EXPECT_EQ(units[1]->Effective.ACTIONPOINTS, ap1);
    EXPECT_EQ(units[5]->Effective.ACTIONPOINTS, ap5);
    EXPECT_EQ(units[4]->Effective.ACTIONPOINTS, ap5 - worldtest::kAttackActionPoints);
    EXPECT_GT(units[0]->Effective.EXPERIENCES, 0);
    EXPECT_FALSE(IsFightOver(context));

    // Simulated blows take the expected damage and give no experience.
    const int16_t hp = units[5]->Effective.HITPOINTS, experience = units[2]->Effective.EXPERIENCES;
    context.ClearCommands();
    context.SetAttackCommand(2, 5);
    const int16_t expected = units[2]->GetExpectedAttackDamage(*units[5]);
    SimulateAttacks(context);
    EXPECT_EQ(units[5]->Effective.HITPOINTS, hp - expected);
    EXPECT_EQ(units[2]->Effective.EXPERIENCES, experience);
}

TEST_F(Melee, EndTest) {
    EXPECT_FALSE(IsFightOver(context));
    for (int i = 0; i < 3; ++i) SetBase(*units[i], &TUnitStats::ACTIONPOINTS, worldtest::kAttackActionPoints - 1);
    EXPECT_TRUE(IsFightOver(context));  // both sides alive, no attacker can attack
    for (int i = 0; i < 3; ++i) SetBase(*units[i], &TUnitStats::ACTIONPOINTS, 20);
    for (int i = 3; i < 6; ++i) SetBase(*units[i], &TUnitStats::ACTIONPOINTS, 0);
    EXPECT_FALSE(IsFightOver(context));  // the defenders' action points end nothing
    for (int i = 3; i < 6; ++i) SetBase(*units[i], &TUnitStats::HITPOINTS, 0);
    EXPECT_TRUE(IsFightOver(context));
}

TEST_F(Melee, ARoundThatChangedNothingCostsTheAttackersABlow) {
    constexpr int32_t kAttack = worldtest::kAttackActionPoints;
    SetBase(*units[1], &TUnitStats::HITPOINTS, 0);
    for (int i : {0, 2}) SetBase(*units[i], &TUnitStats::ACTIONPOINTS, 2 * kAttack + 1);
    std::vector<int16_t> ap;
    auto points = [&] {
        std::vector<int16_t> now;
        for (TUnit* u : units) now.push_back(u->Effective.ACTIONPOINTS);
        return now;
    };
    ap = points();

    // A round in which a defender was hurt costs nothing more.
    std::vector<uint8_t> start = FightState(context);
    SetBase(*units[4], &TUnitStats::HITPOINTS, 29);
    EXPECT_FALSE(FinishRound(context, start));
    EXPECT_EQ(points(), ap);

    // An empty round: every living attacker pays a blow, the dead and the
    // defenders nothing, and the fight goes on while a blow is left...
    start = FightState(context);
    EXPECT_FALSE(FinishRound(context, start));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(units[i]->Effective.ACTIONPOINTS, i == 0 || i == 2 ? ap[i] - kAttack : ap[i]) << i;
    // ...and ends when none is: no sooner than blows struck would end it.
    start = FightState(context);
    EXPECT_TRUE(FinishRound(context, start));
    EXPECT_EQ(units[0]->Effective.ACTIONPOINTS, 1);
    EXPECT_EQ(units[2]->Effective.ACTIONPOINTS, 1);

    // Where a blow costs nothing, an empty round ends the fight as a flight
    // that every attacking unit pays for.
    for (int i : {0, 2}) SetBase(*units[i], &TUnitStats::ACTIONPOINTS, 20);
    Data2::GlobalData->GameRules[Data2::AttackActionPoints] = 0;
    ap = points();
    start = FightState(context);
    EXPECT_TRUE(FinishRound(context, start));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(units[i]->Effective.ACTIONPOINTS, i < 3 ? ap[i] - kFleeActionPoints : ap[i]) << i;
    Data2::GlobalData->GameRules[Data2::AttackActionPoints] = kAttack;
}

TEST_F(Melee, FleeingPaysAndResolvesNothing) {
    SetBase(*units[1], &TUnitStats::HITPOINTS, 0);
    std::vector<int16_t> ap;
    for (TUnit* u : units) ap.push_back(u->Effective.ACTIONPOINTS);
    int32_t defenderChoices = 0;
    TFightDriver driver{context, [&](const TFightContext& ctx, int32_t, bool defenders) {
                            TFightDecisionRecord choice = AttackFirstEnemy(ctx, defenders);
                            if (defenders) ++defenderChoices;
                            choice.Decision = fdFlee;
                            return choice;
                        }};
    driver.Start(*attackers, *defenders);
    TFightLog log;
    EXPECT_FALSE(driver.Round(log));
    EXPECT_TRUE(log.Fled);
    EXPECT_EQ(log.Rounds, 1);
    EXPECT_EQ(defenderChoices, 0);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(units[i]->Effective.ACTIONPOINTS, i < 3 ? ap[i] - kFleeActionPoints : ap[i]) << i;  // the dead pay too
    for (int i = 3; i < 6; ++i) EXPECT_EQ(units[i]->Effective.HITPOINTS, 30);

    // A flee decided by the defenders is not acted upon.
    TFightDriver stubborn{context, [](const TFightContext& ctx, int32_t, bool defenders) {
                              TFightDecisionRecord choice = AttackFirstEnemy(ctx, defenders);
                              if (defenders) choice.Decision = fdFlee;
                              return choice;
                          }};
    EXPECT_FALSE(stubborn.Resolve(*attackers, *defenders, 1).Fled);
}

TEST_F(Melee, EndOfAFightLeavesNoEffectImageOrEncounter) {
    attackers->InEncounter = defenders->InEncounter = 1;
    // Defenders: two, one casting images and a defence spell each round.
    defenders->RemoveSlot(2);
    units[5]->Owner = nullptr;
    for (int i = 0; i < 3; ++i) {
        Teach(*units[i], 66);
        SetBase(*units[i], &TUnitStats::LEVEL, 2);
    }
    Teach(*units[3], 120);
    TFightDriver driver{context, [](const TFightContext& ctx, int32_t round, bool defenders) {
                            TFightDecisionRecord choice = AttackFirstEnemy(ctx, defenders);
                            if (round == 0 && !defenders) choice.Commands[0] = {1, fckSpell, 66, 0};
                            if (round == 0 && defenders) choice.Commands[0] = {1, fckSpell, 120, 3};
                            return choice;
                        }};
    SetBase(*units[4], &TUnitStats::HITPOINTS, 1);  // dies in the first round
    const uint32_t weak = units[4]->ID;
    const uint32_t ids[2] = {attackers->ID, defenders->ID};
    TFightLog log = driver.Resolve(*attackers, *defenders, 50, kCityDefenceBonus);
    ASSERT_TRUE(log.Over);
    EXPECT_FALSE(log.Spells.empty());
    EXPECT_TRUE(log.Spells[0].AllGotThrough[0]);
    EXPECT_TRUE(log.Spells[0].AllGotThrough[1]);
    EXPECT_EQ(context.Attackers, nullptr);
    EXPECT_EQ(scenario->FindUnitById(weak), nullptr);
    // A group left without living units has left the map.
    for (uint32_t id : ids)
        if (auto* g = static_cast<TGroup*>(scenario->FindObjectById(id))) {
            EXPECT_EQ(g->InEncounter, 0);
            EXPECT_FALSE(g->IsAllDead());
        }
    for (int32_t i = 0; i < scenario->Units.Count(); ++i) {
        const TUnit* u = scenario->Units[i];
        EXPECT_FALSE(u->IsDead());  // the dead are gone
        for (const TAfterEffect& e : u->AfterEffects) EXPECT_FALSE(e.Type >= 65 && e.Type <= 128);
    }
    attackers = defenders = nullptr;
}

// A garrison row lent to the city's own group fights: at the end its units
// are the city's again, the transformed one is itself again, the image is
// gone, and the dead defender has left the garrison without a corpse.
TEST_F(Melee, CityFightGivesTheGarrisonRowBack) {
    auto* city = new TCity(scenario.get());
    scenario->AddMapObject(city);
    city->SetRowCount(2);
    std::vector<TUnit*> garrison;
    for (int32_t row : {0, 0, 1}) {
        auto* unit = new TUnit;  // a hero and two others
        unit->InitFromPrototype(FindUnitPrototype(garrison.empty() ? worldtest::kKnight : worldtest::kSkeleton));
        scenario->AddUnit(unit, true);
        ASSERT_TRUE(city->AddDefender(row, unit, false, false, false));
        garrison.push_back(unit);
    }
    SetBase(*units[0], &TUnitStats::LEVEL, 2);
    Teach(*units[0], 87);
    Teach(*garrison[0], 120);
    city->PrepareDefenders(0);
    TGroup* own = city->OwnGroup.get();
    attackers->InEncounter = own->InEncounter = 1;
    TFightDriver driver{context, [](const TFightContext& ctx, int32_t, bool defenders) {
                            TFightDecisionRecord choice = AttackFirstEnemy(ctx, defenders);
                            choice.Commands[0] = defenders ? TFightCommand{1, fckSpell, 120, 3}
                                                           : TFightCommand{1, fckSpell, 87, 3};
                            return choice;
                        }};
    driver.Start(*attackers, *own, kCityDefenceBonus);
    TFightLog log;
    driver.Round(log);
    ASSERT_EQ(own->GetUnitCount(), 3);  // with the image
    ASSERT_EQ(garrison[0]->Prototype, FindUnitPrototype(worldtest::kWolf));
    garrison[1]->TakeDamage(1000);
    const uint32_t dead = garrison[1]->ID;
    const int32_t objects = scenario->MapObjects.Count();
    const int32_t pool = scenario->Units.Count();

    EndFight(context, false);
    EXPECT_EQ(own->GetUnitCount(), 0);
    EXPECT_EQ(own->InEncounter, 0);
    EXPECT_EQ(attackers->InEncounter, 0);
    EXPECT_EQ(scenario->FindUnitById(dead), nullptr);
    EXPECT_EQ(scenario->Units.Count(), pool - 2);  // the image and the dead
    EXPECT_EQ(scenario->MapObjects.Count(), objects);  // no corpse
    EXPECT_EQ(city->GarrisonAt(0), garrison[0]);
    EXPECT_EQ(city->GarrisonAt(1), nullptr);
    EXPECT_EQ(city->GarrisonAt(3), garrison[2]);
    EXPECT_EQ(garrison[0]->Prototype, FindUnitPrototype(worldtest::kKnight));
    for (TUnit* unit : {garrison[0], garrison[2]}) {
        EXPECT_EQ(unit->Owner, city);
        EXPECT_TRUE(unit->AfterEffects.empty());
    }
}

namespace {

std::vector<uint8_t> Saved(const TScenario& scenario) {
    TMemoryStream stream;
    scenario.SaveToStream(stream);
    return stream.Bytes();
}

// Two groups of three on a map, a human side's against a computer enemy's,
// every unit casting spells of a random kind: spell blows, random damage,
// contests, the undead contest, confusion and images.
struct SameFight : FightFixture {
    std::vector<uint32_t> groupIds;
    void Build() {
        scenario = testworld::TScenarioBuilder().Map(8, 8).Computer().Human().Computer().Relation(0, 1, prEnemy).Build();
        attackers = Group(1, 2, {worldtest::kKnight, worldtest::kKnight, worldtest::kSkeleton});
        defenders = Group(0, 3, {worldtest::kKnight, worldtest::kKnight});  // room for an image
        groupIds = {attackers->ID, defenders->ID};
    }
    TGroup* Group(uint8_t owner, int32_t squareX, std::initializer_list<int32_t> prototypes) {
        auto* group = new TGroup(scenario.get());
        group->Owner = owner;
        group->X = int16_t(squareX * kSquareSize + 20);
        group->Y = int16_t(2 * kSquareSize + 20);
        scenario->AddMapObject(group);
        for (int32_t p : prototypes) {
            TUnit& unit = *AddUnit(*group, p);
            for (int32_t spell : {104, 78, 77, 76, 122, 120, 74}) Teach(unit, spell);
            SetBase(unit, &TUnitStats::LEVEL, 3);
            SetBase(unit, &TUnitStats::MANA, 12);
        }
        return group;
    }
    static TFightDecisionRecord Choose(const TFightContext& ctx, int32_t round, bool defenders) {
        TFightDecisionRecord choice = AttackFirstEnemy(ctx, defenders);
        const int32_t enemy = choice.Commands[0].Target;
        static const int32_t attackerSpells[] = {104, 78, 77, 76};
        static const int32_t defenderSpells[] = {122, 74, 120};
        for (int i = 0; i < 3; ++i) {
            TFightCommand& c = choice.Commands[i];
            if (defenders) {
                const int32_t spell = defenderSpells[(i + round) % 3];
                c = {0, fckSpell, spell, spell == 120 ? 3 + i : spell == 74 ? 2 : enemy};
            } else {
                c = {0, fckSpell, attackerSpells[(i + round) % 4], enemy};
            }
        }
        return choice;
    }
    // The fight from the seeded random states to its end (the dead leave
    // corpses, whose look draws from the cosmetic generator, seeded alike
    // too); the scenario saved after it and the game-rules state.
    struct TOutcome {
        std::vector<uint8_t> Saved;
        DPFrame::TRandomState State;
        int32_t Draws;
    };
    TOutcome Fight(bool oneAtATime) {
        DPFrame::SeedRandomStates();
        const DPFrame::TRandomState seeded = DPFrame::GameRandomState;
        int32_t cosmetic = 0;
        TScopedCosmeticGenerator generator([&] { return cosmetic++ * 7 % 1000; });
        TFightDriver driver{context, Choose, oneAtATime};
        TGroup* a = scenario->FindGroupById(groupIds[0]);
        TGroup* d = scenario->FindGroupById(groupIds[1]);
        EXPECT_TRUE(a && d);
        if (!a || !d) return {};
        TFightLog log = driver.Resolve(*a, *d, 40);
        EXPECT_TRUE(log.Over);
        EXPECT_GT(log.Rounds, 1);
        EXPECT_GT(cosmetic, 0);  // a corpse was made
        return {Saved(*scenario), DPFrame::GameRandomState, DrawsBetween(seeded, DPFrame::GameRandomState)};
    }
    void Load(const std::vector<uint8_t>& bytes) {
        context.Reset();
        scenario = std::make_unique<TScenario>();
        TMemoryStream stream(bytes.data(), bytes.size());
        scenario->LoadFromStream(stream);
    }
};

}  // namespace

// The fight on the built scenario, on the scenario loaded from its save
// before the fight, and there again casting one spell at a time as the shown
// fight will, ends in the same saved scenario, game-rules state and number
// of draws.
TEST_F(SameFight, TheSavedScenarioFightsTheSameAlsoOneSpellAtATime) {
    Build();
    const std::vector<uint8_t> before = Saved(*scenario);
    const TOutcome first = Fight(false);
    EXPECT_GT(first.Draws, 0);
    EXPECT_NE(first.Saved, before);
    for (bool oneAtATime : {false, true}) {
        SCOPED_TRACE(oneAtATime ? "one spell at a time" : "the whole phase");
        Load(before);
        const TOutcome again = Fight(oneAtATime);
        EXPECT_TRUE(again.Saved == first.Saved);
        EXPECT_EQ(again.State.Low, first.State.Low);
        EXPECT_EQ(again.State.High, first.State.High);
        EXPECT_EQ(again.Draws, first.Draws);
    }
    attackers = defenders = nullptr;
}
