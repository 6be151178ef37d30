/*
 * Checks memory and file streams: the byte layout of written fields, reads at scattered positions,
 * and the type and text of the errors raised. Most file tests work in a TempDir, which hands out
 * paths and deletes its folder when the test ends. Errors are checked by catching them and
 * comparing the message, with FAIL right after a call that should have thrown.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/Streams.h"

namespace fs = std::filesystem;

namespace {
// Process id and object address together keep the folders of live objects and parallel runs apart.
// Declare it before any stream on its files: locals are destroyed in reverse order, so the streams
// close before the folder is removed.
struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() / ("ost_streams_" + std::to_string(::getpid()) + "_" +
                                            std::to_string(reinterpret_cast<uintptr_t>(this)));
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    AnsiString operator/(const char* name) const { return (path / name).string(); }
};
}  // namespace

TEST(Streams, LittleEndianFieldsRoundTrip) {
    TMemoryStream s;
    s.WriteU8(0xAB);
    s.WriteI16(-2);
    s.WriteU32(0x11223344);
    s.WriteI64(-5);
    EXPECT_EQ(s.GetSize(), 1 + 2 + 4 + 8);
    // The fields lie unpadded: one byte at 0, two at 1, four from 3, eight from 7, 15 in all.
    // Offset 3 is therefore the first byte of 0x11223344.
    EXPECT_EQ(s.Bytes()[3], 0x44);  // low byte first
    s.SetPosition(0);
    EXPECT_EQ(s.ReadU8(), 0xAB);
    EXPECT_EQ(s.ReadI16(), -2);
    EXPECT_EQ(s.ReadU32(), 0x11223344u);
    EXPECT_EQ(s.ReadI64(), -5);
    // All 15 bytes are used up, so even one more is an error.
    EXPECT_THROW(s.ReadU8(), EReadError);
}

TEST(Streams, ShortReadRaisesReadError) {
    TMemoryStream s("abc", 3);
    char buf[4];
    try {
        s.ReadBuffer(buf, 4);
        FAIL();
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message, "Stream read error");
    }
}

TEST(Streams, FileStreamBufferedReadsMatchContent) {
    TempDir dir;
    AnsiString name = dir / "data.bin";
    std::vector<uint8_t> bytes(200000);
    // i * 7 alone repeats every 256 bytes; adding i >> 9 shifts the pattern every 512, so a read
    // from a wrong block shows up. Byte 0 is 0 and byte 512 is 1.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + (i >> 9));
    {
        TFileStream out(name, fmCreate);
        out.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
    TFileStream in(name, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(in.GetSize(), 200000);
    // Reads of mixed sizes and seeks backwards and forwards.
    const int64_t positions[] = {0, 65535, 65536, 131000, 10, 199990, 100000};
    // Paired with positions by index: two bytes at 65535 straddle offset 65536, and ten at 199990
    // end exactly at the end of the file.
    const int32_t sizes[] = {1, 2, 70000, 17, 65536, 10, 3};
    for (size_t k = 0; k < std::size(positions); ++k) {
        in.SetPosition(positions[k]);
        std::vector<uint8_t> got(static_cast<size_t>(sizes[k]));
        int32_t n = in.Read(got.data(), sizes[k]);
        int64_t expect = std::min<int64_t>(sizes[k], 200000 - positions[k]);
        ASSERT_EQ(n, expect);
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + n, bytes.begin() + positions[k]));
    }
    // A second stream over the same descriptor keeps its own position.
    TFileStream shared(in.Handle());
    shared.SetPosition(5);
    EXPECT_EQ(shared.ReadU8(), bytes[5]);
    // Going back to the first stream after the second has read shows that neither disturbs the
    // other.
    in.SetPosition(0);
    EXPECT_EQ(in.ReadU8(), bytes[0]);
}

TEST(Streams, OpenErrorsNameTheFile) {
    TempDir dir;
    try {
        TFileStream in(dir / "missing.bin", fmOpenRead);
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_NE(e.Message.find("missing.bin"), AnsiString::npos);
    }
    // A program path names the file as the system does: "/" between its
    // components, the folders in their spelling on disk.
    fs::create_directories(dir.path / "Save");
    const std::pair<uint16_t, const char*> modes[] = {{fmOpenRead, "Cannot open file \""},
                                                      {fmCreate, "Cannot create file \""}};
    for (const auto& [mode, message] : modes) {
        try {
            TFileStream in(dir / "save\\none\\x.sav", mode);
            FAIL();
        } catch (const EFileStreamError& e) {
            // rfind with position 0 is a prefix test: it returns 0 when the message starts with
            // this text. The system's reason after it is left open.
            EXPECT_EQ(e.Message.rfind(AnsiString(message) + (dir / "Save/none/x.sav") + "\". ", 0), 0u) << e.Message;
        }
    }
    // fmCreate makes the file but not its missing folder.
    EXPECT_THROW(TFileStream(dir / "no_such_dir/x.bin", fmCreate), EFCreateError);
    EXPECT_THROW(TFileStream(dir.path.string(), fmOpenRead), EFOpenError);  // a directory
}

// A write that the system refuses names the file and gives its reason, as
// the open and create errors do.
TEST(Streams, WriteErrorsNameTheFileAndTheSystemsReason) {
    // On Linux /dev/full opens normally and refuses each write with ENOSPC, so the error comes
    // from the write and not from the open.
    TFileStream full("/dev/full", fmCreate);
    try {
        full.WriteU32(7);
        FAIL() << "a write to a full disk went through";
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.Message, AnsiString("Cannot write file \"/dev/full\". ") + std::strerror(ENOSPC));
    }
    // A stream that knows no file keeps the class library's message.
    TMemoryStream memory;
    // A negative count is refused, which makes a memory stream fail without running out of memory.
    EXPECT_THROW(memory.WriteBuffer("x", -1), EWriteError);
    // Needs no FAIL, since the line above has already shown that this call throws.
    try {
        memory.WriteBuffer("x", -1);
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.Message, kStreamWriteError);
    }
}
