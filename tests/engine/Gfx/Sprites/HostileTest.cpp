// Damaged sprites and sprite lists: header rules, frames shorter than their
// header implies, faulty rows, and truncated or bit-flipped records of every
// encoding. Loading either succeeds or raises our exceptions; whatever loads
// draws without touching memory outside the surface.
#include <cstring>
#include <string>

#include "SpriteFixture.h"

namespace sprites_test {
namespace {

// Encodes a strip of 12 x 7 frames standing side by side as one sprite record with ID 9. The
// colour key is used only without an alpha mode, where transparency has no other way to be stored.
std::vector<uint8_t> Sample(int compression, uint8_t alphaMode, bool shadow, int frames = 2, int animation = 0) {
    kit::TGfxOptions o;
    o.Id = 9;
    o.Compression = compression;
    o.AlphaMode = alphaMode;
    o.UseKey = alphaMode == 0;
    o.Shadow = shadow;
    o.Frames = frames;
    o.Animation = animation;
    kit::TArgbImage p(12 * frames, 7);
    // Mixes the three kinds of pixel the encoders treat differently. The first test wins: (1, 1)
    // has product 1 and becomes half-covered black, the shadow pixel; (0, 0) becomes transparent;
    // (1, 0) is the opaque 0xFF001400.
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 12 * frames; ++x)
            p.At(x, y) = (x * y) % 4 == 1 ? 0x7F000000 : (x + y) % 6 == 0 ? 0 : 0xFF000000 | uint32_t(x * 20 << 8 | y * 30);
    return kit::EncodeGfx(p, o);
}

// Overwrites two bytes in little-endian order. There is no range check, so at + 1 must lie inside
// the record.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// Loads, then draws every frame clipped and unclipped in software and
// resident; true when it loaded.
bool LoadAndDraw(DisplayFixture& f, const std::vector<uint8_t>& bytes) {
    std::unique_ptr<Gfx::TSprite> sprite;
    try {
        // Only the engine's own Exception counts as a refusal. An exception of another type
        // escapes and fails the calling test.
        sprite = LoadSprite(bytes);
    } catch (const Exception&) {
        return false;
    }
    const RECT clip{3, 2, 9, 6};
    // The first pass draws from the loaded frames. MakeResident(true) at its end moves the sprite
    // to surfaces and drops the frames, so the second pass takes the other drawing path. If that
    // call raises, the second pass draws with whatever state it left.
    for (int pass = 0; pass < 2; ++pass) {
        f.BeginScene();
        // Runs one past both ends on purpose: with two frames the indexes are -1, 0, 1 and 2, and
        // the invalid ones must be harmless in every drawing method.
        for (int frame = -1; frame <= sprite->GetFrameCount(); ++frame) {
            sprite->Draw(f.Back(), frame, 0, 0, nullptr);
            sprite->Draw(f.Back(), frame, -4, -3, nullptr);
            sprite->Draw(f.Back(), frame, 1, 1, &clip);
            // At x = 795 a 12-pixel frame reaches 7 pixels past the right edge of the 800-pixel
            // screen.
            sprite->DrawMirrored(f.Back(), frame, 795, 2, nullptr);
            sprite->DrawRotated(f.Back(), frame, 50, 50, 1.0f, 1.5f, 0.5f);
            sprite->DrawStretched(f.Back(), frame, RECT{100, 100, 140, 120}, nullptr, true);
            // The mask keeps the last argument between 0 and 3; frame -1 gives 3.
            sprite->DrawAlongLine(frame, 10, 10, 80, 40, frame & 3);
            TBitmap bitmap(30, 20, pf16bit);
            sprite->DrawToBitmap(bitmap, frame, -2, 5, nullptr);
        }
        f.EndScene();
        try {
            sprite->MakeResident(pass == 0);
        } catch (const Exception&) {
        }
    }
    return true;
}

struct Hostile : DisplayFixture {};

TEST_F(Hostile, HeaderRulesAndFrameSizes) {
    const std::vector<uint8_t> good = Sample(0, 0, false);
    // Offsets after the ID: tag 4, type 8, reserved 10, depth 12, frames 14,
    // width 16, height 18, ... first frame record at 40.
    struct Edit {
        const char* name;
        size_t at;
        // Written over two bytes, so one edit can cover two byte-sized fields: 0x0400 at offset 8
        // leaves compression 0 and sets animation 4. 0x8000 reads as a width of -32768, and 12 * 7
        // * 2 - 1 = 167 is one byte less than a 16-bit frame needs.
        uint16_t value;
    } edits[] = {{"frame count 0", 14, 0},      {"frame count 1025", 14, 1025}, {"reserved word 1", 10, 1},
                 {"compression 9", 8, 9},       {"animation 4", 8, 0x0400},     {"bit depth 8", 12, 8},
                 {"negative width", 16, 0x8000}, {"wrong tag", 4, 0x4647 + 1}, {"alpha with byte runs", 12, 0xFF20},
                 {"pixel block short", 40, 12 * 7 * 2 - 1}};
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.name);
        // Each edit starts from a fresh copy, so a refusal is due to that fault alone.
        std::vector<uint8_t> bad = good;
        Put16(bad, e.at, e.value);
        // This fault is a combination: alpha depth 0xFF20 is valid by itself and so is compression
        // 1, hence the second write.
        if (std::string(e.name) == "alpha with byte runs") Put16(bad, 8, 1);
        try {
            LoadSprite(bad);
            ADD_FAILURE() << "loaded";
        } catch (const Data::EInvalidData& error) {
            EXPECT_STREQ(error.what(), "Invalid data.");
        }
    }
    // Run-coded alpha sprites have no row format; the writer refuses them too.
    kit::TGfxOptions o;
    o.AlphaMode = 0xFF;
    o.Compression = 2;
    EXPECT_THROW(kit::EncodeGfx(kit::TArgbImage(4, 4), o), Exception);
}

