// The fight window's build, drawing, start and end, decisions and input; the
// round itself is in FightRound.cpp.
#include "engine/DPFrame/DPFrame.h"
#include "ui/game/FightWindow.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#include "engine/AThread/AThread.h"
#include "engine/DXApp/DXApp.h"
#include "engine/Data2/Data2.h"
#include "engine/Gfx/Colors.h"
#include "engine/Gfx/Font.h"
#include "engine/Gfx/Sprite.h"
#include "rules/FightSpells.h"
#include "rules/Melee.h"
#include "rules/Spell.h"
#include "ui/game/Game.h"
#include "ui/game/GameWindows.h"
#include "ui/game/MapWindow.h"
#include "ui/game/SpellBook.h"
#include "ui/game/UnitCard.h"
#include "world/Area.h"
#include "world/City.h"
#include "world/Cosmetic.h"
#include "world/Fog.h"
#include "world/GameSettings.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Sounds.h"
#include "world/Unit.h"

namespace Main {

using GameData::TFightCommand;
using GameData::TFightContext;
using GameData::TGroup;
using GameData::TPlayer;
using GameData::TUnit;
using GameData::kFightSlots;
using GameData::kFirstDefenderSlot;

namespace {

// A missing sprite and one with a negative length both count as zero frames, so callers need a
// single test.
int32_t FrameCountOf(const Gfx::TSprite* sprite) { return sprite ? std::max(0, sprite->GetAnimationLength()) : 0; }

// Frame n of a sprite that may have no usable frame (then -1: draw nothing).
int32_t FrameOf(const Gfx::TSprite* sprite, int64_t n) {
    const int32_t count = FrameCountOf(sprite);
    if (count <= 0) return -1;
    // The second modulo keeps the result in range when n is negative: with 4 frames, n = -1 gives
    // (-1 + 4) % 4 = 3, the last frame.
    return static_cast<int32_t>(((n % count) + count) % count);
}

// Gives null when the main data is not loaded or the index lies outside the table; SetHoverSlot
// hands the result straight on as the cursor.
Gfx::TSprite* MainSprite(int32_t index) {
    if (!Data2::MainData || index < 0 || index >= Data2::kMainSpriteCount) return nullptr;
    return Data2::MainData->Sprites[index];
}

}  // namespace

// Each attacker class owns three consecutive sounds, one per target class. Attacker class 2
// against target class 1 gives kFirstHitSound + 3 + 1. Classes outside 1 to 4 and 0 to 2 give -1,
// which is no sound index.
int32_t HitSoundOf(int32_t attackerClass, int32_t targetClass) {
    if (attackerClass < 1 || attackerClass > 4 || targetClass < 0 || targetClass > 2) return -1;
    return kFirstHitSound + 3 * (attackerClass - 1) + targetClass;
}

// Turns the way from a to b into one of eight directions: 0 is down, 2 right, 4 up and 6 left on
// the screen, with the diagonals between them. Two equal points give 0. The y difference is taken
// the other way round because screen y grows downwards while atan2 expects it to grow upwards.
int32_t DirectionOf(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    const int32_t vx = bx - ax, vy = ay - by;
    if (vx == 0 && vy == 0) return 0;
    double angle = std::atan2(double(vy), double(vx));
    if (angle < 0) angle += 2 * std::numbers::pi;
    // The circle is cut into 16 sectors of 22.5 degrees and each direction owns two neighbours.
    // Straight up is 90 degrees, sector 4, direction 4; up and to the right is 45 degrees, sector
    // 2, direction 3.
    int32_t s = static_cast<int32_t>(angle / (std::numbers::pi / 8));
    // Sector 0 is folded into 16, the partner of 15, so that direction 2 spans 22.5 degrees on
    // either side of straight right.
    if (s <= 0) s = 16;
    if (s > 16) s = 16;
    static constexpr int32_t kBySector[17] = {2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 0, 0, 1, 1, 2, 2};
    return kBySector[s];
}

// ---- build ----

TFightDialog::TFightDialog(DXWin::TDXWindowSystem* windowSystem)
    : TOSKWindow(windowSystem, DXWin::wfModal | DXWin::wfCentre) {
    Constructing("TFightDialog");
    SetPosition(0, 0);
    SetSize(800, 600);
    // The window is built hidden; Execute shows it for a fight on screen, ResolveUnshown only when
    // the marker is to be seen.
    Flags &= ~DXWin::cfVisible;
    Context.Reset();
    // Three cards stand on each side, centred on y = 200, 340 and 480. Attackers take slots from 0
    // on the left, defenders from kFirstDefenderSlot on the right, so the index into Cards is the
    // same slot number that Context and Fighters use.
    for (int32_t i = 0; i < 3; ++i) {
        auto* right = new TUnitInfoControl(this, this, DXWin::cfEnabled, 2);
        right->SetPosition(800 - right->Width, 200 + 140 * i - right->Height / 2);
        right->SetSheetPosition(20, 20);
        Cards[kFirstDefenderSlot + i] = right;
        auto* left = new TUnitInfoControl(this, this, DXWin::cfEnabled, 1);
        left->SetPosition(0, 200 + 140 * i - left->Height / 2);
        left->SetSheetPosition(240, 20);
        Cards[i] = left;
    }
    for (int32_t slot = 0; slot < kFightSlots; ++slot) {
        TUnitInfoControl* card = Cards[slot];
        // The hot key captions come from the game object; without one the cards simply get no
        // hints, while the callbacks below are still attached.
        if (Game) {
            card->PortraitButton->Hint = Game->HotKeys[hkSelectFighter + slot].Caption("Select unit");
            card->SpellBookButton->Hint = Game->HotKeys[hkFighterSpellBook].Caption("Spellbook");
        }
        // The slot is captured by value: the callbacks run long after this loop variable is gone.
        card->PortraitButton->OnClick = [this, slot](DXWin::TDXControl*) { PortraitClick(slot); };
        card->PortraitButton->OnMouseMove = [this, slot](DXWin::TDXShiftState, int32_t, int32_t) {
            if (!Unshown) SetHoverSlot(slot);
        };
        card->SpellBookButton->OnClick = [this, slot](DXWin::TDXControl*) { OpenSpellBook(slot); };
        const bool defender = GameData::IsDefenderSlot(slot);
        // The badge is placed from the portrait's screen rectangle at paint time, so it follows
        // the card. It sits towards the inner side: 90 to the right of the portrait's left edge
        // for defenders, 21 to the left of it for attackers.
        card->SetOnPortraitPaint([this, slot, defender, card](IDirectDrawSurface7* surface, const RECT&) {
            const RECT r = card->PortraitButton->GetScreenRect();
            DrawBadge(surface, slot, defender ? r.left + 90 : r.left - 21, r.top + 5);
        });
    }
    // One row per button: the member that receives it, its x position, picture, hot key, hint and
    // the method a click runs. The loop below builds them all alike.
    struct TButtonSpec {
        DXWin::TDXButton** button;
        int32_t x, sprite, hotKey;
        const char* hint;
        void (TFightDialog::*click)();
    };
    const TButtonSpec specs[] = {
        {&AutoButton, 270, kAutoButtonSprite, hkAutoCommands, "Assign commands automatically",
         &TFightDialog::RequestAutomatic},
        {&FleeButton, 370, kFleeButtonSprite, hkFlee, "Flee from fight", &TFightDialog::SendFlee},
        {&AcceptButton, 470, kAcceptButtonSprite, hkAcceptCommands, "Accept current commands",
         &TFightDialog::AcceptClick},
    };
    for (const TButtonSpec& spec : specs) {
        auto* button = new DXWin::TDXButton(this, this, DXWin::cfEnabled | DXWin::cfVisible);
        button->SetPosition(spec.x, 540);
        button->SetSize(60, 60);
        button->Hint = Game ? Game->HotKeys[spec.hotKey].Caption(spec.hint) : AnsiString(spec.hint);
        // The table lives only as long as this constructor, so the picture number and the method
        // pointer are copied for the lambdas instead of being reached through spec.
        const int32_t sprite = spec.sprite;
        button->OnPaint = [this, button, sprite](IDirectDrawSurface7* surface, const RECT&) {
            PaintButton(button, sprite, surface);
        };
        auto click = spec.click;
        button->OnClick = [this, click](DXWin::TDXControl*) { (this->*click)(); };
        *spec.button = button;
    }
    OnPaint = DXWin::TPaintEvent(this, &TFightDialog::DrawContents);
    OnMouseDown = DXWin::TMouseEvent(this, &TFightDialog::FightMouseDown);
    OnMouseMove = DXWin::TMouseMoveEvent(this, &TFightDialog::FightMouseMove);
    OnKeyDown = DXWin::TKeyEvent(this, &TFightDialog::FightKeyDown);
}

TFightDialog::~TFightDialog() {
    // The world may be gone already: its units and pictures give back their
    // own sprites; only what the window took from the game-wide lists goes
    // back here.
    spellWorker_.reset();
    DropPreparedCast();
    // The marker is normally given back at the end of ResolveUnshown; this covers a window
    // destroyed while it still holds one.
    if (Marker && Data2::GlobalData) Data2::GlobalData->SpriteListB.Release(Marker);
    Marker = nullptr;
    Sounds.clear();
}

// The attackers' own scenario comes first, so a fight also works without a game object. Once
// ResetFight has cleared the groups, the answer falls back to the game's scenario and may be null.
GameData::TScenario* TFightDialog::FightScenario() const {
    if (Context.Attackers) return Context.Attackers->Scenario;
    return Game ? Game->Scenario.get() : nullptr;
}

// True once the wait was abandoned here or the scenario's connection was lost. The waiting loops
// and the unshown rounds test it after each wait, because a wait can end without any decision.
bool TFightDialog::Lost() const {
    const GameData::TScenario* s = FightScenario();
    return abandoned_ || (s && s->ConnectionLost.load() != 0);
}

void TFightDialog::PlaySound(TAudioStream* sound, int32_t volume) {
    if (!sound) return;
    // The hook is told of each sound before it is played, and is not called for a null sound.
    if (SoundHook) SoundHook(sound);
    GameData::PlaySample(sound, volume);
}

void TFightDialog::QueueSound(TAudioStream* sound, int32_t volume) {
    if (!sound) return;
    // The delay is 0 to 14 calls of PlayDueSounds, which spreads sounds queued together. The cast
    // to unsigned before the modulo keeps a negative random number from giving a negative delay.
    Sounds.push_back({static_cast<int32_t>(static_cast<uint32_t>(GameData::CosmeticRandom()) % 15u), volume, sound});
}

void TFightDialog::PlayDueSounds() {
    // Runs from the back so that erasing an entry does not shift one still to be visited. A sound
    // queued with delay 2 is counted down by two calls and played by the third.
    for (size_t i = Sounds.size(); i-- > 0;) {
        if (Sounds[i].Delay == 0) {
            // Copied before the erase, which destroys the entry it came from.
            const TSoundInfo due = Sounds[i];
            Sounds.erase(Sounds.begin() + static_cast<std::ptrdiff_t>(i));
            PlaySound(due.Sound, due.Volume);
        } else {
            --Sounds[i].Delay;
        }
    }
}

// ---- cards and backdrop ----

void TFightDialog::ShowCards() {
    bool loaded = false;
    for (int32_t slot = 0; slot < kFightSlots; ++slot) {
        TUnit* unit = Context.UnitAt(slot);
        TUnitInfoControl* card = Cards[slot];
        // Cards already on show are passed over, so a repeated call loads sprites only for slots
        // that have gained a unit since. A card must therefore be hidden before it can take
        // another unit here.
        if (!unit || card->IsVisible()) continue;
        card->SetUnit(unit);
        card->Show();
        TUnitData& f = Fighters[slot];
        // The flags record which sprite sets this slot has taken. They keep a set from being
        // loaded twice and tell ReleaseFighterSprites exactly what to give back.
        if (!(f.SpriteFlags & kHoldsStand)) unit->LoadFightStandSprites();
        if (!(f.SpriteFlags & kHoldsDeath)) unit->LoadFightDeathSprites();
        f.SpriteFlags |= kHoldsStand | kHoldsDeath;
        loaded = true;
    }
    if (loaded && DXApp::Application) DXApp::Application->ResetTiming();
}

// EndFight calls this before EndSequence removes the dead, so that no card still points at a unit
// by then. StartFight calls it so that ShowCards fills each card afresh.
void TFightDialog::HideCards() {
    for (TUnitInfoControl* card : Cards) {
        card->SetUnit(nullptr);
        card->Hide();
    }
}

void TFightDialog::LoadBackdrop() {
    ShowCards();
    GameData::TScenario* s = FightScenario();
    // A backdrop already held is kept; acquiring another would lose the pointer that
    // ReleaseBackdrop needs to return the first one.
    if (Backdrop || !s) return;
    int32_t id = 0;
    // A city's own picture wins. Otherwise a random one from the scenario is the starting choice,
    // and an area around the defenders with a picture of its own replaces it.
    if (City && City->FightBackground != 0) {
        id = City->FightBackground;
    } else {
        const int32_t count = s->FightBackgrounds.Count();
        if (count > 0)
            id = static_cast<int32_t>(
                s->FightBackgrounds[static_cast<int32_t>(static_cast<uint32_t>(GameData::CosmeticRandom()) %
                                                         static_cast<uint32_t>(count))]);
        if (const TGroup* d = Context.Defenders) {
            // The group's position is in map units and the areas are asked in fields, hence the
            // division by the square size.
            const int32_t fx = d->X / GameData::kSquareSize, fy = d->Y / GameData::kSquareSize;
            for (int32_t i = 0; i < s->Areas.Count(); ++i)
                if (const GameData::TArea* area = s->Areas[i];
                    area->Value != 0 && area->ContainsField(int16_t(fx), int16_t(fy))) {
                    // The first matching area in list order decides when several overlap.
                    id = area->Value;
                    break;
                }
        }
    }
    // An id still 0 means no source offered a picture, and the fight goes on without a backdrop.
    if (id != 0) Backdrop = s->Pictures.TryAcquire(id);
}

// Paints into the map window's render target, not into this window. DrawContents copies that
// target on each paint, so the picture appears behind the fighters without being drawn again every
// time.
void TFightDialog::RedrawBackdrop() {
    if (!Backdrop || !Game || !Game->MapWindow) return;
    if (IDirectDrawSurface7* target = Game->MapWindow->RenderTarget()) Backdrop->Draw(target, 0, 0, 0);
}

// Gives back just the sprite sets whose flags are set, then clears the flags so that a second call
// releases nothing. It has to run while Context still knows the units.
void TFightDialog::ReleaseFighterSprites() {
    for (int32_t slot = 0; slot < kFightSlots; ++slot) {
        TUnitData& f = Fighters[slot];
        TUnit* unit = Context.UnitAt(slot);
        if (unit) {
            if (f.SpriteFlags & kHoldsStand) unit->ReleaseFightStandSprites();
            if (f.SpriteFlags & kHoldsDeath) unit->ReleaseFightDeathSprites();
            if (f.SpriteFlags & kHoldsWalk) unit->ReleaseFightWalkSprites();
            // Attack and cast sprites are returned for one direction only, so Direction must still
            // be the one they were loaded for.
            if (f.SpriteFlags & kHoldsAttack) unit->ReleaseFightAttackSprite(f.Direction);
            if (f.SpriteFlags & kHoldsCast) unit->ReleaseFightCastSprite(f.Direction);
        }
        f.SpriteFlags = 0;
        // SpriteOf's cached result may belong to a set just released, so it must not be kept.
        f.Sprite = nullptr;
    }
}

// Must come before ResetFight: it needs the groups to reach the units, and the scenario to return
// the picture to its list.
void TFightDialog::ReleaseBackdrop() {
    if (Context.Attackers && Context.Defenders) ReleaseFighterSprites();
    if (Backdrop) {
        if (GameData::TScenario* s = FightScenario()) s->Pictures.Release(Backdrop);
        Backdrop = nullptr;
    }
    if (DXApp::Application) DXApp::Application->ResetTiming();
}

// ---- drawing ----

void TFightDialog::PaintButton(DXWin::TDXButton* button, int32_t sprite, IDirectDrawSurface7* surface) {
    // A disabled button paints nothing at all.
    if (!button->IsEnabled()) return;
    const bool hot = (button->Flags & DXWin::cfHot) != 0;
    const bool pressed = (button->Flags & DXWin::cfPressed) != 0;
    Gfx::TSprite* picture = GlobalSprite(hot ? sprite + kButtonHoverOffset : sprite);
    if (!picture) return;
    const RECT r = button->GetScreenRect();
    // The picture moves by one pixel only while the button is held down with the pointer still
    // over it; dragging off it lets the picture spring back.
    const int32_t shift = hot && pressed ? 1 : 0;
    // Centres the picture in the button: for a button from 270 to 330 and a picture 50 wide, x is
    // (270 + 330 - 50) / 2 = 275.
    picture->Draw(surface, 0, (r.left + r.right - picture->Width()) / 2 + shift,
                  (r.top + r.bottom - picture->Height()) / 2 + shift);
}

// Picks the sprite set from the fighter's state and the sprite in it from the direction, masked to
// 0 to 7. Flinching, dying and dead fighters all fall to the default and share the death sprites.
// Null comes back for an empty slot.
Gfx::TSprite* TFightDialog::SpriteOf(int32_t slot) const {
    const TUnit* unit = Context.UnitAt(slot);
    if (!unit) return nullptr;
    const TUnitData& f = Fighters[slot];
    const int32_t d = f.Direction & 7;
    switch (f.State) {
    case fsStanding: return unit->GetSprite(GameData::ussFightStand, d);
    case fsWalking: return unit->GetSprite(GameData::ussFightWalk, d);
    case fsStriking: return unit->GetSprite(GameData::ussFightAttack, d);
    case fsCasting: return unit->GetSprite(GameData::ussFightCast, d);
    default: return unit->GetSprite(GameData::ussFightDeath, d);
    }
}

void TFightDialog::DrawArrows(IDirectDrawSurface7* surface, bool defenders) {
    // The command job fills the choosing side's commands: they are read only
    // once it has been freed.
    if (Context.HasCommandThread() && (Phase == 1) == defenders) return;
    const int32_t first = defenders ? kFirstDefenderSlot : 0;
    const int32_t count = defenders ? Context.DefenderCount() : Context.AttackerCount();
    const int32_t tick = GameTime() / 50;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t slot = first + i;
        const TFightCommand& c = Context.Commands[slot];
        // Dead fighters, fighters without a command and targets outside the slots get no arrow;
        // the target test also guards the position lookups below.
        if (!Context.IsSlotAlive(slot) || c.Kind == GameData::fckNone || c.Target < 0 || c.Target >= kFightSlots)
            continue;
        // The arrow of the selected or hovered fighter is animated, moving on one frame per 50
        // units of game time; the others stay at frame 0.
        const bool lit = slot == SelectedSlot || slot == HoverSlot;
        const float x = float(SlotScreenX(slot)), y = float(SlotScreenY(slot));
        // A spell cast on oneself has no line to draw, so a ring around the fighter stands for it,
        // and only until phase 5 begins.
        if (c.Kind == GameData::fckSpell && c.Target == slot) {
            if (Phase >= 5) continue;
            Gfx::TSprite* ring = GlobalSprite(kSelfSpellRingSprite);
            const int32_t frame = FrameOf(ring, lit ? tick : 0);
            if (frame >= 0) ring->DrawRotated(surface, frame, x, y, 0.0f, 1.0f, 0.8f);
            continue;
        }
        Gfx::TSprite* arrow = GlobalSprite(c.Kind == GameData::fckSpell ? kSpellArrowSprite : kAttackArrowSprite);
        const int32_t frame = FrameOf(arrow, lit ? tick : 0);
        if (frame >= 0)
            arrow->DrawAlongLine(frame, x, y, float(SlotScreenX(c.Target)), float(SlotScreenY(c.Target)), 0);
    }
}

