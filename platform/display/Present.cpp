/*
 * Shows frames of 16-bit pixels in an SDL window, or just keeps and counts them when there is no
 * window. A frame passed to PresentFrame goes to the installed presenter, whose TPresentedFrame
 * compares it with the kept 5-6-5 copy and returns the runs of rows that differ. The SDL presenter
 * draws those runs on the window's surface, scaled and widened as its format needs, or uploads
 * them to a renderer's texture. Because the kept copy is updated before drawing, a drawing that
 * fails must ask for a full repaint.
 */
#include "platform/display/Present.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Runs of changed rows fewer than this many rows apart are shown as one.
constexpr uint32_t kRowJoin = 8;

uint32_t Clip(uint32_t value, uint32_t limit) { return value < limit ? value : limit; }

}  // namespace

// Takes the frame into the kept copy and returns the runs of rows that changed, top to bottom and
// not overlapping. The frame's changed rectangle limits the comparison, so a difference outside it
// is neither noticed nor copied. The returned list is a member that the next call clears. It is
// empty for a frame without pixels or size.
const std::vector<TPresentedFrame::TRows>& TPresentedFrame::Take(const TFrameView& frame) {
    changed_.clear();
    const uint32_t w = frame.width, h = frame.height;
    if (!frame.pixels || !w || !h) return changed_;
    // After a change of size the old pixels can't be compared, so the frame's changed rectangle is
    // ignored and every row is reported, even where the picture is black.
    const bool whole = w != width_ || h != height_;
    if (whole) {
        pixels_.assign(static_cast<size_t>(w) * h, 0);
        width_ = w;
        height_ = h;
    }
    const uint32_t left = whole ? 0 : Clip(frame.changed.left, w), right = whole ? w : Clip(frame.changed.right, w);
    const uint32_t top = whole ? 0 : Clip(frame.changed.top, h), bottom = whole ? h : Clip(frame.changed.bottom, h);
    if (left >= right || top >= bottom) return changed_;
    const size_t bytes = static_cast<size_t>(right - left) * 2;
    if (!frame.is565) converted_.resize(w);
    for (uint32_t y = top; y < bottom; ++y) {
        const uint8_t* row = frame.pixels + static_cast<size_t>(y) * frame.pitch + static_cast<size_t>(left) * 2;
        const void* in = row;
        if (!frame.is565) {
            for (uint32_t x = 0; x < right - left; ++x) {
                uint16_t p;
                std::memcpy(&p, row + 2 * x, 2);
                // 5-5-5 to 5-6-5: blue stays, red and green move up one bit, green's new lowest
                // bit is 0 and bit 15 is dropped. So 0x7FFF becomes 0x001F | 0xFFC0 = 0xFFDF.
                // Frames that differ only in bit 15 thus compare as equal.
                converted_[x] = static_cast<uint16_t>((p & 0x001F) | ((p & 0x7FE0) << 1));
            }
            in = converted_.data();
        }
        uint16_t* out = pixels_.data() + static_cast<size_t>(y) * w + left;
        uint32_t first = left, last = right;  // the row's changed columns
        if (!whole) {
            if (std::memcmp(out, in, bytes) == 0) continue;
            const auto* newer = static_cast<const uint8_t*>(in);
            const auto* older = reinterpret_cast<const uint8_t*>(out);
            // Equal groups of 8 bytes (four pixels) are trimmed from both ends. The rows are known
            // to differ, so something always remains. In a row of 12 pixels where only pixel 5
            // changed, from stops at 8 and to at 16, which gives columns 4 to 8 counted from left.
            size_t from = 0, to = bytes;
            while (from + 8 <= to && std::memcmp(older + from, newer + from, 8) == 0) from += 8;
            while (to >= from + 8 && std::memcmp(older + to - 8, newer + to - 8, 8) == 0) to -= 8;
            first = left + static_cast<uint32_t>(from / 2);
            last = left + static_cast<uint32_t>((to + 1) / 2);
        }
        // Only now may the kept row be overwritten, as the comparison above needed its old pixels.
        std::memcpy(out, in, bytes);
        // bottom is one past the run's last row and y only grows, so the unsigned difference can't
        // wrap. With bottom at 11, row 18 (difference 7) joins the run and row 19 (difference 8)
        // starts a new one. A joined run covers the unchanged rows between and the widest columns
        // of its parts.
        if (!changed_.empty() && y - changed_.back().bottom < kRowJoin) {
            TRows& run = changed_.back();
            run.bottom = y + 1;
            run.left = std::min(run.left, first);
            run.right = std::max(run.right, last);
        } else {
            changed_.push_back(TRows{y, y + 1, first, last});
        }
    }
    return changed_;
}

