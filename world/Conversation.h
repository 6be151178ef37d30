// The scenario's scripted records: conversations with their triggers, pages,
// locals and speaker, and quests and objectives with their state and the
// check script that decides it. Their stored records are parts of the
// scenario stream; the script interpreters run on these records.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Data/DataObject.h"
#include "platform/StringList.h"
#include "script/ScriptCore.h"
#include "world/UnitStats.h"

namespace Gfx {
class TSprite;
}
namespace AIHandler {
class TAIHandler;
}

namespace GameData {

class TScenario;
class TMapObject;
class TQuestObjective;

// A check script: the script text (lines joined by "<CRLF>") and the locals
// it keeps from run to run. Stored inside its quest or objective's record
// with no ID of its own: the 32 locals, then the script as a 32-bit length
// and its bytes. Its ID is its objective's (error reports show it).
class TCheck : public Data::TDataObject, public TScriptCore {
public:
    explicit TCheck(TQuestObjective* objective) : TScriptCore(TScriptDialect::Check), Objective(objective) {}

    // Locals 0, no script, result 0 (ID, scenario and objective stay).
    void Clear() override;
    // Clears, then reads the record (the ID is not part of it).
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;

    // Runs the script: the outcome is the result it set last (above 0
    // done, below 0 failed, 0 unchanged). A script error raises and ends the
    // run; what it did before stays done.
    int32_t Run();
    // Text outside tags means nothing; an IF tag opens a block (its end and
    // "<ELSE>" found before its condition runs), "<CRLF>" is skipped, any
    // other tag runs as a command.
    void ProcessText(std::string_view text);
    // One upper-cased tag: the condition for the IF keywords, else true.
    // "Unknown command: %s." for a keyword that is none of the twenty.
    bool ExecuteCommand(std::string_view tag);
    // Reads the script as a run would, both branches of every IF, every
    // command's keyword, parameters and variable names, but evaluates and
    // changes nothing: raises the first error a run could meet whatever
    // the world holds.
    void Validate();

    // Appends the lines of a text separated by "<CRLF>" to a list: empty
    // lines between two separators stay, a separator at the very end adds
    // no empty line, an empty text adds none.
    static void SplitLines(const AnsiString& text, TStringList& lines);
    TStringList GetLines() const;
    // The line alone into an empty script, else after a "<CRLF>".
    void AddLine(const AnsiString& line);
    void SetLines(const TStringList& lines);

    AnsiString Script;
    int32_t Result = 0;
    TQuestObjective* Objective;

protected:
    // The objective's ID (the check's own without one).
    int32_t ScriptId() const override;

private:
    void ProcessBlock(std::string_view text, int32_t depth, TBlockCache& blocks);
};

enum TQuestType : int32_t {
    qtQuest = 1,      // given to a hero unit
    qtObjective = 2,  // given to a player
};

enum TQuestState : int32_t {
    qsNotGiven = 0,
    qsActive = 1,
    qsDone = 2,
    qsFailed = 3,
};

// A quest (given to a hero and following that hero's owner) or an
// objective (given to a player), with the check that decides it.
class TQuestObjective : public Data::TDataObject {
public:
    TQuestObjective() : Check(this) {}
    TQuestObjective(const TQuestObjective&) = delete;
    TQuestObjective& operator=(const TQuestObjective&) = delete;

    // The constructor's values (type 1, player 1, the rest 0 or empty) and
    // an empty check.
    void Clear() override;
    // ID, name, type, given ID, state, player, hidden, text, final
    // conversation, the check's record, hero name, given order. The check
    // takes the record's ID. Only the hero name refuses NUL bytes.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;

    // The object's and its check's scenario.
    void SetScenario(TScenario* scenario);
    // A quest's player becomes the index of its hero's owner (-1 for a hero
    // without one). A hero not in the scenario's pool raises "Hero not in
    // scenario! ID=%d" with raise, else nothing changes. Objectives stay.
    void UpdatePlayerFromHero(bool raise);
    // An active one: a quest whose hero left the pool fails; otherwise the
    // check's outcome decides (above 0 done, below 0 failed).
    void Evaluate();
    // Active for the hero (its check's locals 0, the hero's name kept when
    // the hero is in the pool) or for the player; each takes an object ID
    // as its given order.
    void GiveToHero(int32_t unitId);
    void GiveToPlayer(int32_t playerIndex);
    // Not given: given ID, player and given order 0, hero name empty.
    void Reset();

