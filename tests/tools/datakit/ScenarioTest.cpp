// datakit scenario, and check, info and export on scenario streams: a source
// with its resources beside it written, read back by the game's reader,
// inspected and damaged; the sample scenario of the build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>

#include "engine/D3DFrame/D3DFrame.h"
#include "engine/Data2/Data2.h"
#include "engine/Gfx/Colors.h"
#include "tests/tools/datakit/DatakitRun.h"
#include "tools/kit/GameData.h"
#include "tools/kit/GfxWriter.h"
#include "tools/kit/PngImage.h"
#include "world/Scenario.h"

using namespace datakit_test;

#ifdef OST_SAMPLE_DATA_DIR
namespace {

// Follows scenarios from text source to stream and back: the scenario command writes the stream
// with its resources, then check, info and export read it. ScenarioFiles sets up a fresh source
// folder for a test, which may replace the source text before building. The expected counts, line
// numbers and messages are tied to that text, so a change to it must be carried into the tests.
// Other tests take the sample archive, unpack it, spoil or add an entry and pack it again. The
// last one draws the map with the game's own code and compares it pixel by pixel with the exported
// picture.
const std::string kData = "--data=" + std::string(OST_SAMPLE_DATA_DIR);

// The tests count on this text: 8 x 4 squares, 3 players, 4 map objects (a doodle, two groups and
// the city) and 5 units (3 and 1 in the groups, 1 in the garrison). It ends with a newline so that
// further sections can be appended.
const char* const kSource = R"([scenario]
description "Two roads"
doodles     trees.txt
doodle-sprites trees.gfl
background  meadow.bckg
on-turn     1
[legend]
. 4 0
~ 255 -20
[map]
........
....~~..
....~~..
........
[players]
"Wilds" computer relations=-ee
"Blue"  human gold=100 relations=e-e
"Red"   computer relations=ee-
[objects]
doodle 1 0 0
group 1 1 1 Aldric:2 Militia Archer
group 2 7 3 Swordsman
[city]
name "Keep"
owner 2
squares 6 0 2 1
entrance 6 1
garrison 0 Militia
inn "Inn" drink=3
)";

// A scratch folder with the source, map.txt, and what its resources are made from. The names in
// the source are those of the results: trees.gfl comes from the pictures in the folder trees, and
// meadow.bckg from meadow.png.
struct ScenarioFiles {
    TScratch dir;
    ScenarioFiles() {
        Text(dir / "trees.txt", "1\n; ID sprite chance animation period stamp height cost layer sound volume name\n"
                                "  1 10 0 0 0 1 0 20 10 0 0 \"Oak\"\n");
        std::filesystem::create_directory(dir / "trees");
        kit::TArgbImage tree(12, 20, 0xFF2E5A24u);
        tree.At(0, 0) = 0;  // a transparent corner: a keyed sprite
        // The 10 that starts the file name is the sprite number the Oak record in trees.txt refers
        // to.
        kit::WritePng(dir / "trees/10_oak.png", tree);
        kit::WritePng(dir / "meadow.png", kit::TArgbImage(320, 160, 0xFF4C7A30u));
        Source(kSource);
        // A folder apart from the sources, so that written resources do not land among the files
        // they are made from.
        std::filesystem::create_directory(dir / "out");
    }
    // Replaces map.txt as a whole; the resources stay as they were.
    void Source(const std::string& text) { Text(dir / "map.txt", text); }
    static void Text(const std::string& path, const std::string& text) {
        WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
    }
};

}  // namespace

