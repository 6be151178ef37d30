// Bundles of tasks executed together, and how a computer side brings a
// task's units together: out of cities, into trios, into one group on the
// map, and the moves that carry the selected group.
#include <algorithm>

#include "ai/AIHandler.h"
#include "world/City.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Unit.h"

namespace AIHandler {
namespace {

using GameData::TCity;
using GameData::TGroup;
using GameData::TUnit;

// A kill task whose units are all this near its target may take others in.
constexpr int32_t kBundleReach = 30;
// Targets nearer than this to the first task's target join its bundle.
constexpr int32_t kBundleTargetReach = 16;
// Tasks join a bundle only while it holds fewer records than this, and the last one to join may
// carry it past: 5 records and a task of 3 make 8.
constexpr int32_t kBundleRecords = 6;
// Passed as the reserve of the moves in FormGroup that split units off a group; the joining moves
// pass 0.
constexpr int32_t kFormReserve = 10;
constexpr int32_t kMaxBundlePasses = 64;

const TUnit* UnitOf(const TAIUnit* record) { return record->Fitness->GetUnit(); }

TGroup* GroupOf(const TAIUnit* record) {
    const TUnit* unit = UnitOf(record);
    return unit ? unit->GetGroup() : nullptr;
}

bool IsHero(const TAIUnit* record) {
    const TUnit* unit = UnitOf(record);
    return unit && unit->Hero;
}

// Commands can remove objects, so IDs are kept across them instead of pointers and looked up
// again. 0 stands for no object.
uint32_t IdOf(const Data::TDataObject* object) { return object ? object->ID : 0; }

// The kill task has a valid target and at least one record.
bool IsLiveKillTask(const TAITask& task) {
    return task.Header->Type == ttKillUnit && task.Header->Target->IsValid() && task.Units.Count() > 0;
}

}  // namespace

// ---- bundles ----

TAIMultiTask::~TAIMultiTask() {
    // Combine points the records to the header of the combined task, which goes away with the
    // bundle. Without this they would keep a dangling pointer.
    if (Handler) Handler->ForgetHeader(Combined->Header.get());
}

void TAIHandler::ForgetHeader(const TAITaskHeader* header) {
    for (TAIUnit* record : Units.List)
        if (record->Fitness->CurrentHeader == header) record->Fitness->CurrentHeader = nullptr;
    // Records taken off the Units list may still point to the header, so they are cleared as well.
    for (TAIUnit* record : removedUnits_)
        if (record->Fitness->CurrentHeader == header) record->Fitness->CurrentHeader = nullptr;
}

void TAIHandler::RecomputeKillPriority(TAITask& task) {
    // Priorities from 100 up stand as they are; only lower ones follow the target's present
    // defence.
    if (task.Priority >= 100) return;
    const auto* unit = static_cast<const TUnit*>(task.Header->Target->GetObject());
    if (unit && task.Header->Target->Kind == atUnit) task.Priority = KillTaskPriority(unit->Effective.DEFENCE);
}

// No valid record of the task stands farther than the reach from its target.
bool TAIHandler::AllRecordsNear(const TAITask& task) {
    for (TAIUnit* record : task.Units) {
        // Invalid records and those without a square can't be measured, and they don't keep a task
        // from being bundled.
        if (!record->IsValid()) continue;
        int32_t x, y;
        if (!GetUnitSquare(UnitOf(record), x, y)) continue;
        if (Distance(task.Header->Target->X, task.Header->Target->Y, x, y) > kBundleReach) return false;
    }
    return true;
}

// Replaces the bundles with new ones from the active tasks and tells whether there are any. Kill
// tasks with targets close together share a bundle, while the area, guard, follow and city tasks
// get one of their own.
bool TAIHandler::BuildMultiTasks() {
    std::vector<TAITask*> work;
    for (TAITask* task : Tasks.List)
        if (task->Active) work.push_back(task);
    Bundles.Clear();
    for (size_t i = 0; i < work.size(); ++i) {
        TAITask* task = work[i];
        const int32_t type = task->Header->Type;
        if (type == ttKillUnit) {
            if (!IsLiveKillTask(*task)) continue;
            RecomputeKillPriority(*task);
            auto bundle = std::make_unique<TAIMultiTask>(this);
            bundle->Members.Add(task);
            int32_t records = task->Units.Count();
            const TAITarget& target = *task->Header->Target;
            // Only a kill task whose own units are already near its target takes in others, and
            // the same is asked of those that join.
            if (AllRecordsNear(*task) && records < kBundleRecords) {
                // Runs from the end so that erasing entry k shifts only entries already seen.
                // Staying above i leaves the outer loop's index valid and keeps the unsigned k
                // from wrapping below zero.
                for (size_t k = work.size() - 1; k > i && records < kBundleRecords; --k) {
                    TAITask* other = work[k];
                    if (!IsLiveKillTask(*other)) continue;
                    const TAITarget& theirs = *other->Header->Target;
                    if (Distance(theirs.X, theirs.Y, target.X, target.Y) >= kBundleTargetReach) continue;
                    if (!AllRecordsNear(*other)) continue;
                    // Combine picks the target by comparing priorities, so they have to be fresh
                    // for the joining tasks too.
                    RecomputeKillPriority(*other);
                    bundle->Members.Add(other);
                    records += other->Units.Count();
                    // Removed from the work list, so the outer loop doesn't build a second bundle
                    // for the same task.
                    work.erase(work.begin() + std::ptrdiff_t(k));
                }
            }
            Bundles.Add(bundle.release());
        } else if (type == ttHoldArea || type == ttDefendArea || type == ttGuardUnit || type == ttFollowUnit ||
                   type == ttCity) {
            if (type == ttCity) {
                const auto* city = dynamic_cast<const TCity*>(task->Header->Target->GetObject());
                if (city && city->Closed) continue;
            }
            auto bundle = std::make_unique<TAIMultiTask>(this);
            bundle->Members.Add(task);
            Bundles.Add(bundle.release());
        }
    }
    return Bundles.Count() > 0;
}

// Fills the combined task from the members and returns false if there is nothing to execute.
// ExecuteMultiTask calls it before every pass, so targets and records follow what the last pass
// changed.
bool TAIMultiTask::Combine() {
    if (Members.Count() == 0) return false;
    const TAITask& first = *Members[0];
    const int32_t type = first.Header->Type;
    if (type == ttKillUnit) {
        TAITask* best = Members[0];
        for (int32_t i = 1; i < Members.Count(); ++i) {
            TAITask* member = Members[i];
            TAITarget& theirs = *member->Header->Target;
            TAITarget& current = *best->Header->Target;
            if (!theirs.IsValid() || !theirs.IsVisible() || !theirs.IsHostile()) continue;
            // A member takes over if the present choice can't be used or seen, or has a lower
            // priority. On equal priorities the earlier one stays: 40, 60, 60 picks the second
            // member.
            if (!current.IsValid() || !current.IsVisible() || best->Priority < member->Priority) best = member;
        }
        TAITarget& chosen = *best->Header->Target;
        // The first member was the starting choice without being tested, so the chosen target is
        // checked once more.
        if (!chosen.IsValid() || !chosen.IsHostile()) return false;
        const auto* unit = static_cast<const TUnit*>(chosen.GetObject());
        TAITarget& target = *Combined->Header->Target;
        Combined->Header->Type = ttAttackGroup;
        target.Kind = atGroup;
        // Killing a unit becomes an attack on the group it stands in. Outside a group the target
        // has no object, but it keeps the square.
        target.SetObject(unit ? unit->GetGroup() : nullptr);
        target.X = chosen.X;
        target.Y = chosen.Y;
        Combined->Units.Clear();
        for (TAITask* member : Members)
            for (TAIUnit* record : member->Units) {
                Combined->Units.Add(record);
                // From here on the records' measures see the attack on the group and not the kill
                // task they were taken for.
                record->Fitness->CurrentHeader = Combined->Header.get();
            }
        return true;
    }
    // Depends on the order of the type values: whatever lies between these two is copied unchanged
    // from the first member.
    if (type >= ttHoldArea && type <= ttFollowUnit) {
        Combined->CopyFrom(first);
        return true;
    }
    return false;
}

bool TAIHandler::ExecuteMultiTask(TAIMultiTask* bundle) {
    bool ok;
    int32_t again;
    // Every pass attacks again; a bound keeps a target that keeps changing
    // groups from holding the turn for ever.
    int32_t passes = 0;
    // An execution that answers other than 0 asks for another pass. The members are combined
    // afresh each time, because the attack may have removed records or changed the target.
    do {
        ok = bundle->Combine();
        again = 0;
        if (!ok) break;
        TAITask& task = *bundle->Combined;
        switch (task.Header->Type) {
        case ttAttackGroup: again = ExecuteAttackGroup(task, nullptr); break;
        case ttHoldArea: again = ExecuteHoldArea(task, nullptr); break;
        case ttDefendArea: again = ExecuteDefendArea(task); break;
        case ttGuardUnit: again = ExecuteGuardUnit(task); break;
        case ttCity: again = ExecuteCity(task); break;
        case ttFollowUnit: again = ExecuteFollowUnit(task); break;
        default: break;
        }
        // The enemy a defend or guard task chases stays with the task.
        if (bundle->Members.Count() > 0 && bundle->Members[0]->ID == task.ID) {
            // Combine fills the combined task from the first member again on the next pass, so a
            // second target found during execution would be lost if it weren't written back here.
            TAITarget& kept = *bundle->Members[0]->Header->Target;
            kept.SecondObjectId = task.Header->Target->SecondObjectId;
            kept.SecondKind = task.Header->Target->SecondKind;
        }
    } while (ok && again != 0 && ++passes < kMaxBundlePasses);
    // Tells whether the last Combine worked, not how the orders turned out.
    return ok;
}

// ---- leaving cities ----

void TAIHandler::ExitCities(const Data::TObjectList<TAIUnit>& records, const TCity* keep, int32_t x, int32_t y) {
    const uint32_t keepId = IdOf(keep);
    PostSelectGroup(nullptr);
    // The list is read again after every command: records may go meanwhile.
    std::vector<TAIUnit*> list(records.begin(), records.end());
    for (size_t i = 0; i < list.size(); ++i) {
        TAIUnit* record = list[i];
        if (!record->IsValid()) continue;
        const TUnit* unit = UnitOf(record);
        const TCity* city = unit ? unit->GetCity() : nullptr;
        if (!city || city->ID == keepId) continue;
        // The city pointer isn't relied on across the commands below; the city is looked up by
        // this ID each time.
        const uint32_t cityId = city->ID;
        PostEnterCity(city);
        // This unit, then the others of the list in the same city, until the
        // visiting group holds three.
        for (size_t k = i; k < list.size(); ++k) {
            auto* c = dynamic_cast<TCity*>(Scenario->FindObjectById(cityId));
            if (!c || c->VisitingGroup->GetUnitCount() >= GameData::kGroupSlots) break;
            TAIUnit* other = list[k];
            if (!other->IsValid()) continue;
            const TUnit* u = UnitOf(other);
            if (!u || u->GetCity() != c || u->IsCivilian()) continue;
            // CanAcceptUnit answers 0 when the unit may join; other answers leave it in the city.
            if (c->VisitingGroup->CanAcceptUnit(*u) != 0) continue;
            // The move command needs to know where in the city the unit is. A unit that is neither
            // a defender nor among the other units is passed over.
            const int32_t from = c->IsDefender(u) ? GameData::ccGarrison : c->IsOtherUnit(u) ? GameData::ccOtherUnits : -1;
            if (from < 0) continue;
            PostMoveCityUnit(from, u->ID, GameData::ccVisitingGroup, 0);
        }
        PostCloseCity();
        const auto* c = dynamic_cast<const TCity*>(Scenario->FindObjectById(cityId));
        if (c && Player->GetActiveGroup()) {
            int32_t ex = x, ey = y;
            c->FindNearestEntrance(x, y, ex, ey);
            if (Scenario->FindNearestReachableSquare(ex, ey)) {
                // Repeated only while the move is broken off by crSpotted; arrival or a refusal
                // ends it.
                while (MoveToSquare(ex, ey, true, 0, true) == GameData::crSpotted) {
                }
            }
            PostSelectGroup(nullptr);
        }
    }
    PostSelectGroup(nullptr);
}

// ---- trios ----

namespace {

// The pool record nearest to the trio's first, the earliest of equals;
// with nonHero only records whose unit is no hero.
int32_t Nearest(Data::TObjectList<TAIUnit>& pool, TAIUnit* first, bool nonHero) {
    // Returns -1 for an empty pool, or when only heroes are left and they are not wanted. The
    // strict comparison below keeps the earliest of equal distances. All distances start at the
    // same record, so one fill serves the search.
    int32_t best = -1, bestDistance = 0;
    for (int32_t i = 0; i < pool.Count(); ++i) {
        if (nonHero && IsHero(pool[i])) continue;
        const int32_t d = first->GetDistanceTo(*pool[i]);
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

void Move(Data::TObjectList<TAIUnit>& pool, int32_t index, Data::TObjectList<TAIUnit>& trio) {
    trio.Add(pool.Extract(index));
}

}  // namespace

// Takes up to three records out of the pool, preferring those already together: a whole group,
// then a pair with the nearest third, then single records. It returns false only when the pool is
// empty, so it can be called until then. No third or second is found at times, and the trio is
// then smaller.
bool TAIHandler::NextGroupOfThree(Data::TObjectList<TAIUnit>& pool, Data::TObjectList<TAIUnit>& trio) {
    trio.Clear();
    // A whole group of three.
    for (int32_t i = 0; i < pool.Count(); ++i) {
        const TGroup* group = GroupOf(pool[i]);
        std::vector<int32_t> mates;
        for (int32_t k = i; k < pool.Count() && group; ++k)
            if (GroupOf(pool[k]) == group) mates.push_back(k);
        if (mates.size() == 3) {
            for (int32_t k : mates) trio.Add(pool[k]);
            // Extracted from the highest index down, so that the lower ones stay right: for 1, 3,
            // 4 the order is 4, 3, 1.
            for (auto it = mates.rbegin(); it != mates.rend(); ++it) pool.Extract(*it);
            return true;
        }
    }
    // A pair of one group, and a third.
    for (int32_t i = 0; i < pool.Count(); ++i) {
        const TGroup* group = GroupOf(pool[i]);
        if (!group) continue;
        int32_t second = -1, count = 0;
        for (int32_t k = 0; k < pool.Count(); ++k)
            if (GroupOf(pool[k]) == group) {
                ++count;
                if (k > i && second < 0) second = k;
            }
        // Only groups with exactly two records in the pool count as pairs.
        if (count != 2 || second < 0) continue;
        TAIUnit* first = pool[i];
        trio.Add(first);
        // The second lies behind i, so taking it out first leaves i pointing to the first.
        trio.Add(pool.Extract(second));
        pool.Extract(i);
        if (pool.Count() == 0) return true;
        bool hero = false;
        // The whole group is searched, including units without a record in the pool, because they
        // would share the group with the third. A group that has a hero gets no other one.
        for (const TUnit* unit : group->Units) hero = hero || (unit && unit->Hero);
        const int32_t third = Nearest(pool, first, hero);
        if (third >= 0) Move(pool, third, trio);
        return true;
    }
    // Single records.
    if (pool.Count() == 0) return false;
    TAIUnit* first = pool[0];
    Move(pool, 0, trio);
    if (pool.Count() == 0) return true;
    // A hero leading the trio takes only units that aren't heroes, up to two of them.
    if (IsHero(first)) {
        for (int n = 0; n < 2; ++n) {
            const int32_t next = Nearest(pool, first, true);
            if (next < 0) break;
            Move(pool, next, trio);
        }
        return true;
    }
    Move(pool, Nearest(pool, first, false), trio);
    if (pool.Count() == 0) return true;
    // Holds the trio to one hero. With a soldier first and a hero second, a second hero is left
    // for the next trio even if nobody else remains.
    const int32_t third = Nearest(pool, first, IsHero(trio[1]));
    if (third >= 0) Move(pool, third, trio);
    return true;
}

// ---- forming ----

bool TAIHandler::AllInOneGroup(const Data::TObjectList<TAIUnit>& records) const {
    // An empty list doesn't count as one group, nor do records whose units stand in no group, as
    // in a city.
    if (records.Count() == 0) return false;
    const TGroup* group = GroupOf(records[0]);
    if (!group) return false;
    for (const TAIUnit* record : records)
        if (GroupOf(record) != group) return false;
    return true;
}

// The first record's unit moves and every other unit of the group stays;
// then every record's unit in the group moves, the others keeping theirs.
void TAIHandler::MarkMoving(uint32_t groupId, const Data::TObjectList<TAIUnit>& records) {
    if (records.Count() == 0) return;
    const TGroup* group = Scenario->FindGroupById(groupId);
    // Isolating the first unit resets the rest of the group to staying, which clears marks from
    // earlier orders. The group is then looked up again by ID, since commands may have changed it.
    IsolateUnit(group, group ? UnitOf(records[0]) : nullptr, 0);
    SetRecordFlags(Scenario->FindGroupById(groupId), records, 0);
}

// Brings the units of the trio into one group, starting from the first record's group, and returns
// that group with only the trio marked as moving. Null means they are not together yet, though
// some may have moved closer. The first unit has to be in a group, so cities must be left
// beforehand.
TGroup* TAIHandler::FormGroup(const Data::TObjectList<TAIUnit>& trio) {
    if (trio.Count() == 0) return nullptr;
    TGroup* g = GroupOf(trio[0]);
    if (!g) return nullptr;
    const uint32_t gId = g->ID;
    // The starting square is remembered to tell later whether the marked units really left it.
    const int32_t gx = g->SquareX(), gy = g->SquareY();
    PostSelectGroup(g);
    MarkMoving(gId, trio);
    TGroup* result = nullptr;
    if (AllInOneGroup(trio)) {
        result = Scenario->FindGroupById(gId);
    } else {
        Data::TObjectList<TAIUnit> copy{false};
        for (TAIUnit* record : trio) copy.Add(record);
        Data::TObjectList<TAIUnit> rest{false};
        g = Scenario->FindGroupById(gId);
        // An outsider is a unit of the group that doesn't belong to the trio. It stays behind, so
        // the trio's units have to split off before the others can join them.
        bool outsider = false;
        if (g)
            for (const TUnit* unit : g->Units)
                if (unit && std::none_of(trio.begin(), trio.end(), [unit](TAIUnit* r) { return UnitOf(r) == unit; }))
                    outsider = true;
        for (TAIUnit* record : trio)
            if (!g || GroupOf(record) != g) rest.Add(record);
        if (outsider && rest.Count() > 0) {
            // The split-off part heads for the first record still missing. If that one's group has
            // outsiders too, a square beside it is the goal; otherwise the units join the group
            // directly.
            const TGroup* h = GroupOf(rest[0]);
            if (!h) return nullptr;
            bool hOutsider = false;
            for (const TUnit* unit : h->Units)
                if (unit && std::none_of(trio.begin(), trio.end(), [unit](TAIUnit* r) { return UnitOf(r) == unit; }))
                    hOutsider = true;
            if (hOutsider) {
                int32_t ax = h->SquareX(), ay = h->SquareY();
                if (!Approach(ax, ay)) return nullptr;
                PostMove(ax, ay, true, kFormReserve, 0, false, 0, false);
            } else {
                PostMove(0, 0, true, kFormReserve, h->ID, false, 0, true);
            }
            TGroup* selected = Player->GetSelectedGroup();
            if (!selected) return nullptr;
            // Still on the starting square means that the units didn't get away from the
            // outsiders, so there is no separate group to join.
            if (selected->SquareX() == gx && selected->SquareY() == gy) return nullptr;
            result = JoinGroups(selected, rest);
        } else if (g) {
            // Without outsiders the group can stay where it is and the missing units come to it.
            result = JoinGroups(g, rest);
        }
        if (!result) return nullptr;
        const uint32_t resultId = result->ID;
        // Only the trio is to go on from here, so the marks are set again for the group as it is
        // after joining.
        MarkMoving(resultId, copy);
        return Scenario->FindGroupById(resultId);
    }
    return result;
}

namespace {
// Repeats the move while it answers 2.
template <class Move>
int32_t WhileGoingOn(Move move) {
    int32_t m;
    // The callable looks up its target by ID on each round, so a group lost on the way is noticed
    // at the next try.
    do m = move();
    while (m == GameData::crSpotted);
    return m;
}
}  // namespace

TGroup* TAIHandler::JoinGroups(TGroup* group, const Data::TObjectList<TAIUnit>& records) {
    // Handles the up to two records missing from a trio. With none missing the group itself is the
    // answer; more than two give null.
    if (!group || records.Count() == 0 || records.Count() > 2) return group && records.Count() == 0 ? group : nullptr;
    const uint32_t pId = group->ID;
    auto P = [&] { return Scenario->FindGroupById(pId); };
    if (records.Count() == 1) {
        TGroup* q = GroupOf(records[0]);
        if (!q) return nullptr;
        if (q == group) return group;
        const uint32_t qId = q->ID;
        PostSelectGroup(q);
        IsolateUnit(Scenario->FindGroupById(qId), UnitOf(records[0]), 0);
        // A deployed group is packed before it sets off, but only when the unit is alone in it and
        // no others would be affected.
        if (const TGroup* now = Scenario->FindGroupById(qId); now && now->GetUnitCount() == 1 && now->DeployState == GameData::dsDeployed)
            PostPackGroup(now);
        // Exact, so crDone means the groups have met and not merely that a square nearby was
        // reached.
        int32_t m = WhileGoingOn([&] { return MoveToGroup(P(), true, true, 0); });
        if (m != GameData::crDone) {
            // If the unit can't get to the group, the group tries to go to the unit, with all of
            // its members moving. It must be able to join the other group whole, for which CanJoin
            // answers 0.
            if (!P() || SelectGroupAllMoving(P()) != GameData::crDone) return nullptr;
            const TGroup* p = P();
            const TGroup* qq = Scenario->FindGroupById(qId);
            if (!p || !qq || p->CanJoin(*qq) != 0) return nullptr;
            if (p->DeployState == GameData::dsDeployed) PostPackGroup(p);
            m = WhileGoingOn([&] { return MoveToGroup(Scenario->FindGroupById(qId), true, true, 0); });
            if (m != GameData::crDone) return nullptr;
        }
        return Player->GetSelectedGroup();
    }
    TAIUnit* a = records[0];
    TAIUnit* b = records[1];
    TGroup* ga = GroupOf(a);
    TGroup* gb = GroupOf(b);
    if (!ga || !gb) return nullptr;
    if (ga == group && gb == group) return group;
    Data::TObjectList<TAIUnit> one{false};
    if (ga == group || gb == group) {
        one.Add(ga == group ? b : a);
        // One of the two is already in, so the call is repeated with just the other.
        return JoinGroups(group, one);
    }
    // Both stand together in another group and travel as one: the first is isolated and the second
    // then marked as moving too, leaving the rest of their group behind.
    if (ga == gb) {
        const uint32_t qId = ga->ID;
        PostSelectGroup(ga);
        IsolateUnit(Scenario->FindGroupById(qId), UnitOf(a), 0);
        SetUnitFlag(Scenario->FindGroupById(qId), UnitOf(b), 0);
        if (WhileGoingOn([&] { return MoveToGroup(P(), true, true, 0); }) == GameData::crDone)
            return Player->GetSelectedGroup();
        const TGroup* selected = Player->GetSelectedGroup();
        // The two may have split off into a new group on the way, so the ID of the selected group
        // is kept and not that of the group they came from.
        const uint32_t sId = IdOf(selected);
        if (!P() || SelectGroupAllMoving(P()) != GameData::crDone) return nullptr;
        const TGroup* s = Scenario->FindGroupById(sId);
        if (!P() || !s || P()->CanJoin(*s) != 0) return nullptr;
        if (WhileGoingOn([&] { return MoveToGroup(Scenario->FindGroupById(sId), true, true, 0); }) == GameData::crDone)
            return Player->GetSelectedGroup();
        return nullptr;
    }
    Data::TObjectList<TAIUnit> pair{false};
    pair.Add(a);
    pair.Add(b);
    // Standing in different groups, the two are first formed into a pair. The repeated call then
    // finds them in one group and moves them together.
    if (FormGroup(pair)) {
        if (!P()) return nullptr;
        return JoinGroups(P(), pair);
    }
    // The pair couldn't be formed, so the group only walks towards one of them, preferably one
    // that is alone in its group. The answer stays null even if that one is reached, as the other
    // is still missing.
    if (!P() || SelectGroupAllMoving(P()) != GameData::crDone) return nullptr;
    const TGroup* toward = GroupOf(a);
    if (toward && toward->GetUnitCount() > 1) toward = GroupOf(b);
    if (!toward) return nullptr;
    const uint32_t tId = toward->ID;
    if (toward->GetUnitCount() == 1) {
        WhileGoingOn([&] { return MoveToGroup(Scenario->FindGroupById(tId), true, true, 0); });
    } else {
        int32_t ax = toward->SquareX(), ay = toward->SquareY();
        if (Approach(ax, ay)) WhileGoingOn([&] { return MoveToSquare(ax, ay, true, 0, true); });
    }
    return nullptr;
}

// ---- moves ----

bool TAIHandler::Approach(int32_t& x, int32_t& y) { return Scenario->FindApproachSquare(x, y); }

// Goes to the square itself if it is in range, no other group stands there and there is something
// to move: the selected group or the one visiting the selected city. Otherwise it goes to a square
// from which to approach.
int32_t TAIHandler::MoveToSquare(int32_t x, int32_t y, bool recompute, int32_t reserve, bool exact) {
    const TGroup* selected = Player->GetSelectedGroup();
    const TCity* city = Player->GetSelectedCity();
    const bool reaches = Scenario->IsInRange(x, y) &&
                         (selected || (city && city->VisitingGroup->GetUnitCount() > 0));
    if (!Scenario->FindGroupAt(x, y, selected) && reaches) return PostMove(x, y, recompute, reserve, 0, false, 0, false);
    int32_t ax = x, ay = y;
    if (!Approach(ax, ay)) return GameData::crCannotGo;
    const int32_t m = PostMove(ax, ay, recompute, reserve, 0, false, 0, false);
    // Reaching the approach square is not reaching the goal, so with exact crDone becomes
    // crCannotGo. Other answers, such as crSpotted, pass through and let callers repeat the move.
    return exact && m == GameData::crDone ? GameData::crCannotGo : m;
}

int32_t TAIHandler::MoveToGroup(const TGroup* group, bool exact, bool recompute, int32_t reserve) {
    if (!group) return GameData::crCannotGo;
    // In range, the move names the group by its ID instead of a square; the zeros stand in the
    // place of the coordinates.
    if (Scenario->IsGroupInRange(*group)) return PostMove(0, 0, recompute, reserve, group->ID, false, 0, true);
    int32_t ax = group->SquareX(), ay = group->SquareY();
    if (!Approach(ax, ay)) return GameData::crCannotGo;
    const int32_t m = PostMove(ax, ay, recompute, reserve, 0, false, 0, false);
    return exact && m == GameData::crDone ? GameData::crCannotGo : m;
}

int32_t TAIHandler::MoveToAttack(const TGroup* group, int32_t mode, bool recompute, int32_t reserve) {
    const TGroup* selected = Player->GetSelectedGroup();
    if (!group || !selected) return GameData::crCannotGo;
    if (Scenario->CanAttackGroup(*group, *selected)) return PostMove(0, 0, recompute, reserve, group->ID, false, mode, false);
    int32_t ax = group->SquareX(), ay = group->SquareY();
    if (!Approach(ax, ay)) return GameData::crCannotGo;
    // Arriving here only means having come closer. The answer is passed on as it is, so crDone
    // alone doesn't show that an attack took place.
    return PostMove(ax, ay, recompute, reserve, 0, false, 0, false);
}

int32_t TAIHandler::MoveToCity(const TCity* city, int32_t reserve, bool recompute) {
    const TGroup* selected = Player->GetSelectedGroup();
    if (!city || !selected) return GameData::crCannotGo;
    if (Scenario->CanEnterCity(*city, *selected)) return PostMove(0, 0, recompute, reserve, city->ID, true, 0, false);
    // Entrances are the goal where the city has them, otherwise the squares it occupies.
    const GameData::TArea& squares = city->Entrances.Fields.Count() > 0 ? city->Entrances : city->Occupied;
    const int32_t index = squares.FindNearestField(selected->SquareX(), selected->SquareY());
    // Covers an area without squares, where there is no nearest field to go to.
    if (index < 0 || index >= squares.Fields.Count()) return GameData::crCannotGo;
    int32_t ax = squares.Fields[index].X, ay = squares.Fields[index].Y;
    if (!Approach(ax, ay)) return GameData::crCannotGo;
    return PostMove(ax, ay, recompute, reserve, 0, false, 0, false);
}

}  // namespace AIHandler
