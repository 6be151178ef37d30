// The residency registries: device events reach every registered sprite and
// then every font, and a worker that registers and unregisters entries while
// the main thread walks them never lets a walk see a half-changed registry or
// an entry that has already left.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/Gfx/Residency.h"

namespace {
// A stand-in for sprites and fonts: the registries only need the three events.
class TFake : public Gfx::TDeviceResident {
public:
    explicit TFake(std::string* log = nullptr, char name = 's') : log_(log), name_(name) {}
    virtual ~TFake() = default;
    void ReleaseDeviceSurfaces() override { Note('r'); }
    void RecreateDeviceSurfaces() override { Note('c'); }
    void RestoreDeviceSurfaces() override { Note('f'); }
    void Note(char what) {
        ASSERT_TRUE(registered.load()) << "walk reached an entry that had left";
        if (log_) *log_ += std::string{name_, what};
    }
    std::atomic<bool> registered{false};

private:
    std::string* log_;
    char name_;
};
}  // namespace

namespace {

using Gfx::ResidentFontRegistry;
using Gfx::ResidentSpriteRegistry;

struct Registries : testing::Test {
    void TearDown() override {
        ResidentSpriteRegistry.Clear();
        ResidentFontRegistry.Clear();
    }
};

TEST_F(Registries, EventsReachSpritesThenFontsInOrder) {
    std::string log;
    TFake a(&log, 'a'), b(&log, 'b'), dropped(&log, 'x');
    TFake f(&log, 'F');
    for (TFake* s : {&a, &b}) s->registered = true;
    f.registered = true;
    ResidentFontRegistry.AddEntry(&f);  // fonts come after sprites whatever the order of joining
    ResidentSpriteRegistry.AddEntry(&a);
    ResidentSpriteRegistry.AddEntry(&b);
    ResidentSpriteRegistry.AddEntry(&a);  // a second registration is ignored
    EXPECT_EQ(ResidentSpriteRegistry.Count(), 2);

    struct Step { void (*event)(); const char* want; } steps[] = {
        {Gfx::ReleaseAllSurfaces, "arbrFr"},
        {Gfx::RecreateAllSurfaces, "acbcFc"},
        {Gfx::RestoreAllSurfaces, "afbfFf"},
    };
    for (const Step& s : steps) {
        log.clear();
        s.event();
        EXPECT_EQ(log, s.want);
    }
    // An entry that left (released, or made resident with its frames dropped
    // and so never registered) is untouched; removing an absent entry is harmless.
    ResidentSpriteRegistry.RemoveEntry(&a);
    ResidentSpriteRegistry.RemoveEntry(&dropped);
    a.registered = false;
    log.clear();
    Gfx::ReleaseAllSurfaces();
    EXPECT_EQ(log, "brFr");
    EXPECT_FALSE(ResidentSpriteRegistry.ContainsEntry(&a));
    EXPECT_TRUE(ResidentFontRegistry.ContainsEntry(&f));
}

TEST_F(Registries, AnExceptionEndsTheWalkAndFreesTheLock) {
    struct Failing : TFake {
        void RecreateDeviceSurfaces() override { throw std::runtime_error("no device"); }
    } failing;
    failing.registered = true;
    ResidentSpriteRegistry.AddEntry(&failing);
    EXPECT_THROW(Gfx::RecreateAllSurfaces(), std::runtime_error);
    std::thread other([] { ResidentSpriteRegistry.RemoveEntry(nullptr); });  // would block if the lock were held
    other.join();
}

// The loading job registers and unregisters sprites on a worker thread while
// the main thread runs device events: every walk sees only registered,
// living entries.
TEST_F(Registries, WorkerChangesWhileDeviceEventsWalk) {
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread worker([&] {
        while (!stop) {
            std::vector<std::unique_ptr<TFake>> batch;
            for (int i = 0; i < 8; ++i) {
                batch.push_back(std::make_unique<TFake>());
                batch.back()->registered = true;
                ResidentSpriteRegistry.AddEntry(batch.back().get());
            }
            auto font = std::make_unique<TFake>();
            font->registered = true;
            ResidentFontRegistry.AddEntry(font.get());
            for (auto& s : batch) {
                ResidentSpriteRegistry.RemoveEntry(s.get());
                s->registered = false;
            }
            ResidentFontRegistry.RemoveEntry(font.get());
            font->registered = false;
            ++rounds;
        }  // entries are deleted only after they left
    });
    for (int walks = 0; walks < 500 || rounds < 200; ++walks) {
        Gfx::ReleaseAllSurfaces();
        Gfx::RecreateAllSurfaces();
        Gfx::RestoreAllSurfaces();
    }
    stop = true;
    worker.join();
    EXPECT_EQ(ResidentSpriteRegistry.Count(), 0);
    EXPECT_EQ(ResidentFontRegistry.Count(), 0);
}

}  // namespace
