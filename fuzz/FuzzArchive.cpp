// A ".dat" archive: the directory is read, then every entry is opened by index
// and by name and read to its end through the cipher.
#include <cstdint>
#include <vector>

#include "engine/Data/Archive.h"
#include "engine/Data/Cipher.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Exceptions.h"

namespace {

void ReadToEnd(TStream& s) {
    uint8_t buffer[4096];
    int64_t total = 0;
    while (int32_t got = s.Read(buffer, sizeof buffer)) {
        total += got;
        if (got < 0 || total > s.GetSize()) __builtin_trap();  // more bytes than the entry holds
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::ScratchPath("fuzzed.dat");
    fuzz::WriteGameFile(path, data, size);
    try {
        Data::TArchive archive = Data::TArchive::FromDatFile(path);
        for (int32_t i = 0; i < archive.GetCount(); ++i) {
            const AnsiString name = archive.GetFileName(i);
            try {
                ReadToEnd(*archive.OpenEntry(i));
                auto byName = archive.Open(name);
                byName->Seek(0, soFromEnd);
                ReadToEnd(*byName);
            } catch (const Exception&) {
            }
        }
        for (const char* name : {"..\\globals.dat", "", "a/b", "C:x"}) {
            try {
                archive.Open(name);
            } catch (const Exception&) {
            }
        }
    } catch (const Exception&) {
    }
    return 0;
}
