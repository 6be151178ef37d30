#include "platform/display/Present.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Runs of changed rows fewer than this many rows apart are shown as one.
constexpr uint32_t kRowJoin = 8;

uint32_t Clip(uint32_t value, uint32_t limit) { return value < limit ? value : limit; }

}  // namespace

const std::vector<TKeptFrame::TRows>& TKeptFrame::Take(const TFrameView& frame) {
    changed_.clear();
    const uint32_t w = frame.width, h = frame.height;
    if (!frame.pixels || !w || !h) return changed_;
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
                converted_[x] = static_cast<uint16_t>((p & 0x001F) | ((p & 0x7FE0) << 1));
            }
            in = converted_.data();
        }
        uint16_t* out = pixels_.data() + static_cast<size_t>(y) * w + left;
        if (!whole && std::memcmp(out, in, bytes) == 0) continue;
        std::memcpy(out, in, bytes);
        if (!changed_.empty() && y - changed_.back().bottom < kRowJoin) changed_.back().bottom = y + 1;
        else changed_.push_back(TRows{y, y + 1});
    }
    return changed_;
}

void THeadlessPresenter::Present(const TFrameView& frame) {
    std::lock_guard<std::mutex> guard(mutex_);
    ++frames_;
    if (!kept_.Take(frame).empty()) ++changedFrames_;
}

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

TSdlPresenter::TSdlPresenter(SDL_Window* window) : window_(window) {
    if (!window_) return;
    windowId_ = SDL_GetWindowID(window_);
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
    SDL_AddEventWatch(&TSdlPresenter::WatchEvent, this);
}

TSdlPresenter::~TSdlPresenter() {
    if (window_) SDL_DelEventWatch(&TSdlPresenter::WatchEvent, this);
    if (texture_) SDL_DestroyTexture(texture_);
    // The renderer belongs to the window and goes with it.
}

bool TSdlPresenter::MakeRenderer() {
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    return renderer_ != nullptr;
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
    return 0;
}

void TSdlPresenter::Present(const TFrameView& frame) {
    if (!Ok() || !frame.pixels || !frame.width || !frame.height) return;
    const std::vector<TKeptFrame::TRows>& rows = kept_.Take(frame);
    const bool whole = repaint_.exchange(false);
    if (rows.empty() && !whole) return;
    ++shown_;
    if (surfacePath_) ShowOnSurface(rows, whole);
    else ShowWithRenderer(rows, whole);
}

