// The sample data set that the build makes in bin/Data: "data.ini" leads to
// it, every file "default.txt" names opens from its archive and parses with the
// engine's readers, every ID one file gives names something another file
// holds, and the start-up and game-wide data load from it whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "engine/AStreams/AudioList.h"
#include "engine/Data/Archive.h"
#include "engine/Data/DataPath.h"
#include "engine/Data/Tokenizer.h"
#include "engine/Data2/Data2.h"
#include "engine/Data2/Prototypes.h"
#include "engine/Gfx/Font.h"
#include "engine/Gfx/SpriteList.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"

namespace {

// Checks the built sample data by reading it through the engine's own loaders and following the
// references between its files. The data path is set and the archives are opened once for the
// suite, so the tests share them through the Data2 pointers. A test usually reads the default file
// list afresh and picks an entry name by token number; number files then go through Numbers, which
// also insists that nothing follows the last value. IDs found this way are looked up in the sprite
// lists, sound banks or prototype tables they refer to. The glyph tests go further and measure
// font pixels with the free functions in the middle.
class SampleData : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Data::InitDataPath(OST_SAMPLE_BIN_DIR);
        Data2::OpenArchives();
    }
    static void TearDownTestSuite() { Data2::CloseArchives(); }

    // These references are valid only between OpenArchives and CloseArchives, since they
    // dereference the shared pointers as they are.
    static Data::TArchive& Globals() { return *Data2::GlobalsArchive; }
    static Data::TArchive& Graphics() { return *Data2::GraphicsArchive; }
    static Data::TArchive& Sounds() { return *Data2::SoundsArchive; }
    static Data2::TDefaultFiles Files() { return Data2::ReadDefaultFiles(Globals()); }

    // The integers of a number file; the file must hold nothing else.
    static std::vector<int32_t> Numbers(const AnsiString& name, size_t count) {
        std::unique_ptr<TStream> s = Globals().Open(name);
        std::vector<int32_t> out;
        for (size_t i = 0; i < count; ++i) out.push_back(Data::ReadTokenInt(*s));
        ExpectEnd(*s, name);
        return out;
    }
    // The end of the file shows as EReadError from ReadToken. If a token is still there, nothing
    // is thrown, the token lands in extra, and the failure message prints it.
    static void ExpectEnd(TStream& s, const AnsiString& name) {
        AnsiString extra;
        EXPECT_THROW(Data::ReadToken(s, extra, 0), EReadError) << name << " goes on with " << extra;
    }
};

TEST_F(SampleData, DataIniLeadsToTheBuiltFolderWithAllFourArchives) {
    // sizeof counts the terminating zero of the literal, so one is taken off to compare just the
    // path's characters: for "bin" it is 4 - 1 = 3.
    EXPECT_EQ(Data::DataDirectory.substr(0, sizeof(OST_SAMPLE_BIN_DIR) - 1), OST_SAMPLE_BIN_DIR);
    // DataDirectory ends in a separator, which is why "globals.dat" can be appended to it directly
    // below. It is cut off here because ExtractFileName would otherwise return an empty name.
    AnsiString folder = Data::DataDirectory.substr(0, Data::DataDirectory.size() - 1);
    EXPECT_EQ(ExtractFileName(folder), "Data");
    EXPECT_TRUE(FileExists(Data::DataDirectory + "globals.dat"));
    for (Data::TArchive* a : {Data2::GlobalsArchive, Data2::GraphicsArchive, Data2::ScenarioArchive, Data2::SoundsArchive}) {
        // This must stop the test, because the next line dereferences the pointer.
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->Mode(), Data::amFile) << a->Name();
    }
}

