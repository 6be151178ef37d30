// Cities: places a side owns, with four containers of units (the visiting
// group that entered, the garrison in rows of three that defends it, the
// other units staying there, the civilian units that can be hired), six
// merchants, owner flags, and a group of its own in which one garrison row
// fights. The scenario's unit pool owns the units; the city only points at
// them, and each unit in a city has the city as its owner object and a
// player-in-city byte saying whose it is (255: the city's owner).
//
// Record, after the location's: picture i32, fight background i32, owner
// u8, rows i32, reserved i32, music i32, other units (count i32, unit IDs),
// garrison slots (count i32 = 3 x rows, unit IDs, 0 empty), civilian units
// (count i32, unit IDs), position x i32, position y i32, the extra area
// record, the flags ("list", count i32, count x {kind i32, x i32, y i32}),
// the six merchant records in slot order, closed flag i32.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Data/Containers.h"
#include "world/Group.h"
#include "world/Location.h"
#include "world/Merchant.h"

namespace GameData {

class TPlayer;

// An owner flag: its kind and the map pixel of its hot spot.
struct TFlagInfo {
    int32_t Kind = 0;
    int32_t X = 0, Y = 0;
};
static_assert(sizeof(TFlagInfo) == 12);

// The game-wide sprites of the city flags: kind k of owner o (0 to 4) in
// slot kFirstFlagSpriteSlot + 5 k + o. A city without owner shows owner 0's
// flags (the neutral grey, as a group without owner shows marker 0).
inline constexpr int32_t kFirstFlagSpriteSlot = 1112;
inline constexpr int32_t kFlagKindCount = 4;

enum TCityContainer : int32_t {
    ccVisitingGroup = 0,
    ccGarrison = 1,
    ccOtherUnits = 2,
    ccCivilianUnits = 3,
};

// TCity::CanPlaceInRow's answers.
enum TRowPlacement : int32_t {
    rpAllowed = 0,
    rpRowFull = 1,
    rpSecondHero = 2,
    rpLowMorale = 3,
};

inline constexpr int32_t kMerchantSlots = 6;  // inn, mage, battle master, herbalist, two houses
inline constexpr int32_t kRowPlaces = 3;

// By in-city player, then by strength (hit points x 75, defence x 100,
// counter-attack x 50, attack x 25, mana maximum x 12, effective), ascending.
void SortUnitsForGarrison(Data::TObjectList<TUnit>& units);

class TCity : public TLocation {
public:
    explicit TCity(TScenario* scenario);
    ~TCity() override;

    // Reading refuses (with "Invalid data.") a garrison count other than
    // 3 x rows, negative counts, a flag kind without flag sprites and a bad
    // flag list; an unknown unit ID raises "Object with given ID not found
    // (%d).". Every unit read gets the city as its owner object.
    void LoadFromStream(TStream& stream) override;
    // Writes the merchants' IDs as they are: writing changes nothing. While
    // a TStoredVisitorsRecord lives, the visiting group's units follow the
    // other units in the record, as StoreVisitingGroup would leave them.
    void SaveToStream(TStream& stream) const override;
    // The location's clear and every field back to a new city's, without
    // slots or units (the units untouched); the own group stays.
    void Clear() override;

    // ---- containers (the flags: register enters the unit into the pool,
    // with a new ID when asked; remove with deleteUnit deletes it from the
    // pool; tellAI tells the computer player of the unit's in-city player) ----
    int32_t AddOtherUnit(TUnit* unit, bool registerUnit, bool newId, bool tellAI);
    void AddCivilianUnit(TUnit* unit, bool registerUnit, bool newId, bool tellAI);
    void RemoveOtherUnitAt(int32_t index, bool deleteUnit, bool tellAI);
    void RemoveOtherUnit(TUnit* unit, bool deleteUnit, bool tellAI);
    void RemoveCivilianUnitAt(int32_t index, bool deleteUnit, bool tellAI);
    void RemoveCivilianUnit(TUnit* unit, bool deleteUnit, bool tellAI);
    // A slot outside the garrison changes nothing.
    void SetGarrisonSlot(int32_t slot, TUnit* unit, bool registerUnit, bool newId, bool tellAI);
    void ClearGarrisonSlot(int32_t slot, bool deleteUnit, bool tellAI);
    // The first empty place of the row; false (nothing changed) for a row
    // outside the garrison or without room.
    bool AddDefender(int32_t row, TUnit* unit, bool registerUnit, bool newId, bool tellAI);
    // Empties the slot and closes up the row behind it.
    void RemoveDefenderAt(int32_t slot, bool deleteUnit, bool tellAI);
    // Nothing for a unit outside the garrison.
    void RemoveDefender(TUnit* unit, bool deleteUnit, bool tellAI);
    // From whichever list holds it; nothing when the city does not.
    void RemoveUnit(TUnit* unit, bool deleteUnit, bool tellAI);
    // Every other, garrison and civilian unit, each list from its end, deleted.
    void RemoveAllUnits(bool tellAI);
    // 3 x rows slots (new ones empty; rows below 0 count as 0). Units in
    // slots that go are left where they are.
    void SetRowCount(int32_t rows);
    // The unit with the ID moves between containers (the row counts for the
    // garrison only; -1 there: the first row with room). A unit not in the
    // source, a full target (a row, the visiting group, a second hero there)
    // or a row outside the garrison changes nothing; false then.
    bool MoveUnit(int32_t source, uint32_t unitId, int32_t target, int32_t row);
    // The visiting group's units, from its last slot, join the other units.
    void StoreVisitingGroup();
    // The visiting group's units in the order StoreVisitingGroup appends
    // them to the other units; nothing moves.
    std::vector<TUnit*> VisitorsInStoringOrder() const;
    // SortUnitsForGarrison on the other units.
    void SortOtherUnits();

