// The themed controls over the software display: empty game-wide data with
// the fonts and sprites a test puts in, a fake game clock, a window system,
// a record of the interface sounds, and sprites and fonts made by the data
// kit's writers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/DXApp/DXApp.h"
#include "engine/Data2/Data2.h"
#include "engine/Gfx/Colors.h"
#include "engine/Gfx/Sprite.h"
#include "platform/window/Window.h"
#include "tests/engine/Gfx/Fonts/FontFixture.h"
#include "tests/engine/Gfx/Sprites/SpriteFixture.h"
#include "tests/world/DrawReference.h"
#include "tools/kit/GfxWriter.h"
#include "ui/game/Game.h"
#include "ui/game/Themed.h"

namespace themedtest {

// The reference screen with what the patterned fonts and solid sprites draw.
struct TPicture : worldtest::TReference {
    static constexpr RECT kScreen{0, 0, 800, 600};
    void Fill(const RECT& r, uint16_t colour, const RECT& within = kScreen) {
        clip = within;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) Set(x, y, colour);
    }
    // A font of `width` x `height` cells whose glyph c has its body where
    // (x + y + c) % 3 == 0, drawn in the 5-6-5 colour (0: black).
    void Text(int width, int height, int x, int y, const std::string& text, uint16_t colour,
              const RECT& within = kScreen) {
        clip = within;
        for (unsigned char c : text) {
            for (int gy = 0; gy < height; ++gy)
                for (int gx = 0; gx < width; ++gx)
                    if ((gx + gy + c) % 3 == 0) Set(x + gx, y + gy, colour);
            x += width;
        }
    }
};

struct ThemedFixture : sprites_test::DisplayFixture {
    void SetUp() override {
        DisplayFixture::SetUp();
        savedApp = DXApp::Application;
        DXApp::Application = &app;
        data = std::make_unique<Data2::TGlobalData>(Data2::TGlobalData::TEmpty{});
        Data2::GlobalData = data.get();
        ws = std::make_unique<DXWin::TDXWindowSystem>();
        Main::WindowSystem = ws.get();
        Main::InterfaceSoundHook = [this](int32_t effect) { events.push_back("sound " + std::to_string(effect)); };
    }
    void TearDown() override {
        Main::InterfaceSoundHook = nullptr;
        platform::ResetInputState();
        Main::WindowSystem = nullptr;
        ws.reset();
        for (auto& f : data->HeldFonts) f = nullptr;
        for (auto& s : data->Sprites) s = nullptr;
        Data2::GlobalData = nullptr;
        data.reset();
        DXApp::Application = savedApp;
        DisplayFixture::TearDown();
    }
    // Font N (1 to 8) of fixed-width glyphs.
    Gfx::TFont* Font(int32_t id, int16_t width, int16_t height) {
        fonts.push_back(fonttest::MakeFont(width, height));
        data->HeldFonts[id - 1] = fonts.back().get();
        return fonts.back().get();
    }
    // A sprite of `frames` frames side by side, frame k filled with colours[k]
    // (the last colour repeats).
    Gfx::TSprite* Sprite(int w, int h, std::vector<uint32_t> colours, int frames = 1, int animation = 0) {
        sprites.push_back(worldtest::SolidSprite(w, h, colours, frames, 0, 0, animation));
        return sprites.back().get();
    }
    Gfx::TSprite* GlobalSprite(int32_t index, int w, int h, std::vector<uint32_t> colours, int frames = 1,
                               int animation = 0) {
        data->Sprites[index] = Sprite(w, h, std::move(colours), frames, animation);
        return data->Sprites[index];
    }
    static void Place(DXWin::TDXControl* control, int x, int y, int w, int h) {
        control->SetPosition(x, y);
        control->SetSize(w, h);
    }
    uint16_t PixelAt(int x, int y) const { return Pixels()[size_t(y) * 800 + size_t(x)]; }
    static uint16_t C(uint32_t rgb) { return uint16_t(ColorTo565(rgb)); }
    // Pixels of the colour inside and outside a rectangle.
    std::pair<int, int> CountColour(uint16_t colour, const RECT& r) const {
        const std::vector<uint16_t> p = Pixels();
        int in = 0, out = 0;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x)
                if (p[size_t(y) * 800 + size_t(x)] == colour)
                    ++((x >= r.left && x < r.right && y >= r.top && y < r.bottom) ? in : out);
        return {in, out};
    }
    void Mouse(UINT message, int x, int y, WPARAM keys = 0) {
        ws->HandleMessage(message, keys, LPARAM(uint32_t(x) | uint32_t(y) << 16));
    }
    // Through the message queue, so that the key states follow.
    void Send(UINT message, WPARAM wParam, LPARAM lParam) {
        ASSERT_TRUE(PostMessageA(nullptr, message, wParam, lParam));
        MSG m;
        ASSERT_TRUE(PeekMessageA(m, PM_REMOVE));
        ws->HandleMessage(m.message, m.wParam, m.lParam);
    }
    void KeyDown(int vk) { Send(WM_KEYDOWN, WPARAM(vk), 1); }
    void KeyUp(int vk) { Send(WM_KEYUP, WPARAM(vk), LPARAM(0xC0000001u)); }
    void Char(int c) { Send(WM_CHAR, WPARAM(c), 1); }
    // The game clock moved on to `ms`, then one update of the window system.
    void At(int32_t ms) {
        app.ElapsedTime = ms;
        ++app.UpdateCount;
        ws->Update();
    }
    void ClickAt(int x, int y) {
        Mouse(WM_MOUSEMOVE, x, y);
        Mouse(WM_LBUTTONDOWN, x, y, MK_LBUTTON);
        Mouse(WM_LBUTTONUP, x, y);
    }

    DXApp::TDXApplication app;
    DXApp::TDXApplication* savedApp = nullptr;
    std::unique_ptr<Data2::TGlobalData> data;
    std::unique_ptr<DXWin::TDXWindowSystem> ws;
    std::vector<std::unique_ptr<Gfx::TFont>> fonts;
    std::vector<std::unique_ptr<Gfx::TSprite>> sprites;
    std::vector<std::string> events;
};

}  // namespace themedtest
