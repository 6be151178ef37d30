// A spell's animation from bytes (missing bytes are zero): byte 0 picks the
// spell ID (a map spell from it, and a fight spell from it too), bytes 1 to 3
// the cast, travel and impact frame delays (signed), 4-5 the travel speed,
// 6 the revealing radius (modulo 16), 7 to 14 the caster and target points
// (signed 16-bit pixels), 15 the side on turn; then three sprites of 4 bytes
// each (frames 0 to 7, 0 none; animation; width; height and alpha). Each spell is planned,
// stepped to its end (or 20000 steps), its draw items checked against its
// sprites, and drawn on the map for a viewing side who sees every other square
// and in a fight arena.
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/Data2/Prototypes.h"
#include "fuzz/FuzzSpriteDraw.h"
#include "platform/Streams.h"
#include "rules/Spell.h"
#include "tools/kit/GfxWriter.h"
#include "world/Fog.h"
#include "world/Player.h"
#include "world/Scenario.h"

namespace {

constexpr size_t kHeader = 16;
constexpr int32_t kMaxSteps = 20000;

uint8_t At(const uint8_t* data, size_t size, size_t i) { return i < size ? data[i] : 0; }
int16_t Word(const uint8_t* data, size_t size, size_t i) {
    return int16_t(uint16_t(At(data, size, i) | At(data, size, i + 1) << 8));
}

std::unique_ptr<Gfx::TSprite> SpriteFrom(const uint8_t* data, size_t size, size_t i) {
    const int frames = At(data, size, i) % 8;
    if (frames == 0) return nullptr;
    const int width = 1 + At(data, size, i + 2) % 48, height = 1 + (At(data, size, i + 3) & 0x3F);
    const bool alpha = (At(data, size, i + 3) & 0x40) != 0;
    kit::TArgbImage picture(width * frames, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * frames; ++x) picture.At(x, y) = 0x80000000u | uint32_t(x * 2654435761u + y) >> 8;
    kit::TGfxOptions o;
    o.Frames = frames;
    o.Animation = At(data, size, i + 1) % 4;
    o.HotX = width / 2;
    o.HotY = height / 2;
    o.AlphaMode = alpha ? 0x80 : 0;
    if (alpha) o.BitDepth = 32;
    const std::vector<uint8_t> record = kit::EncodeGfx(picture, o);
    auto sprite = std::make_unique<Gfx::TSprite>(Gfx::kSpriteConvert);
    TMemoryStream stream(record.data(), record.size());
    sprite->LoadFromStream(stream);
    return sprite;
}

bool Sound(const std::vector<GameData::TSpellDrawInfo>& items) {
    for (const GameData::TSpellDrawInfo& item : items) {
        if (!item.Sprite || item.Frame < 0 || item.Frame >= item.Sprite->GetAnimationLength()) return false;
        if (item.Kind < GameData::sdkPlain || item.Kind > GameData::sdkLine) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SpriteScreen();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace GameData;
    static std::unique_ptr<TScenario> scenario = [] {
        auto s = std::make_unique<TScenario>();
        s->SetMapSize(8, 8);
        for (int i = 0; i < 3; ++i) {
            auto player = std::make_unique<TPlayer>(s.get());
            player->ID = uint32_t(i + 1);
            s->Players.Add(player.release());
        }
        s->Players[0]->Relations[1] = s->Players[1]->Relations[0] = prAllied;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) s->Players[0]->Fog->SetState(x, y, (x + y) % 2 ? fsVisible : fsSeen);
        s->ViewingPlayer = s->Players[0];
        return s;
    }();
    scenario->PlayerOnTurn = int16_t(At(data, size, 15) % 4) - 1;

    TSpellPrototype record;
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.CastFrameDelay = int8_t(At(data, size, 1));
    record.TravelFrameDelay = int8_t(At(data, size, 2));
    record.ImpactFrameDelay = int8_t(At(data, size, 3));
    record.TravelSpeed = Word(data, size, 4);
    // Radii up to 15 (either sign): a wide revealing spell walks (2r + 1)^2
    // squares a step, and a hundred steps of r = 127 outlast the input's time.
    record.E10 = int8_t(int8_t(At(data, size, 6)) % 16);
    std::unique_ptr<Gfx::TSprite> sprites[3];
    try {
        for (int i = 0; i < 3; ++i) sprites[i] = SpriteFrom(data, size, kHeader + 4 * size_t(i));
    } catch (const Exception&) {
        return 0;
    }
    IDirectDrawSurface7* back = fuzz::SpriteScreen().BackBuffer().get();
    const int16_t ids[] = {int16_t(At(data, size, 0) % 65), int16_t(65 + At(data, size, 0) % 61)};
    for (int16_t id : ids) {
        record.ID = id;
        record.Usage = id >= kFirstFightSpellId ? 2 : 1;
        TSpell spell;
        spell.Scenario = scenario.get();
        spell.SetSpell(&record, 0);  // no game-wide data: the sprites come next
        spell.CastSprite = sprites[0].get();
        spell.TravelSprite = sprites[1].get();
        spell.ImpactSprite = sprites[2].get();
        spell.Start(Word(data, size, 7), Word(data, size, 9), Word(data, size, 11), Word(data, size, 13));
        int impacts = 0;
        for (int32_t n = 0; n < kMaxSteps && !spell.IsFinished(); ++n) {
            if (spell.Step()) ++impacts;
            if (!Sound(spell.DrawList()) || !Sound(spell.FightDrawItems(5, 7))) __builtin_trap();
            if (n % 97 == 0) {
                fuzz::SpriteScreen().Device()->BeginScene();
                spell.Draw(back, -13, -11);
                fuzz::SpriteScreen().Device()->EndScene();
            }
        }
        if (impacts > 1) __builtin_trap();
        if (spell.IsFinished() && spell.Step()) __builtin_trap();
        // The sprites are the input's, not the spell list's.
        spell.CastSprite = spell.TravelSprite = spell.ImpactSprite = nullptr;
    }
    return 0;
}
