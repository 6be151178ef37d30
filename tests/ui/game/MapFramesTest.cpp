// Headless frames of the map window's overlays: the path arrows in their
// eight directions and three kinds with the cost, the spell-range circle
// (also far beyond the screen), the drag anchor and the black strip beyond
// the map's right edge.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <utility>

#include "engine/Gfx/Colors.h"
#include "engine/Gfx/Font.h"
#include "engine/Gfx/Sprite.h"
#include "rules/MapSpells.h"
#include "tests/engine/Gfx/Fonts/FontFixture.h"
#include "tests/ui/game/MapFixture.h"

namespace {

using namespace maptest;
using GameData::TGroup;

const char* const kOpenMap = R"([scenario]
id 1
on-turn 1
[legend]
. 1 0
[map]
................
................
................
................
................
................
................
................
................
................
................
................
................
................
................
................
[players]
"Wilds" computer
"Blue" human
"Red" computer relations=ne-
[objects]
group 1 5 5 Wolf label=own
)";

struct MapFrames : MapFixture {
    void SetUp() override {
        MapFixture::SetUp();
        Load(kOpenMap);
        InstallCursors();
        // Arrows pointing up: a body in one colour, the tip row in another.
        for (int kind = 0; kind < 3; ++kind) {
            const uint32_t body[3] = {0x20C020, 0xC0C020, 0xC02020};
            kit::TArgbImage picture(12, 12, 0xFF000000u | body[kind]);
            for (int x = 0; x < 12; ++x) picture.At(x, 0) = picture.At(x, 1) = 0xFFFFFFFFu;
            kit::TGfxOptions options;
            options.HotX = options.HotY = 6;
            sprites.push_back(sprites_test::LoadSprite(kit::EncodeGfx(picture, options)));
            sprites.back()->MakeResident(false);
            SetGlobalSprite(Main::kPathArrowSprite + kind, sprites.back().get());
        }
        font = fonttest::MakeFont(6, 8);
        SetMessageFont(font.get());
        own = As<TGroup>("own");
    }
    std::vector<uint16_t> Paint() {
        Clear();
        map->Invalidate();
        map->PaintMap(Back(), RECT{0, 0, 800, 600});
        return Pixels();
    }
    void SetActionPoints(int32_t points) {
        for (GameData::TUnit* u : own->Units)
            if (u) u->Effective.ACTIONPOINTS = u->Base.ACTIONPOINTS = points;
    }

    // Where the white tip of the arrow on a square centre lies from it:
    // -1, 0 or 1 on each axis ((2, 2) for no tip).
    static std::pair<int, int> TipDirection(const std::vector<uint16_t>& frame, POINT p) {
        int64_t sumX = 0, sumY = 0, n = 0;
        for (int y = p.y - 9; y <= p.y + 9; ++y)
            for (int x = p.x - 9; x <= p.x + 9; ++x)
                if (frame[size_t(y) * 800 + size_t(x)] == 0xFFFF) sumX += x - p.x, sumY += y - p.y, ++n;
        if (n == 0) return {2, 2};
        return {int((sumX > n) - (sumX < -n)), int((sumY > n) - (sumY < -n))};
    }

    std::unique_ptr<Gfx::TFont> font;
    TGroup* own = nullptr;
};

