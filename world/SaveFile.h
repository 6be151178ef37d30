// The save game file: a fixed 26148-byte header that the save list reads
// alone, the campaign transfer when its flag is set, then the scenario
// stream. The file is enciphered as a whole with the key of its own name;
// the layout below is that of the deciphered bytes, little-endian:
//
//      0   4  "SAVE"
//      4   4  mission number i32 (1-based)
//      8 128  scenario name: at most 127 characters, NUL-terminated, NUL-filled
//    136   4  turn i32
//    140   4  gold of side 1 i32
//    144   1  mission-start flag (1: the save made when a mission starts)
//    145   1  transfer flag (1: the transfer's record follows the header)
//    146 26000 thumbnail: 130 x 100 pixels of 16-bit 5-6-5, top row first
//  26146   2  reserved, written 0, never read
#pragma once

#include <array>
#include <cstdint>

#include "platform/Streams.h"
#include "platform/Strings.h"

namespace GameData {

class TScenario;
class TTransfer;

inline constexpr int32_t kSaveHeaderSize = 26148;
inline constexpr int32_t kSaveNameField = 128;
inline constexpr int32_t kSaveNameLength = kSaveNameField - 1;
inline constexpr int32_t kThumbnailWidth = 130;
inline constexpr int32_t kThumbnailHeight = 100;
inline constexpr int32_t kThumbnailPixels = kThumbnailWidth * kThumbnailHeight;
inline constexpr int32_t kThumbnailBytes = kThumbnailPixels * 2;
inline constexpr const char* kSaveExtension = ".sav";

// Field offsets of the header.
enum TSaveHeaderOffset : int32_t {
    shoSignature = 0,
    shoMission = 4,
    shoName = 8,
    shoTurn = 136,
    shoGold = 140,
    shoMissionStart = 144,
    shoTransfer = 145,
    shoThumbnail = 146,
    shoReserved = 26146,
};
static_assert(shoThumbnail + kThumbnailBytes == shoReserved && shoReserved + 2 == kSaveHeaderSize);

using TThumbnail = std::array<uint16_t, kThumbnailPixels>;

struct TSaveHeader {
    int32_t Mission = 0;
    AnsiString Name;  // at most 127 characters once read
    int32_t Turn = 0;
    int32_t Gold = 0;
    uint8_t MissionStart = 0;
    uint8_t Transfer = 0;
    TThumbnail Thumbnail{};

    // The 26148 bytes, field by field. A signature other than "SAVE" or a
    // name field without a NUL: "Invalid data."; a short stream: the read
    // error.
    void LoadFromStream(TStream& stream);
    // The name is cut to 127 characters; the reserved bytes are 0.
    void SaveToStream(TStream& stream) const;
};

// A mission of the game-wide data's campaign: 1 to its mission count.
bool IsCampaignMission(int32_t mission);

// The header a save of the running scenario gets: mission, name (the
// scenario's description), turn and side 1's gold (0 without a side 1).
TSaveHeader MakeSaveHeader(const TScenario& scenario, int32_t mission, bool missionStart, bool transfer,
                           const TThumbnail& thumbnail);

// What follows the header: the transfer when the header says so (into
// transfer), then the scenario. Errors of either reader pass on.
void ReadSaveBody(TStream& stream, const TSaveHeader& header, TTransfer& transfer, TScenario& scenario);
// The whole file: the header, the transfer when the header says so, the
// scenario.
void WriteSave(TStream& stream, const TSaveHeader& header, const TTransfer& transfer, const TScenario& scenario);

}  // namespace GameData
