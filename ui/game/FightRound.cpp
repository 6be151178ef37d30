// The fight window's per-update round: the choosing phases, the pause, the
// spells one at a time, the melee pairing, walking, both sides' blows, the
// flinching and dying, and the end of the round.
#include <algorithm>

#include "engine/AThread/AThread.h"
#include "engine/DPFrame/Random.h"
#include "engine/DXApp/DXApp.h"
#include "engine/Data2/Data2.h"
#include "engine/Gfx/Residency.h"
#include "engine/Gfx/Sprite.h"
#include "engine/Gfx/SpriteList.h"
#include "rules/FightSpells.h"
#include "rules/Melee.h"
#include "rules/Spell.h"
#include "ui/game/FightWindow.h"
#include "ui/game/Game.h"
#include "ui/game/UnitCard.h"
#include "world/Cosmetic.h"
#include "world/GameSettings.h"
#include "world/GameWide.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Unit.h"

namespace Main {

using GameData::TFightCommand;
using GameData::TGroup;
using GameData::TUnit;
using GameData::kFightSlots;
using GameData::kFirstDefenderSlot;

namespace {

// A missing sprite counts as 0 frames, which lets the animations below end at once and not wait
// for a frame that can't come.
int32_t FrameCountOf(const Gfx::TSprite* sprite) { return sprite ? std::max(0, sprite->GetAnimationLength()) : 0; }

// Rounds down for negative positions too: -1 lies in cell -1, where plain division would put it in
// cell 0.
int32_t CellOf(int32_t p) { return p >= 0 ? p / kCellSize : -((-p + kCellSize - 1) / kCellSize); }
// The remainder is lifted above 0 before the comparison, so centres are also recognised at
// negative positions.
bool AtCentre(int32_t p) { return ((p % kCellSize) + kCellSize) % kCellSize == 32; }
int32_t EffectsVolume() { return GameData::GameSettings.SFXVolume; }
// Every n-th update of the phase frame counter (n below 1 counts as 1).
bool Every(uint32_t counter, int32_t n) { return counter % static_cast<uint32_t>(std::max(1, n)) == 0; }

TAudioStream* PreloadedSound(int32_t index) {
    if (!Data2::GlobalData || index < 0 || index >= Data2::kPreloadedSoundCount) return nullptr;
    return Data2::GlobalData->PreloadedSounds[index];
}

}  // namespace

// Update raises PhaseFrame after the phase has run, so a phase entered from there sees 1 in its
// first update, not 0. Clearing Automatic makes the choice hold for one side's choosing phase
// only.
void TFightDialog::NextPhase() {
    Automatic = 0;
    PhaseFrame = 0;
    ++Phase;
    UpdateButtons();
}

void TFightDialog::RefreshCards() {
    const bool choosing = Phase == 0 || Phase == 1;
    for (int32_t slot = 0; slot < kFightSlots; ++slot) {
        TUnitInfoControl* card = Cards[slot];
        // Cards are highlighted only while a side is choosing, for the slot under the mouse and
        // the selected one.
        card->Highlighted = choosing && (slot == HoverSlot || slot == SelectedSlot) ? 1 : 0;
        const bool side = GameData::IsDefenderSlot(slot);
        // True for the cards of the side that is choosing now, if it is played on this machine and
        // has not been handed to the computer.
        const bool local = !Automatic && ((Phase == 0 && !side && IsAttackerLocal()) ||
                                          (Phase == 1 && side && IsDefenderLocal()));
        const TUnit* unit = Context.UnitAt(slot);
        card->SpellBookButton->SetVisible(local && unit && unit->HasCastableSpell());
    }
}

// Runs one phase step per update. 0 and 1 choose commands for attackers and defenders, 2 pauses, 3
// and 4 cast the spells, 5 pairs the fighters, and 6 and 7 walk. 8 to 10 are the attackers' blows
// and 12 to 14 the defenders', with 11 and 15 showing the flinching and dying after them. 16
// closes the round and goes back to 0 or ends the fight. The blows take effect in 10 and 14, after
// their animation has finished.
void TFightDialog::Update() {
    TOSKWindow::Update();
    PlayDueSounds();
    // A fight that is not shown takes its own step and skips the phases with their animations.
    if (Unshown) {
        UnshownStep();
        return;
    }
    if (!Context.Attackers || !Context.Defenders) return;
    RefreshCards();
    if (Phase > 16) {
        Phase = 16;
        PhaseFrame = 0;
    }
    switch (Phase) {
    case 0: UpdateChoosing(false); break;
    case 1: UpdateChoosing(true); break;
    case 2:
        // The first update of the phase, since NextPhase sets 0 and the end of Update makes it 1.
        if (PhaseFrame == 1) {
            HoverSlot = SelectedSlot = -1;
            for (TUnitInfoControl* card : Cards) {
                card->PortraitButton->Disable();
                card->SpellBookButton->Disable();
                card->HoverFrame = 0;
            }
        }
        UpdateIdle();
        // The count starts at 1, so the pause ends in its 50th update.
        if (PhaseFrame > 49) NextPhase();
        break;
    case 3:
        StatusText = "Battle initiated...";
        // Remains of the last round's spells are cleared before a new spell phase is set up on the
        // present commands.
        RunningSpell.reset();
        PreparedSpell.reset();
        spellWorker_.reset();
        spellPhase_ = std::make_unique<GameData::TFightSpellPhase>(Context);
        Caster = -1;
        NextPhase();
        break;
    case 4: UpdateSpells(); break;
    case 5:
        GameData::PairMeleeTargets(Context);
        NextPhase();
        break;
    case 6: BeginWalk(); break;
    case 7: UpdateWalk(); break;
    case 8: BeginStrikes(false); break;
    case 9:
        if (!UpdateStrikes(false)) NextPhase();
        UpdateIdle();
        break;
    case 10:
        // The strike sprites go back while the directions they were loaded for still hold.
        // UpdateHits follows the blows directly, so fresh wounds start their flinch in the same
        // update.
        ReleaseAttackSprites(false);
        GameData::ExecuteAttacks(Context);
        UpdateHits();
        NextPhase();
        break;
    case 11:
    case 15: {
        const bool still = UpdateHits();
        UpdateIdle();
        // The deaths wait for the flinching: while still is false UpdateDeaths is not called, so
        // nobody starts to fall before the last flinch is over.
        if (still && UpdateDeaths()) NextPhase();
        break;
    }
    case 12: BeginStrikes(true); break;
    case 13:
        if (!UpdateStrikes(true)) NextPhase();
        UpdateIdle();
        break;
    case 14:
        ReleaseAttackSprites(true);
        GameData::ExecuteCounterAttacks(Context);
        UpdateHits();
        NextPhase();
        break;
    case 16:
        // A finished fight stays in this phase for many updates, and the flag keeps FinishRound
        // from running more than once a round.
        if (!roundFinished_) {
            roundFinished_ = true;
            fightOver_ = GameData::FinishRound(Context, roundStart_);
        }
        if (!fightOver_) {
            Phase = 0;
            Context.ClearCommands();
            // The state at the start of the round, kept for FinishRound to use at its end.
            roundStart_ = GameData::FightState(Context);
            roundFinished_ = false;
            UpdateButtons();
        } else if (PhaseFrame > 49) {
            EndFight();
            return;
        }
        break;
    default: break;
    }
    ++PhaseFrame;
    ++AnimationFrame;
    // Tested again because a phase above may have ended the fight.
    if (Context.Attackers && Context.Defenders) Context.RefreshUnitSprites();
}

// ---- choosing ----

void TFightDialog::EnableCards(bool defenders, bool enable, bool byLife) {
    const int32_t first = defenders ? kFirstDefenderSlot : 0;
    for (int32_t i = 0; i < 3; ++i) {
        TUnitInfoControl* card = Cards[first + i];
        const TUnit* unit = Context.UnitAt(first + i);
        // With byLife set, cards of dead units stay off; without it the whole side is switched
        // together.
        const bool on = enable && (!byLife || Context.IsSlotAlive(first + i));
        card->PortraitButton->SetEnabled(on);
        card->SpellBookButton->SetEnabled(on && unit && unit->HasCastableSpell());
        // A dead caster's spell book is hidden, not just greyed out.
        if (byLife && enable && !on && unit && unit->HasCastableSpell()) card->SpellBookButton->Hide();
        card->HoverFrame = on ? 1 : 0;
    }
}

// Polled in each update of a choosing phase until a Decision arrives from the buttons, the command
// thread or the network. The decision is set back to 0 as it is taken, so it acts once. Cards are
// first switched for whole sides and then narrowed in the default case, which is why the order of
// the calls matters.
void TFightDialog::UpdateChoosing(bool defenders) {
    const bool local = defenders ? IsDefenderLocal() : IsAttackerLocal();
    const bool otherLocal = defenders ? IsAttackerLocal() : IsDefenderLocal();
    (void)otherLocal;
    // The own side's cards; the other side's as click targets for a local chooser.
    EnableCards(defenders, true, false);
    EnableCards(!defenders, local && !Automatic, false);
    switch (Decision) {
    case GameData::fdAccept:
        Decision = 0;
        SelectedSlot = -1;
        ChosenSpell = 0;
        NextPhase();
        break;
    case GameData::fdFlee:
        Decision = 0;
        // Only the attackers can flee; from the defenders the decision is taken and has no effect.
        if (!defenders) {
            GameData::FleeFight(Context);
            EndFight();
        }
        break;
    case GameData::fdAutomatic:
        Decision = 0;
        // The phase goes on. The next update finds Automatic set and lets DecideBy find the
        // commands.
        Automatic = 1;
        SelectedSlot = -1;
        UpdateButtons();
        break;
    default:
        if (local && !Automatic) {
            if (ChosenSpell != 0) StatusText = "Choose target of spell";
            else if (SelectedSlot < 0)
                StatusText = defenders ? "Assign commands to defending units" : "Assign commands to attacking units";
            else StatusText = "Assign command to selected unit";
            EnableCards(defenders, true, true);
            // If no defender can attack there is nothing to assign, so the commands go out without
            // waiting for the player.
            if (defenders && !Context.Defenders->CanAnyAttack()) SendCommands();
        } else {
            StatusText = defenders ? "Computer is assigning commands to defenders"
                                   : "Computer is assigning commands to attackers";
            EnableCards(defenders, false, false);
            DecideBy(defenders);
        }
        break;
    }
    // The decision may have ended the fight or left the choosing phases, and then the idle
    // animation is not this method's business any more.
    if (!ended_ && (Phase == 0 || Phase == 1)) UpdateIdle();
}

void TFightDialog::DecideBy(bool defenders) {
    const TGroup* group = defenders ? Context.Defenders : Context.Attackers;
    const GameData::TPlayer* player = group->GetPlayer();
    if (!player) {
        // A side without a player accepts at once with cleared commands,
        // on every machine alike, and nothing is posted.
        for (int32_t i = 0; i < 3; ++i) Context.ClearCommand((defenders ? kFirstDefenderSlot : 0) + i);
        Decision = GameData::fdAccept;
        return;
    }
    if (player->Controller == GameData::pcComputer || Automatic) {
        // Works over several calls: the first starts the command thread, later ones return while
        // it runs, and the one that finds it finished frees it and sends the commands.
        if (Context.HasCommandThread()) {
            if (!Context.IsCommandThreadRunning()) {
                Context.FreeCommandThread();
                SendCommands();
            }
        } else if (defenders) {
            Context.StartDefenderCommands();
        } else {
            Context.StartAttackerCommands();
        }
    } else if (player->Controller == GameData::pcRemoteHuman && !IsTurnPlayerRemote()) {
        ReceiveNetworkCommand();
    }
}

// ---- spells ----

void TFightDialog::PrepareSpell() {
    // On the worker: the effect with its record and sprites, and the
    // caster's cast sprite taken from the list; the unit gets it on the main
    // thread once this has finished.
    auto spell = std::make_unique<GameData::TSpell>();
    spell->SetSpell(casterSpell_, EffectsVolume());
    const TUnitData& f = Fighters[Caster];
    const int32_t target = Context.Commands[Caster].Target;
    const TUnit* unit = Context.UnitAt(Caster);
    if (target >= 0 && target < kFightSlots && unit && unit->Prototype) {
        const TUnitData& t = Fighters[target];
        // The same calculation as in UpdateSpells, so the sprite fetched here fits the direction
        // the caster will have turned to when it casts.
        const int32_t d = DirectionOf(CellOf(f.X), CellOf(f.Y), CellOf(t.X), CellOf(t.Y));
        const int32_t id = unit->Prototype->SpriteSets[GameData::ussFightCast][d];
        Gfx::TSpriteList* list = GameData::UnitSpriteList();
        if (id != 0 && list) {
            // This runs on the worker, so the lock keeps a device change from happening while the
            // sprite is made resident.
            TCriticalSectionLock hold(Gfx::ResidencyLock());
            preparedCast_ = list->Acquire(id);
            preparedCast_->MakeResident(false);
        }
    }
    // Handed over as the last step, so a preparation that throws leaves PreparedSpell empty.
    PreparedSpell = std::move(spell);
}

// Gives back the reference the worker took. The pointer is cleared afterwards, so a second call
// does nothing.
void TFightDialog::DropPreparedCast() {
    if (preparedCast_)
        if (Gfx::TSpriteList* list = GameData::UnitSpriteList()) list->Release(preparedCast_);
    preparedCast_ = nullptr;
}

// Ends a caster's turn whatever stage it had reached. The flag tells whether the unit still holds
// its cast sprite, so load and release stay paired. Caster is needed for that and is reset
// afterwards; at -1 it makes UpdateSpells ask for the next one.
void TFightDialog::FinishCaster() {
    TUnitData& f = Fighters[Caster];
    if (f.SpriteFlags & kHoldsCast) {
        if (TUnit* unit = Context.UnitAt(Caster)) unit->ReleaseFightCastSprite(f.Direction);
        f.SpriteFlags &= ~kHoldsCast;
    }
    RunningSpell.reset();
    PreparedSpell.reset();
    spellWorker_.reset();
    // Follows the worker's reset, because the worker is what sets preparedCast_.
    DropPreparedCast();
    Caster = -1;
    casterSpell_ = nullptr;
    preparationFailed_ = false;
    PhaseFrame = 0;
}

void TFightDialog::CastWithoutAnimation() {
    GameData::TFightSpellTotals totals;
    // Counted here as well as in the animated path, so SpellsCast covers both.
    ++SpellsCast;
    GameData::CastFightSpell(Context, Caster, casterSpell_, false, DPFrame::GameRandomState, totals);
}

// Takes one caster at a time through its stages, spread over many updates: fetch it, prepare the
// effect on a worker, turn to the target, play the cast, pay and contest at its middle, then run
// the effect. The first block handles a running effect and returns; the rest handles what comes
// before it. Caster, spellWorker_, PreparedSpell, RunningSpell and the fighter's State together
// tell which stage is reached.
void TFightDialog::UpdateSpells() {
    if (Caster >= 0 && RunningSpell) {
        TUnitData& f = Fighters[Caster];
        TUnit* unit = Context.UnitAt(Caster);
        // The effect starts in the middle of the cast, so the caster's own animation has to be
        // finished alongside it.
        if (f.State == fsCasting && Every(PhaseFrame, 10)) {
            ++f.Frame;
            if (f.Frame >= FrameCountOf(unit ? unit->GetSprite(GameData::ussFightCast, f.Direction) : nullptr)) {
                f.State = fsStanding;
                f.Frame = 0;
                if (unit && (f.SpriteFlags & kHoldsCast)) unit->ReleaseFightCastSprite(f.Direction);
                f.SpriteFlags &= ~kHoldsCast;
            }
        }
        RunningSpell->Step();
        // spellApplied_ keeps the spell to a single use, even if the effect reports its impact in
        // more than one step.
        if (RunningSpell->ImpactNow && !spellApplied_) {
            spellApplied_ = true;
            GameData::ApplyFightSpell(Context, Caster, casterSpell_, DPFrame::GameRandomState);
            ShowCards();
        }
        UpdateHits();
        // The turn lasts until both the effect and the caster are done; a caster that is still
        // casting, flinching or dying holds it open.
        if (RunningSpell->IsFinished() && (f.State == fsStanding || f.State == fsDead)) {
            // An effect that never reached its impact acts as it ends, so
            // shown and unshown fights keep the same rules.
            if (!spellApplied_) {
                spellApplied_ = true;
                GameData::ApplyFightSpell(Context, Caster, casterSpell_, DPFrame::GameRandomState);
                ShowCards();
            }
            FinishCaster();
        }
        UpdateDeaths();
        return;
    }
    if (Caster < 0 && spellPhase_) {
        // A negative slot means that no caster is left. Dropping spellPhase_ then is what allows
        // the phase to end below.
        Caster = spellPhase_->Next();
        if (Caster >= 0) {
            casterSpell_ = spellPhase_->Spell(Caster);
            spellApplied_ = false;
            preparationFailed_ = false;
        } else {
            spellPhase_.reset();
        }
    }
    if (Caster >= 0) {
        TUnitData& f = Fighters[Caster];
        TUnit* unit = Context.UnitAt(Caster);
        const TFightCommand& c = Context.Commands[Caster];
        // Checked again now because earlier spells may have changed the fight, for example by
        // killing this caster.
        const bool can = Context.IsSlotAlive(Caster) && c.Kind == GameData::fckSpell && casterSpell_ && unit &&
                         unit->CanCastSpell(*casterSpell_);
        // A cast already begun is not broken off: the cost is paid halfway through, and having
        // paid it may itself make CanCastSpell false.
        if (!can && f.State != fsCasting) {
            FinishCaster();
        } else if (!spellWorker_ && !PreparedSpell && !preparationFailed_) {
            spellWorker_ = std::make_unique<TActionThread>();
            spellWorker_->SetMethod(&TFightDialog::PrepareSpell, this);
            try {
                spellWorker_->Start(THREAD_PRIORITY_NORMAL);
            } catch (const std::exception&) {
                spellWorker_.reset();
                // If the thread can't be started, the next update takes the path without
                // animation, so the spell is still cast.
                preparationFailed_ = true;
            }
        } else if (spellWorker_ && spellWorker_->IsRunning()) {
            // the worker prepares the effect
        } else {
            if (spellWorker_) {
                // Success is read only after IsRunning has turned false; a failed preparation also
                // gives up whatever effect it left.
                if (!spellWorker_->Success()) {
                    preparationFailed_ = true;
                    PreparedSpell.reset();
                }
                spellWorker_.reset();
            }
            // The clamp only keeps this reference valid; a target outside the slots is caught by
            // the next test before the reference is used.
            const TUnitData& target = Fighters[std::clamp(c.Target, 0, kFightSlots - 1)];
            if (preparationFailed_ || c.Target < 0 || c.Target >= kFightSlots) {
                // Without an effect the spell is cast without animation.
                CastWithoutAnimation();
                FinishCaster();
            } else {
                const int32_t wanted =
                    DirectionOf(CellOf(f.X), CellOf(f.Y), CellOf(target.X), CellOf(target.Y));
                if (f.State != fsCasting && f.Direction != wanted) {
                    // One step of an eighth turn on every 12th frame; the cast begins in a later
                    // update, once the direction fits.
                    if (Every(PhaseFrame, 12)) TurnTowards(Caster, wanted);
                } else if (f.State != fsCasting) {
                    if (!(f.SpriteFlags & kHoldsCast)) {
                        // The unit takes its own hold on the sprite before the worker's is
                        // dropped, so the sprite has a holder throughout.
                        unit->LoadFightCastSprite(f.Direction);
                        f.SpriteFlags |= kHoldsCast;
                    }
                    DropPreparedCast();
                    f.WalkTarget = c.Target;
                    f.State = fsCasting;
                    f.Frame = 0;
                } else if (Every(PhaseFrame, 10)) {
                    ++f.Frame;
                    const int32_t h = FrameCountOf(unit->GetSprite(GameData::ussFightCast, f.Direction));
                    // Paid and contested once, on the tick that brings the
                    // frame to the middle of the cast (the first tick for
                    // casts of one frame or none).
                    if (f.Frame == std::max(h / 2, 1)) {
                        ++SpellsCast;
                        Context.PaySpellCost(Caster, casterSpell_);
                        if (GameData::FightSpellContest(Context, Caster, casterSpell_, false, DPFrame::GameRandomState)) {
                            // From the next update on, the first block of this method takes over.
                            RunningSpell = std::move(PreparedSpell);
                            RunningSpell->Start(f.X, f.Y, target.X, target.Y);
                        } else {
                            // A lost contest still costs the spell and plays the cast to its end;
                            // only the effect is missing.
                            QueueSound(PreloadedSound(kSpellFailedSound), EffectsVolume());
                        }
                    }
                    if (f.Frame >= std::max(h, 1)) {
                        f.State = fsStanding;
                        f.Frame = 0;
                        if (f.SpriteFlags & kHoldsCast) unit->ReleaseFightCastSprite(f.Direction);
                        f.SpriteFlags &= ~kHoldsCast;
                        // If the contest was won the turn goes on with the effect, and the first
                        // block finishes the caster.
                        if (!RunningSpell) FinishCaster();
                    }
                }
            }
        }
    }
    UpdateIdle();
    // UpdateDeaths stands first so that it runs in each update that gets here; the phase ends when
    // nobody is dying, no caster is active and no more are to come.
    if (UpdateDeaths() && Caster < 0 && !spellPhase_) NextPhase();
}

// Turns by one of the eight directions, the shorter way round. From 1 to 7 the difference is 6, so
// it adds 7 modulo 8 and goes to 0, then to 7, and doesn't pass through the other five.
void TFightDialog::TurnTowards(int32_t slot, int32_t wanted) {
    TUnitData& f = Fighters[slot];
    const int32_t diff = ((wanted - f.Direction) % 8 + 8) % 8;
    if (diff == 0) return;
    f.Direction = (f.Direction + (diff > 4 ? 7 : 1)) % 8;
}

// ---- walking ----

void TFightDialog::BeginWalk() {
    for (int32_t slot = 0; slot < kFightSlots; ++slot) {
        if (!Context.IsSlotAlive(slot)) continue;
        TUnitData& f = Fighters[slot];
        const TFightCommand& c = Context.Commands[slot];
        // Only fighters with an attack command and a valid target walk; -1 makes UpdateWalk pass
        // over the others.
        f.WalkTarget = c.Kind == GameData::fckAttack && c.Target >= 0 && c.Target < kFightSlots ? c.Target : -1;
        // -1 stands for no cell visited yet.
        f.LastCellX = f.LastCellY = f.EarlierCellX = f.EarlierCellY = -1;
        if (!(f.SpriteFlags & kHoldsWalk)) {
            Context.UnitAt(slot)->LoadFightWalkSprites();
            f.SpriteFlags |= kHoldsWalk;
        }
    }
    if (DXApp::Application) DXApp::Application->ResetTiming();
    NextPhase();
}

// The cell a fighter occupies, or for a walking one the cell it is about to reach. Others aim at
// that cell and keep out of it, so two fighters don't choose the same one.
void TFightDialog::NextCell(int32_t slot, int32_t& cx, int32_t& cy) const {
    const TUnitData& f = Fighters[slot];
    if (f.State != fsWalking) {
        cx = CellOf(f.X), cy = CellOf(f.Y);
        return;
    }
    // The first cell centre ahead along its direction.
    int32_t x = f.X, y = f.Y;
    const int32_t dx = kDirectionDx[f.Direction & 7], dy = kDirectionDy[f.Direction & 7];
    // Limited to two cells' length, so the search ends even if no centre lies on the line. It
    // steps before it tests, so a walker standing on a centre gets the next one.
    for (int32_t i = 0; i < 2 * kCellSize; ++i) {
        x += dx, y += dy;
        if (AtCentre(x) && AtCentre(y)) break;
    }
    cx = CellOf(x), cy = CellOf(y);
}

// Picks the direction of the neighbouring cell closest to the target cell (tx, ty). From (5, 5)
// towards (8, 5), cell (6, 5) has the squared distance 4 and (6, 4) has 5, so the straight way
// wins unless it is taken.
void TFightDialog::FindFreeCell(int32_t slot, int32_t tx, int32_t ty) {
    TUnitData& f = Fighters[slot];
    const int32_t fx = CellOf(f.X), fy = CellOf(f.Y);
    auto blocked = [&](int32_t cx, int32_t cy) {
        for (int32_t other = 0; other < kFightSlots; ++other) {
            // Dead fighters don't block a cell.
            if (other == slot || !Context.IsSlotAlive(other)) continue;
            int32_t ox, oy;
            NextCell(other, ox, oy);
            if (ox == cx && oy == cy) return true;
        }
        return false;
    };
    auto pass = [&](auto accept) {
        int32_t best = -1;
        int64_t bestDistance = 0;
        for (int32_t d = 0; d < 8; ++d) {
            const int32_t cx = fx + kDirectionDx[d], cy = fy + kDirectionDy[d];
            if (blocked(cx, cy) || !accept(cx, cy)) continue;
            const int64_t distance = int64_t(cx - tx) * (cx - tx) + int64_t(cy - ty) * (cy - ty);
            // Only a strictly smaller distance replaces the best, so of equal cells the one with
            // the lower direction number is kept.
            if (best < 0 || distance < bestDistance) best = d, bestDistance = distance;
        }
        return best;
    };
    // Leaves out the two cells visited last, so a fighter going round an obstacle doesn't swing
    // back and forth between the same cells. The later passes run only if this one finds nothing.
    int32_t d = pass([&](int32_t cx, int32_t cy) {
        return !(cx == f.LastCellX && cy == f.LastCellY) && !(cx == f.EarlierCellX && cy == f.EarlierCellY);
    });
    if (d < 0) d = pass([&](int32_t cx, int32_t cy) { return cx == f.EarlierCellX || cy == f.EarlierCellY; });
    if (d < 0) d = pass([&](int32_t cx, int32_t cy) { return cx == f.LastCellX || cy == f.LastCellY; });
    f.Direction = d < 0 ? 0 : d;
}

// Moves the attackers towards their targets, which may be walking themselves, so the target's cell
// is worked out afresh in each update. Directions change only on cell centres. The phase ends with
// the first update in which nobody walks, sets off or still has to turn.
void TFightDialog::UpdateWalk() {
    bool moved = false;
    for (int32_t slot = 0; slot < kFightSlots; ++slot) {
        if (!Context.IsSlotAlive(slot)) continue;
        TUnitData& f = Fighters[slot];
        if (f.WalkTarget < 0 || f.WalkTarget >= kFightSlots) continue;
        int32_t tx, ty;
        NextCell(f.WalkTarget, tx, ty);
        if (f.State == fsWalking) {
            moved = true;
            f.X += kDirectionDx[f.Direction & 7];
            f.Y += kDirectionDy[f.Direction & 7];
            if (Every(PhaseFrame, 6)) ++f.Frame;
            if (AtCentre(f.X) && AtCentre(f.Y)) {
                const int32_t cx = CellOf(f.X), cy = CellOf(f.Y);
                // Neighbouring cells count as reached, diagonal ones included. After frame 499 a
                // walker stops at its next centre wherever it is, so fighters blocked for good
                // can't hold up the round.
                if ((std::abs(cx - tx) <= 1 && std::abs(cy - ty) <= 1) || PhaseFrame > 499) {
                    f.Direction = DirectionOf(cx, cy, tx, ty);
                    f.State = fsStanding;
                    f.Frame = 0;
                } else {
                    FindFreeCell(slot, tx, ty);
                    // Moved on only after FindFreeCell, which needs the history as it was on
                    // arriving here. The older cell has to be filled first, or both would hold the
                    // current one.
                    f.EarlierCellX = f.LastCellX, f.EarlierCellY = f.LastCellY;
                    f.LastCellX = cx, f.LastCellY = cy;
                }
            }
        } else if (f.State == fsStanding) {
            // A fighter that has stopped sets off again if its target has since moved out of
            // reach.
            const int32_t cx = CellOf(f.X), cy = CellOf(f.Y);
            if ((std::abs(cx - tx) <= 1 && std::abs(cy - ty) <= 1) || PhaseFrame > 499) {
                const int32_t wanted = DirectionOf(cx, cy, tx, ty);
                if (wanted != f.Direction) {
                    // Turning counts as movement, so the blows don't start before the fighters
                    // face each other.
                    moved = true;
                    if (Every(PhaseFrame, 12)) {
                        const int32_t diff = ((wanted - f.Direction) % 8 + 8) % 8;
                        f.Direction = (f.Direction + (diff > 3 ? 7 : 1)) % 8;
                    }
                }
            } else {
                moved = true;
                FindFreeCell(slot, tx, ty);
                f.State = fsWalking;
                f.Frame = 0;
            }
        }
    }
    UpdateIdle();
    if (!moved) NextPhase();
}

// ---- blows ----

void TFightDialog::BeginStrikes(bool defenders) {
    const int32_t first = defenders ? kFirstDefenderSlot : 0;
    // The walk is over for both sides, so the first call gives back the walk sprites of all slots.
    if (!defenders)
        for (int32_t slot = 0; slot < kFightSlots; ++slot) {
            TUnitData& f = Fighters[slot];
            if (!(f.SpriteFlags & kHoldsWalk)) continue;
            if (TUnit* unit = Context.UnitAt(slot)) unit->ReleaseFightWalkSprites();
            f.SpriteFlags &= ~kHoldsWalk;
        }
    // Sprites are loaded for the whole side before the next loop starts any blow, so no fighter
    // begins while another is still loading.
    for (int32_t slot = first; slot < first + 3; ++slot) {
        TUnitData& f = Fighters[slot];
        if (!Context.IsSlotAlive(slot) || Context.Commands[slot].Kind != GameData::fckAttack) continue;
        if (!(f.SpriteFlags & kHoldsAttack)) {
            Context.UnitAt(slot)->LoadFightAttackSprite(f.Direction);
            f.SpriteFlags |= kHoldsAttack;
        }
    }
    if (DXApp::Application) DXApp::Application->ResetTiming();
    for (int32_t slot = first; slot < first + 3; ++slot) {
        TUnitData& f = Fighters[slot];
        if (!Context.IsSlotAlive(slot)) {
            // An attacker killed in the spell phase loses its command before ExecuteAttacks runs.
            if (!defenders) Context.Commands[slot].Kind = GameData::fckNone;
            continue;
        }
        if (Context.Commands[slot].Kind != GameData::fckAttack) continue;
        f.State = fsStriking;
        f.Frame = 0;
        const TUnit* unit = Context.UnitAt(slot);
        if (unit->Prototype) QueueSound(unit->Prototype->AttackSound, EffectsVolume());
    }
    NextPhase();
}

// Returns whether a fighter was still striking when the call began, so the update that finishes
// the last blow still returns true and the next one false.
bool TFightDialog::UpdateStrikes(bool defenders) {
    const int32_t first = defenders ? kFirstDefenderSlot : 0;
    bool striking = false;
    for (int32_t slot = first; slot < first + 3; ++slot) {
        TUnitData& f = Fighters[slot];
        if (f.State != fsStriking) continue;
        striking = true;
        if (Every(PhaseFrame, 6)) ++f.Frame;
        const TUnit* unit = Context.UnitAt(slot);
        // A missing sprite has 0 frames, so such a blow ends in its first update.
        if (!unit || f.Frame >= FrameCountOf(unit->GetSprite(GameData::ussFightAttack, f.Direction))) {
            const int32_t target = Context.Commands[slot].Target;
            const TUnit* victim = target >= 0 && target < kFightSlots ? Context.UnitAt(target) : nullptr;
            if (unit && unit->Prototype && victim && victim->Prototype) {
                const int32_t sound = HitSoundOf(unit->Prototype->AttackerHitClass, victim->Prototype->TargetHitClass);
                // The hit is heard as the animation ends, just before the phase that carries out
                // the blows; a negative number means no sound for this pair of classes.
                if (sound >= 0) QueueSound(PreloadedSound(sound), EffectsVolume());
            }
            f.State = fsStanding;
            f.Frame = 0;
        }
    }
    return striking;
}

void TFightDialog::ReleaseAttackSprites(bool defenders) {
    const int32_t first = defenders ? kFirstDefenderSlot : 0;
    for (int32_t slot = first; slot < first + 3; ++slot) {
        TUnitData& f = Fighters[slot];
        // Goes by the flag and not by life, so a fighter who died since loading gives its sprite
        // back too. The direction has to be the one it was loaded with.
        if (!(f.SpriteFlags & kHoldsAttack)) continue;
        if (TUnit* unit = Context.UnitAt(slot)) unit->ReleaseFightAttackSprite(f.Direction);
        f.SpriteFlags &= ~kHoldsAttack;
    }
    if (DXApp::Application) DXApp::Application->ResetTiming();
}

// ---- fighters' animation ----

bool TFightDialog::UpdateHits() {
    bool flinching = false;
    for (int32_t slot = 0; slot < kFightSlots; ++slot) {
        if (!Context.IsSlotAlive(slot)) continue;
        TUnitData& f = Fighters[slot];
        const TUnit* unit = Context.UnitAt(slot);
        // Only a standing fighter starts to flinch, so a caster or striker is not pulled out of
        // its animation by a wound.
        if (f.State == fsStanding)
            for (const GameData::TWoundInfo& w : unit->Wounds)
                if (w.Age == 0) {
                    f.State = fsFlinching;
                    f.Frame = 0;
                    break;
                }
        // Frames 0, 1 and 2 are shown, each for 4 updates, so a flinch takes about 12.
        if (f.State == fsFlinching && f.Frame > 2) {
            f.State = fsStanding;
            // Without a death sprite for this direction the flinch ends in the update that began
            // it.
            f.Frame = 0;
        } else if (f.State == fsFlinching && !unit->GetSprite(GameData::ussFightDeath, f.Direction)) {
            f.State = fsStanding;
            f.Frame = 0;
        }
        if (f.State == fsFlinching) {
            flinching = true;
            if (Every(PhaseFrame, 4)) ++f.Frame;
        }
    }
    return !flinching;
}

// Starts and advances the dying and returns true when nobody is. An update that brings a fighter
// to its end still returns false, so the caller moves on one update later.
bool TFightDialog::UpdateDeaths() {
    bool dying = false;
    for (int32_t slot = 0; slot < kFightSlots; ++slot) {
        const TUnit* unit = Context.UnitAt(slot);
        if (!unit) continue;
        TUnitData& f = Fighters[slot];
        // The test of both states lets a death begin only once, and so its two sounds are queued
        // once.
        if (unit->IsDead() && f.State != fsDying && f.State != fsDead) {
            f.State = fsDying;
            f.Frame = 0;
            if (unit->Prototype) {
                QueueSound(unit->Prototype->DeathSound1, EffectsVolume());
                QueueSound(unit->Prototype->DeathSound2, EffectsVolume());
            }
        }
        if (f.State != fsDying) continue;
        dying = true;
        const Gfx::TSprite* death = unit->GetSprite(GameData::ussFightDeath, f.Direction);
        const int32_t count = FrameCountOf(death);
        // Without a death animation the fighter is dead at once and isn't left waiting in fsDying.
        if (count <= 0) {
            f.State = fsDead;
            f.Frame = 0;
            continue;
        }
        if (Every(PhaseFrame, 8)) ++f.Frame;
        if (f.Frame >= count) {
            f.State = fsDead;
            // The body stays on the last frame: with 6 frames, Frame ends at 5.
            f.Frame = count - 1;
        }
    }
    return !dying;
}

// Advances the standing animation of living fighters and leaves those in another state alone,
// since Frame belongs to their own animation then.
bool TFightDialog::UpdateIdle() {
    for (int32_t slot = 0; slot < kFightSlots; ++slot) {
        if (!Context.IsSlotAlive(slot)) continue;
        TUnitData& f = Fighters[slot];
        const TUnit* unit = Context.UnitAt(slot);
        if (f.State != fsStanding || !unit->Prototype) continue;
        const int32_t delay = std::max(1, unit->Prototype->IdleFrameDelay);
        const int32_t count = FrameCountOf(unit->GetSprite(GameData::ussFightStand, f.Direction));
        switch (unit->Prototype->IdleMode) {
        // Loops without a pause, one frame each delay; with 4 frames, 3 is followed by 0.
        case 1:
            if (Every(PhaseFrame, delay)) f.Frame = count > 0 ? (f.Frame + 1) % count : 0;
            break;
        case 2:
            if (!Every(PhaseFrame, delay)) break;
            // At rest on frame 0, each delay has a chance of 1 in 30 to start; once started it
            // runs on until it wraps back to 0. The draw comes from CosmeticRandom and not from
            // the GameRandomState that the spell rules use. The unsigned cast keeps the remainder
            // from being negative.
            if (f.Frame != 0 || static_cast<uint32_t>(GameData::CosmeticRandom()) % 30u == 0)
                f.Frame = count > 0 ? (f.Frame + 1) % count : 0;
            break;
        default: f.Frame = 0; break;
        }
    }
    return true;
}

}  // namespace Main
