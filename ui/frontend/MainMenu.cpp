#include <cstring>

#include "engine/D3DFrame/D3DFrame.h"
#include "engine/DXApp/DXApp.h"
#include "engine/Data2/Data2.h"
#include "engine/Gfx/GfxSetup.h"
#include "engine/Gfx/Sprite.h"
#include "ui/frontend/FrontEnd.h"
#include "ui/game/Sound.h"
#include "world/GameSettings.h"
#include "world/Sounds.h"

namespace Main {

TMainMenu* MainMenu = nullptr;

namespace {

constexpr int32_t kScreenWidth = 800;
constexpr int32_t kScreenHeight = 600;
constexpr uint32_t kBackgroundColour = 0x1082;  // 5-6-5: a dark blue-grey
constexpr uint32_t kButtonColour = 0x4208;
constexpr uint32_t kButtonHotColour = 0x6B4D;
constexpr uint32_t kFrameColour = 0xC618;
constexpr uint32_t kTextColour = 0xFFFF;

Gfx::TFont* HeldFont(int slot) {
    Data2::TGlobalData* data = Data2::GlobalData;
    if (!data) return nullptr;
    return data->HeldFonts[slot] ? data->HeldFonts[slot] : data->HeldFonts[0];
}

void DrawCentred(IDirectDrawSurface7* surface, Gfx::TFont* font, const RECT& box, const AnsiString& text,
                 uint32_t colour) {
    if (!font) return;
    const int x = box.left + (box.right - box.left - font->TextWidth(text)) / 2;
    const int y = box.top + (box.bottom - box.top - font->Height()) / 2;
    font->DrawText(surface, x, y, text, colour, &box);
}

}  // namespace

TMainMenu::TMainMenu(DXWin::TDXWindowSystem* windowSystem) : DXWin::TDXWindow(windowSystem, 0, 0) {
    SetPosition(0, 0);
    SetSize(kScreenWidth, kScreenHeight);
    quit_ = new DXWin::TDXButton(this, this, DXWin::cfVisible | DXWin::cfEnabled | DXWin::cfTabStop);
    quit_->Caption = "Quit";
    quit_->SetPosition(325, 420);
    quit_->SetSize(150, 40);
    quit_->OnPaint = DXWin::TPaintEvent(this, &TMainMenu::PaintQuitButton);
    quit_->OnClick = DXWin::TNotifyEvent([](DXWin::TDXControl*) {
        if (DXApp::Application) DXApp::Application->Quit();
    });
    CreateThumbnailSurface();
    MainMenu = this;
}

void TMainMenu::CreateThumbnailSurface() {
    thumbnailSurface_.reset();
    D3DFrame::TD3DFramework* framework = D3DFrame::D3DFramework;
    if (framework && framework->Initialised())
        thumbnailSurface_ = framework->CreateOffscreenSurface(GameData::kThumbnailWidth, GameData::kThumbnailHeight, 0);
}

void TMainMenu::CaptureThumbnail() {
    if (std::this_thread::get_id() != mainThread_) return;
    thumbnail_.fill(0);
    D3DFrame::TD3DFramework* framework = D3DFrame::D3DFramework;
    if (!thumbnailSurface_ || !framework || !framework->BackBuffer()) return;
    thumbnailSurface_->Blt(nullptr, framework->BackBuffer(), nullptr, DDBLT_WAIT, nullptr);
    TDDSurfaceDesc desc;
    if (thumbnailSurface_->Lock(nullptr, desc, DDLOCK_WAIT) != DD_OK) return;
    const auto* rows = static_cast<const uint8_t*>(desc.surface);
    constexpr size_t kRowBytes = GameData::kThumbnailWidth * 2;
    for (int32_t y = 0; y < GameData::kThumbnailHeight; ++y)
        std::memcpy(thumbnail_.data() + y * GameData::kThumbnailWidth, rows + static_cast<ptrdiff_t>(y) * desc.pitch,
                    kRowBytes);
    thumbnailSurface_->Unlock(nullptr);
}

TMainMenu::~TMainMenu() {
    ReleaseBackground();
    if (MainMenu == this) MainMenu = nullptr;
}

void TMainMenu::ReleaseBackground() {
    if (background_ && Data2::GlobalData) Data2::GlobalData->SpriteListB.Release(background_);
    background_ = nullptr;
}

void TMainMenu::Show(int32_t page) {
    page_ = page;
    Data2::TGlobalData* data = Data2::GlobalData;
    if (data && !background_) background_ = data->SpriteListB.TryAcquire(data->InterfaceNumbers[0]);
    DXWin::TDXWindow::Show();
    if (data) GameData::PlayMusic(data->MusicIds[0], GameData::GameSettings.MusicVolume, 0, false);
}

void TMainMenu::Paint(IDirectDrawSurface7* surface, const RECT& rect) {
    if (background_) background_->Draw(surface, 0, rect.left, rect.top);
    else Gfx::GfxFillRect(surface, rect.left, rect.top, Width, Height, kBackgroundColour, nullptr);
    const RECT title{rect.left, rect.top + 120, rect.left + Width, rect.top + 220};
    DrawCentred(surface, HeldFont(1), title, kTitle, kTextColour);
    DXWin::TDXWindow::Paint(surface, rect);
}

void TMainMenu::PaintQuitButton(IDirectDrawSurface7* surface, const RECT& rect) {
    const bool hot = (quit_->Flags & (DXWin::cfHot | DXWin::cfFocused)) != 0;
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    Gfx::GfxFillRect(surface, rect.left, rect.top, w, h, hot ? kButtonHotColour : kButtonColour, nullptr);
    Gfx::GfxFrameRect(surface, rect.left, rect.top, w, h, kFrameColour, nullptr);
    DrawCentred(surface, HeldFont(0), rect, quit_->Caption, kTextColour);
}

}  // namespace Main
