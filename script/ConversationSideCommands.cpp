// The conversation commands on the sides (gold, relations, fog), on quests
// and objectives, and on other conversations. Every test precedes the change
// it guards, so a command that fails changes nothing.
#include "world/Area.h"
#include "world/City.h"
#include "world/Conversation.h"
#include "world/Fog.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Unit.h"
#include "world/Wrap32.h"

namespace GameData {

// Carries out script commands by reading arguments from the parameter text in order, refusing
// leftovers, resolving each index or ID and only then changing the scenario. SideAt,
// FindQuestObjective and FindConversation answer a bad number with null; the helpers in the
// unnamed namespace turn that null into a script error or hand back a reference. RaiseScriptError
// must not return, since the code after it uses the pointer just tested. Answers go to Locals[0],
// except that ShowQuestHeroName appends to the output text. Where a side is left open, the owner
// of the conversation's group stands in.
int32_t TConversation::GroupSide() {
    const TGroup* group = Group();
    if (group == nullptr) RaiseScriptError("No group to get PlayerIndex from!");
    return group->Owner;
}

// Null covers both a missing scenario and an index outside 0 to kMaxPlayers - 1, so a caller that
// gets a player also knows that Scenario is set.
TPlayer* TConversation::SideAt(int32_t index) const {
    return Scenario && index >= 0 && index < kMaxPlayers ? Scenario->GetPlayer(index) : nullptr;
}

// Zero and negative IDs are stopped before the cast, which would turn -1 into 4294967295 and
// search for that.
TQuestObjective* TConversation::FindQuestObjective(int32_t id) const {
    return Scenario && id > 0 ? Scenario->Objectives.FindById(static_cast<uint32_t>(id)) : nullptr;
}

TConversation* TConversation::FindConversation(int32_t id) const {
    return Scenario && id > 0 ? Scenario->Conversations.FindById(static_cast<uint32_t>(id)) : nullptr;
}

namespace {

// What a lookup found, or the commands' error for the index or ID asked for.
TPlayer& IndexedSide(TPlayer* player, int32_t side, const TConversation& talk) {
    if (player == nullptr) talk.RaiseScriptError("Invalid player index: " + IntToText(side) + ".");
    return *player;
}

// The entry of one type for the commands that give or reset it.
TQuestObjective& GivenEntry(TQuestObjective* entry, int32_t type, int32_t id, const TConversation& talk) {
    const AnsiString number = IntToText(id);
    if (entry == nullptr) talk.RaiseScriptError("Quest/Objective not found: " + number + ".");
    // The type can be read only once the entry is known to exist, so this test has to stay second.
    if (entry->Type != type)
        talk.RaiseScriptError(AnsiString("Quest/Objective is not of ") + (type == qtQuest ? "quest" : "objective") +
                              " type: " + number + ".");
    return *entry;
}

TConversation& FoundConversation(TConversation* found, int32_t id, const TConversation& talk) {
    if (found == nullptr) talk.RaiseScriptError("Conversation not found! ID=" + IntToText(id));
    return *found;
}

// The entry of one type for the commands that read it, with the type's own
// errors.
const TQuestObjective& EntryOfType(const TQuestObjective* entry, int32_t type, int32_t id, const TConversation& talk) {
    // Built before the tests because both messages end with it.
    const AnsiString number = IntToText(id);
    if (entry == nullptr)
        talk.RaiseScriptError((type == qtQuest ? "Quest with qiven ID not found! ID=" : "Objective with qiven ID not found! ID=") +
                              number);
    if (entry->Type != type)
        talk.RaiseScriptError(
            (type == qtQuest ? "TQuestObjective is not of Quest type! ID=" : "TQuestObjective is not of Objective type! ID=") +
            number);
    return *entry;
}

}  // namespace

// ---- sides ----

bool TConversation::GiveMoney(std::string_view parameters, AnsiString&) {
    const int32_t amount = GetExpressionParameter(parameters);
    int32_t side = GetOptionalParameter(parameters, -1);
    CheckNoMoreParameters(parameters);
    // Only -1 stands for the group's side, whether it was left out or written. Another negative
    // such as -2 goes on to SideAt and ends as "Invalid player index: -2."
    if (side == -1) side = GroupSide();
    TPlayer& player = IndexedSide(SideAt(side), side, *this);
    // The amount's sign is not tested, so a negative one takes gold away. A plain + would be
    // undefined behaviour in C++ if the signed sum overflowed.
    player.Gold = WrapAdd(player.Gold, amount);
    return true;
}

bool TConversation::GetMoney(std::string_view parameters, AnsiString&) {
    int32_t side = GetOptionalParameter(parameters, -1);
    CheckNoMoreParameters(parameters);
    if (side == -1) side = GroupSide();
    // If the side is invalid, the error leaves before the assignment and Locals[0] keeps its old
    // value.
    Locals[0] = IndexedSide(SideAt(side), side, *this).Gold;
    return true;
}

bool TConversation::ChangeRelation(std::string_view parameters, AnsiString&) {
    int32_t first = GetExpressionParameter(parameters);
    const int32_t second = GetExpressionParameter(parameters);
    const int32_t relation = GetExpressionParameter(parameters);
    CheckNoMoreParameters(parameters);
    // Any negative first side means the group's side, not just -1. The second side has no such
    // default, so a negative there is an error.
    if (first < 0) first = GroupSide();
    TPlayer* a = SideAt(first);
    if (a == nullptr) RaiseScriptError("ChangeRelation:Invalid 1st player index!");
    TPlayer* b = SideAt(second);
    if (b == nullptr) RaiseScriptError("ChangeRelation:Invalid 2nd player index!");
    if (relation < 0 || relation > 2) RaiseScriptError("ChangeRelation:Invalid relation!");
    // The relation is stored on both sides so that they agree: sides 1 and 3 with relation 2 set
    // entry 3 of side 1 and entry 1 of side 3. The range test above keeps the narrowing cast
    // exact.
    a->Relations[second] = static_cast<uint8_t>(relation);
    b->Relations[first] = static_cast<uint8_t>(relation);
    // Units of sides that are now enemies of a city's owner leave it (the
    // cities stay on the map).
    for (TMapObject* object : Scenario->MapObjects)
        if (auto* city = dynamic_cast<TCity*>(object)) city->ExpelHostileUnits();
    // These refreshes come after the cities have expelled units, so that they work from the new
    // positions. Scenario needs no test because SideAt has already returned players from it.
    Scenario->RefreshAllSight();
    Scenario->RefreshOccupancy();
    // The move range is redone last, and only if the side on turn has a group selected.
    if (const TPlayer* onTurn = Scenario->GetPlayerOnTurn())
        if (const TGroup* selected = onTurn->GetSelectedGroup())
            Scenario->ComputeMoveRange(selected->SquareX(), selected->SquareY(), *selected);
    return true;
}

bool TConversation::SetFogArea(std::string_view parameters, AnsiString&) {
    const int32_t areaId = GetExpressionParameter(parameters);
    const int32_t reveal = GetExpressionParameter(parameters);
    int32_t side = GetOptionalParameter(parameters, -1);
    CheckNoMoreParameters(parameters);
    if (side < 0) side = GroupSide();
    TPlayer* player = SideAt(side);
    if (player == nullptr) RaiseScriptError("SetFogArea: invalid player.");
    if (reveal < 0 || reveal > 2) RaiseScriptError("SetFogArea: invalid reveal value.");
    // An area ID of zero or below counts as not found, without a search.
    TArea* area = areaId > 0 ? Scenario->Areas.FindById(static_cast<uint32_t>(areaId)) : nullptr;
    if (area == nullptr) throw Exception("Object with given ID not found (" + IntToText(areaId) + ").");
    // Value 2 puts the area on the player's kept list and needs no Fog object. Values 1 and 0
    // reveal or forget the area in the fog, and without a Fog object they leave it at the sight
    // refresh below.
    if (reveal == 2)
        player->KeptVisibleAreas.Add(area);
    else if (player->Fog && reveal == 1)
        player->Fog->RevealArea(*area, 1);
    else if (player->Fog)
        player->Fog->ForgetArea(*area);
    Scenario->RefreshSight(player);
    return true;
}

// ---- quests and objectives ----

bool TConversation::GiveQuest(std::string_view parameters, AnsiString&) {
    const int32_t questId = GetExpressionParameter(parameters);
    int32_t heroId = GetOptionalParameter(parameters, 0);
    CheckNoMoreParameters(parameters);
    if (heroId == 0) {
        const TGroup* group = Group();
        if (group == nullptr) RaiseScriptError("No group to get HeroID from!");
        const TUnit* leader = group->GetLeader();
        // A group without a leader leaves the ID at 0, which the lookup below reports as "Hero not
        // found: 0."
        heroId = leader ? static_cast<int32_t>(leader->ID) : 0;
    }
    // Tested against zero rather than for being positive, because a large unsigned ID turns
    // negative in an int32_t: 3000000000 is held as -1294967296, and the cast here restores it.
    const TUnit* hero = heroId != 0 && Scenario ? Scenario->FindUnitById(static_cast<uint32_t>(heroId)) : nullptr;
    if (hero == nullptr) RaiseScriptError("Hero not found: " + IntToText(heroId) + ".");
    if (!hero->Hero) RaiseScriptError("Unit is not a hero: " + IntToText(heroId) + ".");
    // The hero was looked up only to check it; the entry is given the ID, not the pointer.
    GivenEntry(FindQuestObjective(questId), qtQuest, questId, *this).GiveToHero(heroId);
    return true;
}

bool TConversation::GiveObjective(std::string_view parameters, AnsiString&) {
    const int32_t objectiveId = GetExpressionParameter(parameters);
    int32_t side = GetOptionalParameter(parameters, -1);
    CheckNoMoreParameters(parameters);
    if (side == -1) side = GroupSide();
    // Called only for its error on a bad side; the result is dropped because GiveToPlayer takes
    // the index.
    IndexedSide(SideAt(side), side, *this);
    GivenEntry(FindQuestObjective(objectiveId), qtObjective, objectiveId, *this).GiveToPlayer(side);
    return true;
}

bool TConversation::GetQuestState(std::string_view parameters, AnsiString&) {
    const int32_t id = GetExpressionParameter(parameters);
    CheckNoMoreParameters(parameters);
    // An objective's ID is refused here even though the entry exists, so the script never reads an
    // objective's state as a quest's.
    Locals[0] = EntryOfType(FindQuestObjective(id), qtQuest, id, *this).State;
    return true;
}

bool TConversation::GetObjectiveState(std::string_view parameters, AnsiString&) {
    const int32_t id = GetExpressionParameter(parameters);
    CheckNoMoreParameters(parameters);
    Locals[0] = EntryOfType(FindQuestObjective(id), qtObjective, id, *this).State;
    return true;
}

bool TConversation::ShowQuestHeroName(std::string_view parameters, AnsiString& output) {
    const int32_t id = GetExpressionParameter(parameters);
    CheckNoMoreParameters(parameters);
    // Appended, so text already in the output stays in front of the name.
    output += EntryOfType(FindQuestObjective(id), qtQuest, id, *this).HeroName;
    return true;
}

bool TConversation::ResetQuest(std::string_view parameters, AnsiString&) {
    const int32_t id = GetExpressionParameter(parameters);
    CheckNoMoreParameters(parameters);
    GivenEntry(FindQuestObjective(id), qtQuest, id, *this).Reset();
    return true;
}

// ---- conversations ----

bool TConversation::CallConversation(std::string_view parameters, AnsiString&) {
    const int32_t id = GetExpressionParameter(parameters);
    CheckNoMoreParameters(parameters);
    // A conversation is found only when Scenario is set, which is why the call below uses it
    // untested.
    TConversation& called = FoundConversation(FindConversation(id), id, *this);
    // The scenario queues it once, and never while it runs.
    Scenario->QueueConversation(&called);
    return true;
}

bool TConversation::SetActive(std::string_view parameters, AnsiString&) {
    const int32_t id = GetExpressionParameter(parameters);
    const int32_t flag = GetExpressionParameter(parameters);
    CheckNoMoreParameters(parameters);
    // Any flag other than 0 activates, so 5 is stored as 1.
    FoundConversation(FindConversation(id), id, *this).Active = flag != 0 ? 1 : 0;
    return true;
}

bool TConversation::IsActive(std::string_view parameters, AnsiString&) {
    const int32_t id = GetExpressionParameter(parameters);
    CheckNoMoreParameters(parameters);
    Locals[0] = FoundConversation(FindConversation(id), id, *this).Active ? 1 : 0;
    return true;
}

}  // namespace GameData
