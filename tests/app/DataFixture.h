// A small but complete data set for the start-up: the four archives with
// "default.txt" and every file it names, built with the data kit's writers.
// Tests change single entries to inject failures.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/Strings.h"

namespace fixture {

using TBytes = std::vector<uint8_t>;
using TEntries = std::map<std::string, TBytes>;

struct TDataSet {
    // Archive name -> entries; an archive missing from the map is not written.
    std::map<std::string, TEntries> Archives;
    TEntries& operator[](const std::string& archive) { return Archives[archive]; }
};

// Sprite IDs and slots of the set.
inline constexpr int32_t kCursorId = 1;
inline constexpr int32_t kLoadingPictureId = 2;
inline constexpr int32_t kMenuBackgroundId = 200;
inline constexpr int32_t kFreeFontId = 40;  // described, not held
inline constexpr int32_t kSpellIconId = 400;  // in list D, the first spell's icon

TBytes Text(const std::string& text);
// n numbers "0 0 ... " with the given values at their positions.
std::string Numbers(int count, const std::map<int, int32_t>& values);

TDataSet MakeDataSet();
// Writes the archives as ".dat" files into the folder (created when missing).
void WriteDataSet(const AnsiString& folder, const TDataSet& set);
// A fresh temporary folder ending in "/".
AnsiString MakeTempFolder();
void RemoveFolder(const AnsiString& folder);

}  // namespace fixture
