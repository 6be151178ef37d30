// The window that shows one conversation page on an unrolling parchment: the
// page's text, with the speaker's face and name, and its answers as lines to
// click. It ends when the answer (or the dismissal) comes back as player
// command 18, so that every machine closes the page alike.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/Strings.h"
#include "ui/game/Scrolls.h"

namespace Gfx {
class TSprite;
}

namespace Main {

class TOSKChoice;

// The frame around the speaker's face on a page.
inline constexpr int32_t kSpeakerFrameSprite = 1086;
// The text column moves this far right of a face.
inline constexpr int32_t kFaceColumn = 100;

class TTalkDialog : public TVertScrollWindow {
public:
    explicit TTalkDialog(DXWin::TDXWindowSystem* windowSystem);
    // Gives the face back; the game no longer names a freed page as the open one.
    ~TTalkDialog() override;

    // Builds the page from its display text: the speaker mark ("<0>"
    // narration, "<1>" the conversation's owner, "<2>" the talking group's
    // leader), then text in labels and each "<CHOICE>"..."<ENDCHOICE>" as an
    // answer. Raises "TTalkDialog: talker missing!" without a mark and
    // "TTalkDialog: <EndChoice> not found!" for an answer left open.
    void SetText(Gfx::TSprite* ownerFace, const AnsiString& ownerName, Gfx::TSprite* leaderPortrait,
                 const AnsiString& leaderName, const AnsiString& text);
    // Command 18: the page ends with the answer and closes. Anything but 1
    // (dismissed) or 2000 + one of its answers' indexes is ignored.
    void Answer(int32_t result);
    // An answer a command may bring this page: 1 without answers, else
    // 2000 + k for each of its answers k.
    bool IsValidAnswer(int32_t result) const;
    // A click on the page, or Esc, Enter or Space: a local human on turn
    // dismisses a page without answers (once).
    void Dismiss(DXWin::TDXControl* sender = nullptr);
    // A click on an answer: a local human on turn gives it (once).
    void ChoiceClick(DXWin::TDXControl* sender);
    void HandleKey(int32_t& key, DXWin::TDXShiftState shift);
    // The page's modal loop; its result is the answer. Tests replace the
    // loop through ShowPageHook.
    int32_t ShowPage();

    void Paint(IDirectDrawSurface7* surface, const RECT& rect) override;
    // Once per update: a page without a game or side on turn is gone at
    // once (CloseAtOnce); on a computer side's turn the countdown runs out
    // and this machine, which plays that side, posts its answer as command
    // 18 to every machine.
    void Update() override;

    // The answer lines, in text order.
    int32_t ChoiceCount() const;
    TOSKChoice* Choice(int32_t k) const;

    // What the page was given.
    AnsiString OwnerName, LeaderName, Text;
    // The speaker's face (a reference of its own from the unit sprites,
    // null for none), the column it stands in (0 for narration) and name.
    Gfx::TSprite* Face = nullptr;
    int32_t FaceX = 0;
    AnsiString SpeakerName;
    int32_t TopMargin = 50, LeftMargin = 50;
    int32_t AnswerCount = 0;
    // Set when the side on turn is not the viewing player: nothing is drawn.
    bool DrawingSuppressed = false;
    // Updates until a computer side's page answers itself; -1 none.
    int32_t AutoAnswerCountdown = -1;
    // The answer went out as command 18 from here.
    bool AnswerPosted = false;
    bool Answered = false;
    int32_t AnswerResult = 0;

private:
    void PostAnswer(int32_t result);
    void GiveFaceBack();
};

// Stands in for the modal loop of every page shown while set: gets the
// dialog and gives the page's result. For tests.
extern std::function<int32_t(TTalkDialog& dialog)> ShowPageHook;

}  // namespace Main
