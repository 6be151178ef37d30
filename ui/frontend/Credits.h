// The credits window: the lines of "credits.txt" scroll up from the bottom of
// the screen over changing pictures while the credits music plays, until the
// last line has passed the top, a click or Esc.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/Data/Containers.h"
#include "ui/game/Themed.h"

namespace Gfx {
class TSprite;
class TFont;
}  // namespace Gfx

namespace Main {

class TCreditsWindow : public TOSKWindow {
public:
    static constexpr int32_t kMaxLines = 1024;
    static constexpr int32_t kLineSize = 128;  // 127 characters and the NUL
    static constexpr int32_t kLineHeight = 31;
    static constexpr int32_t kCentreX = 200;
    static constexpr int32_t kPictureStep = 240;  // pixels of scroll per picture

    struct TBckgInfo {
        int32_t SpriteID = 0;
        Gfx::TSprite* Sprite = nullptr;
    };
    struct TLine {
        char Text[kLineSize];
    };
    // What a line draws: the font (0 the first, 1 the second) and the text
    // without its font mark.
    struct TLineStyle {
        int32_t Font = 0;
        std::string_view Text;
    };

    // Reads "credits.txt" of the globals archive and takes the fonts and
    // pictures; raises what reading raises, and "Sprite with given ID not
    // found (%d)." for a picture the interface list lacks.
    explicit TCreditsWindow(DXWin::TDXWindowSystem* windowSystem);
    ~TCreditsWindow() override;

    // Plays the credits modally from the start; returns when they are over.
    void Run();
    void Paint(IDirectDrawSurface7* surface, const RECT& rect) override;
    void Update() override;
    void Finish();

    static TLineStyle StyleOf(const char* line);

    int32_t Scroll() const { return scroll_; }
    bool Finished() const { return finished_; }
    const Data::TDynamicArray<TLine>& Lines() const { return lines_; }
    const Data::TDynamicArray<TBckgInfo>& Backgrounds() const { return backgrounds_; }
    Gfx::TSprite* CurrentBackground() const { return current_; }

private:
    void ReadCredits();
    void AcquireGraphics();
    void ReleaseGraphics();

    Data::TDynamicArray<TLine> lines_;
    int32_t scroll_ = 0;
    bool finished_ = false;
    Gfx::TFont* fonts_[2] = {};
    Data::TDynamicArray<TBckgInfo> backgrounds_;
    Gfx::TSprite* current_ = nullptr;
};

// A credits window made, run and deleted (nothing without a window system).
void RunCreditsWindow();

}  // namespace Main
