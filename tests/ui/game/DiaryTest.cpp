// The diary over the software display, on scenarios built by the data kit:
// the objective markup coloured by the check's locals, done and failed
// entries, each markup error, which objectives and quests are listed and in
// what order with their heroes' headings, notes and conversations opening at
// their last spread, page parts of a tall font, the keys and page turns, and
// frames of an open spread and of the conversations' page numbers; a
// conversation's note on the notes tab, also after a save and a load.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/Gfx/Font.h"
#include "tests/engine/Gfx/Fonts/FontFixture.h"
#include "tests/ui/game/CampaignFixture.h"
#include "tests/ui/game/GameFixture.h"
#include "tests/ui/game/ThemedFixture.h"
#include "tools/kit/ScenarioSource.h"
#include "tools/kit/ScenarioWriter.h"
#include "ui/game/ButtonBar.h"
#include "ui/game/Diary.h"
#include "ui/game/SpellBook.h"
#include "world/Conversation.h"
#include "world/Player.h"

namespace {

using Main::TDiaryDialog;

constexpr int kFontW = 8, kFontH = 12;

// Two sides' objectives and quests after a small map; side 1 on turn.
std::string Source(const std::string& objectives) {
    return "[scenario]\nid 1\non-turn 1\n[legend]\n. 1 0\n[map]\n....\n....\n....\n....\n"
           "[players]\n\"Wilds\" computer\n\"Blue\" human\n\"Red\" computer\n" +
           objectives;
}

// One [objective] section.
std::string Objective(int id, const std::string& options, const std::string& text) {
    std::string s = "[objective]\nid " + std::to_string(id) + "\n";
    std::string rest = options;
    for (size_t at; (at = rest.find(';')) != std::string::npos; rest.erase(0, at + 1)) s += rest.substr(0, at) + "\n";
    if (!rest.empty()) s += rest + "\n";
    return s + "text\n| " + text + "\n";
}

struct Diary : gametest::GameFixture {
    void SetUp() override {
        GameFixture::SetUp();
        Main::CreateGame();
        saved = Data2::GlobalData->HeldFonts[3];
        font = fonttest::MakeFont(kFontW, kFontH);
        Data2::GlobalData->HeldFonts[3] = font.get();
    }
    void TearDown() override {
        delete diary;
        Data2::GlobalData->HeldFonts[3] = saved;
        for (auto [slot, sprite] : savedSprites) Data2::GlobalData->Sprites[slot] = sprite;
        GameFixture::TearDown();
    }
    GameData::TScenario& Load(const std::string& source) {
        kit::TScenarioBuild build = kit::BuildScenario(kit::ParseScenarioSource("diary.txt", source), "/nonexistent", {});
        Main::Game->Scenario = std::move(build.Scenario);
        Main::Game->Active = 1;
        return *Main::Game->Scenario;
    }
    TDiaryDialog& Filled(const std::string& source) {
        GameData::TScenario& s = Load(source);
        delete diary;
        diary = new TDiaryDialog(Main::WindowSystem);
        diary->Fill(&s);
        return *diary;
    }
    GameData::TPlayer& side() { return *Main::Game->Scenario->GetPlayerOnTurn(); }
    void SetSprite(int slot, Gfx::TSprite* sprite) {
        if (!savedSprites.count(slot)) savedSprites[slot] = Data2::GlobalData->Sprites[slot];
        Data2::GlobalData->Sprites[slot] = sprite;
    }

