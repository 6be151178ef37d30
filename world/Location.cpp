/*
 * Loads, saves, clears and measures map places whose extent comes from sets of squares, not from a
 * sprite. Loading and saving handle the base record first, then the name and three areas, in one
 * order that both must share. Bounds and hit tests read only the occupied squares. The entry cost
 * depends on the object's class before its kind is used.
 */
#include "world/Location.h"

#include <algorithm>

#include "engine/Data/Tokenizer.h"
#include "world/City.h"
#include "world/GameWide.h"
#include "world/Unit.h"
#include "world/UnitStats.h"

namespace GameData {

TLocation::TLocation(TScenario* scenario) : TMapObject(scenario) { Kind = mokLocation; }

void TLocation::LoadFromStream(TStream& stream) {
    TMapObject::LoadFromStream(stream);
    LocationName = Data::ReadString(stream);
    Name = LocationName;
    Occupied.LoadFromStream(stream);
    Entrances.LoadFromStream(stream);
    SightSquares.LoadFromStream(stream);
}

void TLocation::SaveToStream(TStream& stream) const {
    TMapObject::SaveToStream(stream);
    Data::WriteString(stream, LocationName);
    Occupied.SaveToStream(stream);
    Entrances.SaveToStream(stream);
    SightSquares.SaveToStream(stream);
}

void TLocation::Clear() {
    TMapObject::Clear();
    LocationName = AnsiString();
    Occupied.Clear();
    Entrances.Clear();
    SightSquares.Clear();
}

RECT TLocation::GetBounds() const {
    if (Occupied.Fields.Count() == 0) return RECT{0, 0, 0, 0};
    int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    for (const TField& f : Occupied.Fields) {
        left = std::min<int32_t>(left, f.X);
        top = std::min<int32_t>(top, f.Y);
        right = std::max<int32_t>(right, f.X);
        bottom = std::max<int32_t>(bottom, f.Y);
    }
    // Square indices are inclusive but the rectangle ends past its last pixel, hence the extra
    // square: squares (2, 3) and (4, 3) give left 80, top 120, right 200, bottom 160.
    return RECT{left * kSquareSize, top * kSquareSize, right * kSquareSize + kSquareSize,
                bottom * kSquareSize + kSquareSize};
}

bool TLocation::HitTest(int32_t x, int32_t y) const {
    const int32_t sx = x / kSquareSize, sy = y / kSquareSize;
    // Without this check the casts below would wrap: square 65536 would be looked up as square 0.
    if (sx < INT16_MIN || sx > INT16_MAX || sy < INT16_MIN || sy > INT16_MAX) return false;
    return Occupied.ContainsField(int16_t(sx), int16_t(sy));
}

int32_t GetEntryCost(const TMapObject* object) {
    // By the class, not the kind word alone: only real places cost anything.
    const auto* city = dynamic_cast<const TCity*>(object);
    // A null object fails both casts and returns here, before its Kind is read.
    if (!city && !dynamic_cast<const TBuilding*>(object)) return 0;
    return GetEntryCost(object->Kind, city && city->Closed != 0, GameRule(Data2::BuildingEntryActionPoints),
                        GameRule(Data2::CityEntryActionPoints));
}

TBuilding::TBuilding(TScenario* scenario) : TLocation(scenario) {
    // Replaces the base constructor's mokLocation; loading checks the record against this value.
    Kind = mokBuilding;
    Name = "Building";
}

}  // namespace GameData
