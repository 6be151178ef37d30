// Sprite lists: lookups and reference counts on demand, the whole form's
// round trip, and the device events for sprites resident without frames.
#include <string>

#include "SpriteFixture.h"

namespace sprites_test {
namespace {

// Encodes an 8 x 6 sprite of one opaque colour. The ID picks the compression, so 10 and 30 both
// get 10 % 4 = 30 % 4 = 2. With an alpha mode it is always 3, because run-coded alpha has no row
// format.
std::vector<uint8_t> Record(uint32_t id, uint32_t colour, uint8_t alphaMode = 0) {
    kit::TGfxOptions o;
    o.Id = id;
    o.Compression = int(id % 4);
    o.AlphaMode = alphaMode;
    if (alphaMode) o.Compression = 3;
    return kit::EncodeGfx(kit::TArgbImage(8, 6, 0xFF000000 | colour), o);
}

// The records are passed out of ID order, so the tests can tell that the written index is sorted.
std::vector<uint8_t> ListBytes() {
    return kit::EncodeGfxList(42, {Record(30, 0x0000FF), Record(10, 0xFF0000), Record(20, 0x00FF00, 0xFF)});
}

struct Lists : DisplayFixture {
    Gfx::TSpriteList list;
    void Open() {
        const std::vector<uint8_t> bytes = ListBytes();
        list.OpenStream(new TMemoryStream(bytes.data(), bytes.size()));
    }
    // Reads the whole screen back for a single pixel, which is slow but always shows the current
    // contents.
    uint16_t At(int x, int y) { return Pixels()[size_t(y) * 800 + size_t(x)]; }
};

TEST_F(Lists, LookupsAndReferenceCounts) {
    Open();
    ASSERT_EQ(list.EntryCount(), 3);
    EXPECT_EQ(list.Entry(0).ID, 10);  // written in ID order
    // ID 0 means no sprite and gives null even from Acquire. For an unknown ID, TryAcquire gives
    // null while Acquire raises an exception naming the ID.
    EXPECT_EQ(list.Acquire(0), nullptr);
    EXPECT_EQ(list.TryAcquire(0), nullptr);
    EXPECT_EQ(list.TryAcquire(99), nullptr);
    try {
        list.Acquire(99);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Sprite with given ID not found (99).");
    }
    EXPECT_THROW(list.GetLoaded(-7), Exception);
    EXPECT_EQ(list.FindLoaded(20), nullptr);

    Gfx::TSprite* a = list.Acquire(20);
    Gfx::TSprite* b = list.Acquire(20);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->ID, 20u);
    // Both calls returned the same object, so its count is 2 and it must survive the first Release
    // below.
    EXPECT_EQ(list.Entry(list.IndexOf(20)).RefCount, 2);
    // Releasing a sprite the list does not hold, or null, must change no count; otherwise the
    // sprite would already be gone after Release(a).
    Gfx::TSprite stranger;
    list.Release(&stranger);
    list.Release(nullptr);
    list.Release(a);
    EXPECT_EQ(list.FindLoaded(20), a);
    list.Release(b);
    EXPECT_EQ(list.FindLoaded(20), nullptr);
    // The pointer is dangling by now, so Release may compare its address but must not read through
    // it.
    list.Release(b);  // after its deletion: nothing

