// The running scenario: the root of the game state. It owns every map
// object (in one list kept in draw order), the players, the conversations
// and objectives with their run queue, the script areas and the global
// script variables; it holds the map size with its runtime layers, the
// doodle prototypes and their sprite list, the view, and the state shared
// with the side threads (command sequence number, deaths pending,
// connection lost).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "engine/Data/Containers.h"
#include "engine/Data/DataObject.h"
#include "engine/Gfx/SpriteList.h"
#include "platform/Strings.h"
#include "world/Area.h"
#include "world/Background.h"
#include "world/Conversation.h"
#include "world/DoodlePrototype.h"
#include "world/MapObject.h"
#include "world/MapPaths.h"
#include "world/Player.h"
#include "world/SpellEffect.h"
#include "world/Unit.h"
#include "world/Weather.h"

namespace GameData {

class TFightContext;
class TLocation;
class TNaturalCorpse;

inline constexpr int16_t kMaxMapSide = 128;  // squares
inline constexpr int32_t kGlobalVariableCount = 1024;
inline constexpr uint32_t kFirstObjectId = 1000;
inline constexpr int16_t kCorpseLayer = 9;  // natural corpses of dying units
inline constexpr int16_t kCityLayer = 20;
inline constexpr int32_t kMinPlayers = 3;

// The draw order: layer ascending, then pixel y ascending, then pixel x
// descending (the object further right first); 0 when all three are equal.
int32_t CompareMapObjects(const TMapObject* a, const TMapObject* b);

// The unit with that ID in a unit pool (binary search); null for 0 or an ID
// not in the pool.
TUnit* FindUnitById(const Data::TDataList<TUnit>& pool, uint32_t id);

// The first occupied slot of the group whose unit has that ID; -1 when none
// (also for a null group).
int32_t IndexOfUnitInGroup(const TGroup* group, uint32_t unitId);

// One alias of a global variable: a name and the variable's number.
struct TGlobalAlias {
    AnsiString Name;
    int32_t Number = 0;
};

class TScenario : public Data::TDataObject {
public:
    TScenario();
    // Stops the turn thread of the side on turn first, then frees the map
    // objects before the players.
    ~TScenario() override;
    TScenario(const TScenario&) = delete;
    TScenario& operator=(const TScenario&) = delete;

    // Frees the map objects, players, conversations, objectives, areas and
    // the queue, the map and its layers, the four resource names with what
    // they loaded and the thumbnail; the level cap, ambient sounds and music
    // words become 0 and the counter starts again at 1000. The description,
    // book text, fight backgrounds, global variables, view, standalone flag
    // and reserved header word stay (a stream overwrites them).
    void Clear() override;

    // ---- the stream (world/ScenarioStream.cpp) ----
    // The scenario as one stream: ID, the 92-byte header, description,
    // thumbnail, then the state in its fixed order (see ScenarioStream.h).
    void SaveToStream(TStream& stream) const override;
    // Clear, then the stream with every check, the resources the header
    // names (from the "scenario" archive) and the steps after loading;
    // afterwards the object ID counter lies past every unit, map-object and
    // merchant ID, and a merchant read without an ID has one. A failure raises and leaves the scenario partly filled;
    // its owner deletes it.
    void LoadFromStream(TStream& stream) override;
    // The doodle sprite list (on demand) and the doodle prototypes named in
    // the header; an empty name loads nothing.
    void LoadDoodlePrototypes();
    // The picture list (on demand), then every player's portrait preloaded
    // and made resident without its memory frames.
    void LoadPictureList();
    // The background named in the header, or none.
    void LoadBackground();
    // Every unit gets the one place it stands in: the first place found
    // scanning the map objects from the last (group slots, then a city's
    // other units, garrison and civilians, each from the last), then the
    // loose units from the last; every later place lets it go, a group left
    // empty leaves the map, and a second pool unit with an ID already taken
    // is deleted. True when anything was removed.
    bool RepairUnitOwners();
    // The conversation or objective list as its stored list record (the
    // game copies the texts and scripts of a scenario file into a save).
    void SaveConversations(TStream& stream) const;
    void SaveObjectives(TStream& stream) const;

