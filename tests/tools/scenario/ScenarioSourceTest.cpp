// The scenario writer: a text source built into a scenario with the game's
// classes (IDs, units at their levels, cities with their merchants, labels),
// and the source's faults reported by file and line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "tests/world/WorldFixture.h"
#include "ai/AIHandler.h"
#include "engine/Data2/Data2.h"
#include "platform/Files.h"
#include "tools/kit/ArchiveWriter.h"
#include "tools/kit/PrototypeWriter.h"
#include "tools/kit/ScenarioWriter.h"
#include "world/City.h"
#include "world/Decorations.h"
#include "world/Group.h"
#include "world/Player.h"

namespace {

using namespace GameData;

// Builds one small scenario source in memory and checks the result field by field, then derives
// the other tests from it by swapping or appending lines. The fixture supplies the doodle files
// the header names, its Build parses and builds a text, and the tests compare objects, saved bytes
// or the text of the error thrown. Side 0 is "Wilds", 1 "Blue" and 2 "Red", counted from the order
// under [players]. Several tests look up lines of this text by their exact wording, so a changed
// line must be changed in their search strings and expected numbers too.
const char* const kSource = R"([scenario]
id 7
description "A test border"
doodles doodles.txt
doodle-sprites doodles.gfl
on-turn 1
turn 1
weather rain rain=40
music 700 701 702
ambient 40 41
level-cap 10
taken-units @hero
[legend]
. 1 0
^ 6 120 $806040
~ 255 0
[map]
........
..^^....
..^^..~~
........
[players]
"Wilds" computer relations=-ee
"Blue" human gold=500 relations=e-e placement=0,3,2,1
"Red" computer gold=300 relations=ee-
[objects]
doodle 1 0 0
group 1 1 3 Skeleton:2 Knight:3@hero Wolf facing=2 label=blue
group 2 6 3 Skeleton
loose Wolf:2
[city]
name "Eastmarch"
label east
owner 2
squares 4 0 2 1
entrance 4 1 5 1
rows 2
garrison 0 Skeleton Skeleton
others Wolf
civilians Skeleton:1
flag 1 5 0
inn "The Ox" drink=5
mage "Tower" mana=2 spell=1:40 spell=2:90
battle-master "Yard" skill=5:100
herbalist "Herbs" healing=1 ability=45:80
house "Well"
[areas]
area 4 0 0 2 2 value=3
area 4 7 3 1 1
[variables]
alias GOLD 3
set 3 17
[conversation]
id 1
name "Welcome"
trigger location-entered @east
players 1 2
speaker "Mayor"
alias SEEN 4
page
| <1>Welcome.
|  Second line.
page
| Bye.
[objective]
id 2
name "Hold"
player 1
state active
final 1
text
| Hold the city.
check
| IF({@hero})
| RESULT(1)
)";

// Holds the files the builder may draw on in a map the tests can alter before calling Build. A
// test that loads a written stream must also call InstallResources first, because the reader takes
// the files from the archive and not from this map.
struct ScenarioSource : worldtest::WorldFixture {
    void SetUp() override {
        WorldFixture::SetUp();
        // Value-initialised, so the fields not set below are zero. ID 1 is what "doodle 1 0 0" in
        // the source asks for, and SpriteID 100 must equal the Id given to the encoded sprite
        // below.
        TDoodlePrototype oak{};
        oak.ID = 1;
        oak.SpriteID = 100;
        oak.Layer = 10;
        std::strcpy(oak.Name, "Oak");
        TMemoryStream s;
        kit::WriteDoodlePrototypes(s, {oak});
        // The keys are the file names written after "doodles" and "doodle-sprites" in the source;
        // a name without an entry here makes the build fail.
        resources["doodles.txt"] = s.Bytes();
        kit::TGfxOptions options;
        options.Id = 100;
        resources["doodles.gfl"] = kit::EncodeGfxList(6, {kit::EncodeGfx(kit::TArgbImage(8, 8, 0xFF00FF00u), options)});
    }

    // The resources as loose files of the "scenario" archive, which the
    // stream's reader loads them from.
    void InstallResources(const kit::TResourceFiles& files) {
        // The folder and its files are in place before the new archive object is made. The archive
        // is a global that is deleted and replaced, so pointers to the old one are invalid after
        // this call.
        ForceDirectories(Folder + "scenario");
        for (const auto& [name, bytes] : files) kit::WriteEncipheredFile(Folder + "scenario/" + name, bytes);
        delete Data2::ScenarioArchive;
        Data2::ScenarioArchive = new Data::TArchive("scenario");
    }

