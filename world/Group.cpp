/*
 * Runs a group of units on the map: its slots, orders, camp, splits and merges, the figures drawn
 * from its units, and its drawing. A move order starts in OpenMoveOrder, stores what to do on
 * arrival, and goes through StartWalk, which cuts the path to the action points; ActOnArrival then
 * attacks, meets or enters. Results go to the owning player through Post. The slots only point to
 * units, and each unit points back through its Owner, so a change of membership must update both.
 * StayMarks holds the units that a split leaves behind.
 */
#include "world/Group.h"

#include <algorithm>
#include <memory>
#include <string>

#include "engine/DPFrame/Random.h"
#include "engine/Data2/Data2.h"
#include "engine/Gfx/Colors.h"
#include "engine/Gfx/Font.h"
#include "engine/Gfx/Geometry.h"
#include "engine/Gfx/GfxSetup.h"
#include "ai/AIHandler.h"
#include "world/City.h"
#include "world/Commands.h"
#include "world/GameWide.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Unit.h"

namespace GameData {

namespace {

// A value of kDirectionCount or more fails the check, so damaged data cannot put an impossible
// direction into the fields read through here.
uint8_t ReadDirection(TStream& stream) {
    uint8_t d = stream.ReadU8();
    Data::CheckData(d < kDirectionCount);
    return d;
}

}  // namespace

// A private copy stays out of the scenario's bookkeeping: with privateCopy_ set, AddUnit,
// RemoveUnit and Merge leave the unit pool, the AI and the map's object list alone, and Split does
// nothing.
TGroup::TGroup(TScenario* scenario, bool privateCopy) : TMapObject(scenario), privateCopy_(privateCopy) {
    Kind = mokGroup;
    Name = "Group";
}

// PixelsPerStep, ActionPointReserve, StepPaid, StayMarks and the two targets are not among the
// fields that LoadFromStream reads below, so a loaded group starts with the values set here.
// DeployState and DeployStyle are not reset.
void TGroup::ResetState() {
    Direction = 0;
    Owner = kNoOwner;
    ClearSlots();
    std::fill(std::begin(StayMarks), std::end(StayMarks), uint8_t(0));
    FrameCounter = 0;
    StepDelay = 1;
    PixelsPerStep = 4;
    Frame = 0;
    Phase = gpNone;
    AnimState = gasIdle;
    TurnTarget = FinalDirection = 0;
    WalkStartX = WalkStartY = StepFromX = StepFromY = StepToX = StepToY = WalkTargetX = WalkTargetY = 0;
    PathIndex = 0;
    TargetGroup = nullptr;
    TargetLocation = nullptr;
    MergeOnArrival = ArrivalAction = EncounterState = EncounterTargetState = InEncounter = 0;
    ActionPointReserve = 0;
    Seen = StopPending = StopSquareSet = 0;
    StopSquareX = StopSquareY = 0;
    StepPaid = 0;
}

void TGroup::Clear() {
    TMapObject::Clear();
    ResetState();
}

// Must read the fields in exactly the order in which SaveToStream writes them. The scenario's
// units have to be loaded before the groups, because a slot is stored as a unit ID and looked up
// in Scenario->Units; an unknown ID ends the load with an exception.
void TGroup::LoadFromStream(TStream& stream) {
    Clear();
    TMapObject::LoadFromStream(stream);
    Direction = ReadDirection(stream);
    Owner = stream.ReadU8();
    const int32_t count = stream.ReadI32();
    Data::CheckData(count >= 0 && count <= kGroupSlots);
    Data::CheckData(count == 0 || Scenario);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t id = uint32_t(stream.ReadI32());
        TUnit* unit = Scenario->Units.GetById(id);
        if (!unit) throw Exception(Format("Object with given ID not found (%u).", id));
        // One unit stands in one slot.
        Data::CheckData(FindUnitById(int32_t(id)) == nullptr);
        // SaveToStream skips empty slots, so the loaded units fill slots 0 to count - 1 without
        // gaps.
        Units[i] = unit;
    }
    FrameCounter = stream.ReadI32();
    StepDelay = stream.ReadI16();
    Frame = stream.ReadI8();
    Phase = stream.ReadU8();
    AnimState = stream.ReadU8();
    TurnTarget = ReadDirection(stream);
    FinalDirection = ReadDirection(stream);
    for (int16_t* v : {&WalkStartX, &WalkStartY, &StepFromX, &StepFromY, &StepToX, &StepToY, &WalkTargetX,
                       &WalkTargetY})
        *v = stream.ReadI16();
    // Two 16-bit values are read and dropped. SaveToStream writes zeros in their place, which
    // keeps the fields after them at the same offset.
    stream.ReadI16();
    stream.ReadI16();
    PathIndex = stream.ReadI16();
    Data::CheckData(PathIndex >= 0 && PathIndex < kPathBufferLength);
    for (uint8_t* v : {&MergeOnArrival, &ArrivalAction, &EncounterState, &EncounterTargetState, &InEncounter, &Seen,
                       &StopPending, &StopSquareSet})
        *v = stream.ReadU8();
    StopSquareX = stream.ReadI16();
    StopSquareY = stream.ReadI16();
    DeployState = stream.ReadI32();
    DeployStyle = stream.ReadI32();
    // GetSprite adds DeployStyle to a slot number, so a value outside the range would pick some
    // unrelated sprite.
    Data::CheckData(DeployStyle >= 0 && DeployStyle < kDeployStyles);
    // The back pointers are set last, after the checks, so a load that fails halfway does not make
    // units point to this group.
    for (TUnit* unit : Units)
        if (unit) unit->Owner = this;
}

// The count covers filled slots only and so matches the number of IDs that follow it.
void TGroup::SaveToStream(TStream& stream) const {
    TMapObject::SaveToStream(stream);
    stream.WriteU8(Direction);
    stream.WriteU8(Owner);
    stream.WriteI32(GetUnitCount());
    for (const TUnit* unit : Units)
        if (unit) stream.WriteI32(int32_t(unit->ID));
    stream.WriteI32(FrameCounter);
    stream.WriteI16(StepDelay);
    stream.WriteI8(Frame);
    for (uint8_t v : {Phase, AnimState, TurnTarget, FinalDirection}) stream.WriteU8(v);
    for (int16_t v : {WalkStartX, WalkStartY, StepFromX, StepFromY, StepToX, StepToY, WalkTargetX, WalkTargetY})
        stream.WriteI16(v);
    stream.WriteI16(0);
    stream.WriteI16(0);
    stream.WriteI16(PathIndex);
    for (uint8_t v : {MergeOnArrival, ArrivalAction, EncounterState, EncounterTargetState, InEncounter, Seen,
                      StopPending, StopSquareSet})
        stream.WriteU8(v);
    stream.WriteI16(StopSquareX);
    stream.WriteI16(StopSquareY);
    stream.WriteI32(DeployState);
    stream.WriteI32(DeployStyle);
}

// ---- slots ----

int32_t TGroup::GetUnitCount() const {
    return int32_t(std::count_if(std::begin(Units), std::end(Units), [](const TUnit* u) { return u != nullptr; }));
}

// Starts with slot 0 and lets the last hero found replace it. If that leader is dead, the last
// living unit takes over; if nobody lives, the dead leader stays. With a dead hero in slot 0 and
// living units in slots 1 and 2, the unit in slot 2 leads. The result is null when slot 0 is empty
// and there is no hero, so callers must test it.
TUnit* TGroup::GetLeader() const {
    TUnit* leader = Units[0];
    for (TUnit* unit : Units)
        if (unit && unit->Hero) leader = unit;
    if (leader && leader->IsDead())
        for (TUnit* unit : Units)
            if (unit && !unit->IsDead()) leader = unit;
    return leader;
}