TEST(DatakitScenario, WritesAStreamTheGameReadsBackWithItsResources) {
    ScenarioFiles f;
    TRun run = RunDatakit({"scenario", kData, f.dir / "map.txt", f.dir / "out/map.scn"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The line ends with the resources written beside the stream; the checks that follow depend on
    // them.
    EXPECT_EQ(run.out, f.dir / "out/map.scn" +
                           ": 8 x 4 squares, 3 players, 4 map objects, 5 units, meadow.bckg, trees.gfl, trees.txt\n");
    // The folder reads as the game's "scenario" archive folder; the game-wide
    // data comes from --data.
    run = RunDatakit({"check", kData, f.dir / "out/map.scn"});
    EXPECT_EQ(run.out, f.dir / "out/map.scn" + ": OK scn, 8 x 4 squares, 3 players, 4 map objects, 5 units\n")
        << run.err;
    EXPECT_EQ(run.exitCode, 0);
    // Without --data the check must fail and tell the user which option is wanted.
    run = RunDatakit({"check", f.dir / "out/map.scn"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("--data=FOLDER names the folder of globals.dat"), std::string::npos) << run.out;

    run = RunDatakit({"info", kData, f.dir / "out/map.scn"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = run.Lines();
    // Compares whole lines, so a longer line that merely contains the text does not count.
    auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(has("format\tscn"));
    EXPECT_TRUE(has("description\tTwo roads"));
    EXPECT_TRUE(has("background\tmeadow.bckg"));
    EXPECT_TRUE(has("on-turn\t1"));
    // The second player in the source: indexes count from 0 and identifiers from 1. The portrait,
    // not given in the source, reads as 0.
    EXPECT_TRUE(has("entry\tindex=1\tkind=player\tid=2\tcontroller=human\tcolour=1\tgold=100\tportrait=0\tname=Blue"));
    const auto entries = std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("entry\t", 0) == 0; });
    EXPECT_EQ(entries, 3 + 4);
    // Aldric:2 in the source gives the 2 after his name; units without a number get 1. The
    // conditions are tested on one line, so parts scattered over several entries do not pass.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("kind=group") != std::string::npos && l.find("square=1,1") != std::string::npos &&
               l.find("owner=1") != std::string::npos && l.find("units=Aldric (2),Militia (1),Archer (1)") != std::string::npos;
    }));

    run = RunDatakit({"export", f.dir / "out/map.scn", f.dir / "out/thumb.png"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The width is 137 and the height keeps the map's proportions, rounded down: 137 * 4 / 8 is
    // 68.5, giving 68.
    EXPECT_EQ(run.out, f.dir / "out/thumb.png" + ": thumbnail of 137 x 68, map of 8 x 4 squares\n");
    const kit::TArgbImage thumb = kit::ReadPng(f.dir / "out/thumb.png");
    EXPECT_EQ(thumb.Width, 137);
}

// Guards against anything that varies between runs getting into the stream, such as a time or
// uninitialised bytes. --plain matters, because the two outputs differ in name and the cipher is
// keyed by the name.
TEST(DatakitScenario, OneSourceGivesTheSameBytes) {
    ScenarioFiles f;
    ASSERT_EQ(RunDatakit({"scenario", kData, "--plain", f.dir / "map.txt", f.dir / "out/a.scn"}).exitCode, 0);
    ASSERT_EQ(RunDatakit({"scenario", kData, "--plain", f.dir / "map.txt", f.dir / "out/b.scn"}).exitCode, 0);
    EXPECT_EQ(ReadBytes(f.dir / "out/a.scn"), ReadBytes(f.dir / "out/b.scn"));
}

// As a new user goes: the output into a folder not made yet, then check with
// the same choice of cipher; a resource that is missing or damaged is named,
// with its path as the system writes it.
TEST(DatakitScenario, ScenariosAndTheirResourcesCheckAsWrittenPlainOrEnciphered) {
    for (const bool plain : {true, false}) {
        SCOPED_TRACE(plain ? "plain" : "enciphered");
        ScenarioFiles f;
        const std::string out = f.dir / "new/folder/map.scn";
        std::vector<std::string> options = {kData};
        if (plain) options.push_back("--plain");
        auto with = [&](std::vector<std::string> args) {
            // Puts the shared options right after the command word, so args must hold at least
            // that word.
            args.insert(args.begin() + 1, options.begin(), options.end());
            return RunDatakit(args);
        };
        TRun run = with({"scenario", f.dir / "map.txt", out});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        run = with({"check", out});
        EXPECT_EQ(run.out, out + ": OK scn, 8 x 4 squares, 3 players, 4 map objects, 5 units\n") << run.err;
        EXPECT_EQ(with({"info", out}).exitCode, 0);
        // Sound copies in whichever form this round wrote them, plain or enciphered, to be put
        // back after each damage.
        const std::vector<uint8_t> doodles = ReadBytes(f.dir / "new/folder/trees.txt");
        const std::vector<uint8_t> sprites = ReadBytes(f.dir / "new/folder/trees.gfl");
        // The last case leaves only four bytes. That is too short whether or not the bytes pass
        // through the cipher, so one message fits both rounds.
        struct TDamage {
            const char* file;
            std::vector<uint8_t> bytes;  // empty: the file is removed
            std::string message;         // after "FILE: "
        } const damages[] = {
            {"trees.txt", {}, "Cannot open file \"" + f.dir / "new/folder/trees.txt" + "\". No such file or directory"},
            {"trees.gfl", {}, "Cannot open file \"" + f.dir / "new/folder/trees.gfl" + "\". No such file or directory"},
            {"trees.gfl", {'G', 'F', 'X', 'L'}, "Stream read error"},
        };
        for (const TDamage& d : damages) {
            SCOPED_TRACE(d.file);
            const std::string path = f.dir / ("new/folder/" + std::string(d.file));
            // The file is removed first in each case; damaged bytes, if given, then create it
            // anew.
            std::filesystem::remove(path);
            if (!d.bytes.empty()) WriteBytes(path, d.bytes);
            run = with({"check", out});
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.out, out + ": " + d.file + ": " + d.message + "\n");
            // Both files are put back whichever was damaged, so each case starts from a sound
            // folder and the error can only come from its own damage.
            WriteBytes(f.dir / "new/folder/trees.txt", doodles);
            WriteBytes(f.dir / "new/folder/trees.gfl", sprites);
        }
        // A plain file read through the cipher is told apart from a damaged one.
        if (plain) {
            // Calls RunDatakit directly, not through the helper, so that --plain is left out.
            run = RunDatakit({"check", kData, out});
            EXPECT_NE(run.out.find("give --plain for files that are not enciphered"), std::string::npos) << run.out;
        }
    }
    // A folder that cannot be made.
    ScenarioFiles f;
    // A plain file holds the name the output folder would need, so creating the folder must fail.
    WriteBytes(f.dir / "taken", {1});
    const TRun run = RunDatakit({"scenario", kData, f.dir / "map.txt", f.dir / "taken/map.scn"});
    EXPECT_EQ(run.exitCode, 1);
    // Only the start is compared, as the system's own words for the reason follow it.
    EXPECT_EQ(run.err.rfind("datakit: Cannot create folder \"" + f.dir / "taken" + "\". ", 0), 0u) << run.err;
}

TEST(DatakitScenario, DamagedCopiesAreRefusedWithTheGamesMessage) {
    ScenarioFiles f;
    ASSERT_EQ(RunDatakit({"scenario", kData, "--plain", f.dir / "map.txt", f.dir / "out/map.scn"}).exitCode, 0);
    const std::vector<uint8_t> good = ReadBytes(f.dir / "out/map.scn");
    // One damage: a single byte overwritten, or a cut. An empty message means that only the exit
    // code is checked, because where a half stream breaks off depends on its content.
    struct TDamage {
        const char* name;
        size_t offset;  // a byte set to the value; SIZE_MAX: cut the stream in half
        uint8_t value;
        const char* message;
    } const damages[] = {
        {"tag", 4, 'X', "Invalid data."},
        {"width", 8, 42, "Invalid data."},
        {"version", 4 + 76, 20, "Invalid version:20 Current version is: 19"},
        {"cut", SIZE_MAX, 0, ""},
    };
    for (const TDamage& d : damages) {
        SCOPED_TRACE(d.name);
        // Each case starts from the sound bytes, so damages do not add up.
        std::vector<uint8_t> bad = good;
        if (d.offset == SIZE_MAX)
            bad.resize(bad.size() / 2);
        else
            bad[d.offset] = d.value;
        WriteBytes(f.dir / "out/bad.scn", bad);
        // --as=scn keeps the copy with the damaged tag from being judged as some other format.
        TRun run = RunDatakit({"check", "--plain", "--as=scn", kData, f.dir / "out/bad.scn"});
        EXPECT_EQ(run.exitCode, 1);
        if (*d.message) {
            EXPECT_EQ(run.out, f.dir / "out/bad.scn" + ": " + d.message + "\n");
        }
        // Info must refuse the file too, not print the part it could read.
        run = RunDatakit({"info", "--plain", "--as=scn", kData, f.dir / "out/bad.scn"});
        EXPECT_EQ(run.exitCode, 1);
    }
}

TEST(DatakitScenario, ASourceErrorNamesItsLine) {
    ScenarioFiles f;
    std::string text = kSource;
    text.replace(text.find("group 2 7 3 Swordsman"), 21, "group 2 7 3 Dragon");
    f.Source(text);
    TRun run = RunDatakit({"scenario", kData, f.dir / "map.txt", f.dir / "out/map.scn"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "datakit: " + f.dir / "map.txt" + ":22: no unit prototype 'Dragon'\n");
    // A failed build must leave no scenario file behind.
    EXPECT_FALSE(std::filesystem::exists(f.dir / "out/map.scn"));
    std::filesystem::remove(f.dir / "meadow.png");
    f.Source(kSource);
    run = RunDatakit({"scenario", kData, f.dir / "map.txt", f.dir / "out/map.scn"});
    EXPECT_EQ(run.err, "datakit: " + f.dir / "map.txt" +
                           ":1: \"meadow.bckg\": no source for \"meadow.bckg\" beside the scenario source\n");
}

TEST(DatakitScenario, CheckNamesTheFirstScriptThatWouldFail) {
    // Check scripts: both branches are read, nothing is evaluated: the
    // division by zero and the missing unit are no faults; the bad local in
    // the else branch of the second objective is.
    const std::string objectives = R"([objective]
id 4
name "Fine"
check
| <GETCONTROLLER(99999)><IFTRUE(1/0)><SETRESULT(1)><ENDIF>
[objective]
id 5
name "Broken"
type quest
check
| <IFTRUE(1)>
| <ELSE><SET(LOCAL40,1)><ENDIF>
[objective]
id 6
name "Also broken"
check
| <TALK>
)";
    // Conversation pages: both branches and every loop body are read once,
    // nothing runs: the unknown variables, the division by zero and the bad
    // side are no faults; the choice inside a text block in the else branch
    // of the second page of conversation 8 is.
    const std::string conversations = R"([conversation]
id 7
name "Fine"
trigger every-turn
players 1
page
| <IFTRUE(NOPE)><TEXT>a<ENDTEXT><ELSE><LOOP(LOCAL9/0)><GIVEMONEY(1/0,7)><ENDLOOP><ENDIF>
| <WHILE(NOPE)><NOTE(9)>n<SHOWNAME><ENDNOTE><ENDWHILE>
[conversation]
id 8
name "Broken"
trigger every-turn
players 1
page
| <0>
page
| <IFTRUE(1)><TEXT>fine<ENDTEXT>
| <ELSE><TEXT><CHOICE><ENDTEXT><ENDIF>
[conversation]
id 9
name "Also broken"
trigger every-turn
players 1
page
| <FLY>
)";
    // The sections are held by reference; the two strings above live until the end of the test, so
    // they outlast the cases.
    struct Case {
        const std::string& Sections;
        const char* Message;
    };
    // The expected text points to the culprit: CheckID=5 is the objective's identifier, its type
    // makes it a quest, LOCAL40 lies outside 0 to 31, and pages count from 1.
    const Case cases[] = {
        {objectives,
         ": quest 5 \"Broken\": [TCheck] Bad index of local variable! There is 32 local variables with index starting "
         "at 0! Command:SET(LOCAL40,1) CheckID=5\n"},
        {conversations, ": conversation 8 \"Broken\" page 2: No <Choice> command supported in <Text> command!\n"},
    };
    for (const Case& c : cases) {
        ScenarioFiles f;
        f.Source(std::string(kSource) + c.Sections);
        // Building succeeds even with the broken scripts; it is check that reads them and finds
        // the fault.
        ASSERT_EQ(RunDatakit({"scenario", kData, f.dir / "map.txt", f.dir / "out/map.scn"}).exitCode, 0);
        TRun run = RunDatakit({"check", kData, f.dir / "out/map.scn"});
        EXPECT_EQ(run.exitCode, 1);
        // The whole output is compared, so the later broken objective 6 or conversation 9 must not
        // be reported as well.
        EXPECT_EQ(run.out, f.dir / "out/map.scn" + c.Message);
    }
}

