// One side of the game: who plays it, its money, fog and relations, the
// one-slot command queue through which every decision of the side reaches
// the world, the events queued to it, and the thread that plays a computer
// side's turn or relays a remote side's commands.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "engine/Data/Containers.h"
#include "platform/StringList.h"
#include "platform/Strings.h"
#include "platform/System.h"
#include "world/Area.h"
#include "world/Commands.h"

namespace AIHandler {
class TAIHandler;
}

namespace Gfx {
class TSprite;
}

namespace GameData {

class TScenario;
class TFog;
class TMapObject;
class TCity;
class TGroup;

enum TPlayerController : uint8_t {
    pcLocalHuman = 0,
    pcComputer = 1,
    pcRemoteHuman = 2,
};

enum TPlayerRelation : uint8_t {
    prNeutral = 0,
    prEnemy = 1,
    prAllied = 2,
    prSelf = 254,
    prNone = 255,
};

constexpr int kMaxPlayers = 5;

// Wakes every side's thread that waits, to look again at what it waits for
// (called when the dead are removed; the slot and result calls call it).
void WakeSides();

// A system message of the session that ends the scenario's game on this
// machine: the session lost or the host changed, or a side's network player
// gone (a spectator who leaves ends nothing).
bool EndsGame(const TScenario& scenario, const std::vector<uint8_t>& message);
// Looks at what the session has queued for this machine's network player
// and takes the first message that ends the game; true when one was there.
// For the main thread, whoever is on turn: a remote side's relay notices the
// end only while it reads, so this machine's own turn would never hear it.
// seen is the session's arrival count at the last look: nothing has come
// when it has not moved, and the queue is not looked through again.
bool TakeGameEnd(const TScenario& scenario, uint64_t& seen);

class TPlayer : public Data::TDataObject {
public:
    explicit TPlayer(TScenario* scenario);
    // Stops the side's thread first.
    ~TPlayer() override;
    TPlayer(const TPlayer&) = delete;
    TPlayer& operator=(const TPlayer&) = delete;

    // The record of the side; the slot, result, notifications, selection and
    // the two last-discovery flags are not part of it.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    void Clear() override;

    // ---- command slot (any thread) ----
    // Stores the command (overwriting the slot) and sets the result to 0
    // (a fight decision, which has no result, leaves it as it was), after
    // counting it in the scenario's sequence number. With send set and
    // a network game running, the command first goes to every machine. On a
    // computer side's own thread the post also ends its planning: the thread
    // gives the world lock back. A relayed command keeps the network player
    // it came from (0: posted on this machine).
    void PostCommand(bool send, const TPlayerCommand& command, uint32_t relayedFrom = 0);
    // A command relayed from the network player, not sent, posted only when
    // the slot is empty and the scenario's sequence number has reached the
    // command's own (both checked under the slot's lock, so a command this
    // machine posted meanwhile is never overwritten); false when not.
    bool PostRelayed(const TPlayerCommand& command, uint32_t from, int32_t sequence);
    // A follow-up (kind 3) carrying the code, not sent.
    void PostFollowUp(int32_t code);
    // Copies the slot out and empties it; kind 0 when it was empty. The
    // network player it was relayed from, or 0, goes to relayedFrom.
    TPlayerCommand TakeCommand(uint32_t* relayedFrom = nullptr);
    bool HasCommand();
    // The kind of the command in the slot (pckNone when empty).
    int32_t PendingKind();
    void SetResult(int32_t code);
    int32_t GetResult();
    // The side's own thread: waits until the result is not 0 and no dead
    // units wait to be removed, and returns the result. On a computer side's
    // thread it then takes the world lock for planning. EThreadTermination
    // at any look once the stop flag is set.
    int32_t WaitForResult();
    // The longest a side's thread waits between two looks at its result, its
    // slot or the network, in ms: 10 in the game. A posted or taken command,
    // a result, a stop request and the removal of the dead wake it at once;
    // with the fake clock of tests it sleeps the whole time (moving the clock).
    static std::atomic<uint32_t> PollMs;
    // The side's own thread: waits (at least once) until the slot is empty.
    void WaitUntilCommandTaken();

    // ---- notifications (any thread) ----
    void AddNotification(std::unique_ptr<TNotification> notification);
    int32_t GetNotificationCount();
    // Still owned by the queue; null for an index outside it.
    const TNotification* GetNotification(int32_t index);
    // The oldest, handed over; null when the queue is empty.
    std::unique_ptr<TNotification> PopNotification();
    void ClearNotifications();

    // ---- turns and thread (main thread) ----
    // The side's groups begin their turn, every group is unseen again, the
    // selection comes back (or the group of the side's lowest unit ID is
    // selected); a local human steps the game stream, a computer or remote
    // side reseeds the computer stream and starts its thread.
    void BeginTurn();
    // Remembers and drops the selection; a computer or remote side's thread
    // is asked to stop and joined.
    void EndTurn();
    // Sets the stop flag and joins the thread; nothing without one.
    void StopThread();
    // Sets the stop flag without waiting: the side's next wait ends its thread.
    void RequestStop();
    // Waits for the thread to end and forgets it.
    void JoinThread();
    bool HasThread() const { return thread_.joinable(); }
    bool StopRequested() const { return stop_.load(); }
    // Once per update for the side on turn: when its thread ended with an
    // error, hands the message over once (true; the caller shows it), and
    // once the side's last command has completed posts the side's end turn
    // (sent), so that the turn ends.
    bool PollThreadFailure(AnsiString& message);

