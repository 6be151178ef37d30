// The conversation interpreter: the command table, the page markup and the
// commands that write text, set variables and decide conditions.
#include <algorithm>

#include "engine/DPFrame/Random.h"
#include "world/City.h"
#include "world/Conversation.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"
#include "world/Unit.h"

namespace GameData {
namespace {

constexpr size_t kNone = std::string_view::npos;

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The tag starting at the "<" at open (to the next ">" or the end of the
// text), upper-cased; end is the index after it.
AnsiString TakeTag(std::string_view text, size_t open, size_t& end) {
    // A tag that is not closed runs to the end of the text. The end index then equals the text's
    // size, so the caller's next search finds nothing.
    const size_t close = text.find('>', open + 1);
    end = close == kNone ? text.size() : close + 1;
    return UpperCase(text.substr(open, end - open));
}

struct TCommandEntry {
    std::string_view Keyword;
    // ExecuteCommand does not compare the two counts with the tag; the handlers check their
    // parameters as they read them.
    int32_t Minimum;
    int32_t Maximum;
    TScriptCommandInfo::THandler Handler;
};

}  // namespace

// What sets one kind of inner block apart: its end tag and the error for each thing that may not
// stand inside it. This lets ProcessInnerBlock serve text, choice and note blocks alike.
struct TConversation::TBlockKind {
    // Compared with an upper-cased tag, so it has to be in capitals, brackets included.
    std::string_view End;
    std::string_view NestedText;
    std::string_view NestedChoice;
    std::string_view NestedNote;
    std::string_view NestedIf;
    std::string_view Missing;
};

namespace {

const TConversation::TBlockKind kTextBlock{"<ENDTEXT>",
                                           "No nested <Text> commands supported!",
                                           "No <Choice> command supported in <Text> command!",
                                           "No <Note()> command supported in <Text> command!",
                                           "No <If..> commands supported in <Text> command!",
                                           "Could not find <EndText>!"};
const TConversation::TBlockKind kChoiceBlock{"<ENDCHOICE>",
                                             "No <Text> command supported in <Choice> command!",
                                             "No nested <Choice> commands supported!",
                                             "No <Note()> command supported in <Choice> command!",
                                             "No <If..> commands supported in <Choice> command!",
                                             "Could not find <EndChoice>!"};
const TConversation::TBlockKind kNoteBlock{"<ENDNOTE>",
                                           "No <Text> command supported in <Note()> command!",
                                           "No <Choice> command supported in <Note()> command!",
                                           "No nested <Note()> commands supported!",
                                           "No <If..> commands supported in <Note> command!",
                                           "Could not find <EndNote>!"};

// The position of the "<" of the end tag closing a block of one kind, npos
// when the text runs out first; lastOpen is the last "<" visited.
size_t FindBlockEnd(std::string_view text, std::string_view open, std::string_view end, size_t& lastOpen) {
    // Starts at 1 for the block whose opening tag the caller has already passed. If the body opens
    // one more block of the same kind, the depth goes 1, 2, 1, 0 and the second end tag is the one
    // returned.
    int64_t depth = 1;
    lastOpen = kNone;
    for (size_t at = text.find('<'); at != kNone; at = text.find('<', at + 1)) {
        // Kept for the callers' error message, which quotes the text after this position when no
        // end tag is found.
        lastOpen = at;
        if (WordAt(text, at, end)) {
            if (--depth == 0) return at;
        } else if (WordAt(text, at, open)) {
            ++depth;
        }
    }
    return kNone;
}

}  // namespace

void TConversation::SetCommand(TScriptCommandInfo& entry, std::string_view keyword, int32_t minimum, int32_t maximum,
                               TScriptCommandInfo::THandler handler) {
    entry.Keyword = AnsiString(keyword);
    entry.MinParameters = minimum;
    entry.MaxParameters = maximum;
    entry.Handler = handler;
}

void TConversation::InitCommands() {
    using C = TConversation;
    // Stands in the maximum column for commands that take a list of any length.
    constexpr int32_t open = kOpenParameterList;
    // Commands whose handler is not part of this interpreter yet have none:
    // the dispatcher reports them as unknown.
    static const TCommandEntry kTable[kConversationCommandCount] = {
        {"0", 0, 0, &C::Speaker0},
        {"1", 0, 0, &C::Speaker1},
        {"2", 0, 0, &C::Speaker2},
        {"CRLF", 0, 0, &C::LineBreak},
        {"DELETE", 0, 0, &C::DoDelete},
        {"SET", 2, 2, &C::DoSet},
        {"SETALIAS", 2, 2, &C::DoSetAlias},
        {"WRITELOG", 1, 1, &C::DoWriteLog},
        {"WRITEEXPRESSIONLOG", 1, 1, &C::DoWriteExpressionLog},
        {"IFEQUAL", 2, 2, &C::IfEqual},
        {"IFGREATER", 2, 2, &C::IfGreater},
        {"IFUNEQUAL", 2, 2, &C::IfUnequal},
        {"IFTRUE", 1, 1, &C::IfTrue},
        {"IFFALSE", 1, 1, &C::IfFalse},
        {"GETRANDOM", 1, 1, &C::GetRandom},
        {"GIVEQUEST", 1, 2, &C::GiveQuest},
        {"GIVEOBJECTIVE", 1, 2, &C::GiveObjective},
        {"GETHEROID", 0, 1, &C::GetHeroId},
        {"SHOWNAME", 0, 1, &C::ShowName},
        {"SHOWEXPRESSION", 1, 1, &C::ShowExpression},
        {"GIVEMONEY", 1, 2, &C::GiveMoney},
        {"PLAYSOUND", 1, 1, &C::PlaySound},
        {"GIVEARMY", 4, open, &C::GiveArmy},
        {"GETCHOSEN", 0, 0, &C::GetChosen},
        {"CHANGERELATION", 3, 3, &C::ChangeRelation},
        {"SETFOGAREA", 3, 3, &C::SetFogArea},
        {"GETPROPERTY", 2, 2, &C::GetProperty},
        {"SETPROPERTY", 3, 3, &C::SetProperty},
        {"SETPROPERTYTOALL", 4, 4, &C::SetPropertyToAll},
        {"CHANGEPROPERTY", 3, 3, &C::ChangeProperty},
        {"CHANGEPROPERTYTOALL", 4, 4, &C::ChangePropertyToAll},
        {"CLEARAFTEREFFECT", 0, 0, &C::ClearAfterEffect},
        {"ADDAFTEREFFECT", 3, 3, &C::AddAfterEffect},
        {"ADDAFTEREFFECTS", 3, open, &C::AddAfterEffects},
        {"LEARNSPELL", 2, 2, &C::LearnSpell},
        {"ALLOWSPELL", 2, 2, &C::AllowSpell},
        {"KNOWSSPELL", 2, 2, &C::KnowsSpell},
        {"HASALLOWEDSPELL", 2, 2, &C::HasAllowedSpell},
        {"LEARNSKILL", 2, 2, &C::LearnSkill},
        {"ALLOWSKILL", 2, 2, &C::AllowSkill},
        {"KNOWSSKILL", 2, 2, &C::KnowsSkill},
        {"HASALLOWEDSKILL", 2, 2, &C::HasAllowedSkill},
        {"GETUNITSINGROUP", 0, 0, &C::GetUnitsInGroup},
        {"GETUNITID", 1, 1, &C::GetUnitId},
        {"ACTIVATETASK", 1, 1, &C::ActivateTask},
        {"DEACTIVATETASK", 1, 1, &C::DeactivateTask},
        {"ASSIGNUNITS", 2, open, &C::AssignUnits},
        {"UNASSIGNUNITS", 1, open, &C::UnAssignUnits},
        {"ASSIGNARMY", 2, 2, &C::AssignArmy},
        {"UNASSIGNARMY", 1, 1, &C::UnAssignArmy},
        {"DELETETASK", 1, 1, &C::DeleteTask},
        {"ASSIGNUNITSARMY", 2, open, &C::AssignUnitsArmy},
        {"UNASSIGNUNITSARMY", 1, open, &C::UnAssignUnitsArmy},
        {"GETTURN", 0, 0, &C::GetTurn},
        {"CALL", 1, 1, &C::CallConversation},
        {"PLACEUNITOFPROTOTYPE", 5, 6, &C::PlaceUnitOfPrototype},
        {"GETQUESTSTATE", 1, 1, &C::GetQuestState},
        {"GETOBJECTIVESTATE", 1, 1, &C::GetObjectiveState},
        {"DELETEUNIT", 2, 2, &C::DeleteUnit},
        {"KILLUNIT", 1, 1, &C::KillUnit},
        {"SETWEATHERSTATE", 1, 1, &C::SetWeatherState},
        {"CHANGEDOODLE", 2, 4, &C::ChangeDoodle},
        {"ADDDOODLE", 3, 3, &C::AddDoodle},
        {"DELETEDOODLE", 1, 1, &C::DeleteDoodle},
        {"PLAYANIMATION", 5, 6, &C::PlayAnimation},
        {"CENTERVIEWTO", 2, 3, &C::CenterViewTo},
        {"CENTERVIEWTOUNIT", 1, 2, &C::CenterViewToUnit},
        {"ADDAFTEREFFECTTOALL", 4, 4, &C::AddAfterEffectToAll},
        {"LIVESUNIT", 1, 1, &C::LivesUnit},
        {"SETCITYOWNER", 1, 3, &C::SetCityOwner},
        {"DELETEALLAFTEREFFECTSOFTYPE", 3, 3, &C::DeleteAllAfterEffectsOfType},
        {"GETUNITPOSITION", 1, 1, &C::GetUnitPosition},
        {"PLACEUNITSTOCITY", 3, open, &C::PlaceUnitsToCity},
        {"MOVEGROUP", 2, 3, &C::MoveGroup},
        {"SQUAREEMPTY", 2, 2, &C::SquareEmpty},
        {"ENABLEMERCHANT", 2, 2, &C::EnableMerchant},
        {"MERCHANTENABLED", 1, 1, &C::MerchantEnabled},
        {"SETACTIVE", 2, 2, &C::SetActive},
        {"ACTIVE", 1, 1, &C::IsActive},
        {"GETMONEY", 0, 1, &C::GetMoney},
        {"RESETQUEST", 1, 1, &C::ResetQuest},
        {"UNITINAREA", 2, 2, &C::UnitInArea},
        {"UNITSINCITY", 2, open, &C::UnitsInCity},
        {"GETCONTROLLER", 1, 1, &C::GetController},
        {"SHOWQUESTHERONAME", 1, 1, &C::ShowQuestHeroName},
        {"GETUNITSINAREA", 1, 2, &C::GetUnitsInArea},
    };
    // Runs over the full array size. A row left out of the table would be zero-filled, with an
    // empty keyword and no handler, and so count as unknown.
    for (int32_t i = 0; i < kConversationCommandCount; ++i)
        SetCommand(Commands[i], kTable[i].Keyword, kTable[i].Minimum, kTable[i].Maximum, kTable[i].Handler);
}

// Stores an id rather than the pointer, and GetGroup turns it back into a group. The id is 0 when
// there is no group or no scenario, or when the group is neither on the map nor visiting a city.
void TConversation::SetGroup(TGroup* group) {
    TalkingId = 0;
    if (!group || !Scenario) return;
    if (Scenario->IndexOfMapObject(group) >= 0) {
        TalkingId = group->ID;
        return;
    }
    // A visiting group is held by its city and was not found among the map objects, so the city's
    // id stands for it.
    for (const TMapObject* object : Scenario->MapObjects)
        if (const auto* city = dynamic_cast<const TCity*>(object); city && city->VisitingGroup.get() == group) {
            TalkingId = city->ID;
            return;
        }
}

// Looks the id up anew on each call, so a group that has left the map gives null and not a stale
// pointer. When the id is a city's, the result is whichever group is visiting now, or null.
TGroup* TConversation::GetGroup() const {
    TMapObject* object = Scenario ? Scenario->FindObjectById(TalkingId) : nullptr;
    if (auto* city = dynamic_cast<TCity*>(object)) return city->VisitingGroup.get();
    return dynamic_cast<TGroup*>(object);
}

TGroup* TConversation::Group() {
    // The charge is the number of map objects, taken before the lookup.
    if (Scenario) ChargeWork(static_cast<size_t>(Scenario->MapObjects.Count()));
    return GetGroup();
}

// Empty slots are left out, so an index into the result is not a slot number: if the first slot is
// empty, the unit in the second has index 0. No group and a group without units both give an empty
// list.
std::vector<TUnit*> TConversation::GroupUnits() {
    std::vector<TUnit*> units;
    if (const TGroup* group = Group())
        for (TUnit* unit : group->Units)
            if (unit) units.push_back(unit);
    return units;
}

// ---- pages ----

void TConversation::ExecutePage(int32_t page, AnsiString& output) {
    // Cleared before the page runs, so that a mark left by an earlier page is not taken for this
    // one's.
    MapChanged = 0;
    // A page number out of range gives empty text and no error.
    output = page >= 0 && page < Pages.Count() ? ProcessText(Pages[page]) : AnsiString();
}

AnsiString TConversation::ProcessText(const AnsiString& page) {
    // The counters start again with each page, so the limits in ChargePass and CheckPageText hold
    // for one page at a time.
    PagePasses = 0;
    PageNoteBytes = 0;
    // Cleared here as well as at the end, since an exception out of ProcessBlock skips the second
    // clear.
    PageBlocks.Blocks.clear();
    AnsiString output;
    ProcessBlock(page, 0, output);
    PageBlocks.Blocks.clear();
    return output;
}

void TConversation::ChargePass(size_t bodyLength) {
    // Each pass costs its body length plus 1, so an empty body is not free: 1000 passes over 20
    // characters cost 21000. The sum is kept in 64 bits.
    PagePasses += 1 + static_cast<int64_t>(bodyLength);
    if (PagePasses > MaxPagePasses) RaiseScriptError("Page runs too long!");
}

void TConversation::CheckPageText(const AnsiString& text) const {
    // Notes written so far share the limit with the text, so a page cannot get round it by writing
    // into the diary.
    if (text.size() + PageNoteBytes > kMaxPageText) RaiseScriptError("Page text too long!");
}

void TConversation::ValidatePage(int32_t page) {
    const TValidation validation(*this);
    // Naming the class binds the call to this ProcessText even if a derived class overrides it.
    // The text it returns is dropped, as the pass is made for the errors it raises.
    if (page >= 0 && page < Pages.Count()) TConversation::ProcessText(Pages[page]);
}

bool TConversation::ExecuteCommand(std::string_view tag, AnsiString& output) {
    AnsiString keyword, parameters;
    SplitCommand(tag, keyword, parameters);
    for (const TScriptCommandInfo& entry : Commands) {
        if (entry.Keyword != keyword) continue;
        if (entry.Handler == nullptr) break;
        // Stands after the lookup, so a validating pass still reports unknown keywords, and before
        // the call, so it runs no handler. The parameters of such commands are therefore not read
        // in that pass.
        if (Validating) return true;
        const bool result = (this->*entry.Handler)(parameters, output);
        // A handler may append text, so the limit is tested again after each command.
        CheckPageText(output);
        return result;
    }
    RaiseScriptError("Unknown command: " + keyword);
}

// Goes from tag to tag. Plain text at this level is dropped; what a page shows comes from text and
// choice blocks and from commands that write. Blocks return how far they reached into rest, and
// that is added to the position.
void TConversation::ProcessBlock(std::string_view text, int32_t depth, AnsiString& output) {
    size_t at = 0;
    for (;;) {
        const size_t open = text.find('<', at);
        if (open == kNone) return;
        const AnsiString tag = TakeTag(text, open, at);
        const std::string_view rest = text.substr(at);
        const bool nests = StartsWith(tag, "<IF") || StartsWith(tag, "<LOOP") || StartsWith(tag, "<WHILE");
        // Depth is checked for the three kinds of block that call back into this function, which
        // bounds the recursion.
        if (nests && depth >= kMaxBlockDepth) RaiseScriptError("Blocks nested too deeply!");
        if (StartsWith(tag, "<IF")) {
            // The extent of the block is found before its condition runs, because both parts and
            // the place to go on from depend on it.
            const TIfBlock block = FindIfBlock(text.substr(open, at - open), rest, &PageBlocks);
            const bool condition = ExecuteCommand(tag, output);
            if (condition || Validating)
                ProcessBlock(rest.substr(0, block.Else == kNone ? block.EndIf : block.Else), depth + 1, output);
            // With Else at 10 and EndIf at 30, the second part starts at 16 and has 30 - 10 - 6 =
            // 14 characters, and reading goes on at 37. Without an Else there is no second part to
            // run.
            if ((!condition || Validating) && block.Else != kNone)
                ProcessBlock(rest.substr(block.Else + 6, block.EndIf - block.Else - 6), depth + 1, output);
            at += block.EndIf + 7;
        } else if (tag == "<CRLF>") {
        } else if (tag == "<TEXT>") {
            at += ProcessInnerBlock(rest, kTextBlock, output);
        } else if (tag == "<CHOICE>") {
            // Unlike a text block, a choice keeps its tags in the output, so that whoever reads
            // the text can tell the answers apart.
            output += "<CHOICE>";
            at += ProcessInnerBlock(rest, kChoiceBlock, output);
            output += "<ENDCHOICE>";
            // The end tag was added after the last check inside ProcessInnerBlock.
            CheckPageText(output);
        } else if (StartsWith(tag, "<NOTE")) {
            at += ProcessNote(tag, rest);
        } else if (StartsWith(tag, "<LOOP")) {
            at += ProcessLoop(tag, rest, depth, output);
        } else if (StartsWith(tag, "<WHILE")) {
            at += ProcessWhile(tag, rest, depth, output);
        } else {
            // Else and end tags that belong to no block also arrive here; they have no row in the
            // table, so they raise the unknown command error.
            ExecuteCommand(tag, output);
        }
    }
}

// Copies plain text to the output and runs the commands in between until the end tag of its kind.
// Returns the index just after that tag, counted from the start of the text passed in.
size_t TConversation::ProcessInnerBlock(std::string_view text, const TBlockKind& kind, AnsiString& output) {
    size_t at = 0;
    for (;;) {
        const size_t open = text.find('<', at);
        output.append(text.substr(at, open == kNone ? kNone : open - at));
        CheckPageText(output);
        // Without an end tag, the remaining text has been appended by now and the missing tag is
        // reported.
        if (open == kNone) throw Exception(AnsiString(kind.Missing));
        const AnsiString tag = TakeTag(text, open, at);
        if (tag == "<TEXT>") throw Exception(AnsiString(kind.NestedText));
        if (tag == "<CHOICE>") throw Exception(AnsiString(kind.NestedChoice));
        if (StartsWith(tag, "<NOTE(")) throw Exception(AnsiString(kind.NestedNote));
        if (StartsWith(tag, "<IF")) throw Exception(AnsiString(kind.NestedIf));
        if (tag == kind.End) return at;
        // Loop and while tags are not among the cases above and have no row in the command table,
        // so inside these blocks they are unknown commands.
        ExecuteCommand(tag, output);
    }
}

size_t TConversation::ProcessNote(std::string_view tag, std::string_view text) {
    AnsiString keyword, parameters;
    SplitCommand(tag, keyword, parameters);
    CommandText = AnsiString(tag);
    std::string_view list = parameters;
    if (Validating) {
        // Read but not evaluated, and no player is looked up. The body is still walked, so errors
        // inside the note are found as well.
        GetRawParameter(list);
        CheckNoMoreParameters(list);
        AnsiString note;
        return ProcessInnerBlock(text, kNoteBlock, note);
    }
    int32_t index = GetOptionalParameter(list, -1);
    CheckNoMoreParameters(list);
    // No parameter, or a negative one, means the player whose turn it is.
    if (index < 0 && Scenario) index = Scenario->PlayerOnTurn;
    TPlayer* player = Scenario && index >= 0 && index < kMaxPlayers ? Scenario->GetPlayer(index) : nullptr;
    // Tested before the body is processed, so with a bad player none of the note's commands run.
    if (player == nullptr) RaiseScriptError("Invalid player index: " + IntToText(index) + ".");
    AnsiString note;
    // The note is built in a string of its own and does not show up in the page text.
    const size_t end = ProcessInnerBlock(text, kNoteBlock, note);
    // Counted from here on against the page's text limit, together with the output.
    PageNoteBytes += note.size();
    player->DiaryNotes.Add(note);
    return end;
}

size_t TConversation::ProcessLoop(std::string_view tag, std::string_view text, int32_t depth, AnsiString& output) {
    AnsiString keyword, parameters;
    SplitCommand(tag, keyword, parameters);
    CommandText = AnsiString(tag);
    std::string_view list = parameters;
    // A page read for its errors runs the body once.
    int32_t count = 1;
    if (Validating)
        GetParameter(list);
    else
        count = GetExpressionParameter(list);
    CheckNoMoreParameters(list);
    const size_t end = FindEndLoop(text);
    const std::string_view body = text.substr(0, end);
    for (int32_t pass = 0; pass < count; ++pass) {
        // Charged before the body runs, so a loop past the limit stops before its next pass.
        ChargePass(body.size());
        ProcessBlock(body, depth + 1, output);
    }
    // 9 is the length of the EndLoop tag, so the caller goes on right behind it.
    return end + 9;
}

size_t TConversation::ProcessWhile(std::string_view tag, std::string_view text, int32_t depth, AnsiString& output) {
    AnsiString keyword, parameters;
    SplitCommand(tag, keyword, parameters);
    CommandText = AnsiString(tag);
    std::string_view list = parameters;
    // Kept as text, not as a value, because it has to be evaluated again before each pass.
    const AnsiString condition = GetParameter(list);
    CheckNoMoreParameters(list);
    const size_t end = FindEndWhile(text);
    const std::string_view body = text.substr(0, end);
    // One walk through the body finds its errors. The condition is left alone, since without
    // running commands it might not turn to 0.
    if (Validating) ProcessBlock(body, depth + 1, output);
    while (!Validating && EvaluateExpression(condition) != 0) {
        // This charge is what stops a condition that stays non-zero: the page ends with an error
        // once its passes are used up.
        ChargePass(body.size());
        ProcessBlock(body, depth + 1, output);
    }
    // 10 is the length of the EndWhile tag.
    return end + 10;
}

size_t TConversation::FindEndLoop(std::string_view text) const {
    size_t last = kNone;
    const size_t end = FindBlockEnd(text, "<LOOP", "<ENDLOOP>", last);
    // Quotes the text from just after the last opening bracket, or the whole text when it has no
    // tag.
    if (end == kNone)
        RaiseScriptError("Could not find <EndLoop> in text: " + AnsiString(last == kNone ? text : text.substr(last + 1)));
    return end;
}

size_t TConversation::FindEndWhile(std::string_view text) const {
    size_t last = kNone;
    const size_t end = FindBlockEnd(text, "<WHILE", "<ENDWHILE>", last);
    if (end == kNone)
        RaiseScriptError("Could not find <EndWhile> in text: " +
                         AnsiString(last == kNone ? text : text.substr(last + 1)));
    return end;
}

// ---- text, variable and flow commands ----

bool TConversation::Speaker0(std::string_view, AnsiString& output) {
    // The speaker tags are passed through into the output as they are, for whoever shows the text
    // to act on.
    output += "<0>";
    return true;
}

bool TConversation::Speaker1(std::string_view, AnsiString& output) {
    output += "<1>";
    return true;
}

bool TConversation::Speaker2(std::string_view, AnsiString& output) {
    output += "<2>";
    return true;
}

bool TConversation::LineBreak(std::string_view, AnsiString& output) {
    // Takes effect inside text, choice and note blocks. Between blocks ProcessBlock passes over
    // the same tag without a line break.
    output += "\n";
    return true;
}

bool TConversation::DoDelete(std::string_view parameters, AnsiString&) {
    CheckNoMoreParameters(parameters);
    // Sets a mark and no more; the rest of the page still runs.
    DeleteFlag = 1;
    return true;
}

bool TConversation::DoSet(std::string_view parameters, AnsiString&) {
    const AnsiString name = GetParameter(parameters);
    const int32_t value = GetExpressionParameter(parameters);
    CheckNoMoreParameters(parameters);
    // The variable is looked up after the value has been worked out and the surplus check passed,
    // so a failed command leaves it unchanged.
    GetVariable(name) = value;
    return true;
}

bool TConversation::DoSetAlias(std::string_view parameters, AnsiString&) {
    // Both names are upper-cased, so aliases that differ in case alone are the same alias.
    const AnsiString alias = UpperCase(GetParameter(parameters));
    const AnsiString target = UpperCase(GetParameter(parameters));
    CheckNoMoreParameters(parameters);
    if (StartsWith(target, "LOCAL")) {
        // The digits follow the five letters of the prefix: LOCAL12 gives index 12.
        const int32_t index = ScriptTextToInt(std::string_view(target).substr(5));
        if (index < 0 || index >= kScriptLocalCount)
            RaiseScriptError("Bad index of local variable!\nThere is 32 local variables with index starting at 0!");
        // A known alias is pointed at the new index instead of being added twice, so each name
        // keeps one entry.
        for (TLocalAlias& entry : LocalAliases)
            if (entry.Name == alias) {
                entry.Index = index;
                return true;
            }
        LocalAliases.push_back({alias, index});
        return true;
    }
    if (StartsWith(target, "GLOBAL")) {
        const int32_t index = ScriptTextToInt(std::string_view(target).substr(6));
        if (index < 0 || index >= kGlobalVariableCount)
            RaiseScriptError("Bad index of global variable!\nThere is 1024 global variables with index starting at 0!");
        // The index has been checked by now, so a bad one is reported even without a scenario to
        // keep the alias in.
        if (Scenario == nullptr) return true;
        for (TGlobalAlias& entry : Scenario->GlobalAliases)
            if (entry.Name == alias) {
                entry.Number = index;
                return true;
            }
        // Global aliases are kept in the scenario and not in this conversation, so they outlast
        // it.
        Scenario->GlobalAliases.push_back({alias, index});
        return true;
    }
    throw Exception("Unknown variable:" + target + "!");
}

bool TConversation::DoWriteLog(std::string_view, AnsiString&) { return true; }

bool TConversation::DoWriteExpressionLog(std::string_view parameters, AnsiString&) {
    // The expression is still evaluated, though its value is dropped.
    GetExpressionParameter(parameters);
    return true;
}

bool TConversation::IfEqual(std::string_view parameters, AnsiString&) {
    const int32_t a = GetExpressionParameter(parameters);
    const int32_t b = GetExpressionParameter(parameters);
    CheckNoMoreParameters(parameters);
    // The result of an IF handler goes back through ExecuteCommand to ProcessBlock, which picks
    // the part to run by it.
    return a == b;
}

bool TConversation::IfGreater(std::string_view parameters, AnsiString&) {
    const int32_t a = GetExpressionParameter(parameters);
    const int32_t b = GetExpressionParameter(parameters);
    CheckNoMoreParameters(parameters);
    return a > b;
}

bool TConversation::IfUnequal(std::string_view parameters, AnsiString&) {
    const int32_t a = GetExpressionParameter(parameters);
    const int32_t b = GetExpressionParameter(parameters);
    CheckNoMoreParameters(parameters);
    return a != b;
}

bool TConversation::IfTrue(std::string_view parameters, AnsiString&) {
    const int32_t a = GetExpressionParameter(parameters);
    CheckNoMoreParameters(parameters);
    // Anything but 0 counts as true, negative numbers too.
    return a != 0;
}

bool TConversation::IfFalse(std::string_view parameters, AnsiString&) {
    const int32_t a = GetExpressionParameter(parameters);
    CheckNoMoreParameters(parameters);
    return a == 0;
}

bool TConversation::GetRandom(std::string_view parameters, AnsiString&) {
    const int32_t n = GetExpressionParameter(parameters);
    CheckNoMoreParameters(parameters);
    // With n 4 a draw of 11 gives 3. For 0 or less the answer is 0 and no number is drawn, so the
    // random state does not move.
    Locals[0] = n > 0 ? DPFrame::NextRandom(DPFrame::GameRandomState) % n : 0;
    return true;
}

bool TConversation::GetHeroId(std::string_view parameters, AnsiString&) {
    const int32_t questId = GetOptionalParameter(parameters, 0);
    CheckNoMoreParameters(parameters);
    // A positive id asks for the hero given to that quest; without one, or with a negative id, the
    // talking group is searched below.
    if (questId > 0) {
        const TQuestObjective* found = nullptr;
        if (Scenario)
            for (int32_t i = 0; i < Scenario->Objectives.Count(); ++i)
                if (const TQuestObjective* quest = Scenario->Objectives[i];
                    quest->Type == qtQuest && quest->ID == static_cast<uint32_t>(questId)) {
                    found = quest;
                    break;
                }
        if (found == nullptr) RaiseScriptError("Quest with given ID not fount! Id=" + IntToText(questId));
        Locals[0] = found->GivenID;
        return true;
    }
    Locals[0] = 0;
    // The loop does not stop at the first hero, so with several in the group the last one's id
    // stays. Without a hero the answer is 0.
    for (const TUnit* unit : GroupUnits())
        if (unit->Hero) Locals[0] = static_cast<int32_t>(unit->ID);
    return true;
}

bool TConversation::ShowName(std::string_view parameters, AnsiString& output) {
    const int32_t unitId = GetOptionalParameter(parameters, 0);
    CheckNoMoreParameters(parameters);
    if (unitId != 0) {
        // An unknown id writes nothing and raises no error.
        if (const TUnit* unit = Scenario ? Scenario->FindUnitById(static_cast<uint32_t>(unitId)) : nullptr)
            output += unit->Name;
        return true;
    }
    // Tested apart from the list, because GroupUnits returns an empty one in both cases: having no
    // group is accepted quietly, a group without units is an error.
    if (Group() == nullptr) return true;
    const std::vector<TUnit*> units = GroupUnits();
    if (units.empty()) RaiseScriptError("Trying to show name of empty group");
    bool hero = false;
    for (const TUnit* unit : units)
        if (unit->Hero) {
            // Each hero's name is written, one straight after the other with no separator.
            output += unit->Name;
            hero = true;
        }
    // A group without a hero goes by the name of its first unit; the list is known not to be empty
    // here.
    if (!hero) output += units.front()->Name;
    return true;
}

bool TConversation::ShowExpression(std::string_view parameters, AnsiString& output) {
    const int32_t value = GetExpressionParameter(parameters);
    CheckNoMoreParameters(parameters);
    output += IntToText(value);
    return true;
}

bool TConversation::GetChosen(std::string_view parameters, AnsiString&) {
    CheckNoMoreParameters(parameters);
    Locals[0] = ChosenAnswer;
    return true;
}

bool TConversation::GetUnitsInGroup(std::string_view parameters, AnsiString&) {
    CheckNoMoreParameters(parameters);
    // Counts the filled slots of the group, so it is one more than the highest index GetUnitId
    // accepts. No group gives 0.
    Locals[0] = static_cast<int32_t>(GroupUnits().size());
    return true;
}

bool TConversation::GetUnitId(std::string_view parameters, AnsiString&) {
    const int32_t index = GetExpressionParameter(parameters);
    CheckNoMoreParameters(parameters);
    // Without this test a missing group would be reported as a bad index, since its unit list is
    // empty.
    if (Group() == nullptr) RaiseScriptError("No group to get UnitID from!");
    const std::vector<TUnit*> units = GroupUnits();
    // With three units, indexes 0 to 2 pass. The size is cast to a signed type so that both
    // comparisons are signed.
    if (index < 0 || index >= static_cast<int32_t>(units.size())) RaiseScriptError("Bad unit index!");
    Locals[0] = static_cast<int32_t>(units[static_cast<size_t>(index)]->ID);
    return true;
}

bool TConversation::GetTurn(std::string_view parameters, AnsiString&) {
    CheckNoMoreParameters(parameters);
    // Without a scenario the turn reads as 0.
    Locals[0] = Scenario ? Scenario->Turn : 0;
    return true;
}

}  // namespace GameData
