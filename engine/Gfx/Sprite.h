// Sprites: one or more frames of one size with a hot spot, an optional colour
// key, optional shadow masks and an optional alpha mode, stored in the "GFX "
// format. A sprite draws in software from its memory frames into locked
// surfaces and bitmaps, or, once made resident, from off-screen surfaces
// (opaque sprites, blitted with their colour key) and textures (alpha
// sprites, drawn as blended quads on the 3D device). The display is the
// program's display framework (D3DFrame::D3DFramework); without one, sprites
// keep their stored pixels, draw only in software and never become resident.
//
// Every frame read from a stream is checked once when it loads: its pixel
// block holds at least what the header implies, every run-coded row and every
// shadow row decodes to exactly the width within the block, and every
// LZRW1-KH row or frame decompresses to exactly its size. A frame that fails
// raises Data::EInvalidData "Invalid data.".
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Data/Containers.h"
#include "engine/Data/DataObject.h"
#include "engine/Gfx/GfxSetup.h"
#include "engine/Gfx/Residency.h"
#include "platform/Bitmap.h"
#include "platform/display/Direct3D.h"

namespace D3DFrame {
class TD3DFramework;
}

namespace Gfx {

// TSprite flags.
inline constexpr uint32_t kSpriteConvert = 0x01;       // convert frames to the display's layout on load
inline constexpr uint32_t kSpriteHasSurfaces = 0x02;   // video-memory surfaces or textures exist
inline constexpr uint32_t kSpriteFramesDropped = 0x04; // memory frames were dropped
inline constexpr uint32_t kSpriteOnDemand = 0x10;      // sprite lists only: load on demand

// Frame encodings (low byte of the type word).
enum TSpriteCompression : uint8_t {
    scRaw = 0,
    scByteRuns = 1,
    scWordRuns = 2,
    scLzrw = 3,
    scStoredFirst = 4,  // 4 to 8: stored surfaces
    scStoredLast = 8,
};

// Frame relations (high byte of the type word).
enum TSpriteAnimation : uint8_t {
    saIndependent = 0,
    saAccumulate = 1,    // each frame drawn over the previous one when surfaces are built
    saBackgroundLast = 2,  // the last frame is a background under every other frame
    saBackgroundFirst = 3, // frame 0 is drawn under every other frame
};

// Alpha modes (high byte of the bit-depth word); any non-zero value is an
// alpha sprite of 32-bit 0xAARRGGBB pixels.
inline constexpr uint8_t kAlphaPremultiplied = 0xFF;
inline constexpr uint8_t kAlphaAdditive = 0xFE;

inline constexpr uint32_t kNoColorKey = 0xFFFFFFFF;
inline constexpr uint32_t kNoShadow = 0xFFFFFFFF;
inline constexpr int kMaxSpriteFrames = 1024;
inline constexpr int kSpriteHeaderSize = 36;  // after the ID

// One memory frame: the encoded pixels and the shadow rows.
struct TFrame {
    std::vector<uint8_t> Pixels;
    std::vector<uint8_t> Mask;
};

class TSprite : public Data::TDataObject, public TDeviceResident {
public:
    explicit TSprite(uint32_t flags = kSpriteConvert);
    ~TSprite() override;
    TSprite(const TSprite&) = delete;
    TSprite& operator=(const TSprite&) = delete;

    // Copies type, bit depth, size, hot spot, colour key, shadow and every
    // frame (not the ID, flags, texture scales or surfaces).
    void Assign(const Data::TDataObject& source) override;
    // Clear; ID; header; frames (each checked); ConvertPixelFormat.
    void LoadFromStream(TStream& stream) override;
    // The ID, header and frames. Stored surfaces are written from their
    // memory.
    void SaveToStream(TStream& stream) const override;
    // Empties the sprite (flags kept); releases residency first.
    void Clear() override;

    // One raw zeroed frame of the given size and bit-depth word: low byte 16,
    // 24 or 32, high byte the alpha mode (0xFF20: a premultiplied alpha
    // picture of 32-bit pixels). Raises "Unsupported sprite size or depth.".
    void Create(int width, int height, uint16_t bitDepth);
    // The load-time conversion to the display's layout.
    void ConvertPixelFormat();

