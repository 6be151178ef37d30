// A list of strings in the manner of our class library: lines of a text with
// CR LF line ends, case-insensitive search and sorting.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Streams.h"
#include "platform/Strings.h"

class TStringList {
public:
    TStringList() = default;

    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    // Index is not checked; callers pass 0..Count()-1.
    const AnsiString& operator[](int32_t index) const { return items_[static_cast<size_t>(index)]; }
    AnsiString& operator[](int32_t index) { return items_[static_cast<size_t>(index)]; }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

    int32_t Add(const AnsiString& s);  // the new index
    void Insert(int32_t index, const AnsiString& s);
    void Delete(int32_t index);
    void Clear() { items_.clear(); }

    // The first string equal to s ignoring case, or -1.
    int32_t IndexOf(std::string_view s) const;
    // Ascending, ignoring case; strings that differ only in case keep their order.
    void Sort();

    // Every string followed by CR LF.
    AnsiString Text() const;
    // Splits at CR LF, LF or a lone CR; a last line without a line end counts.
    void SetText(std::string_view text);

    void LoadFromStream(TStream& stream);  // from the position to the end
    void SaveToStream(TStream& stream) const;
    void LoadFromFile(const AnsiString& fileName);  // EFOpenError when missing
    void SaveToFile(const AnsiString& fileName) const;

private:
    std::vector<AnsiString> items_;
};
