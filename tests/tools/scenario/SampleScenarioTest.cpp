// The sample scenario as the build makes it: it reads back from the archive
// to its own bytes, a side-1 group walks an order out in the tick with the
// walk kept by a save and a load, and its conversations speak and act as
// their pages say.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "ai/AIHandler.h"
#include "engine/Data2/Data2.h"
#include "tools/kit/GameData.h"
#include "world/City.h"
#include "world/Conversation.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"

namespace {

using namespace GameData;

class SampleScenario : public ::testing::Test {
protected:
    static void SetUpTestSuite() { session = new kit::TGameDataSession(OST_SAMPLE_DATA_DIR); }
    static void TearDownTestSuite() {
        delete session;
        session = nullptr;
    }

    static std::vector<uint8_t> Entry(const char* name) {
        std::unique_ptr<TStream> s = Data2::ScenarioArchive->Open(name);
        std::vector<uint8_t> bytes(size_t(s->GetSize()));
        s->ReadBuffer(bytes.data(), int64_t(bytes.size()));
        return bytes;
    }
    static std::unique_ptr<TScenario> Load(const std::vector<uint8_t>& bytes) {
        auto scenario = std::make_unique<TScenario>();
        TMemoryStream in(bytes.data(), bytes.size());
        scenario->LoadFromStream(in);
        EXPECT_EQ(in.GetPosition(), in.GetSize());
        return scenario;
    }
    static std::vector<uint8_t> Saved(const TScenario& scenario) {
        TMemoryStream out;
        scenario.SaveToStream(out);
        return out.Bytes();
    }

    static kit::TGameDataSession* session;
};

kit::TGameDataSession* SampleScenario::session = nullptr;

TEST_F(SampleScenario, ReadsBackToItsOwnBytes) {
    const std::vector<uint8_t> bytes = Entry("sample.scn");
    std::unique_ptr<TScenario> s = Load(bytes);
    EXPECT_FALSE(s->RepairUnitOwners());
    EXPECT_EQ(Saved(*s), bytes);
    // As the source says: three sides, side 1 the human one, two cities with
    // the four kinds of merchants, heroes leading groups of several kinds.
    ASSERT_EQ(s->Players.Count(), 3);
    EXPECT_EQ(s->Players[1]->Controller, pcLocalHuman);
    EXPECT_EQ(s->Players[0]->Controller, pcComputer);
    EXPECT_EQ(s->Players[2]->Controller, pcComputer);
    // Nobody has won yet: a side whose variable is 0 wins at the first
    // finished action.
    for (int32_t side = 0; side < s->Players.Count(); ++side) EXPECT_NE(s->GlobalVariables[side], 0) << side;
    int cities = 0, heroes = 0;
    for (TMapObject* o : s->MapObjects) {
        if (auto* city = dynamic_cast<TCity*>(o)) {
            ++cities;
            for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(city->Merchants[slot]->Enabled, 1) << city->Name << slot;
            // Its view and its merchants' portraits are pictures of the list,
            // their rooms interface sprites.
            EXPECT_GE(s->Pictures.IndexOf(city->Picture), 0) << city->Name;
            for (int slot = 0; slot < 4; ++slot) {
                EXPECT_GE(s->Pictures.IndexOf(city->Merchants[slot]->Reserved[0]), 0) << city->Name << slot;
                EXPECT_GE(Data2::GlobalData->SpriteListB.IndexOf(city->Merchants[slot]->Picture), 0) << city->Name << slot;
            }
            EXPECT_GT(static_cast<const TMageMerchant&>(*city->Merchants[1]).ManaPrice, 0);
        }
        if (auto* group = dynamic_cast<TGroup*>(o); group && group->HasHero()) {
            ++heroes;
            EXPECT_EQ(group->GetUnitCount(), 3);
            EXPECT_NE(group->Units[1]->Prototype, group->Units[2]->Prototype);
        }
    }
    EXPECT_EQ(cities, 2);
    EXPECT_EQ(heroes, 2);
    EXPECT_EQ(s->MapMusic, 10);
    EXPECT_EQ(s->Weather, wkRain);
    EXPECT_EQ(s->Background.Columns, 6);
    // Four sides' portraits (the skirmish's fourth side shares the list),
    // three fight backdrops, two city views and four merchants' portraits;
    // the meadow is the default backdrop.
    EXPECT_EQ(s->Pictures.EntryCount(), 13);
    ASSERT_EQ(s->FightBackgrounds.Count(), 1);
    EXPECT_EQ(s->FightBackgrounds[0], 10u);
}

TEST_F(SampleScenario, ASide1GroupWalksAnOrderOutAndASaveKeepsIt) {
    std::unique_ptr<TScenario> s = Load(Entry("sample.scn"));
    s->PlayerOnTurn = 1;
    s->RefreshOccupancy();
    TGroup* vanguard = s->FindGroupAt(6, 8, nullptr);
    ASSERT_NE(vanguard, nullptr);
    ASSERT_EQ(vanguard->Owner, 1);
    const int32_t points = vanguard->GetActionPoints();
    // Three squares east, onto the road; a walk stops when the side spots
    // something new, and the order is given again, as a player would.
    int32_t time = 0;
    for (int order = 0; order < 5 && (vanguard->SquareX() != 9 || vanguard->SquareY() != 8); ++order) {
        vanguard->MoveTo(9, 8, true, 0);
        // Ten seconds of game time, far more than three steps take.
        for (int32_t i = 0; i < 1000; ++i) s->Tick(time += 10);
    }
    EXPECT_EQ(vanguard->SquareX(), 9);
    EXPECT_EQ(vanguard->SquareY(), 8);
    EXPECT_EQ(vanguard->Phase, gpNone);
    EXPECT_LT(vanguard->GetActionPoints(), points);

    // What a load recomputes: the sight of the side on turn.
    s->RefreshSight(s->GetPlayerOnTurn());
    const std::vector<uint8_t> saved = Saved(*s);
    std::unique_ptr<TScenario> again = Load(saved);
    again->RefreshOccupancy();
    TGroup* loaded = again->FindGroupAt(9, 8, nullptr);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->ID, vanguard->ID);
    EXPECT_EQ(loaded->GetActionPoints(), vanguard->GetActionPoints());
    EXPECT_EQ(Saved(*again), saved);
}

