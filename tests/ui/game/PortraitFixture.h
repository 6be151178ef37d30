// The campaign of the game's tests with what the portrait screens draw:
// interface entries 11 to 24, 46, 48 and 56 (each its own colour), fonts 21
// to 27, encyclopaedia pictures and descriptions for the unit prototypes
// and two more prototypes (a creature and one without a picture). Mouse
// messages go to the window system with the application's mouse position
// moved along.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/Data2/Prototypes.h"
#include "engine/Gfx/SpriteList.h"
#include "tests/ui/game/CampaignFixture.h"
#include "tools/kit/GfxWriter.h"
#include "tools/kit/PrototypeWriter.h"
#include "world/WorldLock.h"

namespace portraittest {

inline constexpr int32_t kCellBackgroundId = 311;
// Thirteen sprites follow on from here, IDs 312 to 324, so another constant must stay out of that
// range.
inline constexpr int32_t kFirstPieceId = 312;  // numbers 12 to 24
inline constexpr int32_t kButtonBackgroundId = 346;
inline constexpr int32_t kTitlePlateId = 348;
inline constexpr int32_t kTransferBackgroundId = 356;
inline constexpr int32_t kFirstPictureId = 360;  // prototype ID p has picture 360 + p
inline constexpr int32_t kBear = 4;              // a creature
inline constexpr int32_t kGhost = 5;             // undead without a picture
inline constexpr uint32_t kTransferBackground = 0x102030;
inline constexpr uint32_t kCellBackground = 0x304050;

// One plain-coloured sprite, encoded as its own graphics file. The alpha byte is forced to opaque,
// so callers pass only 24-bit colours.
inline std::vector<uint8_t> Solid(int32_t id, int w, int h, uint32_t rgb) {
    kit::TArgbImage picture(w, h, 0xFF000000u | rgb);
    kit::TGfxOptions options;
    options.Id = uint32_t(id);
    return kit::EncodeGfx(picture, options);
}

// A description of n characters in words of four letters.
inline std::string Description(size_t n) {
    // A space falls at positions 4, 9, 14 and so on, and each letter follows from its position,
    // which gives "abcd fghi klmn".
    std::string text;
    while (text.size() < n) text += text.size() % 5 == 4 ? ' ' : char('a' + text.size() % 26);
    return text;
}

struct PortraitFixture : gametest::CampaignFixture {
    // Works on the data set already filled in: units.txt is read back, extended and written again,
    // so it must hold at least three prototypes by now.
    void ExtendDataSet(fixture::TDataSet& set) override {
        std::map<int, int32_t> numbers = {{0, fixture::kMenuBackgroundId}, {11, kCellBackgroundId},
                                          {46, kButtonBackgroundId}, {48, kTitlePlateId}, {56, kTransferBackgroundId}};
        std::vector<std::vector<uint8_t>> list = {Solid(fixture::kMenuBackgroundId, 800, 600, 0x102040),
                                                  Solid(kCellBackgroundId, 84, 84, kCellBackground),
                                                  Solid(kButtonBackgroundId, 120, 30, 0x505050),
                                                  Solid(kTitlePlateId, 200, 30, 0x605040),
                                                  Solid(kTransferBackgroundId, 800, 600, kTransferBackground)};
        // Entry 12 gets sprite 312 in colour 0x800000, entry 24 gets sprite 324 in 0x8000C0. Steps
        // of 0x10 in blue stay distinct even in 16-bit 565 colour, which drops the lowest three
        // bits.
        for (int i = 0; i < 13; ++i) {
            numbers[12 + i] = kFirstPieceId + i;
            list.push_back(Solid(kFirstPieceId + i, 15, 26, 0x800000u + uint32_t(i) * 0x10));
        }
        Data::TDynamicArray<GameData::TUnitPrototype> read;
        {
            const fixture::TBytes& bytes = set["globals"]["units.txt"];
            TMemoryStream stream;
            stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
            // Writing leaves the position at the end, where the loader would find nothing to read.
            stream.SetPosition(0);
            GameData::LoadUnitPrototypes(stream, read);
        }
        std::vector<GameData::TUnitPrototype> units(read.begin(), read.end());
        // Indexes here are places in the file, not IDs. Appending keeps the earlier places, so
        // units[1] below is still the skeleton.
        units.push_back(units[2]);  // a bear like the wolf
        units.back().ID = kBear;
        std::strcpy(units.back().Name, "Bear");
        units.push_back(units[1]);  // a ghost like the skeleton
        units.back().ID = kGhost;
        std::strcpy(units.back().Name, "Ghost");
        // Runs after both copies are appended, so that they get a picture number and description
        // of their own instead of the wolf's and the skeleton's.
        for (GameData::TUnitPrototype& u : units) {
            // The bear gets picture 364. The ghost gets 0 and no sprite is added for it.
            u.PediaPictureID = u.ID == kGhost ? 0 : kFirstPictureId + u.ID;
            if (u.ID != kGhost) list.push_back(Solid(kFirstPictureId + u.ID, 800, 600, 0x202000u + uint32_t(u.ID) * 0x20));
            // Only the knight's text is long; the prototype's field must hold its 2000 characters
            // and the terminator.
            const std::string text = Description(u.ID == worldtest::kKnight ? 2000 : 60);
            std::strcpy(u.Description, text.c_str());
        }
        TMemoryStream written;
        kit::WriteUnitPrototypes(written, units);
        set["globals"]["units.txt"] = written.Bytes();
        set["globals"]["interface.txt"] = fixture::Text(fixture::Numbers(57, numbers));
        // Encoded last, since the loops above still add pieces and pictures to the list.
        set["graphics"]["b.gfl"] = kit::EncodeGfxList(3, list);
        set["globals"]["fonts.txt"] = gametest::FontDescriptions({1, 2, 3, 4, 5, 6, 7, 8, 21, 22, 23, 24, 25, 26, 27});
    }

