// Groups on the map through the scenario's tick: square times, paying for
// steps, stops for points and spottings, camps, casting through a spell
// double, dying into corpses (death sprites of any length), attacks and
// meetings, labels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "tests/world/Builder/ScenarioBuilder.h"
#include "tests/world/WorldFixture.h"
#include "world/City.h"
#include "world/Cosmetic.h"
#include "world/Decorations.h"
#include "world/Fog.h"
#include "world/GameSettings.h"
#include "world/Group.h"
#include "world/MapPaths.h"
#include "world/Scenario.h"

using namespace GameData;
using namespace worldtest;
using testworld::TScenarioBuilder;

namespace {

class TFakeSpell : public TSpellEffect {
public:
    bool IsPreparing() const override { return Preparing; }
    bool IsPrepared() const override { return Prepared; }
    bool Step() override { return false; }
    bool IsFinished() const override { return true; }
    void Apply(TScenario&, TGroup&, int32_t) override {}
    bool Preparing = true, Prepared = true;
};

struct Walk : WorldFixture {
    std::vector<std::unique_ptr<Gfx::TSprite>> deathSprites;  // outlive the scenario's units
    std::unique_ptr<TScenario> scenario;
    int32_t clock = 0;

    void SetUp() override {
        WorldFixture::SetUp();
        GameSettings.MovementSpeed = 2;
        Data2::GlobalData->GameRules[Data2::HeightDiffMild] = 4;
        Data2::GlobalData->GameRules[Data2::HeightDiffSteep] = 8;
        Data2::GlobalData->GameRules[Data2::HeightDiffBlocked] = 12;
        scenario = TScenarioBuilder().Map(8, 8).Human().Human().Build();
        // A corridor along row 2; the rest of the map is open ground of its own.
        std::fill(scenario->RuntimeMoveCosts.begin(), scenario->RuntimeMoveCosts.end(), uint8_t(1));
        for (int32_t x = 0; x < 8; ++x) {
            scenario->RuntimeMoveCosts[size_t(scenario->SquareIndex(x, 1))] = 255;
            scenario->RuntimeMoveCosts[size_t(scenario->SquareIndex(x, 3))] = 255;
        }
        scenario->PlayerOnTurn = 0;
        scenario->ViewingPlayer = scenario->GetPlayer(0);
    }
    void TearDown() override {
        scenario.reset();
        GameSettings = TGameSettings();
        WorldFixture::TearDown();
    }
    TGroup* AddGroup(uint8_t owner, int32_t x, int32_t y, int units = 1) {
        auto* group = new TGroup(scenario.get());
        group->Owner = owner;
        group->X = int16_t(x * 40 + 20);
        group->Y = int16_t(y * 40 + 20);
        scenario->AddMapObject(group);
        for (int i = 0; i < units; ++i) {
            auto* unit = new TUnit;
            unit->InitFromPrototype(FindUnitPrototype(kWolf));
            group->AddUnit(unit, true, true, false);
        }
        return group;
    }
    // Gives the unit death sprites drawing lengths[d] frames by direction (0:
    // a single background frame, which draws nothing).
    void SetDeathLengths(TUnit* unit, const std::array<int, 8>& lengths) { SetLengths(unit, ussMapDeath, lengths); }
    void SetLengths(TUnit* unit, int32_t set, const std::array<int, 8>& lengths) {
        unit->ReleaseAllSprites();
        for (int d = 0; d < 8; ++d) {
            kit::TGfxOptions options;
            options.Id = uint32_t(SetSprite(set, d));
            options.Frames = std::max(1, lengths[size_t(d)]);
            options.Animation = lengths[size_t(d)] == 0 ? Gfx::saBackgroundLast : 0;
            deathSprites.push_back(sprites_test::LoadSprite(
                kit::EncodeGfx(kit::TArgbImage(4 * options.Frames, 4, 0xFF202020u), options)));
            ASSERT_EQ(deathSprites.back()->GetAnimationLength(), lengths[size_t(d)]);
            unit->Sprites[set][d] = deathSprites.back().get();
        }
    }
    std::vector<TNaturalCorpse*> Corpses() const {
        std::vector<TNaturalCorpse*> corpses;
        for (TMapObject* o : scenario->MapObjects)
            if (o->Kind == mokNaturalCorpse) corpses.push_back(static_cast<TNaturalCorpse*>(o));
        return corpses;
    }
    void Tick() { scenario->Tick(++clock); }
    // The squares on which the group grid holds the group, row by row.
    std::vector<std::pair<int32_t, int32_t>> GridSquaresOf(const TGroup* group) const {
        std::vector<std::pair<int32_t, int32_t>> squares;
        for (int32_t y = 0; y < scenario->Height; ++y)
            for (int32_t x = 0; x < scenario->Width; ++x)
                if (scenario->GroupGrid[size_t(scenario->SquareIndex(x, y))] == group) squares.emplace_back(x, y);
        return squares;
    }
    // The grid as the side on turn should know it: each of its groups and
    // each it has seen marks its square (a camp the squares around too), a
    // later one in the list over an earlier.
    std::vector<TGroup*> ExpectedGrid() const {
        std::vector<TGroup*> grid(scenario->GroupGrid.size(), nullptr);
        for (TMapObject* object : scenario->MapObjects) {
            auto* group = dynamic_cast<TGroup*>(object);
            if (!group || !(group->Seen || group->GetPlayer() == scenario->GetPlayerOnTurn())) continue;
            const int32_t r = group->IsSpread() ? 1 : 0;
            for (int32_t y = group->SquareY() - r; y <= group->SquareY() + r; ++y)
                for (int32_t x = group->SquareX() - r; x <= group->SquareX() + r; ++x)
                    if (scenario->IsSquareOnMap(x, y)) grid[size_t(scenario->SquareIndex(x, y))] = group;
        }
        return grid;
    }
    static std::vector<std::pair<int32_t, int32_t>> Around(int32_t x, int32_t y) {
        std::vector<std::pair<int32_t, int32_t>> squares;
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx)
                if (dx != 0 || dy != 0) squares.emplace_back(x + dx, y + dy);
        return squares;
    }
    // Ticks until the player's slot holds a result; its code (-1 after the bound).
    int32_t RunUntilResult(int32_t player = 0, int32_t bound = 5000) {
        for (int i = 0; i < bound; ++i) {
            Tick();
            if (scenario->GetPlayer(player)->HasCommand()) {
                const TPlayerCommand c = scenario->GetPlayer(player)->TakeCommand();
                if (c.Kind() == pckFollowUp) return c.Words[1];
            }
        }
        return -1;
    }
    // Updates between arrivals at successive square centres.
    std::vector<int32_t> SquareTimes(TGroup* group, int32_t squares) {
        std::vector<int32_t> times;
        int32_t last = -1, lastX = group->X, lastY = group->Y;
        for (int i = 0; i < 5000 && int32_t(times.size()) < squares; ++i) {
            Tick();
            if ((group->X != lastX || group->Y != lastY) && group->X % 40 == 20 && group->Y % 40 == 20) {
                times.push_back(i - last);
                last = i;
            }
            lastX = group->X;
            lastY = group->Y;
        }
        return times;
    }
};

}  // namespace

