// The whole program without a display: start-up on a small data set to the
// main menu, frames of the main page, quitting through its Exit button and
// the shut-down; and a failure injected into each start-up step in turn,
// which must end in a message box naming the file it was reading, an orderly
// shut-down of what exists and exit code 1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Startup.h"
#include "engine/Base/Base.h"
#include "engine/D3DFrame/D3DFrame.h"
#include "engine/DPFrame/Random.h"
#include "engine/DSFrame/DSFramework.h"
#include "engine/DXApp/DXApp.h"
#include "engine/Gfx/Sprite.h"
#include "engine/Data2/Data2.h"
#include "platform/Bitmap.h"
#include "platform/Files.h"
#include "platform/Streams.h"
#include "platform/System.h"
#include "platform/display/Present.h"
#include "platform/window/CloseSignals.h"
#include "platform/window/Window.h"
#include "tests/app/DataFixture.h"
#include "ui/frontend/FrontEnd.h"
#include "ui/game/DisplayLink.h"
#include "ui/game/Game.h"
#include "ui/game/Sound.h"

namespace {

uint16_t To565(uint32_t rgb) {
    return uint16_t(((rgb >> 8) & 0xF800) | ((rgb >> 5) & 0x07E0) | ((rgb >> 3) & 0x001F));
}

LPARAM Point(int x, int y) { return static_cast<LPARAM>((uint32_t(y) << 16) | uint32_t(x)); }

// One run of the program on a data set.
class StartupTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        platform::UseHeadlessWindows();
        platform::ResetInputState();
        platform::ResetCloseRequest();
        platform::UseFakeClock(50000);
        platform::SetMessageBoxHook([this](const AnsiString& text, const AnsiString& caption, UINT) {
            boxes.push_back(caption + ": " + text);
            return 1;
        });
        ShutDownStepHook = [this](const char* step) { steps.push_back(step); };
        folder_ = fixture::MakeTempFolder();
        savedProgramDirectory_ = Base::ProgramDirectory;
        Base::ProgramDirectory = folder_;
        savedApp_ = DXApp::Application;
        app_ = std::make_unique<DXApp::TDXApplication>();
        DXApp::Application = app_.get();
    }
    void TearDown() override {
        platform::SetIdleHook(nullptr);
        app_.reset();
        DXApp::Application = savedApp_;
        Base::ProgramDirectory = savedProgramDirectory_;
        ShutDownStepHook = nullptr;
        platform::SetMessageBoxHook(nullptr);
        platform::ResetInputState();
        platform::ResetCloseRequest();
        platform::UseRealClock();
        fixture::RemoveFolder(folder_);
    }
    int Run(const fixture::TDataSet& set, std::function<void()> idle) {
        fixture::WriteDataSet(folder_, set);
        platform::SetIdleHook([idle] {
            platform::AdvanceFakeClock(10);
            if (idle) idle();
        });
        return RunApplication(nullptr, 1);
    }
    static void ExpectNothingLeft() {
        EXPECT_EQ(Main::Game, nullptr);
        EXPECT_EQ(Main::WindowSystem, nullptr);
        EXPECT_EQ(Main::MainMenu, nullptr);
        EXPECT_EQ(Main::LoadingScreen, nullptr);
        EXPECT_EQ(Main::VideoWindow, nullptr);
        EXPECT_EQ(Data2::GlobalData, nullptr);
        EXPECT_EQ(Data2::MainData, nullptr);
        EXPECT_EQ(Data2::GlobalsArchive, nullptr);
        EXPECT_EQ(Data2::SoundsArchive, nullptr);
        EXPECT_EQ(D3DFrame::D3DFramework, nullptr);
        EXPECT_EQ(Main::DisplayLink, nullptr);
        EXPECT_EQ(DSFrame::DSFramework, nullptr);
        EXPECT_EQ(DXApp::Application->Window, nullptr);
    }
    static std::shared_ptr<THeadlessPresenter> Presenter() {
        return std::dynamic_pointer_cast<THeadlessPresenter>(CurrentPresenter());
    }

    std::vector<std::string> boxes;
    // The shut-down of a quit while the loading job runs, less the sound
    // steps: mostly the window goes inside the loading screen's loop; when the
    // job ended in the same pass, the start-up completes first and the game
    // goes too.
    void ExpectShutDownFromLoading() {
        std::vector<std::string> seen;
        for (const std::string& step : steps)
            if (step != "sound stop" && step != "sound") seen.push_back(step);
        std::vector<std::string> expected = {"window system", "global data", "main data", "archives", "display",
                                             "pause"};
        if (!seen.empty() && seen.front() == "game") expected.insert(expected.begin(), "game");
        EXPECT_EQ(seen, expected);
        ExpectNothingLeft();
    }
    std::vector<std::string> steps;
    AnsiString folder_;
    AnsiString savedProgramDirectory_;
    DXApp::TDXApplication* savedApp_ = nullptr;
    std::unique_ptr<DXApp::TDXApplication> app_;
};

