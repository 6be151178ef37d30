// A careful player's way with a mission whose goal is a city to take and a
// hero to keep alive, played through the commands a player posts on the map
// and on the city screen. In the home city the gold hires every civilian,
// the hero takes the two strongest fighters into his group and trains them
// with what is left, and the other units leave in full groups; they gather
// at a muster square and beat the enemies by it (in the sample, the dead of
// the hills, whose end draws the warden's host out of her city), then march
// together along the way the mission names to its city. An enemy group
// within reach is struck by every group that can reach it, the others
// first: their blows draw its counter-blows, each of which costs it action
// points, so that the hero's group strikes last and takes little back. The
// city's garrison is stormed the same way from beside its gates, turn after
// turn, the hero only while he is fit; an empty city is walked into at once.
// The healers close the hero's wounds, and a hero short of his strength
// falls back and camps to heal. Decisions read the world alone, so one world
// gives one game.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "rules/MapSpells.h"
#include "ui/game/CityWindow.h"
#include "world/City.h"
#include "world/Commands.h"
#include "world/Group.h"
#include "world/Merchant.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Unit.h"

namespace gametest {

class TCityAssault {
public:
    struct TGoal {
        std::string Home, Target;  // the cities by name
        uint32_t Hero = 0;         // the unit whose fall loses the mission
        uint8_t Foe = 0;           // the side whose groups are struck on the way
        int32_t MusterX = 0, MusterY = 0;
        int32_t StageX = 0, StageY = 0;  // where the march waits short of the city
        // Enemies standing by this square are beaten before the march sets
        // out (in the sample, the dead whose end opens the way).
        int32_t ClearX = -1, ClearY = -1;
        // The squares the march passes on its way, in order (a bridge's
        // ends, say).
        std::vector<std::pair<int32_t, int32_t>> Way;
    };

    explicit TCityAssault(TGoal goal) : goal_(std::move(goal)) {}