    kit::TScenarioBuild Build(const std::string& text) {
        // The folder does not exist, so files can come from the resources map alone. "test.txt" is
        // the name that opens the error messages the fault tests expect.
        return kit::BuildScenario(kit::ParseScenarioSource("test.txt", text), "/nonexistent", resources);
    }

    kit::TResourceFiles resources;
};

// Picks the objects of one class from the scenario's mixed list by dynamic_cast, keeping the
// list's order. The pointers still belong to the scenario, so they must not outlive the build that
// holds it.
template <class T>
std::vector<T*> ObjectsOf(const TScenario& s) {
    std::vector<T*> out;
    for (TMapObject* o : s.MapObjects)
        if (auto* t = dynamic_cast<T*>(o)) out.push_back(t);
    return out;
}

TEST_F(ScenarioSource, BuildsEveryPartWithTheGameClasses) {
    const kit::TScenarioBuild build = Build(kSource);
    const TScenario& s = *build.Scenario;
    EXPECT_EQ(s.ID, 7u);
    EXPECT_EQ(s.Description, "A test border");
    EXPECT_EQ(s.Standalone, 1);
    EXPECT_EQ(s.ReservedHeaderWord, 3);  // the sides
    EXPECT_EQ(s.MaxUnitLevel(), 10);
    EXPECT_EQ(s.SecondFightMusic, 702);
    EXPECT_EQ(s.DoodleSpriteFile, "doodles.gfl");
    ASSERT_EQ(s.Width, 8);
    ASSERT_EQ(s.Height, 4);
    // Square 2,1 is a '^', whose legend line gives move cost 6 and then height 120. Square 7,2 is
    // a '~', with cost 255.
    EXPECT_EQ(s.Heights[size_t(s.SquareIndex(2, 1))], 120);
    EXPECT_EQ(s.MoveCosts[size_t(s.SquareIndex(2, 1))], 6);
    EXPECT_EQ(s.MoveCosts[size_t(s.SquareIndex(7, 2))], 255);
    EXPECT_EQ(s.PlayerOnTurn, 1);
    EXPECT_EQ(s.Turn, 1);
    EXPECT_EQ(s.Weather, wkRain);
    EXPECT_EQ(s.WantedRain, 40);
    EXPECT_EQ(s.AmbientSounds.Count(), 2);

    ASSERT_EQ(s.Players.Count(), 3);
    EXPECT_EQ(s.Players[1]->Controller, pcLocalHuman);
    EXPECT_EQ(s.Players[1]->Gold, 500);
    // Each letter of "e-e" is the relation to the side at that position: enemy of 0, a dash for
    // side 1 itself, enemy of 2.
    EXPECT_EQ(s.Players[1]->Relations[0], prEnemy);
    EXPECT_EQ(s.Players[1]->Relations[2], prEnemy);
    // The placement 0,3,2,1 is x, y, width and height, so it covers two squares, 0,3 and 1,3.
    EXPECT_EQ(s.Players[1]->PlacementArea->Fields.Count(), 2);
    EXPECT_EQ(s.Players[0]->Name, "Wilds");

    const auto groups = ObjectsOf<TGroup>(s);
    ASSERT_EQ(groups.size(), 2u);
    // The object list is sorted for drawing and not kept in source order, so Blue's group is found
    // by its owner instead of by index.
    const TGroup& blue = groups[0]->Owner == 1 ? *groups[0] : *groups[1];
    ASSERT_EQ(blue.GetUnitCount(), 3);
    // The source names the Knight second, after a Skeleton, so this also checks that the builder
    // moves the hero to the front.
    EXPECT_EQ(blue.Units[0]->Prototype->ID, worldtest::kKnight);  // the hero comes first
    EXPECT_EQ(blue.Units[0]->Base.LEVEL, 3);
    EXPECT_EQ(blue.Direction, 2);
    // Objects stand at the centre of a square 40 pixels wide: square 1,3 gives 60,140.
    EXPECT_EQ(blue.X, 1 * 40 + 20);
    EXPECT_EQ(blue.Y, 3 * 40 + 20);
    EXPECT_EQ(build.Labels.at("hero"), blue.Units[0]->ID);
    EXPECT_EQ(build.Labels.at("blue"), blue.ID);
    ASSERT_EQ(s.TakenUnitIds.Count(), 1);
    // The header's "taken-units @hero" comes before the [objects] section that defines the label,
    // so header labels must be resolved after the objects are built.
    EXPECT_EQ(s.TakenUnitIds[0], blue.Units[0]->ID);
    ASSERT_EQ(s.LooseUnits.Count(), 1);
    EXPECT_EQ(s.LooseUnits[0]->Base.LEVEL, 2);

    const auto cities = ObjectsOf<TCity>(s);
    ASSERT_EQ(cities.size(), 1u);
    const TCity& city = *cities[0];
    EXPECT_EQ(city.LocationName, "Eastmarch");
    EXPECT_EQ(city.Owner, 2);
    EXPECT_EQ(city.Occupied.Fields.Count(), 2);
    // An entrance line lists x y pairs, 4,1 and 5,1, whereas "squares 4 0 2 1" above is a
    // rectangle. Both happen to give two fields.
    EXPECT_EQ(city.Entrances.Fields.Count(), 2);
    EXPECT_EQ(city.GetRowUnitCount(0), 2);
    EXPECT_EQ(city.OtherUnits.Count(), 1);
    EXPECT_EQ(city.CivilianUnits.Count(), 1);
    ASSERT_EQ(city.Flags.Count(), 1);
    EXPECT_EQ(city.Flags[0].X, 5 * 40 + 20);
    // The static_casts are unchecked: they rely on the merchant at each index being of the named
    // class, here inn, mage, battle master, herbalist and then the houses.
    EXPECT_EQ(static_cast<const TInnkeeperMerchant&>(*city.Merchants[0]).DrinkPrice, 5);
    const auto& mage = static_cast<const TMageMerchant&>(*city.Merchants[1]);
    EXPECT_EQ(mage.FirstText, "Tower");
    // IDs count from 1 in the source and prices from index 0, so spell=2:90 lands in [1],
    // skill=5:100 in [4] and ability=45:80 in [44].
    EXPECT_EQ(mage.SpellPrices[1], 90);
    EXPECT_EQ(static_cast<const TBattleMasterMerchant&>(*city.Merchants[2]).SkillPrices[4], 100);
    EXPECT_EQ(static_cast<const THerbalistMerchant&>(*city.Merchants[3]).AbilityPrices[44], 80);
    EXPECT_EQ(city.Merchants[4]->Enabled, 1);
    // The city names one house, "Well". The next slot exists but stays disabled, and it still
    // needs an ID of its own, as the loop below checks.
    EXPECT_EQ(city.Merchants[5]->Enabled, 0);
    for (const auto& m : city.Merchants) EXPECT_NE(m->ID, 0u);

    // Every unit, object and merchant has its own ID below the counter.
    std::set<uint32_t> ids;
    // insert().second is false when the ID is already in the set, so one set shared by the three
    // loops catches a clash between a unit, an object and a merchant as well as within one kind.
    for (TUnit* u : s.Units.List) EXPECT_TRUE(ids.insert(u->ID).second);
    for (TMapObject* o : s.MapObjects) EXPECT_TRUE(ids.insert(o->ID).second);
    for (const auto& m : city.Merchants) EXPECT_TRUE(ids.insert(m->ID).second);
    // Three in Blue's group, one in Red's, one loose, and four in the city: two in the garrison,
    // one under others and one civilian.
    EXPECT_EQ(s.Units.Count(), 3 + 1 + 1 + 4);
    // The set is ordered, so rbegin is the largest ID in use; the next one to be handed out must
    // lie above it, or a later object would repeat an ID.
    EXPECT_LT(*ids.rbegin(), s.PeekObjectId());
    // The list is in draw order.
    for (int32_t i = 1; i < s.MapObjects.Count(); ++i)
        EXPECT_LE(CompareMapObjects(s.MapObjects[i - 1], s.MapObjects[i]), 0);

    ASSERT_EQ(s.Areas.Count(), 1);
    // The two "area 4" lines merge into one area: 2 x 2 squares plus 1 gives 5 fields. The value
    // given on the first line holds for the whole area.
    EXPECT_EQ(s.Areas[0]->Fields.Count(), 5);
    EXPECT_EQ(s.Areas[0]->Value, 3);
    // The alias is written GOLD and looked up as "gold", so letter case must not matter. The local
    // alias SEEN below is checked the same way.
    EXPECT_EQ(s.FindGlobalVariable("gold"), 3);
    EXPECT_EQ(s.GlobalVariables[3], 17);

    ASSERT_EQ(s.Conversations.Count(), 1);
    const TConversation& c = *s.Conversations[0];
    EXPECT_EQ(c.Name, "Welcome");
    EXPECT_EQ(c.OwnerType, cotLocationEntered);
    EXPECT_EQ(c.OwnerId, int32_t(city.ID));
    // A bit mask with one bit for each side: players 1 and 2 give 2 + 4 = 6.
    EXPECT_EQ(c.TargetPlayers, 6);
    EXPECT_EQ(c.OwnerName, "Mayor");
    EXPECT_EQ(c.FindLocalAlias("seen"), 4);
    ASSERT_EQ(c.Pages.Count(), 2);
    // One blank after the bar is part of the marker and is dropped; a second blank is text, which
    // is why the second line begins with a space. Lines are joined by a real CR LF.
    EXPECT_EQ(c.Pages[0], "<1>Welcome.\r\n Second line.");
    ASSERT_EQ(s.Objectives.Count(), 1);
    const TQuestObjective& o = *s.Objectives[0];
    EXPECT_EQ(o.Type, qtObjective);
    EXPECT_EQ(o.Text, "Hold the city.");
    EXPECT_EQ(o.State, qsActive);
    EXPECT_EQ(o.FinalConversationId, 1);
    // In a script the label in braces becomes the unit's ID in digits, and lines are joined by the
    // literal characters <CRLF>, unlike the page text above.
    EXPECT_EQ(o.Check.Script, "IF(" + std::to_string(blue.Units[0]->ID) + ")<CRLF>RESULT(1)");

    // At the small map's size: 8 x 4 squares fit 137 x 68 pixels.
    EXPECT_EQ(build.Thumbnail.Width, 137);
    EXPECT_EQ(build.Thumbnail.Height, 68);
    // A square is about 17 pixels wide and high here, so square 2,1 starts at 34,17 and the added
    // 8 lands near its middle, at 42,25, away from its borders.
    EXPECT_EQ(build.Thumbnail.At(2 * 137 / 8 + 8, 1 * 68 / 4 + 8), 0xFF806040u);  // the legend's colour
    EXPECT_EQ(build.Resources.size(), 2u);
}

