/*
 * Checks the IMA ADPCM codec and the AUDX stream reader by building sound files in memory, reading
 * them back and comparing the samples. A file is a 64-byte header, the sample data and, for ADPCM,
 * a table of 8-byte entries that gives the decoder a state to resume from. What the stream returns
 * after seeks and state switches is held against the original PCM samples or against one straight
 * decode of the whole data, which uses neither table nor seek. Other tests damage single header
 * fields, cut the file short or fill the table with wild values, and expect a refusal or a bounded
 * decode.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/AStreams/AXStream.h"
#include "engine/AStreams/ImaAdpcm.h"
#include "tools/kit/AudioWriter.h"

namespace {

// No test deletes the result; each one hands it straight to TAXStream::Open.
TMemoryStream* Source(const std::vector<uint8_t>& bytes) { return new TMemoryStream(bytes.data(), bytes.size()); }

// Reads from the current position and moves it on, so calls can be chained. It suits 16-bit
// streams only, and a short read is reported while the vector still comes back at full size, with
// zeros where nothing was written.
std::vector<int16_t> ReadAll(TAudioStream& s, int32_t frames) {
    std::vector<int16_t> out(static_cast<size_t>(frames) * s.Format().Channels);
    EXPECT_EQ(s.Read(out.data(), frames), frames);
    return out;
}

// The whole data of an ADPCM file decoded in one go, as the reference.
std::vector<int16_t> DecodeReference(const std::vector<uint8_t>& file, uint32_t channels, int32_t frames) {
    // Samples are interleaved, so a stereo frame takes two places. Both channel states start
    // fresh, which is right only because decoding begins at the first code, just behind the
    // header.
    std::vector<int16_t> out(static_cast<size_t>(frames) * channels);
    TImaAdpcmChannel l, r;
    if (channels == 1)
        ImaAdpcmDecodeMono(out.data(), file.data() + 64, frames, l, false);
    else
        ImaAdpcmDecodeStereo(out.data(), file.data() + 64, frames, l, r);
    return out;
}

// Writes in the machine's byte order, which must be little-endian to match the file. The caller
// keeps at + 4 within the vector; nothing is checked here.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

}  // namespace

TEST(ImaAdpcm, CodesSizesAndRoundTrip) {
    TImaAdpcmChannel ch;
    // The first step size is 7, and code 7 adds all its parts: 7 + 3 + 1 + 0 = 11. It also moves
    // the step index up by 8. Code 15 is the same with the sign bit set, hence -11.
    EXPECT_EQ(ImaAdpcmDecodeCode(ch, 7), 11);
    EXPECT_EQ(ch.Index, 8);
    TImaAdpcmChannel neg;
    EXPECT_EQ(ImaAdpcmDecodeCode(neg, 15), -11);
    // A code is 4 bits and an odd count rounds up: 3 mono frames are 12 bits, so 2 bytes; 3 stereo
    // frames are 6 codes, so 3 bytes.
    EXPECT_EQ(ImaAdpcmBytes(3, 1), 2);
    EXPECT_EQ(ImaAdpcmBytes(3, 2), 3);
    EXPECT_EQ(ImaAdpcmFrames(4096, 1), 8192);
    EXPECT_EQ(ImaAdpcmFrames(4096, 2), 4096);

    // A tone survives encoding closely.
    kit::TPcmSound tone = kit::MakeTone(440, 4000, 44100, 1, 12000);
    std::vector<int16_t> in = tone.Samples16(), out(in.size());
    std::vector<uint8_t> codes(2000);
    TImaAdpcmChannel enc, dec;
    ImaAdpcmEncodeMono(codes.data(), in.data(), 4000, enc, false);
    ImaAdpcmDecodeMono(out.data(), codes.data(), 4000, dec, false);
    // The encoder follows the decoder's reconstructed value, not the input, so both must end on
    // the same sample.
    EXPECT_EQ(enc.Sample, dec.Sample);
    // The step size starts small and needs some samples to grow to the tone, so the first 200 are
    // not judged.
    for (size_t i = 200; i < in.size(); ++i) EXPECT_NEAR(out[i], in[i], 400) << i;
}

TEST(AXStream, PcmAndAdpcmRoundTripAndSeek) {
    struct Case {
        uint32_t channels;
        int32_t frames;
        bool adpcm;
        // The file holds frames / 65536 + 1 entries, while the reader counts frames / 65536
        // rounded up. They differ at exact multiples: 65536 frames have 2 entries written and 1
        // counted. The value is not used for PCM.
        size_t tableEntries;  // as written
    } cases[] = {
        {2, 1000, false, 1}, {1, 30001, false, 1}, {1, 140000, true, 3}, {2, 100000, true, 2}, {1, 65536, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " ch, " << c.frames << " frames, adpcm " << c.adpcm);
        kit::TPcmSound tone = kit::MakeTone(313, c.frames, 22050, c.channels, 9000);
        std::vector<uint8_t> file = kit::WriteAudx(tone, c.adpcm);
        std::vector<int16_t> reference = c.adpcm ? DecodeReference(file, c.channels, c.frames) : tone.Samples16();

        TAXStream ax;
        ax.Open(Source(file), axfRead, nullptr);
        EXPECT_EQ(ax.Length(), c.frames);
        EXPECT_EQ(ax.Format().Rate, 22050u);
        EXPECT_EQ(ax.Header().DataSize, static_cast<uint32_t>(ax.DataBytes(c.frames)));
        EXPECT_EQ(ax.TableCount(), c.adpcm ? static_cast<size_t>((c.frames + 65535) / 65536) : 0u);
        EXPECT_EQ(file.size(), 64 + ax.DataBytes(c.frames) + (c.adpcm ? c.tableEntries * 8 : 0));
        // Of these cases only the one with 1000 frames is short enough to be held in memory, and
        // then the source is no longer kept.
        EXPECT_EQ(ax.InMemory(), c.frames < 4096);
        EXPECT_EQ(ax.HasSource(), !ax.InMemory());
        EXPECT_EQ(ReadAll(ax, c.frames), reference);
        // The previous read stopped exactly at the end, so even one more frame must throw.
        EXPECT_THROW(ax.Read(nullptr, 1), EAudioStreamError);

        // Seeks forward and back, across table entries, to the end and beyond.
        for (int32_t frame : {70001, 3, 65536, c.frames / 2 + 1, 0, c.frames - 5}) {
            // Targets without five frames left are skipped, so the list can serve short sounds
            // too: with 1000 frames, 70001 and 65536 drop out.
            if (frame < 0 || frame + 5 > c.frames) continue;
            ax.Seek(frame);
            std::vector<int16_t> got = ReadAll(ax, 5);
            std::vector<int16_t> want(reference.begin() + static_cast<ptrdiff_t>(frame) * c.channels,
                                      reference.begin() + static_cast<ptrdiff_t>(frame + 5) * c.channels);
            EXPECT_EQ(got, want) << "seek " << frame;
        }
        // The length itself is a valid position, where nothing is left to read; only one frame
        // more is refused.
        ax.Seek(c.frames);
        EXPECT_EQ(ax.Position(), c.frames);
        EXPECT_THROW(ax.Seek(c.frames + 1), EAudioStreamError);
        EXPECT_THROW(ax.Seek(-1), EAudioStreamError);

        // Without the table a backward seek decodes from the start.
        TAXStream plain;
        plain.Open(Source(file), axfRead | axfNoTable, nullptr);
        // Going near the end first makes the next seek a backward one.
        plain.Seek(c.frames - 7);
        plain.Seek(c.frames / 3);
        EXPECT_EQ(ReadAll(plain, 3), std::vector<int16_t>(reference.begin() + static_cast<ptrdiff_t>(c.frames / 3) * c.channels,
                                                          reference.begin() + static_cast<ptrdiff_t>(c.frames / 3 + 3) * c.channels));
    }
}

TEST(AXStream, SharedStreamStatesInterleave) {
    kit::TPcmSound tone = kit::MakeTone(500, 20000, 44100, 2, 8000);
    std::vector<uint8_t> file = kit::WriteAudx(tone, true);
    TAXStream shared;
    shared.Open(Source(file), axfRead | axfMemory, nullptr);
    std::vector<int16_t> reference = DecodeReference(file, 2, 20000);
    TAudioStreamState a, b;
    shared.SaveState(a);
    shared.Seek(9000);
    shared.SaveState(b);
    std::vector<int16_t> gotA, gotB;
    for (int i = 0; i < 10; ++i) {
        // Each turn restores, reads and saves again; without the save the next turn would repeat
        // the same frames. Reader a covers frames 0 to 6999 and reader b 9000 to 11999. An ADPCM
        // sample depends on those before it, so a state must carry the decoder's values as well as
        // the position.
        shared.RestoreState(a);
        auto x = ReadAll(shared, 700);
        gotA.insert(gotA.end(), x.begin(), x.end());
        shared.SaveState(a);
        shared.RestoreState(b);
        auto y = ReadAll(shared, 300);
        gotB.insert(gotB.end(), y.begin(), y.end());
        shared.SaveState(b);
    }
    EXPECT_TRUE(std::equal(gotA.begin(), gotA.end(), reference.begin()));
    EXPECT_TRUE(std::equal(gotB.begin(), gotB.end(), reference.begin() + 9000 * 2));
}

TEST(AXStream, HostileHeadersAreRejected) {
    const std::vector<uint8_t> good = kit::WriteAudx(kit::MakeTone(440, 70000, 44100, 2, 5000), true);
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"tag", 0, 0x58445541 + 1},
        {"compression", 4, 3},
        {"rate 0", 8, 0},
        {"rate", 8, 96001},
        {"channels", 12, 3},
        {"adpcm 8-bit", 16, 8},
        {"negative length", 20, 0x80000000u},
        {"data size", 24, 0},
        // 2^30 stereo frames need 2^30 bytes: a 32-bit product of a forged
        // length can wrap to any small size.
        {"forged length", 20, 0x40000000u},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so the one changed field alone must cause the
        // refusal.
        std::vector<uint8_t> bad = good;
        Put32(bad, c.at, c.value);
        TAXStream ax;
        try {
            ax.Open(Source(bad), axfRead, nullptr);
            ADD_FAILURE() << c.what << " accepted";
        } catch (const EAudioStreamError& e) {
            EXPECT_STREQ(e.what(), "Invalid AX file.") << c.what;
        }
    }
    // PCM stereo: 2^30 frames × 4 bytes is 0 in 32 bits.
    std::vector<uint8_t> forged(64 + 16, 0);
    std::memcpy(forged.data(), "AUDX", 4);
    Put32(forged, 4, 1);
    Put32(forged, 8, 44100);
    Put32(forged, 12, 2);
    Put32(forged, 16, 16);
    Put32(forged, 20, 0x40000000u);
    // A data size of 0 agrees with the wrapped product, so only a product computed in more than 32
    // bits exposes this header.
    Put32(forged, 24, 0);
    TAXStream forgedStream;
    EXPECT_THROW(forgedStream.Open(Source(forged), axfRead, nullptr), EAudioStreamError);
    // Too short for the table, or for the header.
    for (size_t cut : {good.size() - 1, size_t(63), size_t(0)}) {
        TAXStream ax;
        EXPECT_THROW(ax.Open(Source(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<ptrdiff_t>(cut))), axfRead, nullptr),
                     EAudioStreamError);
    }
    // Step indices out of range in the table are clamped, and decoding stays in bounds.
    std::vector<uint8_t> wild = good;
    // 70000 frames have two table entries of 8 bytes, the last 16 bytes of the file.
    size_t table = wild.size() - 16;
    for (size_t i = table; i < wild.size(); ++i) wild[i] = 0x7F;
    TAXStream ax;
    ax.Open(Source(wild), axfRead, nullptr);
    // 88 is the last index of the IMA step table, which has 89 steps.
    EXPECT_EQ(ax.TableEntry(1).LeftIndex, 88);
    // Frame 69000 lies past 65536, so the seek can start from the damaged entry 1. The read then
    // runs to the last frame; its samples are not compared, only the count.
    ax.Seek(69000);
    std::vector<int16_t> tail(2000);
    EXPECT_EQ(ax.Read(tail.data(), 1000), 1000);
}

TEST(AXStream, WritingRules) {
    TAudioFormat eightBit{22050, 8, 1, 1};
    TAXStream ax;
    // The 16-bit flag refuses this format even for PCM. The same object opens a file further down,
    // so a failed Open must leave it usable.
    EXPECT_THROW(ax.Open(new TMemoryStream(), axfWrite | axfOnly16Bit | axfWritePCM, &eightBit), EAudioStreamError);
    EXPECT_THROW(ax.Open(new TMemoryStream(), axfWrite, &eightBit), EAudioStreamError);  // ADPCM needs 16 bits
    kit::TPcmSound s;
    s.Rate = 22050;
    s.Bits = 8;
    s.Channels = 1;
    s.Data = {0, 64, 128, 255};
    std::vector<uint8_t> file = kit::WriteAudx(s, false);
    ax.Open(Source(file), axfRead, nullptr);
    std::vector<uint8_t> got(4);
    // One 8-bit mono frame is one byte, so 4 frames fill the 4 bytes, and they must come back
    // unchanged.
    ax.Read(got.data(), 4);
    EXPECT_EQ(got, s.Data);
}
