#include "ui/frontend/FrontEnd.h"

namespace Main {

TVideoWindow* VideoWindow = nullptr;

TVideoWindow::TVideoWindow(DXWin::TDXWindowSystem* windowSystem) : DXWin::TDXWindow(windowSystem, DXWin::wfModal, 0) {
    SetPosition(0, 0);
    SetSize(800, 600);
    VideoWindow = this;
}

TVideoWindow::~TVideoWindow() {
    if (VideoWindow == this) VideoWindow = nullptr;
}

void TVideoWindow::Play(const AnsiString&) {}

}  // namespace Main