// One pass from the back carries a hero forward a slot at a time, and the other units keep their
// order. From A, B, hero the swap at i = 2 gives A, hero, B and the swap at i = 1 gives hero, A,
// B.
void TGroup::SortHeroFirst() {
    for (int32_t i = kGroupSlots - 1; i >= 1; --i)
        if (Units[i] && Units[i]->Hero) std::swap(Units[i], Units[i - 1]);
}

TUnit* TGroup::FindUnitById(int32_t id) const {
    for (TUnit* unit : Units)
        if (unit && int32_t(unit->ID) == id) return unit;
    return nullptr;
}

bool TGroup::HasHero() const {
    return std::any_of(std::begin(Units), std::end(Units), [](const TUnit* u) { return u && u->Hero; });
}

// Uses the first empty slot. When there is none the unit is not stored, which is why AddUnit and
// Merge test the count beforehand.
void TGroup::AppendSlot(TUnit* unit) {
    for (TUnit*& slot : Units)
        if (!slot) {
            slot = unit;
            return;
        }
}

// Moves the later units down so that no gap remains. The removed unit's Owner is left as it is;
// the caller has to deal with it.
void TGroup::RemoveSlot(int32_t slot) {
    if (slot < 0 || slot >= kGroupSlots) return;
    for (int32_t i = slot; i + 1 < kGroupSlots; ++i) Units[i] = Units[i + 1];
    Units[kGroupSlots - 1] = nullptr;
}

void TGroup::ClearSlots() { std::fill(std::begin(Units), std::end(Units), nullptr); }

// A split needs at least one unit that stays and one that goes. With three units, one or two marks
// make it pending; no marks or three marks mean that the group moves as a whole.
bool TGroup::IsSplitPending() const {
    int32_t marked = 0, count = 0;
    for (int32_t i = 0; i < kGroupSlots; ++i)
        if (Units[i]) {
            ++count;
            marked += StayMarks[i] != 0;
        }
    return marked > 0 && marked < count;
}

void TGroup::ChooseDeployStyle() {
    // A camp that stands or is changing keeps its style, so its picture does not switch when units
    // come or go. A private copy leaves here too and so takes no number from the shared random
    // state.
    if (DeployState != dsPacked || privateCopy_) return;
    bool creature = false;
    for (const TUnit* unit : Units) {
        if (!unit || !unit->Prototype) continue;
        const int16_t kind = unit->Prototype->Kind;
        if (kind == 2 || kind == 8) {
            DeployStyle = dsCreatureCamp;
            return;
        }
        creature = creature || kind == 4;
    }
    // A unit of kind 4 is only noted in the loop, while kinds 2 and 8 decide at once; the outcome
    // is the same camp. The random draw happens only for groups with none of these, and it uses
    // the game's own random state, so an additional call would shift later draws.
    DeployStyle = creature ? int32_t(dsCreatureCamp) : DPFrame::NextRandom(DPFrame::GameRandomState) % 4;
}

// ---- orders ----

TCity* TGroup::GetVisitedCity() const {
    // The city is found through the owner's selected city, not through the group. A group inside a
    // city therefore counts as visiting only while its owner has that city selected. An empty
    // visiting group gives null, because a city keeps such a placeholder when nobody visits.
    const TPlayer* player = GetPlayer();
    TCity* city = player ? player->GetSelectedCity() : nullptr;
    return city && city->VisitingGroup.get() == this && GetUnitCount() > 0 ? city : nullptr;
}

// Common start of the move orders. It drops the stop state of an earlier order and fixes where the
// move range begins. When it returns false the order is over; when it returns true, a null city
// means that the group stands on the map. A caller that passes recompute as false must already
// have the move range of this very group in the scenario, since the path search and StartWalk rely
// on it.
bool TGroup::OpenMoveOrder(bool recompute, TCity*& city) {
    StopPending = StopSquareSet = 0;
    StopSquareX = StopSquareY = 0;
    city = nullptr;
    if (!Scenario) return false;
    // The visiting group leaves its city: the range comes from the entrances.
    city = GetVisitedCity();
    if (city) {
        if (recompute) Scenario->ComputeMoveRangeFromArea(city->Entrances, city, *this);
        return true;
    }
    if (IsInEncounter()) return false;
    // A camp has to be packed before it can walk. A pending split is the exception: Split leaves
    // the camp to the units that stay, and the walkers set off packed.
    if (DeployState != dsPacked && !IsSplitPending()) {
        Post(crMustPack);
        return false;
    }
    if (recompute) Scenario->ComputeMoveRange(SquareX(), SquareY(), *this);
    return true;
}

// Reports through first whether the path begins on the target itself. The target is then one of
// the city's entrances, and stepping out already arrives there. The flag is written only when a
// path exists.
bool TGroup::FindExitPath(int32_t x, int32_t y, bool& first) {
    if (Scenario->FindPathToNearestSource(x, y, *this) <= 0) {
        Post(crCannotGo);
        return false;
    }
    first = Scenario->Paths.Path[0] == TPathSquare{int16_t(x), int16_t(y)};
    return true;
}

void TGroup::MoveTo(int32_t x, int32_t y, bool recompute, int32_t reserve) {
    TCity* city = nullptr;
    if (!OpenMoveOrder(recompute, city)) return;
    if (city) {
        bool first = false;
        if (!FindExitPath(x, y, first)) return;
        if (first) {
            // StepOutOfCity posts its own result when it ends the order, so crDone may follow only
            // when it returns true.
            if (StepOutOfCity(x, y, nullptr)) Post(crDone);
            return;
        }
    } else if (x == SquareX() && y == SquareY()) {
        Post(crDone);
        return;
    }
    // These fields must be set before StartWalk, which reads ArrivalAction and TargetLocation to
    // choose the stop square. Clearing them keeps a plain move from carrying out the action of an
    // earlier order.
    MergeOnArrival = 0;
    ArrivalAction = gaaNone;
    TargetGroup = nullptr;
    TargetLocation = nullptr;
    StartWalk(x, y, reserve);
}

void TGroup::MoveToJoin(TGroup& target, int32_t reserve, bool recompute) {
    TCity* city = nullptr;
    if (!OpenMoveOrder(recompute, city)) return;
    const int32_t x = target.SquareX(), y = target.SquareY();
    if (city) {
        bool first = false;
        if (!FindExitPath(x, y, first)) return;
        if (first) {
            // The target is passed along so that its own square does not count as taken. If the
            // step is cut short by a sighting, StepOutOfCity does the merge itself and returns
            // false, so the units are not merged twice.
            if (StepOutOfCity(x, y, &target)) {
                Merge(target);
                Post(crDone);
            }
            return;
        }
    } else if (x == SquareX() && y == SquareY()) {
        Merge(target);
        Post(crDone);
        return;
    }
    // A join is marked by MergeOnArrival alone; ArrivalAction stays gaaNone.
    MergeOnArrival = 1;
    ArrivalAction = gaaNone;
    TargetGroup = &target;
    TargetLocation = nullptr;
    StartWalk(x, y, reserve);
}

// The walk leads to the square that FindAttackSquare picks, not to the target's own. The mode
// becomes the ArrivalAction: gaaAttack starts a fight on arrival and gaaEnterOrMeet a meeting.
void TGroup::MoveToAttack(TGroup& target, uint8_t mode, bool recompute, int32_t reserve) {
    TCity* city = nullptr;
    if (!OpenMoveOrder(recompute, city)) return;
    int32_t x = 0, y = 0;
    if (!Scenario->FindAttackSquare(target, *this, x, y)) {
        Post(crCannotGo);
        return;
    }
    MergeOnArrival = 0;
    ArrivalAction = mode;
    TargetGroup = &target;
    TargetLocation = nullptr;
    GoAndAct(city, x, y, reserve);
}

