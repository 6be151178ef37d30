// The world digest (world/WorldDigest.h).
#include "world/WorldDigest.h"

#include <cstring>

#include "engine/DPFrame/Random.h"
#include "world/City.h"
#include "world/Conversation.h"
#include "world/Decorations.h"
#include "world/Fog.h"
#include "world/Group.h"
#include "world/Location.h"
#include "world/Merchant.h"
#include "world/Player.h"
#include "world/Scenario.h"

namespace GameData {

namespace {

// A write-only stream that hashes what is written: FNV-1a over 64-bit
// little-endian words, the bytes gathered in a buffer so that the word
// boundaries do not depend on how the writes were cut; the total length
// goes in last.
class TDigestStream final : public TStream {
public:
    // Nothing can be read back; the override only completes the stream interface, and 0 reports no
    // bytes delivered.
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void* buffer, int32_t count) override {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        // Fills the buffer piece by piece. With 4090 bytes used, a write of 10 copies 6, flushes
        // the full buffer and puts the other 4 at its start.
        for (int32_t left = count; left > 0;) {
            const int32_t n = std::min<int32_t>(left, int32_t(sizeof buffer_) - used_);
            std::memcpy(buffer_ + used_, bytes, size_t(n));
            used_ += n;
            bytes += n;
            left -= n;
            // Flushing waits for all 4096 bytes, a multiple of 8, so no half-filled word is mixed
            // in the middle of the stream. After each write used_ is below 4096, which leaves
            // Finish room for its padding.
            if (used_ == int32_t(sizeof buffer_)) Flush();
        }
        length_ += uint64_t(count);
        return count;
    }
    // Both arguments are ignored and the length written so far comes back. Writes still append, so
    // a record saved through this stream must be written straight forward.
    int64_t Seek(int64_t, int) override { return int64_t(length_); }

    // Pads the last word with zeros: 13 bytes left in the buffer get 3 more, 16 get none. The
    // length mixed in afterwards separates streams that differ only in trailing zero bytes. Call
    // it once, since a second call would mix the length again and change the hash.
    uint64_t Finish() {
        std::memset(buffer_ + used_, 0, size_t((8 - used_ % 8) % 8));
        used_ += (8 - used_ % 8) % 8;
        Flush();
        Mix(length_);
        return hash_;
    }

    // Pointers differ between machines, so a reference goes in as the object's ID, with 0 for
    // null.
    void Id(const Data::TDataObject* object) { WriteU32(object ? object->ID : 0); }
    // The length goes first so that neighbouring texts keep their border: "ab", "c" and "a", "bc"
    // hash differently.
    void Text(const AnsiString& text) {
        WriteU32(uint32_t(text.size()));
        WriteBuffer(text.data(), int64_t(text.size()));
    }

private:
    // The multiplication wraps modulo 2^64. Its factor is odd, so each step is reversible: two
    // streams of equal length that differ in a single word always end with different hashes.
    void Mix(uint64_t word) {
        hash_ ^= word;
        hash_ *= 0x100000001B3ull;
    }
    void Flush() {
        for (int32_t i = 0; i < used_; i += 8) {
            uint64_t word = 0;
            // Building the word by shifts puts the first byte lowest whatever the host's byte
            // order: bytes 01 02 followed by six zeros give 0x0201. It needs used_ to be a
            // multiple of 8.
            for (int32_t k = 7; k >= 0; --k) word = word << 8 | buffer_[i + k];
            Mix(word);
        }
        used_ = 0;
    }

