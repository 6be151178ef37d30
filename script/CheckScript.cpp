// The check scripts of quests and objectives: the markup (tags, IF blocks)
// and the twenty keywords, read through the shared script core.
#include <string_view>
#include <vector>

#include "engine/DPFrame/Random.h"
#include "world/City.h"
#include "world/Conversation.h"
#include "world/Group.h"
#include "world/Scenario.h"

namespace GameData {
namespace {

constexpr size_t kNone = std::string_view::npos;

// What a keyword read: the variable a name resolved to, the expressions in
// order, and a unit list.
struct TArguments {
    // Set by a pattern with an n in it. An effect whose pattern has none must not dereference it.
    int32_t* Variable = nullptr;
    // Filled by e and p in reading order. ExecuteCommand writes through a bare pointer, so a
    // pattern may hold at most two of these letters.
    int32_t Values[2] = {};
    std::vector<int32_t> Units;
};

// Parameter patterns: n a variable name, e an expression, p an optional
// player (-1 by default), u a unit list up to its first 0, . no more.
struct TKeyword {
    std::string_view Name;
    std::string_view Parameters;
    bool (*Effect)(TCheck& check, const TArguments& a);
};

// Null for an unknown id and also for a check without a scenario, so callers test one result for
// both.
TUnit* FindUnit(const TCheck& check, int32_t id) {
    return check.Scenario ? check.Scenario->FindUnitById(static_cast<uint32_t>(id)) : nullptr;
}

// Gives 0 without a scenario. Units in no group are visited too, so the tests passed in must look
// for the group themselves.
int32_t CountIf(const TCheck& check, auto&& counts) {
    int32_t n = 0;
    if (check.Scenario)
        for (TUnit* unit : check.Scenario->Units.List)
            if (counts(*unit)) ++n;
    return n;
}

// Accepts -1, which OwnedBy takes as every player, and 0 to 4; -2 or 5 raises an error that opens
// with the given keyword.
void CheckPlayer(const TCheck& check, int32_t player, const char* keyword) {
    if (player < -1 || player > 4)
        check.RaiseScriptError(AnsiString(keyword) + ": bad player index: " + IntToText(player) + ".");
}

bool OwnedBy(const TGroup& group, int32_t player) { return player == -1 || group.Owner == player; }

const TArea& FindArea(const TCheck& check, int32_t id) {
    const TArea* area = check.Scenario ? check.Scenario->Areas.FindById(static_cast<uint32_t>(id)) : nullptr;
    // RaiseScriptError does not return, which is what lets the next line dereference the pointer.
    if (area == nullptr) check.RaiseScriptError("Area not found: " + IntToText(id) + ".");
    return *area;
}

bool GroupInArea(const TGroup& group, const TArea& area) {
    return area.ContainsField(static_cast<int16_t>(group.SquareX()), static_cast<int16_t>(group.SquareY()));
}

TCity& FindCity(const TCheck& check, int32_t id) {
    TMapObject* object = check.Scenario ? check.Scenario->FindObjectById(static_cast<uint32_t>(id)) : nullptr;
    // An id that belongs to another kind of map object counts as not found, just like an unknown
    // id.
    TCity* city = object && object->Kind == mokCity ? dynamic_cast<TCity*>(object) : nullptr;
    if (city == nullptr) check.RaiseScriptError("City object not found! ID = " + IntToText(id) + ".");
    return *city;
}

bool StandsInCity(const TUnit& unit, const TCity& city) {
    for (int32_t slot = 0; slot < city.GarrisonSlotCount(); ++slot)
        if (city.GarrisonAt(slot) == &unit) return true;
    if (city.IsOtherUnit(&unit) || city.IsCivilianUnit(&unit)) return true;
    // A unit in no group is never in the visiting group.
    const TGroup* group = unit.GetGroup();
    // Without the null test a unit in no group would match a city without visitors, as two null
    // pointers compare equal.
    return group != nullptr && group == city.VisitingGroup.get();
}

// Leaves the answer in local 0. The true it returns has no effect on the walk, since ProcessBlock
// uses the result of IF tags alone.
bool SetLocal0(TCheck& check, int32_t value) {
    check.Locals[0] = value;
    return true;
}

// The order of comparison.
const TKeyword kKeywords[] = {
    {"CRLF", "", [](TCheck&, const TArguments&) { return true; }},
    {"SET", "ne.",
     [](TCheck&, const TArguments& a) {
         *a.Variable = a.Values[0];
         return true;
     }},
    {"IFEQUAL", "ee.", [](TCheck&, const TArguments& a) { return a.Values[0] == a.Values[1]; }},
    {"IFGREATER", "ee.", [](TCheck&, const TArguments& a) { return a.Values[0] > a.Values[1]; }},
    {"IFUNEQUAL", "ee.", [](TCheck&, const TArguments& a) { return a.Values[0] != a.Values[1]; }},
    {"IFTRUE", "e.", [](TCheck&, const TArguments& a) { return a.Values[0] != 0; }},
    {"IFFALSE", "e.", [](TCheck&, const TArguments& a) { return a.Values[0] == 0; }},
    {"GETRANDOM", "e.",
     [](TCheck& c, const TArguments& a) {
         const int32_t n = a.Values[0];
         // With n 6 a draw of 20 gives 2. For 0 or less nothing is drawn, which avoids a division
         // by zero and leaves the random state where it was.
         return SetLocal0(c, n > 0 ? DPFrame::NextRandom(DPFrame::GameRandomState) % n : 0);
     }},
    {"SETRESULT", "e.",
     [](TCheck& c, const TArguments& a) {
         // The script runs on after this, so a later SETRESULT overwrites an earlier one.
         c.Result = a.Values[0];
         return true;
     }},
    {"LIVESUNIT", "e.",
     [](TCheck& c, const TArguments& a) {
         const TUnit* unit = FindUnit(c, a.Values[0]);
         return SetLocal0(c, unit && !unit->IsDead() ? 1 : 0);
     }},
    {"LIVEUNITSAND", "eu",
     [](TCheck& c, const TArguments& a) {
         // The first id is read as a separate expression, so a 0 there does not end the list. With
         // no further ids it decides the answer alone.
         bool all = FindUnit(c, a.Values[0]) != nullptr;
         for (int32_t id : a.Units) all = all && FindUnit(c, id) != nullptr;
         return SetLocal0(c, all ? 1 : 0);
     }},
    {"LIVEUNITSOR", "eu",
     [](TCheck& c, const TArguments& a) {
         bool any = FindUnit(c, a.Values[0]) != nullptr;
         for (int32_t id : a.Units) any = any || FindUnit(c, id) != nullptr;
         return SetLocal0(c, any ? 1 : 0);
     }},
    {"GETPROTOTYPECOUNT", "ep",
     [](TCheck& c, const TArguments& a) {
         CheckPlayer(c, a.Values[1], "LivesPrototype");
         return SetLocal0(c, CountIf(c, [&](const TUnit& unit) {
                              const TGroup* group = unit.GetGroup();
                              // Ownership is read from the group, so a unit in no group is left
                              // out even when every player is asked for.
                              return group && unit.Prototype && unit.Prototype->ID == a.Values[0] &&
                                     OwnedBy(*group, a.Values[1]);
                          }));
     }},
    {"GETUNITSINAREA", "ep.",
     [](TCheck& c, const TArguments& a) {
         CheckPlayer(c, a.Values[1], "GetUnitsInArea");
         // Looked up once, before the count, so an unknown area raises an error even when there
         // are no units to test.
         const TArea& area = FindArea(c, a.Values[0]);
         return SetLocal0(c, CountIf(c, [&](const TUnit& unit) {
                              const TGroup* group = unit.GetGroup();
                              return group && !unit.IsDead() && OwnedBy(*group, a.Values[1]) &&
                                     GroupInArea(*group, area);
                          }));
     }},
    {"UNITINAREA", "ee.",
     [](TCheck& c, const TArguments& a) {
         const TArea& area = FindArea(c, a.Values[0]);
         const TUnit* unit = FindUnit(c, a.Values[1]);
         const TGroup* group = unit ? unit->GetGroup() : nullptr;
         return SetLocal0(c, group && GroupInArea(*group, area) ? 1 : 0);
     }},
    {"GETTURN", "", [](TCheck& c, const TArguments&) { return SetLocal0(c, c.Scenario ? c.Scenario->Turn : 0); }},
    {"GETUNITS", "e.",
     [](TCheck& c, const TArguments& a) {
         return SetLocal0(c, CountIf(c, [&](const TUnit& unit) {
                              // The group's owner decides when there is a group, the city's owner
                              // otherwise; a unit with neither is not counted. The index is
                              // compared as given, so -1 does not mean every player here.
                              if (const TGroup* group = unit.GetGroup()) return group->Owner == a.Values[0];
                              const TCity* city = unit.GetCity();
                              return city && city->Owner == a.Values[0];
                          }));
     }},
    {"GETCONTROLLER", "e.", [](TCheck& c, const TArguments& a) { return SetLocal0(c, FindCity(c, a.Values[0]).Owner); }},
    {"GETHEROID", ".",
     [](TCheck& c, const TArguments&) { return SetLocal0(c, c.Objective ? c.Objective->GivenID : 0); }},
    {"UNITSINCITY", "eu",
     [](TCheck& c, const TArguments& a) {
         const TCity& city = FindCity(c, a.Values[0]);
         // An empty list gives 1. An id without a unit turns the answer to 0, whereas an unknown
         // city is an error.
         bool all = true;
         for (int32_t id : a.Units) {
             const TUnit* unit = FindUnit(c, id);
             all = all && unit && StandsInCity(*unit, city);
         }
         return SetLocal0(c, all ? 1 : 0);
     }},
};

// A piece that ends a unit list whatever the world holds: empty, blanks or
// zeros.
bool EndsUnitList(std::string_view piece) {
    // Trims blanks at both ends, then looks for a character other than 0: a piece of 00 between
    // blanks ends the list, while 10 and 1-1 do not.
    size_t k = 0;
    while (k < piece.size() && static_cast<unsigned char>(piece[k]) <= ' ') ++k;
    size_t e = piece.size();
    while (e > k && static_cast<unsigned char>(piece[e - 1]) <= ' ') --e;
    return piece.substr(k, e - k).find_first_not_of('0') == kNone;
}

}  // namespace

int32_t TCheck::ScriptId() const { return static_cast<int32_t>(Objective ? Objective->ID : ID); }

int32_t TCheck::Run() {
    // A script that reaches no SETRESULT thus reports 0 and not the result of the run before.
    Result = 0;
    ProcessText(Script);
    return Result;
}

void TCheck::Validate() {
    // The guard needs its name: an unnamed temporary would be destroyed at the end of its own
    // statement, before ProcessText runs.
    const TValidation validation(*this);
    ProcessText(Script);
}

void TCheck::ProcessText(std::string_view text) {
    // One cache serves one text and is handed by reference to its nested blocks.
    TBlockCache blocks;
    ProcessBlock(text, 0, blocks);
}

// Goes from tag to tag and ignores the text between them. An IF block hands its parts to a nested
// call and is then stepped over whole; other tags run in place.
void TCheck::ProcessBlock(std::string_view text, int32_t depth, TBlockCache& blocks) {
    size_t at = 0;
    for (;;) {
        const size_t open = text.find('<', at);
        if (open == kNone) return;
        const size_t close = text.find('>', open + 1);
        // A tag that is not closed runs to the end of the text and is the last one handled.
        at = close == kNone ? text.size() : close + 1;
        const AnsiString tag = UpperCase(text.substr(open, at - open));
        if (tag.compare(0, 3, "<IF") == 0) {
            if (depth >= kMaxBlockDepth) RaiseScriptError("Blocks nested too deeply!");
            const std::string_view rest = text.substr(at);
            // Else and EndIf are offsets into rest, not into text.
            const TIfBlock block = FindIfBlock(text.substr(open, at - open), rest, &blocks);
            const bool condition = ExecuteCommand(tag);
            const std::string_view thenPart = rest.substr(0, block.Else == kNone ? block.EndIf : block.Else);
            // 6 and 7 are the lengths of the Else and EndIf tags. With Else at 1 and EndIf at 8,
            // the first part is 1 character long, the second starts at 7 and has 8 - 1 - 6 = 1
            // character, and reading goes on at 15.
            const std::string_view elsePart =
                block.Else == kNone ? std::string_view() : rest.substr(block.Else + 6, block.EndIf - block.Else - 6);
            // A validating pass walks both parts, because errors in the branch not taken would
            // otherwise stay unseen.
            if (Validating || condition) ProcessBlock(thenPart, depth + 1, blocks);
            if (Validating || !condition) ProcessBlock(elsePart, depth + 1, blocks);
            at += block.EndIf + 7;
        } else if (tag != "<CRLF>") {
            ExecuteCommand(tag);
        }
    }
}

bool TCheck::ExecuteCommand(std::string_view tag) {
    AnsiString keyword, parameters;
    SplitCommand(tag, keyword, parameters);
    const TKeyword* found = nullptr;
    for (const TKeyword& k : kKeywords)
        if (k.Name == keyword) {
            found = &k;
            break;
        }
    if (found == nullptr) RaiseScriptError("Unknown command: " + keyword + ".");
    std::string_view list = parameters;
    TArguments a;
    int32_t* value = a.Values;
    for (char p : found->Parameters) {
        switch (p) {
            case 'n': a.Variable = &GetVariable(GetParameter(list)); break;
            case 'e': *value++ = GetExpressionParameter(list); break;
            case 'p': *value++ = GetOptionalParameter(list, -1); break;
            case 'u':
                for (;;) {
                    const std::string_view piece = GetRawParameter(list);
                    if (Validating) {
                        // Leaves the inner loop, not the switch. The evaluated value is not used
                        // as an end here, since a variable that is 0 now may hold an id when the
                        // script runs.
                        if (EndsUnitList(piece)) break;
                        EvaluateExpression(piece);
                        continue;
                    }
                    // An empty piece counts as id 0 and so ends the list without being evaluated.
                    const int32_t id = piece.empty() ? 0 : EvaluateExpression(piece);
                    if (id == 0) break;
                    a.Units.push_back(id);
                }
                break;
            default: CheckNoMoreParameters(list); break;
        }
    }
    // The effect runs after the whole pattern has been read, so it does not see half-filled
    // arguments, and a validating pass runs none.
    if (Validating) return false;
    return found->Effect(*this, a);
}

}  // namespace GameData