void TGroup::MoveToCity(TLocation& location, int32_t reserve, bool recompute) {
    TCity* city = nullptr;
    if (!OpenMoveOrder(recompute, city)) return;
    int32_t x = 0, y = 0;
    if (!Scenario->FindCityEntrySquare(location, *this, x, y)) {
        Post(crCannotGo);
        return;
    }
    const auto* target = dynamic_cast<const TCity*>(&location);
    const TPlayer* player = GetPlayer();
    // Only a city that belongs to an enemy and has defenders is attacked. An undefended enemy city
    // is entered like any other location, and so is a location that is not a city, for which
    // target is null.
    const bool attack = target && player && player->GetRelationToCity(target) == prEnemy && target->HasDefenders();
    MergeOnArrival = 0;
    ArrivalAction = attack ? gaaAttack : gaaEnterOrMeet;
    TargetGroup = nullptr;
    TargetLocation = &location;
    GoAndAct(city, x, y, reserve);
}

// Expects the arrival fields to be set. If the goal is still some way off, it starts a walk and
// the action waits until the end. If the goal is the entrance that the group steps onto, or the
// square it stands on, the action follows at once. A step out of the city that ends the order also
// cancels the action.
void TGroup::GoAndAct(TCity* city, int32_t x, int32_t y, int32_t reserve) {
    if (city) {
        bool first = false;
        if (!FindExitPath(x, y, first)) return;
        if (!first) {
            StartWalk(x, y, reserve);
            return;
        }
        if (!StepOutOfCity(x, y, nullptr)) return;
    } else if (x != SquareX() || y != SquareY()) {
        StartWalk(x, y, reserve);
        return;
    }
    ActOnArrival();
}

// The orders above set at most one of TargetGroup and TargetLocation. A plain move, or an action
// whose target is missing, falls through to crDone.
void TGroup::ActOnArrival() {
    auto* location = dynamic_cast<TLocation*>(TargetLocation);
    if (ArrivalAction == gaaAttack && TargetGroup)
        AttackGroupOnArrival(*TargetGroup);
    else if (ArrivalAction == gaaAttack && location)
        AttackCityOnArrival(*location);
    else if (ArrivalAction == gaaEnterOrMeet && TargetGroup)
        MeetGroupOnArrival(*TargetGroup);
    else if (ArrivalAction == gaaEnterOrMeet && location)
        EnterLocationOnArrival(*location);
    else
        Post(crDone);
}

// Cuts the path to what the group can pay. GetRange gives the cost of reaching a square from the
// start; e becomes the index of the first square that costs more than a, and f the last square
// before it where the group may stop. With costs 2, 4, 6, 8 and a = 6, e is 3 and f is 2; if
// another group takes path[2], f is 1.
void TGroup::StartWalk(int32_t x, int32_t y, int32_t reserve) {
    StepPaid = 0;
    // Out of a city the path starts on the nearest entrance, which the group
    // steps onto first.
    TCity* city = GetVisitedCity();
    const int32_t n = city ? Scenario->FindPathToNearestSource(x, y, *this)
                           : Scenario->FindPath(SquareX(), SquareY(), x, y, *this);
    if (n <= 0) {
        Post(crCannotGo);
        return;
    }
    const TPathSquare* path = Scenario->Paths.Path;
    // Points in the reserve are not available for the walk, so squares are compared with what is
    // left above it.
    const int32_t a = GetActionPoints() - reserve;
    int32_t e = -1;
    for (int32_t i = 0; i < n && e < 0; ++i)
        if (Scenario->Paths.GetRange(path[i].x, path[i].y) > a) e = i;
    // The group could walk to the place but not pay its entry: it stops on
    // the last square.
    if (e < 0 && ArrivalAction == gaaEnterOrMeet && TargetLocation &&
        int64_t(a) - GetEntryCost(TargetLocation) < Scenario->Paths.GetRange(path[n - 1].x, path[n - 1].y))
        e = n;
    // e is still -1 when the whole path and the entry can be paid, and no stop square is needed
    // then. An example of the entry case: with a = 10, an entry cost of 3 and a last square at
    // range 8, the remaining 7 is below 8, so e is n and the search for f begins on the last
    // square.
    int32_t f = -1;
    if (e >= 0) {
        // The last affordable square that no other group takes.
        f = e - 1;
        while (f >= 0 && IsSquareTaken(path[f].x, path[f].y)) --f;
        // A gap between f and e means that taken squares have pushed the stop back, for example e
        // = 3 and f = 1. In that case, and for every order to enter or meet that falls short, the
        // stop has to be recorded. If f is -1 there are no coordinates to record, and the test
        // below refuses the walk.
        if (e != f + 1 || ArrivalAction == gaaEnterOrMeet) {
            StopSquareSet = 1;
            if (f >= 0) {
                StopSquareX = path[f].x;
                StopSquareY = path[f].y;
            }
        }
    }
    // The order is refused if the first square is already too dear or if there is no free square
    // to stop on. This comes before the split and the step out of the city, so a refused group
    // stays whole and where it was.
    if (Scenario->Paths.GetRange(path[0].x, path[0].y) > a || (StopSquareSet && f < 0)) {
        NoteOutOfActionPoints();
        Post(crNoActionPoints);
        return;
    }
    // The step out of the city covers path[0], so the walk goes on from index 1. If it returns
    // false, the order has ended there and the walking state must not be set.
    if (city) {
        const bool walkOn = StepOutOfCity(path[0].x, path[0].y, nullptr);
        PathIndex = 1;
        if (!walkOn) return;
    } else {
        // The units part only now that the walk is certain. Split also packs the walkers when they
        // leave a camp.
        Split();
        PathIndex = 0;
    }
    // The start square is read after a possible step out of the city and is then the entrance, not
    // the city's position.
    Phase = gpFollowPath;
    WalkStartX = int16_t(SquareX());
    WalkStartY = int16_t(SquareY());
    WalkTargetX = int16_t(x);
    WalkTargetY = int16_t(y);
    ActionPointReserve = reserve;
    LoadLeaderWalkSprites();
}

// Takes the group out of the city's visiting place and puts it on the given square. True means
// that the order may go on. False after the first test means that it has ended: the move range is
// then computed again from the new square and a result is posted.
bool TGroup::StepOutOfCity(int32_t x, int32_t y, TGroup* joinTarget) {
    TCity* city = GetVisitedCity();
    if (!city || !Scenario->IsSquareOnMap(x, y)) return false;
    SetOwner(uint8_t(Scenario->PlayerOnTurn));
    X = int16_t(x * kSquareSize + kSquareSize / 2);
    Y = int16_t(y * kSquareSize + kSquareSize / 2);
    Direction = uint8_t(GetStepDirection(city->PositionX, city->PositionY, x, y));
    // The scenario owns the group from now on; the city gets a new one.
    TGroup* self = city->VisitingGroup.release();
    try {
        Scenario->AddMapObject(self);
    } catch (...) {
        city->VisitingGroup.reset(self);
        throw;
    }
    // An empty group with the same owner becomes the city's visiting group. From here on
    // GetVisitedCity no longer finds the city for this group.
    city->VisitingGroup = std::make_unique<TGroup>(Scenario);
    city->VisitingGroup->Owner = Owner;
    if (TPlayer* onTurn = Scenario->GetPlayerOnTurn()) onTurn->SelectObject(this);
    UpdateOwnerSight();
    NotifyObservers();
    // Spotted is read after the sight update and the observers have run, so whatever they set for
    // the new square counts.
    const TPlayer* owner = GetPlayer();
    const bool spotted = owner && owner->Spotted;
    // The group to be joined may stand on the square, since the merge will make one group of the
    // two.
    const bool onJoinTarget = joinTarget && joinTarget->SquareX() == x && joinTarget->SquareY() == y;
    const bool taken = !onJoinTarget && IsSquareTaken(x, y);
    // A sighting should halt the group, but it cannot stay on a square that another group takes.
    // The stop is therefore only marked as pending and the order continues.
    if (spotted && taken) {
        StopPending = 1;
        PendingSpotted = 1;
        PendingAreaEvent = 0;
    }
    int32_t result = crSpotted;
    // Without a sighting, or on a taken square, the order goes on unless this is the recorded stop
    // square, where the action points end it. A sighting on a free square ends it with crSpotted,
    // and a join is completed first because the group has already reached its target.
    if (!spotted || taken) {
        if (!StopSquareSet || StopSquareX != x || StopSquareY != y) return true;
        NoteOutOfActionPoints();
        result = crNoActionPoints;
    } else if (joinTarget) {
        Merge(*joinTarget);
    }
    Scenario->ComputeMoveRange(x, y, *this);
    Post(result);
    return false;
}

