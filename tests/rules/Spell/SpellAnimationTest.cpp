// The spell animation with sprites and records of the tests' own: the phase
// plan by spell ID, the step with its sounds, impact and end, what the
// viewing player sees and hears, and the draw items of map and fight spells.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rules/Spell.h"
#include "tests/engine/Gfx/Sprites/SpriteFixture.h"
#include "tests/world/Builder/ScenarioBuilder.h"
#include "tests/world/MapObjects/WorldFixture.h"
#include "world/Fog.h"
#include "world/Player.h"
#include "world/Scenario.h"

namespace {

using namespace GameData;

constexpr float kPi = 3.14159265358979323846f;

// Cast 4 frames, travel 3, impact 5 (20 x 10 pixels); delays 2, 3 and 4;
// 2 pixels a frame.
TSpellPrototype Record(int16_t id) {
    // The memset clears the fields that are not set below, so sprite IDs, sounds and E10 start at
    // zero and a test sets just what it needs.
    TSpellPrototype s;
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    s.ID = id;
    // The fight spells tested below, such as 66, 77 and 104, have IDs from 65 up and so get Usage
    // 2, while 5, 17 and 33 get 1 and act as map spells.
    s.Usage = id >= 65 ? 2 : 1;
    s.CastFrameDelay = 2;
    s.TravelFrameDelay = 3;
    s.TravelSpeed = 200;
    s.ImpactFrameDelay = 4;
    return s;
}

// Builds one strip of equally wide frames side by side in a single opaque colour, encodes it as a
// Gfx file and loads that, so the tests go through the real loader. Four frames make a picture of
// 80 x 10. The 3 and 4 are the hot spot that the display test at the end relies on.
std::unique_ptr<Gfx::TSprite> Sprite(int frames, int animation = 0) {
    kit::TArgbImage picture(20 * frames, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20 * frames; ++x) picture.At(x, y) = 0xFF102030;
    kit::TGfxOptions o;
    o.Frames = frames;
    o.Animation = animation;
    return worldtest::LoadSprite(kit::EncodeGfx(picture, o), 3, 4);
}

// Sounds by name, with the frame they came on.
struct TRecordingSpell : TSpell {
    // Replaces playback by a note in Heard. The sound is told apart by its address alone, so Cast,
    // Travel and Impact must hold three different pointers before the spell is stepped.
    // CurrentFrame is read during the call, which gives the frame being worked on and not the one
    // after it.
    void PlaySound(TAudioStream* sound) override {
        const char* name = sound == Cast ? "cast" : sound == Travel ? "travel" : sound == Impact ? "impact" : "?";
        Heard.push_back(std::string(name) + "@" + std::to_string(CurrentFrame));
    }
    TAudioStream *Cast = nullptr, *Travel = nullptr, *Impact = nullptr;
    std::vector<std::string> Heard;
};

// Holds a 20 x 20 map with three players and the three sprites, and keeps alive what the spells
// point to. Tests get their spells from Make, then step them and look at their plan, sounds or
// draw items.
struct SpellAnimation : sprites_test::DisplayFixture {
    void SetUp() override {
        DisplayFixture::SetUp();
        scenario = testworld::TScenarioBuilder()
                       .Map(20, 20)
                       .Human("Viewer")
                       .Computer("Ally")
                       .Computer("Other")
                       .Relation(0, 1, prAllied)
                       .Build();
        // Player 2 has no relation set to the viewer, so by default spell 33 is not shown to the
        // viewer for the sake of the side on turn. Tests that want this change PlayerOnTurn or
        // ViewingPlayer.
        scenario->PlayerOnTurn = 2;
        scenario->ViewingPlayer = scenario->Players[0];
    }
    // A spell of the record between two points, sprites as given (null for
    // none), seen by the viewing player everywhere unless a test changes it.
    TRecordingSpell& Make(const TSpellPrototype& record, int32_t cx, int32_t cy, int32_t tx, int32_t ty,
                          bool withCast = true, bool withTravel = true, bool withImpact = true) {
        // The spell is given a pointer to the record, so a copy is kept in the fixture. The caller
        // may pass a temporary or go on changing its own record for the next spell.
        records.push_back(std::make_unique<TSpellPrototype>(record));
        TSpellPrototype& r = *records.back();
        r.CastSound = Stream(0);
        r.TravelSound = Stream(1);
        r.ImpactSound = Stream(2);
        auto spell = std::make_unique<TRecordingSpell>();
        spell->Cast = r.CastSound;
        spell->Travel = r.TravelSound;
        spell->Impact = r.ImpactSound;
        spell->Scenario = scenario.get();
        spell->SetSpell(&r, 80);
        // The sprites go in after SetSpell, which looks them up by the record's sprite IDs, all
        // zero here, and before Start, which plans the phase lengths from their frame counts.
        // Moving these lines past Start would leave the plan without the frames of cast and
        // impact.
        spell->CastSprite = withCast ? cast.get() : nullptr;
        spell->TravelSprite = withTravel ? travel.get() : nullptr;
        spell->ImpactSprite = withImpact ? impact.get() : nullptr;
        spell->Start(cx, cy, tx, ty);
        spells.push_back(std::move(spell));
        // The reference stays good when later calls grow the vector, since the vector moves the
        // owning pointers and not the spells. Tests can therefore hold several spells at once.
        return *spells.back();
    }
    // The address of an int stands in as a sound handle. It serves for comparison in PlaySound and
    // must not be dereferenced, as there is no audio stream behind it.
    TAudioStream* Stream(int n) { return reinterpret_cast<TAudioStream*>(&streams[n]); }
    void SeeAll() {
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) Viewer().Fog->SetState(x, y, fsVisible);
    }
    // This is player 0 whatever ViewingPlayer points to, so setting fog through it has no effect
    // on what is seen once another player, or none, is viewing.
    TPlayer& Viewer() { return *scenario->Players[0]; }