    int32_t Type = qtQuest;
    AnsiString Text;
    int32_t GivenID = 0;  // the hero's unit ID, 0 none
    int32_t State = qsNotGiven;
    TCheck Check;
    TScenario* Scenario = nullptr;
    AnsiString Name;
    uint8_t Hidden = 0;
    int32_t PlayerIndex = 1;
    int32_t FinalConversationId = 0;
    AnsiString HeroName;
    int32_t GivenOrder = 0;
};

// What raises a conversation.
enum TConversationOwnerType : int32_t {
    cotTurn = 0,             // a given turn
    cotUnitSeen = 1,         // a unit first seen
    cotGroupMet = 2,         // a unit's group met
    cotLocationSeen = 3,     // a city or building first seen
    cotLocationEntered = 4,  // a city or building entered
    cotAreaVisible = 5,      // a square of an area visible
    cotAreaEntered = 6,      // a move ending in an area
    cotEveryTurn = 7,
    cotMerchant = 8,         // a merchant visited
};

class TArea;
class TCity;
class TConversation;
struct TDoodlePrototype;
class TGroup;
class TPlayer;
class TMerchant;
class TUnit;

inline constexpr int32_t kConversationCommandCount = 86;
// The maximum parameter count of a command taking an open list.
inline constexpr int32_t kOpenParameterList = 1000;

// One command of a conversation's table. The counts are recorded only: each
// handler reads and checks its own parameters. The handler runs on the
// conversation that owns the table, takes the parameter text and the text
// the page builds, and gives the condition of IF commands (true otherwise).
struct TScriptCommandInfo {
    using THandler = bool (TConversation::*)(std::string_view parameters, AnsiString& output);
    AnsiString Keyword;
    int32_t MinParameters = 0;
    int32_t MaxParameters = 0;
    THandler Handler = nullptr;
};

// A name for one of a conversation's locals (0..31).
struct TLocalAlias {
    AnsiString Name;
    int32_t Index = 0;
};

// One scripted conversation: pages, locals and their aliases, the speaker,
// what triggers it and for whom, and the state of its current run.
class TConversation : public Data::TDataObject, public TScriptCore {
public:
    TConversation() : TScriptCore(TScriptDialect::Conversation) { InitCommands(); }
    ~TConversation() override;
    TConversation(const TConversation&) = delete;
    TConversation& operator=(const TConversation&) = delete;

    // Pages, aliases, face, owner, locals, trigger, target players, name
    // and run state back to their first values (active 1). The after-effect
    // template, the map-changed flag and the command text stay.
    void Clear() override;
    // ID, name, owner type, owner ID, face sprite ID, owner name,
    // activation turn, target players, the 32 locals, active flag, the
    // aliases (count, then index and name each), the pages (count, then
    // each). The face is acquired by its ID; an alias index outside 0..31
    // and a count the rest of the stream cannot hold raise "Invalid data.".
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;