TEST_F(Walk, SquareTimesFollowTheSpeedOption) {
    for (const auto& [option, frames] : {std::pair{2, 40}, std::pair{4, 10}}) {
        GameSettings.MovementSpeed = option;
        TGroup* group = AddGroup(0, 0, 2);
        group->MoveTo(5, 2, true, 0);
        const std::vector<int32_t> times = SquareTimes(group, 4);
        ASSERT_EQ(times.size(), 4u) << option;
        // From the second square on, a square takes the option's time.
        EXPECT_EQ(times[2], frames) << option;
        EXPECT_EQ(times[3], frames) << option;
        EXPECT_EQ(RunUntilResult(), crDone) << option;
        EXPECT_EQ(group->SquareX(), 5);
        EXPECT_EQ(group->AnimState, gasIdle);
        scenario->RemoveMapObject(group, false);
    }
}

TEST_F(Walk, AnUnseenGroupCrossesASquarePerStepTickAndPaysOnArrival) {
    scenario->ViewingPlayer = scenario->GetPlayer(1);  // sees nothing
    TGroup* group = AddGroup(0, 0, 2);
    const int32_t points = group->GetActionPoints();
    group->MoveTo(4, 2, true, 0);
    const std::vector<int32_t> times = SquareTimes(group, 4);
    ASSERT_EQ(times.size(), 4u);
    EXPECT_EQ(times[2], 1);
    EXPECT_EQ(times[3], 1);
    EXPECT_EQ(RunUntilResult(), crDone);
    EXPECT_EQ(group->GetActionPoints(), points - 4);
}

