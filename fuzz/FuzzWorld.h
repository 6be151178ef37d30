// The small world the world-record programs read their records into, shared
// with the seed writer so that seeds name what it holds: game-wide data with
// a unit sprite list, unit, spell and skill prototypes and the game-rule
// constants units read, and an 8 x 8 square scenario with a doodle sprite
// list and doodle prototypes of every animation and stamp mode, and units 101
// to 104 in its pool (101 a hero, 104 dead, 102 and 103 wounded) for groups,
// and script areas 3000 and 3001 that players keep visible.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/Data/Archive.h"
#include "engine/Data/DataPath.h"
#include "engine/Data2/Data2.h"
#include "fuzz/FuzzSupport.h"
#include "tools/kit/BackgroundWriter.h"
#include "tools/kit/PrototypeWriter.h"
#include "platform/Streams.h"
#include "tools/kit/GfxWriter.h"
#include "world/DoodlePrototype.h"
#include "world/Scenario.h"
#include "world/Unit.h"

namespace fuzz {

inline constexpr int32_t kWorldTree = 10;   // doodle sprites
inline constexpr int32_t kWorldFire = 11;   // four frames
inline constexpr int32_t kWorldGlow = 12;   // alpha, three frames, the last a background
inline constexpr int32_t kWorldBody = 20;   // unit sprite, four frames
inline constexpr uint32_t kWorldUnits[] = {101, 102, 103, 104};

// Record selectors of fuzz_world_records beside the map-object kinds.
inline constexpr uint8_t kUnitSelector = 100;
inline constexpr uint8_t kAreaSelector = 101;
inline constexpr uint8_t kTransferSelector = 102;
inline constexpr uint8_t kMerchantSelector = 110;  // + the merchant kind
inline constexpr uint8_t kPlayerSelector = 120;
inline constexpr uint32_t kWorldAreas[] = {3000, 3001};

inline std::vector<uint8_t> WorldSprite(uint32_t id, int width, int height, int frames, uint8_t alpha,
                                        int animation = 0) {
    kit::TArgbImage picture(width * frames, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * frames; ++x)
            picture.At(x, y) = ((x + y) % 3 ? 0xFF000000u : 0x40000000u) | uint32_t(x * 2654435761u) >> 8;
    kit::TGfxOptions o;
    o.Id = id;
    o.Frames = frames;
    o.HotX = width / 2;
    o.HotY = height - 2;
    o.AlphaMode = alpha;
    o.UseKey = alpha == 0;
    o.Animation = animation;
    return kit::EncodeGfx(picture, o);
}

// The doodle sprite list: a tree, a fire of four frames and an alpha glow.
inline std::vector<uint8_t> WorldDoodleSprites() {
    return kit::EncodeGfxList(2, {WorldSprite(kWorldTree, 30, 40, 1, 0), WorldSprite(kWorldFire, 20, 20, 4, 0),
                                  WorldSprite(kWorldGlow, 24, 24, 3, 0xFF, 2)});
}

inline std::vector<GameData::TDoodlePrototype> WorldPrototypes() {
    auto make = [](int32_t id, int32_t sprite, int16_t mode, int16_t period, int16_t chance, int16_t stamp,
                   int16_t height, int16_t cost, int32_t sound) {
        GameData::TDoodlePrototype p{};
        p.ID = id;
        p.SpriteID = sprite;
        p.AnimationMode = mode;
        p.Period = period;
        p.Chance = chance;
        p.StampMode = stamp;
        p.HeightChange = height;
        p.MoveCostChange = cost;
        p.Layer = 10;
        p.SoundID = sound;
        p.SoundVolume = 100;
        p.Name[0] = 'd';
        p.Loaded = 1;
        return p;
    };
    return {make(1, kWorldTree, 0, 0, 0, 1, 30000, 250, 0), make(2, kWorldFire, 1, 2, 0, 2, -30000, -100, 5),
            make(3, kWorldGlow, 2, 1, 3, 2, 7, 9, 0), make(4, kWorldFire, 2, 3, 0, 0, 0, 0, 0),
            make(5, 0, 1, 1, 0, 1, 1, 1, 0)};
}

// Unit prototypes 1 (a human hero who may learn spells 1 and 30) and 2 (an
// undead), every sprite the unit body.
inline std::vector<GameData::TUnitPrototype> WorldUnitPrototypes() {
    std::vector<GameData::TUnitPrototype> units(2);
    std::memset(static_cast<void*>(units.data()), 0, units.size() * sizeof(units[0]));
    for (size_t i = 0; i < units.size(); ++i) {
        GameData::TUnitPrototype& u = units[i];
        u.ID = int32_t(i + 1);
        u.Kind = i == 0 ? 1 : 4;
        u.Hero = i == 0;
        std::snprintf(u.Name, sizeof u.Name, "unit %zu", i + 1);
        GameData::TUnitStats& s = u.Stats;
        s.LEVEL = 1;
        for (int a = 0; a < GameData::TUnitStats::kAttributeCount; ++a) {
            const int k = GameData::TUnitStats::AttributeIndex(a);
            s.Value(k) = s.Value(k + 1) = int16_t(10 + a);
            s.Value(k + 2) = int16_t(a % 3);
            s.Value(k + 3) = int16_t(a % 2 + 1);
        }
        s.EXPERIENCEBASE = 100;
        s.EXPERIENCEDELTA = 50;
        GameData::MaskSet(s.SpellsAllowed, 1);
        GameData::MaskSet(s.SpellsAllowed, 30);
        u.PortraitSpriteID = u.PictureSpriteID = kWorldBody;
        for (auto& set : u.SpriteSets)
            for (int32_t& id : set) id = kWorldBody;
    }
    return units;
}

// Spells 1 (map, level 1), 30 (map, level 3) and 66 (fight, attack); skill 5
// with a timed part and skill 45 (spells up to level 2 miss).
inline std::vector<GameData::TSpellPrototype> WorldSpellPrototypes() {
    std::vector<GameData::TSpellPrototype> spells(3);
    std::memset(static_cast<void*>(spells.data()), 0, spells.size() * sizeof(spells[0]));
    const int16_t ids[] = {1, 30, 66}, levels[] = {1, 3, 2};
    for (size_t i = 0; i < spells.size(); ++i) {
        spells[i].ID = ids[i];
        spells[i].Usage = ids[i] <= 64 ? 1 : 2;
        spells[i].RequiredLevel = levels[i];
        spells[i].FightKind = ids[i] == 66 ? 2 : 0;
        spells[i].ManaCost = 3;
        spells[i].ActionPointCost = 2;
    }
    return spells;
}

inline std::vector<GameData::TSkillPrototype> WorldSkillPrototypes() {
    std::vector<GameData::TSkillPrototype> skills(2);
    std::memset(static_cast<void*>(skills.data()), 0, skills.size() * sizeof(skills[0]));
    skills[0].ID = 5;
    skills[0].Learned.SIGHT = 1;
    skills[0].Duration = 2;
    skills[0].Timed.ATTACK = 3;
    skills[1].ID = 45;
    GameData::MaskSet(skills[1].Learned.SkillsKnown, 45);
    return skills;
}

struct TWorld {
    TWorld() {
        Data2::GlobalData = global.get();
        for (const auto& u : WorldUnitPrototypes()) global->UnitPrototypes.Add(u);
        for (const auto& s : WorldSpellPrototypes()) global->SpellPrototypes.Add(s);
        for (const auto& s : WorldSkillPrototypes()) global->SkillPrototypes.Add(s);
        global->GameRules[Data2::NormalMorale] = 50;
        global->GameRules[Data2::MoraleLossFactor] = 100;
        global->GameRules[Data2::KillMoraleBase] = 5;
        global->GameRules[Data2::KillMoraleFactor] = 2;
        global->GameRules[Data2::AttackActionPoints] = 4;
        global->GameRules[Data2::ExperiencePerDamageDealt] = 2;
        global->GameRules[Data2::ExperiencePerDamageTaken] = 1;
        global->GameRules[Data2::ExperiencePerKill] = 20;
        const std::vector<uint8_t> units = kit::EncodeGfxList(1, {WorldSprite(kWorldBody, 16, 12, 4, 0)});
        global->SpriteListC.OpenStream(new TMemoryStream(units.data(), units.size()));
        const std::vector<uint8_t> doodles = WorldDoodleSprites();
        scenario.DoodleSprites.OpenStream(new TMemoryStream(doodles.data(), doodles.size()));
        const std::vector<GameData::TDoodlePrototype> prototypes = WorldPrototypes();
        scenario.DoodlePrototypes.SetCount(int32_t(prototypes.size()));
        for (size_t i = 0; i < prototypes.size(); ++i) scenario.DoodlePrototypes[int32_t(i)] = prototypes[i];
        scenario.SetMapSize(8, 8);
        RestoreUnits();
        for (uint32_t id : kWorldAreas) {
            auto* area = new GameData::TArea;
            area->ID = id;
            area->InsertField({GameData::TField{int16_t(id % 8), 2}});
            scenario.Areas.Add(area);
        }
    }
    ~TWorld() { Data2::GlobalData = nullptr; }
    // The pool units, made again where a use deleted one (a group that died).
    void RestoreUnits() {
        for (uint32_t id : kWorldUnits) {
            if (scenario.FindUnitById(id)) continue;
            auto* unit = new GameData::TUnit;
            unit->ID = id;
            unit->Hero = id == 101;
            unit->Effective.HITPOINTS = id == 104 ? 0 : int16_t(10 * id);
            unit->Effective.ACTIONPOINTS = int16_t(id % 7);
            if (id == 102 || id == 103) unit->Wounds = {{5, 20}, {int32_t(id), 3}};
            scenario.AddUnit(unit, false);
        }
    }
    TWorld(const TWorld&) = delete;
    TWorld& operator=(const TWorld&) = delete;