    // The next command of the side on turn, which this player plays; the
    // end of the turn once nothing is left to do. Called whenever the side's
    // last command has its result.
    GameData::TPlayerCommand Next(GameData::TScenario& s, GameData::TPlayer& side) {
        using namespace GameData;
        if (s.Turn != turn_) {
            turn_ = s.Turn;
            done_.clear();
            tried_.clear();
            refused_.clear();
            stormed_ = false;
            acting_ = 0;
            commands_ = 0;
        }
        if (++commands_ > kCommandsPerTurn) return TPlayerCommand(pckEndTurn);
        self_ = uint8_t(s.IndexOfPlayer(&side));
        if (acting_ == kLeavingGroup) {
            // The group that stepped out of the city stands on the map now.
            const TGroup* group = side.GetSelectedGroup();
            acting_ = group ? group->ID : 0;
        }
        if (acting_ != 0) {
            // A walk stopped by a sighting or a conversation goes on; any
            // other end leaves the group done for this turn.
            const int32_t result = side.GetResult();
            const bool goesOn = (result == crSpotted || result == crConversationStop) && ++steps_ < kStepsPerMove;
            if (!goesOn) done_.insert(acting_);
            acting_ = 0;
        }
        TCity* home = FindCity(s, goal_.Home);
        if (home && home->Owner != self_) home = nullptr;
        if (s.CityScreenOpen) return InCity(side, home);
        if (leaving_) {
            // The group just formed steps out towards the muster.
            leaving_ = false;
            int32_t x = goal_.MusterX, y = goal_.MusterY;
            if (side.GetActiveGroup() && s.FindNearestReachableSquare(x, y)) {
                acting_ = kLeavingGroup;
                steps_ = 0;
                return Move(x, y, 0, false, 0);
            }
        }
        TGroup* heroGroup = HeroGroup(s);
        // The hero's group first goes home to take its fighters.
        if (home && !heroFormed_ && heroGroup && !done_.count(heroGroup->ID)) {
            if (side.GetSelectedGroup() != heroGroup) return Select(heroGroup);
            if (s.CanEnterCity(*home, *heroGroup)) {
                Begin(heroGroup->ID);
                homeOpen_ = true;
                return Move(0, 0, home->ID, true, 0);
            }
            done_.insert(heroGroup->ID);
        }
        // Then whatever the city still holds leaves for the march.
        if (home && !musteredOn_.count(s.Turn) && HasRecruits(side, *home)) {
            if (side.GetSelectedGroup()) return Select(nullptr);
            homeOpen_ = true;
            return TPlayerCommand(pckEnterCity, int32_t(home->ID));
        }
        if (heroGroup && s.Turn != heroTurn_) {
            // A fit hero who stood still for a whole turn of the march is
            // held up: the enemies farther off are struck too.
            heroTurn_ = s.Turn;
            const bool still = heroGroup->SquareX() == heroX_ && heroGroup->SquareY() == heroY_;
            held_ = still && marching_ && Fit(s, *heroGroup, true, true) ? held_ + 1 : 0;
            heroX_ = heroGroup->SquareX();
            heroY_ = heroGroup->SquareY();
        }
        while (heroGroup && pass_ < goal_.Way.size() &&
               Near(*heroGroup, goal_.Way[pass_].first, goal_.Way[pass_].second, 1))
            ++pass_;
        if (heroGroup && Health(*heroGroup) < kHealed)
            if (auto cast = Heal(s, side, *heroGroup)) return *cast;
        const std::vector<TGroup*> order = StrikeOrder(s, heroGroup);
        TCity* target = FindCity(s, goal_.Target);
        if (!target || target->Owner == self_) return TPlayerCommand(pckEndTurn);
        // A city without defenders is walked into by whoever reaches a gate,
        // before anything else.
        if (!target->HasDefenders())
            for (TGroup* group : order) {
                const uint64_t key = uint64_t(group->ID) << 32 | target->ID;
                if (done_.count(group->ID) || refused_.count(key)) continue;
                if (auto command = Send(side, *group, key, [&] { return s.CanEnterCity(*target, *group); },
                                        Move(0, 0, target->ID, true, 0)))
                    return *command;
            }
        // Strikes at enemy groups. Whether a group reaches is known once it
        // is selected (its move range); a group that does not is not asked
        // again this turn.
        if (const TGroup* enemy = Quarry(s, side, heroGroup, order))
            for (TGroup* group : order) {
                const uint64_t key = uint64_t(group->ID) << 32 | enemy->ID;
                if (done_.count(group->ID) || refused_.count(key) || !MayStrike(s, *group, group == heroGroup, *enemy))
                    continue;
                if (auto command = Send(side, *group, key, [&] { return s.CanAttackGroup(*enemy, *group); },
                                        Move(0, 0, enemy->ID, false, 1)))
                    return *command;
            }
        // Then at the city's garrison, from beside a gate with the action
        // points for blows.
        if (Marching(s) && target->HasDefenders())
            for (TGroup* group : order) {
                const uint64_t key = uint64_t(group->ID) << 32 | target->ID;
                // The hero storms only after another group has, or with no
                // other fit group by him.
                const bool hero = group == heroGroup;
                if (done_.count(group->ID) || refused_.count(key) || !Fit(s, *group, hero, true) || Heals(*group) ||
                    GateDistance(*target, *group) > 1 || group->GetActionPoints() < kStormPoints ||
                    (hero && !stormed_ && Escorted(s, *heroGroup)))
                    continue;
                const TPlayerCommand storm = Move(0, 0, target->ID, true, 0);
                if (auto command = Send(side, *group, key, [&] { return s.CanEnterCity(*target, *group); }, storm)) {
                    stormed_ = stormed_ || *command == storm;
                    return *command;
                }
            }
        // Then the marches: the hero's group leads, the others keep by it.
        if (heroGroup && !done_.count(heroGroup->ID)) return March(s, side, *heroGroup, heroGroup);
        for (TGroup* group : order)
            if (!done_.count(group->ID)) return March(s, side, *group, heroGroup);
        return TPlayerCommand(pckEndTurn);
    }

private:
    static constexpr int32_t kCommandsPerTurn = 400;
    static constexpr int32_t kStepsPerMove = 4;
    static constexpr int32_t kHealing = 1;
    static constexpr uint32_t kLeavingGroup = UINT32_MAX;
    // Shares of hit points: a group below the first stays out of fights; the
    // healers cast below the second; the hero strikes from the third on and
    // storms from the fourth on.
    static constexpr double kWounded = 0.35;
    static constexpr double kHealed = 0.9;
    static constexpr double kHeroStrikes = 0.55;
    static constexpr double kHeroStorms = 0.7;
    // The hero strikes only when his group's blows outweigh what it takes
    // back by this much.
    static constexpr double kHeroEdge = 1;
    // Squares: an enemy this near the hero's group is struck (farther while
    // he is held up); the groups keep together within this reach of each
    // other, and gather within the next of the muster; the others make for
    // the gates once the hero's group stands this near them.
    static constexpr int32_t kQuarryReach = 4;
    static constexpr int32_t kHeldReach = 2;  // more for each turn held up
    static constexpr int32_t kTogether = 2;
    static constexpr int32_t kMusterReach = 3;
    static constexpr int32_t kStormReach = 4;
    // The march sets out from the muster at this turn at the latest.
    static constexpr int32_t kLastMusterTurn = 5;
    // Action points of a step over open ground, and of a blow.
    static constexpr int32_t kStepCost = 4;
    static constexpr int32_t kBlowCost = 8;
    // A group storms with the action points for two rounds of blows.
    static constexpr int32_t kStormPoints = 2 * kBlowCost;

