/*
 * Exercises the scenario's bookkeeping: the list of map objects kept in draw order, the unit pool
 * kept in ID order, the counter that feeds both with IDs, and the selections that point into the
 * list. Each test builds a fresh scenario, adds objects or units to it and then checks order,
 * lookups and counts. Position in the list carries meaning, since drawing and hit testing both
 * depend on it, so many checks compare indices. IDs outlive pointers, which is why a side's
 * selection is carried between turns as an ID.
 */
#include <gtest/gtest.h>

#include <random>

#include "tests/world/Builder/ScenarioBuilder.h"
#include "world/Group.h"

using namespace GameData;
using testworld::TScenarioBuilder;

namespace {

using TBox = testworld::TTestObject;

// Equal neighbours are allowed, so only a strictly wrong pair fails. A list of zero or one object
// passes without a comparison.
bool InDrawOrder(const TScenario& s) {
    for (int32_t i = 1; i < s.MapObjects.Count(); ++i)
        if (CompareMapObjects(s.MapObjects[i - 1], s.MapObjects[i]) > 0) return false;
    return true;
}

}  // namespace

TEST(Registry, DrawOrderRules) {
    auto s = TScenarioBuilder().Build();
    TBox a(s.get(), mokDoodle, 100, 50), right(s.get(), mokDoodle, 140, 50), below(s.get(), mokDoodle, 0, 51),
        higher(s.get(), mokDoodle, 900, 0, 11), same(s.get(), mokDoodle, 100, 50);
    EXPECT_LT(CompareMapObjects(&right, &a), 0);  // further right first
    EXPECT_LT(CompareMapObjects(&a, &below), 0);  // further down after, whatever x
    // The layer outranks the position: higher has y 0 against 51, yet its layer 11 puts it after
    // below.
    EXPECT_LT(CompareMapObjects(&below, &higher), 0);
    // Two distinct objects may compare equal, so the order alone does not fix their places;
    // insertion has to settle that.
    EXPECT_EQ(CompareMapObjects(&a, &same), 0);
}

TEST(Registry, RandomInsertsMovesAndRemovalsKeepTheDrawOrder) {
    auto s = TScenarioBuilder().Human().Build();
    // The fixed seed repeats the same run for a given build, so a failing step can be reproduced.
    std::mt19937 random(1234);
    // Few values are used on purpose: 5 x, 5 y and 3 layers give 75 places, so a list of more than
    // 100 objects must contain equals.
    auto coordinate = [&] { return static_cast<int16_t>(random() % 5 * 40); };
    auto layer = [&] { return static_cast<int16_t>(9 + random() % 3); };
    for (int step = 0; step < 3000; ++step) {
        int action = static_cast<int>(random() % 10);
        // Half the steps insert, three in ten move and two in ten remove, so the list grows by
        // about 0.3 objects a step. Inserting below two objects also keeps the remainders further
        // down from dividing by zero.
        if (action < 5 || s->MapObjects.Count() < 2) {
            auto* box = new TBox(s.get(), mokDoodle, coordinate(), coordinate(), layer());
            s->AddMapObject(box);
            // Before every equal object: the first of its equals.
            int32_t index = s->IndexOfMapObject(box);
            // The comparison is strict: an equal object directly in front would give 0 and fail.
            ASSERT_TRUE(index == 0 || CompareMapObjects(s->MapObjects[index - 1], box) < 0);
        } else if (action < 8) {
            s->MoveMapObject(static_cast<int32_t>(random() % s->MapObjects.Count()), coordinate(), coordinate());
        } else {
            s->RemoveMapObjectAt(static_cast<int32_t>(random() % s->MapObjects.Count()), false);
        }
        ASSERT_TRUE(InDrawOrder(*s)) << step;
    }
    // Guards the test itself: had the list stayed short, the order checks would have proved
    // little.
    EXPECT_GT(s->MapObjects.Count(), 100);
}