    // The object ID counter, then one more.
    uint32_t NextObjectId() { return nextObjectId_++; }
    // Moves the counter past an ID given explicitly (by a file or a
    // script); IDs compare unsigned.
    void ReserveObjectId(uint32_t id);
    uint32_t PeekObjectId() const { return nextObjectId_; }

    // ---- map objects ----
    // Gives the object a new ID (a city's merchants without one take the
    // following ones) and inserts it before the first object that does not
    // draw before it (so before its equals). The list owns it. The group
    // grid is refreshed.
    void AddMapObject(TMapObject* object);
    // Objects made while the tick walks the list wait here for the next tick.
    void QueueMapObject(TMapObject* object);
    // Adds the queued objects (the tick's first step).
    void AddQueuedMapObjects();
    // Deletes the object at the index; no side keeps it selected, no walk
    // heads for it. A group or city deletes its units first; its owner's
    // sight is then recomputed without it, and the group grid refreshed.
    void RemoveMapObjectAt(int32_t index, bool notify);
    // The object must be in the list.
    void RemoveMapObject(TMapObject* object, bool notify);
    // Sets the position, then swaps the object with its neighbours until the
    // draw order holds again. The group grid is refreshed when a group
    // changes squares or passes another group in the list (nothing else a
    // move changes is in the grid).
    void MoveMapObject(int32_t index, int16_t x, int16_t y);
    // The index of the top-most object under a map pixel: groups first, then
    // cities and buildings, then any object; -1 none.
    int32_t HitTest(int32_t x, int32_t y) const;
    // The same, over the objects the map view shows (IsShownInView): what
    // lies under the mouse for the viewing player.
    int32_t HitTestVisible(int32_t x, int32_t y) const;
    int32_t HitTestSquare(int32_t squareX, int32_t squareY) const;
    // The first object with that ID (linear), null when none (also for 0).
    TMapObject* FindObjectById(uint32_t id) const;
    // The first group (kind 2) with that ID, null when none.
    TGroup* FindGroupById(uint32_t id) const;
    int32_t IndexOfMapObject(const TMapObject* object) const { return MapObjects.IndexOf(object); }

    // ---- units ----
    // Inserts the unit into the pool at its sorted place; the pool owns it.
    // With newId the unit first takes a new ID; an explicit ID moves the
    // counter past it. An ID already in the pool raises "Object with given
    // ID is already in list (%u)." and the caller keeps the unit.
    void AddUnit(TUnit* unit, bool newId);
    void DeleteUnitAt(int32_t index);
    void DeleteUnit(TUnit* unit);
    TUnit* FindUnitById(uint32_t id) const { return GameData::FindUnitById(Units, id); }
    TUnit* FindLooseUnitById(uint32_t id) const;
    // Takes a loose unit out of the loose-unit list, and with deleteFromPool
    // out of the pool, which deletes it. A unit in a group leaves it (notify:
    // also its side's computer player), and a group left empty leaves the
    // map and every selection (a city's visiting group stays). A unit in a
    // city leaves whichever of its lists holds it.
    void RemoveUnit(TUnit* unit, bool deleteFromPool, bool notify);
    // The unit leaves the pool without being deleted (the caller takes it)
    // and its owner becomes null; a group it stood in gives up its slot.
    void DetachUnitFromPool(TUnit* unit);
    // A loose unit leaves the loose-unit list and the pool without being
    // deleted (the caller takes it).
    void DetachLooseUnit(TUnit* unit);
    // The unit stands in a group that is some city's visiting group.
    bool IsInCityVisitingGroup(const TUnit* unit) const;
    // A unit onto the map at a pixel: into the group standing there, or the
    // other units of the city there (as the city owner's), else into a new
    // group of the player on that square; the flags go to TGroup::AddUnit or
    // TCity::AddOtherUnit, and a group takes a random idle frame. A failure
    // building the new group removes it again and raises "Error placing
    // unit!".
    void PlaceUnitAt(TUnit* unit, int32_t x, int32_t y, uint8_t playerIndex, bool registerUnit, bool newId,
                     bool tellAI);
    // A square a new unit may take: nothing is hit at its centre, it is
    // free, or with join an own group of fewer than three stands there that
    // does not bring a second hero.
    bool CanPlaceUnitAt(const TUnit& unit, uint8_t playerIndex, bool join, int32_t x, int32_t y) const;
    // PlaceUnitAt on the nearest square around (cx, cy), ring by ring, that
    // is on the map, passable and can take the unit (the first of equals in
    // scan order); "There is no place for new unit in scenario!" when none.
    void PlaceUnitNear(uint8_t playerIndex, int32_t cx, int32_t cy, TUnit* unit, bool join, bool registerUnit,
                       bool newId, bool tellAI);
    // The first square of the area, in its order, that is on the map,
    // passable and can take the unit; else PlaceUnitNear around its last
    // square ((0, 0) for an empty area).
    void PlaceUnitInArea(TUnit* unit, uint8_t playerIndex, bool join, bool registerUnit, bool newId, bool tellAI,
                         const TArea& area);
    // Every pool unit forgets the known spells above its level.
    void PruneSpellsByLevel();

