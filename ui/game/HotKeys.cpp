/*
 * Fills the table of keyboard shortcuts and tests keys against it. InitHotKeys sets up the
 * records, Caption turns one into hint text, and MatchHotKeys tries a handler's chosen records in
 * order through Match, which sets the caller's key to 0 once taken. The same key, such as Esc, may
 * stand in several records, because a handler tests just the ones it passes.
 */
#include "ui/game/HotKeys.h"

#include <cstring>

namespace Main {

namespace {

// strncpy adds no NUL when the name fills all 19 characters, so the last byte is set by hand. A
// null name leaves the target as it was, which is empty after Init's clearing.
void CopyName(char (&target)[kHotKeyNameSize], const char* name) {
    if (!name) return;
    std::strncpy(target, name, kHotKeyNameSize - 1);
    target[kHotKeyNameSize - 1] = 0;
}

// Virtual-key codes of the table.
constexpr int32_t kBackspace = 8, kEnter = 13, kEscape = 27, kSpace = 32, kPageUp = 33, kPageDown = 34,
                  kEnd = 35, kHome = 36, kNum1 = 97, kNum2 = 98, kNum3 = 99, kNum5 = 101, kNum7 = 103,
                  kNum8 = 104, kNum9 = 105, kNumStar = 106, kNumPlus = 107, kF1 = 112, kEquals = 187,
                  kMinus = 189;

const char* const kFunctionKeyNames[] = {"F1", "F2", "F3", "F4"};
const char* const kDigitNames[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};

// Virtual-key codes of the digit row and the letters equal their ASCII codes, so Digit(7) is 55
// and 'T' can stand as a key.
int32_t Digit(int d) { return '0' + d; }

}  // namespace

void THotKey::Init(int32_t key, const char* keyName, int32_t secondKey, const char* secondKeyName) {
    *this = THotKey();
    Key = key;
    CopyName(KeyName, keyName);
    if (secondKey != 0) {
        SecondKey = secondKey;
        CopyName(SecondKeyName, secondKeyName);
    }
}

bool THotKey::Match(int32_t& key) const {
    // The test for 0 is needed because an unused SecondKey is 0 too and would match a key already
    // taken.
    if (key == 0 || (key != Key && key != SecondKey)) return false;
    key = 0;
    return true;
}

AnsiString THotKey::Caption(const AnsiString& caption) const {
    if (Key == 0) return caption;
    if (SecondKey != 0) return caption + " [" + KeyName + "/" + SecondKeyName + "]";
    return caption + " [" + KeyName + "]";
}

void InitHotKeys(THotKey (&keys)[kHotKeyCount]) {
    for (THotKey& key : keys) key = THotKey();
    // Map screen.
    keys[hkEndTurn].Init(kEnter, "Enter", kNum7, "Num7");
    // The pad digits are the codes sent with Num Lock on; with it off the pad sends navigation
    // codes, which the map screen's records do not hold.
    keys[hkNextGroup].Init(kNumStar, "Num*", kNum8, "Num8");
    keys[hkNextGroupWithPoints].Init(kNumPlus, "Num+", kNum9, "Num9");
    keys[hkDeployPack].Init('T', "T", kNum3, "Num3");
    keys[hkDiary].Init('D', "D", kNum2, "Num2");
    keys[hkEncyclopaedia].Init('C', "C", kNum1, "Num1");
    keys[hkMainMenu].Init(kEscape, "Esc", kNum5, "Num5");
    keys[hkUnitSpellBook + 0].Init('Q', "Q");
    keys[hkUnitSpellBook + 1].Init('W', "W");
    keys[hkUnitSpellBook + 2].Init('E', "E");
    // Fight window.
    keys[hkFlee].Init(kEscape, "Esc", 'R', "R");
    keys[hkAutoCommands].Init(kSpace, "Space", 'A', "A");
    keys[hkAcceptCommands].Init(kEnter, "Enter", 'F', "F");
    for (int i = 0; i < 6; ++i) keys[hkSelectFighter + i].Init(Digit(1 + i), kDigitNames[1 + i]);
    keys[hkCancelSlot].Init(kBackspace, "BkSpace");
    keys[hkFighterSpellBook].Init('C', "C", 'S', "S");
    // Spell book.
    for (int i = 0; i < 4; ++i) keys[hkSpellBookTab + i].Init(kF1 + i, kFunctionKeyNames[i]);
    keys[hkSpellBookPreviousPage].Init(kPageUp, "PgUp");
    keys[hkSpellBookNextPage].Init(kPageDown, "PgDown");
    keys[hkSpellBookFirstPage].Init(kHome, "Home");
    keys[hkSpellBookLastPage].Init(kEnd, "End");
    keys[hkSpellBookClose].Init(kEscape, "Esc");
    for (int i = 0; i < 8; ++i) keys[hkSpell + i].Init(Digit(1 + i), kDigitNames[1 + i]);
    // The heroes: 1, 2, (none), 3 to 8, 9 three times, 0 twice, "-", "=".
    const int heroDigits[13] = {1, 2, -1, 3, 4, 5, 6, 7, 8, 9, 9, 9, 0};
    // Index 2 is skipped and keeps its cleared record, so it never matches and its caption names
    // no key. Indexes 9 to 11 share the digit 9; the record tried first takes it, since Match
    // clears the key.
    for (int i = 0; i < 13; ++i)
        if (heroDigits[i] >= 0) keys[hkHero + i].Init(Digit(heroDigits[i]), kDigitNames[heroDigits[i]]);
    keys[hkHero + 13].Init(Digit(0), "0");
    keys[hkHero + 14].Init(kMinus, "-");
    keys[hkHero + 15].Init(kEquals, "=");
    // Diary.
    for (int i = 0; i < 4; ++i) keys[hkDiaryTab + i].Init(kF1 + i, kFunctionKeyNames[i]);
    keys[hkDiaryPreviousPage].Init(kPageUp, "PgUp");
    keys[hkDiaryNextPage].Init(kPageDown, "PgDown");
    keys[hkDiaryFirstPage].Init(kHome, "Home");
    keys[hkDiaryLastPage].Init(kEnd, "End");
    keys[hkDiaryClose].Init(kEscape, "Esc", kEnter, "Enter");
    // Creature encyclopaedia.
    for (int i = 0; i < 3; ++i) keys[hkEncyclopaediaTab + i].Init(kF1 + i, kFunctionKeyNames[i]);
    keys[hkEncyclopaediaPreviousPage].Init(kPageUp, "PgUp");
    keys[hkEncyclopaediaNextPage].Init(kPageDown, "PgDown");
    keys[hkEncyclopaediaFirstPage].Init(kHome, "Home");
    keys[hkEncyclopaediaLastPage].Init(kEnd, "End");
    keys[hkEncyclopaediaClose].Init(kEscape, "Esc", kEnter, "Enter");
}

int MatchHotKeys(int32_t& key, DXWin::TDXShiftState shift, std::initializer_list<const THotKey*> records) {
    if (shift & (DXWin::ssShift | DXWin::ssCtrl | DXWin::ssAlt)) return -1;
    int position = 0;
    // Null records still advance the position, so the result is an index into the caller's list:
    // Enter against a null and then the hkEndTurn record gives 1.
    for (const THotKey* record : records) {
        if (record && record->Match(key)) return position;
        ++position;
    }
    return -1;
}

}  // namespace Main
