#include "world/Fog.h"

#include <algorithm>

#include "world/Scenario.h"

namespace GameData {

TFog::TFog(TPlayer* player) : Player(player), Scenario(player->Scenario) {
    Width = Scenario->Width;
    Height = Scenario->Height;
    Visibility.assign(static_cast<size_t>(Width) * static_cast<size_t>(Height), fsUnknown);
}

void TFog::Assign(const Data::TDataObject& source) {
    const auto* other = dynamic_cast<const TFog*>(&source);
    if (!other || other->Visibility.size() != Visibility.size()) {
        Data::TDataObject::Assign(source);
        return;
    }
    Visibility = other->Visibility;
}

void TFog::LoadFromStream(TStream& stream) {
    Data::TDataObject::LoadFromStream(stream);
    if (!Visibility.empty()) stream.ReadBuffer(Visibility.data(), static_cast<int64_t>(Visibility.size()));
}

void TFog::SaveToStream(TStream& stream) const {
    Data::TDataObject::SaveToStream(stream);
    if (!Visibility.empty()) stream.WriteBuffer(Visibility.data(), static_cast<int64_t>(Visibility.size()));
}

void TFog::Clear() { std::fill(Visibility.begin(), Visibility.end(), fsUnknown); }

uint8_t TFog::GetState(int32_t x, int32_t y, uint8_t fallback) const {
    if (x < 0 || y < 0 || x >= Width || y >= Height) return fallback;
    return Visibility[static_cast<size_t>(y) * static_cast<size_t>(Width) + static_cast<size_t>(x)];
}

void TFog::SetState(int32_t x, int32_t y, uint8_t state) {
    if (x < 0 || y < 0 || x >= Width || y >= Height) return;
    Visibility[static_cast<size_t>(y) * static_cast<size_t>(Width) + static_cast<size_t>(x)] = state;
}

void TFog::DimVisible() {
    for (uint8_t& b : Visibility)
        if (b == fsVisible) b = fsSeen;
}

}  // namespace GameData
