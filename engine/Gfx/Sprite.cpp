/*
 * Loads, converts, saves and draws sprites whose frames live as coded pixel rows in memory, as
 * video surfaces or textures, or as both. Loading reads a header, then frames or stored surfaces,
 * and fits memory frames to the display's pixel format; MakeResident later builds video copies
 * from them. Drawing cuts the sprite's rectangle to target and clip, then blends a textured quad,
 * blits a surface or decodes rows into locked memory. Frames, surfaces and the flags that tell
 * which exist must stay in step. TSpriteBatch collects quads of one alpha mode and hands them to
 * the device together on Flush.
 */
#include "engine/Gfx/Sprite.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <numbers>

#include "engine/D3DFrame/D3DFrame.h"
#include "engine/Gfx/Colors.h"
#include "engine/Gfx/Geometry.h"
#include "engine/Gfx/Gfx_asm.h"
#include "engine/Gfx/KH.h"
#include "platform/display/KeptFrame.h"

namespace Gfx {

// ---- the display -----------------------------------------------------------

namespace {

// The display framework when it has a display object, else null.
D3DFrame::TD3DFramework* Framework() {
    D3DFrame::TD3DFramework* fw = D3DFrame::D3DFramework;
    return fw && fw->DirectDraw() ? fw : nullptr;
}

int DisplayBits(const D3DFrame::TD3DFramework& fw) { return int(fw.CurrentMode().pixelFormat.bitCount); }

}  // namespace

// ---- helpers ---------------------------------------------------------------

namespace {

constexpr uint32_t kTag = 0x20584647;  // "GFX "

// block grown to at least size bytes.
uint8_t* AtLeast(std::vector<uint8_t>& block, size_t size) {
    // The block grows but does not shrink, and bytes of an earlier use stay in it. A returned
    // pointer holds until a later call asks for more than the block has.
    if (block.size() < size) {
        try {
            block.resize(size);
        } catch (const std::bad_alloc&) {
            throw EOutOfMemory();
        }
    }
    return block.data();
}

// A per-thread scratch block (sprites draw on the main thread and are built
// on the loading job's thread).
uint8_t* Scratch(size_t size) {
    // Two calls on one thread give the same memory, so a caller that still reads one result must
    // take its second block from RowScratch.
    thread_local std::vector<uint8_t> block;
    return AtLeast(block, size);
}

// A second one, for the pieces that need two at once.
uint8_t* RowScratch(size_t size) {
    thread_local std::vector<uint8_t> block;
    return AtLeast(block, size);
}

// The block comes zero-filled. A size too large for a vector ends as EOutOfMemory like a failed
// allocation, so callers have one exception to expect.
std::vector<uint8_t> NewBlock(int64_t size) {
    try {
        return std::vector<uint8_t>(size_t(size));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    } catch (const std::length_error&) {
        throw EOutOfMemory();
    }
}

// One LZRW1-KH row {u16 n; n bytes}: the chunk list and the next row, or
// null past the block.
const uint8_t* LzrwRow(const uint8_t* row, const uint8_t* end, const uint8_t*& list, size_t& length) {
    // A null row is passed on as null, so callers can chain calls in a loop and test the result
    // once.
    if (!row || end - row < 2) return nullptr;
    // The count is stored low byte first: bytes 05 01 mean 5 + 256 = 261 bytes of chunk list.
    length = size_t(row[0]) | size_t(row[1]) << 8;
    // Comparing the length with what is left avoids forming a pointer past the block. A row that
    // ends exactly at the end is accepted, and the returned pointer then equals end.
    if (int64_t(length) > end - row - 2) return nullptr;
    list = row + 2;
    return row + 2 + length;
}

// A chunk list of length bytes cannot decode to more than about 1028 bytes
// per input byte (a four-byte run item gives 4111 bytes); larger claims are
// refused before any scratch block is sized for them.
bool PlausibleLzrw(size_t length, int64_t size) { return size <= int64_t(length) * 1028 + 4111; }

// Each mask clears the lowest bit of the three colour channels (bits 0, 5 and 11 in 565; 0, 5 and
// 10 in 555), so a masked pixel can be shifted right by one without a bit falling into the
// neighbouring channel.
uint32_t ShadowMask16() { return DisplayIs565 ? 0xF7DE : 0x7BDE; }

// The bytes a stored surface holds, from its lock: the linear size of a
// compressed surface; pitch x height of any other (its pitch field alone
// would be one row).
int64_t StoredDataSize(const TDDSurfaceDesc& locked) {
    if (locked.flags & DDSD_LINEARSIZE) return locked.pitch;
    return int64_t(locked.pitch) * locked.height;
}

// The key must already be cut to the pixel depth, as DrawFrameRows does. Without a key the row is
// one plain memcpy, so source and destination must not overlap.
void KeyedCopy(int bytesPerPixel, const uint8_t* src, uint8_t* dst, int count, uint32_t key) {
    if (key == kNoColorKey) {
        std::memcpy(dst, src, size_t(count) * size_t(bytesPerPixel));
        return;
    }
    switch (bytesPerPixel) {
        case 2: KeyedCopy16(src, dst, count, key); break;
        case 3: KeyedCopy24(src, dst, count, key); break;
        default: KeyedCopy32(src, dst, count, key); break;
    }
}

void SetFilters(IDirect3DDevice7& device, bool linear) {
    device.SetTextureStageState(0, D3DTSS_MAGFILTER, linear ? D3DTFG_LINEAR : D3DTFG_POINT);
    device.SetTextureStageState(0, D3DTSS_MINFILTER, linear ? D3DTFN_LINEAR : D3DTFN_POINT);
}

// Integers from floating-point drawing arguments; false for values that do
// not fit comfortably (non-finite ones included).
bool FitsInt(double v) { return std::isfinite(v) && std::fabs(v) < 1073741824.0; }

}  // namespace

// The software drawing target: memory rows of 2, 3 or 4 bytes per pixel.
struct TSprite::TTarget {
    uint8_t* bits = nullptr;  // pixel (0, 0)
    // Bytes from one row to the next; 64 bits wide so that row times pitch is not computed in int.
    int64_t pitch = 0;
    // These are the limits for the callers' clipping. DrawFrameRows does not test them again, so
    // the rectangle it gets must already lie inside.
    int width = 0, height = 0;
    int bytesPerPixel = 0;
};

// ---- object ----------------------------------------------------------------

TSprite::TSprite(uint32_t flags) : flags_(flags) {}

// Clear also takes the sprite out of the resident registry, which holds plain pointers, so no
// later device event is sent to a destroyed sprite.
TSprite::~TSprite() { Clear(); }

void TSprite::Assign(const Data::TDataObject& source) {
    const auto* other = dynamic_cast<const TSprite*>(&source);
    if (!other) {
        TDataObject::Assign(source);
        return;
    }
    // Without this test FreeFrames below would empty the very frames that are about to be copied.
    if (other == this) return;
    type_ = other->type_;
    bitDepth_ = other->bitDepth_;
    width_ = other->width_;
    height_ = other->height_;
    hotX_ = other->hotX_;
    hotY_ = other->hotY_;
    colorKey_ = other->colorKey_;
    shadow_ = other->shadow_;
    convertLzrwRows_ = other->convertLzrwRows_;
    FreeFrames();
    frames_ = other->frames_;
    // The count follows the frames really copied. A source whose memory frames were dropped gives
    // 0 here, and ValidFrame then refuses every frame number.
    frameCount_ = int(frames_.size());
    Changed();
}

void TSprite::Changed() {
    // Drawing of the old frames that a kept frame put off happens first.
    DrawPutOffFrames();
    // One counter serves all sprites, so a version number is not given out twice, even to a new
    // sprite at the address of an old one. Draw puts both address and version into its key. The
    // counter is atomic because sprites are also built on the loading thread.
    static std::atomic<uint64_t> last{0};
    version_ = ++last;
}

void TSprite::FreeFrames() {
    // Must come before the clear: put-off drawing still reads these pixel blocks.
    Changed();
    frames_.clear();
    // frameCount_ is left alone on purpose of use: after MakeResident(true) the surfaces go on
    // serving that many frames without any memory behind them.
    frames_.shrink_to_fit();
}

void TSprite::Clear() {
    ReleaseResident();
    type_ = 0;
    bitDepth_ = 0;
    width_ = height_ = 0;
    hotX_ = hotY_ = 0;
    colorKey_ = kNoColorKey;
    shadow_ = kNoShadow;
    convertLzrwRows_ = false;
    FreeFrames();
    // Set here because FreeFrames does not touch the count.
    frameCount_ = 0;
}

void TSprite::Create(int width, int height, uint16_t bitDepth) {
    // Comes before the arguments are checked, so a refused size or depth leaves an empty sprite
    // and not the old picture.
    Clear();
    // The low byte is the bits per pixel and the high byte the alpha mode: 0x0120 means 32 bits
    // with alpha mode 1.
    const int bits = bitDepth & 0xFF;
    if (width < 0 || height < 0 || width > 32767 || height > 32767 || (bits != 16 && bits != 24 && bits != 32))
        throw EGraphicsError("Unsupported sprite size or depth.");
    bitDepth_ = bitDepth;
    width_ = int16_t(width);
    height_ = int16_t(height);
    frames_.resize(1);
    // The product needs 64 bits: 32767 x 32767 pixels of 4 bytes are 4294705156 bytes. The new
    // picture starts with zero in every byte.
    frames_[0].Pixels = NewBlock(int64_t(width) * height * PixelBytes());
    frameCount_ = 1;
    Changed();
}

int TSprite::GetAnimationLength() const {
    // With saBackgroundLast the last frame is the backdrop of the others and not a step of the
    // animation: 5 stored frames give a length of 4. The lower bound keeps an empty sprite at 0.
    return Animation() == saBackgroundLast ? std::max(0, frameCount_ - 1) : frameCount_;
}

DDSurfacePtr TSprite::Surface(int index) const {
    // Also gives null for a sprite that is not resident, whose list is empty.
    if (index < 0 || size_t(index) >= surfaces_.size()) return nullptr;
    return surfaces_[size_t(index)];
}

bool TSprite::ValidFrame(int frame) const {
    // The common gate of the drawing methods. It refuses the backdrop frame of saBackgroundLast,
    // but it does not tell whether the memory frames are still there; DrawFrameRows tests that
    // itself.
    return width_ > 0 && height_ > 0 && frame >= 0 && frame < GetAnimationLength();
}

// ---- loading ---------------------------------------------------------------

void TSprite::LoadFromStream(TStream& stream) {
    TDataObject::LoadFromStream(stream);
    // Must come before the reading, since ReadStoredSurfaces sets both flags again for a sprite
    // that arrives as surfaces.
    flags_ &= ~(kSpriteHasSurfaces | kSpriteFramesDropped);
    ReadHeader(stream);
    if (Compression() >= scStoredFirst)
        ReadStoredSurfaces(stream);
    else
        ReadFrames(stream);
    // Needs the header fields and frames in place. A sprite read as stored surfaces has no memory
    // frames to convert and leaves this call early.
    ConvertPixelFormat();
}

void TSprite::ReadHeader(TStream& stream) {
    using Data::CheckData;
    // The header is read into locals and the members are assigned only after the last check, so a
    // refused header leaves the sprite's own fields as they were.
    CheckData(stream.ReadU32() == kTag);
    const uint16_t type = stream.ReadU16();
    // The compression sits in the low byte and the animation kind in the high byte.
    CheckData((type & 0xFF) <= scStoredLast && (type >> 8) <= saBackgroundFirst);
    CheckData(stream.ReadU16() == 0);
    const uint16_t depth = stream.ReadU16();
    const int bits = depth & 0xFF;
    CheckData(bits == 16 || bits == 24 || bits == 32);
    const uint16_t frames = stream.ReadU16();
    CheckData(frames >= 1 && frames <= kMaxSpriteFrames);
    const int16_t width = stream.ReadI16();
    CheckData(width >= 0);
    const int16_t height = stream.ReadI16();
    CheckData(height >= 0);
    const int16_t hotX = stream.ReadI16();
    const int16_t hotY = stream.ReadI16();
    const uint32_t key = stream.ReadU32();
    const uint32_t shadow = stream.ReadU32();
    // Two words without a use here, skipped to stay in step with SaveToStream, which writes them
    // as 0.
    stream.ReadU32();
    stream.ReadU32();

    // Pairings whose pixel rows have no defined form.
    const int compression = type & 0xFF;
    // The high byte is the alpha mode. The run-coded forms are refused with alpha, so the alpha
    // branches further on need to handle raw and LZRW frames only.
    const bool alpha = (depth >> 8) != 0;
    if (alpha) {
        // Any alpha mode means 32-bit pixels, whatever the low byte says.
        CheckData(compression == scRaw || compression >= scStoredFirst ||
                  (compression == scLzrw && (type >> 8) == saIndependent));
    } else if (compression == scByteRuns || compression == scWordRuns) {
        // The run decoders used here work on 16-bit pixels.
        CheckData(bits == 16);
    }

    type_ = type;
    bitDepth_ = depth;
    width_ = width;
    height_ = height;
    hotX_ = hotX;
    hotY_ = hotY;
    colorKey_ = key;
    shadow_ = shadow;
    frameCount_ = frames;
}

void TSprite::ReadFrames(TStream& stream) {
    frames_.resize(size_t(frameCount_));
    bool anyMask = false;
    for (TFrame& frame : frames_) {
        // Both sizes are 32-bit values held in 64 bits, so their sum cannot wrap: at most 2 x
        // 4294967295 = 8589934590.
        const int64_t pixelBytes = stream.ReadU32();
        const int64_t maskBytes = stream.ReadU32();
        stream.ReadU32();
        // Tested before anything is allocated, so a wrong size in the stream cannot ask for more
        // memory than the stream has bytes left.
        Data::CheckData(pixelBytes + maskBytes <= stream.Remaining());
        frame.Pixels = NewBlock(pixelBytes);
        if (pixelBytes > 0) stream.ReadBuffer(frame.Pixels.data(), pixelBytes);
        frame.Mask = NewBlock(maskBytes);
        if (maskBytes > 0) stream.ReadBuffer(frame.Mask.data(), maskBytes);
        // Runs while shadow_ still has its value from the header, because CheckFrame looks at the
        // mask rows only when the sprite has a shadow.
        CheckFrame(frame);
        anyMask = anyMask || !frame.Mask.empty();
    }
    // A shadow value without a single mask row means no shadow at all; a
    // frame without mask rows simply casts none.
    if (!anyMask) shadow_ = kNoShadow;
}

// Walks each coded row once at load, so a damaged block is refused here and does not turn up later
// as a half-drawn frame. Bytes left over after the last row are accepted, and a sprite of zero
// width or height has no rows to check.
void TSprite::CheckFrame(const TFrame& frame) const {
    using Data::CheckData;
    if (width_ == 0 || height_ == 0) return;
    const int bpp = PixelBytes();
    const int64_t rowBytes = int64_t(width_) * bpp;
    const uint8_t* p = frame.Pixels.data();
    const uint8_t* end = p + frame.Pixels.size();
    switch (Compression()) {
        case scRaw:
            // A 10 x 4 sprite of 16 bits needs 10 x 2 x 4 = 80 bytes; a longer block passes.
            CheckData(int64_t(frame.Pixels.size()) >= rowBytes * height_);
            break;
        case scByteRuns:
            for (int r = 0; r < height_; ++r) CheckData((p = SkipByteRuns16(p, end, width_)) != nullptr);
            break;
        case scWordRuns: {
            // SkipWordRuns16 is not given the row width, so the check decodes each row into
            // scratch memory with the decoder that knows it.
            uint8_t* row = RowScratch(size_t(rowBytes));
            for (int r = 0; r < height_; ++r) CheckData((p = DecodeWordRuns16(p, end, row, width_, 0)) != nullptr);
            break;
        }
        case scLzrw:
            if (HasAlpha()) {
                // An alpha frame is a single chunk list for the whole picture, while the other
                // LZRW frames below have one list for each row.
                const int64_t size = rowBytes * height_;
                // Done before Scratch is sized. A block of 100 bytes can stand for at most 100 x
                // 1028 + 4111 = 106911 bytes, so a claimed 512 x 512 picture of 1048576 bytes is
                // refused.
                CheckData(PlausibleLzrw(frame.Pixels.size(), size));
                CheckData(LZRW1KHDecompressExact(p, frame.Pixels.size(), Scratch(size_t(size)), size_t(size)));
            } else {
                uint8_t* row = RowScratch(size_t(rowBytes));
                for (int r = 0; r < height_; ++r) {
                    const uint8_t* list = nullptr;
                    size_t length = 0;
                    CheckData((p = LzrwRow(p, end, list, length)) != nullptr);
                    // The row must decode to exactly rowBytes; too short is refused as well as too
                    // long.
                    CheckData(LZRW1KHDecompressExact(list, length, row, size_t(rowBytes)));
                }
            }
            break;
        default:
            break;
    }
    if (HasShadow() && !frame.Mask.empty()) {
        const uint8_t* m = frame.Mask.data();
        const uint8_t* mEnd = m + frame.Mask.size();
        for (int r = 0; r < height_; ++r) CheckData((m = SkipShadowRow(m, mEnd, width_)) != nullptr);
    }
}

void TSprite::ReadStoredSurfaces(TStream& stream) {
    D3DFrame::TD3DFramework* fw = Framework();
    if (!fw) throw EGraphicsError("Stored sprite surfaces need a display.");
    surfaces_.assign(size_t(frameCount_), nullptr);
    try {
        for (int i = 0; i < frameCount_; ++i) {
            TDDSurfaceDesc desc;
            ReadSurfaceDesc(stream, desc);
            // Pitch and linear size belong to the display that makes the surface, so the saved
            // ones must not be asked for.
            desc.flags &= ~(DDSD_PITCH | DDSD_LINEARSIZE);
            desc.caps.caps &= ~DDSCAPS_SYSTEMMEMORY;
            // In the stream the pitch field carries the byte count of the surface data, put there
            // by SaveToStream.
            const int64_t dataSize = desc.pitch;
            desc.pitch = 0;
            desc.surface = nullptr;
            Data::CheckData(dataSize >= 0 && dataSize <= stream.Remaining());
            // A stored surface must have the sprite's exact size, and unlike memory frames an
            // empty sprite is refused.
            Data::CheckData(desc.width == uint32_t(width_) && desc.height == uint32_t(height_) && width_ > 0 &&
                            height_ > 0);
            DDSurfacePtr surface = fw->CreateSurface(desc);
            TDDSurfaceDesc locked;
            if (HRESULT hr = surface->Lock(nullptr, locked, DDLOCK_WAIT); hr != DD_OK)
                throw EDirectXError("Surface lock failed.", hr);
            // The byte count depends on the pitch the display picks. A 100 x 50 surface of 16 bits
            // saved with pitch 200 has 10000 bytes; a display that gives pitch 256 makes 12800,
            // and the load fails.
            if (StoredDataSize(locked) != dataSize) {
                surface->Unlock(nullptr);
                throw Exception("Unequal surface sizes!");
            }
            try {
                stream.ReadBuffer(locked.surface, dataSize);
            } catch (...) {
                // The surface must not stay locked when the stream runs dry, so it is unlocked
                // before the exception goes on.
                surface->Unlock(nullptr);
                throw;
            }
            surface->Unlock(nullptr);
            surfaces_[size_t(i)] = surface;
        }
    } catch (...) {
        // One failed surface drops those already read, and the flags below are not set, so a
        // partly filled list is not left behind.
        surfaces_.clear();
        throw;
    }
    flags_ |= kSpriteHasSurfaces | kSpriteFramesDropped;
}

// ---- conversion ------------------------------------------------------------

void TSprite::ConvertPixelFormat() {
    // Comes before any pixel is touched, since put-off drawing must still see the old format. Run
    // the conversion once for each load: a 16-bit sprite has depth 16 before and after, so nothing
    // here tells that its pixels were already changed.
    Changed();
    if (width_ == 0 || height_ == 0 || HasSurfaces() || !(flags_ & kSpriteConvert)) return;
    const D3DFrame::TD3DFramework* fw = Framework();
    if (!fw) return;
    const int displayBits = DisplayBits(*fw);
    // The frames go first because ConvertFrame judges them by the old depth, which is replaced at
    // the end.
    for (TFrame& frame : frames_) ConvertFrame(frame, displayBits);
    // Alpha pixels stay 32-bit whatever the display has; the blend rows and the textures take them
    // in that form.
    if (HasAlpha()) return;
    if (BitsPerPixel() == 16 && !DisplayIs565) {
        // Key and shadow colour have to follow the pixels or the key would match nothing: magenta
        // 0xF81F in 565 becomes 0x7C1F in 555.
        if (colorKey_ != kNoColorKey) colorKey_ = Pixel565To555(colorKey_);
        if (shadow_ != kNoShadow) shadow_ = Pixel565To555(shadow_);
        // Packed rows cannot be changed in place, so this flag makes DrawFrameRows convert each
        // one after unpacking it.
        if (Compression() == scLzrw) convertLzrwRows_ = true;
    }
    bitDepth_ = uint16_t(displayBits);
}

void TSprite::ConvertFrame(TFrame& frame, int displayBits) {
    if (HasAlpha()) return;
    auto unsupported = [] { throw EGraphicsError("Unsupported pixel format conversion."); };
    const int bits = BitsPerPixel();
    const int64_t pixels = int64_t(width_) * height_;
    uint8_t* p = frame.Pixels.data();
    uint8_t* end = p + frame.Pixels.size();
    if (bits == 16) {
        // Sixteen-bit frames are not widened, so such a sprite needs a 16-bit display.
        if (displayBits != 16) unsupported();
        if (DisplayIs565) return;
        switch (Compression()) {
            // Source and destination are the same block, which works because the pixel size does
            // not change.
            case scRaw: Convert565To555Rect(p, p, width_, height_, width_ * 2, width_ * 2); break;
            case scByteRuns:
                // Each call returns the start of the next row; null for a damaged row ends the
                // loop.
                for (int r = 0; r < height_ && p; ++r) p = ConvertByteRuns565To555(p, end, width_);
                break;
            case scWordRuns:
                for (int r = 0; r < height_ && p; ++r) p = ConvertWordRuns565To555(p, end, width_);
                break;
            default:  // LZRW1-KH rows are converted as they are decompressed
                break;
        }
        return;
    }
    if (bits == displayBits) return;
    // Only raw rows can change their pixel size.
    if (Compression() != scRaw) unsupported();
    if (bits == 24 && displayBits == 32) {
        // Wider pixels need a new block: 100 x 50 pixels go from 15000 to 20000 bytes. After the
        // swap the old block is freed with the local vector.
        std::vector<uint8_t> wide = NewBlock(pixels * 4);
        Convert24To32Rect(p, wide.data(), width_, height_, width_ * 3, width_ * 4);
        frame.Pixels.swap(wide);
    } else if (bits == 32 && displayBits == 24) {
        std::vector<uint8_t> narrow = NewBlock(pixels * 3);
        Convert32To24Rect(p, narrow.data(), width_, height_, width_ * 4, width_ * 3);
        frame.Pixels.swap(narrow);
    } else {
        unsupported();
    }
}

// ---- saving ----------------------------------------------------------------

void TSprite::SaveToStream(TStream& stream) const {
    // Both tests come before the first write, so a sprite that lacks its data is refused without
    // leaving half a record in the stream.
    const bool stored = Compression() >= scStoredFirst;
    if (!stored && int(frames_.size()) != frameCount_)
        throw EGraphicsError("The sprite's memory frames were dropped.");
    if (stored && int(surfaces_.size()) != frameCount_)
        throw EGraphicsError("The sprite's surfaces were released.");
    TDataObject::SaveToStream(stream);
    stream.WriteU32(kTag);
    stream.WriteU16(type_);
    stream.WriteU16(0);
    stream.WriteU16(bitDepth_);
    stream.WriteU16(uint16_t(frameCount_));
    stream.WriteI16(width_);
    stream.WriteI16(height_);
    stream.WriteI16(hotX_);
    stream.WriteI16(hotY_);
    stream.WriteU32(colorKey_);
    stream.WriteU32(shadow_);
    stream.WriteU32(0);
    stream.WriteU32(0);
    if (!stored) {
        for (const TFrame& frame : frames_) {
            stream.WriteU32(uint32_t(frame.Pixels.size()));
            stream.WriteU32(uint32_t(frame.Mask.size()));
            // The unused third word of each frame, which ReadFrames skips.
            stream.WriteU32(0);
            if (!frame.Pixels.empty()) stream.WriteBuffer(frame.Pixels.data(), int64_t(frame.Pixels.size()));
            if (!frame.Mask.empty()) stream.WriteBuffer(frame.Mask.data(), int64_t(frame.Mask.size()));
        }
        return;
    }
    for (const DDSurfacePtr& surface : surfaces_) {
        TDDSurfaceDesc locked;
        if (HRESULT hr = surface->Lock(nullptr, locked, DDLOCK_WAIT | DDLOCK_READONLY); hr != DD_OK)
            throw EDirectXError("Surface lock failed.", hr);
        // Must be taken before the pitch field is overwritten below, because it is computed from
        // it.
        const int64_t size = StoredDataSize(locked);
        const void* memory = locked.surface;
        // The field now carries the size of the data that follows, as ReadStoredSurfaces expects;
        // the locked memory itself is not affected.
        locked.pitch = int32_t(size);
        try {
            WriteSurfaceDesc(stream, locked);
            stream.WriteBuffer(memory, size);
        } catch (...) {
            surface->Unlock(nullptr);
            throw;
        }
        surface->Unlock(nullptr);
    }
}

// ---- residency -------------------------------------------------------------

void TSprite::MakeResident(bool dropFrames) {
    if (!Framework() || HasSurfaces()) return;
    // A shadow darkens the pixels already on the target, which a blit of a ready-made surface
    // cannot do, so opaque sprites with a shadow go on being drawn from memory.
    if (!HasAlpha() && HasShadow()) return;
    // Surfaces are built from the memory frames, so the full set has to be there.
    if (width_ == 0 || height_ == 0 || int(frames_.size()) != frameCount_ || frameCount_ == 0) return;
    CreateSurfaces();
    // Only sprites that keep their frames are registered, because the device events build the
    // surfaces again from those frames.
    if (!dropFrames) {
        ResidentSpriteRegistry.Add(this);
        registered_ = true;
    } else {
        // Must follow CreateSurfaces, which reads the frames. The flag records that the surfaces
        // are now the only copy.
        FreeFrames();
        flags_ |= kSpriteFramesDropped;
    }
}

void TSprite::ReleaseResident() {
    if (HasSurfaces()) ReleaseSurfaces();
    // Tested apart from the surfaces: after a device release a sprite has none but is still
    // registered, and it must still be taken out.
    if (registered_) {
        ResidentSpriteRegistry.Remove(this);
        registered_ = false;
    }
}

void TSprite::ReleaseSurfaces() {
    // Put-off mirrored drawing reads from these surfaces, so it has to run before they go.
    DrawPutOffFrames();
    surfaces_.clear();
    surfaces_.shrink_to_fit();
    blankTextures_.clear();
    opaqueTextures_.clear();
    // The registration stays, so that RecreateDeviceSurfaces can still reach the sprite
    // afterwards.
    flags_ &= ~kSpriteHasSurfaces;
}

void TSprite::Rebuild() {
    // Without a display nothing could be built, so the present surfaces are left as they are.
    if (!Framework()) return;
    ReleaseSurfaces();
    CreateSurfaces();
}

void TSprite::RestoreSurfaces() {
    // Lost contents are not refilled in place; the surfaces are made anew from the memory frames.
    if (HasSurfaces()) Rebuild();
}

void TSprite::ReleaseDeviceSurfaces() { ReleaseSurfaces(); }

void TSprite::RecreateDeviceSurfaces() {
    // Surfaces that exist already are kept, so a second event does not build them twice.
    if (!HasSurfaces()) CreateSurfaces();
}

void TSprite::RestoreDeviceSurfaces() { RestoreSurfaces(); }

void TSprite::CreateSurfaces() {
    D3DFrame::TD3DFramework* fw = Framework();
    if (!fw || width_ == 0 || height_ == 0 || int(frames_.size()) != frameCount_) return;
    // The backdrop of saBackgroundLast gets no surface of its own, as DrawToSurfaceDesc paints it
    // under each of the others.
    const int count = GetAnimationLength();
    // Everything is built in locals and moved into the members at the end, so an exception on the
    // way leaves no half-made set and no flag.
    std::vector<DDSurfacePtr> made(static_cast<size_t>(count));
    const int64_t pixels = int64_t(width_) * height_;

    std::vector<bool> blank(static_cast<size_t>(count)), opaque(static_cast<size_t>(count));
    if (HasAlpha()) {
        TDDPixelFormat format;
        TextureFormatChooser(format);
        for (int i = 0; i < count; ++i) {
            // The texture may come out larger or smaller than asked, so its real size is read back
            // below.
            DDSurfacePtr texture = fw->CreateTexture(width_, height_, 0, &format);
            const TFrame& frame = frames_[size_t(i)];
            const uint8_t* source = frame.Pixels.data();
            if (Compression() == scLzrw) {
                uint8_t* whole = Scratch(size_t(pixels * 4));
                if (!LZRW1KHDecompressExact(frame.Pixels.data(), frame.Pixels.size(), whole, size_t(pixels * 4)))
                    Data::RaiseInvalidData();
                source = whole;
            }
            // With all four bytes 0 a pixel adds nothing and leaves the target as it is in each
            // blend mode PrepareQuad sets, so such a frame need not be drawn.
            blank[size_t(i)] = std::all_of(source, source + pixels * 4, [](uint8_t b) { return b == 0; });
            bool allOpaque = true;
            // Byte 3 of each pixel is its alpha. One value below 255 is enough to end the scan.
            for (int64_t p = 0; p < pixels && allOpaque; ++p) allOpaque = source[p * 4 + 3] == 0xFF;
            opaque[size_t(i)] = allOpaque;
            const int textureWidth = int(texture->Width()), textureHeight = int(texture->Height());
            if (textureWidth < width_ || textureHeight < height_) {
                const int w = std::min<int>(width_, textureWidth), h = std::min<int>(height_, textureHeight);
                // A 300 x 200 sprite on a 256 x 256 texture gives w = 256, h = 200 and scales
                // 0.8533 and 1. The pair of scales is shared by the whole sprite, so the textures
                // of its frames must agree in size.
                textureScaleX_ = float(w) / float(width_);
                textureScaleY_ = float(h) / float(height_);
                // Taken from the second scratch block because source may still point into the
                // first.
                uint8_t* scaled = RowScratch(size_t(w) * size_t(h) * 4);
                ScaleNearest32(source, width_, height_, scaled, w, h);
                UploadARGB(texture.get(), scaled, int(std::floor(width_ * textureScaleX_ + 0.5f)),
                           int(std::floor(height_ * textureScaleY_ + 0.5f)));
            } else {
                textureScaleX_ = textureScaleY_ = 1.0f;
                UploadARGB(texture.get(), source, width_, height_);
            }
            made[size_t(i)] = texture;
        }
    } else {
        for (int i = 0; i < count; ++i) {
            DDSurfacePtr surface = fw->CreateOffscreenSurface(width_, height_, 0);
            if (colorKey_ != kNoColorKey) {
                TDDColorKey key{colorKey_, colorKey_};
                surface->SetColorKey(DDCKEY_SRCBLT, &key);
                // The surface is filled with the key first. The software drawing below skips key
                // pixels, and those places must hold the key for later keyed blits to leave them
                // out too.
                TDDBltFx fx;
                fx.fillColor = colorKey_;
                surface->Blt(nullptr, static_cast<IDirectDrawSurface7*>(nullptr), nullptr,
                             DDBLT_COLORFILL | DDBLT_WAIT, &fx);
            } else {
                surface->SetColorKey(DDCKEY_SRCBLT, nullptr);
            }
            // An accumulating frame holds only its changes, so it is drawn over a copy of the
            // surface before it: surface 2 shows frames 0, 1 and 2 together.
            if (Animation() == saAccumulate && i > 0)
                surface->Blt(nullptr, made[size_t(i - 1)].get(), nullptr, DDBLT_WAIT, nullptr);
            TDDSurfaceDesc locked;
            if (surface->Lock(nullptr, locked, DDLOCK_WAIT) == DD_OK) {
                // Reads the memory frames alone and does not look for surfaces, so it can be used
                // while they are being made.
                DrawToSurfaceDesc(locked, i, 0, 0, nullptr);
                surface->Unlock(nullptr);
            }
            made[size_t(i)] = surface;
        }
    }
    surfaces_ = std::move(made);
    blankTextures_ = std::move(blank);
    opaqueTextures_ = std::move(opaque);
    flags_ |= kSpriteHasSurfaces;
}

// ---- software drawing ------------------------------------------------------

void TSprite::DrawToSurfaceDesc(const TDDSurfaceDesc& desc, int frame, int x, int y, const RECT* clip) {
    if (!ValidFrame(frame) || !desc.surface) return;
    TTarget target;
    target.bits = static_cast<uint8_t*>(desc.surface);
    target.pitch = desc.pitch;
    // The size is unsigned in the description, so it is capped before it becomes an int.
    target.width = int(std::min<uint32_t>(desc.width, uint32_t(std::numeric_limits<int32_t>::max())));
    target.height = int(std::min<uint32_t>(desc.height, uint32_t(std::numeric_limits<int32_t>::max())));
    target.bytesPerPixel = int(desc.pixelFormat.bitCount / 8);
    const RECT r = MakeRect(x, y, width_, height_);
    RECT s = r;
    // s shrinks to the part inside the target, then inside the clip; x and y stay the sprite's
    // full origin, which the row code needs to find its first column and row.
    if (!Intersect(s, RECT{0, 0, target.width, target.height})) return;
    if (clip && !Intersect(s, *clip)) return;
    DrawFrameToTarget(target, frame, x, y, s);
}

void TSprite::DrawToBitmap(TBitmap& bitmap, int frame, int x, int y, const RECT* clip) {
    if (!ValidFrame(frame) || bitmap.Width() == 0 || bitmap.Height() == 0) return;
    const RECT r = MakeRect(x, y, width_, height_);
    RECT s = r;
    if (!Intersect(s, RECT{0, 0, bitmap.Width(), bitmap.Height()})) return;
    if (clip && !Intersect(s, *clip)) return;
    if (HasSurfaces()) {
        FillBitmapRect(bitmap, s, 0, nullptr);
        return;
    }
    TTarget target;
    target.bits = bitmap.ScanLine(0);
    target.pitch = bitmap.RowSize();
    target.width = bitmap.Width();
    target.height = bitmap.Height();
    target.bytesPerPixel = bitmap.BytesPerPixel();
    DrawFrameToTarget(target, frame, x, y, s);
}

// Draws the backdrop first, so that it shows through the key pixels of the frame. With
// saBackgroundFirst, frame 0 is the backdrop itself and is drawn once; a second pass would darken
// its shadow twice. An accumulating frame is drawn alone here, without the frames before it.
void TSprite::DrawFrameToTarget(const TTarget& target, int frame, int x, int y, const RECT& visible) {
    switch (Animation()) {
        case saBackgroundLast:
            DrawFrameRows(target, frameCount_ - 1, x, y, visible);
            break;
        case saBackgroundFirst:
            if (frame != 0) DrawFrameRows(target, 0, x, y, visible);
            break;
        default:
            break;
    }
    DrawFrameRows(target, frame, x, y, visible);
}

void TSprite::DrawFrameRows(const TTarget& target, int frameIndex, int x, int y, const RECT& s) {
    // Frame numbers are tested against the real list again, as it is empty once the memory frames
    // were dropped.
    if (frameIndex < 0 || size_t(frameIndex) >= frames_.size() || width_ <= 0 || height_ <= 0) return;
    const TFrame& frame = frames_[size_t(frameIndex)];
    const int bpp = target.bytesPerPixel;
    const bool alpha = HasAlpha();
    // Nothing is drawn when the depths do not fit: alpha rows blend onto 2 or 4 bytes per pixel,
    // other sprites need the target's own pixel size.
    if (alpha ? (bpp != 2 && bpp != 4) : bpp != BitsPerPixel() / 8) return;

    const int srcBpp = PixelBytes();
    const int64_t rowBytes = int64_t(width_) * srcBpp;
    // The key is compared at the pixel depth, as the display's keyed blits do.
    const uint32_t key = colorKey_ == kNoColorKey || srcBpp >= 4 ? colorKey_ : colorKey_ & ((1u << (8 * srcBpp)) - 1);
    const int firstRow = s.top - y, lastRow = s.bottom - y;  // sprite rows drawn
    // For a sprite 64 wide at x = -10 on a target 40 wide, s runs from 0 to 40, so 10 columns are
    // skipped and 40 drawn.
    const int skip = s.left - x, count = s.right - s.left;
    const bool whole = skip == 0 && count == width_;
    auto destRow = [&](int r) { return target.bits + int64_t(y + r) * target.pitch + int64_t(s.left) * bpp; };
    const uint8_t* p = frame.Pixels.data();
    const uint8_t* end = p + frame.Pixels.size();

    if (alpha) {
        const uint8_t* source = p;
        if (Compression() == scLzrw) {
            const int64_t size = rowBytes * height_;
            uint8_t* block = Scratch(size_t(size));
            // Unpacking ends before the first target row is touched, so a damaged block leaves the
            // target unchanged.
            if (!LZRW1KHDecompressExact(p, frame.Pixels.size(), block, size_t(size))) return;
            source = block;
        } else if (int64_t(frame.Pixels.size()) < rowBytes * height_) {
            return;
        }
        for (int r = firstRow; r < lastRow; ++r) {
            const uint8_t* src = source + int64_t(r) * rowBytes + int64_t(skip) * 4;
            if (bpp == 2)
                BlendRow16(src, destRow(r), count, AlphaMode(), DisplayIs565);
            else
                BlendRow32(src, destRow(r), count, AlphaMode());
        }
        return;  // alpha sprites cast no shadow
    }

    switch (Compression()) {
        case scRaw:
            if (int64_t(frame.Pixels.size()) < rowBytes * height_) return;
            for (int r = firstRow; r < lastRow; ++r)
                KeyedCopy(bpp, p + int64_t(r) * rowBytes + int64_t(skip) * bpp, destRow(r), count, key);
            break;
        case scByteRuns:
            // Coded rows differ in length and have no index, so the rows above the visible part
            // must be stepped over one by one. The decoders return the next row or null, and null
            // ends both loops.
            for (int r = 0; r < firstRow && p; ++r) p = SkipByteRuns16(p, end, width_);
            for (int r = firstRow; r < lastRow && p; ++r) {
                // The faster whole-row decoders are used when no column is cut off; rows cut off
                // above or below do not matter for that.
                if (whole)
                    p = key != kNoColorKey ? DecodeByteRuns16Keyed(p, end, destRow(r), width_, key)
                                           : DecodeByteRuns16(p, end, destRow(r), width_);
                else
                    p = DecodeByteRuns16Clipped(p, end, destRow(r), width_, skip, count, key);
            }
            break;
        case scWordRuns:
            for (int r = 0; r < firstRow && p; ++r) p = SkipWordRuns16(p, end);
            for (int r = firstRow; r < lastRow && p; ++r) {
                if (whole)
                    p = key != kNoColorKey ? DecodeWordRuns16Keyed(p, end, destRow(r), width_)
                                           : DecodeWordRuns16(p, end, destRow(r), width_, key);
                else
                    p = DecodeWordRuns16Clipped(p, end, destRow(r), width_, skip, count);
            }
            break;
        case scLzrw: {
            uint8_t* row = RowScratch(size_t(rowBytes));
            const uint8_t* list = nullptr;
            size_t length = 0;
            for (int r = 0; r < firstRow && p; ++r) p = LzrwRow(p, end, list, length);
            for (int r = firstRow; r < lastRow && p; ++r) {
                p = LzrwRow(p, end, list, length);
                if (!p || !LZRW1KHDecompressExact(list, length, row, size_t(rowBytes))) return;
                // Must come before the keyed copy, because the key was already turned to 555 when
                // the sprite was loaded. It works on the scratch row, so the packed frame keeps
                // its 565 pixels.
                if (convertLzrwRows_) Convert565To555Rect(row, row, width_, 1, rowBytes, rowBytes);
                KeyedCopy(bpp, row + int64_t(skip) * bpp, destRow(r), count, key);
            }
            break;
        }
        default:
            return;
    }

    // Shadows come after the pixels, since they change what is already on the target rows.
    if (!HasShadow() || frame.Mask.empty()) return;
    const uint8_t* m = frame.Mask.data();
    const uint8_t* mEnd = m + frame.Mask.size();
    // Mask rows are coded in sequence like the pixels and are stepped over in the same way.
    for (int r = 0; r < firstRow && m; ++r) m = SkipShadowRow(m, mEnd, width_);
    for (int r = firstRow; r < lastRow && m; ++r) {
        uint8_t* dst = destRow(r);
        switch (bpp) {
            case 2:
                m = whole ? ShadowRow16(m, mEnd, dst, width_, ShadowMask16())
                          : ShadowRow16Clipped(m, mEnd, dst, width_, skip, count, ShadowMask16());
                break;
            case 3:
                m = whole ? ShadowRow24(m, mEnd, dst, width_) : ShadowRow24Clipped(m, mEnd, dst, width_, skip, count);
                break;
            default:
                m = whole ? ShadowRow32(m, mEnd, dst, width_) : ShadowRow32Clipped(m, mEnd, dst, width_, skip, count);
                break;
        }
    }
}

// ---- drawing through the display -------------------------------------------

// The corners of the quad an alpha sprite's Draw blends: the drawn part s of
// the sprite's rectangle r at (x, y).
void TSprite::QuadCorners(int x, int y, const RECT& r, const RECT& s, const IDirectDrawSurface7& source,
                          TD3DTLVertex* v) const {
    // The texture can be larger than the sprite, so coordinates are scaled by its real size: with
    // no scaling, column 64 of a 128-wide texture lies at 0.5 before the texel offset.
    const float w = float(source.Width()), h = float(source.Height());
    const float sx = textureScaleX_ / w, sy = textureScaleY_ / h;
    const float t = TexelOffset;
    const float left = float(s.left), top = float(s.top), right = float(s.right), bottom = float(s.bottom);
    if (SameRect(s, r)) {
        const float u = (float(width_) - t) * sx, vv = (float(height_) - t) * sy;
        v[0] = QuadVertex(left, top, 0, 0);
        v[1] = QuadVertex(right, top, u, 0);
        v[2] = QuadVertex(right, bottom, u, vv);
        v[3] = QuadVertex(left, bottom, 0, vv);
    } else {
        // A cut edge starts inside the picture. With x = -10 and the left edge at 0, u begins 10
        // texels in, less the offset, so the visible part does not shift or stretch.
        auto u = [&](float cx) { return ((cx - float(x)) - t) * sx; };
        auto vv = [&](float cy) { return ((cy - float(y)) - t) * sy; };
        v[0] = QuadVertex(left, top, u(left), vv(top));
        v[1] = QuadVertex(right, top, u(right), vv(top));
        v[2] = QuadVertex(right, bottom, u(right), vv(bottom));
        v[3] = QuadVertex(left, bottom, u(left), vv(bottom));
    }
}

// A resident alpha sprite becomes a quad on the device's render target, with surface giving only
// the bounds; a resident opaque one is blitted to surface; any other is drawn from memory, at once
// or when the frame ends. Having nothing visible to draw counts as success.
HRESULT TSprite::Draw(IDirectDrawSurface7* surface, int frame, int x, int y, const RECT* clip) {
    if (!surface || !ValidFrame(frame)) return DD_OK;
    const RECT r = MakeRect(x, y, width_, height_);
    RECT s = r;
    if (!Intersect(s, RECT{0, 0, int32_t(surface->Width()), int32_t(surface->Height())})) return DD_OK;
    if (clip && !Intersect(s, *clip)) return DD_OK;

    if (HasSurfaces()) {
        const DDSurfacePtr& source = surfaces_[size_t(frame)];
        if (HasAlpha()) {
            // A wholly clear frame blends nothing (most fog tiles of a seen area).
            if (size_t(frame) < blankTextures_.size() && blankTextures_[size_t(frame)]) return DD_OK;
            TD3DTLVertex v[4];
            QuadCorners(x, y, r, s, *source, v);
            // Linear filtering is used only when the texture had to be made smaller than the
            // sprite; at scale 1 point sampling keeps the pixels exact.
            return DrawQuad(frame, v, textureScaleX_ != 1.0f || textureScaleY_ != 1.0f ? 1 : 0);
        }
        const uint32_t flags = DDBLT_WAIT | (colorKey_ != kNoColorKey ? DDBLT_KEYSRC : 0);
        if (SameRect(s, r)) return surface->Blt(&r, source.get(), nullptr, flags, nullptr);
        // The visible part moved into the sprite's own coordinates, so clipping does not stretch
        // the picture.
        const RECT from{s.left - x, s.top - y, s.right - x, s.bottom - y};
        return surface->Blt(&s, source.get(), &from, flags, nullptr);
    }

    if (!surface->RecordsDrawing()) return DrawInMemory(surface, frame, x, y, s);
    // A surface that keeps its frames draws it when its frame ends, where it changed.
    const uint64_t key = TDrawKey(0x53505254)
                             .Add(static_cast<const void*>(this))
                             .Add(version_)
                             .Add(frame)
                             .Add(x)
                             .Add(y)
                             .Add(DisplayIs565)
                             .Add(ShadowMask16())
                             .Value();
    // Whatever changes the pixels of DrawInMemory must be part of the key, as version, pixel
    // format and shadow mask are. The function may run later and holds this and surface as plain
    // pointers, so both must live until then.
    surface->DrawOrDefer(s, key, {}, false,
                         [this, surface, frame, x, y](const RECT& visible) { DrawInMemory(surface, frame, x, y, visible); });
    return DD_OK;
}

HRESULT TSprite::DrawInMemory(IDirectDrawSurface7* surface, int frame, int x, int y, const RECT& s) {
    TDDSurfaceDesc desc;
    // Locking a rectangle gives a pointer to its top left pixel. The size is therefore set to that
    // of s and the origin moved by it: with x = 90 and s.left = 100 the sprite is drawn at -10.
    if (HRESULT hr = surface->Lock(&s, desc, DDLOCK_WAIT); hr != DD_OK) return hr;
    desc.width = uint32_t(s.right - s.left);
    desc.height = uint32_t(s.bottom - s.top);
    DrawToSurfaceDesc(desc, frame, x - s.left, y - s.top, nullptr);
    return surface->Unlock(nullptr);
}

// True means out describes the draw, and an empty out means it changes nothing. False means the
// draw cannot be told as texels, as for memory sprites and plain blits.
bool TSprite::MapDraw(IDirectDrawSurface7* surface, int frame, int x, int y, const RECT* clip, TQuadTexels& out) {
    out.Clear();
    if (!surface || !ValidFrame(frame)) return true;
    const RECT r = MakeRect(x, y, width_, height_);
    RECT s = r;
    if (!Intersect(s, RECT{0, 0, int32_t(surface->Width()), int32_t(surface->Height())})) return true;
    if (clip && !Intersect(s, *clip)) return true;
    if (!HasSurfaces() || !HasAlpha()) return false;
    if (size_t(frame) < blankTextures_.size() && blankTextures_[size_t(frame)]) return true;
    D3DFrame::TD3DFramework* fw = Framework();
    const D3DDevicePtr device = fw ? fw->Device() : nullptr;
    // The quad would go to the device's render target, so the answer holds only when that is the
    // given surface.
    if (!device || device->RenderTarget().get() != surface) return false;
    TD3DTLVertex v[4];
    QuadCorners(x, y, r, s, *surfaces_[size_t(frame)], v);
    const int filter = textureScaleX_ != 1.0f || textureScaleY_ != 1.0f ? 1 : 0;
    // Sets the same blend, filter and texture as Draw, so asking also changes the device's state.
    PrepareQuad(*fw, *device, frame, filter);
    return device->MapQuadTexels(v, out);
}

bool TSprite::DrawsNothing(int frame) const {
    // Blank frames are found while textures are built, so a sprite that is not resident gives
    // false even when its picture is empty.
    return HasSurfaces() && HasAlpha() && ValidFrame(frame) && size_t(frame) < blankTextures_.size() &&
           blankTextures_[size_t(frame)];
}

bool TSprite::HidesWhatIsUnder(int frame) const {
    // Full alpha hides the target only in the premultiplied mode, where the target is weighted by
    // one minus alpha; the other modes add to it.
    return HasSurfaces() && AlphaMode() == kAlphaPremultiplied && ValidFrame(frame) &&
           size_t(frame) < opaqueTextures_.size() && opaqueTextures_[size_t(frame)];
}

namespace {

// The quads' memory of the thread's last batch, for the next one.
std::vector<TD3DQuad>& SpareQuads() {
    thread_local std::vector<TD3DQuad> spare;
    return spare;
}

}  // namespace

// Takes over the memory of the thread's last batch. That list is empty, since the destructor
// flushes before giving it back.
TSpriteBatch::TSpriteBatch() { quads_.swap(SpareQuads()); }

TSpriteBatch::~TSpriteBatch() {
    // Must come before the swap: it sends the waiting quads and empties the list for the next
    // batch.
    Flush();
    quads_.swap(SpareQuads());
}

void TSpriteBatch::Draw(TSprite& sprite, IDirectDrawSurface7* surface, int frame, int x, int y, const RECT* clip) {
    if (!sprite.HasSurfaces() || !sprite.HasAlpha() || sprite.textureScaleX_ != 1.0f || sprite.textureScaleY_ != 1.0f) {
        // The waiting quads go first, so that what was drawn earlier stays underneath.
        Flush();
        sprite.Draw(surface, frame, x, y, clip);
        return;
    }
    if (!surface || !sprite.ValidFrame(frame)) return;
    const RECT r = MakeRect(x, y, sprite.width_, sprite.height_);
    RECT s = r;
    if (!Intersect(s, RECT{0, 0, int32_t(surface->Width()), int32_t(surface->Height())})) return;
    if (clip && !Intersect(s, *clip)) return;
    if (sprite.DrawsNothing(frame)) return;
    // One alpha mode's blend states for all the quads.
    if (last_ && last_->AlphaMode() != sprite.AlphaMode()) Flush();
    const DDSurfacePtr& source = sprite.surfaces_[size_t(frame)];
    TD3DQuad& quad = quads_.emplace_back();
    // The texture and last_ are kept as plain pointers, so a sprite given to the batch must keep
    // its surfaces and stay alive until the next Flush.
    quad.texture = source.get();
    sprite.QuadCorners(x, y, r, s, *source, quad.corners);
    last_ = &sprite;
    // Flush needs sprite and frame of the last quad to set up the device.
    lastFrame_ = frame;
}

void TSpriteBatch::Flush() {
    if (quads_.empty()) return;
    D3DFrame::TD3DFramework* fw = Framework();
    const D3DDevicePtr device = fw ? fw->Device() : nullptr;
    if (device) {
        // The states and texture the last quad's Draw would leave.
        last_->PrepareQuad(*fw, *device, lastFrame_, 0);
        device->DrawQuads(quads_.data(), quads_.size());
    }
    // Emptied even without a device, so old quads are not drawn later with textures that may be
    // gone.
    quads_.clear();
    last_ = nullptr;
}

// filter: 0 point, 1 linear, 2 linear for this draw and point afterwards.
HRESULT TSprite::DrawQuad(int frame, const TD3DTLVertex* corners, int filter) {
    if (size_t(frame) < blankTextures_.size() && blankTextures_[size_t(frame)]) return DD_OK;
    D3DFrame::TD3DFramework* fw = Framework();
    const D3DDevicePtr device = fw ? fw->Device() : nullptr;
    // A missing device is not an error; the quad is simply not drawn.
    if (!device) return DD_OK;
    PrepareQuad(*fw, *device, frame, filter);
    // A fan joins the corners in order, so the four must go round the quad and not across it.
    const HRESULT hr = device->DrawPrimitive(D3DPT_TRIANGLEFAN, D3DFVF_TLVERTEX, corners, 4, D3DDP_WAIT);
    if (filter == 2) SetFilters(*device, false);
    return hr;
}

// The device's blend, filters and texture for a quad of the frame.
void TSprite::PrepareQuad(D3DFrame::TD3DFramework& fw, IDirect3DDevice7& device, int frame, int filter) {
    device.SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
    // Premultiplied gives source + target x (1 - alpha): 128 at alpha 128 over 200 is about 228.
    // Additive gives source x alpha + target: 100 at alpha 128 over 100 is about 150. Any other
    // mode adds the two as they are.
    switch (AlphaMode()) {
        case kAlphaPremultiplied:
            device.SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE);
            device.SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
            break;
        case kAlphaAdditive:
            device.SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
            device.SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE);
            break;
        default:
            device.SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE);
            device.SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE);
            break;
    }
    SetFilters(device, filter != 0);
    // The frame number is not tested here; callers must have checked it and that the sprite is
    // resident.
    fw.SetTexture(surfaces_[size_t(frame)], 0);
}

