/*
 * Keeps surfaces in ordinary memory, works out blits on the CPU and shows 16-bit frames through
 * PresentFrame. A display object from DirectDrawCreateEx takes a cooperative level and then a
 * mode, and the surfaces it creates join a registry, through which a mode change or a simulated
 * loss marks them lost until they are restored. Blt hands its work to a kept frame that is
 * recording, or else warns whoever watches the pixels and draws at once in BltNow. Each surface
 * carries a pixel-state number, renewed when its pixels may change; the change log, the kept
 * frames and the cache of stretched blits compare these numbers instead of pixels. A surface's own
 * mutex guards its pixels, and work on two surfaces holds both.
 */
#include "platform/display/DirectDraw.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

#include "platform/display/DisplayConfig.h"
#include "platform/display/DisplayInternal.h"
#include "platform/display/Dxt.h"
#include "platform/display/KeptFrame.h"
#include "platform/display/PixelRows.h"
#include "platform/display/Present.h"

// ---- registry ----------------------------------------------------------------
void TSurfaceRegistry::Add(IDirectDrawSurface7* surface) {
    std::lock_guard<std::mutex> guard(mutex);
    // A bare pointer that does not keep the surface alive; the surface's destructor takes it out
    // again.
    surfaces.push_back(surface);
}

// Order does not matter here, so the last entry fills the gap: taking B out of A B C D leaves A D
// C. An unknown surface is ignored, which matters for one whose AllocatePixels failed, as it is
// destroyed without having been added.
void TSurfaceRegistry::Remove(IDirectDrawSurface7* surface) {
    std::lock_guard<std::mutex> guard(mutex);
    auto it = std::find(surfaces.begin(), surfaces.end(), surface);
    if (it != surfaces.end()) {
        *it = surfaces.back();
        surfaces.pop_back();
    }
}

// Rounds a row up to a multiple of four bytes: 5 pixels of 2 bytes give (10 + 3) & ~3 = 12. The
// 64-bit arithmetic lets CreateSurface test the size before anything is narrowed.
uint64_t RowPitch(uint64_t width, uint32_t bytesPerPixel) { return (width * bytesPerPixel + 3) & ~uint64_t{3}; }

// ---- stored descriptions -----------------------------------------------------
namespace {

void ReadColorKey(TStream& s, TDDColorKey& k) {
    k.low = s.ReadU32();
    k.high = s.ReadU32();
}
void WriteColorKey(TStream& s, const TDDColorKey& k) {
    s.WriteU32(k.low);
    s.WriteU32(k.high);
}

}  // namespace

// Reads 31 values of 32 bits, 124 bytes, in a fixed order with height before width.
// WriteSurfaceDesc has to keep the same order, so a field changed in one must be changed in the
// other.
void ReadSurfaceDesc(TStream& s, TDDSurfaceDesc& d) {
    d.size = s.ReadU32();
    d.flags = s.ReadU32();
    d.height = s.ReadU32();
    d.width = s.ReadU32();
    d.pitch = s.ReadI32();
    d.backBufferCount = s.ReadU32();
    d.refreshRate = s.ReadU32();
    d.alphaBitDepth = s.ReadU32();
    d.reserved = s.ReadU32();
    s.ReadU32();  // memory pointer: never meaningful when stored
    // Cleared so that a record used again does not keep a pointer from its earlier use.
    d.surface = nullptr;
    ReadColorKey(s, d.ckDestOverlay);
    ReadColorKey(s, d.ckDestBlt);
    ReadColorKey(s, d.ckSrcOverlay);
    ReadColorKey(s, d.ckSrcBlt);
    TDDPixelFormat& f = d.pixelFormat;
    f.size = s.ReadU32();
    f.flags = s.ReadU32();
    f.fourCC = s.ReadU32();
    f.bitCount = s.ReadU32();
    f.redMask = s.ReadU32();
    f.greenMask = s.ReadU32();
    f.blueMask = s.ReadU32();
    f.alphaMask = s.ReadU32();
    d.caps.caps = s.ReadU32();
    d.caps.caps2 = s.ReadU32();
    d.caps.caps3 = s.ReadU32();
    d.caps.caps4 = s.ReadU32();
    d.textureStage = s.ReadU32();
}

void WriteSurfaceDesc(TStream& s, const TDDSurfaceDesc& d) {
    s.WriteU32(d.size);
    s.WriteU32(d.flags);
    s.WriteU32(d.height);
    s.WriteU32(d.width);
    s.WriteI32(d.pitch);
    s.WriteU32(d.backBufferCount);
    s.WriteU32(d.refreshRate);
    s.WriteU32(d.alphaBitDepth);
    s.WriteU32(d.reserved);
    // The zero holds the pointer's place, so that the fields after it stay where ReadSurfaceDesc
    // looks for them.
    s.WriteU32(0);
    WriteColorKey(s, d.ckDestOverlay);
    WriteColorKey(s, d.ckDestBlt);
    WriteColorKey(s, d.ckSrcOverlay);
    WriteColorKey(s, d.ckSrcBlt);
    const TDDPixelFormat& f = d.pixelFormat;
    s.WriteU32(f.size);
    s.WriteU32(f.flags);
    s.WriteU32(f.fourCC);
    s.WriteU32(f.bitCount);
    s.WriteU32(f.redMask);
    s.WriteU32(f.greenMask);
    s.WriteU32(f.blueMask);
    s.WriteU32(f.alphaMask);
    s.WriteU32(d.caps.caps);
    s.WriteU32(d.caps.caps2);
    s.WriteU32(d.caps.caps3);
    s.WriteU32(d.caps.caps4);
    s.WriteU32(d.textureStage);
}

// ---- pixel formats -------------------------------------------------------------
namespace {

// A non-zero alpha mask also sets DDPF_ALPHAPIXELS, the flag PackARGB and UnpackARGB test before
// they use the mask.
TDDPixelFormat RgbFormat(uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    TDDPixelFormat f;
    f.flags = DDPF_RGB | (a ? DDPF_ALPHAPIXELS : 0);
    f.bitCount = bits;
    f.redMask = r;
    f.greenMask = g;
    f.blueMask = b;
    f.alphaMask = a;
    return f;
}

// Fits an 8-bit channel into the mask's bits, cutting off the low ones: 135 under mask 0xF800
// gives 135 >> 3 = 16, then 16 << 11 = 0x8000. The mask must be one unbroken run of bits, since
// its lowest bit and its bit count alone give the place and width. An empty mask returns early,
// because its 32 trailing zeros would be an invalid shift.
uint32_t PackChannel(uint32_t mask, uint32_t c8) {
    if (!mask) return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    uint32_t v = bits >= 8 ? c8 << (bits - 8) : c8 >> (8 - bits);
    return (v << shift) & mask;
}

// Gives the channel as 8 bits, or the value of none when the format lacks it. Widening by
// repetition maps zero to 0 and a full field to 255.
uint32_t UnpackChannel(uint32_t mask, uint32_t pixel, uint32_t none) {
    if (!mask) return none;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    const uint32_t v = (pixel & mask) >> shift;
    // Channels wider than eight bits keep their top eight.
    if (bits >= 8) return v >> (bits - 8);
    // Widen by repeating the value's bits from the top.
    uint32_t out = 0;
    int filled = 0;
    // A 5-bit 16 becomes 16, then (16 << 5) | 16 = 528 with ten bits filled; dropping the two
    // extra bits gives 132. A 1-bit alpha of 1 takes eight rounds and gives 255.
    while (filled < 8) {
        out = (out << bits) | v;
        filled += bits;
    }
    return out >> (filled - 8);
}

bool IsFourCC(const TDDPixelFormat& f) { return (f.flags & DDPF_FOURCC) != 0; }

}  // namespace

// The zero alpha mask leaves DDPF_ALPHAPIXELS unset, so these pixels unpack as opaque.
TDDPixelFormat PixelFormat565() { return RgbFormat(16, 0xF800, 0x07E0, 0x001F, 0); }
TDDPixelFormat PixelFormat555() { return RgbFormat(16, 0x7C00, 0x03E0, 0x001F, 0); }
TDDPixelFormat PixelFormatARGB8888() { return RgbFormat(32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000); }
TDDPixelFormat PixelFormatARGB4444() { return RgbFormat(16, 0x0F00, 0x00F0, 0x000F, 0xF000); }
// The colour masks of 5-5-5 with the spare top bit as alpha: PackARGB sets it for alpha 128 and
// above, and it unpacks as 0 or 255.
TDDPixelFormat PixelFormatARGB1555() { return RgbFormat(16, 0x7C00, 0x03E0, 0x001F, 0x8000); }
// Bit count and masks keep their defaults, so code must test DDPF_FOURCC before it relies on them.
TDDPixelFormat PixelFormatFourCC(uint32_t fourCC) {
    TDDPixelFormat f;
    f.flags = DDPF_FOURCC;
    f.fourCC = fourCC;
    return f;
}