    std::unique_ptr<Gfx::TFont> font;
    Gfx::TFont* saved = nullptr;
    std::map<int, Gfx::TSprite*> savedSprites;
    std::vector<std::unique_ptr<Gfx::TSprite>> sprites;
    TDiaryDialog* diary = nullptr;
};

// The page's words with their colours: "word" or "word:navy" / ":maroon" /
// ":side" (the colour of side 1), line by line.
std::string Words(const Gfx::TColorText& page) {
    std::string out;
    int32_t y = INT32_MIN;
    for (int i = 0; i < page.Count(); ++i) {
        const Gfx::TColorTextNode& n = *page[i];
        if (n.Text.empty()) continue;
        if (y != INT32_MIN) out += n.Y != y ? " | " : " ";
        y = n.Y;
        out += n.Text;
        if (n.Color == ColorTo565(Main::kMetColour)) out += ":navy";
        else if (n.Color == ColorTo565(Main::kFailedColour)) out += ":maroon";
        else if (n.Color == ColorTo565(Main::PlayerColors[1])) out += ":side";
        else if (n.Color != 0) out += ":?";
    }
    return out;
}

TEST_F(Diary, AnObjectivesTextIsColouredByItsChecksLocals) {
    // 24 characters a line.
    const std::string text = "Ride <2>to the ford<2> and <3>hold it<3>";
    struct Case {
        const char* state;
        std::string words;
    } cases[] = {
        {"active", "Objectives:side | -Ride to:navy the:navy ford:navy and | hold it"},
        {"done", "Objectives:side | -Ride:navy to:navy the:navy ford:navy and:navy | hold:navy it:navy"},
        {"failed", "Objectives:side | -Ride:maroon to:maroon the:maroon ford:maroon and:maroon | hold:maroon it:maroon"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        TDiaryDialog& d = Filled(Source(Objective(1, std::string("player 1;state ") + c.state + ";local 2 1", text)));
        EXPECT_EQ(Words(d.Pages[Main::dtObjectives]), c.words);
    }
    // A local below 0 is maroon.
    TDiaryDialog& d = Filled(Source(Objective(1, "player 1;state active;local 3 -4", text)));
    EXPECT_EQ(Words(d.Pages[Main::dtObjectives]), "Objectives:side | -Ride to the ford and | hold:maroon it:maroon");
    EXPECT_EQ(TDiaryDialog::StripMarkup("a<1>b<1>c<d"), "abc");
}

TEST_F(Diary, MarkupErrorsRaiseWhileTheDiaryIsFilled) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"Go <40>far<40>", "TDiaryDialog: Index out of range!"},
        {"Go <-1>far<-1>", "TDiaryDialog: Index out of range!"},
        {"Go <1>far<2>", "TDiaryDialog: Variables don't match!"},
        {"Go <1>far", "TDiaryDialog: Could not find '<'!"},
        {"Go <1 far", "TDiaryDialog: Could not find '>'!"},
        {"Go <1>far<1", "TDiaryDialog: Could not find '>'!"},
        {"Go <one>far<one>", "'one' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            Filled(Source(Objective(1, "player 1;state active", c.text)));
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
    // Done and failed entries only lose their tags.
    TDiaryDialog& d = Filled(Source(Objective(1, "player 1;state done", "Go <40>far")));
    EXPECT_EQ(Words(d.Pages[Main::dtObjectives]), "Objectives:side | -Go:navy far:navy");
}

TEST_F(Diary, TheSidesShownEntriesInOrderAndQuestsUnderTheirHeroes) {
    const std::string objectives =
        Objective(1, "player 1;state failed;given-order 1", "F") + Objective(2, "player 1;state active;given-order 9", "A9") +
        Objective(3, "player 1;state active;given-order 4", "A4") + Objective(4, "player 1;state done;given-order 2", "D") +
        Objective(5, "player 1;state active;hidden", "Hidden") + Objective(6, "player 1;state not-given", "Later") +
        Objective(7, "player 2;state active", "Red's") +
        Objective(8, "type quest;player 1;state active;hero-name Morwen;given-order 1", "Qm") +
        Objective(9, "type quest;player 1;state done;hero-name Aldric;given-order 5", "Qa2") +
        Objective(10, "type quest;player 1;state active;hero-name Aldric;given-order 7", "Qa1") +
        Objective(11, "type quest;player 1;state active;given-order 3", "Q0") +
        Objective(12, "type quest;player 2;state active;hero-name Aldric", "Red's quest");
    TDiaryDialog& d = Filled(Source(objectives));
    EXPECT_EQ(Words(d.Pages[Main::dtObjectives]), "Objectives:side | -A4 | -A9 | -D:navy | -F:maroon");
    // A quest without a hero name before any named one gets no heading.
    EXPECT_EQ(Words(d.Pages[Main::dtQuests]),
              "Quests:side | -Q0 | Aldric:side | -Qa1 | -Qa2:navy | Morwen:side | -Qm");
}

TEST_F(Diary, NotesAndConversationsOpenAtTheirLastSpread) {
    Load(Source(""));
    for (int i = 0; i < 100; ++i) side().DiaryNotes.Add("note " + std::to_string(i));
    for (int i = 0; i < 30; ++i) side().ConversationNotes.Add("Aldric: line " + std::to_string(i));
    diary = new TDiaryDialog(Main::WindowSystem);
    diary->Fill(Main::Game->Scenario.get());
    // 274 - 274 mod 12: 264 pixels a part, 22 lines.
    ASSERT_EQ(diary->PagePartHeight(), 264);
    EXPECT_EQ(diary->Tab, 0);
    EXPECT_EQ(diary->Spread, 0);
    diary->SelectTab(Main::dtNotes);
    EXPECT_EQ(diary->Pages[Main::dtNotes].Height(), 101 * kFontH);
    EXPECT_EQ(diary->PageCount(), 4);  // 1212 / 264
    EXPECT_EQ(diary->Spread, 2);
    EXPECT_TRUE(diary->Tabs[Main::dtNotes]->IsSelected());
    EXPECT_FALSE(diary->Tabs[Main::dtObjectives]->IsSelected());
    diary->SelectTab(Main::dtConversations);
    EXPECT_EQ(diary->Pages[Main::dtConversations].Height(), 30 * 3 * kFontH);  // line, stars, blank
    EXPECT_EQ(diary->Spread, diary->PageCount() / 2);
    diary->SelectTab(Main::dtQuests);
    EXPECT_EQ(diary->Spread, 0);
    // Choosing the open tab again keeps the spread.
    diary->SelectTab(Main::dtNotes);
    diary->PreviousSpread();
    diary->SelectTab(Main::dtNotes);
    EXPECT_EQ(diary->Spread, 1);
}

TEST_F(Diary, TwoPagePartsTurnOnAClickButGiveNoHintAndATallFontStillHasParts) {
    Load(Source(""));
    // "Notes" and 43 notes: 44 lines, exactly two parts of 22 lines.
    for (int i = 0; i < 43; ++i) side().DiaryNotes.Add(std::to_string(i));
    diary = new TDiaryDialog(Main::WindowSystem);
    diary->Fill(Main::Game->Scenario.get());
    diary->SelectTab(Main::dtNotes);
    ASSERT_EQ(diary->Pages[Main::dtNotes].Height(), 2 * diary->PagePartHeight());
    diary->FirstSpread();
    diary->HandleMouseMove(0, diary->Width - 10, 200);
    EXPECT_EQ(diary->Hint, "");
    diary->HandleMouseDown(DXWin::mbLeft, 0, diary->Width - 10, 200);
    EXPECT_EQ(diary->Spread, 1);
    diary->HandleMouseMove(0, 10, 200);
    EXPECT_EQ(diary->Hint, "Previous page [PgUp]");
    diary->HandleMouseDown(DXWin::mbLeft, 0, 10, 200);
    EXPECT_EQ(diary->Spread, 0);
    diary->SelectTab(Main::dtObjectives);
    diary->SelectTab(Main::dtNotes);
    diary->FirstSpread();
    side().DiaryNotes.Add("one more");
    diary->Fill(Main::Game->Scenario.get());
    diary->SelectTab(Main::dtNotes);
    diary->FirstSpread();
    diary->HandleMouseMove(0, diary->Width - 10, 200);
    EXPECT_EQ(diary->Hint, "Next page [PgDown]");

    // A font taller than a page part: a part is one line, not 0.
    std::unique_ptr<Gfx::TFont> tall = fonttest::MakeFont(8, 300);
    Data2::GlobalData->HeldFonts[3] = tall.get();
    diary->Fill(Main::Game->Scenario.get());
    EXPECT_EQ(diary->PagePartHeight(), 300);
    diary->SelectTab(Main::dtNotes);
    EXPECT_EQ(diary->PageCount(), 45);  // "Notes" and 44 notes
    EXPECT_EQ(diary->Spread, 22);
    Data2::GlobalData->HeldFonts[3] = font.get();
}

TEST_F(Diary, KeysTurnSpreadsChooseTabsAndClose) {
    Load(Source(""));
    for (int i = 0; i < 100; ++i) side().DiaryNotes.Add("note");
    diary = new TDiaryDialog(Main::WindowSystem);
    diary->Fill(Main::Game->Scenario.get());
    auto key = [&](int32_t k, DXWin::TDXShiftState shift = 0) {
        diary->HandleKey(k, shift);
        return std::pair{diary->Tab, diary->Spread};
    };
    using P = std::pair<int32_t, int32_t>;
    EXPECT_EQ(key(VK_F3), (P{2, 2}));
    EXPECT_EQ(key(VK_PRIOR), (P{2, 1}));
    EXPECT_EQ(key(VK_HOME), (P{2, 0}));
    EXPECT_EQ(key(VK_PRIOR), (P{2, 0}));
    EXPECT_EQ(key(VK_NEXT), (P{2, 1}));
    EXPECT_EQ(key(VK_END), (P{2, 2}));
    EXPECT_EQ(key(VK_NEXT), (P{2, 2}));
    EXPECT_EQ(key(VK_F1, DXWin::ssCtrl), (P{2, 2}));
    EXPECT_EQ(key(VK_F1), (P{0, 0}));
    diary->Show();
    key(VK_RETURN);
    EXPECT_EQ(diary->ModalResult, 1);
    diary->ModalResult = 0;
    diary->HandleMouseDown(DXWin::mbRight, 0, 300, 200);
    EXPECT_EQ(diary->ModalResult, 1);
}

TEST_F(Diary, TheBarsDiaryButtonOpensItFilledForTheSideOnTurn) {
    GameData::TScenario& s = Load(Source(Objective(1, "player 1;state active", "Hold the bridge")));
    s.ViewingPlayer = s.Players[1];
    Main::TButtonWindow* bar = Main::Game->ButtonBar;
    bar->SetScenario(&s);
    std::string shown;
    bar->ShowModalHook = [&](DXWin::TDXWindow& window) {
        auto* d = dynamic_cast<TDiaryDialog*>(&window);
        EXPECT_NE(d, nullptr);
        if (d) shown = Words(d->Pages[Main::dtObjectives]);
        EXPECT_TRUE(d && d->FreeWhenClosed);
        return 1;
    };
    bar->OpenDiary();
    EXPECT_EQ(shown, "Objectives:side | -Hold the bridge");
}

// ---- a conversation's notes -------------------------------------------------------

// The campaign's first mission, whose conversation writes a note for side 1.
struct DiaryNotes : gametest::CampaignFixture {
    void SetUp() override {
        CampaignFixture::SetUp();
        WriteMission(1, "", "<0><NOTE(1)>Meet Mira at the ford.<ENDNOTE>");
        saved = Data2::GlobalData->HeldFonts[3];
        font = fonttest::MakeFont(kFontW, kFontH);
        Data2::GlobalData->HeldFonts[3] = font.get();
        game().LoadScenario("m1.scn", 1);
        game().Scenario->PlayerOnTurn = 1;
    }
    void TearDown() override {
        Data2::GlobalData->HeldFonts[3] = saved;
        CampaignFixture::TearDown();
    }
    // The notes and conversations pages of side 1's diary.
    std::pair<std::string, std::string> Pages() {
        TDiaryDialog diary(Main::WindowSystem);
        diary.Fill(game().Scenario.get());
        return {Words(diary.Pages[Main::dtNotes]), Words(diary.Pages[Main::dtConversations])};
    }

