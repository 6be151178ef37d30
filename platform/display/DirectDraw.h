// The software display: memory surfaces, blits, locks and the display object
// that owns them, shaped after the DirectDraw 7 interface the engine is written
// against (same method names, arguments, flags and result codes), as plain C++
// classes held by std::shared_ptr.
//
// Pixel formats: 16-bit 5-6-5 and 5-5-5 surfaces (the display's own formats),
// 16- and 32-bit ARGB textures; any format described by channel masks of 16 or
// 32 bits works in locks, fills and blits. A surface's rows are
// `pitch` bytes apart (the row size rounded up to 4 bytes).
//
// Results: DD_OK or a failure code below; nothing here throws except
// allocation failure. Rectangles are RECT (left, top, right, bottom), right
// and bottom exclusive.
//
// Threads: surfaces may be created, locked, filled and blitted on any thread
// (resident sprites are built by the loading job); each surface guards its own
// memory. A lock (Lock or GetDC) is held by one caller at a time. The display
// object, its mode changes and the 3D device belong to the main thread.
//
// Surface loss: IDirectDraw7::SimulateSurfaceLoss marks every video-memory
// surface lost (as when another program takes the screen); lost surfaces fail
// with DDERR_SURFACELOST until Restore (their contents are then undefined:
// filled with 0xCC bytes so that a missing refill shows). System-memory
// surfaces and managed textures are never lost. SimulateModeChange also makes
// Restore fail with DDERR_WRONGMODE until the display object is created anew.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/HResult.h"
#include "platform/Streams.h"
#include "platform/window/Messages.h"

// ---- results ---------------------------------------------------------------
constexpr HRESULT MakeDDResult(uint32_t code) { return static_cast<HRESULT>(0x88760000u | code); }
inline constexpr HRESULT DD_OK = 0;
inline constexpr HRESULT DDERR_GENERIC = E_FAIL;
inline constexpr HRESULT DDERR_INVALIDPARAMS = E_INVALIDARG;
inline constexpr HRESULT DDERR_OUTOFMEMORY = E_OUTOFMEMORY;
inline constexpr HRESULT DDERR_UNSUPPORTED = E_NOTIMPL;
inline constexpr HRESULT DDERR_INVALIDCAPS = MakeDDResult(100);
inline constexpr HRESULT DDERR_INVALIDMODE = MakeDDResult(120);
inline constexpr HRESULT DDERR_INVALIDOBJECT = MakeDDResult(130);
inline constexpr HRESULT DDERR_INVALIDPIXELFORMAT = MakeDDResult(145);
inline constexpr HRESULT DDERR_INVALIDRECT = MakeDDResult(150);
inline constexpr HRESULT DDERR_NOCOOPERATIVELEVELSET = MakeDDResult(212);
inline constexpr HRESULT DDERR_NOEXCLUSIVEMODE = MakeDDResult(225);
inline constexpr HRESULT DDERR_NOTFOUND = MakeDDResult(255);
inline constexpr HRESULT DDERR_OUTOFVIDEOMEMORY = MakeDDResult(380);
inline constexpr HRESULT DDERR_NOCOLORKEY = MakeDDResult(215);
inline constexpr HRESULT DDERR_SURFACEBUSY = MakeDDResult(430);
inline constexpr HRESULT DDERR_CANTLOCKSURFACE = MakeDDResult(435);
inline constexpr HRESULT DDERR_SURFACELOST = MakeDDResult(450);
inline constexpr HRESULT DDERR_SURFACENOTATTACHED = MakeDDResult(460);
inline constexpr HRESULT DDERR_TOOBIGSIZE = MakeDDResult(480);
inline constexpr HRESULT DDERR_UNSUPPORTEDFORMAT = MakeDDResult(510);
inline constexpr HRESULT DDERR_PRIMARYSURFACEALREADYEXISTS = MakeDDResult(564);
inline constexpr HRESULT DDERR_EXCLUSIVEMODEALREADYSET = MakeDDResult(581);
inline constexpr HRESULT DDERR_NOTFLIPPABLE = MakeDDResult(582);
inline constexpr HRESULT DDERR_NOTLOCKED = MakeDDResult(584);
inline constexpr HRESULT DDERR_CANTCREATEDC = MakeDDResult(585);
inline constexpr HRESULT DDERR_NODC = MakeDDResult(586);
inline constexpr HRESULT DDERR_WRONGMODE = MakeDDResult(587);
inline constexpr HRESULT DDERR_DCALREADYCREATED = MakeDDResult(620);
inline constexpr HRESULT DDERR_NOTINITIALIZED = MakeHResult(0x800401F0u);

