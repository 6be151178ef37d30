// A side's fog of war: one byte per map square, 0 never seen, 1 seen
// before, 2 visible now. Its size is the scenario's map size when the fog
// is built. The stored record is the ID and the bytes row by row; the size
// is not stored (it is the scenario's).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Data/DataObject.h"

namespace GameData {

class TPlayer;
class TScenario;

enum TFogState : uint8_t {
    fsUnknown = 0,
    fsSeen = 1,
    fsVisible = 2,
};

class TFog : public Data::TDataObject {
public:
    explicit TFog(TPlayer* player);

    // Copies the other fog's bytes (the same map size).
    void Assign(const Data::TDataObject& source) override;
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    // Every square 0.
    void Clear() override;

    // The byte of a square, or fallback outside the map.
    uint8_t GetState(int32_t x, int32_t y, uint8_t fallback) const;
    void SetState(int32_t x, int32_t y, uint8_t state);
    void Reset() { Clear(); }
    // Every 2 becomes 1.
    void DimVisible();

    TPlayer* Player;
    TScenario* Scenario;
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint8_t> Visibility;
};

}  // namespace GameData
