/*
 * Draws pixels and ellipses into 16-bit surfaces through a device context owned by the surface.
 * GetDC marks the surface locked and hands the context out, and ReleaseDC takes it back; pens and
 * brushes count their selections so that DeleteObject can refuse one in use. SetPixel and Ellipse
 * write at once, or, while the surface records drawing, pass a key and a closure to DrawOrDefer.
 * Such closures carry copies of what they need and build a context of their own, because the
 * caller's may be released or reset before they run.
 */
#include "platform/display/Gdi.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/display/DisplayInternal.h"
#include "platform/display/KeptFrame.h"

HRESULT IDirectDrawSurface7::GetDC(HDC& dc) {
    dc = nullptr;
    // While a kept frame is recorded, the context's drawing is recorded too
    // (Ellipse, SetPixel): it changes nothing itself.
    const bool recording = kept_ && kept_->Recording();
    if (!recording) BeforePixelsChange();
    std::lock_guard<std::mutex> guard(mutex_);
    if (lost_) return DDERR_SURFACELOST;
    if (dcOut_) return DDERR_DCALREADYCREATED;
    if (locked_) return DDERR_SURFACEBUSY;
    // Plot writes two bytes a pixel, so surfaces of other depths get no context.
    if (bytesPerPixel_ != 2 || IsPrimary()) return DDERR_CANTCREATEDC;
    if (!dc_) dc_ = std::make_unique<TDeviceContext>();
    *dc_ = TDeviceContext{};
    // These point into the context itself, so they must be set after the assignment above, which
    // overwrites the whole object. The object is reused from one GetDC to the next.
    dc_->pen = &dc_->defaultPen;
    dc_->brush = &dc_->defaultBrush;
    dc_->surface = this;
    dcOut_ = true;
    // Holding the context counts as a lock: blits that check locked_ answer DDERR_SURFACEBUSY
    // until ReleaseDC.
    locked_ = true;
    if (!recording) PixelsChanged();
    dc = dc_.get();
    return DD_OK;
}

HRESULT IDirectDrawSurface7::ReleaseDC(HDC dc) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!dcOut_ || dc != dc_.get()) return DDERR_NODC;
    // Gives back the selections the caller left in place, so that those objects can be deleted
    // afterwards.
    if (dc_->pen != &dc_->defaultPen) --dc_->pen->selections;
    if (dc_->brush != &dc_->defaultBrush) --dc_->brush->selections;
    dc_->pen = &dc_->defaultPen;
    dc_->brush = &dc_->defaultBrush;
    dcOut_ = false;
    locked_ = false;
    return DD_OK;
}

HPEN ExtCreatePen(uint32_t penStyle, uint32_t, const LOGBRUSH& brush, uint32_t, const uint32_t*) {
    auto* pen = new TGdiObject;
    pen->kind = TGdiObject::kPen;
    // The mask drops type bits such as PS_GEOMETRIC: 0x00010008 leaves 8, PS_ALTERNATE. A BS_NULL
    // brush overrides the style and makes a pen that draws nothing. The caller owns the object
    // until DeleteObject.
    pen->style = penStyle & PS_STYLE_MASK;
    pen->color = brush.lbStyle == BS_NULL ? 0 : brush.lbColor;
    if (brush.lbStyle == BS_NULL) pen->style = PS_NULL;
    return pen;
}

HPEN CreatePen(uint32_t penStyle, int32_t, COLORREF color) {
    LOGBRUSH b;
    b.lbColor = color;
    return ExtCreatePen(penStyle, 1, b, 0, nullptr);
}

HBRUSH CreateBrushIndirect(const LOGBRUSH& brush) {
    auto* b = new TGdiObject;
    b->kind = TGdiObject::kBrush;
    // Any style but BS_NULL fills solid in lbColor; the hatch is not used.
    b->style = brush.lbStyle == BS_NULL ? BS_NULL : BS_SOLID;
    b->color = brush.lbColor;
    return b;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    if (!dc || !object) return nullptr;
    TGdiObject*& slot = object->kind == TGdiObject::kPen ? dc->pen : dc->brush;
    TGdiObject* previous = slot;
    if (previous == object) return previous;
    // The context's own pen and brush live inside it and are not counted. For the others the count
    // goes down on leaving a slot and up on entering one, and an object may be selected in several
    // contexts at once.
    if (previous != &dc->defaultPen && previous != &dc->defaultBrush) --previous->selections;
    // Selecting a context's stock object back is how callers restore it.
    if (object != &dc->defaultPen && object != &dc->defaultBrush) ++object->selections;
    slot = object;
    return previous;
}

