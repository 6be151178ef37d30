// Coloured text: runs of text, each in its own font and colour, laid out into
// positioned words; lines that end in a soft break ("\r") are justified to
// the width. Main thread only.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/Gfx/Font.h"
#include "platform/Strings.h"

namespace Gfx {

// How a run or a laid-out word ends.
enum TColorTextBreak : int32_t {
    cbNone = 0,   // the next node continues on the same line (end of a run)
    cbHard = 1,   // "\n" followed the word
    cbSoft = 2,   // "\r" followed the word; the line is justified
    cbBlank = 4,  // a blank followed the word
};

// One run or, after layout, one word.
struct TColorTextNode {
    TFont* Font = nullptr;  // not owned
    uint32_t Color = 0;     // 5-6-5
    int32_t X = 0;          // offset from the text's origin
    int32_t Y = 0;
    AnsiString Text;
    int32_t Break = cbNone;
};

class TColorText {
public:
    TColorText() = default;
    ~TColorText() { Clear(); }
    TColorText(const TColorText&) = delete;
    TColorText& operator=(const TColorText&) = delete;

    // Appends a new node with these values.
    void AddRun(TFont* font, uint32_t colour, int32_t x, int32_t y, std::string_view text, int32_t breakKind);
    // Moves every node of the other text, in order, to the end of this one;
    // the other ends empty. Appending a text to itself does nothing.
    void Append(TColorText& other);
    // Deletes every node, then frees the storage.
    void Clear();
    // Frees the storage without deleting the nodes: for a caller that has
    // taken the node pointers over (TakeNodes is the safe form of that).
    void ReleaseStorage();
    // Hands every node to the caller, who then owns them; the text ends empty.
    std::vector<TColorTextNode*> TakeNodes();

    // Splits the runs into words at blanks and breaks and places them from the
    // origin; lines ending in a soft break are justified to the width.
    void Layout(int width);
    // Each node with TFont::DrawText at (x + node x, y + node y).
    void Draw(IDirectDrawSurface7* surface, int x, int y, const RECT* clip = nullptr) const;
    // The lowest node bottom: max of node y + TextHeight(node text); 0 when empty.
    int Height() const;

    int Count() const { return int(nodes_.size()); }
    TColorTextNode* operator[](int index) const { return nodes_.at(size_t(index)); }
    // The array operations the layout works with.
    void Add(TColorTextNode* node) { nodes_.push_back(node); }
    void Insert(int index, TColorTextNode* node);
    // Removes the pointer at index (the node is not deleted).
    void Delete(int index);

private:
    std::vector<TColorTextNode*> nodes_;
};

}  // namespace Gfx
