// The map view under its weather and fog. While no weather or spell effect
// shows, a fogged copy of the view is kept between frames, so that the fog
// tiles' blending is done again only where the view or the fog changed; the
// frame's pixels are those of the plain order (the view, the spell effect,
// the weather, then the fog). With weather the plain order is drawn: its
// pixels lie over the whole view under the fog, and blending them one by one
// costs more than the fog itself.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/D3DFrame/D3DFrame.h"
#include "engine/Gfx/Geometry.h"
#include "engine/Gfx/Sprite.h"
#include "world/Fog.h"
#include "world/Player.h"
#include "world/Scenario.h"

namespace GameData {

namespace {

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Whether the later mapping gives every pixel it covers (relative to the
// square's origin) the texel the earlier one gave it.
bool SameTexels(const TQuadTexels& now, int64_t nowX, int64_t nowY, const TQuadTexels& before, int64_t beforeX,
                int64_t beforeY) {
    if (now.mapped != before.mapped) return false;
    if (!now.mapped) return true;
    if (now.texels != before.texels || now.pitch != before.pitch || now.srcFactor != before.srcFactor ||
        now.dstFactor != before.dstFactor || now.layout != before.layout)
        return false;
    const int64_t l = now.left - nowX, t = now.top - nowY, r = now.right - nowX, b = now.bottom - nowY;
    const int64_t bl = before.left - beforeX, bt = before.top - beforeY;
    if (l < bl || t < bt || r > before.right - beforeX || b > before.bottom - beforeY) return false;
    return std::equal(now.columns.begin(), now.columns.end(), before.columns.begin() + (l - bl)) &&
           std::equal(now.rows.begin(), now.rows.end(), before.rows.begin() + (t - bt));
}

}  // namespace

// One fog square of the view: its tiles as DrawFog draws them, where, and
// which texels each blends.
struct TFogSquare {
    Gfx::TSprite* Tiles[2] = {};
    int32_t X = 0, Y = 0;  // the tiles' top-left on the surface
    TQuadTexels Texels[2];
    bool Known = false;  // Texels are those of Tiles at (X, Y)
};

struct TScenario::TFoggedView {
    DDSurfacePtr Copy;  // the surface's size; the view's rectangle holds the fogged view
    bool Valid = false;
    IDirectDrawSurface7* View = nullptr;
    RECT ViewRect{}, Rect{};
    int32_t X = 0, Y = 0;
    const TFog* Fog = nullptr;
    uint64_t Drawings = 0;  // the DrawIncremental it holds
    float TexelOffset = 0;  // the display's, when the copy was fogged
    // The squares FirstX .. FirstX + Columns - 1, FirstY .. of the last
    // frame, and of this one.
    int64_t FirstX = 0, FirstY = 0, Columns = 0, Rows = 0;
    std::vector<TFogSquare> Squares, Next;
    std::vector<uint8_t> Refog;
};

void TScenario::DrawPlainViewUnderFog(IDirectDrawSurface7* surface, IDirectDrawSurface7* view, const RECT& viewRect,
                                      const RECT& rect, int32_t viewX, int32_t viewY) {
    if (foggedView_) foggedView_->Valid = false;
    RECT to = rect;
    RECT from = viewRect;
    surface->Blt(&to, view, &from, DDBLT_WAIT, nullptr);
    DrawSpellEffect(surface, viewX, rect, viewY);
    DrawWeather(surface, viewX, rect, viewY);
    DrawFog(surface, viewX, rect, viewY);
}

void TScenario::DrawViewUnderFog(IDirectDrawSurface7* surface, IDirectDrawSurface7* view, const RECT& viewRect,
                                 const RECT& rect, int32_t viewX, int32_t viewY) {
    if (!surface || !view) return;
    D3DFrame::TD3DFramework* display = D3DFrame::D3DFramework;
    const D3DDevicePtr device = display ? display->Device() : nullptr;
    const int64_t width = int64_t(rect.right) - rect.left, height = int64_t(rect.bottom) - rect.top;
    const bool plain = !KeepFoggedView || !device || device->RenderTarget().get() != surface || !ViewingPlayer ||
                       !ViewingPlayer->Fog || SpellEffect || Weather == wkPicture || ActiveRain > 0 || ActiveSnow > 0 ||
                       ActiveSand > 0 || width <= 0 || height <= 0 ||
                       width != int64_t(viewRect.right) - viewRect.left ||
                       height != int64_t(viewRect.bottom) - viewRect.top || rect.left < 0 || rect.top < 0 ||
                       rect.right > int64_t(surface->Width()) || rect.bottom > int64_t(surface->Height());
    TD3DViewport port;
    if (plain || surface->PixelFormat().bitCount != 16 || device->GetViewport(port) != D3D_OK || port.x != 0 ||
        port.y != 0 || port.width != surface->Width() || port.height != surface->Height())
        return DrawPlainViewUnderFog(surface, view, viewRect, rect, viewX, viewY);
    if (!foggedView_) foggedView_ = std::make_shared<TFoggedView>();
    TFoggedView& kept = *foggedView_;
    const TFog& fog = *ViewingPlayer->Fog;

    // This frame's squares, as DrawFog finds them.
    const int64_t firstX = std::max<int64_t>(viewX / kSquareSize, 0);
    const int64_t lastX = std::min<int64_t>(Width - 1, (viewX + width - 1) / kSquareSize);
    const int64_t firstY = std::max<int64_t>(viewY / kSquareSize, 0);
    const int64_t lastY = std::min<int64_t>(Height - 1, (viewY + height - 1) / kSquareSize);
    const int64_t columns = std::max<int64_t>(lastX - firstX + 1, 0), rows = std::max<int64_t>(lastY - firstY + 1, 0);
    kept.Next.resize(size_t(columns * rows));
    for (int64_t y = 0; y < rows; ++y)
        for (int64_t x = 0; x < columns; ++x) {
            TFogSquare& square = kept.Next[size_t(y * columns + x)];
            Gfx::TSprite** tiles = square.Tiles;
            tiles[0] = tiles[1] = nullptr;
            fog.GetDrawnEdgeTiles(int32_t(firstX + x), int32_t(firstY + y), tiles[0], tiles[1]);
            square.X = int32_t((firstX + x) * kSquareSize + rect.left - viewX);
            square.Y = int32_t((firstY + y) * kSquareSize + rect.top - viewY);
            square.Known = false;
            // Tiles within their square keep the squares apart.
            for (const Gfx::TSprite* tile : square.Tiles)
                if (tile && (tile->Width() > kSquareSize || tile->Height() > kSquareSize))
                    return DrawPlainViewUnderFog(surface, view, viewRect, rect, viewX, viewY);
        }

    // The copy: the surface's size, so that its tiles are drawn where the
    // surface's would be.
    if (!kept.Copy || kept.Copy->Width() != surface->Width() || kept.Copy->Height() != surface->Height() ||
        !(kept.Copy->PixelFormat() == surface->PixelFormat()) || kept.Copy->IsLost() != DD_OK) {
        kept.Copy = display->CreateOffscreenSurface(int(surface->Width()), int(surface->Height()), DDSCAPS_3DDEVICE);
        kept.Valid = false;
    }
    IDirectDrawSurface7* copy = kept.Copy.get();
    const int64_t dx = int64_t(viewX) - kept.X, dy = int64_t(viewY) - kept.Y;
    const bool keep = kept.Valid && kept.View == view && Gfx::SameRect(kept.ViewRect, viewRect) &&
                      Gfx::SameRect(kept.Rect, rect) && kept.Fog == &fog && kept.Drawings + 1 == IncrementalDrawings &&
                      LastDrawnX == viewX && LastDrawnY == viewY && Gfx::SameRect(LastDrawnRect, viewRect) &&
                      std::llabs(dx) < width && std::llabs(dy) < height && kept.TexelOffset == Gfx::TexelOffset;
    // From view pixels to surface pixels.
    const int64_t ox = int64_t(rect.left) - viewRect.left, oy = int64_t(rect.top) - viewRect.top;
    // A view drawn anew as a whole is fogged as a whole.
    const bool whole = !keep || (LastDrawnParts.size() == 1 && Gfx::SameRect(LastDrawnParts[0], viewRect));
    kept.Refog.assign(kept.Next.size(), whole ? 1 : 0);
    if (!whole) {
        if (dx != 0 || dy != 0) {
            RECT from = rect;
            from.left = int32_t(std::max<int64_t>(rect.left, rect.left + dx));
            from.right = int32_t(std::min<int64_t>(rect.right, rect.right + dx));
            from.top = int32_t(std::max<int64_t>(rect.top, rect.top + dy));
            from.bottom = int32_t(std::min<int64_t>(rect.bottom, rect.bottom + dy));
            RECT to{int32_t(from.left - dx), int32_t(from.top - dy), int32_t(from.right - dx), int32_t(from.bottom - dy)};
            copy->Blt(&to, copy, &from, DDBLT_WAIT, nullptr);
        }
        // What the view drew anew comes over unfogged; the squares it touches
        // are fogged again below.
        for (const RECT& part : LastDrawnParts) {
            RECT from = part, to = Gfx::MakeRect(part.left + ox, part.top + oy, int64_t(part.right) - part.left,
                                                 int64_t(part.bottom) - part.top);
            copy->Blt(&to, view, &from, DDBLT_WAIT, nullptr);
            const int64_t l = FloorDiv(to.left - rect.left + viewX, kSquareSize) - firstX;
            const int64_t r = FloorDiv(to.right - 1 - rect.left + viewX, kSquareSize) - firstX;
            const int64_t t = FloorDiv(to.top - rect.top + viewY, kSquareSize) - firstY;
            const int64_t b = FloorDiv(to.bottom - 1 - rect.top + viewY, kSquareSize) - firstY;
            for (int64_t y = std::max<int64_t>(t, 0); y <= std::min(b, rows - 1); ++y)
                for (int64_t x = std::max<int64_t>(l, 0); x <= std::min(r, columns - 1); ++x)
                    kept.Refog[size_t(y * columns + x)] = 1;
        }
        // Squares whose tiles differ from those the copy holds, and after a
        // scroll, whose tiles' quads would take other texels than those
        // that fogged the copy.
        const bool scrolled = dx != 0 || dy != 0;
        for (int64_t y = 0; y < rows; ++y)
            for (int64_t x = 0; x < columns; ++x) {
                TFogSquare& now = kept.Next[size_t(y * columns + x)];
                uint8_t& refog = kept.Refog[size_t(y * columns + x)];
                if (scrolled) {
                    now.Known = true;
                    for (int i = 0; i < 2 && now.Known; ++i)
                        now.Known =
                            !now.Tiles[i] || now.Tiles[i]->MapDraw(surface, 0, now.X, now.Y, &rect, now.Texels[i]);
                }
                const int64_t bx = firstX + x - kept.FirstX, by = firstY + y - kept.FirstY;
                if (bx < 0 || by < 0 || bx >= kept.Columns || by >= kept.Rows) {
                    refog = 1;
                    continue;
                }
                TFogSquare& before = kept.Squares[size_t(by * kept.Columns + bx)];
                if (now.Tiles[0] != before.Tiles[0] || now.Tiles[1] != before.Tiles[1]) {
                    refog = 1;
                    continue;
                }
                if (!scrolled) {
                    // The same quads as before.
                    std::swap(now.Texels, before.Texels);
                    now.Known = before.Known;
                    continue;
                }
                if (refog) continue;
                refog = !now.Known || !before.Known;
                for (int i = 0; i < 2 && !refog; ++i)
                    refog = now.Tiles[i] &&
                            !SameTexels(now.Texels[i], now.X, now.Y, before.Texels[i], before.X, before.Y);
            }
    } else {
        RECT from = viewRect, to = rect;
        copy->Blt(&to, view, &from, DDBLT_WAIT, nullptr);
    }

    // Fog the squares again into the copy, with the surface's clip: each
    // row's run of squares to fog again first comes over unfogged.
    device->SetRenderTarget(copy, 0);
    for (int64_t y = 0; y < rows; ++y)
        for (int64_t x = 0; x < columns;) {
            if (!kept.Refog[size_t(y * columns + x)]) {
                ++x;
                continue;
            }
            int64_t end = x;
            while (end < columns && kept.Refog[size_t(y * columns + end)]) ++end;
            const TFogSquare& first = kept.Next[size_t(y * columns + x)];
            RECT to = Gfx::MakeRect(first.X, first.Y, (end - x) * kSquareSize, kSquareSize);
            if (!whole && Gfx::Intersect(to, rect)) {
                RECT from{int32_t(to.left - ox), int32_t(to.top - oy), int32_t(to.right - ox), int32_t(to.bottom - oy)};
                copy->Blt(&to, view, &from, DDBLT_WAIT, nullptr);
            }
            for (; x < end; ++x) {
                const TFogSquare& square = kept.Next[size_t(y * columns + x)];
                for (Gfx::TSprite* tile : square.Tiles)
                    if (tile) tile->Draw(copy, 0, square.X, square.Y, &rect);
            }
        }
    device->SetRenderTarget(surface, 0);
    {
        RECT to = rect, from = rect;
        surface->Blt(&to, copy, &from, DDBLT_WAIT, nullptr);
    }

    std::swap(kept.Squares, kept.Next);
    kept.FirstX = firstX;
    kept.FirstY = firstY;
    kept.Columns = columns;
    kept.Rows = rows;
    kept.Valid = true;
    kept.View = view;
    kept.ViewRect = viewRect;
    kept.Rect = rect;
    kept.X = viewX;
    kept.Y = viewY;
    kept.Fog = &fog;
    kept.Drawings = IncrementalDrawings;
    kept.TexelOffset = Gfx::TexelOffset;
}

}  // namespace GameData