// Colours lose the bits the format has no room for, and alpha is dropped when DDPF_ALPHAPIXELS is
// unset.
uint32_t PackARGB(const TDDPixelFormat& f, uint32_t argb) {
    if (IsFourCC(f)) return argb;  // compressed surfaces keep ARGB inside
    return PackChannel(f.redMask, (argb >> 16) & 0xFF) | PackChannel(f.greenMask, (argb >> 8) & 0xFF) |
           PackChannel(f.blueMask, argb & 0xFF) |
           ((f.flags & DDPF_ALPHAPIXELS) ? PackChannel(f.alphaMask, argb >> 24) : 0);
}

// Widens a stored pixel to 0xAARRGGBB, with alpha 255 for formats without alpha: 0x8000 in 5-6-5
// gives 0xFF840000.
uint32_t UnpackARGB(const TDDPixelFormat& f, uint32_t p) {
    if (IsFourCC(f)) return p;
    const uint32_t a = (f.flags & DDPF_ALPHAPIXELS) ? UnpackChannel(f.alphaMask, p, 255) : 255;
    return a << 24 | UnpackChannel(f.redMask, p, 0) << 16 | UnpackChannel(f.greenMask, p, 0) << 8 |
           UnpackChannel(f.blueMask, p, 0);
}

// ---- clipper -------------------------------------------------------------------
HRESULT IDirectDrawClipper::SetHWnd(uint32_t, HWND window) {
    // A zero result, DD_OK, lets the call go on. The test comes before any change, so a failing
    // call leaves the old window in place.
    if (HRESULT hr = InjectedFailure("SetHWnd")) return hr;
    window_ = window;
    return DD_OK;
}

// ---- surfaces ------------------------------------------------------------------
struct IDirectDrawSurface7::TCreateKey {};

namespace {

// With at most four bytes a pixel this keeps a pitch within 65536, which fits the 32-bit pitch_.
constexpr uint32_t kMaxSide = 16384;
// A limit of its own, since two allowed sides can still be too much: 16384 × 16384 at 16 bits
// needs 512 MB.
constexpr uint64_t kMaxBytes = uint64_t{1} << 28;  // 256 MB

// Right and bottom are exclusive. The 64-bit edges keep widths and sums from overflowing even when
// a RECT spans the whole 32-bit range.
struct TRect64 {
    int64_t l, t, r, b;
    bool Empty() const { return l >= r || t >= b; }
};

TRect64 Full(const IDirectDrawSurface7& s) { return {0, 0, s.Width(), s.Height()}; }
TRect64 FromRect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }
// Rectangles that do not meet give a left beyond the right or a top beyond the bottom, so test
// Empty before using the result's width or height.
TRect64 Intersect(const TRect64& a, const TRect64& b) {
    return {std::max(a.l, b.l), std::max(a.t, b.t), std::min(a.r, b.r), std::min(a.b, b.b)};
}
// Equal edges count as inside, because right and bottom are exclusive.
bool Inside(const TRect64& r, const TRect64& bounds) {
    return r.l >= bounds.l && r.t >= bounds.t && r.r <= bounds.r && r.b <= bounds.b;
}
// C++ division rounds toward zero; this rounds down, so -7 / 2 gives -4 instead of -3.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

// Numbers come from one counter for all surfaces, so equal states mean the same surface with
// unchanged pixels, and a later state is a larger number. Counting from 1 leaves 0 free for an
// unfilled TScaledPixels. Relaxed order is enough, as only the number's uniqueness is needed from
// the atomic.
uint64_t IDirectDrawSurface7::NewPixelState() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

namespace {

// The pixels of a stretched blit's clipped rectangle (rows of the clip's
// width, packed) as nearest-neighbour sampling takes them from the source.
// The last few are kept by the source's pixel state and the rectangles: a
// picture stretched into the same place frame after frame (a backdrop) is
// then copied.
struct TScaledPixels {
    // The source's pixel state when it was sampled.
    uint64_t state = 0;
    // Source, destination and clipped rectangles, each as left, top, right, bottom. The clip alone
    // is not enough to tell two blits apart, since source and destination set the scale.
    int64_t s[4] = {}, d[4] = {}, c[4] = {};
    uint32_t bytes = 0;
    std::vector<uint8_t> pixels;
};

// Limits for one thread's cache, as the list in BltNow is thread_local.
constexpr size_t kKeptScaledBlits = 8;
// 4 MB in all, and BltNow keeps no single picture above a quarter of it: 640 × 480 at 16 bits
// takes 614400 bytes and fits, 1024 × 768 takes 1572864 and does not.
constexpr size_t kKeptScaledBytes = size_t{4} << 20;

}  // namespace

// Leaves the surface without pixels; AllocatePixels must succeed before it is used. The registry
// is held weakly, so a surface may outlive its display object.
IDirectDrawSurface7::IDirectDrawSurface7(const TCreateKey&, const TDDSurfaceDesc& desc,
                                         const TDDPixelFormat& format,
                                         std::shared_ptr<TSurfaceRegistry> registry)
    : width_(desc.width), height_(desc.height), format_(format), caps_(desc.caps),
      textureStage_(desc.textureStage), registry_(registry) {
    // FourCC surfaces keep their pixels as 32-bit ARGB whatever the code, hence four bytes.
    bytesPerPixel_ = IsFourCC(format) ? 4 : format.bitCount / 8;
    pitch_ = static_cast<int32_t>(RowPitch(width_, bytesPerPixel_));
    // Joins the registry once its memory exists (CreateSurface).
}

IDirectDrawSurface7::~IDirectDrawSurface7() {
    if (auto registry = registry_.lock()) registry->Remove(this);
}

// Gives zeroed pixels, and zeroed blocks for a block-compressed format. Running out of memory
// becomes a result code, so that CreateSurface can drop the surface unregistered.
HRESULT IDirectDrawSurface7::AllocatePixels() {
    std::lock_guard<std::mutex> guard(mutex_);
    try {
        pixels_.assign(static_cast<size_t>(pitch_) * height_, 0);
        PixelsChanged();
        if (const uint32_t code = DxtCode()) blocks_.assign(size_t(DxtLinearSize(code, width_, height_)), 0);
    } catch (const std::bad_alloc&) {
        return DDERR_OUTOFMEMORY;
    }
    // Blocks of zeros need not mean texels of zero, so the texels are taken from the blocks to
    // make both agree.
    DecodeBlocks();
    return DD_OK;
}

// Doubles as a yes or no: zero for plain formats and for FourCC codes that DxtBlockBytes gives no
// block size.
uint32_t IDirectDrawSurface7::DxtCode() const {
    return IsFourCC(format_) && DxtBlockBytes(format_.fourCC) ? format_.fourCC : 0;
}

// blocks_ is what Lock hands out and pixels_ is what blits read; this brings the second in line
// with the first. The callers hold mutex_.
void IDirectDrawSurface7::DecodeBlocks() {
    if (const uint32_t code = DxtCode()) DecodeDxt(code, blocks_.data(), width_, height_, pixels_.data(), pitch_);
}

// The way back, for texels a blit has changed. Compression loses detail, so TDxtSync decodes again
// afterwards.
void IDirectDrawSurface7::EncodeBlocks() {
    if (const uint32_t code = DxtCode()) EncodeDxt(code, pixels_.data(), pitch_, width_, height_, blocks_.data());
}