// Every call counts as a frame, but only one in which Take finds a difference, or a new size,
// counts as changed.
void THeadlessPresenter::Present(const TFrameView& frame) {
    std::lock_guard<std::mutex> guard(mutex_);
    ++frames_;
    if (!kept_.Take(frame).empty()) ++changedFrames_;
}

// Copies the kept picture out under the lock, so the caller's pixels and size belong to the same
// frame. Before the first Present it returns false and leaves the arguments as they were.
bool THeadlessPresenter::LastFrame(std::vector<uint16_t>& pixels, uint32_t& width, uint32_t& height) const {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!frames_) return false;
    pixels = kept_.Pixels();
    width = kept_.Width();
    height = kept_.Height();
    return true;
}

uint32_t THeadlessPresenter::FrameCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return frames_;
}

uint32_t THeadlessPresenter::ChangedFrameCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return changedFrames_;
}

namespace {

// Whether frames can be written into a surface of this format: 5-6-5 as it
// is, or four bytes a pixel with channels of at most eight bits.
bool SurfaceFormatUsable(const SDL_PixelFormat* format) {
    if (!format) return false;
    if (format->format == SDL_PIXELFORMAT_RGB565) return true;
    return format->BytesPerPixel == 4 && format->Rmask && format->Gmask && format->Bmask;
}

}  // namespace

namespace {

// One pixel of WidenRow565.
inline uint32_t Widen565(uint16_t p, const TChannelShifts& s) {
    // Repeating the top bits below makes the full range reach both ends: 0 stays 0, 31 becomes 248
    // | 7 = 255, and 16 becomes 128 | 4 = 132. The fixed bits are set in every pixel; Layout
    // passes the format's alpha mask there, which makes the pixels opaque.
    const uint32_t r = p >> 11, g = (p >> 5) & 63, b = p & 31;
    return (((r << 3) | (r >> 2)) << s.red) | (((g << 2) | (g >> 4)) << s.green) | (((b << 3) | (b >> 2)) << s.blue) |
           s.fixed;
}

#if defined(__x86_64__)
// Eight pixels a step.
void WidenRowSse2(uint32_t* dst, const uint16_t* src, size_t n, const TChannelShifts& s) {
    // The shifts are known only at run time, so the counts sit in vector registers for
    // _mm_sll_epi32, which shifts all lanes by one count.
    const __m128i red = _mm_cvtsi32_si128(static_cast<int>(s.red));
    const __m128i green = _mm_cvtsi32_si128(static_cast<int>(s.green));
    const __m128i blue = _mm_cvtsi32_si128(static_cast<int>(s.blue));
    const __m128i fixed = _mm_set1_epi32(static_cast<int>(s.fixed));
    const __m128i six = _mm_set1_epi16(63), five = _mm_set1_epi16(31), zero = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        __m128i r = _mm_srli_epi16(p, 11), g = _mm_and_si128(_mm_srli_epi16(p, 5), six), b = _mm_and_si128(p, five);
        r = _mm_or_si128(_mm_slli_epi16(r, 3), _mm_srli_epi16(r, 2));
        g = _mm_or_si128(_mm_slli_epi16(g, 2), _mm_srli_epi16(g, 4));
        b = _mm_or_si128(_mm_slli_epi16(b, 3), _mm_srli_epi16(b, 2));
        // Channels are widened in 16-bit lanes, where their eight bits fit, but must be in 32-bit
        // lanes before they are placed, since a shift of 16 or more would push them out of a
        // 16-bit lane. Hence the two halves of four pixels below.
        auto place = [&](__m128i r32, __m128i g32, __m128i b32) {
            return _mm_or_si128(_mm_or_si128(_mm_sll_epi32(r32, red), _mm_sll_epi32(g32, green)),
                                _mm_or_si128(_mm_sll_epi32(b32, blue), fixed));
        };
        const __m128i low = place(_mm_unpacklo_epi16(r, zero), _mm_unpacklo_epi16(g, zero),
                                  _mm_unpacklo_epi16(b, zero));
        const __m128i high = place(_mm_unpackhi_epi16(r, zero), _mm_unpackhi_epi16(g, zero),
                                   _mm_unpackhi_epi16(b, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 4), high);
    }
    for (; i < n; ++i) dst[i] = Widen565(src[i], s);
}

