// The kept frame and the headless presenter: a frame equal to the last is
// only compared, one that differs is taken row by row, and the counts say
// which frames came and which were new.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/display/Present.h"

namespace {

// A frame of w x h 5-6-5 pixels, each its own colour.
std::vector<uint16_t> Pattern(uint32_t w, uint32_t h, uint32_t seed) {
    std::vector<uint16_t> pixels(size_t(w) * h);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint16_t>(i * 2654435761u + seed);
    return pixels;
}

TFrameView View(const std::vector<uint16_t>& pixels, uint32_t w, uint32_t h) {
    TFrameView v;
    v.pixels = reinterpret_cast<const uint8_t*>(pixels.data());
    v.width = w;
    v.height = h;
    v.pitch = static_cast<int32_t>(w * 2);
    return v;
}

using TRuns = std::vector<std::pair<uint32_t, uint32_t>>;
TRuns Runs(const std::vector<TPresentedFrame::TRows>& rows) {
    TRuns runs;
    for (const TPresentedFrame::TRows& r : rows) runs.emplace_back(r.top, r.bottom);
    return runs;
}

TEST(KeptFrame, GivesTheRunsOfRowsThatChanged) {
    TPresentedFrame kept;
    std::vector<uint16_t> frame = Pattern(64, 100, 1);
    EXPECT_EQ(Runs(kept.Take(View(frame, 64, 100))), (TRuns{{0, 100}}));  // nothing kept yet
    EXPECT_TRUE(kept.Take(View(frame, 64, 100)).empty());
    // Runs fewer than eight unchanged rows apart are one; the last pixel of a
    // row and the first of the frame count.
    struct Case {
        std::vector<uint32_t> rows;
        TRuns runs;
    };
    const Case cases[] = {{{10}, {{10, 11}}},
                          {{10, 18}, {{10, 19}}},
                          {{10, 19}, {{10, 11}, {19, 20}}},
                          {{0, 99}, {{0, 1}, {99, 100}}},
                          {{40, 41, 42, 60}, {{40, 43}, {60, 61}}}};
    for (const Case& c : cases) {
        for (uint32_t row : c.rows) frame[size_t(row) * 64 + (row == 99 ? 63 : 0)] ^= 0x0841;
        EXPECT_EQ(Runs(kept.Take(View(frame, 64, 100))), c.runs) << c.rows.front();
        EXPECT_EQ(std::memcmp(kept.Pixels().data(), frame.data(), frame.size() * 2), 0);
    }
    // The columns of a run: those that changed in any of its rows, give or
    // take the three pixels beside them that share their eight bytes.
    frame[10 * 64 + 20] ^= 1;
    frame[12 * 64 + 41] ^= 1;
    const std::vector<TPresentedFrame::TRows>& run = kept.Take(View(frame, 64, 100));
    ASSERT_EQ(Runs(run), (TRuns{{10, 13}}));
    EXPECT_LE(run[0].left, 20u);
    EXPECT_GE(run[0].left, 17u);
    EXPECT_GE(run[0].right, 42u);
    EXPECT_LE(run[0].right, 45u);
    // Another size: every row, whatever the frame says changed.
    const std::vector<uint16_t> small = Pattern(32, 20, 2);
    TFrameView view = View(small, 32, 20);
    view.changed = TFrameRect{0, 0, 1, 1};
    const std::vector<TPresentedFrame::TRows>& all = kept.Take(view);
    EXPECT_EQ(Runs(all), (TRuns{{0, 20}}));
    EXPECT_EQ(all[0].left, 0u);
    EXPECT_EQ(all[0].right, 32u);
    EXPECT_EQ(kept.Pixels(), small);
    kept.Forget();
    EXPECT_EQ(Runs(kept.Take(View(small, 32, 20))), (TRuns{{0, 20}}));
}

TEST(KeptFrame, LooksOnlyWhereTheCallerSaysTheFrameChanged) {
    TPresentedFrame kept;
    std::vector<uint16_t> frame = Pattern(100, 50, 3);
    kept.Take(View(frame, 100, 50));
    const std::vector<uint16_t> before = frame;
    frame[10 * 100 + 20] ^= 1;  // inside the rectangle
    frame[10 * 100 + 80] ^= 1;  // beside it: the caller says it did not change
    frame[40 * 100 + 20] ^= 1;  // below it
    TFrameView view = View(frame, 100, 50);
    view.changed = TFrameRect{5, 8, 50, 12};
    EXPECT_EQ(Runs(kept.Take(view)), (TRuns{{10, 11}}));
    std::vector<uint16_t> expected = before;
    expected[10 * 100 + 20] = frame[10 * 100 + 20];
    EXPECT_EQ(kept.Pixels(), expected);
    // A rectangle reaching past the frame is cut to it; an empty one takes nothing.
    view.changed = TFrameRect{0, 30, 1000, 1000};
    EXPECT_EQ(Runs(kept.Take(view)), (TRuns{{40, 41}}));
    frame[0] ^= 1;
    view.changed = TFrameRect{0, 0, 0, 50};
    EXPECT_TRUE(kept.Take(view).empty());
}

TEST(HeadlessPresenter, CountsEveryFrameAndCopiesOnlyTheNewOnes) {
    THeadlessPresenter presenter;
    std::vector<uint16_t> shown;
    uint32_t w = 0, h = 0;
    EXPECT_FALSE(presenter.LastFrame(shown, w, h));
    // A 5-5-5 frame reaches the presenter as 5-6-5, rows pitch bytes apart.
    std::vector<uint16_t> wide(40 * 10, 0x7FFF);
    for (uint32_t y = 0; y < 10; ++y)
        for (uint32_t x = 0; x < 30; ++x) wide[y * 40 + x] = static_cast<uint16_t>((x << 10) | (y << 5) | 7);
    TFrameView view = View(wide, 30, 10);
    view.pitch = 80;
    view.is565 = false;
    presenter.Present(view);
    presenter.Present(view);
    EXPECT_EQ(presenter.FrameCount(), 2u);
    EXPECT_EQ(presenter.ChangedFrameCount(), 1u);
    ASSERT_TRUE(presenter.LastFrame(shown, w, h));
    ASSERT_EQ(w * h, 300u);
    EXPECT_EQ(shown[3 * 30 + 29], (29u << 11) | (3u << 6) | 7u);
    wide[9 * 40 + 29] = 0;
    presenter.Present(view);
    EXPECT_EQ(presenter.FrameCount(), 3u);
    EXPECT_EQ(presenter.ChangedFrameCount(), 2u);
    ASSERT_TRUE(presenter.LastFrame(shown, w, h));
    EXPECT_EQ(shown[299], 0);
}

TEST(WidenRow565, EveryPathGivesEachChannelItsTopBitsRepeated) {
    // Every 5-6-5 value, into the layouts of X servers' 32-bit formats and
    // one with an opaque alpha; runs of every length up to two steps and the
    // odd pixels after them, from every place of a step.
    std::vector<uint16_t> all(65536 + 16);
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint16_t>(i * 40503u);
    const TChannelShifts layouts[] = {{16, 8, 0, 0}, {0, 8, 16, 0}, {16, 8, 0, 0xFF000000u}, {24, 16, 8, 0xFFu}};
    for (const TChannelShifts& s : layouts) {
        std::vector<uint32_t> expected(all.size());
        for (size_t i = 0; i < all.size(); ++i) {
            const uint32_t p = all[i], r = p >> 11, g = (p >> 5) & 63, b = p & 31;
            expected[i] = ((r << 3) | (r >> 2)) << s.red | ((g << 2) | (g >> 4)) << s.green |
                          ((b << 3) | (b >> 2)) << s.blue | s.fixed;
        }
        for (TPixelRowPath path : {TPixelRowPath::Scalar, TPixelRowPath::Sse2, TPixelRowPath::Avx2}) {
            if (!PixelRowPathAvailable(path)) continue;
            SCOPED_TRACE(::testing::Message() << "path " << static_cast<int>(path) << " red at " << s.red);
            std::vector<uint32_t> out(all.size() + 1, 0xDEADBEEF);
            WidenRow565(out.data(), all.data(), all.size(), s, path);
            ASSERT_EQ(std::vector<uint32_t>(out.begin(), out.end() - 1), expected);
            ASSERT_EQ(out.back(), 0xDEADBEEF);
            for (size_t start = 0; start < 8; ++start)
                for (size_t n = 0; n <= 17; ++n) {
                    std::fill(out.begin(), out.begin() + 20, 0xDEADBEEF);
                    WidenRow565(out.data(), all.data() + start, n, s, path);
                    ASSERT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n),
                                           expected.begin() + static_cast<std::ptrdiff_t>(start)));
                    ASSERT_EQ(out[n], 0xDEADBEEF);
                }
        }
    }
}

}  // namespace