// Keeps a copy of a block-compressed surface's texels; when a blit changed
// them, they are compressed, and decoded again, so that the surface shows
// what its blocks hold. A surface's format never changes, so any other
// surface passes without taking its lock.
struct IDirectDrawSurface7::TDxtSync {
    // The mutex is taken only for the copy, because BltNow locks it again right afterwards and a
    // std::mutex cannot be locked twice by one thread.
    explicit TDxtSync(IDirectDrawSurface7& s) : surface(s) {
        if (!s.DxtCode()) return;
        std::lock_guard<std::mutex> guard(s.mutex_);
        before = std::make_unique<std::vector<uint8_t>>(s.pixels_);
    }
    ~TDxtSync() {
        if (!before) return;
        std::lock_guard<std::mutex> guard(surface.mutex_);
        // Unchanged texels, as after a refused blit, leave the blocks alone, so they lose nothing
        // to another round of compression.
        if (surface.pixels_ == *before) return;
        surface.PixelsChanged();
        surface.EncodeBlocks();
        surface.DecodeBlocks();
    }
    IDirectDrawSurface7& surface;
    std::unique_ptr<std::vector<uint8_t>> before;  // only for block-compressed surfaces
};

// Surfaces in system memory and managed textures survive a loss; the others must be restored.
bool IDirectDrawSurface7::Lossable() const {
    return !(caps_.caps & DDSCAPS_SYSTEMMEMORY) && !(caps_.caps2 & DDSCAPS2_TEXTUREMANAGE);
}

// The pixel state is renewed even for a surface that cannot be lost, so nothing kept from the old
// state is used after the event.
void IDirectDrawSurface7::MarkLost() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (Lossable()) lost_ = true;
    PixelsChanged();
}

// Builds the description afresh from the surface's own fields, with no pointer to the pixels; only
// Lock adds that.
HRESULT IDirectDrawSurface7::GetSurfaceDesc(TDDSurfaceDesc& desc) const {
    std::lock_guard<std::mutex> guard(mutex_);
    desc = TDDSurfaceDesc{};
    desc.flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT;
    desc.width = width_;
    desc.height = height_;
    desc.pitch = pitch_;
    if (const uint32_t code = DxtCode()) {
        // A block-compressed surface has no row pitch to report, so the same field carries the
        // byte size of all its blocks: an 8 × 8 DXT1 picture has four blocks of 8 bytes, 32 in
        // all.
        desc.flags = (desc.flags & ~DDSD_PITCH) | DDSD_LINEARSIZE;
        desc.pitch = static_cast<int32_t>(DxtLinearSize(code, width_, height_));
    }
    desc.pixelFormat = format_;
    desc.caps = caps_;
    desc.textureStage = textureStage_;
    if (caps_.caps & DDSCAPS_TEXTURE) desc.flags |= DDSD_TEXTURESTAGE;
    if (hasSrcKey_) {
        desc.flags |= DDSD_CKSRCBLT;
        desc.ckSrcBlt = srcKey_;
    }
    if (hasDestKey_) {
        desc.flags |= DDSD_CKDESTBLT;
        desc.ckDestBlt = destKey_;
    }
    return DD_OK;
}

// Hands out a pointer into the pixels, or into the blocks of a compressed surface. The mutex is
// released on return; from then on locked_ keeps blits, flips and further locks away until Unlock.
HRESULT IDirectDrawSurface7::Lock(const RECT* rect, TDDSurfaceDesc& desc, uint32_t flags, void*) {
    if (HRESULT hr = InjectedFailure("Lock")) return hr;
    const bool write = !(flags & DDLOCK_READONLY);
    // A recording frame is told of the access, or watchers are warned of a write, before the mutex
    // is taken and before the caller can touch a pixel.
    if (kept_ && kept_->Recording()) kept_->DirectAccess(rect, write);
    else if (write) BeforePixelsChange();
    // Fetched before the guard below, since GetSurfaceDesc takes the same mutex itself.
    TDDSurfaceDesc full;
    GetSurfaceDesc(full);
    std::lock_guard<std::mutex> guard(mutex_);
    const bool blocks = DxtCode() != 0;
    if (IsPrimary() || (IsFourCC(format_) && !blocks)) return DDERR_CANTLOCKSURFACE;
    if (lost_) return DDERR_SURFACELOST;
    if (locked_) return DDERR_SURFACEBUSY;
    TRect64 r = Full(*this);
    if (rect) {
        r = FromRect(*rect);
        if (r.Empty() || !Inside(r, Full(*this))) return DDERR_INVALIDRECT;
        // Compressed surfaces are locked whole, since the pointer given is the start of the blocks
        // and a pixel offset would not fit them.
        if (blocks && (r.l != 0 || r.t != 0 || r.r != width_ || r.b != height_)) return DDERR_INVALIDRECT;
    }
    locked_ = true;
    // A lock for reading leaves the pixels as they are.
    if (write) {
        // What the caller will write cannot be seen, so the whole locked rectangle counts as
        // changed.
        const RECT area{int32_t(r.l), int32_t(r.t), int32_t(r.r), int32_t(r.b)};
        PixelsChanged(&area);
    }
    desc = full;
    desc.flags |= DDSD_LPSURFACE;
    if (blocks) {
        // Remembered so that Unlock decodes only after a lock that allowed writing.
        blocksWritable_ = !(flags & DDLOCK_READONLY);
        desc.surface = blocks_.data();
        return DD_OK;
    }
    // The pointer is the rectangle's first pixel and rows still lie a full pitch apart: left 10,
    // top 2 at 16 bits with a pitch of 1280 starts at byte 2 × 1280 + 10 × 2 = 2580.
    desc.surface = pixels_.data() + r.t * pitch_ + r.l * bytesPerPixel_;
    return DD_OK;
}

HRESULT IDirectDrawSurface7::Unlock(const RECT*) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!locked_ || dcOut_) return DDERR_NOTLOCKED;
    locked_ = false;
    // Blocks written during the lock become the texels that later blits read. Other surfaces never
    // set blocksWritable_.
    if (blocksWritable_) DecodeBlocks();
    blocksWritable_ = false;
    return DD_OK;
}

// Sets one key a call, the source key being looked at first, and a null key removes it. Setting a
// key leaves the pixel state alone, as no pixel changes.
HRESULT IDirectDrawSurface7::SetColorKey(uint32_t flags, const TDDColorKey* key) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (flags & DDCKEY_SRCBLT) {
        hasSrcKey_ = key != nullptr;
        if (key) srcKey_ = *key;
        return DD_OK;
    }
    if (flags & DDCKEY_DESTBLT) {
        hasDestKey_ = key != nullptr;
        if (key) destKey_ = *key;
        return DD_OK;
    }
    return DDERR_INVALIDPARAMS;
}

// A key that was never set, or was removed, gives DDERR_NOCOLORKEY and leaves the caller's record
// untouched.
HRESULT IDirectDrawSurface7::GetColorKey(uint32_t flags, TDDColorKey& key) const {
    std::lock_guard<std::mutex> guard(mutex_);
    if ((flags & DDCKEY_SRCBLT) && hasSrcKey_) {
        key = srcKey_;
        return DD_OK;
    }
    if ((flags & DDCKEY_DESTBLT) && hasDestKey_) {
        key = destKey_;
        return DD_OK;
    }
    return DDERR_NOCOLORKEY;
}

HRESULT IDirectDrawSurface7::IsLost() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return lost_ ? DDERR_SURFACELOST : DD_OK;
}

// Makes a lost surface usable again but does not bring back its picture: the bytes become 0xCC and
// the caller has to draw anew. A surface that is not lost keeps its pixels, and its back buffer is
// restored in either case.
HRESULT IDirectDrawSurface7::Restore() {
    BeforePixelsChange();
    DDSurfacePtr back;
    {
        auto registry = registry_.lock();
        std::lock_guard<std::mutex> guard(mutex_);
        if (lost_) {
            // The registry is gone or marked orphaned once the display object has been destroyed,
            // so such a surface stays lost.
            if (!registry || registry->orphaned || registry->modeChanged) return DDERR_WRONGMODE;
            if (registry->displayTaken) return DDERR_EXCLUSIVEMODEALREADYSET;
            std::fill(pixels_.begin(), pixels_.end(), uint8_t{0xCC});
            std::fill(blocks_.begin(), blocks_.end(), uint8_t{0xCC});
            PixelsChanged();
            // Compressed texels must follow the refilled blocks, so they are decoded over the
            // bytes just written.
            DecodeBlocks();
            lost_ = false;
        }
        back = backBuffer_;
    }
    // Called after the front's mutex is released, so that this path never holds one surface's
    // mutex while it takes another's.
    return back ? back->Restore() : DD_OK;
}

