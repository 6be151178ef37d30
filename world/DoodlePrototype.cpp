/*
 * Parses the scenario's token file of doodle prototypes into plain records. They gather in a
 * temporary vector and reach the caller's array in one copy at the end, so an error at any token
 * leaves that array as it was.
 */
#include "world/DoodlePrototype.h"

#include <cstring>
#include <vector>

#include "engine/Data/Tokenizer.h"

namespace GameData {

namespace {
// Wraps instead of rejecting: 65535 becomes -1 and 70000 becomes 4464.
int16_t ReadInt16(TStream& s) { return static_cast<int16_t>(static_cast<uint16_t>(Data::ReadTokenInt(s))); }
}  // namespace

void LoadDoodlePrototypes(TStream& stream, Data::TDynamicArray<TDoodlePrototype>& prototypes) {
    const int32_t count = Data::ReadTokenInt(stream);
    // Every token takes at least two bytes: its own and the separator after it.
    Data::CheckData(count >= 0 && int64_t(count) * 2 * kDoodlePrototypeTokens <= stream.Remaining());
    // The check above has bounded the count, so the allocation stays in proportion to the file:
    // 100 records need 2400 bytes left.
    std::vector<TDoodlePrototype> records(static_cast<size_t>(count));
    for (TDoodlePrototype& p : records) {
        // Clears the padding too, as the records are copied bytewise below.
        std::memset(&p, 0, sizeof p);
        p.ID = Data::ReadTokenInt(stream);
        p.SpriteID = Data::ReadTokenInt(stream);
        p.Chance = ReadInt16(stream);
        p.AnimationMode = ReadInt16(stream);
        p.Period = ReadInt16(stream);
        p.StampMode = ReadInt16(stream);
        p.HeightChange = ReadInt16(stream);
        p.MoveCostChange = ReadInt16(stream);
        p.Layer = ReadInt16(stream);
        p.SoundID = Data::ReadTokenInt(stream);
        p.SoundVolume = Data::ReadTokenInt(stream);
        Data::ReadTokenBuffer(stream, p.Name, kDoodleNameSize);
        p.Loaded = 1;
    }
    prototypes.SetCount(count);
    if (count > 0) std::memcpy(prototypes.Items(), records.data(), records.size() * sizeof(TDoodlePrototype));
}

}  // namespace GameData