    static GameData::TPlayerCommand Select(const GameData::TMapObject* object) {
        return GameData::TPlayerCommand(GameData::pckSelect, object ? int32_t(object->ID) : 0);
    }
    static GameData::TPlayerCommand Move(int32_t x, int32_t y, uint32_t target, bool toCity, int32_t attackMode) {
        GameData::TPlayerCommand command(GameData::pckMove);
        command.Words[1] = x;
        command.Words[2] = y;
        command.Words[3] = attackMode;
        command.Words[6] = int32_t(target);
        command.SetByte(17, toCity);
        command.SetByte(28, 1);
        return command;
    }
    static GameData::TPlayerCommand MoveCityUnit(int32_t from, const GameData::TUnit& unit, int32_t to) {
        GameData::TPlayerCommand command(GameData::pckMoveCityUnit);
        command.Words[1] = from;
        command.Words[2] = int32_t(unit.ID);
        command.Words[3] = to;
        return command;
    }
    // The next command that sends group on its way (move): its selection
    // first (a group's reach is known once it is selected), then packing;
    // a group that cannot go is refused for the turn under key (none then).
    std::optional<GameData::TPlayerCommand> Send(GameData::TPlayer& side, GameData::TGroup& group, uint64_t key,
                                                 const std::function<bool()>& canGo,
                                                 const GameData::TPlayerCommand& move) {
        if (side.GetSelectedGroup() != &group) return Select(&group);
        if (!canGo()) {
            refused_.insert(key);
            return std::nullopt;
        }
        if (group.DeployState != GameData::dsPacked)
            return GameData::TPlayerCommand(GameData::pckPack, int32_t(group.ID));
        Begin(group.ID);
        return move;
    }
    void Begin(uint32_t groupId) {
        if (acting_ != groupId) steps_ = 0;
        acting_ = groupId;
    }
    GameData::TPlayerCommand Finish(const GameData::TGroup& group) {
        done_.insert(group.ID);
        acting_ = 0;
        return Select(&group);
    }

