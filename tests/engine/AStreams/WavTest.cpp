/*
 * Assembles small RIFF files byte by byte and opens them with TWAVStream. Fmt makes the body of a
 * format chunk and Riff joins chunks under one header; both can be told to produce sizes that do
 * not fit the content. One test reads valid files back and probes the limits of reading and
 * seeking, the other expects each malformed file to be refused with its exact message.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/AStreams/WAVStream.h"
#include "tools/kit/AudioWriter.h"

namespace {

// The id must have four characters, since Riff copies exactly that many. A nonzero sizeOverride is
// written to the header in place of the true size, while the body stays as it is.
struct Chunk {
    const char* id;
    std::vector<uint8_t> body;
    uint32_t sizeOverride = 0;  // 0: the body's size
};

// Frame size and byte rate are derived from the other fields: 2 channels of 16 bits give 4 bytes
// per frame, and at 22050 Hz 88200 bytes per second.
std::vector<uint8_t> Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, size_t size = 16) {
    std::vector<uint8_t> b(size, 0);
    uint16_t align = static_cast<uint16_t>(channels * bits / 8);
    uint32_t bps = rate * align;
    uint8_t fields[16];
    std::memcpy(fields, &tag, 2);
    std::memcpy(fields + 2, &channels, 2);
    std::memcpy(fields + 4, &rate, 4);
    std::memcpy(fields + 8, &bps, 4);
    std::memcpy(fields + 12, &align, 2);
    std::memcpy(fields + 14, &bits, 2);
    // Going through a full 16-byte array allows any size: 18 leaves two zero bytes at the end, and
    // 14 cuts off the bit depth.
    std::memcpy(b.data(), fields, std::min<size_t>(size, 16));
    return b;
}

std::vector<uint8_t> Riff(const std::vector<Chunk>& chunks, int64_t riffSizeDelta = 0) {
    std::vector<uint8_t> body = {'W', 'A', 'V', 'E'};
    for (const Chunk& c : chunks) {
        body.insert(body.end(), c.id, c.id + 4);
        uint32_t size = c.sizeOverride ? c.sizeOverride : static_cast<uint32_t>(c.body.size());
        // Sizes are stored with the low byte first, so 13 becomes 13, 0, 0, 0.
        for (int i = 0; i < 4; ++i) body.push_back(static_cast<uint8_t>(size >> (8 * i)));
        body.insert(body.end(), c.body.begin(), c.body.end());
        // Chunks start at even positions, and the padding byte is not counted in the size: a LIST
        // body of 3 bytes takes up 4.
        if (c.body.size() & 1) body.push_back(0);
    }
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
    // The RIFF size leaves out its own 8-byte header. With a 16-byte format and 12 bytes of data
    // it is 4 + 24 + 20 = 48.
    uint32_t riff = static_cast<uint32_t>(static_cast<int64_t>(body.size()) + riffSizeDelta);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(riff >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

const std::vector<uint8_t> kSamples = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

}  // namespace

TEST(WAVStream, ReadsPcmAndWalksChunks) {
    // The odd data case holds 3 bytes of 16-bit mono, which is one whole frame; the leftover byte
    // must not show up in the length.
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        uint32_t channels, bits;
        int32_t frames;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"canonical", Riff({{"fmt ", Fmt(1, 2, 22050, 16)}, {"data", kSamples}}), 2, 16, 3, kSamples},
        {"LIST between", Riff({{"fmt ", Fmt(1, 1, 8000, 8, 18)}, {"LIST", {1, 2, 3}}, {"data", kSamples}}), 1, 8, 12, kSamples},
        {"odd data", Riff({{"fmt ", Fmt(1, 1, 44100, 16)}, {"data", {1, 2, 3}}}), 1, 16, 1, {1, 2}},
    };
    for (const Case& c : cases) {
        TWAVStream wav;
        wav.Open(new TMemoryStream(c.file.data(), c.file.size()), asfRead, nullptr);
        EXPECT_EQ(wav.Format().Channels, c.channels) << c.what;
        EXPECT_EQ(wav.Format().Bits, c.bits) << c.what;
        ASSERT_EQ(wav.Length(), c.frames) << c.what;
        std::vector<uint8_t> got(static_cast<size_t>(c.frames) * wav.Format().BytesPerFrame);
        wav.Read(got.data(), c.frames);
        EXPECT_EQ(got, c.expected) << c.what;
        // Reading on at the end raises an error instead of returning a short count.
        EXPECT_THROW(wav.Read(got.data(), 1), EAudioStreamError);
        // In the odd data case 1 is also the length, so the position just behind the last frame is
        // a valid target.
        wav.Seek(1);
        EXPECT_EQ(wav.Position(), 1);
        EXPECT_THROW(wav.Seek(-1), EAudioStreamError);
        EXPECT_THROW(wav.Seek(c.frames + 1), EAudioStreamError);
    }

    // The kit's writer goes through the same stream and reads back.
    kit::TPcmSound tone = kit::MakeTone(1000, 777, 32000, 2, 3000);
    kit::TPcmSound back = kit::ReadWav(kit::WriteWav(tone));
    EXPECT_EQ(back.Data, tone.Data);
    EXPECT_EQ(back.Rate, 32000u);
}

TEST(WAVStream, HostileFilesAreRejected) {
    // Sizes are wrong by as little as possible where that matters: data claims 13 bytes of 12, and
    // the RIFF size reaches one byte past the end. 0xFFFFFFF0 would be -16 when read as a signed
    // number.
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        const char* message;
    } cases[] = {
        {"fmt not first", Riff({{"LIST", {1, 2}}, {"fmt ", Fmt(1, 1, 8000, 8)}, {"data", kSamples}}), "Invalid WAV file."},
        {"short fmt", Riff({{"fmt ", Fmt(1, 1, 8000, 8, 14)}, {"data", kSamples}}), "Invalid WAV file."},
        {"compressed", Riff({{"fmt ", Fmt(2, 1, 8000, 16)}, {"data", kSamples}}), "Compressed WAV files are not supported."},
        {"no data", Riff({{"fmt ", Fmt(1, 1, 8000, 8)}}), "Invalid WAV file."},
        {"negative chunk size", Riff({{"fmt ", Fmt(1, 1, 8000, 8)}, {"LIST", {}, 0xFFFFFFF0u}, {"data", kSamples}}), "Invalid WAV file."},
        {"data past riff", Riff({{"fmt ", Fmt(1, 1, 8000, 8)}, {"data", kSamples, 13}}), "Invalid WAV file."},
        {"riff past end", Riff({{"fmt ", Fmt(1, 1, 8000, 8)}, {"data", kSamples}}, 1), "Invalid WAV file."},
        {"rate 0", Riff({{"fmt ", Fmt(1, 1, 0, 8)}, {"data", kSamples}}), "Invalid WAV file."},
        {"rate", Riff({{"fmt ", Fmt(1, 1, 96001, 8)}, {"data", kSamples}}), "Invalid WAV file."},
        {"bits", Riff({{"fmt ", Fmt(1, 1, 8000, 24)}, {"data", kSamples}}), "Invalid WAV file."},
        {"channels", Riff({{"fmt ", Fmt(1, 6, 8000, 8)}, {"data", kSamples}}), "Invalid WAV file."},
        {"not riff", {'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, "Invalid WAV file."},
        {"empty", {}, "Invalid WAV file."},
    };
    for (const Case& c : cases) {
        TWAVStream wav;
        try {
            wav.Open(new TMemoryStream(c.file.data(), c.file.size()), asfRead, nullptr);
            ADD_FAILURE() << c.what << " accepted";
        } catch (const EAudioStreamError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.what;
        } catch (const std::exception& e) {
            // Another exception type counts as a failure too, because callers are to see
            // EAudioStreamError.
            ADD_FAILURE() << c.what << ": " << e.what();
        }
    }
}