// What a saved walk keeps lets its reader work out whether the step under
// way is paid: through straight runs (which go on from the last step's
// frame) and turns (which start again at frame 2), for walk animations of
// every length.
TEST_F(Walk, TheStepPaidFlagFollowsFromTheStoredWalk) {
    for (int length : {1, 2, 3, 8, 13}) {
        SCOPED_TRACE(length);
        for (const auto& [from, to] : {std::pair{POINT{0, 2}, POINT{5, 2}}, std::pair{POINT{0, 4}, POINT{5, 6}}}) {
            TGroup* group = AddGroup(0, from.x, from.y);
            TUnit* leader = group->GetLeader();
            const int32_t points = group->GetActionPoints();
            SetLengths(leader, ussMapWalk, {length, length, length, length, length, length, length, length});
            group->MoveTo(to.x, to.y, true, 0);
            int32_t paidTicks = 0;
            for (int i = 0; i < 5000 && !scenario->GetPlayer(0)->HasCommand(); ++i) {
                Tick();
                ASSERT_EQ(bool(group->StepPaid), group->StepPaidSoFar()) << i;
                paidTicks += group->StepPaid;
            }
            EXPECT_EQ(scenario->GetPlayer(0)->TakeCommand().Words[1], crDone);
            EXPECT_EQ(group->SquareX(), to.x);
            EXPECT_EQ(group->SquareY(), to.y);
            // Five steps of cost 1, each paid once.
            EXPECT_EQ(group->GetActionPoints(), points - 5);
            if (length > 2) {
                EXPECT_GT(paidTicks, 0);
            }
            scenario->RemoveMapObject(group, false);
        }
    }
}

TEST_F(Walk, AWalkStopsWhereThePointsEnd) {
    TGroup* group = AddGroup(0, 0, 2);
    for (int32_t x = 0; x < 8; ++x) scenario->RuntimeMoveCosts[size_t(scenario->SquareIndex(x, 2))] = 10;
    group->Units[0]->Base.ACTIONPOINTS = 15;
    group->Units[0]->UpdateStats();
    group->MoveTo(6, 2, true, 0);
    EXPECT_EQ(RunUntilResult(), crNoActionPoints);
    EXPECT_EQ(group->SquareX(), 1);
    EXPECT_EQ(group->GetActionPoints(), 5);
    EXPECT_EQ(group->AnimState, gasIdle);
}

TEST_F(Walk, SpottedOnATakenSquareStopsAtTheNextFreeOne) {
    TGroup* group = AddGroup(0, 0, 2);
    AddGroup(0, 2, 2);  // an own group on the way
    group->MoveTo(5, 2, true, 0);
    // Something comes into view while the group passes the taken square.
    for (int i = 0; i < 5000 && !(group->SquareX() == 2 && group->X % 40 == 20); ++i) {
        Tick();
        if (group->SquareX() == 1 && group->X % 40 == 20) scenario->GetPlayer(0)->Spotted = 1;
    }
    EXPECT_EQ(RunUntilResult(), crSpotted);
    EXPECT_EQ(group->SquareX(), 3);
}

// Entering a script area with a conversation for the owner stops the walk
// with 8 (2 when something is spotted there too); over a taken square the
// walk goes on to the next free one. The conversation is queued once.
TEST_F(Walk, AnAreaConversationStopsTheWalk) {
    struct Case {
        int32_t areaX;
        int32_t spottedAtX;  // set when the group stands on this square (-1 never)
        int32_t takenX;      // an own group holds it (-1 none)
        int32_t result, stopX;
    } cases[] = {
        {3, -1, -1, crConversationStop, 3},
        {3, 2, -1, crSpotted, 3},
        {2, -1, 2, crConversationStop, 3},
        {6, -1, -1, crDone, 5},  // beyond the walk: nothing stops it
    };
    auto area = std::make_unique<TArea>();
    area->ID = 3000;
    TArea* areaSquares = area.get();
    scenario->Areas.Add(area.release());
    uint32_t conversation = 2000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.areaX * 100 + c.spottedAtX * 10 + c.takenX);
        areaSquares->Fields.Clear();
        areaSquares->InsertField({int16_t(c.areaX), 2});
        areaSquares->InsertField({int16_t(c.areaX), 5});
        TConversation* talk = testworld::AddConversation(*scenario, ++conversation, 0x1, cotAreaEntered, 3000);
        TGroup* group = AddGroup(0, 0, 2);
        TGroup* holder = c.takenX >= 0 ? AddGroup(0, c.takenX, 2) : nullptr;
        TPlayer* player = scenario->GetPlayer(0);
        player->ClearSpottedFlags();
        group->MoveTo(5, 2, true, 0);
        for (int i = 0; i < 5000 && !player->HasCommand(); ++i) {
            Tick();
            if (group->SquareX() == c.spottedAtX && group->X % 40 == 20) player->Spotted = 1;
        }
        EXPECT_EQ(RunUntilResult(), c.result);
        EXPECT_EQ(group->SquareX(), c.stopX);
        EXPECT_EQ(group->AnimState, gasIdle);
        std::vector<TConversation*> queued;
        while (TConversation* q = scenario->PopConversation()) queued.push_back(q);
        EXPECT_EQ(queued, c.result == crDone ? std::vector<TConversation*>{} : std::vector<TConversation*>{talk});
        talk->Active = 0;
        scenario->RemoveMapObject(group, false);
        if (holder) scenario->RemoveMapObject(holder, false);
    }
}

