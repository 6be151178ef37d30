// The fight window on the game's small data set: the fight sprites of the
// world's units, cast sprites of 0, 1, 2 and 8 frames, the unshown fight's
// marker, and a driver that updates the window while the game executes the
// posted commands.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <thread>
#include <vector>

#include "engine/DPFrame/Random.h"
#include "rules/FightContext.h"
#include "tests/ui/game/GameFixture.h"
#include "tools/kit/GfxWriter.h"
#include "ui/game/FightWindow.h"
#include "ui/game/GameWindows.h"
#include "world/Player.h"
#include "world/Unit.h"

namespace fighttest {

using GameData::TFightCommand;
using GameData::TGroup;
using GameData::TUnit;
using Main::TFightDialog;

// Cast sprites of n frames for every direction: IDs 3000 + 10 n + d; 0
// frames is one frame of animation kind 2 (whose last frame is the
// background).
inline constexpr int32_t CastSprite(int32_t frames, int32_t d) { return 3000 + 10 * frames + d; }
inline constexpr int32_t kFrameCounts[] = {0, 1, 2, 8};
inline constexpr int32_t kMarkerId = 210;
inline constexpr uint32_t kMarkerColours[3] = {0xC00000, 0x00C000, 0x0000C0};
inline constexpr int32_t kFightCursorIds[3] = {11, 12, 13};

inline fixture::TDataSet FightDataSet() {
    fixture::TDataSet set = gametest::MakeGameDataSet();
    std::vector<std::vector<uint8_t>> sprites;
    for (int32_t n : kFrameCounts)
        for (int32_t d = 0; d < 8; ++d) {
            kit::TArgbImage picture(4 * std::max(n, 1), 4, 0xFF808080u);
            kit::TGfxOptions options;
            options.Id = uint32_t(CastSprite(n, d));
            options.Frames = std::max(n, 1);
            options.Animation = n == 0 ? 2 : 0;
            sprites.push_back(kit::EncodeGfx(picture, options));
        }
    // One colour, no key.
    auto solid = [](int32_t id, int width, int height, uint32_t argb) {
        kit::TGfxOptions options;
        options.Id = uint32_t(id);
        return kit::EncodeGfx(kit::TArgbImage(width, height, argb), options);
    };
    // Added beside the unit sprites of the world's set.
    std::vector<std::vector<uint8_t>> unitSprites = {solid(worldtest::kPortrait, 16, 16, 0xFF806040u),
                                                     solid(worldtest::kPicture, 32, 32, 0xFF406080u)};
    for (int s = 0; s < 10; ++s)
        for (int d = 0; d < 8; ++d)
            unitSprites.push_back(solid(worldtest::SetSprite(s, d), 4, 4, 0xFF000000u | (0x101010u * uint32_t(s + 1))));
    for (auto& sprite : sprites) unitSprites.push_back(sprite);
    set["graphics"]["c.gfl"] = kit::EncodeGfxList(4, unitSprites);
    // The unshown fight's marker (interface number 54): three frames of
    // 8 x 6 in kMarkerColours, beside the menu's pictures of the second list.
    set["globals"]["interface.txt"] =
        fixture::Text(fixture::Numbers(57, {{0, fixture::kMenuBackgroundId}, {12, 201}, {Main::kFightMarkerNumber, kMarkerId}}));
    kit::TArgbImage marker(3 * 8, 6);
    for (int f = 0; f < 3; ++f)
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) marker.Pixels[size_t(y) * 24 + size_t(f * 8 + x)] = 0xFF000000u | kMarkerColours[f];
    kit::TGfxOptions markerOptions;
    markerOptions.Id = uint32_t(kMarkerId);
    markerOptions.Frames = 3;
    set["graphics"]["b.gfl"] =
        kit::EncodeGfxList(3, {solid(fixture::kMenuBackgroundId, 800, 600, 0xFF102040u), solid(201, 16, 16, 0xFF808080u),
                               kit::EncodeGfx(marker, markerOptions)});
    // The fight's cursors (start-up sprites 3 to 5: attack, no spell target,
    // a spell target), each of its own colour, beside the game set's three.
    kit::TGfxOptions background;
    background.Id = 3;
    std::vector<std::vector<uint8_t>> startup = {solid(fixture::kCursorId, 16, 16, 0xFFFFFF00u),
                                                 solid(fixture::kLoadingPictureId, 32, 32, 0xFF3060C0u),
                                                 kit::EncodeGfx(gametest::BackgroundPicture(), background)};
    for (int32_t i = 0; i < 3; ++i) startup.push_back(solid(kFightCursorIds[i], 16, 16, 0xFF000000u | kMarkerColours[i]));
    set["graphics"]["main.gfl"] = kit::EncodeGfxList(1, startup);
    set["globals"]["mainids.txt"] = fixture::Text(fixture::Numbers(
        27, {{1, fixture::kCursorId}, {3, kFightCursorIds[0]}, {4, kFightCursorIds[1]}, {5, kFightCursorIds[2]},
             {24, fixture::kLoadingPictureId}, {25, 3}}));
    return set;
}