// What one run from the start to the quit button saw.
struct TMenuRun {
    int exitCode = -1;
    bool loadingSeen = false;
    // The intro video playing, and shown before the loading picture.
    bool introSeen = false, introFirst = false;
    bool clicked = false;
    // At the main menu's first frame: the random states, and what of the
    // game-wide data is resident (sprites of list A and the spell icon, fonts
    // 3 and 4 in held slots 2 and 3).
    DPFrame::TRandomState randomStates[3];
    int residentSpritesA = -1;
    bool spellIconResident = false;
    bool fontsResident[Data2::kHeldFontCount] = {};
    std::vector<uint16_t> loadingFrame;
    std::vector<uint16_t> menuFrame;
    // The music track's tune and volume (those of its pending start, if
    // any) at the menu's first frame; -1 without a sound device.
    int32_t musicTune = -1, musicVolume = -1;
};

// Saves a frame of 5-6-5 pixels as a bitmap when OST_STARTUP_SHOTS names a folder.
void SaveShot(const std::vector<uint16_t>& frame, const char* name) {
    const char* folder = std::getenv("OST_STARTUP_SHOTS");
    if (!folder || frame.size() != 800u * 600u) return;
    TBitmap bitmap(800, 600, pf16bit);
    for (int y = 0; y < 600; ++y) std::memcpy(bitmap.ScanLine(y), &frame[size_t(y) * 800], 1600);
    bitmap.SaveToFile(AnsiString(folder) + "/" + name);
}

