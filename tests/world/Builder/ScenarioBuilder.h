// Builds small scenarios for tests, in the order a scenario stream fills
// them: the map size first, then the players (whose fog takes that size),
// then what the test adds.
//
//   auto scenario = testworld::TScenarioBuilder().Map(8, 8).Human("Red").Computer().Build();
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "world/Scenario.h"

namespace testworld {

class TScenarioBuilder {
public:
    TScenarioBuilder& Map(int16_t width, int16_t height);
    // A side with the given controller; relations default to neutral.
    TScenarioBuilder& Side(uint8_t controller, const std::string& name = "");
    TScenarioBuilder& Human(const std::string& name = "") { return Side(GameData::pcLocalHuman, name); }
    TScenarioBuilder& Computer(const std::string& name = "") { return Side(GameData::pcComputer, name); }
    TScenarioBuilder& Remote(const std::string& name = "") { return Side(GameData::pcRemoteHuman, name); }
    // Sets the relation both ways.
    TScenarioBuilder& Relation(int32_t a, int32_t b, uint8_t relation);
    TScenarioBuilder& Alias(const std::string& name, int32_t number);

    std::unique_ptr<GameData::TScenario> Build() const;

private:
    struct TSide {
        uint8_t Controller;
        std::string Name;
    };
    struct TRelation {
        int32_t A, B;
        uint8_t Value;
    };
    int16_t width_ = 8;
    int16_t height_ = 8;
    std::vector<TSide> sides_;
    std::vector<TRelation> relations_;
    std::vector<GameData::TGlobalAlias> aliases_;
};

// A map object without a sprite that covers the 40 x 40 pixels around its
// position. Any kind for the registry; the world takes a kind 2 for a
// TGroup, so only what reads no more than the kind (the hit test) may see
// one of kind 2.
class TTestObject : public GameData::TMapObject {
public:
    TTestObject(GameData::TScenario* scenario, int16_t kind, int16_t x, int16_t y,
                int16_t layer = GameData::kDefaultLayer);
    Gfx::TSprite* GetSprite() const override { return nullptr; }
    bool HitTest(int32_t x, int32_t y) const override;
};

// A conversation for the player mask, owner type and owner ID, added to the
// scenario's list (kept in ID order).
GameData::TConversation* AddConversation(GameData::TScenario& scenario, uint32_t id, uint16_t players,
                                         int32_t ownerType, int32_t ownerId = 0, int32_t turn = 0);

}  // namespace testworld
