#include "world/Conversation.h"

namespace GameData {

void TConversation::Clear() {
    OwnerType = cotTurn;
    OwnerId = 0;
    ActivationTurn = 0;
    TargetPlayers = 0;
    Running = 0;
    Active = 1;
    TalkingGroup = nullptr;
}

bool TConversation::IsForPlayer(int32_t playerIndex) const {
    return playerIndex >= 0 && playerIndex < 16 && (TargetPlayers >> playerIndex & 1) != 0;
}

void TQuestObjective::Clear() {
    State = qsNotGiven;
    PlayerIndex = 0;
    FinalConversationId = 0;
    CheckResult = 0;
}

void TQuestObjective::Evaluate() {
    if (State != qsActive) return;
    if (CheckResult > 0)
        State = qsDone;
    else if (CheckResult < 0)
        State = qsFailed;
}

}  // namespace GameData