// A foreign group coming into the walker's sight stops the walk at the
// square from which it is seen: result 2, the unit named as spotted.
TEST_F(Walk, AGroupComingIntoSightStopsTheWalk) {
    TGroup* group = AddGroup(0, 0, 2);
    TGroup* enemy = AddGroup(1, 7, 2);
    scenario->ResetFog();
    ASSERT_EQ(enemy->Seen, 0);
    ASSERT_FALSE(scenario->GetPlayer(0)->IsSquareVisible(7, 2));
    group->MoveTo(6, 2, true, 0);
    EXPECT_EQ(RunUntilResult(), crSpotted);
    EXPECT_EQ(enemy->Seen, 1);
    EXPECT_EQ(scenario->GetPlayer(0)->UnitSpotted, 1);
    EXPECT_LT(group->SquareX(), 6);
    // The square it stopped on is the first from which the enemy is seen.
    scenario->GetPlayer(0)->Fog->Reset();
    group->X = int16_t((group->SquareX() - 1) * 40 + 20);
    scenario->RefreshSightOf(0);
    EXPECT_FALSE(scenario->GetPlayer(0)->IsSquareVisible(7, 2));
}

TEST_F(Walk, CampsGoUpAndDownEndingWithDone) {
    TGroup* group = AddGroup(0, 3, 5);
    group->DeployState = dsDeploying;
    group->Frame = 0;
    EXPECT_EQ(RunUntilResult(), crDone);
    EXPECT_EQ(group->DeployState, dsDeployed);
    group->DeployState = dsPacking;
    group->Frame = 3;
    EXPECT_EQ(RunUntilResult(), crDone);
    EXPECT_EQ(group->DeployState, dsPacked);
}

TEST_F(Walk, ACastPaysItsCasterAndHandsTheSpellToTheScenario) {
    TGroup* group = AddGroup(0, 3, 5, 2);
    TUnit* caster = group->Units[1];
    auto spell = std::make_unique<TFakeSpell>();
    TFakeSpell* fake = spell.get();
    spell->SpellId = 1;
    spell->CasterId = caster->ID;
    spell->GroupId = group->ID;
    group->Spell = std::move(spell);
    group->Phase = gpPrepareSpell;
    group->WalkTargetX = 3;
    group->WalkTargetY = 5;
    const int32_t mana = caster->Effective.MANA, points = caster->Effective.ACTIONPOINTS;
    for (int i = 0; i < 20; ++i) Tick();
    EXPECT_EQ(group->Phase, gpPrepareSpell);  // the worker still runs
    fake->Preparing = false;
    for (int i = 0; i < 200 && group->Spell; ++i) Tick();
    EXPECT_EQ(group->Spell, nullptr);
    const TSpellPrototype* prototype = FindSpellPrototype(1);
    EXPECT_EQ(caster->Effective.MANA, mana - prototype->ManaCost);
    EXPECT_EQ(caster->Effective.ACTIONPOINTS, points - prototype->ActionPointCost);
    // The scenario ends the finished effect and completes the command.
    EXPECT_EQ(RunUntilResult(), crDone);
}

TEST_F(Walk, AFailedPreparationIsCastAndPaidAsOnEveryOtherMachine) {
    // Whether this machine could prepare the effect is its own affair: the
    // cast goes on, is paid and hands its effect to the scenario.
    TGroup* group = AddGroup(0, 3, 3);
    TUnit* caster = group->Units[0];
    auto spell = std::make_unique<TFakeSpell>();
    spell->Preparing = false;
    spell->Prepared = false;
    spell->SpellId = 1;
    spell->CasterId = caster->ID;
    group->Spell = std::move(spell);
    group->Phase = gpPrepareSpell;
    const int32_t mana = caster->Effective.MANA, points = caster->Effective.ACTIONPOINTS;
    EXPECT_EQ(RunUntilResult(), crDone);
    EXPECT_EQ(group->Spell, nullptr);
    EXPECT_EQ(scenario->SpellEffect, nullptr);
    const TSpellPrototype* prototype = FindSpellPrototype(1);
    EXPECT_EQ(caster->Effective.MANA, mana - prototype->ManaCost);
    EXPECT_EQ(caster->Effective.ACTIONPOINTS, points - prototype->ActionPointCost);
}

