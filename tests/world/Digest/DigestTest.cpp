// The world digest: equal for equal worlds (built twice, or saved and read
// back), changed by any shared field, unchanged by what one machine keeps
// for itself.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>

#include "ai/AIHandler.h"
#include "engine/DPFrame/Random.h"
#include "tests/world/Stream/StreamFixture.h"
#include "world/City.h"
#include "world/Conversation.h"
#include "world/Cosmetic.h"
#include "world/Decorations.h"
#include "world/Fog.h"
#include "world/Group.h"
#include "world/Merchant.h"
#include "world/Player.h"
#include "world/WorldDigest.h"

using namespace GameData;
using namespace streamtest;

namespace {

// Adds nothing to the fixture but gives these tests a suite name of their own.
struct WorldDigestTest : StreamFixture {};

// The first map object of the class (a group: of that owner, any for -1).
template <class T>
T* First(const TScenario& s, int32_t owner = -1) {
    // Walks the map objects in list order and returns null if none fits. The tests use the result
    // unchecked, so the rich scenario must hold an object of each class they ask for.
    for (TMapObject* o : s.MapObjects) {
        auto* t = dynamic_cast<T*>(o);
        if (!t) continue;
        // The owner filter is compiled for groups only; for other classes the owner argument has
        // no effect, and they need no Owner member.
        if constexpr (std::is_same_v<T, TGroup>)
            if (owner >= 0 && t->Owner != owner) continue;
        return t;
    }
    return nullptr;
}

// The stream tests' rich scenario, built from freshly seeded random states
// (groups draw their camp style from the game-rules state).
std::unique_ptr<TScenario> Rich() {
    // The random states are global, so without this each build would start where the last one
    // stopped, and two builds would differ in what they draw.
    DPFrame::SeedRandomStates();
    return RichScenario();
}

// One named change to a scenario. Some entries ignore their argument and advance a global random
// state instead, which works because the digest is taken right after.
struct TChange {
    const char* Name;
    std::function<void(TScenario&)> Apply;
};

}  // namespace

// Compares two separate builds, then two loads of equal saves, then a loaded world with its own
// saved and reloaded copy.
TEST_F(WorldDigestTest, EqualWorldsGiveEqualDigests) {
    // Idle frames come from the cosmetic generator: two builds differ there.
    uint32_t seed = 1;
    // The seed runs on through both builds, so the second gets other cosmetic numbers than the
    // first; equal digests then prove that these do not count. The shift keeps the upper 16 bits,
    // so results lie in 0 to 65535.
    TScopedCosmeticGenerator cosmetic([&] { return int32_t((seed = seed * 1103515245u + 12345u) >> 16); });
    auto a = Rich();
    // The digest takes in the global game-rules state as well. Both builds reseed it and make the
    // same draws, so it stands at the same value whichever side is evaluated first.
    EXPECT_EQ(WorldDigest(*Rich()), WorldDigest(*a));
    // Two machines reading one save hold the same world, and so does a
    // machine that saves it and reads it back.
    auto loaded = Load(Save(*a));
    EXPECT_EQ(WorldDigest(*Load(Save(*a))), WorldDigest(*loaded));
    EXPECT_EQ(WorldDigest(*Load(Save(*loaded))), WorldDigest(*loaded));
}

TEST_F(WorldDigestTest, EverySharedFieldChangesTheDigest) {
    // Each entry must really alter its field. Those with += or ^= do so from any starting value,
    // while a plain assignment, such as city owner 2, relies on the rich scenario holding
    // something else. The garrison entry swaps two slots, so the position of a unit has to count
    // and not only its presence.
    const TChange changes[] = {
        {"gold", [](TScenario& s) { s.Players[1]->Gold += 1; }},
        {"global variable", [](TScenario& s) { s.GlobalVariables[1023] = 9; }},
        {"turn", [](TScenario& s) { ++s.Turn; }},
        {"side on turn", [](TScenario& s) { s.PlayerOnTurn = 1; }},
        {"object ID counter", [](TScenario& s) { s.NextObjectId(); }},
        {"game-rules random state", [](TScenario&) { DPFrame::NextRandom(DPFrame::GameRandomState); }},
        {"hit points", [](TScenario& s) { s.Units[0]->Effective.HITPOINTS -= 1; }},
        {"experience", [](TScenario& s) { s.Units[2]->Base.EXPERIENCES += 5; }},
        {"unit name", [](TScenario& s) { s.Units[3]->Name = "Osric"; }},
        {"group square", [](TScenario& s) { First<TGroup>(s, 1)->X += kSquareSize; }},
        {"group walk target", [](TScenario& s) { First<TGroup>(s, 0)->WalkTargetX += 1; }},
        {"stay mark", [](TScenario& s) { First<TGroup>(s, 0)->StayMarks[1] = 1; }},
        {"group seen", [](TScenario& s) { First<TGroup>(s, 2)->Seen ^= 1; }},
        {"city owner", [](TScenario& s) { First<TCity>(s)->Owner = 2; }},
        {"garrison slot", [](TScenario& s) { std::swap(First<TCity>(s)->Garrison[3], First<TCity>(s)->Garrison[4]); }},
        {"city closed", [](TScenario& s) { First<TCity>(s)->Closed = 1; }},
        {"doodle stamp", [](TScenario& s) { First<TDoodle>(s)->StampFlag ^= 1; }},
        {"fog square", [](TScenario& s) { s.Players[2]->Fog->SetState(3, 3, fsSeen); }},
        {"relation", [](TScenario& s) { s.Players[0]->Relations[1] = prAllied; }},
        {"selection", [](TScenario& s) { s.Players[0]->SelectedObject = First<TGroup>(s, 0); }},
        {"conversation note", [](TScenario& s) { s.Players[0]->ConversationNotes.Add("Who goes there?"); }},
        {"conversation active", [](TScenario& s) { s.Conversations[0]->Active ^= 1; }},
        {"conversation answer", [](TScenario& s) { s.Conversations[1]->ChosenAnswer = 2; }},
        {"conversation local", [](TScenario& s) { s.Conversations[1]->Locals[31] = 3; }},
        {"objective state", [](TScenario& s) { s.Objectives[0]->State += 1; }},
        {"area square", [](TScenario& s) { s.Areas[0]->InsertField({1, 1}); }},
        {"height", [](TScenario& s) { s.Heights[5] += 1; }},
        {"loose unit gone", [](TScenario& s) { s.LooseUnits.Delete(0); }},
    };
    const uint64_t before = WorldDigest(*Rich());
    for (const TChange& change : changes) {
        // Every change gets a fresh world, so changes cannot add up or cancel each other, and the
        // reseeding in Rich undoes the entry that advances the global random state.
        auto changed = Rich();
        change.Apply(*changed);
        EXPECT_NE(WorldDigest(*changed), before) << change.Name;
    }
}

