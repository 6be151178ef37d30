// The map window: the full-screen view of the adventure map behind every
// other game window. It keeps the map's picture in a render target that the
// scenario brings up to date incrementally, scrolls (screen edges, arrow
// keys, middle-button drag, camera moves and following the sides that play
// elsewhere) and draws its overlays: the spell-range circle, the path arrows
// with their cost and the click marker. It turns the mouse and the keys into
// the commands of the side on turn and tells through the cursor and the hint
// what a left click would do.
#pragma once

#include <cstdint>

#include "platform/display/DirectDraw.h"
#include "ui/game/GameWindows.h"

namespace Gfx {
class TSprite;
}

namespace GameData {
class TCity;
class TGroup;
class TMapObject;
class TPlayer;
class TUnit;
struct TPlayerCommand;
}

namespace Main {

// What a left click on a square does for the command group.
enum TTargetCode : int32_t {
    tcNothing = 0,
    tcWalk = 1,
    tcJoin = 2,
    tcAttack = 3,
    tcMeet = 4,
    tcEnter = 5,
    tcNoPath = 6,
    tcTooManyUnits = 7,
    tcTwoHeroes = 8,
    tcAttackCity = 9,
    tcEnterSelectedCity = 11,
};

// What a left click selects without a command group.
enum TSelectionCode : int32_t {
    scNothing = 0,
    scGroup = 1,
    scLocation = 2,
    scEnterSelectedCity = 3,
};

// Edge-scrolling directions.
enum TEdgeDirection : int32_t {
    edNone = 0,
    edUp = 1,
    edRight = 2,
    edDown = 3,
    edLeft = 4,
    edUpLeft = 5,
    edUpRight = 6,
    edDownLeft = 7,
    edDownRight = 8,
};

// Start-up sprites of the map window.
inline constexpr int32_t kDragCursorSprite = 0;
inline constexpr int32_t kNormalCursorSprite = 1;
inline constexpr int32_t kNoSpellCursorSprite = 4;
inline constexpr int32_t kSpellCursorSprite = 5;
inline constexpr int32_t kWaitCursorSprite = 10;
inline constexpr int32_t kEnterSelectedCityCursorSprite = 11;
inline constexpr int32_t kClickMarkerSprite = 12;
inline constexpr int32_t kDragAnchorSprite = 21;
// Game-wide sprites of the path arrows: reachable, reachable with little
// margin, out of reach; and the game-rule constant of that margin.
inline constexpr int32_t kPathArrowSprite = 1040;
inline constexpr int32_t kPathArrowLowSprite = 1041;
inline constexpr int32_t kPathArrowOutSprite = 1042;
inline constexpr int32_t kPathMarginRule = 14;
// The spell whose range is the whole map.
inline constexpr int32_t kUnboundedSpell = 33;
// Pixels of the screen's right side the panels cover.
inline constexpr int32_t kSidePanelWidth = 145;
// Pixels the view may scroll beyond the map's right edge.
inline constexpr int32_t kRightSlack = 230;
inline constexpr int32_t kEdgeScrollStep = 5;
inline constexpr int32_t kKeyScrollStep = 40;

// A start-up sprite by slot; null without the start-up data.
Gfx::TSprite* StartupSprite(int32_t slot);
// The cursor (start-up sprite) of a target code, and of an edge direction
// (-1 for none).
int32_t TargetCursor(int32_t code);
int32_t EdgeCursor(int32_t direction);

// The ring of the spell range around (centreX, centreY) through the back
// buffer's device context: every other pixel in the colour (0x00RRGGBB),
// nothing when the context cannot be had.
void DrawRangeCircle(IDirectDrawSurface7* surface, int32_t centreX, int32_t centreY, uint32_t colour,
                     int32_t radius);

class TMapWindow : public TScenarioWindow {
public:
    explicit TMapWindow(DXWin::TDXWindowSystem* windowSystem);
    ~TMapWindow() override;

    // Attaches the scenario (null detaches): the next drawing is whole, a
    // drag, the click marker and a camera move end.
    void SetScenario(GameData::TScenario* scenario) override;
    // The next drawing is whole.
    void Invalidate() { FullRedraw = true; }
    // Hidden (the menu or another screen takes over), a drag ends and the
    // cursor the map forced goes with it.
    void SetVisible(bool show) override;
    // The render target goes before the display device and comes back after
    // it (the next drawing then whole).
    void ReleaseSurfaces();
    void RecreateSurfaces();