    // ---- entering and leaving (the city screen) ----
    // The screen opens. The group's units become the visiting group (of the
    // group's owner), selected by the side on turn; the group pays the entry
    // and leaves the map. An enemy's city passes to the group's owner (one
    // without owner is not taken). Units still visiting are stored first.
    // Without a group the visiting group passes to the side on turn (another
    // side's units still in it are stored first).
    void EnterGroup(TGroup* group);
    // The screen closes: the visiting group belongs to the side on turn,
    // which selects the city; the move range is filled from the entrances
    // (the group steps out with its next move order).
    void LeaveCity();
    // Deselected; a visiting group with units joins the other units.
    void Deselect() override;

    // ---- queries ----
    // The owner's player; null for 255 or an index past the players.
    TPlayer* GetPlayer() const;
    // The city's owner for an in-city byte of 255, else that player.
    TPlayer* GetUnitPlayer(const TUnit& unit) const;
    bool IsDefender(const TUnit* unit) const;
    bool IsOtherUnit(const TUnit* unit) const { return OtherUnits.IndexOf(unit) >= 0; }
    bool IsCivilianUnit(const TUnit* unit) const { return CivilianUnits.IndexOf(unit) >= 0; }
    bool HasDefenders() const;
    int32_t GetRowUnitCount(int32_t row) const;
    bool RowHasHero(int32_t row) const;
    // The unit's slot / 3; -1 outside the garrison.
    int32_t FindDefenderRow(const TUnit* unit) const;
    int32_t FindDefenderSlot(const TUnit* unit) const;
    // In this order: rpRowFull, rpSecondHero, rpLowMorale (effective MORALE
    // below DefenderMinMorale), else rpAllowed. A row outside the garrison
    // counts as full.
    int32_t CanPlaceInRow(int32_t row, const TUnit& unit) const;
    TUnit* GarrisonAt(int32_t slot) const;
    int32_t GarrisonSlotCount() const { return Garrison.Count(); }

    // The entrance square nearest (squared distance) to (x, y), the first
    // of equals; the outputs stay as they are without entrances.
    void FindNearestEntrance(int32_t x, int32_t y, int32_t& entranceX, int32_t& entranceY) const;

    // ---- fights ----
    // The own group takes the city's owner and the row's units in place
    // order (no unit registered or told); a row outside the garrison gives
    // an empty group.
    void PrepareDefenders(int32_t row);
    // The own group's units belong to the city again; its slots empty.
    void RestoreDefenders();

    // ---- turns and updates ----
    // The side's turn begins for the other and garrison units (rested), then
    // defenders whose morale fell below DefenderMinMorale join the other
    // units.
    void NewTurn();
    void MoveLowMoraleDefenders();
    // The visiting and own groups' units age their wounds; the shown name is
    // the location name, with the first garrison row that holds units on a
    // second line ("Defenders: " and their names).
    void Update() override;

    // ---- purchases (command 17; the city screen checks eligibility, payer
    // and gold first). Each checks its arguments: the unit by ID in the pool
    // and in this city (a hire: among the civilian units), the payer index
    // naming a player, spell and skill IDs 1 to 64 with a prototype; else it
    // changes nothing and answers false. Gold may fall below 0 only when a
    // caller skipped its check. ----
    bool HireUnit(uint32_t unitId, int32_t playerIndex);
    // The mana up to the maximum (never less), at the mage's price a point.
    bool BuyMana(uint32_t unitId, int32_t playerIndex);
    bool BuySpell(int32_t spellId, uint32_t unitId, int32_t playerIndex);
    // From the herbalist (ability prices) or the battle master; the skill's
    // action points are paid too.
    bool BuySkill(int32_t skillId, uint32_t unitId, bool herbalist, int32_t playerIndex);
    // The hit points up to the maximum (never less), at the herbalist's price.
    bool BuyHealing(uint32_t unitId, int32_t playerIndex);
    // Morale up to the inn's cap, a drink's attack and counter-attack penalty
    // for some turns, at the drink price.
    bool VisitInn(uint32_t unitId, int32_t playerIndex);

