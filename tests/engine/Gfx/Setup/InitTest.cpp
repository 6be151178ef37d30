// The start-up measurement, the texture-format choosers and the ARGB upload
// on the software display framework: 5-6-5 and 5-5-5 displays, devices with
// and without compressed formats, textures larger than the picture.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/D3DFrame/D3DFrame.h"
#include "engine/Gfx/Colors.h"
#include "engine/Gfx/GfxSetup.h"
#include "platform/display/DisplayConfig.h"

namespace {

// A window handle the display only keeps for identification.
HWND const kWindow = reinterpret_cast<HWND>(static_cast<intptr_t>(0x4711));

// Fixture that owns one framework at a time in fw and publishes it through the global
// D3DFrame::D3DFramework, where the Gfx functions look for it. A test edits the display
// configuration first and calls Start afterwards, because Start builds the framework from the
// configuration it finds.
struct Framework : testing::Test {
    // The global pointer is cleared before the framework is destroyed, so nothing can reach a dead
    // object through it. The configuration and the Gfx globals go back to fixed values because
    // they outlive the fixture and would leak into the next test.
    void TearDown() override {
        D3DFrame::D3DFramework = nullptr;
        fw.reset();
        ResetDisplayConfig();
        Gfx::DisplayIs565 = true;
        Gfx::TexelOffset = 0.01f;
        Gfx::TextureFormatChooser = Gfx::ChooseTextureFormat;
    }
    // A full-screen 800 x 600 display with the current configuration.
    void Start() {
        fw = std::make_unique<D3DFrame::TD3DFramework>(kWindow, "Ostrakand", D3DFrame::d3dfUseDirect3D, 800, 600,
                                                       16, nullptr);
        fw->InitFullScreen(-1, -1, -1);
        D3DFrame::D3DFramework = fw.get();
    }
    // Rewrites each mode of every driver as well as the desktop mode, keeping the sizes of the
    // listed modes, so that no 5-6-5 mode is left to choose. Call it before Start.
    static void Use555() {
        for (TDriverConfig& d : DisplayConfig().drivers)
            for (TDDSurfaceDesc& m : d.modes) m = MakeDisplayMode(m.width, m.height, PixelFormat555());
        DisplayConfig().desktopMode = MakeDisplayMode(1024, 768, PixelFormat555());
    }
    static void SetTextureFormats(const std::vector<TDDPixelFormat>& formats) {
        for (TDriverConfig& d : DisplayConfig().drivers)
            for (TDeviceConfig& dev : d.devices) dev.textureFormats = formats;
    }
    std::unique_ptr<D3DFrame::TD3DFramework> fw;
};

TEST_F(Framework, WithoutFrameworkNothingIsMeasured) {
    // Set to the opposite of the expected value, so that the check below shows GfxInit writing the
    // default and not a leftover.
    Gfx::DisplayIs565 = false;
    Gfx::GfxInit();
    EXPECT_TRUE(Gfx::DisplayIs565);
    EXPECT_FLOAT_EQ(Gfx::TexelOffset, 0.01f);
    TDDPixelFormat f;
    EXPECT_THROW(Gfx::ChooseTextureFormat(f), Exception);
}

TEST_F(Framework, InitMeasuresLayoutAndTexelOffset) {
    for (bool is565 : {true, false}) {
        SCOPED_TRACE(is565 ? "5-6-5" : "5-5-5");
        // Called by hand to drop the framework of the previous pass. It also puts DisplayIs565
        // back to true, so in the 5-5-5 pass the value false can only come from GfxInit.
        TearDown();
        if (!is565) Use555();
        Start();
        Gfx::GfxInit();
        EXPECT_EQ(Gfx::DisplayIs565, is565);
        // White sets every colour bit: 5 + 6 + 5 = 16 bits give 0xFFFF, 5 + 5 + 5 = 15 bits give
        // 0x7FFF with the top bit clear.
        EXPECT_EQ(Gfx::ColorToPixel(0xFFFFFF), is565 ? 0xFFFFu : 0x7FFFu);
        // Our rasteriser covers pixel centres exactly as the device convention says.
        EXPECT_FLOAT_EQ(Gfx::TexelOffset, -0.01f);
        // The back buffer is left clear and no texture stays bound.
        TDDSurfaceDesc d;
        ASSERT_EQ(fw->BackBuffer()->Lock(nullptr, d, DDLOCK_WAIT), DD_OK);
        uint16_t first;
        std::memcpy(&first, d.surface, 2);
        fw->BackBuffer()->Unlock(nullptr);
        EXPECT_EQ(first, 0);
        EXPECT_EQ(fw->StageTexture(0), nullptr);
    }
}

TEST_F(Framework, ChoosersFollowTheirRules) {
    const TDDPixelFormat dxt3 = PixelFormatFourCC(MakeFourCC('D', 'X', 'T', '3'));
    const TDDPixelFormat dxt5 = PixelFormatFourCC(MakeFourCC('D', 'X', 'T', '5'));
    // The order matters: ARGB4444 stands before ARGB8888 and DXT3 before DXT5, so a chooser that
    // took the first usable entry would fail. The alpha chooser must also pass over both
    // compressed formats.
    SetTextureFormats({PixelFormatARGB4444(), dxt3, dxt5, PixelFormatARGB8888()});
    Start();
    TDDPixelFormat f;
    Gfx::ChooseTextureFormat(f);
    EXPECT_EQ(f, dxt5);
    Gfx::ChooseAlphaTextureFormat(f);
    EXPECT_EQ(f, PixelFormatARGB8888());
}

TEST_F(Framework, UploadFillsTheTextureAndZeroesTheRest) {
    // With the power-of-two capability set before Start, CreateTexture rounds 40 up to 64, which
    // leaves a margin of 24 texels on the right and at the bottom to check for zeroes.
    for (TDeviceConfig& dev : DisplayConfig().drivers[0].devices)
        dev.desc.triCaps.textureCaps |= D3DPTEXTURECAPS_POW2;
    Start();
    std::vector<uint32_t> picture(40 * 40);
    // Scatters the colours but keeps the top bit set, so each pixel's alpha is at least 0x80.
    // Index 0 gives 0x80000000 and index 1 gives 0x809E3779.
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = 0x80000000u | uint32_t(i * 2654435761u >> 8);
    for (const TDDPixelFormat& format : {PixelFormatARGB8888(), PixelFormatARGB4444(), PixelFormatARGB1555()}) {
        SCOPED_TRACE(format.bitCount);
        DDSurfacePtr texture = fw->CreateTexture(40, 40, 0, &format);
        TDDSurfaceDesc d;
        texture->GetSurfaceDesc(d);
        ASSERT_EQ(d.width, 64u);
        ASSERT_EQ(d.height, 64u);
        // Fill with garbage first so that the zeroing shows.
        ASSERT_EQ(texture->Lock(nullptr, d, DDLOCK_WAIT), DD_OK);
        std::memset(d.surface, 0x5A, size_t(d.pitch) * d.height);
        texture->Unlock(nullptr);
        UploadARGB(texture.get(), picture.data(), 40, 40);
        ASSERT_EQ(texture->Lock(nullptr, d, DDLOCK_WAIT), DD_OK);
        const int size = int(format.bitCount / 8);
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                // Must start at zero, since only two bytes are copied over it for the 16-bit
                // formats.
                uint32_t p = 0;
                std::memcpy(&p, static_cast<uint8_t*>(d.surface) + y * d.pitch + x * size, size);
                // Texel (39, 39) is compared with picture[1599], the last pixel, while (40, 0)
                // already belongs to the margin and must be 0.
                const uint32_t want = (x < 40 && y < 40) ? PackARGB(format, picture[y * 40 + x]) : 0;
                ASSERT_EQ(p, want) << x << "," << y;
            }
        texture->Unlock(nullptr);
    }
}

TEST_F(Framework, CompressedTextureNeedsA32BitAlphaFormat) {
    const TDDPixelFormat dxt5 = PixelFormatFourCC(MakeFourCC('D', 'X', 'T', '5'));
    // The device offers an alpha format, but only one of 16 bits. Creating the DXT5 texture still
    // works; it is the upload that needs the 32-bit format and raises the exception.
    SetTextureFormats({dxt5, PixelFormatARGB4444()});
    Start();
    DDSurfacePtr texture = fw->CreateTexture(8, 8, 0, &dxt5);
    const std::vector<uint32_t> picture(64, 0xFF00FF00);
    try {
        UploadARGB(texture.get(), picture.data(), 8, 8);
        FAIL() << "no exception";
    } catch (const Gfx::EGraphicsError& e) {
        EXPECT_STREQ(e.what(), "32 ARGB format not found!");
    }
}

}  // namespace