// Eight pixels a step in 32-bit lanes (AVX2, chosen at run time); the odd
// pixels at the end in the same encoding.
__attribute__((target("avx2"))) void WidenRowAvx2(uint32_t* dst, const uint16_t* src, size_t n,
                                                  const TChannelShifts& s) {
    const __m128i red = _mm_cvtsi32_si128(static_cast<int>(s.red));
    const __m128i green = _mm_cvtsi32_si128(static_cast<int>(s.green));
    const __m128i blue = _mm_cvtsi32_si128(static_cast<int>(s.blue));
    const __m256i fixed = _mm256_set1_epi32(static_cast<int>(s.fixed));
    const __m256i six = _mm256_set1_epi32(63), five = _mm256_set1_epi32(31);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        // The pixels are spread to 32-bit lanes first, so one pass places all eight without
        // splitting them into halves. The upper bits are zero, so red needs no mask after its
        // shift.
        const __m256i p = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
        __m256i r = _mm256_srli_epi32(p, 11), g = _mm256_and_si256(_mm256_srli_epi32(p, 5), six);
        __m256i b = _mm256_and_si256(p, five);
        r = _mm256_or_si256(_mm256_slli_epi32(r, 3), _mm256_srli_epi32(r, 2));
        g = _mm256_or_si256(_mm256_slli_epi32(g, 2), _mm256_srli_epi32(g, 4));
        b = _mm256_or_si256(_mm256_slli_epi32(b, 3), _mm256_srli_epi32(b, 2));
        const __m256i v = _mm256_or_si256(_mm256_or_si256(_mm256_sll_epi32(r, red), _mm256_sll_epi32(g, green)),
                                          _mm256_or_si256(_mm256_sll_epi32(b, blue), fixed));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), v);
    }
    for (; i < n; ++i) dst[i] = Widen565(src[i], s);
}
// The groups of eight window pixels from..to of a scaled row (see
// TSdlPresenter::Layout), each from eight frame pixels through a shuffle.
__attribute__((target("avx2"))) void ShuffleColumnsAvx2(uint16_t* dst, const uint16_t* src, size_t from, size_t to,
                                                        const uint32_t* base, const uint8_t* shuffle) {
    // Each group loads eight frame pixels from base[g] on, so base[g] + 8 must not pass the end of
    // the row, and writes eight pixels, so dst must hold 8 * to. Layout keeps both rules when it
    // builds the tables.
    for (size_t g = from; g < to; ++g) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + base[g]));
        const __m128i spread = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffle + 16 * g));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 8 * g), _mm_shuffle_epi8(pixels, spread));
    }
}
#endif

}  // namespace

// Any path may be asked for: the AVX-512 path uses the AVX2 form, and where the processor lacks
// AVX2 the SSE2 form is taken, which every x86-64 processor has. Other processors take the scalar
// loop.
void WidenRow565(uint32_t* dst, const uint16_t* src, size_t n, const TChannelShifts& shifts, TPixelRowPath path) {
#if defined(__x86_64__)
    if (path >= TPixelRowPath::Avx2 && PixelRowPathAvailable(TPixelRowPath::Avx2))
        return WidenRowAvx2(dst, src, n, shifts);
    if (path >= TPixelRowPath::Sse2) return WidenRowSse2(dst, src, n, shifts);
#endif
    for (size_t i = 0; i < n; ++i) dst[i] = Widen565(src[i], shifts);
}

TSdlPresenter::TSdlPresenter(SDL_Window* window) : window_(window) {
    if (!window_) return;
    windowId_ = SDL_GetWindowID(window_);
    // A renderer the window already has is used as it is, because SDL doesn't allow a window's
    // surface and a renderer on the same window.
    renderer_ = SDL_GetRenderer(window_);
    if (!renderer_) {
        // The window's own surface, in memory shared with the X server. SDL
        // would otherwise stand a renderer behind it, which on a machine
        // without a graphics driver is the software GL and its threads: the
        // dearest way to show a frame (see bench_display).
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        surfacePath_ = surface && SurfaceFormatUsable(surface->format);
        if (!surfacePath_) MakeRenderer();
    }
    // Added last, when windowId_ is set, since events may come from another thread at once. SDL
    // keeps the pointer to this object until the destructor removes the watch; with a null window
    // neither happens.
    SDL_AddEventWatch(&TSdlPresenter::WatchEvent, this);
}

