// The stored records of conversations, quests and objectives with their
// check scripts: byte images read and written back, hostile records
// refused, and what quests do with their heroes.
#include <gtest/gtest.h>

#include <climits>
#include <optional>

#include "engine/Data2/Data2.h"
#include "tests/world/Builder/ScenarioBuilder.h"
#include "tests/world/ByteImage.h"

using namespace GameData;
using testworld::TScenarioBuilder;
using worldtest::LoadFailure;
using worldtest::Saved;
using worldtest::TImage;

namespace {

// Writes the bytes of a stored conversation field by field. The defaults make a valid record, and
// a test changes single members to get a damaged one, so Build has to keep the exact order that
// loading expects.
struct TConversationImage {
    int32_t Face = 0;
    std::vector<std::pair<int32_t, std::string>> Aliases = {{3, "COUNT"}, {31, "last"}, {3, "count"}};
    // The explicit length 10 keeps the bytes after the NUL, which a plain literal would lose; the
    // empty last page shows that empty pages are stored too.
    std::vector<std::string> Pages = {"<1>Hello <SET(LOCAL3,2)>", std::string("nul\0inside", 10), ""};
    int32_t AliasCount = -1, PageCount = -1;  // -1: as many as there are

    TImage Build() const {
        TImage i;
        i.I32(2001).Str(std::string("Old\0man", 7)).I32(cotGroupMet).I32(1005).I32(Face).Str("Hermit").I32(4);
        // The player mask: 0x0005 has bits 0 and 2 set, so the conversation is for players 0 and 2
        // but not 1.
        i.I16(0x0005);
        for (int32_t k = 0; k < kScriptLocalCount; ++k) i.I32(k * 3 - 7);
        // The single byte is the Active flag. A count override of 0 or more replaces the true
        // number, so the image can announce more entries than follow it.
        i.U8(0).I32(AliasCount >= 0 ? AliasCount : int32_t(Aliases.size()));
        for (const auto& [index, name] : Aliases) i.I32(index).Str(name);
        i.I32(PageCount >= 0 ? PageCount : int32_t(Pages.size()));
        for (const std::string& page : Pages) i.Str(page);
        return i;
    }
};

// The same idea for a quest objective. Its members are in the order HeroName, Script,
// ScriptLength, which the brace initialisers in the tests below depend on.
struct TObjectiveImage {
    std::string HeroName = "Arn";
    std::string Script = "<IFTRUE(LOCAL0)><SETRESULT(1)><ENDIF>";
    std::optional<int32_t> ScriptLength;  // the script's own length when unset

    TImage Build() const {
        TImage i;
        i.I32(3001).Str(std::string("Find\0it", 7)).I32(qtQuest).I32(1002).I32(qsActive).I32(-1).U8(1);
        i.Str("Find the ring.").I32(2001);
        // Gives local 0 the value 1 and local k the value -k, so local 31 holds -31 and a shifted
        // or swapped local would show.
        for (int32_t k = 0; k < kScriptLocalCount; ++k) i.I32(k == 0 ? 1 : -k);
        // The length is written apart from the script's bytes, so a test can announce 5000 bytes
        // where none follow.
        i.I32(ScriptLength.value_or(int32_t(Script.size()))).Raw(Script);
        i.Str(HeroName).I32(1250);
        return i;
    }
};

}  // namespace