    std::unique_ptr<Gfx::TFont> font;
    Gfx::TFont* saved = nullptr;
};

TEST_F(DiaryNotes, AConversationsNoteIsOnTheNotesTabAndStaysThereThroughASaveAndALoad) {
    GameData::TConversation* talk = game().Scenario->Conversations.FindById(7);
    ASSERT_NE(talk, nullptr);
    ASSERT_EQ(Pages(), (std::pair<std::string, std::string>{"Notes:side", ""}));
    game().RunConversation(talk, nullptr);
    // The page shows nothing, so the log of talks stays empty.
    const std::pair<std::string, std::string> written{"Notes:side | -Meet Mira at the ford.", ""};
    EXPECT_EQ(Pages(), written);
    game().SaveGame("notes.sav", false, false);
    game().LoadScenario("m2.scn", 2);
    game().Scenario->PlayerOnTurn = 1;
    EXPECT_EQ(Pages().first, "Notes:side");
    game().LoadGame("notes.sav");
    ASSERT_EQ(game().Scenario->PlayerOnTurn, 1);
    EXPECT_EQ(Pages(), written);
    EXPECT_EQ(human().ConversationNotes.Count(), 0);
}

// ---- frames --------------------------------------------------------------------------

// The book and its tabs drawn in plain colours, as the sample's pages are:
// a book shorter than the tabs reach.
struct DiaryFrame : Diary {
    static constexpr uint32_t kTabColours[4] = {0x2040A0, 0x20A040, 0xA02040, 0xA0A020};