TSdlPresenter::~TSdlPresenter() {
    // The watch goes first, so that no event reaches the presenter while it is being taken down.
    if (window_) SDL_DelEventWatch(&TSdlPresenter::WatchEvent, this);
    if (texture_) SDL_DestroyTexture(texture_);
    // The renderer belongs to the window and goes with it.
}

// Index -1 lets SDL choose the first driver that works; the software renderer is the second try.
// If both fail, renderer_ stays null.
void TSdlPresenter::MakeRenderer() {
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
}

// Called for every event as it is queued, on the thread that queues it.
int TSdlPresenter::WatchEvent(void* presenter, SDL_Event* event) {
    auto* self = static_cast<TSdlPresenter*>(presenter);
    if (event->type != SDL_WINDOWEVENT || event->window.windowID != self->windowId_) return 0;
    switch (event->window.event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
        // What the window showed may be gone, or lie elsewhere.
        self->repaint_ = true;
        break;
    default:
        break;
    }
    // SDL ignores the value an event watch returns, so the event stays in the queue for the
    // program.
    return 0;
}

// Take runs even when a full repaint is due, so that the kept copy is current before it is drawn.
// The rows belong to kept_ and stay valid until its next Take.
void TSdlPresenter::Present(const TFrameView& frame) {
    if (!Ok() || !frame.pixels || !frame.width || !frame.height) return;
    const std::vector<TPresentedFrame::TRows>& rows = kept_.Take(frame);
    // The flag is read and cleared in one step before drawing: an event that arrives while the
    // frame is drawn sets it again, and the next frame repaints. Clearing it afterwards would lose
    // that event.
    const bool whole = repaint_.exchange(false);
    if (rows.empty() && !whole) return;
    ++shown_;
    if (surfacePath_) ShowOnSurface(rows, whole);
    else ShowWithRenderer(rows, whole);
}

void TSdlPresenter::ShowWithRenderer(const std::vector<TPresentedFrame::TRows>& rows, bool whole) {
    const uint32_t w = kept_.Width(), h = kept_.Height();
    if (!texture_ || textureWidth_ != w || textureHeight_ != h) {
        if (texture_) SDL_DestroyTexture(texture_);
        // The texture has the kept copy's format and size, so rows are uploaded as they lie, and
        // SDL scales the picture to the window.
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING,
                                     static_cast<int>(w), static_cast<int>(h));
        if (!texture_) {
            repaint_ = true;  // tried again with the next frame
            return;
        }
        textureWidth_ = w;
        textureHeight_ = h;
        SDL_RenderSetLogicalSize(renderer_, static_cast<int>(w), static_cast<int>(h));
        // A new texture has no defined content, so the changed rows alone would not do.
        whole = true;
    }
    const int pitch = static_cast<int>(w * 2);
    if (whole) {
        SDL_UpdateTexture(texture_, nullptr, kept_.Row(0), pitch);
    } else {
        for (const TPresentedFrame::TRows& r : rows) {
            const SDL_Rect band{static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right - r.left),
                                static_cast<int>(r.bottom - r.top)};
            // The source pointer starts at the band's first pixel inside the kept picture, so the
            // pitch is that of a full kept row, not of the band.
            SDL_UpdateTexture(texture_, &band, kept_.Row(r.top) + r.left, pitch);
        }
    }
    // The renderer's picture is drawn whole: what it kept of the last one is
    // not to be relied on.
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
}

