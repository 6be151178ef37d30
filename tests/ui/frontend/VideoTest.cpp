// The video window over the software display on the fake clock, with clips
// the data kit's writer makes in the test (numbered solid-colour frames, a
// tone): where the picture goes, which frame shows when, the end, the keys
// and the click that cut it short, leaving and coming back to the
// application, the tone on the window's own sound device, and files that
// cannot be played.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/DSFrame/DSFramework.h"
#include "platform/System.h"
#include "platform/display/Present.h"
#include "platform/sound/Sound.h"
#include "platform/window/Window.h"
#include "tests/ui/game/GameFixture.h"
#include "tools/kit/AudioWriter.h"
#include "tools/kit/VideoWriter.h"
#include "ui/frontend/FrontEnd.h"
#include "ui/game/Game.h"
#include "ui/game/Sound.h"

namespace {

constexpr int kFps = 10;
constexpr int kFrameMs = 1000 / kFps;

// Frame k's colour: far apart from every other frame's in some channel.
uint32_t FrameColour(int k) {
    return uint32_t(40 + (k % 4) * 60) << 16 | uint32_t(40 + ((k / 4) % 5) * 45) << 8 | uint32_t(220 - (k % 4) * 50);
}

// The frame whose colour lies nearest to the pixel, -1 for black.
int FrameOf(uint16_t pixel, int frames) {
    if (pixel == 0) return -1;
    const int r = (pixel >> 11) << 3, g = ((pixel >> 5) & 63) << 2, b = (pixel & 31) << 3;
    int best = -1, bestDistance = 1 << 30;
    for (int k = 0; k < frames; ++k) {
        const uint32_t c = FrameColour(k);
        const int dr = r - int(c >> 16), dg = g - int((c >> 8) & 255), db = b - int(c & 255);
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) bestDistance = d, best = k;
    }
    return bestDistance < 40 * 40 ? best : -2;
}

// Bits of a byte string, most significant first.
struct TBits {
    std::vector<uint8_t>& bytes;
    size_t at;
    uint32_t Read(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++at) v = v << 1 | ((bytes[at / 8] >> (7 - at % 8)) & 1);
        return v;
    }
    void Skip(int n) { at += size_t(n); }
    void Write(int n, uint32_t v) {
        for (int i = n - 1; i >= 0; --i, ++at) {
            const uint8_t bit = uint8_t(0x80 >> (at % 8));
            bytes[at / 8] = uint8_t(((v >> i) & 1) ? bytes[at / 8] | bit : bytes[at / 8] & ~bit);
        }
    }
};

// Sets the picture size in the first MPEG-4 video object layer header of
// the bytes to 0 x 0; false when there is none of a rectangular shape.
bool ZeroLayerSize(std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i + 16 < bytes.size(); ++i) {
        if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1 || (bytes[i + 3] & 0xF0) != 0x20) continue;
        TBits b{bytes, (i + 4) * 8};
        b.Skip(9);                           // random access, object type
        if (b.Read(1)) b.Skip(7);            // layer verid and priority
        if (b.Read(4) == 15) b.Skip(16);     // extended pixel aspect
        if (b.Read(1)) {                     // control parameters
            b.Skip(3);
            if (b.Read(1)) b.Skip(79);       // buffer parameters
        }
        if (b.Read(2) != 0) return false;    // not rectangular
        b.Skip(1);
        const uint32_t resolution = b.Read(16);
        b.Skip(1);
        if (b.Read(1)) {                     // fixed rate: the increment's bits
            int bits = 1;
            while ((1u << bits) < resolution) ++bits;
            b.Skip(bits);
        }
        b.Skip(1);
        b.Write(13, 0);
        b.Skip(1);
        b.Write(13, 0);
        return true;
    }
    return false;
}