    // Members are destroyed from the last to the first, so the spells go before the records,
    // sprites and scenario they point to. Keep the spells declared last.
    std::unique_ptr<TScenario> scenario;
    // These are loaded while the fixture is constructed, which is before SetUp runs.
    std::unique_ptr<Gfx::TSprite> cast = Sprite(4), travel = Sprite(3), impact = Sprite(5);
    int streams[3] = {};
    std::vector<std::unique_ptr<TSpellPrototype>> records;
    std::vector<std::unique_ptr<TRecordingSpell>> spells;
};

TEST_F(SpellAnimation, PlansThePhasesBySpellId) {
    // From (20, 20) to (320, 420): 500 pixels, 250 frames at 2 pixels a frame.
    struct TCase {
        const char* what;
        int16_t id;
        bool castSprite, impactSprite;
        int32_t tx, ty;
        // Expected lengths of cast, travel and impact in frames, then the last frame. With the
        // sprites above, the cast takes 4 frames x 2 = 8 and the impact 5 x 4 = 20. For the drain
        // this adds up to 8 + 250 + 100 = 358.
        uint32_t c, t, i, last;
        // The frame on which Step reports the impact. With an impact of 20 frames, half way is 10
        // and four fifths is 16; for 82 it is half way through the impact that follows the path,
        // 152 + 10 = 162.
        int32_t impactFrame;
    } cases[] = {
        {"missile: impact on arrival", 17, true, true, 320, 420, 0, 250, 20, 270, 250},
        {"fight missile", 104, true, true, 320, 420, 0, 250, 20, 270, 250},
        {"drain: cast, travel, 100 frames", 98, true, true, 320, 420, 8, 250, 100, 358, 358},
        {"growing missile: the last frame", 29, true, true, 320, 420, 0, 250, 20, 270, 270},
        {"twenty missiles: 160 frames more", 31, true, true, 320, 420, 0, 250, 20, 430, 430},
        {"fixed path of 82", 82, true, true, 320, 420, 0, 152, 20, 172, 162},
        {"summoning with a cast sprite", 23, true, true, 320, 420, 8, 0, 20, 28, 28},
        {"summoning without one", 23, false, true, 320, 420, 0, 0, 20, 20, 20},
        {"61: the last frame", 61, true, true, 320, 420, 0, 0, 20, 20, 20},
        {"21: four fifths", 21, true, true, 320, 420, 0, 0, 20, 20, 16},
        {"33: twice the impact, acts at once", 33, true, true, 320, 420, 0, 0, 40, 40, 0},
        {"any other: half way", 5, true, true, 320, 420, 0, 0, 20, 20, 10},
        {"no impact sprite", 5, true, false, 320, 420, 0, 0, 0, 0, 0},
        {"missile at its own caster", 17, true, true, 20, 20, 0, 0, 20, 20, 0},
    };
    // Missiles expect a cast length of 0 although they have a cast sprite: its frames are shown
    // during the first part of the way instead, as the map drawing test checks.
    for (const TCase& c : cases) {
        TSpell& s = Make(Record(c.id), 20, 20, c.tx, c.ty, c.castSprite, true, c.impactSprite);
        EXPECT_EQ(s.CastLength, c.c) << c.what;
        EXPECT_EQ(s.TravelLength, c.t) << c.what;
        EXPECT_EQ(s.ImpactLength, c.i) << c.what;
        EXPECT_EQ(s.LastFrame, c.last) << c.what;
        EXPECT_EQ(s.ImpactFrame, c.impactFrame) << c.what;
    }
}