// The badges lie on one sheet, a row per player colour and three columns for the slot. With cells
// of 10 by 12, slot 4 and colour 2 at (100, 50), the sheet is drawn at (90, 26) and the clip lets
// only the cell at (100, 50) through.
void TFightDialog::DrawBadge(IDirectDrawSurface7* surface, int32_t slot, int32_t x, int32_t y) {
    Gfx::TSprite* sheet = GlobalSprite(kSlotBadgeSprite);
    if (!sheet || !Data2::GlobalData) return;
    const int32_t w = Data2::GlobalData->DigitWidth, h = Data2::GlobalData->DigitHeight;
    if (w <= 0 || h <= 0) return;
    const TGroup* group = Context.GroupOfSlot(slot);
    const TPlayer* player = group ? group->GetPlayer() : nullptr;
    int32_t row = player ? player->Colour : 0;
    // Colours past the fifth row would point outside the rows used here and fall back to the
    // first.
    if (row > 4) row = 0;
    const int32_t column = slot % 3;
    const RECT clip{x, y, x + w, y + h};
    sheet->Draw(surface, 0, x - column * w, y - row * h, &clip);
}

void TFightDialog::DrawWounds(IDirectDrawSurface7* surface, int32_t slot) {
    const TUnit* unit = Context.UnitAt(slot);
    Gfx::TFont* font = GlobalFont(2);
    if (!unit || !font) return;
    const auto& wounds = unit->Wounds;
    // Walks from the newest entry back and adds up neighbours of equal age, so blows landing
    // together show as one number. Damages 4, 2 and 3 with ages 30, 10 and 10 are drawn as 5 and
    // 4. The inner loop takes at least one entry each time, as age was read from that entry.
    for (size_t i = wounds.size(); i > 0;) {
        const int32_t age = wounds[i - 1].Age;
        int64_t sum = 0;
        while (i > 0 && wounds[i - 1].Age == age) sum += wounds[--i].Damage;
        // The number fades and rises as it ages: at age 100 the red is 255 - 50 = 205 and the text
        // stands 80 pixels above the slot's position; from age 510 the red is 0.
        const uint32_t red = static_cast<uint32_t>(std::clamp(255 - age / 2, 0, 255));
        Gfx::DrawTextCentered(font, surface, SlotScreenX(slot), SlotScreenY(slot) - age / 10 - 70,
                              std::to_string(sum), ::ColorTo565(red << 16));
    }
}

