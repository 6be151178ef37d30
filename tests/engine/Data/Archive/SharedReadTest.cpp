#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/Data/Cipher.h"
#include "engine/Data/CryptoStream.h"
#include "engine/Data/SharedRead.h"
#include "tests/engine/Data/Archive/TempFolder.h"

using Data::TCryptoStream;

namespace {

// The file name's bytes enciphered at their positions, as the data kit writes them.
void WriteEnciphered(const TTempFolder& dir, const std::string& name, std::vector<uint8_t> bytes) {
    Data::EncipherBlock(bytes.data(), bytes.size(), 0, Data::CipherKeyFor(name));
    dir.WriteFile(name, bytes);
}

}  // namespace

TEST(SharedRead, PiecesGiveThePlainBytesAtEveryPlaceAndLength) {
    // Whole pieces, a last piece shorter than the distance to its place in a
    // cache line, and many pieces, at places of the buffer around a cache
    // line; the bytes around the read stay untouched.
    TTempFolder dir;
    const int64_t piece = Data::kSharedReadPiece;
    const std::vector<uint8_t> plain = PatternBytes(static_cast<size_t>(9 * piece), 5);
    WriteEnciphered(dir, "pieces.dat", plain);
    TCryptoStream region(dir / "pieces.dat", 9 * piece - 1000, 333);
    struct Case { int64_t position; int64_t count; };
    const Case cases[] = {{0, 2 * piece},          {1, 2 * piece + 1},      {17, 2 * piece + 40},
                          {8191, 3 * piece + 63},  {100, 8 * piece + 7},    {9 * piece - 1000 - 300000, 300000}};
    std::vector<uint8_t> buffer(static_cast<size_t>(8 * piece + 200));
    for (size_t place : {0, 1, 23, 40, 63}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "place " << place << " at " << c.position << " count " << c.count);
            std::fill(buffer.begin(), buffer.end(), uint8_t{0xEE});
            region.SetPosition(c.position);
            ASSERT_EQ(region.Read(buffer.data() + place, static_cast<int32_t>(c.count)), c.count);
            const auto begin = buffer.begin() + static_cast<std::ptrdiff_t>(place);
            ASSERT_TRUE(std::equal(begin, begin + c.count, plain.begin() + 333 + c.position));
            ASSERT_TRUE(std::all_of(buffer.begin(), begin, [](uint8_t b) { return b == 0xEE; }));
            ASSERT_TRUE(std::all_of(begin + c.count, buffer.end(), [](uint8_t b) { return b == 0xEE; }));
        }
    }
}

TEST(SharedRead, ThreadsReadingAtOnceEachGetTheirBytes) {
    // Four threads read their own regions of one file at once, in large reads:
    // one at a time shares its read with the helper, the others read alone.
    // They go on until the helper has taken pieces (bounded).
    TTempFolder dir;
    const int64_t part = 3 * Data::kSharedReadPiece + 4097;
    const std::vector<uint8_t> plain = PatternBytes(static_cast<size_t>(4 * part + 64), 11);
    WriteEnciphered(dir, "shared.dat", plain);
    const uint64_t helpedBefore = Data::PiecesReadByHelper();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            TCryptoStream region(dir / "shared.dat", part, 64 + t * part);
            std::vector<uint8_t> buffer(static_cast<size_t>(part) + 64);
            for (int round = 0; round < 20 || (Data::PiecesReadByHelper() == helpedBefore &&
                                               std::chrono::steady_clock::now() < deadline);
                 ++round) {
                uint8_t* at = buffer.data() + (round * 7 + t) % 64;
                region.SetPosition(0);
                if (region.Read(at, static_cast<int32_t>(part)) != part ||
                    !std::equal(at, at + part, plain.begin() + 64 + t * part))
                    ++wrong[static_cast<size_t>(t)];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
    EXPECT_GT(Data::PiecesReadByHelper(), helpedBefore);
}
