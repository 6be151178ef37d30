/*
 * Guards loading of stored objects: tags and counts read from a stream are checked first, and a
 * mismatch raises EInvalidData.
 */
#include "engine/Data/DataObject.h"

#include <cstring>

namespace Data {

void RaiseInvalidData() { throw EInvalidData(); }

void CheckStreamCount(TStream& stream, int64_t count, int64_t minItemSize) {
    CheckData(count >= 0);
    // Dividing the remaining bytes avoids a product that could overflow: with 10 bytes left and
    // items of 4, 10 / 4 gives 2, so a count of 3 raises.
    if (count == 0 || minItemSize <= 0) return;
    // count fits in 32 bits in every caller, but keep the product safe for any.
    CheckData(count <= stream.Remaining() / minItemSize);
}

int32_t ReadStreamCount(TStream& stream, int64_t minItemSize) {
    const int32_t count = stream.ReadI32();
    CheckStreamCount(stream, count, minItemSize);
    return count;
}

void ReadListTag(TStream& stream) {
    char tag[4];
    stream.ReadBuffer(tag, 4);
    CheckData(std::memcmp(tag, "list", 4) == 0);
}

void WriteListTag(TStream& stream) { stream.WriteBuffer("list", 4); }

void TDataObject::Assign(const TDataObject&) { throw Exception("Object doesn't support assignment."); }

void TDataObject::LoadFromStream(TStream& stream) {
    Clear();
    ID = stream.ReadU32();
}

void TDataObject::SaveToStream(TStream& stream) const { stream.WriteU32(ID); }

void TDataObject::CopyFrom(const TDataObject& source) {
    // Without this test, Clear would empty the source before Assign reads it.
    if (&source == this) return;
    Clear();
    Assign(source);
}

}  // namespace Data
