/*
 * Settles DataDirectory from an optional ini file, then seeds std::rand and builds the cipher
 * table whichever way the directory was found.
 */
#include "engine/Data/DataPath.h"

#include <cstdlib>
#include <ctime>

#include "engine/Data/Cipher.h"
#include "platform/Files.h"
#include "platform/IniFile.h"

namespace Data {

AnsiString DataDirectory;

namespace {

bool EndsInSeparator(const AnsiString& s) { return !s.empty() && IsPathSeparator(s.back()); }

// Absolute: a leading "\" (also a network path) or "/", or a drive ("D:...").
bool IsAbsolutePath(const AnsiString& s) {
    return (!s.empty() && IsPathSeparator(s[0])) || (s.size() >= 2 && s[1] == ':');
}

}  // namespace

void InitDataPath() { InitDataPath(ProgramDirectory()); }

void InitDataPath(const AnsiString& programDirectory) {
    AnsiString iniName = programDirectory + "data.ini";
    if (FileExists(iniName)) {
        TIniFile ini(iniName);
        AnsiString path = ini.ReadString("Main", "DataPath", programDirectory);
        // An empty path gets no separator: a lone "\" would pass for absolute below, whereas empty
        // becomes the program directory. "Data" turns into "Data\" and then gets the program
        // directory in front.
        if (!path.empty() && !EndsInSeparator(path)) path += "\\";
        if (!IsAbsolutePath(path)) path = programDirectory + path;
        DataDirectory = path;
    } else {
        DataDirectory = programDirectory;
    }
    // Time counts whole seconds here, so two starts within one second draw the same sequence.
    std::srand(static_cast<unsigned>(std::time(nullptr)));  // the cosmetic generator
    BuildCipherTable();
}

}  // namespace Data
