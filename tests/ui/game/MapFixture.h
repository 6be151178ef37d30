// The map window of a running game over the software display, on scenarios
// built by the data kit from their text sources: side 1 (a local human) on
// turn and viewing, its selected group with two wolves and other own groups
// to join, an allied, a neutral and an enemy group, an enemy that side 1's
// conversation meets, an own city, a defended enemy city, a closed city, a
// building and a walled-in corner. The button bar and the group panel
// record what the map's keys press.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/DXApp/DXApp.h"
#include "platform/window/Messages.h"
#include "tests/ui/game/GameFixture.h"
#include "tools/kit/ScenarioSource.h"
#include "tools/kit/ScenarioWriter.h"
#include "ui/game/MapWindow.h"
#include "world/City.h"
#include "world/GameWide.h"
#include "world/Unit.h"
#include "world/Fog.h"
#include "world/Location.h"
#include "world/Player.h"

namespace maptest {

using TCalls = std::vector<std::string>;

struct RecordingBar : Main::TButtonWindow {
    explicit RecordingBar(TCalls& calls) : TButtonWindow(Main::WindowSystem), calls(calls) {}
    void EndTurn() override { calls.push_back("EndTurn"); }
    void NextGroup() override { calls.push_back("NextGroup"); }
    void NextGroupWithAP() override { calls.push_back("NextGroupWithAP"); }
    void OpenDiary() override { calls.push_back("OpenDiary"); }
    void DeployPack() override { calls.push_back("DeployPack"); }
    TCalls& calls;
};

struct RecordingPanel : Main::TGroupInfoWindow {
    explicit RecordingPanel(TCalls& calls) : TGroupInfoWindow(Main::WindowSystem), calls(calls) {}
    void OpenSpellBook(int32_t card) override { calls.push_back("OpenSpellBook " + std::to_string(card)); }
    TCalls& calls;
};

// 16 x 16 squares; '~' walls in the corner (14..15, 14..15).
inline const char* const kMapSource = R"([scenario]
id 1
on-turn 1
[legend]
. 1 0
~ 255 0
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
.............~~~
.............~..
.............~..
[players]
"Wilds" computer relations=-nnn
"Blue" human relations=n-ea
"Red" computer relations=ne-e
"Green" computer relations=nae-
[objects]
group 1 2 2 Wolf Wolf label=own
group 1 4 2 Wolf label=mate
group 1 6 2 Wolf Wolf label=full
group 3 8 2 Wolf label=ally
group 0 8 6 Wolf label=neutral
group 2 10 6 Wolf label=enemy
group 2 12 2 Wolf@talkerunit label=talker
building "Hut" 10 12 1 1 entrance=10,13 label=hut
[city]
name "Home"
label home
owner 1
squares 2 11 2 2
entrance 2 13 3 13
position 2 11
others Wolf
[city]
name "Fort"
label fort
owner 2
squares 6 11 2 2
entrance 6 13 7 13
position 6 11
rows 1
garrison 0 Wolf
[city]
name "Ruin"
label ruin
owner 0
squares 12 9 1 1
entrance 12 10
position 12 9
closed 1
[conversation]
id 1
name "Parley"
trigger group-met @talkerunit
players 1
page
| <1>Well met.
)";

struct MapFixture : gametest::GameFixture {
    void SetUp() override {
        GameFixture::SetUp();
        Main::CreateGame();
        Main::TGame& game = *Main::Game;
        bar = new RecordingBar(calls);
        gametestReplace(game.ButtonBar, bar);
        panel = new RecordingPanel(calls);
        gametestReplace(game.GroupPanel, panel);
        map = game.MapWindow;
        game.ShowPedia = [this] { calls.push_back("Pedia"); };
        // Heights never block on the flat test maps.
        Data2::GlobalData->GameRules[Data2::HeightDiffMild] = 20;
        Data2::GlobalData->GameRules[Data2::HeightDiffSteep] = 40;
        Data2::GlobalData->GameRules[Data2::HeightDiffBlocked] = 80;
        Load(kMapSource);
    }
    void TearDown() override {
        for (auto& [slot, sprite] : savedMain) Data2::MainData->Sprites[slot] = sprite;
        for (auto& [slot, sprite] : savedGlobal) Data2::GlobalData->Sprites[slot] = sprite;
        if (savedFont) Data2::GlobalData->HeldFonts[0] = *savedFont;
        platform::ResetInputState();
        GameFixture::TearDown();
    }
    template <typename T, typename U>
    static void gametestReplace(T*& window, U* with) {
        delete window;
        window = with;
    }

    // The source's scenario becomes the running one: side 1 on turn and
    // viewing, every fog open, its group "own" selected, no command pending.
    void Load(const std::string& source) {
        Main::TGame& game = *Main::Game;
        kit::TScenarioBuild build = kit::BuildScenario(kit::ParseScenarioSource("map.txt", source), "/nonexistent", {});
        labels = build.Labels;
        game.SetWindowsScenario(nullptr);
        game.Scenario = std::move(build.Scenario);
        s = game.Scenario.get();
        game.Active = 1;
        game.SetWindowsScenario(s);
        for (GameData::TPlayer* p : s->Players)
            for (int y = 0; y < s->Height; ++y)
                for (int x = 0; x < s->Width; ++x) p->Fog->SetState(x, y, 2);
        for (GameData::TMapObject* o : s->MapObjects)
            if (auto* g = dynamic_cast<GameData::TGroup*>(o)) g->Seen = 1;
        s->RefreshOccupancy();
        if (labels.count("own")) side().SelectObject(Object("own"));
        side().SetResult(GameData::crDone);
        map->Show();
        app.MouseX = 400;
        app.MouseY = 300;
    }

