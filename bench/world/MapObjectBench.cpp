// The background of a 128 x 128 square map drawn into an 800 x 600 view,
// beside a plain copy of an 800 x 600 frame; one update of 2,000 decorations
// with an ambient loop on the test sound back end, beside the same updates
// without a sound device.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/D3DFrame/D3DFrame.h"
#include "engine/DSFrame/DSFramework.h"
#include "engine/Data2/Data2.h"
#include "engine/Gfx/GfxSetup.h"
#include "platform/sound/Sound.h"
#include "tools/kit/AudioWriter.h"
#include "tools/kit/GfxWriter.h"
#include "world/Background.h"
#include "world/Decorations.h"
#include "world/Scenario.h"

namespace {

struct Display {
    Display() {
        fw = std::make_unique<D3DFrame::TD3DFramework>(reinterpret_cast<HWND>(intptr_t(1)), "Ostrakand",
                                                       D3DFrame::d3dfUseDirect3D, 800, 600, 16, nullptr);
        fw->InitFullScreen(-1, -1, -1);
        D3DFrame::D3DFramework = fw.get();
        Gfx::GfxInit();
    }
    std::unique_ptr<D3DFrame::TD3DFramework> fw;
};

// The display is built on the first call and kept until the process ends. Both drawing benchmarks
// call this before their timed loops, so they share one display and its set-up is not measured.
Display& TheDisplay() {
    static Display display;
    return display;
}

// 32 x 32 tiles: the 5120 x 5120 pixels of a 128 x 128 square map.
void DrawBackground(benchmark::State& state) {
    Display& d = TheDisplay();
    TMemoryStream record;
    record.WriteI32(1);
    // The literal contains zero bytes, so its length is passed as 16 instead of being found by a
    // terminator. The byte pair 0x20 0x00 appears twice, 32 in little-endian order, and must agree
    // with the 32 * 32 tiles appended below.
    record.WriteBuffer("BCKG\x20\x00\x20\x00\0\0\0\0\0\0\0\0", 16);
    for (int i = 0; i < 32 * 32; ++i) {
        kit::TArgbImage tile(160, 160);
        // The colour sum peaks at 1023 * 7919 + 159 * 31 + 159 * 977 = 8,261,409, below 2^24, so
        // it never spills into the alpha byte.
        for (int y = 0; y < 160; ++y)
            for (int x = 0; x < 160; ++x) tile.At(x, y) = 0xFF000000u | uint32_t(i * 7919 + x * 31 + y * 977);
        const std::vector<uint8_t> bytes = kit::EncodeGfx(tile, kit::TGfxOptions{});
        record.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    }
    // Writing left the position at the end; loading has to start from the first byte.
    record.SetPosition(0);
    GameData::TBackground background;
    background.LoadFromStream(record);
    IDirectDrawSurface7* back = d.fw->BackBuffer().get();
    const RECT view{0, 0, 800, 600};
    for (auto _ : state) {
        // Neither offset is a multiple of the 160-pixel tile (2050 = 12 * 160 + 130, 1930 = 12 *
        // 160 + 10), so tiles are cut at the view's edges.
        background.Draw(back, 2050, view, 1930);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void PlainFrameCopy(benchmark::State& state) {
    Display& d = TheDisplay();
    std::vector<uint16_t> frame(800 * 600, 0x1234);
    IDirectDrawSurface7* back = d.fw->BackBuffer().get();
    for (auto _ : state) {
        TDDSurfaceDesc desc;
        back->Lock(nullptr, desc, DDLOCK_WAIT);
        // Rows are copied singly because the surface's pitch may exceed the 1600 bytes (800 pixels
        // of 2 bytes) that a row of the frame takes.
        for (int y = 0; y < 600; ++y)
            std::memcpy(static_cast<uint8_t*>(desc.surface) + int64_t(y) * desc.pitch, &frame[size_t(y) * 800], 1600);
        back->Unlock(nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// 2,000 animated decorations with an ambient loop over a 128 x 128 map.
struct Doodles {
    Doodles() {
        Data2::GlobalData = global.get();
        std::vector<kit::TAudioBankItem> sounds{{7, 1, kit::WriteAudx(kit::MakeTone(300, 4410, 44100, 2, 4000), false)}};
        const std::vector<uint8_t> bank = kit::WriteAudioBank(sounds);
        global->EffectBank.Open(new TMemoryStream(bank.data(), bank.size()), true);
        kit::TGfxOptions o;
        o.Id = 1;
        o.Frames = 4;
        o.HotX = 10;
        o.HotY = 18;
        const std::vector<uint8_t> list = kit::EncodeGfxList(1, {kit::EncodeGfx(kit::TArgbImage(80, 20, 0xFF804020), o)});
        scenario.DoodleSprites.OpenStream(new TMemoryStream(list.data(), list.size()));
        scenario.SetMapSize(128, 128);
        GameData::TDoodlePrototype p{};
        p.ID = 1;
        // Matches the id given to the sprite list above, as SoundID 7 matches the bank's only
        // sound.
        p.SpriteID = 1;
        p.AnimationMode = 1;
        p.Period = 3;
        p.SoundID = 7;
        p.SoundVolume = 100;
        scenario.DoodlePrototypes.SetCount(1);
        scenario.DoodlePrototypes[0] = p;
        for (int i = 0; i < 2000; ++i) {
            auto d = std::make_unique<GameData::TDoodle>(&scenario);
            d->SetPrototype(&scenario.DoodlePrototypes[0]);
            // 97 and 5120 share no factor, so the 2,000 X values all differ; i = 53 gives 5141 %
            // 5120 = 21. The remainder stays below 5120 and fits int16_t.
            d->X = int16_t((i * 97) % 5120);
            d->Y = int16_t((i * 61) % 5120);
            doodles.push_back(std::move(d));
        }
        system = std::make_shared<platform::TestSoundSystem>();
        sound = std::make_unique<DSFrame::TDSFramework>(nullptr, system);
        sound->Open(-1, DSFrame::sofPrimaryPlays | DSFrame::sofExclusiveLevel, 16, 3, 500, 44100, 16, 2);
    }
    // Members are destroyed in reverse order: the sound framework goes first, and the decorations
    // go before the scenario they were constructed with.
    std::unique_ptr<Data2::TGlobalData> global = std::make_unique<Data2::TGlobalData>(Data2::TGlobalData::TEmpty{});
    GameData::TScenario scenario;
    std::vector<std::unique_ptr<GameData::TDoodle>> doodles;
    std::shared_ptr<platform::TestSoundSystem> system;
    std::unique_ptr<DSFrame::TDSFramework> sound;
};

Doodles& TheDoodles() {
    static Doodles doodles;
    return doodles;
}

void UpdateDoodles(benchmark::State& state, bool withSound) {
    Doodles& w = TheDoodles();
    // The framework opened in the constructor is installed only for this run and taken out again
    // afterwards, so a later benchmark does not inherit it. Both cases update the same
    // decorations, whose state carries over.
    DSFrame::DSFramework = withSound ? w.sound.get() : nullptr;
    for (auto _ : state)
        for (auto& d : w.doodles) d->Update();
    DSFrame::DSFramework = nullptr;
    // An item is one decoration's update, not one pass: 10 iterations count as 20,000 items.
    state.SetItemsProcessed(state.iterations() * int64_t(w.doodles.size()));
}

}  // namespace

BENCHMARK(PlainFrameCopy)->Name("plain copy of an 800 x 600 frame");
BENCHMARK(DrawBackground)->Name("background of a 128 x 128 map into an 800 x 600 view");
BENCHMARK_CAPTURE(UpdateDoodles, without_sound_device, false)->Name("update of 2000 doodles, no sound device");
BENCHMARK_CAPTURE(UpdateDoodles, sounding, true)->Name("update of 2000 sounding doodles");