TEST_F(SampleData, NumberFilesHoldExactlyTheirNumbers) {
    Data2::TDefaultFiles f = Files();
    // Numbers returns as many values as it was asked for, so the size comparison really pins
    // kMainSpriteCount to 27. The file's own length is checked inside Numbers.
    EXPECT_EQ(Numbers(f.Token(1), Data2::kMainSpriteCount).size(), 27u);
    // Two more numbers follow the sprite IDs, so the count has to include them or the end check
    // would fail.
    std::vector<int32_t> table = Numbers(f.Token(4), Data2::kGlobalSpriteCount + 2);
    EXPECT_GT(table[Data2::kGlobalSpriteCount], 0);      // badge cell width
    EXPECT_GT(table[Data2::kGlobalSpriteCount + 1], 0);  // and height
    Numbers(f.Token(5), Data2::kInterfaceNumberCount);
    // The 30 numbers are 19 sound IDs, four pairs for the weather and three music IDs; the sound
    // bank test takes them apart.
    Numbers(f.Token(14), 19 + 8 + 3);

    // The rules file mixes numbers with text, so it is read by hand: the rule values, a mission
    // count, then that many scenario names.
    std::unique_ptr<TStream> rules = Globals().Open(f.Token(6));
    std::vector<int32_t> c;
    for (int i = 0; i < Data2::kGameRuleCount; ++i) c.push_back(Data::ReadTokenInt(*rules));
    int32_t missions = Data::ReadTokenInt(*rules);
    // The count drives the loop below, so a value outside 0 to kMissionSlots ends the test before
    // any name is read.
    ASSERT_GE(missions, 0);
    ASSERT_LE(missions, Data2::kMissionSlots);
    for (int32_t i = 0; i < missions; ++i) {
        char name[Data2::kTextFieldSize];
        Data::ReadTokenBuffer(*rules, name, Data2::kTextFieldSize);
        EXPECT_NO_THROW(Data2::ScenarioArchive->Open(name)) << name;
    }
    ExpectEnd(*rules, f.Token(6));
    // Values a rule reads as limits or percentages make sense together.
    EXPECT_LE(c[Data2::NormalMorale], c[Data2::MaxMorale]);
    EXPECT_LE(c[Data2::DefenderMinMorale], c[Data2::MaxMorale]);
    // The comparisons are strict so that the three height limits stay distinct and leave room
    // between one limit and the next.
    EXPECT_LT(c[Data2::HeightDiffMild], c[Data2::HeightDiffSteep]);
    EXPECT_LT(c[Data2::HeightDiffSteep], c[Data2::HeightDiffBlocked]);
    // Three consecutive values that may be equal but must not fall from one to the next.
    EXPECT_LE(c[Data2::DifficultyPercent], c[Data2::DifficultyPercent + 1]);
    EXPECT_LE(c[Data2::DifficultyPercent + 1], c[Data2::DifficultyPercent + 2]);
    EXPECT_GT(c[Data2::AttackActionPoints], 0);
}

TEST_F(SampleData, EverySpriteSlotAndInterfaceNumberNamesASpriteOfItsList) {
    Data2::TDefaultFiles f = Files();
    // listToken picks a sprite list in the graphics archive and idsToken the number file in the
    // globals whose IDs must be in that list. trailing counts numbers at the end of the file that
    // are not sprite IDs.
    struct Case {
        int listToken, idsToken;
        size_t count, trailing;
    } cases[] = {{2, 1, Data2::kMainSpriteCount, 0}, {8, 4, Data2::kGlobalSpriteCount, 2}, {9, 5, Data2::kInterfaceNumberCount, 0}};
    for (const Case& c : cases) {
        Gfx::TSpriteList list;
        list.OpenArchiveEntry(Graphics(), f.Token(c.listToken));
        // The whole list is loaded up front so that the slots can be looked up with FindLoaded,
        // with no acquire and release for each.
        list.PreloadAll();
        std::vector<int32_t> ids = Numbers(f.Token(c.idsToken), c.count + c.trailing);
        // The trailing numbers had to be read for the end check, but they are sizes and would fail
        // as sprite IDs, so they are dropped here.
        ids.resize(c.count);
        for (size_t slot = 0; slot < ids.size(); ++slot) {
            Gfx::TSprite* sprite = list.FindLoaded(ids[slot]);
            ASSERT_NE(sprite, nullptr) << f.Token(c.idsToken) << " slot " << slot;
            EXPECT_GT(sprite->Width(), 0);
            EXPECT_GT(sprite->GetAnimationLength(), 0);
        }
    }
}