    // ---- owner ----
    // Modes: 3 bookkeeping only (scripts); 1 takes over every unit not of
    // the new owner; other values (2: conquest) take over the old owner's
    // units and delete its heroes. Then hostile units are expelled.
    void ChangeOwner(uint8_t newOwner, int32_t mode);
    // Every unit whose in-city player is an enemy of the owner is deleted.
    void ExpelHostileUnits();

    // ---- posting (with the send flag, to the side on turn; nothing
    // without one) ----
    void PostMoveUnit(int32_t source, uint32_t unitId, int32_t target, int32_t row);
    void PostEnterMerchant(int32_t merchantSlot);
    void PostTransaction(int32_t transaction, uint32_t unitId, int32_t payerIndex, int32_t offerId);

    // Every merchant without an ID gets the scenario's next object ID (when
    // the city enters the scenario, or is read without them).
    void AssignMerchantIds();

    // ---- drawing ----
    // The game-wide sprite of the flag at the index (owner 0's for a city
    // without owner); null outside the flags or without the sprite.
    Gfx::TSprite* GetFlagSprite(int32_t index) const;
    // The frame the flag shows now: (update counter / 10 + (index x 577)
    // mod 421) mod the sprite's animation length, 0 when that length is 0
    // (a one-frame sprite of animation 2).
    int32_t GetFlagFrame(int32_t index) const;
    // The flag sprite's map-pixel rectangle around the flag's position (all 0
    // without a sprite).
    RECT GetFlagBounds(int32_t index) const;
    // The map view's bookkeeping: whether the flag looks as when the view
    // last drew the city (sprite and frame), and remembering how it looks now.
    bool FlagDrawnAsNow(int32_t index) const;
    void RememberFlags();
    // The flags, in list order, at their frames (into a bitmap at frame 0).
    void DrawToBitmap(TBitmap& bitmap, int32_t viewX, const RECT& clip, int32_t viewY) override;
    void Draw(IDirectDrawSurface7* surface, int32_t viewX, const RECT& clip, int32_t viewY) override;
    // The four selection corners at the corners of GetBounds while selected.
    void DrawOverToBitmap(TBitmap& bitmap, int32_t viewX, const RECT& clip, int32_t viewY) override;
    void DrawOver(IDirectDrawSurface7* surface, int32_t viewX, const RECT& clip, int32_t viewY) override;

    int32_t Picture = 0;
    int32_t FightBackground = 0;
    uint8_t Owner = kNoOwner;
    std::unique_ptr<TGroup> OwnGroup;
    std::unique_ptr<TGroup> VisitingGroup;
    Data::TDynamicArray<TUnit*> Garrison;  // slot 3 r + i: place i of row r
    Data::TObjectList<TUnit> OtherUnits{false};
    Data::TObjectList<TUnit> CivilianUnits{false};
    int32_t Rows = 0;
    int32_t Reserved = 0;
    int32_t Music = 0;  // sound ID
    int32_t PositionX = 0, PositionY = 0;
    TArea ExtraArea;
    Data::TDynamicArray<TFlagInfo> Flags;
    int32_t Closed = 0;
    std::unique_ptr<TMerchant> Merchants[kMerchantSlots];

private:
    friend class TStoredVisitorsRecord;
    bool visitorsRecordedAsStored_ = false;
    std::vector<std::pair<const Gfx::TSprite*, int32_t>> drawnFlags_;
    void DrawFlags(const TDrawTarget& target, int32_t viewX, const RECT& clip, int32_t viewY, bool animated) const;
    void DrawCorners(const TDrawTarget& target, int32_t viewX, const RECT& clip, int32_t viewY) const;
    void Adopt(TUnit* unit, bool registerUnit, bool newId, bool tellAI);
    void Release(TUnit* unit, bool deleteUnit, bool tellAI);
    void RemoveFromList(Data::TObjectList<TUnit>& list, int32_t index, bool deleteUnit, bool tellAI);
    void CloseUpRow(int32_t slot);
    // The unit with the ID when it stands in this city (visiting group,
    // garrison or other units), else null.
    TUnit* FindCityUnit(uint32_t unitId) const;
    template <class T>
    T* MerchantAs(int32_t slot) const {
        return dynamic_cast<T*>(Merchants[slot].get());
    }
};

// While it lives, the city is written as if its visiting group had been
// stored (its units after the other units, in StoreVisitingGroup's order)
// and the running game keeps the group whole: a save writes the file that
// storing first would write, without dissolving a group that still stands
// in the city.
class TStoredVisitorsRecord {
public:
    explicit TStoredVisitorsRecord(TCity& city) : city_(city) { city_.visitorsRecordedAsStored_ = true; }
    ~TStoredVisitorsRecord() { city_.visitorsRecordedAsStored_ = false; }
    TStoredVisitorsRecord(const TStoredVisitorsRecord&) = delete;
    TStoredVisitorsRecord& operator=(const TStoredVisitorsRecord&) = delete;

private:
    TCity& city_;
};

}  // namespace GameData