// The counterpart of the test above: if one of these fields entered the digest, machines that
// share a world but differ in view, controller or animation would get different values.
TEST_F(WorldDigestTest, WhatAMachineKeepsForItselfLeavesTheDigest) {
    // The computer player's random state is separate from the game-rules state: advancing
    // AIRandomState must not show here, while advancing GameRandomState must show in the test
    // above.
    const TChange changes[] = {
        {"view", [](TScenario& s) { s.SetViewOrigin(40, 40); }},
        {"viewing player", [](TScenario& s) { s.ViewingPlayer = s.Players[2]; }},
        {"controller", [](TScenario& s) { s.Players[1]->Controller = pcRemoteHuman; }},
        {"network player", [](TScenario& s) { s.Players[1]->NetworkPlayer = 77; s.LocalNetworkPlayer = 78; }},
        {"seen prototypes", [](TScenario& s) { s.Players[0]->SeenPrototypes.Add(3); }},
        {"computer player", [](TScenario& s) { s.Players[1]->AI->ScriptStack.Push("WAIT 1"); }},
        {"computer random state", [](TScenario&) { DPFrame::NextRandom(DPFrame::AIRandomState); }},
        {"weather", [](TScenario& s) { s.SetWeather(wkRain); s.WantedRain = 40; }},
        {"idle animation", [](TScenario& s) {
             // Sets four fields of one group together, so a failure names the idle animation but
             // not the field that caused it.
             TGroup* g = First<TGroup>(s, 0);
             g->Frame = 3;
             g->FrameCounter += 17;
             g->Direction = 5;
             g->FinalDirection = 5;
         }},
        {"step delay", [](TScenario& s) { First<TGroup>(s, 1)->StepDelay = 4; }},
        {"doodle frame", [](TScenario& s) { First<TDoodle>(s)->Frame += 1; }},
        {"corpse gone", [](TScenario& s) { s.RemoveMapObject(First<TNaturalCorpse>(s), false); }},
        {"animation frame", [](TScenario& s) { First<TAnimation>(s)->Frame += 1; }},
        {"wound numbers", [](TScenario& s) { s.Units[0]->Wounds.push_back({}); }},
        {"update counter", [](TScenario& s) { s.UpdateCounter += 100; }},
        {"path buffer", [](TScenario& s) { s.Paths.Path[0] = {3, 3}; }},
        {"command sequence", [](TScenario& s) { s.CommandSequence += 2; }},
    };
    // Taken once from an unchanged build; it can serve for the whole loop because each build gives
    // the same digest.
    const uint64_t before = WorldDigest(*Rich());
    for (const TChange& change : changes) {
        auto changed = Rich();
        change.Apply(*changed);
        EXPECT_EQ(WorldDigest(*changed), before) << change.Name;
    }
}

// Saving reads the world and nothing more: a machine that saves in a
// network game keeps the same world (and counter) as the others.
TEST_F(WorldDigestTest, SavingLeavesTheWorldAsItWas) {
    // The digest and the counter are read before the first save, since saving is the very step
    // that must not move them.
    auto s = Rich();
    const uint64_t before = WorldDigest(*s);
    // Looks at the next object ID without taking it, so the check itself does not advance the
    // counter; NextObjectId would, and would change the digest.
    const uint32_t counter = s->PeekObjectId();
    const std::vector<uint8_t> first = Save(*s);
    EXPECT_EQ(WorldDigest(*s), before);
    EXPECT_EQ(s->PeekObjectId(), counter);
    // A second save must give the same bytes, which would also reveal a side effect of the first
    // one that neither the digest nor the counter shows.
    EXPECT_EQ(Save(*s), first);
}
