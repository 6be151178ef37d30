// The scenario list's reader: the scenario ID, then the header, description
// and preview picture of a ".scn" entry; nothing behind the picture is read.
#include "engine/Data/DataObject.h"
#include "fuzz/FuzzSupport.h"
#include "world/ScenarioStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        auto stream = fuzz::OpenGameFile("fuzzed.scn", data, size);
        Data::TDataObject id;
        id.LoadFromStream(*stream);
        GameData::TScenarioThumbNail thumbnail;
        thumbnail.LoadFromStream(*stream);
        const GameData::TScenarioHeader& h = thumbnail.Header;
        if (h.Width <= 0 || h.Width > 128 || h.Width % 4 || h.Height <= 0 || h.Height > 128 || h.Height % 4 ||
            h.Version != GameData::kScenarioVersion || h.DoodleSpriteFile.size() > 12)
            __builtin_trap();
    } catch (const Exception&) {
    }
    return 0;
}
