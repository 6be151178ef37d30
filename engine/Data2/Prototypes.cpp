/*
 * Turns token streams into arrays of fixed-size records and finds records by ID. Each loader hands
 * LoadRecords a lambda that reads one record field by field, and the order of the reads in that
 * lambda is the order of the tokens in the file. LoadRecords checks the count, gathers the records
 * in a local vector and copies them into the caller's array as its last step. The lookups then
 * walk such an array from the front.
 */
#include "engine/Data2/Prototypes.h"

#include <cstring>
#include <vector>

#include "engine/Data/Data.h"

namespace GameData {
namespace {

// The cast through uint16_t keeps the low 16 bits, so a token of 65535 is stored as -1; no range
// check is made here.
int16_t ReadInt16(TStream& s) { return static_cast<int16_t>(static_cast<uint16_t>(Data::ReadTokenInt(s))); }
uint64_t ReadMask(TStream& s) { return static_cast<uint64_t>(Data::ReadTokenBinary(s)); }

// Every token takes at least two bytes: one of its own and the separator (or
// closing byte) after it, which the tokenizer requires even after the last.
int32_t ReadCount(TStream& stream, int32_t tokensPerRecord) {
    // Remaining is taken after the count token has been consumed, so it covers the records alone.
    // Ten font descriptions of 2 tokens need at least 40 bytes, and one unit of 147 tokens needs
    // 294. The product is formed in 64 bits because a large count times 294 would overflow 32.
    int32_t count = Data::ReadTokenInt(stream);
    Data::CheckData(count >= 0 && static_cast<int64_t>(count) * 2 * tokensPerRecord <= stream.Remaining());
    return count;
}

// Calling an empty std::function throws std::bad_function_call, hence the test of the hook as well
// as of the ID.
TAudioStream* ResolveSound(const TPrototypeHooks& hooks, int32_t id) {
    if (id == 0 || !hooks.ResolveSound) return nullptr;
    return hooks.ResolveSound(id);
}

// The four masks in file order: spells allowed, spells known, skills allowed,
// skills known (the block keeps skills first).
void ReadMasks(TStream& s, TUnitStats& stats) {
    stats.SpellsAllowed = ReadMask(s);
    stats.SpellsKnown = ReadMask(s);
    stats.SkillsAllowed = ReadMask(s);
    stats.SkillsKnown = ReadMask(s);
}

// Fills the values by index, so their order in the file is the numbering that TUnitStats::Value
// uses.
void ReadValues(TStream& s, TUnitStats& stats) {
    for (int k = 0; k < TUnitStats::kValueCount; ++k) stats.Value(k) = ReadInt16(s);
}

// Records are cleared with memset and moved with memcpy, so T must stay plain data: a string or
// vector member would be corrupted. The tokens per record serve only the size check on the count;
// a field added to a lambda needs its constant raised too.
template <class T, class ReadRecord>
void LoadRecords(TStream& stream, Data::TDynamicArray<T>& target, int32_t tokensPerRecord, bool ignoredToken,
                 ReadRecord readRecord) {
    if (ignoredToken) Data::ReadTokenString(stream);
    int32_t count = ReadCount(stream, tokensPerRecord);
    // If a read throws, this vector is dropped and the target keeps its old contents. Hooks
    // already called for earlier records are not undone.
    std::vector<T> records;
    for (int32_t i = 0; i < count; ++i) {
        T record;
        // Fields that the reader does not set stay zero or null, such as the reference count and
        // font of a font description.
        std::memset(static_cast<void*>(&record), 0, sizeof record);
        readRecord(stream, record);
        records.push_back(record);
    }
    target.SetCount(count);
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (count > 0) std::memcpy(static_cast<void*>(target.Items()), records.data(), records.size() * sizeof(T));
}

template <class T>
int32_t IndexOfId(const Data::TDynamicArray<T>& prototypes, int32_t id) {
    // With duplicate IDs the lowest index wins. The argument stays 32 bits wide, so 65537 does not
    // match a 16-bit ID of 1.
    for (int32_t i = 0; i < prototypes.Count(); ++i)
        if (prototypes[i].ID == id) return i;
    return -1;
}

}  // namespace

int16_t& TSpellPrototype::EffectValue(int n) {
    // The effect values are separate members, so a table of their addresses makes them reachable
    // by number: 3 picks index 2, E3. The result is a reference, so writing with a number such as
    // 0 or 11 changes E1.
    int16_t* values[10] = {&E1, &E2, &E3, &E4, &E5, &E6, &E7, &E8, &E9, &E10};
    return *values[n >= 1 && n <= 10 ? n - 1 : 0];
}

void LoadUnitPrototypes(TStream& stream, Data::TDynamicArray<TUnitPrototype>& prototypes,
                        const TPrototypeHooks& hooks) {
    LoadRecords(stream, prototypes, kUnitPrototypeTokens, true, [&](TStream& s, TUnitPrototype& p) {
        p.ID = Data::ReadTokenInt(s);
        ReadValues(s, p.Stats);
        ReadMasks(s, p.Stats);
        p.PortraitSpriteID = Data::ReadTokenInt(s);
        p.PictureSpriteID = Data::ReadTokenInt(s);
        p.PediaPictureID = Data::ReadTokenInt(s);
        p.IdleMode = ReadInt16(s);
        p.IdleFrameDelay = Data::ReadTokenInt(s);
        // Ten sets of eight directions take 80 of the record's 147 tokens, set by set.
        for (auto& set : p.SpriteSets)
            for (int32_t& id : set) id = Data::ReadTokenInt(s);
        p.Kind = ReadInt16(s);
        p.Hero = Data::ReadTokenBool(s);
        Data::ReadTokenBuffer(s, p.Name, sizeof p.Name);
        p.AttackSoundID = Data::ReadTokenInt(s);
        // The stream is looked up while the record is being read, so an exception from the hook
        // ends the whole load before the target changes.
        p.AttackSound = ResolveSound(hooks, p.AttackSoundID);
        p.DeathSound1ID = Data::ReadTokenInt(s);
        p.DeathSound1 = ResolveSound(hooks, p.DeathSound1ID);
        p.DeathSound2ID = Data::ReadTokenInt(s);
        p.DeathSound2 = ResolveSound(hooks, p.DeathSound2ID);
        p.AttackerHitClass = ReadInt16(s);
        p.TargetHitClass = ReadInt16(s);
        Data::ReadTokenBuffer(s, p.Description, sizeof p.Description);
    });
}

void LoadSpellPrototypes(TStream& stream, Data::TDynamicArray<TSpellPrototype>& prototypes,
                         const TPrototypeHooks& hooks) {
    LoadRecords(stream, prototypes, kSpellPrototypeTokens, true, [&](TStream& s, TSpellPrototype& p) {
        p.ID = ReadInt16(s);
        p.Usage = ReadInt16(s);
        Data::ReadTokenBuffer(s, p.Name, sizeof p.Name);
        Data::ReadTokenBuffer(s, p.Description, sizeof p.Description);
        p.TargetFlags = Data::ReadTokenInt(s);
        p.RequiredLevel = ReadInt16(s);
        p.ManaCost = ReadInt16(s);
        p.ActionPointCost = ReadInt16(s);
        p.CastingExperience = ReadInt16(s);
        p.FightKind = ReadInt16(s);
        p.IconSpriteID = Data::ReadTokenInt(s);
        // Unlike the sounds, the icon ID is not tested first, so the hook must cope with an ID of
        // 0.
        if (hooks.PreloadSpellIcon) hooks.PreloadSpellIcon(p.IconSpriteID);
        p.CastSpriteID = Data::ReadTokenInt(s);
        p.CastSoundID = Data::ReadTokenInt(s);
        p.CastSound = ResolveSound(hooks, p.CastSoundID);
        p.CastFrameDelay = Data::ReadTokenInt(s);
        p.TravelSpriteID = Data::ReadTokenInt(s);
        p.TravelSoundID = Data::ReadTokenInt(s);
        p.TravelSound = ResolveSound(hooks, p.TravelSoundID);
        p.TravelFrameDelay = Data::ReadTokenInt(s);
        p.TravelSpeed = Data::ReadTokenInt(s);
        p.ImpactSpriteID = Data::ReadTokenInt(s);
        p.ImpactSoundID = Data::ReadTokenInt(s);
        p.ImpactSound = ResolveSound(hooks, p.ImpactSoundID);
        p.ImpactFrameDelay = Data::ReadTokenInt(s);
        // Effect numbers start at 1 here as in EffectValue; counting from 0 would write E1 twice
        // and miss E10.
        for (int n = 1; n <= 10; ++n) p.EffectValue(n) = ReadInt16(s);
    });
}

void LoadSkillPrototypes(TStream& stream, Data::TDynamicArray<TSkillPrototype>& prototypes) {
    LoadRecords(stream, prototypes, kSkillPrototypeTokens, true, [&](TStream& s, TSkillPrototype& p) {
        p.ID = ReadInt16(s);
        Data::ReadTokenBuffer(s, p.Name, sizeof p.Name);
        Data::ReadTokenBuffer(s, p.Description, sizeof p.Description);
        p.RequiredLevel = ReadInt16(s);
        p.ActionPointCost = ReadInt16(s);
        p.Unused = Data::ReadTokenInt(s);
        // Learned and Timed are complete stat blocks read the same way, values first and then the
        // four masks. With the seven single tokens they make up the 111 of the record, 52 for each
        // block.
        ReadValues(s, p.Learned);
        ReadMasks(s, p.Learned);
        p.Duration = Data::ReadTokenInt(s);
        ReadValues(s, p.Timed);
        ReadMasks(s, p.Timed);
    });
}

int32_t IndexOfUnitPrototype(const Data::TDynamicArray<TUnitPrototype>& prototypes, int32_t id) {
    return IndexOfId(prototypes, id);
}
int32_t IndexOfSpellPrototype(const Data::TDynamicArray<TSpellPrototype>& prototypes, int32_t id) {
    return IndexOfId(prototypes, id);
}
int32_t IndexOfSkillPrototype(const Data::TDynamicArray<TSkillPrototype>& prototypes, int32_t id) {
    return IndexOfId(prototypes, id);
}

// The returned function holds a reference to the array, which must outlive it. It searches anew on
// each call and so sees a later reload; an unknown ID gives nullopt, which stays distinct from a
// required level of 0.
TUnitStats::TSpellLevelLookup SpellLevelLookup(const Data::TDynamicArray<TSpellPrototype>& prototypes) {
    return [&prototypes](int32_t spellId) -> std::optional<int32_t> {
        int32_t i = IndexOfSpellPrototype(prototypes, spellId);
        if (i < 0) return std::nullopt;
        return prototypes[i].RequiredLevel;
    };
}

}  // namespace GameData

namespace Data2 {

void LoadFontDescriptions(TStream& stream, Data::TDynamicArray<TFontDescription>& descriptions) {
    // Font files have no leading token to skip, so the count comes first. The ID is read before
    // the name although the struct stores them the other way round.
    GameData::LoadRecords(stream, descriptions, kFontDescriptionTokens, false, [](TStream& s, TFontDescription& d) {
        d.ID = Data::ReadTokenInt(s);
        Data::ReadTokenBuffer(s, d.FileName, sizeof d.FileName);
    });
}

}  // namespace Data2
