// The background picture and a headless scene of a background, keyed and
// alpha decorations, a corpse and an animation, against a reference image
// drawn pixel by pixel from the source pictures.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tests/engine/Gfx/Sprites/SpriteFixture.h"
#include "tests/world/MapObjects/WorldFixture.h"
#include "world/Background.h"
#include "world/Cosmetic.h"
#include "world/Decorations.h"

namespace {

using namespace GameData;
using sprites_test::kBackground;

// A picture whose every pixel differs from its neighbours, with holes (alpha
// 0) in a regular pattern or at random.
kit::TArgbImage Pattern(int w, int h, uint32_t seed, bool holes, bool alphas) {
    kit::TArgbImage p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            uint32_t rgb = (seed >> 8) & 0xF8FCF8;
            if (rgb == 0xF800F8) rgb = 0x102010;  // never the key
            uint32_t a = 255;
            if (holes && (x + 2 * y) % 5 == 0) a = 0;
            if (alphas && (seed >> 24) % 3 == 0) a = 0;
            p.At(x, y) = a << 24 | rgb;
        }
    return p;
}

std::vector<uint8_t> Encode(const kit::TArgbImage& picture, uint32_t id, int frames, int hotX, int hotY,
                            uint8_t alphaMode) {
    kit::TGfxOptions o;
    o.Id = id;
    o.Frames = frames;
    o.HotX = hotX;
    o.HotY = hotY;
    o.AlphaMode = alphaMode;
    o.UseKey = alphaMode == 0;
    o.Compression = alphaMode == 0 ? 1 : 0;
    return kit::EncodeGfx(picture, o);
}

std::vector<uint8_t> BackgroundRecord(int16_t columns, int16_t rows, const std::vector<kit::TArgbImage>& tiles,
                                      int compression = 0) {
    TMemoryStream s;
    s.WriteI32(77);
    s.WriteBuffer("BCKG", 4);
    s.WriteI16(columns);
    s.WriteI16(rows);
    const uint8_t zero[8] = {};
    s.WriteBuffer(zero, 8);
    for (const kit::TArgbImage& t : tiles) {
        kit::TGfxOptions o;
        o.Compression = compression;
        const std::vector<uint8_t> record = kit::EncodeGfx(t, o);
        s.WriteBuffer(record.data(), int64_t(record.size()));
    }
    std::vector<uint8_t> bytes(size_t(s.GetSize()));
    s.SetPosition(0);
    s.ReadBuffer(bytes.data(), int64_t(bytes.size()));
    return bytes;
}

// The reference drawer of a 5-6-5 screen: keyed sprites, and premultiplied
// alpha sprites whose pixels are either clear or solid, show their solid
// pixels inside the clip rectangle.
struct Reference {
    std::vector<uint16_t> screen = std::vector<uint16_t>(800 * 600, kBackground);
    RECT clip{};
    // Frame f of a strip of frames of width w, its top-left corner at (x, y).
    void Draw(const kit::TArgbImage& strip, int w, int f, int x, int y) {
        for (int j = 0; j < strip.Height; ++j)
            for (int i = 0; i < w; ++i) {
                const int px = x + i, py = y + j;
                const uint32_t argb = strip.At(f * w + i, j);
                if (px < clip.left || py < clip.top || px >= clip.right || py >= clip.bottom || argb >> 24 != 255)
                    continue;
                screen[size_t(py) * 800 + size_t(px)] = uint16_t(ColorTo565(argb & 0xFFFFFF));
            }
    }
};

TEST(Background, RoundTripsAndRefusesDamage) {
    const std::vector<uint8_t> bytes =
        BackgroundRecord(2, 2, {Pattern(160, 160, 1, false, false), Pattern(160, 160, 2, false, false),
                                Pattern(160, 160, 3, false, false), Pattern(160, 160, 4, false, false)});
    TBackground b;
    ASSERT_EQ(worldtest::LoadError(b, bytes), "");
    EXPECT_EQ(b.ID, 77u);
    EXPECT_EQ(b.Columns, 2);
    EXPECT_EQ(b.Rows, 2);
    ASSERT_EQ(b.Tiles.size(), 4u);
    EXPECT_EQ(worldtest::Save(b), bytes);

    auto damaged = [&](size_t at, std::vector<uint8_t> patch) {
        std::vector<uint8_t> d = bytes;
        std::copy(patch.begin(), patch.end(), d.begin() + long(at));
        TBackground t;
        return worldtest::LoadError(t, d);
    };
    EXPECT_EQ(damaged(4, {'B', 'C', 'K', 'H'}), "Invalid data.");
    EXPECT_EQ(damaged(8, {0, 0}), "Invalid data.");      // no columns
    EXPECT_EQ(damaged(10, {0xFF, 0xFF}), "Invalid data.");  // -1 rows
    EXPECT_EQ(damaged(8, {0xFF, 0x7F, 0xFF, 0x7F}), "Invalid data.");  // 32767 x 32767 tiles: refused before allocation
    // A 15-bit tile (the low byte of its bit depth) makes the whole picture unreadable.
    const size_t tileDepth = 4 + kBackgroundHeaderSize + 12;  // the first tile's ID, tag, type and a zero word
    ASSERT_EQ(bytes[tileDepth], 16);
    EXPECT_EQ(damaged(tileDepth, {15}), "Invalid data.");
    // Every truncation of a small picture (tiles of word-coded runs) is refused.
    const std::vector<uint8_t> small = BackgroundRecord(
        2, 2, {kit::TArgbImage(160, 160, 0xFF102030), kit::TArgbImage(160, 160, 0xFF405060),
               kit::TArgbImage(160, 160, 0xFF708090), kit::TArgbImage(160, 160, 0xFFA0B0C0)}, 2);
    TBackground whole;
    ASSERT_EQ(worldtest::LoadError(whole, small), "");
    EXPECT_EQ(worldtest::Save(whole), small);
    for (size_t n = 0; n < small.size(); ++n) {
        TBackground t;
        EXPECT_NE(worldtest::LoadError(t, std::vector<uint8_t>(small.begin(), small.begin() + long(n))), "") << n;
    }
    // A 24-bit tile.
    {
        TMemoryStream s;
        s.WriteI32(1);
        s.WriteBuffer("BCKG\x01\x00\x01\x00\0\0\0\0\0\0\0\0", 16);
        kit::TGfxOptions o;
        o.BitDepth = 24;
        const std::vector<uint8_t> tile = kit::EncodeGfx(Pattern(8, 8, 5, false, false), o);
        s.WriteBuffer(tile.data(), int64_t(tile.size()));
        s.SetPosition(0);
        TBackground t;
        EXPECT_THROW(t.LoadFromStream(s), Data::EInvalidData);
        EXPECT_EQ(t.Columns, 0);
    }
    b.Clear();
    EXPECT_EQ(b.Columns, 0);
    EXPECT_TRUE(b.Tiles.empty());
}

