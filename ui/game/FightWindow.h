// The fight window: the arena of three units against three, drawn over the
// fight's backdrop, with the fighters' cards at the sides and the accept,
// automatic and flee buttons. A shown fight runs a round per seventeen
// phases of its update (choosing, a pause, the spells one at a time, the
// melee pairing, walking, the attackers' blows, the defenders' blows, the
// end of the round) inside the modal loop Execute opens; a fight that no
// local player watches is resolved at once by the same rules, with a small
// marker where it happens when the viewing side sees it.
//
// Every machine runs every fight: the choosing side's three commands reach
// all of them as player command 15 before the round goes on.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "rules/FightContext.h"
#include "ui/game/Themed.h"

class TActionThread;
class TAudioStream;

namespace Gfx {
class TSprite;
}
namespace GameData {
class TCity;
class TGroup;
class TPlayer;
class TSpell;
class TScenario;
class TFightSpellPhase;
struct TSpellPrototype;
}  // namespace GameData

namespace Main {

class TUnitInfoControl;

enum TFighterState : int32_t {
    fsStanding = 0,
    fsWalking = 1,
    fsStriking = 2,
    fsCasting = 3,
    fsDying = 4,
    fsDead = 5,
    fsFlinching = 6,
};

// Which of a unit's fight sprites the window holds.
inline constexpr int32_t kHoldsStand = 0x01, kHoldsWalk = 0x02, kHoldsAttack = 0x04, kHoldsDeath = 0x08,
                         kHoldsCast = 0x10;

// One fighter: its position in arena pixels (a cell's centre is 64 x cell + 32).
struct TUnitData {
    int32_t X = 0, Y = 0;
    int32_t Direction = 0;
    int32_t State = fsStanding;
    int32_t WalkTarget = -1;  // while casting: the spell's target slot
    int32_t Frame = 0;
    int32_t LastCellX = -1, LastCellY = -1, EarlierCellX = -1, EarlierCellY = -1;
    int32_t SpriteFlags = 0;
    Gfx::TSprite* Sprite = nullptr;  // chosen by the last drawing
};

inline constexpr int32_t kArenaX = 208, kArenaY = 150;
inline constexpr int32_t kCellSize = 64, kArenaCells = 6;
// Game-wide sprites of the window.
inline constexpr int32_t kAutoButtonSprite = 1044, kFleeButtonSprite = 1045, kAcceptButtonSprite = 1046;
inline constexpr int32_t kButtonHoverOffset = 3;  // 1047-1049
inline constexpr int32_t kAttackArrowSprite = 1050, kSpellArrowSprite = 1051, kSelfSpellRingSprite = 1052;
inline constexpr int32_t kSlotBadgeSprite = 1111;
// Interface number of the unshown fight's marker (second game-wide list).
inline constexpr int32_t kFightMarkerNumber = 54;
// Preloaded effects.
inline constexpr int32_t kSpellFailedSound = 3;
inline constexpr int32_t kFirstHitSound = 6;

// The direction from cell A to cell B (0 for the same cell).
int32_t DirectionOf(int32_t ax, int32_t ay, int32_t bx, int32_t by);
// Cell dx, dy of each direction.
inline constexpr int32_t kDirectionDx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
inline constexpr int32_t kDirectionDy[8] = {1, 1, 0, -1, -1, -1, 0, 1};
// The hit sound of a blow (preloaded effect), -1 without one.
int32_t HitSoundOf(int32_t attackerClass, int32_t targetClass);

class TFightDialog : public TOSKWindow {
public:
    struct TSoundInfo {
        int32_t Delay = 0;  // updates, 0 to 14
        int32_t Volume = 0;
        TAudioStream* Sound = nullptr;
    };

    explicit TFightDialog(DXWin::TDXWindowSystem* windowSystem);
    ~TFightDialog() override;

