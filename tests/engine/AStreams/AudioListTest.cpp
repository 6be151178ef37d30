/*
 * Builds audio banks in memory with the kit's writer, opens them through TAudioList and checks
 * lookup by ID, stream ownership and the handling of damaged tables. Most checks run twice,
 * because the second argument of Open changes who owns what. Without keeping, the list holds on to
 * its source and makes a new stream for each lookup, which the caller must delete. With keeping,
 * the list lets the source go and answers repeated lookups with the same stream, which stays its
 * own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "engine/AStreams/AXStream.h"
#include "engine/AStreams/AudioList.h"
#include "engine/Data/DataObject.h"
#include "engine/Data/SubStream.h"
#include "tools/kit/AudioWriter.h"

namespace {

// The frame count also serves as a label: the tests recognise the entry they got by its Length, so
// entries that must be told apart use different counts.
std::vector<uint8_t> Ax(int32_t frames, int16_t amplitude) {
    return kit::WriteAudx(kit::MakeTone(200, frames, 22050, 1, amplitude), true);
}

// No test deletes the result, because it is handed over to the list that opens it.
TMemoryStream* Source(const std::vector<uint8_t>& bytes) { return new TMemoryStream(bytes.data(), bytes.size()); }

// Writes in the machine's byte order and checks no bounds, so at + 4 must not pass the end of the
// vector.
void Put32(std::vector<uint8_t>& b, size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); }

}  // namespace

TEST(AudioList, LooksUpSoundsAndHandsOutStreams) {
    // The IDs are given out of order, yet the table must ascend to be accepted, so ID 5 ends up at
    // index 0. The two sounds with ID 5 keep their given order, 100 frames before 200.
    std::vector<uint8_t> bank = kit::WriteAudioBank(
        {{9, 1, Ax(300, 900)}, {5, 1, Ax(100, 500)}, {5, 1, Ax(200, 700)}});
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "keeps streams" : "creates streams");
        TAudioList list;
        list.Open(Source(bank), keep);
        EXPECT_EQ(list.Count(), 3);
        EXPECT_EQ(list.HasSource(), !keep);
        // ID 0 lies below the first entry and ID 6 falls in the gap between 5 and 9, so a miss is
        // tried at the edge and inside the table.
        EXPECT_EQ(list.Find(0), nullptr);
        EXPECT_EQ(list.Find(6), nullptr);
        EXPECT_EQ(list.FindIndex(5), 0);
        try {
            // Find answers a miss with null, while Get raises an error that names the ID.
            list.Get(77);
            ADD_FAILURE();
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Audio stream with given ID not found (77).");
        }
        TAudioStream* a = list.Find(5);
        TAudioStream* b = list.Find(5);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->Length(), 100);  // equal IDs: the first entry wins
        TAudioStream* c = list.Get(9);
        EXPECT_EQ(c->Length(), 300);
        EXPECT_EQ(a == b, keep);
        if (keep) {
            EXPECT_TRUE(static_cast<TAXStream*>(a)->InMemory());
        } else {
            // Streams of a bank that does not keep them belong to the caller.
            delete a;
            delete b;
            delete c;
        }
    }
    TAudioList empty;
    empty.Open(Source(kit::WriteAudioBank({})), true);
    EXPECT_EQ(empty.Count(), 0);
    EXPECT_EQ(empty.Find(1), nullptr);
}

TEST(AudioList, ReadsThroughSubStreamsOfAFile) {
    // The bank starts 100 bytes into the file, so positions counted from the start of the file
    // instead of the substream would land on the wrong bytes.
    std::vector<uint8_t> prefix(100, 0xEE);
    std::vector<uint8_t> bank = kit::WriteAudioBank({{3, 1, Ax(5000, 1200)}, {4, 1, Ax(9000, 800)}});
    prefix.insert(prefix.end(), bank.begin(), bank.end());
    std::string path = (std::filesystem::temp_directory_path() / ("ost-audl-" + std::to_string(getpid()) + ".bin")).string();
    kit::WriteFileBytes(path, prefix);
    {
        // The inner block closes the file before it is removed. The file object is declared first
        // and so destroyed last, after the list and the stream that read through it.
        Data::TSubStream file(path, fmOpenRead | fmShareDenyWrite);
        TAudioList list;
        list.Open(file.CreateSubStream(100, static_cast<int64_t>(bank.size())).release(), false);
        std::unique_ptr<TAudioStream> s(list.Find(4));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->Length(), 9000);
        std::vector<int16_t> samples(9000);
        EXPECT_EQ(s->Read(samples.data(), 9000), 9000);
    }
    std::filesystem::remove(path);
}

TEST(AudioList, HostileTablesAreInvalidData) {
    const std::vector<uint8_t> good = kit::WriteAudioBank({{1, 1, Ax(100, 100)}, {2, 1, Ax(100, 100)}});
    // The patched positions follow the table layout: tag at 0, count at 4, then entries of 16
    // bytes from 8 on, with the ID at +0 and the type at +12. The count for "table past end" is
    // the smallest that cannot fit: in a file of 108 bytes it is 100 / 16 + 1 = 7, and 7 entries
    // need 112 bytes.
    struct Case {
        const char* what;
        size_t at;
        int32_t value;
    } cases[] = {
        {"tag", 0, 0x4C445541 + 1}, {"negative count", 4, -1},  {"huge count", 4, 0x7FFFFFFF},
        {"table past end", 4, static_cast<int32_t>((good.size() - 8) / 16 + 1)},
        {"descending IDs", 8, 5},   {"type 3", 8 + 12, 3},
        {"type 0", 8 + 12, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        // The type is patched as a single byte, which leaves the three bytes after it as they
        // were.
        if (c.at == 8 + 12)
            bad[c.at] = static_cast<uint8_t>(c.value);
        else
            Put32(bad, c.at, c.value);
        for (bool keep : {false, true}) {
            TAudioList list;
            EXPECT_THROW(list.Open(Source(bad), keep), Data::EInvalidData) << c.what;
            // A refused bank must leave the list as if nothing had been opened, without entries or
            // source.
            EXPECT_EQ(list.Count(), 0) << c.what;
            EXPECT_FALSE(list.HasSource()) << c.what;
        }
    }
}

// One damaged entry (outside the file, or a sound its stream refuses) costs
// only itself: the bank opens, the other sounds play, and asking for the
// damaged one raises its error.
TEST(AudioList, ADamagedEntryFailsOnlyWhenAskedFor) {
    const std::vector<uint8_t> good = kit::WriteAudioBank({{1, 1, Ax(100, 100)}, {2, 1, Ax(200, 100)}});
    struct Case {
        const char* what;
        size_t at;  // a field of entry 0
        int32_t value;
    } cases[] = {
        {"offset past end", 8 + 4, 100000},
        {"negative offset", 8 + 4, -5},
        {"size past end", 8 + 8, 0x7FFFFFF0},
        {"negative size", 8 + 8, -1},
        {"not a sound", 8 + 4, 30},  // inside the file, in the middle of sound 1
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        Put32(bad, c.at, c.value);
        for (bool keep : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (keep ? ", keeps streams" : ", creates streams"));
            TAudioList list;
            ASSERT_NO_THROW(list.Open(Source(bad), keep));
            EXPECT_EQ(list.Count(), 2);
            EXPECT_ANY_THROW(delete list.Find(1));
            EXPECT_ANY_THROW(delete list.Get(1));
            TAudioStream* other = list.Get(2);
            ASSERT_NE(other, nullptr);
            EXPECT_EQ(other->Length(), 200);
            if (!keep) delete other;
        }
    }
    // Out of the file is invalid data, a damaged sound its stream's error.
    std::vector<uint8_t> outside = good;
    Put32(outside, 8 + 4, 100000);
    // This entry lies wholly inside the bank, so the range check passes and the error has to come
    // from the stream that reads the sound.
    std::vector<uint8_t> badSound = kit::WriteAudioBank({{1, 1, {'A', 'U', 'D', 'X', 0}}});
    for (bool keep : {false, true}) {
        TAudioList a, b;
        a.Open(Source(outside), keep);
        EXPECT_THROW(a.Find(1), Data::EInvalidData);
        b.Open(Source(badSound), keep);
        EXPECT_THROW(b.Find(1), EAudioStreamError);
    }
}

// A bank that keeps its streams opens MP3 entries too, each over its own
// region of the file, beside its AX sounds.
TEST(AudioList, KeptBanksHoldMp3Streams) {
    const std::vector<uint8_t> mp3 =
        kit::EncodeMp3WithLame(kit::MakeTone(440, 22050, 44100, 2, 10000), {"-b", "128", "-t"});
    const std::vector<uint8_t> bank = kit::WriteAudioBank({{1, 1, Ax(100, 100)}, {7, 2, mp3}});
    TAudioList list;
    list.Open(Source(bank), true);
    EXPECT_FALSE(list.HasSource());
    TAudioStream* music = list.Find(7);
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music, list.Find(7));
    EXPECT_EQ(music->Format().Rate, 44100u);
    std::vector<int16_t> pcm(2 * 22050);
    // The threshold stays below the 22050 encoded frames because an MP3 round trip does not keep
    // the exact length.
    EXPECT_GE(music->Read(pcm.data(), 22050), 20000);
    EXPECT_NE(*std::max_element(pcm.begin(), pcm.end()), 0);
    EXPECT_EQ(list.Find(1)->Length(), 100);
}