TEST_F(SpellAnimation, DataThatWouldDivideByZeroPlansNoFrames) {
    TSpellPrototype still = Record(17);
    still.TravelSpeed = 0;
    EXPECT_EQ(Make(still, 20, 20, 320, 420).TravelLength, 0u) << "travel speed 0";
    TSpellPrototype backwards = Record(17);
    backwards.TravelSpeed = -5;
    EXPECT_EQ(Make(backwards, 20, 20, 320, 420).TravelLength, 0u) << "a negative speed";
    // The drain has a cast phase of its own, so a cast delay of 0 shows up in the plan. Its 100
    // impact frames do not come from the delay, so the negative one changes nothing and the last
    // frame is 0 + 250 + 100 = 350.
    TSpellPrototype slow = Record(98);
    slow.CastFrameDelay = 0;
    slow.ImpactFrameDelay = -3;
    TSpell& s = Make(slow, 20, 20, 320, 420);
    EXPECT_EQ(s.CastLength, 0u) << "cast delay 0";
    EXPECT_EQ(s.LastFrame, 350u);
    TSpellPrototype far = Record(17);
    // Where 200 means 2 pixels a frame, 1 means a hundredth of a pixel. The diagonal across the
    // whole int32_t range is about 6 billion pixels, or some 600 billion frames, far more than a
    // 32-bit frame number can hold.
    far.TravelSpeed = 1;
    TSpell& edge = Make(far, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    EXPECT_GT(edge.TravelLength, 0u) << "points at the ends of the range";
    EXPECT_EQ(edge.ImpactFrame, -1) << "a plan past 2^31 frames acts on no frame";
}

TEST_F(SpellAnimation, StepsSoundsImpactAndEnd) {
    SeeAll();
    // Cast 8 frames, travel 250, 100 frames of drain.
    TRecordingSpell& drain = Make(Record(98), 20, 20, 320, 420);
    std::vector<uint32_t> impacts;
    uint32_t steps = 0;
    while (!drain.IsFinished() && steps < 1000) {
        // The frame is read before the step because Step moves CurrentFrame on. Reading it
        // afterwards would record 359 for the impact in place of 358.
        const uint32_t frame = drain.CurrentFrame;
        if (drain.Step()) impacts.push_back(frame);
        ++steps;
    }
    // The impact sound comes when the impact phase begins, at 8 + 250 = 258, while the impact
    // itself is reported 100 frames later. The two are separate events and need not fall together.
    EXPECT_EQ(drain.Heard, (std::vector<std::string>{"cast@0", "travel@8", "impact@258"}));
    EXPECT_EQ(impacts, std::vector<uint32_t>{358});
    // Step number n works on frame n - 1, so step 359 handles frame 358. Step 360 then finds the
    // frame number past the end and finishes the spell.
    EXPECT_EQ(steps, 360u) << "finished on the step after the one past the last frame";
    EXPECT_FALSE(drain.Step());
    EXPECT_EQ(drain.Heard.size(), 3u) << "a finished spell is silent";

    // Every phase of length 0: the three sounds on the first step, which is
    // also the impact; the second step ends it.
    TRecordingSpell& bare = Make(Record(5), 20, 20, 320, 420, true, true, false);
    EXPECT_TRUE(bare.Step());
    EXPECT_EQ(bare.Heard, (std::vector<std::string>{"cast@0", "travel@0", "impact@0"}));
    EXPECT_FALSE(bare.IsFinished());
    EXPECT_FALSE(bare.Step());
    EXPECT_TRUE(bare.IsFinished());

    // Spell 33 acts on its first step and runs on for twice its impact.
    TRecordingSpell& reveal = Make(Record(33), 20, 20, 320, 420);
    EXPECT_TRUE(reveal.Step());
    // The plan runs from frame 0 to 40. The first step took frame 0, the next 40 take frames 1 to
    // 40, and one more ends the spell, which makes 41 here, none of them a second impact.
    for (int i = 0; i < 41; ++i) EXPECT_FALSE(reveal.Step());
    EXPECT_TRUE(reveal.IsFinished());
}

TEST_F(SpellAnimation, SoundsOnlyWhatTheViewingPlayerSees) {
    // Caster on square (0, 0), target on (8, 10).
    struct TCase {
        const char* what;
        int16_t id;
        // Squares that player 0 sees; all others are cleared before the case. Squares are 40
        // pixels wide, so the target at (340, 420) lies on (8, 10).
        std::vector<std::pair<int, int>> seen;
        int viewer;  // -1 none
        bool caster, impactVisible;
        int onTurn = 2;
    } cases[] = {
        {"fight spells always", 104, {}, -1, true, true},
        {"no viewing player", 5, {{0, 0}, {8, 10}}, -1, false, false},
        {"the target square", 5, {{8, 10}}, 0, false, true},
        {"the caster's square", 5, {{0, 0}}, 0, true, false},
        {"5 x 5 block: two off", 7, {{10, 12}}, 0, false, true},
        {"5 x 5 block: three off is outside", 8, {{11, 10}}, 0, false, false},
        {"3 x 3 block", 26, {{9, 9}}, 0, false, true},
        {"3 x 3 block: two off is outside", 26, {{10, 10}}, 0, false, false},
        {"21: the caster counts", 21, {{0, 0}}, 0, true, true},
        {"33: an ally of the side on turn", 33, {}, 0, false, true, 1},
        {"33: the side on turn", 33, {}, 2, false, true},
        {"33: within the radius", 33, {{10, 11}}, 0, false, true},
        {"33: outside the radius", 33, {{10, 12}}, 0, false, false},
    };
    for (const TCase& c : cases) {
        // Fog and viewing player carry over from one case to the next, so all three players are
        // cleared. Otherwise a square seen in an earlier case could make a later one pass.
        for (int i = 0; i < 3; ++i) scenario->Players[i]->Fog->Clear();
        scenario->ViewingPlayer = c.viewer < 0 ? nullptr : scenario->Players[c.viewer];
        scenario->PlayerOnTurn = int16_t(c.onTurn);
        for (auto [x, y] : c.seen) Viewer().Fog->SetState(x, y, fsVisible);
        TSpellPrototype r = Record(c.id);
        // The radius of spell 33, which reaches half a square further than its number. Square (10,
        // 11) is 2 and 1 off, sqrt 5 = 2.24, within 2.5; (10, 12) is 2 and 2 off, sqrt 8 = 2.83,
        // outside.
        r.E10 = 2;
        TSpell& s = Make(r, 20, 20, 8 * 40 + 20, 10 * 40 + 20);
        EXPECT_EQ(s.IsCasterVisible(), c.caster) << c.what;
        EXPECT_EQ(s.IsImpactVisible(), c.impactVisible) << c.what;
    }
    scenario->PlayerOnTurn = 2;
    // A point above the map is on no square, even when square 0 is seen.
    Viewer().Fog->SetState(0, 0, fsVisible);
    scenario->ViewingPlayer = &Viewer();
    // Integer division rounds toward zero, so -10 / 40 and -30 / 40 both give 0. Without a check
    // of the sign these points would count as square (0, 0), which is seen here.
    EXPECT_FALSE(Make(Record(5), -20, -20, -10, -30).IsImpactVisible());
    EXPECT_FALSE(Make(Record(5), -20, -20, -10, -30).IsCasterVisible());
}

// An expected draw item, with its fields in the order the tables below fill them: kind, frame, the
// two points, the three floats and the sprite.
struct TItem {
    int32_t kind, frame, x, y, x2, y2;
    float f1, f2, f3;
    const Gfx::TSprite* sprite;
};

// Compares the lists in order, so the order of drawing is part of what is tested. A different
// count ends the helper at once, which keeps the loop from reading past the shorter list.
void ExpectItems(const std::vector<TSpellDrawInfo>& got, const std::vector<TItem>& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        const TSpellDrawInfo& g = got[i];
        const TItem& w = want[i];
        EXPECT_EQ(g.Kind, w.kind) << what << " item " << i;
        EXPECT_EQ(g.Frame, w.frame) << what << " item " << i;
        EXPECT_EQ(g.X, w.x) << what << " item " << i;
        EXPECT_EQ(g.Y, w.y) << what << " item " << i;
        // The second point is compared for lines alone, so the zeros the tables give for other
        // kinds are fillers and promise nothing.
        if (w.kind == sdkLine) {
            EXPECT_EQ(g.X2, w.x2) << what << " item " << i;
            EXPECT_EQ(g.Y2, w.y2) << what << " item " << i;
        }
        EXPECT_NEAR(g.F1, w.f1, 1e-4) << what << " item " << i;
        EXPECT_NEAR(g.F2, w.f2, 1e-4) << what << " item " << i;
        EXPECT_NEAR(g.F3, w.f3, 1e-4) << what << " item " << i;
        EXPECT_EQ(g.Sprite, w.sprite) << what << " item " << i;
    }
}