// Works out everything that depends only on the sizes and the surface's format: the picture's
// place, the frame pixel behind each window row and column, the channel tables and the shuffles
// for scaling. The sizes and format recorded first are what ShowOnSurface compares to see when
// this must run again.
void TSdlPresenter::Layout(const SDL_Surface& surface) {
    surfaceWidth_ = surface.w;
    surfaceHeight_ = surface.h;
    surfaceFormat_ = surface.format->format;
    layoutWidth_ = kept_.Width();
    layoutHeight_ = kept_.Height();
    const int sw = surface.w, sh = surface.h;
    const uint32_t fw = layoutWidth_, fh = layoutHeight_;
    // As SDL's renderer lays out a logical size: scaled by the smaller of the
    // two ratios, centred, the rest black.
    const double want = double(fw) / fh, real = double(sw) / sh;
    if (std::fabs(want - real) < 0.0001) {
        viewX_ = viewY_ = 0;
        viewWidth_ = sw;
        viewHeight_ = sh;
    } else if (want > real) {
        viewWidth_ = sw;
        viewHeight_ = static_cast<int>(std::floor(fh * (double(sw) / fw)));
        viewX_ = 0;
        viewY_ = (sh - viewHeight_) / 2;
    } else {
        // A 640 by 480 frame on a 1920 by 1080 surface comes here (1.33 against 1.78): the height
        // is 1080, the width 640 * 2.25 = 1440, and bars of 240 columns are left on each side.
        viewHeight_ = sh;
        viewWidth_ = static_cast<int>(std::floor(fw * (double(sh) / fh)));
        viewY_ = 0;
        viewX_ = (sw - viewWidth_) / 2;
    }
    // The frame's pixel under the centre of each of the window's.
    auto sources = [](std::vector<uint32_t>& to, int count, uint32_t from) {
        to.resize(static_cast<size_t>(std::max(count, 0)));
        for (int i = 0; i < count; ++i) {
            // For 640 frame columns shown on 1440, window column 1 gives 3 * 640 / 2880 = 0,
            // column 2 gives 1 and column 4 gives 2. The results never decrease, which the binary
            // search in ShowOnSurface and the shuffle offsets below rely on.
            const uint64_t centre = (uint64_t(2 * i + 1) * from) / (2 * uint64_t(count));
            to[size_t(i)] = std::min<uint32_t>(from - 1, static_cast<uint32_t>(centre));
        }
    };
    sources(sourceColumn_, viewWidth_, fw);
    sources(sourceRow_, viewHeight_, fh);
    // 5-6-5 channels widened to eight bits (their top bits repeated below)
    // and placed where the surface's format keeps them, for each byte of a
    // pixel: the high byte holds red and green's top three bits, the low one
    // blue and green's lower three, and the widened bits of the two do not
    // overlap.
    const SDL_PixelFormat& f = *surface.format;
    // The green mask is applied after widening, so each table keeps just the bits its own byte
    // supplies. The loss then drops the low bits a narrower channel can't hold.
    auto place = [&f](uint32_t r5, uint32_t g6, uint32_t b5, uint32_t gMask) {
        const uint32_t r = (r5 << 3) | (r5 >> 2), g = ((g6 << 2) | (g6 >> 4)) & gMask, b = (b5 << 3) | (b5 >> 2);
        return ((r >> f.Rloss) << f.Rshift) | ((g >> f.Gloss) << f.Gshift) | ((b >> f.Bloss) << f.Bshift);
    };
    for (uint32_t v = 0; v < 256; ++v) {
        // Green's widened bits from the high byte: 7-5 and 1-0; from the low byte: 4-2.
        high_[v] = place(v >> 3, (v & 7) << 3, 0, 0xE3) | f.Amask;
        // Pure green 0x07E0 shows how the tables join: high byte 0x07 gives green 0xE3, low byte
        // 0xE0 gives 0x1C, and together they make 0xFF. Alpha is set in the high table alone,
        // which is enough as the two are combined with OR.
        low_[v] = place(0, v >> 5, v & 31, 0x1C);
    }
    // With no bits lost, plain shifts place the channels and WidenRow565 can do the work; other
    // four-byte formats go through the tables.
    eightBitChannels_ = f.Rloss == 0 && f.Gloss == 0 && f.Bloss == 0;
    shifts_ = TChannelShifts{f.Rshift, f.Gshift, f.Bshift, f.Amask};
    scaledRow_.resize(static_cast<size_t>(std::max(viewWidth_, 0)));
    // Only full groups get a shuffle. Up to seven columns at the right end are left to the scalar
    // loop in ShowOnSurface.
    const size_t groups = scaledRow_.size() / 8;
    groupBase_.assign(groups, 0);
    groupShuffle_.assign(groups * 16, 0);
    groupsUsable_ = fw >= 8;
    for (size_t g = 0; g < groups && groupsUsable_; ++g) {
        // The load starts at the group's first source column, pulled back near the right edge so
        // that eight pixels still fit in the frame's row. That is why a frame narrower than eight
        // pixels can't use the groups.
        const uint32_t base = std::min(sourceColumn_[8 * g], fw - 8);
        groupBase_[g] = base;
        for (size_t k = 0; k < 8; ++k) {
            const uint32_t offset = sourceColumn_[8 * g + k] - base;
            // All eight window columns must find their pixel in the one load. At half size, column
            // 0 takes frame pixel 1 and column 7 takes pixel 15, an offset of 14, so the shuffles
            // are switched off for the whole layout.
            groupsUsable_ = groupsUsable_ && offset < 8;
            // The shuffle works on bytes, so each pixel needs two entries: offset 3 becomes bytes
            // 6 and 7.
            groupShuffle_[16 * g + 2 * k] = static_cast<uint8_t>(2 * offset);
            groupShuffle_[16 * g + 2 * k + 1] = static_cast<uint8_t>(2 * offset + 1);
        }
    }
}

