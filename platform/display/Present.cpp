#include "platform/display/Present.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

void THeadlessPresenter::Present(const TFrameView& frame) {
    std::lock_guard<std::mutex> guard(mutex_);
    pixels_.resize(static_cast<size_t>(frame.width) * frame.height);
    for (uint32_t y = 0; y < frame.height; ++y) {
        const uint8_t* row = frame.pixels + static_cast<size_t>(y) * frame.pitch;
        uint16_t* out = pixels_.data() + static_cast<size_t>(y) * frame.width;
        std::memcpy(out, row, static_cast<size_t>(frame.width) * 2);
        if (!frame.is565)
            for (uint32_t x = 0; x < frame.width; ++x)
                out[x] = static_cast<uint16_t>((out[x] & 0x001F) | ((out[x] & 0x7FE0) << 1));
    }
    width_ = frame.width;
    height_ = frame.height;
    ++frames_;
}

bool THeadlessPresenter::LastFrame(std::vector<uint16_t>& pixels, uint32_t& width, uint32_t& height) const {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!frames_) return false;
    pixels = pixels_;
    width = width_;
    height = height_;
    return true;
}

uint32_t THeadlessPresenter::FrameCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return frames_;
}

TSdlPresenter::TSdlPresenter(SDL_Window* window) : window_(window) {
    if (!window_) return;
    renderer_ = SDL_GetRenderer(window_);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
}

TSdlPresenter::~TSdlPresenter() {
    if (texture_) SDL_DestroyTexture(texture_);
    // The renderer belongs to the window and goes with it.
}

void TSdlPresenter::Present(const TFrameView& frame) {
    if (!renderer_ || !frame.width || !frame.height) return;
    if (!texture_ || textureWidth_ != frame.width || textureHeight_ != frame.height) {
        if (texture_) SDL_DestroyTexture(texture_);
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING,
                                     static_cast<int>(frame.width), static_cast<int>(frame.height));
        if (!texture_) return;
        textureWidth_ = frame.width;
        textureHeight_ = frame.height;
        SDL_RenderSetLogicalSize(renderer_, static_cast<int>(frame.width), static_cast<int>(frame.height));
    }
    const void* pixels = frame.pixels;
    int pitch = frame.pitch;
    if (!frame.is565) {
        convert_.resize(static_cast<size_t>(frame.width) * frame.height);
        for (uint32_t y = 0; y < frame.height; ++y) {
            const uint8_t* row = frame.pixels + static_cast<size_t>(y) * frame.pitch;
            for (uint32_t x = 0; x < frame.width; ++x) {
                uint16_t p;
                std::memcpy(&p, row + 2 * x, 2);
                convert_[static_cast<size_t>(y) * frame.width + x] =
                    static_cast<uint16_t>((p & 0x001F) | ((p & 0x7FE0) << 1));
            }
        }
        pixels = convert_.data();
        pitch = static_cast<int>(frame.width * 2);
    }
    SDL_UpdateTexture(texture_, nullptr, pixels, pitch);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
}

namespace {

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
