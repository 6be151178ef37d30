#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "engine/AStreams/AudioList.h"
#include "tests/engine/DSFrame/SoundFixture.h"

using namespace DSFrame;
using namespace soundtest;

namespace {

// The samples the disk driver has written so far.
std::vector<int16_t> ReadOutput(const std::string& file) {
    std::vector<uint8_t> raw = std::filesystem::exists(file) ? kit::ReadFileBytes(file) : std::vector<uint8_t>();
    std::vector<int16_t> output(raw.size() / 2);
    std::memcpy(output.data(), raw.data(), output.size() * 2);
    return output;
}

// Where the sound begins: the first sample that is not silence.
size_t SoundStart(const std::vector<int16_t>& output) {
    size_t start = 0;
    while (start < output.size() && output[start] == 0) ++start;
    return start;
}

// True once a stereo sound of the frames has come out whole.
bool SoundWhole(const std::vector<int16_t>& output, int32_t frames) {
    return SoundStart(output) + static_cast<size_t>(frames) * 2 <= output.size();
}

}  // namespace

TEST(DSFrameworkSdl, NoAudioDriverLeavesTheGameSilent) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    try {
        TDSFramework framework(nullptr);
        framework.Open(-1, 0x2C, 16, 3, 500, 44100, 16, 2);
        ADD_FAILURE() << "opened without a driver";
    } catch (const EDirectXError& e) {
        EXPECT_NE(dynamic_cast<const EDirectSoundError*>(&e), nullptr);
    }
}

// A bank entry plays through the real mixer on SDL's disk driver, which writes
// the device's output to a file: the sound appears there sample for sample.
TEST(DSFrameworkSdl, PlaysABankEntryThroughTheDiskDriver) {
    const std::string file =
        (std::filesystem::temp_directory_path() / ("ost-sdl-disk-" + std::to_string(getpid()) + ".raw")).string();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    const int32_t frames = 9000;
    {
        std::vector<uint8_t> bytes = kit::WriteAudioBank({{42, 1, PatternAx(frames)}});
        TAudioList bank;
        bank.Open(new TMemoryStream(bytes.data(), bytes.size()), false);
        TDSFramework framework(nullptr);
        framework.Open(-1, 0x2C, 16, 3, 500, 44100, 16, 2);
        framework.PlayFromList(3, &bank, 42, 100, 0, false, false);
        ASSERT_TRUE(framework.IsPlaying(3));
        // The track ends, and the device goes on writing (silence after the
        // sound) until the file holds the sound whole.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((framework.IsPlaying(3) || !SoundWhole(ReadOutput(file), frames)) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(framework.IsPlaying(3));
        framework.StopAll();
        framework.Close();
    }
    std::vector<int16_t> output = ReadOutput(file);
    std::filesystem::remove(file);
    const size_t start = SoundStart(output);
    ASSERT_LE(start + static_cast<size_t>(frames) * 2, output.size()) << "the sound did not come out whole";
    std::vector<int16_t> expected = Pattern(frames);
    std::vector<int16_t> got(output.begin() + static_cast<ptrdiff_t>(start),
                             output.begin() + static_cast<ptrdiff_t>(start + expected.size()));
    EXPECT_EQ(got, expected);
    for (size_t i = start + expected.size(); i < output.size(); ++i) ASSERT_EQ(output[i], 0) << "after the sound, at " << i;
}
