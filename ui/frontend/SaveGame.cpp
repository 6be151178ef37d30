/*
 * Reads only the header and adds the directory entry's name and time, so listing saves loads no
 * game; when reading throws, the half-filled record is freed.
 */
#include "ui/frontend/SaveGame.h"

#include "engine/Data/CryptoStream.h"

namespace Main {

std::unique_ptr<TSaveGame> TSaveGame::Read(const AnsiString& folder, const TSearchRec& file, int32_t slotNumber) {
    auto save = std::make_unique<TSaveGame>();
    Data::TCryptoStream stream(folder + file.Name, fmOpenRead | fmShareDenyWrite);
    save->Header.LoadFromStream(stream);
    save->FileName = file.Name;
    save->MissionStart = save->Header.MissionStart != 0 ? 1 : 0;
    save->SlotNumber = slotNumber;
    save->FileTime = file.Time;
    return save;
}

}  // namespace Main