TEST(Registry, InsertBeforeEqualsAndMoveBySwaps) {
    auto s = TScenarioBuilder().Build();
    auto* first = new TBox(s.get(), mokDoodle, 40, 40);
    auto* second = new TBox(s.get(), mokDoodle, 40, 40);
    auto* later = new TBox(s.get(), mokDoodle, 40, 200);
    s->AddMapObject(first);
    s->AddMapObject(later);
    s->AddMapObject(second);
    // The list is now second, first, later: the newcomer goes in front of its equal, and y 200
    // comes last.
    EXPECT_EQ(s->IndexOfMapObject(second), 0);
    EXPECT_EQ(s->IndexOfMapObject(first), 1);
    // IDs follow the order of adding, not the place in the list.
    EXPECT_EQ(first->ID, kFirstObjectId);
    EXPECT_EQ(later->ID, kFirstObjectId + 1);
    EXPECT_EQ(second->ID, kFirstObjectId + 2);
    s->MoveMapObject(0, 40, 400);  // down: to the end
    EXPECT_EQ(s->IndexOfMapObject(second), 2);
    s->MoveMapObject(2, 40, 400);  // no change of order
    EXPECT_EQ(s->IndexOfMapObject(second), 2);
    // The list is first, later, second before this move. At y 40 second shares a row with first,
    // and x 80 beats x 40.
    s->MoveMapObject(2, 80, 40);  // right of first on its row: in front of it
    EXPECT_EQ(s->IndexOfMapObject(second), 0);
    EXPECT_EQ(s->FindObjectById(later->ID), later);
    EXPECT_EQ(s->FindObjectById(0), nullptr);
    EXPECT_EQ(s->FindObjectById(4242), nullptr);
}

TEST(Registry, HitTestPassesGroupsThenPlacesThenAny) {
    auto s = TScenarioBuilder().Build();
    // A group under a later city and a later doodle on the same pixel.
    auto* group = new TBox(s.get(), mokGroup, 100, 100, 5);
    auto* city = new TBox(s.get(), mokCity, 100, 100, 20);
    auto* doodle = new TBox(s.get(), mokDoodle, 100, 100, 30);
    auto* building = new TBox(s.get(), mokBuilding, 300, 100, 5);
    auto* drawing = new TBox(s.get(), mokDrawing, 300, 100, 30);
    auto* lone = new TBox(s.get(), mokCorpse, 500, 100);
    for (TMapObject* o : std::initializer_list<TMapObject*>{group, city, doodle, building, drawing, lone}) s->AddMapObject(o);
    struct Case {
        int32_t X, Y;
        TMapObject* Hit;
    };
    // A box reaches 19 pixels past its position, and pixel 20 is already outside: 119 hits, 120
    // misses.
    const Case cases[] = {{100, 100, group}, {119, 119, group}, {300, 100, building}, {500, 100, lone},
                          {120, 100, nullptr}, {700, 700, nullptr}};
    for (const Case& c : cases) {
        int32_t index = s->HitTest(c.X, c.Y);
        // A negative index means no hit and must not be used to index the list. Objects are
        // compared rather than indices because sorting decides the indices.
        EXPECT_EQ(index < 0 ? nullptr : s->MapObjects[index], c.Hit) << c.X << "," << c.Y;
    }
    // The centre pixel of square (12, 2) is (500, 100).
    EXPECT_EQ(s->HitTestSquare(12, 2), s->IndexOfMapObject(lone));
    // Of two groups on a pixel the later in the list wins.
    auto* top = new TBox(s.get(), mokGroup, 100, 110, 5);
    s->AddMapObject(top);
    EXPECT_EQ(s->MapObjects[s->HitTest(100, 105)], top);
}

