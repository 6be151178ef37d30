// Number files: integer tokens with comments and line breaks anywhere
// between them. A first byte of 0 reads the plain form (numbers until the
// file ends or holds a bad one); any other value the game-rule form: 42
// numbers, the mission count (0 to 30) and that many mission file names.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/Data/DataObject.h"
#include "engine/Data/Tokenizer.h"
#include "engine/Data2/Data2.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    try {
        auto stream = fuzz::OpenGameFile("numbers.txt", data + 1, size - 1);
        if (data[0] == 0) {
            std::vector<int32_t> numbers;
            for (;;) {
                const int64_t before = stream->GetPosition();
                numbers.push_back(Data::ReadTokenInt(*stream));
                if (stream->GetPosition() <= before) __builtin_trap();  // a number from nothing
            }
        }
        int32_t rules[Data2::kGameRuleCount];
        for (int32_t& rule : rules) rule = Data::ReadTokenInt(*stream);
        const int32_t count = Data::ReadTokenInt(*stream);
        Data::CheckData(count >= 0 && count <= Data2::kMissionSlots);
        char missions[Data2::kMissionSlots][Data2::kTextFieldSize];
        for (int32_t i = 0; i < count; ++i) {
            Data::ReadTokenBuffer(*stream, missions[i], Data2::kTextFieldSize);
            if (!std::memchr(missions[i], 0, Data2::kTextFieldSize)) __builtin_trap();
        }
    } catch (const Exception&) {
    }
    return 0;
}
