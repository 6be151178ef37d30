/*
 * Runs TD3DFramework against a simulated display. A test edits the settings behind
 * DisplayConfig(), builds a framework through Game(), starts it in a window or full screen, and
 * checks which driver, device and mode it took and what it created or reported. Those settings,
 * the presenter and the message box hook are shared by the whole process, so the fixture installs
 * them before each test and takes them back afterwards. Presented frames end up in the headless
 * presenter and message texts in boxes, where the tests read them.
 */
#include "engine/D3DFrame/D3DFrame.h"

#include <gtest/gtest.h>

#include "platform/display/DisplayConfig.h"
#include "platform/display/Present.h"
#include "platform/window/Window.h"

namespace {

using namespace D3DFrame;

// No window stands behind this value; the tests only hand it to the framework's constructor.
HWND const kWindow = reinterpret_cast<HWND>(static_cast<intptr_t>(0x1234));

// The mode filter given to the framework. Both depth and size must match, so 320 x 200 at 16 bits
// and 800 x 600 at 8 bits are both turned down. Nothing else is compared, so two modes of the same
// size and depth both pass.
bool GameModes(const TDDSurfaceDesc& m) {
    return m.pixelFormat.bitCount == 16 &&
           ((m.width == 640 && m.height == 480) || (m.width == 800 && m.height == 600) ||
            (m.width == 1024 && m.height == 768));
}

struct D3DFrameTest : ::testing::Test {
    std::vector<AnsiString> boxes;
    std::shared_ptr<THeadlessPresenter> presenter = std::make_shared<THeadlessPresenter>();

    void SetUp() override {
        ResetDisplayConfig();
        SetPresenter(presenter);
        // The hook captures this fixture, so it must not outlive it; TearDown removes it.
        // Returning a value at once lets a test go on without anyone answering a box.
        platform::SetMessageBoxHook([this](const AnsiString& text, const AnsiString&, UINT) {
            boxes.push_back(text);
            return 1;
        });
    }
    void TearDown() override {
        platform::SetMessageBoxHook(nullptr);
        SetPresenter(nullptr);
        ResetDisplayConfig();
    }
    // Asks for 800 x 600 at 16 bits as the default mode, which several expected mode indices below
    // rest on. The display settings have to be edited before this call if enumeration is to see
    // them.
    static std::unique_ptr<TD3DFramework> Game(TD3DFrameworkFlags flags = 0x03) {
        return std::make_unique<TD3DFramework>(kWindow, "Ostrakand", flags, 800, 600, 16, GameModes);
    }
    // Gives the message of a thrown Exception, or an empty text if the call went through, so
    // comparing with a real message also fails when nothing was thrown. Exceptions outside that
    // family pass on to the test runner.
    static AnsiString ErrorOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const Exception& e) {
            return e.Message;
        }
        return "";
    }
};

TEST_F(D3DFrameTest, EnumerationKeepsFilteredSortedModesAndLeavesOutUnusableDrivers) {
    auto& drivers = DisplayConfig().drivers;
    // Put in front of the smaller modes, so the ascending widths expected below can only come from
    // sorting.
    drivers[0].modes.insert(drivers[0].modes.begin(), MakeDisplayMode(1024, 768, PixelFormat565()));
    drivers[0].modes.push_back(MakeDisplayMode(320, 200, PixelFormat565()));
    TDDPixelFormat eight;
    eight.bitCount = 8;
    // An accepted size with a refused depth, which shows that the filter's depth test counts by
    // itself.
    drivers[0].modes.push_back(MakeDisplayMode(800, 600, eight));
    // A second driver whose only device has no depth-buffer support.
    TDriverConfig second = drivers[0];
    second.primary = false;
    // The copies get identifiers of their own, as they would otherwise be equal to the first
    // driver in this field.
    second.guid.Data1 = 42;
    second.hardwareCaps.surfaceCaps.caps &= ~DDSCAPS_ZBUFFER;
    drivers.push_back(second);
    // A third driver without the requested default mode.
    TDriverConfig third = drivers[0];
    third.primary = false;
    third.guid.Data1 = 43;
    // This mode passes the filter, so the driver is dropped for lacking 800 x 600 and not for
    // having no modes.
    third.modes = {MakeDisplayMode(640, 480, PixelFormat565())};
    drivers.push_back(third);

    auto fw = Game();
    ASSERT_EQ(fw->DriverCount(), 1);
    const TD3DDriverInfo& d = fw->Driver(0);
    EXPECT_TRUE(d.primary);
    ASSERT_EQ(d.modes.size(), 4u);
    // 1024 stands twice: the inserted mode joins the equal-sized one already there, and duplicates
    // are not merged.
    const uint32_t widths[] = {640, 800, 1024, 1024};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(d.modes[i].width, widths[i]);
    // The index counts in the filtered and sorted list: 640 is 0, 800 is 1.
    EXPECT_EQ(d.defaultMode, 1);
    ASSERT_EQ(d.devices.size(), 1u);
    EXPECT_TRUE(d.devices[0].hardware);
    EXPECT_EQ(d.defaultHardwareDevice, 0);
    EXPECT_EQ(d.defaultSoftwareDevice, -1);
    EXPECT_EQ(fw->WindowedDriver(), 0);

    // Nothing usable at all.
    DisplayConfig().drivers.resize(1);
    DisplayConfig().drivers[0].modes = {MakeDisplayMode(320, 200, PixelFormat565())};
    EXPECT_EQ(ErrorOf([] { Game(); }), "No drivers or 3D devices were enumerated.");
    InjectFailure("DirectDrawCreateEx", DDERR_OUTOFMEMORY);
    EXPECT_EQ(ErrorOf([] { Game(); }), "No drivers or 3D devices were enumerated.");
}