    static GameData::TCity* FindCity(GameData::TScenario& s, const std::string& name) {
        for (GameData::TMapObject* object : s.MapObjects)
            if (auto* city = dynamic_cast<GameData::TCity*>(object); city && name == city->LocationName.c_str())
                return city;
        return nullptr;
    }
    static int32_t Distance(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
        return std::max(std::abs(ax - bx), std::abs(ay - by));
    }
    static bool Near(const GameData::TGroup& group, int32_t x, int32_t y, int32_t reach) {
        return Distance(group.SquareX(), group.SquareY(), x, y) <= reach;
    }
    static double Share(int32_t part, int32_t whole) { return whole > 0 ? double(part) / whole : 0; }
    static double Health(const GameData::TGroup& group) {
        return Share(group.GetTotalHitPoints(), group.GetTotalMaxHitPoints());
    }
    bool IsHero(const GameData::TUnit* unit) const { return unit && unit->ID == goal_.Hero; }
    double HeroHealth(GameData::TScenario& s) const {
        const GameData::TUnit* hero = s.FindUnitById(goal_.Hero);
        return hero ? Share(hero->Effective.HITPOINTS, hero->Effective.HitPointsMax()) : 0;
    }
    GameData::TGroup* HeroGroup(GameData::TScenario& s) const {
        const GameData::TUnit* hero = s.FindUnitById(goal_.Hero);
        return hero && hero->GetGroup() && hero->GetGroup()->Owner == self_ ? hero->GetGroup() : nullptr;
    }
    bool OnGate(GameData::TScenario& s, const GameData::TGroup& group) const {
        const GameData::TCity* target = FindCity(s, goal_.Target);
        return target && target->Entrances.ContainsField(int16_t(group.SquareX()), int16_t(group.SquareY()));
    }
    // The side's groups on the map but the hero's, the strongest first, then
    // the hero's.
    std::vector<GameData::TGroup*> StrikeOrder(GameData::TScenario& s, GameData::TGroup* heroGroup) const {
        std::vector<GameData::TGroup*> groups;
        for (GameData::TMapObject* object : s.MapObjects)
            if (auto* group = dynamic_cast<GameData::TGroup*>(object); group && group != heroGroup &&
                                                                        group->Owner == self_ &&
                                                                        group->GetUnitCount() > 0 &&
                                                                        !group->IsPrivateCopy())
                groups.push_back(group);
        std::stable_sort(groups.begin(), groups.end(), [](const GameData::TGroup* a, const GameData::TGroup* b) {
            return a->GetTotalHitPoints() > b->GetTotalHitPoints();
        });
        if (heroGroup) groups.push_back(heroGroup);
        return groups;
    }

    // ---- the home city ----

    // The side's units in the city that may leave: the garrison and the
    // other units.
    std::vector<GameData::TUnit*> Recruits(GameData::TCity& city, const GameData::TPlayer& side) const {
        std::vector<GameData::TUnit*> units;
        for (int32_t slot = 0; slot < city.GarrisonSlotCount(); ++slot)
            if (GameData::TUnit* unit = city.GarrisonAt(slot)) units.push_back(unit);
        for (GameData::TUnit* unit : city.OtherUnits)
            if (city.GetUnitPlayer(*unit) == &side) units.push_back(unit);
        return units;
    }
    static bool Affordable(const GameData::TUnit& unit, const GameData::TPlayer& side) {
        return int64_t(unit.Effective.HirePrice) * unit.Effective.LEVEL <= side.Gold;
    }
    bool HasRecruits(GameData::TPlayer& side, GameData::TCity& city) const {
        return !Recruits(city, side).empty() ||
               std::any_of(city.CivilianUnits.begin(), city.CivilianUnits.end(),
                           [&](const GameData::TUnit* unit) { return Affordable(*unit, side); });
    }
    static bool Heals(const GameData::TUnit& unit) { return unit.KnowsSpell(kHealing); }
    static bool Heals(const GameData::TGroup& group) {
        return std::any_of(std::begin(group.Units), std::end(group.Units),
                           [](const GameData::TUnit* unit) { return unit && Heals(*unit); });
    }
    static bool Stronger(const GameData::TUnit* a, const GameData::TUnit* b) {
        return a->Effective.HitPointsMax() > b->Effective.HitPointsMax();
    }
    // The hero's companions: the two fighters with the most hit points.
    std::vector<const GameData::TUnit*> Companions(std::vector<GameData::TUnit*> units) const {
        std::vector<const GameData::TUnit*> companions;
        std::stable_sort(units.begin(), units.end(), Stronger);
        for (const GameData::TUnit* unit : units)
            if (!IsHero(unit) && !Heals(*unit) && companions.size() < 2) companions.push_back(unit);
        return companions;
    }

