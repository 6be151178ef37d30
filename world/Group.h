// A group: what a side moves on the map, a band of at most three units with
// an owner, a facing, a square, a camp state (packed or deployed), the state
// of its current walk or cast, and its look on the map. A map object of kind
// 2 in the scenario's object list; it only points at its units, which the
// scenario's unit pool owns.
//
// Record, after the map-object part, little-endian: direction u8, owner u8,
// unit count i32 (0 to 3), the unit IDs (i32 each, in slot order), frame
// counter i32, step delay i16, frame i8, phase, animation state, turn target
// and final direction u8 each, walk start, step from, step to and walk target
// (x, y i16 each), two reserved i16 (0), path index i16 (0 to 255), merge on
// arrival, arrival action, encounter state, encounter target state, in
// encounter, seen, stop pending and stop square set u8 each, stop square x, y
// i16, deploy state i32, deploy style i32 (0 to 4). Directions above 7 raise
// "Invalid data." like every other value out of range.
#pragma once

#include <cstdint>
#include <memory>

#include "world/MapObject.h"
#include "world/SpellEffect.h"

namespace GameData {

class TCity;
class TLocation;
class TPlayer;
class TUnit;

inline constexpr int32_t kGroupSlots = 3;
inline constexpr int32_t kDeployStyles = 5;
inline constexpr uint8_t kNoOwner = 255;

enum TDeployState : int32_t {
    dsPacked = 0,
    dsDeploying = 1,
    dsDeployed = 2,
    dsPacking = 3,
};

// 0 to 3 the camps of ordinary troops, 4 that of animals, creatures and the
// undead.
enum TDeployStyle : int32_t {
    dsCreatureCamp = 4,
};

enum TGroupPhase : uint8_t {
    gpNone = 0,
    gpStop = 1,
    gpTurn = 2,
    gpFollowPath = 3,
    gpPrepareSpell = 4,
    gpDie = 5,
    gpIdleTurn = 6,
};

enum TGroupAnimState : uint8_t {
    gasIdle = 0,
    gasTurning = 1,
    gasTurningBeforeFirstStep = 2,
    gasTurningBetweenSteps = 3,
    gasStepping = 4,
    gasTurningToSpellTarget = 5,
    gasCasting = 6,
    gasDying = 7,
    gasIdleTurn = 8,
};

enum TGroupArrivalAction : uint8_t {
    gaaNone = 0,
    gaaAttack = 1,
    gaaEnterOrMeet = 2,
};

// Slots of the game-wide sprites a group draws.
inline constexpr int32_t kCornerSpriteSlot = 1;      // 1 to 4: top-left, top-right, bottom-left, bottom-right
inline constexpr int32_t kMarkerSpriteSlot = 5;      // 5 to 9: by owner 0 to 4
inline constexpr int32_t kDeployedSpriteSlot = 1034;  // 1034 to 1038: by style
inline constexpr int32_t kDeployingSpriteSlot = 1039;
inline constexpr int32_t kBadgeSpriteSlot = 1111;    // cells of DigitWidth x DigitHeight
// The held font of the wound numbers (font 2).
inline constexpr int32_t kWoundFontIndex = 1;

class TGroup : public TMapObject {
public:
    // Kind 2, "Group", no owner, no units, packed, style 0. A private copy
    // (a simulation's) draws from no random state and registers nothing.
    explicit TGroup(TScenario* scenario, bool privateCopy = false);
    ~TGroup() override = default;

    // A group copies nothing.
    void Assign(const Data::TDataObject&) override {}
    // Unit IDs resolve in the scenario's unit pool ("Object with given ID
    // not found (%d)." when absent) and the units' owner becomes the group.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    // The map-object part and every state field back to the constructor's
    // values; the deploy state and style, the spell and the two pending stop
    // reasons stay.
    void Clear() override;

    Gfx::TSprite* GetSprite() const override;
    int32_t GetFrame() const override;
    // Packed: 41 x 41 pixels around the square's centre; otherwise 121 x 121.
    RECT GetBounds() const override;
    RECT GetMarkerBounds() const override;
    // A selected packed group's marker in its owner's colour.
    void DrawUnderToBitmap(TBitmap& bitmap, int32_t viewX, const RECT& clip, int32_t viewY) override;
    void DrawUnder(IDirectDrawSurface7* surface, int32_t viewX, const RECT& clip, int32_t viewY) override;
    // The selection corners of a spread group and the unit-count badge.
    void DrawOverToBitmap(TBitmap& bitmap, int32_t viewX, const RECT& clip, int32_t viewY) override;
    // The selection corners of a spread group, the wound numbers and the
    // unit-count badge (none without units).
    void DrawOver(IDirectDrawSurface7* surface, int32_t viewX, const RECT& clip, int32_t viewY) override;
    // The action-point, hit-point and mana gauges right of the badge, over
    // the units without a stay mark; DrawOver draws them when the owner is
    // the viewing player. A maximum of
    // 0 or less shows a full bar when there is any value, else an empty one.
    void DrawGauges(IDirectDrawSurface7* surface, int32_t viewX, const RECT& clip, int32_t viewY) const;
    // Deselected, and every stay mark cleared.
    void Deselect() override;

