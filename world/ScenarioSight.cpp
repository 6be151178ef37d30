// The scenario's side of the fog of war: which fogs are recomputed when.
#include "world/Fog.h"
#include "world/Scenario.h"

namespace GameData {

namespace {

void RecomputeFog(TPlayer* player) {
    TFog& fog = *player->Fog;
    fog.CollectSources();
    fog.Recompute();
    fog.UpdateMinimap();
    fog.ClearSources();
}

}  // namespace

void TScenario::RefreshSight(TPlayer* player) {
    if (!player || !player->Fog) return;
    RecomputeFog(player);
    for (int32_t i = 0; i < Players.Count(); ++i) {
        TPlayer* other = Players[i];
        if (other != player && other->Fog && player->GetRelation(other) == prAllied) RecomputeFog(other);
    }
}

void TScenario::RefreshSightOf(int32_t playerIndex) { RefreshSight(GetPlayer(playerIndex)); }

void TScenario::RefreshAllSight() {
    for (int32_t i = 0; i < Players.Count(); ++i)
        if (Players[i]->Fog) RecomputeFog(Players[i]);
}

void TScenario::ResetFog() {
    for (int32_t i = 0; i < Players.Count(); ++i)
        if (Players[i]->Fog) Players[i]->Fog->Reset();
    RefreshAllSight();
}

}  // namespace GameData
