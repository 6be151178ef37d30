// What a group raises in the scenario's conversations: entering an area,
// being met or seen.
#include "world/Area.h"
#include "world/Group.h"
#include "world/Scenario.h"

namespace GameData {

bool TGroup::CheckAreaEvents(int32_t kind) {
    if (!Scenario) return false;
    // Squares of 16-bit pixel positions fit in 16 bits.
    const auto x = int16_t(SquareX()), y = int16_t(SquareY());
    bool any = false;
    for (TArea* area : Scenario->Areas.List)
        if (area->ContainsField(x, y) &&
            Scenario->TriggerConversations(Owner, kind, int32_t(area->ID)))
            any = true;
    return any;
}

void TGroup::TriggerUnitConversations(int32_t playerIndex, int32_t kind) {
    if (!Scenario) return;
    const TUnit* leader = GetLeader();
    if (leader) Scenario->TriggerConversations(playerIndex, kind, int32_t(leader->ID));
    for (const TUnit* unit : Units)
        if (unit && unit != leader) Scenario->TriggerConversations(playerIndex, kind, int32_t(unit->ID));
}

bool TGroup::HasConversationFor(int32_t playerIndex, int32_t kind) const {
    if (!Scenario) return false;
    for (const TUnit* unit : Units)
        if (unit && Scenario->FindConversationTrigger(playerIndex, kind, 1, int32_t(unit->ID))) return true;
    return false;
}

}  // namespace GameData
