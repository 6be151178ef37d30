// The map view under its weather and fog. While no spell effect shows, a
// fogged copy of the view is kept between frames, so that the fog tiles'
// blending is done again only where the view or the fog changed; the frame's
// pixels are those of the plain order (the view, the spell effect, the
// weather, then the fog). Under weather the copy also keeps, per pixel, the
// factors the fog's black tiles darken it with (world/FogFactors.h), and the
// weather's pixels are blended through them over the copy. Tiles of another
// kind (a colour, a scaled quad, a 5-5-5 display) and weather 4's picture
// take the plain order.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/D3DFrame/D3DFrame.h"
#include "engine/Gfx/Geometry.h"
#include "engine/Gfx/Sprite.h"
#include "platform/display/KeptFrame.h"
#include "world/Fog.h"
#include "world/FogFactors.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Weather.h"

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
    // For each of a square's two tiles, the factor it darkens each view
    // pixel with (255: not at all), kept by map pixel wrapping around
    // (map pixel (x, y) at x % MapWidth, y % MapHeight), so that a scroll
    // moves nothing. The sizes are whole squares, a square more than the
    // view, so that the squares in the view keep apart; Cells holds each
    // square's bits as TFogFactors takes them.
    std::vector<uint8_t> Factors[2];
    std::vector<uint8_t> Cells;
    int64_t MapWidth = 0, MapHeight = 0;
    bool FactorsValid = false;  // those of every square of the copy
    bool FactorsFail = false;   // a tile that blends otherwise met under this weather
    bool Shown = false;         // a frame was shown, with the view at:
    int32_t ShownX = 0, ShownY = 0;
    std::vector<uint32_t> Gathered;
    std::vector<int64_t> TileMapX;

    void SizeFactors(int64_t width, int64_t height) {
        const int64_t w = (width + kSquareSize - 1) / kSquareSize * kSquareSize + kSquareSize;
        const int64_t h = (height + kSquareSize - 1) / kSquareSize * kSquareSize + kSquareSize;
        if (w == MapWidth && h == MapHeight) return;
        MapWidth = w;
        MapHeight = h;
        for (std::vector<uint8_t>& factors : Factors) factors.assign(size_t(w * h), 255);
        Cells.assign(size_t(w / kSquareSize * (h / kSquareSize)), 0);
        FactorsValid = false;
    }
    // The square's texels as its tiles blend them into target.
    static bool MapSquare(TFogSquare& square, IDirectDrawSurface7* target, const RECT& rect) {
        square.Known = true;
        for (int i = 0; i < 2 && square.Known; ++i)
            square.Known =
                !square.Tiles[i] || square.Tiles[i]->MapDraw(target, 0, square.X, square.Y, &rect, square.Texels[i]);
        return square.Known;
    }
    // The factors of the square's pixels inside rect (surface pixel (x, y)
    // is map pixel (x + mapX, y + mapY)); false for a tile that blends
    // otherwise than black within its square.
    bool WriteFactors(TFogSquare& square, IDirectDrawSurface7* target, const RECT& rect, int64_t mapX, int64_t mapY);
    // The copy's rect into the surface's, and over it the scenario's weather
    // as DrawWeather lays it, each pixel inside fogArea darkened by its
    // factors; false, drawing nothing, when a surface cannot be locked.
    bool DrawWeather(TScenario& scenario, IDirectDrawSurface7* surface, IDirectDrawSurface7* copy, const RECT& rect,
                     const RECT& fogArea, int64_t mapX, int64_t mapY, int32_t viewX, int32_t viewY, uint16_t key);
    // Its pixels inside clip, the weather surface drawn.
    bool LayWeather(IDirectDrawSurface7* surface, IDirectDrawSurface7* copy, IDirectDrawSurface7* weather,
                    const RECT& rect, const RECT& fogArea, int64_t mapX, int64_t mapY, int32_t viewX, int32_t viewY,
                    uint16_t key, const RECT& clip);
};

