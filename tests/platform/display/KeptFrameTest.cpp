// A surface that keeps its frames draws, frame after frame, the pixels of
// drawing every frame whole: scenes of fills, blits (opaque, keyed,
// stretched, turned, from a picture that changes in places between frames),
// quads (blended, filtered, untextured, layers of tiles drawn together), an ellipse through a device context
// and drawing of the caller's own (DrawOrDefer), changing a little from
// frame to frame and now and then reordered, are drawn into it and into a
// plain surface, and the two match after every frame. So they do when a
// frame locks the surface, blits from it, changes a picture it drew before,
// or when the surface is the back buffer of a flip chain; a frame that draws
// nothing new draws no pixel and reports no change, unless another frame was
// drawn into the surface meanwhile.
#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "DisplayTestUtil.h"
#include "platform/display/Gdi.h"
#include "platform/display/KeptFrame.h"
#include "platform/display/Present.h"

namespace {

// The size of kept, plain and view. Failure messages also use kWidth to turn a pixel index back
// into a place.
constexpr uint32_t kWidth = 160, kHeight = 120;

// One drawing of a scene.
struct TOp {
    // RandomOp picks a kind by number, as random() % 12, so a kind added here is not drawn in
    // random scenes until that count grows with it.
    enum TKind { kFill, kOpaque, kKeyed, kStretched, kTurned, kView, kQuad, kFiltered, kPlain, kEllipse, kOwn, kLayer };
    TKind kind = kFill;
    // The fill, stretched, turned, filtered, ellipse and own kinds use w and h. The others have a
    // fixed size, and kView ignores the place as well.
    int32_t x = 0, y = 0, w = 8, h = 8;
    // Each kind reads these bits its own way: a fill takes the low 16 bits, a turned blit an
    // angle, an ellipse its pen, brush and brush style, and a layer the choice of its untextured
    // tiles.
    uint32_t colour = 0;
};

// The fixture draws each scene twice, into kept between BeginFrame and EndFrame and into plain
// call by call, and compares the pixels. Both draw from the same pictures, so a picture may change
// between frames but not between the two drawings of one frame, unless the test puts it back.
struct KeptFrame : DisplayFixture {
    DirectDrawPtr dd;
    // These two are created alike, and only kept is told to keep its frames, so a difference in
    // pixels comes from the keeping.
    DDSurfacePtr kept, plain;
    // The device is created on kept, but Draw sets its render target anew before each quad or
    // layer.
    D3DDevicePtr device;
    // Pictures the scenes draw from: opaque, keyed, an ARGB texture, the
    // "view" that changes in places between frames.
    DDSurfacePtr picture, keyed, texture, view;
    // The seed is fixed and each test gets a new fixture, so a failing scene comes up again on the
    // next run.
    std::mt19937 random{20240611u};

