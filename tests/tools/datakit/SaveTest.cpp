// check, info and export on save games: a save of the build's sample
// scenario written by the game's writer and enciphered with its name, read
// with the game's readers over the build's data; damaged and renamed copies.
#include <gtest/gtest.h>

#include <memory>

#include "engine/Data2/Data2.h"
#include "engine/Gfx/Colors.h"
#include "tests/tools/datakit/DatakitRun.h"
#include "tools/kit/ArchiveWriter.h"
#include "tools/kit/GameData.h"
#include "tools/kit/PngImage.h"
#include "world/SaveFile.h"
#include "world/Scenario.h"
#include "world/Transfer.h"

using namespace datakit_test;

#ifdef OST_SAMPLE_DATA_DIR
namespace {

// Makes a save in memory from the sample scenario, enciphers it to disk and runs the data kit's
// commands on it. The same plain bytes then serve for the damaged copies, so each differs from an
// accepted save in one known way. The thumbnail goes back to the test through a reference, to be
// compared with the exported picture.
const std::string kData = "--data=" + std::string(OST_SAMPLE_DATA_DIR);

// The deciphered bytes of a save of the sample at turn 3 carrying one unit.
std::vector<uint8_t> SampleSave(GameData::TThumbnail& thumbnail) {
    // Declared first and so destroyed last, after the scenario and transfer that are loaded from
    // its data.
    kit::TGameDataSession session(OST_SAMPLE_DATA_DIR);
    GameData::TScenario scenario;
    scenario.LoadFromArchive(*Data2::ScenarioArchive, "sample.scn");
    scenario.Turn = 3;
    // Because 77 is odd, the values stay distinct for up to 65536 pixels even though they wrap
    // (851 gives 65527, 852 gives 68). A shifted or swapped pixel therefore shows.
    for (size_t i = 0; i < thumbnail.size(); ++i) thumbnail[i] = uint16_t(i * 77);
    GameData::TTransfer transfer;
    auto* unit = new GameData::TUnit;
    unit->InitFromPrototype(GameData::FindUnitPrototype(1));
    unit->ID = 9000;
    transfer.Offered.Add(unit);
    TMemoryStream out;
    GameData::WriteSave(out, GameData::MakeSaveHeader(scenario, 1, false, true, thumbnail), transfer, scenario);
    return out.Bytes();
}

TEST(DatakitSaves, CheckInfoAndExportReadASaveAsTheGameDoes) {
    TScratch dir;
    GameData::TThumbnail thumbnail{};
    const std::vector<uint8_t> plain = SampleSave(thumbnail);
    kit::WriteEncipheredFile(dir / "slot.sav", plain);

    TRun run = RunDatakit({"check", kData, dir / "slot.sav"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, dir / "slot.sav" +
                           ": OK sav, mission 1, turn 3, 1 units carried, 24 x 16 squares, 3 players, 26 map objects, "
                           "34 units\n");

    run = RunDatakit({"info", kData, dir / "slot.sav"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = run.Lines();
    // Guards the fixed indexes below, which would otherwise read past the end of a short output.
    ASSERT_GE(lines.size(), 12u);
    EXPECT_EQ(lines[0], "format\tsav");
    EXPECT_EQ(lines[1], "mission\t1");
    EXPECT_EQ(lines[2], "name\tThe Border March");
    EXPECT_EQ(lines[3], "turn\t3");
    EXPECT_EQ(lines[6], "transfer\t1");
    EXPECT_EQ(lines[8], "offered-units\t1");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "players\t3"), lines.end());

    // No --data here: the thumbnail must be readable without the game's data.
    run = RunDatakit({"export", dir / "slot.sav", dir / "thumb.png"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, dir / "thumb.png" + ": thumbnail of 130 x 100, mission 1\n");
    const kit::TArgbImage picture = kit::ReadPng(dir / "thumb.png");
    ASSERT_EQ(picture.Width, 130);
    ASSERT_EQ(picture.Height, 100);
    int wrong = 0;
    // The PNG holds 8 bits a channel, so each pixel is brought back to 565 before comparing.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 130; ++x)
            if (ColorTo565(picture.At(x, y) & 0xFFFFFF) != thumbnail[size_t(y * 130 + x)]) ++wrong;
    EXPECT_EQ(wrong, 0);

    // Damaged copies, and one renamed: the cipher is keyed by the name.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string error;
    };
    // One byte changes and the length stays, so a check on values must refuse it; the short copy
    // runs out of bytes instead.
    std::vector<uint8_t> mission4 = plain;
    mission4[4] = 4;
    const Case cases[] = {
        {"mission4.sav", mission4, "Invalid data."},
        {"short.sav", std::vector<uint8_t>(plain.begin(), plain.begin() + 20000), "Stream read error"},
    };
    for (const Case& c : cases) {
        // Each copy is enciphered under its own name, so it deciphers correctly and the error
        // comes from its content.
        kit::WriteEncipheredFile(dir / c.name, c.bytes);
        run = RunDatakit({"check", kData, dir / c.name});
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_EQ(run.out, dir / c.name + ": " + c.error + "\n");
    }
    // The bytes are unchanged but now decipher with another name's key. Only the exit code is
    // checked, as the message depends on what the wrong key yields.
    WriteBytes(dir / "renamed.sav", ReadBytes(dir / "slot.sav"));
    run = RunDatakit({"check", kData, dir / "renamed.sav"});
    EXPECT_EQ(run.exitCode, 1);
}

}  // namespace
#endif