    // ---- players ----
    int32_t IndexOfPlayer(const TPlayer* player) const;
    // The player at an index, null outside the list.
    TPlayer* GetPlayer(int32_t index) const;
    TPlayer* GetPlayerOnTurn() const { return GetPlayer(PlayerOnTurn); }

    // ---- sight ----
    // The player's fog recomputed from its sources, what came into view
    // taken in (TPlayer::UpdateVisibility with report, only for the side on
    // turn; TPlayer::RecordSeenPrototypes) and its small map redrawn, then
    // the same for every player to which its relation is allied, in player
    // order; nothing for null.
    void RefreshSight(TPlayer* player);
    // RefreshSight for the player at an index; nothing outside the players
    // (so nothing for the owner index 255).
    void RefreshSightOf(int32_t playerIndex);
    // Every player's fog recomputed in player order (no allies pass).
    void RefreshAllSight();
    // Every fog cleared to never seen, then recomputed without events and
    // seen prototypes (game start).
    void ResetFog();

    // ---- conversations, objectives and global variables ----
    // Queues every active conversation that matches; true when any did.
    bool TriggerConversations(int32_t playerIndex, int32_t ownerType, int32_t objectId);
    // The first match without queuing: which 1 only active, 2 only inactive,
    // else all.
    TConversation* FindConversationTrigger(int32_t playerIndex, int32_t ownerType, int32_t which, int32_t objectId) const;
    // Appends unless that same conversation is queued already or runs.
    void QueueConversation(TConversation* conversation);
    // The oldest queued conversation, null when none.
    TConversation* PopConversation();
    int32_t QueuedConversationCount() const { return static_cast<int32_t>(conversationQueue_.size()); }
    void UpdateObjectives();
    // The number of the first alias of that name (any case); -1 when none
    // or when the alias names no variable 0..1023.
    int32_t FindGlobalVariable(std::string_view name) const;

    // ---- the tick, rounds and deaths ----
    // One fixed update of the world: every map object's update (each object
    // listed when it starts, once, skipping those removed meanwhile), the
    // removal of finished animations, the current spell effect's step and
    // impact, the dead units once no group is dying, the end of a finished
    // spell effect, the queued objects, weather, ambient sounds (elapsedTime,
    // the game's time in ms, on its 2000 ms marks) and the view's glide.
    void Tick(int32_t elapsedTime);
    // The scenario takes the effect as its current one and deletes it once
    // it has finished.
    void SetSpellEffect(std::unique_ptr<TSpellEffect> effect);
    // Every group holding a dead unit is ordered to die; deaths are then
    // pending.
    void CheckDeaths();
    // Dead units leave: a group whose units all died leaves natural corpses
    // for them and the map (and every selection), a living group loses its
    // dead units, each leaving a corpse; then every dead unit still in the
    // pool is deleted. The corpses join the map at the end.
    void RemoveDeadUnits();
    // The end of a fight on the scenario's side: both groups of the context
    // leave the encounter.
    void EndFight(const TFightContext& context);
    // The end of a round: the turn counter rises and natural corpses age, a
    // corpse whose rounds run out leaving the map (and every selection).
    void NewRound();
    // Orders wait: no side on turn, its command pending, or deaths pending.
    bool IsBusy() const;
    // The view's glide: one step towards the scroll target, the last
    // landing on it exactly.
    void StepScroll();

