// The main menu over the three-mission campaign of the game's tests, with
// the menu's pictures (interface entries 0-7 and 12-43, each its own
// colour), its fonts (9-12, 22-25, 30), a hover sample (preloaded effect 6)
// and a short narration 1. Jobs run at once unless a test says otherwise;
// the menu's samples are recorded.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "engine/Data/CryptoStream.h"
#include "tests/ui/game/CampaignFixture.h"
#include "tools/kit/AudioWriter.h"
#include "tools/kit/GfxWriter.h"
#include "tools/kit/PrototypeWriter.h"
#include "ui/frontend/FrontEnd.h"

namespace menutest {

// The colours of the menu's pictures.
inline constexpr uint32_t kBackdrop = 0x102040;
inline constexpr uint32_t kBand = 0xFF8000;
inline constexpr uint32_t kHoverPicture = 0x00C000;
inline constexpr uint32_t kMarker = 0xFFFF00;
inline constexpr uint32_t kButtonPlate = 0x505050;
inline constexpr uint32_t kThumbPanel = 0x303030;
inline constexpr uint32_t kListPanel = 0x203020;
inline constexpr uint32_t kOptionsPanel = 0x302020;
// Interface entry 12 + i shows sprite 220 + i for i from 0 to 31, so the control sprites take
// 220-251, clear of the menu's pictures at 210-216.
inline constexpr int32_t kFirstControlSprite = 220;
inline constexpr int32_t kHoverSampleId = 2;

// The top byte is forced to 0xFF, so the picture is opaque even when alpha asks for the 32-bit
// form with an alpha channel. The one hot value serves as both X and Y of the hot spot.
inline std::vector<uint8_t> Solid(int32_t id, int w, int h, uint32_t rgb, bool alpha = false, int hot = 0) {
    kit::TArgbImage picture(w, h, 0xFF000000u | rgb);
    kit::TGfxOptions options;
    options.Id = uint32_t(id);
    options.HotX = options.HotY = hot;
    if (alpha) {
        options.AlphaMode = 1;
        options.BitDepth = 32;
    }
    return kit::EncodeGfx(picture, options);
}

// Input helpers hand their messages straight to the window system and run no update, so a test
// that reads pixels or refreshed controls calls Frame first and then looks at Pixels().
struct MenuFixture : gametest::CampaignFixture {
    // The number table and the sprite list must agree: numbers says which sprite id an interface
    // entry uses, and list has to hold a picture encoded under that id.
    void ExtendDataSet(fixture::TDataSet& set) override {
        std::map<int, int32_t> numbers = {{0, fixture::kMenuBackgroundId}};
        std::vector<std::vector<uint8_t>> list = {Solid(fixture::kMenuBackgroundId, 800, 600, kBackdrop),
                                                  Solid(210, 16, 8, kBand, true), Solid(211, 40, 40, kHoverPicture),
                                                  Solid(212, 10, 10, kMarker, false, 5), Solid(213, 160, 36, kButtonPlate),
                                                  Solid(214, 182, 152, kThumbPanel), Solid(215, 540, 380, kListPanel),
                                                  Solid(216, 480, 470, kOptionsPanel)};
        // Entries 1-7 take sprites 210-216 in the order of the list above: entry 1 is 210, the
        // band, and entry 7 is 216, the options panel.
        for (int i = 1; i <= 7; ++i) numbers[i] = 209 + i;
        for (int i = 0; i < 32; ++i) {
            numbers[12 + i] = kFirstControlSprite + i;
            // Neighbouring controls differ by 0x10 in the colour, enough to stay apart after the
            // reduction to 5-6-5; control 17, for example, is 0x800110.
            list.push_back(Solid(kFirstControlSprite + i, 12, 12, 0x800000u + uint32_t(i) * 0x10));
        }
        set["globals"]["interface.txt"] = fixture::Text(fixture::Numbers(57, numbers));
        set["graphics"]["b.gfl"] = kit::EncodeGfxList(3, list);
        set["globals"]["fonts.txt"] = gametest::FontDescriptions({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 22, 23, 24, 25, 27, 30});
        set["globals"]["sound.txt"] = fixture::Text(fixture::Numbers(19, {{0, 1}, {2, 2}, {4, 3}, {6, kHoverSampleId}}) +
                                                   "1 80  0 0  3 50  0 0\r\n10 0 0\r\n");
        set["sounds"]["narration.bnk"] =
            kit::WriteAudioBank({{1, 1, kit::WriteAudx(kit::MakeTone(440.0, 2000, 44100, 2, 3000), false)}});
    }

    void SetUp() override {
        CampaignFixture::SetUp();
        // The hook captures this fixture, so it must not outlive it; TearDown clears it before
        // anything else.
        Main::MenuSoundHook = [this](int32_t effect) { samples.push_back(effect); };
        app.Quitting = false;
    }
    void TearDown() override {
        Main::MenuSoundHook = nullptr;
        CampaignFixture::TearDown();
    }