void TSdlPresenter::ShowWithRenderer(const std::vector<TKeptFrame::TRows>& rows, bool whole) {
    const uint32_t w = kept_.Width(), h = kept_.Height();
    if (!texture_ || textureWidth_ != w || textureHeight_ != h) {
        if (texture_) SDL_DestroyTexture(texture_);
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING,
                                     static_cast<int>(w), static_cast<int>(h));
        if (!texture_) return;
        textureWidth_ = w;
        textureHeight_ = h;
        SDL_RenderSetLogicalSize(renderer_, static_cast<int>(w), static_cast<int>(h));
        whole = true;
    }
    const int pitch = static_cast<int>(w * 2);
    if (whole) {
        SDL_UpdateTexture(texture_, nullptr, kept_.Row(0), pitch);
    } else {
        for (const TKeptFrame::TRows& r : rows) {
            const SDL_Rect band{0, static_cast<int>(r.top), static_cast<int>(w), static_cast<int>(r.bottom - r.top)};
            SDL_UpdateTexture(texture_, &band, kept_.Row(r.top), pitch);
        }
    }
    // The renderer's picture is drawn whole: what it kept of the last one is
    // not to be relied on.
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
}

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
        viewHeight_ = sh;
        viewWidth_ = static_cast<int>(std::floor(fw * (double(sh) / fh)));
        viewY_ = 0;
        viewX_ = (sw - viewWidth_) / 2;
    }
    // The frame's pixel under the centre of each of the window's.
    auto sources = [](std::vector<uint32_t>& to, int count, uint32_t from) {
        to.resize(static_cast<size_t>(std::max(count, 0)));
        for (int i = 0; i < count; ++i) {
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
    auto place = [&f](uint32_t r5, uint32_t g6, uint32_t b5, uint32_t gMask) {
        const uint32_t r = (r5 << 3) | (r5 >> 2), g = ((g6 << 2) | (g6 >> 4)) & gMask, b = (b5 << 3) | (b5 >> 2);
        return ((r >> f.Rloss) << f.Rshift) | ((g >> f.Gloss) << f.Gshift) | ((b >> f.Bloss) << f.Bshift);
    };
    for (uint32_t v = 0; v < 256; ++v) {
        // Green's widened bits from the high byte: 7-5 and 1-0; from the low byte: 4-2.
        high_[v] = place(v >> 3, (v & 7) << 3, 0, 0xE3) | f.Amask;
        low_[v] = place(0, v >> 5, v & 31, 0x1C);
    }
    wideRow_.resize(fw);
}

void TSdlPresenter::ShowOnSurface(const std::vector<TKeptFrame::TRows>& rows, bool whole) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);  // a new one after every change of size
    if (!surface || !SurfaceFormatUsable(surface->format)) {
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
    if (whole)
        for (int y = 0; y < surface->h; ++y)
            std::memset(pixels + y * pitch, 0, static_cast<size_t>(surface->w) * bytes);
    const uint32_t frameWidth = kept_.Width();
    const int viewWidth = viewWidth_;
    const bool sameWidth = static_cast<uint32_t>(viewWidth) == frameWidth;
    const uint32_t* const columns = sourceColumn_.data();
    const uint32_t* const high = high_;
    const uint32_t* const low = low_;
    // The window's rows from..to of the picture.
    auto draw = [=, this](int from, int to) {
        const size_t rowBytes = static_cast<size_t>(viewWidth) * bytes;
        for (int y = from; y < to; ++y) {
            uint8_t* out = pixels + (viewY_ + y) * pitch + static_cast<size_t>(viewX_) * bytes;
            if (y > from && sourceRow_[size_t(y)] == sourceRow_[size_t(y) - 1]) {
                std::memcpy(out, out - pitch, rowBytes);
                continue;
            }
            const uint16_t* __restrict in = kept_.Row(sourceRow_[size_t(y)]);
            if (bytes == 2) {
                auto* __restrict o = reinterpret_cast<uint16_t*>(out);
                if (sameWidth) std::memcpy(o, in, rowBytes);
                else for (int x = 0; x < viewWidth; ++x) o[x] = in[columns[x]];
                continue;
            }
            auto* __restrict o = reinterpret_cast<uint32_t*>(out);
            uint32_t* __restrict wide = sameWidth ? o : wideRow_.data();
            for (uint32_t x = 0; x < frameWidth; ++x) wide[x] = high[in[x] >> 8] | low[in[x] & 0xFF];
            if (!sameWidth)
                for (int x = 0; x < viewWidth; ++x) o[x] = wide[columns[x]];
        }
    };
    std::vector<SDL_Rect>& bands = bands_;
    bands.clear();
    if (whole) {
        draw(0, viewHeight_);
    } else {
        for (const TKeptFrame::TRows& r : rows) {
            // The window's rows that show frame rows r.top to r.bottom.
            const auto first = sourceRow_.begin(), last = sourceRow_.end();
            const int from = static_cast<int>(std::lower_bound(first, last, r.top) - first);
            const int to = static_cast<int>(std::lower_bound(first, last, r.bottom) - first);
            if (from >= to) continue;
            draw(from, to);
            bands.push_back(SDL_Rect{viewX_, viewY_ + from, viewWidth_, to - from});
        }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (whole) SDL_UpdateWindowSurface(window_);
    else if (!bands.empty()) SDL_UpdateWindowSurfaceRects(window_, bands.data(), static_cast<int>(bands.size()));
}

namespace {

std::mutex& PresenterMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<TPresenter>& Presenter() {
    static std::shared_ptr<TPresenter> p = std::make_shared<THeadlessPresenter>();
    return p;
}

}  // namespace

void SetPresenter(std::shared_ptr<TPresenter> presenter) {
    std::lock_guard<std::mutex> guard(PresenterMutex());
    Presenter() = presenter ? std::move(presenter) : std::make_shared<THeadlessPresenter>();
}

std::shared_ptr<TPresenter> CurrentPresenter() {
    std::lock_guard<std::mutex> guard(PresenterMutex());
    return Presenter();
}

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

void PresentFrame(const TFrameView& frame) {
    std::shared_ptr<TPresenter> p = CurrentPresenter();
    if (p) p->Present(frame);
}