// Does not fight here but marks the two groups: state 1 stands for an attack, state 2 in
// MeetGroupOnArrival for a meeting. A single unit that can attack is enough. The groups turn
// before the states are set, because FaceDirection ignores a group in an encounter.
void TGroup::AttackGroupOnArrival(TGroup& target) {
    if (!CanAnyAttack()) {
        NoteOutOfActionPoints();
        if (Scenario) Scenario->ComputeMoveRange(SquareX(), SquareY(), *this);
        Post(crNoActionPoints);
        return;
    }
    FaceSquare(target.SquareX(), target.SquareY());
    target.FaceSquare(SquareX(), SquareY());
    EncounterState = 1;
    target.EncounterTargetState = 1;
}

// Unlike an attack, a meeting asks for no action points.
void TGroup::MeetGroupOnArrival(TGroup& target) {
    FaceSquare(target.SquareX(), target.SquareY());
    target.FaceSquare(SquareX(), SquareY());
    EncounterState = 2;
    target.EncounterTargetState = 2;
}

// Here every unit must be able to enter, whereas an attack needs just one able unit. The entry
// itself becomes a command for the owner that names the location by its ID; nothing is paid in
// this method. A location that is neither a city nor a building ends the order without a result.
void TGroup::EnterLocationOnArrival(TLocation& location) {
    if (!CanAllEnter(location)) {
        NoteOutOfActionPoints();
        if (Scenario) Scenario->ComputeMoveRange(SquareX(), SquareY(), *this);
        Post(crNoActionPoints);
        return;
    }
    int32_t kind = pckNone;
    if (dynamic_cast<const TCity*>(&location))
        kind = pckEnterCity;
    else if (dynamic_cast<const TBuilding*>(&location))
        kind = pckEnterBuilding;
    if (kind == pckNone) return;
    if (TPlayer* player = GetPlayer()) player->PostCommand(false, TPlayerCommand(kind, int32_t(location.ID)));
}

// Follows AttackGroupOnArrival, but the fight is handed to the owner as a command, and a lack of
// points is reported through SetResult instead of Post. A location that is not a city simply ends
// the order with crDone.
void TGroup::AttackCityOnArrival(TLocation& location) {
    TPlayer* player = GetPlayer();
    if (!CanAnyAttack()) {
        NoteOutOfActionPoints();
        if (Scenario) Scenario->ComputeMoveRange(SquareX(), SquareY(), *this);
        if (player) player->SetResult(crNoActionPoints);
        return;
    }
    if (!dynamic_cast<const TCity*>(&location))
        Post(crDone);
    else if (player)
        player->PostCommand(false, TPlayerCommand(pckFightCity, int32_t(location.ID)));
}

// Does not turn the group at once; it sets the goal and the turning phase. Camps and groups in an
// encounter keep their direction.
void TGroup::FaceDirection(int32_t direction) {
    if (IsInEncounter() || DeployState != dsPacked) return;
    Phase = gpTurn;
    // The double remainder also brings negative values into range. If there are 8 directions, -1 %
    // 8 is -1 in C++, adding 8 gives 7, and the result is 7.
    FinalDirection = uint8_t(((direction % kDirectionCount) + kDirectionCount) % kDirectionCount);
}

void TGroup::FaceSquare(int32_t x, int32_t y) {
    // There is no direction from a square to itself, so the group keeps the one it has.
    if (x == SquareX() && y == SquareY()) return;
    FaceDirection(GetStepDirection(SquareX(), SquareY(), x, y));
}

// A packed group leaves itself out of the search. A camp counts as an obstacle even to its own
// units: when a split leaves it behind, the walkers must not stop on it.
bool TGroup::IsSquareTaken(int32_t x, int32_t y) const {
    return Scenario && Scenario->FindGroupNear(x, y, DeployState == dsPacked ? this : nullptr);
}

void TGroup::NoteOutOfActionPoints() const {
    if (TPlayer* player = GetPlayer()) player->ShortOfActionPoints = 1;
}

// The leader alone is drawn on the map, so only its sprites are needed.
void TGroup::LoadLeaderWalkSprites() {
    if (TUnit* leader = GetLeader()) leader->LoadMapWalkSprites();
}

void TGroup::LoadLeaderCastSprites() {
    if (TUnit* leader = GetLeader()) leader->LoadMapCastSprites();
}

// Releases the sprites of every unit, not just the leader's, because the leader can have changed
// through a death, a merge or a split since they were loaded.
void TGroup::EndWalkAnimation() {
    AnimState = gasIdle;
    Frame = 0;
    for (TUnit* unit : Units)
        if (unit) unit->ReleaseMapWalkSprites();
}

void TGroup::EndCastAnimation() {
    AnimState = gasIdle;
    Frame = 0;
    for (TUnit* unit : Units)
        if (unit) unit->ReleaseMapCastSprites();
}

// ---- camp ----

namespace {
// Action points that the group pays jointly, once for deploying and once for packing.
constexpr int32_t kCampCost = 6;
constexpr uint8_t kCampMoveCost = 9;  // the dearest ground a camp stands on
}  // namespace

// The map test must come first, since the square index is used to read MoveCosts. The caller has
// to make sure that there is a scenario.
bool TGroup::CampSquareFits(int32_t x, int32_t y) const {
    return Scenario->IsSquareOnMap(x, y) && Scenario->MoveCosts[size_t(Scenario->SquareIndex(x, y))] <= kCampMoveCost;
}

// A camp covers its centre and the squares around it, and each of them must fit. On the group's
// own square the centre is taken as given. For another place the centre must be free as well, and
// the square where the group now stands is skipped, so the group is not in its own way.
bool TGroup::CanDeployAt(int32_t x, int32_t y) const {
    if (!Scenario) return false;
    const int32_t sx = SquareX(), sy = SquareY();
    const bool own = x == sx && y == sy;
    if (!own && (!CampSquareFits(x, y) || Scenario->GroupGrid[size_t(Scenario->SquareIndex(x, y))])) return false;
    for (int32_t d = 0; d < kDirectionCount; ++d) {
        const int32_t nx = x + kDirectionDx[d], ny = y + kDirectionDy[d];
        if (!own && nx == sx && ny == sy) continue;
        if (!Scenario->CanStep(x, y, nx, ny) || !CampSquareFits(nx, ny) || Scenario->FindGroupNear(nx, ny, nullptr))
            return false;
    }
    return true;
}

bool TGroup::CanDeploy() const { return CanDeployAt(SquareX(), SquareY()); }

// A group without a scenario or a player has nobody to tell, and the result is dropped.
void TGroup::Post(int32_t result) const {
    if (TPlayer* player = GetPlayer()) player->PostFollowUp(result);
}

// Takes nothing unless the whole group can pay. The cost is then collected in rounds of one point
// from each unit that still has some. Units with 1, 2 and 5 points give 3 in the first round, 2 in
// the second and 1 in the third, which makes 6 and leaves 0, 0 and 2.
bool TGroup::PayCampCost() {
    if (int16_t(GetTotalActionPoints()) < kCampCost) return false;
    int32_t taken = 0;
    // The flag any ends the loop if a whole round finds no unit with points left.
    for (bool any = true; any && taken < kCampCost;) {
        any = false;
        for (TUnit* unit : Units)
            if (unit && unit->Effective.ACTIONPOINTS > 0 && taken < kCampCost) {
                unit->AddActionPoints(-1);
                ++taken;
                any = true;
            }
    }
    return true;
}