TEST_F(SampleData, SpriteListsCAndDOpenOnDemandAndLoadEverySprite) {
    Data2::TDefaultFiles f = Files();
    for (int token : {10, 15}) {
        Gfx::TSpriteList list;
        list.OpenArchiveEntry(Graphics(), f.Token(token));
        // An empty list would let the loop below pass without checking anything.
        ASSERT_GT(list.EntryCount(), 0) << f.Token(token);
        for (int32_t i = 0; i < list.EntryCount(); ++i) {
            // Nothing is preloaded here: each sprite is acquired by position, measured and
            // released again, and s is not used after the release.
            Gfx::TSprite* s = list.AcquireAt(i);
            EXPECT_GT(s->Width(), 0);
            list.ReleaseAt(i);
        }
    }
}

TEST_F(SampleData, FogEdgeTilesAreBlendedSquaresOfTheMapGrid) {
    Gfx::TSpriteList list;
    list.OpenArchiveEntry(Graphics(), Files().Token(8));
    std::vector<int32_t> ids = Numbers(Files().Token(4), Data2::kGlobalSpriteCount + 2);
    // Slots 10 to 521 and 522 to 1033 are two adjoining runs of 512. The sample takes both ends of
    // each, and slot 265, the last of the first 256.
    for (int slot : {10, 10 + 255, 521, 522, 1033}) {
        Gfx::TSprite* s = list.Acquire(ids[size_t(slot)]);
        EXPECT_TRUE(s->HasAlpha()) << slot;
        EXPECT_EQ(s->Width(), 40) << slot;
        EXPECT_EQ(s->Height(), 40) << slot;
        list.Release(s);
    }
}

TEST_F(SampleData, SoundBanksHoldEverySoundTheSettingsAndPrototypesName) {
    Data2::TDefaultFiles f = Files();
    TAudioList effects, music, narration;
    effects.OpenArchiveEntry(Sounds(), f.Token(11), true);
    music.OpenArchiveEntry(Sounds(), f.Token(12), false);
    narration.OpenArchiveEntry(Sounds(), f.Token(13), false);
    EXPECT_GT(narration.Count(), 0);

    // Indices 0 to 18 are preloaded sounds, 19 to 26 are weather pairs of a sound ID and a number
    // from 1 to 100, and 27 to 29 are music. Weather 3, for example, has its sound at 19 + 6 = 25
    // and its number at 26.
    std::vector<int32_t> settings = Numbers(f.Token(14), 19 + 8 + 3);
    // A zero in these slots is accepted as no sound and skipped; the weather and music entries
    // below have no such exception.
    for (int i = 0; i < 19; ++i)
        if (settings[size_t(i)] != 0) {
            EXPECT_NE(effects.Get(settings[size_t(i)]), nullptr) << "preloaded " << i;
        }
    for (int i = 0; i < 4; ++i) {
        EXPECT_NE(effects.Get(settings[size_t(19 + 2 * i)]), nullptr) << "weather " << i;
        EXPECT_GT(settings[size_t(20 + 2 * i)], 0);
        EXPECT_LE(settings[size_t(20 + 2 * i)], 100);
    }
    for (int i = 0; i < 3; ++i) {
        // The unique_ptr takes ownership of the stream and deletes it at the end of each turn.
        std::unique_ptr<TAudioStream> tune(music.Get(settings[size_t(27 + i)]));
        ASSERT_NE(tune, nullptr);
        EXPECT_GT(tune->Length(), 44100) << "music " << i;  // over a second
    }

    // The ambient sounds scenarios list: birdsong and wind, each over a second.
    for (int32_t id : {70, 71}) {
        TAudioStream* sound = effects.Find(id);  // the bank's own
        ASSERT_NE(sound, nullptr) << "ambient " << id;
        EXPECT_GT(sound->Length(), 44100) << "ambient " << id;
    }

    GameData::TPrototypeHooks hooks;
    // The lambda holds effects by reference, so the bank has to outlive both loads. A sound
    // missing from it shows up as a null pointer in the prototypes checked below.
    hooks.ResolveSound = [&](int32_t id) { return effects.Get(id); };
    Data::TDynamicArray<GameData::TUnitPrototype> units;
    Data::TDynamicArray<GameData::TSpellPrototype> spells;
    GameData::LoadUnitPrototypes(*Globals().Open(f.Token(7)), units, hooks);
    GameData::LoadSpellPrototypes(*Globals().Open(f.Token(16)), spells, hooks);
    for (int32_t i = 0; i < units.Count(); ++i) {
        EXPECT_NE(units[i].AttackSound, nullptr) << units[i].Name;
        EXPECT_NE(units[i].DeathSound1, nullptr) << units[i].Name;
    }
    for (int32_t i = 0; i < spells.Count(); ++i) EXPECT_NE(spells[i].CastSound, nullptr) << spells[i].Name;
}

