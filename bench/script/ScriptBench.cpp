// The objective update of a follow-up command: 50 active objectives of the
// side on turn whose checks hold 10 to 20 tags each (variables, expressions,
// IF blocks, unit and turn queries; none of them finishes), beside a plain
// scan of the same texts for "<". Counter "scan": the update's time in
// scans. A conversation page of a LOOP(1000) around a TEXT block and five
// commands, beside copying the page's text 1,000 times. Counter "copy": the
// page's time in such copies. And a conversation's commands on every unit
// of a side, 2,000 units in groups of three: SETPROPERTYTOALL, and
// ADDAFTEREFFECTTOALL with the DELETEALLAFTEREFFECTSOFTYPE that takes the
// effects away again, beside TUnit::UpdateStats on each unit. Counter
// "update": the page's time in such passes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "bench/Paired.h"
#include "world/Conversation.h"
#include "world/Group.h"
#include "world/Scenario.h"

namespace {

using namespace GameData;

std::string CheckOf(int32_t tags) {
    static const char* const pieces[] = {
        "<SET(LOCAL1,LOCAL1+1)>",
        "<GETTURN>",
        "<IFGREATER(LOCAL0,1000)><SETRESULT(1)><ENDIF>",  // three tags
        "<LIVESUNIT(1005)>",
        "<IFTRUE(LOCAL0)><SETRESULT(0-1)><ELSE><SET(GLOBAL7,GLOBAL7*3/3+LOCAL2-LOCAL2)><ENDIF>",  // five tags
        "<IFEQUAL(LOCAL1,0-1)><SETRESULT(1)><ENDIF>",
    };
    static const int32_t counts[] = {1, 1, 3, 1, 5, 3};
    std::string script;
    for (int32_t n = 0, k = 0; n < tags; k = (k + 1) % 6) {
        if (n + counts[k] > tags) continue;
        script += pieces[k];
        n += counts[k];
    }
    return script;
}

void BM_UpdateObjectives(benchmark::State& state) {
    TScenario scenario;
    scenario.Players.Add(new TPlayer(&scenario));
    scenario.PlayerOnTurn = 0;
    for (uint32_t id = 1000; id < 1010; ++id) {
        auto* unit = new TUnit();
        unit->ID = id;
        scenario.AddUnit(unit, false);
    }
    std::vector<std::string> texts;
    for (int32_t i = 0; i < 50; ++i) {
        auto* o = new TQuestObjective;
        o->ID = uint32_t(i + 1);
        o->Type = qtObjective;
        o->State = qsActive;
        o->PlayerIndex = 0;
        o->SetScenario(&scenario);
        o->Check.Script = CheckOf(10 + i % 11);
        texts.push_back(o->Check.Script);
        scenario.Objectives.Add(o);
    }
    scenario.Objectives.Sort();
    bench::TPaired paired;
    size_t opens = 0;
    for (auto _ : state)
        paired.Run(
            state, [&] { scenario.UpdateObjectives(); },
            [&] {
                for (const std::string& t : texts) opens += size_t(std::count(t.begin(), t.end(), '<'));
                benchmark::DoNotOptimize(opens);
            });
    for (const TQuestObjective* o : scenario.Objectives.List)
        if (o->State != qsActive) state.SkipWithError("an objective finished");
    state.counters["scan"] = paired.Ratio();
}
BENCHMARK(BM_UpdateObjectives)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ConversationPage(benchmark::State& state) {
    TScenario scenario;
    scenario.Players.Add(new TPlayer(&scenario));
    scenario.PlayerOnTurn = 0;
    scenario.Turn = 3;
    TConversation talk;
    talk.SetScenario(&scenario);
    const std::string page =
        "<1><LOOP(1000)><TEXT>The road runs on past <SHOWEXPRESSION(LOCAL1)> stones.<CRLF><ENDTEXT>"
        "<SET(LOCAL1,LOCAL1+1)><GETTURN><IFGREATER(LOCAL1,5000)><SET(LOCAL2,1)><ENDIF><GETRANDOM(6)><ENDLOOP>";
    talk.Pages.Add(page);
    bench::TPaired paired;
    AnsiString text;
    std::string copies;
    for (auto _ : state)
        paired.Run(
            state,
            [&] {
                talk.Locals[1] = 0;
                talk.ExecutePage(0, text);
                benchmark::DoNotOptimize(text.data());
            },
            [&] {
                copies.clear();
                for (int32_t i = 0; i < 1000; ++i) copies += page;
                benchmark::DoNotOptimize(copies.data());
            });
    if (talk.Locals[1] != 1000 || text.find("999 stones") == std::string::npos) state.SkipWithError("the page ran wrong");
    state.counters["copy"] = paired.Ratio();
}
BENCHMARK(BM_ConversationPage)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The page run on 2,000 units of side 0; morale: what it leaves in each (-1
// leaves it alone).
void RunPageOnEveryUnit(benchmark::State& state, const char* page, int16_t morale) {
    TScenario scenario;
    scenario.Players.Add(new TPlayer(&scenario));
    scenario.PlayerOnTurn = 0;
    std::vector<TUnit*> units;
    TGroup* group = nullptr;
    for (int32_t i = 0; i < 2000; ++i) {
        if (i % 3 == 0) {
            group = new TGroup(&scenario);
            group->Owner = 0;
            scenario.AddMapObject(group);
        }
        auto* unit = new TUnit();
        unit->Base.LEVEL = 1;
        unit->Base.HITPOINTS = unit->Base.HITPOINTSBASE = 20;
        unit->UpdateStats();
        group->AddUnit(unit, true, true, false);
        units.push_back(unit);
    }
    TConversation talk;
    talk.SetScenario(&scenario);
    talk.Pages.Add(page);
    bench::TPaired paired;
    for (auto _ : state)
        paired.Run(
            state,
            [&] {
                AnsiString text;
                talk.ExecutePage(0, text);
            },
            [&] {
                for (TUnit* unit : units) unit->UpdateStats(true);
            });
    if (morale >= 0 && units.back()->Base.MORALE != morale) state.SkipWithError("page not run");
    if (!units.back()->AfterEffects.empty()) state.SkipWithError("effects left");
    state.counters["update"] = paired.Ratio();
}

void BM_SetPropertyToAll(benchmark::State& state) {
    RunPageOnEveryUnit(state, "<SETPROPERTYTOALL(1,0-1,MORALE,60)>", 60);
}
BENCHMARK(BM_SetPropertyToAll)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_AddAfterEffectToAll(benchmark::State& state) {
    RunPageOnEveryUnit(state,
                       "<CLEARAFTEREFFECT><SETPROPERTY(0,ATTACK,2)><ADDAFTEREFFECTTOALL(1,0-1,3,200)>"
                       "<DELETEALLAFTEREFFECTSOFTYPE(1,0-1,200)>",
                       -1);
}
BENCHMARK(BM_AddAfterEffectToAll)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
