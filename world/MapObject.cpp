/*
 * Carries the shared behaviour of map objects: their record, rectangles, hit test, drawing and
 * redraw tracking. The base hit test, marker and draw bounds derive from the virtual GetSprite and
 * GetBounds, so overriding either reaches them too. Drawing skips objects whose draw bounds miss
 * the view, then turns map pixels into target pixels. Redraw tracking compares a fresh draw state
 * with the one last remembered. Free helpers convert between squares and pixels.
 */
#include "world/MapObject.h"

#include <algorithm>

#include "engine/Gfx/Geometry.h"
#include "world/Scenario.h"

namespace GameData {

TMapObject::TMapObject(TScenario* scenario) : Scenario(scenario) {}

void TMapObject::LoadFromStream(TStream& stream) {
    TDataObject::LoadFromStream(stream);
    // Kind is compared, not assigned, so the constructor must have set the final kind before
    // loading.
    Data::CheckData(stream.ReadI16() == Kind);
    X = stream.ReadI16();
    Y = stream.ReadI16();
    Layer = stream.ReadI16();
}

void TMapObject::SaveToStream(TStream& stream) const {
    TDataObject::SaveToStream(stream);
    stream.WriteI16(Kind);
    stream.WriteI16(X);
    stream.WriteI16(Y);
    stream.WriteI16(Layer);
}

void TMapObject::Clear() {
    X = 0;
    Y = 0;
    Layer = kDefaultLayer;
}

RECT TMapObject::GetBounds() const { return GetSpriteRect(); }

RECT TMapObject::GetMarkerBounds() const { return GetBounds(); }

bool TMapObject::HitTest(int32_t x, int32_t y) const {
    const RECT r = GetBounds();
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

void TDrawTarget::Draw(Gfx::TSprite& sprite, int32_t frame, int32_t x, int32_t y, const RECT* clip) const {
    if (Surface)
        sprite.Draw(Surface, frame, x, y, clip);
    else if (Bitmap)
        sprite.DrawToBitmap(*Bitmap, frame, x, y, clip);
}

void TMapObject::DrawSprite(const TDrawTarget& target, int32_t viewX, const RECT& clip, int32_t viewY) {
    Gfx::TSprite* sprite = GetSprite();
    if (!sprite) return;
    const RECT view = Gfx::MakeRect(viewX, viewY, int64_t(clip.right) - clip.left, int64_t(clip.bottom) - clip.top);
    if (!IntersectsRect(view)) return;
    // With X 500, hot spot 20, viewX 300 and clip.left 10, the sprite is drawn at 190. The sum is
    // made in 64 bits and clamped, so extreme view positions cannot wrap.
    target.Draw(*sprite, GetFrame(), Gfx::Clamp32(int64_t(X) - sprite->HotSpotX() + clip.left - viewX),
                Gfx::Clamp32(int64_t(Y) - sprite->HotSpotY() + clip.top - viewY), &clip);
}

void TMapObject::DrawToBitmap(TBitmap& bitmap, int32_t viewX, const RECT& clip, int32_t viewY) {
    DrawSprite(TDrawTarget{nullptr, &bitmap}, viewX, clip, viewY);
}

void TMapObject::Draw(IDirectDrawSurface7* surface, int32_t viewX, const RECT& clip, int32_t viewY) {
    DrawSprite(TDrawTarget{surface, nullptr}, viewX, clip, viewY);
}

RECT TMapObject::SpriteRectOf(const Gfx::TSprite* sprite) const {
    if (!sprite) return RECT{0, 0, 0, 0};
    return Gfx::MakeRect(X - sprite->HotSpotX(), Y - sprite->HotSpotY(), sprite->Width(), sprite->Height());
}

RECT TMapObject::GetSpriteRect() const { return SpriteRectOf(GetSprite()); }

RECT TMapObject::DrawBoundsOf(const Gfx::TSprite* sprite) const {
    RECT r = SpriteRectOf(sprite);
    if (!Selected && Kind != mokGroup) return r;
    // The union; an empty rectangle adds nothing.
    const RECT m = GetMarkerBounds();
    // An empty marker must not join the union: an all-zero one would stretch the rectangle to the
    // map's origin.
    if (m.left >= m.right || m.top >= m.bottom) return r;
    if (r.left >= r.right || r.top >= r.bottom) return m;
    r.left = std::min(r.left, m.left);
    r.top = std::min(r.top, m.top);
    r.right = std::max(r.right, m.right);
    r.bottom = std::max(r.bottom, m.bottom);
    return r;
}

RECT TMapObject::GetDrawBounds() const { return DrawBoundsOf(GetSprite()); }

TMapObject::TDrawState TMapObject::GetDrawState() const {
    TDrawState state;
    state.Sprite = GetSprite();
    state.Bounds = DrawBoundsOf(state.Sprite);
    state.Frame = GetFrame();
    return state;
}

// Tests the draw bounds, so a selected object whose sprite lies outside the rectangle still counts
// when its marker reaches in.
bool TMapObject::IntersectsRect(const RECT& rect) const {
    RECT r = GetDrawBounds();
    return Gfx::Intersect(r, rect);
}

// Call it only for a state that has been drawn: it clears RedrawFlag, and a pending request would
// otherwise be lost. Selected is taken as it is now, not from the state.
void TMapObject::RememberDrawState(const TDrawState& state) {
    LastDrawnBounds = state.Bounds;
    LastDrawnFrame = state.Frame;
    LastDrawnSprite = state.Sprite;
    LastDrawnSelected = Selected;
    RedrawFlag = 0;
}

bool TMapObject::NeedsRedraw(const TDrawState& state) const {
    return !Gfx::SameRect(state.Bounds, LastDrawnBounds) || state.Frame != LastDrawnFrame ||
           state.Sprite != LastDrawnSprite || Selected != LastDrawnSelected || RedrawFlag != 0;
}

bool TMapObject::IsOnMap() const {
    if (!Scenario) return false;
    const int32_t sx = SquareX(), sy = SquareY();
    return sx >= 0 && sx < Scenario->Width && sy >= 0 && sy < Scenario->Height;
}

void SquareToPixel(int32_t squareX, int32_t squareY, int32_t& pixelX, int32_t& pixelY) {
    // Square 3 covers pixels 120 to 159 and gives 140.
    pixelX = squareX * kSquareSize + kSquareSize / 2;
    pixelY = squareY * kSquareSize + kSquareSize / 2;
}

void SnapToSquareCentre(int32_t& x, int32_t& y) {
    x = x - x % kSquareSize + kSquareSize / 2;
    y = y - y % kSquareSize + kSquareSize / 2;
}

// True when snapping changes nothing: 100 stays 100, while 95 becomes 100 and fails. A negative
// coordinate never passes, because it snaps towards zero.
bool IsSquareCentre(int32_t x, int32_t y) {
    int32_t sx = x, sy = y;
    SnapToSquareCentre(sx, sy);
    return sx == x && sy == y;
}

}  // namespace GameData
