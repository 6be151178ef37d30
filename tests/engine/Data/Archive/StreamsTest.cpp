#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <random>

#include "engine/Data/Cipher.h"
#include "engine/Data/CryptoStream.h"
#include "platform/Exceptions.h"
#include "tests/engine/Data/Archive/TempFolder.h"

using Data::TCryptoStream;
using Data::TSubStream;

TEST(Cipher, BlocksMatchTheByteRuleAndInvert) {
    // Ranges that start anywhere, cross 8-byte lanes, the 8192-byte blocks
    // and the keystream's wrap point, for keys with different phases.
    struct Case { uint64_t position; size_t count; };
    const Case cases[] = {{0, 1}, {0, 8192}, {3, 17}, {8190, 5}, {8191, 8194}, {12345, 40000},
                          {(1ull << 32) - 7, 64}, {(1ull << 40) + 1, 9000}};
    for (uint32_t key : {Data::CipherKeyFor("globals.dat"), Data::CipherKeyFor("a"), 0u, 0xFFFFFFFFu}) {
        for (const Case& c : cases) {
            std::vector<uint8_t> plain = PatternBytes(c.count, static_cast<uint32_t>(c.position) ^ key);
            std::vector<uint8_t> coded = plain;
            Data::EncipherBlock(coded.data(), coded.size(), c.position, key);
            size_t changed = 0;
            for (size_t i = 0; i < c.count; ++i) {
                ASSERT_EQ(coded[i], Data::EncipherByte(plain[i], c.position + i, key)) << c.position << "+" << i;
                ASSERT_EQ(Data::DecipherByte(coded[i], c.position + i, key), plain[i]);
                changed += coded[i] != plain[i];
            }
            EXPECT_GT(changed * 2, c.count) << "the cipher leaves most bytes unchanged";
            Data::DecipherBlock(coded.data(), coded.size(), c.position, key);
            EXPECT_EQ(coded, plain);
        }
    }
}

TEST(Cipher, EveryLaneWidthGivesTheSameBytes) {
    // Lengths around the 16-, 32- and 64-byte steps, starting at every phase
    // of a lane and next to the 8192-byte boundaries.
    const uint32_t key = Data::CipherKeyFor("graphics.dat");
    for (Data::TCipherLanes lanes : {Data::TCipherLanes::Sse2, Data::TCipherLanes::Avx2}) {
        if (!Data::CipherLanesAvailable(lanes)) continue;
        SCOPED_TRACE(static_cast<int>(lanes));
        for (uint64_t position : {uint64_t{0}, uint64_t{5}, uint64_t{31}, uint64_t{8192 - 40}, uint64_t{(1ull << 33) + 3}})
            for (size_t count = 1; count <= 200; count += (count < 70 ? 1 : 13)) {
                const std::vector<uint8_t> plain = PatternBytes(count, static_cast<uint32_t>(position + count));
                std::vector<uint8_t> wide = plain, bytes = plain;
                Data::EncipherBlock(wide.data(), count, position, key, lanes);
                Data::EncipherBlock(bytes.data(), count, position, key, Data::TCipherLanes::Bytes);
                ASSERT_EQ(wide, bytes) << position << "+" << count;
                std::vector<uint8_t> copied(count);
                Data::DecipherCopy(copied.data(), wide.data(), count, position, key, lanes);
                ASSERT_EQ(copied, plain) << position << "+" << count;
                Data::DecipherBlock(wide.data(), count, position, key, lanes);
                ASSERT_EQ(wide, plain) << position << "+" << count;
            }
    }
}

