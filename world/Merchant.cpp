/*
 * Loads, saves and clears the merchants of the map, and looks up their prices and the prototypes
 * on offer. The base class handles the common fields in a fixed stream order and then calls
 * LoadFields, SaveFields or ClearFields, where a derived class handles its own. CreateMerchant
 * picks the class for a kind, which has to happen before loading, since the stream's kind is
 * checked against the object's. Price tables are indexed from 0, while offer ids start at 1.
 */
#include "world/Merchant.h"

#include <algorithm>

#include "engine/Data/Tokenizer.h"
#include "world/GameWide.h"

namespace GameData {
namespace {

// The stream holds no count, so a different kMerchantOfferCount would shift everything read after
// the table. The array must have room for that many entries.
void ReadPrices(TStream& stream, int32_t* prices) {
    for (int32_t k = 0; k < kMerchantOfferCount; ++k) prices[k] = stream.ReadI32();
}

void WritePrices(TStream& stream, const int32_t* prices) {
    for (int32_t k = 0; k < kMerchantOfferCount; ++k) stream.WriteI32(prices[k]);
}

}  // namespace

void TMerchant::LoadFromStream(TStream& stream) {
    TDataObject::LoadFromStream(stream);
    // The stored kind is compared, not taken over, so the object must already be of the matching
    // class.
    Data::CheckData(stream.ReadI32() == Kind);
    Enabled = stream.ReadU8();
    for (int32_t& r : Reserved) r = stream.ReadI32();
    FirstText = Data::ReadString(stream);
    Picture = stream.ReadI32();
    SecondText = Data::ReadString(stream);
    for (int32_t& r : Reserved2) r = stream.ReadI32();
    LoadFields(stream);
}

// Must write the same fields in the same order and widths as LoadFromStream, because nothing in
// the stream marks where a field begins.
void TMerchant::SaveToStream(TStream& stream) const {
    TDataObject::SaveToStream(stream);
    stream.WriteI32(Kind);
    stream.WriteU8(Enabled);
    for (int32_t r : Reserved) stream.WriteI32(r);
    Data::WriteString(stream, FirstText);
    stream.WriteI32(Picture);
    Data::WriteString(stream, SecondText);
    for (int32_t r : Reserved2) stream.WriteI32(r);
    SaveFields(stream);
}

void TMerchant::Clear() {
    Enabled = 0;
    std::fill(std::begin(Reserved), std::end(Reserved), 0);
    FirstText = AnsiString();
    Picture = 0;
    SecondText = AnsiString();
    std::fill(std::begin(Reserved2), std::end(Reserved2), 0);
    ClearFields();
}

// Id 1 reads prices[0] and id kMerchantOfferCount the last entry. An id outside that range, or a
// merchant without a price table, gives nullopt, whereas a stored price of 0 comes back as 0.
std::optional<int32_t> TMerchant::GetOfferPrice(int32_t id) const {
    const int32_t* prices = OfferPrices();
    if (!prices || id < 1 || id > kMerchantOfferCount) return std::nullopt;
    return prices[id - 1];
}

void TInnkeeperMerchant::LoadFields(TStream& stream) { DrinkPrice = stream.ReadI32(); }
void TInnkeeperMerchant::SaveFields(TStream& stream) const { stream.WriteI32(DrinkPrice); }

void TMageMerchant::LoadFields(TStream& stream) {
    ManaPrice = stream.ReadI32();
    ReadPrices(stream, SpellPrices);
}
void TMageMerchant::SaveFields(TStream& stream) const {
    stream.WriteI32(ManaPrice);
    WritePrices(stream, SpellPrices);
}
void TMageMerchant::ClearFields() {
    ManaPrice = 0;
    std::fill(std::begin(SpellPrices), std::end(SpellPrices), 0);
}

void TBattleMasterMerchant::LoadFields(TStream& stream) {
    // Carried through load and save so that the prices behind it keep their place in the stream.
    Reserved3 = stream.ReadI32();
    ReadPrices(stream, SkillPrices);
}
void TBattleMasterMerchant::SaveFields(TStream& stream) const {
    stream.WriteI32(Reserved3);
    WritePrices(stream, SkillPrices);
}
void TBattleMasterMerchant::ClearFields() {
    Reserved3 = 0;
    std::fill(std::begin(SkillPrices), std::end(SkillPrices), 0);
}

void THerbalistMerchant::LoadFields(TStream& stream) {
    HealingPrice = stream.ReadI32();
    Reserved3 = stream.ReadI32();
    ReadPrices(stream, AbilityPrices);
}
void THerbalistMerchant::SaveFields(TStream& stream) const {
    stream.WriteI32(HealingPrice);
    stream.WriteI32(Reserved3);
    WritePrices(stream, AbilityPrices);
}
void THerbalistMerchant::ClearFields() {
    HealingPrice = 0;
    Reserved3 = 0;
    std::fill(std::begin(AbilityPrices), std::end(AbilityPrices), 0);
}

// The caller owns the result and must test it, as an unknown kind gives null.
std::unique_ptr<TMerchant> CreateMerchant(int32_t kind) {
    switch (kind) {
        case mkInnkeeper: return std::make_unique<TInnkeeperMerchant>();
        case mkMage: return std::make_unique<TMageMerchant>();
        case mkBattleMaster: return std::make_unique<TBattleMasterMerchant>();
        case mkHerbalist: return std::make_unique<THerbalistMerchant>();
        case mkHouse: return std::make_unique<TCustomMerchant>();
        default: return nullptr;
    }
}

namespace {

bool IsListPosition(int32_t k) { return k >= 0 && k < kMerchantOfferCount; }

}  // namespace

const TSpellPrototype* GetMapSpellPrototype(int32_t k) { return IsListPosition(k) ? FindSpellPrototype(k + 1) : nullptr; }

// Fight spells start at id 65, so position 0 gives spell 65, where GetMapSpellPrototype gives
// spell 1. A position outside the list gives null.
const TSpellPrototype* GetFightSpellPrototype(int32_t k) {
    return IsListPosition(k) ? FindSpellPrototype(k + 65) : nullptr;
}

const TSkillPrototype* GetSkillPrototype(int32_t k) { return IsListPosition(k) ? FindSkillPrototype(k + 1) : nullptr; }

}  // namespace GameData