TEST_F(Hostile, ShadowWithoutMaskRowsMeansNoShadow) {
    std::vector<uint8_t> bytes = Sample(1, 0, false, 1);
    // Shadow value 0 in the header, no mask bytes anywhere.
    std::memset(&bytes[4 + 24], 0, 4);
    // Loading must succeed here, and the sprite must also become resident without looking for the
    // missing mask rows.
    auto sprite = LoadSprite(bytes);
    EXPECT_FALSE(sprite->HasShadow());
    sprite->MakeResident(false);
    EXPECT_TRUE(sprite->HasSurfaces());
}

TEST_F(Hostile, TruncatedAndBitFlippedSprites) {
    const std::vector<std::vector<uint8_t>> samples = {
        Sample(0, 0, true), Sample(1, 0, true),    Sample(2, 0, true, 3, 2), Sample(3, 0, false, 2, 1),
        Sample(0, 1, false), Sample(3, 0xFF, false, 1), Sample(0, 0xFE, false, 2, 3)};
    // A fixed seed makes the damage the same on every run, so a failing round can be repeated.
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (size_t s = 0; s < samples.size(); ++s) {
        SCOPED_TRACE("sample " + std::to_string(s));
        const std::vector<uint8_t>& good = samples[s];
        ASSERT_TRUE(LoadAndDraw(*this, good));
        // The step grows with the length: every length up to 16 is tried, then 18, 20 and so on,
        // and from 160 the next is 171. No proper prefix of a record may load.
        for (size_t length = 0; length < good.size(); length += 1 + length / 16) {
            std::vector<uint8_t> cut(good.begin(), good.begin() + ptrdiff_t(length));
            EXPECT_FALSE(LoadAndDraw(*this, cut)) << "truncated to " << length;
        }
        for (int round = 0; round < 300; ++round) {
            std::vector<uint8_t> bad = good;
            // The top three bits give 0 to 7, so a round flips 1 to 8 bits.
            const int flips = 1 + int(next() >> 29);
            // The low bits of such a generator repeat after short periods, so the position and the
            // bit are taken from higher ones. The same bit can be hit twice and flip back.
            for (int i = 0; i < flips; ++i) bad[(next() >> 8) % bad.size()] ^= uint8_t(1u << ((next() >> 16) % 8));
            // The result is ignored because a flipped bit may land in pixel data and leave a
            // loadable sprite. The round only demands that loading and drawing end without a
            // foreign exception or a crash.
            LoadAndDraw(*this, bad);
        }
    }
}

