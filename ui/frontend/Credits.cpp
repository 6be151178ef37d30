/*
 * Reads credit lines and picture numbers from an archive, scrolls the text over the pictures in a
 * modal window and then returns to the main menu. The constructor reads the file before it takes
 * graphics, because the picture numbers come from it. Update moves the text and picks the picture
 * from the scroll offset; Paint draws both and notes when the text has passed the top, and the
 * next Update then closes the window. The window can be destroyed inside its modal loop, so the
 * code after the loop checks that it still exists.
 */
#include "ui/frontend/Credits.h"

#include <cstring>
#include <memory>

#include "engine/Base/Base.h"
#include "engine/DXApp/DXApp.h"
#include "engine/Data/Archive.h"
#include "engine/Data/Tokenizer.h"
#include "engine/Data2/Data2.h"
#include "engine/Gfx/Font.h"
#include "engine/Gfx/Sprite.h"
#include "engine/Gfx/SpriteList.h"
#include "ui/frontend/FrontEnd.h"
#include "ui/game/Game.h"
#include "world/GameSettings.h"
#include "world/Sounds.h"

namespace Main {

namespace {
constexpr int32_t kFirstFontId = 28;
constexpr int32_t kSecondFontId = 29;
constexpr int32_t kCreditsMusic = 2;  // of the game-wide music IDs
constexpr int32_t kCreditsCursorSlot = 0;
constexpr RECT kTextClip{0, 38, 800, 567};
constexpr int32_t kTopLine = 14;  // the last line above this: over
// A picture's 240 pixels therefore last 1200 updates.
constexpr int32_t kScrollPeriod = 5;  // updates per pixel
}  // namespace

TCreditsWindow::TCreditsWindow(DXWin::TDXWindowSystem* windowSystem)
    : TOSKWindow(windowSystem, DXWin::wfModal | DXWin::wfCentre) {
    SetSize(800, 600);
    OnMouseDown = [this](DXWin::TDXMouseButton, DXWin::TDXShiftState, int32_t, int32_t) { Finish(); };
    OnKeyDown = [this](int32_t& key, DXWin::TDXShiftState) {
        if (key == VK_ESCAPE) Finish();
    };
    ReadCredits();
    AcquireGraphics();
}

TCreditsWindow::~TCreditsWindow() {
    // Goes first, since ReleaseGraphics walks backgrounds_ to find the sprites it has to give
    // back.
    ReleaseGraphics();
    lines_.Clear();
    backgrounds_.Clear();
}

void TCreditsWindow::ReadCredits() {
    if (!Data2::GlobalsArchive) throw Exception("Invalid data.");
    std::unique_ptr<TStream> stream = Data2::GlobalsArchive->Open("credits.txt");
    const int32_t count = Data::ReadTokenInt(*stream);
    // Every picture costs a token of the file, so the count cannot run past it.
    for (int32_t i = 0; i < count; ++i) backgrounds_.Add(TBckgInfo{Data::ReadTokenInt(*stream), nullptr});
    // The list is opened to its full size so that lines can be copied in place, then cut to the
    // number read; "<end>" in any case or 1024 lines stops the reading.
    lines_.SetCount(kMaxLines);
    int32_t i = 0;
    while (i < kMaxLines) {
        const AnsiString token = Data::ReadTokenString(*stream);
        if (LowerCase(token) == "<end>") break;
        Base::SafeStrCopy(lines_[i].Text, token, kLineSize);
        ++i;
    }
    lines_.SetCount(i);
}

void TCreditsWindow::AcquireGraphics() {
    ReleaseGraphics();
    Data2::TGlobalData* data = Data2::GlobalData;
    if (!data) return;
    fonts_[0] = data->AcquireFont(kFirstFontId);
    fonts_[1] = data->AcquireFont(kSecondFontId);
    // ID 0 means no picture: the entry keeps a null sprite and Paint draws no background for it.
    for (int32_t i = 0; i < backgrounds_.Count(); ++i)
        if (backgrounds_[i].SpriteID != 0) backgrounds_[i].Sprite = data->SpriteListB.Acquire(backgrounds_[i].SpriteID);
    if (backgrounds_.Count() > 0) current_ = backgrounds_[0].Sprite;
}

void TCreditsWindow::ReleaseGraphics() {
    Data2::TGlobalData* data = Data2::GlobalData;
    current_ = nullptr;
    if (!data) return;
    for (Gfx::TFont*& font : fonts_)
        if (font) data->ReleaseFont(font);
    for (int32_t i = 0; i < backgrounds_.Count(); ++i) {
        if (backgrounds_[i].Sprite) data->SpriteListB.Release(backgrounds_[i].Sprite);
        backgrounds_[i].Sprite = nullptr;
    }
}

void TCreditsWindow::Run() {
    if (Data2::TGlobalData* data = Data2::GlobalData)
        GameData::PlayMusic(data->MusicIds[kCreditsMusic], GameData::GameSettings.MusicVolume, 0, false);
    if (WindowSystem && Data2::MainData) WindowSystem->SetForcedCursor(Data2::MainData->Sprites[kCreditsCursorSlot]);
    scroll_ = 0;
    finished_ = false;
    DXWin::TAlive alive(this);
    struct TAfter {
        DXWin::TAlive& alive;
        DXWin::TDXWindowSystem* windows;
        ~TAfter() {
            // The cursor is given back only while the window lives, because the window system may
            // have gone with it; the music stops either way, also when ShowModal throws.
            if (alive && windows) windows->SetForcedCursor(nullptr);
            GameData::StopMusic();
        }
    } after{alive, WindowSystem};
    ShowModal(false);
}

TCreditsWindow::TLineStyle TCreditsWindow::StyleOf(const char* line) {
    // "<2>Music" gives font 1 and "Music", an unmarked line font 0 and its whole text. The view
    // points into the caller's buffer and must not outlive it.
    std::string_view text(line);
    if (text.size() > 2 && text.starts_with("<1>")) return {0, text.substr(3)};
    if (text.starts_with("<2>")) return {1, text.substr(3)};
    return {0, text};
}

void TCreditsWindow::Paint(IDirectDrawSurface7* surface, const RECT&) {
    if (current_) current_->Draw(surface, 0, 0, 0);
    // Line i stands at 600 - scroll_ + 31 * i, and a "-" line leaves a gap. With 10 lines y ends
    // at 910 - scroll_, so finished_ is set once scroll_ reaches 897.
    int32_t y = 600 - scroll_;
    for (int32_t i = 0; i < lines_.Count(); ++i) {
        const char* line = lines_[i].Text;
        if (std::strcmp(line, "-") != 0) {
            const TLineStyle style = StyleOf(line);
            Gfx::DrawTextCentered(fonts_[style.Font], surface, kCentreX, y, style.Text, 0, &kTextClip);
        }
        y += kLineHeight;
    }
    if (y < kTopLine) finished_ = true;
}

void TCreditsWindow::Update() {
    const DXApp::TDXApplication* app = DXApp::Application;
    if (app && app->UpdateCount % kScrollPeriod == 0) ++scroll_;
    // With three pictures, scroll 0 to 239 shows the first, 240 the second and 720 the first
    // again.
    if (backgrounds_.Count() > 0) current_ = backgrounds_[(scroll_ / kPictureStep) % backgrounds_.Count()].Sprite;
    if (finished_) Finish();
    else TOSKWindow::Update();
}

void TCreditsWindow::Finish() {
    EndModal(1);
    Close();
}

void RunCreditsWindow() {
    if (!WindowSystem) return;
    std::unique_ptr<TCreditsWindow> window = std::make_unique<TCreditsWindow>(WindowSystem);
    DXWin::TAlive alive(window.get());
    window->Run();
    // The window system went with the application inside the loop and took
    // the window with it.
    if (!alive) window.release();
}

void TMainMenu::ShowCredits() {
    HideMenu();
    try {
        RunCreditsWindow();
    } catch (...) {
        Show(mpMain);
        throw;
    }
    if (WindowSystem && !(DXApp::Application && DXApp::Application->Quitting)) Show(mpMain);
}

}  // namespace Main