void TFightDialog::DrawContents(IDirectDrawSurface7* surface, const RECT&) {
    // An unshown fight uses the same window but paints only the marker on the map, one animation
    // frame per ten steps of PhaseFrame.
    if (Unshown) {
        const int32_t frame = FrameOf(Marker, PhaseFrame / 10);
        if (frame >= 0)
            Marker->Draw(surface, frame, MarkerX - Marker->Width() / 2, MarkerY - Marker->Height() / 2);
        return;
    }
    if (!Context.Attackers || !Context.Defenders) return;
    if (Game && Game->MapWindow)
        if (IDirectDrawSurface7* target = Game->MapWindow->RenderTarget()) {
            // Takes the whole 800 by 600 picture from the map window's target, where
            // RedrawBackdrop has put the backdrop. Everything after this is drawn on top of it.
            RECT source{0, 0, 800, 600};
            surface->Blt(&source, target, &source, DDBLT_WAIT, nullptr);
        }
    auto portrait = [](const TGroup* g) -> Gfx::TSprite* {
        const TPlayer* p = g ? g->GetPlayer() : nullptr;
        return p ? p->GetPortrait() : nullptr;
    };
    if (Gfx::TSprite* left = portrait(Context.Attackers)) left->DrawMirrored(surface, 0, 5, 5);
    if (Gfx::TSprite* right = portrait(Context.Defenders)) right->Draw(surface, 0, 795 - right->Width(), 5);
    Gfx::DrawTextCentered(GlobalFont(3), surface, 400, 20, StatusText.c_str(), 0);
    // While commands are being chosen, a side's arrows are shown only if that side is played here,
    // so a remote opponent's choice is not given away. From phase 2 on both sides' arrows are
    // drawn.
    if (((Phase == 0 || Phase == 1) && IsAttackerLocal()) || Phase >= 2) DrawArrows(surface, false);
    if ((Phase == 1 && IsDefenderLocal()) || Phase >= 2) DrawArrows(surface, true);

    std::array<int32_t, kFightSlots> order{};
    int32_t used = 0;
    for (int32_t slot = 0; slot < kFightSlots; ++slot) {
        // The sprite is looked up afresh on each paint, since state and direction may have
        // changed; the drawing loop further down reads it from here.
        Fighters[slot].Sprite = SpriteOf(slot);
        if (Context.IsSlotUsed(slot)) order[used++] = slot;
    }
    // Draws the group's marker as a ring under a fighter. The selected fighter's ring is animated,
    // the hovered one's stands still, and a fighter that is both gets only the first.
    auto ring = [&](int32_t slot, int64_t frameCounter) {
        const TGroup* group = Context.GroupOfSlot(slot);
        Gfx::TSprite* marker = group ? group->GetMarkerSprite() : nullptr;
        const int32_t frame = FrameOf(marker, frameCounter);
        if (frame >= 0)
            marker->DrawRotated(surface, frame, float(SlotScreenX(slot)), float(SlotScreenY(slot)), 0.0f, 2.0f, 1.6f);
    };
    if (SelectedSlot >= 0 && SelectedSlot < kFightSlots && Context.IsSlotUsed(SelectedSlot))
        ring(SelectedSlot, AnimationFrame / 10);
    if (HoverSlot >= 0 && HoverSlot < kFightSlots && HoverSlot != SelectedSlot && Context.IsSlotUsed(HoverSlot))
        ring(HoverSlot, 0);

    auto lying = [this](int32_t slot) {
        return Fighters[slot].State == fsDying || Fighters[slot].State == fsDead;
    };
    // Sets the painting order, back to front: the fallen first so that the standing cover them,
    // then smaller Y before larger, and at equal Y the larger X first. The lying test has to come
    // first, or a body low on the field would cover a living fighter.
    std::stable_sort(order.begin(), order.begin() + used, [&](int32_t a, int32_t b) {
        if (lying(a) != lying(b)) return lying(a);
        if (Fighters[a].Y != Fighters[b].Y) return Fighters[a].Y < Fighters[b].Y;
        return Fighters[a].X > Fighters[b].X;
    });
    for (int32_t i = 0; i < used; ++i) {
        const int32_t slot = order[i];
        const TUnitData& f = Fighters[slot];
        Gfx::TSprite* sprite = f.Sprite;
        // A flinch borrows the opening frames of the death animation; its frame 3 is shown as
        // frame 0, which brings the fighter upright again instead of falling further.
        int32_t shown = f.State == fsFlinching && f.Frame == 3 ? 0 : f.Frame;
        const int32_t frame = FrameOf(sprite, shown);
        if (frame >= 0)
            sprite->Draw(surface, frame, SlotScreenX(slot) - sprite->HotSpotX(), SlotScreenY(slot) - sprite->HotSpotY());
    }
    // Drawn after the fighters and before badges and wounds, so a spell covers the former but not
    // the latter.
    if (RunningSpell && RunningSpell->Started) RunningSpell->Draw(surface, ArenaX, ArenaY);
    for (int32_t slot = 0; slot < kFightSlots; ++slot) {
        if (!Context.IsSlotAlive(slot)) continue;
        const int32_t w = Data2::GlobalData ? Data2::GlobalData->DigitWidth : 0;
        const bool defender = GameData::IsDefenderSlot(slot);
        DrawBadge(surface, slot, defender ? SlotScreenX(slot) - w + 30 : SlotScreenX(slot) - 30,
                  SlotScreenY(slot) - 40);
    }
    // Wounds are drawn for all used slots, not just living ones as with the badges, so the number
    // of a killing blow still appears.
    for (int32_t slot = 0; slot < kFightSlots; ++slot)
        if (Context.IsSlotUsed(slot)) DrawWounds(surface, slot);
}

