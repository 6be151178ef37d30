/*
 * Keeps an ordered list of strings and turns it into a text of lines and back. Loading reads the
 * rest of a stream into one string and splits it with SetText; saving joins the items with Text
 * and writes the result. A string that itself holds a line break comes back as several.
 */
#include "platform/StringList.h"

#include <algorithm>

int32_t TStringList::Add(const AnsiString& s) {
    items_.push_back(s);
    return Count() - 1;
}

// index may be 0..Count(), the last of these appending; it is not checked.
void TStringList::Insert(int32_t index, const AnsiString& s) {
    items_.insert(items_.begin() + index, s);
}

void TStringList::Delete(int32_t index) { items_.erase(items_.begin() + index); }

int32_t TStringList::IndexOf(std::string_view s) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (SameText(items_[i], s)) return static_cast<int32_t>(i);
    return -1;
}

void TStringList::Sort() {
    std::stable_sort(items_.begin(), items_.end(),
                     [](const AnsiString& a, const AnsiString& b) { return CompareText(a, b) < 0; });
}

AnsiString TStringList::Text() const {
    AnsiString text;
    for (const AnsiString& s : items_) {
        text += s;
        text += "\r\n";
    }
    return text;
}

// text must not view one of the list's own strings, which the clear destroys.
void TStringList::SetText(std::string_view text) {
    items_.clear();
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        items_.emplace_back(text.substr(start, i - start));
        // CR LF counts as one break, so "a", CR LF, CR LF, "b" gives three strings, the middle one
        // empty.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    // Nothing is left after a final line end, so the result of Text() splits without an extra
    // empty string.
    if (start < text.size()) items_.emplace_back(text.substr(start));
}

void TStringList::LoadFromStream(TStream& stream) {
    int64_t size = stream.Remaining();
    AnsiString text(static_cast<size_t>(size), '\0');
    if (size > 0) stream.ReadBuffer(text.data(), size);
    SetText(text);
}

void TStringList::SaveToStream(TStream& stream) const {
    AnsiString text = Text();
    stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

void TStringList::LoadFromFile(const AnsiString& fileName) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

void TStringList::SaveToFile(const AnsiString& fileName) const {
    TFileStream file(fileName, fmCreate);
    SaveToStream(file);
}