    // The home city's screen: every civilian the gold pays for is hired;
    // the hero's group takes its companions, or three of the strongest
    // others fill the visiting group; the group leaves when the screen
    // closes.
    GameData::TPlayerCommand InCity(GameData::TPlayer& side, GameData::TCity* home) {
        using namespace GameData;
        // A screen this player did not open (a city taken) closes at once.
        if (!home || !homeOpen_) return TPlayerCommand(pckCloseCity);
        TCity& city = *home;
        TGroup& visiting = *city.VisitingGroup;
        for (TUnit* unit : city.CivilianUnits)
            if (Affordable(*unit, side)) {
                TPlayerCommand hire(pckTransaction);
                hire.Words[1] = Main::ctHire;
                hire.Words[2] = int32_t(unit->ID);
                hire.Words[3] = self_;
                return hire;
            }
        std::vector<TUnit*> units = Recruits(city, side);
        const bool heroVisits = std::any_of(std::begin(visiting.Units), std::end(visiting.Units),
                                            [this](const TUnit* unit) { return IsHero(unit); });
        if (heroVisits) {
            for (TUnit* unit : visiting.Units)
                if (unit) units.push_back(unit);
            const std::vector<const TUnit*> companions = Companions(units);
            auto wanted = [&](const TUnit* unit) {
                return IsHero(unit) || std::find(companions.begin(), companions.end(), unit) != companions.end();
            };
            for (TUnit* unit : visiting.Units)
                if (unit && !wanted(unit)) return MoveCityUnit(ccVisitingGroup, *unit, ccOtherUnits);
            for (const TUnit* unit : companions)
                if (unit->GetGroup() != &visiting && visiting.CanAcceptUnit(*unit) == 0)
                    return MoveCityUnit(city.IsDefender(unit) ? ccGarrison : ccOtherUnits, *unit, ccVisitingGroup);
            if (auto training = Train(city, side)) return *training;
            heroFormed_ = true;
        } else if (visiting.GetUnitCount() < kGroupSlots) {
            std::stable_sort(units.begin(), units.end(), Stronger);
            for (TUnit* unit : units)
                if (visiting.CanAcceptUnit(*unit) == 0)
                    return MoveCityUnit(city.IsDefender(unit) ? ccGarrison : ccOtherUnits, *unit, ccVisitingGroup);
        }
        if (visiting.GetUnitCount() > 0) leaving_ = true;
        else musteredOn_.insert(turn_);
        homeOpen_ = false;
        return TPlayerCommand(pckCloseCity);
    }

    // What the hero's group learns while the gold lasts, in this order: the
    // drill yard's skills and the herbalist's abilities by their numbers.
    std::optional<GameData::TPlayerCommand> Train(GameData::TCity& city, GameData::TPlayer& side) {
        using namespace GameData;
        const auto* yard = dynamic_cast<const TBattleMasterMerchant*>(city.Merchants[Main::cpBattleMaster].get());
        const auto* herbs = dynamic_cast<const THerbalistMerchant*>(city.Merchants[Main::cpHerbalist].get());
        for (TUnit* unit : city.VisitingGroup->Units)
            for (const auto& [transaction, prices] : {std::pair{Main::ctSkill, yard ? yard->SkillPrices : nullptr},
                                                      std::pair{Main::ctAbility, herbs ? herbs->AbilityPrices : nullptr}})
                for (int32_t item = 1; unit && prices && item <= kMerchantOfferCount; ++item) {
                    const TSkillPrototype* skill = GetSkillPrototype(item - 1);
                    const uint64_t key = uint64_t(unit->ID) << 32 | uint32_t(transaction << 8 | item);
                    if (!skill || prices[item - 1] <= 0 || prices[item - 1] > side.Gold || unit->HasSkill(item) ||
                        !unit->IsSkillAllowed(item) || !unit->HasLevelForSkill(item) ||
                        unit->Effective.ACTIONPOINTS < skill->ActionPointCost || trained_.count(key))
                        continue;
                    trained_.insert(key);
                    TPlayerCommand buy(pckTransaction, transaction);
                    buy.Words[2] = int32_t(unit->ID);
                    buy.Words[3] = self_;
                    buy.Words[4] = item;
                    return buy;
                }
        return std::nullopt;
    }