    void SetUp() override {
        Diary::SetUp();
        auto solid = [&](int slot, int w, int h, std::vector<uint32_t> colours, int frames = 1) {
            sprites.push_back(worldtest::SolidSprite(w, h, colours, frames));
            SetSprite(slot, sprites.back().get());
        };
        solid(Main::kBookSprite, 568, 400, {0x402010, 0x503020, 0x604030, 0xE0D0A0}, 4);
        const int tabSprites[4] = {1099, 1100, 1098, 1101};
        for (int t = 0; t < 4; ++t) solid(tabSprites[t], 30, 40, {kTabColours[t]});
    }
    // The diary of the side on turn open on the tab, unrolled, drawn.
    void Paint(int32_t tab, bool firstSpread) {
        delete diary;
        diary = new TDiaryDialog(Main::WindowSystem);
        diary->Fill(Main::Game->Scenario.get());
        diary->SelectTab(tab);
        if (firstSpread) diary->FirstSpread();
        app.ElapsedTime = 0;
        diary->Show();
        Main::WindowSystem->ProcessRequests();
        app.ElapsedTime = 300;
        diary->Update();
        ASSERT_EQ(diary->Frame, 3);
        ASSERT_EQ((std::pair{diary->X, diary->Y}), (std::pair{116, 100}));
        Clear();
        diary->Paint(Back(), diary->GetScreenRect());
    }
    // The open book with the tab selected (drawn from its top; the others 17
    // pixels up, under the book) and the lines of the spread's two page
    // parts of 22 lines each.
    themedtest::TPicture Spread(int32_t tab, const std::vector<std::pair<std::string, uint32_t>>& lines,
                                int32_t spread) {
        themedtest::TPicture want;
        const int l = diary->X, t = diary->Y;
        const int tabX[4] = {337, 375, 414, 453};
        for (int i = 0; i < 4; ++i) {
            const int top = t + 386 - (i == tab ? 0 : 17);
            Fill(want, RECT{l + tabX[i], top, l + tabX[i] + 30, top + 40}, kTabColours[i]);
        }
        Fill(want, RECT{l, t, l + 568, t + 400}, 0xE0D0A0);
        const RECT parts[2] = {{l + 58, t + 88, l + 254, t + 88 + 264}, {l + 293, t + 88, l + 489, t + 88 + 264}};
        for (int part = 0; part < 2; ++part)
            for (int k = 0; k < 22; ++k) {
                const size_t line = size_t((2 * spread + part) * 22 + k);
                if (line < lines.size())
                    Text(want, parts[part].left, parts[part].top + k * kFontH, lines[line].first, lines[line].second,
                         parts[part]);
            }
        return want;
    }
    static void Fill(themedtest::TPicture& want, RECT r, uint32_t rgb) { want.Fill(r, uint16_t(ColorTo565(rgb))); }
    static void Text(themedtest::TPicture& want, int x, int y, const std::string& s, uint32_t rgb,
                     RECT clip = themedtest::TPicture::kScreen) {
        want.Text(kFontW, kFontH, x, y, s, uint16_t(ColorTo565(rgb)), clip);
    }
    void ExpectFrame(const themedtest::TPicture& want) {
        std::string first;
        EXPECT_EQ(sprites_test::CountDifferences(Pixels(), want.screen, 800, &first), 0) << first;
    }
};

TEST_F(DiaryFrame, AnOpenSpreadWithItsTabs) {
    Load(Source(Objective(1, "player 1;state active;local 0 1", "Go <0>north<0>")));
    for (int i = 0; i < 30; ++i) side().DiaryNotes.Add("n" + std::to_string(i));
    // 31 lines: the first part full, 9 lines on the right.
    ASSERT_NO_FATAL_FAILURE(Paint(Main::dtNotes, true));
    std::vector<std::pair<std::string, uint32_t>> lines{{"Notes", Main::PlayerColors[1]}};
    for (int i = 0; i < 30; ++i) lines.push_back({"-n" + std::to_string(i), 0});
    ExpectFrame(Spread(Main::dtNotes, lines, 0));
}

TEST_F(DiaryFrame, TheConversationsTabNumbersItsPages) {
    // Each talk is its line and the stars, which wrap after 24 (eight-pixel
    // glyphs in 196 pixels): three lines. The count shown is
    // the full page parts plus one; the right number only where the spread
    // has a second part to number.
    struct TCase {
        int talks;
        int32_t spread;  // the last, where the tab opens
        std::string left, right;
    };
    const TCase cases[] = {
        {10, 0, "1/2", "2/2"},  // 30 lines: one full part (odd)
        {15, 1, "3/3", ""},     // 45 lines: two full parts (even), the third begun alone
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.talks);
        Load(Source(""));
        std::vector<std::pair<std::string, uint32_t>> lines;
        for (int i = 0; i < c.talks; ++i) {
            side().ConversationNotes.Add("t" + std::to_string(i));
            lines.insert(lines.end(), {{"t" + std::to_string(i), 0}, {std::string(24, '*'), 0}, {"*", 0}});
        }
        ASSERT_NO_FATAL_FAILURE(Paint(Main::dtConversations, false));
        EXPECT_EQ(diary->Spread, c.spread);
        themedtest::TPicture want = Spread(Main::dtConversations, lines, c.spread);
        const int l = diary->X, t = diary->Y;
        Text(want, l + 58, t + 68, c.left, 0);
        if (!c.right.empty()) Text(want, l + 489 - kFontW * int(c.right.size()), t + 63, c.right, 0);
        ExpectFrame(want);
    }
}

}  // namespace