void TSdlPresenter::ShowOnSurface(const std::vector<TPresentedFrame::TRows>& rows, bool whole) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);  // a new one after every change of size
    if (!surface || !SurfaceFormatUsable(surface->format)) {
        // Take has already accepted this frame's changes and won't report them again, so only a
        // full repaint can bring them to the window later.
        repaint_ = true;
        return;
    }
    if (surface->w != surfaceWidth_ || surface->h != surfaceHeight_ || surface->format->format != surfaceFormat_ ||
        kept_.Width() != layoutWidth_ || kept_.Height() != layoutHeight_) {
        Layout(*surface);
        whole = true;
    }
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) {
        repaint_ = true;
        return;
    }
    auto* pixels = static_cast<uint8_t*>(surface->pixels);
    const int bytes = surface->format->BytesPerPixel;
    const size_t pitch = static_cast<size_t>(surface->pitch);
    // Clears the bars around the picture too. Later partial draws touch only the picture, so the
    // bars stay black until the next full one.
    if (whole)
        for (int y = 0; y < surface->h; ++y)
            std::memset(pixels + y * pitch, 0, static_cast<size_t>(surface->w) * bytes);
    const bool sameWidth = static_cast<uint32_t>(viewWidth_) == kept_.Width();
    const TPixelRowPath path = PixelRowPath();
    // The window's rows from..to and columns left..right of the picture.
    auto draw = [=, this](int from, int to, int left, int right) {
        const size_t n = static_cast<size_t>(right - left), rowBytes = n * bytes;
        for (int y = from; y < to; ++y) {
            uint8_t* out = pixels + (viewY_ + y) * pitch + static_cast<size_t>(viewX_ + left) * bytes;
            // When the picture is enlarged, neighbouring window rows often show the same frame
            // row, and the finished one above is copied instead of being scaled and widened again.
            // The test y > from keeps this to rows drawn by this call over the same columns.
            if (y > from && sourceRow_[size_t(y)] == sourceRow_[size_t(y) - 1]) {
                std::memcpy(out, out - pitch, rowBytes);
                continue;
            }
            const uint16_t* in = kept_.Row(sourceRow_[size_t(y)]);
            if (sameWidth) {
                in += left;
            } else {
                uint16_t* scaled = scaledRow_.data();
                size_t x = static_cast<size_t>(left);
#if defined(__x86_64__)
                if (groupsUsable_ && path >= TPixelRowPath::Avx2 && PixelRowPathAvailable(TPixelRowPath::Avx2)) {
                    // Groups are taken whole, so scaledRow_ may be filled beyond the wanted
                    // columns: for 10 to 20, groups 1 and 2 fill columns 8 to 23. Only columns
                    // left to right are then copied to the window.
                    const size_t groupsTo = std::min(groupBase_.size(), (static_cast<size_t>(right) + 7) / 8);
                    ShuffleColumnsAvx2(scaled, in, x / 8, groupsTo, groupBase_.data(), groupShuffle_.data());
                    // The larger of the two is needed when left lies past the last full group:
                    // with 1366 columns the groups end at 1360, and a band from 1362 on must not
                    // start before its own left edge.
                    x = std::max(x, groupsTo * 8);
                }
#endif
                for (; x < static_cast<size_t>(right); ++x) scaled[x] = in[sourceColumn_[x]];
                in = scaled + left;
            }
            if (bytes == 2) {
                std::memcpy(out, in, rowBytes);
            } else if (eightBitChannels_) {
                WidenRow565(reinterpret_cast<uint32_t*>(out), in, n, shifts_, path);
            } else {
                auto* o = reinterpret_cast<uint32_t*>(out);
                for (size_t x = 0; x < n; ++x) o[x] = high_[in[x] >> 8] | low_[in[x] & 0xFF];
            }
        }
    };
    std::vector<SDL_Rect>& bands = bands_;
    bands.clear();
    if (whole) {
        draw(0, viewHeight_, 0, viewWidth_);
    } else {
        // The window's rows and columns that show frame rows r.top to
        // r.bottom and columns r.left to r.right.
        auto shown = [](const std::vector<uint32_t>& sources, uint32_t from, uint32_t to) {
            const auto first = sources.begin(), last = sources.end();
            return std::pair{static_cast<int>(std::lower_bound(first, last, from) - first),
                             static_cast<int>(std::lower_bound(first, last, to) - first)};
        };
        for (const TPresentedFrame::TRows& r : rows) {
            const auto [top, bottom] = shown(sourceRow_, r.top, r.bottom);
            const auto [left, right] = shown(sourceColumn_, r.left, r.right);
            // In a reduced picture some frame rows or columns show nowhere, so a changed run may
            // have nothing to draw.
            if (top >= bottom || left >= right) continue;
            draw(top, bottom, left, right);
            bands.push_back(SDL_Rect{viewX_ + left, viewY_ + top, right - left, bottom - top});
        }
    }
    // SDL wants the surface unlocked before it is sent to the window.
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (whole) SDL_UpdateWindowSurface(window_);
    else if (!bands.empty()) SDL_UpdateWindowSurfaceRects(window_, bands.data(), static_cast<int>(bands.size()));
}