TEST(ScriptRecords, AConversationRoundTripsWithItsAliasesAndPagesInOrder) {
    TConversation c;
    const TImage image = TConversationImage().Build();
    // LoadFailure returns the error message, and an empty string when the record was read.
    ASSERT_EQ(LoadFailure(c, image), "");
    EXPECT_EQ(c.ID, 2001u);
    EXPECT_EQ(c.Name, std::string("Old\0man", 7));
    EXPECT_EQ(c.OwnerType, cotGroupMet);
    EXPECT_EQ(c.OwnerId, 1005);
    EXPECT_EQ(c.Face, nullptr);
    EXPECT_EQ(c.OwnerName, "Hermit");
    EXPECT_EQ(c.ActivationTurn, 4);
    EXPECT_TRUE(c.IsForPlayer(0));
    EXPECT_FALSE(c.IsForPlayer(1));
    EXPECT_TRUE(c.IsForPlayer(2));
    // The image stores k * 3 - 7 in local k, so the last one is 31 * 3 - 7 = 86.
    EXPECT_EQ(c.Locals[31], 86);
    EXPECT_EQ(c.Active, 0);
    EXPECT_EQ(c.FindLocalAlias("count"), 3);  // the first of two
    EXPECT_EQ(c.FindLocalAlias("LAST"), 31);
    EXPECT_EQ(c.FindLocalAlias("other"), -1);
    ASSERT_EQ(c.Pages.Count(), 3);
    EXPECT_EQ(c.Pages[1], std::string("nul\0inside", 10));
    // Comparing the bytes also covers what is not checked one by one above, such as the order of
    // aliases and pages.
    EXPECT_EQ(Saved(c), image.Bytes);

    // Loading starts from a cleared conversation; the run state is not
    // stored.
    c.Running = 1;
    c.DeleteFlag = 1;
    c.ChosenAnswer = 2;
    TConversationImage empty;
    empty.Aliases.clear();
    empty.Pages.clear();
    // Loads into the used object on purpose: aliases, pages and run state of the first load must
    // not survive in it.
    ASSERT_EQ(LoadFailure(c, empty.Build()), "");
    EXPECT_EQ(c.Pages.Count(), 0);
    EXPECT_EQ(c.LocalAliases.size(), 0u);
    EXPECT_EQ(c.Running + c.DeleteFlag + c.ChosenAnswer, 0);
    EXPECT_EQ(Saved(c), empty.Build().Bytes);
}

// Each damaged image must give its exact message, and the conversation must be left without a
// face. The "no face" row is the counterpart that loads, so a refusal comes from the changed value
// and not from the image as such.
TEST(ScriptRecords, HostileConversationsAreRefused) {
    const std::string invalid = "Invalid data.";
    struct Case {
        const char* What;
        void (*Change)(TConversationImage&);
        std::string Message;
    };
    // There are 32 locals, so alias index 31 of the default image is the last valid one, and 32
    // and -1 are the nearest values outside. The counts claim more entries than the image has
    // bytes for.
    const Case cases[] = {
        {"local alias 32", [](TConversationImage& c) { c.Aliases[1].first = 32; }, invalid},
        {"local alias -1", [](TConversationImage& c) { c.Aliases[0].first = -1; }, invalid},
        {"alias count past the end", [](TConversationImage& c) { c.AliasCount = 0x7FFFFFFF; }, invalid},
        {"page count past the end", [](TConversationImage& c) { c.PageCount = 100; }, invalid},
        {"unknown face", [](TConversationImage& c) { c.Face = 5; }, "Sprite with given ID not found (5)."},
        {"no face", [](TConversationImage& c) { c.Face = 0; }, ""},
    };
    // An empty unit sprite list: every face but 0 is unknown.
    Data2::TGlobalData data{Data2::TGlobalData::TEmpty{}};
    // The global pointer refers to a local object, so it has to be set back to null before the
    // test ends.
    Data2::GlobalData = &data;
    for (const Case& c : cases) {
        TConversationImage image;
        c.Change(image);
        TConversation conversation;
        EXPECT_EQ(LoadFailure(conversation, image.Build()), c.Message) << c.What;
        EXPECT_EQ(conversation.Face, nullptr) << c.What;
    }
    Data2::GlobalData = nullptr;
    // Negative counts at both places.
    for (bool pages : {false, true}) {
        // Without aliases and pages the image ends in its two counts of four bytes each: the alias
        // count starts 8 bytes before the end, the page count 4. They are overwritten by hand with
        // 0xFF, which reads as -1, because -1 in AliasCount or PageCount means the true number.
        TImage image = TConversationImage{0, {}, {}}.Build();
        const size_t at = image.Bytes.size() - (pages ? 4 : 8);
        for (size_t k = 0; k < 4; ++k) image.Bytes[at + k] = 0xFF;
        TConversation conversation;
        EXPECT_EQ(LoadFailure(conversation, image), invalid) << pages;
    }
    const TImage image = TConversationImage().Build();
    // Cuts n + 1 bytes off the end, from the last byte alone up to the whole image; no shorter
    // record may load.
    for (size_t n = 0; n < image.Bytes.size(); ++n) {
        TConversation conversation;
        EXPECT_NE(LoadFailure(conversation, image.Truncated(n + 1)), "") << n;
    }
}