TEST_F(SampleScenario, TheRewardOfTheHillsOpensTheFord) {
    std::unique_ptr<TScenario> s = Load(Entry("sample.scn"));
    s->PlayerOnTurn = 1;
    s->ViewingPlayer = s->GetPlayer(1);
    TConversation* reward = s->Conversations.FindById(9);
    ASSERT_NE(reward, nullptr);
    TGroup* vanguard = s->FindGroupAt(6, 8, nullptr);
    ASSERT_NE(vanguard, nullptr);
    reward->SetGroup(vanguard);
    auto cost = [&](int32_t x, int32_t y) { return int32_t(s->RuntimeMoveCosts[size_t(s->SquareIndex(x, y))]); };
    EXPECT_EQ(cost(12, 13), 255);
    EXPECT_EQ(cost(13, 13), 255);
    // Across the river in the south: only the long way round by the bridge.
    const int32_t roundabout = s->ComputeDistance(11, 13, 14, 13, nullptr, 1000);
    const AIHandler::TAIScriptStack& crown = s->GetPlayer(2)->AI->ScriptStack;
    const int32_t queued = crown.Count;

    AnsiString text;
    reward->ExecutePage(0, text);
    EXPECT_EQ(text.substr(0, 18), "<0>The dead sleep ");
    const TUnit* archer = s->FindUnitById(uint32_t(reward->Locals[5]));
    ASSERT_NE(archer, nullptr);
    EXPECT_EQ(archer->Base.LEVEL, 3);
    EXPECT_TRUE(archer->HasAfterEffect(5003));
    EXPECT_EQ(archer->Effective.ATTACK, archer->Base.ATTACK + 3);
    EXPECT_EQ(archer->GetPlayer(), s->GetPlayer(1));
    EXPECT_EQ(reward->MapChanged, 1);
    EXPECT_EQ(cost(12, 13), 4);
    EXPECT_EQ(cost(13, 13), 10);
    EXPECT_LT(s->ComputeDistance(11, 13, 14, 13, nullptr, 1000), roundabout);
    EXPECT_EQ(s->ScrollStepsLeft, 60);
    ASSERT_EQ(crown.Count, queued + 1);
    EXPECT_EQ(std::string(crown.Lines[size_t(queued)]).substr(0, 17), "ASSIGN_ARMY_TASK ");
    // The next page waits for the flames over the ford.
    EXPECT_EQ(s->NoAnimationRunning, 0);
    int32_t ticks = 0;
    for (int32_t time = 0; !s->NoAnimationRunning && ticks < 2000; ++ticks) s->Tick(time += 10);
    EXPECT_EQ(s->NoAnimationRunning, 1);
    EXPECT_GT(ticks, 1);
}