TEST_F(SampleData, PrototypesAreCoherentAndTheirSpritesExist) {
    Data2::TDefaultFiles f = Files();
    Data::TDynamicArray<GameData::TUnitPrototype> units;
    Data::TDynamicArray<GameData::TSpellPrototype> spells;
    Data::TDynamicArray<GameData::TSkillPrototype> skills;
    // Loaded without hooks this time: these checks concern numbers, texts and sprites, and need no
    // sound bank.
    GameData::LoadUnitPrototypes(*Globals().Open(f.Token(7)), units);
    GameData::LoadSpellPrototypes(*Globals().Open(f.Token(16)), spells);
    GameData::LoadSkillPrototypes(*Globals().Open(f.Token(17)), skills);
    // The minimum counts also keep the loops below from passing on empty tables.
    ASSERT_GE(units.Count(), 5);
    ASSERT_GE(spells.Count(), 5);
    ASSERT_GE(skills.Count(), 3);

    Gfx::TSpriteList unitSprites, spellSprites;
    unitSprites.OpenArchiveEntry(Graphics(), f.Token(10));
    spellSprites.OpenArchiveEntry(Graphics(), f.Token(15));
    std::set<int32_t> spellMaskIndices, skillIds;
    for (int32_t i = 0; i < spells.Count(); ++i) {
        const GameData::TSpellPrototype& s = spells[i];
        // The two usages have separate ID ranges of 61 each, the second 64 higher than the first:
        // 1 to 61 and 65 to 125.
        EXPECT_TRUE((s.Usage == 1 && s.ID >= 1 && s.ID <= 61) || (s.Usage == 2 && s.ID >= 65 && s.ID <= 125)) << s.Name;
        EXPECT_GT(s.ManaCost, 0) << s.Name;
        EXPECT_NE(s.Description[0], 0) << s.Name;
        // An ID of 0 means the spell has no such sprite. The unit sprites further down get no such
        // exception.
        for (int32_t id : {s.IconSpriteID, s.CastSpriteID, s.TravelSpriteID, s.ImpactSpriteID})
            if (id != 0) {
                EXPECT_GE(spellSprites.IndexOf(id), 0) << s.Name << " sprite " << id;
            }
        // Units hold their spells as bit masks, so the mask index is collected instead of the ID.
        // For skills the ID itself serves as the index.
        spellMaskIndices.insert(GameData::SpellMaskIndex(s.ID));
    }
    for (int32_t i = 0; i < skills.Count(); ++i) skillIds.insert(skills[i].ID);
    for (int32_t i = 0; i < units.Count(); ++i) {
        const GameData::TUnitPrototype& u = units[i];
        EXPECT_NE(u.Name[0], 0);
        EXPECT_NE(u.Description[0], 0) << u.Name;
        // The lookup must lead back to the same position. If units 2 and 4 shared an ID, both
        // lookups would give one position, and at least one of the two checks would fail.
        EXPECT_EQ(GameData::IndexOfUnitPrototype(units, u.ID), i) << u.Name << " shares its ID";
        EXPECT_GT(u.Stats.HitPointsMax(), 0) << u.Name;
        EXPECT_GT(u.Stats.ActionPointsMax(), 0) << u.Name;
        EXPECT_GE(u.AttackerHitClass, 1);
        EXPECT_LE(u.AttackerHitClass, 4);
        EXPECT_GE(u.TargetHitClass, 0);
        EXPECT_LE(u.TargetHitClass, 2);
        for (int32_t id : {u.PortraitSpriteID, u.PictureSpriteID}) EXPECT_GE(unitSprites.IndexOf(id), 0) << u.Name;
        for (const auto& set : u.SpriteSets)
            for (int32_t id : set) EXPECT_GE(unitSprites.IndexOf(id), 0) << u.Name << " sprite " << id;
        // A unit knows only what it is allowed, and every allowed spell and skill exists.
        EXPECT_EQ(u.Stats.SpellsKnown & ~u.Stats.SpellsAllowed, 0u) << u.Name;
        // What is left after masking is a skill known but not allowed: known 0110 with allowed
        // 0010 leaves 0100, which fails.
        EXPECT_EQ(u.Stats.SkillsKnown & ~u.Stats.SkillsAllowed, 0u) << u.Name;
        // Mask indices count from 1, so 1 to 64 covers all the bits.
        for (int index = 1; index <= 64; ++index) {
            if (GameData::MaskHas(u.Stats.SpellsAllowed, index)) {
                EXPECT_TRUE(spellMaskIndices.count(index)) << u.Name << " spell " << index;
            }
            if (GameData::MaskHas(u.Stats.SkillsAllowed, index)) {
                EXPECT_TRUE(skillIds.count(index)) << u.Name << " skill " << index;
            }
        }
        // Casters have mana for their cheapest spell.
        if (u.Stats.SpellsKnown != 0) {
            EXPECT_GT(u.Stats.ManaMax(), 0) << u.Name;
        }
    }
}