    GameData::TPlayer& side() { return *s->GetPlayerOnTurn(); }
    GameData::TMapObject* Object(const std::string& label) { return s->FindObjectById(labels.at(label)); }
    template <class T>
    T* As(const std::string& label) {
        return dynamic_cast<T*>(Object(label));
    }
    // The window pixel of a square's centre.
    POINT At(int sx, int sy) const { return POINT{sx * 40 + 20 - s->ViewOriginX, sy * 40 + 20 - s->ViewOriginY}; }
    POINT At(GameData::TMapObject* o) const { return POINT{o->X - s->ViewOriginX, o->Y - s->ViewOriginY}; }

    // The command the map posted (kind 0: none); the slot is emptied.
    GameData::TPlayerCommand Posted() {
        if (!side().HasCommand()) return GameData::TPlayerCommand();
        const GameData::TPlayerCommand c = side().TakeCommand();
        side().SetResult(GameData::crDone);
        return c;
    }
    void Click(DXWin::TDXMouseButton button, POINT p) { map->HandleMouseDown(button, 0, p.x, p.y); }
    // One update of the map window with the mouse at a screen point.
    void UpdateWith(int x, int y) {
        app.MouseX = x;
        app.MouseY = y;
        ++app.UpdateCount;
        map->UpdateMap(map);
    }
    int32_t Key(int32_t key, DXWin::TDXShiftState shift = 0) {
        map->HandleKeyDown(key, shift);
        return key;
    }

    // A sprite of `frames` frames side by side, frame k filled with colours[k]
    // (the last colour repeats), with its hot spot.
    Gfx::TSprite* Sprite(int w, int h, std::vector<uint32_t> colours, int frames = 1, int hotX = 0, int hotY = 0) {
        sprites.push_back(worldtest::SolidSprite(w, h, colours, frames, hotX, hotY));
        return sprites.back().get();
    }
    // Start-up sprites 0 to 21 of their own: 8 x 8 of one colour each, hot
    // spot in the middle; the click marker (12) of four frames.
    void InstallCursors() {
        for (int slot = 0; slot <= Main::kDragAnchorSprite; ++slot) {
            if (!savedMain.count(slot)) savedMain[slot] = Data2::MainData->Sprites[slot];
            const uint32_t colour = 0x080000u * uint32_t(slot + 1) + 0x40;
            Data2::MainData->Sprites[slot] =
                slot == Main::kClickMarkerSprite
                    ? Sprite(8, 8, {0x20F020, 0x30E030, 0x40D040, 0x50C050}, 4, 4, 4)
                    : Sprite(8, 8, {colour}, 1, 4, 4);
        }
    }
    Gfx::TSprite* MainSprite(int slot) const { return Data2::MainData->Sprites[slot]; }
    void SetGlobalSprite(int slot, Gfx::TSprite* sprite) {
        if (!savedGlobal.count(slot)) savedGlobal[slot] = Data2::GlobalData->Sprites[slot];
        Data2::GlobalData->Sprites[slot] = sprite;
    }
    void SetMessageFont(Gfx::TFont* font) {
        if (!savedFont) savedFont = Data2::GlobalData->HeldFonts[0];
        Data2::GlobalData->HeldFonts[0] = font;
    }
    // The middle button held or let go, as the message queue records it.
    static void PressMiddle(bool down) {
        PostMessageA(nullptr, down ? WM_MBUTTONDOWN : WM_MBUTTONUP, down ? MK_MBUTTON : 0, 0);
        MSG m;
        while (PeekMessageA(m, PM_REMOVE)) {
        }
    }
    // Spell 1 for the targets, free, known and allowed by the unit; its ID.
    static int32_t LearnSpell(GameData::TUnit& unit, int32_t flags) {
        SetSpellFlags(1, flags);
        for (GameData::TUnitStats* stats : {&unit.Base, &unit.Effective}) {
            GameData::MaskSet(stats->SpellsKnown, GameData::SpellMaskIndex(1));
            GameData::MaskSet(stats->SpellsAllowed, GameData::SpellMaskIndex(1));
        }
        return 1;
    }
    static void SetSpellFlags(int32_t spell, int32_t flags) {
        auto* prototype = const_cast<GameData::TSpellPrototype*>(GameData::FindSpellPrototype(spell));
        prototype->TargetFlags = flags;
        prototype->ManaCost = prototype->ActionPointCost = 0;
    }

    TCalls calls;
    std::vector<std::unique_ptr<Gfx::TSprite>> sprites;
    std::map<int, Gfx::TSprite*> savedMain, savedGlobal;
    std::optional<Gfx::TFont*> savedFont;
    RecordingBar* bar = nullptr;
    RecordingPanel* panel = nullptr;
    Main::TMapWindow* map = nullptr;
    GameData::TScenario* s = nullptr;
    std::map<std::string, uint32_t> labels;
};

}  // namespace maptest
