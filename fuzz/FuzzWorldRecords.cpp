// The world's stored records in a small scenario (fuzz/FuzzWorld.h). Input: a
// byte that picks the record kind (the table below), then the record. What
// reads is written again and must give back the bytes it was read from; then
// it is used as the game uses it. A record with reserved words (written as 0)
// or one that loading sorts must read back to the same bytes once written; a
// unit's loading clamps its base block (a nonsensical maximum lowers it each
// time), so its written record must only read back. A kind is added with one
// line of the table.
#include <functional>
#include <memory>

#include "engine/Gfx/Residency.h"
#include "fuzz/FuzzSpriteDraw.h"
#include "ai/AIHandler.h"
#include "fuzz/FuzzWorld.h"
#include "world/Area.h"
#include "world/Decorations.h"
#include "world/City.h"
#include "world/Fog.h"
#include "world/Group.h"
#include "world/Merchant.h"
#include "world/Player.h"
#include "world/Transfer.h"
#include "world/Unit.h"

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
    GameData::TScenario& scenario = fuzz::SharedWorld().scenario;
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
    // Whatever walk, turn, cast or death the record caught runs to its end.
    for (int i = 0; i < 2000 && (g.Phase != GameData::gpNone || g.AnimState != GameData::gasIdle); ++i) g.Update();
    g.Deselect();
    for (GameData::TUnit* unit : g.Units)
        if (unit) unit->Owner = nullptr;
}

template <class T>
std::unique_ptr<TDataObject> MapObject() {
    return std::make_unique<T>(&fuzz::SharedWorld().scenario);
}

// Units: blows, damage, experience, turns, spells and skills, after-effects
// of a fight and of a simulated round, every sprite set, the effect icons;
// then written again.
void UseUnit(TDataObject& object) {
    auto& unit = static_cast<GameData::TUnit&>(object);
    GameData::TUnit other;
    other.InitFromPrototype(GameData::FindUnitPrototype(1 + int32_t(unit.ID % 2)));
    other.CopyForSimulation(unit);
    other.RecordWounds = 0;
    unit.GetExpectedCounterAttackDamage(other);
    unit.SimulateAttack(other);
    other.MarkAfterEffects();
    unit.Attack(other);
    other.CounterAttack(unit);
    other.DropUnmarkedAfterEffects();
    for (int32_t id : {1, 5, 30, 45, 66, 0, 200}) {
        unit.IsImmuneToSpell(id);
        unit.HasLevelForSpell(id);
        unit.LearnSkill(id);
        if (const GameData::TSpellPrototype* spell = GameData::FindSpellPrototype(id)) unit.CanCastSpell(*spell);
    }
    unit.LearnSpell(30);
    unit.HasCastableSpell();
    unit.ForgetSpellsAboveLevel();
    unit.AddHitPoints(7);
    unit.AddMana(-3);
    unit.AddMorale(12);
    unit.NewTurn(unit.ID % 3 == 0);
    for (int i = 0; i < 3; ++i) unit.AgeWounds();
    unit.GetDisplayName();
    unit.LoadMapWalkSprites();
    unit.LoadMapCastSprites();
    unit.LoadFightStandSprites();
    unit.LoadFightDeathSprites();
    unit.LoadFightWalkSprites();
    for (int32_t d = -1; d <= GameData::kDirections; ++d) {
        unit.LoadFightAttackSprite(d);
        unit.LoadFightCastSprite(d);
    }
    unit.GetPicture();
    unit.ReloadSprites();
    const RECT clip{5, 5, 400, 300};
    fuzz::SpriteScreen().Device()->BeginScene();
    unit.DrawAfterEffectIcons(fuzz::SpriteScreen().BackBuffer().get(), 20, 20, &clip);
    fuzz::SpriteScreen().Device()->EndScene();
    if (!unit.EndFightAfterEffects()) unit.AgeAfterEffects();
    unit.UpdateStats(false);
    TMemoryStream out;
    unit.SaveToStream(out);
    unit.ReleaseAllSprites();
}

// Areas: every square is found where the order puts it, nearest squares,
// one square more.
void UseArea(TDataObject& object) {
    auto& area = static_cast<GameData::TArea&>(object);
    for (int32_t i = 0; i < area.Fields.Count(); ++i) {
        const GameData::TField f = area.Fields[i];
        int32_t index = -1;
        if (!area.FindFieldIndex(f.X, f.Y, index) || index > i) __builtin_trap();
        area.FindNearestField(f.X + 1, f.Y - 1);
    }
    area.FindNearestField(INT32_MIN, INT32_MAX);
    area.InsertField({3, -4});
    if (!area.ContainsField(3, -4)) __builtin_trap();
}

