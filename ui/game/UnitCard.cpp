/*
 * Draws a unit's card in one of three layouts: portrait, name, four animated gauges, figures and a
 * spellbook button. The constructor takes the positions from a table and hooks the handlers to the
 * toolkit's closures. SetUnit changes the unit, whose effective stats are read anew at each paint,
 * so a change in them needs no call here. TrackMouse stores the mouse position, and UpdateCard
 * turns it into the hint and also advances a running slide. A card without a unit still draws its
 * background, gauge labels and portrait frame.
 */
#include "ui/game/UnitCard.h"

#include <algorithm>
#include <cstdio>

#include "engine/Data2/Data2.h"
#include "engine/Gfx/Font.h"
#include "engine/Gfx/Sprite.h"
#include "platform/Strings.h"
#include "ui/game/Game.h"
#include "ui/game/GameWindows.h"
#include "ui/game/Themed.h"
#include "world/GameWide.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Unit.h"

namespace Main {

namespace {

// Height in pixels of a full gauge; GaugeFill scales values to it and DrawGauge clips the column
// to it.
constexpr int32_t kColumnHeight = 46;
constexpr int32_t kFigureFont = 3;
constexpr int32_t kHeroNameFont = 5;
constexpr int32_t kNameWidth = 90;

// One row of the layout table; points and rectangles count from the card's top left corner. The
// figures rectangles are the areas that give a hint, in the order of the cf constants. Both fight
// layouts leave one of them all zero, for the sight they do not draw.
struct TCardLayout {
    int32_t width, height;
    POINT portrait, spellBook;
    const char* portraitHint;
    int32_t background;
    POINT backgroundAt;
    int32_t gaugeX;
    RECT figures[kCardFigureCount];
    POINT figureAt[5];  // morale, attack, counterattack, defence, level (sight: the column's second row)
};

// Gauges: action points, hit points, mana, experience in field order.
const TCardLayout kLayouts[3] = {
    {238, 114, {15, 11}, {96, 39}, "Select/Unselect unit", kCardBackgroundSprite, {0, 0}, 130,
     {{142, 10, 158, 105}, {126, 10, 142, 105}, {158, 10, 174, 105}, {174, 10, 190, 105},
      {200, 10, 235, 29}, {200, 29, 235, 48}, {200, 48, 235, 67}, {200, 67, 235, 86}, {200, 86, 235, 105},
      {96, 72, 122, 84}},
     {{225, 10}, {225, 49}, {225, 68}, {225, 87}, {114, 71}}},
    {195, 132, {100, 11}, {72, 40}, "Select unit", kFightLeftCardSprite, {-6, 0}, 10,
     {{23, 10, 39, 105}, {7, 10, 23, 105}, {39, 10, 55, 105}, {55, 10, 71, 105},
      {0, 112, 35, 131}, {0, 0, 0, 0}, {35, 112, 70, 131}, {70, 112, 105, 131}, {105, 112, 140, 131},
      {72, 71, 97, 84}},
     {{25, 113}, {60, 113}, {95, 113}, {130, 113}, {90, 70}}},
    {194, 132, {15, 11}, {96, 39}, "Select unit", kFightRightCardSprite, {0, 0}, 130,
     {{142, 10, 158, 105}, {126, 10, 142, 105}, {158, 10, 174, 105}, {174, 10, 190, 105},
      {53, 112, 88, 131}, {0, 0, 0, 0}, {88, 112, 123, 131}, {123, 112, 158, 131}, {158, 112, 193, 131},
      {96, 72, 122, 84}},
     {{76, 113}, {111, 113}, {146, 113}, {181, 113}, {115, 71}}},
};

// A number outside 0 to 2 falls back to the first layout.
const TCardLayout& LayoutOf(int32_t layout) { return kLayouts[layout >= 0 && layout <= 2 ? layout : 0]; }

// Right and bottom edges are outside, so touching areas do not overlap: in the first layout x =
// 142 belongs to action points, not to hit points. An all-zero rectangle holds no point.
bool Holds(const RECT& r, int32_t x, int32_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// The format must take one string and then one number, two in the overload below. Text beyond 95
// characters is cut off.
AnsiString Format(const char* format, const char* name, int32_t a) {
    char text[96];
    std::snprintf(text, sizeof text, format, name, a);
    return text;
}
AnsiString Format(const char* format, const char* name, int32_t a, int32_t b) {
    char text[96];
    std::snprintf(text, sizeof text, format, name, a, b);
    return text;
}

int32_t MoraleMax() { return Data2::GlobalData ? GameData::GameRule(Data2::MaxMorale) : 0; }

}  // namespace

// A negative minimum means the gauge counts from zero: 15 of 30 fills 23 of 46 pixels. Otherwise
// the gauge shows the part between minimum and maximum: 150 between 100 and 300 fills 50 * 46 /
// 200 = 11. An empty range fills nothing.
int32_t GaugeFill(int32_t maximum, int32_t value, int32_t minimum) {
    int64_t fill = 0;
    if (minimum < 0) {
        if (maximum > 0) fill = int64_t(value) * kColumnHeight / maximum;
    } else {
        const int64_t range = int64_t(maximum) - minimum;
        if (range > 0) fill = (int64_t(value) - minimum) * kColumnHeight / range;
    }
    // Only the upper end is limited, so bonus values above the maximum do not overflow the column.
    // A value below the minimum gives a negative fill.
    return int32_t(std::min<int64_t>(fill, kColumnHeight));
}

// Draws from back to front: the column, the fill, then the maximum with the value below it, both
// above the gauge. A missing sprite or font drops just its own part.
void DrawGauge(IDirectDrawSurface7* surface, Gfx::TSprite* sprite, int32_t x, int32_t y, int32_t maximum, int32_t value,
               int32_t minimum) {
    const int32_t fill = GaugeFill(maximum, value, minimum);
    if (Gfx::TSprite* column = GlobalSprite(kGaugeColumnSprite)) {
        const RECT clip{0, y, 800, y + kColumnHeight};
        column->Draw(surface, 0, x - 5, y, &clip);
    }
    if (sprite) {
        const int32_t frames = sprite->GetAnimationLength();
        if (frames > 0) {
            // The animation advances one frame every 100 milliseconds. Adding the position shifts
            // the phase, so that gauges side by side need not show the same frame.
            const int64_t step = int64_t(GameTime()) / 100 + x + y;
            // The second modulo keeps the frame in range when the step is negative: step -3 with 8
            // frames gives 5.
            const int32_t frame = int32_t(((step % frames) + frames) % frames);
            // The whole sprite is drawn and the clip hides its upper part: a fill of 23 shows it
            // from y + 23 down. The bottom lies 7 pixels below the column, so a strip remains
            // visible even at zero.
            const RECT clip{0, y + kColumnHeight - fill, 800, y + 53};
            if (clip.top < clip.bottom)
                sprite->Draw(surface, frame, x - sprite->HotSpotX(), y - sprite->HotSpotY(), &clip);
        }
    }
    Gfx::TFont* font = GlobalFont(kFigureFont);
    if (!font) return;
    char top[24], bottom[24];
    // The maximum alone decides on thousands, so both texts use the same unit; 900 of 1500 reads
    // "1K" over "0K".
    if (maximum >= 1000) {
        std::snprintf(top, sizeof top, "%dK", maximum / 1000);
        std::snprintf(bottom, sizeof bottom, "%dK", value / 1000);
    } else {
        std::snprintf(top, sizeof top, "%d", maximum);
        std::snprintf(bottom, sizeof bottom, "%d", value);
    }
    Gfx::DrawTextCentered(font, surface, x + 3, y - 18 - font->Height() / 2, top, 0);
    Gfx::DrawTextCentered(font, surface, x + 3, y - 8 - font->Height() / 2, bottom, 0);
}

// The layout number is brought into range before it is stored, so later comparisons with layout_
// see the layout that is really drawn.
TUnitInfoControl::TUnitInfoControl(DXWin::TDXGroup* parent, DXWin::TDXWindow* window, DXWin::TDXControlFlags flags,
                                   int32_t layout)
    : DXWin::TDXGroup(parent, window, flags), layout_(layout >= 0 && layout <= 2 ? layout : 0) {
    const TCardLayout& l = LayoutOf(layout_);
    SetSize(l.width, l.height);
    std::copy(std::begin(l.figures), std::end(l.figures), figures_);
    OnUpdate = DXWin::TNotifyEvent(this, &TUnitInfoControl::UpdateCard);
    OnPaint = DXWin::TPaintEvent(this, &TUnitInfoControl::PaintCard);
    OnMouseMove = DXWin::TMouseMoveEvent(this, &TUnitInfoControl::TrackMouse);

    const DXWin::TDXControlFlags shown = DXWin::cfEnabled | DXWin::cfVisible;
    PortraitButton = new DXWin::TDXButton(this, window, shown);
    PortraitButton->SetPosition(l.portrait.x, l.portrait.y);
    PortraitButton->SetSize(80, 80);
    PortraitButton->Hint = l.portraitHint;
    PortraitButton->OnPaint = DXWin::TPaintEvent(this, &TUnitInfoControl::PaintPortrait);
    PortraitButton->OnMouseDown = DXWin::TMouseEvent(this, &TUnitInfoControl::PortraitMouseDown);

    // Created without cfVisible: the button stays hidden until SetUnit brings a unit with a
    // castable spell.
    SpellBookButton = new DXWin::TDXButton(this, window, DXWin::cfEnabled);
    SpellBookButton->SetPosition(l.spellBook.x, l.spellBook.y);
    SpellBookButton->SetSize(28, 28);
    SpellBookButton->Hint = "Spellbook";
    SpellBookButton->OnPaint = DXWin::TPaintEvent(this, &TUnitInfoControl::PaintSpellBookButton);
}

TUnitInfoControl::~TUnitInfoControl() = default;

// Null empties the card. Setting the unit already shown returns early and keeps the highlight, the
// stay mark and the button's visibility; a different unit clears both marks. The card keeps the
// pointer, so the unit must live as long as it is shown.
void TUnitInfoControl::SetUnit(GameData::TUnit* unit) {
    if (unit == unit_) return;
    unit_ = unit;
    Highlighted = 0;
    MarkedToStay = 0;
    SpellBookButton->SetVisible(unit && unit->HasCastableSpell());
}

// Records start, target and time; UpdateCard does the moving. A call during a slide is ignored, so
// the running slide keeps its target.
void TUnitInfoControl::SlideTo(int32_t x, int32_t y, int32_t duration) {
    if ((X == x && Y == y) || sliding_) return;
    slideStart_ = GameTime();
    originX_ = X, originY_ = Y;
    targetX_ = x, targetY_ = y;
    slideDuration_ = duration;
    sliding_ = 1;
}

void TUnitInfoControl::UpdateCard(DXWin::TDXControl*) {
    if (sliding_) {
        const int64_t t = int64_t(GameTime()) - slideStart_;
        // Moves in a straight line by elapsed time: from 100 to 300 in 500 milliseconds, x is 180
        // after 200. A duration of zero or less goes to the other branch, which avoids the
        // division and jumps to the target.
        if (t < slideDuration_) {
            SetPosition(int32_t(originX_ + t * (int64_t(targetX_) - originX_) / slideDuration_),
                        int32_t(originY_ + t * (int64_t(targetY_) - originY_) / slideDuration_));
        } else {
            // Sets the target itself, so the card ends exactly there however late this update
            // comes.
            SetPosition(targetX_, targetY_);
            sliding_ = 0;
        }
    }
    if (!unit_) return;
    // Worked out at each update and not on mouse moves, so the numbers stay current under a
    // resting mouse.
    AnsiString hint = HintAt(mouseX_, mouseY_);
    if (hint != Hint) Hint = hint;
}

// The caller must make sure there is a unit. The position is relative to the card, as the figure
// areas are; outside all of them the hint is empty.
AnsiString TUnitInfoControl::HintAt(int32_t x, int32_t y) const {
    const GameData::TUnitStats& s = unit_->Effective;
    for (int32_t f = 0; f < kCardFigureCount; ++f) {
        if (!Holds(figures_[f], x, y)) continue;
        switch (f) {
            case cfActionPoints: return Format("%s: %d/%d", "Action points", s.ACTIONPOINTS, s.ActionPointsMax());
            case cfHitPoints: return Format("%s: %d/%d", "Hit points", s.HITPOINTS, s.HitPointsMax());
            case cfMana: return Format("%s: %d/%d", "Mana", s.MANA, s.ManaMax());
            case cfExperience:
                // The number in brackets is the experience needed for the next level, the same
                // value the gauge takes as its maximum.
                return Format("%s: %d (%d)", "Experience", s.EXPERIENCES, s.ExperienceForLevel(int32_t(s.LEVEL) + 1));
            case cfMorale: return Format("%s: %d/%d", "Morale", s.MORALE, MoraleMax());
            case cfSight: return Format("%s: %d", "Sight", s.SIGHT);
            case cfAttack: return Format("%s: %d", "Attack", s.ATTACK);
            case cfCounterattack: return Format("%s: %d", "Counterattack", s.COUNTERATTACK);
            case cfDefence: return Format("%s: %d", "Defense", s.DEFENCE);
            default: return Format("%s: %d", "Level", s.LEVEL);
        }
    }
    return AnsiString();
}

void TUnitInfoControl::PaintCard(IDirectDrawSurface7* surface, const RECT& rect) {
    const TCardLayout& l = LayoutOf(layout_);
    // The left fight card's background starts 6 pixels left of the card; clipping to the card's
    // rectangle cuts that overhang.
    if (Gfx::TSprite* background = GlobalSprite(l.background))
        background->Draw(surface, 0, rect.left + l.backgroundAt.x, rect.top + l.backgroundAt.y, &rect);
    Gfx::TFont* font = GlobalFont(kFigureFont);
    const int32_t gx = rect.left + l.gaugeX;
    if (font) {
        // The labels follow the order of the gauges below, 16 pixels apart, and are drawn even on
        // an empty card.
        const char* labels[4] = {"HP", "AP", "M", "E"};
        for (int i = 0; i < 4; ++i)
            Gfx::DrawTextCentered(font, surface, gx + 4 + 16 * i, rect.top + 97 - font->Height() / 2, labels[i], 0);
    }
    if (!unit_) return;
    const GameData::TUnitStats& s = unit_->Effective;
    if (Gfx::TFont* nameFont = GlobalFont(unit_->Hero ? kHeroNameFont : kFigureFont)) {
        // Works on an upper-case copy, so fitting it to the width leaves the unit's own name
        // alone.
        AnsiString name = UpperCase(unit_->Name);
        nameFont->FitWidth(name, kNameWidth);
        nameFont->DrawText(surface, rect.left + l.portrait.x, rect.top + 93, name, 0);
    }
    const int32_t y = rect.top + 38;
    // The minimum of -1 selects counting from zero for hit points, action points and mana.
    DrawGauge(surface, GlobalSprite(kHitPointsGaugeSprite), gx, y, s.HitPointsMax(), s.HITPOINTS, -1);
    DrawGauge(surface, GlobalSprite(kActionPointsGaugeSprite), gx + 16, y, s.ActionPointsMax(), s.ACTIONPOINTS, -1);
    DrawGauge(surface, GlobalSprite(kManaGaugeSprite), gx + 32, y, s.ManaMax(), s.MANA, -1);
    // The experience gauge runs from this level's threshold to the next one's, so it shows
    // progress within the level and not the total.
    DrawGauge(surface, GlobalSprite(kExperienceGaugeSprite), gx + 48, y, s.ExperienceForLevel(int32_t(s.LEVEL) + 1),
              s.EXPERIENCES, s.ExperienceForLevel(s.LEVEL));
    if (!font) return;
    // Must keep the order of the first four figureAt points; the fifth is for the level.
    const int32_t figures[4] = {s.MORALE, s.ATTACK, s.COUNTERATTACK, s.DEFENCE};
    for (int i = 0; i < 4; ++i)
        Gfx::DrawTextCentered(font, surface, rect.left + l.figureAt[i].x, rect.top + l.figureAt[i].y,
                              std::to_string(figures[i]), 0);
    // The sight has its own line between morale and attack in the first layout alone; the fight
    // cards have no place for it.
    if (layout_ == 0) Gfx::DrawTextCentered(font, surface, rect.left + 225, rect.top + 29, std::to_string(s.SIGHT), 0);
    Gfx::DrawTextCentered(font, surface, rect.left + l.figureAt[4].x, rect.top + l.figureAt[4].y,
                          std::to_string(s.LEVEL), 0);
}

// Later layers cover earlier ones: portrait, effect icons, death overlay, stay mark, frame, hover
// frame. The stay mark and the frames do not depend on a unit being set.
void TUnitInfoControl::PaintPortrait(IDirectDrawSurface7* surface, const RECT& rect) {
    if (unit_) {
        if (unit_->Portrait) unit_->Portrait->Draw(surface, 0, rect.left, rect.top);
        unit_->DrawAfterEffectIcons(surface, rect.left, rect.top, nullptr);
        if (unit_->IsDead())
            if (Gfx::TSprite* dead = GlobalSprite(kDeadPortraitSprite)) dead->DrawStretched(surface, 0, rect);
    }
    if (MarkedToStay)
        if (Gfx::TSprite* mark = GlobalSprite(kStayMarkSprite)) mark->Draw(surface, 0, rect.left, rect.top);
    if (Highlighted) {
        // The owner's index in the scenario picks the coloured frame. If the chain from unit to
        // player to scenario breaks, the index is -1 and a highlighted card gets no frame, not the
        // plain one.
        GameData::TPlayer* player = unit_ ? unit_->GetPlayer() : nullptr;
        GameData::TScenario* scenario = player ? player->Scenario : nullptr;
        const int32_t index = scenario ? scenario->IndexOfPlayer(player) : -1;
        if (index >= 0)
            if (Gfx::TSprite* frame = GlobalSprite(kOwnerFrameSprite + index)) frame->Draw(surface, 0, rect.left, rect.top);
    } else if (Gfx::TSprite* frame = GlobalSprite(kPortraitFrameSprite)) {
        frame->Draw(surface, 0, rect.left, rect.top);
    }
    if (HoverFrame && (PortraitButton->Flags & DXWin::cfHot))
        if (Gfx::TSprite* hover = GlobalSprite(kPortraitHoverSprite)) hover->Draw(surface, 0, rect.left, rect.top);
    // Comes last, so whatever the hook draws lies over all the other layers.
    onPortraitPaint_(surface, rect);
}

void TUnitInfoControl::PaintSpellBookButton(IDirectDrawSurface7* surface, const RECT& rect) {
    const bool hot = (SpellBookButton->Flags & DXWin::cfHot) != 0;
    // The button looks pressed only while the mouse is also over it; sliding off shows it
    // released.
    const bool pressed = hot && (SpellBookButton->Flags & DXWin::cfPressed) != 0;
    Gfx::TSprite* sprite = GlobalSprite(hot ? kSpellBookButtonHotSprite : kSpellBookButtonSprite);
    if (!sprite) return;
    // The sprite's hot spot is put on the button's centre, moved one pixel right and down when
    // pressed: 14 becomes 15 in a 28 pixel button at 0.
    const int32_t cx = (rect.left + rect.right) / 2 + (pressed ? 1 : 0);
    const int32_t cy = (rect.top + rect.bottom) / 2 + (pressed ? 1 : 0);
    sprite->Draw(surface, 0, cx - sprite->HotSpotX(), cy - sprite->HotSpotY());
}

void TUnitInfoControl::PortraitMouseDown(DXWin::TDXMouseButton button, DXWin::TDXShiftState, int32_t x, int32_t y) {
    // The position is relative to the portrait button, and a press reported from outside its area
    // is ignored.
    if (button != DXWin::mbRight || x < 0 || y < 0 || x >= PortraitButton->Width || y >= PortraitButton->Height) return;
    // A sheet shows a unit: an empty card opens none.
    if (!unit_ || !Game || !Game->UnitSheet) return;
    // The sheet is a single window shared through Game, so its unit and position are set again
    // before it is shown.
    Game->UnitSheet->SetUnit(unit_);
    Game->UnitSheet->PanelX = sheetX_;
    Game->UnitSheet->PanelY = sheetY_;
    Game->UnitSheet->ShowModal(true);
}

// Just stores the position, relative to the card; UpdateCard gets no mouse position of its own and
// reads it from here.
void TUnitInfoControl::TrackMouse(DXWin::TDXShiftState, int32_t x, int32_t y) {
    mouseX_ = x;
    mouseY_ = y;
}

}  // namespace Main
