// The scenario stream (world/ScenarioStream.h): writing, reading with its
// checks, the resources the header names and the steps after loading.
#include "world/ScenarioStream.h"

#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/Base/Base.h"
#include "engine/Data/Tokenizer.h"
#include "engine/Data2/Data2.h"
#include "world/City.h"
#include "world/Decorations.h"
#include "world/Group.h"
#include "world/Location.h"
#include "world/Merchant.h"
#include "world/Scenario.h"

namespace GameData {

namespace {

// Writes a whole scenario to a stream and reads it back field by field. SaveToStream and
// LoadFromStream must keep the same order, so a field added to one needs the same place in the
// other. Loading checks the header, sizes the map, and reads the unit pool before the lists that
// name units by ID. Once the stream is read, it opens the picture list and background and rebuilds
// what is not stored: occupancy, sight, unit owners and the reserved IDs.
constexpr char kHeaderTag[4] = {'S', 'C', 'E', 'N'};

// The cast restores the sign: bytes FF FF combine to 65535 and become -1.
int16_t GetI16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }
int32_t GetI32(const uint8_t* p) {
    // Each byte is widened to unsigned first, because a top byte of 128 or more shifted by 24
    // would not fit a signed int.
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
void PutI16(uint8_t* p, int16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(uint16_t(v) >> 8);
}
void PutI32(uint8_t* p, int32_t v) {
    // Shifting the unsigned value gives the two's complement bytes of a negative one: -2 is
    // written as FE FF FF FF.
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(uint32_t(v) >> (8 * i));
}

// A name field: its characters up to the NUL, which must lie within the
// first 13 bytes.
AnsiString GetName(const uint8_t* field) {
    const void* nul = std::memchr(field, 0, kHeaderNameLength + 1);
    Data::CheckData(nul != nullptr);
    return AnsiString(reinterpret_cast<const char*>(field), static_cast<const uint8_t*>(nul) - field);
}

void PutName(uint8_t* field, const AnsiString& name) {
    // Clears the whole field, so the bytes behind a short name are zero whatever the buffer held
    // before.
    std::memset(field, 0, kHeaderNameField);
    Base::SafeStrCopy(reinterpret_cast<char*>(field), name, kHeaderNameLength + 1);
}

// n little-endian values of T (int16 or int32) as one block.
template <class T>
void ReadValues(TStream& stream, T* values, size_t n) {
    // The block is read completely before the first value is changed.
    std::vector<uint8_t> bytes(n * sizeof(T));
    stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    for (size_t i = 0; i < n; ++i)
        values[i] = sizeof(T) == 2 ? T(GetI16(&bytes[i * 2])) : T(GetI32(&bytes[i * 4]));
}

// T must be two or four bytes wide: any other width takes the four-byte branch, which would not
// match the buffer's sizeof(T) bytes per value.
template <class T>
void WriteValues(TStream& stream, const T* values, size_t n) {
    std::vector<uint8_t> bytes(n * sizeof(T));
    for (size_t i = 0; i < n; ++i)
        if constexpr (sizeof(T) == 2)
            PutI16(&bytes[i * 2], int16_t(values[i]));
        else
            PutI32(&bytes[i * 4], int32_t(values[i]));
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// A new map object of a stored kind; "Invalid data." for any other kind
// (locations are only the base of cities and buildings).
std::unique_ptr<TMapObject> CreateMapObject(int16_t kind, TScenario* scenario) {
    switch (kind) {
        case mokDoodle: return std::make_unique<TDoodle>(scenario);
        case mokGroup: return std::make_unique<TGroup>(scenario);
        case mokBuilding: return std::make_unique<TBuilding>(scenario);
        case mokDrawing: return std::make_unique<TDrawing>(scenario);
        case mokCorpse: return std::make_unique<TCorpse>(scenario);
        case mokCity: return std::make_unique<TCity>(scenario);
        case mokAnimation: return std::make_unique<TAnimation>(scenario);
        case mokNaturalCorpse: return std::make_unique<TNaturalCorpse>(scenario);
        default: Data::RaiseInvalidData();
    }
}

// Reads a record into an object; any failure becomes "Error loading
// object!" (the caller's owner deletes the object).
template <class T>
void LoadObject(T& object, TStream& stream) {
    try {
        object.LoadFromStream(stream);
    } catch (const std::exception&) {
        throw Exception(kErrorLoadingObject);
    }
}

// A picture record without pixels (one frame of 0 x 0) for a scenario that
// has no thumbnail: the reader takes no sprite without frames.
void WriteEmptyPicture(TStream& stream, uint32_t id) {
    stream.WriteU32(id);
    stream.WriteBuffer("GFX ", 4);
    for (uint16_t v : {0, 0, 16, 1}) stream.WriteU16(v);
    for (int i = 0; i < 4; ++i) stream.WriteI16(0);
    for (uint32_t v : {0u, Gfx::kNoShadow, 0u, 0u, 0u, 0u, 0u}) stream.WriteU32(v);
}

Data::TArchive& ScenarioArchive() { return Data2::OpenedArchive(Data2::ScenarioArchive); }

}  // namespace

// ---- header and thumbnail ----------------------------------------------------------

void TScenarioHeader::LoadFromStream(TStream& stream) {
    uint8_t b[kScenarioHeaderSize];
    stream.ReadBuffer(b, sizeof b);
    Data::CheckData(std::memcmp(b, kHeaderTag, 4) == 0);
    // Tested ahead of the sizes and names, so a stream of another version is reported as such and
    // not as invalid data.
    Version = GetI32(b + 76);
    if (Version != kScenarioVersion)
        throw Exception(Format("Invalid version:%d Current version is: %d", Version, kScenarioVersion));
    Width = GetI16(b + 4);
    Height = GetI16(b + 6);
    // Both sides must be positive multiples of 4 within the limit; 66 fails because 66 % 4 is 2.
    // SetMapSize later relies on these values.
    for (int16_t side : {Width, Height}) Data::CheckData(side > 0 && side <= kMaxMapSide && side % 4 == 0);
    // The name fields start 16 bytes apart, and the last one, at 56, ends where the next value
    // begins, at 72.
    DoodlePrototypeFile = GetName(b + 8);
    DoodleSpriteFile = GetName(b + 24);
    PictureListFile = GetName(b + 40);
    BackgroundFile = GetName(b + 56);
    // Its range cannot be tested yet, as the number of players comes much later in the stream;
    // TScenario::LoadFromStream does it there.
    PlayerOnTurn = GetI16(b + 72);
    Turn = GetI16(b + 74);
    Standalone = GetI32(b + 80);
    Reserved = GetI32(b + 84);
}

void TScenarioHeader::SaveToStream(TStream& stream) const {
    uint8_t b[kScenarioHeaderSize] = {};
    std::memcpy(b, kHeaderTag, 4);
    PutI16(b + 4, Width);
    PutI16(b + 6, Height);
    PutName(b + 8, DoodlePrototypeFile);
    PutName(b + 24, DoodleSpriteFile);
    PutName(b + 40, PictureListFile);
    PutName(b + 56, BackgroundFile);
    PutI16(b + 72, PlayerOnTurn);
    PutI16(b + 74, Turn);
    // The constant is written, not the Version field, which Of does not fill in.
    PutI32(b + 76, kScenarioVersion);
    PutI32(b + 80, Standalone);
    PutI32(b + 84, Reserved);
    stream.WriteBuffer(b, sizeof b);
}

TScenarioHeader TScenarioHeader::Of(const TScenario& s) {
    TScenarioHeader h;
    h.Width = s.Width;
    h.Height = s.Height;
    h.DoodlePrototypeFile = s.DoodlePrototypeFile;
    h.DoodleSpriteFile = s.DoodleSpriteFile;
    h.PictureListFile = s.PictureListFile;
    h.BackgroundFile = s.BackgroundFile;
    h.PlayerOnTurn = s.PlayerOnTurn;
    h.Turn = s.Turn;
    h.Standalone = s.Standalone;
    h.Reserved = s.ReservedHeaderWord;
    return h;
}

// Reads the front part of a scenario without the map. It begins at the header, so on a stream
// written by TScenario::SaveToStream the leading ID must have been read already.
void TScenarioThumbNail::LoadFromStream(TStream& stream) {
    Header.LoadFromStream(stream);
    Description = Data::ReadString(stream);
    Thumbnail.LoadFromStream(stream);
}

// ---- writing -----------------------------------------------------------------------

void TScenario::SaveToStream(TStream& stream) const {
    stream.WriteU32(ID);
    TScenarioHeader::Of(*this).SaveToStream(stream);
    Data::WriteString(stream, Description);
    // The reader expects a picture record in every stream, so one is written even when there is no
    // thumbnail.
    if (Thumbnail.GetFrameCount() > 0)
        Thumbnail.SaveToStream(stream);
    else
        WriteEmptyPicture(stream, Thumbnail.ID);
    stream.WriteU32(nextObjectId_);
    for (int32_t v : {ViewOriginX, ViewOriginY, ViewWidth, ViewHeight}) stream.WriteI32(v);
    Data::WriteString(stream, BookText);
    stream.WriteI32(static_cast<int32_t>(GlobalAliases.size()));
    for (const TGlobalAlias& alias : GlobalAliases) {
        stream.WriteI32(alias.Number);
        Data::WriteString(stream, alias.Name);
    }
    SaveWeatherToStream(stream);
    // Heights and move costs carry no count; the reader gets their sizes from the header's width
    // and height.
    WriteValues(stream, Heights.data(), Heights.size());
    stream.WriteBuffer(MoveCosts.data(), static_cast<int64_t>(MoveCosts.size()));
    Units.SaveToStream(stream);
    stream.WriteI32(MapObjects.Count());
    for (TMapObject* object : MapObjects) {
        // The kind goes ahead of the record because the reader needs it to choose the class to
        // create.
        stream.WriteI16(object->Kind);
        object->SaveToStream(stream);
    }
    // No count is stored here: the reader fills as many squares as its own Paths.Path holds.
    for (const TPathSquare& square : Paths.Path) {
        stream.WriteI16(square.x);
        stream.WriteI16(square.y);
    }
    Areas.SaveToStream(stream);
    stream.WriteI32(Players.Count());
    for (TPlayer* player : Players) player->SaveToStream(stream);
    Conversations.SaveToStream(stream);
    Objectives.SaveToStream(stream);
    stream.WriteI32(LooseUnits.Count());
    // IDs are enough, as the units themselves were written with the pool.
    for (TUnit* unit : LooseUnits) stream.WriteU32(unit->ID);
    stream.WriteI32(LevelCap);
    AmbientSounds.SaveToStream(stream);
    for (int32_t v : {MapMusic, ReservedMusic, FightMusic, SecondFightMusic}) stream.WriteI32(v);
    FightBackgrounds.SaveToStream(stream);
    // The number of values is fixed in the code and not stored, so changing kGlobalVariableCount
    // changes the stream's layout.
    WriteValues(stream, GlobalVariables, kGlobalVariableCount);
    RequiredUnitIds.SaveToStream(stream);
    TakenUnitIds.SaveToStream(stream);
    stream.WriteI32(TransferLimit);
}

void TScenario::SaveConversations(TStream& stream) const { Conversations.SaveToStream(stream); }

void TScenario::SaveObjectives(TStream& stream) const { Objectives.SaveToStream(stream); }

// ---- reading -----------------------------------------------------------------------

void TScenario::LoadFromStream(TStream& stream) {
    // The lists below are appended to, so anything from an earlier scenario has to go first.
    Clear();
    ID = stream.ReadU32();
    TScenarioHeader header;
    header.LoadFromStream(stream);
    Description = Data::ReadString(stream);
    Thumbnail.LoadFromStream(stream);
    DoodlePrototypeFile = header.DoodlePrototypeFile;
    DoodleSpriteFile = header.DoodleSpriteFile;
    PictureListFile = header.PictureListFile;
    BackgroundFile = header.BackgroundFile;
    Turn = header.Turn;
    Standalone = header.Standalone;
    ReservedHeaderWord = header.Reserved;
    // There are no players to view for until their records are read; it is set again after that.
    ViewingPlayer = nullptr;
    Thumbnail.MakeResident(false);

    nextObjectId_ = stream.ReadU32();
    ViewOriginX = stream.ReadI32();
    ViewOriginY = stream.ReadI32();
    ViewWidth = stream.ReadI32();
    ViewHeight = stream.ReadI32();
    BookText = Data::ReadBinaryString(stream);
    // The second argument is the least size of one record, here four bytes for the number and the
    // rest for the name.
    const int32_t aliases = Data::ReadStreamCount(stream, 8);
    GlobalAliases.reserve(static_cast<size_t>(aliases));
    for (int32_t i = 0; i < aliases; ++i) {
        TGlobalAlias alias;
        alias.Number = stream.ReadI32();
        alias.Name = Data::ReadBinaryString(stream);
        GlobalAliases.push_back(std::move(alias));
    }
    LoadWeatherFromStream(stream);

    LoadDoodlePrototypes();

    // Must come before the two reads below, which take their lengths from the arrays sized here.
    SetMapSize(header.Width, header.Height);
    ReadValues(stream, Heights.data(), Heights.size());
    stream.ReadBuffer(MoveCosts.data(), static_cast<int64_t>(MoveCosts.size()));

    // The pool has to be complete before anything looks up a unit by ID, as the loose list does
    // below.
    Units.LoadFromStream(stream);

    // Each object: its kind and at least the map-object record.
    const int32_t objects = Data::ReadStreamCount(stream, 2 + kMapObjectRecordSize);
    MapObjects.SetCapacity(objects);
    for (int32_t i = 0; i < objects; ++i) {
        // The smart pointer keeps the object until the list takes it, so a record that fails to
        // load does not leak it.
        std::unique_ptr<TMapObject> object = CreateMapObject(stream.ReadI16(), this);
        LoadObject(*object, stream);
        // Cities always draw on their own layer, whatever the record says.
        if (object->Kind == mokCity) object->Layer = kCityLayer;
        MapObjects.Add(object.release());
    }
    // The order is tested with the cities on their layer: a city stands where
    // that layer puts it.
    for (int32_t i = 1; i < MapObjects.Count(); ++i)
        Data::CheckData(CompareMapObjects(MapObjects[i - 1], MapObjects[i]) <= 0);
    // A stored group must have a unit. Groups that lose their last one in RepairUnitOwners are
    // removed there.
    for (TMapObject* object : MapObjects)
        if (auto* group = dynamic_cast<TGroup*>(object)) Data::CheckData(group->GetUnitCount() > 0);
    RefreshMapLayers();

    for (TPathSquare& square : Paths.Path) {
        square.x = stream.ReadI16();
        square.y = stream.ReadI16();
    }
    Areas.LoadFromStream(stream);

    // Each player record holds at least its ID.
    const int32_t players = Data::ReadStreamCount(stream, 4);
    Data::CheckData(players >= kMinPlayers && players <= kMaxPlayers);
    for (int32_t i = 0; i < players; ++i) {
        auto player = std::make_unique<TPlayer>(this);
        LoadObject(*player, stream);
        Players.Add(player.release());
    }
    // Possible now that the players are counted: with 4 players, -1 to 3 pass and 4 fails.
    Data::CheckData(header.PlayerOnTurn >= -1 && header.PlayerOnTurn < players);
    PlayerOnTurn = header.PlayerOnTurn;
    ViewingPlayer = GetPlayerOnTurn();

    Conversations.LoadFromStream(stream);
    // The stream holds no link back to the scenario, so each entry is given one after loading.
    for (TConversation* c : Conversations.List) c->SetScenario(this);
    Objectives.LoadFromStream(stream);
    for (TQuestObjective* o : Objectives.List) o->SetScenario(this);

    const int32_t loose = Data::ReadStreamCount(stream, 4);
    LooseUnits.SetCapacity(loose);
    for (int32_t i = 0; i < loose; ++i) {
        const int32_t id = stream.ReadI32();
        TUnit* unit = FindUnitById(static_cast<uint32_t>(id));
        if (!unit) throw Exception(Format("Object with given ID not found (%d).", id));
        LooseUnits.Add(unit);
    }

    LevelCap = stream.ReadI32();
    AmbientSounds.LoadFromStream(stream);
    MapMusic = stream.ReadI32();
    ReservedMusic = stream.ReadI32();
    FightMusic = stream.ReadI32();
    SecondFightMusic = stream.ReadI32();
    FightBackgrounds.LoadFromStream(stream);
    ReadValues(stream, GlobalVariables, kGlobalVariableCount);
    RequiredUnitIds.LoadFromStream(stream);
    TakenUnitIds.LoadFromStream(stream);
    TransferLimit = stream.ReadI32();

    LoadPictureList();
    LoadBackground();
    RefreshOccupancy();
    // RefreshSight also recomputes the fog of the allies of the side on turn; the other sides are
    // not refreshed here.
    if (TPlayer* onTurn = GetPlayerOnTurn()) RefreshSight(onTurn);
    // Needs the map objects and the loose list complete. It runs before walks resume, so that none
    // is resumed for a group about to be removed.
    RepairUnitOwners();
    for (TMapObject* object : MapObjects)
        if (auto* group = dynamic_cast<TGroup*>(object)) group->ResumeWalkAfterLoad();

    // No new object may take an ID the stream holds.
    for (TUnit* unit : Units.List) ReserveObjectId(unit->ID);
    // This is a loop of its own because every stored ID must be reserved before the last loop
    // draws new ones; otherwise a merchant could get the ID of an object further on.
    for (TMapObject* object : MapObjects) {
        ReserveObjectId(object->ID);
        if (auto* city = dynamic_cast<TCity*>(object))
            for (const auto& merchant : city->Merchants) ReserveObjectId(merchant->ID);
    }
    // A merchant read without an ID gets one now, the same on every machine
    // that reads the stream.
    for (TMapObject* object : MapObjects)
        if (auto* city = dynamic_cast<TCity*>(object)) city->AssignMerchantIds();
}

// ---- resources ---------------------------------------------------------------------

void TScenario::LoadDoodlePrototypes() {
    DoodleSprites.Clear();
    DoodlePrototypes.Clear();
    // An empty file name leaves the cleared set empty.
    if (!DoodleSpriteFile.empty()) DoodleSprites.OpenArchiveEntry(ScenarioArchive(), DoodleSpriteFile);
    if (!DoodlePrototypeFile.empty()) {
        std::unique_ptr<TStream> stream(ScenarioArchive().Open(DoodlePrototypeFile));
        // The qualifier is needed, since the member function of the same name hides the free one.
        GameData::LoadDoodlePrototypes(*stream, DoodlePrototypes);
    }
}

void TScenario::LoadPictureList() {
    Pictures.Clear();
    if (!PictureListFile.empty()) Pictures.OpenArchiveEntry(ScenarioArchive(), PictureListFile);
    // The players must be loaded by now, or no portrait would be made resident.
    for (TPlayer* player : Players) {
        if (player->Portrait == 0) continue;
        Pictures.Preload(player->Portrait);
        Pictures.GetLoaded(player->Portrait)->MakeResident(true);
    }
}

void TScenario::LoadBackground() {
    if (BackgroundFile.empty())
        Background.Clear();
    else
        Background.LoadFromArchive(ScenarioArchive(), BackgroundFile);
}

// ---- unit ownership ----------------------------------------------------------------

bool TScenario::RepairUnitOwners() {
    bool changed = false;
    // Where each unit was first found (null: as a loose unit).
    std::unordered_map<const TUnit*, TMapObject*> found;
    found.reserve(static_cast<size_t>(Units.Count()));
    std::vector<TGroup*> emptied;
    // Going from the end, a unit held by two objects stays with the one later in the list. Inside
    // a city, other units come before the garrison and the garrison before civilians.
    for (int32_t i = MapObjects.Count() - 1; i >= 0; --i) {
        TMapObject* object = MapObjects[i];
        if (auto* group = dynamic_cast<TGroup*>(object)) {
            // Removing a unit may reorder the slots: scan again after each.
            for (int32_t slot = kGroupSlots - 1; slot >= 0; --slot) {
                TUnit* unit = group->Units[slot];
                if (!unit) continue;
                // An existing entry is left as it is, and at->second then names the earlier
                // holder. The same group turns up again on a rescan, so it does not count as a
                // second holder.
                auto [at, first] = found.try_emplace(unit, group);
                if (first || at->second == group) continue;
                group->RemoveUnit(slot, false, false);
                changed = true;
                // The loop's decrement turns this into the last slot. The rescans come to an end
                // because each one follows a removal.
                slot = kGroupSlots;
            }
            if (group->GetUnitCount() == 0) emptied.push_back(group);
        } else if (auto* city = dynamic_cast<TCity*>(object)) {
            // True for the first mention of a unit, which also records this city as its holder.
            // Unlike with groups, a second mention in the same city gives false and is removed.
            auto keep = [&](TUnit* unit) { return found.try_emplace(unit, city).second; };
            // Counting down keeps the indexes still to be visited valid when an entry is removed.
            for (int32_t k = city->OtherUnits.Count() - 1; k >= 0; --k)
                if (!keep(city->OtherUnits[k])) {
                    city->RemoveOtherUnitAt(k, false, false);
                    changed = true;
                }
            for (int32_t k = city->Garrison.Count() - 1; k >= 0; --k)
                if (city->Garrison[k] && !keep(city->Garrison[k])) {
                    city->ClearGarrisonSlot(k, false, false);
                    changed = true;
                }
            for (int32_t k = city->CivilianUnits.Count() - 1; k >= 0; --k)
                if (!keep(city->CivilianUnits[k])) {
                    city->RemoveCivilianUnitAt(k, false, false);
                    changed = true;
                }
        }
    }
    // Put off until here because removal shifts the list the loop above walks by index. No entry
    // in found points at these groups, since each unit they lost had an earlier holder.
    for (TGroup* group : emptied) RemoveMapObject(group, true);
    // The map objects have registered their units by now, so a unit that is both held and loose
    // stops being loose, and a repeated entry is dropped.
    for (int32_t k = LooseUnits.Count() - 1; k >= 0; --k)
        if (!found.try_emplace(LooseUnits[k], nullptr).second) {
            LooseUnits.Delete(k);
            changed = true;
        }
    for (TUnit* unit : Units.List) {
        auto at = found.find(unit);
        // A loose unit was entered with null, so it ends up without an owner, just like a unit
        // found nowhere.
        unit->Owner = at == found.end() ? nullptr : at->second;
    }
    // Every reference went through the lookup by ID: a pool unit the lookup
    // does not give is referenced by nothing. Decide all before deleting.
    std::vector<TUnit*> duplicates;
    // If two units share ID 7, the lookup gives one of them and the other goes on the list.
    for (int32_t i = Units.Count() - 1; i >= 0; --i)
        if (FindUnitById(Units[i]->ID) != Units[i]) duplicates.push_back(Units[i]);
    for (TUnit* unit : duplicates) {
        DeleteUnit(unit);
        changed = true;
    }
    // Newly set Owner pointers alone do not count as a change.
    return changed;
}

}  // namespace GameData
