// The conversation commands that change what the map looks and sounds like:
// the weather, decorations, one-shot animations, the view and effects.
#include <algorithm>
#include <memory>

#include "engine/Data2/Data2.h"
#include "world/Conversation.h"
#include "world/Decorations.h"
#include "world/GameSettings.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Sounds.h"
#include "world/Unit.h"

namespace GameData {
namespace {

// A script's position ("keep it where it is" without one).
constexpr int32_t kNoPosition = -1000;

// A script's pixel as a map object stores it: beyond 16 bits it is held at
// the edge, far outside any map, rather than wrapped onto it.
int16_t Pixel(int64_t value) { return static_cast<int16_t>(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX)); }

int32_t Clamp32(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

// The last of the scenario's doodle prototypes with that ID.
const TDoodlePrototype* LastDoodlePrototype(const TScenario& scenario, int32_t id) {
    const TDoodlePrototype* found = nullptr;
    for (int32_t i = 0; i < scenario.DoodlePrototypes.Count(); ++i)
        if (scenario.DoodlePrototypes[i].ID == id) found = &scenario.DoodlePrototypes[i];
    return found;
}

// The map layers stamped again and the move range of the selected group of
// the side on turn computed anew.
void RefreshLayersAndRange(TScenario& scenario) {
    scenario.RefreshMapLayers();
    const TPlayer* player = scenario.GetPlayerOnTurn();
    if (const TGroup* group = player ? player->GetSelectedGroup() : nullptr)
        scenario.ComputeMoveRange(group->SquareX(), group->SquareY(), *group);
}

// The side on turn watches the view here.
bool ViewerOnTurn(const TScenario& scenario) {
    return scenario.ViewingPlayer != nullptr && scenario.ViewingPlayer == scenario.GetPlayerOnTurn();
}

void CentreView(TScenario& scenario, int64_t x, int64_t y, int32_t frames) {
    scenario.ScrollTo(Clamp32(x - scenario.ViewWidth / 2), Clamp32(y - scenario.ViewHeight / 2), frames);
}

}  // namespace

const TDoodlePrototype& TConversation::RequireDoodlePrototype(int32_t prototypeId) const {
    const TDoodlePrototype* prototype = LastDoodlePrototype(World(), prototypeId);
    if (prototype == nullptr) RaiseScriptError("No doodle prototype found with ID = " + IntToText(prototypeId) + "!");
    return *prototype;
}

bool TConversation::SetWeatherState(std::string_view parameters, AnsiString&) {
    const int32_t state = GetExpressionParameter(parameters);
    CheckNoMoreParameters(parameters);
    if (state < wkNone || state > wkPicture) RaiseScriptError("Bad weather state! State=" + IntToText(state));
    World().SetWeather(state);
    return true;
}

bool TConversation::ChangeDoodle(std::string_view parameters, AnsiString&) {
    const int32_t doodleId = GetExpressionParameter(parameters);
    const int32_t prototypeId = GetExpressionParameter(parameters);
    const int32_t x = GetOptionalParameter(parameters, kNoPosition);
    const int32_t y = GetOptionalParameter(parameters, kNoPosition);
    int32_t active = GetOptionalParameter(parameters, -1);
    CheckNoMoreParameters(parameters);
    TMapObject* object = FindMapObject(doodleId);
    if (object == nullptr) return true;
    auto* doodle = dynamic_cast<TDoodle*>(object);
    if (doodle == nullptr) RaiseScriptError("No doodle found with ID = " + IntToText(doodleId) + "!");
    const TDoodlePrototype& prototype = RequireDoodlePrototype(prototypeId);
    if (active == -1) active = doodle->StampFlag;
    doodle->SetPrototype(&prototype);
    doodle->StampFlag = active != 0 ? 1 : 0;
    // The new prototype may draw on another layer: the doodle takes its
    // place in the drawing order again, moved or not, so that the list stays
    // sorted (a save stores that order and its reader checks it).
    int16_t px = doodle->X, py = doodle->Y;
    if (x != kNoPosition && y != kNoPosition) {
        ChargeMapWork();
        px = Pixel(x);
        py = Pixel(y);
    }
    World().MoveMapObject(World().IndexOfMapObject(doodle), px, py);
    return true;
}

bool TConversation::AddDoodle(std::string_view parameters, AnsiString&) {
    const int32_t prototypeId = GetExpressionParameter(parameters);
    const int32_t x = GetOptionalParameter(parameters, kNoPosition);
    const int32_t y = GetOptionalParameter(parameters, kNoPosition);
    CheckNoMoreParameters(parameters);
    const TDoodlePrototype& prototype = RequireDoodlePrototype(prototypeId);
    ChargeMapWork();
    auto doodle = std::make_unique<TDoodle>(&World());
    doodle->SetPrototype(&prototype);
    doodle->X = Pixel(x);
    doodle->Y = Pixel(y);
    World().AddMapObject(doodle.get());
    const TDoodle* added = doodle.release();
    RefreshLayersAndRange(World());
    Locals[0] = static_cast<int32_t>(added->ID);
    return true;
}

bool TConversation::DeleteDoodle(std::string_view parameters, AnsiString&) {
    const int32_t doodleId = GetExpressionParameter(parameters);
    CheckNoMoreParameters(parameters);
    ChargeMapWork();
    if (TMapObject* object = FindMapObject(doodleId)) {
        if (dynamic_cast<TDoodle*>(object) == nullptr)
            RaiseScriptError("No doodle found with ID = " + IntToText(doodleId) + "!");
        World().RemoveMapObject(object, true);
    }
    RefreshLayersAndRange(World());
    return true;
}

bool TConversation::PlayAnimation(std::string_view parameters, AnsiString&) {
    const int32_t spriteId = GetExpressionParameter(parameters);
    const int32_t x = GetExpressionParameter(parameters);
    const int32_t y = GetExpressionParameter(parameters);
    const int32_t layer = GetExpressionParameter(parameters);
    const int32_t frameDelay = GetExpressionParameter(parameters);
    const int32_t startDelay = GetOptionalParameter(parameters, 0);
    CheckNoMoreParameters(parameters);
    ChargeMapWork();
    auto animation = std::make_unique<TAnimation>(&World());
    animation->Init(spriteId, Pixel(x), Pixel(y), Pixel(layer), frameDelay, startDelay);
    World().AddMapObject(animation.get());
    animation.release();
    World().NoAnimationRunning = 0;
    return true;
}

bool TConversation::CenterViewTo(std::string_view parameters, AnsiString&) {
    const int32_t x = GetExpressionParameter(parameters);
    const int32_t y = GetExpressionParameter(parameters);
    const int32_t frames = GetOptionalParameter(parameters, 1);
    CheckNoMoreParameters(parameters);
    if (ViewerOnTurn(World())) CentreView(World(), x, y, frames);
    return true;
}

bool TConversation::CenterViewToUnit(std::string_view parameters, AnsiString&) {
    const int32_t unitId = GetExpressionParameter(parameters);
    const int32_t frames = GetOptionalParameter(parameters, 1);
    CheckNoMoreParameters(parameters);
    const TUnit* unit = FindScriptUnit(unitId);
    const TGroup* group = unit ? unit->GetGroup() : nullptr;
    if (group && ViewerOnTurn(World())) CentreView(World(), group->X, group->Y, frames);
    return true;
}

bool TConversation::PlaySound(std::string_view parameters, AnsiString&) {
    const int32_t soundId = GetExpressionParameter(parameters);
    CheckNoMoreParameters(parameters);
    if (soundId != 0 && Data2::GlobalData)
        PlaySampleById(Data2::GlobalData->EffectBank, soundId, GameSettings.SFXVolume);
    return true;
}

}  // namespace GameData
