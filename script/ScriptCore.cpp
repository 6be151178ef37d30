/*
 * Reads the pieces of a script command and evaluates them against the script's variables.
 * SplitCommand cuts a tag into keyword and parameter list and stores CommandText, which
 * RaiseScriptError quotes, so it has to run before the parameter readers if their errors are to
 * name the right command. The readers move the caller's view past each piece;
 * GetExpressionParameter sends a piece through EvaluateExpression and GetOperandValue down to
 * GetVariable. Separately, FindIfBlock pairs an IF tag with its "<ELSE>" and "<ENDIF>", from a
 * fresh walk or from what an earlier walk left in the cache.
 */
#include "script/ScriptCore.h"

#include <climits>
#include <vector>

#include "world/Scenario.h"
#include "world/Wrap32.h"

namespace GameData {
namespace {

constexpr std::string_view kOperators = "+-*/";

// Control characters such as tabs and line ends count as blanks too. The cast keeps characters
// above 127 from turning negative and passing as blanks where char is signed.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view TrimView(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

[[noreturn]] void RaiseConversionError(std::string_view text) {
    throw EConvertError("'" + AnsiString(text) + "' is not a valid integer value");
}

// One walk over the text after an IF tag: the 0-based index of the "<" of
// the matching "<ENDIF>" (npos when the text runs out first) and of the
// block's own "<ELSE>" (npos when none comes first); lastOpen is the last
// "<" visited. With nested, the blocks met inside are recorded by the "<"
// of their IF tag: a nested tag holding no other "<" would walk exactly
// the same characters.
struct TBlockEnd {
    size_t EndIf = std::string_view::npos;
    size_t Else = std::string_view::npos;
    size_t LastOpen = std::string_view::npos;
};

// Depth starts at 1 because the text begins inside the block whose end is wanted. In
// "a<IF(x)>b<ELSE>c<ENDIF>d<ELSE>e<ENDIF>" the inner block raises depth to 2, so its "<ELSE>" at 9
// and "<ENDIF>" at 16 are passed over; the result is Else 24 and EndIf 31, and nested gets the
// entry 1 -> (16, 9), held as pointers into the text.
TBlockEnd FindBlockEnd(std::string_view text, TScriptCore::TBlockCache* nested) {
    TBlockEnd found;
    struct TOpen {
        const char* If;
        const char* Else;
    };
    std::vector<TOpen> open;  // the nested blocks still open, with nested only
    int64_t depth = 1;
    for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        found.LastOpen = at;
        const char* const p = text.data() + at;
        if (WordAt(text, at, "<ENDIF>")) {
            if (--depth == 0) {
                found.EndIf = at;
                return found;
            }
            // The innermost open block ends here. Without nested the stack stays empty, so this
            // test also keeps the null pointer from being used.
            if (!open.empty()) {
                nested->Blocks[open.back().If] = {p, open.back().Else};
                open.pop_back();
            }
        } else if (WordAt(text, at, "<IF")) {
            ++depth;
            if (nested) open.push_back({p, nullptr});
        } else if (WordAt(text, at, "<ELSE>")) {
            // The first "<ELSE>" of a block counts; a later one at the same depth is ignored.
            if (depth == 1 && found.Else == std::string_view::npos)
                found.Else = at;
            else if (depth > 1 && !open.empty() && open.back().Else == nullptr)
                open.back().Else = p;
        }
    }
    return found;
}

}  // namespace

bool WordAt(std::string_view text, size_t at, std::string_view word) {
    // An at beyond the end would wrap this unsigned subtraction and let the loop read outside the
    // text.
    if (text.size() - at < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k) {
        char c = text[at + k];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != word[k]) return false;
    }
    return true;
}