TEST(DatakitScenario, TheSampleReadsBackFromTheArchiveAsItsSourceSays) {
    const std::string archive = std::string(OST_SAMPLE_DATA_DIR) + "/scenario.dat";
    TRun run = RunDatakit({"check", "--entry=sample.scn", archive});
    EXPECT_EQ(run.out, archive + ":sample.scn: OK scn, 24 x 16 squares, 3 players, 26 map objects, 34 units\n")
        << run.err;
    // Without --entry the whole archive is checked, not the one scenario.
    run = RunDatakit({"check", archive});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    run = RunDatakit({"info", "--entry=sample.scn", archive});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = run.Lines();
    // Counts lines that contain the text, not occurrences, so two matches in one line count once.
    auto count = [&](const std::string& part) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    EXPECT_EQ(count("kind=player"), 3);
    EXPECT_EQ(count("controller=human"), 1);
    // Index and controller are asked for in one string, which ties the human controller to the
    // second player; the separate counts above would not.
    EXPECT_EQ(count("index=1\tkind=player\tid=2\tcontroller=human"), 1);  // side 1 plays
    EXPECT_EQ(count("kind=group"), 6);
    EXPECT_EQ(count("kind=city"), 2);
    EXPECT_EQ(count("units=Aldric (3)"), 1);
    EXPECT_EQ(count("units=Morwen (4)"), 1);
    EXPECT_EQ(count("merchants=The Drowsy Ox,Tower of Ash,The Drill Yard,Herb Garden,The Chapel"), 1);
    EXPECT_EQ(count("music\t10 0 11 12"), 1);
    EXPECT_EQ(count("weather\t1 rain=40"), 1);
    TScratch dir;
    run = RunDatakit({"export", "--entry=sample.scn", archive, dir / "thumb.png"});
    // The same rule as for the small map: 137 * 16 / 24 is 91.3, giving 91.
    EXPECT_EQ(run.out, dir / "thumb.png" + ": thumbnail of 137 x 91, map of 24 x 16 squares\n") << run.err;

    // Damaged copies of the sample in an archive beside its resources.
    ASSERT_EQ(RunDatakit({"unpack", archive, dir / "files"}).exitCode, 0);
    const std::vector<uint8_t> good = ReadBytes(dir / "files/sample.scn");
    // The cuts run from the first 96 bytes to all but the last byte, so the reader must notice an
    // end that comes early, halfway or at the very last read.
    struct TDamage {
        const char* name;
        size_t cut;  // bytes kept
    } const damages[] = {
        {"header only", 4 + 92},
        {"half", good.size() / 2},
        {"last byte missing", good.size() - 1},
    };
    for (const TDamage& d : damages) {
        SCOPED_TRACE(d.name);
        // Cuts are taken from the sound bytes kept in memory, not from the file, which the
        // previous round already shortened.
        WriteBytes(dir / "files/sample.scn", std::vector<uint8_t>(good.begin(), good.begin() + long(d.cut)));
        ASSERT_EQ(RunDatakit({"pack", dir / "files", dir / "bad.dat"}).exitCode, 0);
        run = RunDatakit({"check", kData, "--entry=sample.scn", dir / "bad.dat"});
        EXPECT_EQ(run.exitCode, 1) << run.out;
        // The message differs with the place of the cut, so the test only demands that no entry is
        // reported as sound.
        EXPECT_EQ(run.out.find(": OK"), std::string::npos) << run.out;
        EXPECT_EQ(RunDatakit({"info", kData, "--entry=sample.scn", dir / "bad.dat"}).exitCode, 1);
    }
    // Uses the archive left by the last round, which lacks one byte. The order of the cases
    // therefore matters: after the shortest cut the file would hold just 96 bytes.
    run = RunDatakit({"export", "--entry=sample.scn", dir / "bad.dat", dir / "thumb2.png"});
    EXPECT_EQ(run.exitCode, 0) << "the thumbnail lies before the cut: " << run.err;
}

