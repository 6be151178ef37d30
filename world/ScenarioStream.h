// The scenario stream: the ".scn" entries of the "scenario" archive and the
// body of every save game. Little-endian, in this order:
//
//    1 scenario ID i32
//    2 header, 92 bytes (below)
//    3 description (string)
//    4 thumbnail ("GFX " sprite record)
//    5 next object ID i32
//    6 view origin x, y, view width, height (4 x i32, pixels)
//    7 book text: i32 length and its bytes
//    8 global aliases: i32 count, then per alias i32 variable number, i32
//      name length and the name's bytes
//    9 weather i32 (0 none .. 4 overlay picture)
//   10 wanted rain, snow, sand, active rain, snow, sand (6 x i32)
//   11-13 rain drops, snow flakes, sand seeds (stored lists)
//   14 heights: width x height x i16, row by row
//   15 move costs: width x height x u8 (255 impassable)
//   16 unit pool (stored list)
//   17 map objects: i32 count, then per object its i16 kind and its record
//      (kinds 1-7 and 9; the record repeats the kind), in draw order
//   18 path buffer: 256 x {i16 x, i16 y}
//   19 areas (stored list)
//   20 players: i32 count (3 to 5), then the player records
//   21 conversations (stored list)
//   22 objectives (stored list)
//   23 loose units: i32 count, then the unit IDs (i32)
//   24 level cap and defeat video i32
//   25 ambient sounds: "list", i32 count, i32 sound IDs
//   26 map music, reserved, fight music, second fight music (4 x i32)
//   27 fight backgrounds: "list", i32 count, i32 sprite IDs
//   28 global variables: 1024 x i32
//   29 required unit IDs, 30 taken unit IDs: "list", i32 count, i32 IDs
//   31 transfer limit i32
//
// A string is an i32 length and that many bytes without a NUL; a stored list
// is an i32 ID, "list", an i32 count and the element records.
//
// Header: "SCEN"; width i16 and height i16 in squares (1 to 128, multiples
// of 4); the doodle prototype, doodle sprite list, picture list and
// background file names, 16 bytes each with a NUL within the first 13;
// player on turn i16 (-1 none); turn i16; version i32 (19); standalone flag
// i32 (nonzero outside a campaign; our writer puts the scenario identifier
// there, 0 in campaign missions); a reserved word i32 carried unchanged (our
// writer puts the lobby's side count there); 4 zero bytes.
#pragma once

#include <cstdint>

#include "engine/Gfx/Sprite.h"
#include "platform/Streams.h"
#include "platform/Strings.h"

namespace GameData {

class TScenario;

inline constexpr int32_t kScenarioVersion = 19;
inline constexpr int32_t kScenarioHeaderSize = 92;
inline constexpr int32_t kHeaderNameField = 16;
// A stored name holds at most this many characters (its NUL lies within the
// first 13 bytes).
inline constexpr int32_t kHeaderNameLength = 12;
inline constexpr const char* kErrorLoadingObject = "Error loading object!";

struct TScenarioHeader {
    int16_t Width = 0, Height = 0;
    AnsiString DoodlePrototypeFile, DoodleSpriteFile, PictureListFile, BackgroundFile;
    int16_t PlayerOnTurn = -1;
    int16_t Turn = 0;
    int32_t Version = kScenarioVersion;
    int32_t Standalone = 0;
    int32_t Reserved = 0;

    // Reads the 92 bytes and checks them: the tag, the version (a plain
    // Exception "Invalid version:N Current version is: 19"), the size and
    // the four names ("Invalid data.").
    void LoadFromStream(TStream& stream);
    // The names are cut to 12 characters.
    void SaveToStream(TStream& stream) const;
    // The header of a scenario.
    static TScenarioHeader Of(const TScenario& scenario);
};

// What the scenario list of the front end reads after the scenario ID: the
// header, the description and the preview picture; nothing behind them.
class TScenarioThumbNail {
public:
    void LoadFromStream(TStream& stream);

    TScenarioHeader Header;
    AnsiString Description;
    Gfx::TSprite Thumbnail;
};

}  // namespace GameData
