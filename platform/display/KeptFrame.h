// The frames a surface keeps (IDirectDrawSurface7::KeepFrames): drawing only
// what changed since the frame the surface holds.
//
// Between BeginFrame and EndFrame every drawing into the surface is recorded:
// the pixels it may write (its bounds), whether it writes each of them
// whatever lay there (opaque), and a key of everything else its pixels depend
// on (its arguments and the pixel states of the surfaces it reads). The
// drawing itself is put off. EndFrame matches the frame's records with those
// of the frame the surface holds, in order, and draws again, clipped to them,
// only the rectangles that an unmatched record of either frame may have
// written and that no later opaque record of that frame covers; there every
// record of the frame is drawn again in order, from the last opaque one that
// covers the rectangle. A pixel outside them has, from the last opaque record
// over it on, the same drawings in the same order in both frames, so it is
// already what the frame draws. The first record must cover the whole surface
// opaquely (the cleared back buffer); a frame that starts otherwise is drawn
// as it comes.
//
// What cannot be put off is drawn at once: a lock or device context of the
// surface (reading or writing its memory directly), a blit from it, and any
// change of a surface that put-off drawing reads first draw everything put off
// so far, as it was recorded, and the rest of the frame is then drawn as it
// comes (and still recorded, a direct write with a key no other record has).
// Drawers that write the memory themselves and can draw clipped record
// themselves through IDirectDrawSurface7::DrawOrDefer.
//
// Main thread only (the thread that began the frame); other threads' changes
// of surfaces are not watched.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/display/Direct3D.h"
#include "platform/display/DirectDraw.h"

// A key of what a drawing's pixels depend on, built field by field (64 bits
// of a running mix: two different drawings share one by chance only).
class TDrawKey {
public:
    explicit TDrawKey(uint64_t kind) : h_(Mix(kind ^ 0x243F6A8885A308D3ull)) {}
    TDrawKey& Add(uint64_t v) {
        h_ = Mix(h_ ^ (v + 0x9E3779B97F4A7C15ull + (h_ << 6) + (h_ >> 2)));
        return *this;
    }
    TDrawKey& Add(int64_t v) { return Add(static_cast<uint64_t>(v)); }
    TDrawKey& Add(int32_t v) { return Add(static_cast<uint64_t>(static_cast<int64_t>(v))); }
    TDrawKey& Add(uint32_t v) { return Add(static_cast<uint64_t>(v)); }
    TDrawKey& Add(bool v) { return Add(static_cast<uint64_t>(v ? 1 : 2)); }
    TDrawKey& Add(const void* p) { return Add(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p))); }
    TDrawKey& Add(float v);
    TDrawKey& Add(const RECT& r);
    TDrawKey& Add(std::string_view bytes);
    uint64_t Value() const { return h_; }

private:
    static uint64_t Mix(uint64_t x) {
        x ^= x >> 30;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 27;
        x *= 0x94D049BB133111EBull;
        return x ^ (x >> 31);
    }
    uint64_t h_;
};

// What DrawPrimitive draws with besides its vertices and target.
struct TPrimitiveState {
    DDSurfacePtr texture;  // null: untextured
    bool blend = false;
    uint32_t srcFactor = 0, dstFactor = 0, cull = 0;
    std::array<uint32_t, kTextureStageStateCount> stage{};
    TD3DViewport viewport;
};

// Rasterises a primitive into target as IDirect3DDevice7::DrawPrimitive does
// with the state, drawing only pixels inside clip (null: no further clip).
// The arguments are checked; the caller holds no surface lock.
HRESULT RasterisePrimitive(const TPrimitiveState& state, IDirectDrawSurface7& target, uint32_t primitiveType,
                           const TD3DTLVertex* vertices, uint32_t vertexCount, const RECT* clip);
// Draws quads into target as IDirect3DDevice7::DrawQuads does with the
// state (its texture left out: each quad has its own), only pixels inside
// clip (null: no further clip); drawn counts the quads drawn.
HRESULT RasteriseQuads(const TPrimitiveState& state, IDirectDrawSurface7& target, const TD3DQuad* quads,
                       size_t count, const RECT* clip, uint32_t* drawn);