bool DeleteObject(HGDIOBJ object) {
    if (!object || object->selections > 0) return false;
    delete object;
    return true;
}

namespace {

// Clips to the surface but neither locks nor reports the change; callers see to both. In the
// immediate path GetDC has already called PixelsChanged.
void Plot(TDeviceContext& dc, int64_t x, int64_t y, uint32_t pixel) {
    IDirectDrawSurface7& s = *dc.surface;
    if (x < 0 || y < 0 || x >= s.Width() || y >= s.Height()) return;
    uint8_t* p = TSurfaceAccess::Pixels(s) + y * s.Pitch() + x * 2;
    const uint16_t v = static_cast<uint16_t>(pixel);
    std::memcpy(p, &v, 2);
}

uint32_t ToPixel(const IDirectDrawSurface7& s, COLORREF c) {
    // Swaps red and blue, as COLORREF keeps red lowest: 0x00102030 becomes 0xFF302010 before
    // packing.
    const uint32_t argb = 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF);
    return PackARGB(s.PixelFormat(), argb);
}

}  // namespace

COLORREF SetPixel(HDC dc, int32_t x, int32_t y, COLORREF color) {
    if (!dc || !dc->surface) return 0xFFFFFFFF;
    IDirectDrawSurface7& s = *dc->surface;
    if (x < 0 || y < 0 || static_cast<uint32_t>(x) >= s.Width() || static_cast<uint32_t>(y) >= s.Height())
        return 0xFFFFFFFF;
    const uint32_t pixel = ToPixel(s, color);
    if (s.RecordsDrawing()) {
        // The closure holds the converted pixel and its place, not the context. It may ignore the
        // clip it is given, since its box is a single pixel.
        s.DrawOrDefer(RECT{x, y, x + 1, y + 1}, TDrawKey(0x47444950).Add(pixel).Value(), {}, true,
                      [&s, x, y, pixel](const RECT&) {
                          std::lock_guard<std::mutex> guard(TSurfaceAccess::Mutex(s));
                          const RECT area{x, y, x + 1, y + 1};
                          TSurfaceAccess::PixelsChanged(s, &area);
                          TDeviceContext context;
                          context.surface = &s;
                          Plot(context, x, y, pixel);
                      });
        return color;
    }
    Plot(*dc, x, y, pixel);
    return color;
}

namespace {

// The ellipse's pixels inside clip (as Ellipse draws them).
void EllipsePixels(TDeviceContext& dc, const TGdiObject& pen, const TGdiObject& brush, int64_t l, int64_t t,
                   int64_t r, int64_t b, const RECT& clip);

}  // namespace

bool Ellipse(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (!dc || !dc->surface) return false;
    IDirectDrawSurface7& s = *dc->surface;
    // Corners may come in any order. The 64-bit sides keep r - l from overflowing when the corners
    // lie far apart.
    int64_t l = std::min(left, right), r = std::max(left, right);
    int64_t t = std::min(top, bottom), b = std::max(top, bottom);
    // An empty box draws nothing and still counts as success.
    if (r - l < 1 || b - t < 1) return true;
    const RECT whole{0, 0, int32_t(s.Width()), int32_t(s.Height())};
    if (!s.RecordsDrawing()) {
        EllipsePixels(*dc, *dc->pen, *dc->brush, l, t, r, b, whole);
        return true;
    }
    // Drawn when the frame ends, where it changed.
    const TGdiObject pen = *dc->pen, brush = *dc->brush;
    const RECT box{int32_t(std::max<int64_t>(l, 0)), int32_t(std::max<int64_t>(t, 0)),
                   int32_t(std::min<int64_t>(r, whole.right)), int32_t(std::min<int64_t>(b, whole.bottom))};
    if (box.left >= box.right || box.top >= box.bottom) return true;
    // The key takes the uncut box, because two different ellipses can have the same visible box,
    // and the colours as the surface stores them.
    const uint64_t key = TDrawKey(0x47444945)
                             .Add(l)
                             .Add(t)
                             .Add(r)
                             .Add(b)
                             .Add(pen.style)
                             .Add(ToPixel(s, pen.color))
                             .Add(brush.style)
                             .Add(ToPixel(s, brush.color))
                             .Value();
    // Pen and brush are captured by value, since the caller may delete both before the closure
    // runs.
    s.DrawOrDefer(box, key, {}, false, [&s, pen, brush, l, t, r, b](const RECT& clip) {
        std::lock_guard<std::mutex> guard(TSurfaceAccess::Mutex(s));
        TSurfaceAccess::PixelsChanged(s, &clip);
        TDeviceContext context;
        context.surface = &s;
        EllipsePixels(context, pen, brush, l, t, r, b, clip);
    });
    return true;
}