struct Video : gametest::GameFixture {
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        GameFixture::SetUp();
        platform::UseHeadlessWindows();
        platform::ResetInputState();
        platform::UseFakeClock(100000);
        savedPresenter = CurrentPresenter();
        SetPresenter(presenter);
        window = new Main::TVideoWindow(Main::WindowSystem);
        window->SoundSystem = sounds;
    }
    void TearDown() override {
        platform::SetIdleHook(nullptr);
        if (app.Window) app.DestroyWindow();
        Main::StopSound();
        Main::SoundStarted = false;
        platform::ResetInputState();
        platform::UseRealClock();
        SetPresenter(savedPresenter);
        GameFixture::TearDown();
    }
    // A clip of numbered frames in the data folder; its path.
    AnsiString Clip(const std::string& name, int w, int h, int frames, bool tone = false) {
        std::vector<kit::TArgbImage> pictures;
        for (int k = 0; k < frames; ++k) pictures.emplace_back(w, h, 0xFF000000u | FrameColour(k));
        const kit::TPcmSound sound = kit::MakeTone(440.0, 44100 * frames / kFps, 44100, 2, 12000);
        const AnsiString path = folder + name;
        kit::WriteFileBytes(path, kit::EncodeVideo(pictures, tone ? &sound : nullptr, {kFps, 2}));
        return path;
    }
    // The program's loop, headless, on a clock moving 10 ms whenever it
    // idles; after each update eachUpdate sees the display (at most 3000
    // updates, then the program quits). Started once per test; a test may
    // put another eachUpdate in place between videos.
    void StartLoop(std::function<void(int32_t update)> check) {
        eachUpdate = std::move(check);
        updates = 0;
        if (app.Window) return;
        platform::SetIdleHook([] { platform::AdvanceFakeClock(10); });
        app.Initialize(nullptr, "Ostrakand", "OSKVideoTest", 0xA0, 100, nullptr,
                       [this] {
                           Main::UpdateFrame();
                           ++updates;
                           eachUpdate(updates);
                           if (updates > 3000) app.Quit();
                       },
                       nullptr, nullptr, nullptr, nullptr, nullptr, Main::HandleKeyMessage);
        app.StartFullScreen(-1, 0, 0, 800, 600);
        ASSERT_TRUE(app.Active);
    }
    // Plays the file; the fake time it took.
    uint32_t Play(const AnsiString& path) {
        start = timeGetTime();
        window->Play(path);
        return timeGetTime() - start;
    }
    int32_t MediaTime() const { return int32_t(timeGetTime() - start); }
    // What the display showed last (black before anything was shown).
    std::vector<uint16_t> Shown() const {
        std::vector<uint16_t> pixels;
        uint32_t w = 0, h = 0;
        if (!presenter->LastFrame(pixels, w, h) || w * h != 800u * 600u) pixels.assign(800 * 600, 0);
        return pixels;
    }
    int CentreFrame(int frames) { return FrameOf(PixelAt(Shown(), 400, 300), frames); }
    uint16_t PixelAt(const std::vector<uint16_t>& pixels, int x, int y) const { return pixels[size_t(y) * 800 + size_t(x)]; }

    std::shared_ptr<THeadlessPresenter> presenter = std::make_shared<THeadlessPresenter>();
    std::shared_ptr<TPresenter> savedPresenter;
    std::shared_ptr<platform::TestSoundSystem> sounds = std::make_shared<platform::TestSoundSystem>();
    Main::TVideoWindow* window = nullptr;
    std::function<void(int32_t update)> eachUpdate;
    int32_t updates = 0;
    uint32_t start = 0;
};

TEST_F(Video, ThePictureIs800WideAndCentredBetweenBlackBands) {
    struct TCase {
        int w, h;
        RECT rect;
    };
    const TCase cases[] = {{640, 480, {0, 0, 800, 600}}, {720, 405, {0, 75, 800, 525}}, {320, 400, {0, -200, 800, 800}}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        const AnsiString clip = Clip("clip.avi", c.w, c.h, 3);
        bool seen = false;
        StartLoop([&](int32_t) {
            if (seen || !window->Playing() || CentreFrame(3) < 0) return;
            seen = true;
            const RECT& r = window->DestinationRect();
            EXPECT_EQ(r.left, c.rect.left);
            EXPECT_EQ(r.top, c.rect.top);
            EXPECT_EQ(r.right, c.rect.right);
            EXPECT_EQ(r.bottom, c.rect.bottom);
            const std::vector<uint16_t> pixels = Shown();
            for (int y = 0; y < 600; y += 3) {
                const bool inside = y >= c.rect.top && y < c.rect.bottom;
                for (int x : {0, 400, 799}) EXPECT_EQ(FrameOf(PixelAt(pixels, x, y), 3), inside ? 0 : -1) << x << ", " << y;
            }
        });
        Play(clip);
        EXPECT_TRUE(seen);
    }
}