// The scenario list finds a scenario by the identifier of its header:
// check refuses an archive in which two scenarios share a non-zero one.
TEST(DatakitScenario, TheScenariosOfAnArchiveHaveTheirOwnIdentifiers) {
    const std::string archive = std::string(OST_SAMPLE_DATA_DIR) + "/scenario.dat";
    ScenarioFiles f;
    ASSERT_EQ(RunDatakit({"unpack", archive, f.dir / "files"}).exitCode, 0);
    // The sample's campaign missions have identifier 0; a standalone one
    // with identifier 1 joins them.
    auto build = [&](const char* standalone, const char* file) {
        std::string text = kSource;
        text.insert(text.find("on-turn"), std::string("standalone ") + standalone + "\n");
        f.Source(text);
        ASSERT_EQ(RunDatakit({"scenario", kData, "--plain", f.dir / "map.txt", f.dir / ("files/" + std::string(file))}).exitCode, 0);
    };
    // Built once with identifier 1 and kept for all cases; map.scn is the one that changes.
    build("1", "other.scn");
    struct TCase {
        const char* standalone;  // the second standalone scenario's
        int exitCode;
    } const cases[] = {{"1", 1}, {"7", 0}, {"0", 0}};
    // 1 clashes with other.scn and 7 is free. 0 is shared with the campaign missions and still
    // accepted, since only non-zero identifiers must differ.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.standalone);
        build(c.standalone, "map.scn");
        ASSERT_EQ(RunDatakit({"pack", f.dir / "files", f.dir / "two.dat"}).exitCode, 0);
        const TRun run = RunDatakit({"check", kData, f.dir / "two.dat"});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out;
        if (c.exitCode) {
            // The number of entries is counted from the folder, because unpacking and both builds
            // put files there, resources included.
            const auto entries = std::distance(std::filesystem::directory_iterator(f.dir / "files"),
                                               std::filesystem::directory_iterator());
            // The refusal falls on other.scn and names map.scn, although other.scn was built
            // first. Only one of the pair counts as refused.
            EXPECT_EQ(run.out, f.dir / "two.dat" + ": other.scn: scenario identifier 1 is also that of map.scn (1 of " +
                                   std::to_string(entries) + " entries refused)\n");
        }
    }
}