    void SetUp() override {
        DisplayFixture::SetUp();
        dd = NewDirectDraw();
        kept = NewSurface(*dd, kWidth, kHeight, PixelFormat565(), DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE);
        plain = NewSurface(*dd, kWidth, kHeight, PixelFormat565(), DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE);
        kept->KeepFrames(true);
        // Without this check a surface that ignored KeepFrames would match plain in each
        // comparison and prove little.
        ASSERT_TRUE(kept->KeepsFrames());
        picture = NewSurface(*dd, 48, 40, PixelFormat565());
        WriteAll(*picture, Pattern(48, 40, 0xFFFF, 1));
        keyed = NewSurface(*dd, 40, 32, PixelFormat565());
        // Columns 0 to 5 and each seventh row, beginning with row 0, become magenta, the key
        // colour. Keyed blits therefore have both solid parts and gaps through which earlier
        // drawings show.
        std::vector<uint32_t> holes = Pattern(40, 32, 0xFFFF, 2);
        for (size_t i = 0; i < holes.size(); ++i)
            if ((i % 40) < 6 || (i / 40) % 7 == 0) holes[i] = 0xF81F;
        WriteAll(*keyed, holes);
        // Low and high are equal, so the key is one colour and not a range.
        const TDDColorKey key{0xF81F, 0xF81F};
        keyed->SetColorKey(DDCKEY_SRCBLT, &key);
        texture = NewSurface(*dd, 32, 32, PixelFormatARGB8888(), DDSCAPS_TEXTURE);
        std::vector<uint32_t> texels = Pattern(32, 32, 0xFFFFFFFF, 3);
        // Premultiplied: no channel above the alpha.
        for (uint32_t& t : texels) {
            // The scenes blend with source factor one, where a channel above its alpha could push
            // the sum past full brightness. For example 0x80FF4020 has alpha 0x80 and becomes
            // 0x80804020.
            const uint32_t a = t >> 24;
            t = a << 24 | std::min((t >> 16) & 0xFF, a) << 16 | std::min((t >> 8) & 0xFF, a) << 8 | std::min(t & 0xFF, a);
        }
        WriteAll(*texture, texels);
        view = NewSurface(*dd, kWidth, kHeight, PixelFormat565());
        WriteAll(*view, Pattern(kWidth, kHeight, 0xFFFF, 4));
        Direct3DPtr d3d;
        ASSERT_EQ(GetDirect3D(dd, d3d), DD_OK);
        ASSERT_EQ(d3d->CreateDevice(IID_IDirect3DHALDevice, kept, device), D3D_OK);
        // Draw relies on this state and the next without setting them itself, so code that changes
        // them on the device has to put them back before Draw is used for quads again.
        device->SetTextureStageState(0, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    }

    std::vector<TOp> RandomScene(size_t count) {
        // The first op fills the whole surface and hides whatever the frame before left, so plain
        // needs no clearing. Code that alters a scene must leave index 0 alone. The result holds
        // count + 1 ops.
        std::vector<TOp> ops{TOp{TOp::kFill, 0, 0, int32_t(kWidth), int32_t(kHeight), 0x1234}};
        for (size_t i = 0; i < count; ++i) ops.push_back(RandomOp());
        return ops;
    }
    TOp RandomOp() {
        TOp op;
        op.kind = TOp::TKind(random() % 12);
        // x runs from -10 to 169 and y from -10 to 129, so some drawings cross an edge of the 160
        // x 120 surface and some lie wholly outside it.
        op.x = int32_t(random() % (kWidth + 20)) - 10;
        op.y = int32_t(random() % (kHeight + 20)) - 10;
        op.w = 4 + int32_t(random() % 40);
        op.h = 4 + int32_t(random() % 30);
        op.colour = random();
        return op;
    }

    // The drawing's pixels of the caller's own: a pattern of the place and
    // the op's colour, written only inside the clip.
    static void Own(IDirectDrawSurface7& surface, const TOp& op, const RECT& clip) {
        // Locking a part gives a pointer to the part's top left pixel, so the address below
        // subtracts clip.left and clip.top.
        TDDSurfaceDesc d;
        ASSERT_EQ(surface.Lock(&clip, d, DDLOCK_WAIT), DD_OK);
        for (int32_t y = clip.top; y < clip.bottom; ++y)
            for (int32_t x = clip.left; x < clip.right; ++x) {
                // Each third pixel along a row is left as it was, so what lies below this drawing
                // must be right too.
                if ((x + y) % 3 == 0) continue;
                // The value depends on surface coordinates, not on the clip, so drawing the
                // rectangle in several pieces gives the same pixels as drawing it once.
                const uint16_t v = uint16_t(op.colour ^ uint32_t(x * 31 + y * 17));
                std::memcpy(static_cast<uint8_t*>(d.surface) + (y - clip.top) * d.pitch + (x - clip.left) * 2, &v, 2);
            }
        surface.Unlock(&clip);
    }

    void Draw(IDirectDrawSurface7& s, const TOp& op) {
        // The results of the blits below are not checked. Where a rectangle leaves the surface,
        // kept and plain have to end up with the same pixels, whatever the call does there.
        const RECT r{op.x, op.y, op.x + op.w, op.y + op.h};
        TDDBltFx fx;
        switch (op.kind) {
        case TOp::kFill: {
            fx.fillColor = op.colour & 0xFFFF;
            s.Blt(&r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
            break;
        }
        case TOp::kOpaque:
            s.BltFast(op.x, op.y, picture.get(), nullptr, DDBLTFAST_WAIT);
            break;
        case TOp::kKeyed:
            s.BltFast(op.x, op.y, keyed.get(), nullptr, DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT);
            break;
        case TOp::kStretched:
            s.Blt(&r, keyed.get(), nullptr, DDBLT_KEYSRC | DDBLT_WAIT, nullptr);
            break;
        case TOp::kTurned:
            // The angle is in hundredths of a degree, so the remainder covers one full turn.
            fx.rotationAngle = int32_t(op.colour % 36000);
            s.Blt(&r, picture.get(), nullptr, DDBLT_ROTATIONANGLE | DDBLT_WAIT, &fx);
            break;
        case TOp::kView: {
            // The whole view, as a map window copies its picture.
            RECT whole{0, 0, int32_t(kWidth), int32_t(kHeight)};
            s.Blt(&whole, view.get(), &whole, DDBLT_WAIT, nullptr);
            break;
        }
        case TOp::kQuad:
        case TOp::kFiltered:
        case TOp::kPlain: {
            // The device is shared by the surfaces a test draws into, so the target has to be set
            // for each op.
            device->SetRenderTarget(&s, 0);
            device->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, op.kind == TOp::kPlain ? 0 : 1);
            // Source factor one with inverse source alpha suits the premultiplied texels of
            // texture.
            device->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE);
            device->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
            const bool filtered = op.kind == TOp::kFiltered;
            device->SetTextureStageState(0, D3DTSS_MAGFILTER, filtered ? D3DTFG_LINEAR : D3DTFG_POINT);
            device->SetTextureStageState(0, D3DTSS_MINFILTER, filtered ? D3DTFN_LINEAR : D3DTFN_POINT);
            device->SetTexture(0, op.kind == TOp::kPlain ? nullptr : texture);
            // Point-sampled and plain quads stay 32 x 32, one texel to a pixel. A filtered quad is
            // scaled: an op of 10 x 10 gives 17 x 13 pixels. The quarter pixel in x puts the edges
            // off the pixel grid.
            const float x = float(op.x) + 0.25f, y = float(op.y), w = filtered ? float(op.w) * 1.7f : 32.0f,
                        h = filtered ? float(op.h) * 1.3f : 32.0f;
            // The alpha is forced to full for the untextured quad, which is drawn with blending
            // off.
            const uint32_t colour = op.kind == TOp::kPlain ? (0xFF000000 | op.colour) : 0xFFFFFFFF;
            const TD3DTLVertex q[4] = {TexturedVertex(x, y, 0, 0, colour), TexturedVertex(x + w, y, 1, 0, colour),
                                       TexturedVertex(x + w, y + h, 1, 1, colour), TexturedVertex(x, y + h, 0, 1, colour)};
            device->BeginScene();
            device->DrawPrimitive(D3DPT_TRIANGLEFAN, D3DFVF_TLVERTEX, q, 4, 0);
            device->EndScene();
            device->SetTexture(0, nullptr);
            break;
        }
        case TOp::kEllipse: {
            HDC dc = nullptr;
            ASSERT_EQ(s.GetDC(dc), DD_OK);
            LOGBRUSH pen;
            pen.lbColor = op.colour & 0xFFFFFF;
            // PS_ALTERNATE sets every other pixel of the outline, so what was drawn before shows
            // in between.
            HPEN p = ExtCreatePen(PS_COSMETIC | PS_ALTERNATE, 1, pen, 0, nullptr);
            LOGBRUSH fill;
            // Bit 24 chooses between a filled and a hollow ellipse, so random colours give both.
            fill.lbStyle = (op.colour >> 24) & 1 ? BS_SOLID : BS_HOLLOW;
            fill.lbColor = op.colour >> 8;
            HBRUSH b = CreateBrushIndirect(fill);
            HGDIOBJ oldPen = SelectObject(dc, p), oldBrush = SelectObject(dc, b);
            Ellipse(dc, r.left, r.top, r.right, r.bottom);
            // GDI objects must be out of the device context before they are deleted, so the old
            // pen and brush go back first. The context itself is released last.
            SelectObject(dc, oldPen);
            SelectObject(dc, oldBrush);
            DeleteObject(p);
            DeleteObject(b);
            s.ReleaseDC(dc);
            break;
        }
        case TOp::kLayer: {
            // A layer of 8 x 5 tiles drawn together, as the fog's are.
            device->SetRenderTarget(&s, 0);
            device->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
            device->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE);
            device->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
            device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_POINT);
            device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_POINT);
            std::vector<TD3DQuad> tiles;
            for (int32_t ty = 0; ty < 5; ++ty)
                for (int32_t tx = 0; tx < 8; ++tx) {
                    // This reference is good only until the next emplace_back, which may move the
                    // tiles, so each tile is finished within its own turn of the loop.
                    TD3DQuad& q = tiles.emplace_back();
                    // Each third diagonal has no texture, and the op's colour shifts which one.
                    // One layer thus mixes textured and untextured tiles.
                    q.texture = (tx + ty + int32_t(op.colour % 3)) % 3 == 0 ? nullptr : texture.get();
                    // Each tile spans 12 pixels and a hair over 12 of the 32 texels, so texels map
                    // about one to one.
                    const float x = float(op.x + tx * 12), y = float(op.y + ty * 12), u = 12.01f / 32, v = 12.01f / 32;
                    q.corners[0] = TexturedVertex(x, y, 0, 0, 0xFF000000 | op.colour);
                    q.corners[1] = TexturedVertex(x + 12, y, u, 0);
                    q.corners[2] = TexturedVertex(x + 12, y + 12, u, v);
                    q.corners[3] = TexturedVertex(x, y + 12, 0, v);
                }
            device->BeginScene();
            device->DrawQuads(tiles.data(), tiles.size());
            device->EndScene();
            break;
        }
        case TOp::kOwn: {
            // The key must cover everything the pixels of Own depend on besides the clip: the
            // colour and the rectangle. An input left out of it could change without the kept
            // surface noticing.
            const uint64_t key = TDrawKey(99).Add(op.colour).Add(r).Value();
            // The op is captured by value because the drawing may run as late as EndFrame, when a
            // temporary op passed to Draw is gone. The surface is captured by reference and
            // outlives the frame.
            s.DrawOrDefer(r, key, {}, false, [&s, op](const RECT& clip) { Own(s, op, clip); });
            break;
        }
        }
    }

    // The scene into both surfaces (mid, when given, runs after half of it
    // on each); true when they match.
    TFrameDrawn DrawBoth(const std::vector<TOp>& ops, const std::string& what,
                         const std::function<void(IDirectDrawSurface7&)>& mid = nullptr) {
        // What is drawn between BeginFrame and EndFrame may be held back, so kept is complete and
        // fit to compare only after EndFrame.
        kept->BeginFrame();
        for (size_t i = 0; i < ops.size(); ++i) {
            // mid runs ahead of the op at index size / 2: with 26 ops, after 13 of them. The loop
            // for plain does the same, so both surfaces see it at one point of the scene.
            if (mid && i == ops.size() / 2) mid(*kept);
            Draw(*kept, ops[i]);
        }
        const TFrameDrawn drawn = kept->EndFrame();
        for (size_t i = 0; i < ops.size(); ++i) {
            if (mid && i == ops.size() / 2) mid(*plain);
            Draw(*plain, ops[i]);
        }
        const std::vector<uint32_t> a = Read(*kept), b = Read(*plain);
        // The count goes up for each unequal pixel, and first keeps the index of the earliest one.
        // Index 330, for example, is reported as (10, 2) at a width of 160.
        size_t differ = 0, first = 0;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i] && differ++ == 0) first = i;
        EXPECT_EQ(differ, 0u) << what << ": first at (" << first % kWidth << ", " << first / kWidth << ")";
        return drawn;
    }
    // Pixels read without changing the surface's pixel state.
    static std::vector<uint32_t> Read(IDirectDrawSurface7& s) {
        TDDSurfaceDesc d;
        // ReadAll locks without the read-only flag and so is no substitute here: a lock that may
        // write could count as a drawing made outside the frame and spoil the checks of the next
        // one.
        EXPECT_EQ(s.Lock(nullptr, d, DDLOCK_WAIT | DDLOCK_READONLY), DD_OK);
        std::vector<uint32_t> out(size_t(d.width) * d.height);
        for (uint32_t y = 0; y < d.height; ++y)
            for (uint32_t x = 0; x < d.width; ++x) {
                // Two bytes are read for each pixel, so this serves 16-bit surfaces only.
                uint16_t v;
                std::memcpy(&v, static_cast<uint8_t*>(d.surface) + y * d.pitch + x * 2, 2);
                out[y * d.width + x] = v;
            }
        s.Unlock(nullptr);
        return out;
    }
    // A few of the view's pixels changed, as a map view draws a moved object.
    void ChangeView() {
        TDDBltFx fx;
        fx.fillColor = random() & 0xFFFF;
        const int32_t x = int32_t(random() % kWidth), y = int32_t(random() % kHeight);
        // The spot is 1 to 12 pixels each way and may reach past the view's right or bottom edge.
        const RECT r{x, y, x + 1 + int32_t(random() % 12), y + 1 + int32_t(random() % 12)};
        view->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    }
};

