// Module Data2: the four data archives, the start-up data (cursors, a few
// pictures and the names of the intro videos, loaded before the main menu) and
// the game-wide data (sprites, numeric tables, game-rule constants, the
// campaign's missions, the prototypes, four sprite lists, fonts, three sound
// banks and the preloaded sounds). Both are loaded from the text files that
// "default.txt" of the "globals" archive names, in this order of tokens:
//
//    1 globals   27 sprite IDs of the start-up sprite list
//    2 graphics  the start-up sprite list
//    3 globals   nine start-up strings
//    4 globals   1142 sprite IDs of sprite list A, then the digit width and height
//    5 globals   57 interface numbers
//    6 globals   42 game-rule constants, the mission count (0..30), the mission files
//    7 globals   unit prototypes
//    8 graphics  sprite list A (all preloaded)
//    9 graphics  sprite list B (on demand)
//   10 graphics  sprite list C (on demand)
//   11 sounds    sound bank of effects (keeps its streams)
//   12 sounds    sound bank of music
//   13 sounds    sound bank of narration
//   14 globals   19 preloaded sound IDs, 4 weather pairs (ID, volume), 3 music IDs
//   15 graphics  sprite list D (on demand)
//   16 globals   spell prototypes
//   17 globals   skill prototypes
//   18 globals   font descriptions
//
// The start-up data loads on the main thread. The game-wide data is built by
// the loading screen's job on a worker thread while the main thread draws;
// sprites and fonts it makes resident change the resident registries, so the
// residency steps hold Gfx::ResidencyLock(), as do the device events that
// walk the same registries and lists. Each global pointer is set only after a
// complete load, so a failed load leaves nothing half-built behind.
#pragma once

#include <cstdint>

#include "engine/AStreams/AudioList.h"
#include "engine/Data/Archive.h"
#include "engine/Data/Containers.h"
#include "engine/Data2/Prototypes.h"
#include "engine/Gfx/Font.h"
#include "engine/Gfx/SpriteList.h"
#include "platform/Strings.h"

namespace Data2 {

// The archives (null while closed).
extern Data::TArchive* GlobalsArchive;
extern Data::TArchive* GraphicsArchive;
extern Data::TArchive* ScenarioArchive;
extern Data::TArchive* SoundsArchive;

// The save directory: the data directory + "Save" + separator; empty until
// OpenArchives.
extern AnsiString SaveDirectory;

// Sets the save directory and opens "globals", "graphics", "scenario" and
// "sounds" in that order from Data::DataDirectory. A failure leaves the ones
// already open in place (CloseArchives frees them).
void OpenArchives();
// Deletes the open archives in the same order; nothing for closed ones.
void CloseArchives();
// The archive (one of the four above) for reading; Exception "Data archives
// are not open." while it is closed.
Data::TArchive& OpenedArchive(Data::TArchive* archive);

// Null for ID 0. From a list that loads on demand, its loaded sprite (no
// reference taken; "Sprite with given ID not found (%d)." for an ID the list
// lacks); from a list loaded whole the sprite with that ID ("Object with given
// ID not found (%u)." when it lacks it).
Gfx::TSprite* ResolveSprite(int32_t id, Gfx::TSpriteList& list);

inline constexpr int32_t kTextFieldSize = 128;  // names and strings: 127 characters and the NUL
inline constexpr int32_t kDefaultTokens = 18;

// The 18 file names of "default.txt", token 1 at index 0.
struct TDefaultFiles {
    AnsiString Names[kDefaultTokens];
    const AnsiString& Token(int n) const { return Names[n - 1]; }
};
// Reads "default.txt" of the globals archive.
TDefaultFiles ReadDefaultFiles(const Data::TArchive& globals);

// Start-up sprite slots.
inline constexpr int32_t kMainSpriteCount = 27;
inline constexpr int32_t kMainStringCount = 9;
inline constexpr int kDefaultCursorSlot = 1;
inline constexpr int kLoadingPictureSlot = 24;
inline constexpr int kMessageBackgroundSlot = 25;

class TMainData {
public:
    // Loads from the open archives; a failure passes on and leaves nothing.
    TMainData();
    ~TMainData();
    TMainData(const TMainData&) = delete;
    TMainData& operator=(const TMainData&) = delete;

    // The sprites by slot (null for ID 0); the list owns them.
    Gfx::TSprite* Sprites[kMainSpriteCount] = {};
    Gfx::TSpriteList SpriteList;
    // 0..2 intro videos, 3 after the first won mission, 4 the final video, 5..8
    // the videos of a lost mission.
    char Strings[kMainStringCount][kTextFieldSize] = {};

