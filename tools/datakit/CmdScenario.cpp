// datakit scenario: a scenario source built into a ".scn" stream with the
// game's classes, beside the resources its header names.
#include <cstdio>
#include <filesystem>

#include "engine/Data/Cipher.h"
#include "engine/Data/DataPath.h"
#include "platform/Exceptions.h"
#include "tools/datakit/CmdInspect.h"
#include "tools/datakit/Command.h"
#include "tools/kit/ArchiveWriter.h"
#include "tools/kit/AudioWriter.h"
#include "tools/kit/GameData.h"
#include "tools/kit/ScenarioWriter.h"

namespace {

namespace fs = std::filesystem;
using datakit::UsageError;

// Builds a scenario from a text source and writes it with its resource files, plain or enciphered.
// RunScenario sorts the arguments, settles the data folder, parses the source, then builds and
// encodes it while a game data session is open. Only the encoded bytes, the resources and the
// summary are kept past that session, and WriteOutput stores them under one shared choice of plain
// or enciphered.
void WriteOutput(const fs::path& file, const std::vector<uint8_t>& bytes, bool plain) {
    if (plain)
        kit::WriteFileBytes(file.string(), bytes);
    else
        kit::WriteEncipheredFile(file.string(), bytes);
}

// Wrong arguments throw UsageError; a missing source or a folder that cannot be made throws
// Exception.
int RunScenario(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    std::string data;
    bool plain = false;
    for (const std::string& a : args) {
        // A search from the end limited to position 0 can match only at the start, so this is a
        // prefix test.
        if (a.rfind("--data=", 0) == 0) {
            data = a.substr(7);
            if (data.empty()) throw UsageError{"--data takes the game's data folder"};
        } else if (a == "--plain") {
            plain = true;
        } else if (a.rfind("--", 0) == 0) {
            // Reached after the known options, so "--plain=1" is refused here: "--plain" must
            // match exactly.
            throw UsageError{"unknown option '" + a + "'"};
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) throw UsageError{"expected SOURCE OUT.scn"};
    const fs::path source = positional[0], out = positional[1];
    // Taking an error code keeps the file tests from throwing: a path that cannot be examined
    // counts as not being a file.
    std::error_code error;
    if (!fs::is_regular_file(source, error)) throw Exception("No file \"" + source.string() + "\".");
    if (data.empty()) {
        // The game data of the kit's own build: what data.ini beside it names.
        Data::InitDataPath();
        data = Data::DataDirectory;
    }
    const std::vector<uint8_t> text = kit::ReadFileBytes(source.string());
    const kit::TScenarioSource parsed = kit::ParseScenarioSource(source.string(), std::string(text.begin(), text.end()));
    std::vector<uint8_t> bytes;
    std::string summary;
    kit::TResourceFiles resources;
    {
        // The build, its encoding and the summary all happen while the session lives; what the
        // later steps need is copied into variables declared outside this block.
        const kit::TGameDataSession session(data);
        const kit::TScenarioBuild build = kit::BuildScenario(parsed, source.parent_path().string());
        bytes = kit::EncodeScenario(build);
        resources = build.Resources;
        summary = datakit::inspect::ScenarioSummary(*build.Scenario);
    }
    Data::BuildCipherTable();
    // OUT and its resources go to a folder made when it is missing.
    if (out.has_parent_path() && !fs::is_directory(out.parent_path(), error)) {
        // A bare file name has an empty parent path and skips this step.
        fs::create_directories(out.parent_path(), error);
        if (error)
            throw Exception("Cannot create folder \"" + out.parent_path().string() + "\". " + error.message());
    }
    WriteOutput(out, bytes, plain);
    for (const auto& [name, resource] : resources) {
        // Resources land beside OUT, not beside the source. OUT is written first, so a failure
        // here leaves it in place without all its resources.
        WriteOutput(out.parent_path() / name, resource, plain);
        summary += ", " + name;
    }
    std::printf("%s: %s\n", out.string().c_str(), summary.c_str());
    return 0;
}

}  // namespace

DATAKIT_COMMAND(scenario, "scenario SOURCE OUT.scn [--data=FOLDER] [--plain]",
                "builds a scenario from its text source with the game's classes (units from the game-wide data of "
                "FOLDER, by default the kit's own build) and writes the resources its header names beside OUT",
                RunScenario);
