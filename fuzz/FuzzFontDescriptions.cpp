// The font description file; every file name must come back NUL-terminated
// within its field.
#include <cstring>

#include "engine/Data2/Prototypes.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        auto stream = fuzz::OpenGameFile("fonts.txt", data, size);
        Data::TDynamicArray<Data2::TFontDescription> fonts;
        Data2::LoadFontDescriptions(*stream, fonts);
        for (int32_t i = 0; i < fonts.Count(); ++i) {
            const Data2::TFontDescription& d = fonts[i];
            if (!std::memchr(d.FileName, 0, sizeof d.FileName) || d.ReferenceCount != 0 || d.Font) __builtin_trap();
        }
    } catch (const Exception&) {
    }
    return 0;
}