    // A window pixel to the map square under it, held to the map.
    void PixelToSquare(int32_t x, int32_t y, int32_t& squareX, int32_t& squareY) const;
    // Sets the view origin at once, held to the map (with the slack on the
    // right; a map smaller than the view holds a negative bound).
    void ScrollTo(int32_t x, int32_t y);
    // Glides the view over that many updates (0: a jump) until the map pixel
    // stands in the middle of the map's part of the screen; with setsResult
    // the side on turn gets result 1 once it has arrived.
    virtual void CenterOn(int32_t x, int32_t y, int32_t frames, bool setsResult);
    // A map pixel lies in the part of the map the view shows.
    virtual bool IsPointInView(int32_t x, int32_t y) const;
    // The marker on the square under a window pixel.
    void StartClickMarker(int32_t x, int32_t y);
    virtual void StopClickMarker();
    // A middle-button drag from a window pixel; while it runs the anchor is
    // drawn under the cursor.
    void BeginDrag(int32_t x, int32_t y);
    void EndDrag();
    void DrawDragAnchor(IDirectDrawSurface7* surface, int32_t mouseX, int32_t mouseY);

    // The window's closures.
    void PaintMap(IDirectDrawSurface7* surface, const RECT& rect);
    void UpdateMap(DXWin::TDXControl* sender);
    void HandleMouseDown(DXWin::TDXMouseButton button, DXWin::TDXShiftState shift, int32_t x, int32_t y);
    void HandleMouseUp(DXWin::TDXMouseButton button, DXWin::TDXShiftState shift, int32_t x, int32_t y);
    void HandleKeyDown(int32_t& key, DXWin::TDXShiftState shift);
    void HandleKeyUp(int32_t& key, DXWin::TDXShiftState shift) {}

    // ---- targets (window coordinates) ----
    // The edge zone a screen point lies in.
    static int32_t EdgeScrollDirection(int32_t x, int32_t y);
    // What a left click at the window pixel does for the command group, the
    // object it concerns and the square under the pixel; sets the shown
    // path's length.
    int32_t EvaluateTarget(int32_t x, int32_t y, GameData::TMapObject*& target, int32_t& squareX,
                           int32_t& squareY);
    int32_t EvaluateSelection(int32_t x, int32_t y, GameData::TMapObject*& object) const;
    bool HasCommandGroup() const;
    GameData::TGroup* GetCommandGroup() const;
    bool HasCityVisitors() const;
    bool IsOwnGroup(const GameData::TGroup* group) const;
    bool IsOwnCity(const GameData::TCity* city) const;
    bool IsUsableCity(const GameData::TCity* city) const;
    bool IsOwnCitySelected() const;
    bool IsUsableCitySelected() const;
    bool IsCityMode() const { return IsOwnCitySelected() || IsUsableCitySelected(); }
    // The path of the command group to the square into the scenario's path
    // buffer: its steps, 0 when there already, -1 unreachable.
    int32_t FindPathTo(int32_t squareX, int32_t squareY);

    // The render target (null without a display).
    IDirectDrawSurface7* RenderTarget() const { return renderTarget_.get(); }

    RECT ViewRect{0, 0, 800, 600};
    bool FullRedraw = true;
    bool Dragging = false;
    int32_t DragAnchorX = 0, DragAnchorY = 0;
    int32_t ClickMarkerX = 0, ClickMarkerY = 0;
    bool ClickMarkerShown = false;
    int32_t ClickMarkerFrame = 0;
    bool CameraMovePending = false;
    bool CameraMoveSetsResult = false;
    int32_t PathLength = -1;
    // The edge direction the last update scrolled in.
    int32_t EdgeDirection = edNone;

private:
    // The side on turn when it is the viewing player and a local human.
    GameData::TPlayer* CommandingSide() const;
    // The armed spell's caster in the active group of the side on turn; a
    // spell whose caster is gone is disarmed (null then).
    GameData::TUnit* ArmedCaster() const;
    // The armed spell cast at the square, the marker at the window pixel;
    // a square it cannot be cast at leaves it armed.
    void CastArmedSpell(int32_t squareX, int32_t squareY, int32_t x, int32_t y);
    void PostCommand(const GameData::TPlayerCommand& command);
    void LeftClick(int32_t x, int32_t y);
    void UpdateCursorAndHint(int32_t mouseX, int32_t mouseY);
    void DrawPath(IDirectDrawSurface7* surface, const RECT& rect);
    void SetHint(const AnsiString& hint);
    // The window system's forced cursor, as the map sets it.
    void ForceCursor(Gfx::TSprite* sprite);

    DDSurfacePtr renderTarget_;
    Gfx::TSprite* forcedCursor_ = nullptr;
};

}  // namespace Main
