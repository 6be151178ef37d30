// The prototypes that units, spells and skills are made from, and the font
// descriptions, read from their token files in the "globals" archive.
//
// Sounds: a prototype keeps each sound's ID and the stream of the effect bank
// for it. The loader resolves IDs through the hook it is given (the effect
// bank's Get, which raises for an unknown ID); ID 0, or no hook, leaves the
// stream null.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/Data/Containers.h"
#include "platform/Streams.h"
#include "world/UnitStats.h"

class TAudioStream;
namespace Gfx {
class TFont;
}

namespace GameData {

struct TUnitPrototype {
    int32_t ID;
    TUnitStats Stats;
    int32_t PortraitSpriteID;
    int32_t PictureSpriteID;
    int32_t PediaPictureID;  // the encyclopaedia page's picture (second game-wide list), 0 none
    int16_t IdleMode;        // 0 none, 1 loop, 2 occasional
    int32_t IdleFrameDelay;  // update frames
    int32_t SpriteSets[10][8];  // ten sets, each in direction order 0..7
    int16_t Kind;            // TUnitKind
    bool Hero;
    char Name[80];
    int32_t AttackSoundID;
    int32_t DeathSound1ID;
    int32_t DeathSound2ID;
    TAudioStream* AttackSound;
    TAudioStream* DeathSound1;
    TAudioStream* DeathSound2;
    int16_t AttackerHitClass;  // 1..4, 0 none
    int16_t TargetHitClass;    // 0..2
    char Description[2048];
};

struct TSpellPrototype {
    int16_t ID;     // 1..61 map spells, 65..125 fight spells
    int16_t Usage;  // 1 map spell, 2 fight spell
    char Name[256];
    char Description[2048];
    int32_t TargetFlags;
    int16_t RequiredLevel;
    int16_t ManaCost;
    int16_t ActionPointCost;
    int16_t CastingExperience;
    int16_t FightKind;
    int32_t IconSpriteID;
    int32_t CastSpriteID;
    int32_t CastSoundID;
    TAudioStream* CastSound;
    int32_t CastFrameDelay;
    int32_t TravelSpriteID;
    int32_t TravelSoundID;
    TAudioStream* TravelSound;
    int32_t TravelFrameDelay;
    int32_t TravelSpeed;
    int32_t ImpactSpriteID;
    int32_t ImpactSoundID;
    TAudioStream* ImpactSound;
    int32_t ImpactFrameDelay;
    int16_t E1, E2, E3, E4, E5, E6, E7, E8, E9, E10;  // effect values

    // E1..E10 by number (1..10; another number gives E1).
    int16_t& EffectValue(int n);
    int16_t EffectValue(int n) const { return const_cast<TSpellPrototype*>(this)->EffectValue(n); }
};

struct TSkillPrototype {
    int16_t ID;  // 1..64
    char Name[256];
    char Description[2048];
    int16_t RequiredLevel;
    int16_t ActionPointCost;
    int32_t Unused;
    TUnitStats Learned;  // added to the unit when learned
    int32_t Duration;    // turns of the timed part, 0 none
    TUnitStats Timed;    // the after-effect of the timed part
};

struct TPrototypeHooks {
    // The stream of the effect bank for a sound ID other than 0.
    std::function<TAudioStream*(int32_t soundId)> ResolveSound;
    // Called with every spell's icon sprite ID right after it is read.
    std::function<void(int32_t iconSpriteId)> PreloadSpellIcon;
};

// Each reads one ignored token, the count, then the records. A negative count
// or one that the rest of the stream cannot hold raises "Invalid data.", as do
// a boolean other than 0 or 1 and a text too long for its field; a bad number
// raises EConvertError, a stream that ends early EReadError. The array is
// only changed when the whole file has been read.
void LoadUnitPrototypes(TStream& stream, Data::TDynamicArray<TUnitPrototype>& prototypes,
                        const TPrototypeHooks& hooks = {});
void LoadSpellPrototypes(TStream& stream, Data::TDynamicArray<TSpellPrototype>& prototypes,
                         const TPrototypeHooks& hooks = {});
void LoadSkillPrototypes(TStream& stream, Data::TDynamicArray<TSkillPrototype>& prototypes);

// The first record with the ID, or -1.
int32_t IndexOfUnitPrototype(const Data::TDynamicArray<TUnitPrototype>& prototypes, int32_t id);
int32_t IndexOfSpellPrototype(const Data::TDynamicArray<TSpellPrototype>& prototypes, int32_t id);
int32_t IndexOfSkillPrototype(const Data::TDynamicArray<TSkillPrototype>& prototypes, int32_t id);
// The required level of a spell by ID, for TUnitStats::LearnSpellsForLevel.
TUnitStats::TSpellLevelLookup SpellLevelLookup(const Data::TDynamicArray<TSpellPrototype>& prototypes);

// Tokens per record in the files.
inline constexpr int32_t kUnitPrototypeTokens = 147;
inline constexpr int32_t kSpellPrototypeTokens = 31;
inline constexpr int32_t kSkillPrototypeTokens = 111;

}  // namespace GameData

namespace Data2 {

struct TFontDescription {
    char FileName[128];  // a "FONT" entry of the "graphics" archive
    int32_t ID;
    int32_t ReferenceCount;
    Gfx::TFont* Font;  // null while the count is 0
};

// The count, then pairs of ID and file name; the same checks as the
// prototype files. Counts start at 0 and fonts at null.
void LoadFontDescriptions(TStream& stream, Data::TDynamicArray<TFontDescription>& descriptions);

inline constexpr int32_t kFontDescriptionTokens = 2;

}  // namespace Data2
