/*
 * Stores scripts, quests and conversations in streams and moves quests through their states. A
 * TCheck keeps its script as one string with a textual separator between lines. A TQuestObjective
 * embeds a check, hands it its own ID and scenario, and Evaluate turns the script's result into
 * done or failed once one of the Give methods has made the quest active. A TConversation holds its
 * portrait as a sprite acquired from the unit sprite list and gives it back through ReleaseFace.
 * The loaders read fields in the order the savers write them.
 */
#include "world/Conversation.h"

#include <algorithm>

#include "engine/Data/Tokenizer.h"
#include "engine/Gfx/SpriteList.h"
#include "world/GameWide.h"
#include "world/Scenario.h"

namespace GameData {
namespace {

constexpr std::string_view kLineSeparator = "<CRLF>";

// No count is stored with the locals, so kScriptLocalCount is part of the stream layout: changing
// it shifts the fields that follow in existing data.
void ReadLocals(TStream& stream, int32_t (&locals)[kScriptLocalCount]) {
    for (int32_t& local : locals) local = stream.ReadI32();
}

void WriteLocals(TStream& stream, const int32_t (&locals)[kScriptLocalCount]) {
    for (int32_t local : locals) stream.WriteI32(local);
}

}  // namespace

// ---- TCheck ----

void TCheck::Clear() {
    std::fill(std::begin(Locals), std::end(Locals), 0);
    Script.clear();
    Result = 0;
}

// Result is not stored; Clear sets it back to 0, so a loaded check carries no outcome from an
// earlier run.
void TCheck::LoadFromStream(TStream& stream) {
    Clear();
    ReadLocals(stream, Locals);
    Script = Data::ReadBinaryString(stream);
}

void TCheck::SaveToStream(TStream& stream) const {
    WriteLocals(stream, Locals);
    Data::WriteString(stream, Script);
}

// Appends to lines without emptying it. An empty line between two separators is kept, but a
// separator at the very end adds nothing: "A<CRLF><CRLF>B" gives "A", "" and "B", while "A<CRLF>"
// gives just "A". Without a further separator, end is the text's size, and start then moves past
// it and ends the loop.
void TCheck::SplitLines(const AnsiString& text, TStringList& lines) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(kLineSeparator, start);
        if (end == AnsiString::npos) end = text.size();
        lines.Add(text.substr(start, end - start));
        start = end + kLineSeparator.size();
    }
}

TStringList TCheck::GetLines() const {
    TStringList lines;
    SplitLines(Script, lines);
    return lines;
}

void TCheck::AddLine(const AnsiString& line) {
    if (Script.empty())
        Script = line;
    else
        Script += AnsiString(kLineSeparator) + line;
}

void TCheck::SetLines(const TStringList& lines) {
    Script.clear();
    for (const AnsiString& line : lines) AddLine(line);
}

// ---- TQuestObjective ----

void TQuestObjective::Clear() {
    Type = qtQuest;
    Text.clear();
    GivenID = 0;
    State = qsNotGiven;
    Check.Clear();
    Name.clear();
    Hidden = 0;
    PlayerIndex = 1;
    FinalConversationId = 0;
    HeroName.clear();
    GivenOrder = 0;
}

void TQuestObjective::LoadFromStream(TStream& stream) {
    Data::TDataObject::LoadFromStream(stream);
    Name = Data::ReadBinaryString(stream);
    Type = stream.ReadI32();
    GivenID = stream.ReadI32();
    State = stream.ReadI32();
    PlayerIndex = stream.ReadI32();
    Hidden = stream.ReadU8();
    Text = Data::ReadBinaryString(stream);
    FinalConversationId = stream.ReadI32();
    // The check's own stream data holds no ID, so it takes the quest's here.
    Check.ID = ID;
    Check.LoadFromStream(stream);
    HeroName = Data::ReadString(stream);
    GivenOrder = stream.ReadI32();
}

void TQuestObjective::SaveToStream(TStream& stream) const {
    Data::TDataObject::SaveToStream(stream);
    Data::WriteString(stream, Name);
    stream.WriteI32(Type);
    stream.WriteI32(GivenID);
    stream.WriteI32(State);
    stream.WriteI32(PlayerIndex);
    stream.WriteU8(Hidden);
    Data::WriteString(stream, Text);
    stream.WriteI32(FinalConversationId);
    Check.SaveToStream(stream);
    Data::WriteString(stream, HeroName);
    stream.WriteI32(GivenOrder);
}

void TQuestObjective::SetScenario(TScenario* scenario) {
    Scenario = scenario;
    Check.SetScenario(scenario);
}

// For types other than qtObjective, GivenID is the hero's unit ID and the owner follows that unit.
// A missing scenario counts as a missing hero: PlayerIndex then stays as it was, or an exception
// is thrown if raise is set.
void TQuestObjective::UpdatePlayerFromHero(bool raise) {
    if (Type == qtObjective) return;
    TUnit* hero = Scenario ? Scenario->FindUnitById(static_cast<uint32_t>(GivenID)) : nullptr;
    if (hero)
        PlayerIndex = Scenario->IndexOfPlayer(hero->GetPlayer());
    else if (raise)
        throw Exception(Format("Hero not in scenario! ID=%d", GivenID));
}

void TQuestObjective::Evaluate() {
    if (State != qsActive) return;
    // A qtQuest whose hero can't be found fails without its script being run. Other types skip
    // this test and depend on the script alone.
    if (Type == qtQuest && !(Scenario && Scenario->FindUnitById(static_cast<uint32_t>(GivenID)))) {
        State = qsFailed;
        return;
    }
    int32_t result = Check.Run();
    // A result of 0 leaves the quest active, so the script runs again at the next call. After done
    // or failed, the test at the top stops further runs until the quest is given again.
    if (result > 0)
        State = qsDone;
    else if (result < 0)
        State = qsFailed;
}