TEST_F(ScenarioSource, OneSourceGivesOneScenario) {
    const kit::TScenarioBuild a = Build(kSource), b = Build(kSource);
    // Must hold before the loop, which uses a's count to index into b.
    ASSERT_EQ(a.Scenario->Units.Count(), b.Scenario->Units.Count());
    for (int32_t i = 0; i < a.Scenario->Units.Count(); ++i) {
        // Comparing the saved bytes covers everything the objects write, without listing their
        // fields here.
        TMemoryStream sa, sb;
        a.Scenario->Units[i]->SaveToStream(sa);
        b.Scenario->Units[i]->SaveToStream(sb);
        EXPECT_EQ(sa.Bytes(), sb.Bytes()) << i;
    }
    for (int32_t i = 0; i < a.Scenario->MapObjects.Count(); ++i) {
        TMemoryStream sa, sb;
        a.Scenario->MapObjects[i]->SaveToStream(sa);
        b.Scenario->MapObjects[i]->SaveToStream(sb);
        EXPECT_EQ(sa.Bytes(), sb.Bytes()) << i;
    }
    EXPECT_EQ(a.ThumbnailSprite, b.ThumbnailSprite);
}

TEST_F(ScenarioSource, TheBookJoinsAParagraphsLinesAndPartsParagraphsByCrLf) {
    // The cases fix the book's rules: lines of a paragraph are trimmed and joined by one space, a
    // bare bar ends a paragraph, and empty paragraphs at the start, at the end or in a row leave
    // no trace in the text.
    struct Case {
        const char* name;
        std::string lines;  // the [book] section's body
        std::string text;  // HERO: the ID of the unit labelled "hero"
    };
    const Case cases[] = {
        {"no book", "", ""},
        {"a single line", "| The march begins.\n", "The march begins."},
        {"a wrapped paragraph", "| The keep of your fathers fell\n|   in the winter, and the\n| wolves came.\n",
         "The keep of your fathers fell in the winter, and the wolves came."},
        {"two paragraphs", "| Hold Highmoor.\n| Cross the river.\n|\n| Take Ravenholt.\n",
         "Hold Highmoor. Cross the river.\r\nTake Ravenholt."},
        {"trailing blanks and empty lines", "| Ends here.   \n|\n|    \n|\n", "Ends here."},
        {"leading and repeated empty lines", "|\n| The title\n|\n|\n| <B>Bold<N> words\n| at {@hero}.\n",
         "The title\r\n<B>Bold<N> words at HERO."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case leaves the section out altogether. In the others [book] follows the
        // objective's check lines, so its heading must also end that block.
        const std::string source = c.lines.empty() ? kSource : std::string(kSource) + "[book]\n" + c.lines;
        const kit::TScenarioBuild build = Build(source);
        std::string text = c.text;
        // The hero's ID is known only once the scenario is built, so the expected text is
        // completed here.
        if (const size_t at = text.find("HERO"); at != std::string::npos)
            text.replace(at, 4, std::to_string(build.Labels.at("hero")));
        EXPECT_EQ(std::string(build.Scenario->BookText), text);
    }
}

TEST_F(ScenarioSource, AUnitKeepsTheIDItIsGiven) {
    // Heroes have their IDs below the objects' first; an ID above every ID
    // given so far moves the later objects past it.
    std::string text = kSource;
    const std::string group = "group 2 6 3 Skeleton\nloose Wolf:2\n";
    ASSERT_NE(text.find(group), std::string::npos);
    // After the name come the level with ':', the ID with '!' and the label with '@', as in
    // Wolf:2!509@wolf. The IDs 512 and 509 lie below the objects' range and 5000 above what has
    // been given so far.
    text.replace(text.find(group), group.size(), "group 2 6 3 Knight!512@knight Skeleton!5000\nloose Wolf:2!509@wolf\n");
    const kit::TScenarioBuild build = Build(text);
    const TScenario& s = *build.Scenario;
    const TUnit* knight = s.FindUnitById(512);
    const TUnit* wolf = s.FindUnitById(509);
    ASSERT_TRUE(knight && wolf && s.FindUnitById(5000));
    // The Knight is a hero and so leads its group; the loose wolf has an ID and a label but
    // belongs to no group.
    EXPECT_EQ(knight->GetGroup()->Units[0], knight);
    EXPECT_EQ(wolf->GetGroup(), nullptr);
    EXPECT_EQ(build.Labels.at("knight"), 512u);
    EXPECT_EQ(build.Labels.at("wolf"), 509u);
    // The city is the next to draw an ID after 5000 was taken, so the counter must have moved to
    // 5001.
    EXPECT_EQ(build.Labels.at("east"), 5001u);
}

TEST_F(ScenarioSource, TheWrittenStreamReadsBackToTheSameBytes) {
    const kit::TScenarioBuild build = Build(kSource);
    // Has to come before LoadFromStream, which reads the doodle files through the archive.
    InstallResources(build.Resources);
    const std::vector<uint8_t> bytes = kit::EncodeScenario(build);
    TScenario loaded;
    TMemoryStream in(bytes.data(), bytes.size());
    loaded.LoadFromStream(in);
    // The reader must end exactly at the end of the stream; bytes left over would mean that writer
    // and reader disagree on the layout.
    EXPECT_EQ(in.GetPosition(), in.GetSize());
    EXPECT_FALSE(loaded.RepairUnitOwners());
    TMemoryStream again;
    loaded.SaveToStream(again);
    // Stops the test on a different length, because the three-iterator std::mismatch below reads
    // as many bytes from the second range as the first one has.
    ASSERT_EQ(again.Bytes().size(), bytes.size());
    const auto differ = std::mismatch(bytes.begin(), bytes.end(), again.Bytes().begin());
    EXPECT_EQ(differ.first, bytes.end()) << "first difference at byte " << (differ.first - bytes.begin());
    EXPECT_EQ(loaded.Units.Count(), build.Scenario->Units.Count());
    EXPECT_EQ(loaded.Thumbnail.Width(), 137);
}

// Each case changes one line of the source (or adds one after it) and names
// the message; the error names that line.
struct TFaultCase {
    const char* line;         // the line of kSource to change
    const char* replacement;  // what takes its place
    const char* message;
    // For example -3 when the Red player's line is blanked and the error names the [players]
    // heading three lines up, or 1 when the fault is in the second line of a two-line replacement.
    int offset = 0;           // the faulty line relative to the changed one
};

// Builds the source with each case's change and expects its message.
template <size_t N>
void ExpectFaults(ScenarioSource& fixture, const std::string& source, const TFaultCase (&cases)[N]) {
    for (const TFaultCase& c : cases) {
        SCOPED_TRACE(c.replacement);
        // The line breaks on both sides force a whole-line match: "turn 1" cannot match inside
        // "on-turn 1". The first match counts, and the very first line can't be found, since no
        // line break precedes it.
        const size_t at = source.find(std::string("\n") + c.line + "\n");
        ASSERT_NE(at, std::string::npos) << c.line;
        // The break found at "at" is not counted itself, hence the 2: for "id 7", the second line,
        // no break comes before it and the result is 2 + 0.
        const int lineNumber = 2 + int(std::count(source.begin(), source.begin() + long(at), '\n'));
        std::string text = source;
        // Starts one past the line break and leaves both breaks in place, so an empty replacement
        // leaves a blank line and the later line numbers don't move.
        text.replace(at + 1, std::strlen(c.line), c.replacement);
        const int expected = lineNumber + c.offset;
        try {
            fixture.Build(text);
            ADD_FAILURE() << "accepted";
        } catch (const kit::ESourceError& e) {
            // Compares the whole message, so a changed wording in the builder has to be changed in
            // the tables below as well.
            EXPECT_EQ(std::string(e.what()), "test.txt:" + std::to_string(expected) + ": " + c.message);
        }
    }
}

TEST_F(ScenarioSource, FaultsNameTheirLine) {
    // A replacement may break later lines too, as when Red's line goes while objects still belong
    // to side 2; the expected message is the one the build stops at first. Faults found late, such
    // as a label in the header that no object carries, must still name the line that holds the
    // label and not the place where it was looked up.
    const TFaultCase cases[] = {
        {"..^^..~~", "..^^..~", "this row has 7 squares, the first 8"},
        {"..^^..~~", "..^^..~*", "'*' is not in the legend"},
        {"group 2 6 3 Skeleton", "group 2 7 2 Skeleton", "a group on an impassable square"},
        {"group 2 6 3 Skeleton", "group 2 1 3 Skeleton", "a second group on this square"},
        {"group 2 6 3 Skeleton", "group 2 6 3 Knight Knight", "a group holds at most one hero"},
        {"group 2 6 3 Skeleton", "group 2 6 3 Dragon", "no unit prototype 'Dragon'"},
        {"group 2 6 3 Skeleton", "group 2 6 3 Skeleton:0", "a unit's level must lie in 1..255, not 0"},
        {"group 2 6 3 Skeleton", "group 4 6 3 Skeleton", "there is no player 4"},
        {"group 2 6 3 Skeleton", "group 2 8 3 Skeleton", "a square's x must lie in 0..7, not 8"},
        {"group 2 6 3 Skeleton", "group 2 6 3 Skeleton colour=2", "unknown option 'colour' for 'group'"},
        {"loose Wolf:2", "loose Wolf!0", "a unit's ID must lie in 1..2147483647, not 0"},
        {"loose Wolf:2", "loose Wolf!509 Wolf!509", "the unit ID 509 is taken"},
        {"loose Wolf:2", "loose Wolf!1003", "the unit ID 1003 is taken"},
        {"group 2 6 3 Skeleton", "castle 2 6 3", "unknown object 'castle' (doodle, group, building, corpse, natural-corpse, animation or loose)"},
        {"doodle 1 0 0", "doodle 9 0 0", "no doodle prototype 9"},
        {"taken-units @hero", "taken-units @nobody", "no object is labelled 'nobody'"},
        {"mage \"Tower\" mana=2 spell=1:40 spell=2:90", "mage \"Tower\" spell=70:40", "spell IDs lie in 1..64"},
        {"mage \"Tower\" mana=2 spell=1:40 spell=2:90", "mage \"Tower\" spell=3:40", "no spell 3"},
        {"garrison 0 Skeleton Skeleton", "garrison 2 Skeleton", "garrison row 2 is full or beyond 'rows'"},
        {"garrison 0 Skeleton Skeleton", "garrison 0 Knight Knight", "a garrison row holds at most one hero"},
        {"description \"A test border\"", "description \"A test border", "a quote is not closed"},
        {"doodles doodles.txt", "doodles doodles-123456.txt", "a file name of the header holds at most 12 characters"},
        {"doodles doodles.txt", "doodles ../x.txt", "a file name of the header is a plain file name"},
        {"on-turn 1", "on-turn 4", "on-turn names no player"},
        {"on-turn 1", "sky blue", "unknown header word 'sky'"},
        {"on-turn 1", "sky=blue", "a line begins with a word, not an option"},
        {"final 1", "final 5", "no conversation 5"},
        {"| IF({@hero})", "| IF({@villain})", "no object is labelled 'villain'"},
        {"speaker \"Mayor\"", "speaker \"Mayor\" face=12345", "face: Sprite with given ID not found (12345)."},
        {"[areas]", "[forest]", "unknown section [forest]"},
        {"\"Red\" computer gold=300 relations=ee-", "", "a scenario has 3 to 5 players", -3},
        {"area 4 7 3 1 1", "area 4 8 3 1 1", "square 8,3 is off the map"},
        {"| Bye.", "  Bye.", "unknown conversation word 'bye.'"},
    };
    ExpectFaults(*this, kSource, cases);
}

// Side 2's computer player prepared by the source: tasks, an army, records
// in a task and queued lines, every unit of every side with its record.
std::string AISource() {
    std::string text = kSource;
    const std::string group = "group 2 6 3 Skeleton\n";
    // Splits Red's force into two labelled units, so that the [ai] section can put one in an army
    // and assign the other on its own. If the line is no longer in kSource, find gives npos and
    // replace throws std::out_of_range.
    text.replace(text.find(group), group.size(), "group 2 6 3 Skeleton@scout Wolf@runner label=scouts\n");
    return text + R"([ai]
player 2
task hold field 6 3 radius=2 priority=30 name="Ford" label=ford
task kill unit @hero priority=50 label=hunt
task city city @east active=0
task attack group @blue
army "Vanguard" @runner label=van
assign @ford @van @scout
queue ACTIVATE_TASK @hunt
queue "DEACTIVATE_TASK  x" @hero
)";
}