TEST_F(Hostile, TruncatedAndBitFlippedLists) {
    const std::vector<uint8_t> good =
        kit::EncodeGfxList(3, {Sample(1, 0, true, 1), Sample(3, 0, false, 1), Sample(0, 0xFF, false, 1)});
    // Different IDs: the samples share ID 9.
    std::vector<uint8_t> list = good;
    uint32_t seed = 777;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    // Tries the bytes in both forms a list can take: opened on demand with each entry acquired and
    // drawn, then loaded whole. Bytes that OpenStream refuses end there.
    auto use = [&](const std::vector<uint8_t>& bytes) {
        Gfx::TSpriteList on(Gfx::kSpriteOnDemand | Gfx::kSpriteConvert);
        try {
            on.OpenStream(new TMemoryStream(bytes.data(), bytes.size()));
        } catch (const Exception&) {
            return;
        }
        for (int32_t i = 0; i < on.EntryCount(); ++i) {
            // Guarded entry by entry, so one damaged record does not keep the later ones from
            // being tried.
            try {
                Gfx::TSprite* sprite = on.AcquireAt(i);
                if (sprite) sprite->Draw(Back(), 0, 795, 595, nullptr);
                on.ReleaseAt(i);
            } catch (const Exception&) {
            }
        }
        Gfx::TSpriteList whole(Gfx::kSpriteConvert);
        TMemoryStream stream(bytes.data(), bytes.size());
        try {
            whole.LoadFromStream(stream);
        } catch (const Exception&) {
        }
    };
    // Every length up to 8 is tried, then 10, 12 and so on. Unlike for sprites no refusal is
    // demanded, since an on-demand list need not have read its records when it opens.
    for (size_t length = 0; length < list.size(); length += 1 + length / 8) use({list.begin(), list.begin() + ptrdiff_t(length)});
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> bad = list;
        // Mostly the head and index, where lists differ from sprites.
        const size_t span = round % 2 ? bad.size() : 12 + 60;
        bad[(next() >> 8) % span] ^= uint8_t(1u << ((next() >> 16) % 8));
        use(bad);
    }
}

TEST_F(Hostile, ListCountsAndOffsets) {
    const std::vector<uint8_t> one = Sample(0, 0, false, 1);
    // Builds the 12-byte head: a zero ID, the tag and the entry count. The caller appends the
    // index and the records.
    auto header = [](int32_t count) {
        std::vector<uint8_t> b(12, 0);
        std::memcpy(&b[4], "GFXL", 4);
        std::memcpy(&b[8], &count, 4);
        return b;
    };
    // 65536 entries all naming one sprite record are accepted.
    {
        std::vector<uint8_t> b = header(65536);
        // The first byte after the index, 12 + 20 * 65536 = 1310732. All entries share it, so the
        // largest index needs just one record.
        const int32_t offset = 12 + 20 * 65536;
        b.resize(size_t(offset), 0);
        for (int32_t i = 0; i < 65536; ++i) {
            const int32_t id = i + 1;
            std::memcpy(&b[12 + size_t(i) * 20], &id, 4);
            // The record's offset stands 12 bytes into the 20-byte entry, after the ID at its
            // start.
            std::memcpy(&b[12 + size_t(i) * 20 + 12], &offset, 4);
        }
        b.insert(b.end(), one.begin(), one.end());
        Gfx::TSpriteList list;
        list.OpenStream(new TMemoryStream(b.data(), b.size()));
        EXPECT_EQ(list.EntryCount(), 65536);
        // ID 65536 belongs to the last entry, index 65535, so the lookup has to reach the end of
        // the largest index.
        Gfx::TSprite* last = list.Acquire(65536);
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->Width(), 12);
        list.Release(last);
    }
    // One more than the accepted maximum, and a negative count that would become huge if taken as
    // unsigned.
    for (int32_t count : {65537, -1}) {
        std::vector<uint8_t> b = header(count);
        b.resize(b.size() + 40, 0);
        Gfx::TSpriteList list;
        EXPECT_THROW(list.OpenStream(new TMemoryStream(b.data(), b.size())), Data::EInvalidData) << count;
    }
    // An offset into the index or past the end is refused when the list opens.
    for (int32_t offset : {0, 12, 1 << 30, -40}) {
        std::vector<uint8_t> b = header(1);
        b.resize(32, 0);
        // Byte 24 is the offset field of the only entry, 12 + 12. The index ends at 32, so 0 and
        // 12 point into head and index, 1 << 30 lies beyond the end and -40 before the start.
        std::memcpy(&b[24], &offset, 4);
        b.insert(b.end(), one.begin(), one.end());
        Gfx::TSpriteList list;
        EXPECT_THROW(list.OpenStream(new TMemoryStream(b.data(), b.size())), Data::EInvalidData) << offset;
    }
}

}  // namespace
}  // namespace sprites_test
