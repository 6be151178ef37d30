// Named data archives: a ".dat" file with a sorted directory, a folder of
// loose files with the archive's name, or both, loose files winning. Every
// entry is read through the cipher (CryptoStream.h).
//
// ".dat" file (enciphered as a whole with its own name as key), little-endian:
//   0   4       "DATA"
//   4   4       entry count n (i32), 0 <= n <= (file length - 16) / 40
//   8   8       two 32-bit words, not read (written as 0)
//   16  40 * n  entries {i32 offset from the end of the directory, i32 size,
//               32-byte name NUL-terminated within the field}
//   then the entries' bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/Data/CryptoStream.h"
#include "engine/Data/DataPath.h"
#include "engine/Data/SubStream.h"
#include "platform/Exceptions.h"
#include "platform/Strings.h"

namespace Data {

enum TArchiveMode : uint8_t {
    amAutomatic = 0,  // resolved by the constructor
    amFolder = 1,     // a folder of loose files
    amFile = 2,       // a ".dat" file with the folder as overlay
};

class TArchive {
public:
    // The ".dat" directory record; loose files have offset and size -1.
    struct TFileEntry {
        int32_t Offset;
        int32_t Size;
        char Name[32];
    };
    static_assert(sizeof(TFileEntry) == 40);
    static constexpr int32_t kEntrySize = 40;
    static constexpr int32_t kHeaderSize = 16;
    static constexpr int32_t kMaxNameLength = 31;

    // Opens the archive of that name in DataDirectory and reads its
    // directory. Raises EStreamError "Archive '%s' not found." when it does not
    // exist, EInvalidData "Invalid data." for a damaged ".dat" file.
    explicit TArchive(const AnsiString& name, TArchiveMode mode = amAutomatic);
    // A ".dat" file at any path, without a folder overlay (the data kit's
    // reader). Same errors.
    static TArchive FromDatFile(const AnsiString& datFile);

    // A new stream over the entry, positioned at its first byte. Raises
    // EFOpenError "File not found in archive." for an unknown entry and for a
    // name that would leave the folder ("..", "/", "\", ":").
    std::unique_ptr<TCryptoStream> Open(const AnsiString& entryName) const;
    // A new stream over the directory entry at that index (a loose one: its file).
    std::unique_ptr<TCryptoStream> OpenEntry(int32_t index) const;

    // The directory in name order, loose files included.
    int32_t GetCount() const { return static_cast<int32_t>(entries_.size()); }
    AnsiString GetFileName(int32_t index) const;
    const TFileEntry& GetEntry(int32_t index) const;

    // The file an entry is read from, as an error names it, relative to the
    // data directory: "globals.dat: units.txt" for an entry of the ".dat"
    // file (or one it lacks), "globals/units.txt" for a loose file.
    AnsiString EntryLabel(const AnsiString& entryName) const;

    const AnsiString& Name() const { return name_; }
    const AnsiString& Path() const { return path_; }
    TArchiveMode Mode() const { return mode_; }
    int64_t DataStart() const { return dataStart_; }

    // The archive's order of names: byte by byte after upper-casing (ASCII),
    // by unsigned value; a prefix comes first.
    static int CompareNames(const char* a, const char* b);

private:
    TArchive() = default;
    void ReadDirectory();
    void ReadDatDirectory();
    void AddLooseFiles();
    const TFileEntry* Find(const AnsiString& entryName) const;

    AnsiString name_;
    AnsiString path_;
    TArchiveMode mode_ = amFile;
    bool overlay_ = true;  // loose files of the folder in DataDirectory count
    std::vector<TFileEntry> entries_;
    int64_t dataStart_ = 0;
};

// Runs read; an error of the class library that passes out of it keeps its
// type and gets the entry's label (EntryLabel) before its message
// ("globals.dat: units.txt: Invalid data."). Nested, the outer file comes
// first.
template <class F>
decltype(auto) ReadingEntry(const TArchive& archive, const AnsiString& entryName, F&& read) {
    try {
        return std::forward<F>(read)();
    } catch (Exception& e) {
        e.Message = archive.EntryLabel(entryName) + ": " + e.Message;
        throw;
    }
}

}  // namespace Data