struct FightFixture : gametest::GameFixture {
    void SetUp() override {
        GameFixture::SetUp();
        Data2::FreeGlobalData();
        Data2::FreeMainData();
        Data2::CloseArchives();
        fixture::WriteDataSet(folder, FightDataSet());
        Data2::OpenArchives();
        Data2::CreateMainData();
        Data2::CreateGlobalData();
        savedRandom = DPFrame::GameRandomState;
        DPFrame::GameRandomState = DPFrame::TRandomState{};
        Main::TGame& game = StartGame();
        fight = game.FightWindow;
        s = game.Scenario.get();
    }
    void TearDown() override {
        DPFrame::GameRandomState = savedRandom;
        GameFixture::TearDown();
    }
    // Three wolves of side 0 against three of side 1, side 0 on turn.
    void TwoGroups(int attackers = 3, int defenders = 3) {
        a = AddGroup(0, 2, 2, attackers);
        d = AddGroup(1, 3, 2, defenders);
        s->Players[0]->SelectedObject = a;
    }
    // Updates the window, and the game executes the posted commands, until
    // the condition holds; false after the bound.
    bool Drive(const std::function<bool()>& condition, int bound = 20000) {
        for (int i = 0; i < bound; ++i) {
            if (condition()) return true;
            fight->Update();
            UpdateAt(++updates);
            // Drawn as the loop draws, while the workers run.
            fight->DrawContents(Back(), RECT{0, 0, 800, 600});
            if (fight->Context.HasCommandThread() && fight->Context.IsCommandThreadRunning())
                std::this_thread::yield();
        }
        return condition();
    }
    bool Ended() const { return !fight->Context.Attackers && s->FightInProgress == 0; }
    // Every command of the slots 0-2 (3-5) accepted for the phase.
    void Accept(std::array<TFightCommand, 3> commands) {
        GameData::TFightDecisionRecord r;
        r.Decision = GameData::fdAccept;
        r.Commands = commands;
        fight->ReceiveCommands(r);
    }
    static TFightCommand Attack(int32_t target) { return {1, GameData::fckAttack, -1, target}; }
    static TFightCommand Spell(int32_t id, int32_t target) { return {1, GameData::fckSpell, id, target}; }
    static TFightCommand Idle() { return {1, GameData::fckNone, -1, -1}; }
    // The unit learns and may cast fight spell 65 (a heal that always works).
    static void TeachHeal(TUnit& unit) {
        for (GameData::TUnitStats* st : {&unit.Base, &unit.Effective}) {
            GameData::MaskSet(st->SpellsAllowed, GameData::SpellMaskIndex(65));
            GameData::MaskSet(st->SpellsKnown, GameData::SpellMaskIndex(65));
        }
    }

    TFightDialog* fight = nullptr;
    GameData::TScenario* s = nullptr;
    TGroup* a = nullptr;
    TGroup* d = nullptr;
    DPFrame::TRandomState savedRandom{};
    int32_t updates = 0;
};

}  // namespace fighttest