TEST(Cipher, LongRunsMatchTheByteRuleAtAnyAlignment) {
    // Runs over several 8192-byte blocks and the key's wrap point of the
    // keystream, in buffers starting at odd addresses, in place and copied.
    const uint32_t key = Data::CipherKeyFor("graphics.dat");
    const uint64_t wrap = 8192 - (key & 8191);  // first position whose keystream byte is ks[0]
    struct Case { uint64_t position; size_t count, misalign; };
    const Case cases[] = {{0, 3 * 8192 + 7, 1}, {wrap - 37, 9000, 3}, {wrap + 1, 8191, 0}, {8192 - 5, 16390, 5},
                          {(1ull << 36) + wrap - 1, 20001, 7}, {12345, 65, 31}};
    std::vector<Data::TCipherLanes> lanes = {Data::TCipherLanes::Bytes};
    for (Data::TCipherLanes l : {Data::TCipherLanes::Sse2, Data::TCipherLanes::Avx2})
        if (Data::CipherLanesAvailable(l)) lanes.push_back(l);
    for (const Case& c : cases) {
        const std::vector<uint8_t> plain = PatternBytes(c.count, static_cast<uint32_t>(c.position));
        std::vector<uint8_t> expected(c.count);
        for (size_t i = 0; i < c.count; ++i) expected[i] = Data::EncipherByte(plain[i], c.position + i, key);
        for (Data::TCipherLanes l : lanes) {
            SCOPED_TRACE(::testing::Message() << "lanes " << static_cast<int>(l) << " at " << c.position);
            std::vector<uint8_t> store(c.count + 64), copy(c.count + 64);
            uint8_t* coded = store.data() + c.misalign;
            std::copy(plain.begin(), plain.end(), coded);
            Data::EncipherBlock(coded, c.count, c.position, key, l);
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), coded));
            Data::DecipherCopy(copy.data() + c.misalign + 1, coded, c.count, c.position, key, l);
            ASSERT_TRUE(std::equal(plain.begin(), plain.end(), copy.data() + c.misalign + 1));
            Data::DecipherBlock(coded, c.count, c.position, key, l);
            ASSERT_TRUE(std::equal(plain.begin(), plain.end(), coded));
        }
    }
}

TEST(Cipher, DecipheringDownWithinOneBufferMatchesTheByteRule) {
    // The bytes move down by every distance below a cache line and beyond,
    // over the 8192-byte blocks and the keystream's wrap point, odd sizes.
    const uint32_t key = Data::CipherKeyFor("graphics.dat");
    const uint64_t wrap = 8192 - (key & 8191);
    struct Case { uint64_t position; size_t count; };
    const Case cases[] = {{wrap - 100, 20000}, {8192 - 3, 8199}, {77, 131}, {(1ull << 34) + 1, 3 * 8192 + 61}};
    std::vector<Data::TCipherLanes> lanes = {Data::TCipherLanes::Bytes};
    for (Data::TCipherLanes l : {Data::TCipherLanes::Sse2, Data::TCipherLanes::Avx2})
        if (Data::CipherLanesAvailable(l)) lanes.push_back(l);
    for (const Case& c : cases) {
        const std::vector<uint8_t> plain = PatternBytes(c.count, static_cast<uint32_t>(c.position));
        std::vector<uint8_t> coded = plain;
        Data::EncipherBlock(coded.data(), c.count, c.position, key, Data::TCipherLanes::Bytes);
        for (Data::TCipherLanes l : lanes)
            for (size_t down : {1, 7, 31, 32, 33, 63, 64, 100}) {
                SCOPED_TRACE(::testing::Message()
                             << "lanes " << static_cast<int>(l) << " at " << c.position << " down " << down);
                std::vector<uint8_t> buffer(c.count + down + 1, 0xEE);
                std::copy(coded.begin(), coded.end(), buffer.begin() + 1 + static_cast<std::ptrdiff_t>(down));
                Data::DecipherCopy(buffer.data() + 1, buffer.data() + 1 + down, c.count, c.position, key, l);
                ASSERT_EQ(buffer[0], 0xEE);
                ASSERT_TRUE(std::equal(plain.begin(), plain.end(), buffer.begin() + 1));
            }
    }
}

