/*
 * Collects the wishes for a small scenario and turns them into objects in one go. The chained
 * calls only store values; Build then sets the map size, creates the players and links them by
 * relations. Build leaves the builder as it was, so calling it again gives another, separate
 * scenario. The test object and the conversation helper add to a scenario that already exists.
 */
#include "tests/world/Builder/ScenarioBuilder.h"

namespace testworld {

using namespace GameData;

TScenarioBuilder& TScenarioBuilder::Map(int16_t width, int16_t height) {
    width_ = width;
    height_ = height;
    return *this;
}

// The order of these calls fixes the side's index, counted from 0, which Relation takes.
TScenarioBuilder& TScenarioBuilder::Side(uint8_t controller, const std::string& name) {
    sides_.push_back({controller, name});
    return *this;
}

TScenarioBuilder& TScenarioBuilder::Relation(int32_t a, int32_t b, uint8_t relation) {
    relations_.push_back({a, b, relation});
    return *this;
}

TScenarioBuilder& TScenarioBuilder::Alias(const std::string& name, int32_t number) {
    aliases_.push_back({name, number});
    return *this;
}

std::unique_ptr<TScenario> TScenarioBuilder::Build() const {
    auto scenario = std::make_unique<TScenario>();
    scenario->SetMapSize(width_, height_);
    for (const TSide& side : sides_) {
        auto player = std::make_unique<TPlayer>(scenario.get());
        // Count is read before the player is added: the first side gets ID 1 and colour 0, the
        // second ID 2 and colour 1.
        player->ID = static_cast<uint32_t>(scenario->Players.Count() + 1);
        player->Controller = side.Controller;
        player->Name = side.Name;
        player->Colour = static_cast<uint8_t>(scenario->Players.Count());
        scenario->Players.Add(player.release());
    }
    // Runs after the player loop because both ends must exist; A and B must be indices of added
    // sides. For a pair named twice the later entry holds.
    for (const TRelation& r : relations_) {
        scenario->Players[r.A]->Relations[r.B] = r.Value;
        scenario->Players[r.B]->Relations[r.A] = r.Value;
    }
    scenario->GlobalAliases = aliases_;
    return scenario;
}

TTestObject::TTestObject(TScenario* scenario, int16_t kind, int16_t x, int16_t y, int16_t layer)
    : TMapObject(scenario) {
    Kind = kind;
    X = x;
    Y = y;
    Layer = layer;
}

// The right and lower edges are excluded: X = 100 covers 80 to 119, exactly 40 pixels.
bool TTestObject::HitTest(int32_t x, int32_t y) const {
    return x >= X - 20 && x < X + 20 && y >= Y - 20 && y < Y + 20;
}

TConversation* AddConversation(TScenario& scenario, uint32_t id, uint16_t players, int32_t ownerType,
                               int32_t ownerId, int32_t turn) {
    auto c = std::make_unique<TConversation>();
    c->ID = id;
    c->TargetPlayers = players;
    c->OwnerType = ownerType;
    c->OwnerId = ownerId;
    c->ActivationTurn = turn;
    c->SetScenario(&scenario);
    // The address is taken before release empties the unique_ptr. It is what the caller gets,
    // since sorting may move the conversation to another index.
    TConversation* added = c.get();
    scenario.Conversations.Add(c.release());
    scenario.Conversations.Sort();
    return added;
}

}  // namespace testworld
