// Coloured text: runs split into words, placed, and soft-broken lines justified.
#include <gtest/gtest.h>

#include "engine/Gfx/ColorText.h"
#include "tests/engine/Gfx/Fonts/FontFixture.h"

using Gfx::TColorText;

namespace {

// Lays out runs of coloured text and compares the resulting words with positions worked out by
// hand. A test adds runs with AddRun and calls Layout with a width in pixels; ExpectWords then
// checks the text, place and break of every node. Layout has to run before that comparison,
// because it gives the nodes their places. Both fonts have fixed glyph sizes, so each coordinate
// is a plain sum of glyph and gap widths. The last test mainly follows who owns the nodes when
// texts are joined, emptied or cleared.
struct Word {
    const char* text;
    int x, y, breakKind;
    const Gfx::TFont* font;
};

void ExpectWords(const TColorText& t, const std::vector<Word>& words) {
    // A wrong count ends the helper here, so that t[i] is not read past its last node; the calling
    // test still goes on.
    ASSERT_EQ(t.Count(), int(words.size()));
    for (size_t i = 0; i < words.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "word " << i << " '" << words[i].text << "'");
        const Gfx::TColorTextNode* n = t[int(i)];
        EXPECT_EQ(n->Text, words[i].text);
        EXPECT_EQ(n->X, words[i].x);
        EXPECT_EQ(n->Y, words[i].y);
        EXPECT_EQ(n->Break, words[i].breakKind);
        // A null font in the table means that the font is not checked.
        if (words[i].font) {
            EXPECT_EQ(n->Font, words[i].font);
        }
    }
}

}  // namespace

class ColorTextLayout : public testing::Test {
protected:
    // The nodes of text point to these fonts, and as text is declared last it is destroyed first.
    std::unique_ptr<Gfx::TFont> a = fonttest::MakeFont(10, 8);  // 10-pixel glyphs and blank
    std::unique_ptr<Gfx::TFont> b = fonttest::MakeFont(6, 12);
    TColorText text;
};

TEST_F(ColorTextLayout, SoftBreakJustifiesHardBreakAndLastLineDoNot) {
    // Two 10-pixel words leave 80 of the 100 pixels for the one gap, so b starts at 10 + 80 = 90;
    // on the last line d keeps the plain blank, 10 + 10 = 20.
    text.AddRun(a.get(), 0xFFFF, 123, 456, "a b\rc d", Gfx::cbNone);  // a run's own x and y are ignored
    text.Layout(100);
    ExpectWords(text, {{"a", 0, 0, Gfx::cbBlank, a.get()},
                       {"b", 90, 0, Gfx::cbSoft, a.get()},  // b ends at the width
                       {"c", 0, 8, Gfx::cbBlank, a.get()},
                       {"d", 20, 8, Gfx::cbNone, a.get()}});
    EXPECT_EQ(text[1]->Color, 0xFFFFu);

    TColorText hard;
    hard.AddRun(a.get(), 0, 0, 0, "a  b\nc", Gfx::cbNone);  // many blanks count as one
    hard.Layout(100);
    ExpectWords(hard, {{"a", 0, 0, Gfx::cbBlank, nullptr}, {"b", 20, 0, Gfx::cbHard, nullptr}, {"c", 0, 8, 0, nullptr}});
}

TEST_F(ColorTextLayout, MixedFontRunsShareJustifiedLine) {
    // The blank that closes this run still makes a gap before "three", so both gaps get 15 pixels:
    // 30 + 15 = 45, then 45 + 30 + 15 = 90.
    text.AddRun(a.get(), 1, 0, 0, "one two ", Gfx::cbNone);
    text.AddRun(b.get(), 2, 0, 0, "three\rfour", Gfx::cbNone);
    text.AddRun(a.get(), 3, 0, 0, "five", Gfx::cbNone);
    text.Layout(120);
    // Line 1: 30 + 30 + 30 pixels of words, 30 free pixels over two gaps.
    ExpectWords(text, {{"one", 0, 0, Gfx::cbBlank, a.get()},
                       {"two", 45, 0, Gfx::cbBlank, a.get()},
                       {"three", 90, 0, Gfx::cbSoft, b.get()},
                       {"four", 0, 12, Gfx::cbNone, b.get()},   // down by the height of the word's font
                       {"five", 24, 12, Gfx::cbNone, a.get()}}); // continues right after "four"
    EXPECT_EQ(text.Height(), 24);  // "four" at 12 in the 12-pixel font is lower than "five"
}

