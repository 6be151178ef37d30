// The book window's timed frames and page clip, the coloured-text markup, and
// the scenario book: its pictures, scrolling, closing and references.
#include <gtest/gtest.h>

#include <string>

#include "engine/Gfx/GfxSetup.h"
#include "tests/ui/game/ThemedFixture.h"
#include "tests/world/MapObjects/WorldFixture.h"
#include "ui/game/Books.h"

namespace {

using namespace themedtest;

using Books = ThemedFixture;

// Opening shows frame 0 for 150 ms and frames 1 and 2 for 50 ms each, then rests on frame 3.
// Closing runs back through frame 2 for 50 ms, frame 1 for 50 ms and frame 0 for 100 ms before the
// window hides. The steps sit on both sides of most changes, such as 149 and 150, so a change one
// millisecond early or late fails.
TEST_F(Books, ABookOpensAndClosesInTimedStepsWithoutASound) {
    // The window is given no size of its own, so the 40 x 30 checked below must come from this
    // sprite. Its four colours stand for frames 0 to 3.
    GlobalSprite(Main::kBookSprite, 40, 30, {0x101010, 0x202020, 0x303030, 0x404040}, 4);
    auto* book = new Main::TBookWindow(ws.get(), 0);
    book->SetPosition(100, 200);
    EXPECT_EQ(book->Width, 40);
    EXPECT_EQ(book->Height, 30);
    // Page areas on the screen for a 40 x 30 book at (100, 200). The right half starts at 100 + 40
    // / 2 = 120 and belongs to frame 2; frames 0 and 1 have no page area, and the whole book
    // counts only when still.
    const RECT empty{0, 0, 0, 0}, right{120, 200, 140, 230}, whole{100, 200, 140, 230};
    struct Step {
        int32_t at;
        bool hide;  // hidden at this time, before the update
        int32_t frame, state;
        bool visible;
        RECT pages;
    } steps[] = {
        {0, false, 0, Main::bsOpening, true, empty},      {149, false, 0, Main::bsOpening, true, empty},
        {150, false, 1, Main::bsOpening, true, empty},    {199, false, 1, Main::bsOpening, true, empty},
        {200, false, 2, Main::bsOpening, true, right},    {249, false, 2, Main::bsOpening, true, right},
        {250, false, 3, Main::bsStill, true, whole},      {1000, true, 2, Main::bsClosing, true, right},
        {1049, false, 2, Main::bsClosing, true, right},   {1050, false, 1, Main::bsClosing, true, empty},
        {1100, false, 0, Main::bsClosing, true, empty},   {1199, false, 0, Main::bsClosing, true, empty},
        {1200, false, 0, Main::bsStill, false, empty},
    };
    app.ElapsedTime = 0;
    book->Show();
    for (const Step& s : steps) {
        // Set before Hide, which runs ahead of the update; otherwise the closing at 1000 would be
        // asked for while the clock still stood at 250.
        app.ElapsedTime = s.at;
        if (s.hide) book->Hide();
        At(s.at);
        EXPECT_EQ(book->Frame, s.frame) << s.at;
        EXPECT_EQ(book->State, s.state) << s.at;
        EXPECT_EQ(book->IsVisible(), s.visible) << s.at;
        RECT pages;
        book->GetPageClipRect(pages);
        EXPECT_TRUE(pages.left == s.pages.left && pages.top == s.pages.top && pages.right == s.pages.right &&
                    pages.bottom == s.pages.bottom)
            << s.at;
    }
    EXPECT_TRUE(events.empty());

    // Hidden while it opens: the closing steps start at frame 2.
    book->FreeWhenClosed = true;
    // The token tells whether the book still exists without touching the pointer, which dangles
    // once the book has freed itself.
    const auto life = book->LifeToken();
    app.ElapsedTime = 2000;
    book->Show();
    // 120 ms after Show is still inside the 150 ms of frame 0.
    At(2120);
    EXPECT_EQ(book->Frame, 0);
    book->Hide();
    // The same time again: the closing begins at frame 2 although the opening had only reached
    // frame 0, so the frame jumps forward first.
    At(2120);
    EXPECT_EQ(book->Frame, 2);
    // Closing takes 50 + 50 + 100 = 200 ms from 2120, so the book must live at 2319 and be gone at
    // 2320.
    At(2319);
    EXPECT_FALSE(life.expired());
    At(2320);
    EXPECT_TRUE(life.expired()) << "a flagged book frees itself once closed";
}

// ---- markup ----------------------------------------------------------------------------------

struct Markup : ThemedFixture {
    // One stretch of text in a single font and colour, with the pen position where it starts.
    // Fonts are kept as indexes so that expected runs can be written as plain tables.
    struct Run {
        int font;  // 0 normal, 1 bold, 2 italic
        uint32_t rgb;
        int32_t x, y;
        std::string text;
        bool operator==(const Run&) const = default;
    };
    // Returns the runs made before any exception and puts its message in error, which stays empty
    // on success. A failing text can thus be checked for both.
    std::vector<Run> Parse(const std::string& text, std::string& error) {
        // The fonts advance by 6, 8 and 7 pixels a character, so a wrong font also shows up as a
        // wrong x in the run after it.
        Gfx::TFont* const fonts[3] = {Font(6, 6, 10), Font(7, 8, 10), Font(8, 7, 10)};
        Gfx::TColorText runs;
        error.clear();
        try {
            Main::ParseColorText(text, runs, 60, fonts[0], fonts[1], fonts[2]);
        } catch (const std::exception& e) {
            error = e.what();
        }
        std::vector<Run> out;
        for (int i = 0; i < runs.Count(); ++i) {
            const Gfx::TColorTextNode& n = *runs[i];
            // A font that is none of the three becomes -1, which matches no expected run.
            const int font = n.Font == fonts[0] ? 0 : n.Font == fonts[1] ? 1 : n.Font == fonts[2] ? 2 : -1;
            EXPECT_EQ(n.Break, Gfx::cbNone);
            out.push_back(Run{font, n.Color, n.X, n.Y, n.Text});
        }
        return out;
    }
};

TEST_F(Markup, TagsPickFontAndColourAndBadColourTagsRaise) {
    // Runs carry colours converted to 16 bits, so the expected values go through the same
    // conversion.
    const uint32_t red = ColorTo565(0xFF0000), teal = ColorTo565(0x008080);
    const std::string tooFew = "ColorText error: too few parameters in RGB(,,)!";
    const std::string noClose = "ColorText error: '>' not found!";
    // A text that starts with a tag still yields an empty first run in the normal font. In the
    // second case "x" is bold and 8 wide, so "Red" starts at 8, and its three bold letters put
    // "word" at 8 + 24 = 32. A bad RGB tag raises but keeps the run before it, while an unfinished
    // unknown tag just ends the text.
    struct Case {
        const char* name;
        std::string text;
        std::vector<Run> runs;
        std::string error;
    } cases[] = {
        {"no tag", "Hello", {{0, 0, 0, 0, "Hello"}}, ""},
        {"colour, a word, normal, a word",
         "<B>x<RGB(255,0,0)>Red<N>word",
         {{0, 0, 0, 0, ""}, {1, 0, 0, 0, "x"}, {1, red, 8, 0, "Red"}, {0, red, 32, 0, "word"}},
         ""},
        {"italic keeps the colour", "<RGB(0,128,128)>a<I>b", {{0, 0, 0, 0, ""}, {0, teal, 0, 0, "a"}, {2, teal, 6, 0, "b"}},
         ""},
        {"two numbers", "a<RGB(1,2)>b", {{0, 0, 0, 0, "a"}}, tooFew},
        {"too few parameters", "a<RGB(>b", {{0, 0, 0, 0, "a"}}, tooFew},
        {"no closing bracket", "a<RGB(1,2,3", {{0, 0, 0, 0, "a"}}, noClose},
        {"a number that is no integer", "a<RGB(x,0,0)>b", {{0, 0, 0, 0, "a"}}, "'x' is not a valid integer value"},
        {"unknown tag dropped", "a<x>b", {{0, 0, 0, 0, "a"}, {0, 0, 6, 0, "b"}}, ""},
        {"'<' ends the text", "a<", {{0, 0, 0, 0, "a"}}, ""},
        {"'<x' ends the text", "a<x", {{0, 0, 0, 0, "a"}}, ""},
        {"a break moves the pen", "ab\ncd<B>e", {{0, 0, 0, 0, "ab\ncd"}, {1, 0, 12, 10, "e"}}, ""},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(Parse(c.text, error), c.runs) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

// ---- scenario book ---------------------------------------------------------------------------

struct ScenarioBook : ThemedFixture {
    void SetUp() override {
        ThemedFixture::SetUp();
        // The book finds its pictures through these numbers, so each must name a record in the
        // list opened below. Only 502, the lower picture, has alpha.
        data->InterfaceNumbers[Main::kBookBackgroundNumber] = 501;
        data->InterfaceNumbers[Main::kBookLowerPictureNumber] = 502;
        data->InterfaceNumbers[Main::kBookUpperPictureNumber] = 503;
        worldtest::OpenList(data->SpriteListB, {Record(501, 0x204060, 0), Record(502, 0x806020, 0xFF),
                                                Record(503, 0x208020, 0)});
        Font(6, 6, 10);
        Font(7, 8, 15);
        Font(8, 7, 10);
    }
    static std::vector<uint8_t> Record(uint32_t id, uint32_t colour, uint8_t alphaMode) {
        kit::TGfxOptions o;
        o.Id = id;
        o.AlphaMode = alphaMode;
        o.Compression = alphaMode ? 3 : 0;
        return kit::EncodeGfx(kit::TArgbImage(40, 20, 0xFF000000 | colour), o);
    }
    // Sums the counts over the whole list: 3 means all pictures are held, 0 that none is left
    // behind.
    int32_t References() const {
        int32_t n = 0;
        for (int32_t i = 0; i < data->SpriteListB.EntryCount(); ++i) n += data->SpriteListB.Entry(i).RefCount;
        return n;
    }
    // Ten lines of one font height: 100 pixels.
    static std::string HundredPixels() {
        std::string text = "a";
        for (int i = 0; i < 9; ++i) text += "\na";
        return text;
    }
};

TEST_F(ScenarioBook, ItHoldsItsPicturesFromConstructionToDestruction) {
    {
        // Lives in its own block so that the destructor runs before the count is checked again.
        Main::TScenarioBookWindow book(ws.get(), DXWin::wfModal | DXWin::wfCentre);
        EXPECT_EQ(References(), 3);
        ASSERT_NE(book.LowerPicture, nullptr);
        EXPECT_TRUE(book.LowerPicture->FramesDropped()) << "the alpha picture is made resident";
        EXPECT_FALSE(book.UpperPicture->FramesDropped());
        // Making the alpha picture resident must leave the shared format chooser at its usual
        // function.
        EXPECT_EQ(Gfx::TextureFormatChooser, &Gfx::ChooseTextureFormat);
    }
    EXPECT_EQ(References(), 0);
    // A number without a record gives a null picture and no reference, and construction still
    // succeeds.
    data->InterfaceNumbers[Main::kBookUpperPictureNumber] = 999;  // not in the list
    Main::TScenarioBookWindow book(ws.get(), 0);
    EXPECT_EQ(book.UpperPicture, nullptr);
    EXPECT_EQ(References(), 2);
}

TEST_F(ScenarioBook, ItClosesItselfOnceTheTextHasScrolledOut) {
    auto* book = new Main::TScenarioBookWindow(ws.get(), DXWin::wfModal | DXWin::wfCentre);
    book->SetText("1. The March", HundredPixels());
    ASSERT_EQ(book->TextHeight, 100);
    ASSERT_EQ(book->TitleBlock, 30);
    EXPECT_EQ(book->Scroll, 455);
    book->Show();
    // The numbers fit one pixel for every ten updates: 5849 updates make 584 full steps, and 455 -
    // 584 = -129. The next update completes step 585 and reaches -130, the title block and text
    // together (30 + 100), which closes the book.
    for (int i = 0; i < 5849; ++i) At(i * 10);
    EXPECT_FALSE(book->Done);
    EXPECT_EQ(book->Scroll, -129);
    At(58490);
    EXPECT_TRUE(book->Done);
    EXPECT_EQ(book->ModalResult, 1);
    EXPECT_FALSE(book->IsVisible());
    // Closing does not free this book, so its pictures stay held until the delete.
    delete book;
    EXPECT_EQ(References(), 0);
}

TEST_F(ScenarioBook, AClickOrEscEnterSpaceCloseItButNotWithShift) {
    struct Case {
        const char* name;
        int key;  // 0: a click
        int modifier;
        bool closes;
    } cases[] = {{"Shift+Space", VK_SPACE, VK_SHIFT, false},
                 {"Ctrl+Enter", VK_RETURN, VK_CONTROL, false},
                 {"Esc", VK_ESCAPE, 0, true},
                 {"Enter", VK_RETURN, 0, true},
                 {"Space", VK_SPACE, 0, true},
                 {"a letter", 'A', 0, false},
                 {"a click", 0, 0, true}};
    for (const Case& c : cases) {
        auto* book = new Main::TScenarioBookWindow(ws.get(), DXWin::wfModal | DXWin::wfCentre);
        book->SetText("Title", "Text");
        book->Show();
        At(0);
        // Keys go to the active window, so without this a case that expects no closing could pass
        // for the wrong reason.
        ASSERT_EQ(ws->ActiveWindow, book) << c.name;
        // The modifier goes down before the key and up after it, so that it is held when the book
        // sees the key.
        if (c.modifier) KeyDown(c.modifier);
        if (c.key) KeyDown(c.key);
        else ClickAt(400, 300);
        if (c.modifier) KeyUp(c.modifier);
        EXPECT_EQ(book->Done, c.closes) << c.name;
        EXPECT_EQ(book->ModalResult, c.closes ? 1 : 0) << c.name;
        // A closed book stays done, so each case makes a new one.
        delete book;
    }
}

TEST_F(ScenarioBook, AMarkupErrorLeavesTheBookUnshownAndItsPicturesHeld) {
    auto* book = new Main::TScenarioBookWindow(ws.get(), 0);
    // The tag has no closing bracket, so the markup parser raises. The pictures were taken in the
    // constructor and are released only by the delete.
    EXPECT_THROW(book->SetText("Title", "Text <RGB(1,2"), Exception);
    EXPECT_EQ(References(), 3);
    delete book;
    EXPECT_EQ(References(), 0);
    // As the game shows it: nothing is shown and nothing stays behind.
    const int32_t windows = ws->WindowCount();
    // Here the caller gets no window to delete, so the function itself must destroy the book
    // before the exception leaves it; the window count and the references both show that.
    EXPECT_THROW(Main::ShowScenarioBookWindow("Title", "Text <RGB(1,2"), Exception);
    EXPECT_EQ(ws->WindowCount(), windows);
    EXPECT_EQ(References(), 0);
}

}  // namespace