TEST(Cipher, EveryFormMatchesTheByteRuleAtEveryAlignment) {
    // Every place of the input and output within a cache line, every length
    // the wide forms cut into steps and odd bytes, at positions that put the
    // range across an 8192-byte block and across the keystream's wrap point;
    // each byte against the rule applied to it alone.
    const uint32_t key = Data::CipherKeyFor("save01.sav");
    const uint64_t wrap = 8192 - (key & 8191);  // first position whose keystream byte is ks[0]
    std::vector<Data::TCipherLanes> lanes = {Data::TCipherLanes::Bytes};
    for (Data::TCipherLanes l : {Data::TCipherLanes::Sse2, Data::TCipherLanes::Avx2})
        if (Data::CipherLanesAvailable(l)) lanes.push_back(l);
    std::vector<size_t> counts;
    for (size_t n = 0; n <= 130; ++n) counts.push_back(n);
    for (size_t n : {191, 192, 193, 4095, 4096, 4097}) counts.push_back(n);
    std::vector<uint8_t> in(4097 + 64), out(4097 + 128), plain(4097);
    for (Data::TCipherLanes l : lanes)
        for (size_t count : counts)
            for (uint64_t position : {wrap - count / 2 - 1, 3 * 8192 - count / 2, (uint64_t{1} << 35) + 8192 - 7})
                for (size_t inPlace = 0; inPlace < 64; inPlace += (count < 70 ? 1 : 9)) {
                    const size_t outPlace = (inPlace * 7 + count) % 64;
                    SCOPED_TRACE(::testing::Message() << "lanes " << static_cast<int>(l) << " at " << position << "+"
                                                      << count << " in " << inPlace << " out " << outPlace);
                    const std::vector<uint8_t> coded = PatternBytes(count, static_cast<uint32_t>(position + inPlace));
                    for (size_t i = 0; i < count; ++i) plain[i] = Data::DecipherByte(coded[i], position + i, key);
                    std::copy(coded.begin(), coded.end(), in.begin() + static_cast<std::ptrdiff_t>(inPlace));
                    std::fill(out.begin(), out.end(), uint8_t{0xEE});
                    Data::DecipherCopy(out.data() + 64 + outPlace, in.data() + inPlace, count, position, key, l);
                    ASSERT_TRUE(std::equal(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(count),
                                           out.begin() + 64 + static_cast<std::ptrdiff_t>(outPlace)));
                    ASSERT_EQ(out[63 + outPlace], 0xEE);
                    ASSERT_EQ(out[64 + outPlace + count], 0xEE);
                    Data::EncipherBlock(out.data() + 64 + outPlace, count, position, key, l);
                    ASSERT_TRUE(std::equal(coded.begin(), coded.end(),
                                           out.begin() + 64 + static_cast<std::ptrdiff_t>(outPlace)));
                }
}

TEST(Cipher, KeyComesFromTheLowerCaseNameAlone) {
    EXPECT_EQ(Data::CipherKeyFor("Globals.DAT"), Data::CipherKeyFor("globals.dat"));
    EXPECT_EQ(Data::CipherKeyFor("data\\GLOBALS.dat"), Data::CipherKeyFor("/tmp/x/globals.dat"));
    EXPECT_NE(Data::CipherKeyFor("globals.dat"), Data::CipherKeyFor("graphics.dat"));
    EXPECT_NE(Data::CipherKeyFor("save01.sav"), Data::CipherKeyFor("save02.sav"));
}

TEST(Cipher, IsFixed) {
    // Files written by the data kit must stay readable: these bytes pin the
    // table, its seed, the key derivation and the byte rule.
    std::vector<uint8_t> bytes(16, 0);
    Data::EncipherBlock(bytes.data(), bytes.size(), 8180, Data::CipherKeyFor("globals.dat"));
    const std::vector<uint8_t> expected = {0x06, 0x97, 0x69, 0x54, 0x9D, 0xFB, 0xD2, 0xC3,
                                          0x1E, 0x34, 0xC1, 0x20, 0xB9, 0xB3, 0x1A, 0x04};
    EXPECT_EQ(bytes, expected);
}

