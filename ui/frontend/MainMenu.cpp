// The main menu's window and its main page: the eight page groups, the main
// buttons and what they do, the menu's pictures and fonts, the hover band,
// the version line and the device events.
#include <cstring>

#include "engine/D3DFrame/D3DFrame.h"
#include "engine/DXApp/DXApp.h"
#include "engine/Data2/Data2.h"
#include "engine/Gfx/Colors.h"
#include "engine/Gfx/Font.h"
#include "engine/Gfx/GfxSetup.h"
#include "engine/Gfx/Sprite.h"
#include "ui/frontend/FrontEnd.h"
#include "ui/game/Game.h"
#include "ui/game/Network.h"
#include "ui/game/Themed.h"
#include "world/GameSettings.h"
#include "world/Sounds.h"

namespace Main {

// Set as the constructor's last step, so the pages and controls exist by the time this is
// non-null. The destructor clears it only while it still points at the menu being destroyed.
TMainMenu* MainMenu = nullptr;
// Told the number of a menu sample just before it would play. PlayMenuSample calls it even when
// there is no data set or the number is out of range, so the hook sees requests, not sounds that
// were really heard.
std::function<void(int32_t effect)> MenuSoundHook;

namespace {

constexpr int32_t kScreenWidth = 800;
constexpr int32_t kScreenHeight = 600;
constexpr uint32_t kBackgroundColour = 0x1082;  // 5-6-5, without the backdrop picture

constexpr int32_t kMainButtonX = 590;
// The fonts of the menu by slot: game-wide fonts 9, 10, 11, 12, 22, 23, 24,
// 25 and 30.
constexpr int32_t kMenuFontIds[9] = {9, 10, 11, 12, 22, 23, 24, 25, 30};
// Slots in kMenuFontIds and Fonts, not font numbers: kFont12 is slot 3, which holds game-wide font
// 12.
constexpr int32_t kFont9 = 0, kFont10 = 1, kFont11 = 2, kFont12 = 3;
constexpr int32_t kMenuLetterSpacing = -3;
constexpr int32_t kHoverSample = 6;
constexpr int32_t kVersionFont = 2;
constexpr uint32_t kVersionColour = 0xA0A0A0;
// Stands for "no button" in both hover coordinates. A real hover point has y = button Y + 30,
// which is 160 to 510 for the main buttons, so the two can't be confused.
constexpr int32_t kNoHover = -1000;

struct TMainButtonInfo {
    int32_t Y;
    const char* Text;
    const char* Hint;
};
// In the order the buttons are made (TMainButton).
constexpr TMainButtonInfo kMainButtons[kMainButtonCount] = {
    {130, "New", "Start a new game"},
    {180, "Resume", "Continue in started game"},
    {230, "Multiplayer", "Start multiplayer game"},
    {280, "Load", "Load saved game"},
    {330, "Save", "Save started game"},
    {380, "Options", "Change options"},
    {430, "Credits", "Show credits"},
    {480, "Exit", "Leave Ostrakand"},
};
// The buttons the hover point is looked for over, in that order.
constexpr TMainButton kHoverOrder[kMainButtonCount] = {mbNew,    mbResume,  mbLoad, mbSave,
                                                       mbOptions, mbCredits, mbExit, mbMultiplayer};

// Where the mouse last pointed at a main button (the hover sample plays when
// it changes).
int32_t LastHoverY = 0;

// False both without a game object and with one that has no scenario loaded, so callers needn't
// test Game first.
bool HasScenario() { return Game && Game->Scenario; }

bool Quitting() {
    const DXApp::TDXApplication* app = DXApp::Application;
    return app && app->Quitting;
}

// Wraps a running counter into the sprite's animation: with 12 frames, counter 30 gives frame 6. A
// null sprite or one without frames gives 0, which also avoids a division by zero.
int32_t FrameOf(const Gfx::TSprite* sprite, int32_t counter) {
    const int32_t frames = sprite ? sprite->GetAnimationLength() : 0;
    return frames > 0 ? counter % frames : 0;
}

}  // namespace

// The hook runs first and for any number. The sound itself needs the data set and an effect within
// the preloaded sounds; anything else is silently ignored.
void PlayMenuSample(int32_t effect, int32_t volume) {
    if (MenuSoundHook) MenuSoundHook(effect);
    Data2::TGlobalData* data = Data2::GlobalData;
    if (data && effect >= 0 && effect < Data2::kPreloadedSoundCount)
        GameData::PlaySample(data->PreloadedSounds[effect], volume);
}

// A hot row takes precedence over a selected one, and a row that is neither gets no frame. The
// frame is drawn one pixel inside the row at top and bottom, so the frames of neighbouring rows
// don't touch.
void DrawMenuRowFrame(IDirectDrawSurface7* surface, const RECT& row, bool hot, bool selected) {
    uint32_t colour = 0;
    if (hot) {
        const int32_t count = DXApp::Application ? DXApp::Application->UpdateCount : 0;
        // A triangle wave over 128 updates: count 0 gives 0xBF - 64 = 127, count 64 gives the peak
        // of 191, and count 127 is back at 128. The same value in all three colour bytes makes a
        // pulsing grey.
        const int32_t g = 0xBF - std::abs(count % 128 - 64);
        colour = uint32_t(g) << 16 | uint32_t(g) << 8 | uint32_t(g);
    } else if (selected) {
        colour = 0xC0C0C0;
    } else {
        return;
    }
    Gfx::GfxFrameRect(surface, row.left, row.top + 1, row.right - row.left, row.bottom - row.top - 2,
                      ColorTo565(colour), &row);
}

// The order matters: the page groups come first because the Build methods put their controls into
// them, and the pages are hidden only once they are filled.
TMainMenu::TMainMenu(DXWin::TDXWindowSystem* windowSystem) : DXWin::TDXWindow(windowSystem, 0, 0) {
    SetPosition(0, 0);
    SetSize(kScreenWidth, kScreenHeight);
    CreateThumbnailSurface();
    OnKeyDown = DXWin::TKeyEvent(this, &TMainMenu::MenuKeyDown);
    OnUpdate = DXWin::TNotifyEvent(this, &TMainMenu::UpdatePage);
    for (int32_t i = 0; i < kMenuPageCount; ++i) {
        Pages[i] = new DXWin::TDXGroup(this, this, DXWin::cfEnabled | DXWin::cfVisible);
        Pages[i]->SetPosition(0, 0);
        Pages[i]->SetSize(0, 0);
    }
    Pages[mpSave]->OnPaint = DXWin::TPaintEvent(this, &TMainMenu::PaintSlotPage);
    Pages[mpLoad]->OnPaint = DXWin::TPaintEvent(this, &TMainMenu::PaintSlotPage);
    Pages[mpOptions]->OnPaint = DXWin::TPaintEvent(this, &TMainMenu::PaintOptionsPage);
    BuildMainPage();
    BuildSlotPage(SavePage, Pages[mpSave], true);
    BuildSlotPage(LoadPage, Pages[mpLoad], false);
    BuildOptionsPage();
    BuildLobbyPages();
    // Starts at 1 so that the main page, the only one left showing, stays visible. ShowMainPage
    // relies on the same numbering.
    for (int32_t i = 1; i < kMenuPageCount; ++i) Pages[i]->Hide();
    MainMenu = this;
}

TMainMenu::~TMainMenu() {
    // No gathering outlives the menu; the framework itself is the game
    // object's to close at shut-down.
    LobbyNet::CancelEnumeration();
    // The wait follows the cancel, and both come before graphics, thumbnail surface and save list
    // are given up, so the session thread has ended before the menu is taken apart.
    WaitForSessionThread();
    ReleaseGraphics();
    ReleaseThumbnailSurface();
    saves_.Clear();
    // If another menu has been made in the meantime, the global pointer is already that one's and
    // is left alone.
    if (MainMenu == this) MainMenu = nullptr;
}

void TMainMenu::BuildMainPage() {
    // Indexed like kMainButtons, by TMainButton, so a new button needs its entry at the same place
    // in both tables. Exit has a null entry because it calls the application rather than a method
    // of the menu; it is wired after the loop.
    static void (TMainMenu::*const clicks[kMainButtonCount])() = {
        &TMainMenu::NewGame, &TMainMenu::Resume,      &TMainMenu::MultiplayerClick, &TMainMenu::ShowLoadPage,
        &TMainMenu::ShowSavePage, &TMainMenu::ShowOptionsPage, &TMainMenu::ShowCredits, nullptr};
    for (int32_t i = 0; i < kMainButtonCount; ++i) {
        auto* button = new TMenuButton(Pages[mpMain], this);
        button->SetPosition(kMainButtonX, kMainButtons[i].Y);
        button->SetSize(100, 30);
        button->Text = kMainButtons[i].Text;
        button->Hint = kMainButtons[i].Hint;
        if (clicks[i]) {
            // Copied to a local so that the lambda holds the method pointer by value; the loop
            // index is gone by the time the button is clicked.
            void (TMainMenu::*click)() = clicks[i];
            button->OnClick = DXWin::TNotifyEvent([this, click](DXWin::TDXControl*) { (this->*click)(); });
        }
        MainButtons[i] = button;
    }
    MainButtons[mbExit]->OnClick = DXWin::TNotifyEvent([](DXWin::TDXControl*) {
        if (DXApp::Application) DXApp::Application->Quit();
    });
}

// Makes a button for the bottom row of a page: y is fixed at 532 and only x varies. The click
// method is called without the sender, and it must not be null, since it is called unchecked.
TMenuButton* TMainMenu::PageButton(DXWin::TDXGroup* group, int32_t x, const char* text, const char* hint,
                                   void (TMainMenu::*click)()) {
    auto* button = new TMenuButton(group, this);
    button->SetPosition(x, 532);
    button->SetSize(100, 30);
    button->Text = text;
    button->Hint = hint;
    button->OnClick = DXWin::TNotifyEvent([this, click](DXWin::TDXControl*) { (this->*click)(); });
    return button;
}

// ---- showing and hiding ------------------------------------------------------------

void TMainMenu::Show(int32_t page) {
    if (WindowSystem) WindowSystem->SetForcedCursor(nullptr);
    TMenuButton* multiplayer = MainButtons[mbMultiplayer];
    // A connection with a scenario is a running network game, and the Multiplayer button then
    // offers to end it. A connection without one is left over from a lobby, so it is closed and
    // the button gets its usual text back.
    const bool network = NetworkFrameworkExists();
    if (network && HasScenario()) {
        multiplayer->Hint = "Close network connection";
        multiplayer->Text = "Disconnect";
    } else {
        if (network) CloseNetwork();
        multiplayer->Hint = kMainButtons[mbMultiplayer].Hint;
        multiplayer->Text = kMainButtons[mbMultiplayer].Text;
    }
    // Must come before ShowMainPage and the page methods below, because they hand entries of Fonts
    // to the buttons and would otherwise hand out nulls.
    AcquireGraphics();
    // A network game has no save or load page (the map's keys ask for them).
    if ((page == mpSave || page == mpLoad) && NetworkFrameworkExists()) page = mpMain;
    // Remembers the page that was asked for, so that LeavePage knows whether to go back to the
    // game or to the main page. Numbers outside 0 to mpOptions count as the main page, which means
    // lobby pages can't be opened through here. It is set after the network test, so a refused
    // save or load page is remembered as the main page.
    openedOn_ = static_cast<uint8_t>(page >= 0 && page <= mpOptions ? page : mpMain);
    // Always starts from a clean main page, then lays the requested page over it. The page methods
    // switch the main buttons off themselves, so only the plain main page needs EnableMainButtons.
    ShowMainPage();
    if (page == mpLoad) ShowLoadPage();
    else if (page == mpSave) ShowSavePage();
    else if (page == mpOptions) ShowOptionsPage();
    else EnableMainButtons();
    if (!HasScenario()) CloseNetwork();
    // Hidden and shown again before the window requests ran: it stays active.
    Flags &= ~DXWin::wfRequestDeactivate;
    DXWin::TDXWindow::Show();
    if (Data2::TGlobalData* data = Data2::GlobalData)
        GameData::PlayMusic(data->MusicIds[0], GameData::GameSettings.MusicVolume, 0, false);
}

// The common way back from any page. It leaves every main button enabled; on the main page
// UpdatePage then sets the proper states at the next update.
void TMainMenu::ShowMainPage() {
    page_ = mpMain;
    ResetMainButtons();
    for (int32_t i = 1; i < kMenuPageCount; ++i) Pages[i]->Hide();
}

void TMainMenu::ResetMainButtons() {
    for (int32_t i = 0; i < kMainButtonCount; ++i) {
        MainButtons[i]->Enable();
        // A text that differs from the table means Show has turned the button into "Disconnect",
        // so the hint has to match that. DisableMainButtons emptied the hints, which is why they
        // are all written again here.
        MainButtons[i]->Hint = i == mbMultiplayer && MainButtons[i]->Text != kMainButtons[i].Text
                                   ? AnsiString("Close network connection")
                                   : AnsiString(kMainButtons[i].Hint);
    }
    // Takes back what Highlight did. These four are exactly the buttons HighlightCurrentPage can
    // pick, so a page with a new button of its own must be added here too.
    for (TMainButton b : {mbSave, mbLoad, mbOptions, mbMultiplayer})
        MainButtons[b]->SetFonts(Fonts[kFont12], Fonts[kFont11], Fonts[kFont10], Fonts[kFont9]);
}

// Used while another page is open. The hints are emptied as well, and ResetMainButtons restores
// both.
void TMainMenu::DisableMainButtons() {
    for (TMenuButton* button : MainButtons) {
        button->Disable();
        button->Hint = "";
    }
}

void TMainMenu::EnableMainButtons() {
    const bool network = NetworkFrameworkExists();
    const bool scenario = HasScenario();
    // In TMainButton order. With a network game running, New, Load and Save are off while Resume,
    // Multiplayer, Options, Credits and Exit are on. Without network or scenario, only Resume and
    // Save are off.
    const bool enabled[kMainButtonCount] = {!network, scenario, true, !network, !network && scenario, true, true, true};
    for (int32_t i = 0; i < kMainButtonCount; ++i) MainButtons[i]->SetEnabled(enabled[i]);
}

// Puts the font of slot kFont11 in the fourth place, where StyleMenuButton puts kFont9. Any later
// StyleMenuButton call on the same button undoes it.
void TMainMenu::Highlight(TMainButton button) { MainButtons[button]->SetFonts(nullptr, nullptr, nullptr, Fonts[kFont11]); }

void TMainMenu::HighlightCurrentPage() {
    switch (page_) {
    case mpSave: Highlight(mbSave); break;
    case mpLoad: Highlight(mbLoad); break;
    case mpOptions: Highlight(mbOptions); break;
    case mpMain: break;
    // Every page without a case of its own is reached through the Multiplayer button, so that is
    // the one to mark.
    default: Highlight(mbMultiplayer); break;
    }
}

// Fonts and pictures are held only while the menu is shown; the next Show acquires them again.
void TMainMenu::HideMenu() {
    Hide();
    ReleaseGraphics();
}

void TMainMenu::Resume() {
    // Returns to the main page while the fonts are still held, so page_ is right when the menu is
    // next opened. HideMenu then releases them, and the game is activated last.
    ShowMainPage();
    HideMenu();
    if (Game) Game->Activate();
}

void TMainMenu::LeavePage() {
    // A page opened directly through Show leads back to the game, while one reached from the main
    // page leads back there.
    if (openedOn_ != mpMain) Resume();
    else ShowMainPage();
}

// ---- a new game ---------------------------------------------------------------------

void TMainMenu::LoadFirstMissionJob() {
    Data2::TGlobalData* data = Data2::GlobalData;
    // Runs before MissionFiles[0] is read, as the mission list can be empty. The job runs inside
    // NewGame's try block, so a standard exception from here ends in FailStart.
    Data::CheckData(data && data->MissionCount > 0);
    Game->LoadScenario(data->MissionFiles[0], 1);
}

void TMainMenu::StartLoadedGame() {
    TGameParams params;
    params.SetDefaults();
    Game->StartGame(params);
    // Comes before the scenario test so that a program shutting down in the middle of the start
    // isn't reported as a failed start.
    if (Quitting()) return;
    // A start that left no running game is a failed start.
    Data::CheckData(Game->Scenario != nullptr);
    Game->Activate();
}

void TMainMenu::FailStart(const char* message) {
    // Nothing half-built is resumed or saved.
    Game->Deactivate();
    Game->FreeScenario();
    // Shown only after the scenario is freed, so Show and EnableMainButtons find none and Resume
    // and Save stay off. The exception is thrown last, when the menu is already usable again.
    Show(mpMain);
    throw Exception(message);
}

void TMainMenu::NewGame() {
    if (!Game) return;
    // The menu goes, with its fonts and pictures, before the loading job starts. On failure
    // FailStart brings it back through Show.
    HideMenu();
    try {
        Game->RunJob([this] { LoadFirstMissionJob(); });
        if (Quitting()) return;
        // On the main thread, as the campaign's chain does: the log and the
        // thumbnail are the main thread's.
        Game->SaveMissionStart();
        StartLoadedGame();
    } catch (const std::exception&) {
        // While quitting the exception is dropped and the menu isn't reopened. Otherwise FailStart
        // throws a new one, which leaves NewGame, since a throw from a handler isn't caught by its
        // own try block.
        if (Quitting()) return;
        FailStart("Error creating game!");
    }
}

// ---- keys, updates and painting ---------------------------------------------------

void TMainMenu::MenuKeyDown(int32_t& key, DXWin::TDXShiftState) {
    // Escape works only where Resume could be clicked. Pages that call DisableMainButtons
    // therefore ignore it, and so does the main page without a scenario. Setting key to 0 shows
    // the caller that it was used.
    if (key != VK_ESCAPE || !MainButtons[mbResume]->IsEnabled()) return;
    key = 0;
    Resume();
}

void TMainMenu::UpdatePage(DXWin::TDXControl*) {
    switch (page_) {
    // Run at each update, so the buttons follow a scenario or connection that comes or goes while
    // the main page is open.
    case mpMain: EnableMainButtons(); break;
    case mpSave:
    case mpLoad: UpdateSlotButtons(); break;
    default: UpdateLobbyPage(); break;
    }
    // Paces the menu's animations: Paint divides it by 10 for the backdrop and PaintHover by 4 for
    // the band, so the frames advance every 10 and every 4 updates.
    ++FrameCounter;
}

// This program's version (the project's, from the build) and the platform it
// is built for.
AnsiString TMainMenu::VersionText() { return Format("V %d.%d (%s)", OST_VERSION_MAJOR, OST_VERSION_MINOR, "Linux"); }

// Drawn from back to front: backdrop or plain fill, then the window's own painting, then the hover
// pictures on the main page, and the version line on top.
void TMainMenu::Paint(IDirectDrawSurface7* surface, const RECT& rect) {
    if (Gfx::TSprite* backdrop = PageSprites[0]) backdrop->Draw(surface, FrameOf(backdrop, FrameCounter / 10), 0, 0);
    else Gfx::GfxFillRect(surface, rect.left, rect.top, Width, Height, kBackgroundColour, nullptr);
    DXWin::TDXWindow::Paint(surface, rect);
    if (page_ == mpMain) PaintHover(surface);
    if (Gfx::TFont* font = GlobalFont(kVersionFont)) font->DrawText(surface, 30, 530, VersionText(), ColorTo565(kVersionColour));
}

void TMainMenu::PaintHover(IDirectDrawSurface7* surface) {
    const DXApp::TDXApplication* app = DXApp::Application;
    POINT hover{kNoHover, kNoHover};
    if (app)
        for (TMainButton b : kHoverOrder) {
            const TMenuButton* button = MainButtons[b];
            if (!button->IsVisible() || !button->IsEnabled()) continue;
            // The left and top edges belong to the button, the right and bottom ones don't. The
            // hover point lies 40 right of and 30 below its corner: (630, 160) for New.
            if (app->MouseX >= button->X && app->MouseX < button->X + button->Width && app->MouseY >= button->Y &&
                app->MouseY < button->Y + button->Height) {
                hover = POINT{button->X + 40, button->Y + 30};
                break;
            }
        }
    if (hover.y != kNoHover) {
        // Plays once on arrival at a button, not at each paint while the mouse rests there.
        // Comparing y is enough because each main button has its own.
        if (hover.y != LastHoverY) PlayMenuSample(kHoverSample, GameData::GameSettings.SFXVolume);
        if (Gfx::TSprite* picture = PageSprites[2]) picture->Draw(surface, FrameOf(picture, FrameCounter / 10), 254, 18);
        if (Gfx::TSprite* band = PageSprites[1])
            band->DrawAlongLine(FrameOf(band, FrameCounter / 4), 300.0f, 45.0f, float(hover.x), float(hover.y), 2);
        // The marker moves only slightly with the button: New has hover y 160 and gives 60 + 20 /
        // 28 = 60, Exit has 510 and gives 60 + 370 / 28 = 73, before the hot spot is taken off.
        if (Gfx::TSprite* marker = PageSprites[3])
            marker->Draw(surface, 0, 308 - marker->HotSpotX(), 60 + (hover.y - 140) / 28 - marker->HotSpotY());
    }
    // Stored even when no button is hit, as kNoHover, so leaving a button and coming back to it
    // plays the sample again.
    LastHoverY = hover.y;
}

// ---- pictures and fonts ------------------------------------------------------------

void TMainMenu::AcquireGraphics() {
    Data2::TGlobalData* data = Data2::GlobalData;
    // shown_ says that fonts and pictures are held. It keeps a second Show from acquiring them
    // twice, while the styling below is repeated at each call.
    if (data && !shown_) {
        shown_ = true;
        // Fonts and pictures the data set lacks stay empty: the menu still
        // works, without them.
        for (int32_t i = 0; i < 9; ++i) {
            if (data->IndexOfFontDescription(kMenuFontIds[i]) < 0) continue;
            Fonts[i] = data->AcquireFont(kMenuFontIds[i]);
            // Slot 8, font 30, keeps its own spacing; it is the one for the check boxes and the
            // options page's labels.
            if (Fonts[i] && i < 8) Fonts[i]->SetLetterSpacing(kMenuLetterSpacing);
        }
        for (int32_t i = 0; i < 8; ++i) PageSprites[i] = data->SpriteListB.TryAcquire(data->InterfaceNumbers[i]);
        // The control pictures are entries 12 to 43 of InterfaceNumbers; entries 8 to 11 aren't
        // loaded here.
        for (int32_t i = 0; i < 32; ++i) ControlSprites[i] = data->SpriteListB.TryAcquire(data->InterfaceNumbers[12 + i]);
        // Blended pictures (the band) draw from the display's textures.
        for (Gfx::TSprite* sprite : PageSprites)
            if (sprite && sprite->HasAlpha()) sprite->MakeResident(true);
    }
    for (int32_t i = 0; i < kMainButtonCount; ++i) StyleMenuButton(MainButtons[i], false);
    for (TSlotPage* page : {&SavePage, &LoadPage}) {
        for (TMenuButton* button : {page->Ok, page->Cancel, page->Delete}) StyleMenuButton(button, true);
        StyleScrollBar(page->Bar, true);
    }
    StyleMenuButton(OptionsOk, true);
    StyleMenuButton(OptionsCancel, true);
    for (TSpriteScrollBar* bar : {MusicBar, EffectsBar, SpeechBar, SpeedBar, DifficultyBar}) StyleScrollBar(bar, false);
    StyleCheckBox(ConfirmEndTurnBox);
    StyleCheckBox(CastInAutoCombatBox);
    StyleLobbyControls();
    // Has to follow the styling, which gives all main buttons their normal fonts and so wipes out
    // a highlight.
    HighlightCurrentPage();
    if (DXApp::Application) DXApp::Application->ResetTiming();
}

// May be called repeatedly: the pointers are nulled after the release, even without a data set, so
// nothing is released twice. The destructor and HideMenu both depend on this.
void TMainMenu::ReleaseGraphics() {
    Data2::TGlobalData* data = Data2::GlobalData;
    if (data) {
        for (Gfx::TSprite*& sprite : PageSprites) data->SpriteListB.Release(sprite);
        for (Gfx::TSprite*& sprite : ControlSprites) data->SpriteListB.Release(sprite);
        for (Gfx::TFont*& font : Fonts)
            if (font) data->ReleaseFont(font);
    }
    for (Gfx::TSprite*& sprite : PageSprites) sprite = nullptr;
    for (Gfx::TSprite*& sprite : ControlSprites) sprite = nullptr;
    for (Gfx::TFont*& font : Fonts) font = nullptr;
    if (!shown_) return;
    shown_ = false;
    // No control keeps a picture or font that went.
    for (TMenuButton* button : MainButtons) {
        button->Background = nullptr;
        button->SetFonts(nullptr, nullptr, nullptr, nullptr);
    }
    for (TSlotPage* page : {&SavePage, &LoadPage}) {
        for (TMenuButton* button : {page->Ok, page->Cancel, page->Delete}) {
            button->Background = nullptr;
            button->SetFonts(nullptr, nullptr, nullptr, nullptr);
        }
        // The sprite arrays are null by now, so the ordinary styling call clears the bar's
        // pictures.
        StyleScrollBar(page->Bar, true);
    }
    for (TMenuButton* button : {OptionsOk, OptionsCancel}) {
        button->Background = nullptr;
        button->SetFonts(nullptr, nullptr, nullptr, nullptr);
    }
    for (TSpriteScrollBar* bar : {MusicBar, EffectsBar, SpeechBar, SpeedBar, DifficultyBar}) StyleScrollBar(bar, false);
    for (TMenuCheckBox* box : {ConfirmEndTurnBox, CastInAutoCombatBox}) {
        box->SetSprites(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        box->SetFonts(nullptr, nullptr, nullptr, nullptr);
    }
    UnstyleLobbyControls();
}

// Fonts and background are set before AutoSize, and the text is centred only after it, so that the
// centring works with the button's final size. The shift of 2 is added last, on top of the centred
// position.
void TMainMenu::StyleMenuButton(TMenuButton* button, bool centred) {
    button->SetFonts(Fonts[kFont12], Fonts[kFont11], Fonts[kFont10], Fonts[kFont9]);
    button->Background = PageSprites[4];
    button->AutoSize();
    button->CenterTextVertically();
    button->TextY += 2;
    if (centred) button->CenterTextHorizontally();
    else button->TextX = 25;
}

void TMainMenu::StyleScrollBar(TSpriteScrollBar* bar, bool vertical) {
    // ControlSprites is laid out as 13 pictures for vertical bars (0 to 12), 13 for horizontal
    // ones (13 to 25) and 6 for the check boxes (26 to 31).
    Gfx::TSprite* const* s = &ControlSprites[vertical ? 0 : 13];
    // The set's order: thumb, decrement arrow, increment arrow (four each), track.
    bar->SetSprites(s[4], s[5], s[6], s[7], s[8], s[9], s[10], s[11], s[0], s[1], s[2], s[3], s[12]);
}

void TMainMenu::StyleCheckBox(TMenuCheckBox* box) {
    Gfx::TSprite* const* s = &ControlSprites[26];
    box->SetSprites(s[0], s[1], s[2], s[3], s[4], s[5]);
    box->SetFonts(Fonts[8], Fonts[8], Fonts[8], Fonts[8]);
    box->AutoSize();
}

// ---- device events and the thumbnail ------------------------------------------------

void TMainMenu::ReleaseSurfaces() {
    // A hidden menu has already released its graphics in HideMenu, so only a visible one has any
    // to give up. RecreateSurfaces makes the same test before acquiring them again.
    if (IsVisible()) ReleaseGraphics();
    ReleaseThumbnailSurface();
}

void TMainMenu::RecreateSurfaces() {
    CreateThumbnailSurface();
    if (IsVisible()) AcquireGraphics();
}

void TMainMenu::RestoreSurfaces() { CreateThumbnailSurface(); }

void TMainMenu::CreateThumbnailSurface() {
    // The old surface goes first, so without a ready framework the pointer stays null.
    // CaptureThumbnail and DrawThumbnail test for that.
    thumbnailSurface_.reset();
    D3DFrame::TD3DFramework* framework = D3DFrame::D3DFramework;
    if (framework && framework->Initialised())
        thumbnailSurface_ = framework->CreateOffscreenSurface(GameData::kThumbnailWidth, GameData::kThumbnailHeight, 0);
}

void TMainMenu::CaptureThumbnail() {
    // A call from another thread leaves the previous thumbnail as it was. Past this point the
    // picture is zeroed first, so a failure further down leaves it blank instead of out of date.
    if (std::this_thread::get_id() != mainThread_) return;
    thumbnail_.fill(0);
    D3DFrame::TD3DFramework* framework = D3DFrame::D3DFramework;
    if (!thumbnailSurface_ || !framework || !framework->BackBuffer()) return;
    // With no rectangles given, the whole back buffer is shrunk into the whole thumbnail surface.
    thumbnailSurface_->Blt(nullptr, framework->BackBuffer(), nullptr, DDBLT_WAIT, nullptr);
    TDDSurfaceDesc desc;
    if (thumbnailSurface_->Lock(nullptr, desc, DDLOCK_WAIT) != DD_OK) return;
    const auto* rows = static_cast<const uint8_t*>(desc.surface);
    constexpr size_t kRowBytes = GameData::kThumbnailWidth * 2;
    // Copied row by row because the surface's pitch may be larger than the two bytes per pixel of
    // a row. The surface offset counts bytes, the one into thumbnail_ counts pixels.
    for (int32_t y = 0; y < GameData::kThumbnailHeight; ++y)
        std::memcpy(thumbnail_.data() + y * GameData::kThumbnailWidth, rows + static_cast<ptrdiff_t>(y) * desc.pitch,
                    kRowBytes);
    thumbnailSurface_->Unlock(nullptr);
}

// Uses the capture surface as a stopover: the pixels are written into it and then copied to the
// target. That overwrites the last capture there, which does no harm since CaptureThumbnail keeps
// its result in thumbnail_.
void TMainMenu::DrawThumbnail(IDirectDrawSurface7* surface, int32_t x, int32_t y, const GameData::TThumbnail& pixels) {
    if (!thumbnailSurface_) return;
    TDDSurfaceDesc desc;
    if (thumbnailSurface_->Lock(nullptr, desc, DDLOCK_WAIT) != DD_OK) return;
    auto* rows = static_cast<uint8_t*>(desc.surface);
    constexpr size_t kRowBytes = GameData::kThumbnailWidth * 2;
    for (int32_t row = 0; row < GameData::kThumbnailHeight; ++row)
        std::memcpy(rows + static_cast<ptrdiff_t>(row) * desc.pitch, pixels.data() + row * GameData::kThumbnailWidth,
                    kRowBytes);
    thumbnailSurface_->Unlock(nullptr);
    // Exactly the thumbnail's size, so the copy isn't stretched.
    RECT dest{x, y, x + GameData::kThumbnailWidth, y + GameData::kThumbnailHeight};
    surface->Blt(&dest, thumbnailSurface_, nullptr, DDBLT_WAIT, nullptr);
}

}  // namespace Main
