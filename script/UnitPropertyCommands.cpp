// The conversation commands that read and change units' statistics by
// property name, one unit at a time or every unit a filter lets pass, and
// the unit lookups and filter the unit commands share.
#include <string_view>

#include "world/City.h"
#include "world/Conversation.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Unit.h"
#include "world/Wrap32.h"

namespace GameData {
namespace {

// The read-only names: the attribute's value at the block's level.
constexpr std::string_view kMaximumNames[] = {"HITPOINTSMAX", "MANAMAX", "ACTIONPOINTSMAX"};
// Runs parallel to kMaximumNames: entry i is the attribute for name i, so "MANAMAX" reads
// attribute 2. Both arrays must grow together.
constexpr int kMaximumAttributes[] = {0, 2, 4};  // hit points, mana, action points
constexpr int kLevelIndex = 0;

// A property of a statistics block: a block index, or a maximum (the
// attribute after -1 - attribute); none for a name neither knows.
struct TProperty {
    // At most one of the two is set, since FindProperty looks for a maximum after the block index
    // has failed.
    int Index = -1;
    int Attribute = -1;
    bool Known() const { return Index >= 0 || Attribute >= 0; }
};

// With writing the maximum names stay unknown, so the write commands report them as unknown
// properties.
TProperty FindProperty(std::string_view name, bool writing) {
    TProperty property;
    property.Index = UnitStatsPropertyIndex(name);
    if (property.Index >= 0 || writing) return property;
    for (size_t i = 0; i < std::size(kMaximumNames); ++i)
        if (name == kMaximumNames[i]) property.Attribute = kMaximumAttributes[i];
    return property;
}

// The property must be Known(); otherwise the block would be asked for index -1.
int32_t ReadProperty(const TUnitStats& block, const TProperty& property) {
    if (property.Attribute >= 0) return block.AttributeLevelValue(property.Attribute);
    return block.Value(property.Index);
}

// Writes (set) or adds to (change) a field; LEVEL only sets the experience
// for the wanted level. True when the level rule asked for a level-up.
bool WriteProperty(TUnitStats& block, int index, int32_t value, bool change) {
    if (index != kLevelIndex) {
        int16_t& field = block.Value(index);
        // The sum is formed in 32 bits and then narrowed to the 16-bit field, so a large value is
        // cut down and not refused.
        field = Low16Of(change ? WrapAdd(field, value) : value);
        return false;
    }
    // A level can be raised here but not lowered. At level 3, setting 5 or changing by 2 both aim
    // at level 5; setting 3 or changing by -1 does nothing. LEVEL itself is not written: the
    // experience is set and the caller is told.
    int32_t target = value;
    if (change) {
        if (value <= 0) return false;
        target = WrapAdd(block.LEVEL, value);
    } else if (value <= block.LEVEL) {
        return false;
    }
    block.EXPERIENCES = Low16Of(block.ExperienceForLevel(target));
    return true;
}

// Writes to the unit's Base block, then has the unit refresh its statistics and check for a
// level-up. LevelledUp is set before both calls, and both run even when the level rule left the
// block untouched.
void WriteUnitProperty(TUnit& unit, int index, int32_t value, bool change) {
    if (WriteProperty(unit.Base, index, value, change)) unit.LevelledUp = 1;
    unit.UpdateStats(true);
    unit.CheckLevelUp();
}

}  // namespace

TScenario& TConversation::World() const {
    if (Scenario == nullptr) RaiseScriptError("No scenario!");
    return *Scenario;
}

void TConversation::ChargeWork(size_t units) { ChargePass(units); }

void TConversation::ChargeMapWork() {
    const TScenario& world = World();
    // Objects plus map cells. The sides are widened before they are multiplied, so the product is
    // not formed in 32 bits.
    ChargeWork(static_cast<size_t>(world.MapObjects.Count()) + size_t(world.Width) * size_t(world.Height));
}

TMapObject* TConversation::FindMapObject(int32_t objectId) {
    // The charge is one unit per map object and is made before the search, whether or not the
    // object is found.
    ChargeWork(static_cast<size_t>(World().MapObjects.Count()));
    return World().FindObjectById(static_cast<uint32_t>(objectId));
}

// Turns a failed lookup into a script error, so callers can use the result without a null test.
TUnit* TConversation::RequireUnit(int32_t unitId) const {
    TUnit* unit = FindScriptUnit(unitId);
    if (unit == nullptr) RaiseScriptError("Unit not found: " + IntToText(unitId) + ".");
    return unit;
}

// The list ends at the first value of 0, which is also what an empty piece or an exhausted list
// yields. "7,9,0,4" returns 7 and 9 and leaves "4" in parameters for the caller.
std::vector<int32_t> TConversation::ReadUnitList(std::string_view& parameters) {
    std::vector<int32_t> ids;
    for (int32_t id = GetOptionalParameter(parameters, 0); id != 0; id = GetOptionalParameter(parameters, 0))
        ids.push_back(id);
    return ids;
}

std::vector<TUnit*> TConversation::FilteredUnits(int32_t playerMask, int32_t kindMask) {
    ChargeWork(static_cast<size_t>(World().Units.Count()));
    std::vector<TUnit*> units;
    const uint32_t players = static_cast<uint32_t>(playerMask);
    // Widening through the signed type copies the sign bit upwards, so a mask of -1 admits every
    // kind, including kinds with bits above the 32nd.
    const uint64_t kinds = static_cast<uint64_t>(static_cast<int64_t>(kindMask));
    for (int32_t i = 0; i < World().Units.Count(); ++i) {
        TUnit* unit = World().Units[i];
        // Units that belong to neither a group nor a city are left out.
        if (unit->GetGroup() == nullptr && unit->GetCity() == nullptr) continue;
        const int32_t side = World().IndexOfPlayer(unit->GetPlayer());
        // The range test comes first because shifting a 32-bit value by 32 or more is undefined. A
        // mask of 5 lets players 0 and 2 pass.
        if (side < 0 || side >= 32 || (players >> side & 1) == 0) continue;
        const uint64_t kind = static_cast<uint64_t>(unit->Kind);
        // Every bit of the kind must be in the mask: kind 5 passes mask 7 but not mask 4.
        if ((kind & kinds) != kind) continue;
        units.push_back(unit);
    }
    return units;
}

// The answer goes to the script through LOCAL0, overwriting what was there. Unit 0 stands for the
// modifiers of the after-effect template. The unit is looked up before the name, so with both
// wrong the missing unit is reported.
bool TConversation::GetProperty(std::string_view parameters, AnsiString&) {
    const int32_t unitId = GetExpressionParameter(parameters);
    const AnsiString name = GetParameter(parameters);
    CheckNoMoreParameters(parameters);
    const TUnitStats* block = unitId == 0 ? &AfterEffectTemplate.Modifiers : &RequireUnit(unitId)->Base;
    const TProperty property = FindProperty(name, false);
    if (!property.Known()) RaiseScriptError("Unknown property: " + name + ".");
    Locals[0] = ReadProperty(*block, property);
    return true;
}

// SETPROPERTY and CHANGEPROPERTY alike.
bool TConversation::WriteOneProperty(std::string_view parameters, bool change) {
    const int32_t unitId = GetExpressionParameter(parameters);
    const AnsiString name = GetParameter(parameters);
    const int32_t value = GetExpressionParameter(parameters);
    CheckNoMoreParameters(parameters);
    // Parameters, unit and name are all checked before the first write, so a failing command
    // changes nothing. For unit 0 the pointer stays null and the template is written below,
    // without the refresh and level-up check that a unit gets.
    TUnit* unit = unitId == 0 ? nullptr : RequireUnit(unitId);
    const int index = FindProperty(name, true).Index;
    if (index < 0) RaiseScriptError("Unknown property: " + name + ".");
    if (unit)
        WriteUnitProperty(*unit, index, value, change);
    else
        WriteProperty(AfterEffectTemplate.Modifiers, index, value, change);
    return true;
}

bool TConversation::SetProperty(std::string_view parameters, AnsiString&) {
    return WriteOneProperty(parameters, false);
}

bool TConversation::ChangeProperty(std::string_view parameters, AnsiString&) {
    return WriteOneProperty(parameters, true);
}

// SETPROPERTYTOALL and CHANGEPROPERTYTOALL alike: the name is examined at
// the first unit that passes.
bool TConversation::WriteFilteredProperty(std::string_view parameters, bool change) {
    const int32_t playerMask = GetExpressionParameter(parameters);
    const int32_t kindMask = GetExpressionParameter(parameters);
    const AnsiString name = GetParameter(parameters);
    const int32_t value = GetExpressionParameter(parameters);
    CheckNoMoreParameters(parameters);
    // The units are gathered before any is written, so a write cannot alter which units the filter
    // picks.
    const std::vector<TUnit*> units = FilteredUnits(playerMask, kindMask);
    // With no unit to write, even an unknown property name passes without an error.
    if (units.empty()) return true;
    const int index = FindProperty(name, true).Index;
    if (index < 0) RaiseScriptError("Unknown property: " + name + ".");
    for (TUnit* unit : units) WriteUnitProperty(*unit, index, value, change);
    return true;
}

bool TConversation::SetPropertyToAll(std::string_view parameters, AnsiString&) {
    return WriteFilteredProperty(parameters, false);
}

bool TConversation::ChangePropertyToAll(std::string_view parameters, AnsiString&) {
    return WriteFilteredProperty(parameters, true);
}

}  // namespace GameData