    // ---- relations ----
    // 255 for null or a player not in the scenario, 254 for this player,
    // else the relation byte at the other's index.
    uint8_t GetRelation(const TPlayer* other) const;
    // The relation to the player at an index (255 outside the players).
    uint8_t GetRelationTo(int32_t playerIndex) const;
    // The fog says the square (on the map) is visible now.
    bool IsSquareVisible(int32_t x, int32_t y) const;
    // Whether the side sees the object: always without fog; a group when
    // it is the side's own, by its seen flag for the viewing side on turn,
    // else by the fog at its square (never off the fog); a corpse by its
    // seen flag (never off the map); a city or building once its discovery
    // squares have all been seen; every other object by the fog at its
    // square.
    bool IsObjectVisible(const TMapObject* object) const;
    // For the map view: groups when visible and not hidden under a camp (a
    // group walking or about to walk within 40 pixels of a deployed group's
    // centre), corpses, cities and buildings when visible, every other kind
    // always.
    bool IsObjectShown(const TMapObject* object) const;
    // Takes in what the fog shows now: a city or building coming into view
    // for the first time is revealed and raises its conversations; script
    // areas in view raise theirs at every call; a corpse in view is seen; a
    // foreign group first seen on the map raises its units' conversations.
    // With report, a discovery sets the spotted flags, and each unit of a
    // group first seen is announced to this side and its allies.
    void UpdateVisibility(bool report);
    // Clears the short-of-action-points and spotted flags (not the two
    // last-discovery flags, which the result-2 message reads afterwards).
    void ClearSpottedFlags();

    // The relation to the group's owner (255 for none).
    // The relation to the city's owner (255 for a city without owner).
    uint8_t GetRelationToCity(const TCity* city) const;
    // The side's own or an allied city, or one where a unit of the side
    // stays (in the visiting group or among the other units).
    bool CanSeeIntoCity(const TCity& city) const;
    uint8_t GetRelationToGroup(const TGroup* group) const;

    // ---- selection ----
    // The selected object changes: Deselect of the old, Select of the new.
    void SelectObject(TMapObject* object);
    // The selection when it is a group, else null.
    TGroup* GetSelectedGroup() const;
    // The selection when it is a city, else null.
    TCity* GetSelectedCity() const;
    // The group the side acts with: its selected group, or the visiting
    // group of its selected city when that holds a unit; else null.
    TGroup* GetActiveGroup() const;

    // ---- others ----
    // The side's portrait, loaded with the scenario's picture list (null
    // without one).
    Gfx::TSprite* GetPortrait() const;
    // The value scaled by the difficulty for a computer enemy of player 1 in
    // a campaign mission (floor(v * p / 100 + 0.5)); unchanged otherwise and
    // in every network game, where the setting differs between machines.
    int32_t ScaleByDifficulty(int32_t value) const;
    // Adds a prototype ID once.
    void AddSeenPrototype(int32_t prototypeId);
    // A local human side records the prototype of every unit of the pool
    // whose group (for a unit in no group, whose city) it sees.
    void RecordSeenPrototypes();

    TScenario* Scenario;
    uint8_t Controller = pcLocalHuman;
    int32_t Gold = 0;
    uint8_t Colour = 0;
    AnsiString Name;
    int32_t Portrait = 0;
    std::unique_ptr<TFog> Fog;
    uint8_t Relations[kMaxPlayers] = {};
    uint8_t ShortOfActionPoints = 0;
    uint8_t Spotted = 0;
    uint8_t UnitSpotted = 0;
    uint8_t LocationSpotted = 0;
    // Script areas kept visible until the side's next turn (not owned).
    Data::TObjectList<TArea> KeptVisibleAreas{false};
    std::unique_ptr<AIHandler::TAIHandler> AI;
    TMapObject* SelectedObject = nullptr;
    uint32_t RememberedSelection = 0;
    // Where units carried over from the previous mission are placed.
    std::unique_ptr<TArea> PlacementArea;
    TStringList DiaryNotes;
    TStringList ConversationNotes;
    Data::TDynamicArray<int32_t> SeenPrototypes;
    // The network player whose messages speak for this side on this machine
    // (the host's for a computer side), set when a network game starts.
    uint32_t NetworkPlayer = 0;

    // What the relay knows of a player message while this side is on turn:
    // its network player, every side's, the scenario's sequence number.
    TRelayContext RelayContext() const;

private:
    void ThreadProc(uint8_t controller);
    void Fail(const char* message, uint8_t controller);
    void Relay();
    // Counts the command in the sequence number and puts it in the slot,
    // the result pending (but for a fight decision); under lock_.
    void FillSlot(const TPlayerCommand& command, uint32_t from);
    // A system message that ends the game: the session lost, or a side's
    // network player gone.
    bool EndsSession(const std::vector<uint8_t>& message) const;
    void RememberSelection();
    // A wait of the side's thread: the change count before it looks, then
    // at most PollMs until the count has moved on.
    static uint64_t PollStart();
    static void PollWait(uint64_t seen);

    TCriticalSection lock_;
    TPlayerCommand slot_;
    uint32_t slotSender_ = 0;
    int32_t result_ = crDone;
    std::deque<std::unique_ptr<TNotification>> notifications_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    // Set by a failing thread; read by the main thread after the thread ended.
    std::atomic<bool> threadFailed_{false};
    AnsiString threadError_;  // under lock_
    bool failureReported_ = false;  // main thread
    bool failureEndPosted_ = false;  // main thread
};

}  // namespace GameData