TEST_F(MapFrames, PathArrowsInEightDirectionsAndThreeKindsWithTheCost) {
    struct Direction {
        int dx, dy, angle;
    };
    const Direction directions[] = {{0, -1, 0},  {1, -1, 45},  {1, 0, 90},   {1, 1, 135},
                                    {0, 1, 180}, {-1, 1, 225}, {-1, 0, 270}, {-1, -1, 315}};
    for (const Direction& d : directions) {
        s->ComputeMoveRange(own->SquareX(), own->SquareY(), *own);
        const int tx = own->SquareX() + d.dx, ty = own->SquareY() + d.dy;
        const int32_t cost = s->Paths.GetRange(tx, ty);
        ASSERT_GT(cost, 0);
        // Reachable; with fewer points left than the margin; out of reach.
        const int32_t points[3] = {cost + 5, cost + 1, cost - 1};
        Data2::GlobalData->GameRules[Main::kPathMarginRule] = 3;
        for (int kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE(std::to_string(d.angle) + " kind " + std::to_string(kind));
            SetActionPoints(points[kind]);
            s->ComputeMoveRange(own->SquareX(), own->SquareY(), *own);
            map->PathLength = 0;
            std::vector<uint16_t> want = Paint();
            GameData::TMapObject* target = nullptr;
            int32_t sx = 0, sy = 0;
            const POINT p = At(tx, ty);
            ASSERT_EQ(map->EvaluateTarget(p.x, p.y, target, sx, sy), Main::tcWalk);
            ASSERT_EQ(map->PathLength, 1);
            const std::vector<uint16_t> got = Paint();

            // The reference: the arrow turned about its centre on the square's
            // centre, the cost centred over it.
            Clear();
            map->Invalidate();
            map->PathLength = 0;
            map->PaintMap(Back(), RECT{0, 0, 800, 600});
            Data2::GlobalData->Sprites[Main::kPathArrowSprite + kind]->DrawRotated(
                Back(), 0, float(p.x), float(p.y), float(d.angle * std::numbers::pi / 180.0), 1.0f, 1.0f);
            const std::string text = std::to_string(cost);
            font->DrawText(Back(), p.x - font->TextWidth(text) / 2, p.y - font->Height() / 2, text, 0);
            want = Pixels();
            std::string first;
            EXPECT_EQ(sprites_test::CountDifferences(got, want, 800, &first), 0) << first;
            // The tip (white) lies towards the step's direction from the centre.
            EXPECT_EQ(TipDirection(got, p), std::make_pair(d.dx, d.dy));
            if (d.angle % 90 == 0) {
                // Turned by right angles, the arrow is its picture turned with the
                // middle on the square's centre: the white tip rows over the
                // kind's body, pixel by pixel.
                const uint32_t body[3] = {0x20C020, 0xC0C020, 0xC02020};
                const std::string digits = std::to_string(cost);
                const int textLeft = p.x - font->TextWidth(digits) / 2, textTop = p.y - font->Height() / 2;
                for (int y = 0; y < 12; ++y)
                    for (int x = 0; x < 12; ++x) {
                        const int sx = p.x - 6 + x, sy = p.y - 6 + y;
                        if (sx >= textLeft && sx < textLeft + font->TextWidth(digits) && sy >= textTop &&
                            sy < textTop + font->Height())
                            continue;  // under the cost
                        // The picture's row that lands here, turned clockwise.
                        const int row = d.angle == 0 ? y : d.angle == 90 ? 11 - x : d.angle == 180 ? 11 - y : x;
                        EXPECT_EQ(got[size_t(sy) * 800 + size_t(sx)], uint16_t(ColorTo565(row < 2 ? 0xFFFFFF : body[kind])))
                            << x << "," << y;
                    }
            }
        }
    }
}

TEST_F(MapFrames, TheFirstArrowOutOfACityStartsAtItsPositionSquare) {
    Load(kMapSource);
    GameData::TCity* home = As<GameData::TCity>("home");  // position (2, 11), entrances (2, 13), (3, 13)
    home->EnterGroup(As<TGroup>("mate"));
    home->LeaveCity();
    GameData::TMapObject* target = nullptr;
    int32_t sx = 0, sy = 0;
    const POINT p = At(2, 15);
    ASSERT_EQ(map->EvaluateTarget(p.x, p.y, target, sx, sy), Main::tcWalk);
    ASSERT_EQ(map->PathLength, 3);
    const GameData::TPathSquare first = s->Paths.Path[0];  // an entrance
    ASSERT_EQ(first.y, 13);
    const std::vector<uint16_t> frame = Paint();
    // From the city's position square (2, 11), not from the visitors' square.
    EXPECT_EQ(TipDirection(frame, At(first.x, first.y)), std::make_pair((first.x > 2) - (first.x < 2), 1));
}