bool IsNumber(std::string_view text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

AnsiString IntToText(int32_t value) { return std::to_string(value); }

int32_t ScriptTextToInt(std::string_view text) {
    // The class library's conversion knows "$" and "0X"; a lone "X" after
    // the blanks and the sign is read as "$".
    AnsiString s(text);
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    // Works on the copy, so the error below still quotes the caller's text. "x1F" becomes "$1F",
    // which is 31; in "0x1F" the character here is "0", so nothing is replaced.
    if (i < s.size() && (s[i] == 'X' || s[i] == 'x')) s[i] = '$';
    int32_t value = 0;
    if (!TryStrToInt(s, value)) RaiseConversionError(text);
    return value;
}

// The prefixes are tested before the aliases and in upper case: "LOCAL7" is Locals[7], while a
// name like "LOCALS" fails in the index conversion and never reaches the alias lookup. The result
// is a reference to the storage itself, so a caller can assign through it.
int32_t& TScriptCore::GetVariable(std::string_view name) {
    if (name.substr(0, 5) == "LOCAL") {
        const int32_t n = ScriptTextToInt(name.substr(5));
        if (n < 0 || n >= kScriptLocalCount)
            RaiseScriptError("Bad index of local variable!\nThere is 32 local variables with index starting at 0!");
        return Locals[n];
    }
    if (name.substr(0, 6) == "GLOBAL") {
        const int32_t n = ScriptTextToInt(name.substr(6));
        if (n < 0 || n >= kGlobalVariableCount)
            RaiseScriptError(
                "Bad index of global variable!\nThere is 1024 global variables with index starting at 0!");
        // Without a scenario the index has still been checked, but the name goes on to the lookups
        // below and normally ends as unknown.
        if (Scenario) return Scenario->GlobalVariables[n];
    }
    if (Dialect == TScriptDialect::Conversation) {
        const int32_t n = FindLocalAlias(name);
        if (n >= 0 && n < kScriptLocalCount) return Locals[n];
    }
    if (Scenario) {
        const int32_t n = Scenario->FindGlobalVariable(name);
        if (n >= 0 && n < kGlobalVariableCount) return Scenario->GlobalVariables[n];
    }
    throw Exception("Unknown variable:" + AnsiString(name) + "!");
}

int32_t TScriptCore::GetOperandValue(std::string_view text) {
    const std::string_view operand = TrimView(text);
    if (operand.empty()) return 0;
    if (IsNumber(operand)) {
        int64_t value = 0;
        for (char c : operand) {
            value = value * 10 + (c - '0');
            // Testing after each digit keeps value far below the 64-bit limit however long the
            // text is: 2147483647 passes, 2147483648 raises.
            if (value > INT32_MAX) RaiseConversionError(operand);
        }
        return static_cast<int32_t>(value);
    }
    return GetVariable(operand);
}

// "2+3*4" gives 20, since 2+3 is finished before the multiplication. A leading sign works because
// the empty operand before it counts as 0: "-5" is computed as 0-5.
int32_t TScriptCore::EvaluateExpression(std::string_view text) {
    // Splitting at the last operator and evaluating the left part first is
    // a fold from the left over the operands.
    size_t end = text.find_first_of(kOperators);
    int32_t value = GetOperandValue(text.substr(0, end));
    while (end != std::string_view::npos) {
        const char op = text[end];
        const size_t start = end + 1;
        end = text.find_first_of(kOperators, start);
        const int32_t right = GetOperandValue(text.substr(start, end == std::string_view::npos ? end : end - start));
        // The right operand has been resolved by now, so unknown names are still reported, while a
        // division by zero is not, as the operand values mean nothing in this mode.
        if (Validating) continue;
        switch (op) {
            case '+': value = WrapAdd(value, right); break;
            case '-': value = WrapSub(value, right); break;
            case '*': value = WrapMul(value, right); break;
            default:
                if (right == 0) throw Exception("Division by zero");
                // The quotient would be 2147483648, one more than 32 bits can hold.
                if (value == INT32_MIN && right == -1) throw Exception("Integer overflow");
                value = WrapDiv(value, right);
                break;
        }
    }
    return Validating ? 0 : value;
}

// "5,,7" yields "5", then an empty piece, then "7". After the last piece the list is empty, and it
// is equally empty after "5,", so a single trailing comma leaves nothing for CheckNoMoreParameters
// to see.
std::string_view TScriptCore::GetRawParameter(std::string_view& list) {
    const size_t comma = list.find(',');
    const std::string_view piece = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    return piece;
}

AnsiString TScriptCore::GetParameter(std::string_view& list) {
    // Trims the caller's list itself, so blanks alone raise the error in a check. In a
    // conversation they pass as an empty parameter, which evaluates to 0.
    if (Dialect == TScriptDialect::Check) list = TrimView(list);
    if (list.empty()) RaiseScriptError("Parameter expected!");
    return AnsiString(TrimView(GetRawParameter(list)));
}

int32_t TScriptCore::GetExpressionParameter(std::string_view& list) { return EvaluateExpression(GetParameter(list)); }

int32_t TScriptCore::GetOptionalParameter(std::string_view& list, int32_t defaultValue) {
    const std::string_view piece = GetRawParameter(list);
    // The piece is not trimmed before the test: blanks between two commas are not empty and give
    // 0, not the default.
    return piece.empty() ? defaultValue : EvaluateExpression(piece);
}

void TScriptCore::CheckNoMoreParameters(std::string_view list) {
    if (!list.empty()) RaiseScriptError("Parameter(s) " + AnsiString(list) + " NOT expected!");
}

void TScriptCore::RaiseScriptError(std::string_view message) const {
    const bool check = Dialect == TScriptDialect::Check;
    throw Exception(AnsiString(check ? "[TCheck]\n" : "[TConversation]\n") + AnsiString(message) + "\nCommand:" +
                    CommandText + (check ? " CheckID=" : " ConversationID=") + IntToText(ScriptId()));
}

// "<SET(LOCAL1,5)>" gives the command text "SET(LOCAL1,5)", the keyword "SET" and the parameters
// "LOCAL1,5". Neither part is trimmed or changed in case.
void TScriptCore::SplitCommand(std::string_view tag, AnsiString& keyword, AnsiString& parameters) {
    // A lone "<" has no first and last character to drop.
    CommandText = tag.size() >= 2 ? AnsiString(tag.substr(1, tag.size() - 2)) : AnsiString();
    const size_t open = CommandText.find('(');
    const size_t close = CommandText.find(')');
    if (open != AnsiString::npos && close != AnsiString::npos && open < close)
        parameters = CommandText.substr(open + 1, close - open - 1);
    else
        parameters.clear();
    // Without "(" the search gave npos, and the whole command text becomes the keyword.
    keyword = CommandText.substr(0, open);
}

TScriptCore::TIfBlock TScriptCore::FindIfBlock(std::string_view text) const { return FindIfBlock({}, text, nullptr); }

TScriptCore::TIfBlock TScriptCore::FindIfBlock(std::string_view tag, std::string_view text, TBlockCache* cache) const {
    // The cache is keyed by address, so it holds good while the script text stays in place
    // unchanged. A tag with a second "<" inside is walked afresh, because the outer walk also
    // visited that inner "<" and may have counted it.
    if (cache && !tag.empty() && tag.find('<', 1) == std::string_view::npos) {
        const auto known = cache->Blocks.find(tag.data());
        if (known != cache->Blocks.end()) {
            const auto [endIf, elsePart] = known->second;
            // The cached marks are pointers; subtracting the start of text turns them into indices
            // relative to this call's view, which must therefore lie in the same buffer.
            return {size_t(endIf - text.data()), elsePart ? size_t(elsePart - text.data()) : std::string_view::npos};
        }
    }
    const TBlockEnd found = FindBlockEnd(text, cache);
    if (found.EndIf == std::string_view::npos) {
        if (Dialect == TScriptDialect::Check) RaiseScriptError("Could not find <EndIf>!");
        const std::string_view rest =
            found.LastOpen == std::string_view::npos ? text : text.substr(found.LastOpen + 1);
        RaiseScriptError("Could not find <EndIf> in text: " + AnsiString(rest));
    }
    return {found.EndIf, found.Else};
}

int32_t TScriptCore::FindEndIf(std::string_view text) const {
    return static_cast<int32_t>(FindIfBlock(text).EndIf + 1);
}

// Unlike FindEndIf this raises nothing when "<ENDIF>" is missing; it reports an "<ELSE>" found
// before the text ran out.
int32_t TScriptCore::FindElse(std::string_view text) {
    const size_t at = FindBlockEnd(text, nullptr).Else;
    return at == std::string_view::npos ? 0 : static_cast<int32_t>(at + 1);
}

}  // namespace GameData