    uint32_t Flags() const { return flags_; }
    uint16_t Type() const { return type_; }
    uint16_t BitDepthWord() const { return bitDepth_; }
    int Compression() const { return type_ & 0xFF; }
    int Animation() const { return type_ >> 8; }
    int BitsPerPixel() const { return bitDepth_ & 0xFF; }
    uint8_t AlphaMode() const { return uint8_t(bitDepth_ >> 8); }
    bool HasAlpha() const { return AlphaMode() != 0; }
    // Bytes of a stored pixel: 4 for any alpha sprite, else bits / 8.
    int PixelBytes() const { return HasAlpha() ? 4 : BitsPerPixel() / 8; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int HotSpotX() const { return hotX_; }
    int HotSpotY() const { return hotY_; }
    void SetHotSpot(int x, int y) { hotX_ = int16_t(x); hotY_ = int16_t(y); }
    uint32_t ColorKey() const { return colorKey_; }
    uint32_t Shadow() const { return shadow_; }
    bool HasShadow() const { return shadow_ != kNoShadow; }
    float TextureScaleX() const { return textureScaleX_; }
    float TextureScaleY() const { return textureScaleY_; }
    bool HasSurfaces() const { return (flags_ & kSpriteHasSurfaces) != 0; }
    bool FramesDropped() const { return (flags_ & kSpriteFramesDropped) != 0; }

    // Stored frames (memory frames, or the surface count of a sprite loaded
    // from stored surfaces).
    int GetFrameCount() const { return frameCount_; }
    // The frames callers draw: the frame count, one less with animation 2
    // (whose last frame is the background). Frame indices from 0 to
    // GetAnimationLength() - 1 draw; any other index draws nothing.
    int GetAnimationLength() const;
    const TFrame& Frame(int index) const { return frames_[size_t(index)]; }
    // For pictures made with Create and filled in place (release residency
    // first, make it resident again after).
    TFrame& MutableFrame(int index) {
        Changed();
        return frames_[size_t(index)];
    }
    // The surface or texture of a drawn frame while resident (else null).
    DDSurfacePtr Surface(int index) const;

    // Residency. MakeResident does nothing without a display, when the
    // sprite already has surfaces, or for a sprite without alpha that has a
    // shadow. Without dropFrames the sprite joins ResidentSpriteRegistry;
    // with it the memory frames go (flag 0x04) and its sprite list reloads
    // it on device events.
    void MakeResident(bool dropFrames);
    void ReleaseResident();
    void CreateSurfaces();
    void ReleaseSurfaces();
    void Rebuild();
    void RestoreSurfaces();

    void ReleaseDeviceSurfaces() override;
    void RecreateDeviceSurfaces() override;
    void RestoreDeviceSurfaces() override;

    // Drawing. Width or height 0, and frames outside 0 ..
    // GetAnimationLength() - 1, draw nothing. The results are those of the
    // last display call (DD_OK when nothing was drawn).
    // The frame's top-left corner at (x, y).
    HRESULT Draw(IDirectDrawSurface7* surface, int frame, int x, int y, const RECT* clip = nullptr);
    // Which texels Draw(surface, frame, x, y, clip) of an alpha frame would
    // blend into which pixels (surface must be the device's render target),
    // so that a caller can tell whether two draws give the same pixels: true
    // with out filled (out.mapped false when nothing would be drawn), false
    // when the draw cannot be described so. The device's blend states and
    // texture are left as Draw leaves them.
    bool MapDraw(IDirectDrawSurface7* surface, int frame, int x, int y, const RECT* clip, TQuadTexels& out);
    // Whether drawing the frame gives every pixel it covers the frame's own
    // colour, whatever was there: a premultiplied alpha frame of opaque texels.
    bool HidesWhatIsUnder(int frame) const;
    // Whether Draw of the frame blends nothing anywhere: an alpha frame of
    // wholly clear texels.
    bool DrawsNothing(int frame) const;
    // The whole frame stretched into dest; only when dest is entirely visible.
    HRESULT DrawStretched(IDirectDrawSurface7* surface, int frame, const RECT& dest, const RECT* clip = nullptr,
                          bool useKey = true);
    // Scaled and turned by angle (radians): alpha sprites about the hot spot
    // placed at (x, y); opaque sprites centred on (x, y).
    HRESULT DrawRotated(IDirectDrawSurface7* surface, int frame, float x, float y, float angle, float scaleX,
                        float scaleY);
    // As Draw, mirrored left to right.
    HRESULT DrawMirrored(IDirectDrawSurface7* surface, int frame, int x, int y, const RECT* clip = nullptr);
    // Alpha sprites only: a band from (x1, y1) to (x2, y2) on the device's
    // render target, the frame's x axis (orientation 0, 2) or y axis (1, 3)
    // along the line.
    HRESULT DrawAlongLine(int frame, float x1, float y1, float x2, float y2, int orientation);
    // Software drawing into memory already locked (desc.surface, pitch,
    // width, height and pixel format's bit count).
    void DrawToSurfaceDesc(const TDDSurfaceDesc& desc, int frame, int x, int y, const RECT* clip = nullptr);
    // Software drawing into a bitmap of the sprite's pixel size (16-bit
    // bitmaps for 16-bit and alpha sprites, 24- and 32-bit bitmaps for
    // sprites of that depth and for alpha sprites on 32-bit bitmaps). A
    // resident sprite fills the visible rectangle with 0 instead.
    void DrawToBitmap(TBitmap& bitmap, int frame, int x, int y, const RECT* clip = nullptr);

private:
    friend class TSpriteBatch;
    struct TTarget;
    void ReadHeader(TStream& stream);
    void ReadFrames(TStream& stream);
    void ReadStoredSurfaces(TStream& stream);
    void CheckFrame(const TFrame& frame) const;
    void ConvertFrame(TFrame& frame, int displayBits);
    bool ValidFrame(int frame) const;
    void DrawFrameToTarget(const TTarget& target, int frame, int x, int y, const RECT& visible);
    void DrawFrameRows(const TTarget& target, int frame, int x, int y, const RECT& visible);
    HRESULT DrawQuad(int frame, const TD3DTLVertex* corners, int filter);
    void PrepareQuad(D3DFrame::TD3DFramework& fw, IDirect3DDevice7& device, int frame, int filter);
    void QuadCorners(int x, int y, const RECT& r, const RECT& s, const IDirectDrawSurface7& source,
                     TD3DTLVertex* v) const;
    HRESULT DrawMirroredBlit(IDirectDrawSurface7* surface, int frame, const RECT& r, const RECT& s);
    void FreeFrames();
    // The software drawing of Draw: the frame at (x, y), inside visible.
    HRESULT DrawInMemory(IDirectDrawSurface7* surface, int frame, int x, int y, const RECT& visible);
    // Made anew whenever the memory frames or their description change
    // (drawing keys tell them apart).
    void Changed();
    uint64_t version_ = 0;

    uint32_t flags_;
    uint16_t type_ = 0;
    uint16_t bitDepth_ = 0;
    int16_t width_ = 0, height_ = 0;
    int16_t hotX_ = 0, hotY_ = 0;
    uint32_t colorKey_ = kNoColorKey;
    uint32_t shadow_ = kNoShadow;
    float textureScaleX_ = 1.0f, textureScaleY_ = 1.0f;
    int frameCount_ = 0;
    bool convertLzrwRows_ = false;  // LZRW1-KH rows become 5-5-5 as they are decompressed
    std::vector<TFrame> frames_;
    std::vector<DDSurfacePtr> surfaces_;
    // Alpha frames whose texels are all 0 (transparent black): drawing them
    // changes no pixel in any alpha mode, so they are not drawn.
    std::vector<bool> blankTextures_;
    // Alpha frames whose texels are all opaque.
    std::vector<bool> opaqueTextures_;
    bool registered_ = false;
};

// Frames drawn as TSprite::Draw draws them, alpha frames on textures
// gathered and handed to the device together (IDirect3DDevice7::DrawQuads)
// by Flush or the destructor: the pixels of the Draw calls in the order they
// were made. A frame Draw draws otherwise (no textures or no alpha, scaled
// textures) is drawn at once, after the frames gathered before it. The
// sprites keep their surfaces until the batch is flushed.
class TSpriteBatch {
public:
    TSpriteBatch();
    TSpriteBatch(const TSpriteBatch&) = delete;
    TSpriteBatch& operator=(const TSpriteBatch&) = delete;
    ~TSpriteBatch();

    void Draw(TSprite& sprite, IDirectDrawSurface7* surface, int frame, int x, int y, const RECT* clip = nullptr);
    void Flush();

private:
    std::vector<TD3DQuad> quads_;
    TSprite* last_ = nullptr;  // the sprite and frame of the last quad gathered
    int lastFrame_ = 0;
};

}  // namespace Gfx