// ---- flags -----------------------------------------------------------------
// Surface description fields that are valid.
inline constexpr uint32_t DDSD_CAPS = 0x00000001;
inline constexpr uint32_t DDSD_HEIGHT = 0x00000002;
inline constexpr uint32_t DDSD_WIDTH = 0x00000004;
inline constexpr uint32_t DDSD_PITCH = 0x00000008;
inline constexpr uint32_t DDSD_BACKBUFFERCOUNT = 0x00000020;
inline constexpr uint32_t DDSD_LPSURFACE = 0x00000800;
inline constexpr uint32_t DDSD_PIXELFORMAT = 0x00001000;
inline constexpr uint32_t DDSD_CKDESTBLT = 0x00004000;
inline constexpr uint32_t DDSD_CKSRCBLT = 0x00010000;
inline constexpr uint32_t DDSD_REFRESHRATE = 0x00040000;
inline constexpr uint32_t DDSD_LINEARSIZE = 0x00080000;
inline constexpr uint32_t DDSD_TEXTURESTAGE = 0x00100000;

// Surface capabilities (first word).
inline constexpr uint32_t DDSCAPS_BACKBUFFER = 0x00000004;
inline constexpr uint32_t DDSCAPS_COMPLEX = 0x00000008;
inline constexpr uint32_t DDSCAPS_FLIP = 0x00000010;
inline constexpr uint32_t DDSCAPS_FRONTBUFFER = 0x00000020;
inline constexpr uint32_t DDSCAPS_OFFSCREENPLAIN = 0x00000040;
inline constexpr uint32_t DDSCAPS_PRIMARYSURFACE = 0x00000200;
inline constexpr uint32_t DDSCAPS_SYSTEMMEMORY = 0x00000800;
inline constexpr uint32_t DDSCAPS_TEXTURE = 0x00001000;
inline constexpr uint32_t DDSCAPS_3DDEVICE = 0x00002000;
inline constexpr uint32_t DDSCAPS_VIDEOMEMORY = 0x00004000;
inline constexpr uint32_t DDSCAPS_ZBUFFER = 0x00020000;
inline constexpr uint32_t DDSCAPS_LOCALVIDMEM = 0x10000000;
// Second word.
inline constexpr uint32_t DDSCAPS2_TEXTUREMANAGE = 0x00000010;

// Pixel format flags.
inline constexpr uint32_t DDPF_ALPHAPIXELS = 0x00000001;
inline constexpr uint32_t DDPF_ALPHA = 0x00000002;
inline constexpr uint32_t DDPF_FOURCC = 0x00000004;
inline constexpr uint32_t DDPF_PALETTEINDEXED8 = 0x00000020;
inline constexpr uint32_t DDPF_RGB = 0x00000040;
inline constexpr uint32_t DDPF_ZBUFFER = 0x00000400;
inline constexpr uint32_t DDPF_LUMINANCE = 0x00020000;
inline constexpr uint32_t DDPF_BUMPLUMINANCE = 0x00040000;
inline constexpr uint32_t DDPF_BUMPDUDV = 0x00080000;

constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<unsigned char>(a)) |
           static_cast<uint32_t>(static_cast<unsigned char>(b)) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(c)) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(d)) << 24;
}

