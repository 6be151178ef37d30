/*
 * Keeps the whole ini file as a list of lines, so comments, blank lines and order survive a
 * change. The constructor fills the list, or leaves it empty when the file is absent or can't be
 * loaded. Reads parse the lines afresh through FindSection, SectionEnd and FindKey, with names
 * compared by SameText and the first match winning. WriteString, DeleteKey and EraseSection edit
 * the list and then call Save, which rewrites the complete file each time.
 */
#include "platform/IniFile.h"

#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/Streams.h"

namespace {

bool SectionName(const AnsiString& line, AnsiString& name) {
    AnsiString t = Trim(line);
    if (t.size() < 2 || t[0] != '[') return false;
    size_t close = t.find(']');
    if (close == AnsiString::npos) return false;
    name = Trim(std::string_view(t).substr(1, close - 1));
    return true;
}

bool KeyLine(const AnsiString& line, AnsiString& key, AnsiString& value) {
    AnsiString t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '[') return false;
    size_t eq = line.find('=');
    if (eq == AnsiString::npos) return false;
    key = Trim(std::string_view(line).substr(0, eq));
    value = Trim(std::string_view(line).substr(eq + 1));
    // A line such as "=5" is refused, yet key and value have been overwritten by then; use them
    // only after true.
    return !key.empty();
}

// A line break inside a name or value would split the entry in two when the file is next loaded.
AnsiString OneLine(const AnsiString& text) {
    AnsiString s = text;
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

}  // namespace

TIniFile::TIniFile(const AnsiString& fileName) : fileName_(fileName) {
    if (!FileExists(fileName)) return;
    TMemoryStream data;
    try {
        data.LoadFromFile(fileName);
    } catch (const Exception&) {
        return;
    }
    const auto& bytes = data.Bytes();
    AnsiString line;
    for (size_t i = 0; i < bytes.size(); ++i) {
        char c = static_cast<char>(bytes[i]);
        if (c == '\r' || c == '\n') {
            lines_.push_back(line);
            line.clear();
            // Swallows the "\n" of a "\r\n" pair, which would otherwise count as an extra blank
            // line; a lone "\r" or "\n" ends a line too.
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        } else {
            line.push_back(c);
        }
    }
    if (!line.empty()) lines_.push_back(line);
}

int64_t TIniFile::FindSection(const AnsiString& section) const {
    AnsiString name;
    for (size_t i = 0; i < lines_.size(); ++i)
        if (SectionName(lines_[i], name) && SameText(name, section)) return static_cast<int64_t>(i);
    return -1;
}

// Index one past the section's last line: the next header's, or lines_.size() for the last
// section. Callers loop from sectionLine + 1 up to but not including it.
size_t TIniFile::SectionEnd(size_t sectionLine) const {
    AnsiString name;
    size_t i = sectionLine + 1;
    while (i < lines_.size() && !SectionName(lines_[i], name)) ++i;
    return i;
}

int64_t TIniFile::FindKey(const AnsiString& section, const AnsiString& key) const {
    int64_t s = FindSection(section);
    if (s < 0) return -1;
    AnsiString k, v;
    size_t end = SectionEnd(static_cast<size_t>(s));
    for (size_t i = static_cast<size_t>(s) + 1; i < end; ++i)
        if (KeyLine(lines_[i], k, v) && SameText(k, key)) return static_cast<int64_t>(i);
    return -1;
}

AnsiString TIniFile::ReadString(const AnsiString& section, const AnsiString& key, const AnsiString& def) const {
    int64_t i = FindKey(section, key);
    if (i < 0) return def;
    AnsiString k, v;
    KeyLine(lines_[static_cast<size_t>(i)], k, v);
    // One matching pair of quotes is taken off, so "'a b'" reads as a b; the size check keeps a
    // lone quote from counting as both ends.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v;
}

int32_t TIniFile::ReadInteger(const AnsiString& section, const AnsiString& key, int32_t def) const {
    AnsiString v = ReadString(section, key, "");
    if (v.empty()) return def;
    return StrToIntDef(v, def);
}

bool TIniFile::ReadBool(const AnsiString& section, const AnsiString& key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(const AnsiString& section, const AnsiString& key, const AnsiString& value) {
    AnsiString line = Trim(OneLine(key)) + "=" + OneLine(value);
    int64_t i = FindKey(section, key);
    if (i >= 0) {
        // The key keeps the spelling it has in the file.
        AnsiString k, v;
        KeyLine(lines_[static_cast<size_t>(i)], k, v);
        lines_[static_cast<size_t>(i)] = k + "=" + OneLine(value);
    } else {
        int64_t s = FindSection(section);
        if (s < 0) {
            // A blank line sets the new section apart, unless the list is empty or already ends in
            // one.
            if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.push_back("");
            lines_.push_back("[" + Trim(OneLine(section)) + "]");
            lines_.push_back(line);
        } else {
            // After the section's last non-blank line.
            size_t end = SectionEnd(static_cast<size_t>(s));
            while (end > static_cast<size_t>(s) + 1 && Trim(lines_[end - 1]).empty()) --end;
            // With the header at 4, a key at 5, a blank at 6 and the next header at 7, end drops
            // from 7 to 6: the new key lands at 6 and the blank line stays below it.
            lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(end), line);
        }
    }
    Save();
}

void TIniFile::WriteInteger(const AnsiString& section, const AnsiString& key, int32_t value) {
    WriteString(section, key, IntToStr(value));
}

void TIniFile::WriteBool(const AnsiString& section, const AnsiString& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

bool TIniFile::SectionExists(const AnsiString& section) const { return FindSection(section) >= 0; }

bool TIniFile::ValueExists(const AnsiString& section, const AnsiString& key) const {
    return FindKey(section, key) >= 0;
}

std::vector<AnsiString> TIniFile::ReadSection(const AnsiString& section) const {
    std::vector<AnsiString> keys;
    int64_t s = FindSection(section);
    if (s < 0) return keys;
    AnsiString k, v;
    size_t end = SectionEnd(static_cast<size_t>(s));
    for (size_t i = static_cast<size_t>(s) + 1; i < end; ++i)
        if (KeyLine(lines_[i], k, v)) keys.push_back(k);
    return keys;
}

void TIniFile::DeleteKey(const AnsiString& section, const AnsiString& key) {
    int64_t i = FindKey(section, key);
    if (i < 0) return;
    lines_.erase(lines_.begin() + i);
    Save();
}

void TIniFile::EraseSection(const AnsiString& section) {
    int64_t s = FindSection(section);
    if (s < 0) return;
    size_t end = SectionEnd(static_cast<size_t>(s));
    // Goes up to the next header, so the section's comments and blank lines leave with it. A
    // second section of the same name stays.
    lines_.erase(lines_.begin() + s, lines_.begin() + static_cast<std::ptrdiff_t>(end));
    Save();
}

void TIniFile::Save() const {
    AnsiString text;
    for (const AnsiString& line : lines_) {
        text += line;
        text += "\r\n";
    }
    // The text is complete before fmCreate opens the file anew. Lines loaded with other breaks go
    // out with "\r\n".
    TFileStream file(fileName_, fmCreate);
    file.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}
