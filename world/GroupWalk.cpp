// A group's per-update step: its camp and idle animations, turning, walking
// from square to square along the path buffer and paying for each step,
// stopping when something is spotted or the points run out, acting on
// arrival, finishing a cast, dying, and the face-to-face start of a fight or
// a meeting.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "world/City.h"
#include "world/Cosmetic.h"
#include "world/Decorations.h"
#include "world/GameSettings.h"
#include "world/GameWide.h"
#include "world/Group.h"
#include "world/Scenario.h"
#include "world/Sounds.h"

namespace GameData {

namespace {


// A frame modulus: a missing sprite and a length of 0 or less count as 1;
// the group's frame is 8 bits, so a longer animation counts as 127 frames
// (a frame that wrapped would never reach the end of a fall or a camp).
int32_t AnimationLength(const Gfx::TSprite* sprite) {
    return sprite ? std::clamp(sprite->GetAnimationLength(), 1, 127) : 1;
}

// A seen group's step moves this far each time.
constexpr int32_t kSlowStepPixels = 4;

// The remainder of a negative number is negative or zero in C++, so kDirections is added and the
// remainder taken again; -1 becomes kDirections - 1, and the result is always a valid direction.
int32_t Wrap8(int32_t direction) { return ((direction % kDirections) + kDirections) % kDirections; }

bool OnSquareCentre(int32_t x, int32_t y) { return x % kSquareSize == kSquareSize / 2 && y % kSquareSize == kSquareSize / 2; }

const char* RelationLabel(uint8_t relation) {
    switch (relation) {
        case prEnemy: return "Enemy group";
        case prSelf: return "Your group";
        case prNeutral: return "Neutral group";
        case prAllied: return "Friendly group";
        default: return "Group";
    }
}

}  // namespace

// Reads StepFromX to StepToY, so those must be set before the call. It runs again for each step,
// which lets a group change pace as it passes in or out of the viewer's sight.
void TGroup::SetMoveSpeed() {
    static constexpr int32_t kSpeedPercent[] = {240, 180, 133, 66, 0};
    PixelsPerStep = kSlowStepPixels;
    const int32_t option = std::clamp(GameSettings.MovementSpeed, 0, 4);
    // Base rounds 2.67 to 3, so options 0 to 4 give delays of 7, 5, 4, 2 and, from a computed 0, 1
    // update per move.
    const int32_t base = int32_t(std::floor(4.0 * 2.0 / 3.0 + 0.5));
    int32_t delay = std::max(1, int32_t(std::floor(base * kSpeedPercent[option] / 100.0 + 0.5)));
    if (Scenario && Owner != kNoOwner) {
        const TPlayer* viewer = Scenario->ViewingPlayer;
        // A step by someone else's group between two squares the viewer does not see is done in a
        // single move of a whole square. One visible end is enough to keep the slow walk.
        if (viewer && viewer != GetPlayer() && !viewer->IsSquareVisible(StepFromX, StepFromY) &&
            !viewer->IsSquareVisible(StepToX, StepToY)) {
            delay = 1;
            PixelsPerStep = kSquareSize;
        }
    }
    StepDelay = int16_t(std::max(1, delay));
}

// Tests the step held in StepFromX to StepToY and pays nothing. Points equal to the cost plus the
// reserve are enough: with 10 points and a reserve of 3, a cost of 7 passes and 8 does not.
bool TGroup::StepAffordable() const {
    const int32_t cost = Scenario->StepCostForPlayer(StepFromX, StepFromY, StepToX, StepToY, GetPlayer());
    return cost <= GetActionPoints() - ActionPointReserve;
}

// An idle turn only goes back to idle; every other state is closed through EndWalkAnimation.
void TGroup::EndIdleOrWalk() {
    if (AnimState == gasIdleTurn)
        AnimState = gasIdle;
    else
        EndWalkAnimation();
}

// Called with the group on a square centre, since the move range is computed from the square it
// stands on. The result is posted last, after the group's own state is settled.
void TGroup::StopForPoints() {
    NoteOutOfActionPoints();
    EndWalkAnimation();
    Scenario->ComputeMoveRange(SquareX(), SquareY(), *this);
    Post(crNoActionPoints);
}

// Gives a relation label, a line break and the unit names, such as "Enemy group:" above "A, B".
// The relation is the viewer's towards the owner; without a viewer the plain "Group" label is
// used.
void TGroup::RebuildName() {
    const TPlayer* viewer = Scenario->ViewingPlayer;
    AnsiString name = RelationLabel(viewer ? viewer->GetRelation(GetPlayer()) : uint8_t(prNone));
    name += ":\n";
    bool first = true;
    for (const TUnit* unit : Units) {
        if (!unit) continue;
        if (!first) name += ", ";
        name += unit->GetDisplayName();
        first = false;
    }
    Name = name;
}

// The Scenario test here covers the helpers below, several of which use Scenario without testing
// it. Camp and idle frames count updates by themselves, while phase and animation move on only at
// a step tick.
void TGroup::Update() {
    if (Selected) RedrawFlag = 1;
    if (!Scenario) return;
    AgeUnitWounds();
    RebuildName();
    // A counter from a record may stand at its largest value: it wraps.
    FrameCounter = int32_t(uint32_t(FrameCounter) + 1u);
    UpdateCamp();
    UpdateIdle();
    // While stepping the tick comes every StepDelay updates, otherwise every fifth. The lower
    // bound of 1 prevents a remainder by zero.
    const bool stepTick = AnimState == gasStepping ? FrameCounter % std::max<int32_t>(1, StepDelay) == 0
                                                   : FrameCounter % 5 == 0;
    if (stepTick) {
        // The phase goes before the animation so that an order takes effect in the same tick: a
        // path order that sets gasStepping makes its first move at once, and a stop order is seen
        // on the square centre before the next move leaves it.
        UpdatePhase();
        UpdateAnimation();
    }
    UpdateEncounter();
}

// Pitching the camp plays the frames upwards and packing plays them downwards, one every sixth
// update; a standing camp loops at half that pace. crDone is posted once, on the change to the
// settled state.
void TGroup::UpdateCamp() {
    if (DeployState == dsDeploying) {
        if (FrameCounter % 6 != 0) return;
        ++Frame;
        // The change comes on reaching the last frame: with 8 frames, Frame 7 is set back to 0 and
        // the camp counts as deployed. A length of 1 finishes at the first tick.
        if (Frame >= AnimationLength(GetSprite()) - 1) {
            Frame = 0;
            DeployState = dsDeployed;
            Post(crDone);
        }
    } else if (DeployState == dsPacking) {
        if (FrameCounter % 6 != 0) return;
        if (--Frame <= 0) {
            Frame = 0;
            DeployState = dsPacked;
            Post(crDone);
        }
    } else if (DeployState == dsDeployed && FrameCounter % 12 == 0) {
        Frame = int8_t((Frame + 1) % AnimationLength(GetSprite()));
    }
}

// Runs only for a packed group with no order, no encounter and no fight in progress, so it never
// overwrites the frame of a walk, cast or camp.
void TGroup::UpdateIdle() {
    if (DeployState != dsPacked || AnimState != gasIdle || Phase != gpNone || IsInEncounter() ||
        Scenario->FightInProgress)
        return;
    const TUnit* leader = GetLeader();
    const TUnitPrototype* prototype = leader ? leader->Prototype : nullptr;
    const int32_t mode = prototype ? prototype->IdleMode : 0;
    const int32_t delay = prototype ? std::max<int32_t>(1, prototype->IdleFrameDelay) : 1;
    const int32_t length = AnimationLength(GetSprite());
    if (mode == 0) {
        Frame = 0;
    } else if (mode == 1) {
        if (FrameCounter % delay == 0) Frame = int8_t((Frame + 1) % length);
    } else if (mode == 2) {
        // Mode 2 rests on frame 0 and rolls one chance in 50 at each delay tick. Once started, a
        // nonzero frame keeps it going without a roll until it wraps to 0.
        if (FrameCounter % delay == 0 && (Frame != 0 || CosmeticRandom() % 50 == 0))
            Frame = int8_t((Frame + 1) % length);
    }
    // One remainder of 70 is accepted, at every tenth update, so turns on the spot stay rare.
    if (FrameCounter % 10 == 0 && CosmeticRandom() % 70 == 14) IdleTurn();
}

// Phase is the order waiting to be carried out, AnimState the animation now running. An order that
// needs a square centre stays in Phase until the group is ready, then is cleared as it is turned
// into an animation.
void TGroup::UpdatePhase() {
    // In the turning states the group stands on a square centre; a step counts only when its
    // pixels are exactly there. Casting and dying are not ready, so stop, turn and path orders
    // wait for them to end.
    const bool ready = AnimState == gasIdle || AnimState == gasTurning || AnimState == gasTurningBeforeFirstStep ||
                       AnimState == gasTurningBetweenSteps || AnimState == gasIdleTurn ||
                       (AnimState == gasStepping && OnSquareCentre(X, Y));
    switch (Phase) {
        case gpStop:
            // The stop stays pending while the square is taken, so the walk carries on and the
            // test is repeated at later ticks.
            if (!ready || IsSquareTaken(SquareX(), SquareY())) return;
            Phase = gpNone;
            if (AnimState == gasIdleTurn) {
                AnimState = gasIdle;
            } else {
                EndWalkAnimation();
                Scenario->ComputeMoveRange(SquareX(), SquareY(), *this);
            }
            Post(crDone);
            return;
        case gpTurn:
        case gpIdleTurn:
            if (!ready) return;
            if (Direction != FinalDirection) {
                AnimState = Phase == gpTurn ? gasTurning : gasIdleTurn;
                TurnTarget = FinalDirection;
            } else {
                EndIdleOrWalk();
            }
            Phase = gpNone;
            return;
        case gpFollowPath:
            if (!ready) return;
            Phase = gpNone;
            if (SquareX() == WalkTargetX && SquareY() == WalkTargetY) {
                EndIdleOrWalk();
                Post(crDone);
                return;
            }
            // Checked before Path is read; an index outside the buffer ends the order with
            // crCannotGo.
            if (PathIndex < 0 || PathIndex >= kPathBufferLength) {
                EndIdleOrWalk();
                Post(crCannotGo);
                return;
            }
            // Starting at frame 2 makes a slow step pay on its very first move, because Step
            // charges when it shows that frame. StepPaidSoFar depends on this too.
            Frame = 2;
            StepFromX = int16_t(SquareX());
            StepFromY = int16_t(SquareY());
            StepToX = Scenario->Paths.Path[PathIndex].x;
            StepToY = Scenario->Paths.Path[PathIndex].y;
            StepPaid = 0;
            SetMoveSpeed();
            TurnTarget = uint8_t(GetStepDirection(StepFromX, StepFromY, StepToX, StepToY));
            // When a turn is needed, the points are checked only after it, in TurnStep, so a group
            // that cannot pay still turns towards the square first.
            if (TurnTarget != Direction) {
                AnimState = gasTurningBeforeFirstStep;
            } else if (!StepAffordable()) {
                NoteOutOfActionPoints();
                EndIdleOrWalk();
                Post(crNoActionPoints);
            } else {
                AnimState = gasStepping;
            }
            return;
        case gpPrepareSpell:
            UpdateSpellPreparation();
            return;
        // Unlike the orders above, dying does not wait for a square centre: it breaks off whatever
        // animation is running.
        case gpDie:
            Phase = gpNone;
            AnimState = gasDying;
            Frame = 0;
            PlayDeathSounds();
            return;
        default:
            return;
    }
}

// Takes ownership of the effect; with an unknown spell or no effect it returns with the group
// unchanged. Nothing is charged here: points and mana are taken in CastStep, after the animation.
void TGroup::CastSpell(int32_t casterId, int32_t spellId, int16_t x, int16_t y,
                       std::unique_ptr<TSpellEffect> effect) {
    const TSpellPrototype* prototype = FindSpellPrototype(spellId);
    if (!prototype || !effect) return;
    // The walk target doubles as the spell's target square, which UpdateSpellPreparation reads to
    // choose the facing.
    WalkTargetX = x;
    WalkTargetY = y;
    Phase = gpPrepareSpell;
    LoadLeaderCastSprites();
    CastVolume = GameSettings.SFXVolume;
    CasterPixelX = X;
    CasterPixelY = Y;
    TargetPixelX = int32_t(x) * kSquareSize + kSquareSize / 2;
    TargetPixelY = int32_t(y) * kSquareSize + kSquareSize / 2;
    CasterID = casterId;
    effect->SpellId = int32_t(spellId);
    effect->GroupId = ID;
    effect->CasterId = uint32_t(casterId);
    effect->TargetX = x;
    effect->TargetY = y;
    Spell = std::move(effect);
    // Started last, once the effect carries its ids and target. UpdateSpellPreparation then polls
    // IsPreparing at each step tick and leaves the phase unchanged until it is over.
    Spell->Prepare(*prototype, CastVolume, CasterPixelX, CasterPixelY, TargetPixelX, TargetPixelY);
}

void TGroup::UpdateSpellPreparation() {
    if (!Spell) {
        Phase = gpNone;
        Post(crDone);
        return;
    }
    if (Spell->IsPreparing()) return;
    Frame = 0;
    Phase = gpNone;
    // A spell whose preparation failed here is cast all the same (the
    // effect then shows nothing and applies at its first frame): whether a
    // machine could read the spell's sprites must not change the world.
    const int32_t x = SquareX(), y = SquareY();
    // A target on the group's own square gives no direction to turn to, so the cast starts with
    // the present facing.
    if (x == WalkTargetX && y == WalkTargetY) {
        AnimState = gasCasting;
        return;
    }
    TurnTarget = uint8_t(GetDirectionTowards(x, y, WalkTargetX, WalkTargetY));
    AnimState = TurnTarget == Direction ? gasCasting : gasTurningToSpellTarget;
}

// Must run before DieStep, which removes dead units from the group and with them the prototypes
// that hold the sounds. Nothing is heard if the viewer cannot see the group.
void TGroup::PlayDeathSounds() {
    const TPlayer* viewer = Scenario->ViewingPlayer;
    if (!viewer || !viewer->IsObjectVisible(this)) return;
    for (const TUnit* unit : Units)
        if (unit && unit->IsDead() && unit->Prototype)
            for (TAudioStream* sound : {unit->Prototype->DeathSound1, unit->Prototype->DeathSound2})
                PlaySample(sound, GameSettings.SFXVolume);
}

void TGroup::UpdateAnimation() {
    switch (AnimState) {
        case gasTurning:
        case gasTurningBeforeFirstStep:
        case gasTurningBetweenSteps:
        case gasTurningToSpellTarget:
        case gasIdleTurn:
            TurnStep();
            return;
        case gasStepping:
            Step();
            return;
        case gasCasting:
            CastStep();
            return;
        case gasDying:
            DieStep();
            return;
        default:
            return;
    }
}

void TGroup::TurnStep() {
    // The distances to the target going up and going down. The shorter way wins and a tie goes up:
    // with 8 directions, from 1 to 6 is 5 up or 3 down, so the group turns through 0 and 7 to 6.
    const int32_t f = Wrap8(TurnTarget - Direction), b = Wrap8(Direction - TurnTarget);
    if (f != 0) Direction = uint8_t(Wrap8(Direction + (f > b ? -1 : 1)));
    // One direction is turned per tick; the tick that reaches the target also starts what the turn
    // was for.
    if (Direction != TurnTarget) return;
    switch (AnimState) {
        case gasTurning:
            EndWalkAnimation();
            return;
        case gasIdleTurn:
            AnimState = gasIdle;
            return;
        case gasTurningToSpellTarget:
            AnimState = gasCasting;
            return;
        default:
            // Both turns that lead into a step end here. Frame 2 makes the step pay on its first
            // move, and the points are checked now that the group faces its way.
            Frame = 2;
            if (StepAffordable())
                AnimState = gasStepping;
            else
                StopForPoints();
            return;
    }
}

// Each axis moves towards the goal by at most PixelsPerStep, so a diagonal step takes as many
// moves as a straight one.
void TGroup::Step() {
    const int32_t goalX = StepToX * kSquareSize + kSquareSize / 2, goalY = StepToY * kSquareSize + kSquareSize / 2;
    auto toward = [&](int32_t from, int32_t goal) {
        const int32_t d = goal - from;
        // A fast step lands on the goal whatever the distance left.
        const int32_t step = std::min<int32_t>(PixelsPerStep, std::abs(d));
        return from + (d > 0 ? step : d < 0 ? -step : 0);
    };
    const int16_t x = int16_t(toward(X, goalX)), y = int16_t(toward(Y, goalY));
    // A group listed among the map objects is moved through the scenario by its index; one that is
    // not listed has its position written directly.
    const int32_t index = Scenario->IndexOfMapObject(this);
    if (index >= 0) {
        Scenario->MoveMapObject(index, x, y);
    } else {
        X = x;
        Y = y;
    }
    // The frame is tested before it advances. StepPaid stops a short animation that comes round to
    // frame 2 again from charging twice.
    if (PixelsPerStep == kSlowStepPixels && Frame == 2 && !StepPaid) PayStep();
    Frame = int8_t((Frame + 1) % AnimationLength(GetSprite()));
    if (X == goalX && Y == goalY) Arrive();
}

// Each unit pays the full cost of the step; it is not shared out among them.
void TGroup::PayStep() {
    const int32_t cost = Scenario->StepCostForPlayer(StepFromX, StepFromY, StepToX, StepToY, GetPlayer());
    for (TUnit* unit : Units)
        if (unit) unit->AddActionPoints(-cost);
    StepPaid = 1;
}

// Works out from position and frame whether the step under way has already been charged, for a
// group whose flag has to be restored.
bool TGroup::StepPaidSoFar() const {
    if (AnimState != gasStepping || !Scenario) return false;
    // A fast step lands in one move, so a group between squares moves slowly.
    const int32_t fromX = StepFromX * kSquareSize + kSquareSize / 2, fromY = StepFromY * kSquareSize + kSquareSize / 2;
    // Rounds up to whole moves along the longer axis: 12 pixels are 3 moves, and 10 pixels also
    // count as 3.
    const int32_t moves = (std::max(std::abs(X - fromX), std::abs(Y - fromY)) + kSlowStepPixels - 1) / kSlowStepPixels;
    if (moves == 0) return false;
    const int32_t direction = GetStepDirection(StepFromX, StepFromY, StepToX, StepToY);
    // A step is fresh if it is the first of the walk or follows a turn, as both set Frame to 2
    // before moving.
    bool fresh = StepFromX == WalkStartX && StepFromY == WalkStartY;
    if (!fresh) {
        // Path[PathIndex] is the square being entered and the entry before it the one being left,
        // so two back is the square before that. Below index 0 it is the start of the walk.
        const int32_t before = PathIndex - 2;
        const int32_t lastX = before >= 0 ? Scenario->Paths.Path[before].x : WalkStartX;
        const int32_t lastY = before >= 0 ? Scenario->Paths.Path[before].y : WalkStartY;
        fresh = GetStepDirection(lastX, lastY, StepFromX, StepFromY) != direction;
    }
    // A fresh step showed frame 2 on its first move.
    if (fresh) return true;
    // Otherwise the moves showed the frames before the present one.
    const int32_t n = AnimationLength(GetSprite());
    // With one or two frames the loop never shows frame 2, so the charge waits for Arrive.
    if (n <= 2) return false;
    // Frame 2 was last shown this many moves ago, less one.
    const int32_t back = ((Frame - 3) % n + n) % n;
    return back < moves;
}

// The walk sprites are loaded first because StepPaidSoFar measures the length of the group's
// current animation.
void TGroup::ResumeWalkAfterLoad() {
    const bool walking = Phase == gpFollowPath || AnimState == gasTurningBeforeFirstStep ||
                         AnimState == gasTurningBetweenSteps || AnimState == gasStepping;
    if (walking) LoadLeaderWalkSprites();
    StepPaid = StepPaidSoFar();
}

void TGroup::Arrive() {
    // A fast step pays here; so does one whose walk animation is too short
    // ever to show frame 2. Then the step is over: the flag is set only
    // while a step is under way, as a read stream finds it.
    if (!StepPaid) PayStep();
    StepPaid = 0;
    // Sight is refreshed before the owner's Spotted flag is read below, so the decision to stop is
    // made with the sight from the new square.
    UpdateOwnerSight();
    NotifyObservers();
    const int32_t x = SquareX(), y = SquareY();
    const TPlayer* owner = GetPlayer();
    // Entering an area queues its conversations (also where the walk goes
    // on over a taken square).
    const bool area = CheckAreaEvents(cotAreaEntered) || (StopPending && PendingAreaEvent);
    // A stop put off on an earlier, taken square keeps its reason and counts again here.
    const bool spotted = (owner && owner->Spotted) || (StopPending && PendingSpotted);
    const bool taken = IsSquareTaken(x, y);
    const bool onTarget = x == WalkTargetX && y == WalkTargetY;
    if ((area || spotted) && taken) {
        // Never stop on a square another group holds: the stop waits for the
        // next free one.
        StopPending = 1;
        // After noting the delayed stop, control falls through to the checks below, so the walk
        // can still end at its stop square, its target or the end of the path.
        PendingSpotted = spotted;
        PendingAreaEvent = area;
    } else if (area || spotted) {
        EndWalkAnimation();
        // A stop on the target square still carries out a merge, but not ActOnArrival.
        if (onTarget && MergeOnArrival && TargetGroup) Merge(*TargetGroup);
        Scenario->ComputeMoveRange(x, y, *this);
        // Being spotted takes precedence when an area conversation was raised on the same square.
        Post(spotted ? crSpotted : crConversationStop);
        return;
    }
    // The stop square ends the walk as if the points had run out, without asking whether the next
    // step could be paid.
    if (StopSquareSet && x == StopSquareX && y == StopSquareY) {
        StopForPoints();
        return;
    }
    if (onTarget) {
        EndWalkAnimation();
        Scenario->ComputeMoveRange(x, y, *this);
        if (MergeOnArrival) {
            if (TargetGroup) Merge(*TargetGroup);
            Post(StopPending ? crSpotted : crDone);
        } else {
            ActOnArrival();
        }
        return;
    }
    // A square on the way: the next step, unless the path ends here.
    if (PathIndex + 1 >= kPathBufferLength) {
        EndWalkAnimation();
        Scenario->ComputeMoveRange(x, y, *this);
        Post(crCannotGo);
        return;
    }
    // Frame is left alone, so on a straight path the walk animation runs on from one step into the
    // next.
    ++PathIndex;
    StepFromX = int16_t(x);
    StepFromY = int16_t(y);
    StepToX = Scenario->Paths.Path[PathIndex].x;
    StepToY = Scenario->Paths.Path[PathIndex].y;
    StepPaid = 0;
    SetMoveSpeed();
    TurnTarget = uint8_t(GetStepDirection(StepFromX, StepFromY, StepToX, StepToY));
    if (TurnTarget != Direction) AnimState = gasTurningBetweenSteps;
    // Comes after the turn is set and overrides it: a group that cannot pay for the next step
    // stops here without turning.
    if (!StepAffordable()) StopForPoints();
}

// A deployed group shows no cast animation and releases the spell at the first tick. Otherwise the
// frames play through: with 6 frames starting at 0, the sixth tick releases it.
void TGroup::CastStep() {
    const int32_t n = AnimationLength(GetSprite());
    if (DeployState != dsDeployed) ++Frame;
    if (DeployState != dsDeployed && Frame < n) return;
    if (DeployState != dsDeployed) Frame = 0;
    EndCastAnimation();
    if (!Spell) return;
    // The caster is looked up again by its id. If it or the spell's prototype is not found,
    // nothing is charged, but the effect still goes to the scenario, which takes ownership.
    if (TUnit* caster = FindUnitById(int32_t(Spell->CasterId)))
        if (const TSpellPrototype* prototype = FindSpellPrototype(Spell->SpellId)) {
            caster->AddActionPoints(-prototype->ActionPointCost);
            caster->AddMana(-prototype->ManaCost);
        }
    Scenario->SetSpellEffect(std::move(Spell));
}

// Units other than the leader are replaced by corpses on the map as their falls end, while a dead
// leader stays in the group and is held on its last frame.
void TGroup::DieStep() {
    TUnit* leader = GetLeader();
    ++Frame;
    auto dyingLength = [](const TUnit* unit, int32_t direction) {
        return AnimationLength(unit->GetSprite(ussMapDeath, direction));
    };
    const bool leaderDead = leader && leader->IsDead();
    // The frame may pass a length it never equals: it falls once it has
    // reached it.
    const bool leaderDone = leaderDead && Frame >= dyingLength(leader, Direction);
    for (int32_t slot = kGroupSlots - 1; slot >= 0; --slot) {
        TUnit* unit = Units[slot];
        // Drawn afresh for each slot at each tick, so the direction, and the length tested with
        // it, can differ between ticks until the corpse is made.
        const int32_t d = CosmeticRandom() % kDirections;
        if (!unit || unit == leader) continue;
        // A finished fall of the leader turns all remaining units into corpses, whatever their own
        // state.
        if (!((unit->IsDead() && Frame >= dyingLength(unit, d)) || leaderDone)) continue;
        auto corpse = std::make_unique<TNaturalCorpse>(Scenario);
        const int32_t spriteId = unit->Prototype ? unit->Prototype->SpriteSets[ussMapDeath][d] : 0;
        // With CorpseRounds at 5 the lifetime is 3 to 6. With 1 the sum could reach -1, and the
        // lower bound of 0 keeps that apart from the -1 given to units killed by a script.
        const int32_t lifetime =
            unit->KilledByScript ? -1 : std::max(0, CosmeticRandom() % 4 + GameRule(Data2::CorpseRounds) - 2);
        // The corpse starts on the last frame of the fall, one less than the length, at the
        // group's pixel position.
        corpse->Init(spriteId, dyingLength(unit, d) - 1, lifetime, kCorpseLayer, X, Y);
        Scenario->QueueMapObject(corpse.release());
        RemoveUnit(slot, true, false);
    }
    // Looked up again because the loop has removed units.
    leader = GetLeader();
    bool othersDead = false;
    for (const TUnit* unit : Units)
        if (unit && unit != leader && unit->IsDead()) othersDead = true;
    const bool leaderDeadNow = leader && leader->IsDead();
    const int32_t length = leaderDeadNow ? dyingLength(leader, Direction) : 0;
    if (!othersDead && (!leaderDeadNow || Frame >= length)) {
        AnimState = gasIdle;
        Frame = 0;
    }
    // Must follow the reset above, which would otherwise show a dead leader at frame 0: with a
    // length of 10 and Frame at 10, it is held at 9.
    if (leaderDeadNow && Frame >= length) Frame = int8_t(length - 1);
}

// State 1 leads to a fight and state 2 to a meeting. Nothing happens until this group faces the
// target and the target faces back; a target that is not packed need not turn.
void TGroup::UpdateEncounter() {
    if ((EncounterState != 1 && EncounterState != 2) || !TargetGroup) return;
    TGroup& target = *TargetGroup;
    const int32_t x = SquareX(), y = SquareY(), tx = target.SquareX(), ty = target.SquareY();
    if (GetStepDirection(x, y, tx, ty) != Direction) return;
    if (target.DeployState == dsPacked && GetStepDirection(tx, ty, x, y) != target.Direction) return;
    TPlayer* player = GetPlayer();
    if (EncounterState == 1) {
        // Both states are cleared before the command is posted, so an encounter fires once. A
        // fight leaves InEncounter set on both groups, a meeting clears it.
        EncounterState = 0;
        target.EncounterTargetState = 0;
        InEncounter = 1;
        target.InEncounter = 1;
        if (player) player->PostCommand(false, TPlayerCommand(pckFightGroup, int32_t(target.ID)));
    } else {
        EncounterState = 0;
        target.EncounterTargetState = 0;
        InEncounter = 0;
        target.InEncounter = 0;
        if (player) {
            // The target's units raise the conversations, but for the player who owns the arriving
            // group.
            target.TriggerUnitConversations(Owner, cotGroupMet);
            player->PostCommand(false, TPlayerCommand(pckFollowUp, crDone));
        }
    }
}

// Only sets the order; the next step tick starts the animation and the sounds. Returns false, with
// the phase unchanged, if no unit is dead.
bool TGroup::MarkDying() {
    for (const TUnit* unit : Units)
        if (unit && unit->IsDead()) {
            Phase = gpDie;
            return true;
        }
    return false;
}

// Replaces any order still waiting in Phase; the group halts later, at the centre of a free
// square.
void TGroup::StopMoving() {
    if (!IsInEncounter()) Phase = gpStop;
}

void TGroup::IdleTurn() {
    if (IsInEncounter() || DeployState != dsPacked) return;
    Phase = gpIdleTurn;
    // The remainder less 1 is -1, 0 or 1, so the group turns one direction either way or stays as
    // it is. Wrapping is needed at both ends of the range.
    FinalDirection = uint8_t(Wrap8(Direction + CosmeticRandom() % 3 - 1));
}

void TGroup::RandomizeIdleFrame() {
    if (AnimState != gasIdle || DeployState != dsPacked || IsInEncounter()) return;
    const TUnit* leader = GetLeader();
    if (!leader || !leader->Prototype || leader->Prototype->IdleMode != 1 || leader->Prototype->IdleFrameDelay <= 0)
        return;
    const Gfx::TSprite* sprite = GetSprite();
    // Held to 127 to fit the 8-bit frame; a length of 0 or less skips the draw, which would
    // otherwise divide by zero.
    const int32_t length = sprite ? std::min(127, sprite->GetAnimationLength()) : 1;
    if (length > 0) Frame = int8_t(CosmeticRandom() % length);
}

// A group that stands or turns on the spot is never hidden, unless a path order is waiting.
bool TGroup::IsHiddenByCamp() const {
    const bool idle = AnimState == gasIdle || AnimState == gasTurning || AnimState == gasIdleTurn;
    if (idle && Phase != gpFollowPath) return false;
    for (const TMapObject* object : Scenario->MapObjects) {
        const auto* group = dynamic_cast<const TGroup*>(object);
        if (!group || group->DeployState != dsDeployed) continue;
        const int64_t dx = object->X - X, dy = object->Y - Y;
        // The limit is 40 pixels, squared to avoid a root. It is exclusive: offsets of 24 and 32
        // give exactly 1600 and do not hide the group.
        if (dx * dx + dy * dy < 1600) return true;
    }
    return false;
}

// Every player but the owner gets a separate notification for each unit, so a group of three sends
// three to each. With seenOnly, players who do not see the square are passed over.
void TGroup::NotifyOthers(int32_t kind, int32_t extra, bool seenOnly) {
    for (TPlayer* player : Scenario->Players) {
        if (player == GetPlayer() || (seenOnly && !player->IsSquareVisible(SquareX(), SquareY()))) continue;
        for (const TUnit* unit : Units)
            if (unit) {
                auto note = std::make_unique<TNotification>();
                note->Kind = kind;
                note->X = int16_t(SquareX());
                note->Y = int16_t(SquareY());
                note->UnitId = int32_t(unit->ID);
                note->Extra = extra;
                player->AddNotification(std::move(note));
            }
    }
}

void TGroup::NotifyObservers() { NotifyOthers(nkUnitsSeen, 0, true); }

// Goes to all other players, whether or not they see the square.
void TGroup::AnnounceCityVisit(const TCity& city) {
    if (Scenario) NotifyOthers(nkCityEntered, int32_t(city.ID), false);
}

void TGroup::UpdateOwnerSight() {
    // A private copy leaves the owner's sight untouched.
    if (Scenario && !privateCopy_) Scenario->RefreshSightOf(Owner);
}

void TGroup::AgeUnitWounds() {
    for (TUnit* unit : Units)
        if (unit) unit->AgeWounds();
}

}  // namespace GameData