// Blt flags.
inline constexpr uint32_t DDBLT_COLORFILL = 0x00000400;
inline constexpr uint32_t DDBLT_DDFX = 0x00000800;
inline constexpr uint32_t DDBLT_KEYSRC = 0x00008000;
inline constexpr uint32_t DDBLT_KEYSRCOVERRIDE = 0x00010000;
inline constexpr uint32_t DDBLT_ROTATIONANGLE = 0x00040000;
inline constexpr uint32_t DDBLT_WAIT = 0x01000000;
inline constexpr uint32_t DDBLT_DONOTWAIT = 0x08000000;
// BltFast flags.
inline constexpr uint32_t DDBLTFAST_NOCOLORKEY = 0x00000000;
inline constexpr uint32_t DDBLTFAST_SRCCOLORKEY = 0x00000001;
inline constexpr uint32_t DDBLTFAST_WAIT = 0x00000010;
// Lock flags (waiting is implied: a software surface never is busy drawing).
inline constexpr uint32_t DDLOCK_SURFACEMEMORYPTR = 0x00000000;
inline constexpr uint32_t DDLOCK_WAIT = 0x00000001;
inline constexpr uint32_t DDLOCK_READONLY = 0x00000010;
inline constexpr uint32_t DDLOCK_WRITEONLY = 0x00000020;
// Colour keys.
inline constexpr uint32_t DDCKEY_DESTBLT = 0x00000002;
inline constexpr uint32_t DDCKEY_SRCBLT = 0x00000008;
// Flip.
inline constexpr uint32_t DDFLIP_WAIT = 0x00000001;
// Cooperative levels.
inline constexpr uint32_t DDSCL_FULLSCREEN = 0x00000001;
inline constexpr uint32_t DDSCL_NORMAL = 0x00000008;
inline constexpr uint32_t DDSCL_EXCLUSIVE = 0x00000010;
inline constexpr uint32_t DDSCL_FPUSETUP = 0x00000800;
// Driver enumeration.
inline constexpr uint32_t DDENUM_ATTACHEDSECONDARYDEVICES = 0x00000001;
inline constexpr uint32_t DDENUM_DETACHEDSECONDARYDEVICES = 0x00000002;
inline constexpr uint32_t DDENUM_NONDISPLAYDEVICES = 0x00000004;
// Driver capabilities.
inline constexpr uint32_t DDCAPS2_CANRENDERWINDOWED = 0x00080000;
// Bit depths a 3D device renders to.
inline constexpr uint32_t DDBD_8 = 0x00000800;
inline constexpr uint32_t DDBD_16 = 0x00000400;
inline constexpr uint32_t DDBD_24 = 0x00000200;
inline constexpr uint32_t DDBD_32 = 0x00000100;

// ---- records ---------------------------------------------------------------
struct TDDColorKey {
    uint32_t low = 0;   // the key; compared exactly
    uint32_t high = 0;  // kept as given
};

// A pixel format: 32 bytes in stored form.
struct TDDPixelFormat {
    uint32_t size = 32;
    uint32_t flags = 0;       // DDPF_*
    uint32_t fourCC = 0;      // with DDPF_FOURCC
    uint32_t bitCount = 0;    // bits per pixel (z-buffer depth for DDPF_ZBUFFER)
    uint32_t redMask = 0;
    uint32_t greenMask = 0;
    uint32_t blueMask = 0;
    uint32_t alphaMask = 0;
    friend bool operator==(const TDDPixelFormat&, const TDDPixelFormat&) = default;
};

struct TDDSCaps {
    uint32_t caps = 0;   // DDSCAPS_*
    uint32_t caps2 = 0;  // DDSCAPS2_*
    uint32_t caps3 = 0;
    uint32_t caps4 = 0;
};