HRESULT TSprite::DrawStretched(IDirectDrawSurface7* surface, int frame, const RECT& dest, const RECT* clip,
                               bool useKey) {
    if (!surface || !HasSurfaces() || !ValidFrame(frame)) return DD_OK;
    RECT s = dest;
    if (!Intersect(s, RECT{0, 0, int32_t(surface->Width()), int32_t(surface->Height())})) return DD_OK;
    if (clip && !Intersect(s, *clip)) return DD_OK;
    // The stretched picture is not clipped: if any part of dest falls outside the surface or the
    // clip, nothing is drawn.
    if (!SameRect(s, dest)) return DD_OK;
    const DDSurfacePtr& source = surfaces_[size_t(frame)];
    if (HasAlpha()) {
        const float t = TexelOffset;
        // The sprite's share of the texture: 100 columns on a 128-wide texture end at 0.78125.
        const float u = float(width_) * textureScaleX_ / float(source->Width());
        const float v = float(height_) * textureScaleY_ / float(source->Height());
        TD3DTLVertex q[4] = {QuadVertex(float(dest.left) + t, float(dest.top) + t, 0, 0),
                             QuadVertex(float(dest.right) + t, float(dest.top) + t, u, 0),
                             QuadVertex(float(dest.right) + t, float(dest.bottom) + t, u, v),
                             QuadVertex(float(dest.left) + t, float(dest.bottom) + t, 0, v)};
        return DrawQuad(frame, q, 2);
    }
    const RECT whole{0, 0, width_, height_};
    // Without useKey the key-coloured pixels are copied like the rest.
    const uint32_t flags = DDBLT_WAIT | (useKey && colorKey_ != kNoColorKey ? DDBLT_KEYSRC : 0);
    return surface->Blt(&dest, source.get(), &whole, flags, nullptr);
}

