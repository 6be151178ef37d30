/*
 * Turns a scenario's objectives and quests and the side's notes into four pages of coloured text,
 * and shows the current page two parts at a time. Fill collects, sorts and wraps the entries into
 * Pages and lays them out, so it has to run before there is anything to read. After that, tab
 * clicks, keys and the mouse change just two shared numbers, Tab and Spread, and Paint draws parts
 * 2 * Spread and 2 * Spread + 1 of the page they select. PagePartHeight is the common measure: the
 * spread limits, the page-turn cursor and the drawing depend on it alike.
 */
#include "ui/game/Diary.h"

#include <algorithm>
#include <vector>

#include "engine/Gfx/Colors.h"
#include "engine/Gfx/Font.h"
#include "ui/game/Game.h"
#include "ui/game/MapWindow.h"
#include "ui/game/SpellBook.h"
#include "world/Conversation.h"
#include "world/Player.h"
#include "world/Scenario.h"

namespace Main {

namespace {

constexpr int32_t kDiaryFont = 4;
// Upper limit of a part's height in pixels; PagePartHeight cuts it down to whole text lines.
constexpr int32_t kPagePart = 274;
constexpr int32_t kPageTurnMargin = 60;
constexpr int32_t kTabY = 386;
constexpr const char* kEntrySeparator = "\n*************************\n";

struct TDiaryTabPlace {
    int32_t x, sprite;
    const char* hint;
};
// In the order of TDiaryTab.
constexpr TDiaryTabPlace kTabPlaces[kDiaryTabs] = {
    {337, 1099, "Objectives"}, {375, 1100, "Quests"}, {414, 1098, "Notes"}, {453, 1101, "Conversations"}};

// Without a Game there are no hot keys to name, so the bare text serves as the caption.
AnsiString KeyCaption(int32_t hotKey, const char* text) {
    return Game ? Game->HotKeys[hotKey].Caption(text) : AnsiString(text);
}

// The diary's order: by type, quests by hero name, then by state and the
// order they were given in.
bool DiaryOrder(const GameData::TQuestObjective* a, const GameData::TQuestObjective* b) {
    if (a->Type != b->Type) return a->Type < b->Type;
    // Hero names count for quests alone, so objectives go straight on to the state. Keeping a
    // hero's quests together is what lets Fill write a single heading above them.
    if (a->Type == GameData::qtQuest && a->HeroName != b->HeroName) return a->HeroName < b->HeroName;
    if (a->State != b->State) return a->State < b->State;
    // Entries that tie here as well count as equal, and the stable sort in Fill leaves them in the
    // order of the scenario's list.
    return a->GivenOrder < b->GivenOrder;
}

}  // namespace

// Builds the tab buttons and connects the input handlers; the pages stay empty until Fill.
TDiaryDialog::TDiaryDialog(DXWin::TDXWindowSystem* windowSystem)
    : TBookWindow(windowSystem, DXWin::wfModal | DXWin::wfCentre) {
    for (int32_t t = 0; t < kDiaryTabs; ++t) {
        auto* tab = new TSpellBookTab(this, this, GlobalSprite(kTabPlaces[t].sprite));
        tab->Flags |= DXWin::cfEnabled | DXWin::cfVisible;
        tab->SetPosition(kTabPlaces[t].x, kTabY);
        // These hints are built once, here, while the page-turn hints are built again on mouse
        // moves.
        tab->Hint = KeyCaption(hkDiaryTab + t, kTabPlaces[t].hint);
        // t is captured by value, so each button keeps its own tab number after the loop has moved
        // on.
        tab->OnClick = [this, t](DXWin::TDXControl*) { SelectTab(t); };
        Tabs[t] = tab;
    }
    // Tab starts at 0, so the first button has to look selected to match it.
    Tabs[0]->SetSelected(true);
    // Puts the middle of the window at the point (400, 300).
    SetPosition(400 - Width / 2, 300 - Height / 2);
    OnKeyDown = DXWin::TKeyEvent(this, &TDiaryDialog::HandleKey);
    OnMouseDown = DXWin::TMouseEvent(this, &TDiaryDialog::HandleMouseDown);
    OnMouseMove = DXWin::TMouseMoveEvent(this, &TDiaryDialog::HandleMouseMove);
}

TDiaryDialog::~TDiaryDialog() {
    for (Gfx::TColorText& page : Pages) page.Clear();
}

// ---- filling ----------------------------------------------------------------------------

void TDiaryDialog::Fill(GameData::TScenario* scenario) {
    for (Gfx::TColorText& page : Pages) page.Clear();
    Scenario = scenario;
    // Set here because SelectTab returns before resetting the spread when the objectives tab is
    // already the current one.
    Spread = 0;
    SelectTab(dtObjectives);
    GameData::TPlayer* side = scenario ? scenario->GetPlayerOnTurn() : nullptr;
    Gfx::TFont* font = GlobalFont(kDiaryFont);
    // Without a side on turn or a font the pages stay empty, without even their headings.
    if (!side || !font) return;
    const int32_t s = scenario->PlayerOnTurn;
    // The headings take the side's own colour; an index outside the colour table falls back to 0.
    const uint32_t colour = ColorTo565(s >= 0 && s < kPlayerColorCount ? PlayerColors[s] : 0);
    auto add = [&](Gfx::TColorText& page, std::string_view text, uint32_t c) {
        // The page's present height is the run's y, so each run starts below what the page already
        // holds.
        page.AddRun(font, c, 0, page.Height(), text, Gfx::cbNone);
    };
    auto wrapped = [&](std::string_view text) { return font->WrapText(kTextWidth, text); };

    // The side's given, shown objectives or quests, in the diary's order.
    auto listed = [&](int32_t type) {
        std::vector<const GameData::TQuestObjective*> list;
        for (int32_t i = 0; i < scenario->Objectives.Count(); ++i) {
            const GameData::TQuestObjective* o = scenario->Objectives[i];
            // Null slots in the list are passed over, and an entry has to be given, shown and
            // owned by the side on turn to be listed.
            if (o && o->Type == type && !o->Hidden && o->State > GameData::qsNotGiven && o->PlayerIndex == s)
                list.push_back(o);
        }
        std::stable_sort(list.begin(), list.end(), DiaryOrder);
        return list;
    };
    Gfx::TColorText& objectives = Pages[dtObjectives];
    add(objectives, "Objectives\n", colour);
    for (const GameData::TQuestObjective* o : listed(GameData::qtObjective))
        AddObjective(*o, objectives, 0, objectives.Height());

    Gfx::TColorText& quests = Pages[dtQuests];
    add(quests, "Quests\n", colour);
    // Holds the hero of the last heading written. It starts empty, so quests without a hero name,
    // which sort to the front, come without a heading.
    AnsiString hero;
    for (const GameData::TQuestObjective* o : listed(GameData::qtQuest)) {
        if (o->HeroName != hero) {
            hero = o->HeroName;
            add(quests, wrapped(hero + "\n"), colour);
        }
        AddObjective(*o, quests, 0, quests.Height());
    }

    Gfx::TColorText& notes = Pages[dtNotes];
    add(notes, "Notes\n", colour);
    for (int32_t i = 0; i < side->DiaryNotes.Count(); ++i) add(notes, wrapped("-" + side->DiaryNotes[i] + "\n"), 0);

    Gfx::TColorText& talks = Pages[dtConversations];
    for (int32_t i = 0; i < side->ConversationNotes.Count(); ++i)
        add(talks, wrapped(side->ConversationNotes[i] + kEntrySeparator), 0);

    // Layout comes last, once the runs are in, because PageCount and Paint work on the laid-out
    // heights and word positions.
    for (Gfx::TColorText& page : Pages) page.Layout(kTextWidth);
}

void TDiaryDialog::AddObjective(const GameData::TQuestObjective& objective, Gfx::TColorText& page, int32_t x,
                                int32_t y) {
    Gfx::TFont* font = GlobalFont(kDiaryFont);
    if (!font) return;
    Gfx::TColorText scratch;
    const AnsiString text = "-" + objective.Text + "\n";
    // A settled objective is drawn in one colour with its tags removed. Its text never passes
    // through EvalCondition, so faulty tags raise no error here.
    if (objective.State == GameData::qsDone || objective.State == GameData::qsFailed) {
        const uint32_t colour = objective.State == GameData::qsDone ? kMetColour : kFailedColour;
        scratch.AddRun(font, ColorTo565(colour), x, y, font->WrapText(kTextWidth, StripMarkup(text)),
                       Gfx::cbNone);
    } else {
        static constexpr uint32_t kClassColours[3] = {0x000000, kMetColour, kFailedColour};
        AnsiString rest = text, segment;
        // The pen position inside this objective. WrapTextFrom moves it on, so a coloured part
        // continues on the line where the part before it stopped.
        int32_t lineY = 0, lineX = 0;
        // "-Slay <3>the wolf<3> now" gives the three segments "-Slay ", "the wolf" and " now", the
        // middle one coloured by local 3. The loop ends because EvalCondition either removes at
        // least one character or throws.
        while (!rest.empty()) {
            const int32_t cls = EvalCondition(objective, rest, segment);
            // The start is saved before WrapTextFrom overwrites lineX and lineY with the end of
            // the segment.
            const int32_t startX = lineX, startY = lineY;
            const AnsiString run = font->WrapTextFrom(kTextWidth, segment, lineY, lineX);
            // The colour class is the index into kClassColours, so that table has to follow the
            // order of TConditionClass.
            scratch.AddRun(font, ColorTo565(kClassColours[cls]), x + startX, y + startY, run, Gfx::cbNone);
        }
    }
    // The runs are gathered in scratch and reach the page together, so a markup error leaves none
    // of this objective's runs on it.
    page.Append(scratch);
}

int32_t TDiaryDialog::EvalCondition(const GameData::TQuestObjective& objective, AnsiString& text,
                                    AnsiString& segment) {
    // Plain text runs up to the next tag or to the end of the text. As the text does not begin
    // with a tag, a text that isn't empty yields at least one character.
    if (!text.starts_with("<")) {
        const size_t next = std::min(text.find('<'), text.size());
        segment = text.substr(0, next);
        text.erase(0, next);
        return ccPlain;
    }
    // A tagged part is taken off in steps. With "<2>gold<2> left", n is 2, the segment is "gold",
    // m is 2 and " left" remains for the next call. The next '<' ends the segment, so tagged parts
    // can't be nested.
    const size_t open = text.find('>');
    if (open == AnsiString::npos) throw Exception("TDiaryDialog: Could not find '>'!");
    const int32_t n = StrToInt(std::string_view(text).substr(1, open - 1));
    // n is checked before it indexes Locals; m needs no check of its own because it has to equal
    // n.
    if (n < 0 || n >= GameData::kScriptLocalCount) throw Exception("TDiaryDialog: Index out of range!");
    text.erase(0, open + 1);
    const size_t close = text.find('<');
    if (close == AnsiString::npos) throw Exception("TDiaryDialog: Could not find '<'!");
    segment = text.substr(0, close);
    text.erase(0, close + 1);
    const size_t end = text.find('>');
    if (end == AnsiString::npos) throw Exception("TDiaryDialog: Could not find '>'!");
    const int32_t m = StrToInt(std::string_view(text).substr(0, end));
    text.erase(0, end + 1);
    if (m != n) throw Exception("TDiaryDialog: Variables don't match!");
    const int32_t v = objective.Check.Locals[n];
    return v > 0 ? ccMet : v < 0 ? ccFailed : ccPlain;
}

// Copies what lies outside the tags, so "a<1>b<1>c" becomes "abc". Unlike EvalCondition it accepts
// bad markup: from a '<' without a '>' onwards the text is dropped, and numbers are not compared.
AnsiString TDiaryDialog::StripMarkup(std::string_view text) {
    AnsiString out;
    for (;;) {
        const size_t open = text.find('<');
        out += text.substr(0, std::min(open, text.size()));
        if (open == std::string_view::npos) return out;
        const size_t close = text.find('>', open);
        if (close == std::string_view::npos) return out;
        text.remove_prefix(close + 1);
    }
}

// ---- spreads and tabs -------------------------------------------------------------------

int32_t TDiaryDialog::PagePartHeight() const {
    Gfx::TFont* font = GlobalFont(kDiaryFont);
    // At least 1, which keeps the remainder below and the divisions by the part height defined
    // without a font.
    const int32_t h = font ? std::max<int32_t>(font->Height(), 1) : 1;
    // Whole lines only, so no line is cut at the foot of a page: a font 20 high gives 274 - 14 =
    // 260, or 13 lines. For a font taller than 274 the difference is 0 and one line's height is
    // used instead.
    return std::max(kPagePart - kPagePart % h, h);
}

// Rounded down, so the result is also the index of the part where the text ends: a height of 600
// with parts of 260 gives 2, and the text occupies parts 0, 1 and 2.
int32_t TDiaryDialog::PageCount() const { return Pages[Tab].Height() / PagePartHeight(); }

void TDiaryDialog::PreviousSpread() {
    if (Spread > 0) --Spread;
}

void TDiaryDialog::NextSpread() {
    // Part PageCount() lies on spread PageCount() / 2, which is therefore the last one: a count of
    // 2 or 3 allows spreads 0 and 1.
    if (Spread < PageCount() / 2) ++Spread;
}

void TDiaryDialog::LastSpread() { Spread = PageCount() / 2; }

void TDiaryDialog::SelectTab(int32_t tab) {
    if (tab < 0 || tab >= kDiaryTabs) return;
    // The buttons are set even when the tab stays the same; the return below then keeps the
    // reader's place in it.
    for (int32_t t = 0; t < kDiaryTabs; ++t) Tabs[t]->SetSelected(t == tab);
    if (tab == Tab) return;
    // Tab has to change before LastSpread, which measures the page of the current tab.
    Tab = tab;
    Spread = 0;
    // Notes and conversations open at their newest entries.
    if (tab == dtNotes || tab == dtConversations) LastSpread();
}

void TDiaryDialog::Close(int32_t result) {
    EndModal(result);
    TBookWindow::Close();
}

// ---- input ------------------------------------------------------------------------------

void TDiaryDialog::HandleMouseDown(DXWin::TDXMouseButton button, DXWin::TDXShiftState, int32_t x, int32_t) {
    if (button == DXWin::mbRight) {
        Close();
    } else if (button == DXWin::mbLeft) {
        // The outer 60 pixels on either side turn the page; a left click between them does nothing
        // here.
        if (x < kPageTurnMargin) PreviousSpread();
        else if (x > Width - kPageTurnMargin) NextSpread();
    }
}

void TDiaryDialog::HandleMouseMove(DXWin::TDXShiftState, int32_t x, int32_t) {
    if (x < kPageTurnMargin && Spread > 0) {
        Hint = KeyCaption(hkDiaryPreviousPage, "Previous page");
        Cursor = StartupSprite(kPageTurnCursorSprite);
    } else if (x > Width - kPageTurnMargin &&
               (int64_t(Spread) + 1) * 2 * PagePartHeight() < int64_t(Pages[Tab].Height())) {
        Hint = KeyCaption(hkDiaryNextPage, "Next page");
        Cursor = StartupSprite(kPageTurnCursorSprite);
    } else {
        Hint = "";
        Cursor = StartupSprite(kNormalCursorSprite);
    }
}

void TDiaryDialog::HandleKey(int32_t& key, DXWin::TDXShiftState shift) {
    if (!Game) return;
    const THotKey* k = Game->HotKeys;
    // The result is read as a position in this list, so the list and the chain below have to keep
    // the same order. The four tabs stand last, from 5 on, which makes match - 5 the tab number.
    const int match = MatchHotKeys(key, shift,
                                   {&k[hkDiaryClose], &k[hkDiaryPreviousPage], &k[hkDiaryNextPage],
                                    &k[hkDiaryFirstPage], &k[hkDiaryLastPage], &k[hkDiaryTab], &k[hkDiaryTab + 1],
                                    &k[hkDiaryTab + 2], &k[hkDiaryTab + 3]});
    if (match == 0) Close();
    else if (match == 1) PreviousSpread();
    else if (match == 2) NextSpread();
    else if (match == 3) FirstSpread();
    else if (match == 4) LastSpread();
    else if (match >= 5) SelectTab(match - 5);
}

// ---- drawing ----------------------------------------------------------------------------

void TDiaryDialog::Paint(IDirectDrawSurface7* surface, const RECT& rect) {
    // Guards against the base class's painting destroying the dialog; the members used below would
    // be gone with it.
    DXWin::TAlive alive(this);
    TBookWindow::Paint(surface, rect);
    if (!alive) return;
    RECT book;
    GetPageClipRect(book);
    const int64_t ph = PagePartHeight();
    const Gfx::TColorText& page = Pages[Tab];
    // Draws one part of the page with its left edge at x, clipped both to the part's own rectangle
    // and to the book's page area.
    auto part = [&](int32_t x, int64_t index) {
        RECT clip{rect.left + x, rect.top + kTextY, rect.left + x + kTextWidth, rect.top + kTextY + int32_t(ph)};
        clip.left = std::max(clip.left, book.left), clip.top = std::max(clip.top, book.top);
        clip.right = std::min(clip.right, book.right), clip.bottom = std::min(clip.bottom, book.bottom);
        if (clip.right <= clip.left || clip.bottom <= clip.top) return;
        // The screen y of the page's first line, moved up by the parts before this one. With
        // rect.top 0, index 2 and parts of 260 it is 88 - 520 = -432, so a word at page y 520
        // appears at 88.
        const int64_t y = int64_t(rect.top) + kTextY - index * ph;
        // The sum with a word's y is narrowed to 32 bits when drawing, so a start beyond that
        // range is not drawn.
        if (y < INT32_MIN) return;
        // Only the words of the lines in the part: the laid-out words run
        // down the page, so a long log costs a frame no more than its part.
        const int64_t top = clip.top - y, bottom = clip.bottom - y;
        // Binary search for the first word whose lower edge lies below the top of the clip; the
        // loop after it stops at the first word that starts at or below the bottom.
        int32_t lo = 0, hi = page.Count();
        while (lo < hi) {
            const int32_t mid = lo + (hi - lo) / 2;
            const Gfx::TColorTextNode& n = *page[mid];
            if (int64_t(n.Y) + (n.Font ? n.Font->Height() : 0) <= top) lo = mid + 1;
            else hi = mid;
        }
        for (int32_t i = lo; i < page.Count() && page[i]->Y < bottom; ++i) {
            const Gfx::TColorTextNode& n = *page[i];
            if (n.Font) n.Font->DrawText(surface, rect.left + x + n.X, int32_t(y + n.Y), n.Text, n.Color, &clip);
        }
    };
    part(kLeftX, 2 * int64_t(Spread));
    part(kRightX, 2 * int64_t(Spread) + 1);
    if (Tab != dtConversations) return;
    Gfx::TFont* font = GlobalFont(kDiaryFont);
    if (!font) return;
    // The total shown is PageCount() + 1. With a count of 2, spread 0 shows 1/3 and 2/3, and
    // spread 1 shows 3/3 on the left; the test below leaves out the right number there, as it
    // would read 4/3.
    const int32_t pages = PageCount();
    font->DrawText(surface, rect.left + 58, rect.top + 68, Format("%d/%d", 2 * Spread + 1, pages + 1), 0);
    if (pages % 2 == 1 || Spread < pages / 2) {
        const AnsiString right = Format("%d/%d", 2 * Spread + 2, pages + 1);
        font->DrawText(surface, rect.left + 489 - font->TextWidth(right), rect.top + 63, right, 0);
    }
}

}  // namespace Main