// Tests a 40 by 40 square around each living fighter, far edges excluded: at centre 100 it covers
// 80 to 119. The lowest slot wins where squares overlap, and -1 means nobody was hit.
int32_t TFightDialog::SlotAt(int32_t x, int32_t y) const {
    for (int32_t slot = 0; slot < kFightSlots; ++slot) {
        if (!Context.IsSlotAlive(slot)) continue;
        const int32_t fx = SlotScreenX(slot), fy = SlotScreenY(slot);
        if (fx - 20 <= x && x < fx + 20 && fy - 20 <= y && y < fy + 20) return slot;
    }
    return -1;
}

// ---- start and end ----

void TFightDialog::ResetFight() {
    // This drops the groups, so anything that needs the units or the scenario through them must be
    // done before. City, Decision and the Fighters are not touched here; the callers set those.
    Context.Reset();
    // A decision still waiting to be posted belongs to the fight just left and must not enter the
    // next one.
    pendingDecision_.reset();
    Phase = 0;
    roundFinished_ = fightOver_ = false;
    SelectedSlot = -1;
    HoverSlot = -1;
    ChosenSpell = 0;
}

void TFightDialog::StartGroupFight(TGroup& attacker, TGroup& target) {
    // Forgets any earlier city, whose defence bonus and backdrop would otherwise apply to a fight
    // in the open.
    City = nullptr;
    StartFight(attacker, target);
}

void TFightDialog::StartCityFight(TGroup& attacker, GameData::TCity& city, int32_t row) {
    // The garrison row has to be prepared before OwnGroup is read; without a group afterwards no
    // fight is started.
    city.PrepareDefenders(row);
    City = &city;
    if (city.OwnGroup) StartFight(attacker, *city.OwnGroup);
}

