// The file layer. The program names files with backslash paths; on this system
// both "\" and "/" separate components, and each component is matched
// case-insensitively (ASCII) against what is on disk when the exact name does
// not exist. The program directory is the executable's folder.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/Strings.h"

// The native path for a program path. Components that exist in another case
// are replaced by their on-disk spelling; the rest are kept as given (so a file
// about to be created keeps its name).
AnsiString ResolvePath(std::string_view path);

bool FileExists(std::string_view path);       // an existing file that is not a directory
bool DirectoryExists(std::string_view path);
bool CreateDir(std::string_view path);        // one level; false when it fails or exists
bool ForceDirectories(std::string_view path); // every missing level; errno says why when false
bool DeleteFile(std::string_view path);
bool RenameFile(std::string_view from, std::string_view to);

// Puts on the disk what the system still holds in memory of an open file (by
// its descriptor) or of a folder's entries (a file made, renamed or deleted
// in it); false when the system reports a failure.
bool FlushToDisk(int descriptor);
bool FlushDirectory(std::string_view path);
// For tests: after the next `after` flushes, count flushes fail (count < 0:
// every one, until this is called again).
void FailFlushes(int count, int after = 0);

// The executable's folder, ending in "/".
AnsiString ProgramDirectory();

// Name helpers; "\" and "/" both end a directory part.
AnsiString ExtractFileName(std::string_view path);
AnsiString ExtractFilePath(std::string_view path);   // with its trailing separator
AnsiString ExtractFileExt(std::string_view path);    // with the dot; empty when none
AnsiString ChangeFileExt(std::string_view path, std::string_view ext);
bool IsPathSeparator(char c);

// True when a name taken from data or a save is a plain file name that stays in
// its folder: not empty, no "..", "/", "\" or ":".
bool IsSafeFileName(std::string_view name);

// Windows file masks: "*" any run, "?" one character, case-insensitive; "*.*"
// matches every name, with or without a dot.
bool MatchesMask(std::string_view name, std::string_view mask);

struct TSearchRec {
    AnsiString Name;      // without directory
    int64_t Size = 0;
    int64_t Time = 0;     // last write time, seconds since 1970 (UTC)
    bool Directory = false;
};

// Entries of the mask's folder whose names match the mask's last component,
// sorted by name (case-insensitive). "." and ".." are never listed.
std::vector<TSearchRec> FindFiles(std::string_view pathMask);
