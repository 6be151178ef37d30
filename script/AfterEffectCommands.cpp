// The conversation commands that hand copies of the after-effect template to
// units, take effects of a type away, and set and test the bits of units'
// spell and skill masks.
#include "world/Conversation.h"
#include "world/Scenario.h"
#include "world/Unit.h"

namespace GameData {
namespace {

// What a mask command does with its bit.
enum TMaskMode : int32_t { mmLearn, mmAllow, mmKnows, mmHasAllowed };

}  // namespace

// Gives one unit its own copy of the template with the turns and the type filled in. The copy
// leaves AfterEffectTemplate as it was, so the next unit of a list starts from the same values.
void TConversation::GiveAfterEffect(TUnit& unit, int32_t turns, int32_t type) {
    // The charge grows with the effects the unit already holds: 12 of them cost 12, none cost 0.
    ChargeWork(unit.AfterEffects.size());
    TAfterEffect effect = AfterEffectTemplate;
    effect.TurnsLeft = turns;
    effect.Type = type;
    unit.AddAfterEffect(effect);
    // Comes after the effect has been added, so that the recomputed stats can take it in.
    unit.UpdateStats(true);
}

bool TConversation::ClearAfterEffect(std::string_view parameters, AnsiString&) {
    CheckNoMoreParameters(parameters);
    // Puts the template back to a default-built effect. Units were given theirs through a local
    // copy, so this does not reach effects handed out before.
    AfterEffectTemplate = TAfterEffect{};
    return true;
}

bool TConversation::AddAfterEffect(std::string_view parameters, AnsiString&) {
    const int32_t unitId = GetExpressionParameter(parameters);
    const int32_t turns = GetExpressionParameter(parameters);
    const int32_t type = GetExpressionParameter(parameters);
    CheckNoMoreParameters(parameters);
    // The parameters are read and a surplus one refused before the unit is looked up, so a badly
    // formed command changes no unit.
    GiveAfterEffect(*RequireUnit(unitId), turns, type);
    return true;
}

bool TConversation::AddAfterEffects(std::string_view parameters, AnsiString&) {
    const int32_t turns = GetExpressionParameter(parameters);
    const int32_t type = GetExpressionParameter(parameters);
    const std::vector<int32_t> ids = ReadUnitList(parameters);
    CheckNoMoreParameters(parameters);
    // A list with no ids is an error, but an id that finds no unit is skipped below: with ids 5, 9
    // and 7 and no unit 9, units 5 and 7 still get the effect.
    if (ids.empty()) RaiseScriptError("Command should have at least 1 parameters!");
    for (int32_t id : ids)
        if (TUnit* unit = FindScriptUnit(id))
            GiveAfterEffect(*unit, turns, type);
    return true;
}

bool TConversation::AddAfterEffectToAll(std::string_view parameters, AnsiString&) {
    const int32_t playerMask = GetExpressionParameter(parameters);
    const int32_t kindMask = GetExpressionParameter(parameters);
    const int32_t turns = GetExpressionParameter(parameters);
    const int32_t type = GetExpressionParameter(parameters);
    CheckNoMoreParameters(parameters);
    // The two masks choose the units; when none pass, nothing happens and the command still
    // succeeds.
    for (TUnit* unit : FilteredUnits(playerMask, kindMask)) GiveAfterEffect(*unit, turns, type);
    return true;
}

bool TConversation::DeleteAllAfterEffectsOfType(std::string_view parameters, AnsiString&) {
    const int32_t playerMask = GetExpressionParameter(parameters);
    const int32_t kindMask = GetExpressionParameter(parameters);
    const int32_t type = GetExpressionParameter(parameters);
    CheckNoMoreParameters(parameters);
    for (TUnit* unit : FilteredUnits(playerMask, kindMask)) unit->RemoveAfterEffectsOfType(type);
    return true;
}

// The eight spell and skill commands: spell masks or skill masks, and what
// to do with the bit. The changes go to the base block, the tests read the
// effective one.
bool TConversation::MaskCommand(std::string_view parameters, bool spell, int32_t mode) {
    const int32_t unitId = GetExpressionParameter(parameters);
    const int32_t index = GetExpressionParameter(parameters);
    CheckNoMoreParameters(parameters);
    TUnit* unit = RequireUnit(unitId);
    // An index that has no bit in a mask stops here, before a mask or a local is touched.
    if (MaskBit(index) == 0)
        RaiseScriptError((spell ? "Bad spell index: " : "Bad skill index: ") + IntToText(index) + ".");
    // These are references into the unit's base block, so MaskSet below writes to the unit itself.
    uint64_t& allowed = spell ? unit->Base.SpellsAllowed : unit->Base.SkillsAllowed;
    uint64_t& known = spell ? unit->Base.SpellsKnown : unit->Base.SkillsKnown;
    switch (mode) {
    case mmLearn:
        // Learning also allows: the fallthrough sets the same index in the allowed mask, so
        // learning skill 3 marks it in both masks, with one stats update after both changes.
        MaskSet(known, index);
        [[fallthrough]];
    case mmAllow:
        MaskSet(allowed, index);
        unit->UpdateStats(true);
        break;
    case mmKnows:
        // The answer goes to local 0 as 1 or 0, where the script can read it; the command itself
        // returns true either way.
        Locals[0] = MaskHas(spell ? unit->Effective.SpellsKnown : unit->Effective.SkillsKnown, index) ? 1 : 0;
        break;
    default:
        Locals[0] = MaskHas(spell ? unit->Effective.SpellsAllowed : unit->Effective.SkillsAllowed, index) ? 1 : 0;
        break;
    }
    return true;
}

bool TConversation::LearnSpell(std::string_view parameters, AnsiString&) {
    return MaskCommand(parameters, true, mmLearn);
}
bool TConversation::AllowSpell(std::string_view parameters, AnsiString&) {
    return MaskCommand(parameters, true, mmAllow);
}
bool TConversation::KnowsSpell(std::string_view parameters, AnsiString&) {
    return MaskCommand(parameters, true, mmKnows);
}
bool TConversation::HasAllowedSpell(std::string_view parameters, AnsiString&) {
    return MaskCommand(parameters, true, mmHasAllowed);
}
bool TConversation::LearnSkill(std::string_view parameters, AnsiString&) {
    return MaskCommand(parameters, false, mmLearn);
}
bool TConversation::AllowSkill(std::string_view parameters, AnsiString&) {
    return MaskCommand(parameters, false, mmAllow);
}
bool TConversation::KnowsSkill(std::string_view parameters, AnsiString&) {
    return MaskCommand(parameters, false, mmKnows);
}
bool TConversation::HasAllowedSkill(std::string_view parameters, AnsiString&) {
    return MaskCommand(parameters, false, mmHasAllowed);
}

}  // namespace GameData
