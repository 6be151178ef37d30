// Save games: the header's layout, the files the reader refuses, a save
// read back and written again to the same bytes, a save that leaves the
// world as it was, the visitors of the selected city written as stored, the
// installed texts over the saved ones, a failing write leaving the old save
// whole and naming its file and cause, and a save reported only once it is on
// the disk. The thumbnail of
// the screen is in SaveThumbnailTest.cpp (it takes one off the main thread).
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/DPFrame/Random.h"
#include "tests/ui/game/CampaignFixture.h"
#include "ui/frontend/SaveGame.h"
#include "world/City.h"
#include "world/Group.h"
#include "world/WorldDigest.h"

namespace {

using namespace gametest;
using GameData::TSaveHeader;

std::vector<uint8_t> HeaderBytes(const TSaveHeader& header) {
    TMemoryStream out;
    header.SaveToStream(out);
    return out.Bytes();
}

TEST(SaveHeader, FieldsLieAtTheirOffsets) {
    TSaveHeader header;
    header.Mission = 3;
    header.Name = "Ab";
    header.Turn = 0x0102;
    header.Gold = -2;
    header.MissionStart = 1;
    header.Transfer = 1;
    header.Thumbnail.front() = 0x1234;
    header.Thumbnail.back() = 0xABCD;
    const std::vector<uint8_t> bytes = HeaderBytes(header);
    ASSERT_EQ(bytes.size(), 26148u);
    struct Field {
        size_t offset;
        std::vector<uint8_t> bytes;
    };
    const Field fields[] = {
        {0, {'S', 'A', 'V', 'E'}},   {4, {3, 0, 0, 0}},          {8, {'A', 'b', 0, 0}},
        {132, {0, 0, 0, 0}},         {136, {2, 1, 0, 0}},        {140, {0xFE, 0xFF, 0xFF, 0xFF}},
        {144, {1, 1}},               {146, {0x34, 0x12}},        {26144, {0xCD, 0xAB}},
        {26146, {0, 0}},
    };
    for (const Field& f : fields)
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + long(f.offset), bytes.begin() + long(f.offset + f.bytes.size())),
                  f.bytes)
            << "offset " << f.offset;
    TMemoryStream in(bytes.data(), bytes.size());
    TSaveHeader back;
    back.LoadFromStream(in);
    EXPECT_EQ(HeaderBytes(back), bytes);
}

TEST(SaveHeader, ALongNameKeepsItsFirst127Characters) {
    TSaveHeader header;
    header.Name = std::string(200, 'x');
    const std::vector<uint8_t> bytes = HeaderBytes(header);
    EXPECT_EQ(bytes[8 + 126], 'x');
    EXPECT_EQ(bytes[8 + 127], 0);
    TMemoryStream in(bytes.data(), bytes.size());
    TSaveHeader back;
    back.LoadFromStream(in);
    EXPECT_EQ(back.Name, std::string(127, 'x'));
}

struct Saves : CampaignFixture {
    void SetUp() override {
        CampaignFixture::SetUp();
        game().LoadScenario("m1.scn", 1);
    }
    // A save as the game writes it, deciphered.
    std::vector<uint8_t> Plain(const AnsiString& name) {
        Data::TCryptoStream file(SavePath(name), fmOpenRead);
        std::vector<uint8_t> bytes(size_t(file.GetSize()));
        file.ReadBuffer(bytes.data(), int64_t(bytes.size()));
        return bytes;
    }
    void WritePlain(const AnsiString& name, const std::vector<uint8_t>& bytes) {
        ForceDirectories(Data2::SaveDirectory);
        kit::WriteEncipheredFile(SavePath(name), bytes);
    }
    // The message LoadGame raises, or "" when it loads.
    std::string LoadError(const AnsiString& name) {
        try {
            game().LoadGame(name);
        } catch (const Exception& e) {
            return e.Message;
        }
        return "";
    }
    std::vector<std::string> SaveFolderNames() {
        std::vector<std::string> names;
        for (const TSearchRec& r : FindFiles(Data2::SaveDirectory + "*")) names.push_back(r.Name);
        return names;
    }
};

