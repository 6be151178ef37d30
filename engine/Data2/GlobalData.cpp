// The game-wide data: sprite list A and its 1142 slots, the numeric tables,
// the game-rule constants and missions, the prototypes, sprite lists B to D,
// the fonts, the three sound banks and the preloaded sounds.
#include <memory>

#include "engine/Data/Tokenizer.h"
#include "engine/Data2/Data2.h"
#include "engine/Gfx/Residency.h"

namespace Data2 {

using Data::ReadingEntry;

TGlobalData* GlobalData = nullptr;

namespace {

// Takes ownership of the stream at once, so it is freed even when a reader throws halfway through
// the file.
std::unique_ptr<TStream> OpenFile(const Data::TArchive& archive, const AnsiString& name) {
    return std::unique_ptr<TStream>(archive.Open(name));
}

// Slots of the held fonts: fonts 1 to 8, then font 27.
constexpr int32_t kHeldFontIds[kHeldFontCount] = {1, 2, 3, 4, 5, 6, 7, 8, kHeldNameFont};

}  // namespace

TGlobalData::TGlobalData()
    : SpriteListA(Gfx::kSpriteOnDemand | Gfx::kSpriteConvert),
      SpriteListB(Gfx::kSpriteOnDemand | Gfx::kSpriteConvert),
      SpriteListC(Gfx::kSpriteOnDemand | Gfx::kSpriteConvert),
      SpriteListD(Gfx::kSpriteOnDemand | Gfx::kSpriteConvert) {
    try {
        Load();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws. The fonts are held
        // by raw pointers and would leak without this call. It works at any stage of the load:
        // with no descriptions read yet it finds nothing to delete.
        ReleaseFonts();
        throw;
    }
}

// The sprite lists' default form is the game's: on demand, converted.
TGlobalData::TGlobalData(TEmpty) {}

// Borrowed pointers go before their owners: PreloadedSounds before EffectBank, and Sprites before
// list A. The fonts are released first because ReleaseFonts finds them through FontDescriptions,
// which is cleared further down.
TGlobalData::~TGlobalData() {
    ReleaseFonts();
    NarrationBank.Clear();
    MusicBank.Clear();
    for (TAudioStream*& sound : PreloadedSounds) sound = nullptr;
    EffectBank.Clear();
    FontDescriptions.Clear();
    {
        TCriticalSectionLock hold(Gfx::ResidencyLock());
        for (Gfx::TSprite*& sprite : Sprites) sprite = nullptr;
        SpriteListD.Clear();
        SpriteListC.Clear();
        SpriteListB.Clear();
        SpriteListA.Clear();
    }
    SkillPrototypes.Clear();
    SpellPrototypes.Clear();
    UnitPrototypes.Clear();
}

// The steps follow what depends on what, not the order of the names in default.txt. List A must be
// open before the sprite slots are resolved, EffectBank before the preloaded sounds and the
// prototypes, and FontDescriptions before AcquireFont is called. An exception in any step leaves
// through the constructor, which releases the fonts.
void TGlobalData::Load() {
    Data::TArchive& globals = OpenedArchive(GlobalsArchive);
    Data::TArchive& graphics = OpenedArchive(GraphicsArchive);
    Data::TArchive& sounds = OpenedArchive(SoundsArchive);
    // Each error names the file it was met in.
    TDefaultFiles files = ReadDefaultFiles(globals);

    // 2. The sprite lists: A whole, B to D on demand.
    {
        TCriticalSectionLock hold(Gfx::ResidencyLock());
        ReadingEntry(graphics, files.Token(8), [&] {
            SpriteListA.OpenArchiveEntry(graphics, files.Token(8));
            // List A carries the on-demand flag like the others, so loading it whole takes this
            // separate step.
            SpriteListA.PreloadAll();
        });
        ReadingEntry(graphics, files.Token(9), [&] { SpriteListB.OpenArchiveEntry(graphics, files.Token(9)); });
        ReadingEntry(graphics, files.Token(10), [&] { SpriteListC.OpenArchiveEntry(graphics, files.Token(10)); });
        ReadingEntry(graphics, files.Token(15), [&] { SpriteListD.OpenArchiveEntry(graphics, files.Token(15)); });
    }

    // 3. Sound banks and sound settings.
    {
        // Opened before the banks but read after them, because its sound IDs can be looked up only
        // once EffectBank is open.
        std::unique_ptr<TStream> settings =
            ReadingEntry(globals, files.Token(14), [&] { return OpenFile(globals, files.Token(14)); });
        ReadingEntry(sounds, files.Token(11), [&] { EffectBank.OpenArchiveEntry(sounds, files.Token(11), true); });
        ReadingEntry(sounds, files.Token(12), [&] { MusicBank.OpenArchiveEntry(sounds, files.Token(12), false); });
        ReadingEntry(sounds, files.Token(13), [&] { NarrationBank.OpenArchiveEntry(sounds, files.Token(13), false); });
        ReadingEntry(globals, files.Token(14), [&] {
            for (TAudioStream*& sound : PreloadedSounds) {
                int32_t id = Data::ReadTokenInt(*settings);
                // The inner ReadingEntry ties a failed lookup to the sound bank, whereas a bad
                // number belongs to the settings file. ID 0 uses up its slot and leaves it null.
                sound = id == 0 ? nullptr : ReadingEntry(sounds, files.Token(11), [&] { return EffectBank.Get(id); });
            }
            for (TWeatherSound& weather : WeatherSounds) {
                weather.SoundID = Data::ReadTokenInt(*settings);
                weather.Volume = Data::ReadTokenInt(*settings);
            }
            for (int32_t& id : MusicIds) id = Data::ReadTokenInt(*settings);
        });
    }

    // 4. Font descriptions (counts 0, fonts null).
    ReadingEntry(globals, files.Token(18), [&] {
        std::unique_ptr<TStream> stream = OpenFile(globals, files.Token(18));
        LoadFontDescriptions(*stream, FontDescriptions);
    });

    // 5. The 1142 sprite slots and the digit cell.
    ReadingEntry(globals, files.Token(4), [&] {
        std::unique_ptr<TStream> stream = OpenFile(globals, files.Token(4));
        // The position in the file decides the slot: the first number fills Sprites[0] and the
        // last one Sprites[1141]. An unused slot therefore still needs its 0, or all later sprites
        // and the digit size would shift.
        for (Gfx::TSprite*& sprite : Sprites) sprite = ResolveSprite(Data::ReadTokenInt(*stream), SpriteListA);
        DigitWidth = Data::ReadTokenInt(*stream);
        DigitHeight = Data::ReadTokenInt(*stream);
    });

    // 6. Interface numbers.
    ReadingEntry(globals, files.Token(5), [&] {
        std::unique_ptr<TStream> stream = OpenFile(globals, files.Token(5));
        for (int32_t& number : InterfaceNumbers) number = Data::ReadTokenInt(*stream);
    });

    // 7. The held fonts (each font file names its errors).
    for (int32_t slot = 0; slot < kHeldFontCount; ++slot) HeldFonts[slot] = AcquireFont(kHeldFontIds[slot]);

    // 8. Game rules and the campaign's missions; the table has 30 slots.
    ReadingEntry(globals, files.Token(6), [&] {
        std::unique_ptr<TStream> stream = OpenFile(globals, files.Token(6));
        for (int32_t& rule : GameRules) rule = Data::ReadTokenInt(*stream);
        int32_t count = Data::ReadTokenInt(*stream);
        // The count must be checked before the loop, which uses it to index MissionFiles: 30 fills
        // the table and 31 raises.
        Data::CheckData(count >= 0 && count <= kMissionSlots);
        // Makes each slot an empty string, including those past the count.
        for (auto& file : MissionFiles) file[0] = 0;
        for (int32_t i = 0; i < count; ++i) Data::ReadTokenBuffer(*stream, MissionFiles[i], kTextFieldSize);
        // Set only after all names are read, so a failure among them leaves the count at 0.
        MissionCount = count;
    });

    // 9. Prototypes; their sounds are streams of the effect bank, and every
    // spell's icon is loaded from list D once and made resident, so that spell
    // icons are always at hand (an unknown icon ID is ignored).
    {
        GameData::TPrototypeHooks hooks;
        // The hooks capture locals of Load by reference, so they must not be kept beyond this
        // block.
        hooks.ResolveSound = [&](int32_t id) {
            return ReadingEntry(sounds, files.Token(11), [&] { return EffectBank.Get(id); });
        };
        hooks.PreloadSpellIcon = [&](int32_t id) {
            ReadingEntry(graphics, files.Token(15), [&] {
                // Taken for one icon at a time, so the main thread can get the lock between two
                // icons while the prototypes load.
                TCriticalSectionLock hold(Gfx::ResidencyLock());
                SpriteListD.TryPreload(id);
                if (Gfx::TSprite* icon = SpriteListD.FindLoaded(id)) icon->MakeResident(false);
            });
        };
        ReadingEntry(globals, files.Token(7), [&] {
            std::unique_ptr<TStream> units = OpenFile(globals, files.Token(7));
            GameData::LoadUnitPrototypes(*units, UnitPrototypes, hooks);
        });
        ReadingEntry(globals, files.Token(16), [&] {
            std::unique_ptr<TStream> spells = OpenFile(globals, files.Token(16));
            GameData::LoadSpellPrototypes(*spells, SpellPrototypes, hooks);
        });
        ReadingEntry(globals, files.Token(17), [&] {
            std::unique_ptr<TStream> skills = OpenFile(globals, files.Token(17));
            GameData::LoadSkillPrototypes(*skills, SkillPrototypes);
        });
    }

    // 10, 11. Residency: every sprite of list A that can be, and fonts 3 and 4.
    {
        TCriticalSectionLock hold(Gfx::ResidencyLock());
        for (int32_t i = 0; i < SpriteListA.EntryCount(); ++i) {
            Gfx::TSprite* sprite = SpriteListA.Entry(i).Sprite;
            if (sprite) sprite->MakeResident(false);
        }
        // A slot is one below its font ID for fonts 1 to 8, so slots 2 and 3 hold fonts 3 and 4.
        if (HeldFonts[2]) HeldFonts[2]->MakeResident(0, 0);
        if (HeldFonts[3]) HeldFonts[3]->MakeResident(0, 0xFFFFFF);
    }
}

int32_t TGlobalData::IndexOfUnitPrototype(int32_t id) const { return GameData::IndexOfUnitPrototype(UnitPrototypes, id); }
int32_t TGlobalData::IndexOfSpellPrototype(int32_t id) const {
    return GameData::IndexOfSpellPrototype(SpellPrototypes, id);
}
int32_t TGlobalData::IndexOfSkillPrototype(int32_t id) const {
    return GameData::IndexOfSkillPrototype(SkillPrototypes, id);
}

int32_t TGlobalData::IndexOfFontDescription(int32_t id) const {
    for (int32_t i = 0; i < FontDescriptions.Count(); ++i)
        if (FontDescriptions[i].ID == id) return i;
    return -1;
}

int32_t TGlobalData::IndexOfFont(const Gfx::TFont* font) const {
    // Needed because a description whose font is not loaded holds null, and a search for null
    // would match it.
    if (!font) return -1;
    for (int32_t i = 0; i < FontDescriptions.Count(); ++i)
        if (FontDescriptions[i].Font == font) return i;
    return -1;
}

// The first call for an ID loads the font; later ones return the same pointer and only raise the
// count. After two calls the count is 2, and the font is deleted at the second ReleaseFont.
Gfx::TFont* TGlobalData::AcquireFont(int32_t id) {
    int32_t index = IndexOfFontDescription(id);
    if (index < 0) throw Exception(Format("Font description with ID = %d not found!", id));
    TFontDescription& description = FontDescriptions[index];
    if (description.ReferenceCount <= 0 || !description.Font) {
        // Held by the smart pointer until loading has succeeded. If LoadFromArchive throws, the
        // font is freed and the description stays as it was, so a later call can try again.
        auto font = std::make_unique<Gfx::TFont>();
        const Data::TArchive& graphics = OpenedArchive(GraphicsArchive);
        Data::ReadingEntry(graphics, description.FileName,
                           [&] { font->LoadFromArchive(graphics, description.FileName); });
        description.Font = font.release();
        description.ReferenceCount = 0;
    }
    ++description.ReferenceCount;
    return description.Font;
}

int32_t TGlobalData::ReleaseFont(Gfx::TFont*& font) {
    if (!font) return 0;
    int32_t index = IndexOfFont(font);
    if (index < 0) throw Exception("Font description with given pointer not found!");
    TFontDescription& description = FontDescriptions[index];
    // This clears the caller's own variable, even when other holders keep the font alive.
    font = nullptr;
    if (description.ReferenceCount > 0) --description.ReferenceCount;
    if (description.ReferenceCount == 0) {
        // Deleting a font can change the resident registries, which the main thread's device
        // events walk.
        TCriticalSectionLock hold(Gfx::ResidencyLock());
        delete description.Font;
        description.Font = nullptr;
    }
    return description.ReferenceCount;
}

// Works in two passes: the held fonts give back their one reference each, then whatever is still
// loaded is deleted regardless of its count. Pointers from AcquireFont that are still kept
// elsewhere are invalid afterwards. A second call finds only nulls and does nothing.
void TGlobalData::ReleaseFonts() {
    // The IndexOfFont test keeps ReleaseFont from raising for an unknown pointer. This also runs
    // in the destructor, where an escaping exception would end the program.
    for (Gfx::TFont*& font : HeldFonts)
        if (font && IndexOfFont(font) >= 0) ReleaseFont(font);
        else font = nullptr;
    TCriticalSectionLock hold(Gfx::ResidencyLock());
    for (TFontDescription& description : FontDescriptions) {
        delete description.Font;
        description.Font = nullptr;
        description.ReferenceCount = 0;
    }
}

// Like the two methods after it, this takes no lock itself; the device event that calls it has to
// hold Gfx::ResidencyLock().
void TGlobalData::ReleaseSurfaces() {
    SpriteListA.ReleaseSurfaces();
    SpriteListB.ReleaseSurfaces();
    SpriteListC.ReleaseSurfaces();
    SpriteListD.ReleaseSurfaces();
}

void TGlobalData::RecreateSurfaces() {
    SpriteListA.RecreateSurfaces();
    SpriteListB.RecreateSurfaces();
    SpriteListC.RecreateSurfaces();
    SpriteListD.RecreateSurfaces();
}

void TGlobalData::RestoreSurfaces() {
    SpriteListA.RestoreSurfaces();
    SpriteListB.RestoreSurfaces();
    SpriteListC.RestoreSurfaces();
    SpriteListD.RestoreSurfaces();
}

// The pointer changes under the residency lock: the job sets it on its worker
// thread while the main thread's device events look at it.
void CreateGlobalData() {
    if (GlobalData) return;
    // The load runs before the lock is taken here, and Load holds it only for parts of its work,
    // so the main thread can go on drawing. If the constructor throws, the memory is freed and
    // GlobalData stays null.
    auto* data = new TGlobalData;
    TCriticalSectionLock hold(Gfx::ResidencyLock());
    GlobalData = data;
}

void FreeGlobalData() {
    TGlobalData* data;
    {
        TCriticalSectionLock hold(Gfx::ResidencyLock());
        data = GlobalData;
        GlobalData = nullptr;
    }
    // The pointer is cleared first, so a device event sees null and not an object being taken
    // apart. The deletion runs outside this lock, and the destructor takes it again where it needs
    // it. Without an object this deletes null, which does nothing.
    delete data;
}

}  // namespace Data2
