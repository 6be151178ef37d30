// The property, after-effect, spell and skill commands of conversations over
// the scripts' scenario: the base block and the template, the level rule,
// the unit filter, and the masks.
#include <gtest/gtest.h>

#include <set>

#include "tests/script/UnitCommandsTest.h"
#include "world/Scenario.h"
#include "world/Wrap32.h"

namespace {

using namespace GameData;
using scripttest::UnitCommandFixture;

// GETPROPERTY leaves its answer in the conversation's local 0, which Get hands back. The unit is
// given as script text: a {@LABEL} mark, or "0" for the after-effect template.
struct UnitProperties : UnitCommandFixture {
    int32_t Get(const std::string& unit, const std::string& property) {
        EXPECT_EQ(Page("<GETPROPERTY(" + unit + "," + property + ")>"), "") << unit << " " << property;
        return talk.Locals[0];
    }
};

// Setting LEVEL works by raising the experience to what that level needs, and the level follows.
// It never lowers a unit and stops at 20.
TEST_F(UnitProperties, LevelRuleRaisesThroughExperience) {
    TUnit* hero = Unit("hero");
    ASSERT_EQ(Page("<SETPROPERTY({@hero},LEVEL,3)>"), "");
    ASSERT_EQ(hero->Base.LEVEL, 3);
    hero->LevelledUp = 0;
    // Starting values at level 3 for the hit point check at level 5: a rise adds the growth of the
    // maximum to the current points. With 10 points left and a maximum going from 20 to 28, the
    // unit would have 18.
    const int16_t hitPoints = hero->Base.HITPOINTS;
    const int16_t maximum3 = hero->Base.HitPointsMax();

    struct Case {
        const char* Source;
        int32_t Level;
        bool Flag;
    };
    // The cases build on each other: the hero stays at 3, rises to 5, then 6, then 20. Scripts
    // write a negative number as a subtraction, so 0-2 asks for level 1, which is below 3 and does
    // nothing. The last case starts and ends at 20, yet it sets the flag again, and its huge
    // values must not wrap round to a lower level.
    const Case cases[] = {
        {"<SETPROPERTY({@hero},LEVEL,1)>", 3, false},
        {"<CHANGEPROPERTY({@hero},LEVEL,0)><CHANGEPROPERTY({@hero},LEVEL,0-2)>", 3, false},
        {"<SETPROPERTY({@hero},LEVEL,5)>", 5, true},
        {"<CHANGEPROPERTY({@hero},LEVEL,1)>", 6, true},
        {"<SETPROPERTY({@hero},LEVEL,30)>", 20, true},
        {"<SETPROPERTY({@hero},LEVEL,2147483647)><CHANGEPROPERTY({@hero},LEVEL,2147483647)>", 20, true},
    };
    for (const Case& c : cases) {
        // Cleared each time, so that the flag tells of this case alone.
        hero->LevelledUp = 0;
        EXPECT_EQ(Page(c.Source), "") << c.Source;
        EXPECT_EQ(hero->Base.LEVEL, c.Level) << c.Source;
        EXPECT_EQ(hero->LevelledUp != 0, c.Flag) << c.Source;
        if (c.Level == 5) {
            EXPECT_EQ(hero->Base.EXPERIENCES, hero->Base.ExperienceForLevel(5));
            EXPECT_EQ(hero->Base.HITPOINTS, hitPoints + hero->Base.HitPointsMax() - maximum3);
        }
    }
    // Level 30's experience, kept in 16 bits; the level stops at 20.
    ASSERT_EQ(Page("<SETPROPERTY({@guard},LEVEL,30)>"), "");
    EXPECT_EQ(Unit("guard")->Base.EXPERIENCES, Low16Of(Unit("guard")->Base.ExperienceForLevel(30)));
    EXPECT_EQ(Unit("guard")->Base.LEVEL, 20);
    // Experience alone raises the level as fighting would.
    TUnit* red = Unit("red1");
    // Exactly the experience level 4 needs is enough to reach it.
    ASSERT_EQ(Page("<SETPROPERTY({@red1},EXPERIENCES," + std::to_string(red->Base.ExperienceForLevel(4)) + ")>"), "");
    EXPECT_EQ(red->Base.LEVEL, 4);
}

TEST_F(UnitProperties, ValuesOfTheBaseBlockAndTheTemplate) {
    TUnit* hero = Unit("hero");
    // Read before the effect is added, to show that the base value does not move while the
    // effective one gains 7.
    const int32_t attack = hero->Base.ATTACK;
    // The template's attack modifier through an after-effect: reads give the base.
    ASSERT_EQ(Page("<CLEARAFTEREFFECT><SETPROPERTY(0,ATTACK,7)><ADDAFTEREFFECT({@hero},3,200)>"), "");
    EXPECT_EQ(Get("{@hero}", "ATTACK"), attack);
    EXPECT_EQ(hero->Effective.ATTACK, attack + 7);
    EXPECT_EQ(Get("0", "ATTACK"), 7);

    struct Case {
        const char* Source;
        const char* Unit;
        const char* Property;
        int32_t Value;
    };
    // Cases run in order, and those with an empty source read what the one before left. Values are
    // kept in 16 bits: 70000 - 65536 = 4464, and -1 - 32768 = -32769 wraps to 32767. LEVEL on the
    // template writes experience (30 for level 4 at base 10) and leaves its level 0. An EVERY of 0
    // means no growth, so the hero's maximum is 40 and 100 points are cut to it. The guard has
    // three steps of 5 by level 7: 30 + 15 = 45.
    const Case cases[] = {
        {"<SETPROPERTY(0,HITPOINTS,70000)>", "0", "HITPOINTS", 4464},
        {"<SETPROPERTY(0,HITPOINTS,0-1)><CHANGEPROPERTY(0,HITPOINTS,0-32768)>", "0", "HITPOINTS", 32767},
        {"<SETPROPERTY(0,EXPERIENCEBASE,10)><SETPROPERTY(0,LEVEL,4)>", "0", "EXPERIENCES", 30},
        {"", "0", "LEVEL", 0},
        {"<SETPROPERTY({@hero},HITPOINTSBASE,40)><SETPROPERTY({@hero},HITPOINTSEVERY,0)>"
         "<SETPROPERTY({@hero},HITPOINTS,100)>",
         "{@hero}", "HITPOINTS", 40},
        {"", "{@hero}", "HITPOINTSMAX", 40},
        {"<SETPROPERTY({@hero},MORALE,150)>", "{@hero}", "MORALE", 150},
        {"<SETPROPERTY({@guard},HITPOINTSBASE,30)><SETPROPERTY({@guard},HITPOINTSDELTA,5)>"
         "<SETPROPERTY({@guard},HITPOINTSEVERY,2)><SETPROPERTY({@guard},LEVEL,7)>",
         "{@guard}", "HITPOINTSMAX", 45},
        {"<CHANGEPROPERTY({@guard},SIGHTDELTA,3)><CHANGEPROPERTY({@guard},SIGHTDELTA,4)>", "{@guard}",
         "SIGHTDELTA", Unit("guard")->Base.SIGHTDELTA + 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Page(c.Source), "") << c.Source;
        EXPECT_EQ(Get(c.Unit, c.Property), c.Value) << c.Source;
    }
    EXPECT_EQ(Unit("guard")->Base.LEVEL, 7);
    EXPECT_EQ(Get("{@guard}", "MANAMAX"), Unit("guard")->Base.ManaMax());
    // The base block keeps the 150 that was set; the effective value stops at 100.
    EXPECT_EQ(hero->Effective.MORALE, 100);
}

TEST_F(UnitProperties, RefusalsChangeNothing) {
    struct Case {
        const char* Source;
        const char* Message;
        const char* Command;
    };
    // HITPOINTSMAX and MANAMAX can be read but not set, as they are worked out from other fields.
    // Spell and skill indices run from 1 to 64, so 0 and 65 are refused. In the last case both
    // arguments are bad and the unit is the one reported, so it is looked up first.
    // ADDAFTEREFFECTS refuses anything after the 0 that ends its list.
    const Case cases[] = {
        {"<SETPROPERTY({@hero},HITPOINTSMAX,1)>", "Unknown property: HITPOINTSMAX.", "SETPROPERTY({@hero},HITPOINTSMAX,1)"},
        {"<GETPROPERTY({@hero},HIREPRICE)>", "Unknown property: HIREPRICE.", "GETPROPERTY({@hero},HIREPRICE)"},
        {"<CHANGEPROPERTY(999999,MORALE,1)>", "Unit not found: 999999.", "CHANGEPROPERTY(999999,MORALE,1)"},
        {"<SETPROPERTY({@hero},MORALE,1,2)>", "Parameter(s) 2 NOT expected!", "SETPROPERTY({@hero},MORALE,1,2)"},
        {"<SETPROPERTY({@hero},MORALE)>", "Parameter expected!", "SETPROPERTY({@hero},MORALE)"},
        {"<SETPROPERTYTOALL(2,0-1,NOSUCH,1)>", "Unknown property: NOSUCH.", "SETPROPERTYTOALL(2,0-1,NOSUCH,1)"},
        {"<CHANGEPROPERTYTOALL(2,0-1,MANAMAX,1)>", "Unknown property: MANAMAX.",
         "CHANGEPROPERTYTOALL(2,0-1,MANAMAX,1)"},
        {"<ADDAFTEREFFECTS(3,200)>", "Command should have at least 1 parameters!", "ADDAFTEREFFECTS(3,200)"},
        {"<ADDAFTEREFFECTS(3,200,{@hero},0,{@guard})>", "Parameter(s) {@guard} NOT expected!",
         "ADDAFTEREFFECTS(3,200,{@hero},0,{@guard})"},
        {"<ADDAFTEREFFECT(999999,3,200)>", "Unit not found: 999999.", "ADDAFTEREFFECT(999999,3,200)"},
        {"<LEARNSPELL({@hero},0)>", "Bad spell index: 0.", "LEARNSPELL({@hero},0)"},
        {"<ALLOWSPELL({@hero},65)>", "Bad spell index: 65.", "ALLOWSPELL({@hero},65)"},
        {"<LEARNSKILL({@hero},65)>", "Bad skill index: 65.", "LEARNSKILL({@hero},65)"},
        {"<KNOWSSKILL(999999,0)>", "Unit not found: 999999.", "KNOWSSKILL(999999,0)"},
    };
    // Taken once, since each refusal must leave the saved scenario byte for byte as it was; a
    // change by one case would also show in those after it.
    const std::vector<uint8_t> before = Bytes();
    for (const Case& c : cases) {
        EXPECT_EQ(Page(c.Source), "!" + Wrapped(Expand(c.Message), Expand(c.Command))) << c.Source;
        EXPECT_EQ(Bytes(), before) << c.Source;
    }
    // No unit passes: the name is never looked at.
    EXPECT_EQ(Page("<SETPROPERTYTOALL(0,0-1,NOSUCH,1)><SETPROPERTYTOALL(2,0,NOSUCH,1)>"), "");
}

TEST_F(UnitProperties, FilterBySideBitAndKindMask) {
    // Blue (side 1): a knight (kind 1) and a skeleton (kind 4); red (side 2):
    // its group, the keep's units and its visitor; the wilds' wolf; the
    // hamlet's villager has no side, the loose unit stands nowhere.
    const std::vector<std::string> everyone = {"hero",  "guard", "red1",     "red2",     "wolf",  "garrison",
                                               "other", "visitor", "civilian", "villager", "loose"};
    struct Case {
        const char* Players;
        const char* Kinds;
        std::set<std::string> Passing;
    };
    const std::set<std::string> red = {"red1", "red2", "garrison", "other", "visitor", "civilian"};
    // Everyone but the villager and the loose unit. Those two have no side and so pass no mask,
    // not even 0-1 with all its bits set. Red's dead unit does pass.
    std::set<std::string> sides = red;
    sides.insert({"hero", "guard", "wolf"});
    // Bit n of the first mask stands for side n: 4 is red, 2 is blue, and 3 is the wilds and blue.
    // The second mask is matched against the unit's kind, so 5 = 1 + 4 lets both the knight and
    // the skeleton through. A mask of 0 on either side passes nobody.
    const Case cases[] = {
        {"0", "0-1", {}},
        {"0-1", "0-1", sides},
        {"4", "0-1", red},
        {"2", "1", {"hero"}},
        {"2", "4", {"guard"}},
        {"3", "5", {"hero", "guard", "wolf"}},
        {"0-1", "0", {}},
    };
    // Each case has its own number, 61 for the first and 67 for the last, used both as morale and
    // as effect type. What an earlier case left on a unit is then not mistaken for this one's
    // work.
    int32_t value = 60;
    for (const Case& c : cases) {
        ++value;
        const std::string args = std::string(c.Players) + "," + c.Kinds;
        ASSERT_EQ(Page("<SETPROPERTYTOALL(" + args + ",MORALE," + std::to_string(value) + ")>"), "") << args;
        ASSERT_EQ(Page("<CLEARAFTEREFFECT><SETPROPERTY(0,SIGHT,1)><ADDAFTEREFFECTTOALL(" + args + ",2," +
                       std::to_string(value) + ")>"),
                  "");
        for (const std::string& label : everyone) {
            const TUnit* unit = Unit(label);
            const bool passes = c.Passing.count(label) != 0;
            EXPECT_EQ(unit->Base.MORALE == value, passes) << args << " " << label;
            EXPECT_EQ(unit->HasAfterEffect(value), passes) << args << " " << label;
        }
    }
    // CHANGEPROPERTYTOALL adds; DELETEALLAFTEREFFECTSOFTYPE takes that type away.
    const int32_t morale = Unit("hero")->Base.MORALE;
    // Type 64 came from the fourth case, which the hero alone passed, and 66 from the sixth.
    // Removing 64 must leave 66 in place.
    ASSERT_EQ(Page("<CHANGEPROPERTYTOALL(2,1,MORALE,5)><DELETEALLAFTEREFFECTSOFTYPE(0-1,0-1,64)>"), "");
    EXPECT_EQ(Unit("hero")->Base.MORALE, morale + 5);
    EXPECT_FALSE(Unit("hero")->HasAfterEffect(64));
    EXPECT_TRUE(Unit("hero")->HasAfterEffect(66));
}

TEST_F(UnitProperties, CopiesOfTheTemplate) {
    TUnit* hero = Unit("hero");
    TUnit* guard = Unit("guard");
    const int32_t attack = hero->Effective.ATTACK;
    // Types 1 to 128: only the effect added last counts; others all count.
    ASSERT_EQ(Page("<CLEARAFTEREFFECT><SETPROPERTY(0,ATTACK,3)><ADDAFTEREFFECT({@hero},5,20)>"
                   "<ADDAFTEREFFECT({@hero},5,20)>"),
              "");
    // Two effects of type 20 give 3, not 6.
    EXPECT_EQ(hero->Effective.ATTACK, attack + 3);
    ASSERT_EQ(Page("<ADDAFTEREFFECTS(4,200,{@hero},999999,{@guard},0)><ADDAFTEREFFECTS(4,200,{@hero})>"), "");
    // The unknown unit 999999 is skipped, and the hero gets type 200 twice. Both count: 3 from
    // type 20 and 3 + 3 from type 200 make 9.
    EXPECT_EQ(hero->Effective.ATTACK, attack + 9);
    ASSERT_EQ(hero->AfterEffects.size(), 4u);
    for (const TAfterEffect& e : hero->AfterEffects) EXPECT_EQ(e.Modifiers.ATTACK, 3);
    // New effects go to the end, so the last is the one from the second ADDAFTEREFFECTS.
    EXPECT_EQ(hero->AfterEffects[3].TurnsLeft, 4);
    EXPECT_EQ(hero->AfterEffects[3].Type, 200);
    ASSERT_EQ(guard->AfterEffects.size(), 1u);
    // Changing the template afterwards changes no copy.
    ASSERT_EQ(Page("<SETPROPERTY(0,ATTACK,50)>"), "");
    EXPECT_EQ(hero->Effective.ATTACK, attack + 9);
    // A cleared template still counts turns and displaces an older effect of its type.
    ASSERT_EQ(Page("<CLEARAFTEREFFECT><ADDAFTEREFFECT({@hero},0,20)>"), "");
    // The empty effect is now the newest of type 20, so that type gives 0 and only the 6 from type
    // 200 is left.
    EXPECT_EQ(hero->Effective.ATTACK, attack + 6);
    hero->AgeAfterEffects();
    // The hero had five effects, and ageing takes away the one added with 0 turns; the others had
    // 4 or 5.
    EXPECT_EQ(hero->AfterEffects.size(), 4u);
}

TEST_F(UnitProperties, SpellAndSkillMasks) {
    TUnit* hero = Unit("hero");
    // Starts from empty masks, so that the exact values below come from the commands alone;
    // UpdateStats then works the effective block out again.
    hero->Base.SpellsAllowed = hero->Base.SpellsKnown = hero->Base.SkillsAllowed = hero->Base.SkillsKnown = 0;
    hero->UpdateStats(true);
    ASSERT_EQ(Page("<LEARNSPELL({@hero},64)><LEARNSPELL({@hero},1)><ALLOWSPELL({@hero},10)><LEARNSKILL({@hero},5)>"
                   "<ALLOWSKILL({@hero},6)>"),
              "");
    // Index n is bit 64 - n, counted from the top: spell 1 is bit 63, spell 64 is bit 0 and spell
    // 10 is bit 54.
    EXPECT_EQ(hero->Base.SpellsKnown, (uint64_t(1) << 63) | 1u);
    // Learning also allows, so spells 1 and 64 are in this mask too, while ALLOWSPELL sets this
    // one only.
    EXPECT_EQ(hero->Base.SpellsAllowed, (uint64_t(1) << 63) | (uint64_t(1) << 54) | 1u);
    EXPECT_EQ(hero->Base.SkillsKnown, uint64_t(1) << 59);
    EXPECT_EQ(hero->Base.SkillsAllowed, (uint64_t(1) << 59) | (uint64_t(1) << 58));
    // Known through an after-effect's mask only.
    talk.AfterEffectTemplate = TAfterEffect{};
    // Written straight into the template, with the same numbering from 1 as the commands use.
    MaskSet(talk.AfterEffectTemplate.Modifiers.SpellsKnown, 20);
    MaskSet(talk.AfterEffectTemplate.Modifiers.SkillsAllowed, 30);
    ASSERT_EQ(Page("<ADDAFTEREFFECT({@hero},3,300)>"), "");
    struct Case {
        const char* Source;
        int32_t Local0;
    };
    // The questions count after-effects as well as the base block. The effect makes spell 20 known
    // but not allowed, so knowing does not imply being allowed here. Skill 64 is a valid index
    // that nobody granted, which gives 0 and no error.
    const Case cases[] = {
        {"<KNOWSSPELL({@hero},64)>", 1},      {"<KNOWSSPELL({@hero},10)>", 0},
        {"<HASALLOWEDSPELL({@hero},10)>", 1}, {"<KNOWSSPELL({@hero},20)>", 1},
        {"<HASALLOWEDSPELL({@hero},20)>", 0}, {"<KNOWSSKILL({@hero},5)>", 1},
        {"<KNOWSSKILL({@hero},6)>", 0},       {"<HASALLOWEDSKILL({@hero},6)>", 1},
        {"<HASALLOWEDSKILL({@hero},30)>", 1}, {"<HASALLOWEDSKILL({@hero},64)>", 0},
    };
    for (const Case& c : cases) {
        // Neither answer is 7, so a command that wrote nothing would show.
        talk.Locals[0] = 7;
        EXPECT_EQ(Page(c.Source), "") << c.Source;
        EXPECT_EQ(talk.Locals[0], c.Local0) << c.Source;
    }
}

}  // namespace