    // ---- slots ----
    int32_t GetUnitCount() const;
    // The last hero in slot order, else slot 0; when that one is dead the
    // last living unit in slot order takes its place. Null without units.
    TUnit* GetLeader() const;
    // One pass from the last slot down to slot 1 moving a hero a slot
    // forward, so a single hero ends in slot 0.
    void SortHeroFirst();
    TUnit* FindUnitById(int32_t id) const;
    bool HasHero() const;
    // The first empty slot takes the unit (nothing when full). Neither these
    // three nor RemoveSlot change the units' owners or sort.
    void AppendSlot(TUnit* unit);
    // The later units move one slot down; slot 2 becomes empty.
    void RemoveSlot(int32_t slot);
    void ClearSlots();
    // Some but not all units carry a stay mark.
    bool IsSplitPending() const;
    // Only while packed: 4 when a unit's prototype is of kind 2, 4 or 8,
    // else one draw of the game-rules state modulo 4 (a private copy keeps
    // its style).
    void ChooseDeployStyle();
    bool IsPrivateCopy() const { return privateCopy_; }

    // ---- orders (the walk itself is the group's update) ----
    // Walk to a square; onto another group to merge with it; next to a
    // group (at distance 2 from a camp) to attack it (mode 1) or meet it
    // (mode 2); to the cheapest entrance of a city or building to attack it
    // (a hostile city with defenders) or enter it. With recompute the move
    // range is filled from the group's square first; the walk leaves the
    // reserve of action points. Nothing while an encounter is under way; a
    // group that is not packed posts 4 unless a split is pending. A group
    // already where it must be acts at once. A city's visiting group (of
    // the selected city) leaves the city instead: its range comes from the
    // city's entrances and its path from the nearest one, onto which it
    // steps first.
    void MoveTo(int32_t x, int32_t y, bool recompute, int32_t reserve);
    void MoveToJoin(TGroup& target, int32_t reserve, bool recompute);
    void MoveToAttack(TGroup& target, uint8_t mode, bool recompute, int32_t reserve);
    void MoveToCity(TLocation& location, int32_t reserve, bool recompute);
    // The path to (x, y) and where the points, the free squares or (to enter
    // a place) the entry cost end; posts 7 without a path, 3 when not even
    // the first step is affordable; else the marked units stay behind (or
    // the visiting group steps out of its city) and the walk begins.
    void StartWalk(int32_t x, int32_t y, int32_t reserve);
    // The selected city's visiting group onto the entrance square (x, y):
    // on the map with the side on turn as owner, selected, the city given a
    // new empty visiting group. True when the walk may go on; false when it
    // ends here, spotting something on a free square (2, merging with the
    // join target when given) or on the stop square (3).
    bool StepOutOfCity(int32_t x, int32_t y, TGroup* joinTarget);
    // Arrival: face each other and wait for the encounter (an attack needs a
    // unit that can attack, else 3 is posted).
    void AttackGroupOnArrival(TGroup& target);
    void MeetGroupOnArrival(TGroup& target);
    // Arrival at a place's entrance: commands 10 (a city) or 12 (a
    // building) when every unit can pay the entry, else 3 is posted.
    void EnterLocationOnArrival(TLocation& location);
    // Command 11 for a city when some unit can attack (1 for another
    // place); else the result 3 is set at once.
    void AttackCityOnArrival(TLocation& location);
    // A map cast by the unit with that ID at the square (the caller has
    // checked that it may cast it there): the group faces the square and
    // holds the effect while it prepares; the costs are paid when the cast
    // animation ends, and the tick applies the effect. A spell ID without a
    // record casts nothing.
    void CastSpell(int32_t casterId, int32_t spellId, int16_t x, int16_t y, std::unique_ptr<TSpellEffect> effect);
    // The selected city of the owner when this is its visiting group and
    // holds units, else null.
    TCity* GetVisitedCity() const;
    bool IsCityVisitor() const { return GetVisitedCity() != nullptr; }
    // Turn requests, unless in an encounter or not packed.
    void FaceDirection(int32_t direction);
    void FaceSquare(int32_t x, int32_t y);
    // A group, not this one while packed, on the square or camped next to it.
    bool IsSquareTaken(int32_t x, int32_t y) const;
    bool IsInEncounter() const { return EncounterState || EncounterTargetState || InEncounter; }
    // The owner notes that a walk or act ended for lack of points.
    void NoteOutOfActionPoints() const;
    // The leader's walk or cast pictures held while the animation runs; at
    // its end the group stands idle at frame 0 and the units let them go.
    void LoadLeaderWalkSprites();
    void LoadLeaderCastSprites();
    void EndWalkAnimation();
    void EndCastAnimation();
    // After the scenario is read (the path buffer with it): a walking group
    // takes up its walk sprites again, and the step under way learns whether
    // it is paid, which the stream does not hold.
    void ResumeWalkAfterLoad();
    // Whether the step under way has been paid, from what the stream holds:
    // how far the group has come from the step's square (the slow moves
    // made), whether the step began at frame 2 (the walk's first step or one
    // after a turn) or went on from the last one's frame, and the frame it
    // shows now. Equal to the step-paid flag throughout a walk.
    bool StepPaidSoFar() const;