TEST(DatakitScenario, TheMapExportIsTheGamesDrawingOfTheWholeMap) {
    const std::string archive = std::string(OST_SAMPLE_DATA_DIR) + "/scenario.dat";
    TScratch dir;
    TRun run = RunDatakit({"export", "--map", "--entry=sample.scn", archive, dir / "map.png"});
    // Each square is 40 pixels: 24 * 40 is 960 and 16 * 40 is 640.
    ASSERT_EQ(run.out, dir / "map.png" + ": map of 24 x 16 squares, 960 x 640 pixels, 26 map objects\n") << run.err;
    const kit::TArgbImage png = kit::ReadPng(dir / "map.png");
    ASSERT_EQ(png.Width, 960);
    ASSERT_EQ(png.Height, 640);
    // --map on an entry that is not a scenario must be refused with a message that explains the
    // option.
    run = RunDatakit({"export", "--map", "--entry=sample.bckg", archive, dir / "not.png"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find("--map draws the map of a scenario"), std::string::npos) << run.err;

    // The game's own drawing of the whole map for no viewing side.
    kit::TGameDataSession session(OST_SAMPLE_DATA_DIR);
    GameData::TScenario scenario;
    {
        std::unique_ptr<TStream> stream(Data2::ScenarioArchive->Open("sample.scn"));
        scenario.LoadFromStream(*stream);
    }
    // With no viewing side set, the drawing does not depend on what one player may see.
    scenario.ViewingPlayer = nullptr;
    D3DFrame::TD3DFramework& display = *D3DFrame::D3DFramework;
    const DDSurfacePtr surface = display.CreateOffscreenSurface(960, 640, DDSCAPS_3DDEVICE);
    // A new surface may hold anything; clearing it makes pixels the drawing leaves untouched
    // comparable.
    D3DFrame::ClearSurface(surface.get());
    // Direct3D expects drawing between BeginScene and EndScene, and the scene must be ended before
    // the surface is locked for reading.
    display.Device()->BeginScene();
    scenario.Draw(surface.get(), 0, GameData::TScenario::kDrawAll, RECT{0, 0, 960, 640}, 0);
    display.Device()->EndScene();
    TDDSurfaceDesc d;
    ASSERT_EQ(surface->Lock(nullptr, d, DDLOCK_WAIT), DD_OK);
    int differing = 0;
    std::set<uint16_t> colours;
    for (int y = 0; y < 640; ++y)
        for (int x = 0; x < 960; ++x) {
            uint16_t want;
            // Rows are pitch bytes apart, which may exceed the 1920 bytes that 960 pixels take, so
            // the address is computed from the pitch. memcpy reads the two bytes without relying
            // on alignment.
            std::memcpy(&want, static_cast<const uint8_t*>(d.surface) + int64_t(y) * d.pitch + x * 2, 2);
            colours.insert(want);
            // The exported colour goes back to 565, the depth of the surface, since the finer bits
            // of the PNG have no counterpart there.
            if (uint16_t(ColorTo565(png.At(x, y) & 0xFFFFFF)) != want) ++differing;
        }
    surface->Unlock(nullptr);
    EXPECT_EQ(differing, 0);
    // Two blank pictures would also agree pixel for pixel; the number of colours rules that out.
    EXPECT_GT(colours.size(), 100u);  // a picture, not an empty map
}
#endif
