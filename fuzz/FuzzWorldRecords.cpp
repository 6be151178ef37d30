// The world's stored records in a small scenario (fuzz/FuzzWorld.h). Input: a
// byte that picks the record kind (the table below), then the record. What
// reads is written again and must give back the bytes it was read from; then
// it is used as the game uses it (a record with reserved words, which are
// written as 0, must read back to the same bytes once written). A kind is
// added with one line of the table.
#include <functional>
#include <memory>

#include "engine/Gfx/Residency.h"
#include "fuzz/FuzzSpriteDraw.h"
#include "fuzz/FuzzWorld.h"
#include "world/Decorations.h"
#include "world/Group.h"

namespace {

using Data::TDataObject;

// Map objects: updated for a while (animations run, corpses stay), stamped
// onto the runtime layers, hit-tested, drawn in all three layers with their
// redraw bookkeeping.
void UseMapObject(TDataObject& object) {
    auto& o = static_cast<GameData::TMapObject&>(object);
    IDirectDrawSurface7* back = fuzz::SpriteScreen().BackBuffer().get();
    const RECT clip{5, 5, 400, 300};
    o.StampOnMap();
    fuzz::SpriteScreen().Device()->BeginScene();
    for (int i = 0; i < 40; ++i) {
        if (o.NeedsRedraw()) {
            o.DrawUnder(back, 0, clip, 0);
            o.Draw(back, o.X - 100, clip, o.Y - 100);
            o.DrawOver(back, 0, clip, 0);
            o.RememberDrawState();
        }
        o.HitTest(o.X, o.Y);
        o.Update();
    }
    fuzz::SpriteScreen().Device()->EndScene();
    o.IsOnMap();
}

// Groups: as map objects, selected, then their occupancy and gauges, and
// the fills and searches from their square; the units go back to no owner.
void UseGroup(TDataObject& object) {
    auto& g = static_cast<GameData::TGroup&>(object);
    GameData::TScenario& scenario = World().scenario;
    g.Select();
    UseMapObject(g);
    g.MarkOccupancy();
    const RECT clip{5, 5, 400, 300};
    g.DrawGauges(fuzz::SpriteScreen().BackBuffer().get(), 0, clip, 0);
    const GameData::TMapLayers layers = scenario.MapLayers();
    GameData::TMapPaths& paths = scenario.Paths;
    const int32_t x = g.SquareX(), y = g.SquareY();
    paths.ComputeMoveRange(layers, x, y, [&](const GameData::TGroup* other) { return other == &g; });
    paths.FindPath(layers, x, y, g.StopSquareX, g.StopSquareY, nullptr);
    paths.FindPathToNearestSource(layers, g.WalkTargetX, g.WalkTargetY, nullptr);
    int32_t ox = 0, oy = 0;
    paths.FindAttackSquare(layers, g.WalkTargetX, g.WalkTargetY, g.IsSpread(), &g, g.DeployState == 0, ox, oy);
    paths.FindStepWithinReach(layers, g.StepToX, g.StepToY, x, y, g.GetActionPoints(), ox, oy);
    int32_t ax = g.WalkStartX, ay = g.WalkStartY;
    paths.FindApproachSquare(layers, ax, ay, x, y, g.GetActionPoints(), nullptr);
    g.Deselect();
    for (GameData::TUnit* unit : g.Units)
        if (unit) unit->Owner = nullptr;
}

template <class T>
std::unique_ptr<TDataObject> MapObject() {
    return std::make_unique<T>(&fuzz::SharedWorld().scenario);
}

struct TKind {
    uint8_t selector;
    std::unique_ptr<TDataObject> (*make)();
    void (*use)(TDataObject&);
    bool reserved = false;  // the record holds words written as 0
};

// The selector of a map object is its kind.
const TKind kKinds[] = {
    {GameData::mokDoodle, MapObject<GameData::TDoodle>, UseMapObject},
    {GameData::mokDrawing, MapObject<GameData::TDrawing>, UseMapObject},
    {GameData::mokCorpse, MapObject<GameData::TCorpse>, UseMapObject},
    {GameData::mokAnimation, MapObject<GameData::TAnimation>, UseMapObject},
    {GameData::mokNaturalCorpse, MapObject<GameData::TNaturalCorpse>, UseMapObject},
    {GameData::mokGroup, MapObject<GameData::TGroup>, UseGroup, true},
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SpriteScreen();
    fuzz::SharedWorld();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const TKind* kind = nullptr;
    for (const TKind& k : kKinds)
        if (k.selector == data[0]) kind = &k;
    if (!kind) return 0;
    std::unique_ptr<TDataObject> object = kind->make();
    TMemoryStream in(data + 1, size - 1);
    try {
        object->LoadFromStream(in);
    } catch (const Exception&) {
        return 0;
    }
    TMemoryStream out;
    object->SaveToStream(out);
    if (out.GetSize() != in.GetPosition()) __builtin_trap();
    if (kind->reserved) {
        std::unique_ptr<TDataObject> again = kind->make();
        out.SetPosition(0);
        again->LoadFromStream(out);
        TMemoryStream twice;
        again->SaveToStream(twice);
        if (twice.GetSize() != out.GetSize() || std::memcmp(twice.Memory(), out.Memory(), size_t(out.GetSize())) != 0)
            __builtin_trap();
    } else if (std::memcmp(out.Memory(), data + 1, size_t(out.GetSize())) != 0) {
        __builtin_trap();
    }
    try {
        kind->use(*object);
    } catch (const Exception&) {
    }
    object.reset();
    // The runtime layers start from zero for the next input.
    fuzz::TWorld& w = fuzz::SharedWorld();
    w.scenario.SetMapSize(w.scenario.Width, w.scenario.Height);
    return 0;
}