HRESULT IDirectDrawSurface7::GetAttachedSurface(const TDDSCaps& caps, DDSurfacePtr& surface) {
    if (HRESULT hr = InjectedFailure("GetAttachedSurface")) return hr;
    std::lock_guard<std::mutex> guard(mutex_);
    // The back buffer of a flip chain is the only surface that can be attached, and the caller has
    // to ask for it by its flag.
    if (!backBuffer_ || !(caps.caps & DDSCAPS_BACKBUFFER)) return DDERR_NOTFOUND;
    surface = backBuffer_;
    return DD_OK;
}

HRESULT IDirectDrawSurface7::SetClipper(const DDClipperPtr& clipper) {
    if (HRESULT hr = InjectedFailure("SetClipper")) return hr;
    std::lock_guard<std::mutex> guard(mutex_);
    clipper_ = clipper;
    return DD_OK;
}

namespace {

// A view into the surface's own pixels without a copy, so it holds only while the surface's mutex
// is held.
TFrameView FrameOf(IDirectDrawSurface7& s, const TRect64& r) {
    TFrameView f;
    const uint32_t bpp = TSurfaceAccess::BytesPerPixel(s);
    f.pixels = TSurfaceAccess::Pixels(s) + r.t * s.Pitch() + r.l * bpp;
    f.width = static_cast<uint32_t>(r.r - r.l);
    f.height = static_cast<uint32_t>(r.b - r.t);
    f.pitch = s.Pitch();
    // Green tells the two 16-bit layouts apart: six bits at 0x07E0 in 5-6-5, five at 0x03E0 in
    // 5-5-5.
    f.is565 = s.PixelFormat().greenMask == 0x07E0;
    return f;
}

}  // namespace

// Shows the back buffer by swapping pixel memory, so no pixels are copied between the two and the
// old front picture becomes the back buffer's content. The surface argument and the flags are not
// used.
HRESULT IDirectDrawSurface7::Flip(IDirectDrawSurface7*, uint32_t) {
    DDSurfacePtr back;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!backBuffer_) return DDERR_NOTFLIPPABLE;
        // The mutex is held just long enough to copy the pointer; the put-off drawing and the
        // warnings below run without it.
        back = backBuffer_;
    }
    // A frame still put off is drawn before it is shown.
    if (back->kept_ && back->kept_->Recording()) back->kept_->DrawPutOff();
    BeforePixelsChange();
    back->BeforePixelsChange();
    // Takes both mutexes in a way that cannot deadlock, whichever surface another thread locks
    // first.
    std::scoped_lock both(mutex_, back->mutex_);
    if (lost_ || back->lost_) return DDERR_SURFACELOST;
    if (locked_ || back->locked_) return DDERR_SURFACEBUSY;
    // Read before PixelsChanged renews them, because the kept frame is told both states from
    // before the swap and both from after it.
    const uint64_t backBefore = back->pixelState_, frontBefore = pixelState_;
    pixels_.swap(back->pixels_);
    PixelsChanged();
    back->PixelsChanged();
    if (back->kept_) back->kept_->Flipped(backBefore, frontBefore, back->pixelState_, pixelState_);
    // Presented while both mutexes are held, so the frame cannot change while PresentFrame reads
    // it.
    if (bytesPerPixel_ == 2) PresentFrame(FrameOf(*this, Full(*this)));
    return DD_OK;
}

// A blit without stretching: the destination takes its size from the source rectangle, so (10,
// 10)-(42, 42) put at (100, 50) covers (100, 50)-(132, 82). Going through Blt gives it the same
// clipping, keying and recording.
HRESULT IDirectDrawSurface7::BltFast(int32_t x, int32_t y, IDirectDrawSurface7* src, const RECT* srcRect,
                                     uint32_t flags) {
    if (!src) return DDERR_INVALIDPARAMS;
    TRect64 s = srcRect ? FromRect(*srcRect) : Full(*src);
    RECT d;
    // Added in 64 bits, so a position near the 32-bit limit is refused below instead of wrapping
    // round.
    const int64_t r = int64_t{x} + (s.r - s.l), b = int64_t{y} + (s.b - s.t);
    if (s.Empty() || r > INT32_MAX || b > INT32_MAX) return DDERR_INVALIDRECT;
    d.left = x;
    d.top = y;
    d.right = static_cast<int32_t>(r);
    d.bottom = static_cast<int32_t>(b);
    return Blt(&d, src, srcRect, DDBLT_WAIT | ((flags & DDBLTFAST_SRCCOLORKEY) ? DDBLT_KEYSRC : 0), nullptr);
}

// Decides when the drawing happens: a recording target takes the whole call over, otherwise BltNow
// draws straight away. A source that is this surface needs no check of its own, since a recording
// one has already left at the first line.
HRESULT IDirectDrawSurface7::Blt(const RECT* dstRect, IDirectDrawSurface7* src, const RECT* srcRect,
                                 uint32_t flags, const TDDBltFx* fx) {
    if (kept_ && kept_->Recording()) return kept_->Blt(dstRect, src, srcRect, flags, fx);
    // A frame still put off is drawn before it is read.
    if (src && src != this && !(flags & DDBLT_COLORFILL) && src->kept_ && src->kept_->Recording())
        src->kept_->DrawPutOff();
    BeforePixelsChange();
    return BltNow(dstRect, src, srcRect, flags, fx, nullptr);
}

