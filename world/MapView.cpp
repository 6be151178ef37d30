// The map view: the view origin and its glide, the layered and incremental
// drawing of the map, the over-layer, the fog and spell overlays and the
// scenario's display surfaces.
#include <algorithm>
#include <array>
#include <cstdlib>

#include "engine/D3DFrame/D3DFrame.h"
#include "engine/Gfx/Geometry.h"
#include "engine/Gfx/Sprite.h"
#include "world/City.h"
#include "world/Fog.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/UnitStats.h"

namespace GameData {

namespace {

constexpr int64_t kSidePanelWidth = 230;  // pixels the panels cover right of the map view

int32_t ClampTo(int64_t v, int64_t most) {
    const int64_t r = v < most ? std::max<int64_t>(v, 0) : most;
    return int32_t(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
}

bool IsEmpty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

// The bounding box of both; an empty rectangle adds nothing.
RECT Union(const RECT& a, const RECT& b) {
    if (IsEmpty(a)) return b;
    if (IsEmpty(b)) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

RECT Offset(const RECT& r, int64_t dx, int64_t dy) {
    return RECT{Gfx::Clamp32(r.left + dx), Gfx::Clamp32(r.top + dy), Gfx::Clamp32(r.right + dx),
                Gfx::Clamp32(r.bottom + dy)};
}

// Whether an object with these draw bounds can reach the world rectangle:
// its drawing and under-layer stay inside them, except a city's flags, which
// stand anywhere (a city is never skipped).
bool Touches(const TMapObject* object, RECT bounds, const RECT& world) {
    return object->Kind == mokCity || Gfx::Intersect(bounds, world);
}

TDirtyRect Dirty(const RECT& r) { return TDirtyRect{r.left, r.top, r.right, r.bottom}; }

void FillBlack(IDirectDrawSurface7* surface, const RECT& r) {
    if (IsEmpty(r)) return;
    TDDBltFx fx;
    fx.fillColor = 0;
    RECT target = r;
    surface->Blt(&target, static_cast<IDirectDrawSurface7*>(nullptr), nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}

// Fills black the pixels of r outside covered: at most four bands.
void FillBlackAround(IDirectDrawSurface7* surface, const RECT& r, RECT covered) {
    if (!Gfx::Intersect(covered, r)) return FillBlack(surface, r);
    FillBlack(surface, RECT{r.left, r.top, r.right, covered.top});
    FillBlack(surface, RECT{r.left, covered.bottom, r.right, r.bottom});
    FillBlack(surface, RECT{r.left, covered.top, covered.left, covered.bottom});
    FillBlack(surface, RECT{covered.right, covered.top, r.right, covered.bottom});
}

// The dirty rectangles of one drawing, merged as they come: a new one that
// merges with an entry takes it in and is tried again; at most
// kMaxDirtyRects, past which the list has overflowed.
class TDirtyList {
public:
    explicit TDirtyList(std::vector<RECT>& rects) : rects_(rects) { rects_.clear(); }
    void Add(RECT r) {
        if (overflowed_) return;
        for (size_t i = 0; i < rects_.size();) {
            if (!ShouldMergeRects(Dirty(r), Dirty(rects_[i]))) {
                ++i;
                continue;
            }
            r = Union(r, rects_[i]);
            rects_[i] = rects_.back();
            rects_.pop_back();
            i = 0;
        }
        if (rects_.size() >= size_t(TScenario::kMaxDirtyRects)) {
            overflowed_ = true;
            return;
        }
        rects_.push_back(r);
    }
    bool Overflowed() const { return overflowed_; }

private:
    std::vector<RECT>& rects_;
    bool overflowed_ = false;
};

}  // namespace

void TScenario::ClampViewOrigin(int32_t& x, int32_t& y) const {
    x = ClampTo(x, int64_t(Width) * kSquareSize - ViewWidth + kSidePanelWidth);
    y = ClampTo(y, int64_t(Height) * kSquareSize - ViewHeight);
}

void TScenario::SetViewOrigin(int32_t x, int32_t y) {
    ClampViewOrigin(x, y);
    ViewOriginX = ScrollTargetX = x;
    ViewOriginY = ScrollTargetY = y;
    ScrollStepsLeft = 0;
}

void TScenario::ScrollTo(int32_t x, int32_t y, int32_t frames) {
    if (frames <= 0) return SetViewOrigin(x, y);
    ClampViewOrigin(x, y);
    ScrollTargetX = x;
    ScrollTargetY = y;
    ScrollStepsLeft = frames;
}

void TScenario::StepScroll() {
    if (ScrollStepsLeft <= 0) return;
    ViewOriginX = int32_t(ViewOriginX + (int64_t(ScrollTargetX) - ViewOriginX) / ScrollStepsLeft);
    ViewOriginY = int32_t(ViewOriginY + (int64_t(ScrollTargetY) - ViewOriginY) / ScrollStepsLeft);
    --ScrollStepsLeft;
}

void TScenario::DrawFog(IDirectDrawSurface7* surface, int32_t viewX, const RECT& rect, int32_t viewY) const {
    if (!surface || !ViewingPlayer || !ViewingPlayer->Fog) return;
    const TFog& fog = *ViewingPlayer->Fog;
    const int64_t width = int64_t(rect.right) - rect.left, height = int64_t(rect.bottom) - rect.top;
    const int64_t firstX = std::max<int64_t>(viewX / kSquareSize, 0);
    const int64_t lastX = std::min<int64_t>(Width - 1, (viewX + width - 1) / kSquareSize);
    const int64_t firstY = std::max<int64_t>(viewY / kSquareSize, 0);
    const int64_t lastY = std::min<int64_t>(Height - 1, (viewY + height - 1) / kSquareSize);
    // A view's squares share a few pairs of edge tiles: each pair's drawn
    // tiles (less those that blend nothing) are looked up once a call, so a
    // square whose tiles draw nothing touches no sprite.
    struct TPair {
        int32_t visible = 0, seen = -1;
        Gfx::TSprite* tiles[2] = {};
    };
    std::array<TPair, 256> pairs;
    const int64_t columns = std::max<int64_t>(lastX - firstX + 1, 0);
    std::vector<int32_t> rowTiles(size_t(2 * columns));
    // The tiles go to the display together.
    Gfx::TSpriteBatch batch;
    for (int64_t y = firstY; y <= lastY; ++y) {
        fog.GetEdgeTileRow(int32_t(y), int32_t(firstX), int32_t(columns), rowTiles.data(), rowTiles.data() + columns);
        for (int64_t x = firstX; x <= lastX; ++x) {
            const int32_t visible = rowTiles[size_t(x - firstX)], seen = rowTiles[size_t(columns + x - firstX)];
            TPair& pair = pairs[size_t(uint32_t(visible * 31 + seen) & 255u)];
            if (pair.visible != visible || pair.seen != seen) {
                pair.visible = visible;
                pair.seen = seen;
                TFog::DrawnEdgeTilesOf(visible, seen, pair.tiles[0], pair.tiles[1]);
                for (Gfx::TSprite*& tile : pair.tiles)
                    if (tile && tile->DrawsNothing(0)) tile = nullptr;
            }
            if (!pair.tiles[0] && !pair.tiles[1]) continue;
            const int32_t px = int32_t(x * kSquareSize + rect.left - viewX);
            const int32_t py = int32_t(y * kSquareSize + rect.top - viewY);
            for (Gfx::TSprite* tile : pair.tiles)
                if (tile) batch.Draw(*tile, surface, 0, px, py, &rect);
        }
    }
}

bool TScenario::IsShownInView(const TMapObject* object) const {
    return !ViewingPlayer || ViewingPlayer->IsObjectShown(object);
}

void TScenario::Draw(IDirectDrawSurface7* surface, int32_t worldX, int32_t layers, const RECT& rect, int32_t worldY) {
    if (!surface || IsEmpty(rect)) return;
    if (recordParts_) LastDrawnParts.push_back(rect);
    D3DFrame::TD3DFramework* display = D3DFrame::D3DFramework;
    const D3DDevicePtr device = display ? display->Device() : nullptr;
    if (device) device->SetRenderTarget(surface, 0);
    if (layers & kDrawBackground) Background.Draw(surface, worldX, rect, worldY);
    if (layers & kDrawObjects) {
        const RECT world = Gfx::MakeRect(worldX, worldY, int64_t(rect.right) - rect.left, int64_t(rect.bottom) - rect.top);
        if (recordParts_) {
            // Every part of an incremental drawing lies in the view: the
            // objects that reach the view are sorted out for the part once,
            // by their rectangles kept side by side.
            partObjects_.clear();
            for (size_t k = 0; k < viewObjects_.size(); ++k) {
                const RECT& r = viewReach_[k];
                if (std::max(r.left, world.left) < std::min(r.right, world.right) &&
                    std::max(r.top, world.top) < std::min(r.bottom, world.bottom))
                    partObjects_.push_back(viewObjects_[k]);
            }
            size_t k = 0;
            // A viewing player sees the under-layer above the corpses.
            if (ViewingPlayer)
                for (; k < partObjects_.size() && MapObjects[partObjects_[k]]->Layer <= kCorpseLayer; ++k)
                    MapObjects[partObjects_[k]]->Draw(surface, worldX, rect, worldY);
            for (int32_t i : partObjects_) MapObjects[i]->DrawUnder(surface, worldX, rect, worldY);
            for (; k < partObjects_.size(); ++k) MapObjects[partObjects_[k]]->Draw(surface, worldX, rect, worldY);
        } else {
            auto draw = [&](int32_t i) {
                if (DrawsInto(i, world)) MapObjects[i]->Draw(surface, worldX, rect, worldY);
            };
            int32_t k = 0;
            if (ViewingPlayer)
                for (; k < MapObjects.Count() && MapObjects[k]->Layer <= kCorpseLayer; ++k) draw(k);
            DrawUnderLayer(surface, worldX, rect, worldY);
            for (; k < MapObjects.Count(); ++k) draw(k);
        }
    }
    if (device && display->BackBuffer()) device->SetRenderTarget(display->BackBuffer().get(), 0);
}

void TScenario::DrawIncremental(IDirectDrawSurface7* surface, int32_t viewX, bool force, int32_t layers,
                                const RECT& rect, int32_t viewY) {
    if (!surface) return;
    ++IncrementalDrawings;
    recordParts_ = true;
    // Draw calls after this one (or after a throw out of it) look their
    // objects up afresh.
    struct TEnd {
        bool& recording;
        ~TEnd() { recording = false; }
    } end{recordParts_};
    LastDrawnParts.clear();
    const int64_t w = int64_t(rect.right) - rect.left, h = int64_t(rect.bottom) - rect.top;
    const int32_t viewer = IndexOfPlayer(ViewingPlayer);
    bool incremental = !force && Gfx::SameRect(rect, LastDrawnRect) && layers == LastDrawnLayers &&
                       viewer == LastDrawnViewer && std::llabs(int64_t(viewX) - LastDrawnX) < w &&
                       std::llabs(int64_t(viewY) - LastDrawnY) < h;
    // Map pixels to surface pixels under the new origin.
    const int64_t dx = int64_t(rect.left) - viewX, dy = int64_t(rect.top) - viewY;

    // The objects that changed, by what they cover now and covered when last
    // drawn (the shown flags are worked out once for both uses).
    std::vector<uint8_t>& shown = shownObjects_;
    shown.resize(size_t(MapObjects.Count()));
    objectStates_.resize(size_t(MapObjects.Count()));
    viewObjects_.clear();
    viewReach_.clear();
    const RECT view = Gfx::MakeRect(viewX, viewY, w, h);
    for (int32_t i = 0; i < MapObjects.Count(); ++i) {
        TMapObject* object = MapObjects[i];
        TMapObject::TDrawState& state = objectStates_[size_t(i)];
        shown[size_t(i)] = IsShownInView(object) ? 1 : 0;
        state = object->GetDrawState();
        if (shown[size_t(i)] && Touches(object, state.Bounds, view)) {
            viewObjects_.push_back(i);
            viewReach_.push_back(object->Kind == mokCity ? RECT{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}
                                                         : state.Bounds);
        }
    }
    if (incremental && (layers & kDrawObjects)) {
        TDirtyList dirty(dirtyRects_);
        auto add = [&](const RECT& world) {
            RECT r = Offset(world, dx, dy);
            if (Gfx::Intersect(r, rect)) dirty.Add(r);
        };
        for (int32_t i = 0; i < MapObjects.Count(); ++i) {
            TMapObject* object = MapObjects[i];
            if (object->NeedsRedraw(objectStates_[size_t(i)]) || shown[size_t(i)] != object->LastDrawnShown)
                add(Union(objectStates_[size_t(i)].Bounds, object->LastDrawnBounds));
        }
        // Flags wave: those that changed their picture since the last
        // drawing, or whose city came into or out of sight, are drawn again.
        for (int32_t i = 0; i < MapObjects.Count(); ++i)
            if (MapObjects[i]->Kind == mokCity) {
                const auto* city = static_cast<const TCity*>(MapObjects[i]);
                const bool sight = shown[size_t(i)] != city->LastDrawnShown;
                for (int32_t f = 0; f < city->Flags.Count(); ++f)
                    if (sight || !city->FlagDrawnAsNow(f)) add(city->GetFlagBounds(f));
            }
        // Past the list's size the whole picture is cheaper and right.
        if (dirty.Overflowed()) incremental = false;
    } else {
        dirtyRects_.clear();
    }

    if (!incremental) {
        // The whole surface starts black, but for what the background is
        // about to cover.
        const RECT whole{0, 0, int32_t(surface->Width()), int32_t(surface->Height())};
        if (layers & kDrawBackground)
            FillBlackAround(surface, whole, Background.CoveredPart(viewX, rect, viewY));
        else
            D3DFrame::ClearSurface(surface);
        Draw(surface, viewX, layers, rect, viewY);
    } else {
        if (viewX != LastDrawnX || viewY != LastDrawnY) {
            const RECT old = Gfx::MakeRect(LastDrawnX, LastDrawnY, w, h), now = Gfx::MakeRect(viewX, viewY, w, h);
            RECT kept = old;
            Gfx::Intersect(kept, now);
            const RECT from = Offset(kept, int64_t(rect.left) - LastDrawnX, int64_t(rect.top) - LastDrawnY);
            RECT to = Offset(kept, dx, dy);
            surface->Blt(&to, surface, &from, DDBLT_WAIT, nullptr);
            const bool right = old.left < now.left, down = old.top < now.top;
            RECT strips[2];
            if (right && down) {
                strips[0] = RECT{now.left, old.bottom, now.right, now.bottom};
                strips[1] = RECT{old.right, now.top, now.right, old.bottom};
            } else if (right) {
                strips[0] = RECT{now.left, now.top, now.right, old.top};
                strips[1] = RECT{old.right, old.top, now.right, now.bottom};
            } else if (down) {
                strips[0] = RECT{now.left, old.bottom, now.right, now.bottom};
                strips[1] = RECT{now.left, now.top, old.left, old.bottom};
            } else {
                strips[0] = RECT{now.left, now.top, now.right, old.top};
                strips[1] = RECT{now.left, old.top, old.left, now.bottom};
            }
            for (const RECT& strip : strips) DrawPart(surface, strip.left, layers, Offset(strip, dx, dy), strip.top);
        }
        for (const RECT& r : dirtyRects_)
            DrawPart(surface, Gfx::Clamp32(r.left - dx), layers, r, Gfx::Clamp32(r.top - dy));
    }

    for (int32_t i = 0; i < MapObjects.Count(); ++i) {
        MapObjects[i]->RememberDrawState(objectStates_[size_t(i)]);
        MapObjects[i]->LastDrawnShown = shown[size_t(i)];
        if (MapObjects[i]->Kind == mokCity) static_cast<TCity*>(MapObjects[i])->RememberFlags();
    }
    LastDrawnX = viewX;
    LastDrawnY = viewY;
    LastDrawnRect = rect;
    LastDrawnLayers = layers;
    LastDrawnViewer = viewer;
}

void TScenario::DrawPart(IDirectDrawSurface7* surface, int32_t worldX, int32_t layers, const RECT& rect,
                         int32_t worldY) {
    if (IsEmpty(rect)) return;
    // Where the background leaves gaps (off the map, or no background) the
    // part must not keep what was there before.
    if (layers & kDrawBackground)
        FillBlackAround(surface, rect, Background.CoveredPart(worldX, rect, worldY));
    else
        FillBlack(surface, rect);
    Draw(surface, worldX, layers, rect, worldY);
}

bool TScenario::DrawsInto(int32_t i, const RECT& world) const {
    const TMapObject* object = MapObjects[i];
    return Touches(object, object->GetDrawBounds(), world) && IsShownInView(object);
}

void TScenario::DrawUnderLayer(IDirectDrawSurface7* surface, int32_t worldX, const RECT& rect, int32_t worldY) {
    const RECT world = Gfx::MakeRect(worldX, worldY, int64_t(rect.right) - rect.left, int64_t(rect.bottom) - rect.top);
    for (int32_t i = 0; i < MapObjects.Count(); ++i)
        if (DrawsInto(i, world)) MapObjects[i]->DrawUnder(surface, worldX, rect, worldY);
}

void TScenario::DrawOverLayer(IDirectDrawSurface7* surface, int32_t worldX, const RECT& rect, int32_t worldY) {
    for (TMapObject* object : MapObjects)
        if (IsShownInView(object)) object->DrawOver(surface, worldX, rect, worldY);
}

void TScenario::DrawSpellEffect(IDirectDrawSurface7* surface, int32_t viewX, const RECT&, int32_t viewY) {
    if (SpellEffect) SpellEffect->Draw(surface, -viewX, -viewY);
}

void TScenario::ReleaseSurfaces() {
    foggedView_.reset();
    WeatherSurface.reset();
    DoodleSprites.ReleaseSurfaces();
    Pictures.ReleaseSurfaces();
}

void TScenario::CreateSurfaces() {
    const D3DFrame::TD3DFramework* display = D3DFrame::D3DFramework;
    if (!display || !display->DirectDraw()) return;
    WeatherSurface.reset();
    WeatherSurface = D3DFrame::D3DFramework->CreateOffscreenSurface(kWeatherSpace, kWeatherSpace, 0);
    TDDColorKey key;
    WeatherSurface->SetColorKey(DDCKEY_SRCBLT, &key);
    DoodleSprites.RecreateSurfaces();
    Pictures.RecreateSurfaces();
}

void TScenario::RestoreSprites() {
    DoodleSprites.RestoreSurfaces();
    Pictures.RestoreSurfaces();
}

}  // namespace GameData