TEST_F(ColorTextLayout, RunEdgesBreaksAndBlanks) {
    struct Case {
        const char* name;
        // Runs are joined without a separator: "ab" and "cd" touch at 20, while "ab " puts "cd" at
        // 20 + 10 = 30.
        std::vector<const char*> runs;
        std::vector<Word> words;
    } cases[] = {
        {"word then blank, next run", {"ab ", "cd"}, {{"ab", 0, 0, Gfx::cbBlank, nullptr}, {"cd", 30, 0, 0, nullptr}}},
        {"run glued to the next", {"ab", "cd"}, {{"ab", 0, 0, 0, nullptr}, {"cd", 20, 0, 0, nullptr}}},
        {"empty lines", {"x\n\ny"}, {{"x", 0, 0, Gfx::cbHard, nullptr}, {"y", 0, 16, 0, nullptr}}},
        {"break opening a run marks the word before",
         {"ab cd ", "\ref"},
         {{"ab", 0, 0, Gfx::cbBlank, nullptr}, {"cd", 80, 0, Gfx::cbSoft, nullptr}, {"ef", 0, 8, 0, nullptr}}},
        {"blanks at run and line starts dropped",
         {"  ab\n  cd"},
         {{"ab", 0, 0, Gfx::cbHard, nullptr}, {"cd", 0, 8, 0, nullptr}}},
        {"break before any word", {"\nab"}, {{"ab", 0, 8, 0, nullptr}}},
        {"blank before a break", {"ab \ncd"}, {{"ab", 0, 0, Gfx::cbHard, nullptr}, {"cd", 0, 8, 0, nullptr}}},
        {"only blanks", {"   "}, {}},
        {"accented bytes", {"\xE9t\xE9 \xC0"}, {{"\xE9t\xE9", 0, 0, Gfx::cbBlank, nullptr}, {"\xC0", 40, 0, 0, nullptr}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TColorText t;
        for (const char* run : c.runs) t.AddRun(a.get(), 0, 0, 0, run, Gfx::cbNone);
        t.Layout(100);
        ExpectWords(t, c.words);
    }
}

TEST_F(ColorTextLayout, HeightAppendAndTheTwoClears) {
    EXPECT_EQ(text.Height(), 0);
    text.AddRun(b.get(), 0, 0, 0, "w", Gfx::cbNone);
    text.Layout(100);
    EXPECT_EQ(text.Height(), 12);

    TColorText other;
    other.AddRun(a.get(), 0, 0, 0, "x", Gfx::cbNone);
    other.AddRun(a.get(), 0, 0, 0, "y", Gfx::cbNone);
    // Append moves the nodes themselves: the pointer taken here must turn up in text, and other
    // ends up empty.
    Gfx::TColorTextNode* x = other[0];
    text.Append(other);
    EXPECT_EQ(other.Count(), 0);
    ASSERT_EQ(text.Count(), 3);
    EXPECT_EQ(text[1], x);
    EXPECT_EQ(text[2]->Text, "y");
    text.Append(text);  // nothing
    EXPECT_EQ(text.Count(), 3);

    // Taking the nodes leaves their deletion to the taker; Clear deletes the
    // rest (the sanitizer build checks both for leaks and double deletes).
    std::vector<Gfx::TColorTextNode*> taken = text.TakeNodes();
    EXPECT_EQ(text.Count(), 0);
    ASSERT_EQ(taken.size(), 3u);
    // One node goes back into text, so Clear deletes it, and the other two are deleted here; any
    // other split would leak or delete twice.
    text.Add(taken[0]);
    delete taken[1];
    delete taken[2];
    text.Clear();
    EXPECT_EQ(text.Count(), 0);
    text.Clear();
}