    // ---- camp ----
    // Each of the 8 neighbours can be stepped onto, has a static move cost of
    // at most 9 and no group on or near it.
    bool CanDeploy() const;
    // For another square: the square itself of static cost at most 9 and
    // free on the grid, and its neighbours but this group's square as above.
    bool CanDeployAt(int32_t x, int32_t y) const;
    // Commands 7 and 8: for a packed (deployed) group, 6 action points taken
    // one at a time over the units in turn, then the camp goes up (down);
    // refusals are posted to the owner (5 no room, 3 too few points). Unless
    // refused, the group grid is refreshed (also when there is no camp to put
    // up or take down): a camp covers the squares around it.
    void Deploy();
    void Pack();

    // ---- membership and owner ----
    // The unit joins: with register it enters the scenario's unit pool
    // (with a new ID when asked), its owner becomes the group, it takes the
    // first empty slot, with tellAI the owner's computer player learns of
    // it; then hero first and a camp style. Raises "Maximum number of units
    // in group reached." when full. A private copy registers and tells
    // nothing.
    void AddUnit(TUnit* unit, bool registerUnit, bool newId, bool tellAI);
    // The slot's unit leaves (its owner none; with removeFromPool deleted
    // from the pool; with tellAI dropped by the computer player with its
    // tasks); the slots close up, hero first, a camp style.
    void RemoveUnit(int32_t slot, bool removeFromPool, bool tellAI);
    // Nothing for a unit not in the group.
    void RemoveUnitByPointer(TUnit* unit, bool removeFromPool, bool tellAI);
    // Every slot from the last, each unit deleted from the pool.
    void RemoveAllUnits(bool tellAI);
    // While a split is pending: the marked units form a new group on this
    // square (same owner, facing and camp), this group leaves packed with a
    // new camp style, and the group grid shows both. "TGroup::Split -
    // Unknown error!" when the scenario cannot take the new group. A private
    // copy does not split.
    void Split();
    // Nothing beyond three units together; otherwise this group takes the
    // other's units first, its facing and camp, and the scenario deletes the
    // other.
    void Merge(TGroup& other);
    // The units move from the old side's computer player to the new one's.
    void SetOwner(uint8_t owner);