    void ReleaseSurfaces();
    void RecreateSurfaces();
    void RestoreSurfaces();

private:
    void Load();
};

// Game-wide sizes.
inline constexpr int32_t kGlobalSpriteCount = 1142;
inline constexpr int32_t kInterfaceNumberCount = 57;
inline constexpr int32_t kGameRuleCount = 42;
inline constexpr int32_t kMissionSlots = 30;
inline constexpr int32_t kHeldFontCount = 9;
// The font held in the last slot, after fonts 1 to 8: the names of the unit
// sheet and the encyclopaedia.
inline constexpr int32_t kHeldNameFont = 27;
inline constexpr int32_t kPreloadedSoundCount = 19;
inline constexpr int32_t kWeatherSoundCount = 4;
inline constexpr int32_t kMusicIdCount = 3;

// Positions of the game-rule constants.
enum TGameRule : int32_t {
    NormalMorale = 0,
    MaxMorale = 1,
    DefenderMinMorale = 2,
    MoraleLossFactor = 4,
    KillMoraleBase = 5,
    KillMoraleFactor = 6,
    SightAngleTolerance = 7,
    SightEyeHeight = 8,
    SightDistanceScale = 9,
    HeightDiffMild = 10,
    HeightDiffSteep = 11,
    HeightDiffBlocked = 12,
    AttackActionPoints = 13,
    CityEntryActionPoints = 15,
    BuildingEntryActionPoints = 16,
    CityDefenceBonus = 17,
    FleeActionPoints = 18,
    ExperiencePerDamageDealt = 27,
    ExperiencePerDamageTaken = 28,
    ExperiencePerKill = 29,
    InnMoraleGain = 30,
    InnDrinkMalus = 31,
    InnDrinkTurns = 32,
    InnMoraleCap = 33,
    CorpseRounds = 34,
    DifficultyPercent = 35,  // 35, 36, 37 for difficulty 0, 1, 2
    InterfaceSoundPercent = 41,
};

struct TWeatherSound {
    int32_t SoundID;
    int32_t Volume;  // percent
};

class TGlobalData {
public:
    // Loads from the open archives; a failure releases the fonts, passes on
    // and leaves nothing.
    TGlobalData();
    // Empty game-wide data that loads nothing: tests and fuzzers fill the
    // parts they need (a sprite list, a sound bank, a constant) themselves.
    struct TEmpty {};
    explicit TGlobalData(TEmpty);
    ~TGlobalData();
    TGlobalData(const TGlobalData&) = delete;
    TGlobalData& operator=(const TGlobalData&) = delete;

    Gfx::TSprite* Sprites[kGlobalSpriteCount] = {};
    int32_t DigitWidth = 0;
    int32_t DigitHeight = 0;
    int32_t InterfaceNumbers[kInterfaceNumberCount] = {};
    int32_t GameRules[kGameRuleCount] = {};
    int32_t MissionCount = 0;
    char MissionFiles[kMissionSlots][kTextFieldSize] = {};
    Data::TDynamicArray<GameData::TUnitPrototype> UnitPrototypes;
    Data::TDynamicArray<GameData::TSpellPrototype> SpellPrototypes;
    Data::TDynamicArray<GameData::TSkillPrototype> SkillPrototypes;
    Gfx::TSpriteList SpriteListA;
    Gfx::TSpriteList SpriteListB;
    Gfx::TSpriteList SpriteListC;
    Gfx::TSpriteList SpriteListD;
    Data::TDynamicArray<TFontDescription> FontDescriptions;
    // Fonts 1 to 8 in slots 0 to 7, font 27 in slot 8.
    Gfx::TFont* HeldFonts[kHeldFontCount] = {};
    // Filled by the city window for other windows; null at load.
    Gfx::TFont* SharedFont = nullptr;
    TAudioList EffectBank;
    TAudioList MusicBank;
    TAudioList NarrationBank;
    // Streams of the effect bank (which owns them); null for ID 0.
    TAudioStream* PreloadedSounds[kPreloadedSoundCount] = {};
    // Rain loop, thunder, snow loop, sand loop.
    TWeatherSound WeatherSounds[kWeatherSoundCount] = {};
    // Menu, scenario book (and unit transfer), credits.
    int32_t MusicIds[kMusicIdCount] = {};

    int32_t GameRule(TGameRule rule) const { return GameRules[rule]; }

    int32_t IndexOfUnitPrototype(int32_t id) const;
    int32_t IndexOfSpellPrototype(int32_t id) const;
    int32_t IndexOfSkillPrototype(int32_t id) const;
    int32_t IndexOfFontDescription(int32_t id) const;
    int32_t IndexOfFont(const Gfx::TFont* font) const;

    // Main thread once loaded. Every acquisition is paired with one release.
    // Unknown ID: Exception "Font description with ID = %d not found!".
    Gfx::TFont* AcquireFont(int32_t id);
    // Nothing for null; the count falls and at 0 the font goes; the pointer
    // becomes null. A font no description holds: Exception "Font description
    // with given pointer not found!". Returns the remaining count.
    int32_t ReleaseFont(Gfx::TFont*& font);
    // Releases the held fonts, then deletes every font still counted.
    void ReleaseFonts();

    // The four sprite lists' device events.
    void ReleaseSurfaces();
    void RecreateSurfaces();
    void RestoreSurfaces();

private:
    void Load();
};

extern TMainData* MainData;
extern TGlobalData* GlobalData;

// Create (and thereby load) or delete; the pointer is set after a complete
// load and cleared after deletion. Free does nothing without an object.
void CreateMainData();
void FreeMainData();
void CreateGlobalData();
void FreeGlobalData();

}  // namespace Data2
