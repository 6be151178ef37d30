// Scenario streams (files and save games) over fixed resources: the shared
// world's game-wide data and a "scenario" archive with doodle prototypes and
// sprites, a picture list and a background. An accepted stream is ticked,
// saved and read back; a stream saved from a loaded scenario reads back to
// the same bytes.
#include <cstring>

#include "fuzz/FuzzWorld.h"
#include "world/Scenario.h"

namespace {

std::vector<uint8_t> Saved(const GameData::TScenario& scenario) {
    TMemoryStream stream;
    scenario.SaveToStream(stream);
    return stream.Bytes();
}

void Reload(GameData::TScenario& scenario, const std::vector<uint8_t>& bytes) {
    TMemoryStream stream(bytes.data(), bytes.size());
    scenario.LoadFromStream(stream);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SharedWorld();
    fuzz::OpenScenarioArchive();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GameData::TScenario scenario;
    try {
        TMemoryStream stream(data, size);
        scenario.LoadFromStream(stream);
    } catch (const Exception&) {
        return 0;
    }
    for (int32_t t = 1; t <= 20; ++t) scenario.Tick(t * 10);
    const std::vector<uint8_t> ticked = Saved(scenario);
    // What the loading steps change (sight, repairs) settles in one load.
    Reload(scenario, ticked);
    const std::vector<uint8_t> once = Saved(scenario);
    Reload(scenario, once);
    if (Saved(scenario) != once) __builtin_trap();
    return 0;
}