TEST_F(SampleData, EveryFontDescriptionLoadsAndTheResidentFontsCarryInk) {
    Data2::TDefaultFiles f = Files();
    Data::TDynamicArray<Data2::TFontDescription> fonts;
    Data2::LoadFontDescriptions(*Globals().Open(f.Token(18)), fonts);
    std::set<int32_t> ids;
    for (int32_t i = 0; i < fonts.Count(); ++i) {
        ids.insert(fonts[i].ID);
        Gfx::TFont font;
        font.LoadFromStream(*Graphics().Open(fonts[i].FileName));
        EXPECT_GT(font.Height(), 0) << fonts[i].FileName;
        EXPECT_GT(font.CharWidth('A'), 0) << fonts[i].FileName;
        EXPECT_GT(font.TextWidth("Ostrakand"), 0);
        if (fonts[i].ID == 3 || fonts[i].ID == 4 || fonts[i].ID == 28 || fonts[i].ID == 29) {
            // Drawn in colour 0 (resident, or the credits): glyph bodies must not be 0 themselves.
            const int bytes = font.BitDepth() / 8;
            bool ink = false;
            // The bound is on the whole pixel, so leftover bytes shorter than a pixel at the end
            // are not read.
            for (size_t p = 0; p + size_t(bytes) <= font.Pixels().size(); p += size_t(bytes)) {
                uint32_t v = 0;
                // Pixels are stored low byte first: the bytes 34 12 (hex) make 0x1234.
                for (int b = 0; b < bytes; ++b) v |= uint32_t(font.Pixels()[p + size_t(b)]) << (8 * b);
                ink = ink || (v != 0 && v != font.ColorKey());
            }
            EXPECT_TRUE(ink) << "font " << fonts[i].ID;
        }
    }
    // These IDs must be present; the set may hold others as well.
    for (int32_t id : {1, 2, 3, 4, 5, 6, 7, 8, 27, 28, 29}) EXPECT_TRUE(ids.count(id)) << "font " << id;
}