    // ---- the command entry points, on every machine ----
    virtual void StartGroupFight(GameData::TGroup& attacker, GameData::TGroup& target);
    virtual void StartCityFight(GameData::TGroup& attacker, GameData::TCity& city, int32_t row);
    // The shown fight's modal loop; returns when the fight has ended.
    virtual int32_t Execute();
    virtual void ResolveUnshownGroupFight(GameData::TGroup& attacker, GameData::TGroup& target);
    virtual void ResolveUnshownCityFight(GameData::TGroup& attacker, GameData::TCity& city, int32_t row);
    // A side's decision (command 15), checked again here.
    virtual void ReceiveCommands(const GameData::TFightDecisionRecord& decision);
    // The connection was lost inside the fight's loop: the waits end, and
    // the fight with them.
    virtual void AbandonWait();
    // A fight runs and is past the choosing of its round, or the choosing's
    // decision is in and not yet acted upon: a decision that comes now (the
    // machine that sent it runs ahead) must wait until this one has reached
    // the choosing it is for.
    virtual bool HoldsDecisions() const;
    // A decision relayed from the network player counts now: that of the
    // side whose choosing this is.
    bool TakesDecisionFrom(uint32_t networkPlayer) const;

    // ---- drawing ----
    void DrawContents(IDirectDrawSurface7* surface, const RECT& rect);
    void RedrawBackdrop();
    int32_t SlotAt(int32_t x, int32_t y) const;
    int32_t SlotScreenX(int32_t slot) const { return ArenaX + Fighters[slot].X; }
    int32_t SlotScreenY(int32_t slot) const { return ArenaY + Fighters[slot].Y; }
    void QueueSound(TAudioStream* sound, int32_t volume);
    void PlayDueSounds();

    // ---- the round ----
    void Update() override;
    void NextPhase();

    // ---- decisions and input ----
    bool IsAttackerLocal() const { return SideIs(false, 0); }
    bool IsDefenderLocal() const { return SideIs(true, 0); }
    bool IsAttackerComputer() const { return SideIs(false, 1); }
    bool IsDefenderComputer() const { return SideIs(true, 1); }
    bool IsAttackerRemote() const { return SideIs(false, 2); }
    bool IsDefenderRemote() const { return SideIs(true, 2); }
    bool IsTurnPlayerRemote() const;
    void SendCommands();
    void SendFlee();
    void RequestAutomatic();
    void AcceptClick();
    void UpdateButtons();
    void ClickSlot(int32_t slot);
    void CancelSlot(int32_t slot);
    void FightMouseDown(DXWin::TDXMouseButton button, DXWin::TDXShiftState shift, int32_t x, int32_t y);
    void FightMouseMove(DXWin::TDXShiftState shift, int32_t x, int32_t y);
    void FightKeyDown(int32_t& key, DXWin::TDXShiftState shift);
    void PortraitClick(int32_t slot);
    void SetHoverSlot(int32_t slot);
    virtual void OpenSpellBook(int32_t slot);
    // The deciding side's decision from another machine, read and posted to
    // the side on turn as that side's relay on every other machine posts it.
    void ReceiveNetworkCommand();
    // A decision read from the network still waits for its number or for
    // the slot of the side on turn.
    bool HasPendingDecision() const { return pendingDecision_.has_value(); }