    // ---- strikes ----

    // A healer within its reach of the hero's group casts its healing on
    // it, each healer once a turn; nothing when none can.
    std::optional<GameData::TPlayerCommand> Heal(GameData::TScenario& s, GameData::TPlayer& side,
                                                 const GameData::TGroup& heroGroup) {
        using namespace GameData;
        const int32_t x = heroGroup.SquareX(), y = heroGroup.SquareY();
        for (TGroup* group : StrikeOrder(s, HeroGroup(s)))
            for (int32_t slot = 0; slot < kGroupSlots; ++slot) {
                const TUnit* healer = group->Units[slot];
                if (!healer || !Heals(*healer) || tried_.count(healer->ID) ||
                    !Near(*group, x, y, healer->Effective.LEVEL + 2))
                    continue;
                if (side.GetSelectedGroup() != group) return Select(group);
                tried_.insert(healer->ID);
                if (!CanCastSpellAt(s, slot, kHealing, x, y)) continue;
                TPlayerCommand cast(pckCastSpell, int32_t(healer->ID));
                cast.Words[2] = kHealing;
                cast.Words[3] = x;
                cast.Words[4] = y;
                return cast;
            }
        return std::nullopt;
    }

    bool Fit(GameData::TScenario& s, const GameData::TGroup& group, bool hero, bool storm) const {
        if (hero) return HeroHealth(s) >= (storm ? kHeroStorms : kHeroStrikes);
        return Health(group) >= kWounded;
    }
    static bool Visible(GameData::TPlayer& side, const GameData::TGroup& enemy) {
        return enemy.GetUnitCount() > 0 && !enemy.IsPrivateCopy() && side.GetRelationToGroup(&enemy) == GameData::prEnemy &&
               side.IsObjectVisible(&enemy);
    }
    // Fit, within a rough reach of the enemy (the steps at their dearest
    // cost and one blow), and for the hero's group and a healer's with the
    // edge.
    bool MayStrike(GameData::TScenario& s, const GameData::TGroup& group, bool hero, const GameData::TGroup& enemy) {
        const int32_t steps = Distance(group.SquareX(), group.SquareY(), enemy.SquareX(), enemy.SquareY()) - 1;
        if (!Fit(s, group, hero, false) || steps * kStepCost + kBlowCost > group.GetActionPoints()) return false;
        if (!hero && !Heals(group)) return true;
        return group.GetAvailableAttackDamage(enemy) >=
               kHeroEdge * std::max(1, enemy.GetAvailableCounterAttackDamage(group));
    }
    // The enemy group to strike now: the one the muster clears, or a group
    // of the foe within reach of the hero's group (or of the march's first
    // group without him), the one with the fewest hit points; and a fit group
    // of the side reaches it. (Other enemies, the wolves of a wood, say, are
    // left alone.)
    const GameData::TGroup* Quarry(GameData::TScenario& s, GameData::TPlayer& side, const GameData::TGroup* heroGroup,
                                   const std::vector<GameData::TGroup*>& order) {
        const GameData::TGroup* centre = heroGroup ? heroGroup : order.empty() ? nullptr : order.front();
        if (!centre) return nullptr;
        const GameData::TGroup* best = nullptr;
        for (GameData::TMapObject* object : s.MapObjects) {
            const auto* enemy = dynamic_cast<const GameData::TGroup*>(object);
            if (!enemy || !Visible(side, *enemy) ||
                (enemy != Cleared(s) &&
                 (enemy->Owner != goal_.Foe ||
                  !Near(*enemy, centre->SquareX(), centre->SquareY(), kQuarryReach + kHeldReach * held_))))
                continue;
            const bool reached = std::any_of(order.begin(), order.end(), [&](const GameData::TGroup* group) {
                return !done_.count(group->ID) && MayStrike(s, *group, group == heroGroup, *enemy);
            });
            if (reached && enemy == Cleared(s)) return enemy;
            if (reached && (!best || enemy->GetTotalHitPoints() < best->GetTotalHitPoints())) best = enemy;
        }
        return best;
    }
    // The enemy group still standing where the muster clears.
    const GameData::TGroup* Cleared(GameData::TScenario& s) const {
        for (GameData::TMapObject* object : s.MapObjects)
            if (const auto* group = dynamic_cast<const GameData::TGroup*>(object);
                group && group->Owner != self_ && group->GetUnitCount() > 0 && !group->IsPrivateCopy() &&
                Near(*group, goal_.ClearX, goal_.ClearY, 1))
                return group;
        return nullptr;
    }

