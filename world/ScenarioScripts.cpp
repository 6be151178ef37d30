// The scenario's side of the scripts: conversation triggers and their run
// queue, the objective update and the global variables' aliases.
#include <algorithm>

#include "platform/Strings.h"
#include "world/Scenario.h"

namespace GameData {
namespace {

// Picks conversations by trigger, lines them up in a first in, first out queue and updates the
// objectives, whose state changes queue conversations too. Both searches share this test: player
// and owner type must fit, then a turn trigger compares the scenario's turn and other types
// compare the owner ID. An every-turn trigger skips the ID unless everyTurnByOwner is set.
bool Matches(const TScenario& scenario, const TConversation& c, int32_t playerIndex, int32_t ownerType,
             int32_t objectId, bool everyTurnByOwner) {
    if (!c.IsForPlayer(playerIndex) || c.OwnerType != ownerType) return false;
    if (ownerType == cotTurn) return scenario.Turn == c.ActivationTurn;
    if (ownerType == cotEveryTurn && !everyTurnByOwner) return true;
    return c.OwnerId == objectId;
}

}  // namespace

bool TScenario::TriggerConversations(int32_t playerIndex, int32_t ownerType, int32_t objectId) {
    bool any = false;
    for (TConversation* c : Conversations.List) {
        if (!c->Active || !Matches(*this, *c, playerIndex, ownerType, objectId, false)) continue;
        QueueConversation(c);
        any = true;
    }
    return any;
}

TConversation* TScenario::FindConversationTrigger(int32_t playerIndex, int32_t ownerType, int32_t which,
                                                  int32_t objectId) const {
    for (TConversation* c : Conversations.List) {
        // A value of 1 looks at active conversations, 2 at inactive ones, and any other value at
        // both.
        if (which == 1 && !c->Active) continue;
        if (which == 2 && c->Active) continue;
        if (Matches(*this, *c, playerIndex, ownerType, objectId, true)) return c;
    }
    return nullptr;
}

void TScenario::QueueConversation(TConversation* conversation) {
    // Null is accepted because UpdateObjectives passes on the result of a lookup by ID.
    if (conversation == nullptr || conversation->Running) return;
    if (std::find(conversationQueue_.begin(), conversationQueue_.end(), conversation) != conversationQueue_.end())
        return;
    conversationQueue_.push_back(conversation);
}

TConversation* TScenario::PopConversation() {
    if (conversationQueue_.empty()) return nullptr;
    TConversation* c = conversationQueue_.front();
    conversationQueue_.erase(conversationQueue_.begin());
    return c;
}

void TScenario::UpdateObjectives() {
    for (TQuestObjective* o : Objectives.List) {
        if (o->State > qsNotGiven) o->UpdatePlayerFromHero(false);
        if (o->PlayerIndex != PlayerOnTurn) continue;
        // Compared after Evaluate, so an objective whose state stays the same queues nothing.
        int32_t before = o->State;
        o->Evaluate();
        if (o->State != before) QueueConversation(Conversations.FindById(static_cast<uint32_t>(o->FinalConversationId)));
    }
}

int32_t TScenario::FindGlobalVariable(std::string_view name) const {
    for (const TGlobalAlias& alias : GlobalAliases) {
        if (!SameText(alias.Name, name)) continue;
        // The first alias with the name decides: if its number is out of range the result is -1,
        // and later aliases are not tried.
        return alias.Number >= 0 && alias.Number < kGlobalVariableCount ? alias.Number : -1;
    }
    return -1;
}

}  // namespace GameData