TEST_F(Walk, TheDeadFallIntoCorpsesAndTheLivingLeaderKeepsTheGroup) {
    TScopedCosmeticGenerator random([] { return 1; });
    TGroup* group = AddGroup(0, 3, 3, 3);
    group->Units[0]->Hero = 1;  // the leader lives
    for (int slot : {1, 2}) {
        group->Units[slot]->Base.HITPOINTS = 0;
        group->Units[slot]->UpdateStats();
    }
    scenario->CheckDeaths();
    for (int i = 0; i < 200 && scenario->DeathsPending; ++i) Tick();
    EXPECT_FALSE(scenario->DeathsPending);
    EXPECT_EQ(group->GetUnitCount(), 1);
    int corpses = 0;
    for (TMapObject* o : scenario->MapObjects) corpses += o->Kind == mokNaturalCorpse;
    EXPECT_EQ(corpses, 2);
    EXPECT_EQ(group->AnimState, gasIdle);
}

TEST_F(Walk, AllDeadTheGroupLeavesOnceTheLeadersFallEnds) {
    TGroup* group = AddGroup(1, 3, 3, 2);
    for (TUnit* unit : group->Units)
        if (unit) {
            unit->Base.HITPOINTS = 0;
            unit->UpdateStats();
        }
    const uint32_t id = group->ID;
    scenario->CheckDeaths();
    for (int i = 0; i < 200 && scenario->DeathsPending; ++i) Tick();
    EXPECT_FALSE(scenario->DeathsPending);
    EXPECT_EQ(scenario->FindObjectById(id), nullptr);
    int corpses = 0;
    for (TMapObject* o : scenario->MapObjects) corpses += o->Kind == mokNaturalCorpse;
    EXPECT_EQ(corpses, 2);
    EXPECT_EQ(scenario->Units.Count(), 0);
}

TEST_F(Walk, ADyingUnitFallsOnceTheFrameReachesTheLengthOfTheDirectionDrawn) {
    const std::array<int, 8> byDirection = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        std::array<int, 8> lengths;
        int drawn;     // the direction the fall draws (from the cosmetic draw)
        int expected;  // the last frame shown before the unit falls
    } cases[] = {{{0, 0, 0, 0, 0, 0, 0, 0}, 3, 0}, {byDirection, 5, 5}, {byDirection, 1, 1}, {byDirection, 0, 0}};
    for (const Case& c : cases) {
        TScopedCosmeticGenerator random([&] { return c.drawn; });
        TGroup* group = AddGroup(0, 3, 3, 2);
        group->Units[0]->Hero = 1;  // the leader lives
        group->Direction = uint8_t((c.drawn + 2) % 8);
        TUnit* dying = group->Units[1];
        SetDeathLengths(dying, c.lengths);
        dying->Base.HITPOINTS = 0;
        dying->UpdateStats();
        scenario->CheckDeaths();
        int lastFrame = -1;
        for (int i = 0; i < 200 && scenario->DeathsPending; ++i) {
            if (group->AnimState == gasDying && group->GetUnitCount() == 2) lastFrame = group->Frame;
            Tick();
        }
        EXPECT_FALSE(scenario->DeathsPending) << c.drawn;
        // A fall of one frame ends in the update that starts it: no frame shows.
        EXPECT_EQ(std::max(lastFrame, 0), c.expected) << c.drawn;
        EXPECT_EQ(group->GetUnitCount(), 1) << c.drawn;
        EXPECT_EQ(group->AnimState, gasIdle) << c.drawn;
        const std::vector<TNaturalCorpse*> corpses = Corpses();
        ASSERT_EQ(corpses.size(), 1u) << c.drawn;
        EXPECT_EQ(corpses[0]->Frame, c.expected) << c.drawn;
        ASSERT_NE(corpses[0]->GetSprite(), nullptr);
        EXPECT_EQ(corpses[0]->GetSprite()->ID, uint32_t(SetSprite(ussMapDeath, c.drawn))) << c.drawn;
        scenario->RemoveMapObject(corpses[0], false);
        scenario->RemoveMapObject(group, false);
    }
}

