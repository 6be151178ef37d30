// The bytes of a world object's record, for round trips and damaged copies.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Data/DataObject.h"
#include "platform/Streams.h"

namespace citytest {

inline std::vector<uint8_t> RecordBytes(const Data::TDataObject& object) {
    TMemoryStream out;
    object.SaveToStream(out);
    const auto* bytes = static_cast<const uint8_t*>(out.Memory());
    return std::vector<uint8_t>(bytes, bytes + out.GetSize());
}

}  // namespace citytest