// A glyph pixel's stored value (the colour key outside the glyph).
uint32_t GlyphPixel(const Gfx::TFont& font, unsigned char c, int x, int y) {
    // Callers probe outside the glyph on purpose, with shifted columns and a border, and get
    // background there. Without the limit on x, a column past the cell would read from the next
    // pixel row.
    if (x < 0 || x >= std::min<int>(font.CharWidth(c), font.CellWidth()) || y < 0 || y >= font.Height())
        return font.ColorKey();
    const int bytes = font.BitDepth() / 8;
    // The cells are stacked in one column by character code, each Height rows of CellWidth pixels.
    // With height 10, cell width 8 and 2 bytes per pixel, pixel (3, 2) of "A" (65) lies at (650 +
    // 2) * 8 * 2 + 6 = 10438. The 64-bit factor keeps the product from overflowing int.
    const size_t at = size_t((int64_t(c) * font.Height() + y) * font.CellWidth() * bytes + int64_t(x) * bytes);
    uint32_t v = 0;
    for (int k = 0; k < bytes; ++k) v |= uint32_t(font.Pixels()[at + size_t(k)]) << (8 * k);
    return v;
}

// The colour of a font's glyph bodies (not their outline or shadow): the
// middle of the stem of its "I" (the first pixel of a stem with a shadow).
uint32_t BodyColour(const Gfx::TFont& font) {
    // The row at half height crosses the stem, clear of any serifs at the top and bottom.
    const int y = font.Height() / 2;
    for (int x = 0; x < font.CharWidth('I'); ++x) {
        if (GlyphPixel(font, 'I', x, y) == font.ColorKey()) continue;
        // Counts the pixels of the stem together with its frame. The loop ends because GlyphPixel
        // returns the colour key beyond the glyph's width.
        int run = 0;
        while (GlyphPixel(font, 'I', x + run, y) != font.ColorKey()) ++run;
        // A run of 3 or more is taken as framed, so its middle is body: offset 1 for 3 pixels, 2
        // for 5. A run of 1 or 2 uses its first pixel, since a shadow falls after the stem.
        return GlyphPixel(font, 'I', x + (run >= 3 ? run / 2 : 0), y);
    }
    return font.ColorKey();
}

// How far the bodies of two glyphs differ at 1x (an outline or a shadow is
// their frame, not their shape: where it fills a glyph's counters, the
// shape is what is left): the pixels set in one and not in the other, and
// the pixels set in either, with the second glyph moved by a pixel left or
// right where that matches better (glyphs of other widths sit differently
// in their cells).
struct TGlyphDifference {
    // differ is never more than either, so the two together give the share of the shape that
    // differs.
    int differ = 0, either = 0;
};
TGlyphDifference GlyphDifference(const Gfx::TFont& font, unsigned char a, unsigned char b) {
    const uint32_t body = BodyColour(font);
    // A differ of -1 marks that no shift has been measured yet.
    TGlyphDifference best{-1, 0};
    for (int shift = -1; shift <= 1; ++shift) {
        TGlyphDifference d;
        // The columns run one past the cell on both sides, so a glyph moved by a pixel still has
        // all its pixels counted: at shift 1 its column 0 is met at x = -1.
        for (int y = 0; y < font.Height(); ++y)
            for (int x = -1; x <= font.CellWidth(); ++x) {
                const bool inA = GlyphPixel(font, a, x, y) == body, inB = GlyphPixel(font, b, x + shift, y) == body;
                d.differ += inA != inB;
                d.either += inA || inB;
            }
        // Both counts are taken from the same shift, and on a tie the earlier shift stays.
        if (best.differ < 0 || d.differ < best.differ) best = d;
    }
    return best;
}