// Merchants: every price lookup, the name, back to empty.
void UseMerchant(TDataObject& object) {
    auto& merchant = static_cast<GameData::TMerchant&>(object);
    for (int32_t id = -1; id <= 66; ++id) merchant.GetOfferPrice(id);
    merchant.GetName();
    merchant.Clear();
    TMemoryStream out;
    merchant.SaveToStream(out);
}

// Cities: drawn and hit-tested as map objects, then their garrison rows
// and containers queried and every unit moved to the other units and back
// to where it was not (the shared pool's units stay in the pool).
void UseCity(TDataObject& object) {
    auto& c = static_cast<GameData::TCity&>(object);
    UseMapObject(object);
    for (int32_t row = -1; row <= c.Rows; ++row) {
        c.GetRowUnitCount(row);
        c.RowHasHero(row);
    }
    c.HasDefenders();
    c.GetPlayer();
    for (int32_t i = 0; i < c.GarrisonSlotCount(); ++i)
        if (GameData::TUnit* u = c.GarrisonAt(i)) {
            c.CanPlaceInRow(0, *u);
            c.GetUnitPlayer(*u);
            c.MoveUnit(GameData::ccGarrison, u->ID, GameData::ccOtherUnits, -1);
        }
    for (int32_t i = c.OtherUnits.Count() - 1; i >= 0; --i) {
        c.MoveUnit(GameData::ccOtherUnits, c.OtherUnits[i]->ID, GameData::ccVisitingGroup, 0);
        c.MoveUnit(GameData::ccOtherUnits, c.OtherUnits[i]->ID, GameData::ccGarrison, -1);
    }
    c.StoreVisitingGroup();
    c.SortOtherUnits();
    GameData::GetEntryCost(&c);
    // Leaving through the record's entrances: the range from them and the
    // path back from the city's own square.
    GameData::TScenario& scenario = fuzz::SharedWorld().scenario;
    scenario.ComputeMoveRangeFromArea(c.Entrances, &c, *c.VisitingGroup);
    scenario.FindPathToNearestSource(c.PositionX, c.PositionY, *c.VisitingGroup);
}

// Players: the command slot and its result, the notification queue,
// relations, the fog with its sight, the difficulty scaling, seen prototypes, and the AI's
// records of the world's units.
void UsePlayer(TDataObject& object) {
    auto& p = static_cast<GameData::TPlayer&>(object);
    p.PostCommand(false, GameData::TPlayerCommand(GameData::pckSelect, 1000));
    if (p.TakeCommand().Kind() != GameData::pckSelect || p.GetResult() != GameData::crPending) __builtin_trap();
    p.SetResult(GameData::crDone);
    p.AddNotification(std::make_unique<GameData::TNotification>());
    p.PopNotification();
    for (int32_t i = -1; i <= GameData::kMaxPlayers; ++i) p.GetRelationTo(i);
    for (int32_t y = -1; y <= 8; ++y)
        for (int32_t x = -1; x <= 8; ++x) p.IsSquareVisible(x, y);
    // Sight from the shared world's groups and the side's kept-visible
    // areas, the small map, the edge tiles and the area tests.
    GameData::TFog& fog = *p.Fog;
    fog.CollectSources();
    fog.Recompute();
    fog.UpdateMinimap();
    for (int32_t y = -1; y <= 8; ++y)
        for (int32_t x = -1; x <= 8; ++x) {
            Gfx::TSprite* visibleTile = nullptr;
            Gfx::TSprite* seenTile = nullptr;
            fog.GetEdgeTiles(x, y, visibleTile, seenTile);
        }
    for (int32_t i = 0; i < p.KeptVisibleAreas.Count(); ++i) {
        fog.AnyVisible(*p.KeptVisibleAreas[i]);
        fog.AllSeen(*p.KeptVisibleAreas[i]);
        fog.ForgetArea(*p.KeptVisibleAreas[i]);
    }
    fog.ClearSources();
    p.Fog->DimVisible();
    p.ScaleByDifficulty(1000);
    p.AddSeenPrototype(1);
    p.ClearSpottedFlags();
    for (uint32_t id : fuzz::kWorldUnits) p.AI->AddUnit(fuzz::SharedWorld().scenario.FindUnitById(id));
    for (uint32_t id : fuzz::kWorldUnits) p.AI->RemoveUnit(fuzz::SharedWorld().scenario.FindUnitById(id), true);
    TMemoryStream out;
    p.SaveToStream(out);
    p.Clear();
}

std::unique_ptr<TDataObject> Player() { return std::make_unique<GameData::TPlayer>(&fuzz::SharedWorld().scenario); }

