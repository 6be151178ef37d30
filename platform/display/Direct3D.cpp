/*
 * Draws screen-space triangles and quads in software into DirectDraw surfaces, and answers the
 * enumeration and creation calls from the display configuration. The device stores states,
 * textures, viewport and target; a draw checks its input, copies the states into a
 * TPrimitiveState, and hands it to the target's kept frame while that records, or rasterises at
 * once. RasterisePrimitive locks the surfaces, snaps the corners, tries a four-corner fan as a
 * rectangle and otherwise fills triangles. RasteriseQuads gathers quads of black texels for the
 * row blenders and flushes them before another kind of quad, so the drawing order holds. Texel
 * summaries kept with the surfaces and per-thread caches save repeated work. Draws are accepted
 * only between BeginScene and EndScene.
 */
#include "platform/display/Direct3D.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/display/DisplayConfig.h"
#include "platform/display/DisplayInternal.h"
#include "platform/display/KeptFrame.h"
#include "platform/display/PixelRows.h"

namespace {

// Gives a pointer into the configuration's own driver list, so it must not be held across a change
// of that list. An index outside the list gives null.
const TDriverConfig* DriverOf(const IDirectDraw7& dd) {
    const auto& drivers = DisplayConfig().drivers;
    const int i = dd.DriverIndex();
    if (i < 0 || static_cast<size_t>(i) >= drivers.size()) return nullptr;
    return &drivers[static_cast<size_t>(i)];
}

// Null stands both for a missing driver and for a GUID the driver does not list; callers report
// either as an invalid device. With duplicate GUIDs the first entry wins.
const TDeviceConfig* DeviceOf(const IDirectDraw7& dd, const GUID& guid) {
    const TDriverConfig* driver = DriverOf(dd);
    if (!driver) return nullptr;
    for (const TDeviceConfig& d : driver->devices)
        if (d.desc.deviceGuid == guid) return &d;
    return nullptr;
}

// C++ division cuts towards zero, so an inexact quotient of operands with different signs is taken
// one down: -5 / 2 gives -2 and becomes -3. Positions left of or above the screen are negative and
// need this. b must not be 0.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}
// The ceiling is the negated floor of the negated value: for 5 / 2, FloorDiv(-5, 2) is -3, hence
// 3.
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

}  // namespace

// ---- the 3D interface --------------------------------------------------------------
HRESULT GetDirect3D(const DirectDrawPtr& directDraw, Direct3DPtr& direct3D) {
    // Cleared before the first check, so that a caller finds null after a failing return and not
    // an object from an earlier call.
    direct3D.reset();
    if (!directDraw) return DDERR_INVALIDPARAMS;
    // A nonzero result set up under this name becomes the result of the call, before anything is
    // created.
    if (HRESULT hr = InjectedFailure("GetDirect3D")) return hr;
    direct3D = std::make_shared<IDirect3D7>(directDraw);
    return DD_OK;
}

HRESULT IDirect3D7::EnumDevices(
    const std::function<bool(const char*, const char*, const TD3DDeviceDesc&)>& callback) {
    if (HRESULT hr = InjectedFailure("EnumDevices")) return hr;
    const TDriverConfig* driver = DriverOf(*directDraw_);
    if (!driver) return DDERR_INVALIDOBJECT;
    // The loop walks a copy, so a callback that changes the configuration does not disturb it. A
    // callback returning false ends the enumeration early, which still counts as success.
    const std::vector<TDeviceConfig> devices = driver->devices;
    for (const TDeviceConfig& d : devices)
        if (!callback(d.description.c_str(), d.name.c_str(), d.desc)) break;
    return D3D_OK;
}

HRESULT IDirect3D7::EnumZBufferFormats(const GUID& device,
                                       const std::function<bool(const TDDPixelFormat&)>& callback) {
    if (HRESULT hr = InjectedFailure("EnumZBufferFormats")) return hr;
    const TDeviceConfig* d = DeviceOf(*directDraw_, device);
    if (!d) return D3DERR_INVALID_DEVICE;
    // Copied for the same reason as the device list in EnumDevices: the callback runs while the
    // loop is under way.
    const std::vector<TDDPixelFormat> formats = d->zBufferFormats;
    for (const TDDPixelFormat& f : formats)
        if (!callback(f)) break;
    return D3D_OK;
}

namespace {

// A surface the device can draw into: made for 3D, of a depth it renders.
HRESULT CheckRenderTarget(const IDirectDrawSurface7& target, const TD3DDeviceDesc& desc) {
    if (!(target.Caps().caps & DDSCAPS_3DDEVICE)) return DDERR_INVALIDCAPS;
    const uint32_t bits = target.PixelFormat().bitCount;
    // A bit count other than 32, 24 or 16 is tested as an 8-bit depth.
    const uint32_t depth = bits == 32 ? DDBD_32 : bits == 24 ? DDBD_24 : bits == 16 ? DDBD_16 : DDBD_8;
    if (!(desc.renderBitDepths & depth)) return DDERR_INVALIDPIXELFORMAT;
    return D3D_OK;
}

}  // namespace

HRESULT IDirect3D7::CreateDevice(const GUID& device, const DDSurfacePtr& target, D3DDevicePtr& result) {
    result.reset();
    const TDeviceConfig* d = DeviceOf(*directDraw_, device);
    if (!d) return D3DERR_INVALID_DEVICE;
    // Hardware devices have a failure name of their own, tried before the common one, so creating
    // a hardware device can be made to fail while a software device still succeeds.
    if (d->desc.devCaps & D3DDEVCAPS_HWRASTERIZATION)
        if (HRESULT hr = InjectedFailure("CreateDevice.HAL")) return hr;
    if (HRESULT hr = InjectedFailure("CreateDevice")) return hr;
    if (!target) return DDERR_INVALIDPARAMS;
    // Checked before the device is made, because its constructor reads the target's size and the
    // draws rely on a target of an accepted depth.
    if (HRESULT hr = CheckRenderTarget(*target, d->desc)) return hr;
    result = std::make_shared<IDirect3DDevice7>(directDraw_, target, d->desc, d->textureFormats);
    return D3D_OK;
}