namespace {

void EllipsePixels(TDeviceContext& dc, const TGdiObject& pen, const TGdiObject& brush, int64_t l, int64_t t,
                   int64_t r, int64_t b, const RECT& clip) {
    IDirectDrawSurface7& s = *dc.surface;
    // The figure covers pixels l .. r - 1 and t .. b - 1.
    const double cx = (l + r - 1) / 2.0, cy = (t + b - 1) / 2.0;
    const double ax = (r - l) / 2.0, ay = (b - t) / 2.0;
    // Pixel centres inside the ellipse through the box's pixel edges form, per
    // row, one span; the outline is each span's pixels without an inside
    // neighbour above or below, plus its two ends.
    auto span = [&](int64_t y, int64_t& x0, int64_t& x1) {
        if (y < t || y >= b) return false;
        const double dy = (y - cy) / ay;
        const double q = 1.0 - dy * dy;
        if (q < 0) return false;
        const double w = ax * std::sqrt(q);
        // For a 4 x 4 box at 0, row 0 has dy = -0.75 and w about 1.32, so the span is 1 to 2; row
        // 1 has w about 1.94 and spans 0 to 3. The tiny margin keeps a centre lying exactly on the
        // curve from being lost to rounding.
        x0 = std::max<int64_t>(l, static_cast<int64_t>(std::ceil(cx - w - 1e-9)));
        x1 = std::min<int64_t>(r - 1, static_cast<int64_t>(std::floor(cx + w + 1e-9)));
        // The curve passes between two pixel centres here; one pixel is kept so that the row is
        // not left out.
        if (x0 > x1) {
            x0 = x1 = static_cast<int64_t>(std::llround(cx));
        }
        return true;
    };
    const uint32_t penPixel = ToPixel(s, pen.color), brushPixel = ToPixel(s, brush.color);
    const int64_t y0 = std::max<int64_t>({t, 0, clip.top}), y1 = std::min<int64_t>({b, s.Height(), clip.bottom});
    const int64_t width = std::min<int64_t>(s.Width(), clip.right);
    for (int64_t y = y0; y < y1; ++y) {
        int64_t a0, a1;
        if (!span(y, a0, a1)) continue;
        int64_t u0 = 0, u1 = -1, d0 = 0, d1 = -1;
        // The neighbouring spans come from the whole figure, not the clip. A redraw of a part
        // therefore finds the same outline pixels as a full draw, with no false edge along the
        // clip.
        const bool up = span(y - 1, u0, u1), down = span(y + 1, d0, d1);
        const int64_t c0 = std::max<int64_t>({a0, 0, clip.left}), c1 = std::min<int64_t>(a1, width - 1);
        for (int64_t x = c0; x <= c1; ++x) {
            const bool edge = x == a0 || x == a1 || !up || x < u0 || x > u1 || !down || x < d0 || x > d1;
            if (edge) {
                // Outline pixels stay untouched with a null pen; the brush does not fill them.
                if (pen.style == PS_NULL) continue;
                if (pen.style == PS_ALTERNATE) {
                    // Every other pixel along the curve: by column where the
                    // curve runs flat, by row where it runs steep.
                    const bool flat = std::fabs(x - cx) * ay < std::fabs(y - cy) * ax;
                    // Parity comes from surface coordinates and is not counted along the curve, so
                    // a clipped redraw leaves the same gaps.
                    if (((flat ? x : y) & 1) != 0) continue;
                }
                Plot(dc, x, y, penPixel);
            } else if (brush.style == BS_SOLID) {
                Plot(dc, x, y, brushPixel);
            }
        }
    }
}

}  // namespace