// A surface or display-mode description: 124 bytes in stored form
// (ReadSurfaceDesc / WriteSurfaceDesc).
struct TTexelSummary;  // the 3D device's, of a texture

struct TDDSurfaceDesc {
    uint32_t size = 124;
    uint32_t flags = 0;  // DDSD_* fields that are valid
    uint32_t height = 0;
    uint32_t width = 0;
    int32_t pitch = 0;  // bytes from one row to the next (also the linear size)
    uint32_t backBufferCount = 0;
    uint32_t refreshRate = 0;  // display modes; mip-map count otherwise
    uint32_t alphaBitDepth = 0;
    uint32_t reserved = 0;
    void* surface = nullptr;  // filled by Lock: the first byte of the locked rectangle
    TDDColorKey ckDestOverlay, ckDestBlt, ckSrcOverlay, ckSrcBlt;
    TDDPixelFormat pixelFormat;
    TDDSCaps caps;
    uint32_t textureStage = 0;
};

// Field by field, little-endian; the memory pointer is stored as 0 and ignored
// when read. Raise the stream's read/write errors.
inline constexpr uint32_t kSurfaceDescStoredSize = 124;
void ReadSurfaceDesc(TStream& stream, TDDSurfaceDesc& desc);
void WriteSurfaceDesc(TStream& stream, const TDDSurfaceDesc& desc);

// Extra arguments of Blt.
struct TDDBltFx {
    uint32_t fillColor = 0;      // DDBLT_COLORFILL: the pixel value written
    int32_t rotationAngle = 0;   // DDBLT_ROTATIONANGLE: hundredths of a degree
    TDDColorKey ckSrcColorkey;   // DDBLT_KEYSRCOVERRIDE
};

// Driver capabilities (the fields the engine reads).
struct TDDCaps {
    uint32_t caps = 0;
    uint32_t caps2 = 0;        // DDCAPS2_*
    TDDSCaps surfaceCaps;      // DDSCAPS_* the driver's memory supports
    uint32_t videoMemoryTotal = 0;
    uint32_t videoMemoryFree = 0;
};

struct TDDDeviceIdentifier {
    char driver[512] = {};
    char description[512] = {};
    uint32_t vendorId = 0;
    uint32_t deviceId = 0;
};

// Channel-mask helpers.
// 16-bit formats of the display.
TDDPixelFormat PixelFormat565();
TDDPixelFormat PixelFormat555();
// Texture formats.
TDDPixelFormat PixelFormatARGB8888();
TDDPixelFormat PixelFormatARGB4444();
TDDPixelFormat PixelFormatARGB1555();
TDDPixelFormat PixelFormatFourCC(uint32_t fourCC);
// Packs 0xAARRGGBB into the format (each channel truncated to its width;
// formats without alpha drop it) and back (channels widened by repeating
// their top bits; no alpha mask reads as 255).
uint32_t PackARGB(const TDDPixelFormat& format, uint32_t argb);
uint32_t UnpackARGB(const TDDPixelFormat& format, uint32_t pixel);

// ---- objects ---------------------------------------------------------------
class IDirectDraw7;
class IDirectDrawSurface7;
class IDirectDrawClipper;
struct TDeviceContext;
using HDC = TDeviceContext*;

using DirectDrawPtr = std::shared_ptr<IDirectDraw7>;
using DDSurfacePtr = std::shared_ptr<IDirectDrawSurface7>;
using DDClipperPtr = std::shared_ptr<IDirectDrawClipper>;

class IDirectDrawClipper {
public:
    HRESULT SetHWnd(uint32_t flags, HWND window);
    HWND Window() const { return window_; }

private:
    HWND window_ = nullptr;
};

struct TSurfaceRegistry;
class TKeptFrame;

