// The bar of seven buttons in the bottom-right corner of the map screen:
// end of turn, next group, next group with action points, deploy or pack,
// the creature encyclopaedia, the diary and the main menu. It shows them
// only while the side on turn views and is a local human; on another side's
// turn it shows that side's portrait instead.
#pragma once

#include <cstdint>
#include <functional>

#include "ui/game/Themed.h"

namespace GameData {
class TScenario;
class TGroup;
}

namespace Main {

class THorizYesNoDialog;

inline constexpr int32_t kButtonBarX = 655, kButtonBarY = 455, kButtonBarSize = 145;
inline constexpr int32_t kButtonBarSprite = 1063;
inline constexpr int32_t kBarPortraitOffset = 10;

class TButtonWindow : public TOSKWindow {
public:
    enum TBarButton : int32_t { bbEndTurn, bbNextGroup, bbNextGroupWithAP, bbDeployPack, bbPedia, bbDiary, bbMenu };
    static constexpr int32_t kButtonCount = 7;

    explicit TButtonWindow(DXWin::TDXWindowSystem* windowSystem);
    // Deletes a question still kept.
    ~TButtonWindow() override;

    void SetScenario(GameData::TScenario* scenario) { scenario_ = scenario; }
    GameData::TScenario* Scenario() const { return scenario_; }

    // Once per update: the buttons show for a local human on turn who views,
    // disabled while the scenario is busy; a question rolled up goes.
    void UpdateButtons(DXWin::TDXControl* sender = nullptr);
    void PaintBar(IDirectDrawSurface7* surface, const RECT& rect);

    // The buttons' operations, which the map's keys call too. Each but the
    // encyclopaedia's acts only for a local human on turn who views.
    virtual void EndTurn();
    virtual void NextGroup();
    virtual void NextGroupWithAP();
    virtual void DeployPack();
    virtual void OpenCreaturePedia();
    virtual void OpenDiary();
    virtual void OpenMainMenu();

    DXWin::TDXButton* Button(int32_t i) const { return buttons_[i]; }
    // The end-of-turn question of the last confirmation, kept until it has
    // rolled up.
    THorizYesNoDialog* Question() const { return question_; }

    // Stands in for the modal loops of the question and the diary when set:
    // gets the window and gives its result. For tests.
    std::function<int32_t(DXWin::TDXWindow& window)> ShowModalHook;

private:
    bool TakesOrders() const;
    // The next own group after the selected one in the object list (from
    // the start without a selection), the selected one never; with points,
    // only groups that can step.
    void SelectNextGroup(bool withPoints);
    int32_t RunModal(DXWin::TDXWindow& window);
    void PaintButton(int32_t i, IDirectDrawSurface7* surface, const RECT& rect);

    GameData::TScenario* scenario_ = nullptr;
    DXWin::TDXButton* buttons_[kButtonCount] = {};
    THorizYesNoDialog* question_ = nullptr;
};

}  // namespace Main
