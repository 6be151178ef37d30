/*
 * Checks how a capture request turns the rendered frame into a numbered bitmap on disk. The
 * fixture starts the app full screen on a fake display whose render callback paints a computed
 * pattern, and StepWithCapture then sets the request and runs one update step. The tests read the
 * file back byte by byte against that pattern, or make the folder or the buffer lock fail. SetUp
 * has to run one frame step first, because the start's timing reset takes up that step without an
 * update.
 */
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/Files.h"
#include "tests/engine/DXApp/AppFixture.h"

namespace {

std::vector<uint8_t> ReadAll(const AnsiString& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Joins four little-endian bytes with no bounds check, so the caller must know the size
// beforehand. The top byte is widened before its shift, since 0x80 or more shifted by 24 does not
// fit a signed int.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

// Depends on both column and row, so flipped rows show up as wrong values at the probes. The sum
// is cut to 16 bits: (123, 456) gives 861 + 14136 + 933888 = 948885, stored as 31381.
uint16_t Pattern(int x, int y) { return static_cast<uint16_t>(x * 7 + y * 31 + (y << 11)); }

class ScreenshotTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // literal.
        char tmpl[] = "/tmp/ost-shots-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_TRUE(CreateDir(dir + "/Bmp"));
        Initialize();
        app->ScreenshotDirectory = dir + "\\bmp\\";  // found case-insensitively
        app->SetDisplay(&display);
        // Each frame draws the pattern and presents it, as the game's render does.
        app->OnRender = [this] {
            for (int y = 0; y < 600; ++y)
                for (int x = 0; x < 800; ++x)
                    display.pixels[static_cast<size_t>(y) * display.pitchPixels + x] = Pattern(x, y);
            display.Present();
        };
        app->StartFullScreen(-1, 50, 50, 800, 600);
        app->FrameStep();
    }
    void TearDown() override {
        // rmdir removes a folder only when it is empty, so the files go first, then Bmp, then its
        // parent.
        for (const auto& f : FindFiles(dir + "/Bmp/*")) DeleteFile(dir + "/Bmp/" + f.Name);
        ::rmdir((dir + "/Bmp").c_str());
        ::rmdir(dir.c_str());
        AppTest::TearDown();
    }
    void StepWithCapture() {
        app->CaptureRequest = true;
        // One full step at 100 updates per second; with less, FrameStep would neither update nor
        // render.
        platform::AdvanceFakeClock(10);
        app->FrameStep();
    }
    FakeDisplay display;
    AnsiString dir;
};

TEST_F(ScreenshotTest, WritesTheFrameJustComposedAsA565Bitmap) {
    StepWithCapture();
    EXPECT_FALSE(app->CaptureRequest);
    EXPECT_FALSE(display.locked);
    EXPECT_EQ(app->ScreenshotCounter, 1);
    const auto b = ReadAll(dir + "/Bmp/000000.bmp");
    // 66 + 960000 = 960066 bytes. Fatal on mismatch, because the reads below index the vector
    // unchecked.
    ASSERT_EQ(b.size(), 14u + 40u + 12u + 800u * 600u * 2u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(U32(b, 2), b.size());
    EXPECT_EQ(U32(b, 10), 66u);       // pixels after the headers and masks
    EXPECT_EQ(U32(b, 14), 40u);
    EXPECT_EQ(U32(b, 18), 800u);
    EXPECT_EQ(U32(b, 22), 600u);      // positive height: bottom-up rows
    EXPECT_EQ(U16(b, 26), 1u);
    EXPECT_EQ(U16(b, 28), 16u);
    EXPECT_EQ(U32(b, 30), 3u);        // bit fields
    EXPECT_EQ(U32(b, 34), 800u * 600u * 2u);
    EXPECT_EQ(U32(b, 54), 0xF800u);
    EXPECT_EQ(U32(b, 58), 0x07E0u);
    EXPECT_EQ(U32(b, 62), 0x001Fu);
    // The first stored row is the bottom one; no 0xDEAD of the flipped buffer.
    const struct { int x, y; } probes[] = {{0, 599}, {799, 599}, {0, 0}, {123, 456}, {799, 0}};
    for (auto p : probes) {
        // Rows count up from the bottom: (123, 456) is in stored row 143, so it starts at 66 +
        // (143 * 800 + 123) * 2 = 229112.
        size_t at = 66 + (static_cast<size_t>(599 - p.y) * 800 + p.x) * 2;
        EXPECT_EQ(U16(b, at), Pattern(p.x, p.y)) << p.x << "," << p.y;
    }
    StepWithCapture();
    EXPECT_TRUE(FileExists(dir + "/Bmp/000001.bmp"));
}

TEST_F(ScreenshotTest, MissingFolderStopsGrabbingAndTheGameGoesOn) {
    FrameGrabbing = true;
    app->ScreenshotDirectory = dir + "/NoSuchFolder/";
    StepWithCapture();
    EXPECT_FALSE(FrameGrabbing);
    EXPECT_FALSE(app->CaptureRequest);
    EXPECT_FALSE(display.locked);
    EXPECT_EQ(app->ScreenshotCounter, 1);  // the counter advances also on failure
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Cannot create file"), AnsiString::npos);
    const int before = updates;
    platform::AdvanceFakeClock(10);
    app->FrameStep();
    EXPECT_EQ(updates, before + 1);
}

TEST_F(ScreenshotTest, UnlockableBackBufferWritesNothing) {
    // Unlike a missing folder, a failed lock is silent: the number is used up, but there is no
    // file and no message box.
    display.lockWorks = false;
    StepWithCapture();
    EXPECT_EQ(app->ScreenshotCounter, 1);
    EXPECT_TRUE(FindFiles(dir + "/Bmp/*").empty());
    EXPECT_TRUE(boxes.empty());
}

}  // namespace