    // ---- state (read by tests and the drawing) ----
    GameData::TFightContext Context;
    int32_t Phase = 0;
    int32_t SelectedSlot = -1;
    int32_t ArenaX = kArenaX, ArenaY = kArenaY;
    int32_t ChosenSpell = 0;
    AnsiString StatusText;
    uint8_t Automatic = 0;
    uint32_t PhaseFrame = 0;
    GameData::TCity* City = nullptr;
    Gfx::TSprite* Backdrop = nullptr;
    std::array<TUnitData, GameData::kFightSlots> Fighters{};
    // The caster at the front of the spell phase, -1 none.
    int32_t Caster = -1;
    std::unique_ptr<GameData::TSpell> RunningSpell, PreparedSpell;
    int32_t AnimationFrame = 0;
    uint8_t Unshown = 0;
    Gfx::TSprite* Marker = nullptr;
    int32_t MarkerX = 0, MarkerY = 0;
    int32_t HoverSlot = -1;
    int32_t Decision = 0;
    std::vector<TSoundInfo> Sounds;
    uint8_t MarkerDone = 1;
    DXWin::TDXButton* AcceptButton = nullptr;
    DXWin::TDXButton* AutoButton = nullptr;
    DXWin::TDXButton* FleeButton = nullptr;
    std::array<TUnitInfoControl*, GameData::kFightSlots> Cards{};
    // How often a spell was paid for and contested in this fight (for tests
    // and the benchmark's checks).
    int32_t SpellsCast = 0;
    // Told each sound played, before it plays; told each pass of an
    // unshown fight's waits. For tests.
    std::function<void(TAudioStream* sound)> SoundHook;
    std::function<void()> WaitHook;

protected:
    void StartFight(GameData::TGroup& attackers, GameData::TGroup& defenders);
    void EndFight();
    void ResolveUnshown(GameData::TGroup& attackers, GameData::TGroup& defenders);
    void ResetFight();
    void ShowCards();
    void HideCards();
    void LoadBackdrop();
    void ReleaseBackdrop();
    // Gives back every sprite the fighters' flags hold.
    void ReleaseFighterSprites();

private:
    bool SideIs(bool defenders, int32_t controller) const;
    GameData::TScenario* FightScenario() const;
    bool Lost() const;
    void PlaySound(TAudioStream* sound, int32_t volume);
    void PaintButton(DXWin::TDXButton* button, int32_t sprite, IDirectDrawSurface7* surface);
    Gfx::TSprite* SpriteOf(int32_t slot) const;
    void DrawArrows(IDirectDrawSurface7* surface, bool defenders);
    void DrawBadge(IDirectDrawSurface7* surface, int32_t slot, int32_t x, int32_t y);
    void DrawWounds(IDirectDrawSurface7* surface, int32_t slot);
    void RefreshCards();

    // The choosing phases (0 and 1).
    void UpdateChoosing(bool defenders);
    void EnableCards(bool defenders, bool enable, bool byLife);
    // The side's commands come from this machine's command job, or the
    // network, or nobody (a side without a player).
    void DecideBy(bool defenders);
    // Phases 3 to 16.
    void UpdateSpells();
    void PrepareSpell();
    void CastWithoutAnimation();
    void FinishCaster();
    void BeginWalk();
    void UpdateWalk();
    void BeginStrikes(bool defenders);
    bool UpdateStrikes(bool defenders);
    void ReleaseAttackSprites(bool defenders);
    bool UpdateIdle();
    bool UpdateHits();
    bool UpdateDeaths();
    void FindFreeCell(int32_t slot, int32_t targetX, int32_t targetY);
    void NextCell(int32_t slot, int32_t& cx, int32_t& cy) const;
    void TurnTowards(int32_t slot, int32_t direction);

    // The unshown fight's waits.
    void UnshownStep();
    // Runs the nested loop (or, without a running application, updates of
    // the game's commands) until the condition holds or the connection is
    // lost; false then.
    bool WaitUntil(const std::function<bool()>& condition);
    void UnshownDecision(bool defenders);
    void FinishUnshown();
    // What every fight's end shares.
    void EndSequence();

    // Posts the pending decision once the scenario's sequence number has
    // reached its own and the slot is free; one numbered behind ends the
    // game as out of step.
    void PostPendingDecision(GameData::TScenario& scenario, GameData::TPlayer& onTurn);

    struct TPendingDecision {
        GameData::TPlayerCommand Command;
        uint32_t From = 0;
        int32_t Sequence = 0;
    };
    // Dropped with the fight it was read in.
    std::optional<TPendingDecision> pendingDecision_;
    std::unique_ptr<GameData::TFightSpellPhase> spellPhase_;
    const GameData::TSpellPrototype* casterSpell_ = nullptr;
    bool spellApplied_ = false;
    bool preparationFailed_ = false;
    std::unique_ptr<TActionThread> spellWorker_;
    // The caster's cast sprite the worker took from the unit sprite list
    // (the unit takes its own reference on the main thread).
    Gfx::TSprite* preparedCast_ = nullptr;
    void DropPreparedCast();
    Gfx::TSprite* savedCursor_ = nullptr;
    bool abandoned_ = false;
    bool waitOver_ = false;
    bool ended_ = false;
    int32_t endPending_ = 0;
    // The fight's state when the round began, and what the end of the round
    // found (GameData::FinishRound, run once per round: a round that changed
    // nothing costs the attackers).
    std::vector<uint8_t> roundStart_;
    bool roundFinished_ = false;
    bool fightOver_ = false;
};

}  // namespace Main