    // Bit playerIndex (0..15) of the target-players mask.
    bool IsForPlayer(int32_t playerIndex) const;
    // Releases the face and acquires that sprite of the game-wide unit
    // sprite list (0: no face). An ID the list does not hold raises "Sprite
    // with given ID not found (%d)." and leaves no face.
    void SetPortrait(int32_t spriteId);
    // The first local alias of that name (any case); -1 when none.
    int32_t FindLocalAlias(std::string_view name) const override;
    // Runs one page and gives its display text (empty outside the pages).
    // The map-changed flag is cleared first, so afterwards it tells whether
    // this page changed the map.
    void ExecutePage(int32_t page, AnsiString& output);
    // A page's display text from its source, running the commands in it:
    // the plain text of TEXT and CHOICE blocks and what commands append;
    // NOTE blocks go to a side's notes. A page run is bounded: past
    // MaxPagePasses of loop work, or kMaxPageText bytes of display and note
    // text, it ends with "Page runs too long!" or "Page text too long!".
    virtual AnsiString ProcessText(const AnsiString& page);
    // Runs one command tag (upper case, with its brackets) through the
    // table; "Unknown command: %s" for a keyword no entry has.
    bool ExecuteCommand(std::string_view tag, AnsiString& output);
    // Reads a page as a run would, both branches of every IF and every loop
    // body once, but runs no command and evaluates nothing: raises the first
    // error of its markup (blocks, their ends and what they refuse, the
    // parameters of LOOP, WHILE and NOTE) or of a keyword no command has.
    void ValidatePage(int32_t page);
    // On the text after a LOOP or WHILE tag: the 0-based index of the "<"
    // of the end tag closing the block, counting only blocks of the same
    // kind; "Could not find <EndLoop> in text: %s" (or <EndWhile>) with the
    // text after the last "<" visited when there is none.
    size_t FindEndLoop(std::string_view text) const;
    size_t FindEndWhile(std::string_view text) const;
    // The group that talks while the conversation runs: a group of the map
    // or a city's visiting group, held by the ID of the group or of its
    // city and looked up on every use, so that a group removed meanwhile
    // (or the city of its visit) talks no more, wherever the conversation
    // lives. Not saved. A group that is neither gives none.
    void SetGroup(TGroup* group);
    TGroup* GetGroup() const;
    // The group's units in slot order (none without a group); the lookup is
    // charged to the page's work.
    std::vector<TUnit*> GroupUnits();

    // What a TEXT, CHOICE or NOTE block refuses inside it, and its end tag.
    struct TBlockKind;

    static constexpr int64_t kMaxPagePasses = 100'000'000;
    static constexpr size_t kMaxPageText = 1 << 20;
    // The loop work a page may do (a fuzz program lowers it to stay fast).
    int64_t MaxPagePasses = kMaxPagePasses;

    TScriptCommandInfo Commands[kConversationCommandCount];

    TStringList Pages;
    std::vector<TLocalAlias> LocalAliases;
    Gfx::TSprite* Face = nullptr;
    int32_t FaceId = 0;  // the face's sprite ID, 0 none
    AnsiString OwnerName;
    int32_t OwnerType = cotTurn;
    int32_t OwnerId = 0;
    int32_t ActivationTurn = 0;
    uint16_t TargetPlayers = 0;
    AnsiString Name;
    uint8_t DeleteFlag = 0;
    int32_t ChosenAnswer = 0;
    TAfterEffect AfterEffectTemplate{};  // not saved
    uint8_t Running = 0;
    uint8_t Active = 1;
    uint8_t MapChanged = 0;

protected:
    int32_t ScriptId() const override { return static_cast<int32_t>(ID); }

private:
    void InitCommands();
    static void SetCommand(TScriptCommandInfo& entry, std::string_view keyword, int32_t minimum, int32_t maximum,
                           TScriptCommandInfo::THandler handler);
    void ProcessBlock(std::string_view text, int32_t depth, AnsiString& output);
    // The text after a TEXT, CHOICE or NOTE tag up to its end tag, into
    // output; the index just after the end tag.
    size_t ProcessInnerBlock(std::string_view text, const TBlockKind& kind, AnsiString& output);
    size_t ProcessNote(std::string_view tag, std::string_view text);
    size_t ProcessLoop(std::string_view tag, std::string_view text, int32_t depth, AnsiString& output);
    size_t ProcessWhile(std::string_view tag, std::string_view text, int32_t depth, AnsiString& output);
    void ChargePass(size_t bodyLength);
    void CheckPageText(const AnsiString& text) const;
    // The talking group for a command, its lookup charged.
    TGroup* Group();