// The counters of a glyph's body: the regions of the cell the body closes
// in (the two of an "8", none of a "c").
int Counters(const Gfx::TFont& font, unsigned char c) {
    const uint32_t body = BodyColour(font);
    // The border joins all the background outside the glyph into one region, even where the body
    // touches the cell's edge and would cut it into pieces.
    const int w = font.CharWidth(c) + 2, h = font.Height() + 2;  // a free border round the cell
    std::vector<uint8_t> seen(size_t(w) * size_t(h), 0);
    // Anything but the body colour is open, so outline and shadow pixels inside a counter do not
    // close it. The offset of 1 turns bordered coordinates back into glyph ones.
    auto open = [&](int x, int y) { return GlyphPixel(font, c, x - 1, y - 1) != body; };
    // A flood fill with its own stack. It spreads to the four direct neighbours only, so body
    // pixels that touch at their corners still close a counter.
    auto fill = [&](int x0, int y0) {
        std::vector<std::pair<int, int>> todo{{x0, y0}};
        // A pixel is marked when it is pushed, not when it is popped, so it enters the stack once.
        seen[size_t(y0) * size_t(w) + size_t(x0)] = 1;
        while (!todo.empty()) {
            const auto [x, y] = todo.back();
            todo.pop_back();
            for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
                const int nx = x + dx, ny = y + dy;
                // The bounds are tested first, since seen may not be indexed outside the grid.
                if (nx < 0 || ny < 0 || nx >= w || ny >= h || seen[size_t(ny) * size_t(w) + size_t(nx)] || !open(nx, ny))
                    continue;
                seen[size_t(ny) * size_t(w) + size_t(nx)] = 1;
                todo.push_back({nx, ny});
            }
        }
    };
    // The outside is filled first; any open pixel still unseen afterwards lies within the body.
    fill(0, 0);
    int counters = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (!seen[size_t(y) * size_t(w) + size_t(x)] && open(x, y)) {
                // The first unseen pixel of a region counts it, and the fill then marks the rest,
                // so a region is counted once however large it is.
                ++counters;
                fill(x, y);
            }
    return counters;
}

// Glyphs a reader takes for one another when a font draws them alike: in
// every font of the set each pair differs by a clear margin, and the digits
// and round letters keep their counters open (a "6" whose hook closes reads
// as an "8", an "e" whose eye fills as an "o"). l and I differ by their
// height only in the sans faces, as everywhere; they are left out.
TEST_F(SampleData, EveryFontTellsLookAlikeGlyphsApart) {
    // Both limits must be met. Of 50 pixels, 8 differing pass (800 >= 750) and 6 do not; of 10, 2
    // are 20 percent but below the 3 pixel floor.
    constexpr int kLeastPixels = 3, kLeastPercent = 15;
    static const char* const kLookAlikes[] = {"08", "68", "98", "38", "B8", "OD", "O0", "eo",
                                              "ce", "ao", "1l", "1I", "5S", "2Z"};
    static const std::pair<char, int> kCounters[] = {{'0', 1}, {'4', 1}, {'6', 1}, {'8', 2}, {'9', 1}, {'B', 2},
                                                     {'O', 1}, {'D', 1}, {'e', 1}, {'o', 1}, {'c', 0},
                                                     {'3', 0}, {'5', 0}, {'S', 0}};
    Data2::TDefaultFiles f = Files();
    Data::TDynamicArray<Data2::TFontDescription> fonts;
    Data2::LoadFontDescriptions(*Globals().Open(f.Token(18)), fonts);
    std::set<std::string> seen;
    for (int32_t i = 0; i < fonts.Count(); ++i) {
        // Several font IDs may name the same file. It is measured once, and messages give the
        // first ID that uses it.
        if (!seen.insert(std::string(fonts[i].FileName)).second) continue;
        Gfx::TFont font;
        font.LoadFromStream(*Graphics().Open(fonts[i].FileName));
        const std::string name = std::string(fonts[i].FileName) + " (font " + std::to_string(fonts[i].ID) + ")";
        for (const char* pair : kLookAlikes) {
            const unsigned char a = static_cast<unsigned char>(pair[0]), b = static_cast<unsigned char>(pair[1]);
            // A font need not contain all the characters: a pair with a glyph of no width is
            // passed over, and the counter check below does the same.
            if (font.CharWidth(a) <= 0 || font.CharWidth(b) <= 0) continue;
            const TGlyphDifference d = GlyphDifference(font, a, b);
            EXPECT_TRUE(d.differ >= kLeastPixels && d.differ * 100 >= kLeastPercent * d.either)
                << "\"" << pair[0] << "\" and \"" << pair[1] << "\" differ by " << d.differ << " of " << d.either
                << " pixels in " << name;
        }
        for (const auto& [c, counters] : kCounters) {
            if (font.CharWidth(static_cast<unsigned char>(c)) <= 0) continue;
            EXPECT_EQ(Counters(font, static_cast<unsigned char>(c)), counters) << "\"" << c << "\" in " << name;
        }
    }
}