TEST_F(SampleScenario, SideOnesObjectivesAreDecidedByTheirChecks) {
    struct Case {
        const char* What;
        int16_t Turn;
        bool TakeRavenholt, KillAldric;
        int32_t Take, Keep, Swift;         // the states of objectives 10, 11 and 12 afterwards
        std::vector<int32_t> Conversations;  // the final conversations queued
    };
    const Case cases[] = {
        {"nothing yet", 1, false, false, qsActive, qsActive, qsActive, {}},
        {"Ravenholt taken", 9, true, false, qsDone, qsActive, qsActive, {5}},
        {"the twentieth turn", 20, false, false, qsActive, qsActive, qsActive, {}},
        {"the snows", 21, false, false, qsActive, qsActive, qsFailed, {11}},
        {"Ravenholt taken too late", 21, true, false, qsDone, qsActive, qsFailed, {5, 11}},
        {"Aldric dead", 3, false, true, qsActive, qsFailed, qsActive, {10}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TScenario> s = Load(Entry("sample.scn"));
        s->PlayerOnTurn = 1;
        s->Turn = c.Turn;
        for (TMapObject* o : s->MapObjects)
            if (auto* city = dynamic_cast<TCity*>(o); city && city->LocationName == "Ravenholt" && c.TakeRavenholt)
                city->Owner = 1;
        for (TUnit* unit : s->Units.List)
            if (unit->Name == "Aldric" && c.KillAldric) unit->Effective.HITPOINTS = 0;
        s->UpdateObjectives();
        ASSERT_NE(s->Objectives.FindById(12), nullptr);
        EXPECT_EQ(s->Objectives.FindById(10)->State, c.Take) << c.What;
        EXPECT_EQ(s->Objectives.FindById(11)->State, c.Keep) << c.What;
        EXPECT_EQ(s->Objectives.FindById(12)->State, c.Swift) << c.What;
        EXPECT_FALSE(s->Objectives.FindById(12)->Hidden);
        std::vector<int32_t> queued;
        while (TConversation* conversation = s->PopConversation()) queued.push_back(int32_t(conversation->ID));
        EXPECT_EQ(queued, c.Conversations) << c.What;
    }
}

// Each final conversation that decides a mission of the campaign, named by
// the objective that decides it, sets the variable of the side that wins:
// side 1's for the victory, the Crown's for a defeat.
TEST_F(SampleScenario, TheFinalConversationsSetTheWinnersVariable) {
    struct Case {
        const char* Entry;
        int32_t Objective, Conversation, Winner;
    };
    const Case cases[] = {
        {"sample.scn", 10, 5, 1},   {"sample.scn", 11, 10, 2},   {"sample.scn", 12, 11, 2},
        {"mission2.scn", 10, 3, 1}, {"mission2.scn", 11, 4, 2}, {"mission2.scn", 13, 5, 2},
        {"mission3.scn", 10, 3, 1}, {"mission3.scn", 11, 4, 2}, {"mission3.scn", 12, 5, 2},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.Entry) + " conversation " + std::to_string(c.Conversation);
        std::unique_ptr<TScenario> s = Load(Entry(c.Entry));
        for (int32_t side = 0; side < 3; ++side) ASSERT_EQ(s->GlobalVariables[side], 1) << what;
        const TQuestObjective* objective = s->Objectives.FindById(uint32_t(c.Objective));
        ASSERT_NE(objective, nullptr) << what;
        EXPECT_EQ(objective->FinalConversationId, c.Conversation) << what;
        TConversation* conversation = s->Conversations.FindById(uint32_t(c.Conversation));
        ASSERT_NE(conversation, nullptr) << what;
        conversation->ChosenAnswer = 0;
        AnsiString text;
        conversation->ExecutePage(0, text);
        for (int32_t side = 0; side < 3; ++side)
            EXPECT_EQ(s->GlobalVariables[side], side == c.Winner ? 0 : 1) << what << ", side " << side;
        EXPECT_EQ(std::string(text).substr(0, 3), "<0>") << what;
        // A defeat says that the mission is lost.
        if (c.Winner != 1) {
            EXPECT_NE(std::string(text).find(" lost."), std::string::npos) << what << ": " << text;
        }
    }
}

