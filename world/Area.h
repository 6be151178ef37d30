// Map squares and sets of them. A TArea keeps its squares ordered by y, then
// x, so that membership is a binary search; areas are the square sets of
// locations, the scenario's script areas, the players' placement areas and
// the squares a map spell reaches.
//
// Record, little-endian: ID i32, "list", count i32, count x {x i16, y i16},
// value i32.
#pragma once

#include <cstdint>

#include "engine/Data/Containers.h"
#include "engine/Data/DataObject.h"

namespace GameData {

struct TField {
    int16_t X;
    int16_t Y;
};
static_assert(sizeof(TField) == 4);

// y ascending, then x ascending: negative, 0 or positive.
int32_t CompareFields(const TField& a, const TField& b);

class TArea : public Data::TDataObject {
public:
    // The index where the square is, or where it would be inserted (the
    // first square not before it); the result tells whether it is there.
    bool FindFieldIndex(int16_t x, int16_t y, int32_t& index) const;
    bool ContainsField(int16_t x, int16_t y) const;
    // Inserts at FindFieldIndex's index, also when an equal square is there
    // (the new one goes in front of it).
    void InsertField(const TField& field);
    // The square into the sorted list (InsertField): a square already there
    // goes in once more.
    void AddSquare(int16_t x, int16_t y) { InsertField(TField{x, y}); }
    // The first of the nearest squares by squared distance (exact for any
    // point); -1 when
    // the area is empty or no square lies nearer than (1000, 1000).
    int32_t FindNearestField(int32_t x, int32_t y) const;

    // A count below 0, one the rest of the stream cannot hold or a tag other
    // than "list" raise "Invalid data.". Squares out of order are sorted
    // (stably) so that the binary search holds; this system writes them in
    // order.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    // No squares, value 0.
    void Clear() override;

    Data::TDynamicArray<TField> Fields;
    // For a script area: the sprite ID (scenario picture list) of the fight
    // backdrop when the defenders stand in it; 0 none.
    int32_t Value = 0;
};

}  // namespace GameData