namespace {

// Writes bytes through the cipher (pass-through mode), in uneven pieces.
void WriteEnciphered(const std::string& path, const std::vector<uint8_t>& bytes) {
    TCryptoStream out(path, fmCreate);
    EXPECT_TRUE(out.PassThrough());
    size_t done = 0, piece = 1;
    while (done < bytes.size()) {
        size_t n = std::min(piece, bytes.size() - done);
        out.WriteBuffer(bytes.data() + done, static_cast<int64_t>(n));
        done += n;
        piece = piece * 3 + 1;
    }
}

std::vector<uint8_t> ReadAll(TStream& s) {
    std::vector<uint8_t> v(static_cast<size_t>(s.GetSize()));
    s.SetPosition(0);
    s.ReadBuffer(v.data(), static_cast<int64_t>(v.size()));
    return v;
}

}  // namespace

TEST(CryptoStream, RegionsDecipherAlikeThroughAnySubStream) {
    TTempFolder dir;
    std::vector<uint8_t> plain = PatternBytes(300000, 7);
    WriteEnciphered(dir / "Save01.SAV", plain);

    // On disk the bytes are enciphered; the whole-file form reads them back.
    EXPECT_NE(dir.ReadFile("Save01.SAV"), plain);
    TCryptoStream whole(dir / "Save01.SAV", fmOpenRead | fmShareDenyWrite);
    EXPECT_FALSE(whole.PassThrough());
    EXPECT_EQ(whole.KeyName(), "save01.sav");
    EXPECT_EQ(ReadAll(whole), plain);

    // A region, a sub-stream of it and a sub-stream of that, all on one descriptor.
    TCryptoStream region(dir / "Save01.SAV", 200000, 50001);
    auto sub = region.CreateSubStream(9999, 100000);
    auto subsub = sub->CreateSubStream(8190, 70000);
    EXPECT_EQ(sub->Handle(), region.Handle());
    EXPECT_EQ(ReadAll(region), std::vector<uint8_t>(plain.begin() + 50001, plain.begin() + 250001));
    EXPECT_EQ(ReadAll(*sub), std::vector<uint8_t>(plain.begin() + 60000, plain.begin() + 160000));
    EXPECT_EQ(ReadAll(*subsub), std::vector<uint8_t>(plain.begin() + 68190, plain.begin() + 138190));

    // Interleaved reads on shared descriptors keep their own positions.
    uint8_t a[3], b[3];
    region.SetPosition(1);
    sub->SetPosition(2);
    region.ReadBuffer(a, 3);
    sub->ReadBuffer(b, 3);
    region.ReadBuffer(a, 3);
    EXPECT_EQ(a[0], plain[50001 + 4]);
    EXPECT_EQ(b[0], plain[60000 + 2]);

    // A plain sub-stream of the same file sees the enciphered bytes.
    TSubStream raw(dir / "Save01.SAV", 10, 0);
    std::vector<uint8_t> onDisk = dir.ReadFile("Save01.SAV");
    EXPECT_EQ(ReadAll(raw), std::vector<uint8_t>(onDisk.begin(), onDisk.begin() + 10));
}

