/*
 * Records a frame's drawing calls, and at End redraws only what differs from the frame held
 * before. Between Begin and End, Blt, Primitive, Quads and Own add records with bounds and a key
 * of what decides their pixels. End matches them with the held records, marks changed tiles, joins
 * these into rectangles and replays the records inside them. When the pixels are needed early, or
 * a watched source is about to change, DrawPutOff draws everything so far and the rest of the
 * frame draws at once. Only one frame puts off its drawing at a time, named by the atomics below.
 */
#include "platform/display/KeptFrame.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/display/DisplayInternal.h"

namespace {

// The frame whose drawing is being put off (one at a time), its serial and
// thread; read by any thread that changes a surface.
std::atomic<TKeptFrame*> PuttingOff{nullptr};
// 0 while no frame puts off its drawing; Begin raises LastSerial before using it, so real serials
// start at 1.
std::atomic<uint64_t> PuttingOffSerial{0};
std::atomic<std::thread::id> PuttingOffThread{};
uint64_t LastSerial = 0;

// The frame putting off its drawing, when this thread draws it.
TKeptFrame* PuttingOffHere() {
    // The acquire pairs with the release store in Begin, so a thread that sees the frame also sees
    // the thread id stored before it.
    TKeptFrame* frame = PuttingOff.load(std::memory_order_acquire);
    return frame && PuttingOffThread.load(std::memory_order_relaxed) == std::this_thread::get_id() ? frame : nullptr;
}

// Side of a tile in pixels. changed_ and covered_ hold one byte per tile, row by row.
constexpr int32_t kTile = 16;

// First word of a key, so that records of different kinds do not match merely because the values
// after it agree.
enum : uint64_t { kKeyFill = 1, kKeyBlit, kKeyPrimitive, kKeyOwn, kKeyDirect, kKeyFrame };

bool Empty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

// Rectangles that do not meet give all zeros, so callers need only test Empty and do not see edges
// in reverse order.
RECT Cut(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (Empty(r)) r = RECT{0, 0, 0, 0};
    return r;
}

// Right and bottom are exclusive, so rectangles that merely touch do not meet.
bool Meets(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool Holds(const RECT& outer, const RECT& inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A rectangle given as 64-bit edges, held to the 32-bit range.
RECT Narrow(int64_t l, int64_t t, int64_t r, int64_t b) {
    auto n = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return RECT{n(l), n(t), n(r), n(b)};
}

// Two floats' bits in one key word.
uint64_t Pair(float a, float b) { return uint64_t(std::bit_cast<uint32_t>(a)) << 32 | std::bit_cast<uint32_t>(b); }

// What the rasteriser reads of the device states: the blend, the stage's
// filters, colour operation and addressing, the viewport.
void AddStates(TDrawKey& key, const TPrimitiveState& state) {
    // The texture is left out on purpose: callers add it themselves, together with its pixel
    // state.
    const auto& st = state.stage;
    key.Add(uint64_t(state.blend) | uint64_t(state.srcFactor) << 8 | uint64_t(state.dstFactor) << 16 |
            uint64_t(state.cull) << 24 | uint64_t(st[D3DTSS_COLOROP]) << 32 | uint64_t(st[D3DTSS_MAGFILTER]) << 40 |
            uint64_t(st[D3DTSS_MINFILTER]) << 48)
        .Add(uint64_t(st[D3DTSS_ADDRESSU]) | uint64_t(st[D3DTSS_ADDRESSV]) << 32)
        .Add(uint64_t(state.viewport.x) | uint64_t(state.viewport.y) << 32)
        .Add(uint64_t(state.viewport.width) | uint64_t(state.viewport.height) << 32);
}

}  // namespace

// Takes the bits, not the value: 0.0 and -0.0 give different words, which costs at most a needless
// redraw.
TDrawKey& TDrawKey::Add(float v) { return Add(static_cast<uint64_t>(std::bit_cast<uint32_t>(v))); }

TDrawKey& TDrawKey::Add(const RECT& r) {
    // Each edge goes through uint32_t first, since a negative one would otherwise spread its sign
    // over the other half of the word.
    return Add(static_cast<uint64_t>(static_cast<uint32_t>(r.left)) << 32 | static_cast<uint32_t>(r.top))
        .Add(static_cast<uint64_t>(static_cast<uint32_t>(r.right)) << 32 | static_cast<uint32_t>(r.bottom));
}

TDrawKey& TDrawKey::Add(std::string_view bytes) {
    // The length goes in first because the tail is padded with zeros; without it, a string and the
    // same string with a zero byte added would give the same words.
    Add(static_cast<uint64_t>(bytes.size()));
    size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        Add(word);
    }
    if (i < bytes.size()) {
        uint64_t word = 0;
        std::memcpy(&word, bytes.data() + i, bytes.size() - i);
        Add(word);
    }
    return *this;
}

void BeforeWatchedChange(IDirectDrawSurface7&, uint64_t watchedIn) {
    // Records refer to their sources and hold no copy of the pixels, so drawing that was put off
    // must be made before a source changes. A source watched only in an earlier frame carries an
    // older serial and passes here at once.
    if (PuttingOffSerial.load(std::memory_order_relaxed) != watchedIn) return;
    if (TKeptFrame* frame = PuttingOffHere()) frame->DrawPutOff();
}

void DrawPutOffFrames() {
    if (TKeptFrame* frame = PuttingOffHere()) frame->DrawPutOff();
}

TKeptFrame::TKeptFrame(IDirectDrawSurface7& surface)
    : surface_(surface), width_(static_cast<int32_t>(surface.Width())), height_(static_cast<int32_t>(surface.Height())) {
    // Rounds up, so a side that is no multiple of 16 ends in a narrower tile: 650 pixels take 41
    // tiles.
    tilesX_ = (width_ + kTile - 1) / kTile;
    tilesY_ = (height_ + kTile - 1) / kTile;
}

TKeptFrame::~TKeptFrame() { Release(); }

void TKeptFrame::Release() {
    // The exchange needs a variable it can write the found value into. It clears the pointer only
    // if this frame is the one named there, so releasing a frame leaves another one's entry alone.
    TKeptFrame* self = this;
    if (PuttingOff.compare_exchange_strong(self, nullptr)) PuttingOffSerial.store(0, std::memory_order_relaxed);
}

void TKeptFrame::Begin() {
    if (drawing_) End();
    // One frame puts its drawing off at a time.
    if (TKeptFrame* other = PuttingOff.load(std::memory_order_acquire); other && other != this) other->DrawPutOff();
    // Asked before anything is drawn and again in End; only if both hold do the held records
    // describe the pixels that a partial redraw would build on.
    beganIntact_ = HeldIntact();
    {
        std::lock_guard<std::mutex> guard(surface_.mutex_);
        // A state other than the one noted at the last End means that something else drew into the
        // surface. The flag stays set until a frame ends.
        drawnBehind_ = drawnBehind_ || surface_.pixelState_ != heldState_;
    }
    drawing_ = true;
    putOff_ = true;
    serial_ = ++LastSerial;
    // Thread and serial must be stored before the pointer, whose release store makes them visible
    // to a thread that loads it.
    PuttingOffThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    PuttingOffSerial.store(serial_, std::memory_order_relaxed);
    PuttingOff.store(this, std::memory_order_release);
    now_.clear();
    payloads_.clear();
    vertices_.clear();
    states_.clear();
}

// Says whether the next record may wait. The first one must be opaque and fill the surface, or the
// frame would rest on pixels that no record describes. On false the caller has to draw at once and
// still call Add, so that the next frame can be compared with this one; the answer stays false
// until the next Begin.
bool TKeptFrame::WillPutOff(const RECT& bounds, bool opaque) {
    if (!putOff_) return false;
    if (now_.empty() && !(opaque && Same(bounds, RECT{0, 0, width_, height_}))) {
        DrawPutOff();
        return false;
    }
    return true;
}

void TKeptFrame::Add(TRecord&& r) {
    // Set before the two moves below: the flags go into the payload, but AddDamage asks in the
    // next frame, when the payload is gone.
    r.turned = (r.flags & DDBLT_ROTATIONANGLE) != 0;
    // A record is split in two: the held half lives on for comparison with the next frame, the
    // payload is needed only for replay. Both lists must stay equally long, as an index is used in
    // either, so drawing made at once adds an empty payload.
    now_.push_back(std::move(static_cast<THeld&>(r)));
    payloads_.push_back(putOff_ ? std::move(static_cast<TPayload&>(r)) : TPayload{});
}

void TKeptFrame::Watch(IDirectDrawSurface7* source) {
    if (source) source->watchedIn_.store(serial_, std::memory_order_relaxed);
}

void TKeptFrame::DrawPutOff() {
    if (!putOff_) return;
    // Both steps come before the replay: with the frame no longer named as putting off, a source
    // change reported during the replay cannot lead back into drawing.
    putOff_ = false;
    Release();
    ReplayRange(0, now_.size(), RECT{0, 0, width_, height_});
    // Emptied but not removed, so that indices still agree with now_. This lets go of the source
    // surfaces, while the held halves stay for End.
    for (TPayload& payload : payloads_) payload = TPayload{};
    states_.clear();
    vertices_.clear();
}

// Draws the records first to last - 1 in order, inside clip. Neighbouring four-corner fans with
// equal states go to RasteriseQuads in one call; any other record ends the run, which keeps the
// drawing order.
void TKeptFrame::ReplayRange(size_t first, size_t last, const RECT& clip) {
    const auto quad = [this](size_t i) {
        return now_[i].kind == kPrimitive && payloads_[i].vertexCount == 4 &&
               payloads_[i].primitive == D3DPT_TRIANGLEFAN;
    };
    // The texture is not compared, because each quad of a batch carries its own.
    const auto alike = [](const TPrimitiveState& a, const TPrimitiveState& b) {
        return a.blend == b.blend && a.srcFactor == b.srcFactor && a.dstFactor == b.dstFactor && a.cull == b.cull &&
               a.stage == b.stage && std::memcmp(&a.viewport, &b.viewport, sizeof a.viewport) == 0;
    };
    for (size_t i = first; i < last; ++i) {
        if (!Meets(now_[i].bounds, clip)) continue;
        if (!quad(i)) {
            Replay(i, Cut(now_[i].bounds, clip));
            continue;
        }
        const TPrimitiveState& state = states_[payloads_[i].state];
        quads_.clear();
        size_t j = i;
        for (; j < last && quad(j) && alike(states_[payloads_[j].state], state); ++j) {
            // A quad outside the clip is left out but does not end the run.
            if (!Meets(now_[j].bounds, clip)) continue;
            TD3DQuad& q = quads_.emplace_back();
            q.texture = payloads_[j].source.get();
            std::copy(vertices_.begin() + payloads_[j].firstVertex, vertices_.begin() + payloads_[j].firstVertex + 4,
                      q.corners);
        }
        Now([&] { return RasteriseQuads(state, surface_, quads_.data(), quads_.size(), &clip, nullptr); });
        // The loop's own step then lands on j, the record that ended the run. Record i itself
        // always passes the inner test, so j is at least i + 1 and the loop moves on.
        i = j - 1;
    }
}

void TKeptFrame::Replay(size_t index, const RECT& clip) {
    const THeld& record = now_[index];
    TPayload& payload = payloads_[index];
    Now([&] {
        switch (record.kind) {
        case kFill:
        case kBlit:
            surface_.BltNow(&record.dst, payload.source.get(), record.kind == kFill ? nullptr : &record.src,
                            payload.flags, &payload.fx, &clip);
            break;
        case kPrimitive: {
            // A copy, because records share stored states and these hold no texture; the record's
            // own is put in here.
            TPrimitiveState state = states_[payload.state];
            state.texture = payload.source;
            RasterisePrimitive(state, surface_, payload.primitive, vertices_.data() + payload.firstVertex,
                               payload.vertexCount, &clip);
            break;
        }
        case kOwn:
            if (payload.draw) payload.draw(clip);
            break;
        case kQuads:
            // Those of the layer that reach the clip.
            quads_.clear();
            // quadBounds runs parallel to quads, so the test needs no new bounds calculation.
            for (size_t q = 0; q < payload.quads.size(); ++q)
                if (Meets(payload.quadBounds[q], clip)) quads_.push_back(payload.quads[q]);
            RasteriseQuads(states_[payload.state], surface_, quads_.data(), quads_.size(), &clip, nullptr);
            break;
        // This drawing was made when it was recorded.
        case kDirect:
            break;
        }
        return 0;
    });
}

// Checks arguments and surface states now, while the caller can still be told, then records the
// blit or makes it at once. The values recorded are the resolved ones, so replay does not depend
// on the caller's rectangles or fx.
HRESULT TKeptFrame::Blt(const RECT* dstRect, IDirectDrawSurface7* src, const RECT* srcRect, uint32_t flags,
                        const TDDBltFx* fx) {
    IDirectDrawSurface7& s = surface_;
    const RECT full{0, 0, width_, height_};
    const RECT d = dstRect ? *dstRect : full;
    if (Empty(d)) return DDERR_INVALIDRECT;
    auto now = [&] { return Now([&] { return s.BltNow(dstRect, src, srcRect, flags, fx, nullptr); }); };

    if (flags & DDBLT_COLORFILL) {
        if (!fx) return DDERR_INVALIDPARAMS;
        {
            std::lock_guard<std::mutex> guard(s.mutex_);
            if (s.lost_) return DDERR_SURFACELOST;
            if (s.locked_) return DDERR_SURFACEBUSY;
        }
        TRecord record;
        record.kind = kFill;
        record.bounds = Cut(d, full);
        if (Empty(record.bounds)) return DD_OK;
        record.opaque = true;
        // Uses the cut rectangle: fills that differ only outside the surface draw the same pixels
        // and should match.
        record.key = TDrawKey(kKeyFill).Add(record.bounds).Add(fx->fillColor).Value();
        if (!WillPutOff(record.bounds, true)) {
            const HRESULT hr = now();
            Add(std::move(record));
            return hr;
        }
        record.dst = record.bounds;
        record.flags = DDBLT_COLORFILL | DDBLT_WAIT;
        record.fx.fillColor = fx->fillColor;
        Add(std::move(record));
        return DD_OK;
    }

    if (!src) return DDERR_INVALIDPARAMS;
    if (src == &s) {
        // A blit within the surface reads what is drawn so far.
        DrawPutOff();
        TRecord record;
        record.bounds = Cut(d, full);
        // The counter makes a new key every time, so this record finds no partner in the held
        // frame and its area counts as changed.
        record.key = TDrawKey(kKeyDirect).Add(++directKeys_).Value();
        const HRESULT hr = now();
        Add(std::move(record));
        return hr;
    }
    TRecord record;
    record.kind = kBlit;
    bool keyed = false;
    uint32_t key = 0;
    int32_t angle = 0;
    uint64_t state = 0;
    RECT from{};
    {
        // Both mutexes are taken in address order, so that two threads blitting between the same
        // surfaces in opposite directions cannot wait for each other.
        std::unique_lock<std::mutex> lockDst(s.mutex_, std::defer_lock), lockSrc(src->mutex_, std::defer_lock);
        if (&s < src) {
            lockDst.lock();
            lockSrc.lock();
        } else {
            lockSrc.lock();
            lockDst.lock();
        }
        const RECT srcFull{0, 0, static_cast<int32_t>(src->width_), static_cast<int32_t>(src->height_)};
        from = srcRect ? *srcRect : srcFull;
        // The source rectangle must lie wholly inside its surface, whereas the destination may
        // reach over the edge and is cut.
        if (Empty(from) || !Holds(srcFull, from)) return DDERR_INVALIDRECT;
        if (s.lost_ || src->lost_) return DDERR_SURFACELOST;
        if (s.locked_ || src->locked_) return DDERR_SURFACEBUSY;
        if (src->IsPrimary()) return DDERR_UNSUPPORTED;
        if (flags & DDBLT_KEYSRCOVERRIDE) {
            if (!fx) return DDERR_INVALIDPARAMS;
            keyed = true;
            key = fx->ckSrcColorkey.low;
        } else if ((flags & DDBLT_KEYSRC) && src->hasSrcKey_) {
            keyed = true;
            key = src->srcKey_.low;
        }
        // Drops bits a pixel cannot hold: two bytes leave key & 0xFFFF. Four-byte pixels are
        // excluded because shifting a 32-bit value by 32 is undefined.
        if (src->bytesPerPixel_ < 4) key &= (1u << (8 * src->bytesPerPixel_)) - 1;
        if (!keyed) key = 0;
        // Hundredths of a degree: 9000 is a quarter turn, and 36000 becomes 0 and counts as not
        // turned.
        angle = (flags & DDBLT_ROTATIONANGLE) && fx ? fx->rotationAngle % 36000 : 0;
        src->KeepChanges();
        state = src->pixelState_;
        const bool unscaled = int64_t(d.right) - d.left == int64_t(from.right) - from.left &&
                              int64_t(d.bottom) - d.top == int64_t(from.bottom) - from.top;
        // Only a blit that is neither stretched nor turned maps pixel to pixel, which Covers needs
        // to look up a destination rectangle in the source's table.
        if (keyed && unscaled && angle == 0) record.keys = KeyCountOf(*src, key);
    }
    if (angle != 0) {
        // The turned picture's box, as BltNow finds it.
        const double a = angle / 100.0 * 3.14159265358979323846 / 180.0;
        const double ca = std::cos(a), sa = std::sin(a);
        const double cx = (double(d.left) + d.right) / 2.0, cy = (double(d.top) + d.bottom) / 2.0;
        const double hx = (double(d.right) - d.left) / 2.0, hy = (double(d.bottom) - d.top) / 2.0;
        // Half sides of the upright box around the turned one: 50 and 20 at 90 degrees become
        // about 20 and 50. The floor and ceil below round outward so that no drawn pixel falls
        // outside the bounds.
        const double bx = std::fabs(hx * ca) + std::fabs(hy * sa), by = std::fabs(hx * sa) + std::fabs(hy * ca);
        record.bounds = Cut(Narrow(static_cast<int64_t>(std::floor(cx - bx)), static_cast<int64_t>(std::floor(cy - by)),
                                   static_cast<int64_t>(std::ceil(cx + bx)), static_cast<int64_t>(std::ceil(cy + by))),
                            full);
    } else {
        record.bounds = Cut(d, full);
    }
    if (Empty(record.bounds)) return DD_OK;
    record.opaque = !keyed && angle == 0;
    // The source's pixel state is not part of the key but is kept in sourceState. A blit whose
    // source changed therefore still finds its predecessor, and AddDamage can narrow the redraw to
    // the changed places.
    record.key = TDrawKey(kKeyBlit)
                     .Add(record.bounds)
                     .Add(d)
                     .Add(from)
                     .Add(static_cast<const void*>(src))
                     .Add(keyed)
                     .Add(key)
                     .Add(angle)
                     .Value();
    record.dst = d;
    record.src = from;
    // The source's own key is turned into an override, so replay uses the key as it was at this
    // call even if the surface's key is set anew.
    record.flags = DDBLT_WAIT | (keyed ? DDBLT_KEYSRCOVERRIDE : 0) | (angle ? DDBLT_ROTATIONANGLE : 0);
    record.sourceRef = src->weak_from_this();
    record.sourceState = state;
    if (!WillPutOff(record.bounds, record.opaque)) {
        const HRESULT hr = now();
        Add(std::move(record));
        return hr;
    }
    record.fx.ckSrcColorkey.low = record.fx.ckSrcColorkey.high = key;
    record.fx.rotationAngle = angle;
    // The payload owns the source until replay. sourceRef is weak because the held record outlives
    // the frame and must not keep a surface alive.
    record.source = src->shared_from_this();
    Watch(src);
    Add(std::move(record));
    return DD_OK;
}

HRESULT TKeptFrame::Primitive(const TPrimitiveState& base, IDirectDrawSurface7* textureSurface,
                              uint32_t primitiveType, const TD3DTLVertex* vertices, uint32_t vertexCount) {
    IDirectDrawSurface7& s = surface_;
    // A texture that is the target itself draws as none. The shared pointer keeps any other alive
    // until the record is replayed.
    DDSurfacePtr texture = textureSurface && textureSurface != &s ? textureSurface->shared_from_this() : nullptr;
    uint64_t textureState = 0;
    {
        std::lock_guard<std::mutex> guard(s.mutex_);
        if (s.lost_) return DDERR_SURFACELOST;
        if (s.locked_) return DDERR_SURFACEBUSY;
    }
    if (texture) {
        std::lock_guard<std::mutex> guard(texture->mutex_);
        // A texture that cannot be read draws as none, as the device draws it.
        if (texture->lost_ || texture->locked_) texture.reset();
        else textureState = texture->pixelState_;
    }
    const TPrimitiveState& state = base;
    TRecord record;
    record.kind = kPrimitive;
    record.bounds = PrimitiveBounds(state, s, vertices, vertexCount);
    if (Empty(record.bounds)) return D3D_OK;
    // What the rasteriser reads: the vertices' places and texture
    // coordinates, the first one's colour, the blend, the stage's filters,
    // colour operation and addressing, the viewport.
    TDrawKey key(kKeyPrimitive);
    key.Add(record.bounds).Add(primitiveType).Add(vertexCount).Add(vertices[0].color);
    for (uint32_t i = 0; i < vertexCount; ++i)
        key.Add(Pair(vertices[i].sx, vertices[i].sy)).Add(Pair(vertices[i].tu, vertices[i].tv));
    // Unlike a blit, a primitive has the texture's state in its key: after a change in the texture
    // it matches nothing and its whole bounds are redrawn.
    key.Add(static_cast<const void*>(texture.get())).Add(textureState);
    AddStates(key, state);
    record.key = key.Value();
    if (!WillPutOff(record.bounds, false)) {
        TPrimitiveState one = state;
        one.texture = texture;
        const HRESULT hr =
            Now([&] { return RasterisePrimitive(one, s, primitiveType, vertices, vertexCount, nullptr); });
        Add(std::move(record));
        return hr;
    }
    Watch(texture.get());
    // Quads mostly share their states (the texture is the record's own).
    const TPrimitiveState* last = states_.empty() ? nullptr : &states_.back();
    if (!last || last->blend != state.blend || last->srcFactor != state.srcFactor ||
        last->dstFactor != state.dstFactor || last->cull != state.cull || last->stage != state.stage ||
        std::memcmp(&last->viewport, &state.viewport, sizeof state.viewport) != 0) {
        states_.push_back(state);
        // The stored state must not hold the texture; it is shared by the records that follow, and
        // each has its own source.
        states_.back().texture.reset();
    }
    record.source = std::move(texture);
    record.state = static_cast<uint32_t>(states_.size() - 1);
    record.primitive = primitiveType;
    // An index and not a pointer, as vertices_ may move when it grows.
    record.firstVertex = static_cast<uint32_t>(vertices_.size());
    record.vertexCount = vertexCount;
    vertices_.insert(vertices_.end(), vertices, vertices + vertexCount);
    Add(std::move(record));
    return D3D_OK;
}

// Records a whole layer of quads as one. The key covers all of them, so a change in a single quad
// or texture redraws everything inside the layer's common box.
HRESULT TKeptFrame::Quads(const TPrimitiveState& state, const TD3DQuad* quads, size_t count) {
    IDirectDrawSurface7& s = surface_;
    {
        std::lock_guard<std::mutex> guard(s.mutex_);
        if (s.lost_) return DDERR_SURFACELOST;
        if (s.locked_) return DDERR_SURFACEBUSY;
    }
    TRecord record;
    record.kind = kQuads;
    record.quads.assign(quads, quads + count);
    record.textures.resize(count);
    record.quadBounds.resize(count);
    // Sets the key apart from that of a single primitive.
    TDrawKey key(kKeyPrimitive + 16);
    AddStates(key, state);
    key.Add(uint64_t(count));
    bool any = false;
    RECT bounds{0, 0, 0, 0};
    for (size_t i = 0; i < count; ++i) {
        TD3DQuad& quad = record.quads[i];
        if (quad.texture == &s) quad.texture = nullptr;
        uint64_t textureState = 0;
        if (quad.texture) {
            DDSurfacePtr texture = quad.texture->shared_from_this();
            std::lock_guard<std::mutex> guard(texture->mutex_);
            if (texture->lost_ || texture->locked_) {
                quad.texture = nullptr;
            } else {
                textureState = texture->pixelState_;
                // The quad holds a plain pointer; this entry keeps the texture alive for as long
                // as the record may be replayed.
                record.textures[i] = std::move(texture);
            }
        }
        key.Add(static_cast<const void*>(quad.texture)).Add(textureState).Add(quad.corners[0].color);
        for (const TD3DTLVertex& c : quad.corners) key.Add(Pair(c.sx, c.sy)).Add(Pair(c.tu, c.tv));
        const RECT b = PrimitiveBounds(state, s, quad.corners, 4);
        record.quadBounds[i] = b;
        // An empty quad stays in the lists, whose indices must agree, but does not widen the
        // common box.
        if (Empty(b)) continue;
        bounds = any ? RECT{std::min(bounds.left, b.left), std::min(bounds.top, b.top), std::max(bounds.right, b.right),
                            std::max(bounds.bottom, b.bottom)}
                     : b;
        any = true;
    }
    if (!any) return D3D_OK;
    record.bounds = bounds;
    record.key = key.Add(bounds).Value();
    if (!WillPutOff(record.bounds, false)) {
        const HRESULT hr =
            Now([&] { return RasteriseQuads(state, s, record.quads.data(), count, nullptr, nullptr); });
        Add(std::move(record));
        return hr;
    }
    for (const TD3DQuad& quad : record.quads) Watch(quad.texture);
    states_.push_back(state);
    states_.back().texture.reset();
    record.state = static_cast<uint32_t>(states_.size() - 1);
    Add(std::move(record));
    return D3D_OK;
}

void TKeptFrame::DirectAccess(const RECT* rect, bool write) {
    // Whoever reads or writes the pixels directly must find the frame's drawing in them. This ends
    // putting off for the rest of the frame, even for a read.
    DrawPutOff();
    if (!write) return;
    const RECT full{0, 0, width_, height_};
    TRecord record;
    record.bounds = rect ? Cut(*rect, full) : full;
    // What gets written is unknown, so the key is a fresh one that matches no held record.
    record.key = TDrawKey(kKeyDirect).Add(++directKeys_).Value();
    Add(std::move(record));
}

// Records drawing made by the caller's function. key must stand for everything that decides the
// pixels apart from the sources, because an equal key lets End leave the old pixels in place.
void TKeptFrame::Own(const RECT& bounds, uint64_t key, std::initializer_list<TDrawSource> sources, bool opaque,
                     std::function<void(const RECT& clip)> draw) {
    const RECT full{0, 0, width_, height_};
    TRecord record;
    record.bounds = Cut(bounds, full);
    if (Empty(record.bounds)) return;
    bool readsItself = false;
    TDrawKey k(kKeyOwn);
    k.Add(record.bounds).Add(key).Add(opaque);
    for (const TDrawSource& source : sources) {
        IDirectDrawSurface7* s = source.surface;
        if (!s) continue;
        if (s == &surface_) {
            readsItself = true;
            continue;
        }
        std::lock_guard<std::mutex> guard(s->mutex_);
        k.Add(static_cast<const void*>(s)).Add(source.shifted);
        if (!source.shifted) {
            // Nothing tells where this source's pixels land, so its state goes into the key and
            // any change redraws the whole bounds.
            k.Add(s->pixelState_);
            continue;
        }
        // Matched as a blit is: the drawing differs only where the source changed.
        s->KeepChanges();
        k.Add(source.dx).Add(source.dy);
        // A shifted source's state stays out of the key and is kept beside it; the offset tells
        // AddDamage where a changed rectangle shows.
        record.shifted.push_back(TShiftedSource{s->weak_from_this(), s->pixelState_, source.dx, source.dy});
    }
    const auto drawNow = [&] {
        // Copied first, since the record is moved away below.
        const RECT clip = record.bounds;
        Now([&] {
            draw(clip);
            return 0;
        });
        Add(std::move(record));
    };
    if (readsItself) {
        // The function will read this surface, so everything before it has to be drawn. The fresh
        // key is needed because what it reads is not described by the key.
        DrawPutOff();
        record.key = TDrawKey(kKeyDirect).Add(++directKeys_).Value();
        drawNow();
        return;
    }
    record.kind = kOwn;
    record.opaque = opaque;
    record.key = k.Value();
    if (!WillPutOff(record.bounds, opaque)) {
        drawNow();
        return;
    }
    for (const TDrawSource& source : sources) Watch(source.surface);
    // Moved only on this path; drawNow above still calls the function itself.
    record.draw = std::move(draw);
    Add(std::move(record));
}

// Builds a table of running counts of key-coloured pixels, from which the count in any rectangle
// follows from its four corners. It is cached in the source and reused while pixel state and key
// are the same. The caller holds the source's mutex. Null means that no table is made, and the
// blit then simply never counts as covering.
std::shared_ptr<const TKeyCount> TKeptFrame::KeyCountOf(IDirectDrawSurface7& source, uint32_t key) {
    const std::shared_ptr<const TKeyCount>& kept = source.keyCount_;
    if (kept && kept->state == source.pixelState_ && kept->key == key) return kept;
    const int64_t w = source.width_, h = source.height_;
    const uint32_t bytes = source.bytesPerPixel_;
    // Tables of more than a few pictures' worth are not made.
    if (w * h > (int64_t{1} << 20) || (bytes != 2 && bytes != 4)) return nullptr;
    auto count = std::make_shared<TKeyCount>();
    count->state = source.pixelState_;
    count->key = key;
    count->width = w;
    count->height = h;
    // One extra row and column of zeros, so that rectangles at the top or left edge need no
    // special case.
    count->sums.assign(size_t((w + 1) * (h + 1)), 0);
    const uint8_t* pixels = source.pixels_.data();
    for (int64_t y = 0; y < h; ++y) {
        uint32_t row = 0;
        const uint8_t* p = pixels + y * source.pitch_;
        uint32_t* above = &count->sums[size_t(y * (w + 1))];
        uint32_t* out = above + (w + 1);
        for (int64_t x = 0; x < w; ++x, p += bytes) {
            row += ReadPixel(p, bytes) == key ? 1 : 0;
            // The count above plus this row's so far: a first row of key, other, key gives 1, 1,
            // 2.
            out[x + 1] = above[x + 1] + row;
        }
    }
    source.keyCount_ = count;
    return count;
}

// Whether nothing below the record can show through in r. An opaque record covers all of its
// bounds, a keyed one only where the source pixels it puts there hold no key colour.
bool TKeptFrame::Covers(const THeld& record, const RECT& r) {
    if (!Holds(record.bounds, r)) return false;
    if (record.opaque) return true;
    if (!record.keys) return false;
    // Moves r back into the source: with dst.left 100 and src.left 32, a left edge of 116 reads
    // from column 48.
    const RECT from{r.left - record.dst.left + record.src.left, r.top - record.dst.top + record.src.top,
                    r.right - record.dst.left + record.src.left, r.bottom - record.dst.top + record.src.top};
    return record.keys->Count(from) == 0;
}

// True while the surface still has the pixels that the held records left, judged by its state
// number and not by comparing pixels.
bool TKeptFrame::HeldIntact() const {
    std::lock_guard<std::mutex> guard(surface_.mutex_);
    return heldValid_ && heldState_ == surface_.pixelState_ && !surface_.lost_;
}

bool TKeptFrame::SourcesChanged(const THeld& now, const THeld& before) {
    if (now.kind == kBlit) return now.sourceState != before.sourceState;
    // The two records matched by key, and the key includes the shifted sources in order, so equal
    // positions mean the same source.
    for (size_t i = 0; i < now.shifted.size() && i < before.shifted.size(); ++i)
        if (now.shifted[i].state != before.shifted[i].state) return true;
    return false;
}

void TKeptFrame::AddDamage(const THeld& now, const THeld& before, std::vector<RECT>& areas) const {
    // Appends where a matched record may look different because its source changed. Nothing is
    // added for a source whose state is as before.
    if (now.kind == kOwn) {
        for (size_t s = 0; s < now.shifted.size() && s < before.shifted.size(); ++s) {
            const TShiftedSource& source = now.shifted[s];
            if (source.state == before.shifted[s].state) continue;
            const DDSurfacePtr surface = source.surface.lock();
            const size_t first = areas.size();
            if (!surface || !surface->ChangesSince(before.shifted[s].state, areas)) {
                // Drops what was added for this source: if it is gone or cannot tell its changes
                // since that state, only the whole bounds will do.
                areas.resize(first);
                areas.push_back(now.bounds);
                return;
            }
            for (size_t i = first; i < areas.size(); ++i)
                areas[i] = Cut(Narrow(int64_t(areas[i].left) + source.dx, int64_t(areas[i].top) + source.dy,
                                      int64_t(areas[i].right) + source.dx, int64_t(areas[i].bottom) + source.dy),
                               now.bounds);
        }
        return;
    }
    if (now.kind != kBlit || now.sourceState == before.sourceState) return;
    const DDSurfacePtr source = now.sourceRef.lock();
    const size_t first = areas.size();
    // Changed rectangles of a turned blit are no longer upright on the surface, so its whole box
    // is taken, as it is when the source cannot tell.
    if (now.turned || !source || !source->ChangesSince(before.sourceState, areas)) {
        areas.resize(first);
        areas.push_back(now.bounds);
        return;
    }
    // The source's changed rectangles where the blit puts them (a stretched
    // blit: widened by a pixel each side).
    const int64_t sw = int64_t(now.src.right) - now.src.left, sh = int64_t(now.src.bottom) - now.src.top;
    const int64_t dw = int64_t(now.dst.right) - now.dst.left, dh = int64_t(now.dst.bottom) - now.dst.top;
    for (size_t i = first; i < areas.size(); ++i) {
        const RECT a = Cut(areas[i], now.src);
        if (Empty(a)) {
            // The change lies outside the part the blit reads. The empty rectangle keeps its place
            // and is skipped later.
            areas[i] = RECT{0, 0, 0, 0};
            continue;
        }
        if (sw == dw && sh == dh) {
            areas[i] = Narrow(int64_t(a.left) - now.src.left + now.dst.left, int64_t(a.top) - now.src.top + now.dst.top,
                              int64_t(a.right) - now.src.left + now.dst.left,
                              int64_t(a.bottom) - now.src.top + now.dst.top);
        } else {
            // Left and top round down, right and bottom round up, and one more pixel is added each
            // side. Stretching 10 columns to 25, changed columns 4 to 6 (exclusive) become 100 /
            // 10 - 1 = 9 to 159 / 10 + 1 = 16.
            areas[i] = Narrow(now.dst.left + (int64_t(a.left) - now.src.left) * dw / sw - 1,
                              now.dst.top + (int64_t(a.top) - now.src.top) * dh / sh - 1,
                              now.dst.left + ((int64_t(a.right) - now.src.left) * dw + sw - 1) / sw + 1,
                              now.dst.top + ((int64_t(a.bottom) - now.src.top) * dh + sh - 1) / sh + 1);
        }
        areas[i] = Cut(areas[i], now.bounds);
    }
}

void TKeptFrame::MarkTiles(const RECT& b) {
    if (Empty(b)) return;
    // The right and bottom edges are exclusive, hence the - 1: an area ending at 32 stops in tile
    // 1. Indices stay inside the grid because the areas passed in are cut to the surface.
    const int32_t x0 = b.left / kTile, x1 = (b.right - 1) / kTile, y0 = b.top / kTile, y1 = (b.bottom - 1) / kTile;
    for (int32_t ty = y0; ty <= y1; ++ty)
        for (int32_t tx = x0; tx <= x1; ++tx) {
            const size_t t = static_cast<size_t>(ty) * static_cast<size_t>(tilesX_) + static_cast<size_t>(tx);
            // A tile that later records cover completely looks the same whatever changed beneath.
            if (!covered_[t]) changed_[t] = 1;
        }
}

// Marks tiles where unmatched records, or matched ones with changed sources, may show, leaving out
// tiles that later records of the same list hide. FindChanged runs it over the new frame for what
// appeared and over the held one for what vanished; before is null for the latter, so only whole
// unmatched records count there.
void TKeptFrame::MarkChanged(const std::vector<THeld>& records, const std::vector<uint8_t>& matched, size_t from,
                             const std::vector<THeld>* before) {
    // The areas that records that differ may have drawn (a whole record or
    // where its source changed), with the record.
    areas_.clear();
    int64_t tiles = 0;
    for (size_t i = from; i < records.size(); ++i) {
        const size_t first = areas_.size();
        if (!matched[i]) {
            areas_.emplace_back(records[i].bounds, i);
        } else if (before) {
            damage_.clear();
            AddDamage(records[i], (*before)[matchOf_[i]], damage_);
            for (const RECT& area : damage_) areas_.emplace_back(area, i);
        }
        for (size_t k = first; k < areas_.size(); ++k) {
            const RECT& b = areas_[k].first;
            if (Empty(b)) continue;
            // Adds up the tiles the areas touch, to choose between the two ways below. With 100
            // tiles and 300 records the product is 30000, and the tiles are tested one by one.
            tiles += int64_t((b.right - 1) / kTile - b.left / kTile + 1) * ((b.bottom - 1) / kTile - b.top / kTile + 1);
        }
    }
    if (areas_.empty()) return;
    const auto tileRect = [this](int32_t t) {
        const int32_t tx = t % tilesX_, ty = t / tilesX_;
        return RECT{tx * kTile, ty * kTile, std::min((tx + 1) * kTile, width_), std::min((ty + 1) * kTile, height_)};
    };
    const size_t count = static_cast<size_t>(tilesX_) * static_cast<size_t>(tilesY_);
    if (tiles * int64_t(records.size() - from) <= 32768) {
        // Few tiles: each against the records after the last one that may
        // have drawn it there.
        lastAt_.assign(count, -1);
        touched_.clear();
        for (const auto& [b, index] : areas_) {
            if (Empty(b)) continue;
            const int32_t x0 = b.left / kTile, x1 = (b.right - 1) / kTile, y0 = b.top / kTile, y1 = (b.bottom - 1) / kTile;
            for (int32_t ty = y0; ty <= y1; ++ty)
                for (int32_t tx = x0; tx <= x1; ++tx) {
                    int64_t& last = lastAt_[size_t(ty * tilesX_ + tx)];
                    if (last < 0) touched_.push_back(ty * tilesX_ + tx);
                    // Keeps the highest index, because only a record after the last change in a
                    // tile can hide all the changes there.
                    last = std::max<int64_t>(last, int64_t(index));
                }
        }
        for (const int32_t t : touched_) {
            const RECT r = tileRect(t);
            bool covered = false;
            // A tile counts as hidden only if a single record covers all of it; two that cover
            // half each are not joined, which costs a redraw but leaves no stale pixels.
            for (size_t j = size_t(lastAt_[size_t(t)]) + 1; j < records.size() && !covered; ++j)
                covered = (records[j].opaque || records[j].keys) && Covers(records[j], r);
            if (!covered) changed_[size_t(t)] = 1;
        }
        return;
    }
    // Many: one sweep from the last record back, the tiles covered so far
    // left unmarked.
    covered_.assign(count, 0);
    // areas_ was filled in record order, so taking from its end keeps step with the backward
    // sweep.
    size_t next = areas_.size();
    for (size_t i = records.size(); i-- > from;) {
        while (next > 0 && areas_[next - 1].second == i) MarkTiles(areas_[--next].first);
        // The record's cover is added only after its own areas were marked, since a record does
        // not hide itself. At from there is nothing earlier left to hide.
        const RECT& b = records[i].bounds;
        if (Empty(b) || !(records[i].opaque || records[i].keys) || i == from) continue;
        // Tiles whose part of the surface the record covers.
        const int32_t cx0 = (b.left + kTile - 1) / kTile;
        const int32_t cx1 = b.right >= width_ ? tilesX_ : b.right / kTile;
        const int32_t cy0 = (b.top + kTile - 1) / kTile;
        const int32_t cy1 = b.bottom >= height_ ? tilesY_ : b.bottom / kTile;
        for (int32_t ty = cy0; ty < cy1; ++ty) {
            uint8_t* row = &covered_[static_cast<size_t>(ty) * static_cast<size_t>(tilesX_)];
            if (records[i].opaque) {
                // A narrow record can lie between tile borders: 17 to 30 gives cx0 = 2 and cx1 =
                // 1, and the negative width would become a huge size.
                if (cx1 > cx0) std::memset(row + cx0, 1, static_cast<size_t>(cx1 - cx0));
                continue;
            }
            for (int32_t tx = cx0; tx < cx1; ++tx)
                if (!row[tx] && Covers(records[i], tileRect(ty * tilesX_ + tx))) row[tx] = 1;
        }
    }
}

// Matches the new records with the held ones, marks the tiles that may differ and turns them into
// rectangles that do not overlap. matchOf_ has meaning only where matchedNew_ is set.
void TKeptFrame::FindChanged(std::vector<RECT>& rects) {
    rects.clear();
    const size_t n = now_.size(), m = held_.size();
    matchedNew_.assign(n, 0);
    matchedOld_.assign(m, 0);
    matchOf_.assign(n, 0);
    // The common start and end, then the rest matched in order: each record
    // with the first record of its key in the held frame after the last one
    // matched.
    size_t p = 0;
    while (p < n && p < m && now_[p].key == held_[p].key) {
        matchedNew_[p] = matchedOld_[p] = 1;
        matchOf_[p] = p;
        ++p;
    }
    size_t s = 0;
    // Stops short of the common start, so no record is matched twice when one list is shorter than
    // the other.
    while (s < n - p && s < m - p && now_[n - 1 - s].key == held_[m - 1 - s].key) {
        matchedNew_[n - 1 - s] = matchedOld_[m - 1 - s] = 1;
        matchOf_[n - 1 - s] = m - 1 - s;
        ++s;
    }
    if (p + s < n || p + s < m) {
        std::vector<std::pair<uint64_t, size_t>> old;
        old.reserve(m - p - s);
        for (size_t j = p; j < m - s; ++j) old.emplace_back(held_[j].key, j);
        std::sort(old.begin(), old.end());
        size_t last = p;  // old indices from here on are free
        for (size_t i = p; i < n - s; ++i) {
            // The pairs are sorted by key, then index, so this finds the first free held record of
            // the key. Moving last on keeps the matches in drawing order: with B C held and C B
            // new, C takes index 1, last becomes 2 and B stays unmatched, because the swap may
            // change what lies on top.
            auto it = std::lower_bound(old.begin(), old.end(), std::make_pair(now_[i].key, last));
            if (it == old.end() || it->first != now_[i].key) continue;
            matchedNew_[i] = matchedOld_[it->second] = 1;
            matchOf_[i] = it->second;
            last = it->second + 1;
        }
    }
    changed_.assign(static_cast<size_t>(tilesX_) * static_cast<size_t>(tilesY_), 0);
    // From the first record that differs on: in this frame also the
    // matched blits whose source changed.
    size_t firstNew = 0;
    while (firstNew < n && matchedNew_[firstNew] && !SourcesChanged(now_[firstNew], held_[matchOf_[firstNew]]))
        ++firstNew;
    if (firstNew < n) MarkChanged(now_, matchedNew_, firstNew, &held_);
    const size_t firstOld = static_cast<size_t>(std::find(matchedOld_.begin(), matchedOld_.end(), 0) - matchedOld_.begin());
    // Held records without a partner have vanished, and what they had drawn must be painted over.
    if (firstOld < m) MarkChanged(held_, matchedOld_, firstOld, nullptr);
    // Runs of changed tiles row by row, a run under one just as wide
    // joining its rectangle.
    std::vector<size_t> open;  // rectangles that end at the row above
    std::vector<size_t> next;
    for (int32_t ty = 0; ty < tilesY_; ++ty) {
        next.clear();
        const uint8_t* row = &changed_[static_cast<size_t>(ty) * static_cast<size_t>(tilesX_)];
        for (int32_t tx = 0; tx < tilesX_;) {
            if (!row[tx]) {
                ++tx;
                continue;
            }
            const int32_t start = tx;
            while (tx < tilesX_ && row[tx]) ++tx;
            // Cut at the surface's edge, where the last tile may be narrower.
            const RECT run{start * kTile, ty * kTile, std::min(tx * kTile, width_), std::min((ty + 1) * kTile, height_)};
            bool joined = false;
            // Only a run with the same left and right edges makes a rectangle taller; otherwise it
            // starts a new one. The rectangles thus stay apart and their areas can be summed
            // below.
            for (size_t k : open)
                if (rects[k].left == run.left && rects[k].right == run.right && rects[k].bottom == run.top) {
                    rects[k].bottom = run.bottom;
                    next.push_back(k);
                    joined = true;
                    break;
                }
            if (!joined) {
                next.push_back(rects.size());
                rects.push_back(run);
            }
        }
        open.swap(next);
    }
    // Many rectangles that nearly fill the box around them: the box (each
    // rectangle drawn again costs a walk through the records).
    if (rects.size() > 16) {
        RECT box = rects[0];
        uint64_t area = 0;
        for (const RECT& r : rects) {
            box = RECT{std::min(box.left, r.left), std::min(box.top, r.top), std::max(box.right, r.right),
                       std::max(box.bottom, r.bottom)};
            area += uint64_t(r.right - r.left) * uint64_t(r.bottom - r.top);
        }
        // True when the rectangles fill at least 8/9 of the box: 7200 changed pixels justify a box
        // of up to 8100.
        if (uint64_t(box.right - box.left) * uint64_t(box.bottom - box.top) * 8 <= area * 9) {
            rects.clear();
            rects.push_back(box);
        }
    }
}

// Ends the frame: works out whether the picture changed, draws what was put off and makes the new
// records the held ones. Without a Begin before it, it returns an untouched result.
TFrameDrawn TKeptFrame::End() {
    TFrameDrawn result;
    if (!drawing_) return result;
    drawing_ = false;
    // Released before any drawing, so that a source change reported during the replay does not
    // find this frame.
    Release();
    TDrawKey frame(kKeyFrame);
    for (const THeld& record : now_) {
        // Blit and shifted-source keys leave out the pixel states, so these are added here;
        // otherwise a changed source would go unnoticed in the hash.
        frame.Add(record.key).Add(record.sourceState);
        for (const TShiftedSource& source : record.shifted) frame.Add(source.state);
    }
    // What shows is the last frame, unless another frame was drawn into the
    // surface meanwhile (and may have been shown).
    result.changed = !lastValid_ || frame.Value() != lastHash_ || drawnBehind_;
    result.putOff = putOff_;
    const RECT full{0, 0, width_, height_};
    if (putOff_) {
        putOff_ = false;
        std::vector<RECT> rects;
        if (beganIntact_ && HeldIntact()) {
            FindChanged(rects);
            // Drawn over the last frame: it changed where something was drawn again.
            if (heldIsLast_ && !drawnBehind_) result.changed = !rects.empty();
        } else {
            // The surface's pixels are not those of the held records, so the whole frame is drawn.
            // That needs no earlier pixels, since WillPutOff lets a frame wait only if its first
            // record fills the surface.
            rects.push_back(full);
        }
        for (const RECT& r : rects) {
            // From the last record that covers the rectangle.
            size_t start = 0;
            // Searches backward, because everything before the last covering record is hidden
            // within r and need not be drawn.
            for (size_t i = now_.size(); i-- > 0;)
                if (Covers(now_[i], r)) {
                    start = i;
                    break;
                }
            ReplayRange(start, now_.size(), r);
            result.pixels += static_cast<uint64_t>(r.right - r.left) * static_cast<uint64_t>(r.bottom - r.top);
        }
        result.rectangles = static_cast<uint32_t>(rects.size());
        result.whole = rects.size() == 1 && Same(rects[0], full);
    } else {
        // The drawing was made call by call, so the whole surface counts as drawn.
        result.whole = true;
        result.rectangles = 1;
        result.pixels = static_cast<uint64_t>(width_) * static_cast<uint64_t>(height_);
    }
    held_.swap(now_);
    heldIsLast_ = true;
    drawnBehind_ = false;
    {
        std::lock_guard<std::mutex> guard(surface_.mutex_);
        // Read after the replay, which itself changes the state; a number taken earlier would make
        // the held frame look overwritten at the next Begin.
        heldState_ = surface_.pixelState_;
        heldValid_ = !surface_.lost_;
    }
    lastHash_ = frame.Value();
    lastValid_ = true;
    now_.clear();
    payloads_.clear();
    states_.clear();
    vertices_.clear();
    return result;
}

// Called when the surface swaps pixels with its partner. Each record list has to follow the pixels
// it describes, so lists, validity and states change places too.
void TKeptFrame::Flipped(uint64_t stateBefore, uint64_t partnerBefore, uint64_t stateAfter, uint64_t partnerAfter) {
    held_.swap(partner_);
    // A frame drawn into the surface by another shows now.
    drawnBehind_ = drawnBehind_ || stateBefore != heldState_;
    // Worked out before partnerValid_ is overwritten. The partner's records are good only if its
    // pixels were not changed since they were noted.
    const bool held = partnerValid_ && partnerState_ == partnerBefore;
    partnerValid_ = heldValid_ && heldState_ == stateBefore;
    heldValid_ = held;
    // The held records now describe an older picture than the one last shown, so an empty list of
    // changes in End would not prove that nothing changed on screen.
    heldIsLast_ = false;
    heldState_ = stateAfter;
    partnerState_ = partnerAfter;
}
