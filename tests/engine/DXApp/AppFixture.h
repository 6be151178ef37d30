// A headless application with a fake display and the fake clock.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/D3DFrame/DXError/DXError.h"
#include "engine/DXApp/DXApp.h"
#include "platform/System.h"

// Stands in for the display: settable flags decide which calls succeed, and the mode, reset and
// release calls each add a line to log, so a test can check their order.
class FakeDisplay : public DXApp::TDisplayLink {
public:
    // Reads pitchPixels, which must stay declared before pixels, since members are initialised in
    // declaration order.
    FakeDisplay() : pixels(static_cast<size_t>(pitchPixels) * 600, 0) {}
    bool IsWindowed() override { return windowed; }
    int TestCooperativeLevel() override { return level; }
    bool IsLost() override { return lost; }
    bool RestoreSurfaces() override {
        // With restoreWorks false the surfaces stay lost, so later calls fail too until a test
        // sets it.
        if (restoreWorks) lost = false;
        return restoreWorks;
    }
    void ReleaseObjects() override { log.push_back("release"); }
    void InitFullScreen(int mode) override {
        // Logged before the throw, so a failed attempt shows in the log too, while windowed and
        // currentMode keep their old values.
        log.push_back("fullscreen " + std::to_string(mode));
        if (failFullScreen) throw EDirectXError("Cannot set the mode.");
        windowed = false;
        // A negative mode lands on 7, the value currentMode starts with.
        currentMode = mode < 0 ? 7 : mode;
    }
    void InitWindowed(const RECT& r) override {
        log.push_back("windowed " + std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top));
        if (failWindowed) throw EDirectXError("No windowed device.");
        windowed = true;
    }
    void ResetFullScreen(int mode) override { log.push_back("reset fullscreen " + std::to_string(mode)); }
    void ResetWindowed(const RECT&) override { log.push_back("reset windowed"); }
    void SetWindowPosition(int, int) override {}
    int CurrentMode() override { return currentMode; }
    void CurrentModeSize(int& w, int& h) override { w = 800; h = 600; }
    bool LockBackBuffer(DXApp::TBackBufferLock& lock) override {
        if (!lockWorks) return false;
        locked = true;
        lock.Bits = reinterpret_cast<const uint8_t*>(pixels.data());
        // In bytes: 816 * 2 = 1632 per row, of which 800 * 2 = 1600 hold the picture, so a reader
        // must step rows by Pitch, not Width.
        lock.Pitch = pitchPixels * 2;
        lock.Width = 800;
        lock.Height = 600;
        lock.BitsPerPixel = 16;
        return true;
    }
    void UnlockBackBuffer() override { locked = false; }
    void SetBeforePresent(std::function<void()> hook) override { beforePresent = std::move(hook); }

    // What a flip does: the back buffer then holds an older picture.
    void Present() {
        // The hook runs while the frame is still intact; after the fill, a late read finds 0xDEAD
        // in every pixel.
        if (beforePresent) beforePresent();
        std::fill(pixels.begin(), pixels.end(), 0xDEAD);
    }

    bool windowed = false;
    int level = 0;
    bool lost = false;
    bool restoreWorks = true;
    bool lockWorks = true;
    bool locked = false;
    bool failFullScreen = false;
    bool failWindowed = false;
    int currentMode = 7;
    int pitchPixels = 816;  // rows carry padding, as a real surface's may
    std::vector<uint16_t> pixels;
    std::vector<std::string> log;
    std::function<void()> beforePresent;
};

class AppTest : public testing::Test {
protected:
    void SetUp() override {
        platform::UseHeadlessWindows();
        platform::ResetInputState();
        platform::UseFakeClock(100000);
        // Answers IDOK at once, so no test waits on a dialog; texts pile up in boxes, while
        // caption and type are those of the last one.
        platform::SetMessageBoxHook([this](const AnsiString& text, const AnsiString& caption, UINT type) {
            boxes.push_back(text);
            boxCaption = caption;
            boxType = type;
            return IDOK;
        });
        app = std::make_unique<DXApp::TDXApplication>();
    }
    void TearDown() override {
        platform::SetIdleHook(nullptr);
        // Destroyed before the message box hook and fake clock are undone, so its destructor still
        // runs against the fakes.
        app.reset();
        platform::SetMessageBoxHook(nullptr);
        platform::ResetInputState();
        platform::UseRealClock();
        // A global, so a value left true would carry over into the next test.
        FrameGrabbing = false;
    }
    // The game's configuration: fixed-size window, cursor hidden, 100 updates a second.
    void Initialize(uint32_t flags = 0xA0, int rate = 100) {
        app->Initialize(nullptr, "Ostrakand", "OSKWindow", flags, rate, [this] { ++destroys; },
                        [this] { ++updates; }, [this] { ++renders; }, [this] { ++restores; }, nullptr, nullptr,
                        [this] { ++modeSets; }, nullptr);
    }

    std::unique_ptr<DXApp::TDXApplication> app;
    std::vector<AnsiString> boxes;
    AnsiString boxCaption;
    UINT boxType = 0;
    int updates = 0, renders = 0, restores = 0, destroys = 0, modeSets = 0;
};