    // ---- the handlers ----
    bool Speaker0(std::string_view, AnsiString& output);
    bool Speaker1(std::string_view, AnsiString& output);
    bool Speaker2(std::string_view, AnsiString& output);
    bool LineBreak(std::string_view, AnsiString& output);
    bool DoDelete(std::string_view parameters, AnsiString&);
    bool DoSet(std::string_view parameters, AnsiString&);
    bool DoSetAlias(std::string_view parameters, AnsiString&);
    bool DoWriteLog(std::string_view, AnsiString&);
    bool DoWriteExpressionLog(std::string_view parameters, AnsiString&);
    bool IfEqual(std::string_view parameters, AnsiString&);
    bool IfGreater(std::string_view parameters, AnsiString&);
    bool IfUnequal(std::string_view parameters, AnsiString&);
    bool IfTrue(std::string_view parameters, AnsiString&);
    bool IfFalse(std::string_view parameters, AnsiString&);
    bool GetRandom(std::string_view parameters, AnsiString&);
    bool GetHeroId(std::string_view parameters, AnsiString&);
    bool ShowName(std::string_view parameters, AnsiString& output);
    bool ShowExpression(std::string_view parameters, AnsiString& output);
    bool GetChosen(std::string_view parameters, AnsiString&);
    bool GetUnitsInGroup(std::string_view parameters, AnsiString&);
    bool GetUnitId(std::string_view parameters, AnsiString&);
    bool GetTurn(std::string_view parameters, AnsiString&);

    // ---- side, quest and conversation commands ----
    bool GiveMoney(std::string_view parameters, AnsiString&);
    bool GetMoney(std::string_view parameters, AnsiString&);
    bool ChangeRelation(std::string_view parameters, AnsiString&);
    bool SetFogArea(std::string_view parameters, AnsiString&);
    bool GiveQuest(std::string_view parameters, AnsiString&);
    bool GiveObjective(std::string_view parameters, AnsiString&);
    bool GetQuestState(std::string_view parameters, AnsiString&);
    bool GetObjectiveState(std::string_view parameters, AnsiString&);
    bool ResetQuest(std::string_view parameters, AnsiString&);
    bool ShowQuestHeroName(std::string_view parameters, AnsiString& output);
    bool CallConversation(std::string_view parameters, AnsiString&);
    bool SetActive(std::string_view parameters, AnsiString&);
    bool IsActive(std::string_view parameters, AnsiString&);
    // The talking group's owner index (255 for a group without owner);
    // "No group to get PlayerIndex from!" without a talking group.
    int32_t GroupSide();
    // The side at an index 0..4 that the scenario has, else null.
    TPlayer* SideAt(int32_t index) const;
    TQuestObjective* FindQuestObjective(int32_t id) const;
    TConversation* FindConversation(int32_t id) const;
    // Unit properties: the base block of a unit, or the after-effect
    // template for unit ID 0.
    bool GetProperty(std::string_view parameters, AnsiString&);
    bool SetProperty(std::string_view parameters, AnsiString&);
    bool ChangeProperty(std::string_view parameters, AnsiString&);
    bool SetPropertyToAll(std::string_view parameters, AnsiString&);
    bool ChangePropertyToAll(std::string_view parameters, AnsiString&);
    bool WriteOneProperty(std::string_view parameters, bool change);
    bool WriteFilteredProperty(std::string_view parameters, bool change);
    // A unit by a script's ID: the unit, or "Unit not found: %d.".
    TUnit* RequireUnit(int32_t unitId) const;
    // Unit IDs read with O(0) up to the first 0 (consumed with it).
    std::vector<int32_t> ReadUnitList(std::string_view& parameters);
    // The pool's units, in pool order, that stand in a group or a city of a
    // side whose bit the player mask holds and whose kind lies within the
    // sign-extended kind mask.
    std::vector<TUnit*> FilteredUnits(int32_t playerMask, int32_t kindMask);

    // After-effects, spells and skills.
    bool ClearAfterEffect(std::string_view parameters, AnsiString&);
    bool AddAfterEffect(std::string_view parameters, AnsiString&);
    bool AddAfterEffects(std::string_view parameters, AnsiString&);
    bool AddAfterEffectToAll(std::string_view parameters, AnsiString&);
    bool DeleteAllAfterEffectsOfType(std::string_view parameters, AnsiString&);
    bool LearnSpell(std::string_view parameters, AnsiString&);
    bool AllowSpell(std::string_view parameters, AnsiString&);
    bool KnowsSpell(std::string_view parameters, AnsiString&);
    bool HasAllowedSpell(std::string_view parameters, AnsiString&);
    bool LearnSkill(std::string_view parameters, AnsiString&);
    bool AllowSkill(std::string_view parameters, AnsiString&);
    bool KnowsSkill(std::string_view parameters, AnsiString&);
    bool HasAllowedSkill(std::string_view parameters, AnsiString&);
    void GiveAfterEffect(TUnit& unit, int32_t turns, int32_t type);
    bool MaskCommand(std::string_view parameters, bool spell, int32_t mode);