// The conversations' pages run as the game runs them: page after page,
// with the answer the player chose on the last page shown.
struct TTalk {
    std::vector<std::string> Texts;
    TConversation* Conversation;
};
TTalk Talk(TScenario& s, uint32_t id, TGroup* group, int32_t answer) {
    TTalk talk{{}, s.Conversations.FindById(id)};
    EXPECT_NE(talk.Conversation, nullptr) << id;
    if (!talk.Conversation) return talk;
    talk.Conversation->SetGroup(group);
    talk.Conversation->ChosenAnswer = 0;
    for (int32_t page = 0; page < talk.Conversation->Pages.Count(); ++page) {
        AnsiString text;
        talk.Conversation->ExecutePage(page, text);
        talk.Texts.push_back(text);
        if (text.find("<CHOICE>") != std::string::npos) talk.Conversation->ChosenAnswer = answer;
    }
    return talk;
}

TEST_F(SampleScenario, TheGreetingBranchesOnTheAnswerTakingGoldOrAnObjective) {
    const std::string greeting =
        "<1>Highmoor still stands, and the scouts say Morwen waits beyond the Cold River.\nHow do we begin?"
        "<CHOICE>Open the treasury and hire what swords we can.<ENDCHOICE>"
        "<CHOICE>Send scouts into the northern woods first.<ENDCHOICE>";
    struct Case {
        int32_t Answer;
        std::string Reply;
        int32_t Gold, Objective;  // side 1's gold and the state of objective 13
    };
    const Case cases[] = {
        {1, "<1>Two hundred crowns from the treasury: 800 in all. Spend them well.", 800, qsNotGiven},
        {2, "<1>The scouts mark the wolves' woods on the map. Clear them, and the north road is ours.", 600, qsActive},
        {0, "", 600, qsNotGiven},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TScenario> s = Load(Entry("sample.scn"));
        s->PlayerOnTurn = 1;
        const TTalk talk = Talk(*s, 1, nullptr, c.Answer);
        ASSERT_EQ(talk.Texts.size(), 2u);
        EXPECT_EQ(talk.Texts[0], greeting);
        EXPECT_EQ(talk.Texts[1], c.Reply) << c.Answer;
        EXPECT_EQ(s->Players[1]->Gold, c.Gold) << c.Answer;
        EXPECT_EQ(s->Objectives.FindById(13)->State, c.Objective) << c.Answer;
        EXPECT_EQ(s->Objectives.FindById(13)->PlayerIndex, 1);
    }
}

