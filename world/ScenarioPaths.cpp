// The scenario's side of movement: the group grid, and the fills and
// searches of TMapPaths for groups and players.
#include "world/City.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"

namespace GameData {

namespace {

// A group lets the side pass when it is the side's own or an ally's.
TLetsPass LetsPass(const TPlayer* player) {
    // The predicate keeps only the pointer, so the player must outlive it. The relation is looked
    // up on each call, so a changed alliance counts at once. With a null player it answers false
    // for every group, so a group without a side passes nobody.
    return [player](const TGroup* group) {
        if (!player) return false;
        const uint8_t relation = player->GetRelationToGroup(group);
        return relation == prSelf || relation == prAllied;
    };
}

}  // namespace

// The base layers are copied before the objects stamp themselves: the copy wipes stamps left by
// objects that have since moved or gone, and done afterwards it would wipe the new ones too.
void TScenario::RefreshMapLayers() {
    RuntimeHeights = Heights;
    RuntimeMoveCosts = MoveCosts;
    for (TMapObject* object : MapObjects) object->StampOnMap();
}

// With no player on turn the grid keeps its previous marks instead of being cleared.
void TScenario::RefreshOccupancy() {
    const TPlayer* onTurn = GetPlayerOnTurn();
    if (!onTurn) return;
    // Groups only add marks, so the squares they have left must be emptied first. A group that is
    // neither seen nor the own side's stays unmarked, and searches reading the grid do not learn
    // of it.
    std::fill(GroupGrid.begin(), GroupGrid.end(), nullptr);
    // Walks refresh it as groups change squares: the kind is asked first,
    // as most objects are scenery.
    for (TMapObject* object : MapObjects)
        if (object->Kind == mokGroup)
            if (auto* group = dynamic_cast<TGroup*>(object))
                if (group->Seen || onTurn->GetRelationToGroup(group) == prSelf) group->MarkOccupancy();
}

int32_t TScenario::StepCost(int32_t fromX, int32_t fromY, int32_t toX, int32_t toY) const {
    // The GameData qualifier is needed: inside the class the plain name finds this member, which
    // hides the free function.
    return GameData::StepCost(MapLayers(), fromX, fromY, toX, toY);
}

int32_t TScenario::StepCostForPlayer(int32_t fromX, int32_t fromY, int32_t toX, int32_t toY,
                                     const TPlayer* player) const {
    return GameData::StepCostForPlayer(MapLayers(), fromX, fromY, toX, toY, LetsPass(player));
}

bool TScenario::CanStep(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
    return GameData::CanStep(MapLayers(), x1, y1, x2, y2);
}

void TScenario::ComputeMoveRange(int32_t x, int32_t y, const TGroup& group) {
    Paths.ComputeMoveRange(MapLayers(), x, y, LetsPass(group.GetPlayer()));
}

// Starts one fill from many squares at once. The same layers serve for choosing the seeds and for
// the fill, so both judge the same map.
void TScenario::ComputeMoveRangeFromArea(const TArea& area, const TMapObject* city, const TGroup& group) {
    const TMapLayers layers = MapLayers();
    const TLetsPass letsPass = LetsPass(group.GetPlayer());
    std::vector<TPathSquare> seeds;
    for (const TField& field : area.Fields) {
        // Area fields may lie off the map, so this test has to come before the grid is asked for a
        // group.
        if (!layers.IsInside(field.X, field.Y)) continue;
        const TGroup* standing = layers.GroupAt(field.X, field.Y);
        // An empty square or one held by an own or allied group can be a start; a square held by
        // anyone else is dropped. If all are dropped, the fill is called with no seeds.
        if (!standing || letsPass(standing)) seeds.push_back({field.X, field.Y});
    }
    Paths.ComputeMoveRangeFrom(layers, seeds, letsPass);
}

// Starts no fill of its own: the answer rests on what an earlier call left in Paths.
bool TScenario::IsGroupInRange(const TGroup& group) const { return Paths.IsInRange(group.SquareX(), group.SquareY()); }

void TScenario::ComputeDistanceMap(int32_t x, int32_t y, const TPlayer* player, int32_t limit) {
    Paths.ComputeDistanceMap(MapLayers(), x, y, limit);
}

int32_t TScenario::ComputeDistance(int32_t fromX, int32_t fromY, int32_t toX, int32_t toY, const TPlayer* player,
                                   int32_t limit) {
    return Paths.ComputeDistance(MapLayers(), fromX, fromY, toX, toY, limit);
}

// The group supplies only its side here; the path starts at the given square, which need not be
// the one the group stands on.
int32_t TScenario::FindPath(int32_t startX, int32_t startY, int32_t targetX, int32_t targetY, const TGroup& group) {
    return Paths.FindPath(MapLayers(), startX, startY, targetX, targetY, LetsPass(group.GetPlayer()));
}

int32_t TScenario::FindPathToNearestSource(int32_t x, int32_t y, const TGroup& group) {
    return Paths.FindPathToNearestSource(MapLayers(), x, y, LetsPass(group.GetPlayer()));
}

bool TScenario::FindStepWithinReach(int32_t targetX, int32_t targetY, const TGroup& group, int32_t& outX,
                                    int32_t& outY) const {
    return Paths.FindStepWithinReach(MapLayers(), targetX, targetY, group.SquareX(), group.SquareY(),
                                     group.GetActionPoints(), outX, outY);
}

// x and y are both input and result. Without a player on turn or a selected group they stay
// untouched and the answer is false.
bool TScenario::FindApproachSquare(int32_t& x, int32_t& y) {
    const TPlayer* onTurn = GetPlayerOnTurn();
    const TGroup* group = onTurn ? onTurn->GetSelectedGroup() : nullptr;
    if (!group) return false;
    return Paths.FindApproachSquare(MapLayers(), x, y, group->SquareX(), group->SquareY(), group->GetActionPoints(),
                                    [this](int32_t cx, int32_t cy) { return IsCitySquare(cx, cy); });
}

bool TScenario::FindAttackSquare(const TGroup& target, const TGroup& attacker, int32_t& outX, int32_t& outY) const {
    return Paths.FindAttackSquare(MapLayers(), target.SquareX(), target.SquareY(), target.IsSpread(), &attacker,
                                  attacker.DeployState == dsPacked, outX, outY);
}

// Runs the full square search and drops the square, so the answer cannot differ from
// FindAttackSquare.
bool TScenario::CanAttackGroup(const TGroup& target, const TGroup& attacker) const {
    int32_t x, y;
    return FindAttackSquare(target, attacker, x, y);
}

bool TScenario::FindNearestReachableSquare(int32_t& x, int32_t& y) const {
    return Paths.FindNearestReachableSquare(MapLayers(), x, y);
}

bool TScenario::FindNearestFreeSquare(int32_t& x, int32_t& y) const {
    return Paths.FindNearestFreeSquare(MapLayers(), x, y, [this](int32_t cx, int32_t cy) { return IsCitySquare(cx, cy); });
}

bool TScenario::FindCityEntrySquare(const TLocation& location, const TGroup& group, int32_t& outX,
                                    int32_t& outY) const {
    std::vector<TPathSquare> entrances;
    for (const TField& field : location.Entrances.Fields) entrances.push_back({field.X, field.Y});
    // Stays false for a location that is not a city.
    bool othersMayStand = false;
    if (const auto* city = dynamic_cast<const TCity*>(&location)) {
        const TPlayer* player = group.GetPlayer();
        // An enemy city counts as hostile only while it has defenders. With Closed at 0, an
        // undefended enemy city gives othersMayStand true and a defended one false. A group
        // without a player is never hostile, so Closed alone decides.
        const bool hostile = player && player->GetRelation(city->GetPlayer()) == prEnemy && city->HasDefenders();
        othersMayStand = city->Closed == 0 && !hostile;
    }
    return Paths.FindEntrySquare(MapLayers(), entrances, &group, group.DeployState == dsPacked, othersMayStand,
                                 LetsPass(group.GetPlayer()), outX, outY);
}

bool TScenario::CanEnterCity(const TLocation& location, const TGroup& group) const {
    int32_t x, y;
    return FindCityEntrySquare(location, group, x, y);
}

bool TScenario::IsCitySquare(int32_t x, int32_t y) const {
    // The casts below would wrap larger values: 65541 would become 5 and could match an entrance
    // on the far side of the map.
    if (x < INT16_MIN || x > INT16_MAX || y < INT16_MIN || y > INT16_MAX) return false;
    for (const TMapObject* object : MapObjects)
        if (object->Kind == mokCity)
            if (const auto* city = dynamic_cast<const TCity*>(object);
                city && city->Entrances.ContainsField(int16_t(x), int16_t(y)))
                return true;
    return false;
}

TGroup* TScenario::FindGroupAt(int32_t x, int32_t y, const TGroup* skip) const {
    // Walks from the end, so of several groups on one square the one latest in the list is
    // returned.
    for (int32_t i = MapObjects.Count() - 1; i >= 0; --i) {
        auto* group = dynamic_cast<TGroup*>(MapObjects[i]);
        if (group && group != skip && group->SquareX() == x && group->SquareY() == y) return group;
    }
    return nullptr;
}

TGroup* TScenario::FindGroupNear(int32_t x, int32_t y, const TGroup* skip) const {
    for (int32_t i = MapObjects.Count() - 1; i >= 0; --i) {
        auto* group = dynamic_cast<TGroup*>(MapObjects[i]);
        if (!group || group == skip) continue;
        // A spread group answers for its neighbours too: standing at 10,10 it is found from 11,9
        // but not from 12,10. Otherwise only its own square matches.
        const int32_t reach = group->IsSpread() ? 1 : 0;
        if (std::abs(group->SquareX() - x) <= reach && std::abs(group->SquareY() - y) <= reach) return group;
    }
    return nullptr;
}

bool TScenario::IsSquareFree(int32_t x, int32_t y) const {
    // The map test must come first, as the index is valid only for squares on the map.
    if (!IsSquareOnMap(x, y) || RuntimeMoveCosts[size_t(SquareIndex(x, y))] == kImpassable) return false;
    // Uses the near search so that squares beside a spread group count as taken.
    if (FindGroupNear(x, y, nullptr)) return false;
    const int32_t index = HitTestSquare(x, y);
    // A negative index means no object was hit; it must not reach the list access below.
    if (index < 0) return true;
    const int16_t kind = MapObjects[index]->Kind;
    return kind != mokCity && kind != mokBuilding;
}

}  // namespace GameData