bool TScenario::TFoggedView::DrawWeather(TScenario& scenario, IDirectDrawSurface7* surface, IDirectDrawSurface7* copy,
                                         const RECT& rect, const RECT& fogArea, int64_t mapX, int64_t mapY,
                                         int32_t viewX, int32_t viewY, uint16_t key) {
    if (!scenario.DrawWeatherSurface()) return false;
    IDirectDrawSurface7* weather = scenario.WeatherSurface.get();
    const RECT whole{0, 0, int32_t(surface->Width()), int32_t(surface->Height())};
    if (!surface->RecordsDrawing()) return LayWeather(surface, copy, weather, rect, fogArea, mapX, mapY, viewX, viewY, key, whole);
    // Drawn when the frame ends, where it changed: the copy and the weather
    // are the surfaces read. The factors stay as they are until the next
    // frame, and change only over squares fogged again, whose pixels of the
    // copy change in the same frame: the copy's changes tell where.
    const uint64_t drawing = TDrawKey(0x464F4757)
                                 .Add(rect)
                                 .Add(fogArea)
                                 .Add(mapX)
                                 .Add(mapY)
                                 .Add(viewX)
                                 .Add(viewY)
                                 .Add(uint32_t(key))
                                 .Add(MapWidth)
                                 .Add(MapHeight)
                                 .Value();
    const bool covers = Gfx::SameRect(rect, whole);
    surface->DrawOrDefer(whole, drawing, {TDrawSource(copy, 0, 0), weather}, covers,
                         [this, surface, copy, weather, rect, fogArea, mapX, mapY, viewX, viewY, key](const RECT& clip) {
                             LayWeather(surface, copy, weather, rect, fogArea, mapX, mapY, viewX, viewY, key, clip);
                         });
    return true;
}