// A surface that drawing which a kept frame records reads (DrawOrDefer):
// anywhere, or, shifted, only where each drawn pixel (x, y) lies over the
// source's pixel (x - dx, y - dy), so that a change of the source matters
// only there.
struct TDrawSource {
    TDrawSource(IDirectDrawSurface7* s) : surface(s) {}
    TDrawSource(IDirectDrawSurface7* s, int32_t x, int32_t y) : surface(s), shifted(true), dx(x), dy(y) {}
    IDirectDrawSurface7* surface = nullptr;
    bool shifted = false;
    int32_t dx = 0, dy = 0;
};

// What EndFrame of a surface that keeps its frames did (KeptFrame.h).
struct TFrameDrawn {
    bool changed = true;   // the frame's drawing differs from the last frame's
    bool putOff = false;   // its drawing was put off to the end (not drawn as it came)
    bool whole = true;     // the whole surface was drawn
    uint32_t rectangles = 0;  // the rectangles drawn again
    uint64_t pixels = 0;      // their pixels
};

// A surface: its memory, description, colour keys and lock state. Surfaces
// are always held by a DDSurfacePtr (creation makes them so), which lets the
// 3D device take a reference to a render target given by plain pointer.
class IDirectDrawSurface7 : public std::enable_shared_from_this<IDirectDrawSurface7> {
public:
    ~IDirectDrawSurface7();
    IDirectDrawSurface7(const IDirectDrawSurface7&) = delete;
    IDirectDrawSurface7& operator=(const IDirectDrawSurface7&) = delete;

    // The description: flags caps|height|width|pitch|pixel format (+ colour
    // keys that are set); the memory pointer is null. A block-compressed
    // surface (DXT1 to DXT5, Dxt.h) has DDSD_LINEARSIZE in place of
    // DDSD_PITCH, and the pitch field holds its linear size (all its blocks).
    HRESULT GetSurfaceDesc(TDDSurfaceDesc& desc) const;

    // Locks the whole surface (rect null) or a rectangle inside it. desc
    // receives the surface's description with `surface` pointing at the
    // rectangle's first pixel and `pitch` the row distance. DDERR_INVALIDRECT
    // for a rectangle not inside the surface, DDERR_SURFACEBUSY while locked
    // or its DC is out, DDERR_SURFACELOST when lost, DDERR_CANTLOCKSURFACE for
    // the primary and for compressed surfaces of other FourCC codes. A
    // block-compressed surface locks whole (a rectangle is DDERR_INVALIDRECT)
    // and gives its blocks; the texels that blits and textures read are
    // decoded from them when it is unlocked (unless locked DDLOCK_READONLY),
    // and whatever is drawn into it is compressed into them at once.
    HRESULT Lock(const RECT* rect, TDDSurfaceDesc& desc, uint32_t flags, void* event = nullptr);
    // DDERR_NOTLOCKED when not locked. The rectangle is not checked.
    HRESULT Unlock(const RECT* rect);

    // Copies src's rectangle (null: all of src) into this surface's rectangle
    // (null: all of this surface), stretching by nearest neighbour when the
    // sizes differ. The destination rectangle is clipped to this surface (the
    // source follows); a source rectangle outside src, or an empty or inverted
    // rectangle, is DDERR_INVALIDRECT.
    //  DDBLT_COLORFILL: fill the destination rectangle with fx->fillColor (no src).
    //  DDBLT_KEYSRC: skip source pixels equal to src's DDCKEY_SRCBLT key
    //    (DDBLT_KEYSRCOVERRIDE: fx->ckSrcColorkey instead).
    //  DDBLT_ROTATIONANGLE: turn the (stretched) picture about the centre of the
    //    destination rectangle by fx->rotationAngle hundredths of a degree,
    //    positive clockwise on the screen (y down), as the 3D path's rotation;
    //    the turned picture is clipped to this surface only.
    // Surfaces of different formats are converted pixel by pixel; a blit onto
    // the primary surface shows the source rectangle (a 16-bit source; see
    // Present.h). Within one surface the source is read before writing.
    HRESULT Blt(const RECT* dstRect, IDirectDrawSurface7* src, const RECT* srcRect, uint32_t flags,
                const TDDBltFx* fx);
    HRESULT Blt(const RECT* dstRect, const DDSurfacePtr& src, const RECT* srcRect, uint32_t flags,
                const TDDBltFx* fx) {
        return Blt(dstRect, src.get(), srcRect, flags, fx);
    }
    // Blt of srcRect (null: all of src) to (x, y) without stretching;
    // DDBLTFAST_SRCCOLORKEY uses src's source key. Clipped like Blt.
    HRESULT BltFast(int32_t x, int32_t y, IDirectDrawSurface7* src, const RECT* srcRect, uint32_t flags);