// Tries the cases in turn: colour fill, showing on the primary, turned picture, plain copy, keyed
// 16-bit copy, stretch between equal formats, and last the pixel-by-pixel way with conversion. The
// clip limits which pixels are written but never moves or rescales the picture, so drawing in
// several clips gives the same pixels as drawing once.
HRESULT IDirectDrawSurface7::BltNow(const RECT* dstRect, IDirectDrawSurface7* src, const RECT* srcRect,
                                    uint32_t flags, const TDDBltFx* fx, const RECT* clip) {
    // Declared first so that it is destroyed last, after the locks below are released; its
    // destructor takes the mutex itself.
    const TDxtSync compress(*this);
    TRect64 d = dstRect ? FromRect(*dstRect) : Full(*this);
    // Also refuses mirrored rectangles, whose left lies beyond their right.
    if (d.Empty()) return DDERR_INVALIDRECT;

    if (flags & DDBLT_COLORFILL) {
        if (!fx) return DDERR_INVALIDPARAMS;
        std::lock_guard<std::mutex> guard(mutex_);
        if (lost_) return DDERR_SURFACELOST;
        if (locked_) return DDERR_SURFACEBUSY;
        if (IsPrimary()) return DDERR_UNSUPPORTED;
        // A destination reaching past the surface is cut to it, not refused.
        TRect64 c = Intersect(d, Full(*this));
        if (clip) c = Intersect(c, FromRect(*clip));
        if (c.Empty()) {
            PixelsChanged();
            return DD_OK;
        }
        const RECT area{int32_t(c.l), int32_t(c.t), int32_t(c.r), int32_t(c.b)};
        PixelsChanged(&area);
        const uint32_t value = IsFourCC(format_) ? fx->fillColor : fx->fillColor;
        // The first row pixel by pixel, the others copies of it.
        uint8_t* first = pixels_.data() + c.t * pitch_ + c.l * bytesPerPixel_;
        const size_t rowBytes = static_cast<size_t>(c.r - c.l) * bytesPerPixel_;
        // With two equal bytes, as in 0x0000 or 0xFFFF, memset gives the same row as writing
        // 16-bit pixels; 0x001F has to go pixel by pixel.
        if (bytesPerPixel_ == 2 && (value & 0xFF) == ((value >> 8) & 0xFF)) {
            std::memset(first, static_cast<int>(value & 0xFF), rowBytes);
        } else {
            uint8_t* p = first;
            for (int64_t x = c.l; x < c.r; ++x, p += bytesPerPixel_) WritePixel(p, bytesPerPixel_, value);
        }
        for (int64_t y = c.t + 1; y < c.b; ++y)
            std::memcpy(pixels_.data() + y * pitch_ + c.l * bytesPerPixel_, first, rowBytes);
        return DD_OK;
    }

    if (!src) return DDERR_INVALIDPARAMS;
    const bool same = src == this;
    std::unique_lock<std::mutex> lockDst(mutex_, std::defer_lock), lockSrc(src->mutex_, std::defer_lock);
    // Two surfaces are locked in the order of their addresses, without the
    // trial locks of std::lock (which never waits while it holds one, so the
    // two ways cannot wait on each other).
    if (same) {
        lockDst.lock();
    } else if (this < src) {
        lockDst.lock();
        lockSrc.lock();
    } else {
        lockSrc.lock();
        lockDst.lock();
    }

    TRect64 s = srcRect ? FromRect(*srcRect) : Full(*src);
    // Unlike the destination, a source rectangle that reaches past its surface is an error.
    if (s.Empty() || !Inside(s, Full(*src))) return DDERR_INVALIDRECT;
    if (lost_ || src->lost_) return DDERR_SURFACELOST;
    if (locked_ || src->locked_) return DDERR_SURFACEBUSY;
    if (src->IsPrimary()) return DDERR_UNSUPPORTED;
    {
        // Where the blit may write (a turned picture: anywhere).
        TRect64 c = Intersect(d, Full(*this));
        if (clip) c = Intersect(c, FromRect(*clip));
        const RECT area{int32_t(c.l), int32_t(c.t), int32_t(c.r), int32_t(c.b)};
        // Angles are in hundredths of a degree, so a multiple of 36000 is a full turn and counts
        // as none.
        const bool turned = (flags & DDBLT_ROTATIONANGLE) && fx && fx->rotationAngle % 36000 != 0;
        PixelsChanged(turned || c.Empty() ? nullptr : &area);
    }

    if (IsPrimary()) {
        // The screen: show the source rectangle.
        if (src->bytesPerPixel_ != 2) return DDERR_UNSUPPORTEDFORMAT;
        // Only the source rectangle decides what is shown; the destination rectangle plays no part
        // in the picture.
        PresentFrame(FrameOf(*src, s));
        return DD_OK;
    }

    bool keyed = false;
    uint32_t key = 0;
    // A key given with the call comes before the source's own. DDBLT_KEYSRC on a source without a
    // key copies every pixel. Only the low end of a key is compared, so it stands for one colour,
    // not a range.
    if (flags & DDBLT_KEYSRCOVERRIDE) {
        if (!fx) return DDERR_INVALIDPARAMS;
        keyed = true;
        key = fx->ckSrcColorkey.low;
    } else if (flags & DDBLT_KEYSRC) {
        if (src->hasSrcKey_) {
            keyed = true;
            key = src->srcKey_.low;
        }
    }
    const uint32_t sb = src->bytesPerPixel_, db = bytesPerPixel_;
    // Cuts the key to the pixel's width, so 0xFFFFF81F still matches the 16-bit pixel 0xF81F.
    // Four-byte pixels are left out because a shift by 32 bits would be undefined.
    if (sb < 4) key &= (1u << (8 * sb)) - 1;
    // Two FourCC surfaces both hold ARGB inside, so nothing needs converting even when their codes
    // differ.
    const bool convert = !(src->format_ == format_) && !(IsFourCC(src->format_) && IsFourCC(format_));

    const int64_t sw = s.r - s.l, sh = s.b - s.t, dw = d.r - d.l, dh = d.b - d.t;
    const int32_t angle = (flags & DDBLT_ROTATIONANGLE) && fx ? fx->rotationAngle % 36000 : 0;
    const bool scaled = sw != dw || sh != dh;
    // A plain copy within one surface moves rows in the order that reads each
    // row before it is overwritten (memmove minds the overlap within a row);
    // any other blit within one surface reads from a copy.
    const bool plain = !scaled && !keyed && !convert && angle == 0;
    // (Made only then: an empty vector in every blit's frame costs a string
    // store of its own.)
    std::unique_ptr<std::vector<uint8_t>> copy;
    const uint8_t* srcPixels = src->pixels_.data();
    if (same && !plain) {
        copy = std::make_unique<std::vector<uint8_t>>(src->pixels_);
        srcPixels = copy->data();
    }
    const int64_t spitch = src->pitch_;
    // Compares the key before converting, since it is given in the source's format.
    auto put = [&](uint8_t* dp, const uint8_t* sp) {
        uint32_t v = ReadPixel(sp, sb);
        if (keyed && v == key) return;
        if (convert) v = PackARGB(format_, UnpackARGB(src->format_, v));
        WritePixel(dp, db, v);
    };

    if (angle != 0) {
        // Hundredths of a degree to radians: 9000 is 90 degrees, about 1.571.
        const double a = angle / 100.0 * 3.14159265358979323846 / 180.0;
        const double ca = std::cos(a), sa = std::sin(a);
        const double cx = (d.l + d.r) / 2.0, cy = (d.t + d.b) / 2.0, hx = dw / 2.0, hy = dh / 2.0;
        // Half the width and height of the upright box around the turned rectangle. For 100 × 20
        // turned by 90 degrees they are 10 and 50.
        const double bx = std::fabs(hx * ca) + std::fabs(hy * sa), by = std::fabs(hx * sa) + std::fabs(hy * ca);
        const TRect64 box{static_cast<int64_t>(std::floor(cx - bx)), static_cast<int64_t>(std::floor(cy - by)),
                          static_cast<int64_t>(std::ceil(cx + bx)), static_cast<int64_t>(std::ceil(cy + by))};
        TRect64 c = Intersect(box, Full(*this));
        if (clip) c = Intersect(c, FromRect(*clip));
        for (int64_t y = c.t; y < c.b; ++y) {
            for (int64_t x = c.l; x < c.r; ++x) {
                // Works backwards from each destination pixel, so the turned picture has no holes.
                // With 100 × 20 at 90 degrees, the pixel 9.5 right of and 49.5 above the centre
                // gives u = -49.5 + 50 = 0.5 and v = -9.5 + 10 = 0.5: the source's top left corner
                // lands at the top right.
                const double px = x + 0.5 - cx, py = y + 0.5 - cy;
                // Inverse of the clockwise turn.
                const double u = px * ca + py * sa + hx, v = -px * sa + py * ca + hy;
                // The box's corners lie outside the turned rectangle, and pixels there keep what
                // the destination had.
                if (!(u >= 0 && u < dw && v >= 0 && v < dh)) continue;
                // The minimum keeps a product that rounds up at the far edge from reading one
                // column too far.
                const int64_t sx = std::min(s.l + static_cast<int64_t>(u * sw / dw), s.r - 1);
                const int64_t sy = std::min(s.t + static_cast<int64_t>(v * sh / dh), s.b - 1);
                put(pixels_.data() + y * pitch_ + x * db, srcPixels + sy * spitch + sx * sb);
            }
        }
        return DD_OK;
    }

    TRect64 c = Intersect(d, Full(*this));
    if (clip) c = Intersect(c, FromRect(*clip));
    if (c.Empty()) return DD_OK;
    if (plain) {
        const size_t bytes = static_cast<size_t>((c.r - c.l) * db);
        // Where clipping cut the destination, the source starts as much later: with d.l = -5 and
        // c.l = 0 the copy reads from s.l + 5.
        if (!same) {
            CopyRows(pixels_.data() + c.t * pitch_ + c.l * db, pitch_,
                     srcPixels + (s.t + c.t - d.t) * spitch + (s.l + c.l - d.l) * sb, spitch, bytes,
                     static_cast<size_t>(c.b - c.t), PixelRowPath());
            return DD_OK;
        }
        auto row = [&](int64_t y) {
            const uint8_t* sp = srcPixels + (s.t + y - d.t) * spitch + (s.l + c.l - d.l) * sb;
            std::memmove(pixels_.data() + y * pitch_ + c.l * db, sp, bytes);
        };
        // Moving down, the rows go bottom up; moving right within the rows
        // (which memmove then copies from their ends), so do they, so that
        // the whole move walks through memory one way.
        if (d.t > s.t || (d.t == s.t && d.l > s.l))
            for (int64_t y = c.b - 1; y >= c.t; --y) row(y);
        else
            for (int64_t y = c.t; y < c.b; ++y) row(y);
        return DD_OK;
    }
    // An unscaled, unturned blit without conversion gets this far only when it is keyed, as the
    // plain ones have returned above.
    if (!scaled && !convert && db == 2) {
        // Keyed copy of 16-bit pixels.
        KeyedCopyRows16(pixels_.data() + c.t * pitch_ + c.l * 2, pitch_,
                        srcPixels + (s.t + c.t - d.t) * spitch + (s.l + c.l - d.l) * 2, spitch,
                        static_cast<size_t>(c.r - c.l), static_cast<size_t>(c.b - c.t), static_cast<uint16_t>(key),
                        PixelRowPath());
        return DD_OK;
    }
    // Nearest neighbour through pixel centres: destination pixel i of dw takes
    // source pixel floor((i + 0.5) × sw / dw).
    std::vector<int64_t> columns(static_cast<size_t>(c.r - c.l));
    // Worked out once for all rows, and counted from d.l instead of the clip so that clipping does
    // not shift the samples. Stretching 2 pixels to 4 gives 2/8, 6/8, 10/8 and 14/8, so columns 0,
    // 0, 1, 1; shrinking 4 to 2 gives columns 1 and 3.
    for (int64_t x = c.l; x < c.r; ++x)
        columns[static_cast<size_t>(x - c.l)] = s.l + FloorDiv((2 * (x - d.l) + 1) * sw, 2 * dw);
    if (!convert && (db == 2 || db == 4)) {
        // Pixels of one size: the source's pixels gathered row by row (a row
        // that takes the source row of the row above copies it), then copied
        // in, keyed or not.
        const size_t n = static_cast<size_t>(c.r - c.l), rows = static_cast<size_t>(c.b - c.t);
        const size_t rowBytes = n * db;
        // Each thread has its own list, so it needs no lock.
        thread_local std::vector<TScaledPixels> kept;  // the most recent first
        // Keeps its memory between calls for pictures that are not kept.
        thread_local TScaledPixels scratch;
        TScaledPixels wanted;
        // The state stands for the source's contents: once the source is written its number
        // changes, and older entries simply stop matching.
        wanted.state = src->pixelState_;
        const int64_t sr[4] = {s.l, s.t, s.r, s.b}, dr[4] = {d.l, d.t, d.r, d.b}, cr[4] = {c.l, c.t, c.r, c.b};
        std::copy(sr, sr + 4, wanted.s);
        std::copy(dr, dr + 4, wanted.d);
        std::copy(cr, cr + 4, wanted.c);
        wanted.bytes = db;
        // The colour key is left out because the kept pixels are gathered before keying, so one
        // entry serves keyed and unkeyed blits alike.
        auto matches = [&wanted](const TScaledPixels& e) {
            return e.state == wanted.state && e.bytes == wanted.bytes && std::equal(e.s, e.s + 4, wanted.s) &&
                   std::equal(e.d, e.d + 4, wanted.d) && std::equal(e.c, e.c + 4, wanted.c);
        };
        // A blit within one surface is never kept: its state was renewed above while the samples
        // come from the pixels before the blit, so old pixels would be filed under the new state.
        const bool keep = !same && rowBytes * rows <= kKeptScaledBytes / 4;
        const uint8_t* scaled = nullptr;
        if (keep)
            for (size_t i = 0; i < kept.size() && !scaled; ++i)
                if (matches(kept[i])) {
                    // Brings the entry found to the front and moves those before it back by one,
                    // so A B C with a hit on C becomes C A B.
                    std::rotate(kept.begin(), kept.begin() + std::ptrdiff_t(i), kept.begin() + std::ptrdiff_t(i) + 1);
                    scaled = kept.front().pixels.data();
                }
        if (!scaled) {
            TScaledPixels& out = keep ? wanted : scratch;
            out.pixels.resize(rowBytes * rows);
            // No source row is negative, so the first row is always gathered.
            int64_t lastSy = -1;
            for (size_t r = 0; r < rows; ++r) {
                const int64_t sy = s.t + FloorDiv((2 * (c.t + int64_t(r) - d.t) + 1) * sh, 2 * dh);
                uint8_t* drow = out.pixels.data() + r * rowBytes;
                // When enlarging, neighbouring rows often share a source row; at twice the height
                // each source row fills two, and the second is copied whole.
                if (sy == lastSy) {
                    std::memcpy(drow, drow - rowBytes, rowBytes);
                    continue;
                }
                const uint8_t* srow = srcPixels + sy * spitch;
                for (size_t i = 0; i < n; ++i) std::memcpy(drow + i * db, srow + columns[i] * db, db);
                lastSy = sy;
            }
            if (keep) {
                // Counts how many recent entries may stay beside the new one: at most seven, and 4
                // MB together with it. With pictures of 1 MB, three older ones stay and the rest,
                // used longest ago, are dropped.
                size_t total = out.pixels.size(), count = 0;
                while (count < kept.size() && count + 1 < kKeptScaledBlits &&
                       total + kept[count].pixels.size() <= kKeptScaledBytes)
                    total += kept[count++].pixels.size();
                kept.resize(count);
                kept.insert(kept.begin(), std::move(wanted));
                // Taken from the list, because wanted has just been moved into it.
                scaled = kept.front().pixels.data();
            } else {
                scaled = scratch.pixels.data();
            }
        }
        uint8_t* to = pixels_.data() + c.t * pitch_ + c.l * db;
        if (!keyed)
            CopyRows(to, pitch_, scaled, ptrdiff_t(rowBytes), rowBytes, rows, PixelRowPath());
        else if (db == 2)
            KeyedCopyRows16(to, pitch_, scaled, ptrdiff_t(rowBytes), n, rows, static_cast<uint16_t>(key), PixelRowPath());
        else
            for (size_t r = 0; r < rows; ++r)
                for (size_t i = 0; i < n; ++i) {
                    uint32_t v;
                    // Copied through memcpy, as the bytes of a vector of uint8_t are not to be
                    // read through a uint32_t pointer.
                    std::memcpy(&v, scaled + r * rowBytes + i * 4, 4);
                    if (v != key) std::memcpy(to + r * pitch_ + i * 4, &v, 4);
                }
        return DD_OK;
    }
    // Formats that differ end up here, scaled or not; put applies the key and the conversion to
    // each pixel.
    for (int64_t y = c.t; y < c.b; ++y) {
        const int64_t sy = s.t + FloorDiv((2 * (y - d.t) + 1) * sh, 2 * dh);
        const uint8_t* srow = srcPixels + sy * spitch;
        uint8_t* drow = pixels_.data() + y * pitch_;
        for (int64_t x = c.l; x < c.r; ++x) put(drow + x * db, srow + columns[static_cast<size_t>(x - c.l)] * sb);
    }
    return DD_OK;
}

