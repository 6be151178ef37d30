// Where presented frames go. A blit onto the primary surface (windowed) or a
// flip (full screen) hands the frame to the current presenter:
//  - THeadlessPresenter keeps the last frame as 5-6-5 pixels for tests and CI;
//  - TSdlPresenter shows it in an existing SDL window, scaled to the window
//    with the frame's size kept in proportion (letterboxed in desktop full
//    screen): through the window's own surface, or through the window's
//    renderer when it has one.
// Both keep the frame presented last and compare each new frame with it: a
// frame equal to it costs that comparison and nothing else (no copy, no call
// into SDL), and of a frame that differs only the rows that changed are
// copied and shown anew.
// Present is called on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/display/DirectDraw.h"
#include "platform/display/PixelRows.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;
struct SDL_Rect;
union SDL_Event;

// A rectangle of a frame in pixels, right and bottom exclusive.
struct TFrameRect {
    uint32_t left = 0, top = 0, right = UINT32_MAX, bottom = UINT32_MAX;
};

// One frame: 16-bit pixels, rows pitch bytes apart, 5-6-5 or 5-5-5.
struct TFrameView {
    const uint8_t* pixels = nullptr;
    uint32_t width = 0, height = 0;
    int32_t pitch = 0;
    bool is565 = true;
    // Where the frame may differ from the frame handed to the presenter
    // before it (clipped to the frame): every pixel outside must equal that
    // frame's. The whole frame unless the caller knows what it drew.
    TFrameRect changed;
};

// The frame presented last, as packed 5-6-5 pixels.
class TPresentedFrame {
public:
    // Rows top to bottom and columns left to right (exclusive) of the frame.
    struct TRows {
        uint32_t top, bottom, left, right;
    };
    // Compares the frame with the kept one inside frame.changed and copies
    // the rows that differ. Gives the runs of rows that changed, nearby runs
    // joined, each with the columns that changed in any of its rows (and at
    // most three more on either side); the whole frame when the size differs
    // or nothing is kept. Empty when the frame equals the kept one.
    const std::vector<TRows>& Take(const TFrameView& frame);
    // Forgets the kept frame: the next one counts as changed everywhere.
    void Forget() { width_ = height_ = 0; }
    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }
    const uint16_t* Row(uint32_t y) const { return pixels_.data() + static_cast<size_t>(y) * width_; }
    const std::vector<uint16_t>& Pixels() const { return pixels_; }

private:
    std::vector<uint16_t> pixels_;
    uint32_t width_ = 0, height_ = 0;
    std::vector<uint16_t> converted_;  // one 5-5-5 row as 5-6-5
    std::vector<TRows> changed_;
};

// Where a pixel format of four bytes keeps its 8-bit channels, and the bits
// set in every pixel (an opaque alpha).
struct TChannelShifts {
    uint32_t red = 16, green = 8, blue = 0, fixed = 0;
};
// n 5-6-5 pixels widened to 32 bits: each channel's top bits repeated below
// it to make 8, placed at its shift. Every path gives the same pixels.
void WidenRow565(uint32_t* dst, const uint16_t* src, size_t n, const TChannelShifts& shifts, TPixelRowPath path);

class TPresenter {
public:
    virtual ~TPresenter() = default;
    virtual void Present(const TFrameView& frame) = 0;
    // Whether the next frame is shown whole even if it equals the last (the
    // window was exposed or resized since): a loop that presents only frames
    // it redrew presents one then all the same.
    virtual bool WantsFrame() const { return false; }
};

class THeadlessPresenter : public TPresenter {
public:
    void Present(const TFrameView& frame) override;
    // The last frame as 5-6-5 pixels, width × height, rows packed. False
    // before the first frame.
    bool LastFrame(std::vector<uint16_t>& pixels, uint32_t& width, uint32_t& height) const;
    // Frames handed to the presenter, each counted whether or not it differed
    // from the one before.
    uint32_t FrameCount() const;
    // Of those, the frames that differed from the one before (the first
    // counts): the frames a window would have shown anew.
    uint32_t ChangedFrameCount() const;

private:
    mutable std::mutex mutex_;
    TPresentedFrame kept_;
    uint32_t frames_ = 0, changedFrames_ = 0;
};

class TSdlPresenter : public TPresenter {
public:
    // Takes an existing window (not owned); raises nothing: Ok() tells
    // whether the window can be shown into.
    explicit TSdlPresenter(SDL_Window* window);
    ~TSdlPresenter() override;
    bool Ok() const { return surfacePath_ || renderer_ != nullptr; }
    void Present(const TFrameView& frame) override;
    bool WantsFrame() const override { return repaint_; }
    // The renderer frames go through: the window's own when it had one
    // before the presenter came, or one made when the window has no surface
    // to show into; null when frames go to the window's surface.
    SDL_Renderer* Renderer() const { return renderer_; }
    // Frames that reached the window: those that differed from the one
    // before, and those shown again after the window was exposed or resized.
    uint32_t ShownCount() const { return shown_; }

private:
    static int WatchEvent(void* presenter, SDL_Event* event);
    void MakeRenderer();
    void Layout(const SDL_Surface& surface);
    void ShowOnSurface(const std::vector<TPresentedFrame::TRows>& rows, bool whole);
    void ShowWithRenderer(const std::vector<TPresentedFrame::TRows>& rows, bool whole);

    SDL_Window* window_ = nullptr;
    uint32_t windowId_ = 0;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    uint32_t textureWidth_ = 0, textureHeight_ = 0;
    bool surfacePath_ = false;
    TPresentedFrame kept_;
    // The whole window is drawn again at the next frame (set by SDL's window
    // events, which arrive on the main thread while it pumps them).
    std::atomic<bool> repaint_{true};
    uint32_t shown_ = 0;

    // The window surface's layout: its size and format, where the frame's
    // scaled picture lies in it, and which frame row and column each of its
    // rows and columns shows.
    int surfaceWidth_ = 0, surfaceHeight_ = 0;
    uint32_t surfaceFormat_ = 0;
    uint32_t layoutWidth_ = 0, layoutHeight_ = 0;
    int viewX_ = 0, viewY_ = 0, viewWidth_ = 0, viewHeight_ = 0;
    std::vector<uint32_t> sourceColumn_, sourceRow_;
    // A pixel's high and low byte in the surface's format, for formats whose
    // channels are not all of eight bits; else the channels' shifts.
    uint32_t high_[256] = {}, low_[256] = {};
    bool eightBitChannels_ = false;
    TChannelShifts shifts_;
    std::vector<uint16_t> scaledRow_;
    // For a picture scaled up: where each eight of the window's columns from
    // a multiple of eight take their pixels, eight frame pixels from base on
    // (and the byte shuffle that spreads them), when every group can.
    std::vector<uint32_t> groupBase_;
    std::vector<uint8_t> groupShuffle_;
    bool groupsUsable_ = false;
    std::vector<SDL_Rect> bands_;
};

// The presenter every display object uses; a THeadlessPresenter until set.
void SetPresenter(std::shared_ptr<TPresenter> presenter);
std::shared_ptr<TPresenter> CurrentPresenter();
// Chooses at start-up: headless when asked (headless true or environment
// variable OST_HEADLESS=1), when window is null or when the window cannot be
// shown into; otherwise an SDL presenter on the window. Installs and returns
// it.
std::shared_ptr<TPresenter> InstallPresenter(SDL_Window* window, bool headless);
// Shows a frame through the current presenter (used by the primary surface).
void PresentFrame(const TFrameView& frame);
// The current presenter's WantsFrame.
bool PresenterWantsFrame();