// Stops with CurrentFrame at the wanted frame and that frame not yet stepped, which is the frame
// DrawList then shows. The check for the end keeps the loop from running forever when the spell
// finishes earlier.
void StepTo(TSpell& spell, uint32_t frame) {
    while (spell.CurrentFrame < frame && !spell.IsFinished()) spell.Step();
}

TEST_F(SpellAnimation, MapSpellsDrawTheirRows) {
    SeeAll();
    // Frames and places follow from the step. At frame 30 missile 17 has gone 60 of its first 80
    // pixels, so cast frame 60 / 80 x 4 = 3, drawn at 20 + 60 - 10 = 70. At frame 209 it is 9
    // frames into the impact, 9 / 4 = 2. Spell 8 stretches the 20 x 10 picture to 280 pixels both
    // ways, hence 14 and 28.
    const Gfx::TSprite *c = cast.get(), *t = travel.get(), *i = impact.get();
    // From (20, 20) straight down to (20, 420): 400 pixels, 200 frames; the
    // sprite turned by acos(0) + pi/2 = pi.
    struct TCase {
        const char* what;
        int16_t id;
        uint32_t frame;
        std::vector<TItem> items;
    } cases[] = {
        {"missile, first 80 pixels: cast frames by the way", 17, 30,
         {{sdkRotated, 3, 20, 70, 0, 0, 1, 1, kPi, c}}},
        {"missile on its way: travel frames", 17, 100, {{sdkRotated, 0, 20, 210, 0, 0, 1, 1, kPi, t}}},
        {"missile arrived: impact frames", 17, 209, {{sdkPlain, 2, 20, 420, 0, 0, 0, 0, 0, i}}},
        {"growing missile", 29, 20, {{sdkRotated, 2, 20, 50, 0, 0, 0.75f, 0.75f, kPi, c}}},
        {"growing missile's impact is raised", 29, 200, {{sdkPlain, 0, 20, 410, 0, 0, 0, 0, 0, i}}},
        {"summoning: cast, then impact", 23, 5, {{sdkPlain, 2, 20, 420, 0, 0, 0, 0, 0, c}}},
        {"summoning: impact after the cast", 23, 13, {{sdkPlain, 1, 20, 420, 0, 0, 0, 0, 0, i}}},
        {"21 at both ends", 21, 9,
         {{sdkPlain, 2, 20, 420, 0, 0, 0, 0, 0, i}, {sdkPlain, 2, 20, 20, 0, 0, 0, 0, 0, i}}},
        {"8: scaled to 280 pixels", 8, 4, {{sdkRotated, 1, 20, 420, 0, 0, 14, 28, 0, i}}},
        {"7: scaled to 240 pixels", 7, 4, {{sdkRotated, 1, 20, 420, 0, 0, 12, 24, 0, i}}},
        {"26: twice the size", 26, 4, {{sdkRotated, 1, 20, 420, 0, 0, 2, 2, 0, i}}},
        {"57: a band raised by 20", 57, 4, {{sdkLine, 1, 20, 0, 20, 400, 0, 0, 3, i}}},
        {"34: shrinking at the caster, turned back", 34, 10, {{sdkRotated, 0, 20, 10, 0, 0, 0.5f, 0.5f, 2 * kPi, t}}},
        {"any other: the impact at the target", 5, 8, {{sdkPlain, 2, 20, 420, 0, 0, 0, 0, 0, i}}},
        {"any other: past its frames, nothing", 5, 20, {}},
    };
    for (const TCase& k : cases) {
        TSpell& s = Make(Record(k.id), 20, 20, 20, 420);
        StepTo(s, k.frame);
        ExpectItems(s.DrawList(), k.items, k.what);
    }
}

