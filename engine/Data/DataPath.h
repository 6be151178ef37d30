// The data directory: where the archives, "Save" and "Video" live.
#pragma once

#include "platform/Strings.h"

namespace Data {

// The data directory, ending in a path separator; empty until InitDataPath.
extern AnsiString DataDirectory;

// Reads "DataPath" of section "Main" in "data.ini" of the program directory
// (default and base of a relative value: the program directory), sets
// DataDirectory and builds the cipher table. Without "data.ini" the data
// directory is the program directory.
void InitDataPath();
// The same with another program directory (ends in a separator).
void InitDataPath(const AnsiString& programDirectory);

}  // namespace Data
