// The creature encyclopaedia over the test campaign's second mission: the
// categories from side 1's seen prototypes, the keys and buttons, the
// remembered pages, the description's rest as the tooltip, and whole pages
// against stored references (tests/ui/game/references).
#include <gtest/gtest.h>

#include <memory>

#include "engine/Gfx/Font.h"
#include "tests/engine/Gfx/Fonts/FontFixture.h"
#include "tests/ui/frontend/ReferenceFrames.h"
#include "tests/ui/game/PortraitFixture.h"
#include "ui/game/CreaturePedia.h"
#include "world/Player.h"

namespace {

using namespace portraittest;
using Main::TCreaturePediaWindow;
using worldtest::kKnight;
using worldtest::kSkeleton;
using worldtest::kWolf;

// Each test opens a window with Open, drives it with keys, mouse or direct calls, and mostly
// checks the outcome through Shown. The fixture owns the window, so at most one exists at a time,
// and the pointer Open returns is good only until the next Open or TearDown.
struct Pedia : PortraitFixture {
    void SetUp() override {
        PortraitFixture::SetUp();
        Load(2);
        Main::MainMenu->Hide();
    }
    TCreaturePediaWindow* Open(std::vector<int32_t> seen) {
        // The old window goes first: the assignment below would otherwise build the new one while
        // the old one still stood in the window system.
        window.reset();
        human().SeenPrototypes.Clear();
        for (int32_t id : seen) human().SeenPrototypes.Add(id);
        window = std::make_unique<TCreaturePediaWindow>(Main::WindowSystem, game().Scenario.get());
        window->Show();
        Main::WindowSystem->ActivateWindow(window.get());
        return window.get();
    }
    // "category:page name", or "closed".
    std::string Shown() const {
        // Closing only hides the window; the object stays, so a test can still read ModalResult
        // afterwards. Page numbers count from 0, so "1:1 Bear" is the second page of category 1,
        // and "-" stands for no prototype.
        if (!window->IsVisible()) return "closed";
        const GameData::TUnitPrototype* p = window->CurrentPrototype();
        return std::to_string(window->CurrentCategory()) + ":" +
               std::to_string(window->Category(window->CurrentCategory()).Page) + " " + (p ? p->Name : "-");
    }
    void TearDown() override {
        // The window was built with a raw pointer to the scenario, so it is destroyed before the
        // base fixture tears down.
        window.reset();
        PortraitFixture::TearDown();
    }
    std::unique_ptr<TCreaturePediaWindow> window;
};

TEST_F(Pedia, CategoriesComeFromTheSeenListInItsOrder) {
    // The ids 99, kGhost and kWolf + 1000 turn up in none of the three lists. Wolf and Bear keep
    // their order although Knight and Skeleton stand between them.
    Open({99, kGhost, kWolf, kKnight, kSkeleton, kBear, kWolf + 1000});
    auto names = [&](int32_t category) {
        std::string out;
        for (const GameData::TUnitPrototype* p : window->Category(category).Items) out += std::string(p->Name) + " ";
        return out;
    };
    EXPECT_EQ(names(1), "Wolf Bear ");
    EXPECT_EQ(names(2), "Knight ");
    EXPECT_EQ(names(3), "Skeleton ");
    EXPECT_EQ(Shown(), "1:0 Wolf");
    EXPECT_FALSE(window->Button(TCreaturePediaWindow::pbPreviousPage)->IsVisible());
    EXPECT_TRUE(window->Button(TCreaturePediaWindow::pbNextPage)->IsVisible());
    EXPECT_EQ(std::string(window->Button(TCreaturePediaWindow::pbClose)->Hint), "Close [Esc/Enter]");
    EXPECT_EQ(std::string(window->Button(TCreaturePediaWindow::pbHumans)->Hint), "Humans [F2]");

    // Nothing seen: no page, every category off, Esc still closes.
    Open({});
    // Category 0 means that no page is open. Drawing and the page and category keys must cope with
    // that state and leave it as it is.
    EXPECT_EQ(window->CurrentCategory(), 0);
    for (int b : {TCreaturePediaWindow::pbCreatures, TCreaturePediaWindow::pbHumans, TCreaturePediaWindow::pbUndead})
        EXPECT_FALSE(window->Button(b)->IsEnabled());
    EXPECT_FALSE(window->Button(TCreaturePediaWindow::pbNextPage)->IsVisible());
    Main::WindowSystem->Draw(Back());
    for (int key : {VK_NEXT, VK_END, VK_F1, VK_F3}) Key(key);
    EXPECT_EQ(window->CurrentCategory(), 0);
    Key(VK_ESCAPE);
    EXPECT_EQ(Shown(), "closed");
    EXPECT_EQ(window->ModalResult, 1);
}

TEST_F(Pedia, KeysTurnPagesAndCategoriesRememberTheirPages) {
    Open({kWolf, kSkeleton, kBear, kKnight});
    struct Step {
        int key;
        DXWin::TDXShiftState shift;
        std::string shown;
    };
    // The steps run on one window, each starting where the last one ended. Paging stops at both
    // ends instead of wrapping, F1 comes back to page 1 because that was the page left, and
    // Ctrl+Home and Alt+Enter do nothing.
    const Step steps[] = {
        {VK_PRIOR, 0, "1:0 Wolf"},     {VK_NEXT, 0, "1:1 Bear"},     {VK_NEXT, 0, "1:1 Bear"},
        {VK_HOME, 0, "1:0 Wolf"},      {VK_END, 0, "1:1 Bear"},      {VK_F2, 0, "2:0 Knight"},
        {VK_F2, 0, "2:0 Knight"},      {VK_F1, 0, "1:1 Bear"},       {VK_NEXT, DXWin::ssShift, "1:1 Bear"},
        {VK_HOME, DXWin::ssCtrl, "1:1 Bear"}, {VK_F3, 0, "3:0 Skeleton"}, {VK_F1, 0, "1:1 Bear"},
        {VK_PRIOR, 0, "1:0 Wolf"},     {VK_RETURN, DXWin::ssAlt, "1:0 Wolf"}, {VK_RETURN, 0, "closed"},
    };
    for (const Step& s : steps) {
        Key(s.key, s.shift);
        EXPECT_EQ(Shown(), s.shown) << "after key " << s.key << " shift " << s.shift;
    }
    // Without humans F2 does nothing; a right click anywhere closes.
    Open({kWolf, kSkeleton});
    Key(VK_F2);
    EXPECT_EQ(Shown(), "1:0 Wolf");
    EXPECT_FALSE(window->Button(TCreaturePediaWindow::pbHumans)->IsEnabled());
    EXPECT_FALSE(window->Button(TCreaturePediaWindow::pbNextPage)->IsVisible()) << "the last page";
    Mouse(WM_RBUTTONDOWN, 300, 200, MK_RBUTTON);
    EXPECT_EQ(Shown(), "closed");
    // The invisible buttons turn pages too.
    Open({kWolf, kBear});
    const RECT next = window->Button(TCreaturePediaWindow::pbNextPage)->GetScreenRect();
    // A press and a release at the same point, 5 pixels inside the button's corner, make the
    // click.
    Press(next.left + 5, next.top + 5);
    Release(next.left + 5, next.top + 5);
    EXPECT_EQ(Shown(), "1:1 Bear");
}

TEST_F(Pedia, TheRestOfALongDescriptionIsTheTooltipOverTheText) {
    Open({kKnight, kWolf});
    Key(VK_F2);
    ASSERT_EQ(Shown(), "2:0 Knight");
    Gfx::TFont* font = Main::GlobalFont(4);
    // Wrapped at 288 to get the same line breaks as the window's text; with another width the rest
    // would not match the end of this string.
    const std::string text = font->WrapText(288, Description(2000));
    const std::string rest = window->DescriptionRest();
    ASSERT_GT(rest.size(), 3u);
    EXPECT_EQ(rest.substr(0, 3), "...");
    // The three dots are not part of the description, so they are left out of both sides: a rest
    // of 53 characters is compared with the last 50 of the text.
    EXPECT_EQ(text.substr(text.size() - (rest.size() - 3)), rest.substr(3)) << "the rest is the text's end";
    EXPECT_LT(rest.size(), text.size());

    // No mouse message is sent: Update alone sets the hint from the application's mouse position.
    // The points probe the box's edges: x = 419 is outside, 729 is the last column inside, and y =
    // 474 is still inside.
    auto hintAt = [&](int x, int y) {
        app.MouseX = x, app.MouseY = y;
        window->Update();
        return std::string(window->Hint);
    };
    EXPECT_EQ(hintAt(500, 300), rest);
    EXPECT_EQ(hintAt(419, 300), "");
    EXPECT_EQ(hintAt(729, 474), rest);
    EXPECT_EQ(hintAt(730, 300), "");
    Key(VK_F1);
    EXPECT_EQ(window->DescriptionRest(), "") << "a description that fits";
    EXPECT_EQ(hintAt(500, 300), "");

    // A font taller than the box fits nothing: the rest is the whole text.
    std::unique_ptr<Gfx::TFont> tall = fonttest::MakeFont(6, 200);
    Gfx::TFont* held = Data2::GlobalData->HeldFonts[3];
    // The page's description uses the font in this slot. Swapping it has no effect on the text
    // already laid out, hence the ShowPage call that follows.
    Data2::GlobalData->HeldFonts[3] = tall.get();
    window->ShowPage(2, 0);
    const std::string whole = tall->WrapText(288, Description(2000));
    EXPECT_EQ(window->DescriptionRest(), "..." + whole);
    // The slot holds a plain pointer and the tall font dies with this test, so the old font must
    // be back before the end; the second ShowPage lays the page out with it again.
    Data2::GlobalData->HeldFonts[3] = held;
    window->ShowPage(2, 0);
}

TEST_F(Pedia, APageShowsPictureNameAndAttributes) {
    Open({kWolf, kKnight});
    Gfx::TFont* font = Main::GlobalFont(4);
    // An attribute's value at the level, with " + delta/step" only when both are above 0.
    struct Case {
        int16_t base, delta, every, level;
        std::string text;
    };
    // The first case gives 10 + 2 * (3 - 1) / 1 = 14, the fourth 8 + 3 * (5 - 1) / 2 = 14. A step
    // of 0 means no growth, and a negative delta still counts in the value (-4 - 1 = -5) but gets
    // no suffix.
    for (const Case& c : {Case{10, 2, 1, 3, "14 + 2/1"}, Case{10, 2, 0, 3, "10"}, Case{10, 0, 2, 5, "10"},
                          Case{8, 3, 2, 5, "14 + 3/2"}, Case{-4, -1, 1, 2, "-5"}}) {
        SCOPED_TRACE(c.text);
        GameData::TUnitStats stats{};
        stats.LEVEL = c.level;
        stats.ATTACKBASE = c.base, stats.ATTACKDELTA = c.delta, stats.ATTACKEVERY = c.every;
        Clear();
        const int32_t width = TCreaturePediaWindow::DrawAttribute(Back(), stats, 6, 100, 100);
        const std::vector<uint16_t> got = Pixels();
        // Without this the expected text would be drawn over the actual one, and leftover pixels
        // would spoil the comparison.
        Clear();
        font->DrawText(Back(), 100, 100, c.text, 0);
        std::string first;
        EXPECT_EQ(sprites_test::CountDifferences(got, Pixels(), 800, &first), 0) << first;
        EXPECT_EQ(width, font->TextWidth(c.text));
    }
    // Whole pages: the wolf's picture under its name and the attribute
    // block, its attack with " + delta/step" and its counter-attack
    // without; then the knight's page with the hero mark.
    for (GameData::TUnitPrototype& p : Data2::GlobalData->UnitPrototypes)
        if (p.ID == kWolf) {
            p.Stats.ATTACKBASE = 6, p.Stats.ATTACKDELTA = 2, p.Stats.ATTACKEVERY = 1;
            p.Stats.COUNTERATTACKBASE = 4, p.Stats.COUNTERATTACKDELTA = 0, p.Stats.COUNTERATTACKEVERY = 3;
        }
    Open({kWolf, kKnight});
    Clear();
    Main::WindowSystem->Draw(Back());
    menutest::ExpectReferenceFrame(Pixels(), OST_PORTRAIT_REFERENCES, "pedia-wolf");
    Key(VK_F2);
    Clear();
    Main::WindowSystem->Draw(Back());
    menutest::ExpectReferenceFrame(Pixels(), OST_PORTRAIT_REFERENCES, "pedia-knight");
}

}  // namespace
