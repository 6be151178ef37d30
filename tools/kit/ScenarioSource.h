// The text source of a scenario (what `datakit scenario` reads): sections
// headed "[name]", each a list of lines. A line holds words separated by
// blanks; "double quotes" keep blanks in one word; ";" or "#" outside quotes
// starts a comment that runs to the end of the line; a word "key=value" is an
// option (a quoted word never is). A line whose first character other than
// blanks is "|" is a text line: what follows the "|" (and one blank after
// it) is kept as it stands, for conversation pages, objective texts, check
// scripts and the book. Empty lines and comment lines are dropped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Exceptions.h"

namespace kit {

struct TSourceLine {
    int32_t Number = 0;  // 1-based line in the file
    std::vector<std::string> Words;
    std::vector<bool> Quoted;  // per word: it was written in quotes
    bool IsText = false;
    std::string Text;  // of a text line
};

struct TSourceSection {
    std::string Name;  // lower case, without the brackets
    int32_t Number = 0;  // the line of its "[name]"
    std::vector<TSourceLine> Lines;
};

struct TScenarioSource {
    std::string File;  // the name errors give
    std::vector<TSourceSection> Sections;
};

// An error of a source: "FILE:LINE: message".
class ESourceError : public Exception {
public:
    ESourceError(const std::string& file, int32_t line, const std::string& message)
        : Exception(file + ":" + std::to_string(line) + ": " + message) {}
};

// Splits the text into sections and lines. Raises ESourceError for a line
// before the first section, an unclosed quote, a malformed section heading or
// a NUL byte.
TScenarioSource ParseScenarioSource(const std::string& file, const std::string& text);

}  // namespace kit
