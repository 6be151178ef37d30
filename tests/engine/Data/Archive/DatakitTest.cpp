/*
 * Runs the data kit program as a separate process and checks what a user sees: exit code, standard
 * output and standard error. Datakit sends both outputs to files in the test's temporary folder
 * and reads them back once the command ends. The test packs, lists and unpacks one archive, then
 * cuts it short to check the failures.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/engine/Data/Archive/TempFolder.h"

namespace {

struct TRun {
    int exitCode;
    std::string out, err;
};

TRun Datakit(const TTempFolder& dir, const std::string& args) {
    // The shell splits this line, so paths must contain no spaces.
    std::string command = std::string(DATAKIT_PROGRAM) + " " + args + " >" + (dir / "stdout") + " 2>" + (dir / "stderr");
    int status = std::system(command.c_str());
    auto text = [&](const char* name) {
        std::vector<uint8_t> b = dir.ReadFile(name);
        return std::string(b.begin(), b.end());
    };
    // A program ended by a signal has no exit status and gives -1, which matches none of the
    // expected codes.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text("stdout"), text("stderr")};
}

}  // namespace

TEST(Datakit, PackListUnpackAndDamagedArchives) {
    TTempFolder dir;
    dir.WriteFile("in/Units.TXT", PatternBytes(1000, 1));
    dir.WriteFile("in/sprites.GFXL", PatternBytes(100000, 2));
    dir.WriteFile("in/e", {});

    TRun pack = Datakit(dir, "pack " + (dir / "in") + " " + (dir / "Globals.dat"));
    ASSERT_EQ(pack.exitCode, 0) << pack.err;
    TRun list = Datakit(dir, "list " + (dir / "Globals.dat"));
    ASSERT_EQ(list.exitCode, 0) << list.err;
    // Name, tab and size per line, in the archive's order without regard to case.
    EXPECT_EQ(list.out, "e\t0\nsprites.GFXL\t100000\nUnits.TXT\t1000\n");
    TRun unpack = Datakit(dir, "unpack " + (dir / "Globals.dat") + " " + (dir / "out"));
    ASSERT_EQ(unpack.exitCode, 0) << unpack.err;
    for (const char* name : {"Units.TXT", "sprites.GFXL", "e"})
        EXPECT_EQ(dir.ReadFile(std::string("out/") + name), dir.ReadFile(std::string("in/") + name)) << name;

    TRun encipher = Datakit(dir, "encipher " + (dir / "in/Units.TXT") + " " + (dir / "units.txt"));
    TRun decipher = Datakit(dir, "decipher " + (dir / "units.txt") + " " + (dir / "back.txt"));
    EXPECT_EQ(encipher.exitCode + decipher.exitCode, 0) << encipher.err << decipher.err;
    EXPECT_EQ(dir.ReadFile("back.txt"), dir.ReadFile("in/Units.TXT"));

    // A truncated archive: a clear message and a non-zero exit.
    std::vector<uint8_t> whole = dir.ReadFile("Globals.dat");
    // One missing byte is enough, because the last entry then reaches past the end of the file.
    dir.WriteFile("Cut.dat", std::vector<uint8_t>(whole.begin(), whole.end() - 1));
    for (const char* command : {"list ", "unpack "}) {
        // Only unpack takes a destination folder.
        TRun bad = Datakit(dir, command + (dir / "Cut.dat") + (command[0] == 'u' ? " " + (dir / "cut") : ""));
        EXPECT_EQ(bad.exitCode, 1) << command;
        EXPECT_EQ(bad.err, "datakit: Invalid data.\n") << command;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "cut"));  // nothing written
    TRun missing = Datakit(dir, "list " + (dir / "none.dat"));
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "datakit: Archive 'none' not found.\n");
    // Wrong arguments exit with 2, failed work with 1.
    EXPECT_EQ(Datakit(dir, "pack " + (dir / "in")).exitCode, 2);  // usage
}