class StartupRunTest : public StartupTest {
protected:
    // Runs the program until the main menu has had 200 updates and a frame
    // was presented since it showed (an unchanged frame is not presented
    // again), then clicks its quit button.
    TMenuRun RunToMenu(const fixture::TDataSet* set) {
        DXApp::TDXApplication& app = *app_;
        TMenuRun run;
        bool menuSeen = false;
        uint32_t menuFirstFrame = 0;
        int32_t menuFirstUpdate = 0;
        auto idle = [&] {
            auto presenter = Presenter();
            if (!presenter) return;
            if (Main::VideoWindow && Main::VideoWindow->Playing() && !run.introSeen) {
                run.introSeen = true;
                run.introFirst = !run.loadingSeen;
            }
            if (Main::LoadingScreen && Main::LoadingScreen->Running()) {
                run.loadingSeen = true;
                EXPECT_EQ(app.UpdatesPerSecond, 10);
                uint32_t w = 0, h = 0;
                if (run.loadingFrame.empty() || run.loadingFrame[300 * 800 + 400] == 0)
                    presenter->LastFrame(run.loadingFrame, w, h);
                return;
            }
            if (!Main::MainMenu || !Main::MainMenu->IsVisible() || run.clicked) return;
            if (!menuSeen) {
                menuSeen = true;
                menuFirstFrame = presenter->FrameCount();
                menuFirstUpdate = app.UpdateCount;
                RecordStart(run);
                return;
            }
            if (presenter->FrameCount() == menuFirstFrame || app.UpdateCount - menuFirstUpdate < 200) return;
            uint32_t w = 0, h = 0;
            ASSERT_TRUE(presenter->LastFrame(run.menuFrame, w, h));
            ASSERT_EQ(w * h, 800u * 600u);
            const RECT button = Main::MainMenu->MainButtons[Main::mbExit]->GetScreenRect();
            const int x = (button.left + button.right) / 2, y = (button.top + button.bottom) / 2;
            PostMessageA(app.Window, WM_MOUSEMOVE, 0, Point(x, y));
            PostMessageA(app.Window, WM_LBUTTONDOWN, MK_LBUTTON, Point(x, y));
            PostMessageA(app.Window, WM_LBUTTONUP, 0, Point(x, y));
            run.clicked = true;
        };
        if (set) {
            run.exitCode = Run(*set, idle);
        } else {
            platform::SetIdleHook([idle] {
                platform::AdvanceFakeClock(10);
                idle();
            });
            run.exitCode = RunApplication(nullptr, 1);
        }
        return run;
    }
    static void RecordStart(TMenuRun& run) {
        run.randomStates[0] = DPFrame::GameRandomState;
        run.randomStates[1] = DPFrame::AIRandomState;
        run.randomStates[2] = DPFrame::SavedRandomState;
        const Data2::TGlobalData& data = *Data2::GlobalData;
        run.residentSpritesA = 0;
        for (int32_t i = 0; i < data.SpriteListA.EntryCount(); ++i) {
            const Gfx::TSprite* sprite = data.SpriteListA.Entry(i).Sprite;
            run.residentSpritesA += sprite && sprite->HasSurfaces();
        }
        const Gfx::TSprite* icon = data.SpriteListD.FindLoaded(fixture::kSpellIconId);
        run.spellIconResident = icon && icon->HasSurfaces();
        for (int slot = 0; slot < Data2::kHeldFontCount; ++slot)
            run.fontsResident[slot] = data.HeldFonts[slot] && data.HeldFonts[slot]->IsResident();
        if (DSFrame::DSFramework) {
            TCriticalSectionLock hold(DSFrame::DSFramework->Lock());
            const DSFrame::TSoundTrack& music = DSFrame::DSFramework->Track(0);
            run.musicTune = music.RequestPending ? music.RequestId : music.SoundId;
            run.musicVolume = music.RequestPending ? music.RequestVolume : music.Volume;
        }
    }
    // The shut-down ran once, every step in order (the sound steps only with
    // a sound device), and left nothing behind.
    void ExpectOrderlyShutDown() {
        std::vector<std::string> expected = {"sound stop", "game", "window system", "global data", "main data",
                                             "archives", "display", "sound", "pause"};
        if (steps.empty() || steps.front() != "sound stop") {
            expected.erase(expected.begin());
            expected.erase(expected.begin() + 6);
        }
        EXPECT_EQ(steps, expected);
        ExpectNothingLeft();
    }
};

