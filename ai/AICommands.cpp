// The commands a computer side posts: each goes to its own player with the
// send flag (so every machine executes it) and the side waits for its
// result before it decides anything else.
#include "ai/AIHandler.h"
#include "world/City.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Unit.h"

namespace AIHandler {
namespace {

using GameData::TPlayerCommand;

// Byte positions of the one-byte fields in the stored record.
constexpr int kJoinByte = 16, kCityByte = 17, kRecomputeByte = 28, kFirstStayByte = 4;

// Arguments start at index 1 because index 0 is left to what the constructor makes of the kind:
// the list {x, y} fills Words[1] and Words[2], and words not listed keep their constructed value.
TPlayerCommand Command(int32_t kind, std::initializer_list<int32_t> words = {}) {
    TPlayerCommand command(kind);
    int i = 1;
    for (int32_t word : words) command.Words[i++] = word;
    return command;
}

// A null object becomes ID 0, so PostSelectGroup(nullptr) is a valid call; ExecuteCity makes it
// before it enters a city.
int32_t IdOf(const Data::TDataObject* object) { return object ? static_cast<int32_t>(object->ID) : 0; }

// The stay marks command: marks[i] for the occupied slots, 1 beyond them.
TPlayerCommand StayMarks(const GameData::TGroup* group, const uint8_t (&marks)[GameData::kGroupSlots]) {
    TPlayerCommand command(GameData::pckStayMarks);
    // A null group counts as empty and so gets 1 in all its slots. The count also assumes that
    // units fill the slots from 0 upward without gaps.
    const int32_t count = group ? group->GetUnitCount() : 0;
    for (int i = 0; i < GameData::kGroupSlots; ++i) command.SetByte(kFirstStayByte + i, i < count ? marks[i] : 1);
    return command;
}

}  // namespace

// The other methods here post through this one. Clearing layersChecked_ makes the next
// BuildThreatMap look at the cost layers again before it trusts its cached grid.
int32_t TAIHandler::PostAndWait(const TPlayerCommand& command) {
    // The map's cost layers change only while the side waits.
    layersChecked_ = false;
    // When set, the seam replaces both the posting and the waiting, and its result is returned as
    // it is.
    if (CommandSeam) return CommandSeam(command);
    Player->PostCommand(true, command);
    return Player->WaitForResult();
}

void TAIHandler::PostEndTurn() { PostAndWait(Command(GameData::pckEndTurn)); }

void TAIHandler::PostFollowUp() { PostAndWait(Command(GameData::pckFollowUp, {GameData::crDone})); }

void TAIHandler::PostSelectGroup(const GameData::TGroup* group) {
    PostAndWait(Command(GameData::pckSelect, {IdOf(group)}));
}

int32_t TAIHandler::SelectGroupAllMoving(const GameData::TGroup* group) {
    // Both commands are made before the first wait, which may free the group.
    const TPlayerCommand select = Command(GameData::pckSelect, {IdOf(group)});
    // For a group of two units this sends 0, 0, 1: both units move and the empty third slot stays
    // marked.
    const TPlayerCommand marks = StayMarks(group, {0, 0, 0});
    PostAndWait(select);
    return PostAndWait(marks);
}

// Callers repeat a move as long as they get crSpotted, so an interrupted move that did reach its
// destination has to be reported as crDone here.
int32_t TAIHandler::PostMove(int32_t x, int32_t y, bool recompute, int32_t reserve, uint32_t objectId, bool cityFlag,
                             int32_t attackMode, bool joinFlag) {
    // The 0 holds the fourth argument's place so that reserve and objectId land in Words[5] and
    // Words[6]. The one-byte flags are written after the words.
    TPlayerCommand command = Command(GameData::pckMove, {x, y, attackMode, 0, reserve, static_cast<int32_t>(objectId)});
    command.SetByte(kJoinByte, joinFlag);
    command.SetByte(kCityByte, cityFlag);
    command.SetByte(kRecomputeByte, recompute);
    int32_t destX = x, destY = y;
    // A joining move ends on the square of the object, not on x, y. The square is read before the
    // command is posted, since the object may be gone afterwards; -1 stands for no object.
    if (joinFlag) {
        const GameData::TMapObject* object = Scenario ? Scenario->FindObjectById(objectId) : nullptr;
        destX = object ? object->SquareX() : -1;
        destY = object ? object->SquareY() : -1;
    }
    const int32_t result = PostAndWait(command);
    if (result != GameData::crSpotted && result != GameData::crConversationStop) return result;
    const GameData::TGroup* group = Player ? Player->GetSelectedGroup() : nullptr;
    // A vanished group also yields crDone, so callers must check the selection themselves before
    // they go on.
    if (!group) return GameData::crDone;
    if (group->SquareX() == destX && group->SquareY() == destY) return GameData::crDone;
    return GameData::crSpotted;
}

// An empty or out-of-range slot still posts the command, with caster ID 0.
int32_t TAIHandler::PostCastSpell(int32_t slot, int32_t spell, int32_t x, int32_t y) {
    const GameData::TGroup* group = Player ? Player->GetActiveGroup() : nullptr;
    const GameData::TUnit* caster =
        group && slot >= 0 && slot < GameData::kGroupSlots ? group->Units[slot] : nullptr;
    return PostAndWait(Command(GameData::pckCastSpell, {IdOf(caster), spell, x, y}));
}

void TAIHandler::PostDeployGroup(const GameData::TGroup* group) {
    PostAndWait(Command(GameData::pckDeploy, {IdOf(group)}));
}

void TAIHandler::PostPackGroup(const GameData::TGroup* group) { PostAndWait(Command(GameData::pckPack, {IdOf(group)})); }

// Sends the three marks as given; unlike StayMarks it does not look at which slots are occupied.
void TAIHandler::PostUnitFlags(uint8_t slot0, uint8_t slot1, uint8_t slot2) {
    TPlayerCommand command(GameData::pckStayMarks);
    command.SetByte(kFirstStayByte, slot0);
    command.SetByte(kFirstStayByte + 1, slot1);
    command.SetByte(kFirstStayByte + 2, slot2);
    PostAndWait(command);
}

void TAIHandler::PostEnterCity(const GameData::TCity* city) {
    PostAndWait(Command(GameData::pckEnterCity, {IdOf(city)}));
}

void TAIHandler::PostCloseCity() { PostAndWait(Command(GameData::pckCloseCity)); }

void TAIHandler::PostMoveCityUnit(int32_t from, uint32_t unitId, int32_t to, int32_t row) {
    PostAndWait(Command(GameData::pckMoveCityUnit, {from, static_cast<int32_t>(unitId), to, row}));
}

// Changes one mark and sends the others again as they are, because the command carries all slots:
// {1, 0, 1} with the unit in slot 1 and flag 1 becomes {1, 1, 1}.
void TAIHandler::SetUnitFlag(const GameData::TGroup* group, const GameData::TUnit* unit, uint8_t flag) {
    if (!group) return;
    uint8_t marks[GameData::kGroupSlots];
    for (int i = 0; i < GameData::kGroupSlots; ++i)
        marks[i] = group->Units[i] && group->Units[i] == unit ? flag : group->StayMarks[i];
    PostAndWait(StayMarks(group, marks));
}

void TAIHandler::SetRecordFlags(const GameData::TGroup* group, const Data::TObjectList<TAIUnit>& records,
                                uint8_t flag) {
    if (!group) return;
    uint8_t marks[GameData::kGroupSlots];
    for (int i = 0; i < GameData::kGroupSlots; ++i) {
        marks[i] = group->StayMarks[i];
        const GameData::TUnit* unit = group->Units[i];
        if (!unit) continue;
        // Records are matched by the game unit's ID, so a record whose unit stands in another
        // group changes nothing here.
        for (const TAIUnit* record : records)
            if (record->Fitness->GameUnitId == unit->ID) marks[i] = flag;
    }
    PostAndWait(StayMarks(group, marks));
}

// The unit gets the flag and the other slots its opposite: flag 0 on slot 1 gives {1, 0, 1}, so
// that unit alone moves.
void TAIHandler::IsolateUnit(const GameData::TGroup* group, const GameData::TUnit* unit, uint8_t flag) {
    if (!group) return;
    uint8_t marks[GameData::kGroupSlots];
    for (int i = 0; i < GameData::kGroupSlots; ++i)
        marks[i] = group->Units[i] && group->Units[i] == unit ? flag : uint8_t(flag ? 0 : 1);
    PostAndWait(StayMarks(group, marks));
}

}  // namespace AIHandler