TEST(Registry, RemovedObjectsLeaveEverySelection) {
    auto s = TScenarioBuilder().Human().Human().Build();
    auto* box = new TBox(s.get(), mokDrawing, 20, 20);
    auto* other = new TBox(s.get(), mokDrawing, 60, 20);
    s->AddMapObject(box);
    s->AddMapObject(other);
    s->Players[0]->SelectObject(box);
    s->Players[1]->SelectObject(box);
    // Two sides hold box, yet Selected is 1: it is a flag, not a count. It falls to 0 when side 1
    // switches, although side 0 has chosen nothing new.
    EXPECT_EQ(box->Selected, 1);
    s->Players[1]->SelectObject(other);
    EXPECT_EQ(box->Selected, 0);
    EXPECT_EQ(other->Selected, 1);
    s->Players[1]->SelectObject(box);
    // Both sides point at box here, so removal must clear both pointers or one would dangle.
    s->RemoveMapObject(box, false);
    EXPECT_EQ(s->Players[0]->SelectedObject, nullptr);
    EXPECT_EQ(s->Players[1]->SelectedObject, nullptr);
    EXPECT_EQ(s->MapObjects.Count(), 1);
    // A side's selection survives its turn by ID, also when the object is gone.
    s->Players[0]->SelectObject(other);
    s->Players[0]->EndTurn();
    EXPECT_EQ(s->Players[0]->RememberedSelection, other->ID);
    EXPECT_EQ(other->Selected, 0);
    s->Players[0]->BeginTurn();
    EXPECT_EQ(s->Players[0]->SelectedObject, other);
    s->Players[0]->EndTurn();
    // Only other is left, so index 0 is that object. Its remembered ID then finds nothing, and the
    // turn starts with no selection.
    s->RemoveMapObjectAt(0, false);
    s->Players[0]->BeginTurn();
    EXPECT_EQ(s->Players[0]->SelectedObject, nullptr);
}

// NextObjectId returns the counter and advances it, PeekObjectId only reads it, and
// ReserveObjectId lifts it to one past the given ID if it is lower. After 5001 is handed out, the
// counter stands at 5002.
TEST(Registry, ObjectIdCounter) {
    auto s = TScenarioBuilder().Build();
    EXPECT_EQ(s->NextObjectId(), 1000u);
    s->ReserveObjectId(5000);
    EXPECT_EQ(s->NextObjectId(), 5001u);
    s->ReserveObjectId(20);  // below: no change
    EXPECT_EQ(s->PeekObjectId(), 5002u);
    // Read as signed this would be negative, thus below 5002, and the reservation would be
    // ignored.
    s->ReserveObjectId(0x80000000u);  // unsigned
    EXPECT_EQ(s->PeekObjectId(), 0x80000001u);
    s->Clear();
    EXPECT_EQ(s->NextObjectId(), 1000u);
}

TEST(Registry, UnitPoolByIdWithTheCounter) {
    auto s = TScenarioBuilder().Build();
    auto make = [](uint32_t id) {
        auto unit = std::make_unique<TUnit>();
        unit->ID = id;
        return unit;
    };
    auto fresh = make(0);
    // With true the unit gets the counter's next ID; with false it keeps its own, and the counter
    // moves past it.
    s->AddUnit(fresh.get(), true);
    EXPECT_EQ(fresh.release()->ID, 1000u);
    auto explicitId = make(5000);
    s->AddUnit(explicitId.release(), false);
    EXPECT_EQ(s->NextObjectId(), 5001u);
    auto high = make(0x90000000u);  // above every signed ID: sorts last
    s->AddUnit(high.release(), false);
    auto low = make(7);
    s->AddUnit(low.release(), false);
    std::vector<uint32_t> ids;
    for (TUnit* u : s->Units.List) ids.push_back(u->ID);
    EXPECT_EQ(ids, (std::vector<uint32_t>{7, 1000, 5000, 0x90000000u}));

    auto twin = make(5000);
    try {
        // Passed with get(), not release(): the add throws, so the test still owns twin and frees
        // it.
        s->AddUnit(twin.get(), false);
        ADD_FAILURE() << "a duplicate ID was taken";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "Object with given ID is already in list (5000).");
    }
    EXPECT_EQ(s->Units.Count(), 4);

    EXPECT_EQ(FindUnitById(s->Units, 0), nullptr);
    // 4999 lies just below an existing ID, so a search that returned the nearest entry would fail
    // here.
    EXPECT_EQ(FindUnitById(s->Units, 4999), nullptr);
    ASSERT_NE(FindUnitById(s->Units, 5000), nullptr);
    EXPECT_EQ(FindUnitById(s->Units, 0x90000000u)->ID, 0x90000000u);

    // A loose unit leaves its list, and with the flag the pool.
    TUnit* loose = FindUnitById(s->Units, 7);
    s->LooseUnits.Add(loose);
    EXPECT_EQ(s->FindLooseUnitById(7), loose);
    EXPECT_EQ(s->FindLooseUnitById(1000), nullptr);
    s->RemoveUnit(loose, true, false);
    EXPECT_EQ(s->FindLooseUnitById(7), nullptr);
    EXPECT_EQ(s->FindUnitById(7), nullptr);
    s->DeleteUnit(s->FindUnitById(1000));
    // With 7 and 1000 gone, index 0 is unit 5000, which leaves only 0x90000000.
    s->DeleteUnitAt(0);
    EXPECT_EQ(s->Units.Count(), 1);
    s->PruneSpellsByLevel();
    s->Clear();
    EXPECT_EQ(s->Units.Count(), 0);
}