// ---- kept frames ----------------------------------------------------------------
namespace {
constexpr size_t kKeptChanges = 256;
}

// Notes that the pixels in area became pixelState_, which must already hold the new number, in a
// log that KeepChanges has made. A null area means the change may be anywhere.
void IDirectDrawSurface7::NoteChange(const RECT* area) {
    TChangeLog& log = *changes_;
    if (!area) {
        // Anything: the changes before it no longer matter.
        log.changes.clear();
        // The floor is the oldest state the log can answer for; ChangesSince gives up on anything
        // earlier.
        log.floor = pixelState_;
        return;
    }
    // A full log of 256 is halved to 128 by joining pairs, so it never grows further and only
    // loses precision.
    if (log.changes.size() == kKeptChanges) {
        // Each two neighbours become one: the later state, both areas (a
        // change since any state is then still covered).
        for (size_t i = 0; i + 1 < log.changes.size(); i += 2) {
            TChangeLog::TChange& a = log.changes[i];
            const TChangeLog::TChange& b = log.changes[i + 1];
            const bool emptyA = a.area.left >= a.area.right || a.area.top >= a.area.bottom;
            const bool emptyB = b.area.left >= b.area.right || b.area.top >= b.area.bottom;
            // An empty area is left out of the union, which its corners would otherwise widen for
            // nothing.
            RECT u = emptyA ? b.area : a.area;
            if (!emptyA && !emptyB)
                u = RECT{std::min(a.area.left, b.area.left), std::min(a.area.top, b.area.top),
                         std::max(a.area.right, b.area.right), std::max(a.area.bottom, b.area.bottom)};
            // The later state keeps the answer complete. Changes 10 and 12 become one at 12, so a
            // question about what came after 11 gets both areas: more than needed, never less.
            // Writing to i / 2 is harmless, as those entries have already been read.
            log.changes[i / 2] = TChangeLog::TChange{b.state, u};
        }
        log.changes.resize(kKeptChanges / 2);
    }
    log.changes.push_back({pixelState_, *area});
}

// The log starts at the present state, so changes made before this call cannot be asked for. A
// second call keeps the log as it is.
void IDirectDrawSurface7::KeepChanges() {
    if (changes_) return;
    changes_ = std::make_unique<TChangeLog>();
    changes_->floor = pixelState_;
}

