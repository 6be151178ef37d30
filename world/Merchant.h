// The merchants of a city: inn, mage, battle master, herbalist and houses.
// Each carries the prices that the city's purchases charge and the city
// screen's settings for its page (whether its button shows, its picture).
//
// Record, little-endian: ID i32, kind i32, enabled u8, 8 reserved i32, first
// text (string), picture i32, second text (string), 2 reserved i32; then by
// kind: inn the drink price; mage the mana price per point and 64 spell
// prices; battle master one reserved i32 and 64 skill prices; herbalist the
// healing price per hit point, one reserved i32 and 64 ability prices; a house
// nothing more. Prices are in gold.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "engine/Data/DataObject.h"
#include "engine/Data2/Prototypes.h"
#include "platform/Strings.h"

namespace GameData {

enum TMerchantKind : int32_t {
    mkInnkeeper = 1,
    mkMage = 2,
    mkBattleMaster = 3,
    mkHerbalist = 4,
    mkHouse = 5,
};

inline constexpr int32_t kMerchantOfferCount = 64;

class TMerchant : public Data::TDataObject {
public:
    // Reads the record; a kind other than this merchant's raises "Invalid
    // data.".
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    // Everything but ID and kind back to 0 or empty.
    void Clear() override;

    // The price of the offer with that spell or skill ID (1 to 64): a mage's
    // spell, a battle master's skill, a herbalist's ability; none for another
    // ID or a merchant without offers. 0 means not offered.
    std::optional<int32_t> GetOfferPrice(int32_t id) const;
    // The shown name (the record's first text).
    const AnsiString& GetName() const { return FirstText; }

    int32_t Kind;
    uint8_t Enabled = 0;
    int32_t Reserved[8] = {};
    AnsiString FirstText;
    int32_t Picture = 0;  // sprite ID of the game-wide picture list
    AnsiString SecondText;
    int32_t Reserved2[2] = {};

protected:
    explicit TMerchant(TMerchantKind kind) : Kind(kind) {}
    // The class's part of the record and of Clear.
    virtual void LoadFields(TStream& stream) {}
    virtual void SaveFields(TStream& stream) const {}
    virtual void ClearFields() {}
    // The 64 offer prices, null for a merchant without offers.
    virtual const int32_t* OfferPrices() const { return nullptr; }
};

class TInnkeeperMerchant : public TMerchant {
public:
    TInnkeeperMerchant() : TMerchant(mkInnkeeper) {}
    int32_t DrinkPrice = 0;

protected:
    void LoadFields(TStream& stream) override;
    void SaveFields(TStream& stream) const override;
    void ClearFields() override { DrinkPrice = 0; }
};

class TMageMerchant : public TMerchant {
public:
    TMageMerchant() : TMerchant(mkMage) {}
    int32_t ManaPrice = 0;                           // per point restored
    int32_t SpellPrices[kMerchantOfferCount] = {};  // entry k: map spell k + 1

protected:
    void LoadFields(TStream& stream) override;
    void SaveFields(TStream& stream) const override;
    void ClearFields() override;
    const int32_t* OfferPrices() const override { return SpellPrices; }
};

class TBattleMasterMerchant : public TMerchant {
public:
    TBattleMasterMerchant() : TMerchant(mkBattleMaster) {}
    int32_t Reserved3 = 0;
    int32_t SkillPrices[kMerchantOfferCount] = {};  // entry k: skill k + 1

protected:
    void LoadFields(TStream& stream) override;
    void SaveFields(TStream& stream) const override;
    void ClearFields() override;
    const int32_t* OfferPrices() const override { return SkillPrices; }
};

class THerbalistMerchant : public TMerchant {
public:
    THerbalistMerchant() : TMerchant(mkHerbalist) {}
    int32_t HealingPrice = 0;  // per hit point healed
    int32_t Reserved3 = 0;
    int32_t AbilityPrices[kMerchantOfferCount] = {};  // entry k: skill k + 1

protected:
    void LoadFields(TStream& stream) override;
    void SaveFields(TStream& stream) const override;
    void ClearFields() override;
    const int32_t* OfferPrices() const override { return AbilityPrices; }
};

// A house: entering it only raises the conversation trigger with its ID.
class TCustomMerchant : public TMerchant {
public:
    TCustomMerchant() : TMerchant(mkHouse) {}
};

// A new merchant of the kind; null for a number that is no kind.
std::unique_ptr<TMerchant> CreateMerchant(int32_t kind);

// The game-wide prototypes by 0-based list position k (0 to 63) of the city
// screen's lists: map spell k + 1, fight spell k + 65, skill k + 1. Null for
// another position, a missing prototype or while the game-wide data is not
// loaded.
const TSpellPrototype* GetMapSpellPrototype(int32_t k);
const TSpellPrototype* GetFightSpellPrototype(int32_t k);
const TSkillPrototype* GetSkillPrototype(int32_t k);

}  // namespace GameData
