// The core that both script interpreters share: variables and their names,
// operands and expressions, the reading of a command's parameters, the
// splitting of a tag into keyword and parameter text, the matching of IF
// blocks and the error reports. A check script and a conversation each
// derive from TScriptCore; the two differ only in their dialect (the
// heading of their error reports, whether a parameter of blanks counts,
// the text of a missing "<ENDIF>") and in the local aliases a conversation
// has.
//
// Scripts come from scenario files and are hostile: every name, number and
// index is checked, parameter lists are walked with a cursor, and nested
// blocks are limited (kMaxBlockDepth).
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/Exceptions.h"
#include "platform/Strings.h"

namespace GameData {

class TScenario;

inline constexpr int32_t kScriptLocalCount = 32;
// More blocks nested in one another raise "Blocks nested too deeply!".
inline constexpr int32_t kMaxBlockDepth = 256;

enum class TScriptDialect { Check, Conversation };

// Every character is a digit "0" to "9" (true for the empty text).
bool IsNumber(std::string_view text);
// The characters of text from at on, upper-cased, begin with word
// (upper case); at lies within text.
bool WordAt(std::string_view text, size_t at, std::string_view word);
// Decimal text of the value: "-" before negative numbers, no blanks, no
// leading zeros.
AnsiString IntToText(int32_t value);
// The integer conversion of variable indices: optional leading blanks, then
// an optional sign and decimal digits, or hexadecimal digits after "$", "X"
// or "0X". Anything else raises EConvertError "'%s' is not a valid integer
// value" with the text.
int32_t ScriptTextToInt(std::string_view text);

class TScriptCore {
public:
    explicit TScriptCore(TScriptDialect dialect) : Dialect(dialect) {}
    virtual ~TScriptCore() = default;

    void SetScenario(TScenario* scenario) { Scenario = scenario; }

    // LOCALn (n 0..31), GLOBALn (n 0..1023), a local alias (conversations),
    // a global alias of the scenario; else "Unknown variable:%s!" (bare).
    int32_t& GetVariable(std::string_view name);
    // A conversation's local alias of that name (any case), -1 when none; a
    // check has none.
    virtual int32_t FindLocalAlias(std::string_view name) const { return -1; }

    // Trimmed: empty 0, digits their decimal value, otherwise a variable.
    int32_t GetOperandValue(std::string_view text);
    // "+", "-", "*" and "/" strictly from left to right, no precedence; the
    // arithmetic wraps in 32 bits, "/" truncates toward zero and raises
    // "Division by zero" and "Integer overflow" (bare).
    int32_t EvaluateExpression(std::string_view text);

    // The parameter readers consume the list from its front; each piece runs
    // to the next ",".
    // The next piece, trimmed; "Parameter expected!" when there is none (a
    // check also when only blanks remain).
    AnsiString GetParameter(std::string_view& list);
    int32_t GetExpressionParameter(std::string_view& list);
    // The next piece as it stands, or the empty text.
    std::string_view GetRawParameter(std::string_view& list);
    // The raw piece's value, or the default for an empty piece.
    int32_t GetOptionalParameter(std::string_view& list, int32_t defaultValue);
    // "Parameter(s) %s NOT expected!" with the rest, untrimmed.
    void CheckNoMoreParameters(std::string_view list);

    // The wrapped report: "[TCheck]\n%s\nCommand:%s CheckID=%d" or
    // "[TConversation]\n%s\nCommand:%s ConversationID=%d".
    [[noreturn]] void RaiseScriptError(std::string_view message) const;

    // The tag without its first and last character becomes the command
    // text; the keyword is what stands before the first "(", the parameters
    // what stands between it and the first ")" after it (empty without
    // one).
    void SplitCommand(std::string_view tag, AnsiString& keyword, AnsiString& parameters);

    // On the text after an IF tag (1-based positions): the "<" of the
    // matching "<ENDIF>" (raising the dialect's error when there is none),
    // and that of the "<ELSE>" of the same block, 0 when it has none.
    int32_t FindEndIf(std::string_view text) const;
    static int32_t FindElse(std::string_view text);
    // Both at once, as 0-based indices; a missing "<ENDIF>" raises as
    // FindEndIf does, a missing "<ELSE>" gives npos.
    struct TIfBlock {
        size_t EndIf;
        size_t Else;
    };
    TIfBlock FindIfBlock(std::string_view text) const;
    // The blocks one walk met nested inside the block it looked at: by the
    // "<" of their IF tag, the "<" of their "<ENDIF>" and of their own
    // "<ELSE>" (null for none). A processor keeps one for the text it runs,
    // so that nested blocks are not walked again at every depth.
    struct TBlockCache {
        std::unordered_map<const char*, std::pair<const char*, const char*>> Blocks;
    };
    // As above for the IF tag (a view into the same text as the text after
    // it), taken from the cache when an outer walk met it, and recording
    // the blocks nested inside.
    TIfBlock FindIfBlock(std::string_view tag, std::string_view text, TBlockCache* cache) const;

    TScenario* Scenario = nullptr;
    int32_t Locals[kScriptLocalCount] = {};
    // The text of the last command started, shown in error reports.
    AnsiString CommandText;
    // While set, expressions resolve their operands but compute nothing (a
    // script read for its errors without running it).
    bool Validating = false;
    // Sets Validating for its lifetime; afterwards the command text is what
    // it was before.
    class TValidation {
    public:
        explicit TValidation(TScriptCore& core) : core_(core), command_(core.CommandText) { core.Validating = true; }
        ~TValidation() {
            core_.Validating = false;
            core_.CommandText = std::move(command_);
        }
        TValidation(const TValidation&) = delete;
        TValidation& operator=(const TValidation&) = delete;

    private:
        TScriptCore& core_;
        AnsiString command_;
    };

protected:
    // The object's ID as its error reports show it.
    virtual int32_t ScriptId() const = 0;

private:
    TScriptDialect Dialect;
};

}  // namespace GameData
