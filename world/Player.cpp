#include "world/Player.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <system_error>

#include "ai/AIHandler.h"
#include "engine/DPFrame/DPFrame.h"
#include "engine/Data/Tokenizer.h"
#include "engine/Data2/Data2.h"
#include "world/GameSettings.h"
#include "world/Decorations.h"
#include "world/Group.h"
#include "world/Area.h"
#include "world/City.h"
#include "world/Fog.h"
#include "world/Scenario.h"
#include "world/WorldLock.h"

namespace GameData {
namespace {

// The player whose turn thread this is, and whether that thread plans (a
// computer side) and holds the world lock for it.
thread_local TPlayer* tlsSide = nullptr;
thread_local bool tlsPlanner = false;
thread_local bool tlsHoldsWorld = false;

void ReleasePlanningLock() {
    if (!tlsHoldsWorld) return;
    tlsHoldsWorld = false;
    WorldLock().Unlock();
}

uint32_t Word(const std::vector<uint8_t>& bytes, size_t index) {
    uint32_t v = 0;
    if (bytes.size() >= (index + 1) * 4)
        for (int i = 0; i < 4; ++i) v |= uint32_t{bytes[index * 4 + static_cast<size_t>(i)]} << (8 * i);
    return v;
}

// What the sides' threads wait for: a command posted or taken, a result
// set, a stop asked, the dead removed. Every change counts one generation
// and wakes every waiting side, which then looks at what it waits for.
struct TSideSignal {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t generation = 0;
};

TSideSignal& SideSignal() {
    static TSideSignal signal;
    return signal;
}

uint64_t SideGeneration() {
    TSideSignal& signal = SideSignal();
    std::lock_guard<std::mutex> hold(signal.mutex);
    return signal.generation;
}

}  // namespace

void WakeSides() {
    TSideSignal& signal = SideSignal();
    {
        std::lock_guard<std::mutex> hold(signal.mutex);
        ++signal.generation;
    }
    signal.changed.notify_all();
}

TPlayer::TPlayer(TScenario* scenario) : Scenario(scenario) {
    Fog = std::make_unique<TFog>(this);
    AI = std::make_unique<AIHandler::TAIHandler>(this);
    PlacementArea = std::make_unique<TArea>();
}

TPlayer::~TPlayer() {
    StopThread();
    ClearNotifications();
}

void TPlayer::Clear() {
    Controller = pcLocalHuman;
    Gold = 0;
    Colour = 0;
    Name.clear();
    Portrait = 0;
    Fog->Clear();
    for (uint8_t& r : Relations) r = prNeutral;
    KeptVisibleAreas.Clear();
    AI->Clear();
    ShortOfActionPoints = Spotted = UnitSpotted = LocationSpotted = 0;
    PlacementArea->Clear();
    DiaryNotes.Clear();
    ConversationNotes.Clear();
    SeenPrototypes.Clear();
}

namespace {

void ReadNotes(TStream& stream, TStringList& notes) {
    int32_t count = Data::ReadStreamCount(stream, 4);
    for (int32_t i = 0; i < count; ++i) notes.Add(Data::ReadString(stream));
}

void WriteNotes(TStream& stream, const TStringList& notes) {
    stream.WriteI32(notes.Count());
    for (const AnsiString& note : notes) Data::WriteString(stream, note);
}

}  // namespace

void TPlayer::LoadFromStream(TStream& stream) {
    Data::TDataObject::LoadFromStream(stream);
    Controller = stream.ReadU8();
    Gold = stream.ReadI32();
    Colour = stream.ReadU8();
    Name = Data::ReadString(stream);
    Portrait = stream.ReadI32();
    Fog->LoadFromStream(stream);
    stream.ReadBuffer(Relations, sizeof Relations);
    ShortOfActionPoints = stream.ReadU8();
    Spotted = stream.ReadU8();
    int32_t kept = Data::ReadStreamCount(stream, 4);
    for (int32_t i = 0; i < kept; ++i) {
        int32_t id = stream.ReadI32();
        TArea* area = Scenario->Areas.FindById(static_cast<uint32_t>(id));
        if (!area) throw Exception(Format("Object with given ID not found (%d).", id));
        KeptVisibleAreas.Add(area);
    }
    AI->LoadFromStream(stream);
    PlacementArea->LoadFromStream(stream);
    ReadNotes(stream, DiaryNotes);
    ReadNotes(stream, ConversationNotes);
    SeenPrototypes.LoadFromStream(stream);
}

void TPlayer::SaveToStream(TStream& stream) const {
    Data::TDataObject::SaveToStream(stream);
    stream.WriteU8(Controller);
    stream.WriteI32(Gold);
    stream.WriteU8(Colour);
    Data::WriteString(stream, Name);
    stream.WriteI32(Portrait);
    Fog->SaveToStream(stream);
    stream.WriteBuffer(Relations, sizeof Relations);
    stream.WriteU8(ShortOfActionPoints);
    stream.WriteU8(Spotted);
    stream.WriteI32(KeptVisibleAreas.Count());
    for (TArea* area : KeptVisibleAreas) stream.WriteU32(area->ID);
    AI->SaveToStream(stream);
    PlacementArea->SaveToStream(stream);
    WriteNotes(stream, DiaryNotes);
    WriteNotes(stream, ConversationNotes);
    SeenPrototypes.SaveToStream(stream);
}

// ---- command slot ----

void TPlayer::PostCommand(bool send, const TPlayerCommand& command, uint32_t relayedFrom) {
    {
        TCriticalSectionLock hold(lock_);
        if (send && DPFrame::NetworkFramework) {
            TPlayerCommandMessage message;
            message.Sequence = Scenario->CommandSequence.load();
            message.Command = command;
            uint8_t bytes[TPlayerCommandMessage::kByteSize];
            message.Encode(bytes);
            try {
                DPFrame::NetworkFramework->Send(Scenario->LocalNetworkPlayer, DPFrame::DPID_ALLPLAYERS,
                                                DPFrame::DPSEND_GUARANTEED, bytes, sizeof bytes);
            } catch (const DPFrame::EDirectPlayError&) {
                // The others will never have it (the session is lost or
                // refuses this machine): the game ends here by the
                // connection-lost path instead of the error passing out of
                // whatever posted (a window's click, a nested loop's update).
                Scenario->ConnectionLost = 1;
            }
        }
        FillSlot(command, relayedFrom);
    }
    if (tlsSide == this) ReleasePlanningLock();
}

bool TPlayer::PostRelayed(const TPlayerCommand& command, uint32_t from, int32_t sequence) {
    TCriticalSectionLock hold(lock_);
    if (slot_.Kind() != pckNone || Scenario->CommandSequence.load() != sequence) return false;
    FillSlot(command, from);
    return true;
}

void TPlayer::FillSlot(const TPlayerCommand& command, uint32_t from) {
    Scenario->CommandSequence.fetch_add(1);
    slot_ = command;
    slotSender_ = from;
    // A fight decision has no result of its own (its fight's command is
    // pending while it counts); one that comes outside a fight must not
    // keep the side's next command waiting for ever.
    if (command.Kind() != pckFightDecision) result_ = crPending;
    WakeSides();
}

void TPlayer::PostFollowUp(int32_t code) { PostCommand(false, TPlayerCommand(pckFollowUp, code)); }

TPlayerCommand TPlayer::TakeCommand(uint32_t* relayedFrom) {
    TCriticalSectionLock hold(lock_);
    TPlayerCommand command = slot_;
    if (relayedFrom) *relayedFrom = slotSender_;
    slot_ = TPlayerCommand();
    slotSender_ = 0;
    if (command.Kind() != pckNone) WakeSides();
    return command;
}

bool TPlayer::HasCommand() {
    TCriticalSectionLock hold(lock_);
    return slot_.Kind() != pckNone;
}

int32_t TPlayer::PendingKind() {
    TCriticalSectionLock hold(lock_);
    return slot_.Kind();
}

void TPlayer::SetResult(int32_t code) {
    {
        TCriticalSectionLock hold(lock_);
        result_ = code;
    }
    WakeSides();
}

int32_t TPlayer::GetResult() {
    TCriticalSectionLock hold(lock_);
    return result_;
}

std::atomic<uint32_t> TPlayer::PollMs{10};

void TPlayer::RequestStop() {
    stop_ = true;
    WakeSides();
}

uint64_t TPlayer::PollStart() { return SideGeneration(); }

void TPlayer::PollWait(uint64_t seen) {
    const uint32_t ms = PollMs.load();
    // The fake clock of tests moves on as the side sleeps, as it always did.
    if (platform::FakeClockActive()) {
        ::Sleep(ms);
        return;
    }
    TSideSignal& signal = SideSignal();
    std::unique_lock<std::mutex> hold(signal.mutex);
    signal.changed.wait_for(hold, std::chrono::milliseconds(ms), [&] { return signal.generation != seen; });
}

int32_t TPlayer::WaitForResult() {
    for (;;) {
        int32_t result;
        for (;;) {
            const uint64_t seen = PollStart();
            if (stop_) throw EThreadTermination();
            result = GetResult();
            if (result != crPending) break;
            PollWait(seen);
        }
        for (;;) {
            const uint64_t seen = PollStart();
            if (!Scenario->DeathsPending.load()) break;
            if (stop_) throw EThreadTermination();
            PollWait(seen);
        }
        if (tlsSide != this || !tlsPlanner || tlsHoldsWorld) return result;
        WorldLock().LockOrStop(stop_);
        tlsHoldsWorld = true;
        // The tick may have found new dead units before the lock was ours.
        if (!Scenario->DeathsPending.load()) return result;
        ReleasePlanningLock();
    }
}

void TPlayer::WaitUntilCommandTaken() {
    bool waited = false;
    for (;;) {
        const uint64_t seen = PollStart();
        if (stop_) throw EThreadTermination();
        const bool empty = !HasCommand();
        // Woken by the take: no further wait (the fake clock keeps its sleep).
        if (empty && waited && !platform::FakeClockActive()) return;
        PollWait(seen);
        waited = true;
        if (empty) return;
    }
}

// ---- notifications ----

void TPlayer::AddNotification(std::unique_ptr<TNotification> notification) {
    if (!notification) return;
    TCriticalSectionLock hold(lock_);
    notifications_.push_back(std::move(notification));
}

int32_t TPlayer::GetNotificationCount() {
    TCriticalSectionLock hold(lock_);
    return static_cast<int32_t>(notifications_.size());
}

const TNotification* TPlayer::GetNotification(int32_t index) {
    TCriticalSectionLock hold(lock_);
    if (index < 0 || static_cast<size_t>(index) >= notifications_.size()) return nullptr;
    return notifications_[static_cast<size_t>(index)].get();
}

std::unique_ptr<TNotification> TPlayer::PopNotification() {
    TCriticalSectionLock hold(lock_);
    if (notifications_.empty()) return nullptr;
    std::unique_ptr<TNotification> oldest = std::move(notifications_.front());
    notifications_.pop_front();
    return oldest;
}

void TPlayer::ClearNotifications() {
    TCriticalSectionLock hold(lock_);
    notifications_.clear();
}

// ---- turns ----

void TPlayer::BeginTurn() {
    Scenario->NoteTurnStart(NetworkPlayer);
    for (TMapObject* object : Scenario->MapObjects) {
        if (auto* group = dynamic_cast<TGroup*>(object); group && GetRelationToGroup(group) == prSelf) group->NewTurn();
        if (auto* city = dynamic_cast<TCity*>(object); city && GetRelationToCity(city) == prSelf) city->NewTurn();
    }
    KeptVisibleAreas.Clear();
    for (TMapObject* object : Scenario->MapObjects)
        if (auto* group = dynamic_cast<TGroup*>(object)) {
            group->Seen = 0;
            group->RedrawFlag = 1;
        }
    ClearSpottedFlags();
    UpdateVisibility(false);
    Scenario->RefreshOccupancy();
    Scenario->RefreshAllSight();
    if (!SelectedObject) {
        if (RememberedSelection != 0) {
            SelectObject(Scenario->FindObjectById(RememberedSelection));
        } else {
            // The group of the side's unit with the lowest ID (the pool is in ID order).
            for (TUnit* unit : Scenario->Units.List) {
                TGroup* group = unit->GetGroup();
                if (group && GetRelationToGroup(group) == prSelf) {
                    SelectObject(group);
                    break;
                }
            }
        }
    }
    if (Controller == pcLocalHuman) {
        DPFrame::NextRandom(DPFrame::GameRandomState);
        ClearNotifications();
        return;
    }
    if (Controller != pcComputer && Controller != pcRemoteHuman) return;
    DPFrame::AIRandomState.Low = static_cast<uint32_t>(DPFrame::NextRandom(DPFrame::GameRandomState));
    DPFrame::AIRandomState.High = 0;
    DPFrame::NextRandom(DPFrame::AIRandomState);
    StopThread();
    stop_ = false;
    threadFailed_ = false;
    failureReported_ = false;
    failureEndPosted_ = false;
    try {
        thread_ = std::thread([this, controller = Controller] { ThreadProc(controller); });
    } catch (const std::system_error&) {
        throw Exception("TActionThread: Thread could not be created.");
    }
}

void TPlayer::EndTurn() {
    RememberSelection();
    if (Controller == pcComputer || Controller == pcRemoteHuman) StopThread();
    // What the computer player removed while it planned goes now.
    AI->FreeRemoved();
}

void TPlayer::StopThread() {
    if (!thread_.joinable()) return;
    RequestStop();
    JoinThread();
}

void TPlayer::JoinThread() {
    if (thread_.joinable()) thread_.join();
}

bool TPlayer::PollThreadFailure(AnsiString& message) {
    if (!threadFailed_) return false;
    bool handed = false;
    if (!failureReported_) {
        failureReported_ = true;
        TCriticalSectionLock hold(lock_);
        message = threadError_;
        handed = true;
    }
    if (!failureEndPosted_ && Controller == pcComputer && GetResult() != crPending && !HasCommand()) {
        failureEndPosted_ = true;
        PostCommand(true, TPlayerCommand(pckEndTurn));
    }
    return handed;
}

void TPlayer::ThreadProc(uint8_t controller) {
    tlsSide = this;
    tlsPlanner = controller == pcComputer;
    tlsHoldsWorld = false;
    try {
        try {
            if (controller == pcComputer)
                AI->DoTurn();
            else if (controller == pcRemoteHuman)
                Relay();
        } catch (const EThreadTermination&) {
        }
    } catch (const std::exception& error) {
        Fail(error.what(), controller);
    } catch (...) {
        Fail("Unknown error.", controller);
    }
    ReleasePlanningLock();
    tlsSide = nullptr;
    tlsPlanner = false;
}

void TPlayer::Fail(const char* message, uint8_t controller) {
    {
        TCriticalSectionLock hold(lock_);
        threadError_ = message;
    }
    if (controller == pcRemoteHuman) Scenario->ConnectionLost = 1;
    threadFailed_ = true;
}

TRelayContext TPlayer::RelayContext() const {
    TRelayContext context;
    context.SideSender = NetworkPlayer;
    // A fight decision from any side's network player passes the relay: this
    // machine's fight may not have reached the choosing it is for yet (the
    // sender's machine ran ahead). The fight checks the kept sender against
    // the side choosing when it takes the decision.
    for (int32_t i = 0; i < Scenario->Players.Count() && i < TRelayContext::kSides; ++i)
        context.SidePlayers[i] = Scenario->Players[i]->NetworkPlayer;
    context.LocalSequence = Scenario->CommandSequence.load();
    context.TurnStarts = Scenario->TurnStarts();
    return context;
}

bool EndsGame(const TScenario& scenario, const std::vector<uint8_t>& message) {
    uint32_t type = Word(message, 0);
    if (type == DPFrame::DPSYS_SESSIONLOST || type == DPFrame::DPSYS_HOST) return true;
    if (type != DPFrame::DPSYS_DESTROYPLAYERORGROUP) return false;
    // A spectator who leaves ends nothing; a side's player who leaves ends the game.
    uint32_t departed = Word(message, 2);
    for (const TPlayer* side : scenario.Players)
        if (side->NetworkPlayer != 0 && side->NetworkPlayer == departed) return true;
    return false;
}

bool TakeGameEnd(const TScenario& scenario, uint64_t& seen) {
    DPFrame::TDPFramework* network = DPFrame::NetworkFramework;
    if (!network || scenario.LocalNetworkPlayer == 0) return false;
    const uint64_t arrivals = network->Arrivals();
    if (arrivals == seen) return false;
    seen = arrivals;
    uint32_t from = 0;
    std::vector<uint8_t> message;
    // Only such a system message is taken: every other message stays queued
    // in its order for the relay that reads it.
    try {
        return network->Receive(from, scenario.LocalNetworkPlayer, DPFrame::DPRECEIVE_TOPLAYER, message,
                                [&scenario](uint32_t sender, const std::vector<uint8_t>& bytes) {
                                    return sender == DPFrame::DPID_SYSMSG && EndsGame(scenario, bytes);
                                });
    } catch (const DPFrame::EDirectPlayError&) {
        return true;  // the session refuses this machine: its game is over as well
    }
}

bool TPlayer::EndsSession(const std::vector<uint8_t>& message) const { return EndsGame(*Scenario, message); }

void TPlayer::Relay() {
    DPFrame::TDPFramework* network = DPFrame::NetworkFramework;
    if (!network) {
        Scenario->ConnectionLost = 1;
        return;
    }
    std::vector<uint8_t> message;
    for (;;) {
        uint32_t from = 0;
        TRelayContext context;
        for (;;) {
            if (stop_) throw EThreadTermination();
            // Counted before looking, so that a message arriving meanwhile
            // ends the wait below at once.
            const uint64_t arrivals = network->Arrivals();
            context = RelayContext();
            // A message of another side's player that may belong to its
            // next turn stays queued: this relay reads past it.
            if (network->Receive(from, Scenario->LocalNetworkPlayer, DPFrame::DPRECEIVE_TOPLAYER, message,
                                 [&context](uint32_t sender, const std::vector<uint8_t>& bytes) {
                                     return ReadsRelayedMessageNow(sender, bytes, context);
                                 }))
                break;
            // Woken by the next message; a message left queued for the
            // sender's next turn is looked at again when the turn moves on,
            // which the wait's bound notices, as it does the stop flag.
            network->WaitForArrival(arrivals, PollMs.load());
        }
        if (from == DPFrame::DPID_SYSMSG) {
            if (EndsSession(message)) {
                Scenario->ConnectionLost = 1;
                return;
            }
            continue;
        }
        TRelayDecision decision = CheckRelayedMessage(message.data(), message.size(), from, context);
        if (decision.Verdict == TRelayVerdict::Ignore) continue;
        if (decision.Verdict != TRelayVerdict::Accept) {
            Scenario->ConnectionLost = 1;
            return;
        }
        int32_t kind = decision.Command.Kind();
        // Answers and fight decisions arrive while the dialog that an earlier
        // command opened still runs.
        if (kind != pckAnswer && kind != pckFightDecision) WaitForResult();
        // Posted once every command before it was posted here too, and the
        // slot is free (a command this machine's walk or fight posted last
        // may still be in it).
        for (;;) {
            const uint64_t seen = PollStart();
            if (PostRelayed(decision.Command, from, decision.Sequence)) break;
            if (stop_) throw EThreadTermination();
            if (Scenario->CommandSequence.load() > decision.Sequence) {  // out of step
                Scenario->ConnectionLost = 1;
                return;
            }
            PollWait(seen);
        }
        WaitUntilCommandTaken();
        if (kind == pckEndTurn) return;
    }
}

void TPlayer::RememberSelection() {
    if (!SelectedObject) {
        RememberedSelection = 0;
        return;
    }
    RememberedSelection = SelectedObject->ID;
    SelectedObject->Deselect();
    SelectedObject = nullptr;
}

TGroup* TPlayer::GetSelectedGroup() const { return dynamic_cast<TGroup*>(SelectedObject); }

TCity* TPlayer::GetSelectedCity() const { return dynamic_cast<TCity*>(SelectedObject); }

TGroup* TPlayer::GetActiveGroup() const {
    if (TGroup* group = GetSelectedGroup()) return group;
    const TCity* city = GetSelectedCity();
    return city && city->VisitingGroup && city->VisitingGroup->GetUnitCount() > 0 ? city->VisitingGroup.get() : nullptr;
}

uint8_t TPlayer::GetRelationToCity(const TCity* city) const {
    return city ? GetRelation(city->GetPlayer()) : uint8_t{prNone};
}

bool TPlayer::CanSeeIntoCity(const TCity& city) const {
    const uint8_t relation = GetRelationToCity(&city);
    if (relation == prSelf || relation == prAllied) return true;
    for (const TUnit* unit : city.VisitingGroup->Units)
        if (unit && city.GetUnitPlayer(*unit) == this) return true;
    for (int32_t i = 0; i < city.OtherUnits.Count(); ++i)
        if (city.GetUnitPlayer(*city.OtherUnits[i]) == this) return true;
    return false;
}

uint8_t TPlayer::GetRelationToGroup(const TGroup* group) const {
    return group ? GetRelationTo(group->Owner) : uint8_t{prNone};
}

void TPlayer::SelectObject(TMapObject* object) {
    if (object != SelectedObject) {
        if (SelectedObject) SelectedObject->Deselect();
        SelectedObject = object;
        if (object) object->Select();
    }
    // A selected group's move range, also when it is selected again.
    if (TGroup* group = GetSelectedGroup()) Scenario->ComputeMoveRange(group->SquareX(), group->SquareY(), *group);
}

// ---- relations and flags ----

uint8_t TPlayer::GetRelation(const TPlayer* other) const {
    int32_t index = Scenario->IndexOfPlayer(other);
    if (index < 0) return prNone;
    if (other == this) return prSelf;
    return index < kMaxPlayers ? Relations[index] : uint8_t{prNone};
}

uint8_t TPlayer::GetRelationTo(int32_t playerIndex) const { return GetRelation(Scenario->GetPlayer(playerIndex)); }

bool TPlayer::IsSquareVisible(int32_t x, int32_t y) const { return Fog && Fog->GetState(x, y, fsUnknown) == fsVisible; }

bool TPlayer::IsObjectVisible(const TMapObject* object) const {
    if (!object) return false;
    if (!Fog) return true;
    const int32_t x = object->SquareX(), y = object->SquareY();
    if (const auto* group = dynamic_cast<const TGroup*>(object)) {
        if (x < 0 || y < 0 || x >= Fog->Width || y >= Fog->Height) return false;
        if (GetRelationToGroup(group) == prSelf) return true;
        if (Scenario->ViewingPlayer == this && Scenario->GetPlayerOnTurn() == this) return group->Seen != 0;
        return IsSquareVisible(x, y);
    }
    if (object->Kind == mokCorpse || object->Kind == mokNaturalCorpse) {
        if (!Scenario->IsSquareOnMap(x, y)) return false;
        return static_cast<const TDrawing*>(object)->SeenFlag != 0;
    }
    if (const auto* location = dynamic_cast<const TLocation*>(object)) return Fog->AllSeen(location->DiscoveryArea());
    return IsSquareVisible(x, y);
}

bool TPlayer::IsObjectShown(const TMapObject* object) const {
    if (!object) return false;
    // Decorations, drawings and animations stand on the map whatever the fog
    // (asked first: most of the map's objects are these).
    if (object->Kind == mokDoodle || object->Kind == mokDrawing || object->Kind == mokAnimation) return true;
    if (const auto* group = dynamic_cast<const TGroup*>(object))
        return IsObjectVisible(group) && !group->IsHiddenByCamp();
    if (object->Kind == mokCorpse || object->Kind == mokNaturalCorpse || dynamic_cast<const TLocation*>(object))
        return IsObjectVisible(object);
    return true;
}

void TPlayer::UpdateVisibility(bool report) {
    if (!Fog) return;
    const int32_t self = Scenario->IndexOfPlayer(this);
    auto spotted = [&](bool unit) {
        if (!report) return;
        Spotted = 1;
        UnitSpotted = unit;
        LocationSpotted = !unit;
    };
    for (TMapObject* object : Scenario->MapObjects) {
        const auto* location = dynamic_cast<const TLocation*>(object);
        if (!location) continue;
        const TArea& area = location->DiscoveryArea();
        if (!Fog->AnyVisible(area) || Fog->AllSeen(area)) continue;
        Fog->RevealArea(area, fsSeen);
        Scenario->TriggerConversations(self, cotLocationSeen, int32_t(location->ID));
        spotted(false);
    }
    for (TArea* area : Scenario->Areas.List)
        if (Fog->AnyVisible(*area)) Scenario->TriggerConversations(self, cotAreaVisible, int32_t(area->ID));
    for (TMapObject* object : Scenario->MapObjects) {
        const int32_t x = object->SquareX(), y = object->SquareY();
        if (object->Kind == mokCorpse || object->Kind == mokNaturalCorpse) {
            auto* corpse = dynamic_cast<TDrawing*>(object);
            if (!corpse || Fog->GetState(x, y, fsUnknown) != fsVisible) continue;
            corpse->SeenFlag = 1;
            corpse->RedrawFlag = 1;
            continue;
        }
        auto* group = dynamic_cast<TGroup*>(object);
        if (!group || GetRelationToGroup(group) == prSelf || !group->IsOnMap() || group->Seen != 0 ||
            Fog->GetState(x, y, fsUnknown) != fsVisible)
            continue;
        group->Seen = 1;
        group->RedrawFlag = 1;
        Scenario->RefreshOccupancy();
        group->TriggerUnitConversations(self, cotUnitSeen);
        if (!report) continue;
        spotted(true);
        for (int32_t i = 0; i < Scenario->Players.Count(); ++i) {
            TPlayer* receiver = Scenario->Players[i];
            if (receiver != this && GetRelation(receiver) != prAllied) continue;
            for (const TUnit* unit : group->Units)
                if (unit) {
                    auto note = std::make_unique<TNotification>();
                    note->Kind = nkGroupSpotted;
                    note->X = int16_t(x);
                    note->Y = int16_t(y);
                    note->UnitId = int32_t(unit->ID);
                    receiver->AddNotification(std::move(note));
                }
        }
    }
}

void TPlayer::ClearSpottedFlags() {
    ShortOfActionPoints = 0;
    Spotted = 0;
}

Gfx::TSprite* TPlayer::GetPortrait() const { return Scenario ? Scenario->Pictures.GetLoaded(Portrait) : nullptr; }

int32_t TPlayer::ScaleByDifficulty(int32_t value) const {
    // The setting and the controller differ between the machines of a
    // network game: scaling there would split the worlds.
    if (DPFrame::NetworkFramework || Scenario->Standalone != 0 || Controller != pcComputer) return value;
    if (GetRelationTo(1) != prEnemy || !Data2::GlobalData) return value;
    int32_t difficulty = GameSettings.Difficulty < 0 ? 0 : (GameSettings.Difficulty > 2 ? 2 : GameSettings.Difficulty);
    double percent = Data2::GlobalData->GameRule(static_cast<Data2::TGameRule>(Data2::DifficultyPercent + difficulty));
    // A percentage of a hostile data set must not carry the result past 32 bits.
    const double scaled = std::floor(value * percent * 0.01 + 0.5);
    return static_cast<int32_t>(std::clamp(scaled, double(INT32_MIN), double(INT32_MAX)));
}

void TPlayer::AddSeenPrototype(int32_t prototypeId) {
    for (int32_t id : SeenPrototypes)
        if (id == prototypeId) return;
    SeenPrototypes.Add(prototypeId);
}

void TPlayer::RecordSeenPrototypes() {
    if (Controller != pcLocalHuman) return;
    for (const TUnit* unit : Scenario->Units.List) {
        if (!unit->Prototype) continue;
        const TMapObject* holder = unit->GetGroup();
        if (!holder) holder = unit->GetCity();
        if (holder && IsObjectVisible(holder)) AddSeenPrototype(unit->Prototype->ID);
    }
}

}  // namespace GameData