    // DDCKEY_SRCBLT or DDCKEY_DESTBLT; key null removes it.
    HRESULT SetColorKey(uint32_t flags, const TDDColorKey* key);
    // DDERR_NOCOLORKEY when none is set.
    HRESULT GetColorKey(uint32_t flags, TDDColorKey& key) const;

    // DD_OK or DDERR_SURFACELOST.
    HRESULT IsLost() const;
    // Gives a lost surface (and a flip chain's back buffer) new memory; DD_OK
    // at once when not lost; DDERR_WRONGMODE after a mode change.
    HRESULT Restore();

    // A GDI device context drawing into the surface (Gdi.h); the surface
    // counts as locked until ReleaseDC. 16-bit surfaces only.
    HRESULT GetDC(HDC& dc);
    HRESULT ReleaseDC(HDC dc);

    // Primary surface of a flip chain: shows the back buffer and exchanges the
    // two buffers' memory (the back buffer then holds the previous picture).
    HRESULT Flip(IDirectDrawSurface7* target, uint32_t flags);
    // The flip chain's back buffer (caps DDSCAPS_BACKBUFFER); DDERR_NOTFOUND
    // on other surfaces.
    HRESULT GetAttachedSurface(const TDDSCaps& caps, DDSurfacePtr& surface);
    HRESULT SetClipper(const DDClipperPtr& clipper);

    // Kept frames (KeptFrame.h): a surface that keeps its frames (16- and
    // 32-bit RGB surfaces other than the primary) draws a frame begun with
    // BeginFrame only where its drawing differs from that of the frame the
    // surface holds, when EndFrame ends it; the pixels are those of drawing
    // it all. KeepFrames(false) forgets the frame; ForgetFrame makes the next
    // frame whole. Main thread only.
    void KeepFrames(bool keep);
    bool KeepsFrames() const { return kept_ != nullptr; }
    void BeginFrame();
    TFrameDrawn EndFrame();
    void ForgetFrame();
    // A frame is being drawn and recorded: drawing that writes the surface's
    // memory itself goes through DrawOrDefer (else it draws what was put off
    // and the rest of the frame as it comes).
    bool RecordsDrawing() const;
    // Drawing that writes the surface's memory itself (under its own lock),
    // at once or when the frame ends: draw(clip) writes only inside clip,
    // which lies inside bounds, the same pixels there whatever clip is. key
    // stands for everything those pixels depend on besides bounds, what lies
    // under them and the pixels of sources (the surfaces draw reads; nulls
    // are skipped); none of it may change until the frame ends. opaque: draw
    // writes every pixel of bounds whatever lay there. Without a recorded
    // frame, draw(bounds within the surface) runs at once.
    void DrawOrDefer(const RECT& bounds, uint64_t key, std::initializer_list<TDrawSource> sources, bool opaque,
                     std::function<void(const RECT& clip)> draw);

    // The rectangles whose pixels may have changed since the surface had the
    // pixel state since (at most a few dozen changes back, and only once a
    // kept frame read the surface); false when that is not known.
    bool ChangesSince(uint64_t since, std::vector<RECT>& areas) const;

