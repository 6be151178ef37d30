// The scenario's object registry: map objects in draw order and the unit
// pool by ID, with their insertion, removal and lookup.
#include "world/Scenario.h"

#include <algorithm>
#include <memory>

#include "world/City.h"
#include "world/Group.h"

namespace GameData {

// Keeps the map objects sorted by CompareMapObjects, which is also their draw order, and the units
// in a pool looked up by ID. Insertion and moves preserve the sort, and hit tests walk the list
// backwards so that the object drawn last wins. A unit in the pool may be held by a group, by a
// city or by the loose list, so taking one out starts with its holder. Removing a map object first
// clears the pointers that selections, walks and the group grid keep to it.
int32_t CompareMapObjects(const TMapObject* a, const TMapObject* b) {
    if (a->Layer != b->Layer) return a->Layer < b->Layer ? -1 : 1;
    if (a->Y != b->Y) return a->Y < b->Y ? -1 : 1;
    // The larger X comes first: at equal layer and Y, an object at X = 40 sorts before one at X =
    // 10.
    if (a->X != b->X) return a->X > b->X ? -1 : 1;
    return 0;
}

void TScenario::AddMapObject(TMapObject* object) {
    object->ID = NextObjectId();
    // The lower bound: the first object that does not draw before the new one.
    int32_t lo = 0, hi = MapObjects.Count();
    // If the new object equals the second of three, mid = 1 sets hi to 1, mid = 0 sets lo to 1,
    // and it is inserted at 1, in front of its equal.
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (CompareMapObjects(MapObjects[mid], object) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    MapObjects.Insert(lo, object);
    // A city's merchants are named by ID from the start (conversations are
    // triggered by it), so that writing the scenario never draws IDs.
    if (auto* city = dynamic_cast<TCity*>(object)) city->AssignMerchantIds();
    RefreshOccupancy();
}

// A queued object has no new ID and no place in the sorted list yet; AddQueuedMapObjects gives it
// both, first in, first out.
void TScenario::QueueMapObject(TMapObject* object) { PendingMapObjects.Add(object); }

void TScenario::AddQueuedMapObjects() {
    while (PendingMapObjects.Count() > 0) AddMapObject(PendingMapObjects.Extract(0));
}

void TScenario::RemoveMapObjectAt(int32_t index, bool notify) {
    TMapObject* object = MapObjects[index];
    // No side keeps a removed object selected.
    for (TPlayer* player : Players)
        if (player->SelectedObject == object) player->SelectedObject = nullptr;
    // No walk keeps heading for it.
    for (TMapObject* other : MapObjects)
        if (auto* walker = dynamic_cast<TGroup*>(other)) {
            if (walker->TargetGroup == object) walker->TargetGroup = nullptr;
            if (walker->TargetLocation == object) walker->TargetLocation = nullptr;
        }
    int32_t sightOwner = kNoOwner;
    if (auto* group = dynamic_cast<TGroup*>(object)) {
        group->RemoveAllUnits(notify);
        // The grid keeps no pointer to it either.
        std::replace(GroupGrid.begin(), GroupGrid.end(), group, static_cast<TGroup*>(nullptr));
        // Noted now because sight is refreshed after the object has left the list.
        sightOwner = group->Owner;
    } else if (auto* city = dynamic_cast<TCity*>(object)) {
        city->RemoveAllUnits(notify);
        // Its visitors go with it rather than stay in the pool, nowhere.
        city->VisitingGroup->RemoveAllUnits(notify);
        sightOwner = city->Owner;
    }
    if (updating_) removedWhileUpdating_.push_back(object);
    MapObjects.Delete(index);
    LastDrawnLayers = 0;
    // The owner sees without the object (an empty group would still see).
    RefreshSightOf(sightOwner);
    RefreshOccupancy();
}

void TScenario::RemoveMapObject(TMapObject* object, bool notify) {
    int32_t index = MapObjects.IndexOf(object);
    if (index >= 0) RemoveMapObjectAt(index, notify);
}

// Writes the new position, then swaps the object with its neighbours until the order holds again.
// One loop at most moves it: after a move towards the front, the neighbour behind is known to sort
// later.
void TScenario::MoveMapObject(int32_t index, int16_t x, int16_t y) {
    TMapObject* object = MapObjects[index];
    // The grid holds groups by square, a later one over an earlier: it
    // changes only when a group changes squares or passes another group in
    // the list (a walk's steps inside a square leave it as it is).
    const bool group = object->Kind == mokGroup;
    // This must be worked out before X and Y are overwritten, as it compares the new square with
    // the old one.
    bool refresh = group && (x / kSquareSize != object->X / kSquareSize || y / kSquareSize != object->Y / kSquareSize);
    object->X = x;
    object->Y = y;
    // An equal neighbour stops the loop, so moving does not reorder objects that compare equal.
    while (index > 0 && CompareMapObjects(object, MapObjects[index - 1]) < 0) {
        refresh = refresh || (group && MapObjects[index - 1]->Kind == mokGroup);
        MapObjects.Put(index, MapObjects[index - 1]);
        MapObjects.Put(--index, object);
    }
    while (index + 1 < MapObjects.Count() && CompareMapObjects(object, MapObjects[index + 1]) > 0) {
        refresh = refresh || (group && MapObjects[index + 1]->Kind == mokGroup);
        MapObjects.Put(index, MapObjects[index + 1]);
        MapObjects.Put(++index, object);
    }
    if (refresh) RefreshOccupancy();
}

int32_t TScenario::HitTest(int32_t x, int32_t y) const { return HitTestObjects(x, y, false); }

int32_t TScenario::HitTestVisible(int32_t x, int32_t y) const { return HitTestObjects(x, y, true); }

// Makes up to three passes: groups, then cities and buildings, then any kind. A group is therefore
// found even where a city drawn later covers it. The result is an index into MapObjects, good
// until the list changes, or -1 for no hit.
int32_t TScenario::HitTestObjects(int32_t x, int32_t y, bool shownOnly) const {
    auto pass = [&](auto accepts) {
        for (int32_t i = MapObjects.Count() - 1; i >= 0; --i) {
            const TMapObject* object = MapObjects[i];
            if (accepts(object->Kind) && object->HitTest(x, y) && (!shownOnly || IsShownInView(object))) return i;
        }
        return -1;
    };
    int32_t index = pass([](int16_t kind) { return kind == mokGroup; });
    if (index < 0) index = pass([](int16_t kind) { return kind == mokCity || kind == mokBuilding; });
    if (index < 0) index = pass([](int16_t) { return true; });
    return index;
}

// The answer depends on the single pixel that SquareToPixel gives for the square.
int32_t TScenario::HitTestSquare(int32_t squareX, int32_t squareY) const {
    int32_t x, y;
    SquareToPixel(squareX, squareY, x, y);
    return HitTest(x, y);
}

TMapObject* TScenario::FindObjectById(uint32_t id) const {
    if (id == 0) return nullptr;
    for (TMapObject* object : MapObjects)
        if (object->ID == id) return object;
    return nullptr;
}

TGroup* TScenario::FindGroupById(uint32_t id) const {
    if (id == 0) return nullptr;
    // An object of another kind with the same ID does not end the search.
    for (TMapObject* object : MapObjects)
        if (object->ID == id)
            if (auto* group = dynamic_cast<TGroup*>(object)) return group;
    return nullptr;
}

TUnit* FindUnitById(const Data::TDataList<TUnit>& pool, uint32_t id) { return pool.FindById(id); }

// Without newId the unit keeps the ID it came with, and reserving it stops a later draw from
// handing it out again. The ID must be settled before CheckNewId, which gives the insert position
// for it.
void TScenario::AddUnit(TUnit* unit, bool newId) {
    if (newId) unit->ID = NextObjectId();
    int32_t index = Units.CheckNewId(unit->ID);
    ReserveObjectId(unit->ID);
    Units.List.Insert(index, unit);
}

void TScenario::DeleteUnitAt(int32_t index) {
    // The loose list points at units of the pool, so the entry goes while the index still yields
    // the pointer. Groups and cities are not told here; RemoveUnit goes through them.
    LooseUnits.Remove(Units[index]);
    Units.List.Delete(index);
}

void TScenario::DeleteUnit(TUnit* unit) {
    int32_t index = Units.List.IndexOf(unit);
    if (index >= 0) DeleteUnitAt(index);
}

TUnit* TScenario::FindLooseUnitById(uint32_t id) const {
    for (TUnit* unit : LooseUnits)
        if (unit->ID == id) return unit;
    return nullptr;
}

bool TScenario::IsInCityVisitingGroup(const TUnit* unit) const {
    const TGroup* group = unit ? unit->GetGroup() : nullptr;
    if (!group) return false;
    for (const TMapObject* object : MapObjects)
        if (const auto* city = dynamic_cast<const TCity*>(object); city && city->VisitingGroup.get() == group)
            return true;
    return false;
}

// Asks the unit's holders in turn: group, city, loose list. A unit that none of them holds is left
// alone, even with deleteFromPool set.
void TScenario::RemoveUnit(TUnit* unit, bool deleteFromPool, bool notify) {
    if (TGroup* group = unit->GetGroup()) {
        // A city keeps its visiting group, empty or not.
        const bool visiting = IsInCityVisitingGroup(unit);
        // The visiting test has to come before this call, since it reads the unit's link to its
        // group.
        group->RemoveUnitByPointer(unit, deleteFromPool, notify);
        if (group->GetUnitCount() > 0 || visiting) return;
        // RemoveMapObject clears selections for a group in the list; this also covers a group that
        // is not in it.
        for (TPlayer* player : Players)
            if (player->SelectedObject == group) player->SelectedObject = nullptr;
        RemoveMapObject(group, false);
        return;
    }
    if (auto* city = dynamic_cast<TCity*>(unit->GetOwner())) {
        city->RemoveUnit(unit, deleteFromPool, notify);
        return;
    }
    int32_t loose = LooseUnits.IndexOf(unit);
    if (loose < 0) return;
    LooseUnits.Delete(loose);
    if (deleteFromPool) DeleteUnit(unit);
}

void TScenario::DetachUnitFromPool(TUnit* unit) {
    const int32_t index = Units.List.IndexOf(unit);
    if (index < 0) return;
    // Extract rather than Delete, because the unit goes on existing outside the pool and is still
    // used below.
    Units.List.Extract(index);
    LooseUnits.Remove(unit);
    if (TGroup* group = unit->GetGroup())
        for (int32_t slot = 0; slot < kGroupSlots; ++slot)
            if (group->Units[slot] == unit) {
                group->RemoveSlot(slot);
                break;
            }
    unit->Owner = nullptr;
}

void TScenario::DetachLooseUnit(TUnit* unit) {
    const int32_t loose = LooseUnits.IndexOf(unit);
    // A unit that is not loose stays in the pool untouched.
    if (loose < 0) return;
    LooseUnits.Delete(loose);
    const int32_t index = Units.List.IndexOf(unit);
    if (index >= 0) Units.List.Extract(index);
}

// Whatever stands at the pixel decides: a group or city there receives the unit, and playerIndex
// matters just for a newly made group. Owner and free slots are not tested here; the search
// methods ask CanPlaceUnitAt first.
void TScenario::PlaceUnitAt(TUnit* unit, int32_t x, int32_t y, uint8_t playerIndex, bool registerUnit, bool newId,
                            bool tellAI) {
    const int32_t hit = HitTest(x, y);
    TMapObject* object = hit >= 0 ? MapObjects[hit] : nullptr;
    if (auto* group = dynamic_cast<TGroup*>(object)) {
        group->AddUnit(unit, registerUnit, newId, tellAI);
        group->RandomizeIdleFrame();
        return;
    }
    if (auto* city = dynamic_cast<TCity*>(object)) {
        // The city's owner's unit.
        unit->CityPlayerIndex = kNoOwner;
        city->AddOtherUnit(unit, registerUnit, newId, tellAI);
        return;
    }
    auto made = std::make_unique<TGroup>(this);
    SnapToSquareCentre(x, y);
    // The position has to be set before AddMapObject, which sorts by it.
    made->X = int16_t(x);
    made->Y = int16_t(y);
    made->Owner = playerIndex;
    TGroup* group = made.get();
    try {
        AddMapObject(group);
    } catch (const std::exception&) {
        throw Exception("Error placing unit!");
    }
    // Until AddMapObject has returned, the group belongs to this pointer; from here on the map
    // object list holds it.
    made.release();
    try {
        group->AddUnit(unit, registerUnit, newId, tellAI);
        group->RandomizeIdleFrame();
    } catch (const std::exception&) {
        // Without this, a failed AddUnit would leave an empty group on the map.
        RemoveMapObject(group, false);
        throw Exception("Error placing unit!");
    }
}

void TScenario::PruneSpellsByLevel() {
    for (TUnit* unit : Units.List) unit->ForgetSpellsAboveLevel();
}

}  // namespace GameData
