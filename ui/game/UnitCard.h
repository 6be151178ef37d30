// The card of one unit: portrait, name, four animated gauges (hit points,
// action points, mana, experience), the figures with their hints, a portrait
// button and a spell-book button. Layout 0 serves the group panel, layouts 1
// and 2 the fight window's left and right columns. The card only shows; its
// owner decides what the buttons' clicks do. A right click on the portrait
// opens the game's unit sheet.
#pragma once

#include <cstdint>

#include "engine/DXWin/DXWin.h"

namespace Gfx {
class TSprite;
}
namespace GameData {
class TUnit;
}

namespace Main {

inline constexpr int32_t kCardFigureCount = 10;
// Hint areas in this order.
enum TCardFigure : int32_t {
    cfActionPoints, cfHitPoints, cfMana, cfExperience, cfMorale, cfSight, cfAttack, cfCounterattack, cfDefence, cfLevel
};
inline constexpr int32_t kCardSlideMs = 100;

class TUnitInfoControl : public DXWin::TDXGroup {
public:
    TUnitInfoControl(DXWin::TDXGroup* parent, DXWin::TDXWindow* window, DXWin::TDXControlFlags flags, int32_t layout);
    ~TUnitInfoControl() override;

    // Nothing for the unit shown already; another unit (or none) clears the
    // highlight and the stay mark.
    void SetUnit(GameData::TUnit* unit);
    GameData::TUnit* Unit() const { return unit_; }
    // Ignored while a slide runs or when the card stands at (x, y).
    void SlideTo(int32_t x, int32_t y, int32_t duration);
    bool IsSliding() const { return sliding_ != 0; }
    void SetSheetPosition(int32_t x, int32_t y) { sheetX_ = x, sheetY_ = y; }
    void SetOnPortraitPaint(DXWin::TPaintEvent paint) { onPortraitPaint_ = std::move(paint); }

    void UpdateCard(DXWin::TDXControl* sender);
    void PaintCard(IDirectDrawSurface7* surface, const RECT& rect);
    void PaintPortrait(IDirectDrawSurface7* surface, const RECT& rect);
    void PaintSpellBookButton(IDirectDrawSurface7* surface, const RECT& rect);
    void PortraitMouseDown(DXWin::TDXMouseButton button, DXWin::TDXShiftState shift, int32_t x, int32_t y);
    void TrackMouse(DXWin::TDXShiftState shift, int32_t x, int32_t y);

    int32_t Layout() const { return layout_; }
    const RECT& FigureRect(int32_t figure) const { return figures_[figure]; }

    uint8_t Highlighted = 0;
    uint8_t MarkedToStay = 0;
    uint8_t HoverFrame = 1;
    DXWin::TDXButton* SpellBookButton = nullptr;
    DXWin::TDXButton* PortraitButton = nullptr;

private:
    AnsiString HintAt(int32_t x, int32_t y) const;

    GameData::TUnit* unit_ = nullptr;
    int32_t slideStart_ = 0, slideDuration_ = 0;
    int32_t originX_ = 0, originY_ = 0, targetX_ = 0, targetY_ = 0;
    int32_t sliding_ = 0;
    int32_t mouseX_ = -1, mouseY_ = -1;
    int32_t sheetX_ = 0, sheetY_ = 0;
    int32_t layout_ = 0;
    RECT figures_[kCardFigureCount] = {};
    DXWin::TPaintEvent onPortraitPaint_;
};

// One gauge: the empty column (game-wide sprite 1103) and the sprite's
// animated fill rising from the bottom of the 46-pixel column at (x, y) in
// the share of value between minimum and maximum (a negative minimum counts
// from 0), with the maximum and the value written above it ("%dK" from 1000).
void DrawGauge(IDirectDrawSurface7* surface, Gfx::TSprite* sprite, int32_t x, int32_t y, int32_t maximum, int32_t value,
               int32_t minimum);
// The fill height of a gauge, 0 to 46 (negative for a negative value).
int32_t GaugeFill(int32_t maximum, int32_t value, int32_t minimum);

// Game-wide sprites of the cards.
inline constexpr int32_t kCardBackgroundSprite = 1054;
inline constexpr int32_t kFightLeftCardSprite = 1061;
inline constexpr int32_t kFightRightCardSprite = 1062;
inline constexpr int32_t kSpellBookButtonSprite = 1055;
inline constexpr int32_t kSpellBookButtonHotSprite = 1056;
inline constexpr int32_t kStayMarkSprite = 1058;
inline constexpr int32_t kPortraitFrameSprite = 1059;
inline constexpr int32_t kPortraitHoverSprite = 1060;
inline constexpr int32_t kGaugeColumnSprite = 1103;
inline constexpr int32_t kHitPointsGaugeSprite = 1104;
inline constexpr int32_t kActionPointsGaugeSprite = 1105;
inline constexpr int32_t kExperienceGaugeSprite = 1106;
inline constexpr int32_t kManaGaugeSprite = 1107;
inline constexpr int32_t kOwnerFrameSprite = 1136;  // + the player's index
inline constexpr int32_t kDeadPortraitSprite = 1141;

}  // namespace Main