TEST_F(SpellAnimation, ManyMissilesAndTheRevealingRing) {
    SeeAll();
    // 31: missiles 8 frames apart; at frame 20 three are out (w = 20, 12, 4).
    TSpell& rain = Make(Record(31), 20, 20, 20, 420);
    StepTo(rain, 20);
    // The list starts with the oldest missile, so item 0 has flown 20 frames and item 2 only 4.
    // Item 0 is 20 x 2 = 40 pixels down and raised by 15, at 45, with a scale of 0.28.
    ASSERT_EQ(rain.DrawList().size(), 3u);
    EXPECT_EQ(rain.DrawList()[2].Sprite, cast.get()) << "the youngest still casts (8 frames)";
    EXPECT_EQ(rain.DrawList()[0].Sprite, travel.get());
    EXPECT_NEAR(rain.DrawList()[0].F1, 20 * 0.8f / 200 + 0.2f, 1e-5);
    EXPECT_EQ(rain.DrawList()[0].Y, 20 + 400 * 20 / 200 - 15);

    // 33 with radius 1: the nine squares of the block (sqrt 2 <= 1.5), each at
    // its own phase, all shown at once for a while.
    TSpellPrototype r = Record(33);
    r.E10 = 1;
    TSpell& ring = Make(r, 20, 20, 200, 200);
    size_t most = 0, frames = 0;
    while (!ring.IsFinished()) {
        ring.Step();
        most = std::max(most, ring.DrawList().size());
        for (const TSpellDrawInfo& item : ring.DrawList()) {
            // The squares of a block with radius 1 lie at most one square, 40 pixels, from the
            // target.
            EXPECT_LE(std::max(std::abs(item.X - 200), std::abs(item.Y - 200)), 40);
            // The impact sprite has five frames, 0 to 4. As the squares run at different phases,
            // one may be done or not yet begun while others still show.
            EXPECT_LT(item.Frame, 5);
        }
        if (!ring.DrawList().empty()) ++frames;
    }
    EXPECT_EQ(most, 9u);
    EXPECT_GT(frames, 0u);
    TSpellPrototype none = Record(33);
    none.E10 = -1;
    TSpell& empty = Make(none, 20, 20, 200, 200);
    empty.Step();
    EXPECT_TRUE(empty.DrawList().empty()) << "a negative radius draws nothing";
}

