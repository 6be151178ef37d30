// The talk dialog of a running game over the software display: how a page's
// text becomes labels and answers beside the speaker's face, who may answer
// by click or key and that each page posts at most one answer, which answers
// a command may bring, a computer side's page answering itself, a watched
// page drawing nothing, and a half-unrolled page against a reference.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/Gfx/Font.h"
#include "engine/Gfx/SpriteList.h"
#include "tests/engine/Gfx/Fonts/FontFixture.h"
#include "tests/ui/game/GameFixture.h"
#include "tests/ui/game/ThemedFixture.h"
#include "ui/game/TalkDialog.h"
#include "ui/game/Themed.h"
#include "world/Player.h"

namespace {

using GameData::TPlayerCommand;
using Main::TTalkDialog;

// The parchment's size sets the layout: with a margin of 40 on each side the text is 400 - 80 =
// 320 wide, and no page grows higher than 300.
constexpr int kParchmentWidth = 400, kParchmentHeight = 300, kRodHeight = 20;
// Fixed letter sizes make the expected layout plain arithmetic: 320 / 8 = 40 letters to a line and
// 12 pixels to a row.
constexpr int kTextW = 8, kTextH = 12, kNameW = 6, kNameH = 8;

// Runs a started game with flat sprites and fixed-width fonts in the slots the dialog draws from.
// The fixture owns these and holds a reference on both faces, so TearDown restores the slots and
// releases the faces before the game goes down.
struct Talk : gametest::GameFixture {
    void SetUp() override {
        GameFixture::SetUp();
        StartGame();
        Data2::TGlobalData& data = *Data2::GlobalData;
        for (int slot : {Main::kVertParchmentSprite, Main::kVertRodSprite, Main::kSpeakerFrameSprite})
            saved.push_back({slot, data.Sprites[slot]});
        data.Sprites[Main::kVertParchmentSprite] = Solid(kParchmentWidth, kParchmentHeight, 0xC0A060);
        // The rods are 20 wider than the parchment, so they stick out by 10 on each side.
        data.Sprites[Main::kVertRodSprite] = Solid(kParchmentWidth + 20, kRodHeight, 0x603010);
        data.Sprites[Main::kSpeakerFrameSprite] = Solid(4, 4, 0x20E020, 2, 2);
        savedFonts[0] = data.HeldFonts[2];
        savedFonts[1] = data.HeldFonts[3];
        nameFont = fonttest::MakeFont(kNameW, kNameH);
        textFont = fonttest::MakeFont(kTextW, kTextH);
        data.HeldFonts[2] = nameFont.get();
        data.HeldFonts[3] = textFont.get();
        face = GameData::UnitSpriteList()->Acquire(worldtest::kPortrait);
        leader = GameData::UnitSpriteList()->Acquire(worldtest::kPicture);
    }
    void TearDown() override {
        // Pairs with the two Acquire calls in SetUp, while the sprite list is still there.
        GameData::UnitSpriteList()->Release(face);
        GameData::UnitSpriteList()->Release(leader);
        Data2::TGlobalData& data = *Data2::GlobalData;
        for (auto [slot, sprite] : saved) data.Sprites[slot] = sprite;
        data.HeldFonts[2] = savedFonts[0];
        data.HeldFonts[3] = savedFonts[1];
        GameFixture::TearDown();
    }
    // The vector owns the sprites through unique_ptr, so the raw pointers handed out stay valid
    // when it grows.
    Gfx::TSprite* Solid(int w, int h, uint32_t colour, int hotX = 0, int hotY = 0) {
        sprites.push_back(worldtest::SolidSprite(w, h, {colour}, 1, hotX, hotY));
        return sprites.back().get();
    }
    // A page of the text, as the runner builds it.
    TTalkDialog* Page(const std::string& text, bool withFace = true) {
        // The caller deletes the page. Without a face only the owner, Aldric, loses his picture;
        // Morwen's is passed either way.
        auto* dialog = new TTalkDialog(Main::WindowSystem);
        dialog->SetText(withFace ? face : nullptr, "Aldric", leader, "Morwen", text);
        return dialog;
    }
    // Looked up on each call, so it follows a test that changes PlayerOnTurn.
    GameData::TPlayer& side() { return *Main::Game->Scenario->GetPlayerOnTurn(); }
    // The answer posted (0: none); the slot is emptied.
    int32_t Posted() {
        if (!side().HasCommand()) return 0;
        // Taking the command and setting its result leaves the side free for another. A second
        // answer from the same page would therefore show up in the next call.
        const TPlayerCommand c = side().TakeCommand();
        EXPECT_EQ(c.Kind(), GameData::pckAnswer);
        side().SetResult(GameData::crDone);
        return c.Words[1];
    }
    // The count includes the reference the fixture itself holds, so tests compare it with an
    // earlier reading and not with a fixed number.
    int32_t FaceReferences() const {
        Gfx::TSpriteList* list = GameData::UnitSpriteList();
        return list->Entry(list->IndexOf(worldtest::kPortrait)).RefCount;
    }

