// Check scripts and the script core against the scripts' scenario
// (fuzz/FuzzScripts.h). Input: a mode byte, then the text. Mode 0 runs it as
// a check; 1 validates it, then runs it; 2 evaluates it as an expression; 3
// reads it as a conversation's parameter list and looks for the end of an IF
// block in it; 4 validates it as a conversation page, then runs it as the
// game runs a page: as the page of the scenario's conversation 40, talking
// with blue's group, on a copy of the scenario read from its saved bytes
// (pages change sides, quests and conversations). Every failure must be the
// class library's Exception; nothing may crash or hang, and a run starts
// from the same world each time.
#include <algorithm>
#include <string_view>

#include "engine/DPFrame/Random.h"
#include "fuzz/FuzzScripts.h"
#include "world/Group.h"
#include "world/Player.h"
#include "world/Scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    fuzz::TScriptWorld& world = fuzz::ScriptWorld();
    GameData::TQuestObjective& objective = *world.Objective;
    GameData::TCheck& check = objective.Check;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        switch (data[0] % 5) {
            case 0:
                check.Script.assign(text);
                check.Run();
                break;
            case 1:
                check.Script.assign(text);
                check.Validate();
                if (check.Validating) __builtin_trap();
                check.Run();
                break;
            case 2:
                check.EvaluateExpression(text);
                break;
            case 4: {
                static const std::vector<uint8_t> image = [&] {
                    TMemoryStream out;
                    world.Scenario->SaveToStream(out);
                    return out.Bytes();
                }();
                TMemoryStream in(image.data(), image.size());
                GameData::TScenario scenario;
                scenario.LoadFromStream(in);
                const DPFrame::TRandomState random = DPFrame::GameRandomState;
                GameData::TConversation* talk = scenario.Conversations.FindById(40);
                if (!talk) __builtin_trap();
                GameData::TConversation& conversation = *talk;
                conversation.SetGroup(scenario.FindGroupById(world.Labels.at("blue")));
                conversation.MaxPagePasses = 1'000'000;
                conversation.Running = 1;
                conversation.Pages.Clear();
                conversation.Pages.Add(AnsiString(text));
                try {
                    conversation.ValidatePage(0);
                } catch (const Exception&) {
                }
                if (conversation.Validating) __builtin_trap();
                AnsiString output;
                try {
                    conversation.ExecutePage(0, output);
                } catch (const Exception&) {
                }
                DPFrame::GameRandomState = random;
                break;
            }
            default: {
                GameData::TConversation conversation;
                conversation.ID = 7;
                conversation.SetScenario(world.Scenario.get());
                conversation.LocalAliases.push_back({"COUNT", 3});
                std::string_view list = text;
                for (int i = 0; i < 64 && !list.empty(); ++i) {
                    if (i % 2)
                        conversation.GetOptionalParameter(list, -1);
                    else
                        conversation.GetParameter(list);
                }
                conversation.CheckNoMoreParameters(list);
                GameData::TScriptCore::FindElse(text);
                conversation.FindEndIf(text);
                break;
            }
        }
    } catch (const Exception&) {
    }
    if (check.Validating) __builtin_trap();
    std::fill(std::begin(check.Locals), std::end(check.Locals), 0);
    check.Result = 0;
    std::copy(std::begin(world.Globals), std::end(world.Globals), world.Scenario->GlobalVariables);
    return 0;
}
