// Scenario background pictures ("BCKG"), as the scenario archive holds them:
// read; written, read back and written again (the two writes must agree; the
// reader skips reserved bytes, so the first need not equal the input); drawn
// at several view origins and clip rectangles.
#include <cstring>

#include "fuzz/FuzzSpriteDraw.h"
#include "fuzz/FuzzSupport.h"
#include "world/Background.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SpriteScreen();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GameData::TBackground background;
    try {
        auto stream = fuzz::OpenGameFile("fuzzed.bckg", data, size);
        background.LoadFromStream(*stream);
    } catch (const Exception&) {
        return 0;
    }
    TMemoryStream once, twice;
    background.SaveToStream(once);
    once.SetPosition(0);
    GameData::TBackground copy;
    copy.LoadFromStream(once);
    copy.SaveToStream(twice);
    if (once.GetSize() != twice.GetSize() || std::memcmp(once.Memory(), twice.Memory(), size_t(once.GetSize())) != 0)
        __builtin_trap();
    D3DFrame::TD3DFramework& fw = fuzz::SpriteScreen();
    IDirectDrawSurface7* back = fw.BackBuffer().get();
    const RECT clips[] = {{0, 0, 800, 600}, {10, 20, 570, 600}, {-5, -5, 30, 30}};
    const int32_t views[][2] = {{0, 0}, {150, 170}, {-40, 7}, {100000, -100000}};
    for (const RECT& clip : clips)
        for (const auto& v : views) background.Draw(back, v[0], clip, v[1]);
    return 0;
}