bool TScenario::TFoggedView::LayWeather(IDirectDrawSurface7* surface, IDirectDrawSurface7* copy,
                                        IDirectDrawSurface7* weather, const RECT& rect, const RECT& fogArea,
                                        int64_t mapX, int64_t mapY, int32_t viewX, int32_t viewY, uint16_t key,
                                        const RECT& clip) {
    TDDSurfaceDesc to, under, from;
    if (surface->Lock(nullptr, to, DDLOCK_WAIT) != DD_OK) return false;
    const bool locked = copy->Lock(nullptr, under, DDLOCK_WAIT | DDLOCK_READONLY) == DD_OK;
    if (!locked || weather->Lock(nullptr, from, DDLOCK_WAIT | DDLOCK_READONLY) != DD_OK) {
        if (locked) copy->Unlock(nullptr);
        surface->Unlock(nullptr);
        return false;
    }
    const TPixelRowPath path = PixelRowPath();
    const int64_t width = surface->Width(), height = surface->Height();
    // Only the clip's pixels: each run of a row held to its columns.
    const int64_t clipLeft = std::max<int64_t>(clip.left, 0), clipRight = std::min<int64_t>(clip.right, width);
    const int64_t clipTop = std::max<int64_t>(clip.top, 0), clipBottom = std::min<int64_t>(clip.bottom, height);
    // The weather surface's tiles as DrawWeather lays them (the remainders
    // keep the sign of the view position), row by row, each row of the view
    // first taking the copy's pixels while it is in the cache.
    const int64_t restX = viewX % kWeatherSpace, restY = viewY % kWeatherSpace;
    const int64_t tileRows = (height + 255) / 256, tileColumns = (width + 255) / 256;
    // The weather's tiles start at -restX: left of it, the fog's area takes
    // the copy's pixels as they are.
    const int64_t tilesLeft = std::clamp<int64_t>(-restX, fogArea.left, std::max(fogArea.left, fogArea.right));
    // Where each tile's part of the fog's area starts in the map's rows.
    TileMapX.resize(size_t(tileColumns + 1));
    for (int64_t j = 0; j <= tileColumns; ++j)
        TileMapX[size_t(j)] = (std::max<int64_t>(j * kWeatherSpace - restX, fogArea.left) + mapX) % MapWidth;
    int64_t row = ((mapY + clipTop) % MapHeight + MapHeight) % MapHeight;
    for (int64_t y = clipTop; y < clipBottom; ++y, row = row + 1 == MapHeight ? 0 : row + 1) {
        uint8_t* dst = static_cast<uint8_t*>(to.surface) + y * to.pitch;
        const uint8_t* kept = static_cast<const uint8_t*>(under.surface) + y * under.pitch;
        auto copyOver = [&](int64_t left, int64_t right) {
            left = std::max(left, clipLeft);
            right = std::min(right, clipRight);
            if (left < right) std::memcpy(dst + 2 * left, kept + 2 * left, size_t(2 * (right - left)));
        };
        const int64_t tileRow = FloorDiv(y + restY, kWeatherSpace);
        const bool weathered = tileRow >= 0 && tileRow <= tileRows;
        const bool fogged = weathered && y >= fogArea.top && y < fogArea.bottom;
        if (fogged) {
            copyOver(rect.left, tilesLeft);
            copyOver(fogArea.right, rect.right);
        } else if (y >= rect.top && y < rect.bottom) {
            copyOver(rect.left, rect.right);
        }
        if (!weathered) continue;
        const uint8_t* src =
            static_cast<const uint8_t*>(from.surface) + (y - (tileRow * kWeatherSpace - restY)) * from.pitch;
        const uint8_t* cells = Cells.data() + row / kSquareSize * (MapWidth / kSquareSize);
        for (int64_t j = 0; j <= tileColumns; ++j) {
            const int64_t left = j * kWeatherSpace - restX;
            const int64_t l = std::max<int64_t>(left, 0), r = std::min<int64_t>(left + kWeatherSpace, width);
            if (l >= r) continue;
            auto at = [&](int64_t x) { return src + 2 * (x - left); };
            auto keyed = [&](int64_t a, int64_t b) {
                a = std::max(a, clipLeft);
                b = std::min(b, clipRight);
                if (a < b) KeyedCopyRow16(dst + 2 * a, at(a), size_t(b - a), key, path);
            };
            if (!fogged) {
                keyed(l, r);
                continue;
            }
            // A keyed copy left of the fog's area, the fogged part (split
            // where the map's rows wrap around), a keyed copy right of it.
            const int64_t fogLeft = std::clamp<int64_t>(fogArea.left, l, r);
            const int64_t fogRight = std::clamp<int64_t>(fogArea.right, fogLeft, r);
            keyed(l, fogLeft);
            for (int64_t x = fogLeft, mx = TileMapX[size_t(j)]; x < fogRight; mx = 0) {
                const int64_t n = std::min(fogRight - x, MapWidth - mx);
                const int64_t a = std::max(x, clipLeft), b = std::min(x + n, clipRight);
                if (a < b) {
                    const int64_t ma = mx + (a - x);
                    const size_t i = size_t(row * MapWidth + ma);
                    FogWeatherRow565(dst + 2 * a, kept + 2 * a, at(a),
                                     TFogFactors{&Factors[0][i], &Factors[1][i], cells, size_t(ma)}, size_t(b - a), key,
                                     path);
                }
                x += n;
            }
            keyed(fogRight, r);
        }
    }
    weather->Unlock(nullptr);
    copy->Unlock(nullptr);
    surface->Unlock(nullptr);
    return true;
}

