// The credits window over the menu's data set with "credits.txt" variants
// written as loose files: what is read and refused, the scroll and the
// pictures it picks, frames against a reference drawn from the fixture's
// fonts, Esc and a click inside the running modal loop with the credits
// music on the test sound back end, and the main menu's Credits button.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/DSFrame/DSFramework.h"
#include "platform/System.h"
#include "platform/window/Window.h"
#include "tests/engine/DSFrame/SoundFixture.h"
#include "tests/ui/frontend/MenuFixture.h"
#include "tools/kit/FontWriter.h"
#include "ui/frontend/Credits.h"
#include "world/Sounds.h"

namespace {

using namespace menutest;
using Main::TCreditsWindow;

// ExtendDataSet puts this id in the "10 0 11" line of "sound.txt" and in "music.bnk"; both must
// carry it for Tune() to report it.
constexpr int32_t kCreditsTune = 11;
constexpr int32_t kSecondPicture = 215;  // the list panel, 540 x 380
constexpr uint16_t kInk = 0;             // both fonts' glyph bodies

// The glyphs of the two credits fonts: every printable byte `width` wide,
// with a body pixel at x = first + y % period on rows top to bottom.
struct TGlyph {
    int16_t width, height;
    int first, period, top, bottom;
    // The body slants with the row and jumps back after each period, so a shifted or mirrored
    // glyph shows up. In kFirstGlyph row 4 has x = 1 + 4 % 5 = 5, while row 5 is back at x = 1.
    bool Body(int x, int y) const { return y >= top && y <= bottom && x == first + y % period; }
};
constexpr TGlyph kFirstGlyph{7, 10, 1, 5, 2, 8};  // the data set's "font.fnt"
constexpr TGlyph kSecondGlyph{9, 12, 2, 6, 1, 10};

// Sets its pixels with the same Body() test that the reference in FramesMatchTheReference uses, so
// glyph and expectation change together. The body reaches x = 2 + 5 = 7 at most, inside the width
// of 9.
fixture::TBytes SecondFont() {
    kit::FontImage font;
    font.Reset(16, 10, kSecondGlyph.height, 0xF81F);
    for (int c = 32; c < 128; ++c) {
        font.widths[size_t(c)] = kSecondGlyph.width;
        for (int y = 0; y < kSecondGlyph.height; ++y)
            for (int x = 0; x < 10; ++x)
                if (kSecondGlyph.Body(x, y)) font.SetPixel(static_cast<unsigned char>(c), x, y, 0);
    }
    TMemoryStream stream;
    kit::WriteFont(stream, font, 0);
    return stream.Bytes();
}

struct Credits : MenuFixture {
    void ExtendDataSet(fixture::TDataSet& set) override {
        // The base fills the set first, so the entries assigned below replace those of the same
        // name.
        MenuFixture::ExtendDataSet(set);
        std::vector<Data2::TFontDescription> fonts;
        // Only id 29 names the second font; the other ids share "font.fnt". A credits line drawn
        // with the wrong font therefore differs in both glyph shape and spacing.
        for (int32_t id : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 22, 23, 24, 25, 27, 28, 29, 30}) {
            Data2::TFontDescription d{};
            std::strcpy(d.FileName, id == 29 ? "credits2.fnt" : "font.fnt");
            d.ID = id;
            fonts.push_back(d);
        }
        TMemoryStream stream;
        kit::WriteFontDescriptions(stream, fonts);
        set["globals"]["fonts.txt"] = stream.Bytes();
        set["graphics"]["credits2.fnt"] = SecondFont();
        set["globals"]["sound.txt"] = fixture::Text(fixture::Numbers(19, {{0, 1}, {2, 2}, {4, 3}, {6, kHoverSampleId}}) +
                                                   "1 80  0 0  3 50  0 0\r\n10 0 " + std::to_string(kCreditsTune) + "\r\n");
        set["sounds"]["music.bnk"] =
            kit::WriteAudioBank({{10, 1, kit::WriteAudx(kit::MakeTone(440.0, 4410, 44100, 2, 3000), false)},
                                 {kCreditsTune, 1, kit::WriteAudx(kit::MakeTone(660.0, 4410, 44100, 2, 3000), false)}});
    }
    void TearDown() override {
        // The sound framework belongs to this fixture, so the global pointer is cleared before the
        // fixture's members are destroyed.
        DSFrame::DSFramework = nullptr;
        platform::SetIdleHook(nullptr);
        // Only tests that called StartLoop have a window to destroy; the others skip this.
        if (app.Window) app.DestroyWindow();
        platform::ResetInputState();
        platform::UseRealClock();
        MenuFixture::TearDown();
    }
    // "credits.txt" as a loose file of the globals folder, its last line ended.
    void WriteCredits(const std::string& text) {
        ForceDirectories(folder + "globals");
        kit::WriteEncipheredFile(folder + "globals/credits.txt", fixture::Text(text + "\n"));
    }
    // The file has to be written first because the constructor reads it. Each call overwrites the
    // file, so one test can build several windows with different texts.
    std::unique_ptr<TCreditsWindow> Make(const std::string& text) {
        WriteCredits(text);
        return std::make_unique<TCreditsWindow>(Main::WindowSystem);
    }
    // Returns the message of the exception raised while building the window, or an empty string
    // when none was raised; a window that does get built is dropped at once.
    std::string Error(const std::string& text) {
        try {
            Make(text);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    // Updates and frames until the scroll reaches the value (or the window closed).
    void ScrollTo(TCreditsWindow& window, int32_t scroll) {
        // Gives up silently after 20000 frames or when the window closes, so callers check
        // Scroll() themselves. It only moves forward, and a value already reached draws no frame
        // at all.
        for (int i = 0; i < 20000 && window.IsVisible() && window.Scroll() < scroll; ++i) Frame();
    }
    // The program's loop, headless, on a clock moving 10 ms whenever it
    // idles; each update calls eachUpdate first (at most 20000 updates).
    void StartLoop(std::function<void(int32_t update)> eachUpdate) {
        // The headless back end, the clean input state and the fake clock must be in place before
        // the application creates its window and takes its first time reading.
        platform::UseHeadlessWindows();
        platform::ResetInputState();
        platform::UseFakeClock(100000);
        platform::SetIdleHook([] { platform::AdvanceFakeClock(10); });
        // The callback stays with the application after StartLoop returns. Whatever eachUpdate
        // captures by reference must therefore outlive the loop that is run later.
        app.Initialize(nullptr, "Ostrakand", "OSKCreditsTest", 0xA0, 100, nullptr,
                       [this, eachUpdate = std::move(eachUpdate)] {
                           ++loopUpdates;
                           // Runs before UpdateFrame, so the hook sees the state the previous
                           // update left behind.
                           eachUpdate(loopUpdates);
                           if (loopUpdates > 20000) app.Quit();
                           Main::UpdateFrame();
                       },
                       nullptr, nullptr, nullptr, nullptr, nullptr, Main::HandleKeyMessage);
        app.StartFullScreen(-1, 0, 0, 800, 600);
        // A failed assertion here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(app.Active);
    }
    void PostClick(int x, int y) {
        // The low 16 bits hold x and the high 16 bits y: (400, 300) gives 0x012C0190. Both must be
        // between 0 and 65535, or they spill into each other.
        const LPARAM at = LPARAM(uint32_t(x) | uint32_t(y) << 16);
        // The messages are posted, not sent, so the running loop takes them from its queue in this
        // order, with the mouse already in place when the button goes down.
        PostMessageA(app.Window, WM_MOUSEMOVE, 0, at);
        PostMessageA(app.Window, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageA(app.Window, WM_LBUTTONUP, 0, at);
    }
    void PostKey(int vk) {
        PostMessageA(app.Window, WM_KEYDOWN, WPARAM(vk), 1);
        // The top two bits mark a key that was down and is now being released; the low 1 is the
        // repeat count.
        PostMessageA(app.Window, WM_KEYUP, WPARAM(vk), LPARAM(0xC0000001u));
    }
    const DSFrame::TSoundTrack& Music() { return sound.framework->Track(GameData::kMusicTrack); }
    // A request not yet carried out wins over the current sound, since SoundId may still name the
    // earlier tune.
    int32_t Tune() { return Music().RequestPending ? Music().RequestId : Music().SoundId; }

    // Counts over the whole test, so the limit of 20000 is shared by successive runs of the loop.
    int32_t loopUpdates = 0;
    soundtest::Sound sound;
};

// Lines of a text of n numbered lines after the pictures.
std::string NumberedLines(int n, const std::string& end = "<end>") {
    // With n = 2 and the default end the result is "L0", "L1" and "<end>", each on its own line.
    std::string text;
    for (int i = 0; i < n; ++i) text += "L" + std::to_string(i) + "\n";
    return text + end + "\n";
}

TEST_F(Credits, ReadingKeepsWhatTheFileSaysWithinItsLimits) {
    const std::string longLine(200, 'x');
    struct TCase {
        const char* what;
        std::string text;
        std::vector<std::string> lines;  // empty: checked by count
        int32_t count;
        std::vector<int32_t> pictures;
    };
    // A text starts with the number of pictures and that many sprite ids, then one token per line
    // until the end mark. In the first case 2 takes 200 and 215, quotes keep "a line" together,
    // and <END> stops the reading in capitals too, so "after" is dropped.
    const TCase cases[] = {
        {"lines and an empty line", "2 200 215\n\"<2>The Title\" - \"a line\" <END> after", {"<2>The Title", "-", "a line"}, 3,
         {200, kSecondPicture}},
        {"no pictures, no lines", "0 <end>", {}, 0, {}},
        {"a line cut to 127 characters", "1 0 " + longLine + " <end>", {std::string(127, 'x')}, 1, {0}},
        // The 1025th token is never read: an open quote there is no error.
        {"1024 lines fill the table", "1 200\n" + NumberedLines(1024, "\"never closed"), {}, 1024, {200}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<TCreditsWindow> w = Make(c.text);
        ASSERT_EQ(w->Lines().Count(), c.count);
        for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(w->Lines()[int32_t(i)].Text, c.lines[i]);
        if (c.count == 1024) {
            EXPECT_STREQ(w->Lines()[1023].Text, "L1023");
        }
        ASSERT_EQ(w->Backgrounds().Count(), int32_t(c.pictures.size()));
        for (size_t i = 0; i < c.pictures.size(); ++i) {
            EXPECT_EQ(w->Backgrounds()[int32_t(i)].SpriteID, c.pictures[i]);
            // Id 0 keeps its place in the table but has no sprite.
            EXPECT_EQ(w->Backgrounds()[int32_t(i)].Sprite != nullptr, c.pictures[i] != 0);
        }
        EXPECT_EQ(w->CurrentBackground(), c.pictures.empty() ? nullptr : w->Backgrounds()[0].Sprite);
    }
}

TEST_F(Credits, BadFilesRaiseFromTheConstructor) {
    // Without an end mark the reader runs past the last token.
    EXPECT_EQ(Error("1 200 \"a line\" \"another\""), "Stream read error");
    EXPECT_EQ(Error("1 999 <end>"), "Sprite with given ID not found (999).");
    // The first token must be the number of pictures.
    EXPECT_EQ(Error("many <end>"), "'many' is not a valid integer value");
    DeleteFile(folder + "globals/credits.txt");
    EXPECT_NE(Error(""), "");
}

TEST_F(Credits, FontMarksPickTheFont) {
    struct TCase {
        const char* line;
        int32_t font;
        const char* text;
    };
    // A mark counts only when complete and at the start of the line: "<1" and "plain <2>" stay
    // ordinary text. "<1>" selects font 0 and "<2>" font 1, and the mark itself is cut off.
    const TCase cases[] = {{"<2>", 1, ""},        {"<1", 0, "<1"},        {"<1>", 0, ""}, {"<1>Names", 0, "Names"},
                           {"<2>Title", 1, "Title"}, {"plain <2>", 0, "plain <2>"}, {"", 0, ""}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.line);
        const TCreditsWindow::TLineStyle style = TCreditsWindow::StyleOf(c.line);
        EXPECT_EQ(style.Font, c.font);
        EXPECT_EQ(style.Text, c.text);
    }
}

TEST_F(Credits, TheScrollPicksThePictureAndAnEmptyTextEndsAt587) {
    std::unique_ptr<TCreditsWindow> w = Make("3 200 215 0 <end>");
    const std::vector<Gfx::TSprite*> sprites = {w->Backgrounds()[0].Sprite, w->Backgrounds()[1].Sprite, nullptr};
    w->Show();
    struct TStep {
        int32_t scroll;
        size_t picture;
        uint16_t corner;
    };
    // Each picture lasts 240 scroll steps: 239 / 240 = 0, 240 / 240 = 1, 480 / 240 = 2. The third
    // has id 0, so nothing is drawn and the corner stays black. The steps must ascend because
    // ScrollTo cannot go back.
    const TStep steps[] = {{1, 0, uint16_t(ColorTo565(kBackdrop))}, {239, 0, uint16_t(ColorTo565(kBackdrop))},
                           {240, 1, uint16_t(ColorTo565(kListPanel))}, {480, 2, 0}};
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.scroll);
        ScrollTo(*w, step.scroll);
        ASSERT_EQ(w->Scroll(), step.scroll);
        EXPECT_EQ(w->CurrentBackground(), sprites[step.picture]);
        EXPECT_EQ(PixelAt(Pixels(), 10, 10), step.corner);
    }
    // 5000 is out of reach on purpose: the window closes itself first, which ends the wait.
    ScrollTo(*w, 5000);
    EXPECT_FALSE(w->IsVisible());
    EXPECT_EQ(w->Scroll(), 587);

    // Three pictures wrap: scroll 720 is the first again (a second window, as
    // the first closed at 587).
    std::unique_ptr<TCreditsWindow> again = Make("2 200 215 \"line\" <end>");
    again->Show();
    // With two pictures, 480 / 240 = 2 wraps round to index 0.
    ScrollTo(*again, 480);
    EXPECT_EQ(again->CurrentBackground(), again->Backgrounds()[0].Sprite);
    ScrollTo(*again, 720);
    EXPECT_EQ(again->CurrentBackground(), again->Backgrounds()[0].Sprite);

    // Without pictures nothing but the lines is drawn.
    std::unique_ptr<TCreditsWindow> bare = Make("0 \"line\" <end>");
    bare->Show();
    ScrollTo(*bare, 300);
    EXPECT_EQ(bare->CurrentBackground(), nullptr);
    EXPECT_EQ(PixelAt(Pixels(), 10, 10), 0);
}

TEST_F(Credits, FramesMatchTheReference) {
    const std::vector<std::string> lines = {"<2>The Title", "-", "Programming", "<1>Mira Vale", "<2>", "Wide glyphs last"};
    std::string text = "1 200\n";
    for (const std::string& line : lines) text += "\"" + line + "\"\n";
    std::unique_ptr<TCreditsWindow> w = Make(text + "<end>\n");
    w->Show();
    for (int32_t scroll : {0, 300}) {
        SCOPED_TRACE(scroll);
        ScrollTo(*w, scroll);
        ASSERT_EQ(w->Scroll(), scroll);
        // ScrollTo(0) returns without a frame, so one is drawn here. The first line then starts at
        // y = 600, below the visible rows, and the reference is the bare backdrop.
        if (scroll == 0) Frame();
        std::vector<uint16_t> reference(800 * 600, uint16_t(ColorTo565(kBackdrop)));
        // At scroll 300 the six lines start at y = 300, 331, 362, 393, 424 and 455.
        int y = 600 - scroll;
        for (const std::string& line : lines) {
            // A "-" line draws nothing but still takes its 31 rows, as does the "<2>" line, whose
            // text is empty.
            if (line != "-") {
                const TCreditsWindow::TLineStyle style = TCreditsWindow::StyleOf(line.c_str());
                const TGlyph& g = style.Font == 1 ? kSecondGlyph : kFirstGlyph;
                // Lines are centred on x = 200, with the half width rounded down: "The Title" has
                // 9 glyphs of 9 pixels, 81 / 2 = 40, so it starts at 160.
                const int left = 200 - int(style.Text.size()) * g.width / 2;
                for (size_t k = 0; k < style.Text.size(); ++k)
                    for (int gy = 0; gy < g.height; ++gy)
                        for (int gx = 0; gx < g.width; ++gx) {
                            const int x = left + int(k) * g.width + gx, py = y + gy;
                            // Text shows only on rows 38 to 566; glyph rows outside are cut off
                            // one by one.
                            if (g.Body(gx, gy) && py >= 38 && py < 567) reference[size_t(py) * 800 + size_t(x)] = kInk;
                        }
            }
            y += 31;
        }
        const std::vector<uint16_t> frame = Pixels();
        int wrong = 0;
        // Counting the differing pixels gives one failure per frame instead of one per pixel.
        for (size_t i = 0; i < frame.size(); ++i) wrong += frame[i] != reference[i];
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(Credits, EscAndAClickEndTheRunningCreditsWithTheirMusic) {
    DSFrame::DSFramework = sound.framework.get();
    GameData::GameSettings.MusicVolume = 70;
    std::unique_ptr<TCreditsWindow> w = Make("1 200 \"line\" <end>");
    struct TRun {
        int32_t firstScroll = -1, lastScroll = -1, tune = -1;
        bool cursorForced = false;
    };
    TRun runs[2];
    int run = 0, updates = 0;
    StartLoop([&](int32_t) {
        // Updates made while the credits are closed must not be recorded or counted.
        if (!w->IsVisible()) return;
        TRun& r = runs[run];
        sound.Play(soundtest::kChunk / 10);
        if (r.firstScroll < 0) r.firstScroll = w->Scroll();
        r.lastScroll = w->Scroll();
        r.tune = Tune();
        r.cursorForced = Main::WindowSystem->ForcedCursor == Data2::MainData->Sprites[0];
        // 700 updates of 10 ms are 7 seconds, and at one scroll step per 50 ms that is 140, hence
        // the bounds 139 and 141 below.
        if (++updates == 700) {
            if (run == 0) PostKey(VK_ESCAPE);
            else PostClick(400, 300);
        }
    });
    // The loop uses the outer variable, which the hook captured by reference, to choose the record
    // and the way of closing: Esc in run 0, a click in run 1.
    for (run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        updates = 0;
        // Returns only once the credits have closed, so the checks below see the final state.
        w->Run();
        EXPECT_FALSE(w->IsVisible());
        EXPECT_EQ(Main::WindowSystem->ForcedCursor, nullptr);
        // The music fades out (or, not started yet, does not start).
        const bool fading = (Music().Flags & DSFrame::stfFading) && Music().FadeTarget == DSFrame::kFadeSilence;
        EXPECT_TRUE(fading || !sound.framework->IsPlaying(GameData::kMusicTrack));
        const TRun& r = runs[run];
        EXPECT_LE(r.firstScroll, 1);  // a second run starts again at 0
        EXPECT_GE(r.lastScroll, 139);
        EXPECT_LE(r.lastScroll, 141);
        EXPECT_EQ(r.tune, kCreditsTune);
        EXPECT_TRUE(r.cursorForced);
        // Closing the credits ends only their own loop, not the program.
        EXPECT_FALSE(app.Quitting);
    }
}

TEST_F(Credits, TheMenusButtonRunsThemAndComesBackToTheMainPage) {
    WriteCredits("1 200 \"line\" <end>");
    menu().Show(0);
    // Compared again after the credits, to show that their window has left the window system.
    const int32_t windows = Main::WindowSystem->WindowCount();
    bool creditsSeen = false;
    StartLoop([&](int32_t) {
        for (int32_t i = 0; i < Main::WindowSystem->WindowCount(); ++i)
            if (auto* credits = dynamic_cast<TCreditsWindow*>(Main::WindowSystem->WindowAtIndex(i));
                credits && credits->IsVisible() && !creditsSeen) {
                // The flag makes sure that Esc is posted once, so no second key press reaches the
                // menu when it returns.
                creditsSeen = true;
                EXPECT_FALSE(menu().IsVisible());
                PostKey(VK_ESCAPE);
            }
    });
    // The click runs the credits to their end before it returns, so the results can be checked
    // straight away.
    Click(menu().MainButtons[Main::mbCredits]);
    EXPECT_TRUE(creditsSeen);
    EXPECT_TRUE(menu().IsVisible());
    EXPECT_EQ(menu().Page(), Main::mpMain);
    EXPECT_EQ(Main::WindowSystem->WindowCount(), windows);

    // Without the file the main page shows again, then the error.
    DeleteFile(folder + "globals/credits.txt");
    // Hidden first, so that finding the menu visible below proves that ShowCredits brought it back
    // despite the exception.
    menu().HideMenu();
    std::string message;
    try {
        menu().ShowCredits();
    } catch (const std::exception& e) {
        message = e.what();
    }
    EXPECT_NE(message, "");
    EXPECT_TRUE(menu().IsVisible());
    EXPECT_EQ(menu().Page(), Main::mpMain);
    // A won campaign goes on to the main menu without them.
    Main::TGame unchanged;
    // "credits.txt" is still deleted here, so reading it would raise as it did in ShowCredits.
    EXPECT_NO_THROW(unchanged.RunCredits());
}

}  // namespace