// One drawing of a frame with one of its inputs set one way or the other
// (all else of the frame as it was): the kept frame equals the frame drawn
// whole each time the input changes, and the input changes pixels.
TEST_F(KeptFrame, ADrawingWithOneInputChangedInPlaceIsDrawnAgain) {
    using TDraw = std::function<void(IDirectDrawSurface7&, int)>;
    // It has the size of picture and other pixels, so swapping the two changes a blit's source and
    // nothing else.
    DDSurfacePtr other = NewSurface(*dd, 48, 40, PixelFormat565());
    WriteAll(*other, Pattern(48, 40, 0xFFFF, 5));
    // Holes of black: a blit keyed on black lets them through.
    DDSurfacePtr blackHoles = NewSurface(*dd, 40, 32, PixelFormat565());
    std::vector<uint32_t> holes = Pattern(40, 32, 0xFFFF, 7);
    // Columns 0 to 5 become 0. The or sets the lowest bit of red, green and blue in the other
    // pixels, so none of them can be black by chance and match the key.
    for (size_t i = 0; i < holes.size(); ++i) holes[i] = (i % 40) < 6 ? 0 : holes[i] | 0x0821;
    WriteAll(*blackHoles, holes);
    DDSurfacePtr otherTexture = NewSurface(*dd, 32, 32, PixelFormatARGB8888(), DDSCAPS_TEXTURE);
    // The mask leaves red out, which sets this texture apart from the first.
    WriteAll(*otherTexture, Pattern(32, 32, 0xFF00FFFF, 6));
    const auto blit = [this](IDirectDrawSurface7& s, RECT to, IDirectDrawSurface7* from, const RECT* part,
                             uint32_t flags, TDDBltFx* fx = nullptr) { s.Blt(&to, from, part, flags | DDBLT_WAIT, fx); };
    // The device's states as the scenes leave them, then what the case sets.
    const auto drawWith = [this](IDirectDrawSurface7& s, const std::function<void()>& states,
                                 const std::function<void()>& draw) {
        // A state stays on the device until it is set again, so each drawing starts from the full
        // list. Otherwise the value a case sets for v = 1 would carry over to its next frame with
        // v = 0 and to the cases after it.
        device->SetRenderTarget(&s, 0);
        device->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
        device->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE);
        device->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_CCW);
        device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_POINT);
        device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_POINT);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        // This sets both directions at once, which also undoes the ADDRESSU or ADDRESSV of an
        // earlier case.
        device->SetTextureStageState(0, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP);
        device->SetTexture(0, texture);
        // The case's own states come after the common ones so that they win.
        states();
        device->BeginScene();
        draw();
        device->EndScene();
        device->SetTexture(0, nullptr);
        // Draw does not set the colour operation, so it is put back here.
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    };
    const auto primitive = [&](IDirectDrawSurface7& s, const std::function<void()>& states, uint32_t type,
                               std::vector<TD3DTLVertex> v) {
        drawWith(s, states, [&] { device->DrawPrimitive(type, D3DFVF_TLVERTEX, v.data(), uint32_t(v.size()), 0); });
    };
    const auto quads = [&](IDirectDrawSurface7& s, const std::function<void()>& states, std::vector<TD3DQuad> q) {
        drawWith(s, states, [&] { device->DrawQuads(q.data(), q.size()); });
    };
    const auto square = [](float x, float y, float w, float h, float u1 = 1, float v1 = 1, uint32_t colour = 0xFFFFFFFF) {
        // The corners run clockwise from the top left, which suits a triangle fan and survives the
        // usual D3DCULL_CCW.
        return std::vector<TD3DTLVertex>{TexturedVertex(x, y, 0, 0, colour), TexturedVertex(x + w, y, u1, 0, colour),
                                         TexturedVertex(x + w, y + h, u1, v1, colour),
                                         TexturedVertex(x, y + h, 0, v1, colour)};
    };
    const auto none = [] {};
    // A layer of 8 x 5 tiles (drawn as one), tile 13 changed by change.
    const auto layer = [&](const std::function<void(TD3DQuad&)>& change) {
        std::vector<TD3DQuad> tiles;
        for (int32_t t = 0; t < 40; ++t) {
            TD3DQuad& q = tiles.emplace_back();
            q.texture = t % 3 == 0 ? nullptr : texture.get();
            // Tile t stands in column t % 8 and row t / 8: tile 13 is at column 5, row 1, so its
            // corner is at (70, 42). 0.375 of 32 texels is 12, one for each pixel. The largest t,
            // 39, gives at most 195 in a channel, so no channel runs into the next.
            const std::vector<TD3DTLVertex> v = square(float(10 + t % 8 * 12), float(30 + t / 8 * 12), 12, 12, 0.375f,
                                                       0.375f, 0xFF000000u | uint32_t(t) * 0x050301u);
            std::copy(v.begin(), v.end(), q.corners);
        }
        // Tile 13 lies inside the layer with unchanged tiles around it, so a change to one tile of
        // a batch has to be noticed. It has a texture unless the change takes it away.
        change(tiles[13]);
        return tiles;
    };
    const auto ellipse = [](IDirectDrawSurface7& s, uint32_t penStyle, COLORREF pen, uint32_t brushStyle, COLORREF brush) {
        // The box is the same for each call, so the cases differ only in pen or brush. Colours
        // here are COLORREF values with red in the low byte: 0x0000FF is red.
        HDC dc = nullptr;
        ASSERT_EQ(s.GetDC(dc), DD_OK);
        LOGBRUSH p;
        p.lbColor = pen;
        HPEN hp = ExtCreatePen(PS_COSMETIC | penStyle, 1, p, 0, nullptr);
        LOGBRUSH b;
        b.lbStyle = brushStyle;
        b.lbColor = brush;
        HBRUSH hb = CreateBrushIndirect(b);
        HGDIOBJ oldPen = SelectObject(dc, hp), oldBrush = SelectObject(dc, hb);
        Ellipse(dc, 30, 20, 110, 90);
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        DeleteObject(hp);
        DeleteObject(hb);
        s.ReleaseDC(dc);
    };
    // The draw function gets 0 or 1 and must draw the same thing but for the one input named in
    // what.
    struct TCase {
        const char* what;
        TDraw draw;
    };
    const TCase cases[] = {
        {"a fill's colour",
         [](IDirectDrawSurface7& s, int v) {
             TDDBltFx fx;
             fx.fillColor = v ? 0x001F : 0xF800;
             const RECT r{20, 20, 60, 50};
             s.Blt(&r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
         }},
        {"a blit's colour key",
         [&](IDirectDrawSurface7& s, int v) {
             TDDBltFx fx;
             // With 0xF81F the magenta holes let the view through; with 0x0001 they are drawn. The
             // override takes the key from fx, so the key stored in keyed plays no part.
             fx.ckSrcColorkey.low = fx.ckSrcColorkey.high = v ? 0x0001 : 0xF81F;
             blit(s, {30, 20, 70, 52}, keyed.get(), nullptr, DDBLT_KEYSRCOVERRIDE, &fx);
         }},
        {"the colour key of a blit's source",
         [&](IDirectDrawSurface7& s, int v) {
             // The key is set just before the blit and put back right after it. A kept surface
             // that looked at the key only in EndFrame would find 0xF81F for both values, so it
             // has to note the key when the blit is called.
             const TDDColorKey key{v ? 0x0001u : 0xF81Fu, v ? 0x0001u : 0xF81Fu};
             keyed->SetColorKey(DDCKEY_SRCBLT, &key);
             blit(s, {30, 20, 70, 52}, keyed.get(), nullptr, DDBLT_KEYSRC);
             const TDDColorKey back{0xF81F, 0xF81F};
             keyed->SetColorKey(DDCKEY_SRCBLT, &back);
         }},
        {"whether a blit is keyed",
         [&](IDirectDrawSurface7& s, int v) {
             // Keyed on black, or not keyed at all.
             TDDBltFx fx;
             // The key is filled in for both values, but without the override flag the blit does
             // not use it, and the black columns are drawn.
             fx.ckSrcColorkey.low = fx.ckSrcColorkey.high = 0;
             blit(s, {30, 20, 70, 52}, blackHoles.get(), nullptr, v ? DDBLT_KEYSRCOVERRIDE : 0, &fx);
         }},
        {"a blit's source rectangle",
         [&](IDirectDrawSurface7& s, int v) {
             // Both parts are 40 x 32, the size of the destination, so nothing is stretched and
             // only the origin moves.
             const RECT part = v ? RECT{8, 8, 48, 40} : RECT{0, 0, 40, 32};
             blit(s, {30, 20, 70, 52}, picture.get(), &part, 0);
         }},
        {"a blit's destination beyond the surface",
         [&](IDirectDrawSurface7& s, int v) {
             // Cut to the surface, both destinations are the same 40 x 30 pixels. The scale
             // differs, though: 48 texels go over 120 pixels or over 80. Comparing the clipped
             // rectangles alone would miss the change.
             blit(s, v ? RECT{120, 90, 240, 170} : RECT{120, 90, 200, 150}, picture.get(), nullptr, 0);
         }},
        {"a blit's source",
         [&](IDirectDrawSurface7& s, int v) { blit(s, {30, 20, 78, 60}, v ? other.get() : picture.get(), nullptr, 0); }},
        {"a blit's angle",
         [&](IDirectDrawSurface7& s, int v) {
             TDDBltFx fx;
             fx.rotationAngle = v ? 35000 : 1000;  // one box: 10 degrees either way
             blit(s, {30, 20, 70, 60}, picture.get(), nullptr, DDBLT_ROTATIONANGLE, &fx);
         }},
        {"a primitive's colour",
         [&](IDirectDrawSurface7& s, int v) {
             // The texture is taken off so that the corner colour is what shows.
             primitive(s, [&] { device->SetTexture(0, nullptr); }, D3DPT_TRIANGLEFAN,
                       square(30, 20, 40, 30, 1, 1, v ? 0xFF00FF00 : 0xFFFF0000));
         }},
        {"a primitive's texture coordinates",
         [&](IDirectDrawSurface7& s, int v) { primitive(s, none, D3DPT_TRIANGLEFAN, square(30, 20, 32, 32, v ? 0.5f : 1)); }},
        {"a primitive's corner",
         [&](IDirectDrawSurface7& s, int v) {
             std::vector<TD3DTLVertex> q = square(30, 20, 32, 32);
             // The bottom right corner moves from x = 62 to 50, while the top right one stays at
             // 62. The bounding box is thus unchanged, and only the vertices tell the two apart.
             if (v) q[2].sx -= 12;
             primitive(s, none, D3DPT_TRIANGLEFAN, q);
         }},
        {"a primitive's kind",
         [&](IDirectDrawSurface7& s, int v) {
             std::vector<TD3DTLVertex> q = square(30, 20, 32, 32);
             // Six vertices make four triangles as a fan and two as a list, so the same data
             // covers different pixels.
             q.push_back(TexturedVertex(20, 60, 0, 1));
             q.push_back(TexturedVertex(10, 30, 0, 0));
             primitive(s, [&] { device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE); },
                       v ? D3DPT_TRIANGLELIST : D3DPT_TRIANGLEFAN, q);
         }},
        {"a primitive's texture",
         [&](IDirectDrawSurface7& s, int v) {
             primitive(s, [&] { device->SetTexture(0, v ? otherTexture : texture); }, D3DPT_TRIANGLEFAN,
                       square(30, 20, 32, 32));
         }},
        {"a primitive's blending",
         [&](IDirectDrawSurface7& s, int v) {
             primitive(s, [&] { device->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, v ? 0 : 1); },
                       D3DPT_TRIANGLEFAN, square(30, 20, 32, 32));
         }},
        {"a primitive's source factor",
         [&](IDirectDrawSurface7& s, int v) {
             // With a zero source factor the texels add nothing, and only their alpha still
             // darkens the view below.
             primitive(s, [&] { device->SetRenderState(D3DRENDERSTATE_SRCBLEND, v ? D3DBLEND_ZERO : D3DBLEND_ONE); },
                       D3DPT_TRIANGLEFAN, square(30, 20, 32, 32));
         }},
        {"a primitive's destination factor",
         [&](IDirectDrawSurface7& s, int v) {
             primitive(s, [&] { device->SetRenderState(D3DRENDERSTATE_DESTBLEND, v ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA); },
                       D3DPT_TRIANGLEFAN, square(30, 20, 32, 32));
         }},
        {"a primitive's culling",
         [&](IDirectDrawSurface7& s, int v) {
             // The square runs clockwise, so D3DCULL_CW drops it whole. The kept frame then has to
             // bring back the view where the square was.
             primitive(s, [&] { device->SetRenderState(D3DRENDERSTATE_CULLMODE, v ? D3DCULL_CW : D3DCULL_CCW); },
                       D3DPT_TRIANGLEFAN, square(30, 20, 32, 32));
         }},
        {"a primitive's colour operation",
         [&](IDirectDrawSurface7& s, int v) {
             // The corner colour is not white here because modulating with white gives the texels
             // unchanged, and both values would draw alike.
             primitive(s, [&] { device->SetTextureStageState(0, D3DTSS_COLOROP, v ? D3DTOP_MODULATE : D3DTOP_SELECTARG1); },
                       D3DPT_TRIANGLEFAN, square(30, 20, 32, 32, 1, 1, 0xFF8040C0));
         }},
        {"a primitive's magnification filter",
         [&](IDirectDrawSurface7& s, int v) {
             // 32 texels spread over 70 x 60 pixels, so the quad is magnified and the filter has
             // something to blend.
             primitive(s, [&] { device->SetTextureStageState(0, D3DTSS_MAGFILTER, v ? D3DTFG_LINEAR : D3DTFG_POINT); },
                       D3DPT_TRIANGLEFAN, square(30, 20, 70, 60));
         }},
        {"a primitive's minification filter",
         [&](IDirectDrawSurface7& s, int v) {
             primitive(s, [&] { device->SetTextureStageState(0, D3DTSS_MINFILTER, v ? D3DTFN_LINEAR : D3DTFN_POINT); },
                       D3DPT_TRIANGLEFAN, square(30, 20, 70, 60));
         }},
        {"a primitive's addressing across",
         [&](IDirectDrawSurface7& s, int v) {
             // u runs to 2 over 64 pixels. The right half lies beyond the texture, where wrapping
             // repeats it and clamping holds its last column.
             primitive(s, [&] { device->SetTextureStageState(0, D3DTSS_ADDRESSU, v ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP); },
                       D3DPT_TRIANGLEFAN, square(30, 20, 64, 32, 2, 1));
         }},
        {"a primitive's addressing down",
         [&](IDirectDrawSurface7& s, int v) {
             primitive(s, [&] { device->SetTextureStageState(0, D3DTSS_ADDRESSV, v ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP); },
                       D3DPT_TRIANGLEFAN, square(30, 20, 32, 64, 1, 2));
         }},
        {"a tile's colour",
         [&](IDirectDrawSurface7& s, int v) {
             quads(s, none, layer([&](TD3DQuad& q) {
                       q.texture = nullptr;
                       // Only the first corner changes. The other three keep the tile's colour, so
                       // the change shows as a gradient.
                       q.corners[0].color = v ? 0xFF00FF00 : 0xFFFF0000;
                   }));
         }},
        {"a tile's texture",
         [&](IDirectDrawSurface7& s, int v) {
             quads(s, none, layer([&](TD3DQuad& q) { q.texture = v ? otherTexture.get() : texture.get(); }));
         }},
        {"a tile's texture coordinates",
         [&](IDirectDrawSurface7& s, int v) {
             quads(s, none, layer([&](TD3DQuad& q) {
                       // Both right-hand corners move together, so the tile squeezes 24 texels
                       // into its 12 pixels instead of 12.
                       if (v) q.corners[1].tu = q.corners[2].tu = 0.75f;
                   }));
         }},
        {"a tile's corner",
         [&](IDirectDrawSurface7& s, int v) {
             quads(s, none, layer([&](TD3DQuad& q) {
                       // The corner moves from x = 82 to 76, inside the tile's old box, so the box
                       // alone does not give the change away.
                       if (v) q.corners[2].sx -= 6;
                   }));
         }},
        {"a layer's states",
         [&](IDirectDrawSurface7& s, int v) {
             quads(s, [&] { device->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, v ? 0 : 1); },
                   layer([](TD3DQuad&) {}));
         }},
        {"an ellipse's pen",
         [&](IDirectDrawSurface7& s, int v) { ellipse(s, PS_SOLID, v ? 0x00FF00 : 0x0000FF, BS_HOLLOW, 0); }},
        {"an ellipse's pen style",
         [&](IDirectDrawSurface7& s, int v) { ellipse(s, v ? PS_ALTERNATE : PS_SOLID, 0x0000FF, BS_HOLLOW, 0); }},
        {"an ellipse's brush",
         [&](IDirectDrawSurface7& s, int v) { ellipse(s, PS_SOLID, 0x0000FF, BS_SOLID, v ? 0x00FF00 : 0xFF0000); }},
        {"an ellipse's brush style",
         [&](IDirectDrawSurface7& s, int v) { ellipse(s, PS_SOLID, 0x0000FF, v ? BS_SOLID : BS_HOLLOW, 0x00FF00); }},
        {"a pixel's colour",
         [](IDirectDrawSurface7& s, int v) {
             HDC dc = nullptr;
             ASSERT_EQ(s.GetDC(dc), DD_OK);
             SetPixel(dc, 50, 40, v ? 0x00FF00 : 0x0000FF);
             s.ReleaseDC(dc);
         }},
        {"an own drawing's key",
         [this](IDirectDrawSurface7& s, int v) { Draw(s, TOp{TOp::kOwn, 30, 20, 40, 30, v ? 0x1234u : 0x4321u}); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole view under it, so that what it leaves through shows, and a
        // fill over another place after it.
        const auto scene = [&](IDirectDrawSurface7& s, int v) {
            // The fill and the view cover the surface for both values, so nothing remains from the
            // case before.
            Draw(s, TOp{TOp::kFill, 0, 0, int32_t(kWidth), int32_t(kHeight), 0x1234});
            Draw(s, TOp{TOp::kView});
            c.draw(s, v);
            Draw(s, TOp{TOp::kFill, 130, 4, 20, 10, 0x7BEF});
        };
        std::vector<uint32_t> before;
        // After the first frame the input switches on, off and on again, so a change is tried in
        // both directions against the frame kept last.
        for (const int v : {0, 1, 0, 1}) {
            kept->BeginFrame();
            scene(*kept, v);
            const TFrameDrawn drawn = kept->EndFrame();
            scene(*plain, v);
            const std::vector<uint32_t> a = Read(*kept), b = Read(*plain);
            size_t differ = 0, first = 0;
            for (size_t i = 0; i < a.size(); ++i)
                if (a[i] != b[i] && differ++ == 0) first = i;
            EXPECT_EQ(differ, 0u) << "set " << v << ": first at (" << first % kWidth << ", " << first / kWidth << ")";
            // A frame drawn at once, call by call, would match plain without using anything kept.
            // It must have been put off for the comparison to mean something.
            EXPECT_TRUE(drawn.putOff) << v;
            if (!before.empty()) {
                // This guards the case itself: were the pixels of plain the same for both values,
                // a kept surface that overlooked the input would pass.
                EXPECT_NE(b, before) << "the input changes no pixel";
            }
            before = b;
        }
    }
}