HRESULT TSprite::DrawRotated(IDirectDrawSurface7* surface, int frame, float x, float y, float angle, float scaleX,
                             float scaleY) {
    if (!HasSurfaces() || !ValidFrame(frame)) return DD_OK;
    // Position and scaled size are each below 2^30 in magnitude, so the edges added up from them
    // further down stay within an int32_t.
    if (!FitsInt(x) || !FitsInt(y) || !FitsInt(angle) || !FitsInt(double(scaleX) * width_) ||
        !FitsInt(double(scaleY) * height_))
        return DDERR_INVALIDPARAMS;
    const DDSurfacePtr& source = surfaces_[size_t(frame)];
    if (HasAlpha()) {
        const float c = std::cos(angle), sn = std::sin(angle), t = TexelOffset;
        // The corners are taken relative to the hot spot, so an alpha sprite turns about it and
        // the hot spot lands on (x, y). The opaque branch below centres the picture there instead.
        const float lx = -float(hotX_) * scaleX, ty = -float(hotY_) * scaleY;
        const float rx = lx + float(width_) * scaleX, by = ty + float(height_) * scaleY;
        // Turns a corner about the origin and then moves it to (x, y). As y grows downwards, a
        // positive angle turns clockwise: (1, 0) goes to (0, 1) after a quarter turn.
        auto turn = [&](float cx, float cy, float u, float v) {
            return QuadVertex(cx * c - cy * sn + x + t, cx * sn + cy * c + y + t, u, v);
        };
        const float u = float(width_) * textureScaleX_ / float(source->Width());
        const float v = float(height_) * textureScaleY_ / float(source->Height());
        TD3DTLVertex q[4] = {turn(lx, ty, 0, 0), turn(rx, ty, u, 0), turn(rx, by, u, v), turn(lx, by, 0, v)};
        return DrawQuad(frame, q, 2);
    }
    if (!surface) return DD_OK;
    // The halves are not assumed equal: width 5 gives 2 to the left and 3 to the right, so the
    // full 5 columns are kept.
    const int halfW = width_ / 2, halfH = height_ / 2;
    const RECT dest{int32_t(std::trunc(x - scaleX * float(halfW))), int32_t(std::trunc(y - scaleY * float(halfH))),
                    int32_t(std::trunc(x + scaleX * float(width_ - halfW))),
                    int32_t(std::trunc(y + scaleY * float(height_ - halfH)))};
    TDDBltFx fx;
    // DirectDraw counts rotation in hundredths of a degree, so half pi becomes 9000.
    fx.rotationAngle = int32_t(std::trunc(double(angle) * 18000.0 / std::numbers::pi));
    const RECT whole{0, 0, width_, height_};
    const uint32_t flags = DDBLT_WAIT | DDBLT_ROTATIONANGLE | (colorKey_ != kNoColorKey ? DDBLT_KEYSRC : 0);
    return surface->Blt(&dest, source.get(), &whole, flags, &fx);
}