TEST_F(Saves, TheReaderRefusesDamagedFilesAndTheRunningGameStays) {
    game().SaveGame("good.sav", false, false);
    const std::vector<uint8_t> good = Plain("good.sav");
    auto with = [&](size_t offset, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> file = good;
        std::copy(bytes.begin(), bytes.end(), file.begin() + long(offset));
        return file;
    };
    auto cut = [&](size_t size) { return std::vector<uint8_t>(good.begin(), good.begin() + long(size)); };
    // What no save of the game writes: a scenario played on its own under
    // the number of mission 1, whole and sound otherwise.
    auto standalone = [&] {
        GameData::TScenario& s = *game().Scenario;
        s.Standalone = 4711;
        TMemoryStream out;
        GameData::WriteSave(out, GameData::MakeSaveHeader(s, 1, false, false, GameData::TThumbnail{}),
                            game().Transfer, s);
        s.Standalone = 0;
        return out.Bytes();
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string error;
    };
    const Case cases[] = {
        {"a wrong signature", with(0, {'S', 'A', 'V', 'X'}), "Invalid data."},
        {"a name without NUL", with(8, std::vector<uint8_t>(128, 'n')), "Invalid data."},
        {"mission 0", with(4, {0, 0, 0, 0}), "Invalid data."},
        {"mission -1", with(4, {0xFF, 0xFF, 0xFF, 0xFF}), "Invalid data."},
        {"mission count + 1", with(4, {4, 0, 0, 0}), "Invalid data."},
        {"cut in the signature", cut(3), kStreamReadError},
        {"cut in the thumbnail", cut(5000), kStreamReadError},
        {"cut before the reserved bytes", cut(26147), kStreamReadError},
        {"cut in the scenario", cut(good.size() - 100), kStreamReadError},
        {"a scenario played on its own under mission 1", standalone(), "Invalid data."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        game().LoadScenario("m2.scn", 2);
        const GameData::TScenario* running = game().Scenario.get();
        game().Scenario->Turn = 7;
        WritePlain("bad.sav", c.bytes);
        EXPECT_EQ(LoadError("bad.sav"), c.error);
        // The file was found bad before the running game ended.
        ASSERT_EQ(game().Scenario.get(), running);
        EXPECT_EQ(game().Mission, 2);
        EXPECT_EQ(game().Scenario->Turn, 7);
    }
    // A save whose transfer reads and whose scenario does not: the running
    // game keeps its own transfer too.
    auto unit = [](uint32_t id) {
        auto* u = new GameData::TUnit;
        u->InitFromPrototype(GameData::FindUnitPrototype(worldtest::kWolf));
        u->ID = id;
        return u;
    };
    game().Transfer.Offered.Add(unit(5000));
    game().SaveGame("carried.sav", false, true);
    const std::vector<uint8_t> carried = Plain("carried.sav");
    WritePlain("bad.sav", std::vector<uint8_t>(carried.begin(), carried.end() - 100));
    game().Transfer.Clear();
    game().Transfer.Offered.Add(unit(6000));
    EXPECT_EQ(LoadError("bad.sav"), kStreamReadError);
    ASSERT_EQ(game().Transfer.Offered.Count(), 1);
    EXPECT_EQ(game().Transfer.Offered[0]->ID, 6000u);
    EXPECT_EQ(LoadError("good.sav"), "");
    EXPECT_EQ(LoadError("none.sav").rfind("Cannot open file", 0), 0u);
}

TEST_F(Saves, ASaveReadBackWritesTheSameBytes) {
    for (bool transfer : {false, true}) {
        SCOPED_TRACE(transfer);
        auto* carried = new GameData::TUnit;
        carried->InitFromPrototype(GameData::FindUnitPrototype(worldtest::kWolf));
        carried->ID = 5000;
        game().Transfer.Offered.Add(carried);
        human().Gold = 1234;
        game().Scenario->Turn = 9;
        game().SaveGame("slot.sav", false, transfer);
        const std::vector<uint8_t> first = Plain("slot.sav");
        const TSaveHeader header = ReadHeader("slot.sav");
        EXPECT_EQ(header.Mission, 1);
        EXPECT_EQ(header.Name, "Mission 1");
        EXPECT_EQ(header.Turn, 9);
        EXPECT_EQ(header.Gold, 1234);
        EXPECT_EQ(header.Transfer, transfer);
        game().Transfer.Clear();
        game().LoadGame("slot.sav");
        ASSERT_NE(game().Scenario, nullptr);
        EXPECT_EQ(game().Transfer.Offered.Count(), transfer ? 1 : 0);
        EXPECT_EQ(Log().back(), "Game loaded.");
        game().SaveGame("slot.sav", false, transfer);
        EXPECT_EQ(Plain("slot.sav"), first);
        EXPECT_EQ(Log().back(), "Game saved.");
    }
    EXPECT_EQ(SaveFolderNames(), (std::vector<std::string>{"slot.sav"}));
}

// A save only reads the world: the machine that saves keeps the world (and
// the object ID counter) of the machines that do not, and saving again
// writes the same file.
TEST_F(Saves, SavingLeavesTheWorldAsItWas) {
    GameData::TScenario& s = *game().Scenario;
    auto* city = new GameData::TCity(&s);
    city->X = city->Y = 20;
    s.AddMapObject(city);
    // The merchants are named from the start.
    for (const auto& merchant : city->Merchants) EXPECT_GT(merchant->ID, city->ID);
    const uint64_t digest = GameData::WorldDigest(s);
    const uint32_t counter = s.PeekObjectId();
    game().SaveGame("slot.sav", false, false);
    const std::vector<uint8_t> first = Plain("slot.sav");
    EXPECT_EQ(GameData::WorldDigest(s), digest);
    EXPECT_EQ(s.PeekObjectId(), counter);
    game().SaveGame("slot.sav", false, false);
    EXPECT_EQ(Plain("slot.sav"), first);
}

TEST_F(Saves, TheMenusRecordHoldsTheHeaderNameAndTime) {
    human().Gold = 77;
    game().SaveGame("auto01.sav", true, false);
    const std::vector<TSearchRec> files = FindFiles(Data2::SaveDirectory + "*.sav");
    ASSERT_EQ(files.size(), 1u);
    const std::unique_ptr<Main::TSaveGame> save = Main::TSaveGame::Read(Data2::SaveDirectory, files[0], 1);
    EXPECT_EQ(save->FileName, "auto01.sav");
    EXPECT_EQ(save->MissionStart, 1);
    EXPECT_EQ(save->SlotNumber, 1);
    EXPECT_EQ(save->FileTime, files[0].Time);
    EXPECT_GT(save->FileTime, 0);
    EXPECT_EQ(save->Header.Gold, 77);
    EXPECT_EQ(save->Header.Name, "Mission 1");
    // Under another name the key is another: the header does not read.
    ASSERT_TRUE(RenameFile(SavePath("auto01.sav"), SavePath("auto02.sav")));
    EXPECT_THROW(Main::TSaveGame::Read(Data2::SaveDirectory, TSearchRec{"auto02.sav"}, 2), Data::EInvalidData);
}

// A group that stands in its city after LEAVE, before it walks out: the file
// holds its units among the city's other units (no units in a visiting
// group), byte for byte what storing them first writes, and the running game
// keeps the group whole, selectable and drawing nothing of the game's random
// state.
TEST_F(Saves, TheSelectedCitysVisitorsAreWrittenAsStoredAndStayInTheirGroup) {
    GameData::TScenario& s = *game().Scenario;
    GameData::TCity* city = nullptr;
    GameData::TGroup* group = nullptr;
    for (GameData::TMapObject* object : s.MapObjects) {
        if (auto* c = dynamic_cast<GameData::TCity*>(object)) city = c;
        if (auto* g = dynamic_cast<GameData::TGroup*>(object); g && g->GetPlayer() == &human()) group = g;
    }
    ASSERT_NE(city, nullptr);
    ASSERT_NE(group, nullptr);
    s.PlayerOnTurn = 1;
    city->EnterGroup(group);
    city->LeaveCity();
    GameData::TGroup& visiting = *city->VisitingGroup;
    ASSERT_EQ(visiting.GetUnitCount(), 2);
    ASSERT_EQ(human().SelectedObject, city);
    const std::vector<GameData::TUnit*> units(std::begin(visiting.Units), std::end(visiting.Units));
    const int32_t others = city->OtherUnits.Count();
    const uint64_t digest = GameData::WorldDigest(s);
    const uint32_t counter = s.PeekObjectId();
    const DPFrame::TRandomState random = DPFrame::GameRandomState;
    auto keptWhole = [&] {
        EXPECT_EQ(std::vector<GameData::TUnit*>(std::begin(visiting.Units), std::end(visiting.Units)), units);
        for (GameData::TUnit* unit : units) {
            if (unit) {
                EXPECT_EQ(unit->GetGroup(), &visiting);
                EXPECT_TRUE(s.IsInCityVisitingGroup(unit));
            }
        }
        // The map's orders go to the visitors of the selected city, and a hero
        // key finds a hero's group of the side.
        EXPECT_EQ(visiting.GetPlayer(), &human());
        EXPECT_EQ(city->OtherUnits.Count(), others);
        EXPECT_EQ(human().SelectedObject, city);
        EXPECT_EQ(GameData::WorldDigest(s), digest);
        EXPECT_EQ(s.PeekObjectId(), counter);
        EXPECT_EQ(DPFrame::GameRandomState.Low, random.Low);
        EXPECT_EQ(DPFrame::GameRandomState.High, random.High);
    };
    // The autosave takes the thumbnail that the saves after it write too.
    game().AutoSave();
    keptWhole();
    for (bool missionStart : {true, false}) {
        SCOPED_TRACE(missionStart ? "a mission-start save" : "a save");
        game().SaveGame(missionStart ? "start.sav" : "slot.sav", missionStart, false);
        keptWhole();
    }
    // What storing the visitors before writing gave: the same bytes.
    const std::vector<uint8_t> written = Plain("slot.sav");
    EXPECT_EQ(Plain("autosave.sav"), written);
    city->StoreVisitingGroup();
    game().SaveGame("stored.sav", false, false);
    EXPECT_EQ(Plain("stored.sav"), written);

    game().LoadGame("slot.sav");
    for (GameData::TMapObject* object : game().Scenario->MapObjects)
        if (auto* c = dynamic_cast<GameData::TCity*>(object)) {
            EXPECT_EQ(c->VisitingGroup->GetUnitCount(), 0);
            EXPECT_EQ(c->OtherUnits.Count(), others + 2);
        }
}

TEST_F(Saves, TheInstalledScenarioGivesTheTextsTheSaveTheStates) {
    GameData::TScenario& s = *game().Scenario;
    ASSERT_EQ(s.Conversations.Count(), 1);
    ASSERT_EQ(s.Objectives.Count(), 1);
    s.Conversations[0]->Active = 0;
    s.Conversations[0]->Locals[3] = 42;
    s.Objectives[0]->State = GameData::qsDone;
    game().SaveGame("slot.sav", false, false);
    WriteMission(1, "", "A new first page.");
    game().LoadGame("slot.sav");
    const GameData::TConversation& conversation = *game().Scenario->Conversations[0];
    EXPECT_EQ(conversation.Pages[0], "A new first page.");
    EXPECT_EQ(conversation.Active, 0);
    EXPECT_EQ(conversation.Locals[3], 42);
    EXPECT_EQ(game().Scenario->Objectives[0]->State, GameData::qsDone);
    EXPECT_EQ(game().Scenario->Objectives[0]->Text, "Hold on in mission 1.");
}

// Files may grow to a size and no further while it lives.
struct TFileSizeLimit {
    explicit TFileSizeLimit(rlim_t bytes) {
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limit = previous;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    rlimit previous{};
    void (*previousHandler)(int) = nullptr;
};

TEST_F(Saves, AFailedSaveLeavesThePreviousOneWhole) {
    game().SaveGame("slot.sav", false, false);
    const std::vector<uint8_t> before = FileBytes(SavePath("slot.sav"));
    game().Scenario->Turn = 5;  // what a new save would change
    for (rlim_t limit : {rlim_t(0), rlim_t(1), rlim_t(26148), rlim_t(before.size() - 1)}) {
        SCOPED_TRACE(limit);
        {
            TFileSizeLimit hold(limit);
            EXPECT_THROW(game().SaveGame("slot.sav", false, false), EWriteError);
        }
        EXPECT_EQ(FileBytes(SavePath("slot.sav")), before);
        EXPECT_EQ(SaveFolderNames(), (std::vector<std::string>{"slot.sav"}));
    }
    // A temporary file that cannot be made.
    ASSERT_TRUE(CreateDir(SavePath("slot.sav.tmp")));
    EXPECT_THROW(game().SaveGame("slot.sav", false, false), EFCreateError);
    EXPECT_EQ(FileBytes(SavePath("slot.sav")), before);
    ::rmdir(ResolvePath(SavePath("slot.sav.tmp")).c_str());
    // A folder without write rights (which bind only those without root's).
    if (geteuid() != 0) {
        ::chmod(ResolvePath(Data2::SaveDirectory).c_str(), 0555);
        EXPECT_THROW(game().SaveGame("slot.sav", false, false), EFCreateError);
        ::chmod(ResolvePath(Data2::SaveDirectory).c_str(), 0755);
        EXPECT_EQ(FileBytes(SavePath("slot.sav")), before);
        EXPECT_EQ(SaveFolderNames(), (std::vector<std::string>{"slot.sav"}));
    }
    // The automatic saves log the failure and return.
    ASSERT_TRUE(CreateDir(SavePath("autosave.sav.tmp")));
    ASSERT_TRUE(CreateDir(SavePath("auto01.sav.tmp")));
    game().AutoSave();
    EXPECT_EQ(Log().back(), "Game not saved.");
    game().Messages->Clear();
    game().SaveMissionStart();
    EXPECT_EQ(Log().back(), "Game not saved.");
}

// Flushes to the disk fail while it lives: after `after` that pass, count of them.
struct TFlushFailures {
    explicit TFlushFailures(int count, int after = 0) { FailFlushes(count, after); }
    ~TFlushFailures() { FailFlushes(0); }
};

TEST_F(Saves, ASaveIsReportedOnlyOnceItIsOnTheDisk) {
    game().SaveGame("slot.sav", false, false);
    const std::vector<uint8_t> before = FileBytes(SavePath("slot.sav"));
    game().Scenario->Turn = 5;
    game().Messages->Clear();
    {
        // The new file's flush fails: the old save stays in its place.
        TFlushFailures fail(1);
        EXPECT_THROW(game().SaveGame("slot.sav", false, false), EWriteError);
    }
    EXPECT_EQ(FileBytes(SavePath("slot.sav")), before);
    EXPECT_EQ(SaveFolderNames(), (std::vector<std::string>{"slot.sav"}));
    EXPECT_TRUE(Log().empty());
    {
        // The folder's flush after the rename fails: the new save stands
        // whole, but the save is not reported done.
        TFlushFailures fail(1, 1);
        EXPECT_THROW(game().SaveGame("slot.sav", false, false), EWriteError);
    }
    EXPECT_EQ(ReadHeader("slot.sav").Turn, 5);
    EXPECT_EQ(SaveFolderNames(), (std::vector<std::string>{"slot.sav"}));
    EXPECT_TRUE(Log().empty());
    {
        TFlushFailures fail(-1);
        game().AutoSave();
    }
    EXPECT_EQ(Log().back(), "Game not saved.");
    EXPECT_FALSE(FileExists(SavePath("autosave.sav")));
    game().SaveGame("slot.sav", false, false);
    EXPECT_EQ(Log().back(), "Game saved.");
}

// The load reads a save with the texts of its campaign mission's scenario
// file; a game of no campaign mission is refused before anything is
// written, so that no save is reported that no load takes (or that one
// takes with another scenario's texts).
TEST_F(Saves, OnlyACampaignMissionIsSaved) {
    struct TCase {
        const char* what;
        int32_t mission, standalone;
        bool saved;
    };
    const TCase cases[] = {
        {"the first mission", 1, 0, true},
        {"the last mission", 3, 0, true},
        {"a scenario played on its own, read as the lobby reads it", 1, 4711, false},
        {"a scenario played on its own, of no mission", 0, 4711, false},
        {"mission 0", 0, 0, false},
        {"past the campaign's last mission", 4, 0, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        game().LoadScenario("m1.scn", 1);
        game().Mission = c.mission;
        game().Scenario->Standalone = c.standalone;
        game().Messages->Clear();
        std::string error;
        try {
            game().SaveGame("slot.sav", false, false);
        } catch (const Exception& e) {
            error = e.Message;
        }
        if (c.saved) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(Log().back(), "Game saved.");
            EXPECT_EQ(LoadError("slot.sav"), "");
            EXPECT_EQ(game().Mission, c.mission);
        } else {
            EXPECT_EQ(error, Main::kNoCampaignSave);
            EXPECT_TRUE(Log().empty());
            // The automatic save says it was not made.
            game().AutoSave();
            EXPECT_EQ(Log().back(), "Game not saved.");
            EXPECT_EQ(SaveFolderNames(), std::vector<std::string>{});
        }
        DeleteFile(SavePath("slot.sav"));
    }
}

// A save that fails names the file and gives the system's reason; the
// previous save stays whole. The automatic saves log their usual line and put
// the cause on standard error.
TEST_F(Saves, AFailedSaveNamesItsFileAndTheSystemsReason) {
    game().SaveGame("slot.sav", false, false);
    const std::vector<uint8_t> before = FileBytes(SavePath("slot.sav"));
    game().Scenario->Turn = 5;
    const std::string temporary = ResolvePath(SavePath("slot.sav.tmp"));
    const std::string folder = ResolvePath(Data2::SaveDirectory);
    auto failure = [&]() -> std::string {
        try {
            game().SaveGame("slot.sav", false, false);
        } catch (const Exception& e) {
            return e.Message;
        }
        return "saved";
    };
    auto cannotWrite = [](const std::string& what, const std::string& path, int error) {
        return "Cannot write " + what + " \"" + path + "\". " + std::strerror(error);
    };
    {
        SCOPED_TRACE("a full disk");
        ASSERT_EQ(::symlink("/dev/full", temporary.c_str()), 0);
        EXPECT_EQ(failure(), cannotWrite("file", temporary, ENOSPC));
    }
    {
        SCOPED_TRACE("a file that may grow no further");
        TFileSizeLimit hold(26148);
        EXPECT_EQ(failure(), cannotWrite("file", temporary, EFBIG));
    }
    {
        SCOPED_TRACE("a disk that does not take the file");
        TFlushFailures fail(1);
        EXPECT_EQ(failure(), cannotWrite("file", temporary, EIO));
    }
    EXPECT_EQ(FileBytes(SavePath("slot.sav")), before);
    EXPECT_EQ(SaveFolderNames(), (std::vector<std::string>{"slot.sav"}));
    {
        SCOPED_TRACE("a disk that does not take the new name");
        TFlushFailures fail(1, 1);
        EXPECT_EQ(failure(), cannotWrite("folder", folder, EIO));
    }
    {
        SCOPED_TRACE("a save folder that cannot be made");
        const AnsiString saveDirectory = Data2::SaveDirectory;
        TMemoryStream().SaveToFile(SavePath("plain"));
        Data2::SaveDirectory = SavePath("plain") + "\\Save\\";
        EXPECT_EQ(failure(), "Cannot create folder \"" + ResolvePath(Data2::SaveDirectory) + "\". " +
                                 std::strerror(ENOTDIR));
        Data2::SaveDirectory = saveDirectory;
        DeleteFile(SavePath("plain"));
    }
    const std::string autosave = ResolvePath(SavePath("autosave.sav.tmp"));
    ASSERT_EQ(::symlink("/dev/full", autosave.c_str()), 0);
    testing::internal::CaptureStderr();
    game().AutoSave();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ostrakand: game not saved: " + cannotWrite("file", autosave, ENOSPC) + "\n");
    EXPECT_EQ(Log().back(), "Game not saved.");
    EXPECT_FALSE(FileExists(SavePath("autosave.sav.tmp")));
}

TEST_F(Saves, TheFollowUpGoesOnWhenItsAutosaveFails) {
    GameData::TScenario& s = *game().Scenario;
    s.PlayerOnTurn = 1;
    ASSERT_TRUE(ForceDirectories(SavePath("autosave.sav.tmp")));
    game().AutosavePending = 1;
    human().SetResult(0);
    human().PostFollowUp(GameData::crDone);
    game().ProcessPlayerCommand();
    EXPECT_EQ(Log().back(), "Game not saved.");
    EXPECT_EQ(human().GetResult(), GameData::crDone);
    EXPECT_EQ(game().AutosavePending, 0);
    ASSERT_NE(game().Scenario, nullptr);
}

}  // namespace