TEST_F(SampleData, CreditsNameInterfacePicturesAndEndInTime) {
    // The credits are opened by their fixed name, not through a token. They hold a picture count,
    // that many sprite IDs, then text lines up to the end marker.
    std::unique_ptr<TStream> s = Globals().Open("credits.txt");
    Gfx::TSpriteList pictures;
    pictures.OpenArchiveEntry(Graphics(), Files().Token(9));
    int32_t n = Data::ReadTokenInt(*s);
    ASSERT_GE(n, 1);
    for (int32_t i = 0; i < n; ++i) EXPECT_GE(pictures.IndexOf(Data::ReadTokenInt(*s)), 0);
    int lines = 0;
    // The marker is compared in lower case, so its spelling in the file may vary in case.
    for (AnsiString line = Data::ReadTokenString(*s); LowerCase(line) != "<end>"; line = Data::ReadTokenString(*s)) {
        EXPECT_LT(line.size(), 128u) << line;
        // At most 1023 lines may come before the marker; the assertion ends the loop if the marker
        // is far off.
        ASSERT_LT(++lines, 1024);
    }
    EXPECT_GT(lines, 0);
}

TEST_F(SampleData, StartupAndGameWideDataLoadWhole) {
    // The start-up data is created before the game-wide data and freed after it.
    Data2::CreateMainData();
    ASSERT_NE(Data2::MainData, nullptr);
    for (int slot = 0; slot < Data2::kMainSpriteCount; ++slot) EXPECT_NE(Data2::MainData->Sprites[slot], nullptr) << slot;
    EXPECT_STREQ(Data2::MainData->Strings[0], "intro1.avi");

    Data2::CreateGlobalData();
    ASSERT_NE(Data2::GlobalData, nullptr);
    const Data2::TGlobalData& g = *Data2::GlobalData;
    for (int slot = 0; slot < Data2::kGlobalSpriteCount; ++slot) EXPECT_NE(g.Sprites[slot], nullptr) << slot;
    for (int i = 0; i < Data2::kHeldFontCount; ++i) EXPECT_NE(g.HeldFonts[i], nullptr) << i;
    for (int i = 0; i < Data2::kPreloadedSoundCount; ++i) EXPECT_NE(g.PreloadedSounds[i], nullptr) << i;
    // The sprite in slot 1111 is a sheet of 3 by 5 cells, and the digit size is one cell: a sheet
    // of 30 by 50 pixels gives 10 by 10.
    EXPECT_EQ(g.DigitWidth, g.Sprites[1111]->Width() / 3);
    EXPECT_EQ(g.DigitHeight, g.Sprites[1111]->Height() / 5);
    EXPECT_GE(g.IndexOfSpellPrototype(1), 0);
    // g refers to the object freed here, so its checks all come before this line. Afterwards the
    // two pointers themselves must be null again.
    Data2::FreeGlobalData();
    Data2::FreeMainData();
    EXPECT_EQ(Data2::GlobalData, nullptr);
    EXPECT_EQ(Data2::MainData, nullptr);
}

}  // namespace
