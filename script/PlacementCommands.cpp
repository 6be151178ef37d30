// The conversation commands that create, move, hand over and remove units,
// change the owners of groups and cities, and ask where units are.
#include <algorithm>
#include <memory>

#include "world/Area.h"
#include "world/City.h"
#include "world/Conversation.h"
#include "world/Group.h"
#include "world/Merchant.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Unit.h"

namespace GameData {
namespace {

// Places, moves, hands over and removes units, and answers questions about units, cities and
// merchants. The commands treat a unit as standing in a group, in a city or in the scenario's
// LooseUnits list, and choose their action by that. The Require functions raise a script error
// when nothing fits, while FindScriptUnit returns null, which several commands take as nothing to
// do. Changes go through World(), and the refreshes of sight, occupancy and move range follow the
// change they depend on. Answers are left in Locals.
constexpr int32_t kKillDamage = 1000;

}  // namespace

// The result is never null. An unknown ID and an object of another kind get different messages,
// told apart by the dynamic_cast.
TCity* TConversation::RequireCity(int32_t cityId) {
    TMapObject* object = FindMapObject(cityId);
    if (object == nullptr) RaiseScriptError("City object not found! ID = " + IntToText(cityId) + ".");
    auto* city = dynamic_cast<TCity*>(object);
    if (city == nullptr) RaiseScriptError("Object not city! ID=" + IntToText(cityId));
    return city;
}

TArea* TConversation::RequireArea(int32_t areaId) const {
    TArea* area = areaId == 0 ? nullptr : World().Areas.FindById(static_cast<uint32_t>(areaId));
    if (area == nullptr) RaiseScriptError("Area not found: " + IntToText(areaId) + ".");
    return area;
}

// Returns null for an unknown unit, so each caller decides whether that is an error. The cast
// undoes the signed form in which scripts hold large IDs.
TUnit* TConversation::FindScriptUnit(int32_t unitId) const {
    return World().FindUnitById(static_cast<uint32_t>(unitId));
}

bool TConversation::GiveArmy(std::string_view parameters, AnsiString&) {
    int32_t side = GetExpressionParameter(parameters);
    const int32_t x = GetExpressionParameter(parameters);
    const int32_t y = GetExpressionParameter(parameters);
    const std::vector<int32_t> ids = ReadUnitList(parameters);
    // Any negative side means the owner of the conversation's group, and the result is checked
    // below before it is narrowed to a byte.
    if (side < 0) side = GroupSide();
    if (SideAt(side) == nullptr) RaiseScriptError("GiveArmy:Invalid Player");
    const auto owner = static_cast<uint8_t>(side);
    for (int32_t id : ids) {
        TUnit* unit = FindScriptUnit(id);
        if (unit == nullptr) continue;
        // The whole group changes hands, not just the listed unit, and in the next branch the
        // whole city does. A unit that is in neither and not loose is left alone.
        if (TGroup* group = unit->GetGroup()) {
            group->SetOwner(owner);
        } else if (TCity* city = unit->GetCity()) {
            city->ChangeOwner(owner, 1);
        } else if (World().LooseUnits.IndexOf(unit) >= 0) {
            // Placed first, so a unit that finds no room stays loose.
            ChargeMapWork();
            World().PlaceUnitNear(owner, x, y, unit, true, false, false, true);
            World().LooseUnits.Remove(unit);
        }
    }
    MapChanged = 1;
    return true;
}

bool TConversation::PlaceUnitOfPrototype(std::string_view parameters, AnsiString&) {
    int32_t side = GetExpressionParameter(parameters);
    const int32_t prototypeId = GetExpressionParameter(parameters);
    const int32_t level = GetExpressionParameter(parameters);
    const int32_t x = GetExpressionParameter(parameters);
    const int32_t y = GetExpressionParameter(parameters);
    const int32_t unitId = GetOptionalParameter(parameters, 0);
    CheckNoMoreParameters(parameters);
    const AnsiString badSide = "[PlaceUnitOfPrototype] Bad player index: ";
    if (side < -1 || side > 4) RaiseScriptError(badSide + IntToText(side));
    // The side is tested again after this because the group's owner, too, must be a side that the
    // scenario has.
    if (side == -1) side = GroupSide();
    if (SideAt(side) == nullptr) RaiseScriptError(badSide + IntToText(side));
    if (level < 1) RaiseScriptError("Level cannot be less than 1! Level = " + IntToText(level));
    // Without GlobalData the index is -1 and the next line raises the error, so the prototype
    // table can be used below without another test.
    const int32_t index = Data2::GlobalData ? Data2::GlobalData->IndexOfUnitPrototype(prototypeId) : -1;
    if (index < 0) RaiseScriptError("Bad prototype ID! ID = " + IntToText(prototypeId));
    // A taken ID is refused before the unit is made and numbers are drawn.
    if (unitId != 0 && World().FindUnitById(static_cast<uint32_t>(unitId)))
        throw Exception("Object with given ID is already in list (" + AnsiString(std::to_string(uint32_t(unitId))) +
                        ").");
    ChargeMapWork();
    // The unit belongs to this pointer until it is released after placing, so an exception on the
    // way destroys it instead of leaking it.
    auto unit = std::make_unique<TUnit>();
    unit->InitFromPrototype(&Data2::GlobalData->UnitPrototypes[index], level);
    if (unitId != 0) {
        unit->ID = static_cast<uint32_t>(unitId);
        // The scenario has to know of an ID chosen by the script, or NextObjectId could later give
        // the same number to another object.
        World().ReserveObjectId(unit->ID);
    } else {
        unit->ID = World().NextObjectId();
    }
    World().PlaceUnitNear(static_cast<uint8_t>(side), x, y, unit.get(), true, true, false, true);
    const TUnit* placed = unit.release();
    MapChanged = 1;
    // An ID above 2147483647 shows up negative in the script, but FindScriptUnit casts it back to
    // the same number.
    Locals[0] = static_cast<int32_t>(placed->ID);
    return true;
}

bool TConversation::PlaceUnitsToCity(std::string_view parameters, AnsiString&) {
    const int32_t cityId = GetExpressionParameter(parameters);
    const int32_t civilian = GetExpressionParameter(parameters);
    if (civilian != 0 && civilian != 1) RaiseScriptError("Flag can be only 0 or 1");
    const std::vector<int32_t> ids = ReadUnitList(parameters);
    CheckNoMoreParameters(parameters);
    if (ids.empty()) RaiseScriptError("Command should have at least 3 parameters!");
    // The city is resolved before the loop, so a bad city ID takes no unit off the loose list.
    TCity* city = RequireCity(cityId);
    for (int32_t id : ids) {
        TUnit* unit = FindScriptUnit(id);
        // Units that are unknown or not loose are skipped without an error. An ID listed twice is
        // skipped the second time, as its unit has already left the list.
        if (unit == nullptr || World().LooseUnits.IndexOf(unit) < 0) continue;
        World().LooseUnits.Remove(unit);
        unit->CityPlayerIndex = kNoOwner;
        if (civilian)
            city->AddCivilianUnit(unit, false, false, true);
        else
            city->AddOtherUnit(unit, false, false, true);
    }
    return true;
}

bool TConversation::DeleteUnit(std::string_view parameters, AnsiString&) {
    const int32_t unitId = GetExpressionParameter(parameters);
    const int32_t loose = GetExpressionParameter(parameters);
    CheckNoMoreParameters(parameters);
    TUnit* unit = FindScriptUnit(unitId);
    if (unit == nullptr) return true;
    ChargeMapWork();
    // Fetched before the removal, because the unit's link to its side is cut below and the side is
    // still needed for the sight refresh at the end.
    TPlayer* player = unit->GetPlayer();
    // A non-zero flag keeps the unit object and moves it to the loose list, from which GiveArmy or
    // PlaceUnitsToCity can bring it back. Zero removes it for good, and the unit is not used after
    // that call.
    if (loose != 0) {
        // A unit of the computer side that is on turn may not be made loose; the error comes
        // before anything is removed.
        if (player && player == World().GetPlayerOnTurn() && player->Controller == pcComputer)
            RaiseScriptError("[DeleteUnit] Moving unit to offline in same player's turn!");
        World().RemoveUnit(unit, false, true);
        unit->Owner = nullptr;
        // The test keeps a unit that was already loose from being listed twice.
        if (World().LooseUnits.IndexOf(unit) < 0) World().LooseUnits.Add(unit);
    } else {
        World().RemoveUnit(unit, true, false);
    }
    if (player) World().RefreshSight(player);
    return true;
}

bool TConversation::KillUnit(std::string_view parameters, AnsiString&) {
    const int32_t unitId = GetExpressionParameter(parameters);
    CheckNoMoreParameters(parameters);
    TUnit* unit = FindScriptUnit(unitId);
    if (unit == nullptr) return true;
    ChargeMapWork();
    // Marked before CheckDeaths runs, so the flag is already set when the death is dealt with. As
    // for the hit points, 30 becomes -970, while -32000 stops at -32768 instead of wrapping to a
    // positive number.
    unit->KilledByScript = 1;
    // Saturating: a unit killed again and again stays dead.
    unit->Base.HITPOINTS =
        static_cast<int16_t>(std::max<int32_t>(INT16_MIN, int32_t(unit->Base.HITPOINTS) - kKillDamage));
    // The base value was changed, so the stats are updated before deaths are checked.
    unit->UpdateStats(true);
    World().CheckDeaths();
    return true;
}

bool TConversation::LivesUnit(std::string_view parameters, AnsiString&) {
    const int32_t unitId = GetExpressionParameter(parameters);
    CheckNoMoreParameters(parameters);
    const TUnit* unit = FindScriptUnit(unitId);
    // A dead unit and an unknown ID both give 0, so the script cannot tell them apart.
    Locals[0] = unit && !unit->IsDead() ? 1 : 0;
    return true;
}

bool TConversation::GetUnitPosition(std::string_view parameters, AnsiString&) {
    const int32_t unitId = GetExpressionParameter(parameters);
    CheckNoMoreParameters(parameters);
    const TUnit* unit = RequireUnit(unitId);
    // Locals[0] tells the cases apart: a group's unit gives its square, a unit in the city with ID
    // 57 gives -1 and 57, and one that is in neither gives -2 and 0. The group is asked first, so
    // a unit in a city's visiting group is reported by that group's square.
    if (const TGroup* group = unit->GetGroup()) {
        Locals[0] = group->SquareX();
        Locals[1] = group->SquareY();
    } else if (const TCity* city = unit->GetCity()) {
        Locals[0] = -1;
        Locals[1] = static_cast<int32_t>(city->ID);
    } else {
        Locals[0] = -2;
        Locals[1] = 0;
    }
    return true;
}

bool TConversation::MoveGroup(std::string_view parameters, AnsiString&) {
    const int32_t x = GetExpressionParameter(parameters);
    const int32_t y = GetExpressionParameter(parameters);
    const int32_t unitId = GetOptionalParameter(parameters, 0);
    CheckNoMoreParameters(parameters);
    TGroup* group = Group();
    // Unit ID 0 keeps the conversation's own group; otherwise the group of the named unit is
    // moved, with all its members.
    if (unitId != 0) {
        const TUnit* unit = RequireUnit(unitId);
        group = unit->GetGroup();
        if (group == nullptr) RaiseScriptError("Unit " + IntToText(unitId) + " is not in group");
    }
    // Only a group of the map's list has a place to move from (a city's
    // visiting group has none).
    const int32_t index = group ? World().IndexOfMapObject(group) : -1;
    if (index < 0) RaiseScriptError("MoveGroup: no group on the map!");
    if (!World().IsSquareOnMap(x, y))
        RaiseScriptError("MoveGroup: square (" + IntToText(x) + ", " + IntToText(y) + ") is outside the map!");
    ChargeMapWork();
    // Squares become pixels at the middle of the square: x = 3 lands three and a half square sizes
    // from the edge. Without the added half the group would stand on the square's corner.
    World().MoveMapObject(index, static_cast<int16_t>(x * kSquareSize + kSquareSize / 2),
                            static_cast<int16_t>(y * kSquareSize + kSquareSize / 2));
    // Occupancy is refreshed after the move and before the range, which is then computed from the
    // new square.
    World().RefreshOccupancy();
    World().ComputeMoveRange(x, y, *group);
    group->UpdateOwnerSight();
    return true;
}

bool TConversation::SquareEmpty(std::string_view parameters, AnsiString&) {
    const int32_t x = GetExpressionParameter(parameters);
    const int32_t y = GetExpressionParameter(parameters);
    CheckNoMoreParameters(parameters);
    Locals[0] = World().IsSquareFree(x, y) ? 1 : 0;
    return true;
}

bool TConversation::UnitInArea(std::string_view parameters, AnsiString&) {
    const int32_t areaId = GetExpressionParameter(parameters);
    const int32_t unitId = GetExpressionParameter(parameters);
    CheckNoMoreParameters(parameters);
    const TArea* area = RequireArea(areaId);
    const TUnit* unit = FindScriptUnit(unitId);
    const TGroup* group = unit ? unit->GetGroup() : nullptr;
    // A unit that is unknown or has no group counts as outside and gives 0, whereas an unknown
    // area has already raised an error.
    Locals[0] = group && area->ContainsField(static_cast<int16_t>(group->SquareX()),
                                             static_cast<int16_t>(group->SquareY()))
                    ? 1
                    : 0;
    return true;
}

bool TConversation::GetUnitsInArea(std::string_view parameters, AnsiString&) {
    const int32_t areaId = GetExpressionParameter(parameters);
    const int32_t side = GetOptionalParameter(parameters, -1);
    CheckNoMoreParameters(parameters);
    if (side < -1 || side > 4) RaiseScriptError("GetUnitsInArea: bad player index: " + IntToText(side) + ".");
    const TArea* area = RequireArea(areaId);
    // Charged before the loop by the number of units it walks, not by the number it will find.
    ChargeWork(static_cast<size_t>(World().Units.Count()));
    int32_t count = 0;
    for (int32_t i = 0; i < World().Units.Count(); ++i) {
        const TUnit* unit = World().Units[i];
        const TGroup* group = unit->GetGroup();
        // The dead and those without a group have no square to test. With side -1 the owner is not
        // compared, so units of all sides count.
        if (unit->IsDead() || group == nullptr || (side >= 0 && group->Owner != side)) continue;
        // Each unit is tested by its group's square, so a group of three living units inside the
        // area adds 3.
        if (area->ContainsField(static_cast<int16_t>(group->SquareX()), static_cast<int16_t>(group->SquareY())))
            ++count;
    }
    Locals[0] = count;
    return true;
}

bool TConversation::UnitsInCity(std::string_view parameters, AnsiString&) {
    const int32_t cityId = GetExpressionParameter(parameters);
    const std::vector<int32_t> ids = ReadUnitList(parameters);
    const auto* city = dynamic_cast<const TCity*>(FindMapObject(cityId));
    if (city == nullptr) RaiseScriptError("City object not found! ID = " + IntToText(cityId) + ".");
    // Starts at 1 and drops to 0 at the first unit that is not inside, so an empty list answers 1
    // and an unknown unit answers 0.
    Locals[0] = 1;
    for (int32_t id : ids) {
        const TUnit* unit = FindScriptUnit(id);
        const TGroup* group = unit ? unit->GetGroup() : nullptr;
        // Units of the visiting group count as inside as well. The test for a non-null group
        // matters: a city without a visitor holds null there, and a unit without a group would
        // otherwise match it.
        const bool inside = unit && (unit->GetCity() == city || (group && group == city->VisitingGroup.get()));
        if (!inside) {
            Locals[0] = 0;
            break;
        }
    }
    return true;
}

bool TConversation::SetCityOwner(std::string_view parameters, AnsiString&) {
    const int32_t cityId = GetExpressionParameter(parameters);
    int32_t side = GetOptionalParameter(parameters, -1);
    const int32_t mode = GetOptionalParameter(parameters, 0);
    CheckNoMoreParameters(parameters);
    TCity* city = RequireCity(cityId);
    // Here an omitted or negative side means the side on turn, not the owner of the conversation's
    // group as in GiveArmy.
    if (side < 0) side = World().PlayerOnTurn;
    if (SideAt(side) == nullptr) RaiseScriptError("Invalid player index: " + IntToText(side) + ".");
    // The mode is handed on untested and defaults to 0, while GiveArmy passes 1. The cast is exact
    // because SideAt has accepted the side.
    city->ChangeOwner(static_cast<uint8_t>(side), mode);
    return true;
}

bool TConversation::GetController(std::string_view parameters, AnsiString&) {
    const int32_t cityId = GetExpressionParameter(parameters);
    CheckNoMoreParameters(parameters);
    const auto* city = dynamic_cast<const TCity*>(FindMapObject(cityId));
    // One message serves for an unknown ID and for an object that is no city, since the cast gives
    // null for both.
    if (city == nullptr) RaiseScriptError("City object not found! ID = " + IntToText(cityId) + ".");
    Locals[0] = city->Owner;
    return true;
}

// Searches the merchants of every city on the map and returns the first with that ID, passing over
// empty entries. The city keeps ownership of the merchant, so callers must not delete it. There is
// no return after the error because RaiseScriptError does not come back.
TMerchant* TConversation::RequireMerchant(int32_t merchantId) {
    ChargeWork(static_cast<size_t>(World().MapObjects.Count()));
    for (TMapObject* object : World().MapObjects)
        if (auto* city = dynamic_cast<TCity*>(object))
            for (const std::unique_ptr<TMerchant>& merchant : city->Merchants)
                if (merchant && merchant->ID == static_cast<uint32_t>(merchantId)) return merchant.get();
    RaiseScriptError("Merchant not found! ID=" + IntToText(merchantId));
}

bool TConversation::EnableMerchant(std::string_view parameters, AnsiString&) {
    const int32_t merchantId = GetExpressionParameter(parameters);
    const int32_t flag = GetExpressionParameter(parameters);
    CheckNoMoreParameters(parameters);
    // Only 1 enables; 2 or -1 disables, unlike SetActive, where any non-zero flag switches on.
    RequireMerchant(merchantId)->Enabled = flag == 1 ? 1 : 0;
    return true;
}

bool TConversation::MerchantEnabled(std::string_view parameters, AnsiString&) {
    const int32_t merchantId = GetExpressionParameter(parameters);
    CheckNoMoreParameters(parameters);
    Locals[0] = RequireMerchant(merchantId)->Enabled ? 1 : 0;
    return true;
}

}  // namespace GameData
