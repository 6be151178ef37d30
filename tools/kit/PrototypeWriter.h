// Writers of the prototype and font-description token files, so that tests
// and sample data are generated from records. Sounds are written by their IDs.
#pragma once

#include <vector>

#include "engine/Data2/Prototypes.h"
#include "platform/Streams.h"
#include "world/DoodlePrototype.h"

namespace kit {

// Each file starts with a comment line and (but for doodle prototypes) a
// title token (read and ignored), then the count and one record per line;
// texts are quoted. A text holding a double quote (which no token can carry)
// or filling its whole field raises Exception.
void WriteUnitPrototypes(TStream& stream, const std::vector<GameData::TUnitPrototype>& prototypes);
void WriteSpellPrototypes(TStream& stream, const std::vector<GameData::TSpellPrototype>& prototypes);
void WriteSkillPrototypes(TStream& stream, const std::vector<GameData::TSkillPrototype>& prototypes);
void WriteFontDescriptions(TStream& stream, const std::vector<Data2::TFontDescription>& descriptions);
// A scenario's doodle prototypes (no title token).
void WriteDoodlePrototypes(TStream& stream, const std::vector<GameData::TDoodlePrototype>& prototypes);

}  // namespace kit