    std::unique_ptr<Data2::TGlobalData> global = std::make_unique<Data2::TGlobalData>(Data2::TGlobalData::TEmpty{});
    GameData::TScenario scenario;
};

// The one world of a fuzz program, made on first use.
inline TWorld& SharedWorld() {
    static TWorld world;
    return world;
}

// The "scenario" archive of the scenario programs: the doodle prototypes and
// sprites of the shared world, a picture list with one portrait and a
// background, as a folder of enciphered files in the scratch folder.
inline constexpr const char* kScenarioPrototypes = "doodles.txt";
inline constexpr const char* kScenarioDoodles = "doodles.gfl";
inline constexpr const char* kScenarioPictures = "pictures.gfl";
inline constexpr const char* kScenarioBackground = "field.bckg";
inline constexpr int32_t kScenarioPortrait = 30;

inline void OpenScenarioArchive() {
    const std::filesystem::path folder = std::filesystem::path(ScratchPath("data")) / "scenario";
    std::filesystem::create_directories(folder);
    auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
        WriteGameFile((folder / name).string(), bytes.data(), bytes.size());
    };
    TMemoryStream prototypes;
    kit::WriteDoodlePrototypes(prototypes, WorldPrototypes());
    write(kScenarioPrototypes, prototypes.Bytes());
    write(kScenarioDoodles, WorldDoodleSprites());
    write(kScenarioPictures, kit::EncodeGfxList(3, {WorldSprite(kScenarioPortrait, 16, 16, 1, 0)}));
    write(kScenarioBackground, kit::EncodeBackground(kit::TArgbImage(200, 170, 0xFF306030u), 4));
    Data::DataDirectory = folder.parent_path().string() + "/";
    Data2::ScenarioArchive = new Data::TArchive("scenario", Data::amFolder);
}

}  // namespace fuzz
