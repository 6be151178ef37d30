// The toolkit demo's scene: one window with a button of each kind, a check
// box, a scroll bar and a list box with its bar, drawn with colour fills and
// a font rendered from a system TrueType face; and the memory back buffer the
// demo presents through the display layer's presenter.
#pragma once

#include <memory>

#include "engine/DXApp/DXApp.h"
#include "engine/DXWin/DXWin.h"
#include "engine/Gfx/Font.h"
#include "platform/display/DirectDraw.h"

namespace ToolkitDemo {

// Colours of the scene (5-6-5).
inline constexpr uint32_t kDesktop = 0x2A69;
inline constexpr uint32_t kFace = 0xC618;
inline constexpr uint32_t kFaceHot = 0xE71C;
inline constexpr uint32_t kFacePressed = 0x8410;
inline constexpr uint32_t kCaptionBar = 0x1A9F;
inline constexpr uint32_t kText = 0x0000;
inline constexpr uint32_t kLight = 0xFFFF;
inline constexpr uint32_t kTrack = 0x9CD3;
inline constexpr uint32_t kThumb = 0x4A69;
inline constexpr uint32_t kSelection = 0x041F;
inline constexpr uint32_t kCheckMark = 0x07E0;
inline constexpr uint32_t kTooltip = 0xFFF0;

// An 800 x 600 memory back buffer standing in for the game's display: the
// application reads its mode and locks it for screenshots; Present hands it
// to the current presenter.
class TMemoryDisplay : public DXApp::TFixedDisplayLink {
public:
    TMemoryDisplay();
    IDirectDrawSurface7* BackBuffer() const { return back_.get(); }
    void Present();

    bool LockBackBuffer(DXApp::TBackBufferLock& lock) override;
    void UnlockBackBuffer() override;

private:
    DirectDrawPtr directDraw_;
    DDSurfacePtr back_;
};

class TDemo {
public:
    // Builds the scene in the window system, which owns its windows.
    explicit TDemo(DXWin::TDXWindowSystem* windowSystem);
    ~TDemo();
    // Clears the back buffer and draws the window system onto it.
    void Render(IDirectDrawSurface7* surface);

    DXWin::TDXWindowSystem* WindowSystem;
    DXWin::TDXWindow* Window = nullptr;
    DXWin::TDXButton* OkButton = nullptr;
    DXWin::TDXButton* CancelButton = nullptr;
    DXWin::TDXCheckBox* CheckBox = nullptr;
    DXWin::TDXScrollBar* ScrollBar = nullptr;
    DXWin::TDXScrollBar* ListScrollBar = nullptr;
    DXWin::TDXListBox* ListBox = nullptr;

private:
    void Text(IDirectDrawSurface7* surface, int x, int y, const AnsiString& text, uint32_t colour);
    void PaintWindow(IDirectDrawSurface7* surface, const RECT& r);
    void PaintButton(DXWin::TDXButton* button, IDirectDrawSurface7* surface, const RECT& r);
    void PaintCheckBox(IDirectDrawSurface7* surface, const RECT& r);
    void PaintScrollBar(DXWin::TDXScrollBar* bar, IDirectDrawSurface7* surface, const RECT& r);
    void DrawItem(IDirectDrawSurface7* surface, const RECT& row, bool hot, bool selected, int32_t index);

    std::unique_ptr<Gfx::TFont> font_;
};

// Fills a rectangle (clipped to the surface) with a 5-6-5 colour.
void Fill(IDirectDrawSurface7* surface, const RECT& r, uint32_t colour);

}  // namespace ToolkitDemo
