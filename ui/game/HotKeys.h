// The keyboard shortcuts of the game screens: one record per shortcut with
// up to two virtual-key codes and the names its button hints show. The game
// object holds all of them, filled once at start-up; a screen's key handler
// tests its records in its own order, and the first match takes the key.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "engine/DXWin/DXWin.h"
#include "platform/Strings.h"

namespace Main {

inline constexpr int32_t kHotKeyNameSize = 20;  // 19 characters and the NUL

struct THotKey {
    int32_t Key = 0;        // virtual-key code; 0 never matches
    int32_t SecondKey = 0;  // 0 none
    char KeyName[kHotKeyNameSize] = {};
    char SecondKeyName[kHotKeyNameSize] = {};

    // Clears the record, then stores the key and its name (cut to 19
    // characters) and, when secondKey is not 0, the second key and its name.
    void Init(int32_t key, const char* keyName, int32_t secondKey = 0, const char* secondKeyName = nullptr);
    // True when key is one of the record's non-zero keys; a match sets key
    // to 0, so no later test of the same handler can match it.
    bool Match(int32_t& key) const;
    // "caption [name]", "caption [name/second name]", or the caption alone
    // when the record has no key.
    AnsiString Caption(const AnsiString& caption) const;
};

// The records by position (the game object holds kHotKeyCount of them).
inline constexpr int kHotKeyCount = 71;
enum THotKeyIndex : int {
    // map screen
    hkEndTurn = 0,
    hkNextGroup = 1,
    hkNextGroupWithPoints = 2,
    hkDeployPack = 3,
    hkDiary = 4,
    hkEncyclopaedia = 5,
    hkMainMenu = 6,
    hkUnitSpellBook = 7,  // 7, 8, 9: the group panel's cards 1 to 3
    // fight window
    hkFlee = 10,
    hkAutoCommands = 11,
    hkAcceptCommands = 12,
    hkSelectFighter = 13,  // 13 to 18: cards 1 to 6
    hkCancelSlot = 19,
    hkFighterSpellBook = 20,
    // spell book
    hkSpellBookTab = 21,  // 21 to 24: druid, battlemage, psionic, other
    hkSpellBookPreviousPage = 25,
    hkSpellBookNextPage = 26,
    hkSpellBookFirstPage = 27,
    hkSpellBookLastPage = 28,
    hkSpellBookClose = 29,
    hkSpell = 30,  // 30 to 37: spells 1 to 8 of the shown pages
    // map screen, single player: the heroes' groups
    hkHero = 38,  // 38 to 53, paired with kHeroHotKeyUnits
    // diary
    hkDiaryTab = 54,  // 54 to 57: objectives, quests, notes, conversations
    hkDiaryPreviousPage = 58,
    hkDiaryNextPage = 59,
    hkDiaryFirstPage = 60,
    hkDiaryLastPage = 61,
    hkDiaryClose = 62,
    // creature encyclopaedia
    hkEncyclopaediaTab = 63,  // 63 to 65: animals and creatures, humans, undead
    hkEncyclopaediaPreviousPage = 66,
    hkEncyclopaediaNextPage = 67,
    hkEncyclopaediaFirstPage = 68,
    hkEncyclopaediaLastPage = 69,
    hkEncyclopaediaClose = 70,
};

// The campaign's hero units whose groups the records from hkHero on select.
inline constexpr int kHeroHotKeyCount = 16;
inline constexpr uint32_t kHeroHotKeyUnits[kHeroHotKeyCount] = {500, 501, 519, 503, 504, 505, 506, 507,
                                                                508, 509, 512, 515, 516, 522, 517, 521};

// Fills the table's 71 records.
void InitHotKeys(THotKey (&keys)[kHotKeyCount]);

// A key handler's test: nothing matches while Shift, Ctrl or Alt is held;
// otherwise the records are tried in the given order and the position of
// the first that matches (and takes the key) is returned; -1 for none.
int MatchHotKeys(int32_t& key, DXWin::TDXShiftState shift, std::initializer_list<const THotKey*> records);

}  // namespace Main
