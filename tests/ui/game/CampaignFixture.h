// The game object over a three-mission campaign built with the data kit's
// scenario writer: "m1.scn" to "m3.scn" as loose files of the "scenario"
// archive, named by the game-wide mission table. Side 1 is the human side
// of every mission; mission 3 names mission 2's hero as a required unit and
// offers a loose unit of its own. Side 1 owns an empty city. The lifetime's windows and jobs are
// recording stand-ins (a job runs at once).
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/Data/CryptoStream.h"
#include "platform/Files.h"
#include "tests/ui/game/GameFixture.h"
#include "tools/kit/ArchiveWriter.h"
#include "tools/kit/PrototypeWriter.h"
#include "tools/kit/ScenarioWriter.h"
#include "ui/frontend/FrontEnd.h"
#include "world/Player.h"
#include "world/SaveFile.h"

namespace gametest {

// 16 x 8 squares of grass.
inline std::string MapRows() {
    std::string rows;
    for (int y = 0; y < 8; ++y) rows += std::string(16, '.') + "\n";
    return rows;
}

// "fonts.txt" naming "font.fnt" for each of the font IDs.
inline std::vector<uint8_t> FontDescriptions(std::initializer_list<int32_t> ids) {
    std::vector<Data2::TFontDescription> fonts;
    for (int32_t id : ids) {
        Data2::TFontDescription d{};
        std::strcpy(d.FileName, "font.fnt");
        d.ID = id;
        fonts.push_back(d);
    }
    TMemoryStream stream;
    kit::WriteFontDescriptions(stream, fonts);
    return stream.Bytes();
}

// A mission's source; extra goes into the [scenario] section.
inline std::string MissionSource(int mission, const std::string& extra, const std::string& page,
                                 const std::string& firstObjects = "") {
    const std::string n = std::to_string(mission);
    return "[scenario]\n"
           "description \"Mission " + n + "\"\n"
           "standalone 0\non-turn -1\nturn 0\n" + extra +
           "\n[book]\n| The book of mission " + n +
           ".\n[legend]\n. 4 0\n[map]\n" + MapRows() +
           "[players]\n"
           "\"Wilds\" computer relations=-ee\n"
           "\"Blue\" human gold=" + std::to_string(100 * mission) + " relations=e-e placement=12,4,4,4\n"
           "\"Red\" computer relations=ee-\n"
           "[objects]\n" + firstObjects +
           "group 1 1 1 Knight@hero Wolf label=blue\n"
           "group 2 6 1 Skeleton\n"
           "loose Wolf@spare\n"
           "[city]\nname Keep\nowner 1\nsquares 8 2 2 2\nentrance 8 4\nrows 1\n"
           "[variables]\nset 0 1\nset 1 1\nset 2 1\n"
           "[conversation]\nid 7\ntrigger turn 1\nplayers 2\npage\n| " + page +
           "\n[objective]\nid 8\nname Hold\nplayer 1\nstate active\ntext\n| Hold on in mission " + n + ".\n";
}

struct CampaignFixture : GameFixture {
    void SetUp() override {
        GameFixture::SetUp();
        // Again with the mission table and a folder for loose scenarios.
        Data2::FreeGlobalData();
        Data2::FreeMainData();
        Data2::CloseArchives();
        fixture::TDataSet set = MakeGameDataSet();
        set["globals"]["rules.txt"] =
            fixture::Text(fixture::Numbers(42, worldtest::WorldGameRules()) + "3\r\nm1.scn\r\nm2.scn\r\nm3.scn\r\n");
        ExtendDataSet(set);
        fixture::WriteDataSet(folder, set);
        ForceDirectories(folder + "scenario");
        Data2::OpenArchives();
        Data2::CreateMainData();
        Data2::CreateGlobalData();
        WriteMission(1, "", "The first page.");
        const uint32_t hero = WriteMission(2, "", "The second page.");
        // Buildings take the first IDs, so that its units take other IDs
        // than the hero carried from mission 2.
        WriteMission(3, "required-units " + std::to_string(hero) + "\ntaken-units @spare", "The third page.",
                     "building Hut 12 0 1 1 entrance=12,1\nbuilding Hut 13 0 1 1 entrance=13,1\n"
                     "building Hut 14 0 1 1 entrance=14,1\nbuilding Hut 15 0 1 1 entrance=15,1\n");
        new Main::TMainMenu(Main::WindowSystem);
        Main::CreateGame();
        Main::TGame& g = *Main::Game;
        g.RunJob = [this](const std::function<void()>& job) {
            calls.push_back("job");
            job();
        };
        g.PlayVideo = [this](const AnsiString& path) { calls.push_back("video " + ExtractFileName(path)); };
        g.ShowBook = [this](const AnsiString& title, const AnsiString&) { calls.push_back("book " + title); };
        g.ShowTransferWindow = [this] { calls.push_back("transfer"); };
        g.RunCredits = [this] { calls.push_back("credits"); };
    }

    // What a derived fixture adds to the data set before it is written.
    virtual void ExtendDataSet(fixture::TDataSet&) {}

    // Builds and writes "mN.scn"; the ID of its hero.
    uint32_t WriteMission(int mission, const std::string& extra, const std::string& page,
                          const std::string& firstObjects = "") {
        const std::string name = "m" + std::to_string(mission) + ".scn";
        kit::TScenarioBuild build = kit::BuildScenario(
            kit::ParseScenarioSource(name, MissionSource(mission, extra, page, firstObjects)), folder);
        kit::WriteEncipheredFile(folder + "scenario/" + name, kit::EncodeScenario(build));
        return build.Labels.at("hero");
    }

    Main::TGame& game() { return *Main::Game; }
    GameData::TPlayer& human() { return *game().Scenario->Players[1]; }
    AnsiString SavePath(const AnsiString& name) const { return Data2::SaveDirectory + name; }

    std::vector<uint8_t> FileBytes(const AnsiString& path) const {
        TMemoryStream memory;
        memory.LoadFromFile(path);
        return memory.Bytes();
    }
    // The deciphered header of a save file.
    GameData::TSaveHeader ReadHeader(const AnsiString& name) const {
        Data::TCryptoStream file(SavePath(name), fmOpenRead);
        GameData::TSaveHeader header;
        header.LoadFromStream(file);
        return header;
    }
    // Side 1's units as "name:ID", in pool order.
    std::vector<std::string> HumanUnits() {
        std::vector<std::string> units;
        for (GameData::TUnit* unit : game().Scenario->Units.List)
            if (unit->GetPlayer() == &human())
                units.push_back(unit->Name + ":" + std::to_string(unit->ID));
        return units;
    }

    std::vector<std::string> calls;
};

}  // namespace gametest