    // ---- queries (effective values; sums and extremes in 32 bits) ----
    // The units that move off: those without a stay mark while a split is
    // pending, else all.
    bool IsMoving(int32_t slot) const;
    // 1 when the moving units and the other group's are more than 3, else 2
    // when both bring a hero, else 0.
    int32_t CanJoin(const TGroup& other) const;
    // 1 when full, else 2 when the group has a hero and the unit is one, else 0.
    int32_t CanAcceptUnit(const TUnit& unit) const;
    // The smallest ACTIONPOINTS of the units without a stay mark; -1 for none.
    int32_t GetActionPoints() const;
    // The action points pay the cheapest step from the group's square to a
    // neighbour on the map (255 when there is none) for its side.
    bool CanStepAnywhere() const;
    bool HasMovingHero() const;
    bool IsAllDead() const;
    bool CanAnyAttack() const;
    // Every living unit has the game-wide flee cost in action points.
    bool CanFlee() const;
    void PayFleeCost();
    // Every unit can pay (TUnit::CanEnter), and pays, entering the place.
    bool CanAllEnter(const TMapObject& location) const;
    void PayEntryCost(const TMapObject& location);
    // The owner's turn begins for every unit (rested while deployed).
    void NewTurn();
    // The largest SIGHT, at least 2.
    int32_t GetSight() const;
    // The smallest HITPOINTS and MORALE (INT32_MAX for an empty group).
    int32_t GetMinHitPoints() const;
    int32_t GetMinMorale() const;
    // The hit-point maximum of the first unit with the fewest hit points (0 for none).
    int32_t GetWeakestMaxHitPoints() const;
    int32_t GetTotalActionPoints() const;
    int32_t GetTotalHitPoints() const;
    int32_t GetTotalMana() const;
    int32_t GetTotalAttack() const;
    int32_t GetTotalDefence() const;
    int32_t GetTotalMaxHitPoints() const;
    int32_t GetTotalKnownSpells() const;
    // The largest MORALE, LEVEL and SIGHT (0 for an empty group).
    int16_t GetMaxMorale() const;
    int16_t GetMaxLevel() const;
    int16_t GetMaxSight() const;
    // Sums over the own units (those that can attack, for the available
    // forms) of their best expected damage against a unit of the other.
    int32_t GetExpectedAttackDamage(const TGroup& other) const;
    int32_t GetAvailableAttackDamage(const TGroup& other) const;
    int32_t GetExpectedCounterAttackDamage(const TGroup& other) const;
    int32_t GetAvailableCounterAttackDamage(const TGroup& other) const;
    // Over the units without a stay mark (the gauges): the smallest
    // action-point maximum (-1 for none), and sums.
    int32_t GetMovingActionPointsMax() const;
    int32_t GetMovingHitPoints() const;
    int32_t GetMovingHitPointsMax() const;
    int32_t GetMovingMana() const;
    int32_t GetMovingManaMax() const;

    // The scenario's player at the owner index; null for 255, an index
    // beyond the players or no scenario.
    TPlayer* GetPlayer() const;

    // ---- look ----
    // The marker of the owner's colour (owners above 4 take owner 0's).
    Gfx::TSprite* GetMarkerSprite() const;
    bool IsSpread() const { return DeployState == dsDeploying || DeployState == dsDeployed; }

    // ---- walking and dying ----
    // The per-update step: wounds age, the label, the camp and idle
    // animations, and every 5th update (every step delay while stepping) the
    // phase and the animation: turning, stepping and paying, arrival,
    // casting and dying; then the face-to-face start of an encounter.
    void Update() override;
    // Step delay and pixels per step from the movement speed option; a
    // group the viewing side sees at neither end of the step crosses it in
    // one update.
    void SetMoveSpeed();
    // The order to die (phase 5) when any unit is dead; whether any is.
    bool MarkDying();
    // Stop at the next square centre, unless in an encounter.
    void StopMoving();
    // A turn by one step either way or none (presentation randomness),
    // unless in an encounter or not packed.
    void IdleTurn();
    // A random start frame for a looping idle animation.
    void RandomizeIdleFrame();
    // Moving or acting within 40 pixels of a camp.
    bool IsHiddenByCamp() const;
    // Every other side that sees the group's square learns of each unit.
    void NotifyObservers();
    // Every other side learns of each unit entering the city (no sight test).
    void AnnounceCityVisit(const TCity& city);
    // The owner's sight (and its allies') recomputed; nothing for a private
    // copy.
    void UpdateOwnerSight();
    void AgeUnitWounds();

    // ---- conversations ----
    // The owner's conversations of the kind for every script area holding
    // the group's square are queued; whether any matched.
    bool CheckAreaEvents(int32_t kind);
    // The player's conversations of the kind for the leader's ID, then for
    // each other unit's, are queued.
    void TriggerUnitConversations(int32_t playerIndex, int32_t kind);
    // Some unit's ID is the object of an active conversation of the player
    // and kind.
    bool HasConversationFor(int32_t playerIndex, int32_t kind) const;

    // ---- occupancy ----
    // Writes the group into the scenario's group grid: the 3 x 3 squares
    // around its square while deploying or deployed, else its own square;
    // squares off the map are skipped.
    void MarkOccupancy();
    void MarkGridSquare(int32_t x, int32_t y);
    // The grid holds a group there other than this one while it is packed.
    bool IsGridTakenByOther(int32_t x, int32_t y) const;
    // The grid square holds no group, or one of this group's owner or of an
    // ally; false off the map.
    bool IsGridFriendlyOrFree(int32_t x, int32_t y) const;