// ---- the device -----------------------------------------------------------------------
IDirect3DDevice7::IDirect3DDevice7(DirectDrawPtr directDraw, DDSurfacePtr target, const TD3DDeviceDesc& desc,
                                   std::vector<TDDPixelFormat> textureFormats)
    : directDraw_(std::move(directDraw)), target_(std::move(target)), desc_(desc),
      textureFormats_(std::move(textureFormats)) {
    viewport_.width = target_->Width();
    viewport_.height = target_->Height();
    // Source one and destination zero make a blended draw replace the pixels until the caller
    // chooses other factors.
    renderStates_[D3DRENDERSTATE_SRCBLEND] = D3DBLEND_ONE;
    renderStates_[D3DRENDERSTATE_DESTBLEND] = D3DBLEND_ZERO;
    renderStates_[D3DRENDERSTATE_CULLMODE] = D3DCULL_CCW;
    renderStates_[D3DRENDERSTATE_SHADEMODE] = D3DSHADE_GOURAUD;
    renderStates_[D3DRENDERSTATE_LIGHTING] = 1;
    // Stage 0 modulates and the later stages start disabled. Drawing reads stage 0 alone (see
    // DrawState); the states of the other stages are merely stored and returned.
    for (uint32_t s = 0; s < kTextureStageCount; ++s) {
        auto& st = stageStates_[s];
        st[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        st[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        st[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        st[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        st[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        st[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        st[D3DTSS_ADDRESS] = st[D3DTSS_ADDRESSU] = st[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
        st[D3DTSS_MAGFILTER] = D3DTFG_POINT;
        st[D3DTSS_MINFILTER] = D3DTFN_POINT;
        st[D3DTSS_MIPFILTER] = D3DTFP_NONE;
    }
}

HRESULT IDirect3DDevice7::BeginScene() {
    // Scenes do not nest: a second BeginScene fails and leaves the open scene as it is.
    if (inScene_) return D3DERR_SCENE_IN_SCENE;
    inScene_ = true;
    return D3D_OK;
}

HRESULT IDirect3DDevice7::EndScene() {
    if (!inScene_) return D3DERR_SCENE_NOT_IN_SCENE;
    inScene_ = false;
    return D3D_OK;
}

HRESULT IDirect3DDevice7::SetViewport(const TD3DViewport& v) {
    if (HRESULT hr = InjectedFailure("SetViewport")) return hr;
    // The sums are taken in 64 bits because in 32 bits x = 0xFFFFFFFF with width 2 would wrap to 1
    // and pass. The depth test is a negated whole, so a NaN, which fails each comparison, is
    // refused too.
    if (uint64_t{v.x} + v.width > target_->Width() || uint64_t{v.y} + v.height > target_->Height() ||
        !(v.minZ >= 0 && v.maxZ <= 1 && v.minZ <= v.maxZ))
        return DDERR_INVALIDPARAMS;
    viewport_ = v;
    return D3D_OK;
}

HRESULT IDirect3DDevice7::SetRenderTarget(IDirectDrawSurface7* target, uint32_t) {
    if (!target) return DDERR_INVALIDPARAMS;
    // The raw pointer is turned into shared ownership, so the target lives as long as the device
    // draws to it. A surface that no shared pointer owns gives null here and is refused.
    DDSurfacePtr held = target->weak_from_this().lock();
    if (!held) return DDERR_INVALIDPARAMS;
    // Tested before any member changes, so a refused surface leaves the old target and viewport in
    // force.
    if (HRESULT hr = CheckRenderTarget(*target, desc_)) return hr;
    target_ = std::move(held);
    // The viewport must lie within the target, so it is reset to the new surface's full size; its
    // depth range stays as set.
    viewport_.x = viewport_.y = 0;
    viewport_.width = target_->Width();
    viewport_.height = target_->Height();
    return D3D_OK;
}

HRESULT IDirect3DDevice7::GetViewport(TD3DViewport& v) const {
    v = viewport_;
    return D3D_OK;
}

HRESULT IDirect3DDevice7::SetRenderState(uint32_t state, uint32_t value) {
    if (state >= kRenderStateCount) return DDERR_INVALIDPARAMS;
    // The value is stored unchecked. Blend factors are tested when something is drawn, and then
    // only with blending on.
    renderStates_[state] = value;
    return D3D_OK;
}

HRESULT IDirect3DDevice7::GetRenderState(uint32_t state, uint32_t& value) const {
    if (state >= kRenderStateCount) return DDERR_INVALIDPARAMS;
    value = renderStates_[state];
    return D3D_OK;
}

HRESULT IDirect3DDevice7::SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) {
    if (stage >= kTextureStageCount || type >= kTextureStageStateCount) return DDERR_INVALIDPARAMS;
    auto& st = stageStates_[stage];
    st[type] = value;
    // The combined address state writes both axes, as ReadTexels looks at U and V alone. Setting
    // one axis afterwards does not change the combined value that is read back.
    if (type == D3DTSS_ADDRESS) st[D3DTSS_ADDRESSU] = st[D3DTSS_ADDRESSV] = value;
    return D3D_OK;
}

HRESULT IDirect3DDevice7::GetTextureStageState(uint32_t stage, uint32_t type, uint32_t& value) const {
    if (stage >= kTextureStageCount || type >= kTextureStageStateCount) return DDERR_INVALIDPARAMS;
    value = stageStates_[stage][type];
    return D3D_OK;
}

HRESULT IDirect3DDevice7::SetTexture(uint32_t stage, const DDSurfacePtr& texture) {
    if (stage >= kTextureStageCount) return DDERR_INVALIDPARAMS;
    ++setTextureCalls_;
    // The device shares ownership of the bound texture until another is set; null unbinds it, and
    // draws then take the diffuse colour.
    textures_[stage] = texture;
    return D3D_OK;
}

HRESULT IDirect3DDevice7::GetTexture(uint32_t stage, DDSurfacePtr& texture) const {
    if (stage >= kTextureStageCount) return DDERR_INVALIDPARAMS;
    texture = textures_[stage];
    return D3D_OK;
}

// Accepted without effect: DrawPrimitive takes only vertices already transformed to screen
// coordinates, so no matrix is applied.
HRESULT IDirect3DDevice7::SetTransform(uint32_t, const TD3DMatrix&) { return D3D_OK; }

HRESULT IDirect3DDevice7::EnumTextureFormats(const std::function<bool(const TDDPixelFormat&)>& callback) {
    if (HRESULT hr = InjectedFailure("EnumTextureFormats")) return hr;
    // The formats are copied so that the loop does not depend on the member while callbacks run.
    const std::vector<TDDPixelFormat> formats = textureFormats_;
    for (const TDDPixelFormat& f : formats)
        if (!callback(f)) break;
    return D3D_OK;
}

HRESULT IDirect3DDevice7::GetCaps(TD3DDeviceDesc& desc) const {
    desc = desc_;
    return D3D_OK;
}

// ---- rasteriser ---------------------------------------------------------------------------

// A 32-bit ARGB texture whose texels are all black (colour 0: shades and
// premultiplied fog) blends from its alphas alone, one byte a texel; one of a
// single alpha without reading texels at all.
struct TTexelSummary {
    bool black = false;
    bool uniform = false;  // black, every alpha that of the first texel
    // The first texel's alpha, filled in for a black texture; it speaks for the whole texture only
    // when uniform is set.
    uint8_t alpha = 0;
    // Also the row length of alphas, which is packed without the surface's pitch.
    int64_t width = 0;
    std::vector<uint8_t> alphas;  // black: width x height, row by row
    // Black and not uniform: the texels left <= x < right, top <= y < bottom
    // hold every alpha that is not 0 (none when empty).
    int64_t left = 0, top = 0, right = 0, bottom = 0;
};

namespace {

constexpr int kSubBits = 8;  // vertex positions snap to 1/256 pixel
constexpr int64_t kSub = int64_t{1} << kSubBits;
// Positions are held to +-2^20 pixels, so +-2^28 in 1/256 units. Differences then stay within 2^29
// and the sum of two of their products within 2^59, which keeps the edge and area arithmetic clear
// of 64-bit overflow.
constexpr double kMaxCoord = 1 << 20;

struct TRgba {
    uint32_t r, g, b, a;
};

// floor(v) as an integer, held to +-2^40 so that absurd texture coordinates
// stay defined (they address nothing sensible anyway).
inline int64_t FloorToInt(double v) {
    // floor(v) without a library call (one per quad row): truncation, one
    // down for a negative fraction; beyond 2^52 every double is whole.
    double f = v;
    // For v = -1.5 truncation gives -1, which is above v, so the result goes down to -2. The bound
    // also keeps the cast to int64_t within range.
    if (std::fabs(v) < 4503599627370496.0) {
        f = static_cast<double>(static_cast<int64_t>(v));
        if (f > v) f -= 1.0;
    }
    // Written as a negation so that a NaN, for which the comparison is false, ends at the lower
    // limit and never reaches the cast.
    if (!(f > -1099511627776.0)) return -1099511627776;
    if (f > 1099511627776.0) return 1099511627776;
    return static_cast<int64_t>(f);
}

inline TRgba Split(uint32_t argb) { return {(argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, argb >> 24}; }

// Reads a texture's texels as 0xAARRGGBB.
struct TTexels {
    // Borrowed from the surface, so it may be read only while the surface's mutex is held.
    const uint8_t* pixels = nullptr;
    int64_t width = 0, height = 0, pitch = 0;
    uint32_t bytes = 0;
    TDDPixelFormat format;
    // Set when a texel is a plain 32-bit word in the wanted order; At then copies it and skips the
    // unpacking by format.
    bool argb8888 = false;
    bool clampU = false, clampV = false;
    const TTexelSummary* summary = nullptr;  // set where the rows would blend it
    // The texture's summary as drawn (32-bit ARGB texels): the same object
    // for as long as its pixels stay as they are.
    std::shared_ptr<const TTexelSummary> state;

    // Outside coordinates repeat or stop at the edge. With width 8, x = -1 wraps to ((-1 % 8) + 8)
    // % 8 = 7 and clamps to 0; adding the width is needed because % keeps the sign of its left
    // operand. Width and height must be above 0.
    uint32_t At(int64_t x, int64_t y) const {
        // Inside the texture both ways leave the coordinate as it is.
        if (x < 0 || x >= width) x = clampU ? std::clamp<int64_t>(x, 0, width - 1) : ((x % width) + width) % width;
        if (y < 0 || y >= height) y = clampV ? std::clamp<int64_t>(y, 0, height - 1) : ((y % height) + height) % height;
        const uint8_t* p = pixels + y * pitch + x * bytes;
        if (argb8888) {
            uint32_t v;
            // memcpy reads the word without asking for an aligned address.
            std::memcpy(&v, p, 4);
            return v;
        }
        return UnpackARGB(format, ReadPixel(p, bytes));
    }

    // Takes the texel whose cell holds the point, with no half-texel shift: u = 0.5 on a width of
    // 8 gives column 4.
    uint32_t Point(double u, double v) const {
        return At(FloorToInt(u * width), FloorToInt(v * height));
    }

    uint32_t Linear(double u, double v) const {
        // Half a texel is taken off because a texel's value belongs to its centre. For u * width =
        // 3.25 this gives 2.75: column 2 with weight 64 and column 3 with weight 192 of 256.
        const double su = u * width - 0.5, sv = v * height - 0.5;
        const int64_t x0 = FloorToInt(su), y0 = FloorToInt(sv);
        const double fu0 = static_cast<double>(x0), fv0 = static_cast<double>(y0);
        // Weights are held to 0..255 even where FloorToInt limited a huge coordinate and the
        // difference is no longer a fraction.
        auto weight = [](double f) { return static_cast<uint32_t>(f >= 0 ? std::min(f * 256.0, 255.0) : 0.0); };
        const uint32_t wu = weight(su - fu0), wv = weight(sv - fv0);
        const uint32_t c00 = At(x0, y0), c10 = At(x0 + 1, y0), c01 = At(x0, y0 + 1), c11 = At(x0 + 1, y0 + 1);
        uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const uint32_t a = (c00 >> shift) & 0xFF, b = (c10 >> shift) & 0xFF;
            const uint32_t c = (c01 >> shift) & 0xFF, d = (c11 >> shift) & 0xFF;
            const uint32_t top = a * (256 - wu) + b * wu, bottom = c * (256 - wu) + d * wu;
            // The four weights add up to 256 * 256 = 65536, so shifting by 16 divides by their sum
            // and the added 32768 rounds to the nearest value. Alpha is filtered in the same way
            // as the colours.
            const uint32_t value = (top * (256 - wv) + bottom * wv + 32768) >> 16;
            out |= std::min<uint32_t>(value, 255) << shift;
        }
        return out;
    }
};

// Blending and writing into the render target.
struct TTarget {
    uint8_t* pixels = nullptr;
    int64_t pitch = 0;
    uint32_t bytes = 0;
    TDDPixelFormat format;
    bool is565 = false, is555 = false;
    bool blend = false;
    uint32_t srcFactor = D3DBLEND_ONE, dstFactor = D3DBLEND_ZERO;

    // Widens each channel by repeating its high bits in the low ones, so that full intensity stays
    // full: 31 becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132. The 16-bit formats carry no
    // alpha here and read as opaque.
    uint32_t ReadArgb(const uint8_t* p) const {
        if (is565 || is555) {
            const uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
            uint32_t r, g, b;
            if (is565) {
                r = (v >> 11) & 0x1F;
                g = (v >> 5) & 0x3F;
                b = v & 0x1F;
                g = (g << 2) | (g >> 4);
            } else {
                r = (v >> 10) & 0x1F;
                g = (v >> 5) & 0x1F;
                b = v & 0x1F;
                g = (g << 3) | (g >> 2);
            }
            r = (r << 3) | (r >> 2);
            b = (b << 3) | (b >> 2);
            return 0xFF000000u | r << 16 | g << 8 | b;
        }
        return UnpackARGB(format, ReadPixel(p, bytes));
    }

    // Drops the low bits without rounding, which undoes ReadArgb exactly: 132 >> 3 is 16 again. A
    // pixel blended with no effect therefore keeps its colour. The top bit of a 5-5-5 pixel is
    // written as 0.
    void Write(uint8_t* p, uint32_t r, uint32_t g, uint32_t b) const {
        if (is565) {
            const uint32_t v = (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
            p[0] = static_cast<uint8_t>(v);
            p[1] = static_cast<uint8_t>(v >> 8);
        } else if (is555) {
            const uint32_t v = (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
            p[0] = static_cast<uint8_t>(v);
            p[1] = static_cast<uint8_t>(v >> 8);
        } else {
            WritePixel(p, bytes, PackARGB(format, 0xFF000000u | r << 16 | g << 8 | b));
        }
    }

    // Factors run from 0 to 255, where 255 stands for one. The default case takes whatever is left
    // as the inverse source alpha, so values must have passed SupportedFactor first.
    static uint32_t Factor(uint32_t factor, uint32_t srcChannel, uint32_t srcAlpha) {
        switch (factor) {
            case D3DBLEND_ZERO: return 0;
            case D3DBLEND_ONE: return 255;
            case D3DBLEND_SRCCOLOR: return srcChannel;
            case D3DBLEND_INVSRCCOLOR: return 255 - srcChannel;
            case D3DBLEND_SRCALPHA: return srcAlpha;
            default: return 255 - srcAlpha;  // D3DBLEND_INVSRCALPHA
        }
    }

    // Adding 127 before the division rounds to the nearest value: s = 200 at 128 over d = 100 at
    // 127 gives (25600 + 12700 + 127) / 255 = 150. The cap is needed for factor pairs that add up
    // to more than 255, such as one and one.
    static uint32_t Mix(uint32_t s, uint32_t fs, uint32_t d, uint32_t fd) {
        return std::min<uint32_t>(255, (s * fs + d * fd + 127) / 255);
    }

    // Factors that depend on the source alpha only (the usual ones) are
    // found once per pixel.
    bool alphaFactors = true;

    // To be used only while alphaFactors is set; a colour factor would fall into the default case
    // and be taken as the inverse alpha.
    static uint32_t AlphaFactor(uint32_t factor, uint32_t a) {
        switch (factor) {
            case D3DBLEND_ZERO: return 0;
            case D3DBLEND_ONE: return 255;
            case D3DBLEND_SRCALPHA: return a;
            default: return 255 - a;  // D3DBLEND_INVSRCALPHA
        }
    }

    void Put(uint8_t* p, uint32_t argb) const {
        const TRgba s = Split(argb);
        // Without blending the source alpha has no effect: even a texel of alpha 0 overwrites the
        // pixel with its colour.
        if (!blend) {
            Write(p, s.r, s.g, s.b);
            return;
        }
        const TRgba d = Split(ReadArgb(p));
        if (alphaFactors) {
            const uint32_t fs = AlphaFactor(srcFactor, s.a), fd = AlphaFactor(dstFactor, s.a);
            Write(p, Mix(s.r, fs, d.r, fd), Mix(s.g, fs, d.g, fd), Mix(s.b, fs, d.b, fd));
            return;
        }
        // With a colour factor on either side each channel needs its own pair of factors, both
        // worked out from the source, not from the pixel already there.
        Write(p, Mix(s.r, Factor(srcFactor, s.r, s.a), d.r, Factor(dstFactor, s.r, s.a)),
              Mix(s.g, Factor(srcFactor, s.g, s.a), d.g, Factor(dstFactor, s.g, s.a)),
              Mix(s.b, Factor(srcFactor, s.b, s.a), d.b, Factor(dstFactor, s.b, s.a)));
    }
};

// Direct3D numbers these six factors consecutively, so the range test accepts exactly the ones
// that Factor handles.
bool SupportedFactor(uint32_t f) { return f >= D3DBLEND_ZERO && f <= D3DBLEND_INVSRCALPHA; }

struct TShade {
    const TTexels* texture = nullptr;  // null: untextured
    bool linear = false;
    // One colour for the whole primitive, taken from its first vertex; the colours of the other
    // vertices are not read.
    uint32_t diffuse = 0xFFFFFFFF;
    bool modulate = false;

    // Modulation touches the colours and leaves the texture's alpha as it is: a channel of 200
    // under a diffuse 128 becomes (25600 + 127) / 255 = 100. Without a texture the diffuse colour
    // is returned whole, alpha included.
    uint32_t At(double u, double v) const {
        if (!texture) return diffuse;
        uint32_t t = linear ? texture->Linear(u, v) : texture->Point(u, v);
        if (modulate) {
            const TRgba c = Split(t), d = Split(diffuse);
            t = (t & 0xFF000000u) | ((c.r * d.r + 127) / 255) << 16 | ((c.g * d.g + 127) / 255) << 8 |
                ((c.b * d.b + 127) / 255);
        }
        return t;
    }
};

struct TClip {
    int64_t l, t, r, b;  // pixels l..r-1, t..b-1
};

struct TFixedVertex {
    int64_t x, y;  // 1/256 pixel
    // fx and fy are the snapped position in pixels, not the caller's, so that texture planes agree
    // with the edges being filled. They are exact, being whole numbers of 1/256.
    double fx, fy, u, v;
};

// std::llround (halves away from zero) for |v| < 2^52, without a library
// call: v less its whole part is exact there.
inline int64_t RoundToInt(double v) {
    // The two comparisons count as 0 or 1: 2.5 gives 2 + 1 = 3, and -2.5 gives -2 - 1 = -3.
    const int64_t whole = static_cast<int64_t>(v);
    const double fraction = v - static_cast<double>(whole);
    return whole + (fraction >= 0.5) - (fraction <= -0.5);
}

// Needs finite coordinates, since a NaN would pass through the clamp into an integer cast; callers
// test for that beforehand. For example 10.3 pixels become 2636.8 and then 2637 units, which is
// 10.30078125.
TFixedVertex Snap(const TD3DTLVertex& v) {
    TFixedVertex f;
    const double x = std::clamp<double>(v.sx, -kMaxCoord, kMaxCoord);
    const double y = std::clamp<double>(v.sy, -kMaxCoord, kMaxCoord);
    f.x = RoundToInt(x * kSub);
    f.y = RoundToInt(y * kSub);
    f.fx = static_cast<double>(f.x) / kSub;
    f.fy = static_cast<double>(f.y) / kSub;
    f.u = v.tu;
    f.v = v.tv;
    return f;
}

// Texture coordinates over the screen: u = u0 + dudx (x - x0) + dudy (y - y0).
struct TPlane {
    double x0, y0, u0, v0, dudx, dudy, dvdx, dvdy;
    // Solves the two linear equations given by the corners; det is twice the signed area, and 0
    // (corners in a line) has no solution. With corners (0,0), (64,0), (64,64) and u = 0, 1, 1,
    // det is 4096, dudx is 64 / 4096 = 1/64 and dudy is 0. The coordinates vary linearly on the
    // screen, with no perspective correction.
    bool Make(const TFixedVertex& a, const TFixedVertex& b, const TFixedVertex& c) {
        const double det = (b.fx - a.fx) * (c.fy - a.fy) - (c.fx - a.fx) * (b.fy - a.fy);
        if (det == 0) return false;
        x0 = a.fx;
        y0 = a.fy;
        u0 = a.u;
        v0 = a.v;
        dudx = ((b.u - a.u) * (c.fy - a.fy) - (c.u - a.u) * (b.fy - a.fy)) / det;
        dudy = ((c.u - a.u) * (b.fx - a.fx) - (b.u - a.u) * (c.fx - a.fx)) / det;
        dvdx = ((b.v - a.v) * (c.fy - a.fy) - (c.v - a.v) * (b.fy - a.fy)) / det;
        dvdy = ((c.v - a.v) * (b.fx - a.fx) - (b.v - a.v) * (c.fx - a.fx)) / det;
        return true;
    }
};

// One triangle, wound clockwise on the screen (positive area).
void DrawTriangle(TFixedVertex a, TFixedVertex b, TFixedVertex c, const TPlane& plane, const TShade& shade,
                  const TTarget& target, const TClip& clip) {
    // One side of the triangle as a half-plane: a point in 1/256 units is inside when A * x + B *
    // y + C reaches the threshold.
    struct TEdge {
        int64_t A, B, C, threshold;
    };
    auto edge = [](const TFixedVertex& p, const TFixedVertex& q) {
        TEdge e;
        const int64_t dx = q.x - p.x, dy = q.y - p.y;
        e.A = -dy;
        e.B = dx;
        e.C = dy * p.x - dx * p.y;
        // A centre exactly on a top or left edge belongs to the triangle, and one on another edge
        // does not. Two triangles sharing an edge thus draw each pixel on it once; drawn twice, a
        // blended seam would show.
        const bool topLeft = (dy == 0 && dx > 0) || dy < 0;
        e.threshold = topLeft ? 0 : 1;
        return e;
    };
    const TEdge edges[3] = {edge(a, b), edge(b, c), edge(c, a)};
    const int64_t minY = std::min({a.y, b.y, c.y}), maxY = std::max({a.y, b.y, c.y});
    // Pixel centres lie on whole coordinates, so a triangle from y = 2.5 to 5 looks at rows 3 to
    // 5; the edge thresholds then decide whether row 5 counts.
    const int64_t y0 = std::max(clip.t, CeilDiv(minY, kSub)), y1 = std::min(clip.b - 1, FloorDiv(maxY, kSub));
    for (int64_t y = y0; y <= y1; ++y) {
        int64_t xl = clip.l, xr = clip.r - 1;
        const int64_t py = y * kSub;
        for (const TEdge& e : edges) {
            // A * px >= threshold - B * py - C with px = x * kSub.
            const int64_t rhs = e.threshold - e.B * py - e.C;
            // A positive A bounds x from below, a negative one turns the inequality and bounds it
            // from above, and a horizontal edge admits or empties the whole row. A left edge at x
            // = 2.5 going up two pixels has A = 512 and rhs = 512 * 640 = 327680; divided by 512 *
            // 256 and rounded up, that starts the span at column 3.
            if (e.A > 0)
                xl = std::max(xl, CeilDiv(rhs, e.A * kSub));
            else if (e.A < 0)
                xr = std::min(xr, FloorDiv(rhs, e.A * kSub));
            else if (rhs > 0)
                xr = xl - 1;
        }
        if (xl > xr) continue;
        const double ry = static_cast<double>(y) - plane.y0;
        // Coordinates are given relative to column 0 and each pixel works out its own from x. No
        // error adds up along the row, and a pixel gets the same texel wherever the clip begins,
        // so areas drawn separately fit together.
        const double ur = plane.u0 + plane.dudy * ry - plane.dudx * plane.x0;
        const double vr = plane.v0 + plane.dvdy * ry - plane.dvdx * plane.x0;
        uint8_t* p = target.pixels + y * target.pitch + xl * target.bytes;
        for (int64_t x = xl; x <= xr; ++x, p += target.bytes) {
            const double fx = static_cast<double>(x);
            target.Put(p, shade.At(ur + plane.dudx * fx, vr + plane.dvdx * fx));
        }
    }
}

// An axis-aligned rectangle whose texture coordinates vary along the axes
// only: rows of constant v. With point filtering and one texel per pixel the
// texels are copied in order.
struct TRectangleLayout {
    TPlane plane;
    int64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;  // the pixels drawn: x0 <= x < x1, y0 <= y < y1
    double ur = 0;                           // u at pixel column 0 of any row
    bool direct = false;                     // one texel per pixel along the rows, from column tx0 on
    int64_t tx0 = 0;
};

// The pixels of a rectangle whose corners lie on out.plane (as
// LayOutRectangle finds them), clipped, and whether its rows take one texel
// per pixel.
void PlaceRectangle(const TFixedVertex* v, const TShade& shade, const TClip& clip, TRectangleLayout& out) {
    // Works from the smallest and largest corner positions, so the corners may start anywhere and
    // run either way round.
    const int64_t lx = std::min({v[0].x, v[1].x, v[2].x, v[3].x}), rx = std::max({v[0].x, v[1].x, v[2].x, v[3].x});
    const int64_t ty = std::min({v[0].y, v[1].y, v[2].y, v[3].y}), by = std::max({v[0].y, v[1].y, v[2].y, v[3].y});
    const TPlane& plane = out.plane;
    // Pixel centres l <= x < r, t <= y < b (left and top edges included).
    out.x0 = std::max(clip.l, CeilDiv(lx, kSub));
    // Rounding up at both ends with an exclusive right side follows the triangles' edge rule: 10.0
    // to 20.0 covers columns 10 to 19, and 10.5 to 20.5 covers 11 to 20. Rectangles that touch
    // neither overlap nor leave a gap.
    out.x1 = std::min(clip.r, CeilDiv(rx, kSub));
    out.y0 = std::max(clip.t, CeilDiv(ty, kSub));
    out.y1 = std::min(clip.b, CeilDiv(by, kSub));
    // Returns with the remaining members not set, so callers must test for an empty area before
    // they read them.
    if (out.x0 >= out.x1 || out.y0 >= out.y1) return;
    out.ur = plane.u0 - plane.dudx * plane.x0;
    const TTexels* tex = shade.texture;
    // One texel per pixel along the row?
    out.tx0 = 0;
    out.direct = tex && !shade.linear && !shade.modulate;
    // The first and last texel must lie n - 1 apart, the step's drift must stay below one texel
    // over the row, and both ends must be inside the texture, so no wrapping is needed. A 64-pixel
    // row over 64 texels passes with columns 0 to 63; stretched to 128 pixels it ends at texel 63,
    // not 127, and is sampled instead.
    if (out.direct) {
        const int64_t n = out.x1 - out.x0;
        out.tx0 = FloorToInt((out.ur + plane.dudx * out.x0) * tex->width);
        const int64_t txn = FloorToInt((out.ur + plane.dudx * (out.x1 - 1)) * tex->width);
        const double step = plane.dudx * tex->width;
        out.direct = txn - out.tx0 == n - 1 && (n == 1 || std::fabs(step - 1.0) * (n - 1) < 1.0) && out.tx0 >= 0 &&
                     txn < tex->width;
    }
}

// False when the corners are no such rectangle (it is then drawn as triangles).
bool LayOutRectangle(const TFixedVertex* v, const TShade& shade, const TClip& clip, TRectangleLayout& out) {
    const int64_t lx = std::min({v[0].x, v[1].x, v[2].x, v[3].x}), rx = std::max({v[0].x, v[1].x, v[2].x, v[3].x});
    const int64_t ty = std::min({v[0].y, v[1].y, v[2].y, v[3].y}), by = std::max({v[0].y, v[1].y, v[2].y, v[3].y});
    for (int i = 0; i < 4; ++i)
        if ((v[i].x != lx && v[i].x != rx) || (v[i].y != ty && v[i].y != by)) return false;
    // Each corner once, in a cycle around the rectangle.
    for (int i = 0; i < 4; ++i) {
        const TFixedVertex& p = v[i];
        const TFixedVertex& q = v[(i + 1) % 4];
        // Neighbouring corners must differ in exactly one axis. This refuses repeated corners and
        // crossed quads, whose corners also all lie on the box but which cover another shape.
        if ((p.x != q.x) == (p.y != q.y)) return false;
    }
    TPlane& plane = out.plane;
    if (!plane.Make(v[0], v[1], v[2])) return false;
    // A u that changes down the screen or a v that changes across means a turned or skewed
    // texture, which rows of constant v cannot show.
    if (plane.dudy != 0 || plane.dvdx != 0) return false;
    // The second triangle must lie in the same plane.
    TPlane second;
    // Both planes pass through corner 0, so equal gradients make them one plane. The comparison is
    // exact on purpose of the result: a small rounding difference only sends the quad to the
    // triangle path, which draws it too.
    if (!second.Make(v[0], v[2], v[3]) || second.dudx != plane.dudx || second.dvdy != plane.dvdy ||
        second.dudy != 0 || second.dvdx != 0)
        return false;
    PlaceRectangle(v, shade, clip, out);
    return true;
}

// The texture row of pixel row y.
inline double RowV(const TPlane& plane, int64_t y) {
    return plane.v0 + plane.dvdy * (static_cast<double>(y) - plane.y0);
}

// The texel rows (floor(v x height), not yet wrapped or clamped) of the pixel
// rows y0 .. y1 - 1 of a rectangle. The last rectangle's are kept: a frame's
// quads mostly lie alike on their textures (the same rows of texture
// coordinates, top edge at the same fraction of a pixel, textures of one
// height), and the rows depend on nothing else, as y - plane.y0 is exact for
// snapped positions.
const int64_t* TexelRows(const TPlane& plane, int64_t y0, int64_t y1, int64_t height) {
    struct TKept {
        double v0 = 0, dvdy = 0, offset = 0;
        int64_t height = -1;
        std::vector<int64_t> rows;
    };
    // One cache per thread, so no lock is needed. The returned pointer holds until the next call
    // on the same thread and must be used or copied before that.
    thread_local TKept kept;
    const double offset = static_cast<double>(y0) - plane.y0;
    const size_t n = static_cast<size_t>(y1 - y0);
    // Comparing exactly means a reused list holds just what would be computed again. A longer kept
    // list also serves a shorter request, and the starting height of -1 matches no texture, so the
    // first call fills it.
    if (!(kept.v0 == plane.v0 && kept.dvdy == plane.dvdy && kept.offset == offset && kept.height == height) ||
        kept.rows.size() < n) {
        kept.v0 = plane.v0;
        kept.dvdy = plane.dvdy;
        kept.offset = offset;
        kept.height = height;
        kept.rows.resize(n);
        for (size_t k = 0; k < n; ++k)
            kept.rows[k] = FloorToInt((plane.v0 + plane.dvdy * (offset + static_cast<double>(k))) *
                                      static_cast<double>(height));
    }
    return kept.rows.data();
}

// The summary of a texture's 32-bit ARGB texels, worked out on first use
// after its pixels last changed. The caller holds the texture's mutex.
const TTexelSummary& SummaryOf(IDirectDrawSurface7& texture, const TTexels& texels) {
    // A reference to the surface's own slot: filling it below keeps the summary for later draws,
    // and a summary already there is returned without looking at a texel.
    std::shared_ptr<const TTexelSummary>& kept = TSurfaceAccess::TexelSummary(texture);
    if (kept) return *kept;
    auto summary = std::make_shared<TTexelSummary>();
    summary->width = texels.width;
    bool black = true, uniform = true;
    uint32_t first = 0;
    if (texels.width > 0 && texels.height > 0) std::memcpy(&first, texels.pixels, 4);
    for (int64_t y = 0; y < texels.height && black; ++y) {
        const uint8_t* row = texels.pixels + y * texels.pitch;
        for (int64_t x = 0; x < texels.width; ++x) {
            uint32_t t;
            std::memcpy(&t, row + 4 * x, 4);
            // The mask leaves out alpha, so just the colours decide about black. For black texels
            // the comparison with the whole first texel is one of alphas.
            if (t & 0x00FFFFFF) {
                black = false;  // coloured: looked at no further
                break;
            }
            uniform = uniform && t == first;
        }
    }
    // A coloured texture gets a summary as well, with little in it. It spares the next draw the
    // scan, and its address tells SampledTexels that the pixels are unchanged.
    summary->black = black;
    if (black) {
        summary->uniform = uniform;
        summary->alpha = static_cast<uint8_t>(first >> 24);
        if (!uniform) {
            summary->alphas.resize(static_cast<size_t>(texels.width * texels.height));
            // The bounds start inside out, so the first alpha that is not 0 sets all four. Right
            // and bottom lie one past the last such texel.
            int64_t left = texels.width, top = texels.height, right = 0, bottom = 0;
            for (int64_t y = 0; y < texels.height; ++y)
                for (int64_t x = 0; x < texels.width; ++x) {
                    // The fourth byte of a little-endian 0xAARRGGBB word is its alpha.
                    const uint8_t a = texels.pixels[y * texels.pitch + 4 * x + 3];
                    summary->alphas[static_cast<size_t>(y * texels.width + x)] = a;
                    if (a) {
                        left = std::min(left, x);
                        right = std::max(right, x + 1);
                        top = std::min(top, y);
                        bottom = std::max(bottom, y + 1);
                    }
                }
            if (left < right) {
                summary->left = left;
                summary->top = top;
                summary->right = right;
                summary->bottom = bottom;
            }
        }
    }
    kept = std::move(summary);
    return *kept;
}

// The texels of a rectangle that takes other than one texel per pixel
// (filtered, modulated or scaled), pixel by pixel: rows of x1 - x0 from row
// y0 on. The last few are kept: a picture drawn stretched into the same place
// frame after frame (a panel's backdrop, the small map, a portrait) takes the
// same texels again while the texture's pixels stay as they were, which the
// summary held by the entry tells (any change of them drops it).
struct TSampledRectangle {
    // Held as shared ownership, not just compared: while the entry lives, a later summary cannot
    // come to lie at the same address and be mistaken for this one.
    std::shared_ptr<const TTexelSummary> state;
    int64_t width = 0, height = 0;
    bool clampU = false, clampV = false, linear = false, modulate = false;
    uint32_t diffuse = 0;
    double ur = 0, dudx = 0, v0 = 0, dvdy = 0, planeY0 = 0;
    int64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    std::vector<uint32_t> texels;

    // Compares all that decides a texel's value or its place in the array, so the doubles must be
    // equal exactly. The texels themselves are the result and take no part.
    bool Matches(const TSampledRectangle& o) const {
        return state == o.state && width == o.width && height == o.height && clampU == o.clampU &&
               clampV == o.clampV && linear == o.linear && modulate == o.modulate && diffuse == o.diffuse &&
               ur == o.ur && dudx == o.dudx && v0 == o.v0 && dvdy == o.dvdy && planeY0 == o.planeY0 && x0 == o.x0 &&
               x1 == o.x1 && y0 == o.y0 && y1 == o.y1;
    }
};

constexpr size_t kKeptSampledRectangles = 16;
constexpr size_t kKeptSampledTexels = size_t{1} << 21;  // 8 MB of texels at most

const uint32_t* SampledTexels(const TRectangleLayout& layout, const TShade& shade) {
    struct TKept {
        // Bounded in number and in texels; the order tells which entry goes first when either
        // bound is reached.
        std::vector<TSampledRectangle> entries;  // the most recent first
        TSampledRectangle scratch;
    };
    // The pointer returned stays valid until the next call on this thread, which may drop the
    // entry or overwrite the scratch.
    thread_local TKept kept;
    const TPlane& plane = layout.plane;
    const TTexels& tex = *shade.texture;
    TSampledRectangle key;
    key.state = tex.state;
    key.width = tex.width;
    key.height = tex.height;
    key.clampU = tex.clampU;
    key.clampV = tex.clampV;
    key.linear = shade.linear;
    key.modulate = shade.modulate;
    // The diffuse colour matters only when modulating; set to 0 otherwise, so that a change of it
    // does not miss a usable entry.
    key.diffuse = shade.modulate ? shade.diffuse : 0;
    key.ur = layout.ur;
    key.dudx = plane.dudx;
    key.v0 = plane.v0;
    key.dvdy = plane.dvdy;
    key.planeY0 = plane.y0;
    key.x0 = layout.x0;
    key.x1 = layout.x1;
    key.y0 = layout.y0;
    key.y1 = layout.y1;
    const size_t n = static_cast<size_t>((layout.x1 - layout.x0) * (layout.y1 - layout.y0));
    // Without a state there is nothing to tell whether the pixels changed, so such texels go to
    // the scratch. Nor is a rectangle kept that takes over a quarter of the budget, 2^19 texels:
    // 1024 x 512 just fits, 1024 x 768 does not.
    const bool keep = key.state != nullptr && n <= kKeptSampledTexels / 4;
    if (keep)
        for (size_t i = 0; i < kept.entries.size(); ++i)
            if (kept.entries[i].Matches(key)) {
                // Moves the hit to the front and shifts the entries before it back by one, so
                // their order of use is kept.
                std::rotate(kept.entries.begin(), kept.entries.begin() + std::ptrdiff_t(i),
                            kept.entries.begin() + std::ptrdiff_t(i) + 1);
                return kept.entries.front().texels.data();
            }
    // A kept rectangle is filled straight into the key, whose vector is later moved into the list
    // without copying the texels.
    TSampledRectangle& out = keep ? key : kept.scratch;
    out.texels.resize(n);
    uint32_t* at = out.texels.data();
    for (int64_t y = layout.y0; y < layout.y1; ++y) {
        const double v = RowV(plane, y);
        for (int64_t x = layout.x0; x < layout.x1; ++x) *at++ = shade.At(layout.ur + plane.dudx * static_cast<double>(x), v);
    }
    if (!keep) return kept.scratch.texels.data();
    // Starts with the new rectangle's size and keeps older entries, newest first, while both
    // limits hold. The first that does not fit is dropped with all behind it, which leaves room
    // for the new one among at most 16.
    size_t total = n;
    size_t count = 0;
    while (count < kept.entries.size() && count + 1 < kKeptSampledRectangles &&
           total + kept.entries[count].texels.size() <= kKeptSampledTexels)
        total += kept.entries[count++].texels.size();
    kept.entries.resize(count);
    kept.entries.insert(kept.entries.begin(), std::move(key));
    return kept.entries.front().texels.data();
}

// Rows y0 .. y1 - 1 of width texels each, from texels (stride texels a row),
// put at column x0: blended in batches of rows where the target blends them.
void PutTexelRows(const TTarget& target, const uint32_t* texels, size_t stride, int64_t x0, int64_t y0, int64_t y1,
                  size_t width) {
    if ((target.is565 || target.is555) && target.blend && target.alphaFactors) {
        const TPixelLayout16 pixelLayout = target.is565 ? TPixelLayout16::R5G6B5 : TPixelLayout16::X1R5G5B5;
        // Bounds the array of row pointers on the stack; 100 rows are blended as 64 and then 36.
        constexpr size_t kBatch = 64;
        const uint8_t* batch[kBatch];
        const TPixelRowPath path = PixelRowPath();
        for (int64_t y = y0; y < y1;) {
            const int64_t top = y;
            size_t count = 0;
            for (; y < y1 && count < kBatch; ++y, ++count)
                batch[count] = reinterpret_cast<const uint8_t*>(texels + static_cast<size_t>(y - y0) * stride);
            BlendRows16(target.pixels + top * target.pitch + x0 * target.bytes, static_cast<ptrdiff_t>(target.pitch),
                        batch, count, width, pixelLayout, target.srcFactor, target.dstFactor, path);
        }
        return;
    }
    // Other formats, unblended draws and colour factors go through Put, which handles all of them
    // a pixel at a time.
    for (int64_t y = y0; y < y1; ++y) {
        uint8_t* p = target.pixels + y * target.pitch + x0 * target.bytes;
        const uint32_t* t = texels + static_cast<size_t>(y - y0) * stride;
        for (size_t x = 0; x < width; ++x, p += target.bytes) target.Put(p, t[x]);
    }
}

// The rectangle's pixels inside part (which lies inside clip); a
// rectangle that takes other than one texel per pixel samples its texels
// over the whole clip, so that a part of it takes the kept texels of the
// whole.
bool DrawRectangle(const TFixedVertex* v, const TShade& shade, const TTarget& target, const TClip& clip,
                   const TClip& part) {
    TRectangleLayout layout;
    // False means that nothing was drawn and the caller must use triangles; true also covers a
    // rectangle with no pixels in the clip.
    if (!LayOutRectangle(v, shade, clip, layout)) return false;
    if (layout.x0 >= layout.x1 || layout.y0 >= layout.y1) return true;
    const TTexels* texture = shade.texture;
    const bool partial = part.l > clip.l || part.t > clip.t || part.r < clip.r || part.b < clip.b;
    if (partial && texture && !layout.direct) {
        // The whole rectangle's texels, the part's rows and columns of them.
        const uint32_t* texels = SampledTexels(layout, shade);
        const int64_t n = layout.x1 - layout.x0;
        const int64_t x0 = std::max(layout.x0, part.l), x1 = std::min(layout.x1, part.r);
        const int64_t y0 = std::max(layout.y0, part.t), y1 = std::min(layout.y1, part.b);
        if (x0 >= x1 || y0 >= y1) return true;
        // The stride stays that of the whole rectangle. With the whole at (10, 20), 100 wide, and
        // the part starting at (30, 25), reading begins at 5 * 100 + 20 = 520.
        PutTexelRows(target, texels + (y0 - layout.y0) * n + (x0 - layout.x0), static_cast<size_t>(n), x0, y0, y1,
                     static_cast<size_t>(x1 - x0));
        return true;
    }
    if (partial) {
        // An untextured or one-texel-per-pixel rectangle does not use the sampled cache, so it is
        // simply placed again with the smaller clip, which also moves its first texel column.
        PlaceRectangle(v, shade, part, layout);
        if (layout.x0 >= layout.x1 || layout.y0 >= layout.y1) return true;
    }
    const int64_t x0 = layout.x0, x1 = layout.x1, y0 = layout.y0, y1 = layout.y1;
    const TPlane& plane = layout.plane;
    const double ur = layout.ur;
    const TTexels* tex = shade.texture;
    const bool direct = layout.direct;
    const int64_t tx0 = layout.tx0;
    // Rows blended by the row loops go in batches of consecutive rows.
    const bool blendRows = (target.is565 || target.is555) && target.blend && target.alphaFactors;
    const TPixelLayout16 pixelLayout = target.is565 ? TPixelLayout16::R5G6B5 : TPixelLayout16::X1R5G5B5;
    // Black texels blend from their alphas; a single one for the whole quad.
    const TTexelSummary* black =
        blendRows && direct && tex->argb8888 && tex->summary && tex->summary->black ? tex->summary : nullptr;
    // A black source adds 0 whatever its factor, so the destination factor and the alpha are all
    // the blender needs, and no texel row has to be found.
    if (black && black->uniform) {
        BlendUniformRows16(target.pixels + y0 * target.pitch + x0 * target.bytes, static_cast<ptrdiff_t>(target.pitch),
                           static_cast<size_t>(y1 - y0), static_cast<size_t>(x1 - x0), black->alpha, pixelLayout,
                           target.dstFactor, PixelRowPath());
        return true;
    }
    const int64_t* texelRows = direct ? TexelRows(plane, y0, y1, tex->height) : nullptr;
    if (blendRows && direct && tex->argb8888) {
        // Runs of rows inside the texture (or clamped to it) blend in batches
        // of their texel rows (or alpha rows); a row outside it wraps texel by
        // texel.
        constexpr size_t kBatch = 64;
        const uint8_t* batch[kBatch];
        // Both kinds of rows start at texel column tx0: one byte a texel in the packed alphas,
        // four in the surface's pixels, with the stride chosen to match.
        const uint8_t* const base = black ? black->alphas.data() + tx0 : tex->pixels + tx0 * 4;
        const int64_t stride = black ? black->width : tex->pitch, height = tex->height;
        const bool clampV = tex->clampV;
        const size_t n = static_cast<size_t>(x1 - x0);
        const TPixelRowPath path = PixelRowPath();
        for (int64_t y = y0; y < y1;) {
            const int64_t top = y;
            size_t count = 0;
            // A batch ends at 64 rows or before a texel row that would wrap. With a height of 64
            // and texel rows 62, 63, 64, 65, the first two form a batch, and the others are met by
            // the next rounds with count still 0.
            for (; y < y1 && count < kBatch; ++y, ++count) {
                int64_t ty = texelRows[y - y0];
                if (clampV)
                    ty = std::clamp<int64_t>(ty, 0, height - 1);
                else if (ty < 0 || ty >= height)
                    break;
                batch[count] = base + ty * stride;
            }
            uint8_t* at = target.pixels + top * target.pitch + x0 * target.bytes;
            // The row at y itself lies outside the texture, so At wraps it to the right texels. y
            // must be advanced here, since the batch loop stopped before doing so; otherwise the
            // outer loop would not end.
            if (count == 0) {
                for (int64_t x = x0; x < x1; ++x, at += target.bytes)
                    target.Put(at, tex->At(tx0 + (x - x0), texelRows[y - y0]));
                ++y;
            } else if (black) {
                BlendAlphaRows16(at, static_cast<ptrdiff_t>(target.pitch), batch, count, n, pixelLayout,
                                 target.dstFactor, path);
            } else {
                BlendRows16(at, static_cast<ptrdiff_t>(target.pitch), batch, count, n, pixelLayout, target.srcFactor,
                            target.dstFactor, path);
            }
        }
        return true;
    }
    if (tex && !direct) {
        const size_t n = static_cast<size_t>(x1 - x0);
        // Sampled texels are packed, so the stride equals the width drawn.
        PutTexelRows(target, SampledTexels(layout, shade), n, x0, y0, y1, n);
        return true;
    }
    for (int64_t y = y0; y < y1; ++y) {
        uint8_t* p = target.pixels + y * target.pitch + x0 * target.bytes;
        if (direct) {
            const int64_t tyRaw = texelRows[y - y0];
            // The row can be read straight through when its texel row is inside the texture or is
            // clamped to it; the columns are inside already, as direct requires.
            if (tex->argb8888 && (tex->clampV || (tyRaw >= 0 && tyRaw < tex->height))) {
                // The row's texels tx0 .. tx0 + n - 1 in order.
                const int64_t ty0 = std::clamp<int64_t>(tyRaw, 0, tex->height - 1);
                const uint8_t* t = tex->pixels + ty0 * tex->pitch + tx0 * 4;
                for (int64_t x = x0; x < x1; ++x, p += target.bytes, t += 4) {
                    uint32_t texel;
                    std::memcpy(&texel, t, 4);
                    target.Put(p, texel);
                }
            } else {
                for (int64_t x = x0; x < x1; ++x, p += target.bytes) target.Put(p, tex->At(tx0 + (x - x0), tyRaw));
            }
        } else {
            // Reached without a texture only, since textured rectangles have been dealt with
            // above; the shade then returns the diffuse colour for any coordinates.
            const double v0 = RowV(plane, y);
            for (int64_t x = x0; x < x1; ++x, p += target.bytes)
                target.Put(p, shade.At(ur + plane.dudx * static_cast<double>(x), v0));
        }
    }
    return true;
}

// How a texture's texels are read with the stage states st.
void ReadTexels(IDirectDrawSurface7& texture, const uint32_t* st, TTexels& texels) {
    // The caller holds the texture's mutex and has found the surface neither lost nor busy.
    texels.pixels = TSurfaceAccess::Pixels(texture);
    texels.width = texture.Width();
    texels.height = texture.Height();
    texels.pitch = texture.Pitch();
    texels.bytes = TSurfaceAccess::BytesPerPixel(texture);
    texels.format = texture.PixelFormat();
    // Four-byte surfaces of a FOURCC format are read as plain ARGB words too.
    texels.argb8888 =
        texels.bytes == 4 && (texels.format == PixelFormatARGB8888() || (texels.format.flags & DDPF_FOURCC) != 0);
    // An address mode other than clamp is drawn as wrapping.
    texels.clampU = st[D3DTSS_ADDRESSU] == D3DTADDRESS_CLAMP;
    texels.clampV = st[D3DTSS_ADDRESSV] == D3DTADDRESS_CLAMP;
}

// Whether a textured draw filters or modulates, with the stage states st and
// the shade's diffuse colour.
void SetTextureStages(const uint32_t* st, TShade& shade) {
    // Either filter set to linear makes the whole draw linear, whether the texture is enlarged or
    // reduced.
    shade.linear = st[D3DTSS_MAGFILTER] == D3DTFG_LINEAR || st[D3DTSS_MINFILTER] == D3DTFN_LINEAR;
    // Modulating by white changes nothing, as (c * 255 + 127) / 255 is c again, so it is left out;
    // that opens the faster row paths to such draws. The diffuse alpha is not looked at.
    shade.modulate = st[D3DTSS_COLOROP] == D3DTOP_MODULATE && (shade.diffuse & 0x00FFFFFF) != 0x00FFFFFF;
}

// The pixels a draw may touch: the viewport within the target.
TClip ViewportClip(const TD3DViewport& viewport, const IDirectDrawSurface7& target) {
    TClip clip;
    clip.l = viewport.x;
    clip.t = viewport.y;
    // The sum is made in 64 bits and cut to the surface, so no pixel beyond the target is reached
    // even by a viewport larger than it.
    clip.r = std::min<int64_t>(int64_t{viewport.x} + viewport.width, target.Width());
    clip.b = std::min<int64_t>(int64_t{viewport.y} + viewport.height, target.Height());
    return clip;
}

// The texture reading and the clip of a draw with the device's states.
TClip SetUpShade(IDirectDrawSurface7* texture, uint32_t diffuse, const uint32_t* st, const TD3DViewport& viewport,
                 const IDirectDrawSurface7& target, TTexels& texels, TShade& shade) {
    shade.diffuse = diffuse;
    if (texture) {
        ReadTexels(*texture, st, texels);
        // The shade points to the caller's texels, which therefore must outlive it.
        shade.texture = &texels;
        SetTextureStages(st, shade);
    }
    return ViewportClip(viewport, target);
}

}  // namespace

bool IDirect3DDevice7::MapQuadTexels(const TD3DTLVertex* corners, TQuadTexels& out) const {
    // Three outcomes: false when the quad cannot be given as plain rows and columns of texels,
    // true without mapped set when it draws nothing, and true with mapped set when out is filled
    // in.
    out.Clear();
    if (!corners || !target_) return false;
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(corners[i].sx) || !std::isfinite(corners[i].sy) || !std::isfinite(corners[i].tu) ||
            !std::isfinite(corners[i].tv))
            return false;
    const uint32_t srcFactor = renderStates_[D3DRENDERSTATE_SRCBLEND];
    const uint32_t dstFactor = renderStates_[D3DRENDERSTATE_DESTBLEND];
    const DDSurfacePtr& texture = textures_[0];
    // Only a textured blend with factors of the source alpha can be mapped. A texture that is the
    // target itself is refused before its mutex is taken.
    if (!texture || texture == target_ || renderStates_[D3DRENDERSTATE_ALPHABLENDENABLE] == 0 ||
        !SupportedFactor(srcFactor) || !SupportedFactor(dstFactor) || srcFactor == D3DBLEND_SRCCOLOR ||
        srcFactor == D3DBLEND_INVSRCCOLOR || dstFactor == D3DBLEND_SRCCOLOR || dstFactor == D3DBLEND_INVSRCCOLOR)
        return false;
    const TDDPixelFormat targetFormat = target_->PixelFormat();
    if (TSurfaceAccess::BytesPerPixel(*target_) != 2 ||
        (targetFormat != PixelFormat565() && targetFormat != PixelFormat555()))
        return false;
    std::lock_guard<std::mutex> lock(TSurfaceAccess::Mutex(*texture));
    if (TSurfaceAccess::Lost(*texture) || TSurfaceAccess::Busy(*texture)) return false;
    TTexels texels;
    TShade shade;
    const TClip clip =
        SetUpShade(texture.get(), corners[0].color, stageStates_[0].data(), viewport_, *target_, texels, shade);
    // Scaling is allowed, since each pixel still takes one texel unchanged; filtered or modulated
    // pixels match no stored texel.
    if (!texels.argb8888 || shade.linear || shade.modulate || texels.width <= 0 || texels.height <= 0) return false;
    TFixedVertex fixed[4];
    for (int i = 0; i < 4; ++i) fixed[i] = Snap(corners[i]);
    const int64_t area = (fixed[1].x - fixed[0].x) * (fixed[2].y - fixed[0].y) -
                         (fixed[1].y - fixed[0].y) * (fixed[2].x - fixed[0].x);
    const uint32_t cull = renderStates_[D3DRENDERSTATE_CULLMODE];
    // A culled quad is answered with false, unlike one that falls outside the clip.
    if ((cull == D3DCULL_CCW && area < 0) || (cull == D3DCULL_CW && area > 0)) return false;
    TRectangleLayout layout;
    if (clip.l >= clip.r || clip.t >= clip.b) return true;  // nothing drawn
    if (!LayOutRectangle(fixed, shade, clip, layout)) return false;
    if (layout.x0 >= layout.x1 || layout.y0 >= layout.y1) return true;
    out.left = layout.x0;
    out.top = layout.y0;
    out.right = layout.x1;
    out.bottom = layout.y1;
    auto wrap = [](int64_t i, int64_t size, bool clamp) {
        if (i >= 0 && i < size) return i;  // inside: no division
        return clamp ? std::clamp<int64_t>(i, 0, size - 1) : ((i % size) + size) % size;
    };
    out.columns.resize(static_cast<size_t>(layout.x1 - layout.x0));
    // Gives the texel column of each pixel column, already wrapped or clamped: a quad at x = 0 of
    // 128 pixels over 64 texels gets 0, 0, 1, 1, 2 and so on. Direct rows are known to lie inside
    // and need no wrapping.
    for (int64_t x = layout.x0; x < layout.x1; ++x)
        out.columns[static_cast<size_t>(x - layout.x0)] = static_cast<int32_t>(
            layout.direct ? layout.tx0 + (x - layout.x0)
                          : wrap(FloorToInt((layout.ur + layout.plane.dudx * static_cast<double>(x)) * texels.width),
                                 texels.width, texels.clampU));
    out.rows.resize(static_cast<size_t>(layout.y1 - layout.y0));
    // Points into the thread's cache, so the rows are copied into out before another call can
    // replace them.
    const int64_t* rows = TexelRows(layout.plane, layout.y0, layout.y1, texels.height);
    for (size_t k = 0; k < out.rows.size(); ++k)
        out.rows[k] = static_cast<int32_t>(wrap(rows[k], texels.height, texels.clampV));
    // Points into the texture's own pixels. Ownership is not passed on and the lock ends with this
    // method, so the pointer is of use only while the surface and its pixels stay in place.
    out.texels = texels.pixels;
    out.pitch = texels.pitch;
    out.srcFactor = srcFactor;
    out.dstFactor = dstFactor;
    out.layout = targetFormat == PixelFormat565() ? TPixelLayout16::R5G6B5 : TPixelLayout16::X1R5G5B5;
    out.mapped = true;
    return true;
}

RECT PrimitiveBounds(const TPrimitiveState& state, const IDirectDrawSurface7& target, const TD3DTLVertex* vertices,
                     uint32_t vertexCount) {
    const TClip clip = ViewportClip(state.viewport, target);
    if (vertexCount == 0 || clip.l >= clip.r || clip.t >= clip.b) return RECT{0, 0, 0, 0};
    int64_t l = INT64_MAX, t = INT64_MAX, r = INT64_MIN, b = INT64_MIN;
    for (uint32_t i = 0; i < vertexCount; ++i) {
        const TFixedVertex f = Snap(vertices[i]);
        l = std::min(l, f.x);
        t = std::min(t, f.y);
        r = std::max(r, f.x);
        b = std::max(b, f.y);
    }
    // Pixel centres inside the vertices' box.
    const int64_t x0 = std::max(clip.l, CeilDiv(l, kSub)), x1 = std::min(clip.r, FloorDiv(r, kSub) + 1);
    const int64_t y0 = std::max(clip.t, CeilDiv(t, kSub)), y1 = std::min(clip.b, FloorDiv(b, kSub) + 1);
    if (x0 >= x1 || y0 >= y1) return RECT{0, 0, 0, 0};
    return RECT{int32_t(x0), int32_t(y0), int32_t(x1), int32_t(y1)};
}

HRESULT RasterisePrimitive(const TPrimitiveState& state, IDirectDrawSurface7& targetSurface, uint32_t primitiveType,
                           const TD3DTLVertex* vertices, uint32_t vertexCount, const RECT* extraClip) {
    const bool blend = state.blend;
    const uint32_t srcFactor = state.srcFactor, dstFactor = state.dstFactor;
    DDSurfacePtr texture = state.texture;
    // A surface cannot be read as texture while it is drawn to, and its mutex cannot be locked
    // twice by one thread. Such a draw goes on untextured.
    if (texture.get() == &targetSurface) texture.reset();
    std::unique_lock<std::mutex> lockTarget(TSurfaceAccess::Mutex(targetSurface), std::defer_lock);
    std::unique_lock<std::mutex> lockTexture;
    if (texture) {
        lockTexture = std::unique_lock<std::mutex>(TSurfaceAccess::Mutex(*texture), std::defer_lock);
        // Takes both mutexes without a deadlock, even if another thread draws with the two
        // surfaces in opposite roles.
        std::lock(lockTarget, lockTexture);
    } else {
        lockTarget.lock();
    }
    if (TSurfaceAccess::Lost(targetSurface)) return DDERR_SURFACELOST;
    if (TSurfaceAccess::Busy(targetSurface)) return DDERR_SURFACEBUSY;
    // A texture that cannot be read leaves the primitive drawn in its diffuse colour and is no
    // failure. The state still owns the surface, so the mutex held in lockTexture stays valid.
    if (texture && (TSurfaceAccess::Lost(*texture) || TSurfaceAccess::Busy(*texture))) texture.reset();
    {
        RECT area = PrimitiveBounds(state, targetSurface, vertices, vertexCount);
        if (extraClip) {
            area.left = std::max(area.left, extraClip->left);
            area.top = std::max(area.top, extraClip->top);
            area.right = std::min(area.right, extraClip->right);
            area.bottom = std::min(area.bottom, extraClip->bottom);
        }
        // Reported before any pixel is written and under the target's lock, cut to the extra clip.
        // Culled primitives are reported as well, since their winding is judged later.
        TSurfaceAccess::PixelsChanged(targetSurface, &area);
    }

    TTarget target;
    target.pixels = TSurfaceAccess::Pixels(targetSurface);
    target.pitch = targetSurface.Pitch();
    target.bytes = TSurfaceAccess::BytesPerPixel(targetSurface);
    target.format = targetSurface.PixelFormat();
    target.is565 = target.bytes == 2 && target.format == PixelFormat565();
    target.is555 = target.bytes == 2 && target.format == PixelFormat555();
    target.blend = blend;
    target.srcFactor = srcFactor;
    target.dstFactor = dstFactor;
    target.alphaFactors = srcFactor != D3DBLEND_SRCCOLOR && srcFactor != D3DBLEND_INVSRCCOLOR &&
                          dstFactor != D3DBLEND_SRCCOLOR && dstFactor != D3DBLEND_INVSRCCOLOR;

    TTexels texels;
    TShade shade;
    // The clip without extraClip is kept apart: DrawRectangle samples a stretched rectangle over
    // all of it, so that drawing it area by area finds the same cache entry each time. Vertex 0 is
    // read here, so there must be at least one vertex.
    const TClip whole =
        SetUpShade(texture.get(), vertices[0].color, state.stage.data(), state.viewport, targetSurface, texels, shade);
    TClip clip = whole;
    if (extraClip) {
        clip.l = std::max<int64_t>(clip.l, extraClip->left);
        clip.t = std::max<int64_t>(clip.t, extraClip->top);
        clip.r = std::min<int64_t>(clip.r, extraClip->right);
        clip.b = std::min<int64_t>(clip.b, extraClip->bottom);
    }
    if (clip.l >= clip.r || clip.t >= clip.b) return D3D_OK;

    // A quad's corners on the stack.
    TFixedVertex few[4];
    std::vector<TFixedVertex> many;
    TFixedVertex* fixed = few;
    // Only a primitive of more than four vertices needs memory from the heap.
    if (vertexCount > std::size(few)) {
        many.resize(vertexCount);
        fixed = many.data();
    }
    for (uint32_t i = 0; i < vertexCount; ++i) fixed[i] = Snap(vertices[i]);

    const uint32_t cull = state.cull;
    // Quads blended by the row loops read a texture's summary.
    if (texture && texels.argb8888 && (target.is565 || target.is555) && blend && target.alphaFactors)
        texels.summary = &SummaryOf(*texture, texels);
    // Stretched rectangles keep their texels by it.
    if (texture && texels.argb8888 && (shade.linear || shade.modulate)) {
        // Called for its effect of filling the surface's slot; the shared pointer is then copied,
        // as cache entries must hold it beyond this draw. Other textures leave state null, and
        // SampledTexels does not keep their texels.
        SummaryOf(*texture, texels);
        texels.state = TSurfaceAccess::TexelSummary(*texture);
    }
    if (primitiveType == D3DPT_TRIANGLEFAN && vertexCount == 4) {
        const int64_t area = (fixed[1].x - fixed[0].x) * (fixed[2].y - fixed[0].y) -
                             (fixed[1].y - fixed[0].y) * (fixed[2].x - fixed[0].x);
        // The area is positive for corners that run clockwise on the screen, where y points down.
        // A fan whose first triangle is culled still goes on to the triangles below, where each is
        // judged by itself.
        const bool culled = (cull == D3DCULL_CCW && area < 0) || (cull == D3DCULL_CW && area > 0);
        if (!culled && DrawRectangle(fixed, shade, target, whole, clip)) return D3D_OK;
    }
    auto triangle = [&](TFixedVertex a, TFixedVertex b, TFixedVertex c) {
        const int64_t area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        if (area == 0) return;
        if ((cull == D3DCULL_CCW && area < 0) || (cull == D3DCULL_CW && area > 0)) return;
        // DrawTriangle needs a clockwise order; swapping two corners turns the winding and leaves
        // the covered area and the texture plane the same.
        if (area < 0) std::swap(b, c);
        TPlane plane;
        if (!plane.Make(a, b, c)) return;
        DrawTriangle(a, b, c, plane, shade, target, clip);
    };
    if (primitiveType == D3DPT_TRIANGLEFAN) {
        // Each triangle shares corner 0: four vertices give (0, 1, 2) and (0, 2, 3).
        for (uint32_t i = 1; i + 1 < vertexCount; ++i) triangle(fixed[0], fixed[i], fixed[i + 1]);
    } else {
        for (uint32_t i = 0; i + 2 < vertexCount; i += 3) triangle(fixed[i], fixed[i + 1], fixed[i + 2]);
    }
    return D3D_OK;
}

TPrimitiveState IDirect3DDevice7::DrawState(const DDSurfacePtr& texture) const {
    // A copy of all that drawing depends on, so a recorded draw is not affected by states set
    // afterwards. The texture is passed in because DrawQuads names one per quad and hands over
    // null here.
    TPrimitiveState state;
    state.texture = texture;
    state.blend = renderStates_[D3DRENDERSTATE_ALPHABLENDENABLE] != 0;
    state.srcFactor = renderStates_[D3DRENDERSTATE_SRCBLEND];
    state.dstFactor = renderStates_[D3DRENDERSTATE_DESTBLEND];
    state.cull = renderStates_[D3DRENDERSTATE_CULLMODE];
    state.stage = stageStates_[0];
    state.viewport = viewport_;
    return state;
}

HRESULT IDirect3DDevice7::DrawPrimitive(uint32_t primitiveType, uint32_t vertexFormat, const TD3DTLVertex* vertices,
                                        uint32_t vertexCount, uint32_t) {
    if (!inScene_) return D3DERR_SCENE_NOT_IN_SCENE;
    if (vertexFormat != D3DFVF_TLVERTEX) return D3DERR_INVALIDVERTEXTYPE;
    if (primitiveType != D3DPT_TRIANGLEFAN && primitiveType != D3DPT_TRIANGLELIST) return D3DERR_INVALIDPRIMITIVETYPE;
    if (!vertices || vertexCount < 3) return DDERR_INVALIDPARAMS;
    if (primitiveType == D3DPT_TRIANGLELIST && vertexCount % 3 != 0) return DDERR_INVALIDPARAMS;
    // Infinite or NaN values must stop here, before Snap turns positions into integers. Depth and
    // the colours are not tested; the rasteriser uses no depth.
    for (uint32_t i = 0; i < vertexCount; ++i)
        if (!std::isfinite(vertices[i].sx) || !std::isfinite(vertices[i].sy) || !std::isfinite(vertices[i].tu) ||
            !std::isfinite(vertices[i].tv))
            return DDERR_INVALIDPARAMS;

    const bool blend = renderStates_[D3DRENDERSTATE_ALPHABLENDENABLE] != 0;
    const uint32_t srcFactor = renderStates_[D3DRENDERSTATE_SRCBLEND], dstFactor = renderStates_[D3DRENDERSTATE_DESTBLEND];
    // The factors matter only when blending, so unsupported ones are accepted with it off. Let
    // through with it on, they would be taken for the inverse source alpha.
    if (blend && (!SupportedFactor(srcFactor) || !SupportedFactor(dstFactor))) return D3DERR_UNSUPPORTEDFACTORVALUE;
    return Draw(DrawState(textures_[0]), primitiveType, vertices, vertexCount);
}

HRESULT IDirect3DDevice7::Draw(TPrimitiveState state, uint32_t primitiveType, const TD3DTLVertex* vertices,
                               uint32_t vertexCount) {
    // Counts recorded draws as well as those rasterised at once, whatever their result.
    ++drawCalls_;
    if (target_->kept_ && target_->kept_->Recording())
        return target_->kept_->Primitive(state, state.texture.get(), primitiveType, vertices, vertexCount);
    // A frame still put off is drawn before it is read.
    IDirectDrawSurface7* texture = state.texture.get();
    // The target is left out of this test, as RasterisePrimitive does not read it as a texture
    // anyway.
    if (texture && texture != target_.get() && texture->kept_ && texture->kept_->Recording())
        texture->kept_->DrawPutOff();
    target_->BeforePixelsChange();
    return RasterisePrimitive(state, *target_, primitiveType, vertices, vertexCount, nullptr);
}

// ---- quads drawn together -------------------------------------------------------------------

namespace {

// A texture of a DrawQuads call, read once for all its quads: whether its
// texels are black 32-bit ones, with their summary (kept alive here, so that
// its alphas stay readable after the texture's lock is given back).
struct TBatchTexture {
    // Serves only to recognise the surface within one call and owns nothing; the list is emptied
    // at the start and end of RasteriseQuads.
    IDirectDrawSurface7* surface = nullptr;
    bool black = false;
    // Laying out a quad uses the sizes in here; the pixel pointer is not to be followed once the
    // lock is given back.
    TTexels texels;
    std::shared_ptr<const TTexelSummary> summary;
};

// A quad of black texels blended through the row loops: the pixels
// x0 <= x < x1, y0 <= y < y1 (none when empty), row k from the alphas at
// alphas + k * stride, or one alpha throughout (alphas null).
struct TBlackQuad {
    int64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    const uint8_t* alphas = nullptr;
    int64_t stride = 0;
    uint8_t alpha = 0;
};

// The last quad a DrawQuads call laid out. A quad whose snapped corners are
// these moved alike, with the same texture coordinates, lies on the same
// plane: the plane is made from the corners' differences, which stay exactly
// the same.
struct TLastShape {
    bool valid = false;
    TFixedVertex corners[4];
    bool rectangle = false;  // LayOutRectangle took it
    TPlane plane;
};

// The last texel rows a DrawQuads call looked at (those of TexelRows for the
// plane's rows from offset on, n of them in a texture of that height):
// whether they follow one another inside the texture, from first on.
struct TLastRows {
    bool valid = false;
    double v0 = 0, dvdy = 0, offset = 0;
    int64_t height = 0, n = 0;
    bool inOrder = false;
    int64_t first = 0;
};

// What one DrawQuads call works with, kept between calls for its memory.
struct TQuadBatch {
    TLastShape shape;
    TLastRows rows;
    std::vector<TBatchTexture> textures;
    std::vector<TBlackQuad> quads;
    std::vector<const uint8_t*> alphaRows;
};

// Kept per thread, so calls on different threads do not meet; two calls must not be nested on one
// thread, as they would share the lists.
TQuadBatch& Batch() {
    thread_local TQuadBatch batch;
    return batch;
}

const TBatchTexture& BatchTexture(TQuadBatch& batch, IDirectDrawSurface7* surface, const uint32_t* st) {
    // The reference returned lasts until the next call, since adding a texture may move the whole
    // list.
    for (const TBatchTexture& t : batch.textures)
        if (t.surface == surface) return t;
    TBatchTexture& t = batch.textures.emplace_back();
    t.surface = surface;
    std::lock_guard<std::mutex> lock(TSurfaceAccess::Mutex(*surface));
    // An unreadable texture stays in the list with black unset, so its quads take the general path
    // and the check is not repeated for each of them.
    if (TSurfaceAccess::Lost(*surface) || TSurfaceAccess::Busy(*surface)) return t;
    ReadTexels(*surface, st, t.texels);
    if (!t.texels.argb8888 || t.texels.width <= 0 || t.texels.height <= 0) return t;
    SummaryOf(*surface, t.texels);
    t.summary = TSurfaceAccess::TexelSummary(*surface);
    t.black = t.summary && t.summary->black;
    return t;
}

// The pixels a four-corner fan of black texels blends, as DrawPrimitive's
// row loops blend them; false when it would be drawn otherwise.
bool LayOutBlackQuad(TQuadBatch& batch, const TD3DQuad& quad, const TBatchTexture& texture, const uint32_t* st,
                     uint32_t cull, const TClip& clip, bool clearKeeps, TBlackQuad& out) {
    // True with an empty out means there is nothing to blend (culled or clipped away); false sends
    // the quad to RasterisePrimitive. out is emptied first so that each early return leaves it
    // well defined.
    out = TBlackQuad{};
    if (!texture.black) return false;
    const TD3DTLVertex* corners = quad.corners;
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(corners[i].sx) || !std::isfinite(corners[i].sy) || !std::isfinite(corners[i].tu) ||
            !std::isfinite(corners[i].tv))
            return false;
    TShade shade;
    shade.texture = &texture.texels;
    shade.diffuse = corners[0].color;
    SetTextureStages(st, shade);
    if (shade.linear || shade.modulate) return false;
    if (clip.l >= clip.r || clip.t >= clip.b) return true;
    TFixedVertex fixed[4];
    for (int i = 0; i < 4; ++i) fixed[i] = Snap(corners[i]);
    const int64_t area = (fixed[1].x - fixed[0].x) * (fixed[2].y - fixed[0].y) -
                         (fixed[1].y - fixed[0].y) * (fixed[2].x - fixed[0].x);
    if ((cull == D3DCULL_CCW && area < 0) || (cull == D3DCULL_CW && area > 0)) return true;  // culled
    TRectangleLayout layout;
    TLastShape& shape = batch.shape;
    bool moved = shape.valid;
    for (int i = 0; i < 4 && moved; ++i) {
        const TFixedVertex &p = fixed[i], &q = shape.corners[i];
        // Positions are compared as whole 1/256 units, so equality is exact. In a row of 32-pixel
        // tiles each corner is 8192 units further right than before, and the layout of the first
        // tile serves the rest.
        moved = p.u == q.u && p.v == q.v && p.x - q.x == fixed[0].x - shape.corners[0].x &&
                p.y - q.y == fixed[0].y - shape.corners[0].y;
    }
    if (moved) {
        if (!shape.rectangle) return false;
        layout.plane = shape.plane;
        // Only the plane's origin moves; its gradients and the texture coordinates at corner 0 are
        // those of the earlier quad.
        layout.plane.x0 = fixed[0].fx;
        layout.plane.y0 = fixed[0].fy;
        PlaceRectangle(fixed, shade, clip, layout);
    } else {
        // Shapes that are no rectangle are remembered too, so that a like quad following is turned
        // down at once.
        shape.valid = true;
        std::copy(std::begin(fixed), std::end(fixed), shape.corners);
        shape.rectangle = LayOutRectangle(fixed, shade, clip, layout);
        if (!shape.rectangle) return false;
        shape.plane = layout.plane;
    }
    if (layout.x0 >= layout.x1 || layout.y0 >= layout.y1) return true;
    if (!layout.direct) return false;
    // Texel rows one after another inside the texture.
    const TTexels& tex = texture.texels;
    const int64_t n = layout.y1 - layout.y0;
    const double offset = static_cast<double>(layout.y0) - layout.plane.y0;
    TLastRows& last = batch.rows;
    if (!(last.valid && last.v0 == layout.plane.v0 && last.dvdy == layout.plane.dvdy && last.offset == offset &&
          last.height == tex.height && last.n == n)) {
        const int64_t* rows = TexelRows(layout.plane, layout.y0, layout.y1, tex.height);
        last = TLastRows{true, layout.plane.v0, layout.plane.dvdy, offset, tex.height, n, true, rows[0]};
        // The whole run must fit: first row 32 with 32 rows in a height of 64 does, first row 40
        // would end at 72 and does not. The loop then makes sure that no row is skipped or
        // repeated.
        last.inOrder = last.first >= 0 && last.first + n <= tex.height;
        for (int64_t k = 1; k < n && last.inOrder; ++k) last.inOrder = rows[k] == last.first + k;
    }
    if (!last.inOrder) return false;
    out.x0 = layout.x0;
    out.x1 = layout.x1;
    out.y0 = layout.y0;
    out.y1 = layout.y1;
    const TTexelSummary& summary = *texture.summary;
    if (summary.uniform) {
        out.alpha = summary.alpha;
        return true;
    }
    int64_t tx = layout.tx0, ty = last.first;
    if (clearKeeps) {
        // Texels of alpha 0 leave their pixels: only those of the others'
        // rectangle are blended.
        const int64_t cutLeft = std::max<int64_t>(summary.left - tx, 0);
        const int64_t cutTop = std::max<int64_t>(summary.top - ty, 0);
        // The far sides are cut before x0 and y0 move, because they are measured from the old
        // ones. With x0 = 100, x1 = 132, tx = 0 and alphas in columns 8 to 19 (right = 20), x1
        // becomes 120, x0 becomes 108 and tx becomes 8.
        out.x1 = std::min(out.x1, out.x0 + summary.right - tx);
        out.y1 = std::min(out.y1, out.y0 + summary.bottom - ty);
        out.x0 += cutLeft;
        out.y0 += cutTop;
        tx += cutLeft;
        ty += cutTop;
        if (out.x0 >= out.x1 || out.y0 >= out.y1) return true;
    }
    out.stride = summary.width;
    // Points into the summary that the batch's texture entry keeps alive, so it must be used
    // before the list of textures is cleared.
    out.alphas = summary.alphas.data() + ty * summary.width + tx;
    return true;
}

// The black quads, one after another.
void BlendBlackQuads(TQuadBatch& batch, uint8_t* pixels, int64_t pitch, TPixelLayout16 layout, uint32_t dstFactor) {
    const TPixelRowPath path = PixelRowPath();
    for (const TBlackQuad& q : batch.quads) {
        if (q.x0 >= q.x1 || q.y0 >= q.y1) continue;
        const size_t rows = static_cast<size_t>(q.y1 - q.y0), n = static_cast<size_t>(q.x1 - q.x0);
        // Two bytes a pixel, as quads are gathered for 16-bit targets only.
        uint8_t* at = pixels + q.y0 * pitch + q.x0 * 2;
        // No alphas means that one alpha holds for the whole quad.
        if (!q.alphas) {
            BlendUniformRows16(at, static_cast<ptrdiff_t>(pitch), rows, n, q.alpha, layout, dstFactor, path);
            continue;
        }
        batch.alphaRows.resize(rows);
        for (size_t k = 0; k < rows; ++k) batch.alphaRows[k] = q.alphas + int64_t(k) * q.stride;
        BlendAlphaRows16(at, static_cast<ptrdiff_t>(pitch), batch.alphaRows.data(), rows, n, layout, dstFactor, path);
    }
}

}  // namespace

HRESULT RasteriseQuads(const TPrimitiveState& state, IDirectDrawSurface7& target, const TD3DQuad* quads,
                       size_t count, const RECT* extraClip, uint32_t* drawn) {
    const bool blend = state.blend;
    const uint32_t srcFactor = state.srcFactor, dstFactor = state.dstFactor;
    const TDDPixelFormat format = target.PixelFormat();
    const bool is565 = format == PixelFormat565(), is555 = format == PixelFormat555();
    // The row loops blend black texels into 16-bit targets with factors of
    // the source alpha.
    const bool blackRows = blend && TSurfaceAccess::BytesPerPixel(target) == 2 && (is565 || is555) &&
                      srcFactor != D3DBLEND_SRCCOLOR && srcFactor != D3DBLEND_INVSRCCOLOR &&
                      dstFactor != D3DBLEND_SRCCOLOR && dstFactor != D3DBLEND_INVSRCCOLOR;
    // Black texels of alpha 0 leave 5-6-5 pixels as they are (5-5-5 ones
    // lose their top bit).
    const bool clearKeeps = is565 && (dstFactor == D3DBLEND_ONE || dstFactor == D3DBLEND_INVSRCALPHA);
    const uint32_t* st = state.stage.data();
    TClip clip = ViewportClip(state.viewport, target);
    if (extraClip) {
        clip.l = std::max<int64_t>(clip.l, extraClip->left);
        clip.t = std::max<int64_t>(clip.t, extraClip->top);
        clip.r = std::min<int64_t>(clip.r, extraClip->right);
        clip.b = std::min<int64_t>(clip.b, extraClip->bottom);
    }
    const uint32_t cull = state.cull;

    TQuadBatch& batch = Batch();
    // The batch outlives the call, so anything left from an earlier one is dropped here: the
    // surfaces behind it may be gone or changed.
    batch.textures.clear();
    batch.quads.clear();
    batch.shape.valid = false;
    batch.rows.valid = false;
    HRESULT result = D3D_OK;
    // Keeps the first failure; the remaining quads are drawn all the same.
    auto note = [&result](HRESULT hr) {
        if (result == D3D_OK) result = hr;
    };
    // The black quads gathered so far, blended before any other is drawn.
    auto blendGathered = [&] {
        if (batch.quads.empty()) return;
        // Locked for one flush at a time and given back before another quad is drawn, because
        // RasterisePrimitive takes the same mutex, which cannot be locked twice.
        std::lock_guard<std::mutex> lock(TSurfaceAccess::Mutex(target));
        if (TSurfaceAccess::Lost(target)) {
            note(DDERR_SURFACELOST);
        } else if (TSurfaceAccess::Busy(target)) {
            note(DDERR_SURFACEBUSY);
        } else {
            // Counts culled and clipped quads too, as single draws are counted.
            if (drawn) *drawn += static_cast<uint32_t>(batch.quads.size());
            RECT area{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
            for (const TBlackQuad& q : batch.quads) {
                if (q.x0 >= q.x1 || q.y0 >= q.y1) continue;
                area.left = std::min<int32_t>(area.left, int32_t(q.x0));
                area.top = std::min<int32_t>(area.top, int32_t(q.y0));
                area.right = std::max<int32_t>(area.right, int32_t(q.x1));
                area.bottom = std::max<int32_t>(area.bottom, int32_t(q.y1));
            }
            // When all gathered quads are empty the bounds are still inside out and are replaced
            // by an empty area.
            if (area.left >= area.right) area = RECT{0, 0, 0, 0};
            TSurfaceAccess::PixelsChanged(target, &area);
            BlendBlackQuads(batch, TSurfaceAccess::Pixels(target), target.Pitch(),
                            is565 ? TPixelLayout16::R5G6B5 : TPixelLayout16::X1R5G5B5, dstFactor);
        }
        // Emptied after a failure as well, so that quads that could not be blended are not tried
        // again later.
        batch.quads.clear();
    };
    for (size_t i = 0; i < count; ++i) {
        const TD3DQuad& quad = quads[i];
        if (blackRows && quad.texture && quad.texture != &target) {
            const TBatchTexture& texture = BatchTexture(batch, quad.texture, st);
            // The quad is laid out in its place in the list and taken off again if it needs the
            // general path.
            if (LayOutBlackQuad(batch, quad, texture, st, cull, clip, clearKeeps, batch.quads.emplace_back())) continue;
            batch.quads.pop_back();
        }
        // Must come before the other quad is drawn: blending depends on what is already there, so
        // an earlier quad may not come after a later one.
        blendGathered();
        // Any other quad as DrawPrimitive draws it with its texture bound.
        bool finite = true;
        for (const TD3DTLVertex& c : quad.corners)
            finite = finite && std::isfinite(c.sx) && std::isfinite(c.sy) && std::isfinite(c.tu) && std::isfinite(c.tv);
        if (!finite) {
            note(DDERR_INVALIDPARAMS);
            continue;
        }
        TPrimitiveState one = state;
        // The state needs shared ownership; a surface that no shared pointer owns gives null, and
        // the quad is drawn untextured.
        one.texture = quad.texture ? quad.texture->weak_from_this().lock() : nullptr;
        if (drawn) ++*drawn;
        note(RasterisePrimitive(one, target, D3DPT_TRIANGLEFAN, quad.corners, 4, extraClip));
    }
    // Quads gathered after the last general one are still waiting here.
    blendGathered();
    // Lets go of the summaries, which would otherwise be held until this thread's next call.
    batch.textures.clear();
    return result;
}

namespace {
// DrawQuads calls of so many quads are recorded as one.
constexpr size_t kQuadLayer = 32;
}  // namespace

HRESULT IDirect3DDevice7::DrawQuads(const TD3DQuad* quads, size_t count) {
    if (!inScene_) return D3DERR_SCENE_NOT_IN_SCENE;
    // Tested before the pointer, so an empty list may come with null.
    if (count == 0) return D3D_OK;
    if (!quads) return DDERR_INVALIDPARAMS;
    const bool blend = renderStates_[D3DRENDERSTATE_ALPHABLENDENABLE] != 0;
    const uint32_t srcFactor = renderStates_[D3DRENDERSTATE_SRCBLEND], dstFactor = renderStates_[D3DRENDERSTATE_DESTBLEND];
    if (blend && (!SupportedFactor(srcFactor) || !SupportedFactor(dstFactor))) return D3DERR_UNSUPPORTEDFACTORVALUE;
    if (target_->kept_ && target_->kept_->Recording()) {
        const TPrimitiveState state = DrawState(nullptr);
        bool finite = true;
        for (size_t i = 0; i < count && finite; ++i)
            for (const TD3DTLVertex& c : quads[i].corners)
                finite = finite && std::isfinite(c.sx) && std::isfinite(c.sy) && std::isfinite(c.tu) && std::isfinite(c.tv);
        // A layer of many quads (tiles) as one record.
        if (finite && count >= kQuadLayer) {
            drawCalls_ += static_cast<uint32_t>(count);
            return target_->kept_->Quads(state, quads, count);
        }
        // Each quad recorded on its own, as DrawPrimitive would draw it.
        HRESULT result = D3D_OK;
        for (size_t i = 0; i < count; ++i) {
            const TD3DQuad& quad = quads[i];
            bool finite = true;
            for (const TD3DTLVertex& c : quad.corners)
                finite = finite && std::isfinite(c.sx) && std::isfinite(c.sy) && std::isfinite(c.tu) && std::isfinite(c.tv);
            HRESULT hr = DDERR_INVALIDPARAMS;
            if (finite) {
                ++drawCalls_;
                hr = target_->kept_->Primitive(state, quad.texture, D3DPT_TRIANGLEFAN, quad.corners, 4);
            }
            // The first failure is returned, but it does not keep the later quads from being
            // recorded.
            if (result == D3D_OK) result = hr;
        }
        return result;
    }
    target_->BeforePixelsChange();
    uint32_t drawn = 0;
    const HRESULT result = RasteriseQuads(DrawState(nullptr), *target_, quads, count, nullptr, &drawn);
    // Adds the quads that were really handed to the blenders or the rasteriser; those refused for
    // corners that are not finite do not count.
    drawCalls_ += drawn;
    return result;
}