HRESULT TSprite::DrawMirrored(IDirectDrawSurface7* surface, int frame, int x, int y, const RECT* clip) {
    if (!surface || !HasSurfaces() || !ValidFrame(frame)) return DD_OK;
    const RECT r = MakeRect(x, y, width_, height_);
    RECT s = r;
    if (!Intersect(s, RECT{0, 0, int32_t(surface->Width()), int32_t(surface->Height())})) return DD_OK;
    if (clip && !Intersect(s, *clip)) return DD_OK;
    if (!HasAlpha()) return DrawMirroredBlit(surface, frame, r, s);

    // Texel coordinates run from the right edge: screen column r.left + k
    // shows sprite column width - 1 - k, clipped or not.
    const DDSurfacePtr& source = surfaces_[size_t(frame)];
    const float sx = textureScaleX_ / float(source->Width()), sy = textureScaleY_ / float(source->Height());
    const float t = TexelOffset;
    // The offset is added where the plain draw subtracts it, because u falls as the screen column
    // rises.
    auto u = [&](float cx) { return ((float(r.right) - cx) + t) * sx; };
    auto v = [&](float cy) { return ((cy - float(y)) - t) * sy; };
    const float left = float(s.left), top = float(s.top), right = float(s.right), bottom = float(s.bottom);
    TD3DTLVertex q[4] = {QuadVertex(left, top, u(left), v(top)), QuadVertex(right, top, u(right), v(top)),
                         QuadVertex(right, bottom, u(right), v(bottom)), QuadVertex(left, bottom, u(left), v(bottom))};
    return DrawQuad(frame, q, textureScaleX_ != 1.0f || textureScaleY_ != 1.0f ? 1 : 0);
}

