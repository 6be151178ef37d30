// The map window's view: surfaces, scrolling, camera moves, the drag, the
// click marker, drawing and the per-update step.
#include "ui/game/MapWindow.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/D3DFrame/D3DFrame.h"
#include "engine/DXApp/DXApp.h"
#include "engine/Data2/Data2.h"
#include "engine/Gfx/Colors.h"
#include "engine/Gfx/Font.h"
#include "engine/Gfx/Sprite.h"
#include "platform/display/Gdi.h"
#include "platform/window/Window.h"
#include "rules/MapSpells.h"
#include "ui/game/Game.h"
#include "world/City.h"
#include "world/GameWide.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Unit.h"

namespace Main {

using GameData::TGroup;
using GameData::TPlayer;
using GameData::TScenario;

// Gives null while the sprite data is not loaded or when the slot is out of range, including the
// -1 from EdgeCursor. Code that draws the sprite must test for it.
Gfx::TSprite* StartupSprite(int32_t slot) {
    return Data2::MainData && slot >= 0 && slot < Data2::kMainSpriteCount ? Data2::MainData->Sprites[slot] : nullptr;
}

namespace {

int32_t PathMargin() { return Data2::GlobalData ? Data2::GlobalData->GameRules[kPathMarginRule] : 0; }

// Holds a value between 0 and upper: with an upper of 39, 45 becomes 39 and -2 becomes 0. The
// value is 64-bit so that the caller's sum is held before it is narrowed.
int32_t HoldTo(int64_t value, int64_t upper) {
    if (value >= upper) return int32_t(upper);
    return int32_t(std::max<int64_t>(value, 0));
}

// The arrow's turn, in degrees clockwise from straight up, for a step.
int32_t StepAngle(int32_t fromX, int32_t fromY, int32_t toX, int32_t toY) {
    // Only the sign of each difference counts, so the two squares need not be neighbours. From (3,
    // 3) to (4, 2) dx is 1 and dy is -1, which picks kAngles[2][0], 45 degrees. Two equal squares
    // give 0.
    const int dx = (toX > fromX) - (toX < fromX), dy = (toY > fromY) - (toY < fromY);
    static constexpr int32_t kAngles[3][3] = {
        // dy = -1, 0, 1 for dx = -1
        {315, 270, 225},
        {0, 0, 180},
        {45, 90, 135},
    };
    return kAngles[dx + 1][dy + 1];
}

}  // namespace

// Draws through GDI on the framework's back buffer and not on the surface passed in. A successful
// GetBackBufferDC must be matched by the release at the end, so do not return in between.
void DrawRangeCircle(IDirectDrawSurface7*, int32_t centreX, int32_t centreY, uint32_t colour, int32_t radius) {
    D3DFrame::TD3DFramework* framework = D3DFrame::D3DFramework;
    if (!framework || !framework->GetBackBufferDC()) return;
    HDC dc = framework->DC();
    LOGBRUSH penBrush;
    penBrush.lbStyle = BS_SOLID;
    // GDI keeps red in the lowest byte of a colour, so red and blue change places here.
    penBrush.lbColor = SwapRedBlue(colour);
    // PS_ALTERNATE sets every other pixel and exists only for cosmetic pens, whose width must be
    // 1.
    HPEN pen = ExtCreatePen(PS_COSMETIC | PS_ALTERNATE, 1, penBrush, 0, nullptr);
    // Ellipse fills its inside with the selected brush; the hollow one leaves the map visible
    // within the circle.
    LOGBRUSH hollow;
    hollow.lbStyle = BS_HOLLOW;
    HBRUSH brush = CreateBrushIndirect(hollow);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    const int64_t left = int64_t(centreX) - radius, top = int64_t(centreY) - radius;
    const int64_t right = int64_t(centreX) + radius, bottom = int64_t(centreY) + radius;
    auto clamp32 = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    Ellipse(dc, clamp32(left), clamp32(top), clamp32(right), clamp32(bottom));
    // The old pen and brush go back first, because a GDI object must not be deleted while a device
    // context still has it selected.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
    framework->ReleaseBackBufferDC();
}

TMapWindow::TMapWindow(DXWin::TDXWindowSystem* windowSystem)
    : TScenarioWindow(windowSystem, DXWin::wfBackground, "TMapWindow") {
    // EdgeScrollDirection has this size built into its limits of 794 and 594. Position and size
    // are set before RecreateSurfaces, which measures ViewRect for the surface.
    SetPosition(0, 0);
    SetSize(800, 600);
    RecreateSurfaces();
    OnPaint = DXWin::TPaintEvent(this, &TMapWindow::PaintMap);
    OnUpdate = DXWin::TNotifyEvent(this, &TMapWindow::UpdateMap);
    OnMouseDown = DXWin::TMouseEvent(this, &TMapWindow::HandleMouseDown);
    OnMouseUp = DXWin::TMouseEvent(this, &TMapWindow::HandleMouseUp);
    OnKeyDown = DXWin::TKeyEvent(this, &TMapWindow::HandleKeyDown);
    OnKeyUp = DXWin::TKeyEvent(this, &TMapWindow::HandleKeyUp);
    SetCursor(StartupSprite(kNormalCursorSprite));
}

TMapWindow::~TMapWindow() {
    // A running drag has its anchor drawing hooked into the window system; left there, it would be
    // called on a destroyed window.
    if (Dragging) EndDrag();
    ReleaseSurfaces();
}

// The window keeps a plain pointer, and null is allowed: the other methods test for it. What
// belonged to the last scenario is dropped here, as its path, marker and drag anchor mean nothing
// on another map.
void TMapWindow::SetScenario(GameData::TScenario* scenario) {
    scenario_ = scenario;
    FullRedraw = true;
    EndDrag();
    StopClickMarker();
    // A move of the last scenario must not hand the next one's side a result.
    CameraMovePending = false;
    CameraMoveSetsResult = false;
    PathLength = -1;
}

void TMapWindow::SetVisible(bool show) {
    if (!show) {
        if (Dragging) EndDrag();
        // The forced cursor is cleared only if it is still the one this window set, so a cursor
        // forced by someone else in the meantime survives.
        if (WindowSystem && forcedCursor_ && WindowSystem->ForcedCursor == forcedCursor_)
            WindowSystem->SetForcedCursor(nullptr);
        forcedCursor_ = nullptr;
    }
    TScenarioWindow::SetVisible(show);
}

// Remembers the sprite so that SetVisible can tell whether the forced cursor is this window's own.
void TMapWindow::ForceCursor(Gfx::TSprite* sprite) {
    forcedCursor_ = sprite;
    if (WindowSystem) WindowSystem->SetForcedCursor(sprite);
}

void TMapWindow::ReleaseSurfaces() { renderTarget_.reset(); }

void TMapWindow::RecreateSurfaces() {
    // The old surface goes first, so the two are never held together. If the framework is not
    // ready the target stays empty, and PaintMap takes its other branch. The full redraw is needed
    // because a new surface holds nothing of the map yet.
    renderTarget_.reset();
    if (D3DFrame::TD3DFramework* framework = D3DFrame::D3DFramework; framework && framework->Initialised())
        renderTarget_ = framework->CreateOffscreenSurface(ViewRect.right - ViewRect.left, ViewRect.bottom - ViewRect.top,
                                                          DDSCAPS_3DDEVICE);
    FullRedraw = true;
}

// A pixel beyond the map is held to the nearest border square, so the result alone does not tell
// that the mouse was outside; EvaluateTarget asks IsOutsideMap for that. Without a scenario both
// are 0.
void TMapWindow::PixelToSquare(int32_t x, int32_t y, int32_t& squareX, int32_t& squareY) const {
    squareX = squareY = 0;
    if (!scenario_) return;
    const TScenario& s = *scenario_;
    squareX = HoldTo((int64_t(x) + s.ViewOriginX) / GameData::kSquareSize, int64_t(s.Width) - 1);
    squareY = HoldTo((int64_t(y) + s.ViewOriginY) / GameData::kSquareSize, int64_t(s.Height) - 1);
}

void TMapWindow::ScrollTo(int32_t x, int32_t y) {
    if (!scenario_) return;
    // The scenario holds the origin to the map with the panels' slack.
    scenario_->SetViewOrigin(x, y);
}

// Takes map pixels, not squares. The side panel's width is taken off first, so the point lands in
// the middle of the part left of the panel: in a view 800 wide with a panel of 160, it would come
// to 320 from the left.
void TMapWindow::CenterOn(int32_t x, int32_t y, int32_t frames, bool setsResult) {
    if (!scenario_) return;
    TScenario& s = *scenario_;
    const int64_t targetX = int64_t(x) - (s.ViewWidth - kSidePanelWidth) / 2;
    const int64_t targetY = int64_t(y) - s.ViewHeight / 2;
    s.ScrollTo(int32_t(std::clamp<int64_t>(targetX, INT32_MIN, INT32_MAX)),
               int32_t(std::clamp<int64_t>(targetY, INT32_MIN, INT32_MAX)), frames);
    // UpdateMap clears this once the scroll has no steps left, and then hands the side its result
    // if setsResult was given. A second call before that replaces the first one's setsResult.
    CameraMovePending = true;
    CameraMoveSetsResult = setsResult;
}

// The left and top edges belong to the view, the right and bottom ones do not. The sums are 64-bit
// so that an origin near the limit cannot wrap.
bool TMapWindow::IsPointInView(int32_t x, int32_t y) const {
    if (!scenario_) return false;
    const TScenario& s = *scenario_;
    return int64_t(x) >= s.ViewOriginX && int64_t(x) < int64_t(s.ViewOriginX) + s.ViewWidth &&
           int64_t(y) >= s.ViewOriginY && int64_t(y) < int64_t(s.ViewOriginY) + s.ViewHeight;
}

void TMapWindow::StartClickMarker(int32_t x, int32_t y) {
    if (!scenario_) return;
    // The position is kept in map pixels, so the marker stays on its square while the view
    // scrolls. Holding it to half the 32-bit range leaves room for the snapping and for the
    // offsets added when it is drawn.
    int32_t mx = int32_t(std::clamp<int64_t>(int64_t(scenario_->ViewOriginX) + x, INT32_MIN / 2, INT32_MAX / 2));
    int32_t my = int32_t(std::clamp<int64_t>(int64_t(scenario_->ViewOriginY) + y, INT32_MIN / 2, INT32_MAX / 2));
    GameData::SnapToSquareCentre(mx, my);
    ClickMarkerX = mx;
    ClickMarkerY = my;
    ClickMarkerFrame = 0;
    ClickMarkerShown = true;
}

void TMapWindow::StopClickMarker() { ClickMarkerShown = false; }

void TMapWindow::BeginDrag(int32_t x, int32_t y) {
    // The anchor is kept in screen pixels because UpdateMap compares it with the application's
    // mouse position and puts the cursor back on it.
    const POINT anchor = ClientToScreen(POINT{x, y});
    DragAnchorX = anchor.x;
    DragAnchorY = anchor.y;
    if (WindowSystem) WindowSystem->OnDrawCursor = DXWin::TDrawCursorEvent(this, &TMapWindow::DrawDragAnchor);
    Dragging = true;
}

// Can be called without a drag running, as SetScenario does.
void TMapWindow::EndDrag() {
    Dragging = false;
    // Only this window's anchor leaves the cursor drawing.
    if (WindowSystem && WindowSystem->OnDrawCursor.Object() == this) WindowSystem->OnDrawCursor = nullptr;
}

void TMapWindow::DrawDragAnchor(IDirectDrawSurface7* surface, int32_t, int32_t) {
    if (!Dragging) return;
    if (Gfx::TSprite* anchor = StartupSprite(kDragAnchorSprite))
        anchor->Draw(surface, 0, DragAnchorX - anchor->HotSpotX(), DragAnchorY - anchor->HotSpotY());
}

// Although const, this changes the game: if the side's active group has no unit in the caster's
// slot, the spell is disarmed. UpdateMap calls it for that effect alone. Without a scenario it
// gives null and leaves the spell armed.
GameData::TUnit* TMapWindow::ArmedCaster() const {
    TGame* game = Game;
    if (!game || game->ArmedSpell <= 0 || !scenario_) return nullptr;
    const TPlayer* side = scenario_->GetPlayerOnTurn();
    const TGroup* group = side ? side->GetActiveGroup() : nullptr;
    GameData::TUnit* caster =
        group && game->CasterSlot >= 0 && game->CasterSlot < GameData::kGroupSlots ? group->Units[game->CasterSlot]
                                                                                  : nullptr;
    if (!caster) {
        game->ArmedSpell = 0;
        game->CasterSlot = 0;
    }
    return caster;
}

void TMapWindow::PaintMap(IDirectDrawSurface7* surface, const RECT& rect) {
    if (!scenario_ || !surface) return;
    TScenario& s = *scenario_;
    const int32_t viewX = s.ViewOriginX, viewY = s.ViewOriginY;
    const int32_t width = rect.right - rect.left, height = rect.bottom - rect.top;
    // With a render target the map is drawn there from (0, 0), and then copied to the window's
    // rect with the fog applied. FullRedraw makes the first step draw everything instead of the
    // changes alone.
    if (renderTarget_) {
        const RECT target{0, 0, width, height};
        s.DrawIncremental(renderTarget_.get(), viewX, FullRedraw, TScenario::kDrawAll, target, viewY);
        s.DrawViewUnderFog(surface, renderTarget_.get(), target, rect, viewX, viewY);
    } else {
        s.DrawSpellEffect(surface, viewX, rect, viewY);
        s.DrawWeather(surface, viewX, rect, viewY);
        s.DrawFog(surface, viewX, rect, viewY);
    }

    // Beyond the map's right edge.
    const int64_t stripLeft = int64_t(rect.left) + int64_t(s.Width) * GameData::kSquareSize - viewX;
    // The strip begins where the map ends: with rect.left at 0, a map 2000 pixels wide seen from
    // viewX 1300 ends at 700. It is as tall as the map and kRightSlack wide, the part the view may
    // scroll past the edge.
    const int64_t stripTop = int64_t(rect.top) - viewY;
    RECT strip{int32_t(std::clamp<int64_t>(stripLeft, rect.left, rect.right)),
               int32_t(std::clamp<int64_t>(stripTop, rect.top, rect.bottom)),
               int32_t(std::clamp<int64_t>(stripLeft + kRightSlack, rect.left, rect.right)),
               int32_t(std::clamp<int64_t>(stripTop + int64_t(s.Height) * GameData::kSquareSize, rect.top,
                                           rect.bottom))};
    // If the map's edge lies outside rect, both sides were clamped to the same value and there is
    // nothing to fill.
    if (strip.left < strip.right && strip.top < strip.bottom) {
        TDDBltFx fx;
        fx.fillColor = 0;
        surface->Blt(&strip, static_cast<IDirectDrawSurface7*>(nullptr), nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    }
    s.DrawOverLayer(surface, viewX, rect, viewY);

    // The armed spell's range.
    if (TGame* game = Game; game && game->ArmedSpell > 0 && game->ArmedSpell != kUnboundedSpell) {
        const GameData::TSpellPrototype* spell = GameData::FindSpellPrototype(game->ArmedSpell);
        const TPlayer* side = s.GetPlayerOnTurn();
        const TGroup* group = side ? side->GetActiveGroup() : nullptr;
        // Looks the caster up directly and not through ArmedCaster, so that painting does not
        // disarm the spell.
        const GameData::TUnit* caster =
            group && game->CasterSlot >= 0 && game->CasterSlot < GameData::kGroupSlots ? group->Units[game->CasterSlot]
                                                                                      : nullptr;
        if (spell && spell->TargetFlags != GameData::stfSelf && caster) {
            // Two squares more than the caster's level, plus 20 pixels: level 3 gives five squares
            // and 20 pixels around the group's position.
            const int64_t radius = (int64_t(caster->Effective.LEVEL) + 2) * GameData::kSquareSize + 20;
            DrawRangeCircle(surface, rect.left + group->X - viewX, rect.top + group->Y - viewY,
                            game->CurrentPlayerColor(), int32_t(std::min<int64_t>(radius, INT32_MAX / 4)));
        }
    }

    // A length of 0 is a valid path without a step to draw. HasCommandGroup is asked again because
    // the selection may have changed since the length was set.
    if (PathLength > 0 && HasCommandGroup()) DrawPath(surface, rect);

    if (ClickMarkerShown)
        if (Gfx::TSprite* marker = StartupSprite(kClickMarkerSprite))
            marker->Draw(surface, ClickMarkerFrame, rect.left + ClickMarkerX - viewX - marker->HotSpotX(),
                         rect.top + ClickMarkerY - viewY - marker->HotSpotY(), &rect);
    // Cleared only after a finished paint; the early return at the top keeps the request for the
    // next one.
    FullRedraw = false;
}

void TMapWindow::DrawPath(IDirectDrawSurface7* surface, const RECT& rect) {
    TScenario& s = *scenario_;
    const TGroup* group = GetCommandGroup();
    if (!group) return;
    // The length is held below the path buffer's size so that the loop cannot read past its end.
    const int32_t steps = std::min(PathLength, GameData::kPathBufferLength - 1);
    const int32_t points = group->GetActionPoints();
    const int32_t margin = PathMargin();
    int32_t fromX = group->SquareX(), fromY = group->SquareY();
    // With a city selected the group stands inside it, so the first arrow is turned as seen from
    // the city's square.
    if (const TPlayer* side = s.GetPlayerOnTurn())
        if (const GameData::TCity* city = side->GetSelectedCity()) {
            fromX = city->PositionX;
            fromY = city->PositionY;
        }
    for (int32_t i = 0; i < steps; ++i) {
        const GameData::TPathSquare& square = s.Paths.Path[i];
        int32_t px = 0, py = 0;
        GameData::SquareToPixel(square.x, square.y, px, py);
        px += rect.left - s.ViewOriginX;
        py += rect.top - s.ViewOriginY;
        const int32_t cost = s.Paths.GetRange(square.x, square.y);
        int32_t slot = kPathArrowSprite;
        // Cost is compared with all the points the group has, and the second test overrides the
        // first. With 20 points and a margin of 6, a cost of 14 gets the plain arrow, 15 the low
        // one and 21 the one for out of reach.
        if (int64_t(points) - margin < cost) slot = kPathArrowLowSprite;
        if (points < cost) slot = kPathArrowOutSprite;
        const int32_t angle = StepAngle(fromX, fromY, square.x, square.y);
        if (Gfx::TSprite* arrow = GlobalSprite(slot))
            arrow->DrawRotated(surface, 0, float(px), float(py), float(angle * std::numbers::pi / 180.0), 1.0f, 1.0f);
        // Only the last square is labelled, with the cost of reaching it, centred on the arrow.
        if (i == steps - 1)
            if (Gfx::TFont* font = MessageFont()) {
                const AnsiString text = IntToStr(cost);
                font->DrawText(surface, px - font->TextWidth(text) / 2, py - font->Height() / 2, text, 0, &rect);
            }
        fromX = square.x;
        fromY = square.y;
    }
}

// The order matters: scrolling comes first, so that the square under the mouse is worked out from
// the final origin, and PathLength is reset just before UpdateCursorAndHint may set it again.
void TMapWindow::UpdateMap(DXWin::TDXControl*) {
    // GetKeyState is negative while the button is held. This ends a drag whose release went to
    // another window and never reached HandleMouseUp.
    if (Dragging && ::GetKeyState(VK_MBUTTON) >= 0) EndDrag();
    EdgeDirection = edNone;
    if (!scenario_ || !scenario_->ViewingPlayer) return;
    TScenario& s = *scenario_;
    const DXApp::TDXApplication* app = DXApp::Application;
    const int32_t mouseX = app ? app->MouseX : 0, mouseY = app ? app->MouseY : 0;
    TPlayer* commanding = CommandingSide();

    if (commanding && Dragging) {
        // Distances under 20 pixels count as 0 and those over 200 as 200, and a tenth of the rest
        // is scrolled: 15 gives 0, 45 gives 4 and 500 gives 20.
        auto scrollPart = [](int32_t d) {
            d = std::clamp(d, -200, 200);
            return d > -20 && d < 20 ? 0 : d;
        };
        const int32_t dx = mouseX - DragAnchorX, dy = mouseY - DragAnchorY;
        ScrollTo(s.ViewOriginX + scrollPart(dx) / 10, s.ViewOriginY + scrollPart(dy) / 10);
        // The full distance is scrolled on top of that tenth, so 45 moves the view by 49 in all,
        // map limits aside. Putting the cursor back on the anchor makes the next update measure
        // new movement only.
        if (dx != 0 || dy != 0) {
            ScrollTo(s.ViewOriginX + dx, s.ViewOriginY + dy);
            if (DXApp::Application) DXApp::Application->SetCursorPos(DragAnchorX, DragAnchorY);
        }
    }

    // The window at the middle of the screen is probed, so the edges do not scroll while something
    // else covers the map there.
    if (commanding && !Dragging && WindowSystem && WindowSystem->WindowAt(400, 300) == this)
        EdgeDirection = EdgeScrollDirection(mouseX, mouseY);
    static constexpr int32_t kEdgeSteps[9][2] = {{0, 0}, {0, -1}, {1, 0}, {0, 1}, {-1, 0},
                                                 {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    if (EdgeDirection != edNone)
        ScrollTo(s.ViewOriginX + kEdgeSteps[EdgeDirection][0] * kEdgeScrollStep,
                 s.ViewOriginY + kEdgeSteps[EdgeDirection][1] * kEdgeScrollStep);

    // The result is set only when the scroll has run out, so whoever waits for it goes on after
    // the camera has arrived.
    if (CameraMovePending && s.ScrollStepsLeft <= 0) {
        CameraMovePending = false;
        if (CameraMoveSetsResult)
            if (TPlayer* side = s.GetPlayerOnTurn()) side->SetResult(GameData::crDone);
        CameraMoveSetsResult = false;
    }

    // Without this reset, a path from an earlier hover would stay on the map after the mouse moved
    // onto a panel or an unreachable square.
    PathLength = -1;
    ArmedCaster();  // a spell whose caster is gone is disarmed
    UpdateCursorAndHint(mouseX, mouseY);

    // While this machine is not commanding, the view follows the selected group of the side on
    // turn, but only if the viewing player can see it; otherwise the camera would betray hidden
    // moves. A pending camera move goes first, as the two would pull the view apart.
    const TPlayer* onTurn = s.GetPlayerOnTurn();
    if (onTurn && !CameraMovePending && !commanding)
        if (const TGroup* group = onTurn->GetSelectedGroup(); group && s.ViewingPlayer->IsObjectVisible(group))
            ScrollTo(group->X - (ViewRect.right - ViewRect.left - kSidePanelWidth) / 2,
                     group->Y - (ViewRect.bottom - ViewRect.top) / 2);

    if (ClickMarkerShown) {
        // The marker advances one frame every fifth update, so six frames last about 30 updates.
        // It stops after one run, or at once if its sprite is missing.
        if (app && app->UpdateCount % 5 == 0) ++ClickMarkerFrame;
        const Gfx::TSprite* marker = StartupSprite(kClickMarkerSprite);
        if (!marker || ClickMarkerFrame >= marker->GetAnimationLength()) StopClickMarker();
    }

    // A spell on the caster itself needs no target: it goes at once.
    if (TGame* game = Game; game && game->ArmedSpell > 0)
        if (const GameData::TSpellPrototype* spell = GameData::FindSpellPrototype(game->ArmedSpell);
            spell && spell->TargetFlags == GameData::stfSelf && commanding && !Dragging && !CameraMovePending &&
            !s.IsBusy())
            if (const TGroup* group = commanding->GetActiveGroup())
                CastArmedSpell(group->SquareX(), group->SquareY(), group->X - s.ViewOriginX, group->Y - s.ViewOriginY);
}

}  // namespace Main