TEST_F(D3DFrameTest, DefaultDriverDeviceAndModeChoices) {
    auto& drivers = DisplayConfig().drivers;
    // The first driver cannot render in a window; the second can.
    drivers[0].hardwareCaps.caps2 = 0;
    // Copied after caps2 was cleared, so the windowed capability set below is what sets the two
    // drivers apart in that field.
    TDriverConfig second = drivers[0];
    second.primary = false;
    second.guid.Data1 = 7;
    second.hardwareCaps.caps2 = DDCAPS2_CANRENDERWINDOWED;
    TDeviceConfig tnl = DefaultHardwareDevice();
    tnl.desc.deviceGuid = IID_IDirect3DTnLHalDevice;
    // The software device stands first, so the expected choice of index 1 shows that hardware is
    // preferred to list order.
    second.devices = {DefaultSoftwareDevice(), tnl, DefaultHardwareDevice()};
    drivers.push_back(second);

    auto fw = Game();
    ASSERT_EQ(fw->DriverCount(), 2);
    EXPECT_EQ(fw->WindowedDriver(), 1);
    // Driver -1 asks for the windowed driver, and device 99, which does not exist, falls back to
    // the default. The back buffer takes the size of the rectangle: 900 - 100 = 800 wide and 650 -
    // 50 = 600 high.
    fw->InitWindowed(-1, 99, RECT{100, 50, 900, 650});
    EXPECT_EQ(fw->CurrentDriver(), 1);
    EXPECT_EQ(fw->CurrentDevice(), 1);  // transform-and-lighting device first
    EXPECT_EQ(fw->Driver(1).defaultSoftwareDevice, 0);
    EXPECT_EQ(fw->BackBuffer()->Width(), 800u);
    EXPECT_EQ(fw->CurrentMode().width, 800u);
    EXPECT_TRUE(fw->Windowed());

    // An index out of range is replaced by the default here too: mode 99 becomes 1.
    fw->InitFullScreen(0, -1, 99);
    EXPECT_EQ(fw->CurrentDriver(), 0);
    EXPECT_EQ(fw->CurrentModeIndex(), 1);  // the default 800 x 600
    EXPECT_EQ(fw->ClientRect().right, 800);
    fw->ResetFullScreen(2);
    EXPECT_EQ(fw->CurrentMode().width, 1024u);
    EXPECT_EQ(fw->BackBuffer()->Width(), 1024u);

    // Windowed on a driver that cannot: the driver's refusal.
    EXPECT_EQ(ErrorOf([&] { fw->InitWindowed(0, -1, RECT{0, 0, 640, 480}); }), "Driver does not support windowed mode.");
    // An 8-bit desktop.
    TDDPixelFormat eight;
    eight.bitCount = 8;
    // Changed after the framework was built, so the refusal shows that the desktop's depth is
    // looked up when windowed mode starts.
    DisplayConfig().desktopMode = MakeDisplayMode(1024, 768, eight);
    EXPECT_EQ(ErrorOf([&] { fw->InitWindowed(1, -1, RECT{0, 0, 640, 480}); }),
              "Application requires 16-bit or higher display mode to run in a window.");
}

