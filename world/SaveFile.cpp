/*
 * Turns the running scenario into a save stream and back. MakeSaveHeader gathers the summary
 * values; WriteSave puts them first, then the transfer if flagged, then the scenario. Reading
 * takes two steps: TSaveHeader::LoadFromStream consumes the fixed-size header, and ReadSaveBody
 * goes on from that position in the same order. Writer and reader must change together, since the
 * header's fields carry no tags.
 */
#include "world/SaveFile.h"

#include <algorithm>
#include <cstring>

#include "engine/Data/DataObject.h"
#include "engine/Data2/Data2.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Transfer.h"

namespace GameData {

namespace {
constexpr char kSignature[4] = {'S', 'A', 'V', 'E'};
}

bool IsCampaignMission(int32_t mission) {
    const Data2::TGlobalData* data = Data2::GlobalData;
    // False as long as the game-wide data is not loaded. A mission must also fit into
    // kMissionSlots, even when MissionCount is larger.
    return data && mission >= 1 && mission <= data->MissionCount && mission <= Data2::kMissionSlots;
}

void TSaveHeader::LoadFromStream(TStream& stream) {
    char signature[4];
    stream.ReadBuffer(signature, sizeof signature);
    Data::CheckData(std::memcmp(signature, kSignature, sizeof signature) == 0);
    Mission = stream.ReadI32();
    char name[kSaveNameField];
    stream.ReadBuffer(name, sizeof name);
    const char* end = static_cast<const char*>(std::memchr(name, 0, sizeof name));
    // Without a NUL in the 128 bytes, end - name gives no length. Bytes after the first NUL are
    // ignored.
    Data::CheckData(end != nullptr);
    Name = AnsiString(name, static_cast<size_t>(end - name));
    Turn = stream.ReadI32();
    Gold = stream.ReadI32();
    MissionStart = stream.ReadU8();
    Transfer = stream.ReadU8();
    for (uint16_t& pixel : Thumbnail) pixel = stream.ReadU16();
    stream.ReadU16();  // reserved
}

void TSaveHeader::SaveToStream(TStream& stream) const {
    stream.WriteBuffer(kSignature, sizeof kSignature);
    stream.WriteI32(Mission);
    char name[kSaveNameField] = {};
    // At most 127 bytes go into the zeroed 128-byte field, so a 200-character name still ends in a
    // NUL and loads again.
    std::memcpy(name, Name.data(), std::min<size_t>(Name.size(), kSaveNameLength));
    stream.WriteBuffer(name, sizeof name);
    stream.WriteI32(Turn);
    stream.WriteI32(Gold);
    stream.WriteU8(MissionStart);
    stream.WriteU8(Transfer);
    for (uint16_t pixel : Thumbnail) stream.WriteU16(pixel);
    stream.WriteU16(0);
}

TSaveHeader MakeSaveHeader(const TScenario& scenario, int32_t mission, bool missionStart, bool transfer,
                           const TThumbnail& thumbnail) {
    TSaveHeader header;
    header.Mission = mission;
    header.Name = scenario.Description.substr(0, kSaveNameLength);
    header.Turn = scenario.Turn;
    const TPlayer* side = scenario.GetPlayer(1);
    header.Gold = side ? side->Gold : 0;
    header.MissionStart = missionStart ? 1 : 0;
    header.Transfer = transfer ? 1 : 0;
    header.Thumbnail = thumbnail;
    return header;
}

void ReadSaveBody(TStream& stream, const TSaveHeader& header, TTransfer& transfer, TScenario& scenario) {
    // With the flag 0, transfer keeps what it held before.
    if (header.Transfer) transfer.LoadFromStream(stream);
    scenario.LoadFromStream(stream);
}

void WriteSave(TStream& stream, const TSaveHeader& header, const TTransfer& transfer, const TScenario& scenario) {
    header.SaveToStream(stream);
    if (header.Transfer) transfer.SaveToStream(stream);
    scenario.SaveToStream(stream);
}

}  // namespace GameData
