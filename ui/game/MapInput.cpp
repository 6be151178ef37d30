// The map window's input: what the square under the mouse means for the
// group the side commands, the commands a click or a key posts, and the
// cursor and hint that tell what a left click would do.
#include <algorithm>

#include "engine/DXApp/DXApp.h"
#include "engine/Gfx/Sprite.h"
#include "platform/window/Messages.h"
#include "rules/MapSpells.h"
#include "ui/game/Game.h"
#include "ui/game/MapWindow.h"
#include "world/City.h"
#include "world/Fog.h"
#include "world/GameWide.h"
#include "world/Group.h"
#include "world/Location.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Unit.h"

namespace Main {

using GameData::TCity;
using GameData::TGroup;
using GameData::TMapObject;
using GameData::TPlayer;
using GameData::TPlayerCommand;
using GameData::TScenario;

namespace {

// The map pixel under a window pixel is outside the map (also left of or
// above it).
bool IsOutsideMap(const TScenario& s, int32_t x, int32_t y) {
    // The sums are 64-bit so that a far view origin cannot overflow them. The negative test has to
    // come before the division, which rounds toward zero: a px of -1 would otherwise give square 0
    // and count as inside.
    const int64_t px = int64_t(x) + s.ViewOriginX, py = int64_t(y) + s.ViewOriginY;
    return px < 0 || py < 0 || px / GameData::kSquareSize >= s.Width || py / GameData::kSquareSize >= s.Height;
}

// The values fill Words from index 0 in the order given, so the command's code comes first. The
// list must not be longer than Words.
TPlayerCommand Command(std::initializer_list<int32_t> words) {
    TPlayerCommand command;
    int i = 0;
    for (int32_t w : words) command.Words[i++] = w;
    return command;
}

// A move of the command group: w7 byte 0 asks for the range again.
TPlayerCommand MoveCommand(int32_t x, int32_t y, int32_t attackMode, bool join, bool enter, uint32_t target) {
    // Bytes are counted over the whole command, four to a word: 16 and 17 are the first two bytes
    // of word 4, and 28 is the first of word 7. The first four words are therefore the code, the
    // square and the attack mode, and word 6 holds the target's ID.
    TPlayerCommand command = Command({GameData::pckMove, x, y, attackMode});
    if (join) command.SetByte(16, 1);
    if (enter) command.SetByte(17, 1);
    command.Words[6] = int32_t(target);
    command.SetByte(28, 1);
    return command;
}

}  // namespace

// The table is indexed by the codes that EvaluateTarget returns, so its order must follow theirs:
// code 4 gives sprite slot 6. A code outside 0 to 11 falls back to the normal cursor.
int32_t TargetCursor(int32_t code) {
    static constexpr int32_t kCursors[12] = {1, 2, 2, 3, 6, 7, 9, 9, 9, 3, 1, 11};
    return code >= 0 && code < 12 ? kCursors[code] : kNormalCursorSprite;
}

// Indexed by the same direction values as kEdgeSteps in UpdateMap, so the two tables must keep one
// order. The -1 for no direction is a slot that StartupSprite answers with null.
int32_t EdgeCursor(int32_t direction) {
    static constexpr int32_t kCursors[9] = {-1, 14, 16, 13, 15, 17, 18, 19, 20};
    return direction >= 0 && direction < 9 ? kCursors[direction] : -1;
}

int32_t TMapWindow::EdgeScrollDirection(int32_t x, int32_t y) {
    // Each border band is five pixels deep in the 800 by 600 window: x from 0 to 4 is left, x from
    // 795 is right. The corners are tested first because a point such as (2, 3) is both left and
    // top and would otherwise scroll sideways only.
    const bool left = x < 5, right = x > 794, top = y < 5, bottom = y > 594;
    if (left && top) return edUpLeft;
    if (right && top) return edUpRight;
    if (left && bottom) return edDownLeft;
    if (right && bottom) return edDownRight;
    if (left) return edLeft;
    if (right) return edRight;
    if (top) return edUp;
    if (bottom) return edDown;
    return edNone;
}

// Gives the side only when it is on turn, is the one being viewed and is played by a human at this
// machine. Mouse presses, edge scrolling and dragging take null as a refusal.
TPlayer* TMapWindow::CommandingSide() const {
    if (!scenario_) return nullptr;
    TPlayer* side = scenario_->GetPlayerOnTurn();
    return side && side == scenario_->ViewingPlayer && side->Controller == GameData::pcLocalHuman ? side : nullptr;
}

bool TMapWindow::IsOwnGroup(const TGroup* group) const {
    const TPlayer* side = scenario_ ? scenario_->GetPlayerOnTurn() : nullptr;
    return side && group && side->GetRelationToGroup(group) == GameData::prSelf;
}

bool TMapWindow::IsOwnCity(const TCity* city) const {
    const TPlayer* side = scenario_ ? scenario_->GetPlayerOnTurn() : nullptr;
    return side && city && side->GetRelationToCity(city) == GameData::prSelf;
}

// An allied city is usable outright, a neutral one only if the side can see into it. The side's
// own city gives false here, since IsOwnCity answers for that case.
bool TMapWindow::IsUsableCity(const TCity* city) const {
    const TPlayer* side = scenario_ ? scenario_->GetPlayerOnTurn() : nullptr;
    if (!side || !city) return false;
    const uint8_t relation = side->GetRelationToCity(city);
    if (relation == GameData::prAllied) return true;
    if (relation != GameData::prNeutral) return false;
    return side->CanSeeIntoCity(*city);
}

bool TMapWindow::IsOwnCitySelected() const {
    const TPlayer* side = scenario_ ? scenario_->GetPlayerOnTurn() : nullptr;
    return side && IsOwnCity(side->GetSelectedCity());
}

bool TMapWindow::IsUsableCitySelected() const {
    const TPlayer* side = scenario_ ? scenario_->GetPlayerOnTurn() : nullptr;
    return side && IsUsableCity(side->GetSelectedCity());
}

// The selected city is read without a null check, so this relies on IsCityMode being true only
// while a scenario, a side on turn and a selected city exist. A visiting group without units does
// not count.
bool TMapWindow::HasCityVisitors() const {
    if (!IsCityMode()) return false;
    const TCity* city = scenario_->GetPlayerOnTurn()->GetSelectedCity();
    return city->VisitingGroup && city->VisitingGroup->GetUnitCount() > 0;
}

// This is the ownership test that GetCommandGroup lacks, so ask here before giving orders to the
// group which that method returns.
bool TMapWindow::HasCommandGroup() const {
    const TPlayer* side = scenario_ ? scenario_->GetPlayerOnTurn() : nullptr;
    if (!side) return false;
    return IsOwnGroup(side->GetSelectedGroup()) || HasCityVisitors();
}

// A selected group goes before the visitors of a selected city. The selected group is returned
// whoever owns it, and the result may be null or an empty visiting group. The pointer is borrowed.
TGroup* TMapWindow::GetCommandGroup() const {
    const TPlayer* side = scenario_ ? scenario_->GetPlayerOnTurn() : nullptr;
    if (!side) return nullptr;
    if (TGroup* group = side->GetSelectedGroup()) return group;
    if (const TCity* city = side->GetSelectedCity()) return city->VisitingGroup.get();
    return nullptr;
}

// In city mode the group has no single starting square, so the search runs from the nearest of
// several sources; otherwise it starts at the group's own square. Callers read a negative result
// as no path, while 0 still counts as reachable.
int32_t TMapWindow::FindPathTo(int32_t squareX, int32_t squareY) {
    const TGroup* group = GetCommandGroup();
    if (!scenario_ || !group) return -1;
    if (IsCityMode()) return scenario_->FindPathToNearestSource(squareX, squareY, *group);
    return scenario_->FindPath(group->SquareX(), group->SquareY(), squareX, squareY, *group);
}

// Besides returning a code, this sets PathLength, which PaintMap uses to decide whether to draw
// the path. Both the hover in UpdateCursorAndHint and the click in LeftClick come through here, so
// the cursor and the command follow the same rules.
int32_t TMapWindow::EvaluateTarget(int32_t x, int32_t y, TMapObject*& target, int32_t& squareX, int32_t& squareY) {
    target = nullptr;
    squareX = squareY = 0;
    PathLength = -1;
    if (!scenario_ || IsOutsideMap(*scenario_, x, y)) return tcNothing;
    if (!HasCommandGroup()) return tcNothing;
    TScenario& s = *scenario_;
    const TPlayer* side = s.GetPlayerOnTurn();
    const TGroup* group = GetCommandGroup();
    // HitTestVisible takes map pixels, hence the added origin, and gives an index into MapObjects
    // or a negative number for no hit.
    const int32_t index = s.HitTestVisible(x + s.ViewOriginX, y + s.ViewOriginY);
    TMapObject* object = index >= 0 ? s.MapObjects[index] : nullptr;
    PixelToSquare(x, y, squareX, squareY);
    // Pointing at the command group itself means nothing. Returning before target is set also
    // keeps its name out of the hint.
    if (object == group) return tcNothing;
    target = object;
    // The fallback for bare ground and for object kinds without a rule of their own: the group
    // walks to the square under the mouse.
    auto walk = [&] {
        PathLength = FindPathTo(squareX, squareY);
        return PathLength >= 0 ? tcWalk : tcNoPath;
    };
    if (!object) return walk();

    if (object->Kind == GameData::mokGroup) {
        const auto* other = static_cast<const TGroup*>(object);
        const uint8_t relation = side->GetRelationToGroup(other);
        if (relation == GameData::prSelf) {
            // A result of 0 allows the join, 1 means too many units, and the remaining results are
            // taken as a hero in each group. A path is searched only when the join is allowed, and
            // it leads to the other group's own square, not to the one under the mouse.
            switch (group->CanJoin(*other)) {
            case 0:
                PathLength = FindPathTo(other->SquareX(), other->SquareY());
                return PathLength >= 0 ? tcJoin : tcNoPath;
            case 1:
                return tcTooManyUnits;
            default:
                return tcTwoHeroes;
            }
        }
        int32_t code = tcNothing;
        // A waiting conversation is tested before enmity, so an enemy with something to say is met
        // and not attacked. A group that is neither enemy nor has a conversation gives tcNothing,
        // but target stays set so that the hint can name it.
        if (other->HasConversationFor(s.PlayerOnTurn, GameData::cotGroupMet)) code = tcMeet;
        else if (relation == GameData::prEnemy) code = tcAttack;
        else return tcNothing;
        int32_t ax = 0, ay = 0;
        // The path has to end on a square from which the other group can be reached, so it is
        // measured to (ax, ay) and not to the group's own square.
        if (!s.FindAttackSquare(*other, *group, ax, ay)) return tcNoPath;
        PathLength = FindPathTo(ax, ay);
        return PathLength < 0 ? tcNoPath : code;
    }

    if (object->Kind == GameData::mokCity || object->Kind == GameData::mokBuilding) {
        // The selected city needs no path, because its visitors already stand in it. This must
        // come before the entry square search, or the click would be judged as a move.
        if (IsCityMode() && object == side->SelectedObject) return tcEnterSelectedCity;
        const auto* location = static_cast<const GameData::TLocation*>(object);
        int32_t ex = 0, ey = 0;
        // Cities and buildings share this search. Without an entry square, or without a path to
        // it, the location is refused before its owner matters.
        if (!s.FindCityEntrySquare(*location, *group, ex, ey)) return tcNoPath;
        PathLength = FindPathTo(ex, ey);
        if (PathLength < 0) return tcNoPath;
        if (object->Kind == GameData::mokCity) {
            const auto* city = static_cast<const TCity*>(object);
            // An enemy city counts as attacked only while it has defenders; an empty one falls
            // through to tcEnter like a friendly place.
            if (side->GetRelationToCity(city) == GameData::prEnemy && city->HasDefenders()) return tcAttackCity;
        }
        return tcEnter;
    }
    return walk();
}

// The counterpart of EvaluateTarget for a side without a command group. It searches no path and
// leaves PathLength alone. For each code except scNothing the object is set, and LeftClick reads
// its ID on that ground.
int32_t TMapWindow::EvaluateSelection(int32_t x, int32_t y, TMapObject*& object) const {
    object = nullptr;
    if (!scenario_ || IsOutsideMap(*scenario_, x, y)) return scNothing;
    const TScenario& s = *scenario_;
    const int32_t index = s.HitTestVisible(x + s.ViewOriginX, y + s.ViewOriginY);
    if (index < 0) return scNothing;
    object = s.MapObjects[index];
    switch (object->Kind) {
    case GameData::mokGroup:
        return scGroup;
    case GameData::mokBuilding:
        return scLocation;
    case GameData::mokCity: {
        const auto* city = static_cast<const TCity*>(object);
        // A closed city can still be selected, but this early return keeps a second click on it
        // from entering.
        if (city->Closed != 0) return scLocation;
        const TPlayer* side = s.GetPlayerOnTurn();
        if (side && object == side->SelectedObject && IsCityMode()) return scEnterSelectedCity;
        return scLocation;
    }
    default:
        // Other kinds of object are cleared again so that the caller shows no hint for something
        // that cannot be selected.
        object = nullptr;
        return scNothing;
    }
}

void TMapWindow::PostCommand(const TPlayerCommand& command) {
    if (TPlayer* side = scenario_ ? scenario_->GetPlayerOnTurn() : nullptr) side->PostCommand(true, command);
}

// The square says where the spell lands; x and y are window pixels that serve only the click
// marker. A square that CanCastSpellAt refuses leaves the spell armed, so the player can try
// another. After the command is posted, spell and slot are reset so that one arming gives one
// cast.
void TMapWindow::CastArmedSpell(int32_t squareX, int32_t squareY, int32_t x, int32_t y) {
    TGame* game = Game;
    if (!game || !scenario_) return;
    const GameData::TUnit* caster = ArmedCaster();
    if (!caster) return;
    if (!GameData::CanCastSpellAt(*scenario_, game->CasterSlot, game->ArmedSpell, squareX, squareY)) return;
    PostCommand(Command({GameData::pckCastSpell, int32_t(caster->ID), game->ArmedSpell, squareX, squareY}));
    game->ArmedSpell = 0;
    game->CasterSlot = 0;
    StartClickMarker(x, y);
}

void TMapWindow::LeftClick(int32_t x, int32_t y) {
    TGame* game = Game;
    // An armed spell takes the whole click. Even if the cast is refused, the click does not go on
    // to move the group or select something.
    if (game && game->ArmedSpell > 0) {
        int32_t squareX = 0, squareY = 0;
        PixelToSquare(x, y, squareX, squareY);
        CastArmedSpell(squareX, squareY, x, y);
        return;
    }
    TMapObject* target = nullptr;
    if (HasCommandGroup()) {
        int32_t sx = 0, sy = 0;
        // The target is judged again at the click and not taken from the last hover, so the
        // command fits what stands there now.
        const int32_t code = EvaluateTarget(x, y, target, sx, sy);
        const uint32_t id = target ? target->ID : 0;
        switch (code) {
        case tcWalk:
            // The target ID is 0 even if an object lies under the mouse, since a walk is aimed at
            // the square alone.
            PostCommand(MoveCommand(sx, sy, 0, false, false, 0));
            break;
        case tcJoin:
            PostCommand(MoveCommand(sx, sy, 0, true, false, id));
            break;
        case tcAttack:
            // Attack mode 1 stands for an attack and 2 for a meeting; the other moves pass 0.
            PostCommand(MoveCommand(sx, sy, 1, false, false, id));
            break;
        case tcMeet:
            PostCommand(MoveCommand(sx, sy, 2, false, false, id));
            break;
        case tcEnter:
        case tcAttackCity:
            // The square is left at 0, 0 because the target's ID names the place to enter.
            PostCommand(MoveCommand(0, 0, 0, false, true, id));
            break;
        case tcNoPath:
            // Refusals return instead of breaking, which skips the click marker below: the marker
            // shows only where a move was ordered.
            if (game) game->AddMessage("Path blocked.");
            return;
        case tcTooManyUnits:
            if (game) game->AddMessage("Can't merge, too many units in groups.");
            return;
        case tcTwoHeroes:
            if (game) game->AddMessage("Can't merge, there are heroes in both groups.");
            return;
        case tcEnterSelectedCity:
            PostCommand(Command({GameData::pckEnterCity, int32_t(id)}));
            return;
        default:
            return;
        }
        StartClickMarker(x, y);
        return;
    }
    switch (EvaluateSelection(x, y, target)) {
    case scGroup:
    case scLocation:
        PostCommand(Command({GameData::pckSelect, int32_t(target->ID)}));
        break;
    case scEnterSelectedCity:
        PostCommand(Command({GameData::pckEnterCity, int32_t(target->ID)}));
        break;
    default:
        break;
    }
}

void TMapWindow::HandleMouseDown(DXWin::TDXMouseButton button, DXWin::TDXShiftState, int32_t x, int32_t y) {
    TPlayer* side = CommandingSide();
    // Presses are dropped during a drag and until a pending camera move has ended, since the
    // square under the mouse is still shifting.
    if (!side || Dragging || CameraMovePending) return;
    TScenario& s = *scenario_;
    // This must run before the busy test, so that a press can halt a walking group. If the
    // scenario is still busy afterwards, the press does nothing more.
    if (side->GetResult() == GameData::crPending)
        if (TGroup* walking = side->GetSelectedGroup();
            walking && (walking->AnimState == GameData::gasTurningBetweenSteps ||
                        walking->AnimState == GameData::gasStepping))
            walking->StopMoving();
    if (s.IsBusy()) return;
    switch (button) {
    case DXWin::mbMiddle:
        BeginDrag(x, y);
        break;
    case DXWin::mbLeft:
        // In the border band the mouse scrolls the map, so a click there gives no order.
        if (EdgeScrollDirection(x, y) == edNone) LeftClick(x, y);
        break;
    case DXWin::mbRight:
        // A right click undoes one step at a time: first it drops an armed spell, and only with
        // none armed does it post a select with ID 0 in place of an object's.
        if (TGame* game = Game; game && game->ArmedSpell > 0) {
            game->ArmedSpell = 0;
            game->CasterSlot = 0;
        } else if (side->SelectedObject) {
            PostCommand(Command({GameData::pckSelect, 0}));
        }
        break;
    }
}

void TMapWindow::HandleMouseUp(DXWin::TDXMouseButton button, DXWin::TDXShiftState, int32_t, int32_t) {
    if (button == DXWin::mbMiddle && Dragging) EndDrag();
}

void TMapWindow::HandleKeyDown(int32_t& key, DXWin::TDXShiftState shift) {
    // Keys pressed with Shift, Ctrl or Alt are left untouched, with key unchanged.
    if (shift & (DXWin::ssShift | DXWin::ssCtrl | DXWin::ssAlt)) return;
    if (!scenario_ || !scenario_->ViewingPlayer) return;
    TScenario& s = *scenario_;
    TPlayer* side = s.GetPlayerOnTurn();
    TGame* game = Game;
    // A machine of a network game that waits on another's turn still opens
    // the main menu, so that its player can leave a game that stands (the
    // others then hear of him as of a machine gone). Not inside a fight or
    // a page of that turn: those end with their command.
    if (game && side && side->Controller != GameData::pcLocalHuman && game->GameType != gtSinglePlayer &&
        game->CommandDepth == 0 && MatchHotKeys(key, shift, {&game->HotKeys[hkMainMenu]}) == 0) {
        key = 0;
        game->ShowMenuWhileWaiting();
        return;
    }
    // Both the viewing player and the side on turn must be local humans, but unlike in
    // CommandingSide they need not be the same player.
    if (!side || s.ViewingPlayer->Controller != GameData::pcLocalHuman ||
        side->Controller != GameData::pcLocalHuman || s.IsBusy())
        return;
    if (!game) return;
    const THotKey* keys = game->HotKeys;

    // MatchHotKeys gives the position of the match in the list, which serves directly as the card
    // number: the second spell book key opens card 1.
    const int card = MatchHotKeys(key, shift, {&keys[hkUnitSpellBook], &keys[hkUnitSpellBook + 1],
                                               &keys[hkUnitSpellBook + 2]});
    if (card >= 0) {
        if (game->GroupPanel) game->GroupPanel->OpenSpellBook(card);
        return;
    }

    // Hero keys work in single player games only. Key record i belongs to the unit ID at the same
    // index of kHeroHotKeyUnits.
    if (game->GameType == gtSinglePlayer) {
        bool matched = false;
        for (int i = 0; i < kHeroHotKeyCount; ++i) {
            const THotKey& record = keys[hkHero + i];
            // A key of 0 is skipped so that it cannot match a record whose Key or SecondKey is 0.
            if (key == 0 || (key != record.Key && key != record.SecondKey)) continue;
            // Set before the hero is looked up, so the key is used up even if the hero is missing
            // or belongs to another side. The loop then goes on, which lets records share a key:
            // the first hero found in this side's groups wins.
            matched = true;
            const GameData::TUnit* hero = s.FindUnitById(kHeroHotKeyUnits[i]);
            const TGroup* group = hero ? hero->GetGroup() : nullptr;
            if (group && group->GetPlayer() == side) {
                // A group standing in the selected city is selected with it:
                // selecting it again would deselect the city first, which
                // stores the group into the city's other units.
                const GameData::TCity* city = side->GetSelectedCity();
                if (city && city->VisitingGroup.get() == group) {
                    if (!IsPointInView(city->X, city->Y)) CenterOn(city->X, city->Y, 0, false);
                } else {
                    PostCommand(Command({GameData::pckSelect, int32_t(group->ID)}));
                }
                break;
            }
        }
        if (matched) {
            key = 0;
            return;
        }
    }

    // The case numbers are positions in this list, so a key put in the middle shifts those after
    // it. These hot keys are tried before the fixed keys below and win if bound to the same key.
    switch (MatchHotKeys(key, shift, {&keys[hkEndTurn], &keys[hkNextGroup], &keys[hkNextGroupWithPoints],
                                      &keys[hkEncyclopaedia], &keys[hkDiary], &keys[hkDeployPack],
                                      &keys[hkMainMenu]})) {
    case 0:
        if (game->ButtonBar) game->ButtonBar->EndTurn();
        return;
    case 1:
        if (game->ButtonBar) game->ButtonBar->NextGroup();
        return;
    case 2:
        if (game->ButtonBar) game->ButtonBar->NextGroupWithAP();
        return;
    case 3:
        game->ShowCreaturePedia();
        return;
    case 4:
        if (game->ButtonBar) game->ButtonBar->OpenDiary();
        return;
    case 5:
        if (game->ButtonBar) game->ButtonBar->DeployPack();
        return;
    case 6:
        game->ReturnToMainMenu(0);
        return;
    default:
        break;
    }

    switch (key) {
    case VK_LEFT:
        ScrollTo(s.ViewOriginX - kKeyScrollStep, s.ViewOriginY);
        break;
    case VK_RIGHT:
        ScrollTo(s.ViewOriginX + kKeyScrollStep, s.ViewOriginY);
        break;
    case VK_UP:
        ScrollTo(s.ViewOriginX, s.ViewOriginY - kKeyScrollStep);
        break;
    case VK_DOWN:
        ScrollTo(s.ViewOriginX, s.ViewOriginY + kKeyScrollStep);
        break;
    case VK_F6:
        game->ReturnToMainMenu(1);
        break;
    case VK_F7:
        game->ReturnToMainMenu(2);
        break;
    default:
        break;
    }
    // Unmatched keys get here through the default case too, so they are cleared along with the
    // scroll keys.
    key = 0;
}

// Called on nearly every update, so the string is assigned only when it differs.
void TMapWindow::SetHint(const AnsiString& hint) {
    if (Hint != hint) Hint = hint;
}

// The cases run from strongest to weakest, and each returns: drag, no commanding side, edge
// scroll, armed spell, busy or covered map, then the object under the mouse. The mouse position is
// in screen pixels.
void TMapWindow::UpdateCursorAndHint(int32_t mouseX, int32_t mouseY) {
    DXWin::TDXWindowSystem* ws = WindowSystem;
    if (!ws || !scenario_) return;
    TScenario& s = *scenario_;
    if (Dragging) {
        ForceCursor(StartupSprite(kDragCursorSprite));
        return;
    }
    TPlayer* side = CommandingSide();
    if (!side) {
        // During a fight no cursor is forced, which leaves the choice to the window under the
        // mouse. Otherwise the wait cursor covers all windows while another side plays.
        ForceCursor(s.FightInProgress ? nullptr : StartupSprite(kWaitCursorSprite));
        SetHint("");
        return;
    }
    // Lifts a cursor forced by an earlier update, such as the drag or wait cursor. Without this it
    // would hide the ones set by SetCursor below.
    ForceCursor(nullptr);
    if (EdgeDirection != edNone) {
        ForceCursor(StartupSprite(EdgeCursor(EdgeDirection)));
        SetHint("");
        return;
    }
    const POINT local = ScreenToClient(POINT{mouseX, mouseY});
    int32_t squareX = 0, squareY = 0;
    PixelToSquare(local.x, local.y, squareX, squareY);
    TGame* game = Game;
    if (game && game->ArmedSpell > 0) {
        // The same test as in CastArmedSpell, so the cursor promises a cast exactly where a click
        // would be accepted. The hint is left as it was.
        const bool can = GameData::CanCastSpellAt(s, game->CasterSlot, game->ArmedSpell, squareX, squareY);
        SetCursor(StartupSprite(can ? kSpellCursorSprite : kNoSpellCursorSprite));
        return;
    }
    // With another window under the mouse, EvaluateTarget is not called and PathLength stays -1,
    // so no path is drawn beneath a panel.
    if (s.IsBusy() || ws->WindowAt(mouseX, mouseY) != this) {
        SetCursor(StartupSprite(kNormalCursorSprite));
        SetHint("");
        return;
    }
    TMapObject* object = nullptr;
    if (HasCommandGroup()) {
        int32_t sx = 0, sy = 0;
        const int32_t code = EvaluateTarget(local.x, local.y, object, sx, sy);
        SetCursor(StartupSprite(TargetCursor(code)));
        // The name is shown only if the viewing player's fog state for the square is not 0;
        // otherwise the hint would give away what the fog covers.
        const bool seen = s.ViewingPlayer && s.ViewingPlayer->Fog && s.ViewingPlayer->Fog->GetState(sx, sy, 0) != 0;
        SetHint(object && seen ? object->Name : AnsiString());
        return;
    }
    const int32_t code = EvaluateSelection(local.x, local.y, object);
    SetCursor(StartupSprite(code == scNothing ? kNormalCursorSprite : kEnterSelectedCityCursorSprite));
    SetHint(object ? object->Name : AnsiString());
}

}  // namespace Main