TEST_F(StartupRunTest, StartsToTheMainMenuAndQuitsThroughItsButton) {
    const fixture::TDataSet set = fixture::MakeDataSet();
    for (DPFrame::TRandomState* state : {&DPFrame::GameRandomState, &DPFrame::AIRandomState, &DPFrame::SavedRandomState})
        *state = {0x12345678u, 0x9ABCDEF0u};
    const TMenuRun run = RunToMenu(&set);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    // The program's start seeded the three random states: each is 1.
    for (const DPFrame::TRandomState& state : run.randomStates) {
        EXPECT_EQ(state.Low, 1u);
        EXPECT_EQ(state.High, 0u);
    }
    // The game-wide data made list A's sprites (all four of them), the spell
    // icon and fonts 3 and 4 resident; the other held fonts stay in memory.
    EXPECT_EQ(run.residentSpritesA, 4);
    EXPECT_TRUE(run.spellIconResident);
    for (int slot = 0; slot < Data2::kHeldFontCount; ++slot)
        EXPECT_EQ(run.fontsResident[slot], slot == 2 || slot == 3) << slot;
    EXPECT_TRUE(run.loadingSeen);
    ASSERT_EQ(run.loadingFrame.size(), 800u * 600u);
    EXPECT_EQ(run.loadingFrame[100 * 800 + 100], To565(0x3060C0));  // the loading picture, at the origin
    EXPECT_NE(run.loadingFrame[300 * 800 + 400], To565(0x3060C0));
    ASSERT_TRUE(run.clicked) << "the main menu never showed";
    // The main page: the menu's backdrop, the version line in grey, and the
    // cursor at the mouse (still at 0, 0).
    const std::vector<uint16_t>& frame = run.menuFrame;
    EXPECT_EQ(frame[50 * 800 + 100], To565(0x102040));
    EXPECT_EQ(frame[10 * 800 + 2], To565(0xFFFF00));
    int versionPixels = 0;
    for (int y = 530; y < 560; ++y)
        for (int x = 30; x < 400; ++x) versionPixels += frame[size_t(y) * 800 + size_t(x)] == To565(0xA0A0A0);
    EXPECT_GT(versionPixels, 20);
    ExpectOrderlyShutDown();
}

// The settings file is read before the main menu shows: its music plays at
// the music volume.
TEST_F(StartupRunTest, TheTitleMusicPlaysAtTheMusicVolumeOfTheSettings) {
    const fixture::TDataSet set = fixture::MakeDataSet();
    {
        TMemoryStream ini;
        const std::string text = "[Settings]\r\nMusicVolume=40\r\n";
        ini.WriteBuffer(text.data(), int64_t(text.size()));
        ini.SaveToFile(folder_ + "osk.ini");
    }
    const TMenuRun run = RunToMenu(&set);
    EXPECT_EQ(run.exitCode, 0);
    if (run.musicVolume < 0) GTEST_SKIP() << "no sound device";
    EXPECT_EQ(run.musicTune, 10);
    EXPECT_EQ(run.musicVolume, 40);
    ExpectOrderlyShutDown();
}

// The same on the sample data set beside the built program.
TEST_F(StartupRunTest, StartsOnTheSampleData) {
    const AnsiString programDirectory = OST_SAMPLE_PROGRAM_DIR;
    if (!FileExists(programDirectory + "data.ini")) GTEST_SKIP() << "no sample data in " << programDirectory;
    Base::ProgramDirectory = programDirectory;
    const TMenuRun run = RunToMenu(nullptr);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_TRUE(run.loadingSeen);
    EXPECT_TRUE(run.introSeen);
    EXPECT_TRUE(run.introFirst);
    ASSERT_TRUE(run.clicked) << "the main menu never showed";
    SaveShot(run.loadingFrame, "loading.bmp");
    SaveShot(run.menuFrame, "menu.bmp");
    ExpectOrderlyShutDown();
}

