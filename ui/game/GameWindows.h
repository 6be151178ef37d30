// The seven windows the game object owns: the map view behind everything
// (MapWindow.h), the small map (SmallMap.h), the fight window (FightWindow.h),
// the button bar (ButtonBar.h), the group panel, the city screen
// (CityWindow.h) and the unit sheet.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/DXWin/DXWin.h"
#include "ui/game/ButtonBar.h"
#include "ui/game/FightWindow.h"
#include "ui/game/SmallMap.h"
#include "ui/game/Themed.h"

namespace GameData {
class TScenario;
class TGroup;
class TCity;
class TUnit;
struct TFightDecisionRecord;
}

namespace Main {

// A window that shows the running scenario (none while null).
class TScenarioWindow : public DXWin::TDXWindow {
public:
    TScenarioWindow(DXWin::TDXWindowSystem* windowSystem, DXWin::TDXControlFlags flags, const char* name);
    virtual void SetScenario(GameData::TScenario* scenario) { scenario_ = scenario; }
    GameData::TScenario* Scenario() const { return scenario_; }

protected:
    GameData::TScenario* scenario_ = nullptr;
};

class TUnitInfoControl;

// The panel at the right screen edge with one card per unit of the group
// the viewing player has selected on its own turn: it slides in when there
// is one and out when there is none, single cards slide with the units that
// join or leave. Its cards mark units to stay behind and open their spell
// books.
class TGroupInfoWindow : public TOSKWindow {
public:
    explicit TGroupInfoWindow(DXWin::TDXWindowSystem* windowSystem);
    // Another scenario (or none, once it has ended) empties the cards: none
    // keeps a unit of a scenario that is gone.
    virtual void SetScenario(GameData::TScenario* scenario);
    GameData::TScenario* Scenario() const { return scenario_; }

    // Once per update while visible; the fight window calls it after a fight.
    void UpdateCards(DXWin::TDXControl* sender = nullptr);
    // Flips the stay mark of the unit on card 0, 1 or 2 (player command 9).
    void ToggleUnit(int32_t card);
    // The spell book of the unit on card 0, 1 or 2.
    virtual void OpenSpellBook(int32_t card);

    TUnitInfoControl* Card(int32_t i) const { return cards_[i]; }
    GameData::TGroup* Group() const { return group_; }
    bool IsIn() const { return panelState_ == 1; }
    bool IsSliding() const { return sliding_ != 0; }

    static constexpr int32_t kCardWidth = 238;
    static constexpr int32_t kCardPitch = 104;
    static constexpr int32_t kInX = 800 - kCardWidth;
    static constexpr int32_t kOutX = 800;

private:
    void SlideIn();
    void SlideOut();
    void SlidePanel(int32_t x, int32_t y);
    // The side on turn gives orders here: it views and is a local human.
    bool TakesOrders() const;

    GameData::TScenario* scenario_ = nullptr;
    GameData::TGroup* group_ = nullptr;
    int32_t slideStart_ = 0, slideDuration_ = 0;
    int32_t originX_ = 0, originY_ = 0, targetX_ = 0, targetY_ = 0;
    int32_t sliding_ = 0;
    int32_t side_ = 2;
    int32_t panelState_ = 2;
    TUnitInfoControl* cards_[3] = {};
    int32_t cardStates_[3] = {2, 2, 2};
};

// The city screen (ui/game/CityWindow.h).
class TCityWindow;

// The full sheet of one unit, shown modally: picture, name, level and
// experience, every attribute against its base block, the active spells'
// icons with their turns and the skills, with tooltips. Esc or any click
// closes it.
class TUnitDetailWindow : public TOSKWindow {
public:
    explicit TUnitDetailWindow(DXWin::TDXWindowSystem* windowSystem);
    ~TUnitDetailWindow() override;
    void Paint(IDirectDrawSurface7* surface, const RECT& rect) override;
    void Update() override;

    // The unit shown (not owned); its large picture is held while shown.
    virtual void SetUnit(GameData::TUnit* unit);
    GameData::TUnit* Unit() const { return unit_; }
    void CloseSheet();
    // One attribute's line from (x, y); the width drawn.
    int32_t DrawAttribute(IDirectDrawSurface7* surface, int32_t attribute, int32_t x, int32_t y);
    // The tooltip text at a screen point (before wrapping).
    AnsiString HintAt(int32_t x, int32_t y) const;

    int32_t PanelX = 0, PanelY = 0;

protected:
    void ReleaseHeldPicture();
    GameData::TUnit* unit_ = nullptr;
    GameData::TUnit* pictureHolder_ = nullptr;
};

inline constexpr int32_t kSheetBackgroundSprite = 1084;
inline constexpr int32_t kSheetPictureFrameSprite = 1087;

// Told each game window's class name ("TMapWindow", ...) as its construction
// begins, inside the constructor; what it raises leaves the constructor.
// For tests.
extern std::function<void(const char* window)> GameWindowConstructionHook;
// Tells the hook (when set) that a game window's construction begins.
void Constructing(const char* name);

}  // namespace Main