    // Computer players' steering.
    bool ActivateTask(std::string_view parameters, AnsiString&);
    bool DeactivateTask(std::string_view parameters, AnsiString&);
    bool DeleteTask(std::string_view parameters, AnsiString&);
    bool AssignUnits(std::string_view parameters, AnsiString&);
    bool UnAssignUnits(std::string_view parameters, AnsiString&);
    bool AssignArmy(std::string_view parameters, AnsiString&);
    bool UnAssignArmy(std::string_view parameters, AnsiString&);
    bool AssignUnitsArmy(std::string_view parameters, AnsiString&);
    bool UnAssignUnitsArmy(std::string_view parameters, AnsiString&);
    // The first side's handler, in player order, that has the task; without
    // one the not-found message behind the prefix.
    AIHandler::TAIHandler& RequireTaskHandler(int32_t taskId, std::string_view prefix) const;

    // Placement, ownership, positions and cities.
    bool GiveArmy(std::string_view parameters, AnsiString&);
    bool PlaceUnitOfPrototype(std::string_view parameters, AnsiString&);
    bool PlaceUnitsToCity(std::string_view parameters, AnsiString&);
    bool DeleteUnit(std::string_view parameters, AnsiString&);
    bool KillUnit(std::string_view parameters, AnsiString&);
    bool LivesUnit(std::string_view parameters, AnsiString&);
    bool GetUnitPosition(std::string_view parameters, AnsiString&);
    bool MoveGroup(std::string_view parameters, AnsiString&);
    bool SquareEmpty(std::string_view parameters, AnsiString&);
    bool UnitInArea(std::string_view parameters, AnsiString&);
    bool GetUnitsInArea(std::string_view parameters, AnsiString&);
    bool UnitsInCity(std::string_view parameters, AnsiString&);
    bool SetCityOwner(std::string_view parameters, AnsiString&);
    bool GetController(std::string_view parameters, AnsiString&);
    bool EnableMerchant(std::string_view parameters, AnsiString&);
    bool MerchantEnabled(std::string_view parameters, AnsiString&);
    TCity* RequireCity(int32_t cityId);
    TArea* RequireArea(int32_t areaId) const;
    TMerchant* RequireMerchant(int32_t merchantId);
    // The unit with a script's ID, or null.
    TUnit* FindScriptUnit(int32_t unitId) const;
    // The map object with that ID (a linear search, charged), or null.
    TMapObject* FindMapObject(int32_t objectId);
    // The scenario the commands work on; "No scenario!" without one.
    TScenario& World() const;
    // Commands whose work grows with the map, its objects or the units
    // charge it to the page's loop work, so that a loop of them ends with
    // "Page runs too long!" before it fills the map or stalls the game.
    void ChargeMapWork();
    void ChargeWork(size_t units);

    // Weather, decorations, animations, the view and sound.
    bool SetWeatherState(std::string_view parameters, AnsiString&);
    bool ChangeDoodle(std::string_view parameters, AnsiString&);
    bool AddDoodle(std::string_view parameters, AnsiString&);
    bool DeleteDoodle(std::string_view parameters, AnsiString&);
    bool PlayAnimation(std::string_view parameters, AnsiString&);
    bool CenterViewTo(std::string_view parameters, AnsiString&);
    bool CenterViewToUnit(std::string_view parameters, AnsiString&);
    bool PlaySound(std::string_view parameters, AnsiString&);
    // The last of the scenario's doodle prototypes with that ID; "No doodle
    // prototype found with ID = %d!" when none has it.
    const TDoodlePrototype& RequireDoodlePrototype(int32_t prototypeId) const;

    void ReleaseFace();

    // The ID of the talking group, or of the city whose visiting group
    // talks; 0 none.
    uint32_t TalkingId = 0;
    // The current page run's loop work and the note text it added.
    int64_t PagePasses = 0;
    size_t PageNoteBytes = 0;
    TBlockCache PageBlocks;
};

}  // namespace GameData
