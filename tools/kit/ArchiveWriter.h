// Writers of ".dat" archives and enciphered loose files, and the matching
// unpacking, for the data kit and for test fixtures.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Strings.h"

namespace Data {
class TArchive;
}

namespace kit {

// One archive entry: its bytes, or (when SourceFile is set) a plain file
// copied into the archive.
struct TArchiveItem {
    AnsiString Name;
    std::vector<uint8_t> Bytes;
    AnsiString SourceFile;
};

// Writes a ".dat" archive enciphered with the archive file's own name, the
// directory in the archive's name order. Names must be plain file names of 1
// to 31 characters, unique regardless of case; the archive must stay below
// 2 GB. Raises Exception with the reason otherwise.
void WriteArchive(const AnsiString& datFile, const std::vector<TArchiveItem>& items);
// Every file of the folder (sub-folders are not entered) into a ".dat"
// archive; returns the number of entries.
int32_t PackFolder(const AnsiString& folder, const AnsiString& datFile);
// What makes an archive unfit to unpack or to find entries in: a name that
// is not a plain file name, or two names equal whatever the case; empty
// when there is none.
AnsiString EntryNameFault(const Data::TArchive& archive);
// Every entry of a ".dat" archive into plain files of the folder (created when
// missing); returns the number of entries. A damaged archive, or one with an
// entry name fault, raises before anything is written.
int32_t UnpackArchive(const AnsiString& datFile, const AnsiString& folder);

// A loose data file: the bytes enciphered with the key of the file's own name.
void WriteEncipheredFile(const AnsiString& fileName, const std::vector<uint8_t>& bytes);
// Enciphers a plain file under the destination's name, or deciphers a file
// enciphered under its own name into a plain one.
void EncipherFile(const AnsiString& plainFile, const AnsiString& encipheredFile);
void DecipherFile(const AnsiString& encipheredFile, const AnsiString& plainFile);

}  // namespace kit