    // Direct facts, for the 3D device, tests and tools.
    // A number no other state of any surface's pixels has had: another one
    // whenever they may have changed.
    uint64_t PixelState() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return pixelState_;
    }
    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }
    int32_t Pitch() const { return pitch_; }
    const TDDPixelFormat& PixelFormat() const { return format_; }
    const TDDSCaps& Caps() const { return caps_; }
    bool IsPrimary() const { return (caps_.caps & DDSCAPS_PRIMARYSURFACE) != 0; }

    // Internal: creation goes through IDirectDraw7::CreateSurface.
    struct TCreateKey;
    IDirectDrawSurface7(const TCreateKey&, const TDDSurfaceDesc& desc, const TDDPixelFormat& format,
                        std::shared_ptr<TSurfaceRegistry> registry);

private:
    friend class IDirectDraw7;
    friend class IDirect3DDevice7;
    friend struct TSurfaceAccess;
    friend class TKeptFrame;

    // Blt, drawing only inside clip (null: the destination rectangle).
    HRESULT BltNow(const RECT* dstRect, IDirectDrawSurface7* src, const RECT* srcRect, uint32_t flags,
                   const TDDBltFx* fx, const RECT* clip);
    // The pixels are about to change (before the surface's lock is taken):
    // put-off drawing that reads them is drawn first.
    void BeforePixelsChange();

    bool Lossable() const;
    void MarkLost();
    HRESULT AllocatePixels();
    // Block-compressed surfaces: the FourCC code (0 for any other surface),
    // and the two directions between the blocks and the decoded texels.
    uint32_t DxtCode() const;
    void DecodeBlocks();
    void EncodeBlocks();
    // Compresses what a blit drew into a block-compressed destination.
    struct TDxtSync;

    // What the 3D device worked out from the texels to draw with them faster
    // (see Direct3D.cpp); dropped whenever the pixels may change.
    std::shared_ptr<const TTexelSummary> texelSummary_;
    // A number no other state of any surface's pixels has had: made anew
    // whenever the pixels may change (stretched blits keep their pixels by it).
    uint64_t pixelState_ = NewPixelState();
    static uint64_t NewPixelState();
    // area: the pixels that may change (null: any).
    void PixelsChanged(const RECT* area = nullptr) {
        texelSummary_.reset();
        pixelState_ = NewPixelState();
        if (changes_) NoteChange(area);
    }
    // The last changes of a surface that kept frames read (KeptFrame.h):
    // the state each made and where, after the state floor.
    struct TChangeLog {
        uint64_t floor = 0;
        struct TChange {
            uint64_t state;
            RECT area;
        };
        std::vector<TChange> changes;
    };
    std::unique_ptr<TChangeLog> changes_;
    // Where the pixels hold a colour key (KeptFrame.h), while still this state's.
    std::shared_ptr<const struct TKeyCount> keyCount_;
    void NoteChange(const RECT* area);
    // The log is kept from now on (the caller holds the surface's lock).
    void KeepChanges();

    mutable std::mutex mutex_;
    uint32_t width_ = 0, height_ = 0;
    int32_t pitch_ = 0;
    uint32_t bytesPerPixel_ = 0;
    const TDDPixelFormat format_;  // fixed at creation (blits read it unlocked)
    TDDSCaps caps_;
    uint32_t textureStage_ = 0;
    std::vector<uint8_t> pixels_;  // block-compressed surfaces: the decoded 32-bit texels
    std::vector<uint8_t> blocks_;  // block-compressed surfaces: the blocks
    bool blocksWritable_ = false;  // locked for writing the blocks
    bool hasSrcKey_ = false, hasDestKey_ = false;
    TDDColorKey srcKey_, destKey_;
    bool locked_ = false;
    bool lost_ = false;
    std::unique_ptr<TDeviceContext> dc_;
    bool dcOut_ = false;
    DDSurfacePtr backBuffer_;  // primary of a flip chain
    DDClipperPtr clipper_;
    std::weak_ptr<TSurfaceRegistry> registry_;
    std::unique_ptr<TKeptFrame> kept_;
    // The serial of the last kept frame whose put-off drawing reads the surface.
    std::atomic<uint64_t> watchedIn_{0};
};