TEST_F(MapFrames, TheRangeCircleInThePlayersColourAlsoFarBeyondTheScreen) {
    Main::TGame& game = *Main::Game;
    GameData::TUnit* caster = own->Units[0];
    LearnSpell(*caster, GameData::stfFriends);
    const std::vector<uint16_t> plain = Paint();
    game.ArmedSpell = 1;
    game.CasterSlot = 0;
    const std::vector<uint16_t> circled = Paint();
    const uint16_t colour = uint16_t(ColorTo565(Main::PlayerColors[1]));
    const double radius = (caster->Effective.LEVEL + 2) * 40 + 20;
    const int cx = own->X - s->ViewOriginX, cy = own->Y - s->ViewOriginY;
    int drawn = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
            const size_t i = size_t(y) * 800 + size_t(x);
            if (circled[i] == plain[i]) continue;
            ++drawn;
            EXPECT_EQ(circled[i], colour) << x << "," << y;
            const double r = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            EXPECT_LT(std::abs(r - radius), 1.5) << x << "," << y;
        }
    // Every other pixel of the outline: about the circumference's half.
    EXPECT_NEAR(drawn, 2 * std::numbers::pi * radius / 2, radius * 0.6);

    // A "Self" spell and spell 33 draw none; a caster at LEVEL 32767 draws
    // a ring far beyond the screen, so nothing on it.
    std::string first;
    SetSpellFlags(1, GameData::stfSelf);
    EXPECT_EQ(sprites_test::CountDifferences(Paint(), plain, 800, &first), 0) << first;
    SetSpellFlags(1, GameData::stfFriends);
    caster->Effective.LEVEL = 32767;  // the group shows the level
    game.ArmedSpell = 0;
    const std::vector<uint16_t> plainHigh = Paint();
    game.ArmedSpell = 1;
    EXPECT_EQ(sprites_test::CountDifferences(Paint(), plainHigh, 800, &first), 0) << first;
    game.ArmedSpell = 0;
}

TEST_F(MapFrames, TheDragAnchorUnderTheCursor) {
    map->BeginDrag(300, 200);
    ASSERT_TRUE(Main::WindowSystem->OnDrawCursor);
    Clear();
    Main::WindowSystem->OnDrawCursor(Back(), 500, 500);
    const std::vector<uint16_t> got = Pixels();
    worldtest::TReference want;
    want.clip = RECT{0, 0, 800, 600};
    const uint16_t anchor = uint16_t(ColorTo565(0x080000u * uint32_t(Main::kDragAnchorSprite + 1) + 0x40));
    for (int y = 196; y < 204; ++y)
        for (int x = 296; x < 304; ++x) want.Set(x, y, anchor);
    std::string first;
    EXPECT_EQ(sprites_test::CountDifferences(got, want.screen, 800, &first), 0) << first;
    map->EndDrag();
    EXPECT_FALSE(Main::WindowSystem->OnDrawCursor);
}

TEST_F(MapFrames, TheStripBeyondTheMapsRightEdgeIsBlack) {
    map->ScrollTo(1000, 0);  // origin x 640 - 800 + 230 = 70
    ASSERT_EQ(s->ViewOriginX, 70);
    const std::vector<uint16_t> got = Paint();
    int black = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 570; x < 800; ++x) black += got[size_t(y) * 800 + size_t(x)] == 0;
    EXPECT_EQ(black, 230 * 600);
    // The marker over the map, in its frame.
    map->StartClickMarker(100, 100);
    map->ClickMarkerFrame = 2;
    const std::vector<uint16_t> marked = Paint();
    const int mx = map->ClickMarkerX - s->ViewOriginX, my = map->ClickMarkerY - s->ViewOriginY;
    EXPECT_EQ(marked[size_t(my) * 800 + size_t(mx)], uint16_t(ColorTo565(0x40D040)));
    EXPECT_EQ(marked[size_t(my - 4) * 800 + size_t(mx - 4)], uint16_t(ColorTo565(0x40D040)));
    EXPECT_NE(marked[size_t(my - 5) * 800 + size_t(mx - 5)], uint16_t(ColorTo565(0x40D040)));
}

}  // namespace
