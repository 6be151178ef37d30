// The software 3D device, shaped after Direct3D 7: a rasteriser of
// transformed-and-lit triangle fans with one texture stage, alpha blending and
// point or linear filtering, drawing into a 16-bit (or any mask-described)
// render target.
//
// Conventions (those of Direct3D 7):
//  - screen coordinates: pixel (x, y) is covered when its centre, the integer
//    point (x, y), lies inside a triangle; points on an edge count only for
//    top and left edges (top-left fill rule). Vertex positions are snapped to
//    1/256 pixel. Drawing is clipped to the viewport and the render target.
//  - texture coordinates: texel i of a W-texel row spans u from i / W to
//    (i + 1) / W; point filtering takes texel floor(u × W), linear filtering
//    blends the two texels around u × W − 0.5; addressing wraps (default) or
//    clamps (D3DTADDRESS_CLAMP) per axis.
//  - colour: texture colour × diffuse colour of the first vertex (flat);
//    alpha = the texture's (255 without alpha channel); no texture: the
//    diffuse colour and alpha.
//  - blending (D3DRENDERSTATE_ALPHABLENDENABLE): out = src × source factor +
//    dst × destination factor per 8-bit channel, rounded to nearest and held
//    to 255; 16-bit destinations widen by repeating their top bits and narrow
//    by truncation. Factors ZERO, ONE, SRCCOLOR, INVSRCCOLOR, SRCALPHA and
//    INVSRCALPHA; any other gives D3DERR_UNSUPPORTEDFACTORVALUE. Without
//    blending the source colour is written.
//  - culling (D3DRENDERSTATE_CULLMODE, default D3DCULL_CCW): triangles wound
//    counter-clockwise on the screen (y down) are dropped, so quads are given
//    left-top, right-top, right-bottom, left-bottom.
//  - filtering: linear when the stage's magnification or minification filter
//    is linear, else point.
// Axis-aligned quads that map texels 1:1 with point filtering take a fast
// path with the same results.
// Dithering, shading mode, transforms and lighting states are accepted and
// have no effect on transformed-and-lit vertices.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/display/DirectDraw.h"
#include "platform/display/PixelRows.h"

// ---- results ---------------------------------------------------------------
inline constexpr HRESULT D3D_OK = 0;
inline constexpr HRESULT D3DERR_INVALID_DEVICE = MakeDDResult(705);
inline constexpr HRESULT D3DERR_INVALIDPRIMITIVETYPE = MakeDDResult(736);
inline constexpr HRESULT D3DERR_INVALIDVERTEXTYPE = MakeDDResult(737);
inline constexpr HRESULT D3DERR_SCENE_IN_SCENE = MakeDDResult(760);
inline constexpr HRESULT D3DERR_SCENE_NOT_IN_SCENE = MakeDDResult(761);
inline constexpr HRESULT D3DERR_VIEWPORTHASNODEVICE = MakeDDResult(774);
inline constexpr HRESULT D3DERR_UNSUPPORTEDFACTORVALUE = MakeDDResult(2079);