// Uncompressed alpha textures, so that pixels can be compared exactly.
struct Scene : sprites_test::DisplayFixture {
    void SetUp() override {
        Gfx::TextureFormatChooser = Gfx::ChooseAlphaTextureFormat;
        DisplayFixture::SetUp();
    }
    void TearDown() override {
        DisplayFixture::TearDown();
        Gfx::TextureFormatChooser = Gfx::ChooseTextureFormat;
    }
};

TEST_F(Scene, BackgroundAndMapObjectsMatchTheReference) {
    worldtest::TWorld world;
    TScopedCosmeticGenerator fixed([] { return 0; });
    const kit::TArgbImage tree = Pattern(30, 40, 11, true, false);
    const kit::TArgbImage glow = Pattern(24, 24, 12, false, true);
    const kit::TArgbImage body = Pattern(3 * 16, 12, 13, true, false);
    const kit::TArgbImage spark = Pattern(2 * 10, 10, 14, true, false);
    worldtest::OpenList(world.scenario.DoodleSprites,
                        {Encode(tree, 100, 1, 15, 38, 0), Encode(glow, 101, 1, 12, 12, Gfx::kAlphaPremultiplied),
                         Encode(spark, 102, 2, 5, 5, 0)});
    worldtest::OpenList(world.global->SpriteListC, {Encode(body, 500, 3, 8, 6, 0)});
    worldtest::SetPrototypes(world.scenario,
                             {worldtest::Prototype(1, 100, "Tree"), worldtest::Prototype(2, 101, "Glow")});
    std::vector<kit::TArgbImage> tiles;
    for (uint32_t i = 0; i < 4; ++i) tiles.push_back(Pattern(160, 160, 20 + i, false, false));
    TBackground background;
    worldtest::Load(background, BackgroundRecord(2, 2, tiles));

    auto doodle = [&](int32_t prototype, int16_t x, int16_t y) {
        auto d = std::make_unique<TDoodle>(&world.scenario);
        d->SetPrototype(world.scenario.FindDoodlePrototype(prototype));
        d->X = x;
        d->Y = y;
        return d;
    };
    std::vector<std::unique_ptr<TMapObject>> objects;
    objects.push_back(doodle(1, 60, 150));   // partly left of the clip rectangle
    objects.push_back(doodle(1, 200, 220));
    objects.push_back(doodle(2, 215, 200));  // alpha, over the tree
    auto corpse = std::make_unique<TCorpse>(&world.scenario);
    corpse->InitWithGlobalSprite(500, 2, 9, 150, 250);
    objects.push_back(std::move(corpse));
    auto animation = std::make_unique<TAnimation>(&world.scenario);
    animation->Init(102, 300, 300, 30, 1, 0);
    animation->Update();  // frame 1
    objects.push_back(std::move(animation));
    ASSERT_TRUE(objects[2]->GetSprite()->HasAlpha() && objects[2]->GetSprite()->HasSurfaces());  // drawn as a quad

    const RECT clip{20, 10, 620, 400};
    const int32_t viewX = 30, viewY = 40;
    BeginScene();
    background.Draw(Back(), viewX, clip, viewY);
    for (auto& o : objects) o->Draw(Back(), viewX, clip, viewY);
    EndScene();

    Reference ref;
    ref.clip = clip;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            ref.Draw(tiles[size_t(r * 2 + c)], 160, 0, clip.left + c * 160 - viewX, clip.top + r * 160 - viewY);
    auto at = [&](int x, int hot, int view, int origin) { return x - hot + origin - view; };
    ref.Draw(tree, 30, 0, at(60, 15, viewX, clip.left), at(150, 38, viewY, clip.top));
    ref.Draw(tree, 30, 0, at(200, 15, viewX, clip.left), at(220, 38, viewY, clip.top));
    ref.Draw(glow, 24, 0, at(215, 12, viewX, clip.left), at(200, 12, viewY, clip.top));
    ref.Draw(body, 16, 2, at(150, 8, viewX, clip.left), at(250, 6, viewY, clip.top));
    ref.Draw(spark, 10, 1, at(300, 5, viewX, clip.left), at(300, 5, viewY, clip.top));

    std::string first;
    EXPECT_EQ(sprites_test::CountDifferences(Pixels(), ref.screen, 800, &first), 0) << first;

    // A background without tiles draws nothing.
    Clear();
    TBackground empty;
    empty.Draw(Back(), 0, clip, 0);
    EXPECT_EQ(Pixels(), std::vector<uint16_t>(800 * 600, kBackground));
    objects.clear();
}

}  // namespace