void TGroup::Deploy() {
    if (DeployState == dsPacked) {
        // The place is tested before the payment, so a refusal costs no action points.
        if (!CanDeploy()) {
            Post(crInTheWay);
            return;
        }
        if (!PayCampCost()) {
            Post(crNoActionPoints);
            return;
        }
        DeployState = dsDeploying;
        Frame = 0;
    }
    // A camp takes more squares than a packed group, so the grid has to be filled again after the
    // change of state.
    if (Scenario) Scenario->RefreshOccupancy();
}

void TGroup::Pack() {
    if (DeployState == dsDeployed) {
        if (!PayCampCost()) {
            Post(crNoActionPoints);
            return;
        }
        DeployState = dsPacking;
        const Gfx::TSprite* camp = GameWideSprite(kDeployingSpriteSlot);
        // Packing uses the same sprite as deploying and begins on its last frame: with 12 frames
        // it starts at 11. Without the sprite it starts at 0.
        Frame = int8_t(camp ? camp->GetAnimationLength() - 1 : 0);
    }
    if (Scenario) Scenario->RefreshOccupancy();
}

// ---- membership and owner ----

void TGroup::AddUnit(TUnit* unit, bool registerUnit, bool newId, bool tellAI) {
    // A full group throws before anything has changed, so the unit is neither registered nor given
    // a new Owner.
    if (GetUnitCount() >= kGroupSlots) throw Exception("Maximum number of units in group reached.");
    if (registerUnit && !privateCopy_ && Scenario) Scenario->AddUnit(unit, newId);
    unit->Owner = this;
    AppendSlot(unit);
    if (tellAI && !privateCopy_)
        if (TPlayer* player = GetPlayer()) player->AI->AddUnit(unit);
    // The new unit may be a hero or of a kind that decides the camp, so order and style are worked
    // out again after it has its slot.
    SortHeroFirst();
    ChooseDeployStyle();
    RedrawFlag = 1;
}

void TGroup::RemoveUnit(int32_t slot, bool removeFromPool, bool tellAI) {
    // An empty slot or one out of range is ignored.
    if (slot < 0 || slot >= kGroupSlots || !Units[slot]) return;
    TUnit* unit = Units[slot];
    // The AI is told while the unit still has its slot and its Owner.
    if (tellAI && !privateCopy_)
        if (TPlayer* player = GetPlayer()) player->AI->RemoveUnit(unit, true);
    unit->Owner = nullptr;
    RemoveSlot(slot);
    // This comes after the last use of unit, which must not be touched once the scenario has
    // deleted it.
    if (removeFromPool && !privateCopy_ && Scenario) Scenario->DeleteUnit(unit);
    SortHeroFirst();
    ChooseDeployStyle();
    RedrawFlag = 1;
}

void TGroup::RemoveUnitByPointer(TUnit* unit, bool removeFromPool, bool tellAI) {
    // Empty slots hold null too, so a null argument is ruled out explicitly and removes nothing.
    for (int32_t i = 0; i < kGroupSlots; ++i)
        if (unit && Units[i] == unit) {
            RemoveUnit(i, removeFromPool, tellAI);
            return;
        }
}

void TGroup::RemoveAllUnits(bool tellAI) {
    // Runs from the last slot to the first: each removal moves later units down, and counting
    // upwards would skip some. The units also leave the scenario's pool, unless this is a private
    // copy.
    for (int32_t i = kGroupSlots - 1; i >= 0; --i) RemoveUnit(i, true, tellAI);
}

void TGroup::Split() {
    // A private copy has no scenario to take a new group.
    if (!IsSplitPending() || privateCopy_) return;
    // The new group takes the units that stay, together with the place, the camp and its current
    // frame. This object goes on as the walkers, so the order under way and the selection stay
    // with them.
    auto stay = std::make_unique<TGroup>(Scenario);
    stay->X = X;
    stay->Y = Y;
    stay->Owner = Owner;
    stay->Direction = Direction;
    stay->DeployStyle = DeployStyle;
    stay->DeployState = DeployState;
    stay->Frame = Frame;
    TGroup* added = stay.get();
    // The new group is added before any unit changes sides. If that fails, stay still owns it and
    // destroys it, and the slots of this group are as they were.
    try {
        Data::CheckData(Scenario != nullptr);
        Scenario->AddMapObject(added);
    } catch (const std::exception&) {
        throw Exception("TGroup::Split - Unknown error!");
    }
    stay.release();  // the scenario owns it now
    // The camp now belongs to the new group. The walkers are packed and draw one of four styles
    // for their next camp.
    DeployState = dsPacked;
    DeployStyle = DPFrame::NextRandom(DPFrame::GameRandomState) % 4;
    for (int32_t i = 0; i < kGroupSlots; ++i)
        if (Units[i] && StayMarks[i]) {
            added->AppendSlot(Units[i]);
            Units[i]->Owner = added;
            Units[i] = nullptr;
        }
    // Closes the gaps from the back, so a slot that moves down has already been looked at.
    for (int32_t i = kGroupSlots - 1; i >= 0; --i)
        if (!Units[i]) RemoveSlot(i);
    // The marks belong to slot numbers, and these now hold other units. Left in place, they would
    // mark the wrong ones for the next split.
    std::fill(std::begin(StayMarks), std::end(StayMarks), uint8_t(0));
    SortHeroFirst();
    added->SortHeroFirst();
    RedrawFlag = added->RedrawFlag = 1;
    // The grid took the new group with the camp; the walkers leave packed.
    Scenario->RefreshOccupancy();
    UpdateOwnerSight();
}

// Takes in the units of the other group, along with its direction, camp and frame, while this
// object and its position remain. Nothing happens if the two are the same group or have too many
// units together.
void TGroup::Merge(TGroup& other) {
    if (&other == this || GetUnitCount() + other.GetUnitCount() > kGroupSlots) return;
    Direction = other.Direction;
    TUnit* own[kGroupSlots];
    std::copy(std::begin(Units), std::end(Units), own);
    ClearSlots();
    // The incoming units get the front slots and the group's own units follow. Each slot of the
    // other group is emptied as its unit moves over, so that group is without units when it leaves
    // the map.
    for (TUnit*& unit : other.Units)
        if (unit) {
            unit->Owner = this;
            AppendSlot(unit);
            unit = nullptr;
        }
    for (TUnit* unit : own)
        if (unit) AppendSlot(unit);
    // The camp is copied before the other group is removed, because that group must not be used
    // afterwards.
    DeployState = other.DeployState;
    DeployStyle = other.DeployStyle;
    Frame = other.Frame;
    if (Scenario && !privateCopy_) Scenario->RemoveMapObject(&other, false);
    SortHeroFirst();
    RedrawFlag = 1;
    UpdateOwnerSight();
}

void TGroup::SetOwner(uint8_t owner) {
    // Without this test the AI would lose the units and get them again for no change.
    if (owner == Owner) return;
    // GetPlayer looks the player up by Owner. The old player's AI therefore has to give up the
    // units before Owner changes, and the same call afterwards finds the new player.
    if (TPlayer* player = GetPlayer())
        for (TUnit* unit : Units)
            if (unit) player->AI->RemoveUnit(unit, false);
    Owner = owner;
    if (TPlayer* player = GetPlayer())
        for (TUnit* unit : Units)
            if (unit) player->AI->AddUnit(unit);
}

// ---- queries ----

template <class Value>
int32_t TGroup::Sum(Value value, bool movingOnly) const {
    // With movingOnly set, units that carry a stay mark are left out.
    int32_t sum = 0;
    for (int32_t i = 0; i < kGroupSlots; ++i)
        if (Units[i] && !(movingOnly && StayMarks[i])) sum += value(*Units[i]);
    return sum;
}