// Opaque sprites: the frame's surface copied column-reversed into the
// visible rectangle, skipping the colour key.
HRESULT TSprite::DrawMirroredBlit(IDirectDrawSurface7* surface, int frame, const RECT& r, const RECT& s) {
    IDirectDrawSurface7* source = surfaces_[size_t(frame)].get();
    if (source == surface) return DDERR_INVALIDPARAMS;
    // Pixels are copied as raw bytes, so both surfaces need the same format.
    if (!(source->PixelFormat() == surface->PixelFormat())) return DDERR_UNSUPPORTEDFORMAT;
    const int bpp = int(surface->PixelFormat().bitCount / 8);
    if (bpp != 2 && bpp != 4) return DDERR_UNSUPPORTEDFORMAT;
    if (source->Width() < uint32_t(width_) || source->Height() < uint32_t(height_)) return DDERR_INVALIDRECT;
    if (surface->RecordsDrawing()) {
        // Drawn when the frame ends, where it changed.
        const uint64_t key = TDrawKey(0x4D495252)
                                 .Add(static_cast<const void*>(this))
                                 .Add(frame)
                                 .Add(r)
                                 .Add(colorKey_)
                                 .Add(width_)
                                 .Add(height_)
                                 .Value();
        // The later call comes back through this method with the part to draw, and relies on
        // RecordsDrawing() being false by then; otherwise it would be put off again.
        surface->DrawOrDefer(s, key, {source}, false, [this, surface, frame, r](const RECT& visible) {
            DrawMirroredBlit(surface, frame, r, visible);
        });
        return DD_OK;
    }
    TDDSurfaceDesc from;
    if (HRESULT hr = source->Lock(nullptr, from, DDLOCK_WAIT | DDLOCK_READONLY); hr != DD_OK) return hr;
    TDDSurfaceDesc to;
    if (HRESULT hr = surface->Lock(&s, to, DDLOCK_WAIT); hr != DD_OK) {
        // The source is already locked at this point and must not stay so when the second lock
        // fails.
        source->Unlock(nullptr);
        return hr;
    }
    const uint8_t* src = static_cast<const uint8_t*>(from.surface);
    uint8_t* dst = static_cast<uint8_t*>(to.surface);
    const bool keyed = colorKey_ != kNoColorKey;
    for (int yy = s.top; yy < s.bottom; ++yy) {
        // The source is locked whole and counted from the sprite's top, while the target is locked
        // at s and counted from there.
        const uint8_t* srcRow = src + int64_t(yy - r.top) * from.pitch;
        uint8_t* dstRow = dst + int64_t(yy - s.top) * to.pitch;
        for (int xx = s.left; xx < s.right; ++xx) {
            // For a sprite from 100 to 164, screen column 100 takes sprite column 63 and column
            // 163 takes column 0.
            const int column = r.right - 1 - xx;
            uint32_t pixel = 0;
            std::memcpy(&pixel, srcRow + int64_t(column) * bpp, size_t(bpp));
            if (keyed && pixel == colorKey_) continue;
            std::memcpy(dstRow + int64_t(xx - s.left) * bpp, &pixel, size_t(bpp));
        }
    }
    surface->Unlock(nullptr);
    source->Unlock(nullptr);
    return DD_OK;
}