TEST_F(ScenarioSource, ComputerPlayersTakeTasksArmiesAndQueuedLines) {
    const kit::TScenarioBuild build = Build(AISource());
    const TScenario& s = *build.Scenario;
    // Every unit of a side, in a group or a city, has its side's record.
    for (const TUnit* u : s.Units.List) {
        // Null for a unit that belongs to no side; such a unit is skipped.
        const TPlayer* side = u->GetPlayer();
        if (!side) continue;
        // Asks all the sides, the human one included: the record must be found with the unit's own
        // side and be absent from the others. Each player therefore needs an AI handler, whoever
        // controls it.
        for (const TPlayer* p : s.Players)
            EXPECT_EQ(p->AI->FindAIUnitById(u->ID) != nullptr, p == side) << u->ID;
    }
    const AIHandler::TAIHandler& ai = *s.Players[2]->AI;
    const uint32_t hero = build.Labels.at("hero"), scout = build.Labels.at("scout"), runner = build.Labels.at("runner");
    // The tasks keep the order of the source, so the indexes below follow the four task lines.
    ASSERT_EQ(ai.Tasks.Count(), 4);
    const AIHandler::TAITask& ford = *ai.Tasks[0];
    EXPECT_EQ(build.Labels.at("ford"), ford.ID);
    EXPECT_GE(ford.ID, AIHandler::kFirstAIId);
    EXPECT_EQ(ford.Name, "Ford");
    EXPECT_EQ(ford.Header->Type, AIHandler::ttHoldArea);
    EXPECT_EQ(ford.Header->Target->Kind, AIHandler::atField);
    EXPECT_EQ(ford.Header->Target->X, 6);
    EXPECT_EQ(ford.Header->Target->Y, 3);
    EXPECT_EQ(ford.Header->Target->Radius, 2);
    EXPECT_EQ(ford.Header->Target->Valid, 1);
    EXPECT_EQ(ford.Priority, 30);
    ASSERT_EQ(ford.Units.Count(), 2);  // the army's member, then the unit
    // "assign @ford @van @scout" names the army first, and the army is expanded to its members, so
    // the runner comes before the scout.
    EXPECT_EQ(ford.Units[0]->Fitness->GameUnitId, runner);
    EXPECT_EQ(ford.Units[1]->Fitness->GameUnitId, scout);
    EXPECT_TRUE(ford.Units[0]->Busy && ford.Units[1]->Busy);

    const AIHandler::TAITask& hunt = *ai.Tasks[1];
    EXPECT_EQ(hunt.Header->Type, AIHandler::ttKillUnit);
    EXPECT_EQ(hunt.Header->Target->ObjectId, int32_t(hero));
    EXPECT_EQ(hunt.Header->Target->X, 1);  // where the unit's group stands
    EXPECT_EQ(hunt.Header->Target->Y, 3);
    // Active defaults to 1 when the option is left out; the city task below switches it off with
    // active=0 and, giving no priority, gets 0.
    EXPECT_EQ(hunt.Active, 1);
    EXPECT_EQ(ai.Tasks[2]->Header->Type, AIHandler::ttCity);
    EXPECT_EQ(ai.Tasks[2]->Header->Target->ObjectId, int32_t(build.Labels.at("east")));
    EXPECT_EQ(ai.Tasks[2]->Active, 0);
    EXPECT_EQ(ai.Tasks[2]->Priority, 0);
    EXPECT_EQ(ai.Tasks[3]->Header->Target->Kind, AIHandler::atGroup);
    EXPECT_EQ(ai.Tasks[3]->Header->Target->ObjectId, int32_t(build.Labels.at("blue")));

    ASSERT_EQ(ai.Armies.Count(), 1);
    EXPECT_EQ(ai.Armies[0]->Name, "Vanguard");
    EXPECT_EQ(ai.Armies[0]->ID, build.Labels.at("van"));
    ASSERT_EQ(ai.Armies[0]->Units.Count(), 1);
    // The army's unit record points back to the same army object, not to an equal one.
    EXPECT_EQ(ai.Armies[0]->Units[0]->Army, ai.Armies[0]);

    ASSERT_EQ(ai.ScriptStack.Count, 2);
    // The label at the end of a queued line is replaced by the ID it stands for, here that of the
    // task.
    EXPECT_EQ(ai.ScriptStack.Lines[0], "ACTIVATE_TASK " + std::to_string(hunt.ID));
    // The quoted part keeps its two blanks; the ID is then added after one more.
    EXPECT_EQ(ai.ScriptStack.Lines[1], "DEACTIVATE_TASK  x " + std::to_string(hero));  // quoted: as written

    // The handler is part of the stream: it reads back as written.
    InstallResources(build.Resources);
    const std::vector<uint8_t> bytes = kit::EncodeScenario(build);
    TScenario loaded;
    TMemoryStream in(bytes.data(), bytes.size());
    loaded.LoadFromStream(in);
    const AIHandler::TAIHandler& back = *loaded.Players[2]->AI;
    EXPECT_EQ(back.Tasks.Count(), 4);
    EXPECT_EQ(back.Tasks[0]->Units.Count(), 2);
    EXPECT_EQ(back.ScriptStack.Count, 2);
    // The ID counter must survive the round trip, or a task or army made after loading could get
    // an ID that is in use.
    EXPECT_EQ(back.NextId, ai.NextId);
}

