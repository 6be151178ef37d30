/*
 * Resolves an archive name to a ".dat" file or a folder, builds one sorted directory from it and
 * hands out streams over single entries. Both ways of construction settle path, mode and overlay
 * first and then call ReadDirectory, which gathers the stored records, appends loose files and
 * sorts the result. Lookups by name rely on that order. The directory is a snapshot taken at
 * construction, whereas Open and EntryLabel look at the disk again on each call when the overlay
 * is on.
 */
#include "engine/Data/Archive.h"

#include <algorithm>
#include <cstring>

#include "engine/Data/Data.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"

namespace Data {
namespace {

[[noreturn]] void RaiseNotFound(const AnsiString& name) {
    throw EStreamError(Format("Archive '%s' not found.", name.c_str()));
}

[[noreturn]] void RaiseEntryNotFound() { throw EFOpenError("File not found in archive."); }

// Each byte is widened to unsigned before shifting, so a top byte of 0x80 or more cannot overflow
// a signed int. FF FF FF FF gives -1, which is why callers test for negative values.
int32_t ReadLE32(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                                (uint32_t(p[3]) << 24));
}

unsigned char UpperByte(char c) {
    unsigned char b = static_cast<unsigned char>(c);
    return b >= 'a' && b <= 'z' ? static_cast<unsigned char>(b - ('a' - 'A')) : b;
}

constexpr uint16_t kReadMode = fmOpenRead | fmShareDenyWrite;

}  // namespace

// Both names must be NUL-terminated, since nothing else bounds the loop. "Units.txt" and
// "UNITS.TXT" give 0; "ab" against "abc" gives -1 because 0 is less than 'C'.
int TArchive::CompareNames(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char ca = UpperByte(*a), cb = UpperByte(*b);
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

TArchive::TArchive(const AnsiString& name, TArchiveMode mode) : name_(name), mode_(mode) {
    if (!IsSafeFileName(name)) RaiseNotFound(name);
    AnsiString datFile = DataDirectory + name + ".dat";
    AnsiString folder = DataDirectory + name;
    // With both present the ".dat" file wins and the folder serves as overlay. With neither,
    // amFile is chosen so that the check below raises the not-found error.
    if (mode_ == amAutomatic) mode_ = FileExists(datFile) ? amFile : DirectoryExists(folder) ? amFolder : amFile;
    if (mode_ == amFile) {
        path_ = datFile;
        if (!FileExists(path_)) RaiseNotFound(name);
    } else if (mode_ == amFolder) {
        path_ = folder + "\\";
        if (!DirectoryExists(path_)) RaiseNotFound(name);
    } else {
        RaiseNotFound(name);
    }
    ReadDirectory();
}

TArchive TArchive::FromDatFile(const AnsiString& datFile) {
    TArchive archive;
    archive.name_ = ChangeFileExt(ExtractFileName(datFile), "");
    archive.path_ = datFile;
    archive.mode_ = amFile;
    // Must be cleared before ReadDirectory, which would otherwise add files from a folder of the
    // same name in DataDirectory.
    archive.overlay_ = false;
    if (!FileExists(datFile)) RaiseNotFound(archive.name_);
    archive.ReadDirectory();
    return archive;
}

void TArchive::ReadDirectory() {
    entries_.clear();
    if (mode_ == amFile) ReadDatDirectory();
    if (overlay_) AddLooseFiles();
    // Find does a binary search with CompareNames, so the sort must use the same order. Being
    // stable, it keeps stored records with equal names in file order, and Find returns the first.
    std::stable_sort(entries_.begin(), entries_.end(), [](const TFileEntry& a, const TFileEntry& b) {
        return CompareNames(a.Name, b.Name) < 0;
    });
}

void TArchive::ReadDatDirectory() {
    TCryptoStream stream(path_, kReadMode);
    const int64_t length = stream.GetSize();
    CheckData(length >= kHeaderSize);
    uint8_t header[kHeaderSize];
    stream.ReadBuffer(header, kHeaderSize);
    CheckData(std::memcmp(header, "DATA", 4) == 0);
    const int32_t count = ReadLE32(header + 4);
    // Dividing the length avoids trusting count before the buffer is sized by it: a file of 100
    // bytes allows (100 - 16) / 40 = 2 entries.
    CheckData(count >= 0 && static_cast<int64_t>(count) <= (length - kHeaderSize) / kEntrySize);

    const int64_t directoryBytes = static_cast<int64_t>(count) * kEntrySize;
    std::vector<uint8_t> raw(static_cast<size_t>(directoryBytes));
    if (directoryBytes > 0) stream.ReadBuffer(raw.data(), directoryBytes);
    dataStart_ = kHeaderSize + directoryBytes;

    entries_.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* p = raw.data() + static_cast<size_t>(i) * kEntrySize;
        TFileEntry& e = entries_[static_cast<size_t>(i)];
        e.Offset = ReadLE32(p);
        e.Size = ReadLE32(p + 4);
        std::memcpy(e.Name, p + 8, sizeof e.Name);
        // CompareNames and the conversion to AnsiString read up to the NUL, so a name filling all
        // 32 bytes would run past the field.
        CheckData(std::memchr(e.Name, 0, sizeof e.Name) != nullptr);
        // Every entry must lie inside the file, so that a truncated archive is
        // refused when it is opened rather than when one entry is read.
        CheckData(e.Offset >= 0 && e.Size >= 0 && dataStart_ + e.Offset <= length &&
                  e.Size <= length - (dataStart_ + e.Offset));
    }
}

