// Ini files of our class library: "[Section]" lines and "Key=Value" lines,
// sections and keys matched case-insensitively. A missing file reads as empty.
// Every write rewrites the file at once and keeps its other sections, keys,
// comments and blank lines as they were.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Strings.h"

class TIniFile {
public:
    // Reads the file now (a program path; missing or unreadable: empty).
    explicit TIniFile(const AnsiString& fileName);

    const AnsiString& FileName() const { return fileName_; }

    // The value with surrounding blanks and one pair of matching quotes
    // removed; def when the key is absent.
    AnsiString ReadString(const AnsiString& section, const AnsiString& key, const AnsiString& def) const;
    // A decimal or hexadecimal ("$", "0x") number; def when absent or bad.
    int32_t ReadInteger(const AnsiString& section, const AnsiString& key, int32_t def) const;
    // A number, non-zero being true; def when absent or bad.
    bool ReadBool(const AnsiString& section, const AnsiString& key, bool def) const;

    // Sets the value (line breaks in any of the texts become blanks, so a
    // value can never add lines of its own) and rewrites the file; a file
    // that cannot be written raises EFCreateError.
    void WriteString(const AnsiString& section, const AnsiString& key, const AnsiString& value);
    void WriteInteger(const AnsiString& section, const AnsiString& key, int32_t value);
    void WriteBool(const AnsiString& section, const AnsiString& key, bool value);  // "1" or "0"

    bool SectionExists(const AnsiString& section) const;
    bool ValueExists(const AnsiString& section, const AnsiString& key) const;
    // The keys of a section, in file order.
    std::vector<AnsiString> ReadSection(const AnsiString& section) const;
    void DeleteKey(const AnsiString& section, const AnsiString& key);
    void EraseSection(const AnsiString& section);

private:
    // Index of the "[section]" line, or -1.
    int64_t FindSection(const AnsiString& section) const;
    // End of a section's lines (the next section's line or the end).
    size_t SectionEnd(size_t sectionLine) const;
    // Index of the key's line within the section, or -1.
    int64_t FindKey(const AnsiString& section, const AnsiString& key) const;
    void Save() const;

    AnsiString fileName_;
    std::vector<AnsiString> lines_;
};
