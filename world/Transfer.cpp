#include "world/Transfer.h"

#include <algorithm>

#include "world/GameWide.h"
#include "world/Scenario.h"

namespace GameData {

namespace {

bool ListHolds(const Data::TDynamicArray<uint32_t>& ids, uint32_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Moves a unit from one list to the end of the other without deleting it.
void MoveUnit(Data::TDataList<TUnit>& from, Data::TDataList<TUnit>& to, TUnit* unit) {
    const int32_t index = from.List.IndexOf(unit);
    if (index < 0) return;
    to.Add(from.List.Extract(index));
}

}  // namespace

void TTransfer::LoadFromStream(TStream& stream) {
    Offered.Clear();
    Chosen.Clear();
    Offered.LoadFromStream(stream);
    Chosen.LoadFromStream(stream);
    Data::ReadListTag(stream);
    const int32_t count = Data::ReadStreamCount(stream, int64_t(sizeof(TTransferFlags)));
    // The pairs follow the offered units as they were written, before the sort.
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t required = stream.ReadU8();
        const uint8_t taken = stream.ReadU8();
        if (i < Offered.Count()) {
            Offered[i]->Required = required;
            Offered[i]->Taken = taken;
        }
    }
    Offered.Sort();
    Chosen.Sort();
}

void TTransfer::SaveToStream(TStream& stream) const {
    Offered.SaveToStream(stream);
    Chosen.SaveToStream(stream);
    Data::WriteListTag(stream);
    stream.WriteI32(Offered.Count());
    for (const TUnit* unit : Offered.List) {
        stream.WriteU8(unit->Required);
        stream.WriteU8(unit->Taken);
    }
}

void TTransfer::Clear() {
    Offered.Clear();
    Chosen.Clear();
}

void TTransfer::CollectUnits(TScenario& scenario, int32_t playerIndex) {
    const TPlayer* player = scenario.GetPlayer(playerIndex);
    if (!player) return;
    for (int32_t i = scenario.Units.Count() - 1; i >= 0; --i) {
        TUnit* unit = scenario.Units[i];
        // A unit dead at the mission's end stays behind: tested before the
        // restoring below would bring it back.
        if (unit->GetPlayer() != player || unit->IsDead()) continue;
        unit->RemoveAllAfterEffects();
        unit->Base.HITPOINTS = unit->Base.HitPointsMax();
        unit->Base.MANA = unit->Base.ManaMax();
        unit->Base.SetNormalMorale(GameRule(Data2::NormalMorale));
        unit->UpdateStats();
        scenario.DetachUnitFromPool(unit);
        unit->Required = 0;
        unit->Taken = 0;
        Offered.List.Insert(0, unit);
    }
}

void TTransfer::CollectListedUnits(TScenario& scenario) {
    for (const uint32_t id : scenario.TakenUnitIds) {
        TUnit* unit = scenario.FindLooseUnitById(id);
        if (!unit) continue;
        scenario.DetachLooseUnit(unit);
        Offered.Add(unit);
        unit->Taken = 1;
    }
}

void TTransfer::SelectRequiredUnits(const TScenario& scenario) {
    for (int32_t i = Offered.Count() - 1; i >= 0; --i) {
        if (!ListHolds(scenario.RequiredUnitIds, Offered[i]->ID)) continue;
        TUnit* unit = Offered.List.Extract(i);
        Chosen.List.Insert(0, unit);
        unit->Required = 1;
    }
}

void TTransfer::SelectUnit(TUnit* unit) { MoveUnit(Offered, Chosen, unit); }

void TTransfer::DeselectUnit(TUnit* unit) { MoveUnit(Chosen, Offered, unit); }

void TTransfer::PlaceUnits(TScenario& scenario, int32_t playerIndex) {
    const TPlayer* player = scenario.GetPlayer(playerIndex);
    const TArea none;
    const TArea& area = player && player->PlacementArea ? *player->PlacementArea : none;
    // Each unit leaves the chosen list as soon as the scenario holds it, so a
    // failure further on leaves every unit with exactly one owner.
    while (Chosen.Count() > 0) {
        TUnit* unit = Chosen[0];
        scenario.PlaceUnitInArea(unit, uint8_t(playerIndex), false, true, !unit->Hero, true, area);
        Chosen.List.Extract(0);
    }
    Offered.Clear();
}

}  // namespace GameData