bool TScenario::TFoggedView::WriteFactors(TFogSquare& square, IDirectDrawSurface7* target, const RECT& rect,
                                          int64_t mapX, int64_t mapY) {
    RECT area = Gfx::MakeRect(square.X, square.Y, kSquareSize, kSquareSize);
    if (!Gfx::Intersect(area, rect)) return true;
    if (!square.Known && !MapSquare(square, target, rect)) return false;
    // The square's place in the map: whole squares, which do not wrap.
    const int64_t left = (square.X + mapX) % MapWidth, top = (square.Y + mapY) % MapHeight;
    uint8_t& cell = Cells[size_t(top / kSquareSize * (MapWidth / kSquareSize) + left / kSquareSize)];
    const TPixelRowPath path = PixelRowPath();
    for (int i = 0; i < 2; ++i) {
        std::vector<uint8_t>& factors = Factors[i];
        // A square's factors left 255 where its tile blends nothing.
        if (cell & (1 << i))
            for (int64_t y = 0; y < kSquareSize; ++y)
                std::memset(&factors[size_t((top + y) * MapWidth + left)], 255, size_t(kSquareSize));
        cell &= uint8_t(~(1 << i));
        const TQuadTexels& q = square.Texels[i];
        if (!square.Tiles[i] || !q.mapped) continue;
        if (q.layout != TPixelLayout16::R5G6B5 || q.left < area.left || q.top < area.top || q.right > area.right ||
            q.bottom > area.bottom || q.columns.size() != size_t(q.right - q.left) ||
            q.rows.size() != size_t(q.bottom - q.top))
            return false;
        cell |= uint8_t(1 << i);
        const size_t n = q.columns.size();
        bool contiguous = true;
        for (size_t c = 0; c < n && contiguous; ++c) contiguous = q.columns[c] == q.columns[0] + int64_t(c);
        Gathered.resize(n);
        for (int64_t y = q.top; y < q.bottom; ++y) {
            const uint8_t* texels = q.texels + int64_t(q.rows[size_t(y - q.top)]) * q.pitch;
            if (contiguous) {
                texels += 4 * int64_t(q.columns[0]);
            } else {
                for (size_t c = 0; c < n; ++c) std::memcpy(&Gathered[c], texels + 4 * int64_t(q.columns[c]), 4);
                texels = reinterpret_cast<const uint8_t*>(Gathered.data());
            }
            uint8_t* out = &factors[size_t((top + y - square.Y) * MapWidth + left + q.left - square.X)];
            if (!FogFactorsOfTexels(out, texels, n, q.srcFactor, q.dstFactor, path)) return false;
        }
    }
    return true;
}

void TScenario::DrawPlainViewUnderFog(IDirectDrawSurface7* surface, IDirectDrawSurface7* view, const RECT& viewRect,
                                      const RECT& rect, int32_t viewX, int32_t viewY) {
    if (foggedView_) foggedView_->Valid = false;
    // With no spell effect between them, the copy and the weather in one
    // pass where the surfaces allow it.
    if (SpellEffect || !CopyViewAndWeather(surface, view, viewRect, rect, viewX, viewY)) {
        RECT to = rect;
        RECT from = viewRect;
        surface->Blt(&to, view, &from, DDBLT_WAIT, nullptr);
        DrawSpellEffect(surface, viewX, rect, viewY);
        DrawWeather(surface, viewX, rect, viewY);
    }
    DrawFog(surface, viewX, rect, viewY);
}

