/*
 * Creates, empties and tears down the game state and answers small lookups on it. Destruction
 * stops the side's thread first, and map objects are freed before the players. The static and
 * runtime layers and the group grid share one size, set by SetMapSize, and MapLayers hands out
 * pointers into the runtime ones. The turn-start log is shared with the side threads and guarded
 * by turnStartsLock_.
 */
#include "world/Scenario.h"

#include <climits>

#include "engine/Data2/Data2.h"

namespace GameData {

TScenario::TScenario() { CreateSurfaces(); }

TScenario::~TScenario() {
    // Must come before the lists are emptied: the thread works on this scenario, and the lookup
    // itself needs Players.
    if (TPlayer* onTurn = GetPlayerOnTurn(); onTurn && onTurn->Controller != pcLocalHuman) onTurn->StopThread();
    MapObjects.Clear();
    PendingMapObjects.Clear();
    Players.Clear();
    // LooseUnits does not own its units, so it is emptied before the pool deletes them and holds
    // no pointers to freed units.
    LooseUnits.Clear();
    Units.Clear();
    ReleaseSurfaces();
}

void TScenario::Clear() {
    MapObjects.Clear();
    PendingMapObjects.Clear();
    LooseUnits.Clear();
    Units.Clear();
    // From here GetPlayerOnTurn gives null, so no side counts as on turn while the players are
    // freed.
    PlayerOnTurn = -1;
    Turn = 0;
    FightInProgress = 0;
    CityScreenOpen = 0;
    Players.Clear();
    ViewingPlayer = nullptr;
    nextObjectId_ = kFirstObjectId;
    Areas.Clear();
    Conversations.Clear();
    Objectives.Clear();
    conversationQueue_.clear();
    GlobalAliases.clear();
    DeathsPending = 0;
    RequiredUnitIds.Clear();
    TakenUnitIds.Clear();
    TransferLimit = 0;
    UpdateCounter = 0;
    AmbientSounds.Clear();
    MapMusic = ReservedMusic = FightMusic = SecondFightMusic = 0;
    ClearWeather();
    // Also empties GroupGrid, whose pointers lead to groups freed above.
    SetMapSize(0, 0);
    Paths = TMapPaths();
    DoodlePrototypeFile.clear();
    DoodleSpriteFile.clear();
    PictureListFile.clear();
    BackgroundFile.clear();
    DoodlePrototypes.Clear();
    DoodleSprites.Clear();
    Pictures.Clear();
    Background.Clear();
    Thumbnail.Clear();
    LevelCap = 0;
    LastDrawnLayers = 0;
    std::lock_guard<std::mutex> hold(turnStartsLock_);
    turnStarts_.clear();
}

void TScenario::NoteTurnStart(uint32_t player) {
    std::lock_guard<std::mutex> hold(turnStartsLock_);
    // With 64 entries present the oldest goes before the new one is added, so the log stays in
    // turn order.
    if (turnStarts_.size() >= kTurnStartsKept) turnStarts_.erase(turnStarts_.begin());
    turnStarts_.push_back({CommandSequence.load(), player});
}

std::vector<TTurnStart> TScenario::TurnStarts() const {
    std::lock_guard<std::mutex> hold(turnStartsLock_);
    return turnStarts_;
}

void TScenario::ReserveObjectId(uint32_t id) {
    // With the counter at 1000, ID 1500 moves it to 1501 and ID 900 changes nothing. UINT32_MAX is
    // left out because adding 1 would wrap the counter to 0.
    if (id >= nextObjectId_ && id != UINT32_MAX) nextObjectId_ = id + 1;
}

int32_t TScenario::IndexOfPlayer(const TPlayer* player) const { return player ? Players.IndexOf(player) : -1; }

TPlayer* TScenario::GetPlayer(int32_t index) const {
    return index >= 0 && index < Players.Count() ? Players[index] : nullptr;
}

void TScenario::SetMapSize(int16_t width, int16_t height) {
    // Checked before anything changes, so a refused size leaves the old map whole.
    Data::CheckData(width >= 0 && width <= kMaxMapSide && height >= 0 && height <= kMaxMapSide);
    const size_t squares = size_t(width) * size_t(height);
    Heights.assign(squares, 0);
    MoveCosts.assign(squares, 0);
    RuntimeHeights.assign(squares, 0);
    RuntimeMoveCosts.assign(squares, 0);
    GroupGrid.assign(squares, nullptr);
    Width = width;
    Height = height;
}

TMapLayers TScenario::MapLayers() const {
    // The INT32_MAX thresholds stay when there is no game-wide data; no difference of two 16-bit
    // heights reaches them. The pointers hold only until SetMapSize next resizes the layers.
    TMapLayers layers{Width, Height, RuntimeHeights.data(), RuntimeMoveCosts.data(), GroupGrid.data(),
                      INT32_MAX, INT32_MAX, INT32_MAX};
    if (const Data2::TGlobalData* data = Data2::GlobalData) {
        layers.HeightDiffMild = data->GameRule(Data2::HeightDiffMild);
        layers.HeightDiffSteep = data->GameRule(Data2::HeightDiffSteep);
        layers.HeightDiffBlocked = data->GameRule(Data2::HeightDiffBlocked);
    }
    return layers;
}

const TDoodlePrototype* TScenario::FindDoodlePrototype(int32_t id) const {
    for (const TDoodlePrototype& p : DoodlePrototypes)
        if (p.ID == id) return &p;
    return nullptr;
}

}  // namespace GameData