TEST_F(SampleScenario, TheBridgeGivesAQuestTheLetterDeletesItselfAndEveryEndIsTold) {
    std::unique_ptr<TScenario> s = Load(Entry("sample.scn"));
    s->PlayerOnTurn = 1;
    s->RefreshOccupancy();
    TGroup* vanguard = s->FindGroupAt(6, 8, nullptr);
    TGroup* patrol = s->FindGroupAt(3, 8, nullptr);
    ASSERT_NE(vanguard, nullptr);
    ASSERT_NE(patrol, nullptr);
    // Its run stops the crossing walk, so each run says why. A group without
    // a hero: nothing to give, and the conversation stays for a hero.
    const TTalk passing = Talk(*s, 2, patrol, 0);
    EXPECT_EQ(passing.Texts, std::vector<std::string>{"<0>A ferryman calls from the far bank: his tale is for a lord "
                                                      "of your house, and no one else."});
    EXPECT_EQ(passing.Conversation->DeleteFlag, 0);
    EXPECT_EQ(s->Objectives.FindById(14)->State, qsNotGiven);
    const std::string given =
        "<1>The bridge holds. A ferryman calls from the bank: the dead walk the southern hills and no boat dares "
        "the ford. Aldric swears to lay them to rest.";
    const TTalk hero = Talk(*s, 2, vanguard, 0);
    EXPECT_EQ(hero.Texts, std::vector<std::string>{given});
    const TQuestObjective& quest = *s->Objectives.FindById(14);
    EXPECT_EQ(quest.State, qsActive);
    EXPECT_EQ(quest.GivenID, int32_t(vanguard->GetLeader()->ID));
    EXPECT_EQ(quest.PlayerIndex, 1);
    // Given, the bridge has nothing more to say: the game deletes it after
    // this run, and no later crossing stops there.
    EXPECT_EQ(hero.Conversation->DeleteFlag, 1);
    // The ford's remark, likewise, is made once.
    const TTalk ford = Talk(*s, 3, vanguard, 0);
    EXPECT_EQ(ford.Texts, std::vector<std::string>{"<1>Cold water to the waist. The men will not thank me for this."});
    EXPECT_EQ(ford.Conversation->DeleteFlag, 1);

    const int32_t notes = s->Players[1]->DiaryNotes.Count();
    const TTalk letter = Talk(*s, 7, nullptr, 0);
    EXPECT_EQ(letter.Texts, std::vector<std::string>{""});
    EXPECT_EQ(letter.Conversation->DeleteFlag, 1);
    ASSERT_EQ(s->Players[1]->DiaryNotes.Count(), notes + 1);
    EXPECT_EQ(s->Players[1]->DiaryNotes[notes],
              "A letter from the north: the wolves grow bold, and the dead stir in the hills.");

    // The inn's visit names the inn's merchant.
    const TConversation& inn = *s->Conversations.FindById(6);
    EXPECT_EQ(inn.OwnerType, cotMerchant);
    bool found = false;
    for (TMapObject* o : s->MapObjects)
        if (auto* city = dynamic_cast<TCity*>(o); city && city->LocationName == "Highmoor")
            found = uint32_t(inn.OwnerId) == city->Merchants[0]->ID;
    EXPECT_TRUE(found);
    EXPECT_EQ(Talk(*s, 6, vanguard, 0).Texts,
              std::vector<std::string>{
                  "<1>The keeper pours a cup on the house: \"To the march, my lord! The lads you hire here wait with "
                  "the city's other units: drag them into your group, or double-click them, before you go; a "
                  "group holds but three, so march a full one out and come back in for the next. A group "
                  "still inside the walls at the end of your turn stays here with the city's units, so choose LEAVE "
                  "and walk out first. And the ferryman at the bridge has a quest for a lord: lay the dead of the "
                  "hills to rest, and the southern ford opens.\""});

    // Every final conversation waits, inactive, and speaks once run.
    for (const TQuestObjective* o : s->Objectives.List) {
        if (o->FinalConversationId == 0) continue;
        TConversation* end = s->Conversations.FindById(uint32_t(o->FinalConversationId));
        ASSERT_NE(end, nullptr) << o->Name;
        EXPECT_EQ(end->Active, 0) << o->Name;
        const TTalk told = Talk(*s, end->ID, nullptr, 0);
        ASSERT_EQ(told.Texts.size(), 1u);
        EXPECT_EQ(told.Texts[0].substr(0, 3), "<0>") << o->Name;
        EXPECT_GT(told.Texts[0].size(), 3u) << o->Name;
    }
}

TEST_F(SampleScenario, TheCampaignChainsItsThreeMissions) {
    const Data2::TGlobalData& data = *Data2::GlobalData;
    ASSERT_EQ(data.MissionCount, 3);
    std::vector<std::unique_ptr<TScenario>> missions;
    for (int32_t m = 0; m < data.MissionCount; ++m) {
        missions.push_back(Load(Entry(data.MissionFiles[m])));
        const TScenario& s = *missions.back();
        EXPECT_EQ(s.Standalone, 0) << m;
        // Nobody has won before a script says so.
        for (int32_t i = 0; i < s.Players.Count(); ++i) EXPECT_NE(s.GlobalVariables[i], 0) << m << " side " << i;
        EXPECT_EQ(s.Players[1]->Controller, pcLocalHuman);
    }
    // The third mission requires the second's hero of side 1, whose ID none
    // of its own units takes.
    uint32_t hero = 0;
    for (const TUnit* unit : missions[1]->Units.List)
        if (unit->GetPlayer() == missions[1]->Players[1] && unit->Prototype->Hero) hero = unit->ID;
    ASSERT_NE(hero, 0u);
    const TScenario& third = *missions[2];
    ASSERT_EQ(third.RequiredUnitIds.Count(), 1);
    EXPECT_EQ(third.RequiredUnitIds[0], hero);
    EXPECT_EQ(third.FindUnitById(hero), nullptr);
    // The two volunteers mission 2's last page names come through the transfer window as
    // loose units; no unit of side 1 stands on its map before the transfer.
    ASSERT_EQ(third.TakenUnitIds.Count(), 2);
    for (int32_t i = 0; i < third.TakenUnitIds.Count(); ++i) {
        const TUnit* volunteer = third.FindUnitById(third.TakenUnitIds[i]);
        ASSERT_NE(volunteer, nullptr) << i;
        EXPECT_NE(third.LooseUnits.IndexOf(const_cast<TUnit*>(volunteer)), -1) << i;
    }
    for (const TUnit* unit : third.Units.List) EXPECT_NE(unit->GetPlayer(), third.Players[1]) << unit->Name;
}

}  // namespace