TEST(CryptoStream, ReadsOfEverySizeAndSeeksGiveThePlainBytes) {
    // Small reads come from a read-ahead, large ones straight from the file;
    // mixed with seeks back and forth, across the read-ahead's end and the
    // region's, both give the deciphered bytes at the stream's position.
    TTempFolder dir;
    const std::vector<uint8_t> plain = PatternBytes(1200000, 9);
    WriteEnciphered(dir / "big.dat", plain);
    TCryptoStream region(dir / "big.dat", 1100000, 77777);
    auto sub = region.CreateSubStream(5, 1000);
    // The whole region in reads of 1000 + 7 bytes, to its end.
    std::vector<uint8_t> all;
    uint8_t piece[1007];
    for (int32_t got; (got = region.Read(piece, sizeof piece)) > 0;) all.insert(all.end(), piece, piece + got);
    EXPECT_TRUE(all == std::vector<uint8_t>(plain.begin() + 77777, plain.begin() + 77777 + 1100000));
    // A read just before the bytes read ahead last.
    region.SetPosition(300000);
    ASSERT_EQ(region.Read(piece, 100), 100);
    region.SetPosition(299990);
    ASSERT_EQ(region.Read(piece, 20), 20);
    EXPECT_TRUE(std::equal(piece, piece + 20, plain.begin() + 77777 + 299990));
    region.SetPosition(0);

    std::mt19937 rng(3);
    for (TSubStream* s : {static_cast<TSubStream*>(&region), sub.get()}) {
        const int64_t size = s->GetSize(), base = s->RegionOffset();
        int64_t position = 0;
        std::vector<uint8_t> buffer(600000);
        for (int step = 0; step < 400; ++step) {
            const uint32_t kind = rng() % 8;
            if (kind == 0) {
                position = int64_t(rng() % uint32_t(size + 10)) - 5;
                ASSERT_EQ(s->Seek(position, soFromBeginning), position);
                continue;
            }
            const int32_t count = kind == 1 ? int32_t(300000 + rng() % 300000)
                                  : kind == 2 ? int32_t(60000 + rng() % 10000)
                                              : int32_t(rng() % 5000);
            const int32_t got = s->Read(buffer.data(), count);
            const int64_t expected = position < 0 || position >= size ? 0 : std::min<int64_t>(count, size - position);
            ASSERT_EQ(got, expected) << "step " << step << " at " << position << " count " << count;
            ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + got, plain.begin() + base + position))
                << "step " << step;
            position += got;
            ASSERT_EQ(s->GetPosition(), position);
        }
    }
}

TEST(CryptoStream, ReadsOfAFewBytesGiveThePlainBytesEverywhere) {
    // Reads of a record's fields, a few bytes each, are copied from a window
    // of deciphered bytes: runs of them of every small length, from every
    // place within a cache line, across the window's and the read-ahead's
    // ends, the 8192-byte blocks and the region's end, mixed with longer
    // reads and seeks back; each byte against the file's enciphered bytes
    // deciphered one at a time.
    TTempFolder dir;
    const std::vector<uint8_t> plain = PatternBytes(600000, 17);
    WriteEnciphered(dir / "fields.sav", plain);
    const std::vector<uint8_t> coded = dir.ReadFile("fields.sav");
    const uint32_t key = Data::CipherKeyFor("fields.sav");
    const int64_t offset = 4099, size = 590000;
    TCryptoStream region(dir / "fields.sav", size, offset);
    std::vector<uint8_t> buffer(70000);
    const int64_t starts[] = {0, 1, 4096 - 3, 8192 - offset % 8192 - 2, 262144 - 40, 262144 + 4090, size - 300};
    for (int64_t start : starts)
        for (int32_t longer : {0, 64, 4096, 65537}) {
            SCOPED_TRACE(::testing::Message() << "from " << start << " with reads of " << longer);
            region.SetPosition(start);
            int64_t position = start;
            for (int step = 0; step < 400 && position < size; ++step) {
                const int32_t count = step % 50 == 49 && longer ? longer : 1 + (step * 7) % 70;
                if (step % 97 == 96) {
                    position = std::max<int64_t>(0, position - 5000 + step);
                    region.SetPosition(position);
                }
                const int32_t got = region.Read(buffer.data(), count);
                ASSERT_EQ(got, std::min<int64_t>(count, size - position)) << "step " << step << " at " << position;
                for (int32_t i = 0; i < got; ++i) {
                    const uint64_t at = static_cast<uint64_t>(offset + position + i);
                    ASSERT_EQ(buffer[size_t(i)], Data::DecipherByte(coded[at], at, key)) << position << "+" << i;
                }
                position += got;
                ASSERT_EQ(region.GetPosition(), position);
            }
        }
    // Reads into every place of the caller's buffer.
    for (size_t place = 0; place < 64; ++place) {
        region.SetPosition(static_cast<int64_t>(8192 - offset % 8192 - 30 + place));
        const int64_t position = region.GetPosition();
        ASSERT_EQ(region.Read(buffer.data() + place, 63), 63);
        for (size_t i = 0; i < 63; ++i)
            ASSERT_EQ(buffer[place + i], plain[size_t(offset + position) + i]) << place << "+" << i;
    }
}

