// Whole headless frames of the themed windows against references drawn pixel
// by pixel from the same solid sprites and patterned fonts: a half-unrolled
// yes/no question under a tooltip, a book at frames 2 and 3, the scenario
// book in mid-scroll and the themed buttons in each look.
#include <gtest/gtest.h>

#include <string>

#include "tests/ui/game/ThemedFixture.h"
#include "tests/world/DrawReference.h"
#include "tests/world/MapObjects/WorldFixture.h"
#include "ui/game/Books.h"
#include "ui/game/Buttons.h"
#include "ui/game/Scrolls.h"

namespace {

using namespace themedtest;
using DXWin::cfEnabled;
using DXWin::cfHot;
using DXWin::cfPressed;

// Each test draws the windows for real, builds the same screen in a TPicture from plain fills and
// text, and compares the two here. A single differing pixel fails, and the message carries the
// first difference found.
struct Frames : ThemedFixture {
    void Expect(const TPicture& want, const char* what) {
        std::string first;
        EXPECT_EQ(sprites_test::CountDifferences(Pixels(), want.screen, 800, &first), 0) << what << ": first " << first;
    }
};

TEST_F(Frames, AHalfUnrolledQuestionUnderATooltip) {
    const uint32_t parchment = 0xC0A060;
    const std::vector<uint32_t> rods{0x100000, 0x200000, 0x300000, 0x400000, 0x500000, 0x600000, 0x700000, 0x800000};
    GlobalSprite(Main::kHorizParchmentSprite, 600, 100, {parchment});
    GlobalSprite(Main::kHorizRodSprite, 20, 120, rods, 8);
    Font(3, 10, 12);
    Font(4, 8, 12);
    auto* dialog = new Main::THorizYesNoDialog(ws.get());
    dialog->SetText("Ride?");  // 50 pixels in font 3: 150 wide, centred at (325, 250)
    // The clock is zeroed before the dialog is shown, so that 150 below is the time since the
    // unrolling began.
    app.ElapsedTime = 0;
    dialog->Show();
    At(150);  // band (150 - 40) x 150 / 300 + 40 = 95, a = 27
    auto* tip = new Main::TOSKTooltip;
    ws->SetTooltip(tip);
    tip->Show(true);
    tip->SetText("Answer");
    tip->SetPosition(360, 320);
    Clear();
    ws->Draw(Back());

    TPicture want;
    // The dialog spans x 325 to 475, so its middle is 400. A band 95 wide starts at 400 - 47 = 352
    // and ends at 447; it also clips the text.
    const RECT band{352, 250, 447, 350};
    want.Fill(band, C(parchment));
    // The dialog's width is measured in font 3, but its text is drawn in font 4: five glyphs of 8
    // make 40, centred from 400 - 20 = 380.
    want.Text(8, 12, 380, 294, "Ride?", 0, band);
    // This caption starts at 325 + 25 = 350, two pixels left of the band, so its edge is cut off.
    want.Text(8, 12, 350, 307, "Yes", 0, band);  // the buttons at (25, 57) and (100, 57)
    want.Text(8, 12, 425, 307, "No", 0, band);
    // The rods are 20 wide and centred on the band's edges, reaching 10 above and below the
    // parchment. They are filled after the text because they cover the ends of both captions. 27 /
    // 7 is 3, so the left rod shows frame 7 - 3 = 4 and the right one frame 3.
    want.Fill(RECT{342, 240, 362, 360}, C(rods[7 - 27 / 7]));
    want.Fill(RECT{437, 240, 457, 360}, C(rods[27 / 7]));
    // The tooltip uses font 3, and its text appears 40 below the position it was given: 320 + 40 =
    // 360.
    want.Text(10, 12, 360, 360, "Answer", 0xFFFF);
    Expect(want, "question");
}

// A book that writes a line on each page where its pages are open.
class TPagedBook : public Main::TBookWindow {
public:
    explicit TPagedBook(DXWin::TDXWindowSystem* ws) : TBookWindow(ws, 0) {}
    // The base class paints the book first, so the text lands on top of it. Both words are drawn
    // at every frame; the page rectangle alone decides which of them shows.
    void Paint(IDirectDrawSurface7* surface, const RECT& rect) override {
        TBookWindow::Paint(surface, rect);
        RECT pages;
        GetPageClipRect(pages);
        Gfx::TFont* font = Main::GlobalFont(4);
        font->DrawText(surface, rect.left + 10, rect.top + 10, "left", 0, &pages);
        font->DrawText(surface, rect.left + 110, rect.top + 10, "right", 0, &pages);
    }
};

TEST_F(Frames, ABookShowsItsRightPageFirst) {
    const std::vector<uint32_t> frames{0x402010, 0x503020, 0x604030, 0xE0D0A0};
    GlobalSprite(Main::kBookSprite, 200, 100, frames, 4);
    Font(4, 6, 10);
    auto* book = new TPagedBook(ws.get());
    book->SetPosition(300, 200);
    app.ElapsedTime = 0;
    book->Show();
    // One book passes through both cases, the second 50 later on the same clock.
    struct Case {
        int32_t at;
        int frame;
        bool left;
    } cases[] = {{200, 2, false}, {250, 3, true}};
    for (const Case& c : cases) {
        At(c.at);
        // The expected colour and clip are chosen by this frame, so a wrong one ends the test
        // before any pixels are compared.
        ASSERT_EQ(book->Frame, c.frame);
        Clear();
        ws->Draw(Back());
        TPicture want;
        want.Fill(RECT{300, 200, 500, 300}, C(frames[size_t(c.frame)]));
        // At frame 2 the clip starts at the book's middle, 300 + 200 / 2 = 400. "left" covers 310
        // to 334 and vanishes entirely, while "right" at 410 stays.
        const RECT pages = c.left ? RECT{300, 200, 500, 300} : RECT{400, 200, 500, 300};
        want.Text(6, 10, 310, 210, "left", 0, pages);
        want.Text(6, 10, 410, 210, "right", 0, pages);
        Expect(want, c.left ? "frame 3" : "frame 2");
    }
}

TEST_F(Frames, TheScenarioBookInMidScroll) {
    // These numbers must match the IDs of the records put in the sprite list below.
    data->InterfaceNumbers[Main::kBookBackgroundNumber] = 1;
    data->InterfaceNumbers[Main::kBookLowerPictureNumber] = 2;
    data->InterfaceNumbers[Main::kBookUpperPictureNumber] = 3;
    auto record = [](uint32_t id, int w, int h, uint32_t colour) {
        kit::TGfxOptions o;
        o.Id = id;
        // The colours carry no alpha of their own, so it is set to full here.
        return kit::EncodeGfx(kit::TArgbImage(w, h, 0xFF000000 | colour), o);
    };
    const uint32_t desk = 0x503018, lower = 0x207020, upper = 0x202070;
    worldtest::OpenList(data->SpriteListB, {record(1, 800, 600, desk), record(2, 360, 60, lower), record(3, 360, 20, upper)});
    Font(6, 6, 10);
    Font(7, 8, 15);
    Font(8, 7, 10);
    auto* book = new Main::TScenarioBookWindow(ws.get(), DXWin::wfModal | DXWin::wfCentre);
    book->SetText("Title", "ab<B>cd<RGB(255,255,0)>ef\n<I>gh");
    book->Show();
    // The scroll drops 400 over times 0 to 39990, roughly 1 for each 100. Changing the number of
    // steps or their size moves every text line expected below.
    for (int i = 0; i < 4000; ++i) At(i * 10);  // the scroll falls from 455 to 55
    ASSERT_EQ(book->Scroll, 55);
    Clear();
    ws->Draw(Back());

    TPicture want;
    // The text is clipped to this rectangle. The title's 110 is its top, 55, plus the scroll of
    // 55.
    const RECT text{150, 55, 480, 510};
    const uint16_t yellow = C(0xFFFF00);
    want.Fill(RECT{0, 0, 800, 600}, C(desk));
    want.Text(8, 15, 150, 110, "Title", 0, text);
    want.Text(6, 10, 150, 140, "ab", 0, text);  // below the title block of 15 + 15
    // Each run starts where the last ended: "ab" is 2 x 6 wide, giving 162, and "cd" 2 x 8, giving
    // 178.
    want.Text(8, 15, 162, 140, "cd", 0, text);  // bold is font 7
    want.Text(8, 15, 178, 140, "ef", yellow, text);
    // The italic tag switches from bold to font 8, while the yellow set on the line above carries
    // over the line break.
    want.Text(7, 10, 150, 155, "gh", yellow, text);  // a bold line lower
    want.Fill(RECT{140, 44, 500, 64}, C(upper));
    want.Fill(RECT{140, 461, 500, 521}, C(lower));
    Expect(want, "scenario book");
}

TEST_F(Frames, ThemedButtonsInEachLook) {
    Font(4, 6, 10);
    auto* window = new Main::TOSKWindow(ws.get(), 0);
    window->SetBoundsRect(RECT{0, 0, 800, 600});
    window->Show();
    // The index into this array is the look number used by the cases, the fonts and the glyph
    // widths below.
    const uint32_t looks[4] = {0x203040, 0x40C040, 0xC04040, 0x808080};  // normal, hot, pressed, disabled
    auto* sprite = new Main::TSpriteButton(window, window);
    sprite->SetBoundsRect(RECT{100, 100, 120, 120});
    sprite->SetSprites(Sprite(20, 20, {looks[0]}), Sprite(20, 20, {looks[1]}), Sprite(20, 20, {looks[2]}),
                       Sprite(20, 20, {looks[3]}));
    auto* text = new Main::TTextButton(window, window);
    text->Caption = "Go";
    text->SetFont(Main::GlobalFont(4));
    text->SetColors(looks[0], looks[1], looks[2], looks[3]);
    text->SetPosition(100, 200);
    // "Go" itself is 12 x 10; the extra pixel each way leaves room for the shifted caption of the
    // pressed look.
    text->AutoSize();  // 13 x 11
    const uint32_t background = 0x604020;
    auto* menu = new Main::TMenuButton(window, window);
    menu->Text = "Menu";
    menu->Background = Sprite(60, 20, {background});
    // Fonts 1 and 2 have the same size, so the menu button's expected picture is the same for
    // normal and hot; the other two looks differ in glyph width.
    Gfx::TFont* byLook[4] = {Font(1, 6, 10), Font(2, 6, 10), Font(5, 7, 10), Font(6, 5, 10)};
    menu->SetFonts(byLook[0], byLook[1], byLook[2], byLook[3]);
    menu->SetPosition(100, 300);
    menu->AutoSize();
    menu->TextX = 4;
    menu->TextY = 5;
    // The pressed look needs the hot flag as well: with the pointer gone, a pressed button looks
    // normal. Without the enabled flag the button looks disabled whatever else is set.
    struct Case {
        const char* name;
        DXWin::TDXControlFlags flags;
        int look;
    } cases[] = {{"normal", cfEnabled, 0},
                 {"hot", cfEnabled | cfHot, 1},
                 {"pressed", cfEnabled | cfHot | cfPressed, 2},
                 {"left while pressed", cfEnabled | cfPressed, 0},
                 {"disabled", cfHot | cfPressed, 3}};
    const int glyphWidth[4] = {6, 6, 7, 5};
    for (const Case& c : cases) {
        // Only the three look flags are replaced, so whatever else the control's flags hold is
        // kept. The casts give the list one common element type.
        for (DXWin::TDXControl* control : {static_cast<DXWin::TDXControl*>(sprite), static_cast<DXWin::TDXControl*>(text),
                                           static_cast<DXWin::TDXControl*>(menu)})
            control->Flags = (control->Flags & ~(cfEnabled | cfHot | cfPressed)) | c.flags;
        Clear();
        ws->Draw(Back());
        TPicture want;
        want.Fill(RECT{100, 100, 120, 120}, C(looks[c.look]));
        // Only the text button moves its caption when pressed, by one pixel right and down. It
        // then covers 101 to 113 and 201 to 211, still just inside the button.
        const int shift = c.look == 2 ? 1 : 0;
        want.Text(6, 10, 100 + shift, 200 + shift, "Go", C(looks[c.look]), RECT{100, 200, 113, 211});
        want.Fill(RECT{100, 300, 160, 320}, C(background));
        // The menu button keeps its background and black text in every look and changes only the
        // font. The text starts at TextX and TextY from its corner: 100 + 4 and 300 + 5.
        want.Text(glyphWidth[c.look], 10, 104, 305, "Menu", 0, RECT{100, 300, 160, 320});
        Expect(want, c.name);
    }
}

}  // namespace