    // ---- marches ----

    // The free square nearest to (x, y) that the group reaches this turn
    // (the cheapest of equals), nearer than where it stands; else the
    // reachable square on the way; done when the group is there.
    GameData::TPlayerCommand MoveNear(GameData::TScenario& s, const GameData::TGroup& group, int32_t x, int32_t y) {
        const int32_t here = Distance(group.SquareX(), group.SquareY(), x, y);
        if (here <= 1 && !OnGate(s, group)) return Finish(group);
        for (int32_t r = 0; r < here && r <= kTogether; ++r) {
            int32_t bestX = 0, bestY = 0, bestCost = -1;
            for (int32_t sy = y - r; sy <= y + r; ++sy)
                for (int32_t sx = x - r; sx <= x + r; ++sx) {
                    if (Distance(sx, sy, x, y) != r || !s.IsSquareOnMap(sx, sy) || !s.IsInRange(sx, sy) ||
                        s.FindGroupNear(sx, sy, &group) || s.IsCitySquare(sx, sy))
                        continue;
                    const int32_t cost = s.GetDistance(sx, sy);
                    if (bestCost < 0 || cost < bestCost) {
                        bestX = sx;
                        bestY = sy;
                        bestCost = cost;
                    }
                }
            if (bestCost >= 0) {
                Begin(group.ID);
                return Move(bestX, bestY, 0, false, 0);
            }
        }
        int32_t ax = x, ay = y;
        if (s.FindApproachSquare(ax, ay) && (ax != group.SquareX() || ay != group.SquareY())) {
            Begin(group.ID);
            return Move(ax, ay, 0, false, 0);
        }
        return Finish(group);
    }

    // Whether the march has set out: every group within reach of the muster.
    bool Marching(GameData::TScenario& s) {
        if (marching_) return true;
        bool there = heroFormed_ && !Cleared(s);
        for (const GameData::TGroup* group : StrikeOrder(s, HeroGroup(s)))
            if (!Near(*group, goal_.MusterX, goal_.MusterY, kMusterReach)) there = false;
        marching_ = there || s.Turn >= kLastMusterTurn;
        return marching_;
    }
    // Another group can storm the city now.
    bool Escorted(GameData::TScenario& s, const GameData::TGroup& heroGroup) const {
        const GameData::TCity* target = FindCity(s, goal_.Target);
        for (const GameData::TGroup* group : StrikeOrder(s, nullptr))
            if (target && group != &heroGroup && !done_.count(group->ID) && Fit(s, *group, false, true) &&
                !Heals(*group) && GateDistance(*target, *group) <= 1 && group->GetActionPoints() >= kStormPoints)
                return true;
        return false;
    }
    bool Together(GameData::TScenario& s, const GameData::TGroup& heroGroup) const {
        for (const GameData::TGroup* group : StrikeOrder(s, nullptr))
            if (group != &heroGroup && Fit(s, *group, false, false) &&
                !Near(*group, heroGroup.SquareX(), heroGroup.SquareY(), kTogether))
                return false;
        return true;
    }

    static int32_t GateDistance(const GameData::TCity& city, const GameData::TGroup& group) {
        int32_t x = 0, y = 0;
        city.FindNearestEntrance(group.SquareX(), group.SquareY(), x, y);
        return Distance(group.SquareX(), group.SquareY(), x, y);
    }