    std::vector<std::unique_ptr<Gfx::TSprite>> sprites;
    std::vector<std::pair<int, Gfx::TSprite*>> saved;
    Gfx::TFont* savedFonts[2] = {};
    std::unique_ptr<Gfx::TFont> nameFont, textFont;
    Gfx::TSprite* face = nullptr;
    Gfx::TSprite* leader = nullptr;
};

// Each child of the page as "label|choice x,y wxh text" (soft breaks shown as /).
std::vector<std::string> Children(const TTalkDialog& dialog) {
    std::vector<std::string> out;
    for (int i = 0; i < dialog.ChildCount(); ++i) {
        const DXWin::TDXControl* c = dialog.Child(i);
        std::string text;
        if (auto* label = dynamic_cast<const Main::TOSKLabel*>(c)) text = "label " + label->Text;
        else if (auto* choice = dynamic_cast<const Main::TOSKChoice*>(c))
            text = "choice" + std::to_string(choice->Result) + " " + choice->Text;
        // Only the soft breaks made by wrapping are rewritten. A '\n' from the text stays, so the
        // expected strings tell the two apart.
        for (char& ch : text)
            if (ch == '\r') ch = '/';
        out.push_back(text + " @" + std::to_string(c->X) + "," + std::to_string(c->Y) + " " +
                      std::to_string(c->Width) + "x" + std::to_string(c->Height));
    }
    return out;
}

TEST_F(Talk, APagesTextBecomesLabelsAndAnswersBesideTheFace) {
    using V = std::vector<std::string>;
    // 400 wide: text 320 wide at x 40, or 220 at x 140 beside a face; rows of 12.
    struct Case {
        const char* what;
        std::string text;
        bool withFace;
        // Answers are numbered from 2000 in the order of the text. A speaker's column is 220 wide
        // with or without a face; the face only moves it from x 40 to 140. A newline before "or"
        // gives that label two rows.
        V children;
        const char* speaker;
        int faceX;
        bool hasFace;
        // The rows and two margins of 40: one row is 12 + 80 = 92, the page with three answers has
        // six rows and 72 + 80 = 152. A face needs 95, so 175 is the least beside one. Forty
        // newlines would need 560 and are held to the parchment's 300.
        int height;
    } cases[] = {
        {"narration", "<0>Night falls.", true, {"label Night falls. @40,40 320x12"}, "", 0, false, 92},
        {"the owner with a face", "<1>Well met.", true, {"label Well met. @140,40 220x12"}, "Aldric", 40, true,
         175},
        {"the owner without a face", "<1>Well met.", false, {"label Well met. @40,40 220x12"}, "Aldric", 40, false,
         92},
        {"the leader", "<2>Onward!", true, {"label Onward! @140,40 220x12"}, "Morwen", 40, true, 175},
        {"three answers",
         "<0>Which road?<CHOICE>North<ENDCHOICE><CHOICE>South<ENDCHOICE>\nor <CHOICE>Home<ENDCHOICE>",
         true,
         {"label Which road? @40,40 320x12", "choice2000 North @40,52 320x12", "choice2001 South @40,64 320x12",
          "label \nor  @40,76 320x24", "choice2002 Home @40,100 320x12"},
         "", 0, false, 152},
        {"a trailing mark makes no answer", "<0>Ask.<CHOICE>", true, {"label Ask. @40,40 320x12"}, "", 0, false, 92},
        {"only a mark", "<0>", true, {}, "", 0, false, 80},
        {"wrapped to the column", "<0>" + std::string(30, 'a') + " " + std::string(30, 'b'), true,
         {"label " + std::string(30, 'a') + "/" + std::string(30, 'b') + " @40,40 320x24"}, "", 0, false, 104},
        {"held to the parchment", "<0>" + std::string(40, '\n'), true, {"label " + std::string(40, '\n') + " @40,40 320x480"},
         "", 0, false, kParchmentHeight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Read before the page exists, so that the checks can see the one reference the page adds
        // and, once deleted, gives back.
        const int32_t before = FaceReferences();
        TTalkDialog* dialog = Page(c.text, c.withFace);
        EXPECT_EQ(Children(*dialog), c.children);
        EXPECT_EQ(dialog->SpeakerName, c.speaker);
        EXPECT_EQ(dialog->FaceX, c.faceX);
        EXPECT_EQ(dialog->Face != nullptr, c.hasFace);
        EXPECT_EQ(dialog->Width, kParchmentWidth);
        EXPECT_EQ(dialog->Height, c.height);
        EXPECT_EQ(dialog->AnswerCount, dialog->ChoiceCount());
        // Its own reference on the owner's face, given back when it goes.
        EXPECT_EQ(FaceReferences(), before + (c.hasFace && c.speaker == std::string("Aldric")));
        delete dialog;
        EXPECT_EQ(FaceReferences(), before);
    }
    // Texts without a speaker mark, and an answer left open.
    struct Bad {
        std::string text;
        const char* error;
    } bad[] = {{"", "TTalkDialog: talker missing!"},
               {"<0", "TTalkDialog: talker missing!"},
               {"ab", "TTalkDialog: talker missing!"},
               {"<3>Who?", "TTalkDialog: talker missing!"},
               {"Well met.", "TTalkDialog: talker missing!"},
               {"<0>Yes?<CHOICE>No", "TTalkDialog: <EndChoice> not found!"}};
    for (const Bad& b : bad) {
        // Each text gets a new dialog, and deleting it afterwards shows that one whose SetText
        // threw can still be destroyed.
        auto* dialog = new TTalkDialog(Main::WindowSystem);
        try {
            dialog->SetText(face, "Aldric", nullptr, "", b.text);
            ADD_FAILURE() << b.text;
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), b.error) << b.text;
        }
        delete dialog;
    }
}