    // ---- map layers, step costs and paths (the fills are TMapPaths') ----
    // The runtime layers become the static ones, then every map object in
    // list order stamps its change on them.
    void RefreshMapLayers();
    // The group grid anew for the side on turn (nothing without one): every
    // group of its own or seen by it this turn marks its squares, in list
    // order, a later one over an earlier.
    void RefreshOccupancy();
    int32_t StepCost(int32_t fromX, int32_t fromY, int32_t toX, int32_t toY) const;
    // 255 onto a square whose group is neither the player's nor an ally's.
    int32_t StepCostForPlayer(int32_t fromX, int32_t fromY, int32_t toX, int32_t toY, const TPlayer* player) const;
    bool CanStep(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    // The move range for the group's side, from a square, or from every
    // square of an area (a city's entrance) on which no group or a friendly
    // one stands; the city is not read.
    void ComputeMoveRange(int32_t x, int32_t y, const TGroup& group);
    void ComputeMoveRangeFromArea(const TArea& area, const TMapObject* city, const TGroup& group);
    bool IsInRange(int32_t x, int32_t y) const { return Paths.IsInRange(x, y); }
    bool IsGroupInRange(const TGroup& group) const;
    // The distance fill of computer players; the player is not read.
    void ComputeDistanceMap(int32_t x, int32_t y, const TPlayer* player, int32_t limit);
    int32_t GetDistance(int32_t x, int32_t y) const { return Paths.GetDistance(x, y); }
    int32_t ComputeDistance(int32_t fromX, int32_t fromY, int32_t toX, int32_t toY, const TPlayer* player,
                            int32_t limit);
    int32_t FindPath(int32_t startX, int32_t startY, int32_t targetX, int32_t targetY, const TGroup& group);
    int32_t FindPathToNearestSource(int32_t x, int32_t y, const TGroup& group);
    bool FindStepWithinReach(int32_t targetX, int32_t targetY, const TGroup& group, int32_t& outX,
                             int32_t& outY) const;
    // For the selected group of the side on turn; false without one.
    bool FindApproachSquare(int32_t& x, int32_t& y);
    bool FindAttackSquare(const TGroup& target, const TGroup& attacker, int32_t& outX, int32_t& outY) const;
    bool CanAttackGroup(const TGroup& target, const TGroup& attacker) const;
    bool FindNearestReachableSquare(int32_t& x, int32_t& y) const;
    bool FindNearestFreeSquare(int32_t& x, int32_t& y) const;
    // The reached entrance square of a city or building with the lowest
    // range: free (or the group itself while packed), or, for an open city
    // that is not an enemy's with defenders, holding a friendly group.
    bool FindCityEntrySquare(const TLocation& location, const TGroup& group, int32_t& outX, int32_t& outY) const;
    bool CanEnterCity(const TLocation& location, const TGroup& group) const;
    // The square is an entrance square of some city.
    bool IsCitySquare(int32_t x, int32_t y) const;

    // ---- groups on squares ----
    // The last group in list order on the square, skipping one.
    TGroup* FindGroupAt(int32_t x, int32_t y, const TGroup* skip) const;
    // From the end of the list, the first group other than skip that covers
    // the square (a deploying or deployed one its 3 x 3 squares).
    TGroup* FindGroupNear(int32_t x, int32_t y, const TGroup* skip) const;
    // Passable, no group on or near it, and no city or building there.
    bool IsSquareFree(int32_t x, int32_t y) const;

    // Sets the map size (0 to 128 squares each side, else "Invalid data.")
    // and the runtime layers of that size, all zero.
    void SetMapSize(int16_t width, int16_t height);
    // Index of a square in the layers (y * width + x); the square must be on
    // the map.
    int32_t SquareIndex(int32_t x, int32_t y) const { return y * Width + x; }
    bool IsSquareOnMap(int32_t x, int32_t y) const { return x >= 0 && x < Width && y >= 0 && y < Height; }
    // The runtime layers and the group grid as movement reads them, with the
    // height thresholds of the game-wide data (without game-wide data heights
    // never matter).
    TMapLayers MapLayers() const;
    // The first prototype with that ID (linear search), or null.
    const TDoodlePrototype* FindDoodlePrototype(int32_t id) const;

    int16_t Width = 0, Height = 0;  // squares
    // The static layers with every map object's stamp applied, row by row.
    std::vector<int16_t> RuntimeHeights;
    std::vector<uint8_t> RuntimeMoveCosts;  // 255 impassable
    // Every unit of the scenario, wherever it stands (sorted by ID).
    Data::TDataList<TUnit> Units{true};
    // The map's own heights and move costs, row by row (saved).
    std::vector<int16_t> Heights;
    std::vector<uint8_t> MoveCosts;
    // The group standing on each square, as the side on turn knows it.
    std::vector<TGroup*> GroupGrid;
    // The move range, the distance map and the path buffer.
    TMapPaths Paths;
    Data::TDynamicArray<TDoodlePrototype> DoodlePrototypes;
    Gfx::TSpriteList DoodleSprites;  // on demand
    // The map view: its top-left map pixel and its size.
    int32_t ViewOriginX = 0, ViewOriginY = 0;
    int32_t ViewWidth = 800, ViewHeight = 600;
    int32_t ScrollTargetX = 0, ScrollTargetY = 0;
    int32_t ScrollStepsLeft = 0;
    uint8_t FightInProgress = 0;  // set by the fight window while a fight runs
    uint8_t CityScreenOpen = 0;   // set while the city window shows a city

    // Every object on the map, always in draw order (owning).
    Data::TObjectList<TMapObject> MapObjects{true};
    // Made during an update, added by the next tick (owned until then, so
    // a scenario freed between the two frees them too).
    Data::TObjectList<TMapObject> PendingMapObjects{true};
    // The layers the last map drawing drew; 0 makes the next drawing whole.
    int32_t LastDrawnLayers = 0;

    // Pool units that stand in no group and no city (not owning).
    Data::TObjectList<TUnit> LooseUnits{false};

    Data::TObjectList<TPlayer> Players{true};
    TPlayer* ViewingPlayer = nullptr;
    int16_t PlayerOnTurn = -1;
    int16_t Turn = 0;
    Data::TDataList<TConversation> Conversations{true};
    Data::TDataList<TQuestObjective> Objectives{true};
    // Script areas, by ID.
    Data::TDataList<TArea> Areas{true};
    int32_t GlobalVariables[kGlobalVariableCount] = {};
    std::vector<TGlobalAlias> GlobalAliases;
    int32_t Standalone = 0;  // nonzero outside a campaign
    // The header word after the standalone flag, carried unchanged.
    int32_t ReservedHeaderWord = 0;
    AnsiString Description;
    // Shown when the scenario starts.
    AnsiString BookText;
    Gfx::TSprite Thumbnail;
    // Resources in the "scenario" archive; an empty name: none.
    AnsiString DoodlePrototypeFile, DoodleSpriteFile, PictureListFile, BackgroundFile;
    // Low byte: the highest unit level (0 none); second byte: the defeat
    // video of a campaign (above 3 counts as 3).
    int32_t LevelCap = 0;
    int32_t MaxUnitLevel() const { return LevelCap & 0xFF; }
    int32_t DefeatVideo() const { return std::min((LevelCap >> 8) & 0xFF, 3); }
    // Picture-list sprite IDs a fight picks its arena from.
    Data::TDynamicArray<uint32_t> FightBackgrounds;
    int32_t UpdateCounter = 0;  // ticks since the last Clear
    // Cleared while an animation a script started still plays.
    uint8_t NoAnimationRunning = 1;
    std::unique_ptr<TSpellEffect> SpellEffect;
    // Effect-bank sounds that play now and then while the map shows.
    Data::TDynamicArray<int32_t> AmbientSounds;
    // Music-bank sounds: the map's tune, a word kept as it is read, and the
    // two fight tunes (the second 0 when there is only one).
    int32_t MapMusic = 0;
    int32_t ReservedMusic = 0;
    int32_t FightMusic = 0;
    int32_t SecondFightMusic = 0;
    // The campaign transfer: the units that must come along from the
    // previous mission, the scenario's own units the player may take, and the
    // most units the player may carry into this scenario.
    Data::TDynamicArray<uint32_t> RequiredUnitIds;
    Data::TDynamicArray<uint32_t> TakenUnitIds;
    int32_t TransferLimit = 0;
    // This machine's network player, set when a game starts.
    uint32_t LocalNetworkPlayer = 0;
    // Shared with the side threads.
    std::atomic<int32_t> CommandSequence{0};  // every command posted, sent or relayed
    std::atomic<uint8_t> DeathsPending{0};
    std::atomic<uint8_t> ConnectionLost{0};
    // Each turn's first command sequence number with its side's network
    // player, for the latest turns: noted as a turn begins, read by the
    // relays to tell in whose turn a command's number falls.
    static constexpr size_t kTurnStartsKept = 64;
    void NoteTurnStart(uint32_t player);
    std::vector<TTurnStart> TurnStarts() const;

    // ---- the map view ----
    // The point pulled into the view's range: x from 0 to the map's pixel
    // width less the view's width plus the 230 pixels of the side panels,
    // y from 0 to the pixel height less the view's height; a map smaller
    // than the view gives a negative bound, which then holds.
    void ClampViewOrigin(int32_t& x, int32_t& y) const;
    // At once: the clamped point becomes the origin and the target.
    void SetViewOrigin(int32_t x, int32_t y);
    // Glides to the clamped point over that many ticks (at once for 0 or
    // fewer).
    void ScrollTo(int32_t x, int32_t y, int32_t frames);
    // The viewing player's fog-edge tiles over the squares of the map that
    // the rectangle shows of the view at (viewX, viewY); nothing without a
    // viewing player.
    void DrawFog(IDirectDrawSurface7* surface, int32_t viewX, const RECT& rect, int32_t viewY) const;
    // Layer flags of a map drawing.
    static constexpr int32_t kDrawBackground = 1, kDrawObjects = 2, kDrawAll = 0xFFFF;
    // The map from world pixel (worldX, worldY) on into the rectangle: with
    // kDrawBackground the background; with kDrawObjects the objects the
    // viewing player's drawing shows (all without one) in list order, their
    // under-layer after those of layers up to 9 (before all of them without
    // a viewing player). Sprites drawn on the 3D device land in the surface
    // too, which is then the device's render target (a surface made with
    // DDSCAPS_3DDEVICE; the back buffer is the target again afterwards).
    void Draw(IDirectDrawSurface7* surface, int32_t worldX, int32_t layers, const RECT& rect, int32_t worldY);
    // Brings the surface's picture of the view at (viewX, viewY) up to date:
    // from scratch with force, another rectangle or layers, a scroll of the
    // rectangle's width or height or more, a removal, a new round or another
    // viewing player; otherwise the still-valid part moves within the
    // surface, the uncovered strips are drawn, and the rectangles of the
    // objects that changed (merged where that costs no more pixels, at most
    // 1000, else from scratch) and of every city's flags are drawn again.
    void DrawIncremental(IDirectDrawSurface7* surface, int32_t viewX, bool force, int32_t layers, const RECT& rect,
                         int32_t viewY);
    // Every shown object's under- or over-layer, in list order (the world
    // pixel (worldX, worldY) at the rectangle's top-left).
    void DrawUnderLayer(IDirectDrawSurface7* surface, int32_t worldX, const RECT& rect, int32_t worldY);
    void DrawOverLayer(IDirectDrawSurface7* surface, int32_t worldX, const RECT& rect, int32_t worldY);
    // The view that DrawIncremental drew into view's viewRect at (viewX,
    // viewY), copied into rect of the surface (the device's render target),
    // then the spell effect, the weather and the fog over it: the pixels of
    // that copy followed by DrawSpellEffect, DrawWeather and DrawFog. With
    // KeepFoggedView, while no spell effect and no weather shows, a fogged
    // copy of the view is kept between frames: moved on a scroll, and fogged
    // again only over the squares the view drew anew, whose fog tiles
    // changed, or whose tiles' quads would take other texels.
    void DrawViewUnderFog(IDirectDrawSurface7* surface, IDirectDrawSurface7* view, const RECT& viewRect,
                          const RECT& rect, int32_t viewX, int32_t viewY);
    bool KeepFoggedView = true;
    // DrawIncremental calls so far.
    uint64_t IncrementalDrawings = 0;
    // The current spell effect, moved by the view (nothing without one).
    void DrawSpellEffect(IDirectDrawSurface7* surface, int32_t viewX, const RECT& rect, int32_t viewY);
    // Whether the map view shows the object: the viewing player's drawing
    // does, or there is no viewing player.
    bool IsShownInView(const TMapObject* object) const;

    // The background picture under every map object (no tiles: none).
    TBackground Background;
    // The scenario's own pictures (portraits, fight backgrounds).
    Gfx::TSpriteList Pictures;
    // What the last map drawing drew: the view origin, the surface
    // rectangle and the viewing player's index (-1 none); with
    // LastDrawnLayers.
    int32_t LastDrawnX = 0, LastDrawnY = 0;
    RECT LastDrawnRect{};
    int32_t LastDrawnViewer = -1;
    // The most dirty rectangles one incremental drawing collects.
    static constexpr int32_t kMaxDirtyRects = 1000;
    // Test hook: the surface rectangles the last DrawIncremental drew with
    // Draw, in order (the full path: one, the whole rectangle).
    std::vector<RECT> LastDrawnParts;

    // ---- display surfaces ----
    // Releases the weather surface and the surfaces of the doodle sprites
    // and the pictures (before the display device goes).
    void ReleaseSurfaces();
    // With a display: a new weather surface (256 x 256, source key 0) and
    // the sprite lists' surfaces made again (after the device was made).
    void CreateSurfaces();
    // The sprite lists restore their lost surfaces.
    void RestoreSprites();

    // ---- weather ----
    // A new kind (0 to 4; others are ignored) fades the ambient track out;
    // UpdateWeatherSound starts the new loop once the track is idle.
    void SetWeather(int32_t kind);
    // One update of each particle kind, after the tick has increased the
    // update counter; the tick calls them in this order, then
    // UpdateWeatherSound. A kind that is neither the weather nor has
    // active particles does nothing.
    void StepWeatherRain();
    void StepWeatherSnow();
    void StepWeatherSand();
    // Thunder in rain (elapsedTime, the game's time in ms, on its 3000 ms
    // marks) and the weather's loop on the ambience track.
    void UpdateWeatherSound(int32_t elapsedTime);
    // Over the screen: weather 4's picture stretched over rect, then the
    // particles drawn into the weather surface and laid over the whole
    // surface in tiles that move with the view.
    void DrawWeather(IDirectDrawSurface7* surface, int32_t viewX, const RECT& rect, int32_t viewY);
    // The weather surface cleared (restored when lost) and every active
    // particle drawn into it; false, doing nothing, without a surface or an
    // active particle.
    bool DrawWeatherSurface();
    // The pool of a kind into the weather surface (when any is active).
    void DrawRainParticles();
    void DrawSnowParticles();
    void DrawSandParticles();
    // Weather 0, every count 0, every particle inactive.
    void ClearWeather();
    // The weather with its counts and pools as the scenario's record holds
    // them: the kind, wanted rain, snow and sand, active rain, snow and sand
    // (int32 each), then the three pools. A failed read leaves no weather.
    void LoadWeatherFromStream(TStream& stream);
    void SaveWeatherToStream(TStream& stream) const;

    int32_t Weather = wkNone;
    int32_t WantedRain = 0, WantedSnow = 0, WantedSand = 0;
    int32_t ActiveRain = 0, ActiveSnow = 0, ActiveSand = 0;
    TParticlePool<TRainDrop> RainDrops{kRainPoolSize};
    TParticlePool<TSnowFlake> SnowFlakes{kSnowPoolSize};
    TParticlePool<TSandSeed> SandSeeds{kSandPoolSize};
    DDSurfacePtr WeatherSurface;  // null without a display

private:
    int32_t HitTestObjects(int32_t x, int32_t y, bool shownOnly) const;
    void UpdateMapObjects();
    bool IsPlacementSquare(int32_t x, int32_t y) const;
    // A dead unit's corpse on the group's square, showing the last frame of
    // its death for the group's direction.
    TNaturalCorpse* MakeNaturalCorpse(const TUnit& unit, const TGroup& group);
    void RemoveFinishedAnimations();
    void StepSpellEffect();
    void PlayAmbientSound(int32_t elapsedTime);
    // A strip or dirty rectangle of an incremental drawing: filled with
    // colour 0, then drawn.
    void DrawPart(IDirectDrawSurface7* surface, int32_t worldX, int32_t layers, const RECT& rect, int32_t worldY);
    // Whether object i of the list draws into the world rectangle: shown in
    // the view and reaching it (a city always, for its flags).
    bool DrawsInto(int32_t i, const RECT& world) const;

    // The weather surface's tiles over the whole surface for the view at
    // (viewX, viewY), keyed (the particles already drawn into it).
    void LayWeatherTiles(IDirectDrawSurface7* surface, int32_t viewX, int32_t viewY);
    // The view's viewRect copied into rect of the surface, then DrawWeather's
    // pixels over it, in one pass over the surface's rows where the three
    // surfaces are distinct 16-bit surfaces of one format, the weather
    // surface keyed, both rectangles of one size inside their surfaces and
    // the weather not 4; false, drawing nothing, where not.
    bool CopyViewAndWeather(IDirectDrawSurface7* surface, IDirectDrawSurface7* view, const RECT& viewRect,
                            const RECT& rect, int32_t viewX, int32_t viewY);
    struct TFoggedView;
    void DrawPlainViewUnderFog(IDirectDrawSurface7* surface, IDirectDrawSurface7* view, const RECT& viewRect,
                               const RECT& rect, int32_t viewX, int32_t viewY);
    std::shared_ptr<TFoggedView> foggedView_;
    // The particles the weather surface was last drawn with, and its pixel
    // state then.
    bool weatherDrawn_ = false;
    uint64_t weatherParticles_ = 0, weatherState_ = 0;


    uint32_t nextObjectId_ = kFirstObjectId;
    mutable std::mutex turnStartsLock_;
    std::vector<TTurnStart> turnStarts_;
    // While the tick updates the objects: those removed meanwhile.
    bool updating_ = false;
    std::vector<const TMapObject*> removedWhileUpdating_;
    std::vector<TConversation*> conversationQueue_;
    // Kept between drawings for their memory.
    std::vector<RECT> dirtyRects_;
    std::vector<uint8_t> shownObjects_;
    bool recordParts_ = false;      // while DrawIncremental runs
    // While DrawIncremental runs, each object's shown flag (above) and draw
    // state, worked out once for the whole drawing, and the objects (in list
    // order) that draw into the view, of which any part is.
    std::vector<TMapObject::TDrawState> objectStates_;
    std::vector<int32_t> viewObjects_;
    // Beside each of viewObjects_ the world rectangle it may draw into (all
    // of it for a city), and the view objects that draw into the part being
    // drawn.
    std::vector<RECT> viewReach_;
    std::vector<int32_t> partObjects_;
};

}  // namespace GameData