// The pixels the primitive may touch in target (empty when none).
RECT PrimitiveBounds(const TPrimitiveState& state, const IDirectDrawSurface7& target, const TD3DTLVertex* vertices,
                     uint32_t vertexCount);

// Where a surface's pixels equal a colour key, counted over rectangles (a
// table of sums), for the surface's pixel state it was made at.
struct TKeyCount {
    uint64_t state = 0;
    uint32_t key = 0;
    int64_t width = 0, height = 0;
    std::vector<uint32_t> sums;  // (width + 1) x (height + 1): key pixels above and left of each corner
    // Key pixels inside r (which lies inside the surface).
    uint32_t Count(const RECT& r) const {
        const auto at = [this](int64_t x, int64_t y) { return sums[size_t(y * (width + 1) + x)]; };
        return at(r.right, r.bottom) - at(r.left, r.bottom) - at(r.right, r.top) + at(r.left, r.top);
    }
};

class TKeptFrame {
public:
    explicit TKeptFrame(IDirectDrawSurface7& surface);
    TKeptFrame(const TKeptFrame&) = delete;
    TKeptFrame& operator=(const TKeptFrame&) = delete;
    ~TKeptFrame();

    void Begin();
    TFrameDrawn End();
    // The next frame is drawn whole.
    void Forget() { heldValid_ = false; }

    // A frame is being drawn and its drawing recorded (false inside a
    // recorded drawing that runs now).
    bool Recording() const { return drawing_ && ownDrawing_ == 0; }
    // ... and put off until it ends.
    bool PutsOff() const { return Recording() && putOff_; }
    // Draws what was put off, as recorded; the rest of the frame is drawn as
    // it comes.
    void DrawPutOff();
    uint64_t Serial() const { return serial_; }

    // The surface's own operations while Recording(); each records and draws
    // now or later, with the result the operation gives.
    HRESULT Blt(const RECT* dstRect, IDirectDrawSurface7* src, const RECT* srcRect, uint32_t flags,
                const TDDBltFx* fx);
    // The state's texture left out: texture (null: none) is the one drawn with.
    HRESULT Primitive(const TPrimitiveState& state, IDirectDrawSurface7* texture, uint32_t primitiveType,
                      const TD3DTLVertex* vertices, uint32_t vertexCount);
    // Many quads of one DrawQuads call as one record (a layer of tiles).
    HRESULT Quads(const TPrimitiveState& state, const TD3DQuad* quads, size_t count);
    // The surface's memory is about to be read (or, with write, written) directly.
    void DirectAccess(const RECT* rect, bool write);
    void Own(const RECT& bounds, uint64_t key, std::initializer_list<TDrawSource> sources, bool opaque,
             std::function<void(const RECT& clip)> draw);

