/*
 * Gives the kit's tools a game display and the loaded game-wide data. TGameDataSession installs
 * the display first, then sets the data path, opens the archives and creates the global data; its
 * destructor undoes the last two and leaves the display installed. UseNoDisplay clears only the
 * pointers, so the framework survives and a later UseGameDisplay installs the same one again.
 */
#include "tools/kit/GameData.h"

#include <memory>

#include "engine/D3DFrame/D3DFrame.h"
#include "engine/Data/DataPath.h"
#include "engine/Data2/Data2.h"
#include "engine/Gfx/Font.h"
#include "engine/Gfx/GfxSetup.h"

namespace kit {

namespace {

// A window handle the display only keeps for identification.
HWND const kWindow = reinterpret_cast<HWND>(static_cast<intptr_t>(0x0D47A));

std::unique_ptr<D3DFrame::TD3DFramework>& GameFramework() {
    static std::unique_ptr<D3DFrame::TD3DFramework> framework;
    return framework;
}

}  // namespace

void UseGameDisplay() {
    std::unique_ptr<D3DFrame::TD3DFramework>& fw = GameFramework();
    if (!fw) {
        fw = std::make_unique<D3DFrame::TD3DFramework>(kWindow, "Ostrakand", D3DFrame::d3dfUseDirect3D, 800, 600,
                                                       16, nullptr);
        fw->InitFullScreen(-1, -1, -1);
    }
    D3DFrame::D3DFramework = fw.get();
    Gfx::GfxInit();
    Gfx::SetFontDisplay(fw->DirectDraw(), 16);
}

void UseNoDisplay() {
    Gfx::SetFontDisplay(nullptr, 0);
    D3DFrame::D3DFramework = nullptr;
}

TGameDataSession::TGameDataSession(const std::string& dataFolder) {
    UseGameDisplay();
    AnsiString folder = dataFolder;
    if (folder.empty() || folder.back() != '/') folder += '/';
    Data::InitDataPath(folder);
    try {
        Data2::OpenArchives();
        Data2::CreateGlobalData();
    } catch (...) {
        Data2::CloseArchives();
        throw;
    }
}

TGameDataSession::~TGameDataSession() {
    // Runs in the reverse of the constructor's order, so the data goes while its archives are
    // still open.
    Data2::FreeGlobalData();
    Data2::CloseArchives();
}

}  // namespace kit