void TArchive::AddLooseFiles() {
    for (const TSearchRec& rec : FindFiles(DataDirectory + name_ + "\\*.*")) {
        // Names that do not fit a directory record, or that would not name a
        // file of this folder, are left out: they could never be opened.
        if (rec.Directory || rec.Name.size() > static_cast<size_t>(kMaxNameLength) || !IsSafeFileName(rec.Name))
            continue;
        if (std::memchr(rec.Name.data(), 0, rec.Name.size()) != nullptr) continue;
        // A linear search, because the entries are not sorted until ReadDirectory has everything.
        // A stored record keeps its offset and size even if a loose file shares its name.
        bool present = std::any_of(entries_.begin(), entries_.end(), [&](const TFileEntry& e) {
            return CompareNames(e.Name, rec.Name.c_str()) == 0;
        });
        if (present) continue;
        TFileEntry e{};
        // A negative offset marks a loose entry. Stored records cannot carry one, as
        // ReadDatDirectory rejects it.
        e.Offset = -1;
        e.Size = -1;
        std::memcpy(e.Name, rec.Name.data(), rec.Name.size());
        entries_.push_back(e);
    }
}

const TArchive::TFileEntry* TArchive::Find(const AnsiString& entryName) const {
    char key[kMaxNameLength + 1] = {};
    std::memcpy(key, entryName.data(), std::min(entryName.size(), static_cast<size_t>(kMaxNameLength)));
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key, [](const TFileEntry& e, const char* k) {
        return CompareNames(e.Name, k) < 0;
    });
    // The lower bound may be the next greater name, so equality is checked. The pointer refers
    // into entries_ and lasts only while that vector is unchanged.
    if (it == entries_.end() || CompareNames(it->Name, key) != 0) return nullptr;
    return &*it;
}

std::unique_ptr<TCryptoStream> TArchive::Open(const AnsiString& entryName) const {
    // Checked before the name is joined to any path. An embedded NUL would cut the path short at
    // the file system.
    if (!IsSafeFileName(entryName) || std::memchr(entryName.data(), 0, entryName.size()) != nullptr)
        RaiseEntryNotFound();
    if (mode_ == amFolder) return std::make_unique<TCryptoStream>(path_ + entryName, kReadMode);

    AnsiString loose = DataDirectory + name_ + "\\" + entryName;
    if (overlay_ && FileExists(loose)) return std::make_unique<TCryptoStream>(loose, kReadMode);

    const TFileEntry* entry = Find(entryName);
    // A negative offset here means that the loose file was listed at construction but is no longer
    // there.
    if (entry == nullptr || entry->Offset < 0) RaiseEntryNotFound();
    return std::make_unique<TCryptoStream>(path_, static_cast<int64_t>(entry->Size),
                                           dataStart_ + static_cast<int64_t>(entry->Offset));
}

std::unique_ptr<TCryptoStream> TArchive::OpenEntry(int32_t index) const {
    const TFileEntry& entry = GetEntry(index);
    // Loose entries have no range in the ".dat" file, so they go by name; stored ones are read
    // from their own record without looking for a loose file.
    if (entry.Offset < 0) return Open(entry.Name);
    return std::make_unique<TCryptoStream>(path_, static_cast<int64_t>(entry.Size),
                                           dataStart_ + static_cast<int64_t>(entry.Offset));
}

AnsiString TArchive::EntryLabel(const AnsiString& entryName) const {
    // The name comes from data: control bytes are not passed on to a console.
    AnsiString shown = entryName;
    // Only the displayed copy is altered; the file check below needs the original name.
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    const AnsiString loose = name_ + "/" + shown;
    if (mode_ == amFolder) return loose;
    // Mirrors the choice made in Open, so that the label names the file it would read; the two
    // must change together.
    if (overlay_ && IsSafeFileName(entryName) && std::memchr(entryName.data(), 0, entryName.size()) == nullptr &&
        FileExists(DataDirectory + name_ + "\\" + entryName))
        return loose;
    return ExtractFileName(path_) + ": " + shown;
}

const TArchive::TFileEntry& TArchive::GetEntry(int32_t index) const {
    if (index < 0 || index >= GetCount()) throw Exception(Format("List index out of bounds (%d)", index));
    return entries_[static_cast<size_t>(index)];
}

AnsiString TArchive::GetFileName(int32_t index) const { return GetEntry(index).Name; }

}  // namespace Data