// False means the log cannot tell, and the caller must take the whole surface as changed. True
// adds the changed areas to the list without clearing it first, and adds none when nothing has
// changed since.
bool IDirectDrawSurface7::ChangesSince(uint64_t since, std::vector<RECT>& areas) const {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!changes_ || since < changes_->floor || since > pixelState_) return false;
    for (const TChangeLog::TChange& c : changes_->changes)
        if (c.state > since) areas.push_back(c.area);
    return true;
}

// Zero in watchedIn_ means nobody is watching, so the usual case costs one atomic read. It has to
// run before the pixels change, while the old ones are still there.
void IDirectDrawSurface7::BeforePixelsChange() {
    if (const uint64_t watched = watchedIn_.load(std::memory_order_relaxed)) BeforeWatchedChange(*this, watched);
}

// Asking for what is already so does nothing. Ending it closes an open frame before the kept frame
// is destroyed.
void IDirectDrawSurface7::KeepFrames(bool keep) {
    if (keep == (kept_ != nullptr)) return;
    if (!keep) {
        kept_->End();
        kept_.reset();
        return;
    }
    // Such surfaces quietly stay without a kept frame, and their drawing then happens at once.
    if (IsPrimary() || IsFourCC(format_) || (bytesPerPixel_ != 2 && bytesPerPixel_ != 4)) return;
    kept_ = std::make_unique<TKeptFrame>(*this);
}

void IDirectDrawSurface7::BeginFrame() {
    if (kept_) kept_->Begin();
}

// Without a kept frame the result is an empty TFrameDrawn, so callers need not ask first.
TFrameDrawn IDirectDrawSurface7::EndFrame() { return kept_ ? kept_->End() : TFrameDrawn{}; }

void IDirectDrawSurface7::ForgetFrame() {
    if (kept_) kept_->Forget();
}

bool IDirectDrawSurface7::RecordsDrawing() const { return kept_ && kept_->Recording(); }

// While a frame is recorded, the drawing function is moved into it and may run later, so whatever
// it captures must live that long. Otherwise it runs before the return, with the bounds cut to the
// surface, and not at all when nothing is left; key, sources and opaque then have no use.
void IDirectDrawSurface7::DrawOrDefer(const RECT& bounds, uint64_t key, std::initializer_list<TDrawSource> sources,
                                      bool opaque, std::function<void(const RECT& clip)> draw) {
    if (kept_ && kept_->Recording()) {
        kept_->Own(bounds, key, sources, opaque, std::move(draw));
        return;
    }
    const TRect64 c = Intersect(FromRect(bounds), Full(*this));
    if (c.Empty()) return;
    draw(RECT{int32_t(c.l), int32_t(c.t), int32_t(c.r), int32_t(c.b)});
}

// ---- display object --------------------------------------------------------------
struct IDirectDraw7::TCreateKey {};

// The driver number is an index into DisplayConfig().drivers, looked up through DriverConfig when
// needed.
IDirectDraw7::IDirectDraw7(const TCreateKey&, int driver, const GUID* guid)
    : driver_(driver), hasGuid_(guid != nullptr), registry_(std::make_shared<TSurfaceRegistry>()) {
    if (guid) guid_ = *guid;
}

IDirectDraw7::~IDirectDraw7() {
    // Surfaces that outlive their display object stay lost for good.
    {
        std::lock_guard<std::mutex> guard(registry_->mutex);
        // Set before the surfaces are marked, so that a Restore that finds its surface lost is
        // already refused.
        registry_->orphaned = true;
    }
    registry_->ForEach([](IDirectDrawSurface7* s) {
        std::lock_guard<std::mutex> guard(TSurfaceAccess::Mutex(*s));
        // Written directly instead of through MarkLost, which would spare system memory surfaces
        // and managed textures.
        s->lost_ = true;
    });
}

namespace {

// Null when the index is not in the present configuration; callers turn that into
// DDERR_INVALIDOBJECT.
const TDriverConfig* DriverConfig(int index) {
    const auto& drivers = DisplayConfig().drivers;
    if (index < 0 || static_cast<size_t>(index) >= drivers.size()) return nullptr;
    return &drivers[static_cast<size_t>(index)];
}

}  // namespace

// The format a new surface gets when its description names none.
TDDPixelFormat IDirectDraw7::DisplayFormat() const {
    return modeSet_ ? mode_.pixelFormat : DisplayConfig().desktopMode.pixelFormat;
}

// On failure the caller's pointer is null and nothing has joined the registry, since both surfaces
// of a flip chain get their memory before either is added.
HRESULT IDirectDraw7::CreateSurface(const TDDSurfaceDesc& desc, DDSurfacePtr& surface) {
    surface.reset();
    if (HRESULT hr = InjectedFailure("CreateSurface")) return hr;
    if (!(desc.flags & DDSD_CAPS)) return DDERR_INVALIDPARAMS;
    TDDSurfaceDesc d = desc;
    TDDPixelFormat format = (desc.flags & DDSD_PIXELFORMAT) ? desc.pixelFormat : DisplayFormat();
    if (!IsFourCC(format) && format.bitCount != 16 && format.bitCount != 32) return DDERR_INVALIDPIXELFORMAT;

    const bool primary = (d.caps.caps & DDSCAPS_PRIMARYSURFACE) != 0;
    if (primary) {
        if (!cooperativeLevel_) return DDERR_NOCOOPERATIVELEVELSET;
        // Held weakly, so a new primary can be made once the last reference to the old one is
        // gone.
        if (!primary_.expired()) return DDERR_PRIMARYSURFACEALREADYEXISTS;
        TDDSurfaceDesc mode;
        GetDisplayMode(mode);
        // A primary always has the size and format of the current mode, whatever the description
        // says.
        d.width = mode.width;
        d.height = mode.height;
        format = mode.pixelFormat;
        if (format.bitCount != 16 && format.bitCount != 32) return DDERR_INVALIDPIXELFORMAT;
    } else {
        if (!(desc.flags & DDSD_WIDTH) || !(desc.flags & DDSD_HEIGHT)) return DDERR_INVALIDPARAMS;
    }
    // The sides are checked first, then their product in 64 bits, so neither the pitch nor the
    // byte count can overflow.
    if (d.width < 1 || d.height < 1 || d.width > kMaxSide || d.height > kMaxSide) return DDERR_INVALIDPARAMS;
    const uint32_t bpp = IsFourCC(format) ? 4 : format.bitCount / 8;
    if (RowPitch(d.width, bpp) * d.height > kMaxBytes) return DDERR_OUTOFMEMORY;
    // Surfaces not asked for in system memory report local video memory, and can be lost unless
    // they are managed textures.
    if (!(d.caps.caps & DDSCAPS_SYSTEMMEMORY)) d.caps.caps |= DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;

    const bool flipChain = primary && (d.caps.caps & DDSCAPS_FLIP);
    if (flipChain) {
        if (!exclusive_) return DDERR_NOEXCLUSIVEMODE;
        // Exactly one back buffer is supported, and the description must say so.
        if (!(d.caps.caps & DDSCAPS_COMPLEX) || !(d.flags & DDSD_BACKBUFFERCOUNT) || d.backBufferCount != 1)
            return DDERR_INVALIDPARAMS;
        d.caps.caps |= DDSCAPS_FRONTBUFFER;
    }
    auto s = std::make_shared<IDirectDrawSurface7>(IDirectDrawSurface7::TCreateKey{}, d, format, registry_);
    if (HRESULT hr = s->AllocatePixels()) return hr;
    if (flipChain) {
        TDDSurfaceDesc bd = d;
        // The back buffer shares the front's size, format and other flags but must not count as
        // primary, or locking and blitting into it would be refused.
        bd.caps.caps = (d.caps.caps & ~(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FRONTBUFFER)) | DDSCAPS_BACKBUFFER;
        auto back = std::make_shared<IDirectDrawSurface7>(IDirectDrawSurface7::TCreateKey{}, bd, format, registry_);
        if (HRESULT hr = back->AllocatePixels()) return hr;
        // The front surface owns its back buffer, which therefore lives at least as long as the
        // front does.
        s->backBuffer_ = back;
        registry_->Add(back.get());
    }
    registry_->Add(s.get());
    if (primary) primary_ = s;
    surface = std::move(s);
    return DD_OK;
}