// The value none is returned when no unit counts, so it should lie outside the real values:
// GetActionPoints passes -1 and GetMinHitPoints INT32_MAX.
template <class Value>
int32_t TGroup::Smallest(Value value, int32_t none, bool movingOnly) const {
    int32_t least = none;
    bool any = false;
    for (int32_t i = 0; i < kGroupSlots; ++i)
        if (Units[i] && !(movingOnly && StayMarks[i])) {
            least = any ? std::min<int32_t>(least, value(*Units[i])) : value(*Units[i]);
            any = true;
        }
    return least;
}

template <class Value>
int16_t TGroup::Largest(Value value) const {
    // The first unit replaces the starting 0, which keeps negative values right: -3 and -5 give
    // -3. Only an empty group gives 0.
    int16_t most = 0;
    bool any = false;
    for (const TUnit* unit : Units)
        if (unit) {
            most = any ? std::max<int16_t>(most, value(*unit)) : value(*unit);
            any = true;
        }
    return most;
}

// Adds up, unit by unit, the best damage that each can do to any single target. If one unit does 4
// or 7 to two targets and another 5 or 3, the sum is 7 + 5 = 12. Several units may count the same
// target, and a negative damage counts as 0.
template <class Damage>
int32_t TGroup::DamageAgainst(const TGroup& other, bool attackersOnly, Damage damage) const {
    int32_t sum = 0;
    for (const TUnit* unit : Units) {
        if (!unit || (attackersOnly && !unit->CanAttack())) continue;
        int32_t best = 0;
        for (const TUnit* target : other.Units)
            if (target) best = std::max<int32_t>(best, damage(*unit, *target));
        sum += best;
    }
    return sum;
}

bool TGroup::IsMoving(int32_t slot) const {
    // Stay marks matter only while a split is pending. If every unit is marked the whole group
    // moves, and this is true for each filled slot.
    return slot >= 0 && slot < kGroupSlots && Units[slot] && !(IsSplitPending() && StayMarks[slot]);
}

// Returns 0 if the join is possible, 1 if the units would not fit and 2 if two heroes would meet
// in one group. Only the moving units count: of five units with two marked to stay, three are
// added to the other group's number.
int32_t TGroup::CanJoin(const TGroup& other) const {
    int32_t moving = 0;
    bool hero = false;
    for (int32_t i = 0; i < kGroupSlots; ++i)
        if (IsMoving(i)) {
            ++moving;
            hero = hero || Units[i]->Hero;
        }
    if (moving + other.GetUnitCount() > kGroupSlots) return 1;
    return hero && other.HasHero() ? 2 : 0;
}

// Uses the same codes as CanJoin, here for one unit and with the whole group counted.
int32_t TGroup::CanAcceptUnit(const TUnit& unit) const {
    if (GetUnitCount() >= kGroupSlots) return 1;
    return HasHero() && unit.Hero ? 2 : 0;
}

// The unit with the fewest points limits the group: 5, 3 and 8 give 3. Units marked to stay do not
// hold the walkers back. The -1 for no unit is below any cost.
int32_t TGroup::GetActionPoints() const {
    return Smallest([](const TUnit& u) { return u.Effective.ACTIONPOINTS; }, -1, true);
}

bool TGroup::CanStepAnywhere() const {
    // Stays at kImpassable if there is no scenario or no neighbouring square on the map, so the
    // group then needs that many points.
    int32_t cheapest = kImpassable;
    if (Scenario) {
        const int32_t x = SquareX(), y = SquareY();
        for (int32_t d = 0; d < kDirectionCount; ++d) {
            const int32_t nx = x + kDirectionDx[d], ny = y + kDirectionDy[d];
            if (Scenario->IsSquareOnMap(nx, ny))
                cheapest = std::min(cheapest, Scenario->StepCostForPlayer(x, y, nx, ny, GetPlayer()));
        }
    }
    return GetActionPoints() >= cheapest;
}

bool TGroup::HasMovingHero() const {
    for (int32_t i = 0; i < kGroupSlots; ++i)
        if (IsMoving(i) && Units[i]->Hero) return true;
    return false;
}

bool TGroup::IsAllDead() const {
    // An empty group counts as dead too, since it has no living unit.
    return std::none_of(std::begin(Units), std::end(Units), [](const TUnit* u) { return u && !u->IsDead(); });
}

bool TGroup::CanAnyAttack() const {
    return std::any_of(std::begin(Units), std::end(Units), [](const TUnit* u) { return u && u->CanAttack(); });
}

// Dead units do not hold the group back; every living one must have the full cost by itself.
bool TGroup::CanFlee() const {
    const int32_t cost = GameRule(Data2::FleeActionPoints);
    return std::all_of(std::begin(Units), std::end(Units),
                       [&](const TUnit* u) { return !u || u->IsDead() || u->Effective.ACTIONPOINTS >= cost; });
}

bool TGroup::CanAllEnter(const TMapObject& location) const {
    for (const TUnit* unit : Units)
        if (unit && !unit->CanEnter(location)) return false;
    return true;
}

// Each unit pays the full cost, whereas the cost of a camp is shared by the group.
void TGroup::PayEntryCost(const TMapObject& location) {
    const int32_t cost = GetEntryCost(&location);
    for (TUnit* unit : Units)
        if (unit) unit->AddActionPoints(-cost);
}

void TGroup::PayFleeCost() {
    const int32_t cost = GameRule(Data2::FleeActionPoints);
    for (TUnit* unit : Units)
        if (unit) unit->AddActionPoints(-cost);
}

void TGroup::NewTurn() {
    // Only a finished camp counts for the units; one that is still deploying or packing does not.
    for (TUnit* unit : Units)
        if (unit) unit->NewTurn(DeployState == dsDeployed);
}

int32_t TGroup::GetSight() const {
    // The unit that sees farthest decides. The lower limit of 2 also gives an empty group some
    // sight, which GetMaxSight does not.
    return std::max<int32_t>(2, Largest([](const TUnit& u) { return u.Effective.SIGHT; }));
}

int32_t TGroup::GetMinHitPoints() const {
    return Smallest([](const TUnit& u) { return u.Effective.HITPOINTS; }, INT32_MAX);
}

int32_t TGroup::GetMinMorale() const {
    return Smallest([](const TUnit& u) { return u.Effective.MORALE; }, INT32_MAX);
}

// Gives the maximum of the unit with the fewest current hit points, which need not be the smallest
// maximum. Units at 5 of 40 and 8 of 20 give 40. On a tie the earlier slot wins.
int32_t TGroup::GetWeakestMaxHitPoints() const {
    const TUnit* weakest = nullptr;
    for (const TUnit* unit : Units)
        if (unit && (!weakest || unit->Effective.HITPOINTS < weakest->Effective.HITPOINTS)) weakest = unit;
    return weakest ? weakest->Effective.HitPointsMax() : 0;
}

// These totals include the units marked to stay; the GetMoving methods further down leave them
// out.
int32_t TGroup::GetTotalActionPoints() const { return Sum([](const TUnit& u) { return u.Effective.ACTIONPOINTS; }); }
int32_t TGroup::GetTotalHitPoints() const { return Sum([](const TUnit& u) { return u.Effective.HITPOINTS; }); }
int32_t TGroup::GetTotalMana() const { return Sum([](const TUnit& u) { return u.Effective.MANA; }); }
int32_t TGroup::GetTotalAttack() const { return Sum([](const TUnit& u) { return u.Effective.ATTACK; }); }
int32_t TGroup::GetTotalDefence() const { return Sum([](const TUnit& u) { return u.Effective.DEFENCE; }); }
int32_t TGroup::GetTotalMaxHitPoints() const { return Sum([](const TUnit& u) { return u.Effective.HitPointsMax(); }); }
int32_t TGroup::GetTotalKnownSpells() const { return Sum([](const TUnit& u) { return u.GetKnownSpellCount(); }); }
int16_t TGroup::GetMaxMorale() const { return Largest([](const TUnit& u) { return u.Effective.MORALE; }); }
int16_t TGroup::GetMaxLevel() const { return Largest([](const TUnit& u) { return u.Effective.LEVEL; }); }
int16_t TGroup::GetMaxSight() const { return Largest([](const TUnit& u) { return u.Effective.SIGHT; }); }

