// The shell examples of README.md and docs/*.md, run against this build.
//
// An example is a code line (indented by four blanks or a tab, or inside a
// ``` fence) beginning with "$ ": the command; the code lines after it up to
// the next command or the end of the block (empty lines between code lines
// belong to it) are its output, stdout and stderr together. Each document's
// examples run in order through /bin/sh from the source folder, so one may
// use what an earlier one wrote. The documents' paths are mapped to this
// build:
//   build/play/bin/Data/Save/  a data folder of the test's own whose Save
//                              folder holds the campaign's mission-start
//                              save of mission 2, written by the game itself
//   build/play/bin/            this build's bin folder (also first on PATH)
//   /tmp/kit                   a fresh folder for each document
// and the output is mapped back before it is compared. An expected line
// ending in "..." stands for any line that begins with the text before it.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/D3DFrame/D3DFrame.h"
#include "engine/DXApp/DXApp.h"
#include "engine/DXWin/DXWin.h"
#include "engine/Data/DataPath.h"
#include "engine/Data2/Data2.h"
#include "engine/Gfx/GfxSetup.h"
#include "ui/frontend/FrontEnd.h"
#include "ui/game/Game.h"
#include "world/WorldLock.h"

namespace {

namespace fs = std::filesystem;

const std::string kSourceDir = OST_SOURCE_DIR;
const std::string kBinDir = OST_BIN_DIR;

struct TExample {
    int Line = 0;
    std::string Command;
    std::vector<std::string> Output;
};

// The examples of a Markdown text, in order.
std::vector<TExample> ParseExamples(std::istream& in) {
    std::vector<TExample> examples;
    bool fenced = false;
    bool open = false;  // the last command's output goes on
    int blanks = 0;     // empty lines inside the output so far, kept when more follows
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t start = line.find_first_not_of(' ');
        if (start != std::string::npos && line.compare(start, 3, "```") == 0) {
            fenced = !fenced;
            open = false;
            continue;
        }
        std::string code;
        if (fenced) {
            code = line;
        } else if (line.rfind("    ", 0) == 0) {
            code = line.substr(4);
        } else if (line.rfind("\t", 0) == 0) {
            code = line.substr(1);
        } else if (start == std::string::npos && open) {
            ++blanks;  // an indented block goes on over empty lines
            continue;
        } else {
            open = false;
            continue;
        }
        if (code.rfind("$ ", 0) == 0) {
            examples.push_back({number, code.substr(2), {}});
            open = true;
        } else if (open) {
            examples.back().Output.insert(examples.back().Output.end(), blanks, "");
            examples.back().Output.push_back(code);
        }
        blanks = 0;
    }
    return examples;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// What the documents name, and what this run names instead; the first
// matching pair wins.
using TPathMap = std::vector<std::pair<std::string, std::string>>;

std::string MapForward(std::string text, const TPathMap& map) {
    // Each document path is replaced by a marker first, so that a mapped
    // path is never mapped again by a later pair.
    for (size_t i = 0; i < map.size(); ++i) ReplaceAll(text, map[i].first, "\x01" + std::to_string(i) + "\x02");
    for (size_t i = 0; i < map.size(); ++i) ReplaceAll(text, "\x01" + std::to_string(i) + "\x02", map[i].second);
    return text;
}

std::string MapBack(std::string text, const TPathMap& map) {
    TPathMap reversed;
    for (const auto& [doc, run] : map) reversed.emplace_back(run, doc);
    return MapForward(std::move(text), reversed);
}

// The command's stdout and stderr, run by /bin/sh in the source folder; a
// command still running after two minutes is stopped.
std::string RunShell(const std::string& command) {
    std::string quoted = command;
    ReplaceAll(quoted, "'", "'\\''");
    const std::string line = "cd '" + kSourceDir + "' && timeout 120 sh -c '" + quoted + "' 2>&1 </dev/null";
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe) return "(popen failed)\n";
    std::string out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int status = pclose(pipe);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 124) out += "(stopped after 120 seconds)\n";
    return out;
}

std::vector<std::string> OutputLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return lines;
}

bool Matches(const std::string& expected, const std::string& actual) {
    if (expected.size() >= 3 && expected.compare(expected.size() - 3, 3, "...") == 0)
        return actual.compare(0, expected.size() - 3, expected, 0, expected.size() - 3) == 0;
    return expected == actual;
}

bool Matches(const std::vector<std::string>& expected, const std::vector<std::string>& actual) {
    if (expected.size() != actual.size()) return false;
    for (size_t i = 0; i < expected.size(); ++i)
        if (!Matches(expected[i], actual[i])) return false;
    return true;
}