// Transfers: units moved between the lists as the transfer window moves
// them, the required units of a scenario chosen, written again.
void UseTransfer(TDataObject& object) {
    auto& transfer = static_cast<GameData::TTransfer&>(object);
    if (transfer.Offered.Count() > 0) transfer.SelectUnit(transfer.Offered[transfer.Offered.Count() - 1]);
    if (transfer.Chosen.Count() > 0) transfer.DeselectUnit(transfer.Chosen[0]);
    GameData::TScenario& scenario = fuzz::SharedWorld().scenario;
    for (const GameData::TUnit* unit : transfer.Offered.List) scenario.RequiredUnitIds.Add(unit->ID);
    transfer.SelectRequiredUnits(scenario);
    scenario.RequiredUnitIds.Clear();
    if (transfer.Offered.Count() != 0) __builtin_trap();
    TMemoryStream out;
    transfer.SaveToStream(out);
}

template <class T>
std::unique_ptr<TDataObject> Make() {
    return std::make_unique<T>();
}

template <int32_t Kind>
std::unique_ptr<TDataObject> Merchant() {
    return GameData::CreateMerchant(Kind);
}

// What a record written again must give.
enum TCheck {
    ckExact,      // the bytes it was read from
    ckStable,     // bytes that read back and write the same bytes again
    ckReadsBack,  // bytes that read back
    // Bytes that read back, from a reader that may take more or fewer bytes
    // than the record writes: the transfer's flag block holds one pair per
    // offered unit when written, while a read skips extra pairs and leaves
    // missing ones at zero.
    ckReadsBackRecounted,
};

struct TKind {
    uint8_t selector;
    std::unique_ptr<TDataObject> (*make)();
    void (*use)(TDataObject&);
    TCheck check = ckExact;
};

// The selector of a map object is its kind.
const TKind kKinds[] = {
    {GameData::mokDoodle, MapObject<GameData::TDoodle>, UseMapObject},
    {GameData::mokDrawing, MapObject<GameData::TDrawing>, UseMapObject},
    {GameData::mokCorpse, MapObject<GameData::TCorpse>, UseMapObject},
    {GameData::mokAnimation, MapObject<GameData::TAnimation>, UseMapObject},
    {GameData::mokNaturalCorpse, MapObject<GameData::TNaturalCorpse>, UseMapObject},
    {GameData::mokGroup, MapObject<GameData::TGroup>, UseGroup, ckStable},
    // Areas sort their squares on loading.
    {GameData::mokBuilding, MapObject<GameData::TBuilding>, UseMapObject, ckStable},
    {GameData::mokCity, MapObject<GameData::TCity>, UseCity, ckStable},
    {fuzz::kUnitSelector, Make<GameData::TUnit>, UseUnit, ckReadsBack},
    {fuzz::kAreaSelector, Make<GameData::TArea>, UseArea, ckStable},
    {fuzz::kTransferSelector, Make<GameData::TTransfer>, UseTransfer, ckReadsBackRecounted},
    {fuzz::kMerchantSelector + GameData::mkInnkeeper, Merchant<GameData::mkInnkeeper>, UseMerchant},
    {fuzz::kMerchantSelector + GameData::mkMage, Merchant<GameData::mkMage>, UseMerchant},
    {fuzz::kMerchantSelector + GameData::mkBattleMaster, Merchant<GameData::mkBattleMaster>, UseMerchant},
    {fuzz::kMerchantSelector + GameData::mkHerbalist, Merchant<GameData::mkHerbalist>, UseMerchant},
    {fuzz::kMerchantSelector + GameData::mkHouse, Merchant<GameData::mkHouse>, UseMerchant},
    // The placement area sorts its squares on loading.
    {fuzz::kPlayerSelector, Player, UsePlayer, ckStable},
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
    if (kind->check != ckReadsBackRecounted && out.GetSize() != in.GetPosition()) __builtin_trap();
    if (kind->check == ckExact) {
        if (std::memcmp(out.Memory(), data + 1, size_t(out.GetSize())) != 0) __builtin_trap();
    } else {
        std::unique_ptr<TDataObject> again = kind->make();
        out.SetPosition(0);
        try {
            again->LoadFromStream(out);
        } catch (const Exception&) {
            __builtin_trap();
        }
        if (out.GetPosition() != out.GetSize()) __builtin_trap();
        TMemoryStream twice;
        again->SaveToStream(twice);
        if (kind->check == ckStable &&
            (twice.GetSize() != out.GetSize() || std::memcmp(twice.Memory(), out.Memory(), size_t(out.GetSize())) != 0))
            __builtin_trap();
    }
    try {
        kind->use(*object);
    } catch (const Exception&) {
    }
    object.reset();
    // The runtime layers start from zero for the next input, without the
    // objects an update made and with every pool unit.
    fuzz::TWorld& w = fuzz::SharedWorld();
    w.scenario.SetMapSize(w.scenario.Width, w.scenario.Height);
    w.scenario.PendingMapObjects.Clear();
    w.RestoreUnits();
    return 0;
}