TEST_F(SpellAnimation, OnlyWhatTheViewerSeesIsListed) {
    // The target square (0, 10) unseen, the caster's (0, 0) seen.
    Viewer().Fog->SetState(0, 0, fsVisible);
    TSpell& plain = Make(Record(5), 20, 20, 20, 420);
    plain.Step();
    EXPECT_TRUE(plain.DrawList().empty()) << "an unseen target";
    // The band runs from caster to target, so the seen square of the caster is enough for it,
    // while the spell before it, drawn at the target, stays hidden.
    TSpell& band = Make(Record(57), 20, 20, 20, 420);
    band.Step();
    EXPECT_EQ(band.DrawList().size(), 1u) << "a band seen at one end";
    TSpell& block = Make(Record(8), 20, 20, 20, 420);
    // The target is on (0, 10), so (2, 12) is the far corner of its 5 x 5 block. It has to be set
    // after the first two spells, which are tested without it.
    Viewer().Fog->SetState(2, 12, fsVisible);
    block.Step();
    EXPECT_EQ(block.DrawList().size(), 1u) << "a block seen at its corner";
    // No fog is set for player 2 in this test. The spell shows because this player is the side on
    // turn, and not because of any square seen.
    scenario->ViewingPlayer = scenario->Players[2];
    TSpellPrototype r = Record(33);
    r.E10 = 1;
    TSpell& reveal = Make(r, 20, 20, 20, 420);
    StepTo(reveal, 24);
    EXPECT_FALSE(reveal.DrawList().empty()) << "33 for the side on turn";
    scenario->ViewingPlayer = nullptr;
    TSpell& blind = Make(Record(5), 20, 20, 20, 420);
    blind.Step();
    EXPECT_TRUE(blind.DrawList().empty()) << "no viewing player";
}