void TQuestObjective::GiveToHero(int32_t unitId) {
    GivenID = unitId;
    State = qsActive;
    // The locals are zeroed so that the script does not start with values left from an earlier
    // giving.
    std::fill(std::begin(Check.Locals), std::end(Check.Locals), 0);
    if (TUnit* hero = Scenario ? Scenario->FindUnitById(static_cast<uint32_t>(unitId)) : nullptr)
        HeroName = hero->Name;
    if (Scenario) GivenOrder = static_cast<int32_t>(Scenario->NextObjectId());
}

void TQuestObjective::GiveToPlayer(int32_t playerIndex) {
    PlayerIndex = playerIndex;
    State = qsActive;
    if (Scenario) GivenOrder = static_cast<int32_t>(Scenario->NextObjectId());
}

// Takes back the giving but keeps the type, texts and check, unlike Clear, which empties the whole
// definition.
void TQuestObjective::Reset() {
    GivenID = 0;
    State = qsNotGiven;
    PlayerIndex = 0;
    HeroName.clear();
    GivenOrder = 0;
}

// ---- TConversation ----

TConversation::~TConversation() { ReleaseFace(); }

void TConversation::ReleaseFace() {
    // The list may be absent, in which case the pointer is merely dropped. Setting Face to null
    // makes a second call harmless, as when Clear is followed by the destructor.
    if (Face && UnitSpriteList()) UnitSpriteList()->Release(Face);
    Face = nullptr;
    FaceId = 0;
}

void TConversation::Clear() {
    Pages.Clear();
    LocalAliases.clear();
    ReleaseFace();
    OwnerType = cotTurn;
    OwnerId = 0;
    std::fill(std::begin(Locals), std::end(Locals), 0);
    ActivationTurn = 0;
    TargetPlayers = 0;
    DeleteFlag = 0;
    TalkingId = 0;
    ChosenAnswer = 0;
    OwnerName.clear();
    Name.clear();
    Active = 1;
    Running = 0;
}

void TConversation::SetPortrait(int32_t spriteId) {
    ReleaseFace();
    Gfx::TSpriteList* list = UnitSpriteList();
    if (spriteId != 0 && list) Face = list->Acquire(spriteId);
    // Set last because ReleaseFace zeroes it. The ID is kept even when no sprite could be
    // acquired, so saving writes the same portrait that was loaded.
    FaceId = spriteId;
}

void TConversation::LoadFromStream(TStream& stream) {
    Data::TDataObject::LoadFromStream(stream);
    Name = Data::ReadBinaryString(stream);
    OwnerType = stream.ReadI32();
    OwnerId = stream.ReadI32();
    SetPortrait(stream.ReadI32());
    OwnerName = Data::ReadBinaryString(stream);
    ActivationTurn = stream.ReadI32();
    TargetPlayers = stream.ReadU16();
    ReadLocals(stream, Locals);
    Active = stream.ReadU8();
    // An alias takes at least its index and a name's length.
    int32_t aliases = Data::ReadStreamCount(stream, 8);
    LocalAliases.reserve(static_cast<size_t>(aliases));
    for (int32_t i = 0; i < aliases; ++i) {
        TLocalAlias alias;
        alias.Index = stream.ReadI32();
        // The index names a slot of Locals, so its range is checked before the alias is stored.
        Data::CheckData(alias.Index >= 0 && alias.Index < kScriptLocalCount);
        alias.Name = Data::ReadBinaryString(stream);
        LocalAliases.push_back(std::move(alias));
    }
    int32_t pages = Data::ReadStreamCount(stream, 4);
    for (int32_t i = 0; i < pages; ++i) Pages.Add(Data::ReadBinaryString(stream));
}

// TalkingId, ChosenAnswer, Running and DeleteFlag stay out of the stream. The portrait is written
// as its ID, from which SetPortrait acquires the sprite again on loading.
void TConversation::SaveToStream(TStream& stream) const {
    Data::TDataObject::SaveToStream(stream);
    Data::WriteString(stream, Name);
    stream.WriteI32(OwnerType);
    stream.WriteI32(OwnerId);
    stream.WriteI32(FaceId);
    Data::WriteString(stream, OwnerName);
    stream.WriteI32(ActivationTurn);
    stream.WriteU16(TargetPlayers);
    WriteLocals(stream, Locals);
    stream.WriteU8(Active);
    stream.WriteI32(static_cast<int32_t>(LocalAliases.size()));
    for (const TLocalAlias& alias : LocalAliases) {
        stream.WriteI32(alias.Index);
        Data::WriteString(stream, alias.Name);
    }
    stream.WriteI32(Pages.Count());
    for (const AnsiString& page : Pages) Data::WriteString(stream, page);
}

bool TConversation::IsForPlayer(int32_t playerIndex) const {
    // One bit per player: a mask of 5 addresses players 0 and 2. The range is tested first because
    // shifting by a negative or too large count is undefined.
    return playerIndex >= 0 && playerIndex < 16 && (TargetPlayers >> playerIndex & 1) != 0;
}

// The first match wins if a name occurs twice. The -1 for an unknown name can't be mistaken for a
// slot, as those start at 0.
int32_t TConversation::FindLocalAlias(std::string_view name) const {
    for (const TLocalAlias& alias : LocalAliases)
        if (SameText(alias.Name, name)) return alias.Index;
    return -1;
}

}  // namespace GameData