TEST_F(KeptFrame, ScenesThatChangeALittleEachFrameGiveThePixelsOfDrawingThemWhole) {
    for (int32_t scene = 0; scene < 6; ++scene) {
        // The scenes grow from 6 to 31 random ops; with the opening fill and the view that makes 8
        // to 33.
        std::vector<TOp> ops = RandomScene(6 + size_t(scene) * 5);
        // Every scene sees the view at least once.
        ops.insert(ops.begin() + 1, TOp{TOp::kView});
        const TFrameDrawn first = DrawBoth(ops, "scene " + std::to_string(scene));
        EXPECT_TRUE(first.putOff);
        for (int32_t frame = 0; frame < 40; ++frame) {
            const std::string what = "scene " + std::to_string(scene) + " frame " + std::to_string(frame);
            // Each frame makes one small change to the scene or its view. The indices start at 1
            // to spare the opening fill.
            switch (random() % 6) {
            case 0:
                ops[1 + random() % (ops.size() - 1)] = RandomOp();
                break;
            case 1: {
                TOp& op = ops[1 + random() % (ops.size() - 1)];
                // The op moves by at most 2 pixels each way, so its old and new places usually
                // overlap and the uncovered edge has to be redrawn from what lies below.
                op.x += int32_t(random() % 5) - 2;
                op.y += int32_t(random() % 5) - 2;
                break;
            }
            case 2:
                // Order matters where drawings overlap. Both indices may be the same, which leaves
                // the scene as it was.
                std::swap(ops[1 + random() % (ops.size() - 1)], ops[1 + random() % (ops.size() - 1)]);
                break;
            case 3:
                // This changes a picture and no op. It shows only while the scene still holds a
                // view, since the cases above and below may replace or remove it.
                for (int32_t i = 0; i < 3; ++i) ChangeView();
                break;
            case 4:
                ops.push_back(RandomOp());
                break;
            default:
                // At least three ops remain, so the remainder by size - 1 in the other cases never
                // divides by zero.
                if (ops.size() > 3) ops.erase(ops.begin() + 1 + std::ptrdiff_t(random() % (ops.size() - 1)));
                break;
            }
            const TFrameDrawn drawn = DrawBoth(ops, what);
            EXPECT_TRUE(drawn.putOff) << what;
        }
    }
}

