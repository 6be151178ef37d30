// One save file as the main menu's save and load pages list it.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/Files.h"
#include "platform/Strings.h"
#include "world/SaveFile.h"

namespace Main {

struct TSaveGame {
    GameData::TSaveHeader Header;
    AnsiString FileName;  // without the folder
    uint8_t MissionStart = 0;
    int32_t SlotNumber = 0;
    int64_t FileTime = 0;  // the last write time, seconds since 1970 (UTC)

    // The header of the listed file of the folder (deciphered with the file's
    // own name) with the file's name and time; the header reader's and the
    // file's errors pass on.
    static std::unique_ptr<TSaveGame> Read(const AnsiString& folder, const TSearchRec& file, int32_t slotNumber);
};

}  // namespace Main