TEST(ScriptRecords, AnObjectiveRoundTripsWithItsCheck) {
    TQuestObjective o;
    const TImage image = TObjectiveImage().Build();
    ASSERT_EQ(LoadFailure(o, image), "");
    EXPECT_EQ(o.ID, 3001u);
    EXPECT_EQ(o.Check.ID, 3001u);  // the check reports its objective's ID
    EXPECT_EQ(o.Name, std::string("Find\0it", 7));
    EXPECT_EQ(o.Type, qtQuest);
    EXPECT_EQ(o.GivenID, 1002);
    EXPECT_EQ(o.State, qsActive);
    EXPECT_EQ(o.PlayerIndex, -1);
    EXPECT_EQ(o.Hidden, 1);
    EXPECT_EQ(o.Text, "Find the ring.");
    EXPECT_EQ(o.FinalConversationId, 2001);
    EXPECT_EQ(o.Check.Locals[0], 1);
    EXPECT_EQ(o.Check.Locals[31], -31);
    EXPECT_EQ(o.Check.Script, "<IFTRUE(LOCAL0)><SETRESULT(1)><ENDIF>");
    // The check holds a pointer back to the objective that contains it, and loading must leave it
    // pointing at this very object.
    EXPECT_EQ(o.Check.Objective, &o);
    EXPECT_EQ(o.HeroName, "Arn");
    EXPECT_EQ(o.GivenOrder, 1250);
    EXPECT_EQ(Saved(o), image.Bytes);

    // A cleared objective is a quest of player 1, not given.
    o.Clear();
    EXPECT_EQ(o.Type, qtQuest);
    EXPECT_EQ(o.PlayerIndex, 1);
    EXPECT_EQ(o.Check.Script, "");
    EXPECT_EQ(o.Check.Locals[0], 0);

    struct Case {
        const char* What;
        TObjectiveImage Image;
        std::string Message;
    };
    // A NUL is refused in the hero name but accepted in the script. Empty braces leave
    // ScriptLength unset, so the script's own length is written; 5000 and INT32_MIN replace it
    // while no script bytes follow.
    const Case cases[] = {
        {"NUL in the hero name", {std::string("A\0", 2), "", {}}, "Invalid data."},
        {"script past the end", {"Arn", "", 5000}, "Invalid data."},
        {"negative script length", {"Arn", "", INT32_MIN}, "Invalid data."},
        {"NUL in the script", {"Arn", std::string("<\0>", 3), {}}, ""},
    };
    for (const Case& c : cases) {
        TQuestObjective objective;
        EXPECT_EQ(LoadFailure(objective, c.Image.Build()), c.Message) << c.What;
    }
    for (size_t n = 0; n < image.Bytes.size(); ++n) {
        TQuestObjective objective;
        EXPECT_NE(LoadFailure(objective, image.Truncated(n + 1)), "") << n;
    }
}