// ---- constants -------------------------------------------------------------
// Render states.
inline constexpr uint32_t D3DRENDERSTATE_SHADEMODE = 9;
inline constexpr uint32_t D3DRENDERSTATE_SRCBLEND = 19;
inline constexpr uint32_t D3DRENDERSTATE_DESTBLEND = 20;
inline constexpr uint32_t D3DRENDERSTATE_CULLMODE = 22;
inline constexpr uint32_t D3DRENDERSTATE_DITHERENABLE = 26;
inline constexpr uint32_t D3DRENDERSTATE_ALPHABLENDENABLE = 27;
inline constexpr uint32_t D3DRENDERSTATE_LIGHTING = 137;
inline constexpr uint32_t D3DRENDERSTATE_AMBIENT = 139;
inline constexpr uint32_t kRenderStateCount = 256;  // states 0..255 are stored
// Blend factors.
inline constexpr uint32_t D3DBLEND_ZERO = 1;
inline constexpr uint32_t D3DBLEND_ONE = 2;
inline constexpr uint32_t D3DBLEND_SRCCOLOR = 3;
inline constexpr uint32_t D3DBLEND_INVSRCCOLOR = 4;
inline constexpr uint32_t D3DBLEND_SRCALPHA = 5;
inline constexpr uint32_t D3DBLEND_INVSRCALPHA = 6;
// Culling.
inline constexpr uint32_t D3DCULL_NONE = 1;
inline constexpr uint32_t D3DCULL_CW = 2;
inline constexpr uint32_t D3DCULL_CCW = 3;
// Shading.
inline constexpr uint32_t D3DSHADE_FLAT = 1;
inline constexpr uint32_t D3DSHADE_GOURAUD = 2;
// Texture stage states.
inline constexpr uint32_t D3DTSS_COLOROP = 1;
inline constexpr uint32_t D3DTSS_COLORARG1 = 2;
inline constexpr uint32_t D3DTSS_COLORARG2 = 3;
inline constexpr uint32_t D3DTSS_ALPHAOP = 4;
inline constexpr uint32_t D3DTSS_ALPHAARG1 = 5;
inline constexpr uint32_t D3DTSS_ALPHAARG2 = 6;
inline constexpr uint32_t D3DTSS_ADDRESS = 12;
inline constexpr uint32_t D3DTSS_ADDRESSU = 13;
inline constexpr uint32_t D3DTSS_ADDRESSV = 14;
inline constexpr uint32_t D3DTSS_MAGFILTER = 16;
inline constexpr uint32_t D3DTSS_MINFILTER = 17;
inline constexpr uint32_t D3DTSS_MIPFILTER = 18;
inline constexpr uint32_t kTextureStageStateCount = 32;
inline constexpr uint32_t kTextureStageCount = 8;
// Arguments and operations (accepted; the stage works as described above).
inline constexpr uint32_t D3DTA_DIFFUSE = 0;
inline constexpr uint32_t D3DTA_CURRENT = 1;
inline constexpr uint32_t D3DTA_TEXTURE = 2;
inline constexpr uint32_t D3DTOP_DISABLE = 1;
inline constexpr uint32_t D3DTOP_SELECTARG1 = 2;
inline constexpr uint32_t D3DTOP_MODULATE = 4;
// Filters: magnification (D3DTFG_*) and minification (D3DTFN_*).
inline constexpr uint32_t D3DTFG_POINT = 1;
inline constexpr uint32_t D3DTFG_LINEAR = 2;
inline constexpr uint32_t D3DTFN_POINT = 1;
inline constexpr uint32_t D3DTFN_LINEAR = 2;
inline constexpr uint32_t D3DTFP_NONE = 1;
// Addressing.
inline constexpr uint32_t D3DTADDRESS_WRAP = 1;
inline constexpr uint32_t D3DTADDRESS_MIRROR = 2;
inline constexpr uint32_t D3DTADDRESS_CLAMP = 3;
// Primitives and vertex formats.
inline constexpr uint32_t D3DPT_TRIANGLELIST = 4;
inline constexpr uint32_t D3DPT_TRIANGLEFAN = 6;
inline constexpr uint32_t D3DFVF_XYZRHW = 0x004;
inline constexpr uint32_t D3DFVF_DIFFUSE = 0x040;
inline constexpr uint32_t D3DFVF_SPECULAR = 0x080;
inline constexpr uint32_t D3DFVF_TEX1 = 0x100;
inline constexpr uint32_t D3DFVF_TLVERTEX = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;
inline constexpr uint32_t D3DDP_WAIT = 0x00000001;
// Transforms.
inline constexpr uint32_t D3DTRANSFORMSTATE_WORLD = 1;
inline constexpr uint32_t D3DTRANSFORMSTATE_VIEW = 2;
inline constexpr uint32_t D3DTRANSFORMSTATE_PROJECTION = 3;
// Device capabilities.
inline constexpr uint32_t D3DDEVCAPS_HWRASTERIZATION = 0x00080000;
inline constexpr uint32_t D3DPRASTERCAPS_ZBUFFERLESSHSR = 0x00008000;
inline constexpr uint32_t D3DPTEXTURECAPS_POW2 = 0x00000002;
inline constexpr uint32_t D3DPTEXTURECAPS_ALPHA = 0x00000004;
inline constexpr uint32_t D3DPTEXTURECAPS_SQUAREONLY = 0x00000020;

