// The campaign transfer: the units of the human side that carry over from
// one mission to the next. When side 1 wins a campaign mission its living
// units, restored to full strength, leave the finished scenario and become the
// offered units; the next mission adds its own units to the offer and names
// those that must come along; the player chooses (the transfer window moves
// units between the lists) and the chosen units are placed into the side's
// placement area of the new scenario. The game holds one transfer for the
// whole run and saves it in its save games.
//
// Record, little-endian: the offered units and the chosen units (each a unit
// list: list ID i32, "list", count i32, the unit records), then the flags of
// the offered units ("list", count i32, count x {required u8, taken u8}, in
// the order the offered units are stored). The transfer's own ID is neither
// written nor read.
#pragma once

#include <cstdint>

#include "engine/Data/Containers.h"
#include "engine/Data/DataObject.h"
#include "world/Unit.h"

namespace GameData {

class TScenario;

struct TTransferFlags {
    uint8_t Required;
    uint8_t Taken;
};
static_assert(sizeof(TTransferFlags) == 2);

class TTransfer : public Data::TDataObject {
public:
    TTransfer() = default;
    ~TTransfer() override { Clear(); }
    TTransfer(const TTransfer&) = delete;
    TTransfer& operator=(const TTransfer&) = delete;

    // Both lists are read (each emptied first), then the flag block, whose
    // pairs go to the offered units in the order they were stored; pairs
    // beyond the offered units are ignored. Both lists are then sorted by
    // ID. A flag block without its tag or with a negative count: "Invalid
    // data.".
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    // Both lists emptied, their units deleted.
    void Clear() override;

    // The end of a won campaign mission: every unit of the pool whose player
    // is the one at the index loses its after-effects and gets back full hit
    // points and mana and normal morale; the living ones leave the scenario
    // and join the offer, in pool order, with both flags 0. Dead units stay
    // (the scenario deletes them with itself).
    void CollectUnits(TScenario& scenario, int32_t playerIndex);
    // The start of the next mission: each loose unit named in the scenario's
    // taken-unit list, in that order, leaves the scenario and joins the end
    // of the offer with its taken flag set.
    void CollectListedUnits(TScenario& scenario);
    // Each offered unit named in the scenario's required-unit list moves to
    // the front of the chosen list (keeping their offered order) with its
    // required flag set.
    void SelectRequiredUnits(const TScenario& scenario);
    // Moves an offered unit to the end of the chosen list, and back; a unit
    // not in the source list changes nothing.
    void SelectUnit(TUnit* unit);
    void DeselectUnit(TUnit* unit);
    // After the transfer window: each chosen unit, in order, goes into the
    // placement area of the player at the index (registered in the pool with
    // a new ID unless it is a hero, handed to the side's computer player) and
    // leaves the chosen list at once; then the units not chosen are deleted.
    // A failure (a hero whose ID the pool holds already, no room on the map)
    // passes on; the units not placed stay chosen.
    void PlaceUnits(TScenario& scenario, int32_t playerIndex);

    Data::TDataList<TUnit> Offered{false};
    Data::TDataList<TUnit> Chosen{false};
};

}  // namespace GameData