    // ---- fields ----
    uint8_t Direction = 0;
    uint8_t Owner = kNoOwner;
    TUnit* Units[kGroupSlots] = {};
    uint8_t StayMarks[kGroupSlots] = {};
    int32_t FrameCounter = 0;
    int16_t StepDelay = 1;
    int16_t PixelsPerStep = 4;
    int8_t Frame = 0;
    uint8_t Phase = gpNone;
    uint8_t AnimState = gasIdle;
    uint8_t TurnTarget = 0;
    uint8_t FinalDirection = 0;
    int16_t WalkStartX = 0, WalkStartY = 0;
    int16_t StepFromX = 0, StepFromY = 0;
    int16_t StepToX = 0, StepToY = 0;
    int16_t WalkTargetX = 0, WalkTargetY = 0;
    int16_t PathIndex = 0;
    TGroup* TargetGroup = nullptr;
    TMapObject* TargetLocation = nullptr;
    uint8_t MergeOnArrival = 0;
    uint8_t ArrivalAction = gaaNone;
    uint8_t EncounterState = 0;
    uint8_t EncounterTargetState = 0;
    uint8_t InEncounter = 0;
    int32_t ActionPointReserve = 0;
    int32_t DeployState = dsPacked;
    int32_t DeployStyle = 0;
    int32_t CastVolume = 0;
    int32_t CasterPixelX = 0, CasterPixelY = 0;
    int32_t TargetPixelX = 0, TargetPixelY = 0;
    int32_t CasterID = 0;
    uint8_t Seen = 0;
    uint8_t StopPending = 0;
    uint8_t StopSquareSet = 0;
    uint8_t PendingSpotted = 0;
    uint8_t PendingAreaEvent = 0;
    int16_t StopSquareX = 0, StopSquareY = 0;
    uint8_t StepPaid = 0;
    // A map spell being prepared or cast; the scenario takes it when the
    // cast animation ends.
    std::unique_ptr<TSpellEffect> Spell;

private:
    void RebuildName();
    void UpdateCamp();
    void UpdateIdle();
    void UpdatePhase();
    void UpdateSpellPreparation();
    void PlayDeathSounds();
    void UpdateAnimation();
    void TurnStep();
    void Step();
    void PayStep();
    void Arrive();
    void CastStep();
    void DieStep();
    void UpdateEncounter();
    // The next step's cost is within the points above the reserve.
    bool StepAffordable() const;
    void EndIdleOrWalk();
    void StopForPoints();
    void ResetState();
    bool CampSquareFits(int32_t x, int32_t y) const;
    // False when the units hold fewer than 6 action points together.
    bool PayCampCost();
    void Post(int32_t result) const;
    // The opening of the move orders; false when the order ends there. The
    // city the group is the visiting group of, else null.
    bool OpenMoveOrder(bool recompute, TCity*& city);
    // The path from the city's nearest entrance to (x, y); posts 7 and gives
    // false when there is none. first: (x, y) is that entrance.
    bool FindExitPath(int32_t x, int32_t y, bool& first);
    // To (x, y), out of the city when given, then the arrival action; at
    // once when the group is there already.
    void GoAndAct(TCity* city, int32_t x, int32_t y, int32_t reserve);
    // The arrival action on the target group or place (1 posted for none).
    void ActOnArrival();
    // One notification of the kind per unit to every side but the owner's
    // (with seenOnly, to those seeing the group's square).
    void NotifyOthers(int32_t kind, int32_t extra, bool seenOnly);
    template <class Value>
    int32_t Sum(Value value, bool movingOnly = false) const;
    template <class Value>
    int32_t Smallest(Value value, int32_t none, bool movingOnly = false) const;
    template <class Value>
    int16_t Largest(Value value) const;
    template <class Damage>
    int32_t DamageAgainst(const TGroup& other, bool attackersOnly, Damage damage) const;
    void DrawWoundNumbers(IDirectDrawSurface7* surface, int32_t x, int32_t y, const RECT& clip) const;
    void DrawMarker(const TDrawTarget& target, int32_t viewX, const RECT& clip, int32_t viewY) const;
    // Corners and badge inside the bounds as placed on the target.
    void DrawCorners(const TDrawTarget& target, const RECT& bounds, const RECT& clip) const;
    void DrawBadge(const TDrawTarget& target, const RECT& bounds, const RECT& clip) const;
    // The bounds moved onto the surface, and the badge column's width.
    RECT SurfaceBounds(int32_t viewX, const RECT& clip, int32_t viewY) const;
    int32_t BadgeWidth() const;

    bool privateCopy_ = false;
};

}  // namespace GameData
