/*
 * Keeps the units of a city in a visiting group, garrison rows, other units and civilians, and
 * moves them between these when groups enter, players buy or the city changes hands. Adopt and
 * Release maintain a unit's Owner for the city's own lists. A CityPlayerIndex of kNoOwner means
 * the side that owns the city, so ChangeOwner has to rewrite these marks before it sets the new
 * Owner. The Post methods do not change the city themselves but hand a command to the player on
 * turn.
 */
#include "world/City.h"

#include <algorithm>

#include "ai/AIHandler.h"
#include "engine/Data/DataObject.h"
#include "engine/Gfx/Geometry.h"
#include "platform/Exceptions.h"
#include "world/GameWide.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Wrap32.h"

namespace GameData {

namespace {

// The order is fixed by the purchase methods, which look their seller up by index: 0 innkeeper, 1
// mage, 2 battle master, 3 herbalist.
constexpr int32_t kMerchantKinds[kMerchantSlots] = {mkInnkeeper, mkMage, mkBattleMaster, mkHerbalist, mkHouse, mkHouse};

// Raises a unit's store by what it misses; the store stops at its top, and
// what it cannot take is neither given nor paid for. Returns what it took.
int32_t TopUp(int16_t& store, int32_t missing) {
    const int16_t before = store;
    // Added in 64 bits and then cut to the store's range: 32760 with 20 missing stops at 32767,
    // and 7 is returned.
    store = Saturate16(int64_t(before) + missing);
    return store - before;
}

}  // namespace

TCity::TCity(TScenario* scenario)
    : TLocation(scenario),
      OwnGroup(std::make_unique<TGroup>(scenario)),
      VisitingGroup(std::make_unique<TGroup>(scenario)) {
    Kind = mokCity;
    Layer = 20;
    Name = "City";
    for (int32_t i = 0; i < kMerchantSlots; ++i) Merchants[i] = CreateMerchant(kMerchantKinds[i]);
    SetRowCount(1);
}

TCity::~TCity() {
    // No unit keeps pointing at a city that is gone.
    auto forget = [this](TUnit* unit) {
        // Owner is compared first, so a unit that already names another holder keeps it.
        if (unit && unit->Owner == this) unit->Owner = nullptr;
    };
    for (int32_t i = 0; i < OtherUnits.Count(); ++i) forget(OtherUnits[i]);
    for (int32_t i = 0; i < Garrison.Count(); ++i) forget(Garrison[i]);
    for (int32_t i = 0; i < CivilianUnits.Count(); ++i) forget(CivilianUnits[i]);
    for (TGroup* group : {VisitingGroup.get(), OwnGroup.get()}) {
        // Defenders lent out by PrepareDefenders may name OwnGroup as their owner instead of the
        // city; they are caught here along with the visitors.
        for (TUnit* unit : group->Units)
            if (unit && unit->Owner == group) unit->Owner = nullptr;
        group->ClearSlots();
    }
}

// ---- record ------------------------------------------------------------------------

void TCity::LoadFromStream(TStream& stream) {
    TLocation::LoadFromStream(stream);
    Picture = stream.ReadI32();
    FightBackground = stream.ReadI32();
    Owner = stream.ReadU8();
    const int32_t rows = stream.ReadI32();
    Reserved = stream.ReadI32();
    Music = stream.ReadI32();
    // Units are recorded by ID alone, so the scenario must hold them before its cities are read.
    // An unknown ID raises an error, and a unit that is found gets this city as its Owner.
    auto unitById = [&](int32_t id) {
        TUnit* unit = Scenario ? Scenario->FindUnitById(uint32_t(id)) : nullptr;
        if (!unit) throw Exception(Format("Object with given ID not found (%d).", id));
        unit->Owner = this;
        return unit;
    };
    OtherUnits.Clear();
    for (int32_t i = 0, n = Data::ReadStreamCount(stream, 4); i < n; ++i) OtherUnits.Add(unitById(stream.ReadI32()));
    // Row operations address slot 3 r + i, so the slots must be the rows'.
    const int32_t slots = Data::ReadStreamCount(stream, 4);
    // Two rows need exactly six slots. The product is formed in 64 bits, and the check stands
    // before Rows and Garrison are changed.
    Data::CheckData(rows >= 0 && int64_t(slots) == int64_t(rows) * kRowPlaces);
    Rows = rows;
    Garrison.Clear();
    Garrison.SetCount(slots);
    for (int32_t i = 0; i < slots; ++i) {
        const int32_t id = stream.ReadI32();
        // An ID of 0 is an empty place. It keeps its slot, so the units after it stay in their
        // places.
        Garrison[i] = id == 0 ? nullptr : unitById(id);
    }
    CivilianUnits.Clear();
    for (int32_t i = 0, n = Data::ReadStreamCount(stream, 4); i < n; ++i) CivilianUnits.Add(unitById(stream.ReadI32()));
    PositionX = stream.ReadI32();
    PositionY = stream.ReadI32();
    ExtraArea.LoadFromStream(stream);
    Data::ReadListTag(stream);
    const int32_t flags = Data::ReadStreamCount(stream, int64_t(sizeof(TFlagInfo)));
    Flags.Clear();
    for (int32_t i = 0; i < flags; ++i) {
        TFlagInfo flag;
        flag.Kind = stream.ReadI32();
        flag.X = stream.ReadI32();
        flag.Y = stream.ReadI32();
        // A kind picks a game-wide sprite: only the flag sprites.
        Data::CheckData(flag.Kind >= 0 && flag.Kind < kFlagKindCount);
        Flags.Add(flag);
    }
    for (auto& merchant : Merchants) merchant->LoadFromStream(stream);
    // The record has no list of visitors; the group just gets the city's owner.
    VisitingGroup->SetOwner(Owner);
    Closed = stream.ReadI32();
}

void TCity::SaveToStream(TStream& stream) const {
    TLocation::SaveToStream(stream);
    stream.WriteI32(Picture);
    stream.WriteI32(FightBackground);
    stream.WriteU8(Owner);
    stream.WriteI32(Rows);
    stream.WriteI32(Reserved);
    stream.WriteI32(Music);
    // With the flag set, the visitors are written behind the other units, as if StoreVisitingGroup
    // had run before saving. The group itself stays as it is.
    const std::vector<TUnit*> visitors = visitorsRecordedAsStored_ ? VisitorsInStoringOrder() : std::vector<TUnit*>{};
    // The count covers both lists, because a reader takes them as one.
    stream.WriteI32(OtherUnits.Count() + int32_t(visitors.size()));
    for (int32_t i = 0; i < OtherUnits.Count(); ++i) stream.WriteI32(int32_t(OtherUnits[i]->ID));
    for (const TUnit* unit : visitors) stream.WriteI32(int32_t(unit->ID));
    stream.WriteI32(Garrison.Count());
    for (int32_t i = 0; i < Garrison.Count(); ++i) stream.WriteI32(Garrison[i] ? int32_t(Garrison[i]->ID) : 0);
    stream.WriteI32(CivilianUnits.Count());
    for (int32_t i = 0; i < CivilianUnits.Count(); ++i) stream.WriteI32(int32_t(CivilianUnits[i]->ID));
    stream.WriteI32(PositionX);
    stream.WriteI32(PositionY);
    ExtraArea.SaveToStream(stream);
    Data::WriteListTag(stream);
    stream.WriteI32(Flags.Count());
    for (const TFlagInfo& flag : Flags) {
        stream.WriteI32(flag.Kind);
        stream.WriteI32(flag.X);
        stream.WriteI32(flag.Y);
    }
    for (const auto& merchant : Merchants) merchant->SaveToStream(stream);
    stream.WriteI32(Closed);
}

void TCity::Clear() {
    TLocation::Clear();
    Layer = 20;
    Picture = FightBackground = 0;
    Owner = kNoOwner;
    OtherUnits.Clear();
    Garrison.Clear();
    CivilianUnits.Clear();
    // Rows falls to 0 together with the emptied Garrison, as slot addresses need the two to agree.
    // A newly constructed city has one row instead.
    Rows = Reserved = Music = PositionX = PositionY = 0;
    ExtraArea.Clear();
    Flags.Clear();
    Closed = 0;
    VisitingGroup->Clear();
    for (auto& merchant : Merchants) merchant->Clear();
}

// Gives an ID to merchants that still have 0. IDs already set are kept, so a repeated call changes
// nothing.
void TCity::AssignMerchantIds() {
    for (auto& merchant : Merchants)
        if (merchant->ID == 0 && Scenario) merchant->ID = Scenario->NextObjectId();
}

// ---- drawing ----------------------------------------------------------------------

Gfx::TSprite* TCity::GetFlagSprite(int32_t index) const {
    if (index < 0 || index >= Flags.Count()) return nullptr;
    const int32_t kind = Flags[index].Kind;
    if (kind < 0 || kind >= kFlagKindCount) return nullptr;
    // The sprites lie in blocks of five for each kind, one per owner 0 to 4: kind 2 with owner 3
    // is the first slot + 13. A higher owner value takes the sprite of owner 0.
    const int32_t owner = Owner <= 4 ? Owner : 0;
    return GameWideSprite(kFirstFlagSpriteSlot + 5 * kind + owner);
}

int32_t TCity::GetFlagFrame(int32_t index) const {
    const Gfx::TSprite* sprite = GetFlagSprite(index);
    const int64_t n = sprite ? sprite->GetAnimationLength() : 0;
    if (n <= 0) return 0;
    const int64_t ticks = Scenario ? Scenario->UpdateCounter : 0;
    // The frame moves on every ten ticks, and the index term sets the flags out of step: 0, 156
    // and 312 for the first three. At tick 100 with 8 frames, flag 1 has step 166 and shows frame
    // 6.
    const int64_t step = ticks / 10 + int64_t(index) * 577 % 421;
    // The second remainder keeps the frame within 0 to n - 1 even for a negative counter.
    return int32_t((step % n + n) % n);
}

RECT TCity::GetFlagBounds(int32_t index) const {
    const Gfx::TSprite* sprite = GetFlagSprite(index);
    if (!sprite) return RECT{0, 0, 0, 0};
    const TFlagInfo& flag = Flags[index];
    return Gfx::MakeRect(int64_t(flag.X) - sprite->HotSpotX(), int64_t(flag.Y) - sprite->HotSpotY(), sprite->Width(),
                         sprite->Height());
}

// Tells whether a flag would look the same as at the last RememberFlags, by sprite and by frame.
// An index beyond the remembered list gives false, as for a flag added since or before the first
// call.
bool TCity::FlagDrawnAsNow(int32_t index) const {
    return index >= 0 && size_t(index) < drawnFlags_.size() &&
           drawnFlags_[size_t(index)] == std::make_pair(static_cast<const Gfx::TSprite*>(GetFlagSprite(index)),
                                                        GetFlagFrame(index));
}

// Stores what the flags look like at the current counter and owner, so it matches a drawing made
// while both were the same.
void TCity::RememberFlags() {
    drawnFlags_.resize(size_t(Flags.Count()));
    for (int32_t i = 0; i < Flags.Count(); ++i)
        drawnFlags_[size_t(i)] = {GetFlagSprite(i), GetFlagFrame(i)};
}

void TCity::DrawFlags(const TDrawTarget& target, int32_t viewX, const RECT& clip, int32_t viewY,
                      bool animated) const {
    // The shift from map to surface pixels: with clip left 20 and view x 300 it is -280, and a
    // flag at map x 350 lands at 70.
    const int64_t dx = int64_t(clip.left) - viewX, dy = int64_t(clip.top) - viewY;
    for (int32_t i = 0; i < Flags.Count(); ++i) {
        Gfx::TSprite* sprite = GetFlagSprite(i);
        if (!sprite) continue;
        const RECT r = GetFlagBounds(i);
        target.Draw(*sprite, animated ? GetFlagFrame(i) : 0, Gfx::Clamp32(r.left + dx), Gfx::Clamp32(r.top + dy),
                    &clip);
    }
}

void TCity::DrawToBitmap(TBitmap& bitmap, int32_t viewX, const RECT& clip, int32_t viewY) {
    TLocation::DrawToBitmap(bitmap, viewX, clip, viewY);
    // A bitmap gets frame 0 of the flags, so its content does not depend on the update counter.
    DrawFlags(TDrawTarget{nullptr, &bitmap}, viewX, clip, viewY, false);
}

void TCity::Draw(IDirectDrawSurface7* surface, int32_t viewX, const RECT& clip, int32_t viewY) {
    TLocation::Draw(surface, viewX, clip, viewY);
    DrawFlags(TDrawTarget{surface, nullptr}, viewX, clip, viewY, true);
}

void TCity::DrawOverToBitmap(TBitmap& bitmap, int32_t viewX, const RECT& clip, int32_t viewY) {
    DrawCorners(TDrawTarget{nullptr, &bitmap}, viewX, clip, viewY);
}

void TCity::DrawOver(IDirectDrawSurface7* surface, int32_t viewX, const RECT& clip, int32_t viewY) {
    DrawCorners(TDrawTarget{surface, nullptr}, viewX, clip, viewY);
}

void TCity::DrawCorners(const TDrawTarget& target, int32_t viewX, const RECT& clip, int32_t viewY) const {
    if (!Selected) return;
    // The clip's size at the view position gives the visible part of the map, in the same map
    // pixels as the city's bounds.
    const RECT view = Gfx::MakeRect(viewX, viewY, int64_t(clip.right) - clip.left, int64_t(clip.bottom) - clip.top);
    if (!IntersectsRect(view)) return;
    const RECT b = GetBounds();
    const int64_t dx = int64_t(clip.left) - viewX, dy = int64_t(clip.top) - viewY;
    const int64_t left = b.left + dx, top = b.top + dy, right = b.right + dx, bottom = b.bottom + dy;
    for (int32_t i = 0; i < 4; ++i) {
        Gfx::TSprite* corner = GameWideSprite(kCornerSpriteSlot + i);
        if (!corner) continue;
        // Top-left, top-right, bottom-left, bottom-right, each inside the bounds.
        const int64_t x = i % 2 == 0 ? left : right - corner->Width();
        const int64_t y = i < 2 ? top : bottom - corner->Height();
        target.Draw(*corner, 0, Gfx::Clamp32(x), Gfx::Clamp32(y), &clip);
    }
}

// ---- containers --------------------------------------------------------------------

void TCity::Adopt(TUnit* unit, bool registerUnit, bool newId, bool tellAI) {
    if (registerUnit && Scenario) Scenario->AddUnit(unit, newId);
    unit->Owner = this;
    // The side is found through CityPlayerIndex, so the caller sets that before adding a unit with
    // tellAI, as HireUnit does.
    if (tellAI)
        if (TPlayer* player = GetUnitPlayer(*unit)) player->AI->AddUnit(unit);
}

void TCity::Release(TUnit* unit, bool deleteUnit, bool tellAI) {
    // The AI hears of the loss while the unit still exists and carries its old mark; deleting
    // comes last.
    if (tellAI)
        if (TPlayer* player = GetUnitPlayer(*unit)) player->AI->RemoveUnit(unit, true);
    unit->Owner = nullptr;
    if (deleteUnit && Scenario) Scenario->DeleteUnit(unit);
}

int32_t TCity::AddOtherUnit(TUnit* unit, bool registerUnit, bool newId, bool tellAI) {
    Adopt(unit, registerUnit, newId, tellAI);
    return OtherUnits.Add(unit);
}

void TCity::AddCivilianUnit(TUnit* unit, bool registerUnit, bool newId, bool tellAI) {
    Adopt(unit, registerUnit, newId, tellAI);
    CivilianUnits.Add(unit);
}

void TCity::RemoveFromList(Data::TObjectList<TUnit>& list, int32_t index, bool deleteUnit, bool tellAI) {
    // An index of -1 from IndexOf ends here, which makes the removal of a unit that is not in the
    // list do nothing.
    if (index < 0 || index >= list.Count()) return;
    TUnit* unit = list[index];
    // Taken off the list before Release, which may delete the unit, so that no dead pointer stays
    // behind in the list.
    list.Delete(index);
    Release(unit, deleteUnit, tellAI);
}

void TCity::RemoveOtherUnitAt(int32_t index, bool deleteUnit, bool tellAI) {
    RemoveFromList(OtherUnits, index, deleteUnit, tellAI);
}

void TCity::RemoveOtherUnit(TUnit* unit, bool deleteUnit, bool tellAI) {
    RemoveOtherUnitAt(OtherUnits.IndexOf(unit), deleteUnit, tellAI);
}

void TCity::RemoveCivilianUnitAt(int32_t index, bool deleteUnit, bool tellAI) {
    RemoveFromList(CivilianUnits, index, deleteUnit, tellAI);
}

void TCity::RemoveCivilianUnit(TUnit* unit, bool deleteUnit, bool tellAI) {
    RemoveCivilianUnitAt(CivilianUnits.IndexOf(unit), deleteUnit, tellAI);
}

// Puts the unit into the slot as it is, without looking at who stands there. AddDefender picks a
// free slot first, and other callers need to do the same.
void TCity::SetGarrisonSlot(int32_t slot, TUnit* unit, bool registerUnit, bool newId, bool tellAI) {
    if (slot < 0 || slot >= Garrison.Count()) return;
    Adopt(unit, registerUnit, newId, tellAI);
    Garrison[slot] = unit;
}

void TCity::ClearGarrisonSlot(int32_t slot, bool deleteUnit, bool tellAI) {
    if (slot < 0 || slot >= Garrison.Count() || !Garrison[slot]) return;
    TUnit* unit = Garrison[slot];
    Garrison[slot] = nullptr;
    Release(unit, deleteUnit, tellAI);
}

// Takes the first free place of the row. When the row is full or does not exist the result is
// false and the unit is left untouched.
bool TCity::AddDefender(int32_t row, TUnit* unit, bool registerUnit, bool newId, bool tellAI) {
    if (row < 0 || row >= Rows || int64_t(row) * kRowPlaces + kRowPlaces > Garrison.Count()) return false;
    for (int32_t i = 0; i < kRowPlaces; ++i)
        if (!Garrison[row * kRowPlaces + i]) {
            SetGarrisonSlot(row * kRowPlaces + i, unit, registerUnit, newId, tellAI);
            return true;
        }
    return false;
}

void TCity::CloseUpRow(int32_t slot) {
    // The last slot of the same row: for slot 4 it is 5, so slot 5 moves to 4 and becomes empty.
    // Other rows do not move.
    const int32_t last = (slot / kRowPlaces) * kRowPlaces + kRowPlaces - 1;
    for (int32_t s = slot; s < last && s + 1 < Garrison.Count(); ++s) Garrison[s] = Garrison[s + 1];
    if (last < Garrison.Count()) Garrison[last] = nullptr;
}

// Removes the unit and closes the gap, while ClearGarrisonSlot by itself leaves the place empty.
void TCity::RemoveDefenderAt(int32_t slot, bool deleteUnit, bool tellAI) {
    if (slot < 0 || slot >= Garrison.Count()) return;
    ClearGarrisonSlot(slot, deleteUnit, tellAI);
    CloseUpRow(slot);
}

void TCity::RemoveDefender(TUnit* unit, bool deleteUnit, bool tellAI) {
    const int32_t slot = FindDefenderSlot(unit);
    if (slot >= 0) RemoveDefenderAt(slot, deleteUnit, tellAI);
}

// Looks through the garrison, the other units and the civilians in that order; visitors are not
// searched. Unlike RemoveDefender it leaves a gap in the garrison row.
void TCity::RemoveUnit(TUnit* unit, bool deleteUnit, bool tellAI) {
    const int32_t slot = FindDefenderSlot(unit);
    if (slot >= 0)
        ClearGarrisonSlot(slot, deleteUnit, tellAI);
    else if (IsOtherUnit(unit))
        RemoveOtherUnit(unit, deleteUnit, tellAI);
    else if (IsCivilianUnit(unit))
        RemoveCivilianUnit(unit, deleteUnit, tellAI);
}

void TCity::RemoveAllUnits(bool tellAI) {
    // Walked from the end because a removal moves the later units down.
    for (int32_t i = OtherUnits.Count() - 1; i >= 0; --i) RemoveOtherUnitAt(i, true, tellAI);
    for (int32_t i = Garrison.Count() - 1; i >= 0; --i) ClearGarrisonSlot(i, true, tellAI);
    for (int32_t i = CivilianUnits.Count() - 1; i >= 0; --i) RemoveCivilianUnitAt(i, true, tellAI);
}

void TCity::SetRowCount(int32_t rows) {
    rows = std::max(0, rows);
    // Fewer rows simply cut the last slots off without a Release, so the units in them have to be
    // moved out beforehand.
    Garrison.SetCount(rows * kRowPlaces);
    Rows = rows;
}

// Finds the unit, makes its checks and only then moves it, so a refused move leaves the city
// unchanged. The AIs are not told, since the unit stays on its side.
bool TCity::MoveUnit(int32_t source, uint32_t unitId, int32_t target, int32_t row) {
    // The range test and the default branches below rely on these two being the lowest and the
    // highest container values.
    if (source < ccVisitingGroup || source > ccCivilianUnits || target < ccVisitingGroup || target > ccCivilianUnits)
        return false;
    TUnit* unit = nullptr;
    switch (source) {
        case ccVisitingGroup: unit = VisitingGroup->FindUnitById(int32_t(unitId)); break;
        case ccGarrison:
            for (int32_t i = 0; i < Garrison.Count() && !unit; ++i)
                if (Garrison[i] && Garrison[i]->ID == unitId) unit = Garrison[i];
            break;
        case ccOtherUnits:
            for (int32_t i = 0; i < OtherUnits.Count() && !unit; ++i)
                if (OtherUnits[i]->ID == unitId) unit = OtherUnits[i];
            break;
        default:
            for (int32_t i = 0; i < CivilianUnits.Count() && !unit; ++i)
                if (CivilianUnits[i]->ID == unitId) unit = CivilianUnits[i];
    }
    // Moving within one container makes sense only in the garrison, where it changes the row.
    if (!unit || (source == target && source != ccGarrison)) return false;
    if (target == ccGarrison) {
        // Row -1 asks for the first row with a free place. If there is none it stays -1 and the
        // row test below refuses the move.
        if (row == -1 && source != ccGarrison) {
            for (int32_t r = 0; r < Rows && row == -1; ++r)
                if (GetRowUnitCount(r) < kRowPlaces) row = r;
        }
        // Within the garrison the caller must name a row, and it must differ from the unit's
        // present one.
        if (source == ccGarrison && (row == -1 || row == FindDefenderRow(unit))) return false;
        // Room in the row (a second hero may stand in a garrison row: the
        // placement rules are the city screen's to check).
        if (row < 0 || row >= Rows || GetRowUnitCount(row) >= kRowPlaces) return false;
    }
    // A visiting group takes no fourth unit and no second hero.
    if (target == ccVisitingGroup && VisitingGroup->CanAcceptUnit(*unit) != 0) return false;

    // Removing comes before adding: Release sets Owner to null, which would wipe out the new owner
    // if the order were reversed.
    switch (source) {
        case ccVisitingGroup: VisitingGroup->RemoveUnitByPointer(unit, false, false); break;
        case ccGarrison: RemoveDefender(unit, false, false); break;
        case ccOtherUnits: RemoveOtherUnit(unit, false, false); break;
        default: RemoveCivilianUnit(unit, false, false);
    }
    switch (target) {
        case ccVisitingGroup: VisitingGroup->AddUnit(unit, false, false, false); break;
        case ccGarrison: AddDefender(row, unit, false, false, false); break;
        case ccOtherUnits: AddOtherUnit(unit, false, false, false); break;
        default: AddCivilianUnit(unit, false, false, false);
    }
    return true;
}

void TCity::StoreVisitingGroup() {
    // Goes from the last slot down, because taking a unit out closes the gap behind it.
    // VisitorsInStoringOrder repeats these steps and has to follow a change made here.
    for (int32_t slot = kGroupSlots - 1; slot >= 0; --slot) {
        TUnit* unit = VisitingGroup->Units[slot];
        if (!unit) continue;
        VisitingGroup->RemoveUnitByPointer(unit, false, false);
        AddOtherUnit(unit, false, false, false);
    }
}

std::vector<TUnit*> TCity::VisitorsInStoringOrder() const {
    // StoreVisitingGroup's steps on a copy of the slots: a unit taken out
    // closes its gap and the group moves a hero forward again, which may put
    // a unit into a slot the walk has yet to reach.
    TGroup slots(nullptr, true);
    // Copies the bare pointers instead of using AddUnit, so the visitors' Owner is not touched by
    // a mere query.
    std::copy(std::begin(VisitingGroup->Units), std::end(VisitingGroup->Units), std::begin(slots.Units));
    std::vector<TUnit*> order;
    for (int32_t slot = kGroupSlots - 1; slot >= 0; --slot) {
        TUnit* unit = slots.Units[slot];
        if (!unit) continue;
        for (int32_t i = 0; i < kGroupSlots; ++i)
            if (slots.Units[i] == unit) {
                slots.RemoveSlot(i);
                break;
            }
        slots.SortHeroFirst();
        order.push_back(unit);
    }
    // Empties the copy before it is destroyed, as the units in it still stand in the real visiting
    // group.
    slots.ClearSlots();
    return order;
}

void SortUnitsForGarrison(Data::TObjectList<TUnit>& units) {
    auto strength = [](const TUnit* unit) {
        const TUnitStats& e = unit->Effective;
        // A weighted sum in 64 bits: 20 hit points, 5 defence, 4 counterattack, 6 attack and 10
        // maximum mana give 1500 + 500 + 200 + 150 + 120 = 2470.
        return int64_t(e.HITPOINTS) * 75 + int64_t(e.DEFENCE) * 100 + int64_t(e.COUNTERATTACK) * 50 +
               int64_t(e.ATTACK) * 25 + int64_t(e.ManaMax()) * 12;
    };
    units.Sort([&](const TUnit* a, const TUnit* b) {
        // Units are grouped by side first, and within a side the weakest comes first.
        if (a->CityPlayerIndex != b->CityPlayerIndex) return a->CityPlayerIndex < b->CityPlayerIndex ? -1 : 1;
        const int64_t sa = strength(a), sb = strength(b);
        return sa < sb ? -1 : sa > sb ? 1 : 0;
    });
}

void TCity::SortOtherUnits() { SortUnitsForGarrison(OtherUnits); }

// ---- entering and leaving ----------------------------------------------------------

void TCity::EnterGroup(TGroup* group) {
    if (!Scenario) return;
    // Set for each kind of entry, also when the visiting group itself is passed and nothing else
    // is to be done.
    Scenario->CityScreenOpen = 1;
    if (group == VisitingGroup.get()) return;
    if (!group) {
        // A side that opens the city without a group (its units are inside
        // already) takes the visiting group over, as a group's entry does:
        // whoever had it last (an ally that stepped out, the owner before a
        // script gave the city away) keeps nothing in it.
        const uint8_t side = uint8_t(Scenario->PlayerOnTurn);
        if (VisitingGroup->Owner != side) {
            if (VisitingGroup->GetUnitCount() > 0) StoreVisitingGroup();
            VisitingGroup->SetOwner(side);
        }
        return;
    }
    // Nothing of an earlier visit is lost or overfills the group.
    if (VisitingGroup->GetUnitCount() > 0) StoreVisitingGroup();
    VisitingGroup->SetOwner(group->Owner);
    // Entering an enemy city takes it over in mode 2. Earlier visitors were stored just before, so
    // ChangeOwner and ExpelHostileUnits deal with them like the other units.
    if (const TPlayer* player = group->GetPlayer(); player && player->GetRelationToCity(this) == prEnemy) {
        ChangeOwner(group->Owner, 2);
        group->UpdateOwnerSight();
    }
    // Paid while the group still has its units; the loop below empties it.
    group->PayEntryCost(*this);
    // Selected while the visiting group is still empty, so a Deselect of this city at this point
    // finds no visitors to store.
    if (TPlayer* onTurn = Scenario->GetPlayerOnTurn()) onTurn->SelectObject(VisitingGroup.get());
    for (int32_t slot = kGroupSlots - 1; slot >= 0; --slot) {
        TUnit* unit = group->Units[slot];
        if (!unit) continue;
        // The mark keeps the unit with its own side when it is later stored in a city of another
        // player.
        unit->CityPlayerIndex = group->Owner;
        group->RemoveUnitByPointer(unit, false, false);
        VisitingGroup->AddUnit(unit, false, false, false);
    }
    // By now the units have gone over to the visiting group, and the group leaves the map without
    // them.
    Scenario->RemoveMapObject(group, false);
}

// Hands the visiting group to the side on turn, selects the city and computes the group's move
// range from the entrance squares. This method does not store the visitors itself; Deselect does
// that.
void TCity::LeaveCity() {
    if (!Scenario) return;
    VisitingGroup->SetOwner(uint8_t(Scenario->PlayerOnTurn));
    if (TPlayer* onTurn = Scenario->GetPlayerOnTurn()) onTurn->SelectObject(this);
    Scenario->ComputeMoveRangeFromArea(Entrances, this, *VisitingGroup);
    Scenario->CityScreenOpen = 0;
}

void TCity::Deselect() {
    TLocation::Deselect();
    if (VisitingGroup->GetUnitCount() > 0) StoreVisitingGroup();
}

// ---- queries -----------------------------------------------------------------------

TPlayer* TCity::GetPlayer() const { return Scenario ? Scenario->GetPlayer(Owner) : nullptr; }

// A unit marked kNoOwner follows whoever owns the city, and a different mark names its own player,
// such as an ally's. The result is null without a scenario.
TPlayer* TCity::GetUnitPlayer(const TUnit& unit) const {
    if (unit.CityPlayerIndex == kNoOwner) return GetPlayer();
    return Scenario ? Scenario->GetPlayer(unit.CityPlayerIndex) : nullptr;
}

TUnit* TCity::GarrisonAt(int32_t slot) const { return slot >= 0 && slot < Garrison.Count() ? Garrison[slot] : nullptr; }

int32_t TCity::FindDefenderSlot(const TUnit* unit) const {
    if (!unit) return -1;
    for (int32_t i = 0; i < Garrison.Count(); ++i)
        if (Garrison[i] == unit) return i;
    return -1;
}

bool TCity::IsDefender(const TUnit* unit) const { return FindDefenderSlot(unit) >= 0; }

int32_t TCity::FindDefenderRow(const TUnit* unit) const {
    const int32_t slot = FindDefenderSlot(unit);
    return slot < 0 ? -1 : slot / kRowPlaces;
}

bool TCity::HasDefenders() const {
    for (int32_t i = 0; i < Garrison.Count(); ++i)
        if (Garrison[i]) return true;
    return false;
}

int32_t TCity::GetRowUnitCount(int32_t row) const {
    int32_t n = 0;
    // GarrisonAt gives null for a slot outside the list, so a row past the end counts 0 units.
    for (int32_t i = 0; i < kRowPlaces; ++i) n += GarrisonAt(row * kRowPlaces + i) != nullptr;
    return row < 0 ? 0 : n;
}

bool TCity::RowHasHero(int32_t row) const {
    if (row < 0) return false;
    for (int32_t i = 0; i < kRowPlaces; ++i)
        if (const TUnit* u = GarrisonAt(row * kRowPlaces + i); u && u->Hero) return true;
    return false;
}

int32_t TCity::CanPlaceInRow(int32_t row, const TUnit& unit) const {
    // The order of the tests decides which reason is reported: a full row hides a second hero, and
    // that hides low morale.
    if (row < 0 || row >= Rows || GetRowUnitCount(row) >= kRowPlaces) return rpRowFull;
    if (unit.Hero && RowHasHero(row)) return rpSecondHero;
    if (unit.Effective.MORALE < GameRule(Data2::DefenderMinMorale)) return rpLowMorale;
    return rpAllowed;
}

void TCity::FindNearestEntrance(int32_t x, int32_t y, int32_t& entranceX, int32_t& entranceY) const {
    // An entrance must lie nearer than about 31622 squares to be taken. If none does, or there are
    // none, the two results keep what the caller put in them. Of equally near entrances the first
    // wins.
    int64_t best = 1000000000;
    for (const TField& f : Entrances.Fields) {
        const int64_t dx = int64_t(f.X) - x, dy = int64_t(f.Y) - y;
        if (dx * dx + dy * dy < best) {
            best = dx * dx + dy * dy;
            entranceX = f.X;
            entranceY = f.Y;
        }
    }
}

// ---- fights ------------------------------------------------------------------------

void TCity::PrepareDefenders(int32_t row) {
    OwnGroup->Owner = Owner;
    OwnGroup->ClearSlots();
    for (int32_t i = 0; i < kRowPlaces; ++i)
        if (TUnit* unit = row >= 0 && row < Rows ? GarrisonAt(row * kRowPlaces + i) : nullptr)
            OwnGroup->AddUnit(unit, false, false, false);
}

void TCity::RestoreDefenders() {
    for (TUnit* unit : OwnGroup->Units)
        if (unit) unit->Owner = this;
    OwnGroup->ClearSlots();
}

// ---- turns and updates -------------------------------------------------------------

void TCity::NewTurn() {
    for (int32_t i = 0; i < OtherUnits.Count(); ++i) OtherUnits[i]->NewTurn(true);
    for (int32_t i = 0; i < Garrison.Count(); ++i)
        if (Garrison[i]) Garrison[i]->NewTurn(true);
    // Comes after the units' own turn, so that it judges by the morale they have then. Civilians
    // get no turn here.
    MoveLowMoraleDefenders();
}

void TCity::MoveLowMoraleDefenders() {
    const int32_t least = GameRule(Data2::DefenderMinMorale);
    // Walked from the end: closing up a row moves units from higher slots, which have been checked
    // already, so nobody is skipped. Morale equal to the minimum is enough to stay.
    for (int32_t i = Garrison.Count() - 1; i >= 0; --i) {
        TUnit* unit = Garrison[i];
        if (!unit || unit->Effective.MORALE >= least) continue;
        RemoveDefenderAt(i, false, false);
        AddOtherUnit(unit, false, false, false);
    }
}

void TCity::Update() {
    VisitingGroup->AgeUnitWounds();
    OwnGroup->AgeUnitWounds();
    // Built anew at each update, so the defenders' lines do not pile up. Only the first row with
    // units in it is listed.
    Name = LocationName;
    for (int32_t row = 0; row < Rows; ++row) {
        if (GetRowUnitCount(row) == 0) continue;
        Name += "\nDefenders: ";
        for (int32_t i = 0; i < kRowPlaces; ++i)
            if (const TUnit* unit = GarrisonAt(row * kRowPlaces + i)) {
                if (i > 0) Name += ", ";
                Name += unit->GetDisplayName();
            }
        break;
    }
}

// ---- purchases ---------------------------------------------------------------------

TUnit* TCity::FindCityUnit(uint32_t unitId) const {
    TUnit* unit = Scenario ? Scenario->FindUnitById(unitId) : nullptr;
    if (!unit) return nullptr;
    if (unit->Owner == VisitingGroup.get() || IsDefender(unit) || IsOtherUnit(unit)) return unit;
    return nullptr;
}

bool TCity::HireUnit(uint32_t unitId, int32_t playerIndex) {
    TPlayer* payer = Scenario ? Scenario->GetPlayer(playerIndex) : nullptr;
    TUnit* unit = Scenario ? Scenario->FindUnitById(unitId) : nullptr;
    if (!payer || !unit || !IsCivilianUnit(unit)) return false;
    // Removed under its old mark and added under the new one, so that both calls reach the AI of
    // the right side.
    RemoveCivilianUnit(unit, false, true);
    unit->CityPlayerIndex = uint8_t(playerIndex);
    AddOtherUnit(unit, false, false, true);
    // The price grows with the level: a HirePrice of 50 at level 3 costs 150.
    payer->Gold -= int32_t(unit->Effective.HirePrice) * unit->Effective.LEVEL;
    return true;
}

bool TCity::BuyMana(uint32_t unitId, int32_t playerIndex) {
    TPlayer* payer = Scenario ? Scenario->GetPlayer(playerIndex) : nullptr;
    TUnit* unit = FindCityUnit(unitId);
    auto* mage = MerchantAs<TMageMerchant>(1);
    if (!payer || !unit || !mage) return false;
    // The effective mana may stand above its maximum until the next update.
    const int32_t m = std::max(0, int32_t(unit->Effective.ManaMax()) - unit->Effective.MANA);
    // The mana goes into Base, and UpdateStats then renews the effective figures. With a maximum
    // of 30 and 22 left, 8 are given, and a price of 2 makes 16 gold. What TopUp could not store
    // is not charged.
    const int32_t given = TopUp(unit->Base.MANA, m);
    unit->UpdateStats(true);
    payer->Gold -= mage->ManaPrice * given;
    return true;
}

bool TCity::BuySpell(int32_t spellId, uint32_t unitId, int32_t playerIndex) {
    TPlayer* payer = Scenario ? Scenario->GetPlayer(playerIndex) : nullptr;
    TUnit* unit = FindCityUnit(unitId);
    auto* mage = MerchantAs<TMageMerchant>(1);
    // Spell IDs start at 1 and the price table at 0; the range test keeps spellId - 1 inside the
    // table.
    if (!payer || !unit || !mage || spellId < 1 || spellId > kMerchantOfferCount || !FindSpellPrototype(spellId))
        return false;
    unit->LearnSpell(spellId);
    payer->Gold -= mage->SpellPrices[spellId - 1];
    return true;
}

bool TCity::BuySkill(int32_t skillId, uint32_t unitId, bool herbalist, int32_t playerIndex) {
    TPlayer* payer = Scenario ? Scenario->GetPlayer(playerIndex) : nullptr;
    TUnit* unit = FindCityUnit(unitId);
    const TSkillPrototype* skill = FindSkillPrototype(skillId);
    if (!payer || !unit || !skill || skillId < 1 || skillId > kMerchantOfferCount) return false;
    int32_t price = 0;
    // The same skill may have a different price at the two sellers, so the flag chooses the table
    // as well as the merchant.
    if (herbalist) {
        auto* seller = MerchantAs<THerbalistMerchant>(3);
        if (!seller) return false;
        price = seller->AbilityPrices[skillId - 1];
    } else {
        auto* seller = MerchantAs<TBattleMasterMerchant>(2);
        if (!seller) return false;
        price = seller->SkillPrices[skillId - 1];
    }
    unit->LearnSkill(skillId);
    // Learning costs the unit action points in addition to the player's gold.
    unit->AddActionPoints(-skill->ActionPointCost);
    payer->Gold -= price;
    return true;
}

bool TCity::BuyHealing(uint32_t unitId, int32_t playerIndex) {
    TPlayer* payer = Scenario ? Scenario->GetPlayer(playerIndex) : nullptr;
    TUnit* unit = FindCityUnit(unitId);
    auto* herbalist = MerchantAs<THerbalistMerchant>(3);
    if (!payer || !unit || !herbalist) return false;
    // Works like BuyMana: a unit above its maximum misses 0 and pays nothing, and the charge
    // follows what Base really took.
    const int32_t h = std::max(0, int32_t(unit->Effective.HitPointsMax()) - unit->Effective.HITPOINTS);
    const int32_t given = TopUp(unit->Base.HITPOINTS, h);
    unit->UpdateStats(true);
    payer->Gold -= herbalist->HealingPrice * given;
    return true;
}

bool TCity::VisitInn(uint32_t unitId, int32_t playerIndex) {
    TPlayer* payer = Scenario ? Scenario->GetPlayer(playerIndex) : nullptr;
    TUnit* unit = FindCityUnit(unitId);
    auto* inn = MerchantAs<TInnkeeperMerchant>(0);
    if (!payer || !unit || !inn) return false;
    // With a gain of 10, a cap of 50 and a morale of 45 the unit gets 5. Above the cap the result
    // is negative and is not applied, so a visit does not lower morale; the drink is still paid
    // for.
    const int32_t g = std::min(GameRule(Data2::InnMoraleGain), GameRule(Data2::InnMoraleCap) - unit->Effective.MORALE);
    if (g > 0) unit->AddMorale(g);
    // Starts with all modifiers at 0, so the drink weakens just attack and counterattack, for
    // InnDrinkTurns turns.
    TAfterEffect drink{};
    drink.Modifiers.ATTACK = int16_t(-GameRule(Data2::InnDrinkMalus));
    drink.Modifiers.COUNTERATTACK = int16_t(-GameRule(Data2::InnDrinkMalus));
    drink.TurnsLeft = GameRule(Data2::InnDrinkTurns);
    drink.Type = 0;
    unit->AddAfterEffect(drink);
    payer->Gold -= inn->DrinkPrice;
    return true;
}

// ---- posting -----------------------------------------------------------------------

namespace {

void PostToSideOnTurn(TScenario* scenario, const TPlayerCommand& command) {
    // Without a scenario or a player on turn the command is dropped without an error.
    if (TPlayer* player = scenario ? scenario->GetPlayerOnTurn() : nullptr) player->PostCommand(true, command);
}

}  // namespace

void TCity::PostMoveUnit(int32_t source, uint32_t unitId, int32_t target, int32_t row) {
    // The constructor takes the kind and the source, and words 2 to 4 follow the order of
    // MoveUnit's remaining parameters.
    TPlayerCommand command(pckMoveCityUnit, source);
    command.Words[2] = int32_t(unitId);
    command.Words[3] = target;
    command.Words[4] = row;
    PostToSideOnTurn(Scenario, command);
}

void TCity::PostEnterMerchant(int32_t merchantSlot) { PostToSideOnTurn(Scenario, TPlayerCommand(pckEnterMerchant, merchantSlot)); }

void TCity::PostTransaction(int32_t transaction, uint32_t unitId, int32_t payerIndex, int32_t offerId) {
    // Words 2 to 4 are the unit, the payer and the offer; whoever reads the command relies on this
    // order.
    TPlayerCommand command(pckTransaction, transaction);
    command.Words[2] = int32_t(unitId);
    command.Words[3] = payerIndex;
    command.Words[4] = offerId;
    PostToSideOnTurn(Scenario, command);
}

// ---- owner -------------------------------------------------------------------------

void TCity::ChangeOwner(uint8_t newOwner, int32_t mode) {
    const uint8_t old = Owner;
    if (newOwner == old) return;
    if (mode == 3) {
        for (int32_t i = OtherUnits.Count() - 1; i >= 0; --i) {
            TUnit* u = OtherUnits[i];
            // With old side 1 and new side 2, an unmarked unit gets mark 1, and a unit marked 2
            // becomes unmarked, as it now follows the city.
            if (u->CityPlayerIndex == kNoOwner) u->CityPlayerIndex = old;
            else if (u->CityPlayerIndex == newOwner) u->CityPlayerIndex = kNoOwner;
        }
        for (int32_t i = Garrison.Count() - 1; i >= 0; --i) {
            TUnit* u = Garrison[i];
            if (!u) continue;
            if (u->CityPlayerIndex == newOwner) u->CityPlayerIndex = kNoOwner;
            if (u->CityPlayerIndex == kNoOwner || u->CityPlayerIndex == old) {
                u->CityPlayerIndex = old;
                MoveUnit(ccGarrison, u->ID, ccOtherUnits, -1);
            }
        }
        for (int32_t i = CivilianUnits.Count() - 1; i >= 0; --i) {
            TUnit* u = CivilianUnits[i];
            if (u->CityPlayerIndex == kNoOwner) u->CityPlayerIndex = old;
            else if (u->CityPlayerIndex == newOwner) u->CityPlayerIndex = kNoOwner;
        }
    } else {
        TPlayer* oldPlayer = GetPlayer();
        TPlayer* newPlayer = Scenario ? Scenario->GetPlayer(newOwner) : nullptr;
        auto takenOver = [&](const TUnit& u) {
            const uint8_t p = u.CityPlayerIndex;
            // With old side 1 and new side 2, a unit marked 3 is taken in mode 1 alone; otherwise
            // it keeps its mark.
            return p == old || p == kNoOwner || (mode == 1 && p != newOwner);
        };
        // Returns true when the unit was deleted.
        auto takeOver = [&](TUnit* u, TPlayer* leaving, auto removeAndDelete) {
            if (!takenOver(*u)) {
                if (u->CityPlayerIndex == newOwner) u->CityPlayerIndex = kNoOwner;
                return;
            }
            if (mode == 2 && u->Hero) {
                removeAndDelete();
                return;
            }
            // The old side's AI lets go of the unit before the mark changes and the new side's AI
            // receives it.
            if (leaving) leaving->AI->RemoveUnit(u, true);
            u->CityPlayerIndex = kNoOwner;
            if (newPlayer) newPlayer->AI->AddUnit(u);
        };
        // These loops run from the end because removeAndDelete shortens the list or closes up a
        // row.
        for (int32_t i = OtherUnits.Count() - 1; i >= 0; --i) {
            TUnit* u = OtherUnits[i];
            takeOver(u, GetUnitPlayer(*u), [&] { RemoveOtherUnitAt(i, true, false); });
        }
        for (int32_t i = Garrison.Count() - 1; i >= 0; --i)
            if (TUnit* u = Garrison[i]) takeOver(u, oldPlayer, [&] { RemoveDefenderAt(i, true, false); });
        for (int32_t i = CivilianUnits.Count() - 1; i >= 0; --i) {
            TUnit* u = CivilianUnits[i];
            takeOver(u, oldPlayer, [&] { RemoveCivilianUnitAt(i, true, false); });
        }
    }
    // Set after the loops, since GetPlayer and GetUnitPlayer had to answer for the old owner until
    // here. ExpelHostileUnits then judges by the new one.
    Owner = newOwner;
    ExpelHostileUnits();
}

// Deletes the units whose side is an enemy of the present owner. In a city without an owner there
// is nobody to compare with, and all units stay.
void TCity::ExpelHostileUnits() {
    const TPlayer* owner = GetPlayer();
    if (!owner) return;
    auto hostile = [&](const TUnit& u) { return owner->GetRelation(GetUnitPlayer(u)) == prEnemy; };
    for (int32_t i = OtherUnits.Count() - 1; i >= 0; --i)
        if (hostile(*OtherUnits[i])) RemoveOtherUnitAt(i, true, false);
    // RemoveDefenderAt closes up the row with units from higher slots, which this downward walk
    // has already judged.
    for (int32_t i = Garrison.Count() - 1; i >= 0; --i)
        if (Garrison[i] && hostile(*Garrison[i])) RemoveDefenderAt(i, true, false);
    for (int32_t i = CivilianUnits.Count() - 1; i >= 0; --i)
        if (hostile(*CivilianUnits[i])) RemoveCivilianUnitAt(i, true, false);
}

}  // namespace GameData
