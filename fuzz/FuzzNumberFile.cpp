// A number file: integer tokens with comments and line breaks anywhere
// between them, read until the file ends or holds a bad number.
#include <cstdint>
#include <vector>

#include "engine/Data/Tokenizer.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        auto stream = fuzz::OpenGameFile("numbers.txt", data, size);
        std::vector<int32_t> numbers;
        for (;;) {
            const int64_t before = stream->GetPosition();
            numbers.push_back(Data::ReadTokenInt(*stream));
            if (stream->GetPosition() <= before) __builtin_trap();  // a number from nothing
        }
    } catch (const Exception&) {
    }
    return 0;
}
