// The shortcut table against key codes, the captions of button hints, and
// the key handlers' test that ignores Shift, Ctrl and Alt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/game/HotKeys.h"

namespace {

using namespace Main;

struct HotKeys : testing::Test {
    HotKeys() { InitHotKeys(keys); }
    // The records a key code matches, by position.
    std::vector<int> Matching(int32_t code) const {
        std::vector<int> found;
        for (int i = 0; i < kHotKeyCount; ++i) {
            int32_t key = code;
            if (keys[i].Match(key)) found.push_back(i);
        }
        return found;
    }
    THotKey keys[kHotKeyCount];
};

TEST_F(HotKeys, CodesReachTheirRecords) {
    struct Case {
        int32_t code;
        std::vector<int> records;
    };
    const Case cases[] = {
        {13, {hkEndTurn, hkAcceptCommands, hkDiaryClose, hkEncyclopaediaClose}},  // Enter
        {103, {hkEndTurn}},                                                        // keypad 7
        {104, {hkNextGroup}},                                                      // keypad 8
        {105, {hkNextGroupWithPoints}},                                            // keypad 9
        {'T', {hkDeployPack}},
        {'Q', {hkUnitSpellBook}},
        {'E', {hkUnitSpellBook + 2}},
        {'1', {hkSelectFighter, hkSpell, hkHero}},
        {'9', {hkHero + 9, hkHero + 10, hkHero + 11}},
        {'0', {hkHero + 12, hkHero + 13}},
        {189, {hkHero + 14}},  // "-"
        {187, {hkHero + 15}},  // "="
        {27, {hkMainMenu, hkFlee, hkSpellBookClose, hkDiaryClose, hkEncyclopaediaClose}},
        {115, {hkSpellBookTab + 3, hkDiaryTab + 3}},  // F4: no fourth encyclopaedia tab
        {8, {hkCancelSlot}},
        {0, {}},  // a consumed key matches nothing, not even the empty hero record
        {'Z', {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Matching(c.code), c.records) << "code " << c.code;
    // The hero record of unit 519 has no key at all.
    EXPECT_EQ(keys[hkHero + 2].Key, 0);
    EXPECT_EQ(keys[hkHero + 2].KeyName[0], 0);
    EXPECT_EQ(kHeroHotKeyUnits[2], 519u);
}

TEST_F(HotKeys, AMatchConsumesTheKeyAndAMissLeavesIt) {
    int32_t key = 13;
    EXPECT_TRUE(keys[hkEndTurn].Match(key));
    EXPECT_EQ(key, 0);
    EXPECT_FALSE(keys[hkAcceptCommands].Match(key));
    key = 'X';
    EXPECT_FALSE(keys[hkEndTurn].Match(key));
    EXPECT_EQ(key, 'X');
}

TEST_F(HotKeys, AHandlerTakesTheFirstMatchInItsOrderAndNothingWithShiftCtrlOrAlt) {
    struct Case {
        int32_t code;
        DXWin::TDXShiftState shift;
        int position;
        int32_t keyAfter;
    };
    const Case cases[] = {
        {'T', 0, 1, 0},
        {'T', DXWin::ssShift, -1, 'T'},
        {'T', DXWin::ssCtrl, -1, 'T'},
        {'T', DXWin::ssAlt, -1, 'T'},
        {99, 0, 1, 0},   // keypad 3
        {13, 0, 0, 0},   // end of turn comes first in this order, though the diary closes on Enter too
        {'X', 0, -1, 'X'},
    };
    for (const Case& c : cases) {
        int32_t key = c.code;
        EXPECT_EQ(MatchHotKeys(key, c.shift, {&keys[hkEndTurn], &keys[hkDeployPack], &keys[hkDiaryClose]}),
                  c.position)
            << c.code << " shift " << int(c.shift);
        EXPECT_EQ(key, c.keyAfter);
    }
}

TEST_F(HotKeys, CaptionsShowOneOrTwoKeyNamesAndNamesAreCutTo19) {
    EXPECT_EQ(keys[hkEndTurn].Caption("End of turn"), "End of turn [Enter/Num7]");
    EXPECT_EQ(keys[hkCancelSlot].Caption("Cancel"), "Cancel [BkSpace]");
    EXPECT_EQ(keys[hkHero + 2].Caption("Hero"), "Hero");
    THotKey record;
    record.Init(0, "", 65, "A");  // no first key: the caption alone, whatever the second
    EXPECT_EQ(record.Caption("Attack"), "Attack");
    EXPECT_EQ(record.SecondKey, 65);
    record.Init('A', "A name of twenty-five ch", 'B', "B name of twenty-five ch");
    EXPECT_EQ(std::string(record.KeyName), "A name of twenty-fi");
    EXPECT_EQ(std::string(record.SecondKeyName), "B name of twenty-fi");
    // Init clears what a record held before; a second key of 0 stores no name.
    record.Init('C', "C", 0, "ignored");
    EXPECT_EQ(record.SecondKey, 0);
    EXPECT_EQ(record.SecondKeyName[0], 0);
    EXPECT_EQ(record.Caption("Go"), "Go [C]");
}

}  // namespace
