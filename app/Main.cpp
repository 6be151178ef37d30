// The program entry. Until the start-up sequence is in place it opens the
// game window and runs the loop with blank frames; Esc ends it.
#include <SDL.h>

#include <cstring>
#include <exception>
#include <vector>

#include "engine/DXApp/DXApp.h"
#include "platform/Exceptions.h"

namespace {

// A plain presenter for the blank loop: the 800 x 600 frame scaled into the window.
class TBlankScreen {
public:
    explicit TBlankScreen(HWND window) : window_(platform::SdlWindowOf(window)) {}
    ~TBlankScreen() {
        if (texture_) SDL_DestroyTexture(texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
    }
    void Present() {
        if (!window_) return;
        if (!renderer_) {
            renderer_ = SDL_CreateRenderer(window_, -1, 0);
            if (!renderer_) return;
            SDL_RenderSetLogicalSize(renderer_, 800, 600);
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING, 800, 600);
        }
        if (texture_) SDL_UpdateTexture(texture_, nullptr, frame_.data(), 800 * 2);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        if (texture_) SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
        SDL_RenderPresent(renderer_);
    }
private:
    SDL_Window* window_;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    std::vector<uint16_t> frame_ = std::vector<uint16_t>(800 * 600, 0);
};

TBlankScreen* g_screen = nullptr;

void StartApplication() {
    DXApp::TDXApplication& app = *DXApp::Application;
    app.Initialize(nullptr, "Ostrakand", "OSKWindow", 0xA0, 100,
                   [] {
                       delete g_screen;
                       g_screen = nullptr;
                   },
                   nullptr, [] { if (g_screen) g_screen->Present(); }, nullptr, nullptr, nullptr, nullptr,
                   [](UINT message, WPARAM wParam, LPARAM) {
                       if (message == WM_KEYDOWN && wParam == static_cast<WPARAM>(VK_ESCAPE))
                           DXApp::Application->Quit();
                   });
    g_screen = new TBlankScreen(app.Window);
    app.StartFullScreen(-1, 50, 50, 800, 600);
}

}  // namespace

int main() {
    DXApp::TDXApplication& app = *DXApp::Application;
    try {
        StartApplication();
        return app.Run();
    } catch (const std::exception& e) {
        app.ShowError(e);
        app.DestroyWindow();
        return 0;
    }
}