int32_t TGroup::GetExpectedAttackDamage(const TGroup& other) const {
    return DamageAgainst(other, false, [](const TUnit& u, const TUnit& t) { return u.GetExpectedAttackDamage(t); });
}
// Counts only units that can attack now, while the expected figure above counts all of them.
int32_t TGroup::GetAvailableAttackDamage(const TGroup& other) const {
    return DamageAgainst(other, true, [](const TUnit& u, const TUnit& t) { return u.GetExpectedAttackDamage(t); });
}
int32_t TGroup::GetExpectedCounterAttackDamage(const TGroup& other) const {
    return DamageAgainst(other, false,
                         [](const TUnit& u, const TUnit& t) { return u.GetExpectedCounterAttackDamage(t); });
}
int32_t TGroup::GetAvailableCounterAttackDamage(const TGroup& other) const {
    return DamageAgainst(other, true,
                         [](const TUnit& u, const TUnit& t) { return u.GetExpectedCounterAttackDamage(t); });
}

// Takes the smallest maximum, as GetActionPoints takes the smallest current value, so the gauge
// compares two figures found in the same way. They may come from different units.
int32_t TGroup::GetMovingActionPointsMax() const {
    return Smallest([](const TUnit& u) { return u.Effective.ActionPointsMax(); }, -1, true);
}
int32_t TGroup::GetMovingHitPoints() const { return Sum([](const TUnit& u) { return u.Effective.HITPOINTS; }, true); }
int32_t TGroup::GetMovingHitPointsMax() const {
    return Sum([](const TUnit& u) { return u.Effective.HitPointsMax(); }, true);
}
int32_t TGroup::GetMovingMana() const { return Sum([](const TUnit& u) { return u.Effective.MANA; }, true); }
int32_t TGroup::GetMovingManaMax() const { return Sum([](const TUnit& u) { return u.Effective.ManaMax(); }, true); }

// ---- look ----

TPlayer* TGroup::GetPlayer() const { return Scenario ? Scenario->GetPlayer(Owner) : nullptr; }

Gfx::TSprite* TGroup::GetMarkerSprite() const {
    // Owner numbers above 4 use the marker of owner 0.
    return GameWideSprite(kMarkerSpriteSlot + (Owner <= 4 ? Owner : 0));
}

// The order of the tests is the priority: death hides a camp, and a camp hides walking and
// casting. An empty group has no sprite.
Gfx::TSprite* TGroup::GetSprite() const {
    const TUnit* leader = GetLeader();
    if (!leader) return nullptr;
    const bool allDead = std::none_of(std::begin(Units), std::end(Units), [](const TUnit* u) { return u && !u->IsDead(); });
    const int32_t direction = Direction;
    if (allDead || AnimState == gasDying || Phase == gpDie) return leader->GetSprite(ussMapDeath, direction);
    if (DeployState == dsDeployed) return GameWideSprite(kDeployedSpriteSlot + DeployStyle);
    if (DeployState == dsDeploying || DeployState == dsPacking) return GameWideSprite(kDeployingSpriteSlot);
    if (AnimState == gasTurningBetweenSteps || AnimState == gasStepping) return leader->GetSprite(ussMapWalk, direction);
    if (AnimState == gasCasting) return leader->GetSprite(ussMapCast, direction);
    return leader->GetSprite(ussMapStand, direction);
}

int32_t TGroup::GetFrame() const {
    const TUnit* leader = GetLeader();
    const bool moving = AnimState == gasTurningBetweenSteps || AnimState == gasStepping || AnimState == gasCasting;
    const bool dying = AnimState == gasDying || Phase == gpDie;
    // GetSprite already returns the death sprite for a dying group. If the leader is still alive,
    // the picture is held on its first frame.
    if (DeployState == dsPacked && !moving && dying && leader && !leader->IsDead()) return 0;
    return Frame;
}

// The right and bottom edges lie outside the rectangle, hence the + 1. At X = 100 a packed group
// reaches from 80 to 121 and is 41 pixels wide; a camp reaches from 40 to 161.
RECT TGroup::GetBounds() const {
    const int32_t half = DeployState == dsPacked ? 20 : 60;
    return RECT{X - half, Y - half, X + half + 1, Y + half + 1};
}

RECT TGroup::GetMarkerBounds() const {
    // Camps are drawn with corners instead of a marker, and those lie within the normal bounds.
    if (DeployState != dsPacked) return GetBounds();
    const Gfx::TSprite* marker = GetMarkerSprite();
    if (!marker) return RECT{0, 0, 0, 0};
    return Gfx::MakeRect(X - marker->HotSpotX(), Y - marker->HotSpotY(), marker->Width(), marker->Height());
}

void TGroup::DrawMarker(const TDrawTarget& target, int32_t viewX, const RECT& clip, int32_t viewY) const {
    if (!Selected || DeployState != dsPacked) return;
    Gfx::TSprite* marker = GetMarkerSprite();
    if (!marker) return;
    // Each frame lasts ten counts: at count 57 with 4 frames, 57 / 10 is 5 and 5 % 4 is frame 1.
    const int32_t length = marker->GetAnimationLength();
    // The group's own update count paces the marker.
    const int32_t frame = length > 0 ? FrameCounter / 10 % length : 0;
    // Turns map pixels into surface pixels. With X = 500, a hot spot of 10, viewX = 400 and
    // clip.left = 20, the marker is drawn at 110. The sum is made in 64 bits, so it cannot
    // overflow before it is clamped.
    target.Draw(*marker, frame, Gfx::Clamp32(int64_t(X) - marker->HotSpotX() + clip.left - viewX),
                Gfx::Clamp32(int64_t(Y) - marker->HotSpotY() + clip.top - viewY), &clip);
}

void TGroup::DrawUnderToBitmap(TBitmap& bitmap, int32_t viewX, const RECT& clip, int32_t viewY) {
    DrawMarker(TDrawTarget{nullptr, &bitmap}, viewX, clip, viewY);
}

void TGroup::DrawUnder(IDirectDrawSurface7* surface, int32_t viewX, const RECT& clip, int32_t viewY) {
    DrawMarker(TDrawTarget{surface, nullptr}, viewX, clip, viewY);
}

RECT TGroup::SurfaceBounds(int32_t viewX, const RECT& clip, int32_t viewY) const {
    const RECT b = GetBounds();
    const int32_t dx = clip.left - viewX, dy = clip.top - viewY;
    return RECT{b.left + dx, b.top + dy, b.right + dx, b.bottom + dy};
}

int32_t TGroup::BadgeWidth() const {
    // Without units there is no badge column.
    return Data2::GlobalData && GetUnitCount() > 0 ? Data2::GlobalData->DigitWidth : 0;
}

void TGroup::DrawCorners(const TDrawTarget& target, const RECT& b, const RECT& clip) const {
    if (!Selected || DeployState == dsPacked) return;
    Gfx::TSprite* corners[4];
    for (int32_t i = 0; i < 4; ++i) corners[i] = GameWideSprite(kCornerSpriteSlot + i);
    // The size of corner 1 is used to place the right and bottom corners, so the sprites need a
    // common size.
    const int32_t w = corners[1] ? corners[1]->Width() : 0, h = corners[1] ? corners[1]->Height() : 0;
    const int32_t at[4][2] = {{b.left, b.top}, {b.right - w, b.top}, {b.left, b.bottom - h}, {b.right - w, b.bottom - h}};
    for (int32_t i = 0; i < 4; ++i)
        if (corners[i]) target.Draw(*corners[i], 0, at[i][0], at[i][1], &clip);
}

