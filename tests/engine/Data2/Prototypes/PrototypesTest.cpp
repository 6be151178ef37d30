/*
 * Checks the loaders of unit, spell and skill prototypes and of font descriptions. Records are
 * built in memory, written as text by the kit's writers, rewound, loaded back and compared, the
 * prototypes byte by byte, which is why they start out zeroed. Further tests load texts typed by
 * hand or files with one token replaced, so that a field's place and its errors can be checked one
 * at a time. Hooks passed to the loaders take the part of the sound bank and the icon list, and
 * record which IDs are asked for and in what order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>

#include "engine/Data/Data.h"
#include "engine/Data2/Prototypes.h"
#include "tools/kit/PrototypeWriter.h"

using GameData::TSkillPrototype;
using GameData::TSpellPrototype;
using GameData::TUnitPrototype;

namespace {

// Clears the padding between members too, which memcmp compares along with the values. Needs a
// type that can be filled byte by byte.
template <class T>
T Zeroed() {
    T t;
    std::memset(static_cast<void*>(&t), 0, sizeof t);
    return t;
}

void FillStats(GameData::TUnitStats& s, int seed) {
    // Gives the values a falling pattern, so that a swapped pair shows up: seed 5 starts at 500,
    // 463 and reaches -18 at k = 14.
    for (int k = 0; k < GameData::TUnitStats::kValueCount; ++k) s.Value(k) = static_cast<int16_t>(seed * 100 - k * 37);
    // Mask numbers count from the top: MaskBit(1) is the highest of the 64 bits and MaskBit(64)
    // the lowest, so MaskBit(64) equals 1.
    s.SkillsAllowed = GameData::MaskBit(1) | GameData::MaskBit(seed);
    s.SkillsKnown = GameData::MaskBit(2);
    s.SpellsAllowed = GameData::MaskBit(64);
    s.SpellsKnown = 0x00F0F0F0F0F0F0F1ull;
}

// A unit that covers the awkward inputs: a picture ID of the opposite sign to the ID, the largest
// 32-bit value, a sound ID of 0 and a description that needs quotes. The name may have at most 79
// characters, as its field has 80 bytes with the NUL.
TUnitPrototype Unit(int32_t id, const char* name, int32_t sound) {
    TUnitPrototype p = Zeroed<TUnitPrototype>();
    p.ID = id;
    FillStats(p.Stats, id % 60 + 3);
    p.PortraitSpriteID = id + 1;
    p.PictureSpriteID = -id;
    p.PediaPictureID = 0x7FFFFFFF;
    p.IdleMode = 2;
    p.IdleFrameDelay = 15;
    for (int s = 0; s < 10; ++s)
        for (int d = 0; d < 8; ++d) p.SpriteSets[s][d] = 1000 * s + d;
    p.Kind = 4;
    p.Hero = true;
    std::strcpy(p.Name, name);
    p.AttackSoundID = sound;
    p.DeathSound1ID = 0;
    p.DeathSound2ID = sound + 1;
    p.AttackerHitClass = 3;
    p.TargetHitClass = 2;
    std::strcpy(p.Description, "A line;\r\nwith # and \xe9 and blanks");
    return p;
}

// TravelSoundID is 0, so a loaded spell has no travel sound; the icon ID is 500 + id, and effect n
// is 11 times n.
TSpellPrototype Spell(int16_t id, int16_t level) {
    TSpellPrototype p = Zeroed<TSpellPrototype>();
    p.ID = id;
    p.Usage = id > 64 ? 2 : 1;
    std::strcpy(p.Name, "Fire Ball");
    std::strcpy(p.Description, "Burns.");
    p.TargetFlags = 2 | 32;
    p.RequiredLevel = level;
    p.ManaCost = 12;
    p.ActionPointCost = -3;
    p.CastingExperience = 40;
    p.FightKind = 2;
    p.IconSpriteID = 500 + id;
    p.CastSpriteID = 1;
    p.CastSoundID = 5;
    p.CastFrameDelay = 2;
    p.TravelSpriteID = 3;
    p.TravelSoundID = 0;
    p.TravelFrameDelay = 4;
    p.TravelSpeed = 9;
    p.ImpactSpriteID = 6;
    p.ImpactSoundID = 6;
    p.ImpactFrameDelay = 7;
    for (int n = 1; n <= 10; ++n) p.EffectValue(n) = static_cast<int16_t>(n * 11);
    return p;
}

std::string Text(TMemoryStream& s) { return std::string(s.Bytes().begin(), s.Bytes().end()); }

TMemoryStream StreamOf(const std::string& text) { return TMemoryStream(text.data(), text.size()); }

// Makes a distinct pointer for each ID, such as 0x1007 for 7, that may be compared but not
// dereferenced, as no object lies there.
TAudioStream* FakeStream(int32_t id) { return reinterpret_cast<TAudioStream*>(static_cast<uintptr_t>(0x1000 + id)); }

template <class F>
std::string ErrorOf(F&& f) {
    // An empty result means that nothing was raised. Exceptions of types not derived from
    // Exception pass through and fail the test.
    try {
        f();
    } catch (const Exception& e) {
        return e.Message;
    }
    return "";
}

// The unit file of the given records with the k-th token (0-based, counted
// from the first record's ID) of the first record replaced.
std::string UnitFileWith(int tokenIndex, const std::string& token) {
    TMemoryStream out;
    kit::WriteUnitPrototypes(out, {Unit(7, "Plain", 0)});
    std::string text = Text(out);
    // Lines: comment, title, count, record.
    size_t recordStart = 0;
    for (int line = 0; line < 3; ++line) recordStart = text.find("\r\n", recordStart) + 2;
    std::string head = text.substr(0, recordStart);
    std::string record = text.substr(recordStart);
    // Tokens before the quoted description are blank-separated.
    size_t at = 0;
    // Counts tokens by blanks, which still works past the name because the name is the single word
    // Plain; a blank in it would shift the later indexes.
    for (int i = 0; i < tokenIndex; ++i) at = record.find(' ', at) + 1;
    size_t end = record.find(' ', at);
    return head + record.substr(0, at) + token + record.substr(end);
}

}  // namespace

TEST(Prototypes, UnitsRoundTripWithSoundsResolved) {
    std::vector<TUnitPrototype> units = {Unit(1, "Knight of the Realm", 7), Unit(-5, std::string(79, 'x').c_str(), 0),
                                         Unit(1, "Second with ID 1", 2)};
    TMemoryStream file;
    kit::WriteUnitPrototypes(file, units);

    std::vector<int32_t> asked;
    GameData::TPrototypeHooks hooks;
    hooks.ResolveSound = [&](int32_t id) {
        asked.push_back(id);
        return FakeStream(id);
    };
    Data::TDynamicArray<TUnitPrototype> loaded;
    file.SetPosition(0);
    GameData::LoadUnitPrototypes(file, loaded, hooks);
    ASSERT_EQ(loaded.Count(), 3);
    // Per unit the attack sound comes first, then the second death sound: 7 and 8, then 1 (the
    // attack sound being 0), then 2 and 3.
    EXPECT_EQ(asked, (std::vector<int32_t>{7, 8, 1, 2, 3}));  // ID 0 is never asked for
    for (size_t i = 0; i < units.size(); ++i) {
        TUnitPrototype expected = units[i];
        expected.AttackSound = expected.AttackSoundID ? FakeStream(expected.AttackSoundID) : nullptr;
        expected.DeathSound2 = FakeStream(expected.DeathSound2ID);
        // Compares whole records, so bytes behind the end of a string and padding must be zero
        // after loading as well. The streams were put into expected above; the first death sound
        // stays null as its ID is 0.
        EXPECT_EQ(std::memcmp(&loaded[static_cast<int32_t>(i)], &expected, sizeof expected), 0) << i;
    }
    EXPECT_STREQ(loaded[0].Description, "A line;\r\nwith # and \xe9 and blanks");
    EXPECT_EQ(GameData::IndexOfUnitPrototype(loaded, 1), 0);  // the first of two
    EXPECT_EQ(GameData::IndexOfUnitPrototype(loaded, -5), 1);
    EXPECT_EQ(GameData::IndexOfUnitPrototype(loaded, 2), -1);

    // Without a hook the IDs stay and the streams are null.
    file.SetPosition(0);
    GameData::LoadUnitPrototypes(file, loaded);
    EXPECT_EQ(loaded[0].AttackSoundID, 7);
    EXPECT_EQ(loaded[0].AttackSound, nullptr);
}

TEST(Prototypes, MasksComeInFileOrderSpellsFirst) {
    // Tokens 49..52 (0-based from the ID) are spells allowed, spells known,
    // skills allowed, skills known; the block keeps skills first.
    struct Case { int token; std::string digits; uint64_t GameData::TUnitStats::* field; uint64_t value; };
    const std::string top = "1" + std::string(63, '0');
    // The digits are base 2 with the last one lowest: 110 is 4 + 2 = 6. The final case has 66
    // digits; the two leading ones drop out and the low 64 leave MaskBit(1).
    const Case cases[] = {
        {49, top, &GameData::TUnitStats::SpellsAllowed, GameData::MaskBit(1)},
        {50, "1", &GameData::TUnitStats::SpellsKnown, GameData::MaskBit(64)},
        {51, "110", &GameData::TUnitStats::SkillsAllowed, 6},
        {52, "11" + top, &GameData::TUnitStats::SkillsKnown, GameData::MaskBit(1)},  // beyond 64 digits: nothing
    };
    for (const Case& c : cases) {
        TMemoryStream file = StreamOf(UnitFileWith(c.token, c.digits));
        Data::TDynamicArray<TUnitPrototype> loaded;
        GameData::LoadUnitPrototypes(file, loaded);
        ASSERT_EQ(loaded.Count(), 1);
        EXPECT_EQ(loaded[0].Stats.*c.field, c.value) << c.token;
    }
}

TEST(Prototypes, BadUnitFilesAreRefused) {
    struct Case { int token; std::string value; std::string error; };
    // Indexes follow the order in which Unit fills the record: the ID, 48 stats, 4 masks, 5
    // picture and idle values, 80 sprite set entries and the kind make 1 + 48 + 4 + 5 + 80 + 1 =
    // 139 tokens before the hero flag.
    const Case cases[] = {
        {0, "12x", "'12x' is not a valid integer value"},
        {1, "65535", ""},                       // kept as its low 16 bits
        {49, "102", "'102' is not a valid binary value."},
        {139, "2", "Invalid data."},           // hero flag
        {139, "-1", "Invalid data."},
        {140, "\"" + std::string(80, 'n') + "\"", "Invalid data."},  // name field of 80 bytes
        {140, "\"" + std::string(79, 'n') + "\"", ""},
    };
    for (const Case& c : cases) {
        Data::TDynamicArray<TUnitPrototype> loaded;
        // Two elements beforehand make it visible whether a failed load has touched the array.
        loaded.SetCount(2);
        TMemoryStream file = StreamOf(UnitFileWith(c.token, c.value));
        EXPECT_EQ(ErrorOf([&] { GameData::LoadUnitPrototypes(file, loaded); }), c.error) << c.token << " " << c.value;
        if (!c.error.empty()) {
            EXPECT_EQ(loaded.Count(), 2) << "a failed load leaves the array alone";
        }
    }
    {
        TMemoryStream file = StreamOf(UnitFileWith(1, "65535"));
        Data::TDynamicArray<TUnitPrototype> loaded;
        GameData::LoadUnitPrototypes(file, loaded);
        // 65535 is 0xFFFF, which as a signed 16-bit value is -1.
        EXPECT_EQ(loaded[0].Stats.LEVEL, -1);
    }

    // Counts: negative, more than the bytes can hold, more than there are.
    TMemoryStream out;
    kit::WriteUnitPrototypes(out, {Unit(1, "A", 0), Unit(2, "B", 0)});
    const std::string good = Text(out);
    const size_t countAt = good.find("\r\n2\r\n") + 2;
    struct Count { const char* count; std::string error; };
    // A count of 3 gets past the check on the count and fails when the third record is not there.
    // Counts of 0 and 1 succeed and leave the remaining records unread.
    const Count counts[] = {{"-1", "Invalid data."}, {"1000000", "Invalid data."}, {"2147483647", "Invalid data."},
                            {"3", "Stream read error"}, {"0", ""}, {"1", ""}};
    for (const Count& c : counts) {
        std::string text = good.substr(0, countAt) + c.count + good.substr(countAt + 1);
        TMemoryStream file = StreamOf(text);
        Data::TDynamicArray<TUnitPrototype> loaded;
        EXPECT_EQ(ErrorOf([&] { GameData::LoadUnitPrototypes(file, loaded); }), c.error) << c.count;
    }
    // A file that ends early, anywhere.
    for (size_t cut = 0; cut < good.size(); cut += 7) {
        TMemoryStream file = StreamOf(good.substr(0, cut));
        Data::TDynamicArray<TUnitPrototype> loaded;
        EXPECT_NE(ErrorOf([&] { GameData::LoadUnitPrototypes(file, loaded); }), "") << cut;
    }
    // An unknown sound: the bank's error ends the loading.
    std::string withSound = UnitFileWith(141, "99");
    TMemoryStream soundFile = StreamOf(withSound);
    GameData::TPrototypeHooks hooks;
    // The return type is spelled out because the body only throws; it would be deduced as void.
    hooks.ResolveSound = [](int32_t id) -> TAudioStream* {
        throw Exception(Format("Audio stream with given ID not found (%d).", id));
    };
    Data::TDynamicArray<TUnitPrototype> loaded;
    EXPECT_EQ(ErrorOf([&] { GameData::LoadUnitPrototypes(soundFile, loaded, hooks); }),
              "Audio stream with given ID not found (99).");
}

TEST(Prototypes, SpellsAndSkills) {
    // Two records share ID 3 with different levels, 1 and 9, so the lookups below show which one
    // counts.
    std::vector<TSpellPrototype> spells = {Spell(3, 1), Spell(70, 4), Spell(3, 9)};
    TMemoryStream file;
    kit::WriteSpellPrototypes(file, spells);
    std::vector<int32_t> icons;
    GameData::TPrototypeHooks hooks;
    hooks.PreloadSpellIcon = [&](int32_t id) { icons.push_back(id); };
    hooks.ResolveSound = FakeStream;
    Data::TDynamicArray<TSpellPrototype> loaded;
    file.SetPosition(0);
    GameData::LoadSpellPrototypes(file, loaded, hooks);
    ASSERT_EQ(loaded.Count(), 3);
    // The icon hook is called once per record, in file order, without leaving out repeated IDs.
    EXPECT_EQ(icons, (std::vector<int32_t>{503, 570, 503}));
    for (int i = 0; i < 3; ++i) {
        TSpellPrototype expected = spells[static_cast<size_t>(i)];
        expected.CastSound = FakeStream(5);
        expected.ImpactSound = FakeStream(6);
        EXPECT_EQ(std::memcmp(&loaded[i], &expected, sizeof expected), 0) << i;
    }
    EXPECT_EQ(loaded[1].E10, 110);
    EXPECT_EQ(GameData::IndexOfSpellPrototype(loaded, 3), 0);
    EXPECT_EQ(GameData::IndexOfSpellPrototype(loaded, 4), -1);

    // Learning spells reads the required levels of the first records.
    GameData::TUnitStats stats = Zeroed<GameData::TUnitStats>();
    // At level 2 spell 3 is learned because its first record asks for level 1; the later record's
    // 9 does not count. Spell 4 is allowed but has no record, so it stays unknown.
    stats.LEVEL = 2;
    GameData::MaskSet(stats.SpellsAllowed, 3);
    GameData::MaskSet(stats.SpellsAllowed, 4);
    stats.LearnSpellsForLevel(GameData::SpellLevelLookup(loaded));
    EXPECT_EQ(stats.SpellsKnown, GameData::MaskBit(3));

    TSkillPrototype skill = Zeroed<TSkillPrototype>();
    skill.ID = 64;
    std::strcpy(skill.Name, "Herbalism");
    std::strcpy(skill.Description, "Knows the plants.");
    skill.RequiredLevel = 3;
    skill.ActionPointCost = 2;
    skill.Unused = -9;
    FillStats(skill.Learned, 5);
    skill.Duration = 4;
    FillStats(skill.Timed, 9);
    // Makes one mask zero, to see that it comes through the file as well; the two blocks have
    // different seeds so that exchanging them is noticed.
    skill.Timed.SpellsAllowed = 0;
    TMemoryStream skillFile;
    kit::WriteSkillPrototypes(skillFile, {skill, skill});
    Data::TDynamicArray<TSkillPrototype> skills;
    skillFile.SetPosition(0);
    GameData::LoadSkillPrototypes(skillFile, skills);
    ASSERT_EQ(skills.Count(), 2);
    // Checking the second of two equal records also shows that the first was read to its exact
    // end.
    EXPECT_EQ(std::memcmp(&skills[1], &skill, sizeof skill), 0);
    EXPECT_EQ(GameData::IndexOfSkillPrototype(skills, 64), 0);

    // Empty files give empty arrays.
    for (int kind = 0; kind < 2; ++kind) {
        TMemoryStream empty;
        if (kind == 0) kit::WriteSpellPrototypes(empty, {});
        else kit::WriteSkillPrototypes(empty, {});
        empty.SetPosition(0);
        if (kind == 0) {
            // The array still holds three spells from above, so a count of 0 shows that loading
            // replaces the contents.
            GameData::LoadSpellPrototypes(empty, loaded);
            EXPECT_EQ(loaded.Count(), 0);
            EXPECT_EQ(GameData::IndexOfSpellPrototype(loaded, 3), -1);
        } else {
            GameData::LoadSkillPrototypes(empty, skills);
            EXPECT_EQ(skills.Count(), 0);
        }
    }
}

// Hand-written files with every field at its position, so that a mistake the
// writer and the reader share cannot hide: each value is told apart from its
// neighbours, and 16-bit fields keep only their low 16 bits.
TEST(Prototypes, SpellAndSkillFieldsSitAtTheirPositions) {
    const std::string spellFile =
        "; spells\r\n\"Spells\"\r\n1\r\n"
        //   ID    usage name        description     flags level mana  AP  exp kind icon
        "65606 2 \"Ice Lance\" \"Cold; sharp.\" 34 5 65524 3 40 2 570 "
        // cast sprite, sound, delay; travel sprite, sound, delay, speed; impact sprite, sound, delay
        "801 21 9 802 22 11 6 803 23 13 "
        "-1 -2 -3 -4 -5 -6 -7 -8 -9 -10\r\n";
    TMemoryStream spells = StreamOf(spellFile);
    std::vector<int32_t> asked, icons;
    GameData::TPrototypeHooks hooks;
    hooks.ResolveSound = [&](int32_t id) {
        asked.push_back(id);
        return FakeStream(id);
    };
    hooks.PreloadSpellIcon = [&](int32_t id) { icons.push_back(id); };
    Data::TDynamicArray<TSpellPrototype> loaded;
    GameData::LoadSpellPrototypes(spells, loaded, hooks);
    ASSERT_EQ(loaded.Count(), 1);
    const TSpellPrototype& p = loaded[0];
    // 65606 - 65536 = 70. In the same way the mana cost 65524 comes out as 65524 - 65536 = -12.
    EXPECT_EQ(p.ID, 70);
    EXPECT_EQ(p.Usage, 2);
    EXPECT_STREQ(p.Name, "Ice Lance");
    EXPECT_STREQ(p.Description, "Cold; sharp.");
    EXPECT_EQ(p.TargetFlags, 34);
    EXPECT_EQ(p.RequiredLevel, 5);
    EXPECT_EQ(p.ManaCost, -12);
    EXPECT_EQ(p.ActionPointCost, 3);
    EXPECT_EQ(p.CastingExperience, 40);
    EXPECT_EQ(p.FightKind, 2);
    EXPECT_EQ(p.IconSpriteID, 570);
    EXPECT_EQ(p.CastSpriteID, 801);
    EXPECT_EQ(p.CastSoundID, 21);
    EXPECT_EQ(p.CastSound, FakeStream(21));
    EXPECT_EQ(p.CastFrameDelay, 9);
    EXPECT_EQ(p.TravelSpriteID, 802);
    EXPECT_EQ(p.TravelSoundID, 22);
    EXPECT_EQ(p.TravelSound, FakeStream(22));
    EXPECT_EQ(p.TravelFrameDelay, 11);
    EXPECT_EQ(p.TravelSpeed, 6);
    EXPECT_EQ(p.ImpactSpriteID, 803);
    EXPECT_EQ(p.ImpactSoundID, 23);
    EXPECT_EQ(p.ImpactSound, FakeStream(23));
    EXPECT_EQ(p.ImpactFrameDelay, 13);
    // EffectValue hands out a writable reference, so it is called on a copy and not on the const
    // record.
    TSpellPrototype copy = p;
    for (int n = 1; n <= 10; ++n) EXPECT_EQ(copy.EffectValue(n), -n) << "E" << n;
    EXPECT_EQ(icons, std::vector<int32_t>{570});
    EXPECT_EQ(asked, (std::vector<int32_t>{21, 22, 23}));

    // Skills: ID, name, description, level, cost, the unread value, the learned
    // block (48 values, then spells allowed, spells known, skills allowed,
    // skills known), the duration, the timed block.
    std::string skillFile = "; skills\r\n\"Skills\"\r\n1\r\n65548 \"Herbalism\" \"Knows the plants.\" 3 65538 -9";
    // Learned values run from 101 to 148 and the timed ones from -201 to -248, so a value read
    // from the wrong place or block does not match.
    for (int k = 0; k < 48; ++k) skillFile += " " + std::to_string(101 + k);
    // Four masks in base 2, worth 1, 2, 4 and 8, and then the duration 4. The timed block's masks
    // go on with 16 to 128.
    skillFile += " 1 10 100 1000 4";
    for (int k = 0; k < 48; ++k) skillFile += " " + std::to_string(-201 - k);
    skillFile += " 10000 100000 1000000 10000000\r\n";
    TMemoryStream skillStream = StreamOf(skillFile);
    Data::TDynamicArray<TSkillPrototype> skills;
    GameData::LoadSkillPrototypes(skillStream, skills);
    ASSERT_EQ(skills.Count(), 1);
    TSkillPrototype k = skills[0];
    // 65548 - 65536 = 12, and the cost 65538 becomes 2.
    EXPECT_EQ(k.ID, 12);
    EXPECT_STREQ(k.Name, "Herbalism");
    EXPECT_STREQ(k.Description, "Knows the plants.");
    EXPECT_EQ(k.RequiredLevel, 3);
    EXPECT_EQ(k.ActionPointCost, 2);
    EXPECT_EQ(k.Unused, -9);
    EXPECT_EQ(k.Duration, 4);
    for (int v = 0; v < 48; ++v) {
        EXPECT_EQ(k.Learned.Value(v), 101 + v) << "learned " << v;
        EXPECT_EQ(k.Timed.Value(v), -201 - v) << "timed " << v;
    }
    // Listed in file order, spells before skills, so that mask m must have just bit m set.
    const uint64_t masks[8] = {k.Learned.SpellsAllowed, k.Learned.SpellsKnown, k.Learned.SkillsAllowed,
                               k.Learned.SkillsKnown,   k.Timed.SpellsAllowed,   k.Timed.SpellsKnown,
                               k.Timed.SkillsAllowed,   k.Timed.SkillsKnown};
    for (int m = 0; m < 8; ++m) EXPECT_EQ(masks[m], uint64_t{1} << m) << "mask " << m;
}

TEST(Prototypes, FontDescriptions) {
    std::vector<Data2::TFontDescription> fonts(2);
    std::memset(fonts.data(), 0, sizeof(Data2::TFontDescription) * 2);
    fonts[0].ID = 1;
    std::strcpy(fonts[0].FileName, "Small.fnt");
    fonts[1].ID = 42;
    // The longest name that is accepted; one of 128 characters is refused below.
    std::strcpy(fonts[1].FileName, std::string(127, 'f').c_str());
    TMemoryStream file;
    kit::WriteFontDescriptions(file, fonts);
    Data::TDynamicArray<Data2::TFontDescription> loaded;
    file.SetPosition(0);
    Data2::LoadFontDescriptions(file, loaded);
    ASSERT_EQ(loaded.Count(), 2);
    EXPECT_EQ(loaded[1].ID, 42);
    EXPECT_EQ(std::strlen(loaded[1].FileName), 127u);
    EXPECT_EQ(loaded[0].ReferenceCount, 0);
    EXPECT_EQ(loaded[0].Font, nullptr);

    const std::string bad[] = {"-1\r\n", "5\r\n1 a\r\n", "1\r\n1 \"" + std::string(128, 'f') + "\"\r\n", "1\r\nx a\r\n"};
    for (const std::string& text : bad) {
        TMemoryStream s = StreamOf(text);
        EXPECT_NE(ErrorOf([&] { Data2::LoadFontDescriptions(s, loaded); }), "") << text;
        // The two fonts of the earlier good load must survive each failed one.
        EXPECT_EQ(loaded.Count(), 2);
    }

    // The writer refuses what no token can carry.
    std::strcpy(fonts[0].FileName, "say \"hi\"");
    TMemoryStream out;
    EXPECT_NE(ErrorOf([&] { kit::WriteFontDescriptions(out, fonts); }), "");
}