TEST_F(Talk, KeysAndClicksAnswerOncePerPageForALocalHumanOnTurn) {
    struct Case {
        const char* what;
        const char* text;
        // Kept as a function because each action is run twice on the same page. The keys sit in
        // local variables since HandleKey takes them by reference.
        std::function<void(TTalkDialog&)> act;
        // A page without answers is dismissed with 1. One with answers posts 2000 plus the index
        // of the choice and cannot be dismissed by Esc or a click beside them, so 0 is expected
        // there.
        int32_t posted;
    } cases[] = {
        {"Esc", "<0>Go.", [](TTalkDialog& d) { int32_t k = VK_ESCAPE; d.HandleKey(k, 0); }, 1},
        {"Enter", "<0>Go.", [](TTalkDialog& d) { int32_t k = VK_RETURN; d.HandleKey(k, 0); }, 1},
        {"Space", "<0>Go.", [](TTalkDialog& d) { int32_t k = VK_SPACE; d.HandleKey(k, 0); }, 1},
        {"a click on the page", "<0>Go.", [](TTalkDialog& d) { d.Dismiss(); }, 1},
        {"Shift+Esc", "<0>Go.", [](TTalkDialog& d) { int32_t k = VK_ESCAPE; d.HandleKey(k, DXWin::ssShift); }, 0},
        {"another key", "<0>Go.", [](TTalkDialog& d) { int32_t k = 'A'; d.HandleKey(k, 0); }, 0},
        {"Esc with answers", "<0>?<CHOICE>A<ENDCHOICE><CHOICE>B<ENDCHOICE>",
         [](TTalkDialog& d) { int32_t k = VK_ESCAPE; d.HandleKey(k, 0); }, 0},
        {"a click beside the answers", "<0>?<CHOICE>A<ENDCHOICE><CHOICE>B<ENDCHOICE>",
         [](TTalkDialog& d) { d.Dismiss(); }, 0},
        {"the second answer", "<0>?<CHOICE>A<ENDCHOICE><CHOICE>B<ENDCHOICE>",
         [](TTalkDialog& d) { d.ChoiceClick(d.Choice(1)); }, 2001},
        {"after the result", "<0>?<CHOICE>A<ENDCHOICE><CHOICE>B<ENDCHOICE>",
         [](TTalkDialog& d) {
             d.Answer(2000);
             d.ChoiceClick(d.Choice(1));
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TTalkDialog* dialog = Page(c.text);
        c.act(*dialog);
        // This also empties the side's slot, so the repeat below is stopped by the page and not by
        // a command still waiting.
        EXPECT_EQ(Posted(), c.posted);
        // Once per page: the same again posts nothing more.
        c.act(*dialog);
        EXPECT_EQ(Posted(), 0);
        delete dialog;
    }
    // Nothing for a computer side on turn.
    Main::Game->Scenario->PlayerOnTurn = 1;
    TTalkDialog* dialog = Page("<0>?<CHOICE>A<ENDCHOICE>");
    // The choice is clicked directly, past any hit test, so it is the side on turn that keeps the
    // answer from being posted.
    dialog->ChoiceClick(dialog->Choice(0));
    EXPECT_FALSE(side().HasCommand());
    delete dialog;
}

TEST_F(Talk, AClickOnAnAnswerThroughTheWindowSystemPostsIt) {
    TTalkDialog* dialog = Page("<0>Which?<CHOICE>This one<ENDCHOICE><CHOICE>That one<ENDCHOICE>");
    app.ElapsedTime = 0;
    dialog->Show();
    // Well past the time the page needs to unroll; the answers have to be in view before they can
    // be hit.
    app.ElapsedTime = 5000;  // unrolled
    Main::WindowSystem->Update();
    const RECT r = dialog->Choice(1)->GetScreenRect();
    const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    auto mouse = [&](UINT message, WPARAM keys) {
        Main::WindowSystem->HandleMessage(message, keys, LPARAM(uint32_t(x) | uint32_t(y) << 16));
    };
    // The pointer has to be over the choice first: it becomes hot with the move, and the press and
    // release then count as a click on it.
    mouse(WM_MOUSEMOVE, 0);
    EXPECT_TRUE(dialog->Choice(1)->Flags & DXWin::cfHot);
    mouse(WM_LBUTTONDOWN, MK_LBUTTON);
    mouse(WM_LBUTTONUP, 0);
    EXPECT_EQ(Posted(), 2001);
    delete dialog;
}

TEST_F(Talk, ACommandClosesThePageOnlyWithAnAnswerItCanTake) {
    struct Case {
        int32_t word;
        bool closes;
    } cases[] = {{0, false}, {1, false}, {1999, false}, {2000, true}, {2001, true}, {2002, false}, {-1, false}};
    // With two answers only 2000 and 2001 fit. The 1 that dismisses a plain page is refused here
    // when it comes as a command, because this page asks for a choice.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        TTalkDialog* dialog = Page("<0>?<CHOICE>A<ENDCHOICE><CHOICE>B<ENDCHOICE>");
        // The game hands an answer to the page it holds in TalkDialog, so the page is registered
        // first. Deleting it has to clear that pointer, or the game would keep a stale one.
        Main::Game->TalkDialog = dialog;
        side().PostCommand(false, TPlayerCommand(GameData::pckAnswer, c.word));
        Main::Game->ProcessPlayerCommand();
        EXPECT_EQ(dialog->Answered, c.closes);
        EXPECT_EQ(dialog->ModalResult, c.closes ? c.word : 0);
        delete dialog;
        EXPECT_EQ(Main::Game->TalkDialog, nullptr);
    }
    // Called directly (the teardown of a lost connection), 1 ends any page;
    // words no page takes are ignored.
    TTalkDialog* dialog = Page("<0>?<CHOICE>A<ENDCHOICE>");
    // With a single answer 2001 is already past the end. INT32_MIN tries the range check at its
    // limit, where subtracting 2000 would overflow.
    for (int32_t word : {0, 1999, 2001, INT32_MIN}) dialog->Answer(word);
    EXPECT_FALSE(dialog->Answered);
    dialog->Answer(1);
    EXPECT_TRUE(dialog->Answered);
    EXPECT_EQ(dialog->ModalResult, 1);
    delete dialog;
}

TEST_F(Talk, AComputerSidesPagePostsOneAnswerAsItsCountdownEnds) {
    Main::Game->Scenario->PlayerOnTurn = 1;
    for (const char* text : {"<0>?<CHOICE>A<ENDCHOICE><CHOICE>B<ENDCHOICE>", "<0>Well."}) {
        SCOPED_TRACE(text);
        TTalkDialog* dialog = Page(text);
        // With the countdown at 1 the first update only uses it up and the second one posts, which
        // pins the exact update.
        dialog->AutoAnswerCountdown = 1;
        dialog->Update();
        EXPECT_FALSE(side().HasCommand());
        dialog->Update();
        const int32_t answer = Posted();
        // Either answer is accepted, as the test does not fix which one the computer side picks.
        if (dialog->AnswerCount > 0) EXPECT_TRUE(answer == 2000 || answer == 2001) << answer;
        else EXPECT_EQ(answer, 1);
        // The slot was emptied by Posted, so further updates would show a second answer if the
        // page gave one.
        for (int i = 0; i < 3; ++i) dialog->Update();
        EXPECT_FALSE(side().HasCommand());
        delete dialog;
    }
}

// ---- frames --------------------------------------------------------------------------------

TEST_F(Talk, AHalfUnrolledPageWithFaceNameAndTwoAnswers) {
    TTalkDialog* dialog = Page("<1>Hi.<CHOICE>Yes<ENDCHOICE><CHOICE>No<ENDCHOICE>");
    ASSERT_EQ(dialog->Height, 175);  // the face's 95 below the margin, and the margin
    app.ElapsedTime = 0;
    dialog->Show();
    // Show's request is carried out here, which gives the page its place: x is (800 - 400) / 2 =
    // 200 and y is (600 - 175) / 2, rounded down to 212.
    Main::WindowSystem->ProcessRequests();
    ASSERT_EQ((std::pair{dialog->X, dialog->Y}), (std::pair{200, 212}));  // centred
    app.ElapsedTime = 120;  // band (175 - 40) x 120 / 350 + 40 = 86, from 44 down
    dialog->Update();
    ASSERT_EQ(dialog->Band, 86);
    // The flag is set by hand, so the hovered colour can be checked without mouse messages.
    dialog->Choice(1)->Flags |= DXWin::cfHot;  // the pointer over "No"
    Clear();
    dialog->Paint(Back(), dialog->GetScreenRect());

    themedtest::TPicture want;
    // The band is 86 of 175 high and centred: it starts (175 - 86) / 2 = 44 below the page's top,
    // at 212 + 44 = 256, and ends at 342.
    const RECT screen{0, 0, 800, 600}, band{200, 256, 600, 342};
    want.Fill(band, uint16_t(ColorTo565(0xC0A060)), screen);
    // The text keeps the place it has on the full page, 212 + 40 = 252, and does not move with the
    // band. The first row therefore starts 4 pixels above the band and is cut there.
    want.Text(kTextW, kTextH, 340, 252, "Hi.", 0, band);
    want.Text(kTextW, kTextH, 340, 264, "Yes", uint16_t(ColorTo565(Main::kChoiceColor)), band);
    want.Text(kTextW, kTextH, 340, 276, "No", uint16_t(ColorTo565(Main::PlayerColors[0])), band);
    // The rods, 420 wide, on the band's edges.
    want.Fill(RECT{190, 246, 610, 266}, uint16_t(ColorTo565(0x603010)), screen);
    // Each rod is 20 high and centred on an edge of the band, here 342 - 10 to 342 + 10. Rods are
    // clipped to the screen and not to the band, and they cover the text painted before them.
    want.Fill(RECT{190, 332, 610, 352}, uint16_t(ColorTo565(0x603010)), screen);
    // The face (16 x 16) at the margins, the frame's hot spot on its corner,
    // the name centred 40 right of it and 85 down.
    want.Fill(RECT{240, 252, 256, 268}, uint16_t(ColorTo565(0x806040)), band);
    for (int i = 0; i < 16; ++i) want.Set(240 + i, 252 + i, 0xFFFF);  // the portrait's diagonal
    // The hot spot puts the frame at (238, 250) to (242, 254), which is above the band's top of
    // 256, so the clip leaves nothing of it at this height.
    want.Fill(RECT{238, 250, 242, 254}, uint16_t(ColorTo565(0x20E020)), band);
    // Six letters of 6 are 36 wide, so centring on 240 + 40 = 280 starts the name at 262. It
    // stands at 252 + 85 = 337 and the band cuts it at 342. It comes after the rods because it is
    // painted over them.
    want.Text(kNameW, kNameH, 280 - 3 * kNameW, 337, "Aldric", 0, band);
    std::string first;
    EXPECT_EQ(sprites_test::CountDifferences(Pixels(), want.screen, 800, &first), 0) << first;

    // Watched by a player who is not on turn: nothing at all.
    dialog->DrawingSuppressed = true;
    Clear();
    dialog->Paint(Back(), dialog->GetScreenRect());
    // The reference is bare background over the whole screen, so a rod sticking out of the page
    // would be noticed as well.
    EXPECT_EQ(sprites_test::CountDifferences(Pixels(), std::vector<uint16_t>(800 * 600, sprites_test::kBackground), 800, nullptr),
              0);
    delete dialog;
}

}  // namespace