void TGroup::DrawBadge(const TDrawTarget& target, const RECT& b, const RECT& clip) const {
    const int32_t badgeWidth = BadgeWidth();
    Gfx::TSprite* badges = GameWideSprite(kBadgeSpriteSlot);
    if (badgeWidth <= 0 || !badges) return;
    // The cell of column count - 1 and the row of the owner's colour, into
    // the rectangle at the bottom-left corner.
    const int32_t badgeHeight = Data2::GlobalData->DigitHeight;
    const TPlayer* owner = GetPlayer();
    const int32_t colour = owner ? owner->Colour : 0;
    // The count is at least 1 here, because BadgeWidth gives 0 for an empty group and the method
    // has returned by then.
    const int32_t column = GetUnitCount() - 1, row = colour <= 4 ? colour : 0;
    RECT cell{b.left, b.bottom - badgeHeight, b.left + badgeWidth, b.bottom};
    // The whole sheet is drawn shifted and clipped to one cell. For three units and colour 1, with
    // cells of 10 by 12 pixels, the sheet starts 20 pixels left of the cell and 12 above it. If
    // the cell lies outside the clip area, nothing is drawn.
    if (Gfx::Intersect(cell, clip))
        target.Draw(*badges, 0, b.left - column * badgeWidth, b.bottom - badgeHeight - row * badgeHeight, &cell);
}

// Wound numbers and gauges are drawn on a surface only, so a bitmap gets just the corners and the
// badge.
void TGroup::DrawOverToBitmap(TBitmap& bitmap, int32_t viewX, const RECT& clip, int32_t viewY) {
    const RECT b = SurfaceBounds(viewX, clip, viewY);
    const TDrawTarget target{nullptr, &bitmap};
    DrawCorners(target, b, clip);
    DrawBadge(target, b, clip);
}

void TGroup::DrawOver(IDirectDrawSurface7* surface, int32_t viewX, const RECT& clip, int32_t viewY) {
    const RECT b = SurfaceBounds(viewX, clip, viewY);
    const TDrawTarget target{surface, nullptr};
    DrawCorners(target, b, clip);
    DrawWoundNumbers(surface, X + clip.left - viewX, Y + clip.top - viewY, clip);
    DrawBadge(target, b, clip);
    const TPlayer* owner = GetPlayer();
    // Only the viewing player sees gauges, and only on their own groups. A non-null owner also
    // proves that Scenario is set, since GetPlayer returns null without one.
    if (owner && owner == Scenario->ViewingPlayer) DrawGauges(surface, viewX, clip, viewY);
}

void TGroup::DrawWoundNumbers(IDirectDrawSurface7* surface, int32_t x, int32_t y, const RECT& clip) const {
    const Data2::TGlobalData* data = Data2::GlobalData;
    Gfx::TFont* font = data ? data->HeldFonts[kWoundFontIndex] : nullptr;
    if (!font) return;
    // Each unit's wounds from the newest (the back of its list) to the oldest.
    int32_t next[kGroupSlots];
    for (int32_t i = 0; i < kGroupSlots; ++i) next[i] = Units[i] ? int32_t(Units[i]->Wounds.size()) - 1 : -1;
    // Each round takes the greatest age among the units' current wounds, adds up the damage of
    // that age and draws one number. If two units have current wounds of 3 and 4, both of age 20,
    // a single 7 appears. An age of -1 means that no wound is left, so real ages must not be
    // negative.
    for (;;) {
        int32_t age = -1;
        for (int32_t i = 0; i < kGroupSlots; ++i)
            if (next[i] >= 0) age = std::max(age, Units[i]->Wounds[size_t(next[i])].Age);
        if (age < 0) return;
        int64_t damage = 0;
        for (int32_t i = 0; i < kGroupSlots; ++i)
            while (next[i] >= 0 && Units[i]->Wounds[size_t(next[i])].Age == age)
                damage += Units[i]->Wounds[size_t(next[i]--)].Damage;
        // The number darkens and rises with age. At age 100 the red is 255 - 50 = 205 and the text
        // stands 10 + 20 = 30 pixels above y; from age 510 on it is black.
        const uint32_t red = uint32_t(std::clamp(255 - age / 2, 0, 255));
        Gfx::DrawTextCentered(font, surface, x, y - age / 10 - 20, std::to_string(damage),
                              ColorTo565(red << 16), &clip);
    }
}

void TGroup::DrawGauges(IDirectDrawSurface7* surface, int32_t viewX, const RECT& clip, int32_t viewY) const {
    const RECT bounds = SurfaceBounds(viewX, clip, viewY);
    // The gauges begin to the right of the badge, which fills the bottom-left corner.
    const int32_t left = bounds.left + BadgeWidth(), width = bounds.right - left;
    auto gauge = [&](int32_t top, double value, double maximum, uint32_t background, uint32_t bar) {
        // A maximum of 0 or less fills the bar when there is any value, else
        // leaves it empty.
        const double ratio = maximum > 0 ? std::min(1.0, value / maximum) : value > 0 ? 1.0 : 0.0;
        Gfx::GfxFrameRect(surface, left, top, width, 4, 0, &clip);
        Gfx::GfxFillRect(surface, left, top + 1, width - 1, 2, ColorTo565(background), &clip);
        // The ratio is kept between 0 and 1, so the bar never leaves its frame. With a width of 41
        // and half of the points left, it is 20 pixels long.
        Gfx::GfxFillRect(surface, left, top + 1, int32_t((width - 1) * std::max(0.0, ratio)), 2, ColorTo565(bar),
                         &clip);
    };
    // The gauges are 4 pixels high but only 3 apart, so neighbouring frames share a line. Hit
    // points are on top, action points below them, and mana is lowest, shown only if the moving
    // units can have any.
    gauge(bounds.bottom - 7, GetActionPoints(), GetMovingActionPointsMax(), 0x5B7F4F, 0xB6FF9F);
    gauge(bounds.bottom - 10, GetMovingHitPoints(), GetMovingHitPointsMax(), 0x7B504B, 0xF7A096);
    if (GetMovingManaMax() > 0) gauge(bounds.bottom - 4, GetMovingMana(), GetMovingManaMax(), 0x4E537E, 0x9DA7FC);
}

void TGroup::Deselect() {
    TMapObject::Deselect();
    // The marks belong to the selection, so deselecting the group also cancels a pending split.
    std::fill(std::begin(StayMarks), std::end(StayMarks), uint8_t(0));
}

// ---- occupancy ----

void TGroup::MarkGridSquare(int32_t x, int32_t y) {
    if (!Scenario || !Scenario->IsSquareOnMap(x, y)) return;
    Scenario->GroupGrid[size_t(Scenario->SquareIndex(x, y))] = this;
}

// Writes the group into the grid: one square, or three by three for a spread group, the same area
// that CanDeployAt tests. Squares beyond the map edge are skipped. Squares marked earlier are not
// cleared here.
void TGroup::MarkOccupancy() {
    const int32_t sx = SquareX(), sy = SquareY();
    if (!IsSpread()) {
        MarkGridSquare(sx, sy);
        return;
    }
    for (int32_t y = sy - 1; y <= sy + 1; ++y)
        for (int32_t x = sx - 1; x <= sx + 1; ++x) MarkGridSquare(x, y);
}

bool TGroup::IsGridFriendlyOrFree(int32_t x, int32_t y) const {
    // A square off the map does not count as free.
    if (!Scenario || !Scenario->IsSquareOnMap(x, y)) return false;
    const TGroup* group = Scenario->GroupGrid[size_t(Scenario->SquareIndex(x, y))];
    if (!group) return true;
    if (group->Owner == Owner) return true;
    const TPlayer* player = GetPlayer();
    return player && player->GetRelationToGroup(group) == prAllied;
}

bool TGroup::IsGridTakenByOther(int32_t x, int32_t y) const {
    if (!Scenario || !Scenario->IsSquareOnMap(x, y)) return false;
    const TGroup* group = Scenario->GroupGrid[size_t(Scenario->SquareIndex(x, y))];
    // As in IsSquareTaken, a packed group is not in its own way but a camp is.
    return group && !(group == this && DeployState == dsPacked);
}

}  // namespace GameData
