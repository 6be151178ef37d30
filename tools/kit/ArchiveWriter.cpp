/*
 * Builds and unpacks ".dat" archives and enciphers or deciphers loose files, with the cipher left
 * to Data::TCryptoStream. Packing a folder turns its files into items that name their source, and
 * WriteArchive checks, sorts and measures them before it creates the output. The directory is
 * written ahead of the data, so the sizes measured first must still hold when the contents are
 * copied. Unpacking checks the whole directory before it creates a file.
 */
#include "tools/kit/ArchiveWriter.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/Data/Archive.h"
#include "engine/Data/Data.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"

namespace kit {
namespace {

constexpr int64_t kMaxArchiveBytes = 0x7FFFFFFF;

// Opens a source file just long enough to measure it; WriteArchive opens it again to copy it, so a
// large folder does not keep all its files open at once.
int64_t ItemSize(const TArchiveItem& item) {
    if (item.SourceFile.empty()) return static_cast<int64_t>(item.Bytes.size());
    TFileStream source(item.SourceFile, fmOpenRead | fmShareDenyWrite);
    return source.GetSize();
}

// An embedded NUL is refused because names are compared through c_str() and stored in a NUL-padded
// field: "a\0b" would pass for "a" in both.
void CheckEntryName(const AnsiString& name) {
    if (!IsSafeFileName(name) || name.find('\0') != AnsiString::npos)
        throw Exception(Format("'%s' is not a plain file name and cannot be an archive entry.", name.c_str()));
    if (name.size() > static_cast<size_t>(Data::TArchive::kMaxNameLength))
        throw Exception(Format("Entry name '%s' is longer than %d characters.", name.c_str(),
                               Data::TArchive::kMaxNameLength));
}

// Copies a stream to another in pieces.
void CopyStream(TStream& from, TStream& to, int64_t count) {
    // Pieces of 1 MiB keep memory use flat whatever the file size: 2.5 MiB goes over as 1, 1 and
    // 0.5 MiB. A count of 0 copies nothing.
    std::vector<uint8_t> buffer(1 << 20);
    while (count > 0) {
        int32_t n = static_cast<int32_t>(std::min<int64_t>(count, static_cast<int64_t>(buffer.size())));
        from.ReadBuffer(buffer.data(), n);
        to.WriteBuffer(buffer.data(), n);
        count -= n;
    }
}

// Must run before the destination is opened: fmCreate empties an existing file, so a source that
// is also the destination would be lost before it was read. Resolved paths are compared, so two
// spellings of one path can match.
void CheckDistinct(const AnsiString& from, const AnsiString& to) {
    if (ResolvePath(from) == ResolvePath(to)) throw Exception("Source and destination are the same file.");
}

}  // namespace

void WriteArchive(const AnsiString& datFile, const std::vector<TArchiveItem>& items) {
    // Sorting pointers leaves the caller's list alone and avoids moving the entries' bytes. They
    // point into items, which outlives them.
    std::vector<const TArchiveItem*> sorted;
    for (const TArchiveItem& item : items) {
        CheckEntryName(item.Name);
        sorted.push_back(&item);
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const TArchiveItem* a, const TArchiveItem* b) {
        return Data::TArchive::CompareNames(a->Name.c_str(), b->Name.c_str()) < 0;
    });
    // Once sorted, names that compare equal are neighbours, so one pass over adjacent pairs finds
    // a duplicate.
    for (size_t i = 1; i < sorted.size(); ++i)
        if (Data::TArchive::CompareNames(sorted[i - 1]->Name.c_str(), sorted[i]->Name.c_str()) == 0)
            throw Exception(Format("Two entries are named '%s'.", sorted[i]->Name.c_str()));

    std::vector<int64_t> sizes;
    // The total starts with the header and directory and is tested after each entry. That bound
    // also keeps the later casts of offsets and sizes to int32_t from overflowing.
    int64_t total = Data::TArchive::kHeaderSize + static_cast<int64_t>(sorted.size()) * Data::TArchive::kEntrySize;
    for (const TArchiveItem* item : sorted) {
        sizes.push_back(ItemSize(*item));
        total += sizes.back();
        if (total > kMaxArchiveBytes) throw Exception("The archive would be larger than 2 GB.");
    }