TEST_F(SpellAnimation, FightSpellsDrawAtTheArenaScale) {
    scenario->ViewingPlayer = nullptr;  // fight spells need nobody to see them
    // The arena offset (1000, 2000) is added to each point. Missile 104 at frame 100 has gone 200
    // pixels: 2000 + 20 + 200 - 25 = 2195. At frame 200 it has arrived, at 2000 + 420 - 25 = 2395.
    // Band 83 starts at 1995 and ends at 2543, 148 pixels beyond the raised target.
    const Gfx::TSprite *t = travel.get(), *i = impact.get();
    struct TCase {
        const char* what;
        int16_t id;
        uint32_t frame;
        std::vector<TItem> items;
    } cases[] = {
        {"missile raised by 25", 104, 100, {{sdkRotated, 0, 1020, 2195, 0, 0, 1.4f, 1.4f, kPi, t}}},
        {"missile impact, angle 0", 104, 200, {{sdkRotated, 0, 1020, 2395, 0, 0, 1.4f, 1.4f, 0, i}}},
        {"77's impact turned", 77, 200, {{sdkRotated, 0, 1020, 2395, 0, 0, 1.4f, 1.4f, kPi, i}}},
        {"121: a band raised by 30", 121, 4, {{sdkLine, 1, 1020, 1990, 1020, 2390, 0, 0, 3, i}}},
        {"83: a band past the target", 83, 4, {{sdkLine, 1, 1020, 1995, 1020, 2543, 0, 0, 3, i}}},
        {"any other at the target", 66, 4, {{sdkRotated, 1, 1020, 2420, 0, 0, 1.4f, 1.4f, 0, i}}},
    };
    for (const TCase& k : cases) {
        TSpell& s = Make(Record(k.id), 20, 20, 20, 420);
        StepTo(s, k.frame);
        // A fight spell must leave the map list empty, so a caller picks the list by the kind of
        // spell and does not draw it twice.
        EXPECT_TRUE(s.DrawList().empty()) << k.what << ": no map list";
        ExpectItems(s.FightDrawItems(1000, 2000), k.items, k.what);
    }
}