// The display object of one driver: display mode, cooperative level and the
// surfaces made from it.
class IDirectDraw7 : public std::enable_shared_from_this<IDirectDraw7> {
public:
    ~IDirectDraw7();

    // A surface from the description: DDSD_CAPS and, except for the primary,
    // DDSD_WIDTH | DDSD_HEIGHT are required; without DDSD_PIXELFORMAT the
    // display's format. DDSCAPS_PRIMARYSURFACE (one at a time) needs a
    // cooperative level; with DDSCAPS_FLIP | DDSCAPS_COMPLEX and
    // backBufferCount 1 (full screen only) it gets an attached back buffer.
    // Sizes of 1..16384 per side; larger or zero is DDERR_INVALIDPARAMS.
    HRESULT CreateSurface(const TDDSurfaceDesc& desc, DDSurfacePtr& surface);
    HRESULT CreateClipper(uint32_t flags, DDClipperPtr& clipper);
    HRESULT SetCooperativeLevel(HWND window, uint32_t flags);
    // Full screen (exclusive level) only; the mode must be one the driver lists.
    HRESULT SetDisplayMode(uint32_t width, uint32_t height, uint32_t bitCount, uint32_t refreshRate,
                           uint32_t flags);
    HRESULT RestoreDisplayMode();
    // The current display mode (the desktop's while none was set).
    HRESULT GetDisplayMode(TDDSurfaceDesc& desc);
    HRESULT GetDeviceIdentifier(TDDDeviceIdentifier& id, uint32_t flags);
    HRESULT GetCaps(TDDCaps* hardware, TDDCaps* emulation);
    // Calls back for each display mode until the callback returns false.
    HRESULT EnumDisplayModes(uint32_t flags, const TDDSurfaceDesc* filter,
                             const std::function<bool(const TDDSurfaceDesc&)>& callback);
    // DD_OK; DDERR_EXCLUSIVEMODEALREADYSET while another program holds the
    // screen; DDERR_WRONGMODE after a mode change; DDERR_NOEXCLUSIVEMODE when
    // full screen lost its exclusive level.
    HRESULT TestCooperativeLevel();
    HRESULT RestoreAllSurfaces();

    // Test hooks.
    void SimulateSurfaceLoss();
    void SimulateModeChange();
    void SimulateDisplayTaken(bool taken);

    // Internal state for the 3D layer.
    const GUID* DriverGuid() const { return hasGuid_ ? &guid_ : nullptr; }
    int DriverIndex() const { return driver_; }
    bool FullScreen() const { return exclusive_; }
    TDDPixelFormat DisplayFormat() const;

    struct TCreateKey;
    IDirectDraw7(const TCreateKey&, int driver, const GUID* guid);

private:
    int driver_ = 0;
    bool hasGuid_ = false;
    GUID guid_;
    HWND window_ = nullptr;
    uint32_t cooperativeLevel_ = 0;
    bool exclusive_ = false;
    bool modeSet_ = false;
    TDDSurfaceDesc mode_;
    bool modeChanged_ = false;
    bool displayTaken_ = false;
    std::weak_ptr<IDirectDrawSurface7> primary_;
    std::shared_ptr<TSurfaceRegistry> registry_;
};

// Creates the display object of a driver: null GUID for the primary driver,
// otherwise one of the GUIDs DirectDrawEnumerateEx reports.
// DDERR_INVALIDPARAMS for an unknown GUID.
HRESULT DirectDrawCreateEx(const GUID* guid, DirectDrawPtr& directDraw);
// Calls back for each driver (guid null for the primary) until false.
HRESULT DirectDrawEnumerateEx(
    const std::function<bool(const GUID* guid, const char* description, const char* name)>& callback,
    uint32_t flags);