    list.Preload(30);
    Gfx::TSprite* held = list.Acquire(30);
    list.Release(held);
    EXPECT_EQ(list.FindLoaded(30), held);  // the list keeps its own reference
    list.TryPreload(12345);
    EXPECT_THROW(list.Preload(12345), Exception);
    list.PreloadAll();
    for (int32_t id : {10, 20, 30}) EXPECT_NE(list.FindLoaded(id), nullptr) << id;
}

TEST_F(Lists, WholeFormSavesAndOpensOnDemand) {
    Gfx::TSpriteList whole(Gfx::kSpriteConvert);
    const std::vector<uint8_t> bytes = ListBytes();
    TMemoryStream in(bytes.data(), bytes.size());
    whole.LoadFromStream(in);
    ASSERT_EQ(whole.Sprites().Count(), 3);
    EXPECT_EQ(whole.ID, 42u);
    EXPECT_EQ(whole.Sprites()[2]->ID, 30u);

    // Saved behind other bytes: offsets count from the list's own start.
    auto out = std::make_unique<TMemoryStream>();
    out->WriteU32(0xDEADBEEF);
    whole.SaveToStream(*out);
    // Skips the four bytes written in front. Equality with the original bytes also shows that the
    // whole form saves in ID order.
    std::vector<uint8_t> saved(out->Bytes().begin() + 4, out->Bytes().end());
    EXPECT_EQ(saved, bytes);
    // The list opens at the current position, so the stream has to stand at the list's first byte.
    // OpenStream then takes over ownership through release().
    out->SetPosition(4);
    list.OpenStream(out.release());
    for (int32_t id : {10, 20, 30}) {
        Gfx::TSprite* s = list.Acquire(id);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->Width(), 8);
        list.Release(s);
    }

    Gfx::TSpriteList copy(Gfx::kSpriteConvert);
    copy.Assign(whole);
    EXPECT_EQ(copy.Sprites().Count(), 3);
    EXPECT_EQ(copy.Sprites()[0]->Frame(0).Pixels, whole.Sprites()[0]->Frame(0).Pixels);
}

TEST_F(Lists, DeviceEventsReloadSpritesWithoutFrames) {
    Open();
    Gfx::TSprite* opaque = list.Acquire(10);
    Gfx::TSprite* alpha = list.Acquire(20);
    opaque->MakeResident(true);
    alpha->MakeResident(true);
    ASSERT_TRUE(opaque->FramesDropped());
    // Sprites without frames are not registered, because their surfaces cannot be rebuilt from
    // memory. The list has to look after them.
    ASSERT_EQ(Gfx::ResidentSpriteRegistry.Count(), 0);
    // A sprite that kept its frames is the registry's.
    Gfx::TSprite* kept = list.Acquire(30);
    kept->MakeResident(false);
    EXPECT_EQ(Gfx::ResidentSpriteRegistry.Count(), 1);

    // Both calls are needed: the first reaches kept through the registry, the second the two
    // sprites without frames.
    Gfx::ReleaseAllSurfaces();
    list.ReleaseSurfaces();
    EXPECT_FALSE(opaque->HasSurfaces());
    EXPECT_FALSE(alpha->HasSurfaces());
    EXPECT_FALSE(kept->HasSurfaces());
    Clear();
    BeginScene();
    // With neither surfaces nor frames, drawing must leave the background as it is.
    opaque->Draw(Back(), 0, 10, 10);  // nothing left to draw
    EndScene();
    EXPECT_EQ(At(12, 12), kBackground);

    Gfx::RecreateAllSurfaces();
    // Reloads the records of the sprites without frames; afterwards they are resident again and
    // still keep no frames.
    list.RecreateSurfaces();
    ASSERT_TRUE(opaque->HasSurfaces() && alpha->HasSurfaces() && kept->HasSurfaces());
    EXPECT_TRUE(opaque->FramesDropped());
    BeginScene();
    opaque->Draw(Back(), 0, 10, 10);
    alpha->Draw(Back(), 0, 30, 10);
    kept->Draw(Back(), 0, 50, 10);
    EndScene();
    EXPECT_EQ(At(12, 12), ColorTo565(0xFF0000));
    EXPECT_EQ(At(32, 12), ColorTo565(0x00FF00));
    EXPECT_EQ(At(52, 12), ColorTo565(0x0000FF));
    // Each sprite was acquired once, so this deletes all three, and kept has to leave the registry
    // as it goes.
    for (Gfx::TSprite* s : {opaque, alpha, kept}) list.Release(s);
    EXPECT_EQ(Gfx::ResidentSpriteRegistry.Count(), 0);
}

}  // namespace
}  // namespace sprites_test
