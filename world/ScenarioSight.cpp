// The scenario's side of the fog of war: which fogs are recomputed when.
#include "world/Fog.h"
#include "world/Scenario.h"

namespace GameData {

namespace {

// The side's fog from its current sources; with events, the side on turn
// then takes in what came into view and a local human records the
// prototypes it now sees.
void RecomputeFog(TScenario& scenario, TPlayer* player, bool events) {
    TFog& fog = *player->Fog;
    fog.CollectSources();
    fog.Recompute();
    if (events) {
        if (scenario.GetPlayerOnTurn() == player) player->UpdateVisibility(true);
        player->RecordSeenPrototypes();
    }
    fog.UpdateMinimap();
    fog.ClearSources();
}

}  // namespace

void TScenario::RefreshSight(TPlayer* player) {
    if (!player || !player->Fog) return;
    RecomputeFog(*this, player, true);
    for (int32_t i = 0; i < Players.Count(); ++i) {
        TPlayer* other = Players[i];
        if (other != player && other->Fog && player->GetRelation(other) == prAllied) RecomputeFog(*this, other, true);
    }
}

void TScenario::RefreshSightOf(int32_t playerIndex) { RefreshSight(GetPlayer(playerIndex)); }

void TScenario::RefreshAllSight() {
    for (int32_t i = 0; i < Players.Count(); ++i)
        if (Players[i]->Fog) RecomputeFog(*this, Players[i], true);
}

void TScenario::ResetFog() {
    for (int32_t i = 0; i < Players.Count(); ++i)
        if (Players[i]->Fog) {
            Players[i]->Fog->Reset();
            RecomputeFog(*this, Players[i], false);
        }
}

}  // namespace GameData