    Main::TMainMenu& menu() { return *Main::MainMenu; }

    // The position goes both into the application and into the message, so code reading either
    // sees the same point. The message packs x into the low word and y into the high one: (130,
    // 210) becomes 0x00D20082. Coordinates must not be negative, or the sign bits of x would
    // overwrite y.
    void Mouse(UINT message, int x, int y, WPARAM keys = 0) {
        app.MouseX = x;
        app.MouseY = y;
        Main::WindowSystem->HandleMessage(message, keys, LPARAM(uint32_t(x) | uint32_t(y) << 16));
    }
    // Sends move, press and release at the middle of the control's rectangle. The window system
    // gets only the point, so the control must be laid out on the shown page for the click to
    // reach it.
    void Click(const DXWin::TDXControl* control) {
        const RECT r = control->GetScreenRect();
        const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
        Mouse(WM_MOUSEMOVE, x, y);
        Mouse(WM_LBUTTONDOWN, x, y, MK_LBUTTON);
        Mouse(WM_LBUTTONUP, x, y);
    }
    void Key(int vk) { Main::WindowSystem->HandleMessage(WM_KEYDOWN, WPARAM(vk), 1); }
    // One update of the window system, then a frame of it.
    void Frame() {
        // Requests are processed after the update and before drawing, so the picture shows their
        // result. Clearing to 0 first leaves black wherever nothing is drawn.
        ++app.UpdateCount;
        Main::WindowSystem->Update();
        Main::WindowSystem->ProcessRequests();
        Clear(0);
        BeginScene();
        Main::WindowSystem->Draw(Back());
        EndScene();
    }
    // Rows are 800 pixels wide, so (72, 41) is index 41 * 800 + 72 = 32872. An x of 800 or more
    // would silently read from the next row.
    uint16_t PixelAt(const std::vector<uint16_t>& pixels, int x, int y) const { return pixels[size_t(y) * 800 + size_t(x)]; }

    // A save file in the save folder with its header (and nothing more when
    // body is false), its last write time set to the second given.
    void WriteSave(const std::string& name, int64_t time, int32_t mission = 1, bool missionStart = false,
                   const std::string& scenario = "Mission 1", uint16_t thumbnailPixel = 0) {
        ForceDirectories(Data2::SaveDirectory);
        GameData::TSaveHeader header;
        header.Mission = mission;
        header.Name = scenario;
        header.Turn = 4;
        header.Gold = 250;
        header.MissionStart = missionStart ? 1 : 0;
        header.Thumbnail.fill(thumbnailPixel);
        {
            // The inner block closes the stream before SetTime runs; a write at closing would
            // otherwise replace the chosen time.
            Data::TCryptoStream file(Data2::SaveDirectory + name, fmCreate, name);
            header.SaveToStream(file);
        }
        SetTime(name, time);
    }
    // Any bytes as a save file, enciphered with its name.
    void WriteRaw(const std::string& name, const std::vector<uint8_t>& bytes, int64_t time) {
        ForceDirectories(Data2::SaveDirectory);
        {
            Data::TCryptoStream file(Data2::SaveDirectory + name, fmCreate, name);
            if (!bytes.empty()) file.WriteBuffer(bytes.data(), int64_t(bytes.size()));
        }
        SetTime(name, time);
    }
    // Sets access and write time to a whole second, so two saves given the same number tie
    // exactly. A failed ASSERT leaves only this method; the calling test goes on.
    void SetTime(const std::string& name, int64_t time) {
        const timespec times[2] = {{time, 0}, {time, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, ResolvePath(Data2::SaveDirectory + name).c_str(), times, 0), 0);
    }
    // Copies the names in the menu's own order, so the result stays usable after the menu reads
    // its list again.
    std::vector<std::string> ListedNames() {
        std::vector<std::string> names;
        for (const Main::TSaveGame* save : menu().Saves()) names.push_back(save->FileName);
        return names;
    }

    // What failed to start leaves the main page with the message and no game.
    void ExpectFailedStart(const std::function<void()>& start, const char* message) {
        // A start that returns normally is reported as a failure, and the state checks below still
        // run. Only Exception is caught; another type would leave the helper.
        try {
            start();
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), message);
        }
        EXPECT_TRUE(menu().IsVisible());
        EXPECT_EQ(menu().Page(), Main::mpMain);
        EXPECT_EQ(game().Scenario, nullptr);
        EXPECT_EQ(game().Active, 0);
        Frame();
        EXPECT_FALSE(menu().MainButtons[Main::mbResume]->IsEnabled());
        EXPECT_FALSE(menu().MainButtons[Main::mbSave]->IsEnabled());
    }

    // Effect numbers in the order the menu asked for them; a test clears the list to ignore what
    // came before.
    std::vector<int32_t> samples;
};

}  // namespace menutest