TEST(CryptoStream, LargeReadsGiveThePlainBytesAtEveryPlaceOfTheBuffer) {
    // Large reads go to the place in the buffer that matches the file
    // position within a cache line and are moved down into place: at every
    // place of the buffer they give the bytes and leave the bytes around
    // them alone, up to the region's end.
    TTempFolder dir;
    const std::vector<uint8_t> plain = PatternBytes(700000, 21);
    WriteEnciphered(dir / "big.dat", plain);
    TCryptoStream region(dir / "big.dat", 600000, 12345);
    struct Case { int64_t position; int32_t count; };
    const Case cases[] = {{0, 300000}, {8191 - 12345 % 8192, 299999}, {600000 - 262144, 262144}, {300001, 400000}};
    std::vector<uint8_t> buffer(400000 + 128);
    for (size_t place = 0; place < 64; place += (place < 3 ? 1 : 7)) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "place " << place << " at " << c.position);
            std::fill(buffer.begin(), buffer.end(), uint8_t{0xEE});
            region.SetPosition(c.position);
            const int32_t got = region.Read(buffer.data() + place, c.count);
            ASSERT_EQ(got, std::min<int64_t>(c.count, 600000 - c.position));
            ASSERT_EQ(region.GetPosition(), c.position + got);
            ASSERT_TRUE(std::equal(buffer.begin() + static_cast<std::ptrdiff_t>(place),
                                   buffer.begin() + static_cast<std::ptrdiff_t>(place) + got,
                                   plain.begin() + 12345 + c.position));
            ASSERT_TRUE(std::all_of(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(place),
                                    [](uint8_t b) { return b == 0xEE; }));
            ASSERT_TRUE(std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(place) + got, buffer.end(),
                                    [](uint8_t b) { return b == 0xEE; }));
        }
    }
}

TEST(CryptoStream, ALargeReadOfAFileCutShortGivesTheBytesUpToTheCut) {
    // The file loses its end while the stream is open: a large read ends at
    // the cut, wherever it falls against the last bytes the read puts aside.
    TTempFolder dir;
    const std::vector<uint8_t> plain = PatternBytes(300000, 4);
    const int64_t start = 1001, end = start + 270000;
    for (size_t place = 0; place < 64; place += 9) {
        WriteEnciphered(dir / "cut.dat", plain);
        TCryptoStream region(dir / "cut.dat", 290000, 999);
        std::vector<uint8_t> buffer(280000);
        for (int64_t cut : {end, end - 1, end - 20, end - 40, end - 63, end - 64, end - 100000}) {
            SCOPED_TRACE(::testing::Message() << "place " << place << " cut " << cut);
            std::filesystem::resize_file(dir / "cut.dat", static_cast<uintmax_t>(cut));
            region.SetPosition(start - 999);
            const int32_t got = region.Read(buffer.data() + place, static_cast<int32_t>(end - start));
            ASSERT_EQ(got, cut - start);
            ASSERT_EQ(region.GetPosition(), cut - 999);
            ASSERT_TRUE(std::equal(plain.begin() + start, plain.begin() + cut,
                                   buffer.begin() + static_cast<std::ptrdiff_t>(place)));
        }
    }
}

