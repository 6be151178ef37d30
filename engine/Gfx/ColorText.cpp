/*
 * Keeps a list of heap nodes that it owns and turns runs into placed words. Runs come in through
 * AddRun, Append or Add; Layout replaces each by one node per word, and Draw and Height then read
 * the stored positions. Because Layout deletes the run nodes, node pointers fetched before it must
 * not be used afterwards.
 */
#include "engine/Gfx/ColorText.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "engine/Gfx/Geometry.h"

namespace Gfx {
namespace {

// A missing font measures as zero, so its words are still split and kept but take no room.
int64_t WidthIn(const TFont* font, std::string_view text) { return font ? font->TextWidth(text) : 0; }
int64_t LineWidthIn(const TFont* font, std::string_view text) { return font ? font->MaxLineWidth(text) : 0; }
int64_t HeightOf(const TFont* font) { return font ? font->Height() : 0; }

}  // namespace

void TColorText::AddRun(TFont* font, uint32_t colour, int32_t x, int32_t y, std::string_view text,
                        int32_t breakKind) {
    // The unique_ptr owns the node until the array holds it, so an exception from the text copy or
    // push_back leaks nothing.
    auto node = std::make_unique<TColorTextNode>();
    node->Font = font;
    node->Color = colour;
    node->X = x;
    node->Y = y;
    node->Text.assign(text);
    node->Break = breakKind;
    nodes_.push_back(node.get());
    node.release();
}

void TColorText::Append(TColorText& other) {
    // Without this test the storage release below would drop the only pointers to the nodes.
    if (&other == this) return;
    nodes_.insert(nodes_.end(), other.nodes_.begin(), other.nodes_.end());
    other.ReleaseStorage();
}

void TColorText::Clear() {
    // Each pointer leaves the array before its node is deleted.
    while (!nodes_.empty()) {
        TColorTextNode* node = nodes_.back();
        nodes_.pop_back();
        delete node;
    }
    ReleaseStorage();
}

void TColorText::ReleaseStorage() {
    // Swapping with a temporary gives the memory back, which clear() would not do.
    std::vector<TColorTextNode*>().swap(nodes_);
}

std::vector<TColorTextNode*> TColorText::TakeNodes() {
    std::vector<TColorTextNode*> taken;
    taken.swap(nodes_);
    return taken;
}

void TColorText::Insert(int index, TColorTextNode* node) {
    // The index is clamped: with three nodes, -1 inserts at the front and 99 appends. Delete
    // ignores such an index instead.
    const size_t at = std::min(size_t(std::max(index, 0)), nodes_.size());
    nodes_.insert(nodes_.begin() + ptrdiff_t(at), node);
}

void TColorText::Delete(int index) {
    if (index < 0 || size_t(index) >= nodes_.size()) return;
    // Fetch the pointer before this call, since the text no longer deletes the node.
    nodes_.erase(nodes_.begin() + index);
}

void TColorText::Layout(int width) {
    // Phase 1: every run becomes its words, placed from the origin.
    int64_t x = 0, y = 0;
    size_t i = 0;
    while (i < nodes_.size()) {
        // The run leaves the array and its words go in at the same place. Its own X and Y are not
        // used; x and y carry over from the run before, so a new font or colour continues the
        // line.
        std::unique_ptr<TColorTextNode> run(nodes_[i]);
        nodes_.erase(nodes_.begin() + ptrdiff_t(i));
        const TFont* font = run->Font;
        const std::string& t = run->Text;
        size_t at = i;
        AnsiString pending;
        auto makeWord = [&](int32_t kind) {
            auto word = std::make_unique<TColorTextNode>();
            word->Font = run->Font;
            word->Color = run->Color;
            word->X = Clamp32(x);
            word->Y = Clamp32(y);
            word->Text = pending;
            word->Break = kind;
            TColorTextNode* made = word.get();
            nodes_.insert(nodes_.begin() + ptrdiff_t(at), made);
            word.release();
            ++at;
            pending.clear();
            return made;
        };
        size_t k = 0;
        while (k < t.size()) {
            const char c = t[k];
            if (c != ' ' && c != '\n' && c != '\r') {
                pending += c;
                ++k;
                continue;
            }
            if (!pending.empty()) {
                // makeWord empties pending, and the width below still needs the word.
                const AnsiString word = pending;
                TColorTextNode* made = makeWord(cbNone);
                while (k < t.size() && t[k] == ' ') ++k;
                if (k < t.size() && (t[k] == '\n' || t[k] == '\r')) {
                    // For "ab cd" followed by "\n", "ab" ends in cbBlank and moves x by the width
                    // of "ab ", then "cd" ends in cbHard and the next word starts a line lower.
                    // Several blanks count as one, and blanks before a break vanish.
                    made->Break = t[k] == '\n' ? cbHard : cbSoft;
                    y += HeightOf(font);
                    x = 0;
                    ++k;
                } else {
                    made->Break = cbBlank;
                    x += WidthIn(font, word + ' ');
                }
            } else if (c == '\n' || c == '\r') {
                y += HeightOf(font);
                x = 0;
                // The word before may belong to the previous run, as when a run starts with "\n";
                // it then gets the break in place of cbNone. A break at the very start has no word
                // to mark and only moves y.
                if (at > 0) nodes_[at - 1]->Break = c == '\n' ? cbHard : cbSoft;
                ++k;
            } else {
                ++k;  // a blank that starts a run or follows a break
            }
        }
        if (!pending.empty()) {
            const int64_t w = WidthIn(font, pending);
            makeWord(cbNone);
            x += w;
        }
        // Continues behind the new words, so they are not split again.
        i = at;
    }

    // Phase 2: lines that end in a soft break share the free width between
    // their word gaps.
    size_t start = 0;
    while (start < nodes_.size()) {
        size_t end = start;
        while (end + 1 < nodes_.size() && nodes_[end]->Break != cbHard && nodes_[end]->Break != cbSoft) ++end;
        // Lines ending in a hard break, and a last line without one, keep their positions from
        // phase 1.
        if (nodes_[end]->Break == cbSoft) {
            int64_t gaps = 0, used = 0;
            for (size_t j = start; j <= end; ++j) {
                if (nodes_[j]->Break == cbBlank) ++gaps;
                used += WidthIn(nodes_[j]->Font, nodes_[j]->Text);
            }
            int64_t offset = 0, passed = 0;
            for (size_t j = start; j <= end; ++j) {
                // Only a blank counts as a gap, so a word that changes font or colour midway stays
                // in one piece.
                if (j > start && nodes_[j - 1]->Break == cbBlank) ++passed;
                // With width 100 and three words of 20, 40 is free over 2 gaps: the shares are 0,
                // 20 and 40 and the words start at 0, 40 and 80. Multiplying before dividing keeps
                // rounding from adding up. A single word has no gap and starts at 0.
                const int64_t share = gaps ? (int64_t(width) - used) * passed / gaps : 0;
                nodes_[j]->X = Clamp32(offset + share);
                offset += LineWidthIn(nodes_[j]->Font, nodes_[j]->Text);
            }
        }
        start = end + 1;
    }
}

void TColorText::Draw(IDirectDrawSurface7* surface, int x, int y, const RECT* clip) const {
    for (const TColorTextNode* node : nodes_)
        if (node->Font)
            node->Font->DrawText(surface, Clamp32(int64_t(x) + node->X), Clamp32(int64_t(y) + node->Y), node->Text,
                                 node->Color, clip);
}

int TColorText::Height() const {
    if (nodes_.empty()) return 0;
    // Starts from the minimum so that nodes above the origin count correctly. Breaks after the
    // last word add nothing, as no node stands for them.
    int64_t best = std::numeric_limits<int64_t>::min();
    for (const TColorTextNode* node : nodes_) {
        const int64_t bottom = int64_t(node->Y) + (node->Font ? node->Font->TextHeight(node->Text) : 0);
        best = std::max(best, bottom);
    }
    return Clamp32(best);
}

}  // namespace Gfx