    // A failed assertion leaves only this helper; the calling test runs on unless it checks for
    // the failure itself.
    void Load(int mission) {
        game().LoadScenario("m" + std::to_string(mission) + ".scn", mission);
        ASSERT_NE(game().Scenario, nullptr);
    }
    void Mouse(UINT message, int x, int y, WPARAM keys = 0) {
        // The position is set before the message goes out, so a handler that asks the application
        // sees the same point as the message carries.
        app.MouseX = x, app.MouseY = y;
        // x goes in the low 16 bits and y in the high ones: (400, 300) becomes 0x012C0190. A
        // negative x would overwrite y's half.
        Main::WindowSystem->HandleMessage(message, keys, LPARAM(uint32_t(x) | uint32_t(y) << 16));
    }
    void Press(int x, int y) {
        Mouse(WM_MOUSEMOVE, x, y);
        Mouse(WM_LBUTTONDOWN, x, y, MK_LBUTTON);
    }
    void Release(int x, int y) { Mouse(WM_LBUTTONUP, x, y); }
    void Drag(int fromX, int fromY, int toX, int toY) {
        Press(fromX, fromY);
        // The move passes through the midpoint with the button held, so a drag from (100, 100) to
        // (300, 200) is also seen at (200, 150).
        Mouse(WM_MOUSEMOVE, (fromX + toX) / 2, (fromY + toY) / 2, MK_LBUTTON);
        Mouse(WM_MOUSEMOVE, toX, toY, MK_LBUTTON);
        Release(toX, toY);
    }
    void DoubleClick(int x, int y) {
        Press(x, y);
        Release(x, y);
        // Windows sends the second press as a double-click message in place of a button-down,
        // followed by its own button-up.
        Mouse(WM_LBUTTONDBLCLK, x, y, MK_LBUTTON);
        Release(x, y);
    }
    void Key(int vk, DXWin::TDXShiftState shift = 0) {
        int32_t key = vk;
        // Goes straight to the active window, past the window system's message handling, so a
        // window must be active.
        Main::WindowSystem->ActiveWindow->OnKeyDown(key, shift);
    }
    // References held on sprite list B's sprites and on the fonts.
    int32_t HeldSprites() const {
        // A sum over the entries: a sprite held twice counts as two. Comparing the sum before and
        // after a screen shows whether it gave back what it took.
        int32_t n = 0;
        const Gfx::TSpriteList& list = Data2::GlobalData->SpriteListB;
        for (int32_t i = 0; i < list.EntryCount(); ++i) n += list.Entry(i).RefCount;
        return n;
    }
    int32_t HeldFonts() const {
        int32_t n = 0;
        for (const Data2::TFontDescription& d : Data2::GlobalData->FontDescriptions) n += d.ReferenceCount;
        return n;
    }
    // Taken when the fixture is constructed and released when it is destroyed, so SetUp, the test
    // body and TearDown all run under the world lock.
    GameData::TWorldGuard hold;
};

}  // namespace portraittest