// The devices' identifiers.
extern const GUID IID_IDirect3DRGBDevice;
extern const GUID IID_IDirect3DRefDevice;
extern const GUID IID_IDirect3DHALDevice;
extern const GUID IID_IDirect3DTnLHalDevice;

// ---- records ---------------------------------------------------------------
// A transformed-and-lit vertex (D3DFVF_TLVERTEX).
struct TD3DTLVertex {
    float sx = 0, sy = 0, sz = 0;
    float rhw = 1;
    uint32_t color = 0xFFFFFFFF;     // 0xAARRGGBB diffuse
    uint32_t specular = 0;
    float tu = 0, tv = 0;
};

struct TD3DViewport {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    float minZ = 0, maxZ = 1;
};

struct TD3DMatrix {
    float m[4][4] = {};
};

struct TD3DPrimCaps {
    uint32_t rasterCaps = 0;   // D3DPRASTERCAPS_*
    uint32_t textureCaps = 0;  // D3DPTEXTURECAPS_*
};

// A device description (the fields the engine reads).
struct TD3DDeviceDesc {
    uint32_t devCaps = 0;  // D3DDEVCAPS_*
    TD3DPrimCaps triCaps;
    uint32_t renderBitDepths = 0;  // DDBD_*
    uint32_t zBufferBitDepths = 0;
    uint32_t maxTextureWidth = 0, maxTextureHeight = 0;  // 0: not reported
    GUID deviceGuid;
};

// ---- objects ---------------------------------------------------------------
class IDirect3D7;
class IDirect3DDevice7;
struct TPrimitiveState;
using Direct3DPtr = std::shared_ptr<IDirect3D7>;
using D3DDevicePtr = std::shared_ptr<IDirect3DDevice7>;

// The 3D part of a display object (IDirectDraw7::QueryInterface for
// IID_IDirect3D7 in the original interface): GetDirect3D below.
class IDirect3D7 {
public:
    // Calls back for each device of the driver until false.
    HRESULT EnumDevices(const std::function<bool(const char* description, const char* name,
                                                 const TD3DDeviceDesc& desc)>& callback);
    // The depth-buffer formats of a device (callback until false).
    HRESULT EnumZBufferFormats(const GUID& device, const std::function<bool(const TDDPixelFormat&)>& callback);
    // A device on a render target made with DDSCAPS_3DDEVICE.
    HRESULT CreateDevice(const GUID& device, const DDSurfacePtr& target, D3DDevicePtr& result);

    explicit IDirect3D7(DirectDrawPtr directDraw) : directDraw_(std::move(directDraw)) {}

private:
    DirectDrawPtr directDraw_;
};

// DD_OK with the 3D interface of the display object; DDERR_UNSUPPORTED for a
// driver without 3D devices.
HRESULT GetDirect3D(const DirectDrawPtr& directDraw, Direct3DPtr& direct3D);

// Where a quad blends its texels: pixel (x, y) with left <= x < right and
// top <= y < bottom takes texel (columns[x - left], rows[y - top]) of the
// ARGB texture at texels (pitch bytes a row), blended with the factors into
// a 16-bit target of the layout (as BlendRow16 blends). mapped is false when
// the quad draws no pixel.
struct TQuadTexels {
    bool mapped = false;
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    std::vector<int32_t> columns, rows;
    const uint8_t* texels = nullptr;  // valid while the texture lives and is not written
    int64_t pitch = 0;
    uint32_t srcFactor = 0, dstFactor = 0;
    TPixelLayout16 layout = TPixelLayout16::R5G6B5;
    // Nothing mapped; the tables keep their memory.
    void Clear() {
        mapped = false;
        left = top = right = bottom = 0;
        columns.clear();
        rows.clear();
        texels = nullptr;
        pitch = 0;
    }
};

// One quad of IDirect3DDevice7::DrawQuads: a fan of four corners with its
// own texture (null: none), which the caller keeps alive.
struct TD3DQuad {
    IDirectDrawSurface7* texture = nullptr;
    TD3DTLVertex corners[4];
};