TEST_F(StartupTest, AFailingStepShowsItsMessageAndShutsDownWhatExists) {
    using TChange = std::function<void(fixture::TDataSet&)>;
    struct TCase {
        const char* what;
        TChange change;
        std::string message;
        std::vector<std::string> steps;  // without the sound steps
    };
    const std::vector<std::string> upToArchives = {"archives", "display", "pause"};
    const std::vector<std::string> upToMainData = {"main data", "archives", "display", "pause"};
    const std::vector<std::string> upToScreens = {"window system", "main data", "archives", "display", "pause"};
    const TCase cases[] = {
        {"missing archive", [](fixture::TDataSet& s) { s.Archives.erase("scenario"); },
         "Archive 'scenario' not found.", upToArchives},
        {"corrupt start-up sprite list", [](fixture::TDataSet& s) { s["graphics"]["main.gfl"][5] = 'Z'; },
         "graphics.dat: main.gfl: Invalid data.", upToArchives},
        {"bad number file",
         [](fixture::TDataSet& s) { s["globals"]["rules.txt"] = fixture::Text("1 2 three\r\n"); },
         "globals.dat: rules.txt: 'three' is not a valid integer value", upToScreens},
        {"failing job", [](fixture::TDataSet& s) { s["sounds"].erase("narration.bnk"); },
         "sounds.dat: narration.bnk: File not found in archive.", upToScreens},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        steps.clear();
        fixture::TDataSet set = fixture::MakeDataSet();
        c.change(set);
        // A failure, not the 0 of a normal Exit.
        EXPECT_EQ(Run(set, nullptr), 1);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], "Ostrakand: " + c.message);
        std::vector<std::string> seen;
        for (const std::string& step : steps)
            if (step != "sound stop" && step != "sound") seen.push_back(step);
        EXPECT_EQ(seen, c.steps);
        ExpectNothingLeft();
        TearDown();
        SetUp();
    }
}

TEST(DisplayModeFilter, KeepsOnlyTheThreeSixteenBitModes) {
    struct TCase {
        uint32_t width, height, bits;
        bool kept;
    };
    const TCase cases[] = {{640, 480, 16, true},  {800, 600, 16, true},  {1024, 768, 16, true},
                           {800, 600, 32, false}, {800, 600, 15, false}, {1280, 1024, 16, false},
                           {600, 800, 16, false}, {640, 400, 16, false}};
    for (const TCase& c : cases) {
        TDDSurfaceDesc mode;
        mode.width = c.width;
        mode.height = c.height;
        mode.pixelFormat.bitCount = c.bits;
        EXPECT_EQ(IsSupportedDisplayMode(mode), c.kept) << c.width << "x" << c.height << "x" << c.bits;
    }
}

}  // namespace

namespace {

// Quitting while the loading job runs: the shut-down waits for the job before
// it frees what the job reads, frees what the job built, and the start-up
// stops there.
TEST_F(StartupTest, QuittingWhileLoadingWaitsForTheJob) {
    bool quit = false;
    const int exitCode = Run(fixture::MakeDataSet(), [&] {
        if (!quit && Main::LoadingScreen && Main::LoadingScreen->Running()) {
            quit = true;
            DXApp::Application->Quit();
        }
    });
    EXPECT_EQ(exitCode, 0);
    ASSERT_TRUE(quit);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    ExpectShutDownFromLoading();
}

// A close requested from outside (as SIGINT and SIGTERM request it) on the
// main page and while the loading job runs: the program quits as through the
// Exit button, the shut-down runs once in order and the exit code is 0.
TEST_F(StartupRunTest, ACloseRequestQuitsAsTheExitButtonDoes) {
    for (const bool whileLoading : {false, true}) {
        SCOPED_TRACE(whileLoading ? "while loading" : "on the main page");
        boxes.clear();
        steps.clear();
        bool requested = false;
        const int exitCode = Run(fixture::MakeDataSet(), [&] {
            if (requested) return;
            const bool loading = Main::LoadingScreen && Main::LoadingScreen->Running();
            const bool onMenu = Main::MainMenu && Main::MainMenu->IsVisible();
            if (whileLoading ? loading : onMenu && !loading) {
                requested = true;
                platform::RequestClose();
            }
        });
        EXPECT_EQ(exitCode, 0);
        ASSERT_TRUE(requested);
        EXPECT_TRUE(boxes.empty()) << boxes.front();
        if (whileLoading) {
            ExpectShutDownFromLoading();
        } else {
            ExpectOrderlyShutDown();
        }
        TearDown();
        SetUp();
    }
}

}  // namespace
