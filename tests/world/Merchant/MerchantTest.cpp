// Merchants: each kind's record byte for byte, refused records, prices by
// spell or skill ID, and the city screen's prototype lookups.
#include <gtest/gtest.h>

#include "tests/world/ByteImage.h"
#include "tests/world/WorldFixture.h"
#include "world/Merchant.h"

using namespace GameData;
using worldtest::TImage;

namespace {

// The common part of a merchant record.
TImage Head(int32_t id, int32_t kind) {
    // The order is the record's: ID, kind, the enabled byte, eight numbers, name, picture, a
    // second text and two more numbers. The eight run 11, 22 to 88, so one saved in another's
    // place shows in the byte comparison.
    TImage image;
    image.I32(id).I32(kind).U8(1);
    for (int32_t r = 1; r <= 8; ++r) image.I32(r * 11);
    image.Str("Old Tom").I32(1501).Str("second").I32(-2).I32(-3);
    return image;
}

// Offer n is stored at index n - 1: with first = 100, offer 1 costs 100 and offer 64 costs 163.
TImage Prices(TImage image, int32_t first) {
    for (int32_t k = 0; k < kMerchantOfferCount; ++k) image.I32(first + k);
    return image;
}

// A record of each kind: the kind, its image, and the price of offers 1 and 64.
struct Kind {
    int32_t kind;
    TImage image;
    std::optional<int32_t> price1, price64;
};

// What follows the common part depends on the kind: one number for the innkeeper, one or two
// before the prices where there are offers, nothing for the house. Each ID is 10 + kind - 1, which
// the check after Clear relies on.
std::vector<Kind> Kinds() {
    return {
        {mkInnkeeper, Head(10, 1).I32(25), std::nullopt, std::nullopt},
        {mkMage, Prices(Head(11, 2).I32(3), 100), 100, 163},
        {mkBattleMaster, Prices(Head(12, 3).I32(-9), 200), 200, 263},
        {mkHerbalist, Prices(Head(13, 4).I32(2).I32(-9), 300), 300, 363},
        {mkHouse, Head(14, 5), std::nullopt, std::nullopt},
    };
}

}  // namespace

TEST(Merchants, EachKindRoundTripsByteForByte) {
    for (const Kind& k : Kinds()) {
        std::unique_ptr<TMerchant> merchant = CreateMerchant(k.kind);
        ASSERT_NE(merchant, nullptr);
        EXPECT_EQ(merchant->Kind, k.kind);
        EXPECT_EQ(merchant->ID, 0u);
        ASSERT_EQ(worldtest::LoadFailure(*merchant, k.image), "") << k.kind;
        EXPECT_EQ(merchant->Enabled, 1);
        EXPECT_EQ(merchant->GetName(), "Old Tom");
        EXPECT_EQ(merchant->Picture, 1501);
        EXPECT_EQ(worldtest::Saved(*merchant), k.image.Bytes) << k.kind;
        EXPECT_EQ(merchant->GetOfferPrice(1), k.price1) << k.kind;
        EXPECT_EQ(merchant->GetOfferPrice(64), k.price64) << k.kind;
        // Offer IDs run from 1 to 64, so 0 and 65 are the nearest ones outside.
        for (int32_t id : {0, 65, -1, INT32_MAX}) EXPECT_EQ(merchant->GetOfferPrice(id), std::nullopt) << id;

        merchant->Clear();
        // Clear keeps the ID and kind and resets the rest; prices become 0, not nullopt, because
        // the offers still exist.
        EXPECT_EQ(merchant->ID, uint32_t(10 + k.kind - 1));
        EXPECT_EQ(merchant->Kind, k.kind);
        EXPECT_EQ(merchant->Enabled, 0);
        EXPECT_EQ(merchant->GetName(), "");
        if (k.price1) {
            EXPECT_EQ(merchant->GetOfferPrice(1), 0);
        }
        EXPECT_EQ(worldtest::Saved(*merchant).size(), k.image.Bytes.size() - 7 - 6);  // two texts emptied
    }
    EXPECT_EQ(CreateMerchant(0), nullptr);
    EXPECT_EQ(CreateMerchant(6), nullptr);
    auto inn = CreateMerchant(mkInnkeeper);
    EXPECT_EQ(static_cast<TInnkeeperMerchant*>(inn.get())->DrinkPrice, 0);
}

TEST(Merchants, WrongKindsAndShortRecordsAreRefused) {
    const std::vector<Kind> kinds = Kinds();
    // A mage's and a battle master's record have the same length here, so only the kind field can
    // tell them apart.
    for (const Kind& slot : kinds)
        for (const Kind& record : kinds) {
            if (slot.kind == record.kind) continue;
            std::unique_ptr<TMerchant> merchant = CreateMerchant(slot.kind);
            EXPECT_EQ(worldtest::LoadFailure(*merchant, record.image), "Invalid data.")
                << record.kind << " into " << slot.kind;
        }
    for (const Kind& k : kinds)
        for (size_t drop : {size_t(1), size_t(4), k.image.Bytes.size() - 9}) {
            std::unique_ptr<TMerchant> merchant = CreateMerchant(k.kind);
            EXPECT_NE(worldtest::LoadFailure(*merchant, k.image.Truncated(drop)), "") << k.kind << " " << drop;
        }
    TImage longName;
    // The kind matches the innkeeper, so the refusal must come from the text length of 2^30 with
    // nothing behind it.
    longName.I32(1).I32(1).U8(0).Zeros(32).I32(1 << 30);  // a text longer than the stream
    TInnkeeperMerchant inn;
    EXPECT_EQ(worldtest::LoadFailure(inn, longName), "Invalid data.");
}

struct MerchantLookups : worldtest::WorldFixture {};

// A position is the ID less 1 for map spells and skills, and the ID less 65 for fight spells.
TEST_F(MerchantLookups, PrototypesByListPosition) {
    ASSERT_NE(GetMapSpellPrototype(0), nullptr);
    EXPECT_EQ(GetMapSpellPrototype(0)->ID, 1);
    EXPECT_EQ(GetMapSpellPrototype(29)->ID, 30);
    ASSERT_NE(GetFightSpellPrototype(0), nullptr);
    EXPECT_EQ(GetFightSpellPrototype(0)->ID, 65);
    EXPECT_EQ(GetFightSpellPrototype(1)->ID, 66);
    ASSERT_NE(GetSkillPrototype(4), nullptr);
    EXPECT_EQ(GetSkillPrototype(4)->ID, 5);
    EXPECT_EQ(GetSkillPrototype(44)->ID, 45);
    // Position 2 is a gap, not the end: map spells and skills exist beyond it, yet the lookup
    // gives null.
    for (int32_t k : {2, 63, 64, -1, INT32_MAX, INT32_MIN}) {
        EXPECT_EQ(GetMapSpellPrototype(k), nullptr) << k;
        EXPECT_EQ(GetFightSpellPrototype(k), nullptr) << k;
        EXPECT_EQ(GetSkillPrototype(k), nullptr) << k;
    }
}