class IDirect3DDevice7 {
public:
    HRESULT BeginScene();  // D3DERR_SCENE_IN_SCENE when open
    HRESULT EndScene();    // D3DERR_SCENE_NOT_IN_SCENE when not open
    HRESULT SetViewport(const TD3DViewport& viewport);  // must lie inside the target
    HRESULT GetViewport(TD3DViewport& viewport) const;
    // Draws into another surface from now on, inside or outside a scene: one
    // made with DDSCAPS_3DDEVICE (else DDERR_INVALIDCAPS) of a depth the
    // device renders (else DDERR_INVALIDPIXELFORMAT); null is
    // DDERR_INVALIDPARAMS. The device keeps a reference to it, and the
    // viewport becomes the whole new target. The flags are not used.
    HRESULT SetRenderTarget(IDirectDrawSurface7* target, uint32_t flags);
    HRESULT SetRenderState(uint32_t state, uint32_t value);
    HRESULT GetRenderState(uint32_t state, uint32_t& value) const;
    HRESULT SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value);
    HRESULT GetTextureStageState(uint32_t stage, uint32_t type, uint32_t& value) const;
    // The device keeps a reference to the bound texture until another is
    // bound or the device goes; stages 0-7. Only stage 0 is drawn with.
    HRESULT SetTexture(uint32_t stage, const DDSurfacePtr& texture);
    HRESULT GetTexture(uint32_t stage, DDSurfacePtr& texture) const;
    HRESULT SetTransform(uint32_t type, const TD3DMatrix& matrix);
    // Draws a triangle fan (or list) of D3DFVF_TLVERTEX vertices inside a
    // scene. Vertices with non-finite positions draw nothing
    // (DDERR_INVALIDPARAMS); DDERR_SURFACELOST when the target is lost.
    HRESULT DrawPrimitive(uint32_t primitiveType, uint32_t vertexFormat, const TD3DTLVertex* vertices,
                          uint32_t vertexCount, uint32_t flags);
    // The texels DrawPrimitive would blend for a fan of these four corners
    // with the device's states, texture and target: true with out filled when
    // it draws them as one axis-aligned, point-sampled, unmodulated rectangle
    // into a 16-bit 5-6-5 or 5-5-5 target (out.mapped false when no pixel is
    // drawn); false when it would draw them otherwise.
    bool MapQuadTexels(const TD3DTLVertex* corners, TQuadTexels& out) const;
    // Draws the quads in order, each as SetTexture(0, its texture) and a
    // four-corner D3DPT_TRIANGLEFAN DrawPrimitive would with the device's
    // other states, and leaves the bound textures as they were. Quads of
    // black texels blended into a 16-bit target take a shorter way: each
    // texture is looked at once a call, the target locked once for a run of
    // them, and a quad that is the one before moved reuses its plane. Gives
    // the first failure's result; every quad is drawn all the same.
    HRESULT DrawQuads(const TD3DQuad* quads, size_t count);
    HRESULT EnumTextureFormats(const std::function<bool(const TDDPixelFormat&)>& callback);
    HRESULT GetCaps(TD3DDeviceDesc& desc) const;
    DDSurfacePtr RenderTarget() const { return target_; }

    // Test hooks: counts of SetTexture calls and of drawn primitives.
    uint32_t SetTextureCalls() const { return setTextureCalls_; }
    uint32_t DrawCalls() const { return drawCalls_; }

    IDirect3DDevice7(DirectDrawPtr directDraw, DDSurfacePtr target, const TD3DDeviceDesc& desc,
                     std::vector<TDDPixelFormat> textureFormats);

private:
    // The states a primitive is drawn with now, with the texture.
    TPrimitiveState DrawState(const DDSurfacePtr& texture) const;
    // Draws (or records, for a target that keeps its frames) a checked primitive.
    HRESULT Draw(TPrimitiveState state, uint32_t primitiveType, const TD3DTLVertex* vertices,
                 uint32_t vertexCount);

    DirectDrawPtr directDraw_;
    DDSurfacePtr target_;
    TD3DDeviceDesc desc_;
    std::vector<TDDPixelFormat> textureFormats_;
    bool inScene_ = false;
    TD3DViewport viewport_;
    std::array<uint32_t, kRenderStateCount> renderStates_{};
    std::array<std::array<uint32_t, kTextureStageStateCount>, kTextureStageCount> stageStates_{};
    std::array<DDSurfacePtr, kTextureStageCount> textures_;
    uint32_t setTextureCalls_ = 0;
    uint32_t drawCalls_ = 0;
};