HRESULT IDirectDraw7::CreateClipper(uint32_t, DDClipperPtr& clipper) {
    clipper.reset();
    if (HRESULT hr = InjectedFailure("CreateClipper")) return hr;
    clipper = std::make_shared<IDirectDrawClipper>();
    return DD_OK;
}

// Exclusive and full screen must be asked for together and need a window; any other level must be
// DDSCL_NORMAL. A refused call changes nothing.
HRESULT IDirectDraw7::SetCooperativeLevel(HWND window, uint32_t flags) {
    if (HRESULT hr = InjectedFailure("SetCooperativeLevel")) return hr;
    const bool exclusive = (flags & DDSCL_EXCLUSIVE) != 0;
    if (exclusive != ((flags & DDSCL_FULLSCREEN) != 0)) return DDERR_INVALIDPARAMS;
    if (!exclusive && !(flags & DDSCL_NORMAL)) return DDERR_INVALIDPARAMS;
    if (exclusive && !window) return DDERR_INVALIDPARAMS;
    // Leaving exclusive mode also gives up the mode that was set, so the desktop's applies again.
    if (exclusive_ && !exclusive) modeSet_ = false;
    window_ = window;
    exclusive_ = exclusive;
    cooperativeLevel_ = flags;
    return DD_OK;
}

// The mode must match one of the driver's in width, height and bit depth. The last two arguments
// are not used.
HRESULT IDirectDraw7::SetDisplayMode(uint32_t width, uint32_t height, uint32_t bitCount, uint32_t, uint32_t) {
    if (!exclusive_) return DDERR_NOEXCLUSIVEMODE;
    if (HRESULT hr = InjectedFailure("SetDisplayMode")) return hr;
    const TDriverConfig* driver = DriverConfig(driver_);
    if (!driver) return DDERR_INVALIDOBJECT;
    for (const TDDSurfaceDesc& m : driver->modes) {
        if (m.width == width && m.height == height && m.pixelFormat.bitCount == bitCount) {
            mode_ = m;
            modeSet_ = true;
            // Surfaces made under the earlier mode have to be restored or made again before use,
            // apart from those that cannot be lost.
            registry_->ForEach([](IDirectDrawSurface7* s) { s->MarkLost(); });
            return DD_OK;
        }
    }
    return DDERR_INVALIDMODE;
}

HRESULT IDirectDraw7::RestoreDisplayMode() {
    modeSet_ = false;
    return DD_OK;
}

// Gives the mode set by SetDisplayMode, or the desktop's when none is set. CreateSurface sizes the
// primary from it.
HRESULT IDirectDraw7::GetDisplayMode(TDDSurfaceDesc& desc) {
    if (HRESULT hr = InjectedFailure("GetDisplayMode")) return hr;
    desc = modeSet_ ? mode_ : DisplayConfig().desktopMode;
    return DD_OK;
}

HRESULT IDirectDraw7::GetDeviceIdentifier(TDDDeviceIdentifier& id, uint32_t) {
    if (HRESULT hr = InjectedFailure("GetDeviceIdentifier")) return hr;
    const TDriverConfig* driver = DriverConfig(driver_);
    if (!driver) return DDERR_INVALIDOBJECT;
    id = TDDDeviceIdentifier{};
    // One byte less than the array is copied, so the zero left by the reset above always ends a
    // name that was cut short.
    std::strncpy(id.driver, driver->name.c_str(), sizeof id.driver - 1);
    std::strncpy(id.description, driver->description.c_str(), sizeof id.description - 1);
    return DD_OK;
}

// Either pointer may be null when the caller wants only the other set.
HRESULT IDirectDraw7::GetCaps(TDDCaps* hardware, TDDCaps* emulation) {
    if (HRESULT hr = InjectedFailure("GetCaps")) return hr;
    const TDriverConfig* driver = DriverConfig(driver_);
    if (!driver) return DDERR_INVALIDOBJECT;
    if (hardware) *hardware = driver->hardwareCaps;
    if (emulation) *emulation = driver->emulationCaps;
    return DD_OK;
}

HRESULT IDirectDraw7::EnumDisplayModes(uint32_t, const TDDSurfaceDesc*,
                                       const std::function<bool(const TDDSurfaceDesc&)>& callback) {
    if (HRESULT hr = InjectedFailure("EnumDisplayModes")) return hr;
    const TDriverConfig* driver = DriverConfig(driver_);
    if (!driver) return DDERR_INVALIDOBJECT;
    // A copy, so the loop stays valid even if the callback changes the configuration.
    const std::vector<TDDSurfaceDesc> modes = driver->modes;
    for (const TDDSurfaceDesc& m : modes)
        if (!callback(m)) break;
    return DD_OK;
}

// A display taken by someone else is reported before a changed mode when both hold.
HRESULT IDirectDraw7::TestCooperativeLevel() {
    std::lock_guard<std::mutex> guard(registry_->mutex);
    if (registry_->displayTaken) return DDERR_EXCLUSIVEMODEALREADYSET;
    if (registry_->modeChanged) return DDERR_WRONGMODE;
    return DD_OK;
}

// Handles each lost surface on its own, so one that cannot be restored does not stop the rest, and
// the last failure is returned. When no surface is lost the result is DD_OK, even while the
// display is taken.
HRESULT IDirectDraw7::RestoreAllSurfaces() {
    std::vector<IDirectDrawSurface7*> all;
    HRESULT result = DD_OK;
    registry_->ForEach([&](IDirectDrawSurface7* s) {
        std::lock_guard<std::mutex> guard(TSurfaceAccess::Mutex(*s));
        if (!s->lost_) return;
        if (registry_->modeChanged || registry_->orphaned) {
            result = DDERR_WRONGMODE;
        } else if (registry_->displayTaken) {
            result = DDERR_EXCLUSIVEMODEALREADYSET;
        } else {
            // As in Restore, the old picture is not brought back; the owner has to draw it again.
            std::fill(s->pixels_.begin(), s->pixels_.end(), uint8_t{0xCC});
            s->PixelsChanged();
            s->lost_ = false;
        }
    });
    return result;
}

void IDirectDraw7::SimulateSurfaceLoss() {
    registry_->ForEach([](IDirectDrawSurface7* s) { s->MarkLost(); });
}

void IDirectDraw7::SimulateModeChange() {
    {
        std::lock_guard<std::mutex> guard(registry_->mutex);
        // Set before the surfaces are marked lost, so that a Restore called in between cannot
        // succeed. The registry's mutex is released before its surfaces are walked.
        registry_->modeChanged = true;
    }
    SimulateSurfaceLoss();
}

void IDirectDraw7::SimulateDisplayTaken(bool taken) {
    {
        std::lock_guard<std::mutex> guard(registry_->mutex);
        registry_->displayTaken = taken;
    }
    // Giving the display back only clears the flag; the surfaces stay lost until they are
    // restored.
    if (taken) SimulateSurfaceLoss();
}

// A null GUID picks the primary driver, while a given one is compared only with the others, so the
// primary cannot be opened by its GUID. The first match wins.
HRESULT DirectDrawCreateEx(const GUID* guid, DirectDrawPtr& directDraw) {
    directDraw.reset();
    if (HRESULT hr = InjectedFailure("DirectDrawCreateEx")) return hr;
    const auto& drivers = DisplayConfig().drivers;
    for (size_t i = 0; i < drivers.size(); ++i) {
        const bool match = guid ? (!drivers[i].primary && drivers[i].guid == *guid) : drivers[i].primary;
        if (match) {
            directDraw = std::make_shared<IDirectDraw7>(IDirectDraw7::TCreateKey{}, static_cast<int>(i), guid);
            return DD_OK;
        }
    }
    return MakeDDResult(561);  // DDERR_INVALIDDIRECTDRAWGUID
}

// The primary driver is announced with a null GUID, the value DirectDrawCreateEx takes for it. The
// pointers refer to a local copy, so the callback must copy whatever it wants to keep.
HRESULT DirectDrawEnumerateEx(
    const std::function<bool(const GUID* guid, const char* description, const char* name)>& callback, uint32_t) {
    const std::vector<TDriverConfig> drivers = DisplayConfig().drivers;
    for (const TDriverConfig& d : drivers)
        if (!callback(d.primary ? nullptr : &d.guid, d.description.c_str(), d.name.c_str())) break;
    return DD_OK;
}