void TScenario::DrawViewUnderFog(IDirectDrawSurface7* surface, IDirectDrawSurface7* view, const RECT& viewRect,
                                 const RECT& rect, int32_t viewX, int32_t viewY) {
    if (!surface || !view) return;
    if (!foggedView_) foggedView_ = std::make_shared<TFoggedView>();
    TFoggedView& kept = *foggedView_;
    // Under weather, a frame whose view moved or was drawn anew as a whole
    // takes the plain order: fogging the copy and blending the weather
    // through the factors costs more than the plain order's fog (frames
    // scrolling by, a new round); the copy is made again once the view
    // stands.
    const bool moved = !kept.Shown || kept.ShownX != viewX || kept.ShownY != viewY ||
                       (LastDrawnParts.size() == 1 && Gfx::SameRect(LastDrawnParts[0], viewRect));
    kept.Shown = true;
    kept.ShownX = viewX;
    kept.ShownY = viewY;
    D3DFrame::TD3DFramework* display = D3DFrame::D3DFramework;
    const D3DDevicePtr device = display ? display->Device() : nullptr;
    const int64_t width = int64_t(rect.right) - rect.left, height = int64_t(rect.bottom) - rect.top;
    // Weather pixels blended through the fog's factors: black tiles on a
    // 5-6-5 display, a keyed 16-bit weather surface.
    const bool weather = WeatherSurface && (ActiveRain > 0 || ActiveSnow > 0 || ActiveSand > 0);
    TDDColorKey weatherKey;
    const TDDPixelFormat& format = surface->PixelFormat();
    const bool weatherFogs = !weather || (format.redMask == 0xF800 && format.greenMask == 0x07E0 &&
                                          format.blueMask == 0x001F && WeatherSurface->PixelFormat() == format &&
                                          WeatherSurface->GetColorKey(DDCKEY_SRCBLT, weatherKey) == DD_OK &&
                                          weatherKey.low <= 0xFFFF && !kept.FactorsFail && !moved);
    const bool plain = !KeepFoggedView || !device || device->RenderTarget().get() != surface || !ViewingPlayer ||
                       !ViewingPlayer->Fog || SpellEffect || Weather == wkPicture || !weatherFogs || width <= 0 ||
                       height <= 0 ||
                       width != int64_t(viewRect.right) - viewRect.left ||
                       height != int64_t(viewRect.bottom) - viewRect.top || rect.left < 0 || rect.top < 0 ||
                       rect.right > int64_t(surface->Width()) || rect.bottom > int64_t(surface->Height());
    TD3DViewport port;
    if (plain || surface->PixelFormat().bitCount != 16 || device->GetViewport(port) != D3D_OK || port.x != 0 ||
        port.y != 0 || port.width != surface->Width() || port.height != surface->Height())
        return DrawPlainViewUnderFog(surface, view, viewRect, rect, viewX, viewY);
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
    if (weather) kept.SizeFactors(width, height);
    const bool whole = !keep || (LastDrawnParts.size() == 1 && Gfx::SameRect(LastDrawnParts[0], viewRect)) ||
                       (weather && !kept.FactorsValid);
    // From surface pixels to map pixels.
    const int64_t mapX = int64_t(viewX) - rect.left, mapY = int64_t(viewY) - rect.top;
    bool factors = weather;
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
                if (scrolled) TFoggedView::MapSquare(now, surface, rect);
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
    // The tiles go to the device together (the same pixels as one by one).
    Gfx::TSpriteBatch tiles;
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
                tiles.Flush();
                RECT from{int32_t(to.left - ox), int32_t(to.top - oy), int32_t(to.right - ox), int32_t(to.bottom - oy)};
                copy->Blt(&to, view, &from, DDBLT_WAIT, nullptr);
            }
            for (; x < end; ++x) {
                TFogSquare& square = kept.Next[size_t(y * columns + x)];
                for (Gfx::TSprite* tile : square.Tiles)
                    if (tile) tiles.Draw(*tile, copy, 0, square.X, square.Y, &rect);
                factors = factors && kept.WriteFactors(square, copy, rect, mapX, mapY);
            }
        }
    tiles.Flush();
    device->SetRenderTarget(surface, 0);
    kept.FactorsValid = factors;
    kept.FactorsFail = weather && !factors;
    RECT fogArea = Gfx::MakeRect(firstX * kSquareSize - mapX, firstY * kSquareSize - mapY, columns * kSquareSize,
                                 rows * kSquareSize);
    if (!Gfx::Intersect(fogArea, rect)) fogArea = RECT{};
    const bool drawn = weather && factors &&
                       kept.DrawWeather(*this, surface, copy, rect, fogArea, mapX, mapY, viewX, viewY,
                                        uint16_t(weatherKey.low));
    if (!drawn) {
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
    // A tile the factors cannot hold: this frame, and the next ones while
    // the weather lasts, in the plain order.
    if (weather && !drawn) DrawPlainViewUnderFog(surface, view, viewRect, rect, viewX, viewY);
}

}  // namespace GameData