TEST_F(D3DFrameTest, DeviceFailuresAppendTheirExplanationOrFallBackToSoftware) {
    // The hardware device keeps index 0 and the software device becomes 1, the index expected
    // after each fallback.
    DisplayConfig().drivers[0].devices.push_back(DefaultSoftwareDevice());
    const RECT window{10, 10, 650, 490};
    {
        auto fw = Game();
        InjectFailure("CreateDevice.HAL", DDERR_INVALIDPIXELFORMAT);
        EXPECT_EQ(ErrorOf([&] { fw->InitWindowed(0, -1, window); }),
                  "CreateDevice failed (DDERR_INVALIDPIXELFORMAT).\n\nCould not create 3D device. The 3D hardware may "
                  "not support rendering in the current display mode. Change display mode of your desktop or select "
                  "software rasterizer.");
        // Without this the device creation would go on failing and hide the surface failure tested
        // next.
        ClearFailures();
        InjectFailure("CreateSurface", DDERR_OUTOFVIDEOMEMORY, 1);
        EXPECT_EQ(ErrorOf([&] { fw->InitFullScreen(0, -1, -1); }),
                  "CreateSurface failed (DDERR_OUTOFVIDEOMEMORY).\n\nNot enough video memory for hardware device.");
        // Without the fallback flag the explanation travels in the exception alone and no box is
        // shown.
        EXPECT_TRUE(boxes.empty());
    }
    auto fw = Game(0x03 | d3dfSoftwareFallback);
    // Only the hardware device is made to fail, so the software device can still be created in its
    // place.
    InjectFailure("CreateDevice.HAL", DDERR_INVALIDPIXELFORMAT);
    fw->InitWindowed(0, -1, window);
    EXPECT_EQ(fw->CurrentDevice(), 1);
    EXPECT_FALSE(fw->CurrentDeviceInfo()->hardware);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Switching to software rasterizer."), std::string::npos);
    ClearFailures();
    InjectFailure("CreateDevice.HAL", DDERR_OUTOFVIDEOMEMORY);
    // Device 0 is asked for by index and still replaced. The requested mode 2 survives the switch,
    // hence the width of 1024.
    fw->InitFullScreen(0, 0, 2);
    EXPECT_EQ(fw->CurrentDevice(), 1);
    EXPECT_EQ(fw->CurrentMode().width, 1024u);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], "CreateDevice failed (DDERR_OUTOFVIDEOMEMORY).\n\nNot enough video memory for hardware device. "
                        "Switching to software rasterizer.");
}

TEST_F(D3DFrameTest, TexturesAndTheStageCache) {
    struct Case {
        uint32_t caps, maxW, maxH;
        int w, h;
        uint32_t ew, eh;
    };
    // Each row gives device limits, the requested size and the expected size. With powers of two
    // 40 grows to 64. With limits of 0, 300 ends at 256 instead of 512, while 3 becomes 4.
    // Square-only raises the shorter side, so 40 x 12 becomes 40 x 40. Zero and negative sizes end
    // at 1.
    const Case cases[] = {
        {D3DPTEXTURECAPS_POW2, 2048, 2048, 40, 40, 64, 64},
        {0, 2048, 2048, 40, 30, 40, 30},
        {D3DPTEXTURECAPS_POW2, 0, 0, 300, 3, 256, 4},
        {D3DPTEXTURECAPS_SQUAREONLY, 2048, 2048, 40, 12, 40, 40},
        {D3DPTEXTURECAPS_POW2, 2048, 2048, 0, -5, 1, 1},
    };
    for (const Case& c : cases) {
        // Starts every row from the default settings, so the limits of one row cannot leak into
        // the next.
        ResetDisplayConfig();
        auto& dev = DisplayConfig().drivers[0].devices[0].desc;
        dev.triCaps.textureCaps = c.caps;
        dev.maxTextureWidth = c.maxW;
        dev.maxTextureHeight = c.maxH;
        auto fw = Game();
        fw->InitFullScreen(0, 0, -1);
        auto t = fw->CreateTexture(c.w, c.h, 0, nullptr);
        EXPECT_EQ(t->Width(), c.ew) << c.w;
        EXPECT_EQ(t->Height(), c.eh) << c.h;
        // The display is 16-bit: the first 16-bit alpha format.
        EXPECT_EQ(t->PixelFormat(), PixelFormatARGB1555());
        EXPECT_EQ(t->Caps().caps2, DDSCAPS2_TEXTUREMANAGE);
    }

    auto fw = Game();
    fw->InitFullScreen(0, 0, -1);
    const TDDPixelFormat argb = PixelFormatARGB8888();
    auto a = fw->CreateTexture(8, 8, 0, &argb);
    auto b = fw->CreateTexture(8, 8, 0, &argb);
    IDirect3DDevice7& device = *fw->Device();
    // Creating textures may have bound some already, so the checks count from here.
    const uint32_t calls = device.SetTextureCalls();
    fw->SetTexture(a, 0);
    fw->SetTexture(a, 0);
    // Of these three calls only the first reaches the device: the second repeats the cached
    // texture, and stage 9 is beyond the eight stages of Direct3D 7.
    fw->SetTexture(b, 9);
    EXPECT_EQ(device.SetTextureCalls(), calls + 1);
    // The cache holds the texture: a released texture cannot be mistaken
    // for a new one made at the same address.
    std::weak_ptr<IDirectDrawSurface7> watch = a;
    a.reset();
    EXPECT_FALSE(watch.expired());
    // Replacing the texture at stage 0 must release the last reference to the old one, in the
    // cache and in the device alike, or the weak pointer would not expire.
    fw->SetTexture(b, 0);
    EXPECT_EQ(device.SetTextureCalls(), calls + 2);
    EXPECT_TRUE(watch.expired());
    DDSurfacePtr bound;
    device.GetTexture(0, bound);
    EXPECT_EQ(bound, b);
    // A new device starts with an empty cache.
    fw->ResetFullScreen(-1);
    EXPECT_EQ(fw->StageTexture(0), nullptr);
    // The reference taken earlier belongs to the former device, so the new one is fetched again.
    // Its own counter began at 0, and the empty cache lets this call through although b was bound
    // before.
    fw->SetTexture(b, 0);
    EXPECT_EQ(fw->Device()->SetTextureCalls(), 1u);
}

