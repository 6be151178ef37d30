// datakit video, and videos in check, info and export: numbered PNG frames
// and a WAVE sound become an AVI the game's video layer reads back, the
// same bytes on every run; bad input is refused; the sample intro checks.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/tools/datakit/DatakitRun.h"
#include "tools/kit/AudioWriter.h"
#include "tools/kit/PngImage.h"

using namespace datakit_test;

namespace {

// The index is both frame number and colour, so the order here pairs each exported frame with the
// colour expected of it. The values are RGB only; SetUp ORs in 0xFF000000 to make the pictures
// opaque.
constexpr uint32_t kColours[] = {0xC03020, 0x20C040, 0x3050D0};

struct DatakitVideo : testing::Test {
    void SetUp() override {
        // The / binds tighter than the +, so the path is joined before "mkdir -p " is put in front
        // of it.
        std::system(("mkdir -p " + dir / "frames").c_str());
        for (int i = 0; i < 3; ++i)
            kit::WritePng(dir / ("frames/" + std::to_string(i) + ".png"), kit::TArgbImage(64, 48, 0xFF000000u | kColours[i]));
        // 22050 * 3 / 5 is 13230 samples, 0.6 s at 22050 Hz: as long as three frames at 5 per
        // second.
        WriteBytes(dir / "tone.wav", kit::WriteWav(kit::MakeTone(440.0, 22050 * 3 / 5, 22050, 1, 8000)));
    }
    TScratch dir;
};

TEST_F(DatakitVideo, FramesAndASoundBecomeAVideoTheGameReadsBack) {
    const TRun made = RunDatakit({"video", dir / "frames", dir / "a.avi", "--fps=5", "--audio=" + dir / "tone.wav"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(made.out, dir / "a.avi" + ": 3 frames of 64 x 48 at 5 per second, with sound\n");
    // The same inputs under another output name: equal bytes show that neither the name nor a
    // second run leaves a trace in the file.
    ASSERT_EQ(RunDatakit({"video", dir / "frames", dir / "b.avi", "--fps=5", "--audio=" + dir / "tone.wav"}).exitCode, 0);
    EXPECT_EQ(ReadBytes(dir / "a.avi"), ReadBytes(dir / "b.avi"));

    const TRun check = RunDatakit({"check", dir / "a.avi"});
    EXPECT_EQ(check.exitCode, 0) << check.err;
    // Frames start 1000 / 5 = 200 ms apart, so the third and last starts at 400 ms, not at the end
    // at 600.
    EXPECT_NE(check.out.find("OK avi, 3 frames of 64 x 48, last at 400 ms, "), std::string::npos) << check.out;
    const TRun info = RunDatakit({"info", dir / "a.avi"});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    for (const char* line : {"width\t64", "height\t48", "frames\t3", "last-frame-ms\t400"})
        EXPECT_NE(info.out.find(line), std::string::npos) << line;
    // 0.6 s of sound at 44100 Hz, give or take the resampler's delay.
    const size_t at = info.out.find("sound-frames\t");
    // Without this stop, npos would go into the pointer arithmetic below.
    ASSERT_NE(at, std::string::npos);
    // 13 is the length of "sound-frames" and its tab, so atoi starts at the number.
    EXPECT_NEAR(std::atoi(info.out.c_str() + at + 13), 26460, 200);

    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        const std::string png = dir / ("f" + std::to_string(frame) + ".png");
        ASSERT_EQ(RunDatakit({"export", "--frame=" + std::to_string(frame), dir / "a.avi", png}).exitCode, 0);
        const kit::TArgbImage picture = kit::ReadPng(png);
        ASSERT_EQ(picture.Width, 64);
        ASSERT_EQ(picture.Height, 48);
        const uint32_t p = picture.At(32, 24);
        // The shifts pick blue, green and red in turn; each may be off by 12, as the picture has
        // been through the video's encoding. Alpha is not compared.
        for (int shift : {0, 8, 16}) EXPECT_NEAR(int((p >> shift) & 255), int((kColours[frame] >> shift) & 255), 12);
    }
    // Frames count from 0, so 3 is the first number past the end.
    const TRun past = RunDatakit({"export", "--frame=3", dir / "a.avi", dir / "x.png"});
    EXPECT_EQ(past.exitCode, 1);
    EXPECT_EQ(past.err, "datakit: The video has 3 frames.\n");
}

TEST_F(DatakitVideo, BadInputIsRefused) {
    // The RIFF size promises 9 bytes, but only 5 follow: the form type and one stray byte.
    WriteBytes(dir / "text.avi", {'R', 'I', 'F', 'F', 9, 0, 0, 0, 'A', 'V', 'I', ' ', 'x'});
    const TRun text = RunDatakit({"check", dir / "text.avi"});
    EXPECT_EQ(text.exitCode, 1);
    EXPECT_NE(text.out.find("Invalid data."), std::string::npos) << text.out;
    std::system(("mkdir -p " + dir / "empty").c_str());
    const TRun empty = RunDatakit({"video", dir / "empty", dir / "e.avi"});
    EXPECT_EQ(empty.exitCode, 1);
    // Exit code 2 marks a wrong command line, here a rate of zero and then a missing output name;
    // unusable input gives 1.
    EXPECT_EQ(RunDatakit({"video", dir / "frames", dir / "e.avi", "--fps=0"}).exitCode, 2);
    EXPECT_EQ(RunDatakit({"video", dir / "frames"}).exitCode, 2);
}

#ifdef OST_SAMPLE_DATA_DIR
TEST_F(DatakitVideo, TheSampleIntroChecks) {
    const TRun check = RunDatakit({"check", std::string(OST_SAMPLE_DATA_DIR) + "/Video/intro1.avi"});
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_NE(check.out.find("OK avi, 40 frames of 800 x 450"), std::string::npos) << check.out;
}
#endif

}  // namespace
