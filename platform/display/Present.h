// Where presented frames go. A blit onto the primary surface (windowed) or a
// flip (full screen) hands the frame to the current presenter:
//  - THeadlessPresenter keeps the last frame as 5-6-5 pixels for tests and CI;
//  - TSdlPresenter streams it into an RGB565 texture of an existing SDL
//    window, scaled to the window with the frame's size as logical size
//    (letterboxed in desktop full screen).
// Present is called on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/display/DirectDraw.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

// One frame: 16-bit pixels, rows pitch bytes apart, 5-6-5 or 5-5-5.
struct TFrameView {
    const uint8_t* pixels = nullptr;
    uint32_t width = 0, height = 0;
    int32_t pitch = 0;
    bool is565 = true;
};

class TPresenter {
public:
    virtual ~TPresenter() = default;
    virtual void Present(const TFrameView& frame) = 0;
};

class THeadlessPresenter : public TPresenter {
public:
    void Present(const TFrameView& frame) override;
    // The last frame as 5-6-5 pixels, width × height, rows packed. False
    // before the first frame.
    bool LastFrame(std::vector<uint16_t>& pixels, uint32_t& width, uint32_t& height) const;
    uint32_t FrameCount() const;

private:
    mutable std::mutex mutex_;
    std::vector<uint16_t> pixels_;
    uint32_t width_ = 0, height_ = 0, frames_ = 0;
};

class TSdlPresenter : public TPresenter {
public:
    // Takes an existing window (not owned); raises nothing: Ok() tells
    // whether a renderer could be made.
    explicit TSdlPresenter(SDL_Window* window);
    ~TSdlPresenter() override;
    bool Ok() const { return renderer_ != nullptr; }
    void Present(const TFrameView& frame) override;
    SDL_Renderer* Renderer() const { return renderer_; }

private:
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    uint32_t textureWidth_ = 0, textureHeight_ = 0;
    std::vector<uint16_t> convert_;
};

// The presenter every display object uses; a THeadlessPresenter until set.
void SetPresenter(std::shared_ptr<TPresenter> presenter);
std::shared_ptr<TPresenter> CurrentPresenter();
// Chooses at start-up: headless when asked (headless true or environment
// variable OST_HEADLESS=1), when window is null or when no renderer can be
// made; otherwise an SDL presenter on the window. Installs and returns it.
std::shared_ptr<TPresenter> InstallPresenter(SDL_Window* window, bool headless);
// Shows a frame through the current presenter (used by the primary surface).
void PresentFrame(const TFrameView& frame);
