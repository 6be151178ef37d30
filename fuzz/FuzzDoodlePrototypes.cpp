// A scenario's doodle prototype file (a token file of the scenario archive).
// Every prototype read is given to a decoration in the small world of
// fuzz/FuzzWorld.h, which stamps, animates, saves and draws it.
#include "fuzz/FuzzSpriteDraw.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzWorld.h"
#include "world/Decorations.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SpriteScreen();
    fuzz::SharedWorld();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Data::TDynamicArray<GameData::TDoodlePrototype> prototypes;
    try {
        auto stream = fuzz::OpenGameFile("doodles.txt", data, size);
        GameData::LoadDoodlePrototypes(*stream, prototypes);
    } catch (const Exception&) {
        return 0;
    }
    fuzz::TWorld& w = fuzz::SharedWorld();
    IDirectDrawSurface7* back = fuzz::SpriteScreen().BackBuffer().get();
    const RECT clip{0, 0, 320, 320};
    for (int32_t i = 0; i < prototypes.Count() && i < 16; ++i) {
        GameData::TDoodle doodle(&w.scenario);
        doodle.X = int16_t(i * 37 - 20);
        doodle.Y = int16_t(i * 23 + 5);
        try {
            doodle.SetPrototype(&prototypes[i]);  // the sprite ID may be unknown here
        } catch (const Exception&) {
            continue;
        }
        doodle.StampOnMap();
        for (int t = 0; t < 30; ++t) doodle.Update();
        TMemoryStream record;
        doodle.SaveToStream(record);
        fuzz::SpriteScreen().Device()->BeginScene();
        doodle.Draw(back, -10, clip, -10);
        fuzz::SpriteScreen().Device()->EndScene();
    }
    w.scenario.SetMapSize(w.scenario.Width, w.scenario.Height);
    return 0;
}
