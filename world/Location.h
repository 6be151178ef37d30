// Named places of the map: buildings and cities. A place has no sprite of
// its own (the background picture shows it); three square sets describe it:
// the squares it occupies (its bounds and hit test), the entrance squares
// from which groups enter and onto which they leave, and the sight squares
// that must all have been seen for the place to count as discovered (the
// occupied squares when it has none).
//
// Record, after the map object's: location name (string), then the
// occupied, entrance and sight area records. A building's record is the
// location record.
#pragma once

#include "world/Area.h"
#include "world/MapObject.h"

namespace GameData {

class TLocation : public TMapObject {
public:
    explicit TLocation(TScenario* scenario);

    // The map object's name becomes the location name.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    // The map object's clear, no location name, the three areas empty.
    void Clear() override;

    Gfx::TSprite* GetSprite() const override { return nullptr; }
    // The pixel rectangle of the occupied squares (all 0 without any).
    RECT GetBounds() const override;
    // The pixel's square is an occupied square.
    bool HitTest(int32_t x, int32_t y) const override;
    // The sight squares, or the occupied squares when there are none: what
    // must have been seen for the place to count as discovered.
    const TArea& DiscoveryArea() const { return SightSquares.Fields.Count() > 0 ? SightSquares : Occupied; }

    AnsiString LocationName;
    TArea Occupied;
    TArea Entrances;
    TArea SightSquares;
};

// The action points that entering the object costs each unit: a building's
// (and a closed city's) the building entry cost of the game rules, an open
// city's the city entry cost, 0 for any other object and for none.
int32_t GetEntryCost(const TMapObject* object);

// A place that groups enter for its entry cost and its conversations.
class TBuilding : public TLocation {
public:
    explicit TBuilding(TScenario* scenario);
};

}  // namespace GameData