    uint8_t buffer_[4096];
    int32_t used_ = 0;
    uint64_t length_ = 0;
    uint64_t hash_ = 0xCBF29CE484222325ull;
};

void HashGroup(TDigestStream& d, const TGroup& g) {
    d.WriteU8(g.Owner);
    for (int32_t slot = 0; slot < kGroupSlots; ++slot) {
        // An empty slot still writes its 0, so moving a unit to another slot changes the digest.
        d.Id(g.Units[slot]);
        d.WriteU8(g.StayMarks[slot]);
    }
    for (uint8_t v : {g.Phase, g.MergeOnArrival, g.ArrivalAction, g.EncounterState, g.EncounterTargetState,
                      g.InEncounter, g.Seen, g.StopPending, g.StopSquareSet, g.PendingSpotted, g.PendingAreaEvent,
                      g.StepPaid})
        d.WriteU8(v);
    for (int16_t v : {g.WalkStartX, g.WalkStartY, g.StepFromX, g.StepFromY, g.StepToX, g.StepToY, g.WalkTargetX,
                      g.WalkTargetY, g.PathIndex, g.StopSquareX, g.StopSquareY})
        d.WriteI16(v);
    d.Id(g.TargetGroup);
    d.Id(g.TargetLocation);
    for (int32_t v : {g.ActionPointReserve, g.DeployState, g.DeployStyle}) d.WriteI32(v);
}

void HashCity(TDigestStream& d, const TCity& c) {
    for (int32_t v : {c.Picture, c.FightBackground, c.Rows, c.Reserved, c.Music, c.PositionX, c.PositionY, c.Closed})
        d.WriteI32(v);
    d.WriteU8(c.Owner);
    d.WriteI32(c.Garrison.Count());
    for (int32_t i = 0; i < c.Garrison.Count(); ++i) d.Id(c.Garrison[i]);
    // Each list's count goes before its IDs, so a unit moving from the end of one list to the
    // start of the next still shows.
    for (const Data::TObjectList<TUnit>* list : {&c.OtherUnits, &c.CivilianUnits}) {
        d.WriteI32(list->Count());
        for (int32_t i = 0; i < list->Count(); ++i) d.Id((*list)[i]);
    }
    c.ExtraArea.SaveToStream(d);
    d.WriteI32(c.Flags.Count());
    for (const TFlagInfo& flag : c.Flags)
        for (int32_t v : {flag.Kind, flag.X, flag.Y}) d.WriteI32(v);
    for (const auto& merchant : c.Merchants) {
        // The presence byte keeps an empty place distinct from a filled one and holds the position
        // of those after it.
        d.WriteU8(merchant != nullptr);
        if (merchant) merchant->SaveToStream(d);
    }
    d.WriteU8(c.VisitingGroup != nullptr);
    if (c.VisitingGroup) HashGroup(d, *c.VisitingGroup);
}

void HashMapObject(TDigestStream& d, const TMapObject& object) {
    d.WriteI16(object.Kind);
    d.WriteU32(object.ID);
    for (int16_t v : {object.X, object.Y, object.Layer}) d.WriteI16(v);
    // An object that matches none of these casts adds just the common fields above.
    if (const auto* group = dynamic_cast<const TGroup*>(&object)) {
        HashGroup(d, *group);
    } else if (const auto* doodle = dynamic_cast<const TDoodle*>(&object)) {
        d.WriteI32(doodle->Prototype ? doodle->Prototype->ID : 0);
        d.WriteI16(doodle->ChanceCopy);
        d.WriteU8(doodle->StampFlag);
    } else if (const auto* location = dynamic_cast<const TLocation*>(&object)) {
        d.Text(location->LocationName);
        for (const TArea* area : {&location->Occupied, &location->Entrances, &location->SightSquares})
            area->SaveToStream(d);
        // A city is tested inside the location branch because it also has the location's fields,
        // which go in first.
        if (const auto* city = dynamic_cast<const TCity*>(&object)) HashCity(d, *city);
    }
}

// Corpses and one-shot animations come and go with the cosmetic generator
// and the tick's timing.
bool IsCosmetic(const TMapObject& object) {
    return object.Kind == mokCorpse || object.Kind == mokNaturalCorpse || object.Kind == mokAnimation;
}

void HashPlayer(TDigestStream& d, const TPlayer& p) {
    d.WriteU32(p.ID);
    d.WriteI32(p.Gold);
    d.WriteU8(p.Colour);
    d.Text(p.Name);
    d.WriteI32(p.Portrait);
    d.WriteU8(p.Fog != nullptr);
    if (p.Fog) d.WriteBuffer(p.Fog->Visibility.data(), int64_t(p.Fog->Visibility.size()));
    d.WriteBuffer(p.Relations, sizeof p.Relations);
    for (uint8_t v : {p.ShortOfActionPoints, p.Spotted, p.UnitSpotted, p.LocationSpotted}) d.WriteU8(v);
    d.WriteI32(p.KeptVisibleAreas.Count());
    for (const TArea* area : p.KeptVisibleAreas) d.Id(area);
    d.Id(p.SelectedObject);
    d.WriteU32(p.RememberedSelection);
    d.WriteU8(p.PlacementArea != nullptr);
    if (p.PlacementArea) p.PlacementArea->SaveToStream(d);
    for (const TStringList* notes : {&p.DiaryNotes, &p.ConversationNotes}) {
        d.WriteI32(notes->Count());
        for (int32_t i = 0; i < notes->Count(); ++i) d.Text((*notes)[i]);
    }
}

}  // namespace

// The order of the writes is part of the result, so machines can compare digests only if they
// write the same fields in the same order.
uint64_t WorldDigest(const TScenario& s) {
    TDigestStream d;
    d.WriteI16(s.Width);
    d.WriteI16(s.Height);
    for (int16_t h : s.Heights) d.WriteI16(h);
    d.WriteBuffer(s.MoveCosts.data(), int64_t(s.MoveCosts.size()));
    d.WriteI16(s.Turn);
    d.WriteI16(s.PlayerOnTurn);
    d.WriteU32(s.PeekObjectId());
    for (int32_t v : s.GlobalVariables) d.WriteI32(v);
    // This state is global, not part of the scenario: a game-rules number drawn between two calls
    // changes the digest even if the scenario stays the same.
    d.WriteU32(DPFrame::GameRandomState.Low);
    d.WriteU32(DPFrame::GameRandomState.High);
    for (int32_t v : {s.LevelCap, s.TransferLimit}) d.WriteI32(v);
    // Without the counts, {1, 2}, {3} and {1}, {2, 3} would write the same numbers.
    for (const Data::TDynamicArray<uint32_t>* ids : {&s.RequiredUnitIds, &s.TakenUnitIds}) {
        d.WriteI32(ids->Count());
        for (uint32_t id : *ids) d.WriteU32(id);
    }
    s.Areas.SaveToStream(d);

    d.WriteI32(s.Units.Count());
    // Units are written in full here; groups, garrisons and the loose list refer to them by ID.
    for (const TUnit* unit : s.Units.List) {
        unit->SaveToStream(d);
        unit->Effective.SaveToStream(d);
        d.Id(unit->Owner);
    }
    d.WriteI32(s.LooseUnits.Count());
    for (const TUnit* unit : s.LooseUnits) d.Id(unit);

    // No count is written, because the list's count would include the cosmetic objects, which may
    // differ between machines.
    for (const TMapObject* object : s.MapObjects)
        if (!IsCosmetic(*object)) HashMapObject(d, *object);

    d.WriteI32(s.Players.Count());
    for (const TPlayer* player : s.Players) HashPlayer(d, *player);

    s.Conversations.SaveToStream(d);
    for (const TConversation* c : s.Conversations.List) {
        d.WriteI32(c->ChosenAnswer);
        d.WriteU8(c->Running);
    }
    s.Objectives.SaveToStream(d);
    return d.Finish();
}

}  // namespace GameData
