// The skill prototype file; the records are then looked up by their IDs.
#include "engine/Data2/Prototypes.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        auto stream = fuzz::OpenGameFile("skills.txt", data, size);
        Data::TDynamicArray<GameData::TSkillPrototype> skills;
        GameData::LoadSkillPrototypes(*stream, skills);
        for (int32_t i = 0; i < skills.Count(); ++i)
            if (GameData::IndexOfSkillPrototype(skills, skills[i].ID) > i) __builtin_trap();
    } catch (const Exception&) {
    }
    return 0;
}