    // A group's move when it strikes nothing: to the muster (the fit others
    // to the enemies it clears); after it, the hero's group along the way
    // and to a gate of the city once the others keep up, and the others to
    // his side, or to a gate once he is near it. A wounded group stays where
    // it is (off the gates); a wounded hero falls back to the muster, or to
    // the stage past the way, and camps there.
    GameData::TPlayerCommand March(GameData::TScenario& s, GameData::TPlayer& side, GameData::TGroup& group,
                                   const GameData::TGroup* heroGroup) {
        using namespace GameData;
        if (side.GetSelectedGroup() != &group) return Select(&group);
        const TCity& target = *FindCity(s, goal_.Target);
        const bool hero = &group == heroGroup;
        int32_t x = goal_.MusterX, y = goal_.MusterY;
        bool goes = !Marching(s);
        if (const TGroup* cleared = Cleared(s); goes && cleared && !hero && Fit(s, group, false, false)) {
            x = cleared->SquareX();
            y = cleared->SquareY();
        }
        const bool fit = Fit(s, group, hero, hero) && (hero || !Heals(group));
        const bool onWay = pass_ < goal_.Way.size();
        if (!goes && hero && !fit) {
            // The hero heals at the stage, or at the muster short of the way.
            x = onWay ? goal_.MusterX : goal_.StageX;
            y = onWay ? goal_.MusterY : goal_.StageY;
            goes = !Near(group, x, y, 1);
        } else if (!goes && hero && onWay) {
            x = goal_.Way[pass_].first;
            y = goal_.Way[pass_].second;
            goes = Together(s, group);
        } else if (!goes && (hero || (heroGroup && fit && GateDistance(target, *heroGroup) <= kStormReach))) {
            target.FindNearestEntrance(group.SquareX(), group.SquareY(), x, y);
            goes = GateDistance(target, group) > 1 && (!hero || Together(s, group));
        } else if (!goes && heroGroup) {
            x = heroGroup->SquareX();
            y = heroGroup->SquareY();
            goes = !Near(group, x, y, kTogether);
        }
        const bool onGate = target.Entrances.ContainsField(int16_t(group.SquareX()), int16_t(group.SquareY()));
        if (!goes && onGate && !fit) {
            goes = true;
            x = goal_.StageX;
            y = goal_.StageY;
        }
        if (goes && (hero || Fit(s, group, false, false) || !Marching(s) || onGate)) {
            if (group.DeployState != dsPacked) return TPlayerCommand(pckPack, int32_t(group.ID));
            return MoveNear(s, group, x, y);
        }
        // Only the hero camps, off the gates and the way: a camp bars the
        // squares around it to the march.
        done_.insert(group.ID);
        acting_ = 0;
        const bool inTheWay = std::any_of(goal_.Way.begin(), goal_.Way.end(), [&](const auto& square) {
            return Near(group, square.first, square.second, 1);
        });
        if (hero && !fit && group.DeployState == dsPacked && !inTheWay && GateDistance(target, group) > 1)
            return TPlayerCommand(pckDeploy, int32_t(group.ID));
        return Select(&group);
    }

    TGoal goal_;
    uint8_t self_ = 0;
    int32_t turn_ = -1;
    int32_t commands_ = 0;
    // This turn: the groups done, the healers that tried.
    std::set<uint32_t> done_, tried_;
    // Purchases asked for (unit, kind and item).
    std::set<uint64_t> trained_;
    // Group and target pairs found out of reach this turn.
    std::set<uint64_t> refused_;
    std::set<int32_t> musteredOn_;
    // The group of the last move posted, and how many moves it was given
    // this turn.
    uint32_t acting_ = 0;
    int32_t steps_ = 0;
    bool leaving_ = false;
    bool homeOpen_ = false;
    bool heroFormed_ = false;
    bool marching_ = false;
    bool stormed_ = false;  // this turn
    // The passes of the way behind the hero; where he stood at the start of
    // his last turn, and for how many turns of the march he stood there.
    size_t pass_ = 0;
    int32_t heroTurn_ = -1, heroX_ = -1, heroY_ = -1, held_ = 0;
};

}  // namespace gametest
