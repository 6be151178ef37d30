/*
 * Cuts a scenario's text into sections and their lines in a single pass, and stops with an error
 * at the first line it cannot accept. Each line is judged by its first character that is not a
 * blank: a heading opens a section, a text line is kept whole, and the rest is split into words
 * and added to the latest section. Headings go through the same word splitter, so a comment may
 * follow them.
 */
#include "tools/kit/ScenarioSource.h"

#include "platform/Strings.h"

namespace kit {

namespace {

// The words of a line (comments dropped); false for an unclosed quote.
bool SplitWords(const std::string& text, TSourceLine& line) {
    std::string word;
    // quoted is set only when the quote opens the word: name="a b" stays an unquoted word and so
    // can be an option, while "name=a b" cannot. An opening quote also starts a word, so "" counts
    // as an empty one.
    bool inWord = false, quoted = false, inQuotes = false;
    auto finish = [&] {
        if (inWord) {
            line.Words.push_back(word);
            line.Quoted.push_back(quoted);
        }
        word.clear();
        inWord = quoted = false;
    };
    for (char c : text) {
        if (inQuotes) {
            if (c == '"') inQuotes = false;
            else word += c;
            continue;
        }
        if (c == '"') {
            if (!inWord) quoted = true;
            inWord = inQuotes = true;
        } else if (c == ';' || c == '#') {
            break;
        } else if (c == ' ' || c == '\t') {
            finish();
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inQuotes) return false;
    finish();
    return true;
}

}  // namespace

TScenarioSource ParseScenarioSource(const std::string& file, const std::string& text) {
    TScenarioSource source;
    source.File = file;
    size_t start = 0;
    int32_t number = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string raw = text.substr(start, end - start);
        start = end + 1;
        // Empty and comment lines count too, so that errors give the line an editor shows.
        ++number;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        if (raw.find('\0') != std::string::npos) throw ESourceError(file, number, "a NUL byte in the line");
        const size_t first = raw.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        if (raw[first] == '[') {
            TSourceLine heading;
            // At least three characters means the name between the brackets is never empty; a
            // blank inside the brackets makes two words and is refused.
            if (!SplitWords(raw.substr(first), heading) || heading.Words.size() != 1 ||
                heading.Words[0].size() < 3 || heading.Words[0].back() != ']')
                throw ESourceError(file, number, "a section heading is one word: [name]");
            source.Sections.push_back({LowerCase(heading.Words[0].substr(1, heading.Words[0].size() - 2)), number, {}});
            continue;
        }
        TSourceLine line;
        line.Number = number;
        if (raw[first] == '|') {
            line.IsText = true;
            line.Text = raw.substr(first + 1);
            // Only one blank goes, so further indentation belongs to the text.
            if (!line.Text.empty() && line.Text[0] == ' ') line.Text.erase(0, 1);
        } else {
            if (!SplitWords(raw, line)) throw ESourceError(file, number, "a quote is not closed");
            // This is a line that holds only a comment.
            if (line.Words.empty()) continue;
        }
        if (source.Sections.empty()) throw ESourceError(file, number, "a line before the first [section]");
        source.Sections.back().Lines.push_back(std::move(line));
    }
    return source;
}

}  // namespace kit