namespace {

// Every side of every sample scenario shows a portrait of its own, loaded
// with the scenario's pictures.
TEST_F(SampleScenario, EverySideHasItsOwnPortrait) {
    for (const char* name : {"sample.scn", "mission2.scn", "mission3.scn", "skirmish.scn"}) {
        std::unique_ptr<TScenario> s = Load(Entry(name));
        std::set<const Gfx::TSprite*> seen;
        for (TPlayer* player : s->Players) {
            const Gfx::TSprite* portrait = player->GetPortrait();
            ASSERT_NE(portrait, nullptr) << name << " " << player->Name;
            EXPECT_EQ(portrait, s->Pictures.FindLoaded(player->Portrait)) << name << " " << player->Name;
            EXPECT_TRUE(seen.insert(portrait).second) << name << ": " << player->Name << " shares a portrait";
        }
    }
}

// The skirmish ends with the last house standing: a house's objective is
// done, and its variable set, when no other house has a unit on the map or
// in a keep; it fails when its own house has none.
TEST_F(SampleScenario, TheSkirmishIsWonByTheLastHouseStanding) {
    struct Case {
        const char* What;
        std::vector<uint8_t> Gone;  // the houses whose groups and keeps the Wilds take
        int32_t State;              // side 1's objective afterwards
        int32_t Variable;           // side 1's variable afterwards
    };
    const Case cases[] = {
        {"all houses stand", {}, qsActive, 1},
        {"the Crown is gone", {2}, qsActive, 1},
        {"both other houses are gone", {2, 3}, qsDone, 0},
        {"side 1 is gone", {1}, qsFailed, 1},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TScenario> s = Load(Entry("skirmish.scn"));
        s->PlayerOnTurn = 1;
        for (TMapObject* o : s->MapObjects) {
            const auto gone = [&c](uint8_t owner) { return std::find(c.Gone.begin(), c.Gone.end(), owner) != c.Gone.end(); };
            if (auto* group = dynamic_cast<TGroup*>(o); group && gone(group->Owner)) group->Owner = 0;
            if (auto* city = dynamic_cast<TCity*>(o); city && gone(city->Owner)) city->Owner = 0;
        }
        s->UpdateObjectives();
        ASSERT_NE(s->Objectives.FindById(10), nullptr);
        EXPECT_EQ(s->Objectives.FindById(10)->State, c.State) << c.What;
        EXPECT_EQ(s->GlobalVariables[1], c.Variable) << c.What;
        EXPECT_EQ(s->QueuedConversationCount(), c.State == qsActive ? 0 : 1) << c.What;
    }
}

}  // namespace

namespace {

// Mission 2's river runs from the map's top edge to its bottom: without the
// ford's squares (its area, and so the shrine's quest) no square of the far
// bank can be reached from Aldric's, a step at a time in any of eight
// directions over passable squares.
TEST_F(SampleScenario, EveryWayOverTheColdRiverTakesTheFord) {
    std::unique_ptr<TScenario> s = Load(Entry("mission2.scn"));
    const TArea* ford = s->Areas.FindById(1);
    ASSERT_NE(ford, nullptr);
    const int32_t w = s->Width, h = s->Height;
    ASSERT_EQ(s->MoveCosts.size(), size_t(w) * size_t(h));
    auto open = [&](int32_t x, int32_t y) {
        return x >= 0 && y >= 0 && x < w && y < h && s->MoveCosts[size_t(y) * size_t(w) + size_t(x)] < 255 &&
               !ford->ContainsField(int16_t(x), int16_t(y));
    };
    ASSERT_TRUE(open(2, 4));
    ASSERT_FALSE(open(8, 0));  // the river at the top edge
    std::vector<bool> reached(size_t(w) * size_t(h), false);
    std::vector<std::pair<int32_t, int32_t>> todo{{2, 4}};
    reached[size_t(4 * w + 2)] = true;
    while (!todo.empty()) {
        const auto [x, y] = todo.back();
        todo.pop_back();
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx)
                if (open(x + dx, y + dy) && !reached[size_t((y + dy) * w + x + dx)]) {
                    reached[size_t((y + dy) * w + x + dx)] = true;
                    todo.push_back({x + dx, y + dy});
                }
    }
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 10; x < w; ++x) EXPECT_FALSE(reached[size_t(y * w + x)]) << x << "," << y;
    // The near bank is reached from top to bottom.
    EXPECT_TRUE(reached[size_t(0 * w + 2)]);
    EXPECT_TRUE(reached[size_t((h - 1) * w + 4)]);
}

}  // namespace
