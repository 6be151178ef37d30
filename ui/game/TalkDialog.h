// The window that shows one conversation page and takes its answer. Until
// the talk screen comes this holds what a page shows, counts its answers
// and ends its modal loop with the answer; it draws nothing.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/DXWin/DXWin.h"
#include "platform/Strings.h"

namespace Gfx {
class TSprite;
}

namespace Main {

class TTalkDialog : public DXWin::TDXWindow {
public:
    explicit TTalkDialog(DXWin::TDXWindowSystem* windowSystem);
    // The game no longer names a freed page as the open one.
    ~TTalkDialog() override;

    // What the page shows: the conversation owner's face and name, the
    // talking group leader's portrait and name, the page's display text;
    // each "<CHOICE>" closed by an "<ENDCHOICE>" is an answer.
    void SetText(Gfx::TSprite* ownerFace, const AnsiString& ownerName, Gfx::TSprite* leaderPortrait,
                 const AnsiString& leaderName, const AnsiString& text);
    // Command 18: the page ends with the answer (2000 + choice index, or 1)
    // and closes.
    void Answer(int32_t result);
    // An answer this page can take: 1 without answers, else 2000 + k for
    // each of its answers k.
    bool IsValidAnswer(int32_t result) const;
    // The page's modal loop; its result is the answer. Tests replace the
    // loop through ShowPageHook.
    int32_t ShowPage();
    // Once per update: a page without a game or side on turn closes; on a
    // computer side's turn the countdown runs out and this machine, which
    // plays that side, posts its answer as command 18 to every machine.
    void Update() override;

    Gfx::TSprite* OwnerFace = nullptr;
    AnsiString OwnerName;
    Gfx::TSprite* LeaderPortrait = nullptr;
    AnsiString LeaderName;
    AnsiString Text;
    int32_t AnswerCount = 0;
    // Drawn only for the viewing player's turn.
    bool DrawingSuppressed = false;
    // Updates until a computer side's page answers itself; -1 none.
    int32_t AutoAnswerCountdown = -1;
    bool Answered = false;
    int32_t AnswerResult = 0;
};

// Stands in for the modal loop of every page shown while set: gets the
// dialog and gives the page's result. For tests.
extern std::function<int32_t(TTalkDialog& dialog)> ShowPageHook;

}  // namespace Main
