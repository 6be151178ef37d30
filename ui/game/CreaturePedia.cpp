/*
 * Collects the unit prototypes side 1 has seen into three category lists and shows them one page
 * at a time. The state is the current category and the page each category remembers;
 * CurrentPrototype derives the shown entry from the two. ShowPage does the work of a page change
 * once, taking the picture and laying out the description, so Paint only draws what is ready.
 * Buttons and keys both end in the same page methods, which call ShowPage and then UpdateButtons,
 * because ShowPage leaves the buttons alone.
 */
#include "ui/game/CreaturePedia.h"

#include <memory>
#include <string>

#include "engine/DXApp/DXApp.h"
#include "engine/Data2/Data2.h"
#include "engine/Gfx/Font.h"
#include "engine/Gfx/Sprite.h"
#include "engine/Gfx/SpriteList.h"
#include "ui/game/Game.h"
#include "ui/game/HotKeys.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Unit.h"

namespace Main {

namespace {

constexpr int32_t kTextFont = 4, kNameFont = 27;
constexpr int32_t kPageCursor = 22;  // of the start-up sprites
constexpr int32_t kTextWidth = 288;
// From the description's top at y 285, where Paint draws it, to the bottom of kDescriptionRect at
// 475: 190 pixels.
constexpr int32_t kTextHeight = 475 - 285;

struct TButtonPlace {
    const char* caption;
    int32_t x, y, w, h;
    int32_t hotKey;
};
// The rows must stay in the order of TButtonIndex, since the constructor uses one index for both
// the row and buttons_.
constexpr TButtonPlace kButtons[TCreaturePediaWindow::pbCount] = {
    {"Close", 0, 525, 494, 75, hkEncyclopaediaClose},
    {"Next page", 744, 57, 40, 432, hkEncyclopaediaNextPage},
    {"Previous page", 23, 59, 40, 422, hkEncyclopaediaPreviousPage},
    {"Animals/Creatures", 518, 513, 30, 62, hkEncyclopaediaTab},
    {"Humans", 598, 513, 30, 62, hkEncyclopaediaTab + 1},
    {"Undead", 668, 513, 30, 62, hkEncyclopaediaTab + 2},
};

// Passed to TUnitStats::AttributeIndex, so these must follow its numbering.
constexpr int32_t kHitPoints = 0, kHitPointsRegeneration = 1, kMana = 2, kManaRegeneration = 3, kActionPoints = 4,
                  kMoraleRegeneration = 5, kAttack = 6, kCounterattack = 7, kDefence = 8, kSight = 9;

}  // namespace

TCreaturePediaWindow::TCreaturePediaWindow(DXWin::TDXWindowSystem* windowSystem, GameData::TScenario* scenario)
    : TOSKWindow(windowSystem, DXWin::wfModal | DXWin::wfCentre), scenario_(scenario) {
    Constructing("TCreaturePediaWindow");
    SetSize(800, 600);
    // Must come before the button loop, which reads the hints through Keys().
    if (!Game) InitHotKeys(ownKeys_);
    OnMouseDown = [this](DXWin::TDXMouseButton button, DXWin::TDXShiftState, int32_t, int32_t) {
        if (button == DXWin::mbRight) Close();
    };
    OnKeyDown = [this](int32_t& key, DXWin::TDXShiftState shift) { KeyDown(key, shift); };
    // The part of the description that did not fit appears as the window's hint while the mouse is
    // over the text area. Without an application the position is -1, -1, which lies outside it.
    OnUpdate = [this](DXWin::TDXControl*) {
        const int32_t x = DXApp::Application ? DXApp::Application->MouseX : -1;
        const int32_t y = DXApp::Application ? DXApp::Application->MouseY : -1;
        const RECT& r = kDescriptionRect;
        Hint = x >= r.left && x < r.right && y >= r.top && y < r.bottom ? rest_ : AnsiString();
    };
    Gfx::TSprite* pageCursor = Data2::MainData ? Data2::MainData->Sprites[kPageCursor] : nullptr;
    for (int32_t i = 0; i < pbCount; ++i) {
        const TButtonPlace& b = kButtons[i];
        DXWin::TDXButton* button = new DXWin::TDXButton(this, this, DXWin::cfEnabled | DXWin::cfVisible);
        button->SetPosition(b.x, b.y);
        button->SetSize(b.w, b.h);
        button->Caption = b.caption;
        button->Hint = Keys()[b.hotKey].Caption(b.caption);
        if (i == pbNextPage || i == pbPreviousPage) button->SetCursor(pageCursor);
        buttons_[i] = button;
    }
    buttons_[pbClose]->OnClick = [this](DXWin::TDXControl*) { Close(); };
    buttons_[pbNextPage]->OnClick = [this](DXWin::TDXControl*) { NextPage(); };
    buttons_[pbPreviousPage]->OnClick = [this](DXWin::TDXControl*) { PreviousPage(); };
    // c is captured by value, so each tab keeps its own category: 1 for pbCreatures, 2 for
    // pbHumans, 3 for pbUndead.
    for (int32_t c = 1; c <= 3; ++c)
        buttons_[pbCreatures + c - 1]->OnClick = [this, c](DXWin::TDXControl*) { SelectCategory(c); };
    // The buttons must exist by now, as UpdateButtons uses them unchecked; it runs last because it
    // reads the lists and the page that FillCategories sets.
    LoadResources();
    FillCategories();
    UpdateButtons();
}

TCreaturePediaWindow::~TCreaturePediaWindow() {
    ReleasePicture();
    if (Data2::GlobalData && nameFont_) Data2::GlobalData->ReleaseFont(nameFont_);
    runs_.Clear();
}

const THotKey* TCreaturePediaWindow::Keys() const { return Game ? Game->HotKeys : ownKeys_; }

// The check on nameFont_ keeps a second call from acquiring the font again, as the destructor
// releases it just once.
void TCreaturePediaWindow::LoadResources() {
    if (Data2::GlobalData && !nameFont_) nameFont_ = Data2::GlobalData->AcquireFont(kNameFont);
}

// Clearing the pointer keeps the same sprite from being released twice, once on a page change and
// again in the destructor.
void TCreaturePediaWindow::ReleasePicture() {
    if (Data2::GlobalData) Data2::GlobalData->SpriteListB.Release(picture_);
    picture_ = nullptr;
}

// The lists hold pointers to the entries of the global prototype table, not copies, so they are
// good only while that table stays in place. Without a scenario nothing changes.
void TCreaturePediaWindow::FillCategories() {
    if (!scenario_) return;
    for (TCategory& c : categories_) {
        c.Items.clear();
        c.Page = 0;
    }
    // Stays 0 if no category gets an entry; CurrentPrototype then returns null and Paint draws no
    // page.
    current_ = 0;
    const Data2::TGlobalData* data = Data2::GlobalData;
    const GameData::TPlayer* side = scenario_->GetPlayer(1);
    if (data && side)
        for (int32_t i = 0; i < side->SeenPrototypes.Count(); ++i) {
            const int32_t index = data->IndexOfUnitPrototype(side->SeenPrototypes[i]);
            if (index < 0) continue;
            const GameData::TUnitPrototype& p = data->UnitPrototypes[index];
            // Prototypes without a picture get no page, nor do seen IDs that the table does not
            // know.
            if (p.PediaPictureID == 0) continue;
            // Whatever is neither human nor undead falls into category 1.
            const int32_t category = p.Kind == GameData::ukHuman ? 2 : p.Kind == GameData::ukUndead ? 3 : 1;
            categories_[category - 1].Items.push_back(&p);
        }
    // If only undead have been seen, categories 1 and 2 are passed over and ShowPage(3, 0) opens
    // the book.
    for (int32_t c = 1; c <= 3; ++c)
        if (!categories_[c - 1].Items.empty()) {
            ShowPage(c, 0);
            break;
        }
}

// A refused category or index returns before anything is released, so the page shown until then
// stays whole.
void TCreaturePediaWindow::ShowPage(int32_t category, int32_t index) {
    if (category < 1 || category > 3) return;
    TCategory& c = categories_[category - 1];
    if (index < 0 || index >= int32_t(c.Items.size())) return;
    const GameData::TUnitPrototype& p = *c.Items[size_t(index)];
    ReleasePicture();
    if (Data2::TGlobalData* data = Data2::GlobalData) {
        picture_ = data->SpriteListB.Acquire(p.PediaPictureID);
        if (picture_) picture_->MakeResident(true);
    }
    rest_.clear();
    runs_.Clear();
    if (Gfx::TFont* font = GlobalFont(kTextFont)) {
        const AnsiString text = font->WrapText(kTextWidth, p.Description);
        AnsiString fitted = text;
        font->FitBox(fitted, kTextWidth, kTextHeight);
        // FitBox shortens its argument in place, so a difference from the wrapped text means that
        // the description was cut.
        if (fitted != text) {
            // The fitted text ends in "..." where it was cut.
            const size_t skip = fitted.size() >= 3 ? fitted.size() - 3 : 0;
            // The rest starts where the kept text ends: if the fitted text has 200 characters, the
            // last 3 are dots and the rest begins at index 197. Leading line breaks and spaces are
            // then skipped.
            size_t from = skip < text.size() ? skip : text.size();
            while (from < text.size() && (text[from] == '\r' || text[from] == '\n' || text[from] == ' ')) ++from;
            rest_ = "..." + text.substr(from);
            fitted += "\r";
        }
        runs_.AddRun(font, 0, 0, 0, fitted, 0);
        runs_.Layout(kTextWidth);
    }
    // Set together with the page only after the index has passed the check, so the two name an
    // existing entry.
    current_ = category;
    c.Page = index;
}

const GameData::TUnitPrototype* TCreaturePediaWindow::CurrentPrototype() const {
    if (current_ < 1) return nullptr;
    const TCategory& c = categories_[current_ - 1];
    return c.Page >= 0 && c.Page < int32_t(c.Items.size()) ? c.Items[size_t(c.Page)] : nullptr;
}

// With three entries, page 0 shows only the next button, page 1 both and page 2 only the previous
// one. Page buttons are hidden, but the tabs of empty categories are merely disabled.
void TCreaturePediaWindow::UpdateButtons() {
    const TCategory* c = current_ ? &categories_[current_ - 1] : nullptr;
    buttons_[pbPreviousPage]->SetVisible(c && c->Page > 0);
    buttons_[pbNextPage]->SetVisible(c && c->Page < int32_t(c->Items.size()) - 1);
    for (int32_t i = 0; i < 3; ++i) buttons_[pbCreatures + i]->SetEnabled(!categories_[i].Items.empty());
}

void TCreaturePediaWindow::PreviousPage() {
    if (current_ && categories_[current_ - 1].Page > 0) ShowPage(current_, categories_[current_ - 1].Page - 1);
    UpdateButtons();
}

void TCreaturePediaWindow::NextPage() {
    if (current_) {
        const TCategory& c = categories_[current_ - 1];
        if (c.Page < int32_t(c.Items.size()) - 1) ShowPage(current_, c.Page + 1);
    }
    UpdateButtons();
}

void TCreaturePediaWindow::FirstPage() {
    if (current_) ShowPage(current_, 0);
    UpdateButtons();
}

// An empty list would give index -1, which ShowPage refuses.
void TCreaturePediaWindow::LastPage() {
    if (current_) ShowPage(current_, int32_t(categories_[current_ - 1].Items.size()) - 1);
    UpdateButtons();
}

void TCreaturePediaWindow::SelectCategory(int32_t category) {
    if (category >= 1 && category <= 3 && category != current_) {
        DXWin::TDXButton* button = buttons_[pbCreatures + category - 1];
        // Keys arrive here too, so the button's state is tested to hold a shortcut to the same
        // rule as a click.
        if (button->IsVisible() && button->IsEnabled()) ShowPage(category, categories_[category - 1].Page);
    }
    UpdateButtons();
}

void TCreaturePediaWindow::Close() {
    // Ends the modal run that ShowCreaturePediaWindow started; button, right click and key all
    // come through here.
    EndModal(1);
    TOSKWindow::Close();
}

void TCreaturePediaWindow::KeyDown(int32_t& key, DXWin::TDXShiftState shift) {
    // The shortcuts count only without Shift, Ctrl or Alt.
    if (shift & (DXWin::ssShift | DXWin::ssCtrl | DXWin::ssAlt)) return;
    const THotKey* keys = Keys();
    if (keys[hkEncyclopaediaClose].Match(key)) Close();
    else if (keys[hkEncyclopaediaPreviousPage].Match(key)) PreviousPage();
    else if (keys[hkEncyclopaediaNextPage].Match(key)) NextPage();
    else if (keys[hkEncyclopaediaFirstPage].Match(key)) FirstPage();
    else if (keys[hkEncyclopaediaLastPage].Match(key)) LastPage();
    else
        for (int32_t i = 0; i < 3; ++i)
            if (keys[hkEncyclopaediaTab + i].Match(key)) {
                SelectCategory(i + 1);
                break;
            }
}

int32_t TCreaturePediaWindow::DrawAttribute(IDirectDrawSurface7* surface, const GameData::TUnitStats& stats,
                                            int32_t attribute, int32_t x, int32_t y) {
    Gfx::TFont* font = GlobalFont(kTextFont);
    if (!font) return 0;
    const int index = GameData::TUnitStats::AttributeIndex(attribute);
    // An attribute's base, growth and step lie in the three values after its index.
    const int16_t base = stats.Value(index + 1), delta = stats.Value(index + 2), step = stats.Value(index + 3);
    const int32_t start = x;
    // Each piece is drawn at x and moves it on by its width, so the pieces join up and the return
    // value is their total.
    auto piece = [&](const std::string& text) {
        font->DrawText(surface, x, y, text, 0);
        x += font->MaxLineWidth(text);
    };
    piece(std::to_string(GameData::TUnitStats::LevelValue(base, delta, step, stats.LEVEL)));
    // A level value of 20 with delta 2 and step 3 reads "20 + 2/3"; if either is 0 or less, only
    // the 20 is drawn.
    if (delta > 0 && step > 0) {
        piece(" + ");
        piece(std::to_string(delta));
        piece("/");
        piece(std::to_string(step));
    }
    return x - start;
}

void TCreaturePediaWindow::Paint(IDirectDrawSurface7* surface, const RECT& rect) {
    const GameData::TUnitPrototype* p = CurrentPrototype();
    Gfx::TFont* font = GlobalFont(kTextFont);
    if (p) {
        // The picture goes first, because the texts are drawn on top of it.
        if (picture_) picture_->Draw(surface, 0, 0, 0);
        if (nameFont_) nameFont_->DrawText(surface, 429, 72, p->Name, 0);
        if (font) {
            if (p->Hero) font->DrawText(surface, 429, 95, "(hero)", 0);
            runs_.Draw(surface, 429, 285, &kDescriptionRect);
            font->DrawText(surface, 429, 122, p->Hero ? "Attributes on level 1:" : "Typical attributes on level 1:", 0);
            const GameData::TUnitStats& s = p->Stats;
            // Regeneration rows are left out when neither base nor growth is above 0.
            auto grows = [&](int32_t attribute) {
                const int index = GameData::TUnitStats::AttributeIndex(attribute);
                return s.Value(index + 1) > 0 || s.Value(index + 2) > 0;
            };
            int32_t y = 152;
            // Each row moves the shared y down by 16, so an omitted row leaves no gap: Action
            // Points stands at 184 below a regeneration row, otherwise at 168.
            auto row = [&](int32_t labelX, const char* label, int32_t attribute) {
                font->DrawText(surface, labelX, y, label, 0);
                DrawAttribute(surface, s, attribute, 519, y);
                y += 16;
            };
            row(429, "Hit Points:", kHitPoints);
            if (grows(kHitPointsRegeneration)) row(439, "regeneration", kHitPointsRegeneration);
            row(429, "Action Points:", kActionPoints);
            row(429, "Mana:", kMana);
            if (grows(kManaRegeneration)) row(439, "regeneration", kManaRegeneration);
            font->DrawText(surface, 429, y, "Morale:", 0);
            // Morale comes from a game rule and not from the prototype's stats, so it cannot go
            // through row().
            const int32_t morale = Data2::GlobalData ? Data2::GlobalData->GameRule(Data2::NormalMorale) : 0;
            font->DrawText(surface, 519, y, std::to_string(morale), 0);
            y += 16;
            if (grows(kMoraleRegeneration)) row(439, "regeneration", kMoraleRegeneration);
            // Back to the top for the second column, whose four rows stand at 152, 168, 184 and
            // 200.
            y = 152;
            for (const auto& [label, attribute] : {std::pair<const char*, int32_t>{"Sight:", kSight},
                                                  {"Attack:", kAttack},
                                                  {"Counterattack:", kCounterattack},
                                                  {"Defense:", kDefence}}) {
                font->DrawText(surface, 590, y, label, 0);
                DrawAttribute(surface, s, attribute, 670, y);
                y += 16;
            }
        }
    }
    TOSKWindow::Paint(surface, rect);
}

void ShowCreaturePediaWindow(GameData::TScenario* scenario) {
    if (!WindowSystem) return;
    // The window is destroyed when this function returns, so it lives just as long as the modal
    // call.
    auto window = std::make_unique<TCreaturePediaWindow>(WindowSystem, scenario);
    window->ShowModal(true);
}

}  // namespace Main