    // The flip chain exchanged the surface's memory with its partner's (the
    // pixel states of both before and after; the caller holds both locks).
    void Flipped(uint64_t stateBefore, uint64_t partnerBefore, uint64_t stateAfter, uint64_t partnerAfter);

private:
    enum TKind : uint8_t { kFill, kBlit, kPrimitive, kOwn, kDirect, kQuads };
    struct TShiftedSource {
        std::weak_ptr<IDirectDrawSurface7> surface;
        uint64_t state = 0;
        int32_t dx = 0, dy = 0;
    };
    // What a record is matched by, kept for the next frame.
    struct THeld {
        RECT bounds{};
        uint64_t key = 0;
        bool opaque = false;
        TKind kind = kDirect;
        RECT dst{}, src{};
        bool turned = false;
        // A blit's source and its pixel state: a blit of the same rectangles
        // from the same surface matches, and differs only where the source
        // changed in between.
        std::weak_ptr<IDirectDrawSurface7> sourceRef;
        uint64_t sourceState = 0;
        // A keyed 1:1 blit: where its source holds the key (it covers what
        // lies under it everywhere else).
        std::shared_ptr<const TKeyCount> keys;
        // An own drawing's shifted sources, which match like a blit's.
        std::vector<TShiftedSource> shifted;
    };
    // What a record draws while put off.
    struct TPayload {
        uint32_t flags = 0;
        TDDBltFx fx;
        DDSurfacePtr source;
        uint32_t primitive = 0, state = 0, firstVertex = 0, vertexCount = 0;
        std::function<void(const RECT&)> draw;
        std::vector<TD3DQuad> quads;
        std::vector<DDSurfacePtr> textures;  // the quads' textures, kept
        std::vector<RECT> quadBounds;        // and the pixels each may touch
    };
    struct TRecord : THeld, TPayload {};
    // Whether a matched record's sources changed in between.
    static bool SourcesChanged(const THeld& now, const THeld& before);
    // Whether the record writes every pixel of r whatever lay there.
    static bool Covers(const THeld& record, const RECT& r);
    // Where a matched blit differs from the one before: its bounds, or the
    // parts its source changed in between.
    void AddDamage(const THeld& now, const THeld& before, std::vector<RECT>& areas) const;
    // Runs f as the frame's own drawing now (not recorded again).
    template <class F>
    auto Now(F f) {
        ++ownDrawing_;
        struct TLeave {
            int& depth;
            ~TLeave() { --depth; }
        } leave{ownDrawing_};
        return f();
    }
    // Whether the drawing with these bounds can be put off (a frame must
    // start with an opaque record over the whole surface).
    bool WillPutOff(const RECT& bounds, bool opaque);
    void Add(TRecord&& record);
    void Watch(IDirectDrawSurface7* source);
    void Replay(size_t index, const RECT& clip);
    // Records first .. last - 1 drawn again inside clip, in order (runs of
    // quads of one state but their textures together).
    void ReplayRange(size_t first, size_t last, const RECT& clip);
    std::vector<TD3DQuad> quads_;
    bool HeldIntact() const;
    // No longer the frame that puts off its drawing.
    void Release();
    // The source's key table (the caller holds its lock); null for a large one.
    static std::shared_ptr<const TKeyCount> KeyCountOf(IDirectDrawSurface7& source, uint32_t key);
    // The rectangles to draw again, from the two frames' records.
    void FindChanged(std::vector<RECT>& rects);
    void MarkChanged(const std::vector<THeld>& records, const std::vector<uint8_t>& matched, size_t from,
                     const std::vector<THeld>* before);
    void MarkTiles(const RECT& area);

    IDirectDrawSurface7& surface_;
    int32_t width_ = 0, height_ = 0;
    bool drawing_ = false;
    bool beganIntact_ = false;  // the surface held the last frame when this one began
    bool putOff_ = false;
    int ownDrawing_ = 0;
    uint64_t serial_ = 0;
    uint64_t directKeys_ = 0;
    // This frame's records, and what each draws while put off.
    std::vector<THeld> now_;
    std::vector<TPayload> payloads_;
    std::vector<TD3DTLVertex> vertices_;
    std::vector<TPrimitiveState> states_;
    // The frame the surface holds, while its pixel state is heldState_.
    std::vector<THeld> held_;
    bool heldValid_ = false;
    bool heldIsLast_ = false;  // the last frame drawn (no flip since)
    bool drawnBehind_ = false; // another frame was drawn into the surface since the last
    uint64_t heldState_ = 0;
    // The frame the flip partner holds.
    std::vector<THeld> partner_;
    bool partnerValid_ = false;
    uint64_t partnerState_ = 0;
    uint64_t lastHash_ = 0;
    bool lastValid_ = false;
    // Scratch of the comparison.
    std::vector<uint8_t> matchedNew_, matchedOld_, changed_, covered_;
    std::vector<size_t> matchOf_;
    std::vector<std::pair<RECT, size_t>> areas_;  // an area that differs, and its record
    std::vector<int64_t> lastAt_;                 // per tile: the last record that differs there
    std::vector<int32_t> touched_;
    std::vector<RECT> damage_;
    int32_t tilesX_ = 0, tilesY_ = 0;
};

// A change of the surface's pixels is about to happen: put-off drawing that
// reads it is drawn first.
void BeforeWatchedChange(IDirectDrawSurface7& surface, uint64_t watchedIn);
// What a kept frame put off is drawn now, when this thread draws that frame:
// an object its drawing reads (a sprite's frames, a font's glyphs) is about
// to change or go.
void DrawPutOffFrames();