// Sets up a shown fight but does not run it; Execute does that next. The groups go into Context
// after ResetFight, which would clear them, and before LoadBackdrop, which reads units, scenario
// and position from it.
void TFightDialog::StartFight(TGroup& attackers, TGroup& defenders) {
    if (GameData::TScenario* s = attackers.Scenario) s->FightInProgress = 1;
    ResetFight();
    Context.SetGroups(&attackers, &defenders);
    abandoned_ = false;
    ended_ = false;
    endPending_ = 0;
    Decision = 0;
    Automatic = 0;
    PhaseFrame = 0;
    AcceptButton->Show();
    FleeButton->Show();
    AutoButton->Show();
    Context.SetDefenceBonus(City && Data2::GlobalData ? Data2::GlobalData->GameRule(Data2::CityDefenceBonus) : 0);
    // The state at the start of a round is kept; the unshown rounds take the same snapshot and
    // hand it to FinishRound.
    roundStart_ = GameData::FightState(Context);
    HideCards();
    // This also zeroes the sprite flags, so the sprites of the last fight must have been released
    // by then, as EndFight does.
    for (TUnitData& f : Fighters) f = TUnitData{};
    LoadBackdrop();
    for (int32_t i = 0; i < 3; ++i) {
        TUnitData& a = Fighters[i];
        // The sides face each other along a diagonal: attackers in cells (0,3), (1,4) and (2,5) at
        // the lower left, defenders in (3,0), (4,1) and (5,2) at the upper right. Directions 3 and
        // 7 are what DirectionOf gives for looking across.
        a.X = kCellSize * i + 32;
        a.Y = kCellSize * (i + 3) + 32;
        a.Direction = 3;
        TUnitData& d = Fighters[kFirstDefenderSlot + i];
        d.X = kCellSize * (i + 3) + 32;
        d.Y = kCellSize * i + 32;
        d.Direction = 7;
    }
    UpdateButtons();
    RedrawBackdrop();
    if (WindowSystem) {
        // The forced cursor is saved before being lifted; EndFight puts it back.
        savedCursor_ = WindowSystem->ForcedCursor;
        WindowSystem->SetForcedCursor(nullptr);
    }
    Sounds.clear();
    SpellsCast = 0;
    Caster = -1;
    spellPhase_.reset();
    RunningSpell.reset();
    PreparedSpell.reset();
}

int32_t TFightDialog::Execute() {
    if (Game) {
        Game->StopSounds();
        Game->HideGameWindows();
        Game->PlayFightMusic();
    }
    DXApp::TDXApplication* app = DXApp::Application;
    // The fight may have been ended between StartFight and here; a modal loop opened now would
    // have nobody left to close it.
    if (ended_) return 1;
    if (app && app->OnUpdate) {
        // Returns when EndFight closes the window.
        ShowModal(false);
        return 1;
    }
    // Without the application's loop (headless drivers) the fight runs
    // here, each pass one update of the window and of the game.
    Show();
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!ended_) {
        Update();
        if (ended_) break;
        if (Game) Game->Update();
        // A fight that gets no further within a minute is given up; AbandonWait runs EndFight,
        // which sets ended_ and so ends this loop.
        if (std::chrono::steady_clock::now() > end) AbandonWait();
        std::this_thread::yield();
    }
    return 1;
}

void TFightDialog::EndSequence() {
    // Fetched before the rules' end takes the groups apart, since the scenario is found through
    // the attackers.
    GameData::TScenario* s = FightScenario();
    // The rules' end: fight effects and images gone, both groups out of the
    // encounter, a lent garrison row back in its city, the dead removed.
    GameData::EndFight(Context, !Unshown);
    if (s) s->FightInProgress = 0;
    if (Game && Game->GroupPanel) Game->GroupPanel->UpdateCards();
    if (s) {
        TPlayer* onTurn = s->GetPlayerOnTurn();
        // The fight may have changed the selected group or what stands around it, so the range it
        // can move is worked out again, provided it still belongs to the player on turn.
        TGroup* selected = onTurn ? onTurn->GetSelectedGroup() : nullptr;
        if (selected && selected->GetPlayer() == onTurn)
            s->ComputeMoveRange(selected->SquareX(), selected->SquareY(), *selected);
    }
    City = nullptr;
}

void TFightDialog::EndFight() {
    // Several paths lead here, AbandonWait among them. The flag is set before any of the work, so
    // a call arriving in the middle of it does nothing.
    if (ended_) return;
    ended_ = true;
    spellWorker_.reset();
    DropPreparedCast();
    // The order matters from here on: cards and sprites let go of the units first, the command job
    // is freed, then EndSequence removes the dead, and only then does ResetFight forget the
    // groups.
    HideCards();
    ReleaseBackdrop();
    Context.FreeCommandThread();
    RunningSpell.reset();
    PreparedSpell.reset();
    spellPhase_.reset();
    Caster = -1;
    EndSequence();
    // The backdrop was painted over the map window's target, so the map has to be drawn anew.
    if (Game && Game->MapWindow) Game->MapWindow->Invalidate();
    ResetFight();
    Close();
    if (Game) {
        Game->ResumeMapMusic();
        Game->ShowGameWindows();
    }
    if (WindowSystem) WindowSystem->SetForcedCursor(savedCursor_);
    savedCursor_ = nullptr;
}

// True while a fight is running that cannot take a decision now, either because no side is
// choosing or because the last decision has not been used yet.
bool TFightDialog::HoldsDecisions() const {
    return Context.Attackers && Context.Defenders && ((Phase != 0 && Phase != 1) || Decision != 0);
}

// Accepts only the network player who owns the side now choosing: attackers in phase 0, defenders
// in phase 1. Number 0 never matches, even when both sides of the comparison are 0.
bool TFightDialog::TakesDecisionFrom(uint32_t networkPlayer) const {
    if (Phase != 0 && Phase != 1) return false;
    const TGroup* group = Phase == 1 ? Context.Defenders : Context.Attackers;
    const TPlayer* player = group ? group->GetPlayer() : nullptr;
    return player && player->NetworkPlayer != 0 && player->NetworkPlayer == networkPlayer;
}

void TFightDialog::AbandonWait() {
    // Makes Lost true for the rounds, while waitOver_ stops a modal loop that WaitUntil may be
    // running.
    abandoned_ = true;
    waitOver_ = true;
    // A shown fight ends with its loop; an unshown one ends its rounds.
    if (!Unshown && (Context.Attackers || Context.Defenders)) EndFight();
}

// ---- unshown fights ----

void TFightDialog::ResolveUnshownGroupFight(TGroup& attacker, TGroup& target) {
    City = nullptr;
    ResolveUnshown(attacker, target);
}

void TFightDialog::ResolveUnshownCityFight(TGroup& attacker, GameData::TCity& city, int32_t row) {
    // Set before ResolveUnshown, which reads the city for the defence bonus; EndSequence clears it
    // again.
    City = &city;
    city.PrepareDefenders(row);
    if (city.OwnGroup) ResolveUnshown(attacker, *city.OwnGroup);
}