TEST_F(SpellAnimation, MissingAndFramelessSpritesAreNotDrawn) {
    SeeAll();
    auto frameless = Sprite(1, 2);  // animation 2: its one frame is the background
    ASSERT_EQ(frameless->GetAnimationLength(), 0);
    // Every family stepped to its end with a sprite missing, with one without
    // frames, and with zero delays, speed and way; the draw list and the
    // fight items never hold a sprite's frame it lacks.
    const int16_t ids[] = {5, 7, 8, 17, 21, 23, 26, 29, 31, 33, 34, 57, 61, 77, 82, 83, 93, 95, 98, 104, 121};
    for (int16_t id : ids)
        for (int variant = 0; variant < 4; ++variant) {
            // Variant 0 has no cast sprite, 1 has frameless cast and travel sprites, 2 has zero
            // delays and speed, and 3 is aimed at its own caster.
            TSpellPrototype r = Record(id);
            r.E10 = 2;
            if (variant == 2) r.CastFrameDelay = r.TravelFrameDelay = r.ImpactFrameDelay = r.TravelSpeed = 0;
            TSpell& s = variant == 3 ? Make(r, 20, 20, 20, 20) : Make(r, 20, 20, 220, 420, variant != 0, true, true);
            // The sprites are swapped after Start, so the phases planned with four cast frames
            // still run and the drawing meets a sprite that has none for them.
            if (variant == 1) s.TravelSprite = s.CastSprite = frameless.get();
            auto check = [id](const std::vector<TSpellDrawInfo>& items) {
                for (const TSpellDrawInfo& item : items) {
                    ASSERT_NE(item.Sprite, nullptr) << id;
                    EXPECT_LT(item.Frame, item.Sprite->GetAnimationLength()) << id;
                    EXPECT_TRUE(std::isfinite(item.F1) && std::isfinite(item.F3)) << id;
                }
            };
            // The limit turns a spell that never ends into a failure below instead of a hanging
            // test. The longest plan here stays well under it: 31 flies 447 pixels in about 224
            // frames, then needs 20 + 160 more.
            for (int n = 0; n < 2000 && !s.IsFinished(); ++n) {
                s.Step();
                check(s.DrawList());
                // Both lists are checked for map and fight spells alike, since either may be asked
                // for whatever the kind of spell.
                check(s.FightDrawItems(0, 0));
            }
            EXPECT_TRUE(s.IsFinished()) << id << " variant " << variant;
        }
    // Aimed at its own caster the direction is a quarter turn.
    TSpell& self = Make(Record(17), 20, 20, 20, 20);
    TSpell& missile = Make(Record(77), 20, 20, 20, 20);
    EXPECT_EQ(self.TravelLength, 0u);
    // With no way to travel, the impact phase starts at frame 0, so the item is there before any
    // step. It is raised by 25, from 20 to -5. No direction can be worked out from a distance of
    // 0, which leaves the fixed quarter turn.
    ExpectItems(missile.FightDrawItems(0, 0), {{sdkRotated, 0, 20, -5, 0, 0, 1.4f, 1.4f, kPi / 2, impact.get()}},
                "impact at once");
}

TEST_F(SpellAnimation, DrawsOnTheDisplay) {
    SeeAll();
    TSpell& s = Make(Record(5), 20, 20, 100, 100);
    s.Step();
    ASSERT_EQ(s.DrawList().size(), 1u);
    // The back buffer is set to 0 first, so a pixel other than 0 can come only from the sprite.
    Clear(0);
    IDirectDrawSurface7* screen = Back();
    s.Draw(screen, -10, -10);
    TDDSurfaceDesc d;
    ASSERT_EQ(screen->Lock(nullptr, d, DDLOCK_WAIT), DD_OK);
    // The frame's hot spot (3, 4) lands on (90, 90).
    const auto* row = reinterpret_cast<const uint16_t*>(static_cast<uint8_t*>(d.surface) + int64_t(86) * d.pitch);
    // The pixels are copied out and the surface unlocked before they are checked, since the
    // pointer is valid only while the lock is held.
    const uint16_t inside = row[87], before = row[86];
    screen->Unlock(nullptr);
    EXPECT_NE(inside, 0);
    EXPECT_EQ(before, 0);
}

}  // namespace