TEST_F(Walk, AFallenGroupLeavesOnceItsLeaderHasFallenInItsOwnDirection) {
    TScopedCosmeticGenerator random([] { return 0; });
    TGroup* group = AddGroup(1, 3, 3, 2);
    group->Direction = 6;
    TUnit* leader = group->GetLeader();
    TUnit* other = leader == group->Units[0] ? group->Units[1] : group->Units[0];
    SetDeathLengths(leader, {1, 1, 1, 1, 1, 1, 7, 1});   // 7 frames facing the group's way
    SetDeathLengths(other, {3, 0, 0, 0, 0, 0, 0, 0});    // 3 frames in the drawn direction
    for (TUnit* unit : {leader, other}) {
        unit->Base.HITPOINTS = 0;
        unit->UpdateStats();
    }
    const uint32_t id = group->ID;
    scenario->CheckDeaths();
    int otherFell = -1, lastFrame = -1;
    for (int i = 0; i < 200 && scenario->DeathsPending; ++i) {
        if (otherFell < 0 && group->GetUnitCount() == 1) otherFell = lastFrame;
        if (scenario->FindObjectById(id) && group->AnimState == gasDying) lastFrame = group->Frame;
        Tick();
    }
    EXPECT_FALSE(scenario->DeathsPending);
    EXPECT_EQ(otherFell, 2);    // the other fell after its own three frames
    EXPECT_EQ(lastFrame, 6);    // the leader's fall holds its last frame
    EXPECT_EQ(scenario->FindObjectById(id), nullptr);
    const std::vector<TNaturalCorpse*> corpses = Corpses();
    ASSERT_EQ(corpses.size(), 2u);
    std::vector<int32_t> frames = {corpses[0]->Frame, corpses[1]->Frame};
    std::sort(frames.begin(), frames.end());
    EXPECT_EQ(frames, (std::vector<int32_t>{2, 6}));
}

TEST_F(Walk, AnAttackOrAMeetingStartsFaceToFaceAndADeployedTargetDoesNotTurn) {
    struct Case {
        uint8_t mode;
        bool deployed;
    } cases[] = {{gaaAttack, false}, {gaaAttack, true}, {gaaEnterOrMeet, false}, {gaaEnterOrMeet, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mode) << (c.deployed ? " deployed" : " packed"));
        TGroup* group = AddGroup(0, 0, 2);
        TGroup* target = AddGroup(1, 5, 2);
        target->Seen = 1;  // seen before: coming into view stops nothing
        // Meeting the target raises its units' conversations for the walker's side.
        TConversation* talk = testworld::AddConversation(*scenario, uint32_t(2000 + c.mode * 2 + c.deployed), 0x1,
                                                         cotGroupMet, int32_t(target->Units[0]->ID));
        scenario->GetPlayer(0)->Relations[1] = prEnemy;
        const uint8_t away = uint8_t(GetStepDirection(5, 2, 6, 2));
        target->Direction = away;
        if (c.deployed) target->DeployState = dsDeployed;
        group->MoveToAttack(*target, c.mode, true, 0);
        TPlayer* player = scenario->GetPlayer(0);
        for (int i = 0; i < 5000 && !player->HasCommand(); ++i) Tick();
        ASSERT_TRUE(player->HasCommand());
        const TPlayerCommand command = player->TakeCommand();
        // A camp takes the squares around it: the walk ends further off.
        const int32_t x = group->SquareX();
        EXPECT_EQ(x, c.deployed ? 3 : 4);
        EXPECT_EQ(group->Direction, GetStepDirection(x, 2, 5, 2));
        EXPECT_EQ(target->Direction, c.deployed ? away : GetStepDirection(5, 2, x, 2));
        if (c.mode == gaaAttack) {
            EXPECT_EQ(command.Kind(), pckFightGroup);
            EXPECT_EQ(uint32_t(command.Words[1]), target->ID);
            EXPECT_TRUE(group->IsInEncounter());
            EXPECT_TRUE(target->IsInEncounter());
            // Neither side turns idly while the fight is set up.
            target->DeployState = dsPacked;
            target->IdleTurn();
            EXPECT_NE(target->Phase, gpIdleTurn);
            EXPECT_EQ(scenario->PopConversation(), nullptr);
        } else {
            EXPECT_EQ(command.Kind(), pckFollowUp);
            EXPECT_EQ(command.Words[1], crDone);
            EXPECT_EQ(scenario->PopConversation(), talk);
            EXPECT_EQ(scenario->PopConversation(), nullptr);
            EXPECT_FALSE(group->IsInEncounter());
            EXPECT_FALSE(target->IsInEncounter());
        }
        scenario->RemoveMapObject(group, false);
        scenario->RemoveMapObject(target, false);
    }
}