// Keeps the game going until the condition holds or the fight is lost, and returns true only in
// the first case. Callers must handle false, as the thing they waited for is then missing.
bool TFightDialog::WaitUntil(const std::function<bool()>& condition) {
    if (condition()) return true;
    if (Lost()) return false;
    DXApp::TDXApplication* app = DXApp::Application;
    if (app && app->OnUpdate) {
        waitOver_ = false;
        // Kept as a copy and called from the loop's own callback, so the application's usual
        // update goes on during the wait.
        DXApp::TAppCallback outer = app->OnUpdate;
        app->RunModalLoop(
            &waitOver_,
            [&, outer] {
                if (WaitHook) WaitHook();
                if (outer) outer();
                if (!IsVisible()) UnshownStep();
                if (condition() || Lost()) waitOver_ = true;
            },
            nullptr);
    } else {
        // Without a running application (headless drivers) the game's
        // commands are executed here directly, one per pass.
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!condition() && !Lost()) {
            if (WaitHook) WaitHook();
            if (Game) Game->ProcessPlayerCommand();
            UnshownStep();
            if (condition() || Lost()) break;
            if (std::chrono::steady_clock::now() > end) {
                // After a minute without result the connection is declared lost, which makes Lost
                // true and so ends the outer rounds as well.
                if (GameData::TScenario* s = FightScenario()) s->ConnectionLost = 1;
                break;
            }
            std::this_thread::yield();
        }
    }
    // Asked again because the loops above end for either reason.
    return condition() && !Lost();
}

void TFightDialog::UnshownStep() {
    ++PhaseFrame;
    const int32_t count = FrameCountOf(Marker);
    // The marker is done on its last frame: with 8 frames that is when PhaseFrame stands at 70 to
    // 79. Without a usable marker it is done at once, so the wait at the end of ResolveUnshown
    // cannot hang.
    if (!Marker || count <= 0 || static_cast<int32_t>((PhaseFrame / 10) % static_cast<uint32_t>(count)) == count - 1)
        MarkerDone = 1;
    if (!Context.Attackers || !Context.Defenders) return;
    const bool defenders = Phase == 1;
    // The network is read here only if the choosing side is remote, the player on turn is not, and
    // no decision has arrived yet.
    if (Decision == 0 && SideIs(defenders, GameData::pcRemoteHuman) && !IsTurnPlayerRemote()) ReceiveNetworkCommand();
}

// Gets one side's decision into Decision, which the caller must have set to 0. It may return with
// nothing decided when the fight is lost, so the caller asks Lost before going on.
void TFightDialog::UnshownDecision(bool defenders) {
    const TGroup* group = defenders ? Context.Defenders : Context.Attackers;
    const TPlayer* player = group ? group->GetPlayer() : nullptr;
    if (!player) {
        // Nobody decides for a side without a player: it accepts at once
        // with cleared commands, on every machine alike.
        for (int32_t i = 0; i < 3; ++i) Context.ClearCommand((defenders ? kFirstDefenderSlot : 0) + i);
        Decision = GameData::fdAccept;
        return;
    }
    if (player->Controller != GameData::pcRemoteHuman) {
        // A computer side, or a local human who watches no fight here (hot
        // seat): the command job chooses.
        if (defenders) Context.StartDefenderCommands();
        else Context.StartAttackerCommands();
        // On failure the job is left as it is; ResolveUnshown frees it after its rounds.
        if (!WaitUntil([this] { return Context.IsCommandDone(); })) return;
        // The job writes into the commands, so it is freed before SendCommands copies them.
        Context.FreeCommandThread();
        SendCommands();
    }
    // SendCommands only posts the choice. Decision is set when ReceiveCommands takes the record,
    // so a local choice and a remote one are awaited in the same way.
    WaitUntil([this] { return Decision != 0; });
}

// Plays a whole fight by the rules without the fight screen, showing at most a marker on the map.
// Each round asks the attackers, then the defenders, and then runs spells, blows and counterblows
// in one go.
void TFightDialog::ResolveUnshown(TGroup& attackers, TGroup& defenders) {
    GameData::TScenario* s = attackers.Scenario;
    if (s) s->FightInProgress = 1;
    abandoned_ = false;
    bool visible = false;
    if (s && s->ViewingPlayer && s->ViewingPlayer->Fog) {
        const GameData::TFog& fog = *s->ViewingPlayer->Fog;
        // The marker is shown if the viewing player sees either group's square, fog state 2.
        // Defenders at (0, 0) count as having no place on the map and are left out here and in the
        // marker's position.
        visible = fog.GetState(attackers.SquareX(), attackers.SquareY(), 0) == 2 ||
                  ((defenders.X != 0 || defenders.Y != 0) && fog.GetState(defenders.SquareX(), defenders.SquareY(), 0) == 2);
    }
    PhaseFrame = 0;
    // Set before the window is shown, since painting and input both look at it to tell a marker
    // from a fight.
    Unshown = 1;
    Decision = 0;
    Automatic = 0;
    if (visible && Data2::GlobalData) {
        Marker = Data2::GlobalData->SpriteListB.TryAcquire(Data2::GlobalData->InterfaceNumbers[kFightMarkerNumber]);
        if (Marker) Marker->MakeResident(false);
        HideCards();
        AcceptButton->Hide();
        FleeButton->Hide();
        AutoButton->Hide();
        Show();
    }
    // The marker stands halfway between the groups, in screen coordinates: attackers at x 640,
    // defenders at 704 and a view origin of 600 give 672 - 600 = 72.
    MarkerX = attackers.X;
    MarkerY = attackers.Y;
    if (defenders.X != 0 || defenders.Y != 0) {
        MarkerX = (attackers.X + defenders.X) / 2;
        MarkerY = (attackers.Y + defenders.Y) / 2;
    }
    if (s) {
        MarkerX -= s->ViewOriginX;
        MarkerY -= s->ViewOriginY;
    }
    ResetFight();
    Context.SetGroups(&attackers, &defenders);
    Context.SetDefenceBonus(City && Data2::GlobalData ? Data2::GlobalData->GameRule(Data2::CityDefenceBonus) : 0);
    while (!Lost() && !GameData::IsFightOver(Context)) {
        roundStart_ = GameData::FightState(Context);
        Phase = 0;
        Context.ClearCommands();
        UnshownDecision(false);
        if (Lost()) break;
        // Only the attackers' answer is checked for a flight; ReceiveCommands refuses one from the
        // defenders.
        if (Decision == GameData::fdFlee) {
            Decision = 0;
            GameData::FleeFight(Context);
            break;
        }
        // Cleared before the defenders are asked: their wait ends as soon as Decision is not 0,
        // and the attackers' answer would pass for theirs.
        Decision = 0;
        Phase = 1;
        UnshownDecision(true);
        if (Lost()) break;
        Decision = 0;
        // The same rules as a shown round: spells in casting order, the
        // guards paired, then the blows both ways.
        GameData::ExecuteFightSpells(Context, false, DPFrame::GameRandomState);
        GameData::PairMeleeTargets(Context);
        // Attackers killed by this round's spells lose their commands before the blows are dealt.
        for (int32_t slot = 0; slot < kFirstDefenderSlot; ++slot)
            if (!Context.IsSlotAlive(slot)) Context.Commands[slot].Kind = GameData::fckNone;
        GameData::ExecuteAttacks(Context);
        GameData::ExecuteCounterAttacks(Context);
        if (GameData::FinishRound(Context, roundStart_)) break;
    }
    Decision = 0;
    // A wait cut short can leave the command job behind; it has to go before the groups it works
    // on are taken apart.
    Context.FreeCommandThread();
    EndSequence();
    ResetFight();
    if (visible) {
        // Restarts the wait for the marker's last frame, so that a fight settled within moments is
        // still seen on the map. The groups are gone by now, so the steps taken meanwhile only
        // move the marker.
        MarkerDone = 0;
        WaitUntil([this] { return MarkerDone != 0; });
        MarkerDone = 1;
        Hide();
        if (Marker && Data2::GlobalData) Data2::GlobalData->SpriteListB.Release(Marker);
        Marker = nullptr;
    }
    Unshown = 0;
    if (s) s->FightInProgress = 0;
}

