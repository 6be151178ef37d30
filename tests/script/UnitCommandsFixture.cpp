/*
 * Sets a conversation with blue's group on top of the script scenario, so that tests can run
 * commands as a single page and compare the text, the error or the saved scenario. The base set-up
 * must come first, because it builds the scenario, from the source extended here, to which the
 * conversation is then tied. After that the cities' units are entered with the handler of the side
 * they belong to.
 */
#include "tests/script/UnitCommandsTest.h"

#include "ai/AIHandler.h"
#include "platform/Streams.h"
#include "tests/script/ScriptSource.h"
#include "world/City.h"
#include "world/Player.h"
#include "world/Scenario.h"

namespace scripttest {

using namespace GameData;

std::string UnitCommandFixture::Source() const {
    return std::string(kScriptSource) + R"([city]
name "Market"
label market
owner 1
squares 7 0 1 1
entrance 7 1
inn "Inn" drink=3
mage "Mage" mana=2
)";
}

void UnitCommandFixture::SetUp() {
    ScriptFixture::SetUp();
    talk.ID = 31;
    talk.SetScenario(s.get());
    blue = dynamic_cast<TGroup*>(s->FindObjectById(uint32_t(Id("blue"))));
    ASSERT_NE(blue, nullptr);
    talk.SetGroup(blue);
    // The cities' units belong to their city's owner, the visitor to its
    // group's, and so do their computer-player records.
    for (const char* label : {"garrison", "other", "civilian", "villager", "visitor"}) {
        TUnit* unit = Unit(label);
        // Taken from every side first, so that a unit ends with one record at most. The villager,
        // whose city has no owner, ends with none.
        for (TPlayer* player : s->Players) player->AI->RemoveUnit(unit, false);
        unit->CityPlayerIndex = kNoOwner;
        if (TPlayer* player = unit->GetPlayer()) player->AI->AddUnit(unit);
    }
}

std::string UnitCommandFixture::Page(const std::string& source) {
    talk.Pages.Clear();
    talk.Pages.Add(Expand(source));
    AnsiString text;
    const std::string error = Failure([&] { talk.ExecutePage(0, text); });
    // The "!" keeps an error apart from display text; text gathered before the error is not
    // returned.
    return error.empty() ? std::string(text) : "!" + error;
}

std::string UnitCommandFixture::Wrapped(const std::string& message, const std::string& command) {
    return "[TConversation]\n" + message + "\nCommand:" + command + " ConversationID=31";
}

TUnit* UnitCommandFixture::Unit(const std::string& label) const { return s->FindUnitById(uint32_t(Id(label))); }

TCity& UnitCommandFixture::City(const std::string& label) const {
    return dynamic_cast<TCity&>(*s->FindObjectById(uint32_t(Id(label))));
}

void UnitCommandFixture::Reset() {
    TearDown();
    // The conversation is a member and outlives the scenario, so it is emptied before being tied
    // to the new one.
    talk.Clear();
    SetUp();
}

std::vector<uint8_t> UnitCommandFixture::Bytes() const {
    TMemoryStream stream;
    s->SaveToStream(stream);
    return stream.Bytes();
}

}  // namespace scripttest
