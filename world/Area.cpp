/*
 * Keeps the squares of an area in order, searches them and reads and writes their record. The
 * binary search behind FindFieldIndex rests on the order of CompareFields. InsertField keeps that
 * order and LoadFromStream restores it, so code that changes Fields directly has to keep it too.
 */
#include "world/Area.h"

#include <algorithm>

#include "engine/Data/Sort.h"

namespace GameData {

int32_t CompareFields(const TField& a, const TField& b) {
    if (a.Y != b.Y) return a.Y < b.Y ? -1 : 1;
    if (a.X != b.X) return a.X < b.X ? -1 : 1;
    return 0;
}

bool TArea::FindFieldIndex(int16_t x, int16_t y, int32_t& index) const {
    return Data::BinarySearch(TField{x, y}, Fields.Items(), Fields.Count(), index, CompareFields);
}

bool TArea::ContainsField(int16_t x, int16_t y) const {
    int32_t index;
    return FindFieldIndex(x, y, index);
}

void TArea::InsertField(const TField& field) {
    int32_t index;
    FindFieldIndex(field.X, field.Y, index);
    int32_t count = Fields.Count();
    Fields.SetCount(count + 1);
    TField* items = Fields.Items();
    // Moves the tail up by one, starting from the back because the two ranges overlap. With index
    // equal to count nothing moves and the square is appended.
    std::move_backward(items + index, items + count, items + count + 1);
    items[index] = field;
}

int32_t TArea::FindNearestField(int32_t x, int32_t y) const {
    // Each difference is below 2^31 + 2^15 in size, so the sum of the two
    // squares fits in 64 unsigned bits for any 32-bit point.
    auto distance = [x, y](int64_t fx, int64_t fy) {
        const uint64_t dx = static_cast<uint64_t>(fx > x ? fx - x : x - fx);
        const uint64_t dy = static_cast<uint64_t>(fy > y ? fy - y : y - fy);
        return dx * dx + dy * dy;
    };
    uint64_t best = distance(1000, 1000);
    int32_t bestIndex = -1;
    for (int32_t i = 0; i < Fields.Count(); ++i) {
        uint64_t d = distance(Fields[i].X, Fields[i].Y);
        // A square exactly as far away as (1000, 1000) is not taken, and among equally near
        // squares the first one stays.
        if (d < best) {
            best = d;
            bestIndex = i;
        }
    }
    return bestIndex;
}

void TArea::LoadFromStream(TStream& stream) {
    TDataObject::LoadFromStream(stream);
    Data::ReadListTag(stream);
    const int32_t count = Data::ReadStreamCount(stream, sizeof(TField));
    Fields.SetCount(count);
    for (TField& f : Fields) {
        f.X = stream.ReadI16();
        f.Y = stream.ReadI16();
    }
    Value = stream.ReadI32();
    auto before = [](const TField& a, const TField& b) { return CompareFields(a, b) < 0; };
    // Equal squares count as being in order, so duplicates alone cause no sorting.
    if (!std::is_sorted(Fields.begin(), Fields.end(), before)) std::stable_sort(Fields.begin(), Fields.end(), before);
}

void TArea::SaveToStream(TStream& stream) const {
    TDataObject::SaveToStream(stream);
    Data::WriteListTag(stream);
    stream.WriteI32(Fields.Count());
    for (const TField& f : Fields) {
        stream.WriteI16(f.X);
        stream.WriteI16(f.Y);
    }
    stream.WriteI32(Value);
}

void TArea::Clear() {
    Fields.Clear();
    Value = 0;
}

}  // namespace GameData
