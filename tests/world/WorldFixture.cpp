/*
 * Builds a small but complete set of game data in code and loads it for each test the way the
 * engine loads files from disk. Helpers fill prototype records with plain numbers, the kit's
 * writers turn those records and some drawn squares into file bytes, and the bytes replace or join
 * the entries of a basic data set. SetUp writes the result to a temporary folder and has the
 * engine open it; TearDown takes it down in the opposite order. The IDs in the prototypes, in the
 * ID table and in the sprite lists have to agree, since they refer to one another.
 */
#include "tests/world/WorldFixture.h"

#include <cstring>

#include "engine/Data/DataPath.h"
#include "engine/Data2/Data2.h"
#include "tools/kit/GfxWriter.h"
#include "tools/kit/PrototypeWriter.h"

namespace worldtest {
namespace {

// The bytes are copied out before returning because the buffer belongs to the local stream and
// goes away with it.
template <class T>
fixture::TBytes Written(void (*write)(TStream&, const std::vector<T>&), const std::vector<T>& records) {
    TMemoryStream stream;
    write(stream, records);
    return fixture::TBytes(stream.Memory(), stream.Memory() + stream.GetSize());
}

// The colour is given as RRGGBB; the alpha byte is forced to FF here, so the squares are fully
// opaque.
std::vector<uint8_t> Square(int32_t id, int size, uint32_t colour) {
    kit::TArgbImage picture(size, size, 0xFF000000u | colour);
    for (int i = 0; i < size; ++i) picture.At(i, i) = 0xFFFFFFFFu;  // a diagonal shows stretching
    kit::TGfxOptions options;
    options.Id = static_cast<uint32_t>(id);
    return kit::EncodeGfx(picture, options);
}

// Clearing the raw memory gives each field the caller leaves alone a known value of 0 in the
// written file.
template <class T>
std::vector<T> Zeroed(size_t n) {
    std::vector<T> records(n);
    std::memset(static_cast<void*>(records.data()), 0, n * sizeof(T));
    return records;
}

// BASE, DELTA, EVERY of attribute a (and its current value = BASE).
void Attribute(GameData::TUnitStats& s, int attribute, int16_t base, int16_t delta, int16_t every) {
    // The four values lie in consecutive slots: current, BASE, DELTA, EVERY. Attribute(s, 6, 10,
    // 2, 1) therefore stores 10, 10, 2, 1 from attribute 6's index on.
    int i = GameData::TUnitStats::AttributeIndex(attribute);
    s.Value(i) = base;
    s.Value(i + 1) = base;
    s.Value(i + 2) = delta;
    s.Value(i + 3) = every;
}

// All units start from the same level 1 numbers; a test unit that must differ, such as the wolf,
// is changed by the caller afterwards.
GameData::TUnitPrototype Unit(int32_t id, const char* name, int16_t kind, bool hero) {
    GameData::TUnitPrototype u;
    std::memset(static_cast<void*>(&u), 0, sizeof u);
    u.ID = id;
    std::strcpy(u.Name, name);
    u.Kind = kind;
    u.Hero = hero;
    GameData::TUnitStats& s = u.Stats;
    s.LEVEL = 1;
    s.MORALE = 50;
    s.HirePrice = 10;
    Attribute(s, 0, 30, 5, 1);   // hit points
    Attribute(s, 1, 6, 0, 0);    // hit-point regeneration
    Attribute(s, 2, 10, 2, 1);   // mana
    Attribute(s, 3, 3, 1, 2);    // mana regeneration
    Attribute(s, 4, 20, 1, 2);   // action points
    Attribute(s, 5, 5, 1, 1);    // morale regeneration: would follow the level
    Attribute(s, 6, 10, 2, 1);   // attack
    Attribute(s, 7, 8, 1, 1);    // counter-attack
    Attribute(s, 8, 5, 1, 1);    // defence
    Attribute(s, 9, 4, 0, 0);    // sight
    s.EXPERIENCEBASE = 100;
    s.EXPERIENCEDELTA = 50;
    u.PortraitSpriteID = kPortrait;
    u.PictureSpriteID = kPicture;
    // The units share one block of 80 sprites, 1000 to 1097. MakeWorldDataSet draws a square for
    // each of these IDs, so both loops must cover the same sets and directions.
    for (int set = 0; set < 10; ++set)
        for (int d = 0; d < 8; ++d) u.SpriteSets[set][d] = SetSprite(set, d);
    return u;
}

GameData::TSpellPrototype Spell(int16_t id, int16_t level, int16_t fightKind) {
    GameData::TSpellPrototype s;
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    s.ID = id;
    // Usage follows from the ID: spells 1, 2 and 30 get 1, spells 65 and 66 get 2.
    s.Usage = id <= 64 ? 1 : 2;
    std::snprintf(s.Name, sizeof s.Name, "Spell %d", id);
    s.RequiredLevel = level;
    s.FightKind = fightKind;
    s.ManaCost = 5;
    s.ActionPointCost = 4;
    s.IconSpriteID = id == 1 ? kSpellIcon : 0;
    return s;
}

}  // namespace

std::map<int, int32_t> WorldGameRules() {
    std::map<int, int32_t> rules;
    // Each of the 42 indices gets an entry first, so a rule not named below is an explicit 0. The
    // count matches the 42 passed to Numbers in MakeWorldDataSet.
    for (int i = 0; i < 42; ++i) rules[i] = 0;
    rules[Data2::NormalMorale] = kNormalMorale;
    rules[Data2::MaxMorale] = 100;
    rules[Data2::MoraleLossFactor] = kMoraleLossFactor;
    rules[Data2::KillMoraleBase] = kKillMoraleBase;
    rules[Data2::KillMoraleFactor] = kKillMoraleFactor;
    rules[Data2::AttackActionPoints] = kAttackActionPoints;
    rules[Data2::CityEntryActionPoints] = 2;
    rules[Data2::BuildingEntryActionPoints] = 3;
    rules[Data2::ExperiencePerDamageDealt] = kExperiencePerDamageDealt;
    rules[Data2::ExperiencePerDamageTaken] = kExperiencePerDamageTaken;
    rules[Data2::ExperiencePerKill] = kExperiencePerKill;
    rules[Data2::CorpseRounds] = kCorpseRounds;
    return rules;
}

fixture::TDataSet MakeWorldDataSet() {
    fixture::TDataSet set = fixture::MakeDataSet();
    auto& globals = set["globals"];
    auto& graphics = set["graphics"];

    std::vector<GameData::TUnitPrototype> units = {Unit(kKnight, "Knight", 1, true), Unit(kSkeleton, "Skeleton", 4, false),
                                                   Unit(kWolf, "Wolf", 2, false)};
    // The units are addressed by position from here on: 0 is the knight, 2 the wolf. Reordering
    // the list above would move the spells and the wolf's numbers to other units.
    GameData::MaskSet(units[0].Stats.SpellsAllowed, 1);
    GameData::MaskSet(units[0].Stats.SpellsAllowed, 2);
    GameData::TUnitStats& wolf = units[2].Stats;
    wolf.LEVEL = 5;
    // Replaces the shared 30, 5, 1 by a flat 50, so the wolf's DELTA and EVERY for hit points are
    // 0 although its level is 5.
    Attribute(wolf, 0, 50, 0, 0);
    globals["units.txt"] = Written(kit::WriteUnitPrototypes, units);

    std::vector<GameData::TSpellPrototype> spells = {Spell(1, 1, 0), Spell(2, 3, 0), Spell(30, 1, 0), Spell(65, 1, 1),
                                                     Spell(66, 5, 2)};
    globals["spells.txt"] = Written(kit::WriteSpellPrototypes, spells);

    auto skills = Zeroed<GameData::TSkillPrototype>(2);
    skills[0].ID = 5;
    std::strcpy(skills[0].Name, "Tracking");
    skills[0].Learned.SIGHT = 1;
    skills[0].Learned.SIGHTBASE = 1;
    GameData::MaskSet(skills[0].Learned.SkillsKnown, 5);
    skills[0].Duration = 3;
    skills[0].Timed.ATTACK = 7;
    skills[1].ID = 45;
    std::strcpy(skills[1].Name, "Resistance");
    GameData::MaskSet(skills[1].Learned.SkillsKnown, 45);
    globals["skills.txt"] = Written(kit::WriteSkillPrototypes, skills);

    globals["rules.txt"] = fixture::Text(fixture::Numbers(42, WorldGameRules()) + "0\r\n");

    // Maps a game-wide sprite index to a sprite ID. Each ID named here needs a picture in list A
    // below.
    std::map<int, int32_t> ids = {{1, 100}, {2, 101}, {1111, 102}, {1141, 103}};
    std::vector<std::vector<uint8_t>> listA = {Square(100, 8, 0xFF0000), Square(101, 8, 0x00FF00),
                                               Square(102, 80, 0xFFFFFF), Square(103, 16, 0x0000FF)};
    const uint32_t frameColours[4] = {0xC00000, 0x00C000, 0x0000C0, 0xC0C000};
    for (int g = 0; g < 4; ++g) {
        ids[1132 + g] = kFrameSprite + g;
        listA.push_back(Square(kFrameSprite + g, 22, frameColours[g]));
    }
    globals["globalids.txt"] = fixture::Text(fixture::Numbers(1142, ids) + "8 12\r\n");
    graphics["a.gfl"] = kit::EncodeGfxList(2, listA);

    std::vector<std::vector<uint8_t>> unitSprites = {Square(kPortrait, 16, 0x806040), Square(kPicture, 32, 0x406080)};
    // The grey tells the sets apart, from 101010 for set 0 to A0A0A0 for set 9; the eight
    // directions of one set look alike.
    for (int s = 0; s < 10; ++s)
        for (int d = 0; d < 8; ++d) unitSprites.push_back(Square(SetSprite(s, d), 4, 0x101010 * uint32_t(s + 1)));
    graphics["c.gfl"] = kit::EncodeGfxList(4, unitSprites);
    std::vector<uint8_t> broken = Square(kBrokenSpellSprite, 16, 0x00FF80);
    // Keeps the first quarter of an otherwise valid record, so that this sprite fails to load
    // while the icon next to it stays whole.
    broken.resize(broken.size() / 4);
    graphics["d.gfl"] = kit::EncodeGfxList(5, {Square(kSpellIcon, 16, 0x8000FF), broken});
    return set;
}

// The order matters: the files must exist and the data path must be set before the archives are
// opened, and the global data is created from the opened archives.
void WorldFixture::SetUp() {
    DisplayFixture::SetUp();
    Folder = fixture::MakeTempFolder();
    fixture::WriteDataSet(Folder, MakeWorldDataSet());
    Data::InitDataPath(Folder);
    Data2::OpenArchives();
    Data2::CreateGlobalData();
}

// Undoes SetUp backwards. The archives are closed before the folder is removed, because some
// systems refuse to delete a file that is still open.
void WorldFixture::TearDown() {
    Data2::FreeGlobalData();
    Data2::CloseArchives();
    fixture::RemoveFolder(Folder);
    DisplayFixture::TearDown();
}

}  // namespace worldtest