TEST_F(Walk, LabelsNameTheRelation) {
    TGroup* own = AddGroup(0, 1, 1);
    TGroup* other = AddGroup(1, 5, 5, 2);
    scenario->GetPlayer(0)->Relations[1] = prEnemy;
    Tick();
    EXPECT_EQ(own->Name, "Your group:\n" + own->Units[0]->GetDisplayName());
    EXPECT_EQ(other->Name, "Enemy group:\n" + other->Units[0]->GetDisplayName() + ", " +
                               other->Units[1]->GetDisplayName());
    scenario->ViewingPlayer = nullptr;
    Tick();
    EXPECT_EQ(own->Name, "Group:\n" + own->Units[0]->GetDisplayName());
}

// A walk to a place ends on its entrance in the command that enters or
// attacks it, or with 3 when the entry cannot be paid there.
TEST_F(Walk, AWalkToAPlaceEndsInItsCommand) {
    Data2::GlobalData->GameRules[Data2::CityEntryActionPoints] = 9;
    Data2::GlobalData->GameRules[Data2::AttackActionPoints] = 1;
    scenario->GetPlayer(0)->Relations[1] = scenario->GetPlayer(1)->Relations[0] = prEnemy;
    struct Case {
        const char* name;
        uint8_t owner;
        bool defended;
        int16_t points;
        int32_t kind, word;  // the command at the end; word -1: the city's ID
    };
    const Case cases[] = {
        {"enter", 0, false, 20, pckEnterCity, -1},
        {"attack", 1, true, 20, pckFightCity, -1},
        {"the entry is beyond the points", 0, false, 13, pckFollowUp, crNoActionPoints},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* city = new TCity(scenario.get());
        city->Owner = c.owner;
        city->Occupied.InsertField({6, 2});
        city->Entrances.InsertField({5, 2});
        if (c.defended) city->AddDefender(0, new TUnit, true, true, false);
        scenario->AddMapObject(city);
        TGroup* group = AddGroup(0, 0, 2);
        group->Units[0]->Base.ACTIONPOINTS = c.points;
        group->Units[0]->UpdateStats();
        group->MoveToCity(*city, 0, true);
        TPlayerCommand posted;
        for (int i = 0; i < 5000 && posted.Kind() == pckNone; ++i) {
            Tick();
            posted = scenario->GetPlayer(0)->TakeCommand();
        }
        EXPECT_EQ(posted.Kind(), c.kind);
        EXPECT_EQ(posted.Words[1], c.word == -1 ? int32_t(city->ID) : c.word);
        EXPECT_EQ(std::pair(group->SquareX(), group->SquareY()), std::pair(5, 2));
        EXPECT_EQ(group->GetActionPoints(), c.points - 5);  // five steps of 1
        scenario->RemoveMapObject(group, false);
        scenario->RemoveMapObject(city, false);
    }
}

// A city's visiting group steps onto the entrance and walks on to its goal.
TEST_F(Walk, AVisitingGroupWalksOutOfItsCity) {
    auto* city = new TCity(scenario.get());
    city->Owner = 0;
    city->PositionX = 0;
    city->PositionY = 2;
    city->Occupied.InsertField({0, 2});
    city->Entrances.InsertField({1, 2});
    scenario->AddMapObject(city);
    TGroup* group = AddGroup(0, 1, 2, 2);
    city->EnterGroup(group);
    city->LeaveCity();
    TGroup* visitor = city->VisitingGroup.get();
    visitor->MoveTo(5, 2, true, 0);
    EXPECT_EQ(scenario->IndexOfMapObject(visitor) >= 0, true);
    // On the map from its first step, on the entrance.
    EXPECT_EQ(GridSquaresOf(visitor), (std::vector<std::pair<int32_t, int32_t>>{{1, 2}}));
    EXPECT_EQ(RunUntilResult(), crDone);
    EXPECT_EQ(std::pair(visitor->SquareX(), visitor->SquareY()), std::pair(5, 2));
    EXPECT_EQ(GridSquaresOf(visitor), (std::vector<std::pair<int32_t, int32_t>>{{5, 2}}));
    EXPECT_EQ(visitor->GetUnitCount(), 2);
    EXPECT_EQ(scenario->GetPlayer(0)->SelectedObject, visitor);
    EXPECT_EQ(city->VisitingGroup->GetUnitCount(), 0);
}