TEST_F(ScenarioSource, ComputerPlayerFaultsNameTheirLine) {
    // Many replacements drop a label that later lines need, such as label=hunt for the queue line,
    // so the fault must be reported at its own line before those are reached. Unlike labels in the
    // header, the ones used here must be defined above their use, as the case with '@later' shows.
    // "@hero" fails for the army because that unit belongs to Blue, while the section prepares
    // Red.
    const TFaultCase cases[] = {
        {"player 2", "player 3", "there is no player 3"},
        {"player 2", "task idle none", "an [ai] section begins with 'player INDEX'"},
        {"task kill unit @hero priority=50 label=hunt", "task slay unit @hero",
         "a task is kill, attack, hold, defend, guard, city, idle or follow"},
        {"task kill unit @hero priority=50 label=hunt", "task kill unit @east", "'@east' is no unit"},
        {"task kill unit @hero priority=50 label=hunt", "task kill city @hero", "'@hero' is no city"},
        {"task kill unit @hero priority=50 label=hunt", "task kill square 1 1",
         "a task's target is unit, group or city with its ID, field X Y, anywhere or none"},
        {"task kill unit @hero priority=50 label=hunt", "task kill unit @hero speed=2",
         "unknown option 'speed' for 'task'"},
        {"task hold field 6 3 radius=2 priority=30 name=\"Ford\" label=ford", "task hold field 9 3",
         "a square's x must lie in 0..7, not 9"},
        {"army \"Vanguard\" @runner label=van", "army \"Vanguard\" @hero", "'@hero' is no unit of this side"},
        {"assign @ford @van @scout", "assign @ford @scout @scout",
         "'@scout' is in an army or a task already (assign its army)"},
        {"assign @ford @van @scout", "assign @van @scout", "'@van' is no task of this side"},
        {"queue ACTIVATE_TASK @hunt", "queue ACTIVATE_TASK @later", "nothing above is labelled 'later'"},
        {"queue ACTIVATE_TASK @hunt", "retreat now", "unknown computer-player word 'retreat' (player, task, army, assign or queue)"},
        {"queue ACTIVATE_TASK @hunt", "[ai]\nplayer 2", "a second [ai] section for player 2", 1},
    };
    ExpectFaults(*this, AISource(), cases);
}

TEST_F(ScenarioSource, AMissingResourceIsNamed) {
    // Takes away the sprite file and leaves the prototype file, so the message must name the one
    // that is missing.
    resources.erase("doodles.gfl");
    try {
        Build(kSource);
        ADD_FAILURE() << "accepted";
    } catch (const kit::ESourceError& e) {
        EXPECT_EQ(std::string(e.what()), "test.txt:1: \"doodles.gfl\": no source for \"doodles.gfl\" beside the scenario source");
    }
}

}  // namespace
