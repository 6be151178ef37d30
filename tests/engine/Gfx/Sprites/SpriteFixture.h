// Shared pieces of the sprite tests: a full-screen 800 x 600 software display
// framework, sprites built by the data kit's writers, and pixel access to
// the back buffer.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/D3DFrame/D3DFrame.h"
#include "engine/Gfx/Colors.h"
#include "engine/Gfx/GfxSetup.h"
#include "engine/Gfx/SpriteList.h"
#include "platform/display/DisplayConfig.h"
#include "tools/kit/GfxWriter.h"

namespace sprites_test {

inline HWND const kWindow = reinterpret_cast<HWND>(static_cast<intptr_t>(0x5150));
inline constexpr uint16_t kBackground = 0x18E3;  // a dark grey no sprite uses

// A sprite loaded from a writer's record.
inline std::unique_ptr<Gfx::TSprite> LoadSprite(const std::vector<uint8_t>& record,
                                                uint32_t flags = Gfx::kSpriteConvert) {
    auto sprite = std::make_unique<Gfx::TSprite>(flags);
    TMemoryStream stream(record.data(), record.size());
    sprite->LoadFromStream(stream);
    return sprite;
}

struct DisplayFixture : testing::Test {
    void SetUp() override {
        fw = std::make_unique<D3DFrame::TD3DFramework>(kWindow, "Ostrakand", D3DFrame::d3dfUseDirect3D, 800, 600,
                                                       16, nullptr);
        fw->InitFullScreen(-1, -1, -1);
        D3DFrame::D3DFramework = fw.get();
        Gfx::GfxInit();
        Clear();
    }
    void TearDown() override {
        Gfx::ReleaseAllSurfaces();
        D3DFrame::D3DFramework = nullptr;
        fw.reset();
        ResetDisplayConfig();
        Gfx::DisplayIs565 = true;
        Gfx::TexelOffset = 0.01f;
    }
    IDirectDrawSurface7* Back() const { return fw->BackBuffer().get(); }
    void Clear(uint16_t colour = kBackground) {
        TDDBltFx fx;
        fx.fillColor = colour;
        Back()->Blt(nullptr, static_cast<IDirectDrawSurface7*>(nullptr), nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    }
    // The back buffer's pixels, rows packed.
    std::vector<uint16_t> Pixels() const { return SurfacePixels(Back()); }
    // A 16-bit surface's pixels, rows packed, read without changing them.
    static std::vector<uint16_t> SurfacePixels(IDirectDrawSurface7* surface) {
        TDDSurfaceDesc d;
        EXPECT_EQ(surface->Lock(nullptr, d, DDLOCK_WAIT | DDLOCK_READONLY), DD_OK);
        std::vector<uint16_t> out(size_t(d.width) * d.height);
        for (uint32_t y = 0; y < d.height; ++y)
            std::memcpy(&out[size_t(y) * d.width], static_cast<uint8_t*>(d.surface) + int64_t(y) * d.pitch,
                        size_t(d.width) * 2);
        surface->Unlock(nullptr);
        return out;
    }
    void BeginScene() { fw->Device()->BeginScene(); }
    void EndScene() { fw->Device()->EndScene(); }

    std::unique_ptr<D3DFrame::TD3DFramework> fw;
};

// Pixels that differ between two screens, with the first one for messages.
inline int CountDifferences(const std::vector<uint16_t>& got, const std::vector<uint16_t>& want, int width,
                            std::string* first) {
    int n = 0;
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i]) {
            if (n++ == 0 && first)
                *first = "(" + std::to_string(i % size_t(width)) + ", " + std::to_string(i / size_t(width)) +
                         "): got " + std::to_string(got[i]) + ", want " + std::to_string(want[i]);
        }
    return n;
}

}  // namespace sprites_test