TEST_F(KeptFrame, AFrameThatDrawsNothingNewDrawsNoPixel) {
    const std::vector<TOp> ops = RandomScene(30);
    DrawBoth(ops, "first");
    // Neither the ops nor the pictures have changed, and the read-only locks of the comparison
    // must not count as a change either.
    const TFrameDrawn again = DrawBoth(ops, "again");
    EXPECT_FALSE(again.changed);
    EXPECT_EQ(again.pixels, 0u);
    // A few pixels of the view: only around them.
    std::vector<TOp> withView = ops;
    // The view goes right above the opening fill, so the other ops stay on top of it and have to
    // be redrawn where the spot lies under them.
    withView.insert(withView.begin() + 1, TOp{TOp::kView});
    DrawBoth(withView, "with the view");
    TDDBltFx fx;
    fx.fillColor = 0x0F0F;
    // The spot is 4 x 3, just 12 pixels.
    const RECT spot{70, 50, 74, 53};
    view->Blt(&spot, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    const TFrameDrawn spotted = DrawBoth(withView, "a spot of the view");
    EXPECT_TRUE(spotted.changed);
    EXPECT_GT(spotted.pixels, 0u);
    // The limit of 1024 pixels leaves room for drawing somewhat more than the spot, but is far
    // below the 19200 of the whole surface.
    EXPECT_LE(spotted.pixels, 32u * 32u);
}

TEST_F(KeptFrame, ALockABlitFromItOrAChangedPictureDrawTheRestOfTheFrameAsItComes) {
    std::vector<TOp> ops = RandomScene(24);
    // This puts picture among the first ops whatever the random scene holds. The interruption
    // comes ahead of index 13 of 26, so the picture has been drawn by the time the last case
    // changes it.
    ops.insert(ops.begin() + 1, TOp{TOp::kOpaque, 20, 30});
    DrawBoth(ops, "first");
    struct TCase {
        const char* what;
        std::function<void(IDirectDrawSurface7&)> mid;
    };
    DDSurfacePtr copy = NewSurface(*dd, kWidth, kHeight, PixelFormat565());
    const TCase cases[] = {
        {"a lock that writes",
         [](IDirectDrawSurface7& s) {
             TDDSurfaceDesc d;
             const RECT r{10, 10, 30, 20};
             ASSERT_EQ(s.Lock(&r, d, DDLOCK_WAIT), DD_OK);
             // The locked part is 20 pixels wide, so a row takes 40 bytes, and 10 rows fill it.
             for (int y = 0; y < 10; ++y) std::memset(static_cast<uint8_t*>(d.surface) + y * d.pitch, 0x5A, 40);
             s.Unlock(&r);
         }},
        {"a blit from it",
         [&copy](IDirectDrawSurface7& s) {
             RECT from{0, 0, 50, 40}, to{60, 40, 110, 80};
             // The copy needs the finished pixels of the first half, so drawings put off until now
             // have to be carried out before it. Pasting the copy back makes a mistake there show
             // in the result.
             copy->Blt(&from, &s, &from, DDBLT_WAIT, nullptr);
             s.Blt(&to, copy.get(), &from, DDBLT_WAIT, nullptr);
         }},
        {"a picture drawn before changes",
         [this](IDirectDrawSurface7& s) {
             // Both surfaces see the same change: the kept one must draw the
             // blits before it with the picture as it was.
             if (&s != kept.get()) return;
             TDDBltFx fx;
             fx.fillColor = 0xFFE0;
             const RECT r{0, 0, 20, 20};
             picture->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
         }},
    };
    for (const TCase& c : cases) {
        // The picture's change must come between the two halves on the plain
        // surface too: draw the plain one's first half, change, second half.
        if (std::string(c.what) == "a picture drawn before changes") {
            std::vector<uint32_t> saved = ReadAll(*picture);
            kept->BeginFrame();
            for (size_t i = 0; i < ops.size(); ++i) {
                if (i == ops.size() / 2) c.mid(*kept);
                Draw(*kept, ops[i]);
            }
            const TFrameDrawn drawn = kept->EndFrame();
            // The change forces the waiting drawings out early, so this frame must not report that
            // it was put off as a whole.
            EXPECT_FALSE(drawn.putOff) << c.what;
            std::vector<uint32_t> changed = ReadAll(*picture);
            // Both surfaces draw from the one picture, which the kept run has already changed. The
            // old pixels go back for the first half on plain, and the changed ones return at the
            // same op as before.
            WriteAll(*picture, saved);
            for (size_t i = 0; i < ops.size(); ++i) {
                if (i == ops.size() / 2) WriteAll(*picture, changed);
                Draw(*plain, ops[i]);
            }
            EXPECT_EQ(Read(*kept), Read(*plain)) << c.what;
            continue;
        }
        const TFrameDrawn drawn = DrawBoth(ops, c.what, c.mid);
        EXPECT_FALSE(drawn.putOff) << c.what;
        // The next frame is put off again and right.
        EXPECT_TRUE(DrawBoth(ops, std::string(c.what) + ", the next frame").putOff);
    }
}

TEST_F(KeptFrame, TheBackBufferOfAFlipChainHoldsTheFrameBeforeTheLast) {
    // The presenter records what a flip shows, so the test can check the shown frame as well as
    // the back buffer.
    auto presenter = std::make_shared<THeadlessPresenter>();
    SetPresenter(presenter);
    DDSurfacePtr primary, back;
    // The assertions inside the helper only leave the helper. This wrapper ends the test too,
    // before a null back buffer is used.
    ASSERT_NO_FATAL_FAILURE(NewFlipChain(*dd, primary, back));
    back->KeepFrames(true);
    // plain is only 160 x 120, so a plain surface of the flip chain's size takes its part here.
    DDSurfacePtr reference = NewSurface(*dd, 640, 480, PixelFormat565(), DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE);
    std::vector<TOp> ops = RandomScene(20);
    // RandomScene sizes its opening fill for the small surfaces; it has to cover the whole 640 x
    // 480 to hide the older frames.
    ops[0].w = 640;
    ops[0].h = 480;
    for (int32_t frame = 0; frame < 12; ++frame) {
        // Frames 2, 5, 8 and 11 repeat the scene of the frame before them.
        if (frame % 3 != 2) ops[1 + random() % (ops.size() - 1)] = RandomOp();
        back->BeginFrame();
        for (const TOp& op : ops) Draw(*back, op);
        const TFrameDrawn drawn = back->EndFrame();
        for (const TOp& op : ops) Draw(*reference, op);
        EXPECT_EQ(Read(*back), Read(*reference)) << "frame " << frame;
        EXPECT_TRUE(drawn.putOff) << frame;
        if (frame % 3 == 2) {
            // The change is measured against the last frame, not against the buffer. At frame 2
            // the back buffer still holds frame 0 and may need pixels redrawn, yet what is on show
            // stays the same.
            EXPECT_FALSE(drawn.changed) << frame;
        }
        // The flip follows each frame, also an unchanged one, so the two buffers keep trading
        // places.
        ASSERT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);
        std::vector<uint16_t> shown;
        uint32_t w = 0, h = 0;
        ASSERT_TRUE(presenter->LastFrame(shown, w, h));
        const std::vector<uint32_t> want = Read(*reference);
        EXPECT_TRUE(std::equal(shown.begin(), shown.end(), want.begin())) << "shown " << frame;
    }
    // Another frame drawn into the back buffer and shown (a video): the
    // next kept frame, the same as the last, is one to show again.
    TDDBltFx fx;
    fx.fillColor = 0x001F;
    ASSERT_EQ(back->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    ASSERT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);
    back->BeginFrame();
    for (const TOp& op : ops) Draw(*back, op);
    // After the second flip the back buffer may already hold these very pixels, but the blue fill
    // is on show. Reporting no change would let a caller skip the flip and leave the fill on the
    // screen.
    EXPECT_TRUE(back->EndFrame().changed);
    EXPECT_EQ(Read(*back), Read(*reference));
    // Take the presenter off again so that later tests do not present into it.
    SetPresenter(nullptr);
}

TEST_F(KeptFrame, AFrameDrawnBehindItsBackIsAChange) {
    const std::vector<TOp> ops = RandomScene(12);
    DrawBoth(ops, "first");
    // The repeated scene must count as unchanged first, so that the change reported below can only
    // come from the fill.
    EXPECT_FALSE(DrawBoth(ops, "again").changed);
    TDDBltFx fx;
    fx.fillColor = 0x001F;
    // This fill is made outside BeginFrame and EndFrame, so the kept surface has to notice that
    // its pixels are no longer those of its last frame.
    ASSERT_EQ(kept->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    const TFrameDrawn after = DrawBoth(ops, "after another frame");
    EXPECT_TRUE(after.changed);
    // Nothing kept can be relied on after the fill, so the frame has to be drawn whole.
    EXPECT_TRUE(after.whole);
    // One whole frame is enough: the next one compares with it and finds nothing new.
    EXPECT_FALSE(DrawBoth(ops, "and again").changed);
}

}  // namespace