namespace {

// A static inside the function is made on first use, so presenters can be set or asked for even
// while other files' statics are being set up.
std::mutex& PresenterMutex() {
    static std::mutex m;
    return m;
}

// Never destroyed: at the end of the process an SDL presenter's texture
// would go through a display that may be gone.
std::shared_ptr<TPresenter>& Presenter() {
    static auto* p = new std::shared_ptr<TPresenter>(std::make_shared<THeadlessPresenter>());
    return *p;
}

}  // namespace

// A null presenter is replaced by a headless one, so the slot is never empty. If the old presenter
// has no other owner it is destroyed here with the mutex held, so its destructor must not call
// back into these functions.
void SetPresenter(std::shared_ptr<TPresenter> presenter) {
    std::lock_guard<std::mutex> guard(PresenterMutex());
    Presenter() = presenter ? std::move(presenter) : std::make_shared<THeadlessPresenter>();
}

// Returns a shared pointer of the caller's own, which keeps the presenter alive while in use even
// if another thread replaces it.
std::shared_ptr<TPresenter> CurrentPresenter() {
    std::lock_guard<std::mutex> guard(PresenterMutex());
    return Presenter();
}

// OST_HEADLESS set to exactly 1 forces the headless presenter; any other value leaves the
// argument's choice. An SDL presenter that isn't Ok is dropped again, which also removes its event
// watch, and a headless one is installed instead.
std::shared_ptr<TPresenter> InstallPresenter(SDL_Window* window, bool headless) {
    const char* env = std::getenv("OST_HEADLESS");
    if (env && std::strcmp(env, "1") == 0) headless = true;
    std::shared_ptr<TPresenter> presenter;
    if (!headless && window) {
        auto sdl = std::make_shared<TSdlPresenter>(window);
        if (sdl->Ok()) presenter = sdl;
    }
    if (!presenter) presenter = std::make_shared<THeadlessPresenter>();
    SetPresenter(presenter);
    return presenter;
}

// The mutex is held only while the pointer is fetched, not while the frame is shown, so a slow
// display doesn't hold up SetPresenter.
void PresentFrame(const TFrameView& frame) {
    std::shared_ptr<TPresenter> p = CurrentPresenter();
    if (p) p->Present(frame);
}

// The answer is that of the presenter installed now; PresentFrame looks the presenter up anew, so
// it may meet a different one.
bool PresenterWantsFrame() {
    std::shared_ptr<TPresenter> p = CurrentPresenter();
    return p && p->WantsFrame();
}