TEST(Registry, TurnStartSelectsTheGroupOfTheSidesLowestUnitAndUnseesGroups) {
    auto s = TScenarioBuilder().Human().Human().Relation(0, 1, prEnemy).Build();
    // Links both ways, slot to unit and unit to group, and sets Seen so that the turn start has
    // something to reset.
    auto group = [&](uint8_t owner, std::initializer_list<uint32_t> ids) {
        auto* g = new TGroup(s.get());
        g->Owner = owner;
        g->Seen = 1;
        for (uint32_t id : ids) {
            auto* unit = new TUnit;
            unit->ID = id;
            s->AddUnit(unit, false);
            g->AppendSlot(unit);
            unit->Owner = g;
        }
        s->AddMapObject(g);
        return g;
    };
    TGroup* theirs = group(1, {20});
    // The lowest unit of side 0 is 30, in the second slot. The lower IDs 20 and 10 belong to other
    // groups and must not draw the selection.
    TGroup* ours = group(0, {40, 30});
    TGroup* nobody = group(kNoOwner, {10});
    TPlayer& p = *s->Players[0];
    EXPECT_EQ(p.GetRelationToGroup(ours), prSelf);
    EXPECT_EQ(p.GetRelationToGroup(theirs), prEnemy);
    EXPECT_EQ(p.GetRelationToGroup(nobody), prNone);
    EXPECT_EQ(p.GetRelationToGroup(nullptr), prNone);
    EXPECT_EQ(s->FindGroupById(ours->ID), ours);
    EXPECT_EQ(s->FindGroupById(0), nullptr);
    auto* drawing = new TBox(s.get(), mokDrawing, 300, 300);
    s->AddMapObject(drawing);
    EXPECT_EQ(s->FindObjectById(drawing->ID), drawing);
    EXPECT_EQ(s->FindGroupById(drawing->ID), nullptr);  // not a group
    p.BeginTurn();
    EXPECT_EQ(p.SelectedObject, ours);
    EXPECT_EQ(p.GetSelectedGroup(), ours);
    EXPECT_EQ(p.GetActiveGroup(), ours);
    // The reset covers groups of any owner, not just those of the side whose turn begins.
    for (TGroup* g : {theirs, ours, nobody}) {
        EXPECT_EQ(g->Seen, 0);
        EXPECT_EQ(g->RedrawFlag, 1);
    }
    // A selection that is no group is no active group.
    auto* doodle = new TBox(s.get(), mokDoodle, 300, 300);
    s->AddMapObject(doodle);
    p.SelectObject(doodle);
    EXPECT_EQ(p.GetSelectedGroup(), nullptr);
    EXPECT_EQ(p.GetActiveGroup(), nullptr);
    s->Players[1]->BeginTurn();
    EXPECT_EQ(s->Players[1]->SelectedObject, theirs);
    // Cuts the links in both directions. The group theirs stays on the map with Owner 1, yet
    // nothing is selected below, so the choice depends on a side's units and not on group
    // ownership alone.
    for (TGroup* g : {theirs, ours, nobody}) g->ClearSlots();
    for (TUnit* u : s->Units.List) u->Owner = nullptr;
    // A side with no group of its own selects nothing.
    s->Players[1]->SelectObject(nullptr);
    s->Players[1]->BeginTurn();
    EXPECT_EQ(s->Players[1]->SelectedObject, nullptr);
}