// The group grid follows a walk square by square: at every update it is
// the grid of where the groups stand, the walker on its square (or, over
// the group it passes, whichever of the two the list holds later).
TEST_F(Walk, TheGroupGridFollowsAWalkSquareBySquare) {
    using TSquares = std::vector<std::pair<int32_t, int32_t>>;
    TGroup* walker = AddGroup(0, 0, 2);
    TGroup* passed = AddGroup(0, 2, 2);
    walker->MoveTo(5, 2, true, 0);
    TPlayer* player = scenario->GetPlayer(0);
    std::vector<int32_t> squares;
    for (int i = 0; i < 5000 && !player->HasCommand(); ++i) {
        Tick();
        ASSERT_EQ(scenario->GroupGrid, ExpectedGrid()) << i;
        if (walker->SquareX() != 2) {
            ASSERT_EQ(GridSquaresOf(walker), (TSquares{{walker->SquareX(), 2}})) << i;
        }
        if (squares.empty() || squares.back() != walker->SquareX()) squares.push_back(walker->SquareX());
    }
    EXPECT_EQ(RunUntilResult(), crDone);
    EXPECT_EQ(squares, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(GridSquaresOf(walker), (TSquares{{5, 2}}));
    EXPECT_EQ(GridSquaresOf(passed), (TSquares{{2, 2}}));
}

// Two groups never end on one square: with one group walked beside an
// enemy, a second ordered to attack the same enemy takes another square
// beside it (the first one's square is the nearest).
TEST_F(Walk, AGroupSentToAttackBesideAnotherTakesAFreeSquare) {
    scenario->GetPlayer(0)->Relations[1] = scenario->GetPlayer(1)->Relations[0] = prEnemy;
    TGroup* first = AddGroup(0, 2, 5);
    TGroup* second = AddGroup(0, 2, 6);
    TGroup* enemy = AddGroup(1, 5, 5);
    // The side sees the enemy as at the start of its turn.
    scenario->ResetFog();
    scenario->GetPlayer(0)->UpdateVisibility(false);
    ASSERT_EQ(enemy->Seen, 1);
    first->MoveTo(4, 4, true, 0);
    ASSERT_EQ(RunUntilResult(), crDone);
    ASSERT_EQ(std::pair(first->SquareX(), first->SquareY()), std::pair(4, 4));
    second->MoveToAttack(*enemy, gaaAttack, true, 0);
    TPlayer* player = scenario->GetPlayer(0);
    TPlayerCommand posted;
    for (int i = 0; i < 5000 && posted.Kind() == pckNone; ++i) {
        Tick();
        posted = player->TakeCommand();
    }
    EXPECT_EQ(posted.Kind(), pckFightGroup);
    EXPECT_EQ(uint32_t(posted.Words[1]), enemy->ID);
    EXPECT_EQ(std::pair(second->SquareX(), second->SquareY()), std::pair(4, 5));
    EXPECT_EQ(std::pair(first->SquareX(), first->SquareY()), std::pair(4, 4));
}

// A split leaves the camp with the units that stay and sends the others off
// packed: the grid shows the camp around the square and the walkers on it,
// then the camp alone once they have gone. A unit placed on a free square
// is a new group there; one placed on a group joins it.
TEST_F(Walk, TheGroupGridHoldsBothHalvesOfASplitAndEveryPlacedGroup) {
    using TSquares = std::vector<std::pair<int32_t, int32_t>>;
    TGroup* group = AddGroup(0, 4, 5, 2);
    group->Deploy();
    EXPECT_EQ(RunUntilResult(), crDone);
    ASSERT_EQ(group->DeployState, dsDeployed);
    TSquares camp = Around(4, 5);
    camp.insert(camp.begin() + 4, {4, 5});
    EXPECT_EQ(GridSquaresOf(group), camp);
    group->StayMarks[1] = 1;
    group->MoveTo(1, 5, true, 0);
    TGroup* stay = scenario->FindGroupAt(4, 5, group);
    ASSERT_NE(stay, nullptr);
    EXPECT_EQ(stay->DeployState, dsDeployed);
    EXPECT_EQ(group->DeployState, dsPacked);
    EXPECT_EQ(GridSquaresOf(group), (TSquares{{4, 5}}));
    EXPECT_EQ(GridSquaresOf(stay), Around(4, 5));
    EXPECT_EQ(RunUntilResult(), crDone);
    EXPECT_EQ(GridSquaresOf(group), (TSquares{{1, 5}}));
    EXPECT_EQ(GridSquaresOf(stay), camp);

    auto place = [&](int32_t x, int32_t y) {
        auto* unit = new TUnit;
        unit->InitFromPrototype(FindUnitPrototype(kWolf));
        scenario->PlaceUnitAt(unit, x * 40 + 20, y * 40 + 20, 0, true, true, false);
        return unit;
    };
    TGroup* placed = place(6, 0)->GetGroup();
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(GridSquaresOf(placed), (TSquares{{6, 0}}));
    EXPECT_EQ(place(1, 5)->GetGroup(), group);
    EXPECT_EQ(GridSquaresOf(group), (TSquares{{1, 5}}));
}