TEST(SubStream, RegionsOutsideTheFileAreRefused) {
    TTempFolder dir;
    dir.WriteFile("f.bin", PatternBytes(100, 1));
    const int64_t kMax = std::numeric_limits<int64_t>::max();
    struct Case { int64_t offset, size; const char* error; };
    const Case cases[] = {
        {0, 100, nullptr},   {100, 0, nullptr},  {40, 60, nullptr},
        {-1, 10, "Invalid offset of substream."},  {101, 0, "Invalid offset of substream."},
        {kMax, 1, "Invalid offset of substream."}, {0, -1, "Invalid size of substream."},
        {0, 101, "Invalid size of substream."},    {50, kMax, "Invalid size of substream."},
    };
    for (const Case& c : cases) {
        try {
            TSubStream s(dir / "f.bin", c.size, c.offset);
            EXPECT_EQ(c.error, nullptr) << c.offset << " " << c.size;
            EXPECT_EQ(s.GetSize(), c.size);
        } catch (const EStreamError& e) {
            ASSERT_NE(c.error, nullptr) << c.offset << " " << c.size;
            EXPECT_EQ(e.Message, c.error);
        }
    }

    // Sub-streams of a region: the full region is valid, one byte more is not.
    TSubStream region(dir / "f.bin", 60, 20);
    const Case subCases[] = {
        {0, 60, nullptr},    {60, 0, nullptr},  {59, 2, "Invalid size of substream."},
        {0, 61, "Invalid size of substream."},  {-1, 1, "Invalid offset of substream."},
        {1, -1, "Invalid size of substream."},  {kMax, kMax, "Invalid size of substream."},
        {61, 0, "Invalid size of substream."},
    };
    for (const Case& c : subCases) {
        try {
            auto s = region.CreateSubStream(c.offset, c.size);
            EXPECT_EQ(c.error, nullptr) << c.offset << " " << c.size;
            EXPECT_EQ(s->RegionOffset(), 20 + c.offset);
        } catch (const EStreamError& e) {
            ASSERT_NE(c.error, nullptr) << c.offset << " " << c.size;
            EXPECT_EQ(e.Message, c.error);
        }
    }
}

TEST(SubStream, ReadsStayInsideTheRegion) {
    TTempFolder dir;
    std::vector<uint8_t> bytes = PatternBytes(100, 2);
    dir.WriteFile("f.bin", bytes);
    TSubStream s(dir / "f.bin", 30, 10);
    uint8_t buf[64];
    EXPECT_EQ(s.Read(buf, 64), 30);  // cut at the region's end
    EXPECT_EQ(buf[0], bytes[10]);
    EXPECT_EQ(s.Read(buf, 1), 0);
    const int64_t kMax = std::numeric_limits<int64_t>::max();
    struct Case { int64_t offset; int origin; int64_t position; int32_t readable; };
    const Case cases[] = {{-5, soFromBeginning, -5, 0}, {-1, soFromEnd, 29, 1},     {10, soFromEnd, 40, 0},
                          {kMax, soFromCurrent, kMax, 0}, {-kMax, soFromCurrent, 5 - kMax, 0}, {0, soFromBeginning, 0, 30}};
    for (const Case& c : cases) {
        s.SetPosition(c.origin == soFromCurrent ? 5 : 0);
        EXPECT_EQ(s.Seek(c.offset, c.origin), c.position);
        EXPECT_EQ(s.Read(buf, 64), c.readable) << c.offset;
    }
    s.Seek(kMax, soFromBeginning);
    EXPECT_EQ(s.Seek(kMax, soFromCurrent), kMax);  // saturates instead of wrapping
    EXPECT_EQ(s.Read(buf, 64), 0);

    // A region never writes, so it cannot spill into the bytes around it.
    s.SetPosition(0);
    EXPECT_EQ(s.Write(buf, 4), 0);
    EXPECT_THROW(s.WriteBuffer(buf, 4), EWriteError);
    EXPECT_THROW(s.SetSize(0), EWriteError);
    EXPECT_EQ(dir.ReadFile("f.bin"), bytes);
}
