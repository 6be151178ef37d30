// The diary: a modal book in which the side on turn reads its objectives,
// its quests by hero, its notes and its past conversations, on four tabs,
// two facing pages at a time. An active objective's text may colour the
// parts in tags "<n>...<n>" by the state of its check's local n: navy when
// above 0, maroon below 0, black at 0.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/Gfx/ColorText.h"
#include "ui/game/Books.h"

namespace GameData {
class TScenario;
class TQuestObjective;
}

namespace Main {

class TSpellBookTab;

inline constexpr int32_t kDiaryTabs = 4;
enum TDiaryTab : int32_t { dtObjectives = 0, dtQuests = 1, dtNotes = 2, dtConversations = 3 };

// Colour classes of an objective's text.
enum TConditionClass : int32_t { ccPlain = 0, ccMet = 1, ccFailed = 2 };
inline constexpr uint32_t kMetColour = 0x000080;     // navy
inline constexpr uint32_t kFailedColour = 0x800000;  // maroon

class TDiaryDialog : public TBookWindow {
public:
    explicit TDiaryDialog(DXWin::TDXWindowSystem* windowSystem);
    ~TDiaryDialog() override;

    // Builds the four pages for the side on turn: spread 0, tab 0. A markup
    // error of an active objective's text raises.
    void Fill(GameData::TScenario* scenario);
    // One objective or quest at the end of the page.
    void AddObjective(const GameData::TQuestObjective& objective, Gfx::TColorText& page, int32_t x, int32_t y);
    // Cuts the next segment off the text into segment; its colour class.
    static int32_t EvalCondition(const GameData::TQuestObjective& objective, AnsiString& text, AnsiString& segment);
    // The text without its tags.
    static AnsiString StripMarkup(std::string_view text);

    void SelectTab(int32_t tab);
    void PreviousSpread();
    void NextSpread();
    void FirstSpread() { Spread = 0; }
    void LastSpread();
    // Page parts the current tab's text fills (its height over a part's).
    int32_t PageCount() const;
    // A page part's height: 274 less its rest by the font's height, and at
    // least one line.
    int32_t PagePartHeight() const;
    void Close(int32_t result = 1);

    void HandleMouseDown(DXWin::TDXMouseButton button, DXWin::TDXShiftState shift, int32_t x, int32_t y);
    void HandleMouseMove(DXWin::TDXShiftState shift, int32_t x, int32_t y);
    void HandleKey(int32_t& key, DXWin::TDXShiftState shift);
    void Paint(IDirectDrawSurface7* surface, const RECT& rect) override;

    GameData::TScenario* Scenario = nullptr;  // not owned
    Gfx::TColorText Pages[kDiaryTabs];
    int32_t Spread = 0;
    int32_t Tab = 0;
    TSpellBookTab* Tabs[kDiaryTabs] = {};

    static constexpr int32_t kTextWidth = 196;
    static constexpr int32_t kLeftX = 58, kRightX = 293, kTextY = 88;
};

}  // namespace Main
