// Save games (deciphered) over the fixed resources of the scenario program:
// the header, the transfer when its flag says so, and the scenario. An
// accepted save is ticked, written again and read back, and a save written
// from a loaded one reads back to the same bytes.
#include "fuzz/FuzzWorld.h"
#include "world/SaveFile.h"
#include "world/Scenario.h"
#include "world/Transfer.h"

namespace {

struct TSave {
    GameData::TSaveHeader Header;
    GameData::TTransfer Transfer;
    GameData::TScenario Scenario;

    void Read(TStream& stream) {
        Header.LoadFromStream(stream);
        GameData::ReadSaveBody(stream, Header, Transfer, Scenario);
    }
    std::vector<uint8_t> Written() const {
        TMemoryStream stream;
        GameData::WriteSave(stream, Header, Transfer, Scenario);
        return stream.Bytes();
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SharedWorld();
    fuzz::OpenScenarioArchive();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TSave save;
    try {
        TMemoryStream stream(data, size);
        save.Read(stream);
    } catch (const Exception&) {
        return 0;
    }
    for (int32_t t = 1; t <= 10; ++t) save.Scenario.Tick(t * 10);
    const std::vector<uint8_t> ticked = save.Written();
    // What the loading steps change (sight, repairs) settles in one load.
    TSave again;
    {
        TMemoryStream stream(ticked.data(), ticked.size());
        again.Read(stream);
    }
    const std::vector<uint8_t> once = again.Written();
    TSave third;
    TMemoryStream stream(once.data(), once.size());
    third.Read(stream);
    if (third.Written() != once) __builtin_trap();
    return 0;
}