    // The file is created only now, so a bad name, a duplicate or an oversized list leaves an
    // existing archive untouched.
    Data::TCryptoStream out(datFile, fmCreate);
    out.WriteBuffer("DATA", 4);
    out.WriteI32(static_cast<int32_t>(sorted.size()));
    out.WriteU32(0);
    out.WriteU32(0);
    // Offsets count from the end of the directory, not from the start of the file: entries of 100,
    // 50 and 7 bytes get 0, 100 and 150.
    int64_t offset = 0;
    for (size_t i = 0; i < sorted.size(); ++i) {
        out.WriteI32(static_cast<int32_t>(offset));
        out.WriteI32(static_cast<int32_t>(sizes[i]));
        // The zero fill pads the fixed 32-byte field and ends the name; the length check in
        // CheckEntryName keeps the memcpy inside it.
        char name[32] = {};
        std::memcpy(name, sorted[i]->Name.data(), sorted[i]->Name.size());
        out.WriteBuffer(name, sizeof name);
        offset += sizes[i];
    }
    for (size_t i = 0; i < sorted.size(); ++i) {
        const TArchiveItem& item = *sorted[i];
        if (item.SourceFile.empty()) {
            if (!item.Bytes.empty()) out.WriteBuffer(item.Bytes.data(), static_cast<int64_t>(item.Bytes.size()));
        } else {
            TFileStream source(item.SourceFile, fmOpenRead | fmShareDenyWrite);
            // The directory already holds the size measured earlier. A source of another length
            // would shift the data of the entries after it away from their offsets.
            if (source.GetSize() != sizes[i])
                throw Exception(Format("'%s' changed while it was packed.", item.SourceFile.c_str()));
            CopyStream(source, out, sizes[i]);
        }
    }
}

int32_t PackFolder(const AnsiString& folder, const AnsiString& datFile) {
    if (folder.empty() || !DirectoryExists(folder)) throw Exception(Format("Folder '%s' not found.", folder.c_str()));
    AnsiString base = folder;
    if (!IsPathSeparator(base.back())) base += "\\";
    std::vector<TArchiveItem> items;
    for (const TSearchRec& rec : FindFiles(base + "*.*")) {
        if (rec.Directory) continue;
        CheckEntryName(rec.Name);
        TArchiveItem item;
        item.Name = rec.Name;
        item.SourceFile = base + rec.Name;
        // An archive left in the folder by an earlier run would be listed as one of its own
        // sources; this raises before WriteArchive can overwrite it.
        CheckDistinct(item.SourceFile, datFile);
        items.push_back(std::move(item));
    }
    WriteArchive(datFile, items);
    return static_cast<int32_t>(items.size());
}

AnsiString EntryNameFault(const Data::TArchive& archive) {
    std::vector<AnsiString> names;
    for (int32_t i = 0; i < archive.GetCount(); ++i) {
        names.push_back(archive.GetFileName(i));
        if (!IsSafeFileName(names.back()))
            return Format("Entry name '%s' would leave the folder.", names.back().c_str());
    }
    // The names are sorted in a local copy for the neighbour test, so the archive's own order does
    // not matter here.
    std::sort(names.begin(), names.end(), [](const AnsiString& a, const AnsiString& b) {
        return Data::TArchive::CompareNames(a.c_str(), b.c_str()) < 0;
    });
    for (size_t i = 1; i < names.size(); ++i)
        if (Data::TArchive::CompareNames(names[i - 1].c_str(), names[i].c_str()) == 0)
            return Format("Two entries are named '%s' and '%s' (names are matched whatever the case).",
                          names[i - 1].c_str(), names[i].c_str());
    return "";
}

int32_t UnpackArchive(const AnsiString& datFile, const AnsiString& folder) {
    Data::TArchive archive = Data::TArchive::FromDatFile(datFile);
    // Checked before the folder is created, because the names are appended to the folder path
    // below and equal names would overwrite each other's file.
    if (const AnsiString fault = EntryNameFault(archive); !fault.empty())
        throw Exception(fault + " Nothing unpacked.");
    if (folder.empty() || (!DirectoryExists(folder) && !ForceDirectories(folder)))
        throw Exception(Format("Cannot create folder '%s'.", folder.c_str()));
    AnsiString base = folder;
    if (!IsPathSeparator(base.back())) base += "\\";
    for (int32_t i = 0; i < archive.GetCount(); ++i) {
        std::unique_ptr<Data::TCryptoStream> entry = archive.OpenEntry(i);
        TFileStream out(base + archive.GetFileName(i), fmCreate);
        CopyStream(*entry, out, entry->GetSize());
    }
    return archive.GetCount();
}

void WriteEncipheredFile(const AnsiString& fileName, const std::vector<uint8_t>& bytes) {
    Data::TCryptoStream out(fileName, fmCreate);
    if (!bytes.empty()) out.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void EncipherFile(const AnsiString& plainFile, const AnsiString& encipheredFile) {
    CheckDistinct(plainFile, encipheredFile);
    // The source is opened first, so a missing one raises before the destination is created or
    // emptied.
    TFileStream in(plainFile, fmOpenRead | fmShareDenyWrite);
    Data::TCryptoStream out(encipheredFile, fmCreate);
    CopyStream(in, out, in.GetSize());
}

void DecipherFile(const AnsiString& encipheredFile, const AnsiString& plainFile) {
    CheckDistinct(encipheredFile, plainFile);
    Data::TCryptoStream in(encipheredFile, fmOpenRead | fmShareDenyWrite);
    TFileStream out(plainFile, fmCreate);
    CopyStream(in, out, in.GetSize());
}

}  // namespace kit