std::string Indented(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "    " + line + "\n";
    return lines.empty() ? "    (nothing)\n" : text;
}

// README.md and docs/*.md, as paths from the source folder.
std::vector<std::string> Documents() {
    std::vector<std::string> files{"README.md"};
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(kSourceDir + "/docs", error))
        if (entry.is_regular_file() && entry.path().extension() == ".md")
            files.push_back("docs/" + entry.path().filename().string());
    std::sort(files.begin() + 1, files.end());
    return files;
}

// A data folder of the built sample archives whose Save folder holds
// "auto02.sav", written as the game writes it when side 1 wins the first
// mission of the campaign: the game object over the software display ends
// mission 1 with side 1 the winner, reads mission 2 and saves its start.
// Videos, the book and the transfer window are left out.
class TSaveDataFolder : public testing::Environment {
public:
    static inline std::string Root, Data;

    void SetUp() override {
        char folder[] = "/tmp/ost-docs-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        Root = folder;
        Data = Root + "/Data";
        fs::create_directory(Data);
        for (const char* name : {"globals.dat", "graphics.dat", "scenario.dat", "sounds.dat", "Video"})
            fs::create_symlink(kBinDir + "/Data/" + name, Data + "/" + name);
        WriteMissionStartSave();
        ASSERT_TRUE(fs::exists(Data + "/Save/auto02.sav"));
    }
    void TearDown() override { fs::remove_all(Root); }

private:
    static void WriteMissionStartSave() {
        HWND const window = reinterpret_cast<HWND>(static_cast<intptr_t>(0x5150));
        D3DFrame::TD3DFramework framework(window, "Ostrakand", D3DFrame::d3dfUseDirect3D, 800, 600, 16, nullptr);
        framework.InitFullScreen(-1, -1, -1);
        D3DFrame::D3DFramework = &framework;
        Gfx::GfxInit();
        DXApp::TDXApplication app;
        DXApp::Application = &app;
        Data::InitDataPath(Data + "/");
        Data2::OpenArchives();
        Data2::CreateMainData();
        Data2::CreateGlobalData();
        Main::WindowSystem = new DXWin::TDXWindowSystem;
        new Main::TMainMenu(Main::WindowSystem);
        Main::CreateGame();
        Main::TGame& game = *Main::Game;
        game.RunJob = [](const std::function<void()>& job) { job(); };
        game.PlayVideo = [](const AnsiString&) {};
        game.ShowBook = [](const AnsiString&, const AnsiString&) {};
        game.ShowTransferWindow = [] {};
        game.RunCredits = [] {};
        {
            // As the game's update does: a computer side whose turn starts
            // waits for the lock and is stopped with its scenario.
            GameData::TWorldGuard hold;
            game.LoadScenario(Data2::GlobalData->MissionFiles[0], 1);
            game.EndScenario(1);
            Main::FreeGame();
        }
        Main::FreeWindowSystem();
        Data2::FreeGlobalData();
        Data2::FreeMainData();
        Data2::CloseArchives();
        Gfx::ReleaseAllSurfaces();
        D3DFrame::D3DFramework = nullptr;
        DXApp::Application = nullptr;
    }
};

testing::Environment* const kSaveData = testing::AddGlobalTestEnvironment(new TSaveDataFolder);

class DocumentExamples : public testing::TestWithParam<std::string> {};

TEST_P(DocumentExamples, PrintWhatTheyShow) {
    const std::string document = GetParam();
    std::ifstream in(kSourceDir + "/" + document);
    ASSERT_TRUE(in) << document;
    char folder[] = "/tmp/ost-docs-kit-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string kit = folder;
    const TPathMap map{{"build/play/bin/Data/Save/", TSaveDataFolder::Data + "/Save/"},
                       {"build/play/bin/", kBinDir + "/"},
                       {"/tmp/kit", kit}};
    for (const TExample& example : ParseExamples(in)) {
        const std::vector<std::string> actual = OutputLines(MapBack(RunShell(MapForward(example.Command, map)), map));
        if (!Matches(example.Output, actual))
            ADD_FAILURE() << document << ":" << example.Line << ": the example's output differs\n"
                          << "  command:\n    $ " << example.Command << "\n"
                          << "  expected:\n" << Indented(example.Output)
                          << "  actual:\n" << Indented(actual);
    }
    fs::remove_all(kit);
}

std::string TestName(const testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Docs, DocumentExamples, testing::ValuesIn(Documents()), TestName);

}  // namespace

int main(int argc, char** argv) {
    // The documents' commands name the programs without a folder.
    const char* path = getenv("PATH");
    setenv("PATH", (kBinDir + ":" + (path ? path : "")).c_str(), 1);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
