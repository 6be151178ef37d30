// The token reader over a data file: the first byte chooses which reading
// operation takes each token (two bits per token, repeating), the rest is
// the text. Every call must consume input or raise.
#include <cstdint>

#include "engine/Data/Tokenizer.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t plan = data[0];
    try {
        auto stream = fuzz::OpenGameFile("tokens.txt", data + 1, size - 1);
        for (int i = 0; i < 4096; ++i) {
            const int64_t before = stream->GetPosition();
            try {
                AnsiString token;
                char buffer[8];
                switch ((plan >> (2 * (i % 4))) & 3) {
                case 0: Data::ReadToken(*stream, token, 16); break;
                case 1: Data::ReadTokenBuffer(*stream, buffer, sizeof buffer); break;
                case 2: Data::ReadTokenInt(*stream); break;
                default:
                    if (i & 4)
                        Data::ReadTokenBinary(*stream);
                    else
                        Data::ReadString(*stream);
                    break;
                }
            } catch (const EReadError&) {
                break;  // the end of the file
            } catch (const Exception&) {
            }
            if (stream->GetPosition() <= before) break;  // nothing more is consumed
        }
    } catch (const Exception&) {
    }
    return 0;
}