// Lays the whole picture along the line from (x1, y1) to (x2, y2), stretched to its length, on the
// device's render target. There is no clip, and sprites without alpha textures draw nothing.
HRESULT TSprite::DrawAlongLine(int frame, float x1, float y1, float x2, float y2, int orientation) {
    if (!HasSurfaces() || !HasAlpha() || !ValidFrame(frame)) return DD_OK;
    if (orientation < 0 || orientation > 3) return DD_OK;
    if (!FitsInt(x1) || !FitsInt(y1) || !FitsInt(x2) || !FitsInt(y2)) return DDERR_INVALIDPARAMS;
    // A line without length has no direction, and dividing by the length below would fail.
    if (x1 == x2 && y1 == y2) return DD_OK;
    const double sx = x1 - 0.5, sy = y1 - 0.5, ex = x2 - 0.5, ey = y2 - 0.5;
    const double length = std::hypot(ex - sx, ey - sy);
    if (!(length > 0)) return DD_OK;
    const double dx = (ex - sx) / length, dy = (ey - sy) / length;
    const double nx = -dy, ny = dx;
    // Half the thickness, in whole pixels: a height of 9 gives 4 and so a strip 8 wide. Odd
    // orientations turn the picture a quarter, so its width then lies across the line.
    const double h = double(((orientation & 1) ? width_ : height_) / 2);
    const float t = TexelOffset;
    const DDSurfacePtr& source = surfaces_[size_t(frame)];
    const float u = float(width_) * textureScaleX_ / float(source->Width());
    const float v = float(height_) * textureScaleY_ / float(source->Height());
    // From (10.5, 20.5) to (110.5, 20.5) with height 8 the direction is (1, 0), the normal (0, 1)
    // and h is 4, which gives the corners (10, 16), (110, 16), (110, 24) and (10, 24) before the
    // offset.
    const float corners[4][2] = {{float(sx - h * nx) + t, float(sy - h * ny) + t},
                                 {float(ex - h * nx) + t, float(ey - h * ny) + t},
                                 {float(ex + h * nx) + t, float(ey + h * ny) + t},
                                 {float(sx + h * nx) + t, float(sy + h * ny) + t}};
    // Each row tells which texture corner a screen corner gets. In orientation 1 the start of the
    // line gets (u, 0) and its end (u, v), so the picture's height runs along the line.
    static constexpr int kOrder[4][4] = {{0, 1, 2, 3}, {1, 2, 3, 0}, {2, 3, 0, 1}, {3, 0, 1, 2}};
    const float uv[4][2] = {{0, 0}, {u, 0}, {u, v}, {0, v}};
    TD3DTLVertex q[4];
    for (int i = 0; i < 4; ++i) {
        const float* tex = uv[kOrder[orientation][i]];
        q[i] = QuadVertex(corners[i][0], corners[i][1], tex[0], tex[1]);
    }
    return DrawQuad(frame, q, 2);
}

}  // namespace Gfx
