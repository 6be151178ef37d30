// The display the sprite programs draw on (the game's 800 x 600 16-bit
// software framework with its 3D device, made once), and every way the game
// draws a sprite, in software and resident.
#pragma once

#include <memory>

#include "engine/D3DFrame/D3DFrame.h"
#include "engine/Gfx/GfxSetup.h"
#include "engine/Gfx/Sprite.h"
#include "platform/Bitmap.h"
#include "platform/Exceptions.h"

namespace fuzz {

inline D3DFrame::TD3DFramework& SpriteScreen() {
    static std::unique_ptr<D3DFrame::TD3DFramework> fw = [] {
        auto f = std::make_unique<D3DFrame::TD3DFramework>(reinterpret_cast<HWND>(static_cast<intptr_t>(0x5150)),
                                                           "Ostrakand", D3DFrame::d3dfUseDirect3D, 800, 600, 16,
                                                           nullptr);
        f->InitFullScreen(-1, -1, -1);
        D3DFrame::D3DFramework = f.get();
        Gfx::GfxInit();
        return f;
    }();
    return *fw;
}

// Every frame (and the indices just outside) in each drawing form; then,
// when resident is set, the same once the sprite is resident.
inline void DrawEveryWay(Gfx::TSprite& sprite, bool resident, bool dropFrames) {
    D3DFrame::TD3DFramework& fw = SpriteScreen();
    IDirectDrawSurface7* back = fw.BackBuffer().get();
    const RECT clip{3, 2, 90, 60};
    const int last = std::min(sprite.GetFrameCount(), 8);
    for (int pass = 0; pass < (resident ? 2 : 1); ++pass) {
        fw.Device()->BeginScene();
        for (int frame = -1; frame <= last; ++frame) {
            sprite.Draw(back, frame, 0, 0, nullptr);
            sprite.Draw(back, frame, -7, -3, nullptr);
            sprite.Draw(back, frame, 1, 1, &clip);
            sprite.DrawMirrored(back, frame, 795, 2, nullptr);
            sprite.DrawMirrored(back, frame, 20, 590, &clip);
            sprite.DrawRotated(back, frame, 50, 50, 1.0f, 1.5f, 0.5f);
            sprite.DrawRotated(back, frame, 799, 0, -2.5f, 0.25f, 3.0f);
            sprite.DrawStretched(back, frame, RECT{100, 100, 140, 120}, nullptr, true);
            sprite.DrawStretched(back, frame, RECT{700, 500, 900, 700}, &clip, false);
            sprite.DrawAlongLine(frame, 10, 10, 80, 40, frame & 3);
            TBitmap bitmap(30, 20, pf16bit);
            sprite.DrawToBitmap(bitmap, frame, -2, 5, nullptr);
            TBitmap wide(17, 9, pf32bit);
            sprite.DrawToBitmap(wide, frame, 3, -1, nullptr);
        }
        fw.Device()->EndScene();
        if (pass == 0) {
            try {
                sprite.MakeResident(dropFrames);
            } catch (const Exception&) {
                return;
            }
        }
    }
    sprite.ReleaseResident();
}

}  // namespace fuzz