// ---- decisions ----

bool TFightDialog::SideIs(bool defenders, int32_t controller) const {
    // A side without a group or player answers false for every controller.
    const TGroup* group = defenders ? Context.Defenders : Context.Attackers;
    const TPlayer* player = group ? group->GetPlayer() : nullptr;
    return player && player->Controller == controller;
}

bool TFightDialog::IsTurnPlayerRemote() const {
    const GameData::TScenario* s = FightScenario();
    const TPlayer* onTurn = s ? s->GetPlayerOnTurn() : nullptr;
    return onTurn && onTurn->Controller == GameData::pcRemoteHuman;
}

void TFightDialog::ReceiveCommands(const GameData::TFightDecisionRecord& decision) {
    // Outside a fight's choosing nothing is taken.
    if (!Context.Attackers || !Context.Defenders || (Phase != 0 && Phase != 1)) return;
    // The side comes from the phase, not from the record, and the record is checked against it
    // before use.
    const bool defenders = Phase == 1;
    const GameData::TFightDecisionRecord checked = GameData::CheckFightDecision(decision, defenders);
    // A flee outside the attackers' choice is never acted upon.
    if (checked.Decision == GameData::fdFlee && defenders) return;
    // Commands are copied only with an accept; the other decisions change nothing but Decision.
    Decision = checked.Decision;
    if (checked.Decision == GameData::fdAccept) Context.ReceiveCommands(defenders, checked.Commands);
}

void TFightDialog::SendCommands() {
    GameData::TScenario* s = FightScenario();
    // The record always goes through the player on turn, even when the defenders are choosing; the
    // phase tells which side's three commands are packed.
    TPlayer* onTurn = s ? s->GetPlayerOnTurn() : nullptr;
    if (!onTurn) return;
    GameData::TFightDecisionRecord record;
    record.Decision = GameData::fdAccept;
    const int32_t first = Phase == 0 ? 0 : kFirstDefenderSlot;
    for (int32_t i = 0; i < 3; ++i) record.Commands[i] = Context.Commands[first + i];
    onTurn->PostCommand(true, GameData::PackFightDecision(record));
}

void TFightDialog::SendFlee() {
    // The hot key calls this as well as the button, so the button's state is what decides whether
    // fleeing is allowed. UpdateButtons keeps that state current.
    if (Unshown || !FleeButton->IsVisible() || !FleeButton->IsEnabled()) return;
    GameData::TScenario* s = FightScenario();
    TPlayer* onTurn = s ? s->GetPlayerOnTurn() : nullptr;
    if (!onTurn) return;
    GameData::TPlayerCommand command;
    command.Words[0] = GameData::pckFightDecision;
    command.Words[1] = GameData::fdFlee;
    onTurn->PostCommand(true, command);
}

void TFightDialog::RequestAutomatic() {
    if (Unshown || !AutoButton->IsVisible() || !AutoButton->IsEnabled()) return;
    // Set directly on this machine; unlike accept and flee, nothing is posted.
    Decision = GameData::fdAutomatic;
}

void TFightDialog::AcceptClick() {
    if (Unshown || !AcceptButton->IsVisible() || !AcceptButton->IsEnabled()) return;
    SendCommands();
}

void TFightDialog::UpdateButtons() {
    const bool choosingLocal = (Phase == 0 && IsAttackerLocal()) || (Phase == 1 && IsDefenderLocal());
    const bool over = !Context.Attackers || !Context.Defenders || Context.AttackersDefeated() ||
                      Context.DefendersDefeated();
    // The buttons are disabled as well as hidden, which also shuts off their hot keys through the
    // checks in the click methods.
    if (!choosingLocal || over || Automatic) {
        for (DXWin::TDXButton* b : {AcceptButton, AutoButton, FleeButton}) {
            b->Hide();
            b->Disable();
        }
        return;
    }
    AcceptButton->Show();
    AcceptButton->Enable();
    AutoButton->Show();
    AutoButton->Enable();
    // Only the attackers may flee, and only in their own choosing. Attackers cannot be null here,
    // as a missing group counted as over above.
    const bool flee = Phase == 0 && Context.Attackers->CanFlee();
    FleeButton->SetVisible(flee);
    FleeButton->SetEnabled(flee);
}

void TFightDialog::ReceiveNetworkCommand() {
    GameData::TScenario* s = FightScenario();
    DPFrame::TDPFramework* network = DPFrame::NetworkFramework;
    if (!s) return;
    // A remote side has to decide but there is no network to hear it from, so the game counts as
    // lost instead of waiting.
    if (!network) {
        s->ConnectionLost = 1;
        return;
    }
    TPlayer* onTurn = s->GetPlayerOnTurn();
    if (!onTurn || Lost()) return;
    // As a relay reads: nothing further while a decision waits to be posted
    // or a posted one is still in the slot.
    if (pendingDecision_) {
        PostPendingDecision(*s, *onTurn);
        return;
    }
    // The last command has not been executed yet; messages stay queued until the slot is free.
    if (onTurn->HasCommand()) return;
    // Checked as the relays of the other machines check it (what may be a
    // later turn's command stays queued for that turn's relay); whose
    // choosing it is, the executor asks when it takes it.
    const GameData::TRelayContext context = onTurn->RelayContext();
    std::vector<uint8_t> message;
    // What is no decision for this fight is read and dropped here in one
    // go, as a relay drops it: a burst of it must not cost an update each.
    for (;;) {
        uint32_t from = 0;
        if (!network->Receive(from, s->LocalNetworkPlayer, DPFrame::DPRECEIVE_TOPLAYER, message,
                              [&context](uint32_t sender, const std::vector<uint8_t>& bytes) {
                                  return GameData::ReadsRelayedMessageNow(sender, bytes, context);
                              }))
            return;
        // Messages from the system player are not relayed commands: one may end the game, and the
        // others are skipped.
        if (from == DPFrame::DPID_SYSMSG) {
            if (GameData::EndsGame(*s, message)) {
                s->ConnectionLost = 1;
                return;
            }
            continue;
        }
        const GameData::TRelayDecision checked =
            GameData::CheckRelayedMessage(message.data(), message.size(), from, context);
        // Forged, malformed or out of step: the game ends as the relays end it.
        if (checked.Verdict == GameData::TRelayVerdict::Lost) {
            s->ConnectionLost = 1;
            return;
        }
        if (checked.Verdict != GameData::TRelayVerdict::Accept || checked.Command.Kind() != GameData::pckFightDecision)
            continue;
        // Sender and sequence number are kept with the command, so that a decision which cannot be
        // posted yet can be tried again on a later step.
        pendingDecision_ = TPendingDecision{checked.Command, from, checked.Sequence};
        break;
    }
    PostPendingDecision(*s, *onTurn);
}

void TFightDialog::PostPendingDecision(GameData::TScenario& scenario, TPlayer& onTurn) {
    // The caller must make sure a decision is waiting; both calls in ReceiveNetworkCommand do.
    const TPendingDecision pending = *pendingDecision_;
    // Taken only into a free slot once every command numbered before it
    // was taken here, as every other machine's relay takes it: a number
    // ahead waits, one the sequence has passed is out of step.
    if (onTurn.PostRelayed(pending.Command, pending.From, pending.Sequence)) {
        pendingDecision_.reset();
    } else if (scenario.CommandSequence.load() > pending.Sequence) {
        // With a decision numbered 7, a sequence at 5 leaves it waiting for the next step, while a
        // sequence at 8 has passed it and ends the game.
        pendingDecision_.reset();
        scenario.ConnectionLost = 1;
    }
}

