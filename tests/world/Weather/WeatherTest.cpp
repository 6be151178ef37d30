// The scenario's weather with a scripted cosmetic source: wanted and active
// counts, particle starts and steps, records, drawing on the software
// display and the weather sounds on the test sound back end.
#include <gtest/gtest.h>

#include <memory>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "engine/DPFrame/Random.h"
#include "engine/Gfx/Colors.h"
#include "tests/engine/DSFrame/SoundFixture.h"
#include "tests/engine/Gfx/Sprites/SpriteFixture.h"
#include "tests/world/MapObjects/WorldFixture.h"
#include "tests/world/MapViewPaint.h"
#include "world/Cosmetic.h"
#include "world/GameSettings.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Sounds.h"

namespace {

using namespace GameData;

// The values 1, 2, 3, ... in turn.
TCosmeticGenerator Counting() {
    // The count lives in the closure, so each call of Counting gives a source that starts again at
    // 1.
    return [n = 0]() mutable { return ++n; };
}

// A fixed pseudo-random sequence.
TCosmeticGenerator Seeded(uint32_t seed) {
    // The engine gives 1 to 2^31 - 2, so every value fits a non-negative int32_t. Equal seeds give
    // equal sequences, which the saved-storm test relies on.
    return [engine = std::minstd_rand(seed)]() mutable { return int32_t(engine() & 0x7FFFFFFF); };
}

// The tick's weather part.
void Update(TScenario& s) {
    // The counter goes up before the steps, because they use it to decide whether a count changes
    // in this update. One update stands for 10 ms of game time.
    ++s.UpdateCounter;
    s.StepWeatherRain();
    s.StepWeatherSnow();
    s.StepWeatherSand();
    s.UpdateWeatherSound(s.UpdateCounter * 10);
}

void Updates(TScenario& s, int32_t n) {
    for (int32_t i = 0; i < n; ++i) Update(s);
}

// Asks each particle for its state instead of reading the scenario's own count, so that the two
// can be checked against each other.
template <class Pool>
int32_t CountActive(const Pool& pool) {
    int32_t n = 0;
    for (int32_t i = 0; i < pool.Count(); ++i) n += pool[i]->IsActive() ? 1 : 0;
    return n;
}

// The scenario's weather as saved bytes, for comparing whole weathers at once.
std::vector<uint8_t> Weather(const TScenario& s) {
    TMemoryStream stream;
    s.SaveWeatherToStream(stream);
    std::vector<uint8_t> bytes(size_t(stream.GetSize()));
    // Writing leaves the position at the end of the stream, so it must go back to 0 before the
    // bytes are read.
    stream.SetPosition(0);
    stream.ReadBuffer(bytes.data(), int64_t(bytes.size()));
    return bytes;
}

TEST(WeatherCounts, RainGrowsEveryFourthUpdateAndShrinksEverySecondOnceStopped) {
    TScopedCosmeticGenerator random(Seeded(1));
    TScenario s;
    s.SetWeather(wkRain);
    Updates(s, 3);
    EXPECT_EQ(s.WantedRain, 0);
    Update(s);
    EXPECT_EQ(s.WantedRain, 1);
    EXPECT_EQ(s.ActiveRain, 1);
    // With the 4 updates before, this makes 1200, and 1200 / 4 = 300. The next 100 updates show
    // that the count stops there.
    Updates(s, 1196);
    EXPECT_EQ(s.WantedRain, 300);
    Updates(s, 100);
    EXPECT_EQ(s.WantedRain, 300);
    EXPECT_EQ(s.ActiveRain, CountActive(s.RainDrops));
    EXPECT_LE(s.ActiveRain, kRainPoolSize);
    s.SetWeather(wkNone);
    for (int32_t i = 1; i <= 10; ++i) {
        Update(s);
        // 1300 updates have run by now. Update 1301 is odd and leaves 300, 1302 brings 299, and
        // the tenth brings 300 - 10 / 2 = 295.
        EXPECT_EQ(s.WantedRain, 300 - i / 2) << i;
    }
    // The drops fall, land and splash until none is left; then rain rests.
    for (int32_t i = 0; i < 2000 && s.ActiveRain > 0; ++i) Update(s);
    EXPECT_EQ(s.ActiveRain, 0);
    EXPECT_EQ(CountActive(s.RainDrops), 0);
    // The wanted count need not be 0 here. It freezes at whatever it was when the last drop went,
    // as a kind with no weather and no active particle is skipped.
    const int32_t rest = s.WantedRain;
    Updates(s, 10);
    EXPECT_EQ(s.WantedRain, rest);
}

TEST(WeatherCounts, SnowToSandAndSandAcrossZero) {
    TScopedCosmeticGenerator random(Seeded(2));
    TScenario s;
    s.SetWeather(wkSnow);
    // Snow grows by one every second update: 400 / 2 = 200.
    Updates(s, 400);
    EXPECT_EQ(s.WantedSnow, 200);
    EXPECT_EQ(s.ActiveSnow, 200);
    s.SetWeather(wkSand);
    Updates(s, 10);
    // Both kinds run side by side after the change. In 10 updates snow loses 10 / 2 = 5 while sand
    // gains one per update.
    EXPECT_EQ(s.WantedSnow, 195);
    EXPECT_EQ(s.WantedSand, 10);
    EXPECT_EQ(s.ActiveSand, 10);
    // The flakes go on falling and fading until all are gone.
    for (int32_t i = 0; i < 3000 && s.ActiveSnow > 0; ++i) Update(s);
    EXPECT_EQ(s.ActiveSnow, 0);
    // Sand gains one seed per update, so having more than 600 here guarantees that the 200 updates
    // below reach the full pool of 800.
    EXPECT_GT(s.ActiveSand, 600);
    Updates(s, 200);
    EXPECT_EQ(s.WantedSand, 800);
    EXPECT_EQ(s.ActiveSand, 800);

    // Sand wanted from 1: it drops to -1 and must climb back before a seed
    // starts again.
    TScenario t;
    t.SetWeather(wkSand);
    Update(t);
    ASSERT_EQ(t.WantedSand, 1);
    ASSERT_EQ(t.ActiveSand, 1);
    t.SetWeather(wkNone);
    Update(t);
    // Sand shrinks by two in one update, so 1 becomes -1 without stopping at 0. Growth is by one,
    // so two updates are needed to get back to 1.
    EXPECT_EQ(t.WantedSand, -1);
    EXPECT_EQ(t.ActiveSand, 1);  // the seed flies on
    t.SetWeather(wkSand);
    Update(t);
    EXPECT_EQ(t.WantedSand, 0);
    Update(t);
    EXPECT_EQ(t.WantedSand, 1);
    // The seed still in flight already fills the wanted count of 1, so no second one starts.
    EXPECT_EQ(t.ActiveSand, 1);
}

TEST(WeatherCounts, AnIdleKindDoesNothing) {
    int32_t drawn = 0;
    // Counts the calls to the source. A count of 0 proves that no particle was started, since
    // every start takes values from it.
    TScopedCosmeticGenerator random([&drawn] { return ++drawn; });
    TScenario s;
    s.WantedSnow = 7;  // neither the weather nor any flake active
    s.WantedSand = -5;
    Updates(s, 50);
    EXPECT_EQ(s.WantedSnow, 7);
    EXPECT_EQ(s.WantedSand, -5);
    EXPECT_EQ(drawn, 0);
    // Weather 4 and unknown kinds start no particles.
    s.SetWeather(wkPicture);
    s.SetWeather(9);
    // The unknown kind 9 is ignored, and the weather set before it stays.
    EXPECT_EQ(s.Weather, wkPicture);
    Updates(s, 50);
    EXPECT_EQ(drawn, 0);
    s.ClearWeather();
    EXPECT_EQ(s.Weather, wkNone);
    // Clearing also resets the wanted count, which was still 7 from above.
    EXPECT_EQ(s.WantedSnow, 0);
}

// With the source counting 1, 2, 3, the fields show which value each one took. The order of the
// draws is therefore fixed here: swapping two of them in a Start changes the expected numbers.
TEST(WeatherParticles, StartsTakeTheValuesInOrder) {
    {
        TScopedCosmeticGenerator random(Counting());
        TRainDrop d;
        d.Start();
        // The colour takes the first three values: 160 + 1 = 161, then 161 - 2 = 159, then 159 - 3
        // = 156. The height follows with the fourth, 300 + 4.
        EXPECT_EQ(d.Colour, Gfx::ColorToPixel(156u << 16 | 159u << 8 | 161u));  // a 161, b 2, c 3
        EXPECT_EQ(d.Height, 304);
        EXPECT_EQ(d.Speed, 6);
        EXPECT_EQ(d.Y, 6);
        EXPECT_EQ(d.X, 7);
        EXPECT_EQ(d.EndHeight, 0);
        EXPECT_EQ(d.State, 0);
        // The draw position leans with the height: X + Height / 10 is 7 + 30 = 37, and Y - Height
        // / 3 is 6 - 101 = -95.
        EXPECT_EQ(d.DrawX, 37);
        EXPECT_EQ(d.DrawY, -95);
    }
    {
        TScopedCosmeticGenerator random(Counting());
        TSnowFlake f;
        f.Start();
        // A flake takes its height first, 300 + 1, and has a fixed white start colour that uses up
        // no value.
        EXPECT_EQ(f.Height, 301);
        EXPECT_EQ(f.Speed, 3);
        EXPECT_EQ(f.Phase, 3);
        EXPECT_EQ(f.Y, 4);
        EXPECT_EQ(f.X, 5);
        EXPECT_EQ(f.Colour, 0xFFFFu);
        EXPECT_EQ(f.DrawX, 1);
        // As for rain, a third of the height is taken off: 4 - 301 / 3 = 4 - 100 = -96.
        EXPECT_EQ(f.DrawY, -96);
    }
    {
        TScopedCosmeticGenerator random(Counting());
        TSandSeed s;
        s.Start();
        EXPECT_EQ(s.Colour, Gfx::ColorToPixel(194u << 16 | 166u << 8 | 131u));  // k 26
        // The colour comes first and uses one value, so the height gets the second, 300 + 2.
        EXPECT_EQ(s.Height, 302);
        EXPECT_EQ(s.Phase, 3);
        EXPECT_EQ(s.Y, 4);
        EXPECT_EQ(s.X, 5);
        EXPECT_EQ(s.Speed, 1);
        // Without the sway the seed would be at 5 + 3 * 302 = 911 across and 4 + 302 = 306 down.
        // The sway accounts for the rest.
        EXPECT_EQ(s.DrawX, 901);
        EXPECT_EQ(s.DrawY, 309);
    }
}

// A particle at ground point (x, y), falling from a height at a speed.
template <class T>
T Falling(int16_t x, int16_t y, int16_t height, int16_t speed) {
    // Fields not set below, such as Phase and EndHeight, keep what a new particle has. The draw
    // position is worked out by the first Step.
    T p;
    p.X = x;
    p.Y = y;
    p.Height = height;
    p.Speed = speed;
    p.State = 0;
    return p;
}

// One step per row: height, state and draw position after it.
struct StepRow {
    int16_t height, state, drawX, drawY;
};

// Steps first and compares afterwards, so row 1 is the state after one step. The particle is
// passed by reference, so a later call or Step carries on from where this one stopped.
template <class T>
void ExpectSteps(T& p, std::initializer_list<StepRow> rows) {
    int32_t step = 0;
    for (const StepRow& r : rows) {
        p.Step();
        ++step;
        EXPECT_EQ((std::vector<int16_t>{p.Height, p.State, p.DrawX, p.DrawY}),
                  (std::vector<int16_t>{r.height, r.state, r.drawX, r.drawY}))
            << "step " << step;
    }
}

TEST(WeatherParticles, StepTables) {
    auto d = Falling<TRainDrop>(250, 100, 20, 6);
    // At height 14 the drop is drawn at 250 + 14 / 10 = 251 and 100 - 14 / 3 = 96. In the last row
    // the height would be 2 - 6 = -4, and -4 / 3 is -1, hence 101. The stored height is then 0 and
    // the splash begins.
    ExpectSteps(d, {{14, 0, 251, 96}, {8, 0, 250, 98}, {2, 0, 250, 100}, {0, 1, 250, 101}});
    // The splash lasts 15 updates, counter 0 to 14.
    for (int16_t i = 1; i <= 14; ++i) {
        d.Step();
        EXPECT_EQ(d.State, 1);
        // Once the drop has landed, Height no longer means a height: it counts the updates of the
        // splash.
        EXPECT_EQ(d.Height, i);
    }
    d.Step();
    EXPECT_FALSE(d.IsActive());

    auto f = Falling<TSnowFlake>(30, 40, 2, 2);
    f.Colour = 0xFFFF;
    ExpectSteps(f, {{0, 1, 30, 40}});
    // A landed flake fades by one grey level per step. Step 1 gives 254 in all three colour bytes,
    // step 99 gives 156, and the hundredth makes the flake inactive.
    for (int32_t i = 1; i < 100; ++i) {
        f.Step();
        ASSERT_EQ(f.State, 1) << i;
        EXPECT_EQ(f.Colour, Gfx::ColorToPixel(uint32_t(255 - i) * 0x010101u)) << i;
    }
    f.Step();
    EXPECT_FALSE(f.IsActive());

    // The seed drifts three pixels sideways per pixel down, with a sway.
    auto s = Falling<TSandSeed>(10, 20, 3, 1);
    ExpectSteps(s, {{2, 0, 17, 22}, {1, 0, 13, 21}, {0, 1, 10, 20}});
    // For a seed, state 1 already means inactive. It has no stage after landing, unlike the drop's
    // splash and the flake's fading.
    ExpectSteps(s, {{0, 1, 10, 20}});  // an inactive seed stays as it is
}

TEST(WeatherRecords, ByteForByteAndHostileInput) {
    TRainDrop d;
    d.X = 1;
    d.Y = 2;
    d.Height = 3;
    d.EndHeight = 4;
    d.Speed = 5;
    d.State = 1;
    d.DrawX = -7;
    d.DrawY = 8;
    d.Colour = 0x12345678;
    // Twenty bytes, low byte first: seven 16-bit fields and a 32-bit colour fall into place with
    // -7 as F9 FF. Speed (5) is stored before EndHeight (4), which is not the order in which they
    // are set above.
    const std::vector<uint8_t> rain = {1, 0, 2, 0, 3, 0, 5, 0, 4, 0, 1, 0, 0xF9, 0xFF, 8, 0, 0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(worldtest::Save(d), rain);
    TRainDrop e;
    worldtest::Load(e, rain);
    EXPECT_EQ(worldtest::Save(e), rain);

    TSnowFlake f;
    TSandSeed s;
    // The fields both types share are set through the base. The casts give the braced list a
    // single element type.
    for (TParticle* p : {static_cast<TParticle*>(&f), static_cast<TParticle*>(&s)}) {
        p->X = 1;
        p->Y = 2;
        p->Height = 3;
        p->EndHeight = 4;
        p->Speed = 5;
        p->State = 1;
        p->DrawX = -7;
        p->DrawY = 8;
        p->Colour = 0xABCD;
    }
    f.Phase = 9;
    s.Phase = 9;
    // The same layout as rain with Phase added between State and DrawX, which makes 22 bytes.
    const std::vector<uint8_t> swaying = {1, 0, 2, 0, 3, 0, 5, 0, 4, 0, 1, 0, 9, 0, 0xF9, 0xFF, 8, 0, 0xCD, 0xAB, 0, 0};
    EXPECT_EQ(worldtest::Save(f), swaying);
    EXPECT_EQ(worldtest::Save(s), swaying);
    TSandSeed t;
    worldtest::Load(t, swaying);
    EXPECT_EQ(worldtest::Save(t), swaying);

    // States past inactive, short records, pools larger than their size.
    std::vector<uint8_t> badState = rain;
    // Byte 10 is the low byte of State, after five 16-bit fields. Rain refuses 3, while sand
    // refuses 2 below, because its last valid state is 1.
    badState[10] = 3;
    EXPECT_EQ(worldtest::LoadError(e, badState), "Invalid data.");
    std::vector<uint8_t> sandState = swaying;
    sandState[10] = 2;
    EXPECT_EQ(worldtest::LoadError(t, sandState), "Invalid data.");
    // A record one byte short must fail, but the wording of that error is left open.
    EXPECT_NE(worldtest::LoadError(e, std::vector<uint8_t>(rain.begin(), rain.end() - 1)), "");

    TScenario sc;
    std::vector<uint8_t> pool = worldtest::Save(sc.RainDrops);
    // A pool is a 12-byte head, whose last four bytes are the count, followed by 300 records of 20
    // bytes.
    ASSERT_EQ(pool.size(), 12u + 300u * 20u);
    pool[8] = 0x2D;  // 301
    pool[9] = 0x01;
    // The extra record makes the data match the count of 301, so the refusal comes from the count
    // and not from running out of bytes.
    pool.insert(pool.end(), rain.begin(), rain.end());
    EXPECT_EQ(worldtest::LoadError(sc.RainDrops, pool), "Invalid data.");
    EXPECT_EQ(sc.RainDrops.Count(), kRainPoolSize);
    // A shorter pool fills up with inactive drops.
    std::vector<uint8_t> one = {0, 0, 0, 0, 'l', 'i', 's', 't', 1, 0, 0, 0};
    one.insert(one.end(), rain.begin(), rain.end());
    EXPECT_EQ(worldtest::LoadError(sc.RainDrops, one), "");
    EXPECT_EQ(sc.RainDrops.Count(), kRainPoolSize);
    // The loaded record has state 1, a splash, and that counts as active.
    EXPECT_EQ(CountActive(sc.RainDrops), 1);

    // Counts beyond the pools.
    std::vector<uint8_t> weather = Weather(sc);
    // 28 bytes of plain values come first, then the pools of rain, snow and sand, each with its
    // 12-byte head.
    EXPECT_EQ(weather.size(), 28u + 12 + 300 * 20 + 12 + 500 * 22 + 12 + 800 * 22);
    std::vector<uint8_t> wanted = weather;
    wanted[4] = 0x2D;  // wanted rain 301
    wanted[5] = 0x01;
    std::string message;
    try {
        TMemoryStream stream(wanted.data(), wanted.size());
        sc.LoadWeatherFromStream(stream);
    } catch (const std::exception& x) {
        message = x.what();
    }
    EXPECT_EQ(message, "Invalid data.");
    // The scenario held one active drop before this load. A failed load must clear that too and
    // leave the same bytes as a new scenario.
    EXPECT_EQ(Weather(sc), Weather(TScenario{}));  // no weather left
}

TEST(WeatherRecords, ASavedStormContinuesIdentically) {
    TScenario a;
    {
        TScopedCosmeticGenerator random(Seeded(7));
        a.SetWeather(wkRain);
        Updates(a, 700);
        a.SetWeather(wkSnow);
        Updates(a, 300);
    }
    // The snapshot is taken after a change of weather, 300 updates into the snow, so more than one
    // kind has had its counts and particles altered.
    const std::vector<uint8_t> saved = Weather(a);
    TScenario b;
    TMemoryStream stream(saved.data(), saved.size());
    b.LoadWeatherFromStream(stream);
    // Loading must use up exactly the bytes that saving wrote, or whatever follows in the stream
    // would be misread.
    EXPECT_EQ(stream.Remaining(), 0);
    EXPECT_EQ(Weather(b), saved);
    // The counter decides which updates change the wanted counts, so both scenarios must go on
    // from the same number.
    b.UpdateCounter = a.UpdateCounter;
    {
        TScopedCosmeticGenerator random(Seeded(9));
        Updates(a, 500);
    }
    {
        // Each scenario gets its own source with the same seed. Sharing one would hand them
        // different values.
        TScopedCosmeticGenerator random(Seeded(9));
        Updates(b, 500);
    }
    EXPECT_EQ(Weather(b), Weather(a));
    // Makes sure that the comparison above was not between two empty weathers.
    EXPECT_GT(a.ActiveSnow, 0);
}

// ---- drawing ----------------------------------------------------------------

struct WeatherDrawing : sprites_test::DisplayFixture {
    void SetUp() override {
        // The display must exist before the scenario creates its surfaces, and TearDown lets go of
        // the world first for the same reason.
        DisplayFixture::SetUp();
        world = std::make_unique<worldtest::TWorld>(20, 15);
        world->scenario.CreateSurfaces();
    }
    void TearDown() override {
        world.reset();
        DisplayFixture::TearDown();
    }
    TScenario& scenario() { return world->scenario; }
    // The weather surface's pixel.
    uint16_t WeatherPixel(int32_t x, int32_t y) {
        TDDSurfaceDesc d;
        EXPECT_EQ(scenario().WeatherSurface->Lock(nullptr, d, DDLOCK_WAIT), DD_OK);
        uint16_t p;
        // The pitch is the length of a row in bytes and may exceed the row's pixels, so y is
        // multiplied by it and x by the 2 bytes of a pixel.
        std::memcpy(&p, static_cast<uint8_t*>(d.surface) + int64_t(y) * d.pitch + 2 * x, 2);
        scenario().WeatherSurface->Unlock(nullptr);
        return p;
    }
    // One falling flake at a draw position, the only active particle.
    void OneFlake(int16_t x, int16_t y, uint16_t colour) {
        TSnowFlake& f = *scenario().SnowFlakes[0];
        f.State = 0;
        f.DrawX = x;
        f.DrawY = y;
        f.Colour = colour;
        // The drawing goes by this count and not by the flake's state alone, so both must be set.
        scenario().ActiveSnow = 1;
    }
    std::unique_ptr<worldtest::TWorld> world;
};

TEST_F(WeatherDrawing, ParticlePixelsWrapAround) {
    TScenario& s = scenario();
    ASSERT_TRUE(s.WeatherSurface);
    TRainDrop& d = *s.RainDrops[0];
    d.State = 0;
    d.X = 250;
    d.DrawX = 258;
    d.DrawY = 3;
    d.Colour = 0x1234;
    s.ActiveRain = 1;
    TSandSeed& seed = *s.SandSeeds[0];
    seed.State = 0;
    seed.DrawX = -3;
    seed.DrawY = -1;
    seed.Colour = 0x4321;
    s.ActiveSand = 1;
    RECT view{0, 0, 800, 600};
    s.DrawWeather(Back(), 0, view, 0);
    // The streak: (258 + i / 3, 3 - i) for i 0 to 5.
    for (int32_t i = 0; i <= 5; ++i) EXPECT_EQ(WeatherPixel((2 + i / 3) & 255, (3 - i) & 255), 0x1234) << i;
    // The seed at (-3, -1) wraps to (253, 255).
    EXPECT_EQ(WeatherPixel(253, 255), 0x4321);
    EXPECT_EQ(WeatherPixel(100, 100), 0);
    // A splash at x 0 reaches left of it: three pixels around the ground
    // point, wrapped.
    d.State = 1;
    d.X = 0;
    d.Y = 0;
    d.Height = 12;  // s = 2: offsets rx - 1, ry - 1
    int32_t next = 0;
    TScopedCosmeticGenerator random([&next] { return next++ % 3 == 0 ? 0 : 2; });
    s.DrawWeather(Back(), 0, view, 0);
    // The streak lies in columns 2 and 3 and the seed in column 253, so a hit in these nine pixels
    // can only come from the splash.
    int32_t splash = 0;
    for (int32_t y : {255, 0, 1})
        for (int32_t x : {255, 0, 1}) splash += WeatherPixel(x, y) == 0x1234 ? 1 : 0;
    EXPECT_GE(splash, 1);
    // The first two values are 0 and 2. Less 1 each they give (-1, 1), and -1 wraps to 255.
    EXPECT_EQ(WeatherPixel(255, 1), 0x1234);  // rx 0, ry 2
}

TEST_F(WeatherDrawing, TilesMoveWithTheView) {
    TScenario& s = scenario();
    OneFlake(0, 10, 0x07E0);
    RECT view{0, 0, 800, 600};
    Clear();
    // The tiles start at -(300 % 256) = -44, and the flake at x 0 of a tile then appears every 256
    // pixels from there.
    s.DrawWeather(Back(), 300, view, 0);
    const std::vector<uint16_t> p = Pixels();
    // Column 0 starts at -44: the flake shows at 212, 468 and 724 in rows
    // 10, 266 and 522.
    std::vector<std::pair<int, int>> got;
    // The rows are scanned first, in the same order as the wanted list is built. Comparing whole
    // lists also shows that no other pixel has the flake's colour.
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
            if (p[size_t(y) * 800 + size_t(x)] == 0x07E0) got.emplace_back(x, y);
    std::vector<std::pair<int, int>> want;
    for (int y : {10, 266, 522})
        for (int x : {212, 468, 724}) want.emplace_back(x, y);
    EXPECT_EQ(got, want);
    // A negative view keeps the remainder's sign: column 0 starts at 10.
    Clear();
    // -10 % 256 is -10, so the tiles start at 10 across, and at 20 down by the same rule. The
    // flake in row 10 of its tile lands in row 30.
    s.DrawWeather(Back(), -10, view, -20);
    const std::vector<uint16_t> q = Pixels();
    EXPECT_EQ(q[size_t(30) * 800 + 10], 0x07E0);
    EXPECT_EQ(q[size_t(30) * 800 + 266], 0x07E0);
    EXPECT_EQ(q[size_t(286) * 800 + 522], 0x07E0);
}

TEST_F(WeatherDrawing, PictureWeatherDrawsOnlyThePictureUnlessParticlesRemain) {
    TScenario& s = scenario();
    std::unique_ptr<Gfx::TSprite> haze = sprites_test::LoadSprite(worldtest::Block(40, 30, 1, 0xFF2050A0));
    haze->CreateSurfaces();
    // The slot gets only a pointer, and the sprite stays owned by this test. It must be emptied
    // again at the end, since the sprite is gone before TearDown releases the world.
    world->global->Sprites[kWeatherPicture] = haze.get();
    s.Weather = wkPicture;
    TSnowFlake& f = *s.SnowFlakes[0];
    f.State = 0;
    f.DrawX = 5;
    f.DrawY = 5;
    f.Colour = 0x07E0;  // active, but not counted
    RECT view{100, 50, 500, 350};
    Clear();
    s.DrawWeather(Back(), 0, view, 0);
    const uint16_t hazeColour = uint16_t(ColorTo565(0x2050A0));
    std::vector<uint16_t> p = Pixels();
    EXPECT_EQ(p[size_t(60) * 800 + 110], hazeColour);
    // The last pixel inside the rectangle, whose right and bottom edges are excluded. The picture
    // has to fill it although one block is only 40 by 30.
    EXPECT_EQ(p[size_t(349) * 800 + 499], hazeColour);
    EXPECT_EQ(p[size_t(20) * 800 + 20], sprites_test::kBackground);  // outside rect
    for (uint16_t v : p) ASSERT_NE(v, 0x07E0);
    // With a flake still counted, it shows over the picture.
    s.ActiveSnow = 1;
    s.DrawWeather(Back(), 0, view, 0);
    p = Pixels();
    // This point lies outside the view rectangle: the particles are not cut to it as the picture
    // is. The copy at 5 + 256 = 261 lies over the picture.
    EXPECT_EQ(p[size_t(5) * 800 + 5], 0x07E0);
    EXPECT_EQ(p[size_t(261) * 800 + 261], 0x07E0);
    world->global->Sprites[kWeatherPicture] = nullptr;
}

TEST_F(WeatherDrawing, AFailedLockSkipsThatKindAndNoSurfaceDrawsNothing) {
    TScenario& s = scenario();
    OneFlake(7, 7, 0x001F);
    TDDSurfaceDesc held;
    ASSERT_EQ(s.WeatherSurface->Lock(nullptr, held, DDLOCK_WAIT), DD_OK);
    // The surface is already locked here, so the drawing cannot lock it and must leave without
    // writing.
    s.DrawSnowParticles();
    s.WeatherSurface->Unlock(nullptr);
    EXPECT_EQ(WeatherPixel(7, 7), 0);
    s.DrawSnowParticles();
    EXPECT_EQ(WeatherPixel(7, 7), 0x001F);
    // Lost and restored before the particles are drawn.
    s.WeatherSurface->Restore();
    s.ReleaseSurfaces();
    EXPECT_FALSE(s.WeatherSurface);
    Clear();
    s.DrawWeather(Back(), 0, RECT{0, 0, 800, 600}, 0);
    for (uint16_t v : Pixels()) ASSERT_EQ(v, sprites_test::kBackground);
    s.CreateSurfaces();
    ASSERT_TRUE(s.WeatherSurface);
    s.DrawWeather(Back(), 0, RECT{0, 0, 800, 600}, 0);
    // The flake is kept in the scenario and not on the surface, so it is drawn again on the newly
    // created one.
    EXPECT_EQ(Pixels()[size_t(7) * 800 + 7], 0x001F);
}

TEST_F(WeatherDrawing, TheGameStatesStayUntouched) {
    // Known values in all three states: a single draw from any of these generators during the run
    // would show at the end. The weather has to use the cosmetic source alone.
    DPFrame::GameRandomState = {0x1234, 0x5678};
    DPFrame::AIRandomState = {0x9ABC, 0xDEF0};
    DPFrame::SavedRandomState = {0x1111, 0x2222};
    TScenario& s = scenario();
    RECT view{0, 0, 800, 600};
    // Whole ticks and, every tenth, a whole map-window frame (the view
    // moving, the fog of a viewing side on) besides the weather alone.
    s.Players.Add(new TPlayer(&s));
    s.ViewingPlayer = s.Players[0];
    DDSurfacePtr offscreen = fw->CreateOffscreenSurface(800, 600, DDSCAPS_3DDEVICE);
    int32_t kinds[] = {wkRain, wkSnow, wkSand, wkPicture, wkNone};
    for (int32_t i = 0; i < 10000; ++i) {
        // Each of the five kinds gets 2000 ticks, and particles of the kind before are still in
        // flight after a change.
        if (i % 2000 == 0) s.SetWeather(kinds[i / 2000]);
        s.Tick(10 * i);
        if (i % 10 == 0) s.DrawWeather(Back(), i, view, i / 2);
        // Map frames fall halfway between the weather frames, so the two kinds of drawing
        // alternate with ticks in between.
        if (i % 10 == 5) {
            s.ScrollTo(i % 400, i % 300, 4);
            worldtest::PaintMapView(s, offscreen.get(), Back(), i % 1000 == 5, true);
        }
    }
    EXPECT_EQ(DPFrame::GameRandomState.Low, 0x1234u);
    EXPECT_EQ(DPFrame::GameRandomState.High, 0x5678u);
    EXPECT_EQ(DPFrame::AIRandomState.Low, 0x9ABCu);
    EXPECT_EQ(DPFrame::AIRandomState.High, 0xDEF0u);
    EXPECT_EQ(DPFrame::SavedRandomState.Low, 0x1111u);
    EXPECT_EQ(DPFrame::SavedRandomState.High, 0x2222u);
}

// ---- sounds ------------------------------------------------------------------

constexpr int32_t kRainLoop = 20, kThunder = 21, kSnowLoop = 22, kSandLoop = 23;

struct WeatherSounds : testing::Test {
    WeatherSounds() {
        std::vector<kit::TAudioBankItem> items;
        for (int32_t id : {kRainLoop, kThunder, kSnowLoop, kSandLoop})
            items.push_back({id, TAudioList::atAX, soundtest::PatternAx(44100)});
        const std::vector<uint8_t> bytes = kit::WriteAudioBank(items);
        world.global->EffectBank.Open(new TMemoryStream(bytes.data(), bytes.size()), true);
        // Each entry is a sound ID and its volume. The order is rain loop, thunder, snow loop,
        // sand loop.
        world.global->WeatherSounds[0] = {kRainLoop, 80};
        world.global->WeatherSounds[1] = {kThunder, 60};
        world.global->WeatherSounds[2] = {kSnowLoop, 50};
        world.global->WeatherSounds[3] = {kSandLoop, 40};
        // The settings are global, so they are kept here and put back by the destructor for the
        // tests that follow.
        settings = GameSettings;
        GameSettings.SFXVolume = 100;
        DSFrame::DSFramework = sound.framework.get();
    }
    ~WeatherSounds() override {
        // The destructor's body runs before the members are destroyed, so the global pointer is
        // cleared while the framework still exists.
        DSFrame::DSFramework = nullptr;
        GameSettings = settings;
    }
    DSFrame::TDSFramework& fw() { return *sound.framework; }
    // Plays until the ambience track is idle; fades follow the wall clock,
    // so this waits for at most ten seconds.
    void PlayUntilAmbienceIdle() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (IsAmbientLoopPlaying() && std::chrono::steady_clock::now() < end) {
            sound.Play(soundtest::kChunk);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // The ambience loop also occupies a track while it plays. Leaving it out gives the number of
    // one-shot sounds such as thunder.
    int32_t Samples() { return fw().TracksInUse() - (fw().IsPlaying(kAmbienceTrack) ? 1 : 0); }

    worldtest::TWorld world;
    soundtest::Sound sound;
    int32_t time = 0;  // ms of game time
    TGameSettings settings;
};

TEST_F(WeatherSounds, ThunderOnlyInRainAndNeverInAFightOrCity) {
    TScenario& s = world.scenario;
    // The random values: 7 (thunder), then 11 (the added volume).
    int32_t next = 0;
    TScopedCosmeticGenerator random([&next] { return next++ % 2 == 0 ? 7 : 11; });
    s.Weather = wkRain;
    time = 2990;
    s.UpdateWeatherSound(time);
    EXPECT_EQ(Samples(), 0);
    // At 2990 ms the source is not even asked: the time is checked before a value is drawn.
    EXPECT_EQ(next, 0);
    time = 3000;
    s.UpdateWeatherSound(time);
    EXPECT_EQ(Samples(), 1);
    bool found = false;
    for (int32_t t = fw().ReservedCount(); t < fw().TrackCount(); ++t)
        if (fw().IsPlaying(t)) {
            EXPECT_EQ(fw().Track(t).Volume, 30 + 11);  // half 30 plus 11 mod 30
            found = true;
        }
    EXPECT_TRUE(found);
    // Not in snow or sand, during a fight, in a city, or at volume 0.
    const int32_t before = Samples();
    // The time stays at 3000, when thunder is possible, so each case below is held back by its own
    // condition alone.
    for (int32_t kind : {wkSnow, wkSand, wkNone, wkPicture}) {
        s.Weather = kind;
        s.UpdateWeatherSound(time);
    }
    s.Weather = wkRain;
    s.FightInProgress = 1;
    s.UpdateWeatherSound(time);
    s.FightInProgress = 0;
    s.CityScreenOpen = 1;
    s.UpdateWeatherSound(time);
    s.CityScreenOpen = 0;
    GameSettings.SFXVolume = 0;
    s.UpdateWeatherSound(time);
    EXPECT_EQ(Samples(), before);
    // A random value that is no multiple of 7 keeps it quiet.
    GameSettings.SFXVolume = 100;
    TScopedCosmeticGenerator quiet([] { return 8; });
    s.UpdateWeatherSound(time);
    EXPECT_EQ(Samples(), before);
}

TEST_F(WeatherSounds, ANewLoopStartsWhenTheFadingTrackIsIdle) {
    TScenario& s = world.scenario;
    // 1 is no multiple of 7, so no thunder joins the loop.
    TScopedCosmeticGenerator random([] { return 1; });
    s.SetWeather(wkRain);
    s.UpdateWeatherSound(time);
    sound.Play(soundtest::kChunk);
    ASSERT_TRUE(IsAmbientLoopPlaying());
    EXPECT_EQ(fw().Track(kAmbienceTrack).SoundId, kRainLoop);
    EXPECT_EQ(fw().Track(kAmbienceTrack).Volume, 80);
    EXPECT_NE(fw().Track(kAmbienceTrack).Flags & DSFrame::stfLoop, 0u);

    s.SetWeather(wkSand);
    // Changing the weather only starts the fade of the old loop. The new one is started by a later
    // sound update.
    EXPECT_NE(fw().Track(kAmbienceTrack).Flags & DSFrame::stfFading, 0u);
    s.UpdateWeatherSound(time);
    EXPECT_EQ(fw().Track(kAmbienceTrack).SoundId, kRainLoop);  // still fading
    PlayUntilAmbienceIdle();
    ASSERT_FALSE(IsAmbientLoopPlaying());
    // This same call did nothing while the old loop was fading. With the track idle it starts the
    // loop of the current weather.
    s.UpdateWeatherSound(time);
    sound.Play(soundtest::kChunk);
    ASSERT_TRUE(IsAmbientLoopPlaying());
    EXPECT_EQ(fw().Track(kAmbienceTrack).SoundId, kSandLoop);
    EXPECT_EQ(fw().Track(kAmbienceTrack).Volume, 40);
    // The same kind again changes nothing; weather 4 has no loop.
    sound.Play(20 * soundtest::kChunk);
    s.SetWeather(wkSand);
    sound.Play(20 * soundtest::kChunk);
    EXPECT_TRUE(IsAmbientLoopPlaying());
    s.SetWeather(wkPicture);
    // The sand loop has to fade out first, or the check below would find it still playing.
    PlayUntilAmbienceIdle();
    s.UpdateWeatherSound(time);
    sound.Play(soundtest::kChunk);
    EXPECT_FALSE(IsAmbientLoopPlaying());
}

}  // namespace