// GetLines cuts the script at each "<CRLF>" and SetLines joins lines with it. The two are not
// exact inverses, since SetLines drops leading empty lines.
TEST(ScriptRecords, CheckScriptsSplitIntoLinesAndJoinAgain) {
    struct Case {
        std::string Script;
        std::vector<std::string> Lines;
    };
    // A separator at the end adds no empty line, but one at the start or two in a row do:
    // "a<CRLF><CRLF>b" gives "a", "" and "b".
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a<CRLF><CRLF>b", {"a", "", "b"}},
        {"a<CRLF>", {"a"}},
        {"<CRLF>a", {"", "a"}},
        {"a<crlf>b", {"a<crlf>b"}},  // the separator is upper case
    };
    for (const Case& c : cases) {
        TCheck check(nullptr);
        check.Script = c.Script;
        TStringList lines = check.GetLines();
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end()), c.Lines) << c.Script;
    }
    // Empty lines at the start vanish when lines are set.
    TStringList lines;
    for (const char* line : {"", "", "a", "", "b"}) lines.Add(line);
    TCheck check(nullptr);
    check.Script = "old";
    // Replaces the old script. Of the five lines the two leading empty ones go, while the one
    // between "a" and "b" stays and shows as two separators in a row.
    check.SetLines(lines);
    EXPECT_EQ(check.Script, "a<CRLF><CRLF>b");
}

TEST(ScriptRecords, QuestsFollowTheirHeroAndFailWhenItIsGone) {
    auto s = TScenarioBuilder().Human().Computer().Build();
    auto unit = std::make_unique<TUnit>();
    unit->Name = "Arn";
    s->AddUnit(unit.get(), true);
    // The scenario holds the unit from here on, so the unique_ptr gives it up; the raw pointer is
    // good only until DeleteUnit below.
    TUnit* hero = unit.release();
    TQuestObjective quest;
    quest.SetScenario(s.get());
    EXPECT_EQ(quest.Check.Scenario, s.get());
    // Peeking does not use the number up. Giving a quest takes its GivenOrder from this same
    // counter, so the order must equal the value read here.
    const uint32_t before = s->PeekObjectId();
    quest.GiveToHero(int32_t(hero->ID));
    EXPECT_EQ(quest.State, qsActive);
    EXPECT_EQ(quest.HeroName, "Arn");
    EXPECT_EQ(quest.GivenOrder, int32_t(before));
    // A hero in no group belongs to no player.
    quest.UpdatePlayerFromHero(true);
    EXPECT_EQ(quest.PlayerIndex, -1);
    quest.Evaluate();
    EXPECT_EQ(quest.State, qsActive);
    // Gone from the pool: the quest fails even when its check says done.
    s->DeleteUnit(hero);
    quest.Check.Script = "<SETRESULT(1)>";
    // With false a missing hero quietly gives player -1; with true it throws.
    quest.UpdatePlayerFromHero(false);
    EXPECT_EQ(quest.PlayerIndex, -1);
    EXPECT_THROW(quest.UpdatePlayerFromHero(true), Exception);
    quest.Evaluate();
    EXPECT_EQ(quest.State, qsFailed);
    EXPECT_EQ(quest.HeroName, "Arn");
    // The hero's name outlives the hero and goes only with Reset, which sets player 0, whereas
    // Clear sets player 1.
    quest.Reset();
    EXPECT_EQ(quest.State, qsNotGiven);
    EXPECT_EQ(quest.PlayerIndex, 0);
    EXPECT_EQ(quest.HeroName, "");
    // An objective has no hero and keeps its check's locals when given.
    TQuestObjective objective;
    objective.SetScenario(s.get());
    // The type decides: for qtObjective the update from a hero leaves the player alone, and the
    // strict call does not throw although there is no hero.
    objective.Type = qtObjective;
    objective.Check.Locals[4] = 9;
    objective.GiveToPlayer(1);
    objective.UpdatePlayerFromHero(true);
    EXPECT_EQ(objective.PlayerIndex, 1);
    EXPECT_EQ(objective.Check.Locals[4], 9);
    // One more than the quest's order, because the quest took the number before it from the shared
    // counter.
    EXPECT_EQ(objective.GivenOrder, int32_t(before + 1));
}