// ---- input ----

void TFightDialog::ClickSlot(int32_t s) {
    // The -1 that SlotAt gives for a click beside the fighters also arrives here, so IsSlotAlive
    // has to refuse it.
    if (Unshown || !Context.IsSlotAlive(s) || Automatic) return;
    const bool attackersChoose = Phase == 0 && IsAttackerLocal();
    const bool defendersChoose = Phase == 1 && IsDefenderLocal();
    if (!attackersChoose && !defendersChoose) return;
    // With a spell chosen, a click can only name its target. An unsuitable target leaves both the
    // spell and the selection in place for another try.
    if (ChosenSpell != 0) {
        if (SelectedSlot >= 0 && Context.IsValidSpellTarget(SelectedSlot, ChosenSpell, s)) {
            Context.SetSpellCommand(SelectedSlot, s, ChosenSpell);
            ChosenSpell = 0;
        }
        return;
    }
    // True when the clicked fighter belongs to the side now choosing.
    const bool mine = GameData::IsDefenderSlot(s) == defendersChoose;
    // Nobody of the choosing side is selected yet; a selection left from the other side counts as
    // none and is replaced by a click on an own fighter.
    if (SelectedSlot < 0 || GameData::IsDefenderSlot(SelectedSlot) != defendersChoose) {
        if (mine) SelectedSlot = s;
        return;
    }
    // A second click on the selected fighter takes back its command but keeps it selected.
    if (s == SelectedSlot) {
        Context.ClearCommand(s);
        return;
    }
    if (mine && attackersChoose) return;  // another attacker is not selected while one is
    const TUnit* unit = Context.UnitAt(SelectedSlot);
    if (!unit || !unit->CanAttack()) {
        if (Game) Game->AddMessage("Not enough action points!");
        return;
    }
    // Only defenders get this far with a fighter of their own side, so guarding is theirs alone; a
    // click across the field is an attack.
    if (mine) Context.SetGuardCommand(SelectedSlot, s);
    else Context.SetAttackCommand(SelectedSlot, s);
}

void TFightDialog::CancelSlot(int32_t s) {
    const bool attackersChoose = Phase == 0 && IsAttackerLocal();
    const bool defendersChoose = Phase == 1 && IsDefenderLocal();
    if (Unshown || Automatic || (!attackersChoose && !defendersChoose)) return;
    // Each call undoes one step, the latest first: the chosen spell, then the selection, then the
    // command of the fighter under the pointer. With a spell chosen, three right clicks on an own
    // fighter clear all three.
    if (ChosenSpell != 0) ChosenSpell = 0;
    else if (SelectedSlot >= 0) SelectedSlot = -1;
    else if (s >= 0 && s < kFightSlots && GameData::IsDefenderSlot(s) == defendersChoose) Context.ClearCommand(s);
}

void TFightDialog::FightMouseDown(DXWin::TDXMouseButton button, DXWin::TDXShiftState, int32_t x, int32_t y) {
    if (Unshown) return;
    const int32_t slot = SlotAt(x, y);
    if (button == DXWin::mbLeft) ClickSlot(slot);
    else if (button == DXWin::mbRight) CancelSlot(slot);
}

void TFightDialog::PortraitClick(int32_t slot) {
    if (slot < 0 || slot >= kFightSlots) return;
    // Passed on as a click at the fighter's place on the field, so portrait and fighter follow the
    // same rules and a dead fighter's portrait does nothing.
    FightMouseDown(DXWin::mbLeft, 0, SlotScreenX(slot), SlotScreenY(slot));
}

void TFightDialog::SetHoverSlot(int32_t slot) {
    HoverSlot = slot >= 0 && slot < kFightSlots && Context.IsSlotAlive(slot) ? slot : -1;
    // The cursor tells what a click would do. With a spell chosen it shows whether the target is
    // valid; otherwise it changes over an enemy of the selected fighter and between two defenders,
    // where a click sets a guard. In all other cases it stays the plain one.
    int32_t cursor = 1;
    if (SelectedSlot >= 0) {
        if (ChosenSpell != 0)
            cursor = HoverSlot >= 0 && Context.IsValidSpellTarget(SelectedSlot, ChosenSpell, HoverSlot) ? 5 : 4;
        else if (HoverSlot >= 0 && !GameData::SameSide(SelectedSlot, HoverSlot))
            cursor = 3;
        else if (HoverSlot >= 0 && GameData::IsDefenderSlot(SelectedSlot) && GameData::IsDefenderSlot(HoverSlot))
            cursor = 23;
    }
    SetCursor(MainSprite(cursor));
}

void TFightDialog::FightMouseMove(DXWin::TDXShiftState, int32_t x, int32_t y) {
    // From phase 2 on there is nothing left to choose, so the hover slot is no longer updated.
    if (Unshown || Phase > 1) return;
    SetHoverSlot(SlotAt(x, y));
}

void TFightDialog::FightKeyDown(int32_t& key, DXWin::TDXShiftState shift) {
    // Keys held together with Shift, Ctrl or Alt are not taken for fight commands.
    if (Unshown || (shift & (DXWin::ssShift | DXWin::ssCtrl | DXWin::ssAlt)) || !Game) return;
    const THotKey* keys = Game->HotKeys;
    for (int32_t i = 0; i < kFightSlots; ++i)
        if (keys[hkSelectFighter + i].Match(key)) {
            ClickSlot(i);
            return;
        }
    // The first matching key wins. Cancel and spell book act on the selected fighter, not the one
    // under the pointer.
    if (keys[hkCancelSlot].Match(key)) CancelSlot(SelectedSlot);
    else if (keys[hkFighterSpellBook].Match(key)) OpenSpellBook(SelectedSlot);
    else if (keys[hkAutoCommands].Match(key)) RequestAutomatic();
    else if (keys[hkFlee].Match(key)) SendFlee();
    else if (keys[hkAcceptCommands].Match(key)) AcceptClick();
}

void TFightDialog::OpenSpellBook(int32_t slot) {
    if (Unshown || slot < 0 || slot >= kFightSlots || !Context.IsSlotAlive(slot) || Automatic) return;
    const bool attackersChoose = Phase == 0 && IsAttackerLocal();
    const bool defendersChoose = Phase == 1 && IsDefenderLocal();
    // Each side may open only its own fighters' books, and only during its own choosing.
    if (!(attackersChoose && !GameData::IsDefenderSlot(slot)) && !(defendersChoose && GameData::IsDefenderSlot(slot)))
        return;
    // Another fighter's book is no way round the selection: as with a click
    // on that fighter, the player drops the selection first.
    if (SelectedSlot >= 0 && SelectedSlot != slot && GameData::IsDefenderSlot(SelectedSlot) == defendersChoose) return;
    // ClickSlot casts the chosen spell from the selected slot, so the owner of the book has to be
    // the selection.
    SelectedSlot = slot;
    TUnit* unit = Context.UnitAt(slot);
    auto* book = new TSpellSelectDialog(WindowSystem);
    book->FreeWhenClosed = true;  // the window system frees it after its closing steps
    book->SetUnit(unit, kFightSpellUsage);
    // The book may already be freed when this returns, so only the result is used afterwards.
    const int32_t result = ShowSpellBook(*book, false);
    // Results above 1000 carry the spell number: 1007 chooses spell 7. Anything else means no
    // spell, which also drops one chosen earlier.
    ChosenSpell = result > 1000 ? result - 1000 : 0;
}

}  // namespace Main