TEST_F(D3DFrameTest, PresentShowsTheBackBufferAndRestoreRecoversLostSurfaces) {
    auto fw = Game();
    fw->InitWindowed(-1, -1, RECT{300, 170, 1100, 770});
    TDDBltFx fx;
    fx.fillColor = 0xF81F;
    ASSERT_EQ(fw->ClearBackBuffer(), DD_OK);
    // The right and bottom edges are exclusive: pixel (9, 9) is the last one filled and (10, 10)
    // keeps the cleared value. The frame is stored row by row, so (9, 9) is at 9 * 800 + 9 = 7209.
    RECT r{0, 0, 10, 10};
    fw->BackBuffer()->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL, &fx);
    fw->Present();
    std::vector<uint16_t> frame;
    uint32_t w, h;
    ASSERT_TRUE(presenter->LastFrame(frame, w, h));
    EXPECT_EQ(w, 800u);
    EXPECT_EQ(h, 600u);
    EXPECT_EQ(frame[9 * 800 + 9], 0xF81F);
    EXPECT_EQ(frame[10 * 800 + 10], 0);

    ASSERT_TRUE(fw->LockBackBuffer());
    // Locking again while locked succeeds without nesting: the single unlock below is enough for
    // the device context to be granted, which is refused while the lock is held.
    EXPECT_TRUE(fw->LockBackBuffer());
    EXPECT_FALSE(fw->GetBackBufferDC());
    EXPECT_EQ(fw->UnlockBackBuffer(), DD_OK);
    ASSERT_TRUE(fw->GetBackBufferDC());
    fw->ReleaseBackBufferDC();
    EXPECT_FALSE(fw->DCHeld());

    EXPECT_FALSE(fw->IsLost());
    fw->DirectDraw()->SimulateSurfaceLoss();
    EXPECT_TRUE(fw->IsLost());
    EXPECT_FALSE(fw->LockBackBuffer());
    // Lost surfaces alone leave this at 0, meaning they can be restored now. 1 means the display
    // is taken for the moment, and 2 that the mode has changed; restoring fails in both cases.
    EXPECT_EQ(fw->TestCooperativeLevel(), 0);
    EXPECT_TRUE(fw->RestoreSurfaces());
    EXPECT_FALSE(fw->IsLost());
    ASSERT_EQ(fw->ClearBackBuffer(), DD_OK);

    // Another program holds the screen; then the mode changed under us and
    // only a new start helps.
    fw->DirectDraw()->SimulateDisplayTaken(true);
    EXPECT_EQ(fw->TestCooperativeLevel(), 1);
    EXPECT_FALSE(fw->RestoreSurfaces());
    fw->DirectDraw()->SimulateDisplayTaken(false);
    fw->DirectDraw()->SimulateModeChange();
    EXPECT_EQ(fw->TestCooperativeLevel(), 2);
    EXPECT_FALSE(fw->RestoreSurfaces());
    fw->ResetWindowed(RECT{0, 0, 640, 480});
    EXPECT_EQ(fw->TestCooperativeLevel(), 2);  // the same display object
    fw->InitWindowed(-1, -1, RECT{0, 0, 640, 480});
    EXPECT_EQ(fw->TestCooperativeLevel(), 0);
    EXPECT_FALSE(fw->IsLost());

    // Full screen flips.
    const uint32_t before = presenter->FrameCount();
    fw->InitFullScreen(-1, -1, -1);
    fw->Present();
    EXPECT_EQ(presenter->FrameCount(), before + 1);
    ASSERT_TRUE(presenter->LastFrame(frame, w, h));
    EXPECT_EQ(w, 800u);
}

}  // namespace