TEST_F(Video, WhatLiesOutsideThePictureIsBlackAfterAGameFrame) {
    // A game screen drawn by the game's own render and shown twice, so that
    // every buffer of the display holds it when the video begins.
    const AnsiString clip = Clip("wide.avi", 720, 405, 6);
    auto* screen = new DXWin::TDXWindow(Main::WindowSystem, 0, 0);
    screen->SetPosition(0, 0);
    screen->SetSize(800, 600);
    screen->OnPaint = [](IDirectDrawSurface7* surface, const RECT& rect) {
        TDDBltFx fx;
        fx.fillColor = 0x07E0;
        surface->Blt(&rect, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    };
    screen->Show();
    int shown = 0, wrong = 0;
    StartLoop([&](int32_t) {
        if (!window->Playing()) return;
        const std::vector<uint16_t> pixels = Shown();
        if (CentreFrame(6) < 0) return;
        ++shown;
        for (int y = 0; y < 600; y += 5)
            for (int x = 0; x < 800; x += 7) {
                const bool inside = y >= 75 && y < 525;
                if (inside || PixelAt(pixels, x, y) == 0) continue;
                if (wrong++ < 5) ADD_FAILURE() << "frame " << shown << ": " << PixelAt(pixels, x, y) << " at " << x << ", " << y;
            }
    });
    for (int i = 0; i < 2; ++i) {
        app.RepaintRequested = true;
        Main::RenderFrame();
    }
    ASSERT_EQ(PixelAt(Shown(), 400, 20), 0x07E0);
    Play(clip);
    EXPECT_GT(shown, 10);
    EXPECT_EQ(wrong, 0);
    screen->Close();
}

TEST_F(Video, TheFrameDueShowsAndTheEndCloses) {
    constexpr int kFrames = 20;
    const AnsiString clip = Clip("numbers.avi", 160, 120, kFrames);
    int wrong = 0, checked = 0, last = -1;
    StartLoop([&](int32_t) {
        if (!window->Playing()) return;
        const int due = std::min(kFrames - 1, MediaTime() / kFrameMs);
        const int shown = CentreFrame(kFrames);
        ++checked;
        if (shown != due && wrong++ < 5) ADD_FAILURE() << "at " << MediaTime() << " ms frame " << shown;
        last = shown;
    });
    const uint32_t took = Play(clip);
    EXPECT_GT(checked, 150);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(last, kFrames - 1);
    // The last frame shows for its own time, then the window closes.
    EXPECT_GE(took, uint32_t(kFrames * kFrameMs - kFrameMs));
    EXPECT_LE(took, uint32_t(kFrames * kFrameMs + 200));
    EXPECT_FALSE(window->IsVisible());
    EXPECT_FALSE(window->Playing());
}

TEST_F(Video, KeysAndAClickCutItShortWithABlackFrame) {
    const AnsiString clip = Clip("long.avi", 160, 120, 40);
    struct TCase {
        const char* what;
        UINT message;
        WPARAM wParam;
    };
    const TCase cases[] = {{"Esc", WM_KEYDOWN, VK_ESCAPE},
                           {"Enter", WM_KEYDOWN, VK_RETURN},
                           {"space", WM_CHAR, ' '},
                           {"click", WM_LBUTTONDOWN, MK_LBUTTON}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        int postedAt = -1;
        StartLoop([&](int32_t update) {
            if (update == 50) {
                postedAt = update;
                PostMessageA(app.Window, c.message, c.wParam, c.message == WM_LBUTTONDOWN ? LPARAM(300 << 16 | 400) : 1);
            }
        });
        const uint32_t took = Play(clip);
        EXPECT_EQ(postedAt, 50);
        EXPECT_LE(updates, 52);
        EXPECT_LT(took, 1000u);
        EXPECT_EQ(CentreFrame(40), -1);  // black
        EXPECT_FALSE(window->Playing());
    }
}

TEST_F(Video, LeavingTheApplicationKeepsThePlaceAndComingBackResumesThere) {
    constexpr int kFrames = 30;
    const AnsiString clip = Clip("resume.avi", 160, 120, kFrames);
    enum { kPlaying, kAway, kBack } stage = kPlaying;
    int firstBack = -3;
    double saved = -1;
    StartLoop([&](int32_t) {
        if (!window->Playing()) return;
        if (stage == kPlaying && MediaTime() >= 1000) {
            Main::OnAppDeactivate();
            saved = window->SavedPosition();
            stage = kAway;
            // Away for three seconds of the clock.
            platform::AdvanceFakeClock(3000);
            Main::OnAppActivate();
            stage = kBack;
        } else if (stage == kBack && firstBack == -3) {
            firstBack = CentreFrame(kFrames);
        }
    });
    Play(clip);
    EXPECT_NEAR(saved, 1.0, 0.011);
    EXPECT_GE(firstBack, 9);
    EXPECT_LE(firstBack, 11);
}

TEST_F(Video, TheToneReachesTheWindowsOwnDevice) {
    const AnsiString clip = Clip("tone.avi", 160, 120, 10, true);
    int16_t loudest = 0;
    StartLoop([&](int32_t) {
        platform::TestSoundDevice* device = sounds->LastDevice();
        if (!window->Playing() || !device) return;
        device->ClearOutput();
        device->Render(441);
        for (int16_t s : device->Output()) loudest = std::max<int16_t>(loudest, int16_t(std::abs(s)));
    });
    Play(clip);
    EXPECT_GT(loudest, 8000);
    EXPECT_LE(loudest, 12500);
}

TEST_F(Video, FilesThatCannotBePlayedReturnAtOnceWithTheSoundBack) {
    const AnsiString good = Clip("good.avi", 64, 48, 5);
    std::vector<uint8_t> bytes = kit::ReadFileBytes(good);
    // The stored sizes (main header, picture format and the stream's own
    // layer header) patched to 0 x 0.
    std::vector<uint8_t> zero = bytes;
    for (size_t at : {size_t(0x40), size_t(0x44), size_t(0xB0), size_t(0xB4)})
        for (size_t i = 0; i < 4; ++i) zero[at + i] = 0;
    ASSERT_TRUE(ZeroLayerSize(zero));
    kit::WriteFileBytes(folder + "zero.avi", zero);
    kit::WriteFileBytes(folder + "text.avi", std::vector<uint8_t>{'n', 'o', ' ', 'v', 'i', 'd', 'e', 'o', '\n'});
    Main::StartSound();
    ASSERT_TRUE(Main::SoundStarted);
    StartLoop([&](int32_t) { ADD_FAILURE() << "a window was shown"; });
    // A file that cannot be opened leaves the sound device as it was.
    DSFrame::TDSFramework* const before = DSFrame::DSFramework;
    EXPECT_EQ(Play(folder + "missing.avi"), 0u);
    EXPECT_EQ(DSFrame::DSFramework, before);
    for (const char* name : {"missing.avi", "text.avi", "zero.avi"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Play(folder + name), 0u);
        EXPECT_FALSE(window->IsVisible());
        EXPECT_FALSE(window->Playing());  // the frames draw again
        EXPECT_NE(DSFrame::DSFramework, nullptr);
    }
    EXPECT_EQ(updates, 0);
}

TEST_F(Video, AClipCutShortPlaysWhatItHasAndEnds) {
    const AnsiString clip = Clip("cut.avi", 160, 120, 30);
    std::vector<uint8_t> bytes = kit::ReadFileBytes(clip);
    bytes.resize(bytes.size() / 2);
    kit::WriteFileBytes(clip, bytes);
    int shown = -1;
    StartLoop([&](int32_t) {
        if (window->Playing()) shown = std::max(shown, CentreFrame(30));
    });
    const uint32_t took = Play(clip);
    EXPECT_GE(shown, 5);
    EXPECT_LT(shown, 29);
    EXPECT_LT(took, 3000u);
}

TEST_F(Video, QuittingInsideAVideoEndsItAndLeavesNothingBehind) {
    const AnsiString clip = Clip("quit.avi", 160, 120, 30, true);
    StartLoop([&](int32_t update) {
        if (update == 20) app.Quit();
    });
    const uint32_t took = Play(clip);
    EXPECT_LT(took, 1000u);
    EXPECT_FALSE(window->Playing());
}

}  // namespace
