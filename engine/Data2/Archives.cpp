// The four data archives, the save directory, "default.txt" and sprite lookup.
#include <memory>

#include "engine/Base/Base.h"
#include "engine/Data/DataPath.h"
#include "engine/Data/Tokenizer.h"
#include "engine/Data2/Data2.h"
#include "platform/Files.h"

namespace Data2 {

// These pointers own their archives: OpenArchives fills them and CloseArchives deletes them.
Data::TArchive* GlobalsArchive = nullptr;
Data::TArchive* GraphicsArchive = nullptr;
Data::TArchive* ScenarioArchive = nullptr;
Data::TArchive* SoundsArchive = nullptr;
AnsiString SaveDirectory;

namespace {

// Runs parallel to kArchiveNames: the same index must mean the same archive in both tables.
Data::TArchive** const kArchives[] = {&GlobalsArchive, &GraphicsArchive, &ScenarioArchive, &SoundsArchive};
const char* const kArchiveNames[] = {"globals", "graphics", "scenario", "sounds"};

}  // namespace

void OpenArchives() {
    AnsiString save = Data::DataDirectory + "Save";
    Base::AddTrailingBackslash(save);
    SaveDirectory = save;
    for (size_t i = 0; i < 4; ++i) {
        // An archive that is already open is kept, so a call after a failure goes on with those
        // still closed.
        if (*kArchives[i]) continue;
        try {
            *kArchives[i] = new Data::TArchive(kArchiveNames[i], Data::amAutomatic);
        } catch (Exception& e) {
            // A ".dat" file whose directory cannot be read; a missing
            // archive's error names it already.
            const AnsiString datFile = AnsiString(kArchiveNames[i]) + ".dat";
            // The exception is caught by reference and passed on with a bare throw, so it keeps
            // its type and carries the changed message.
            if (FileExists(Data::DataDirectory + datFile)) e.Message = datFile + ": " + e.Message;
            throw;
        }
    }
}

Data::TArchive& OpenedArchive(Data::TArchive* archive) {
    if (!archive) throw Exception("Data archives are not open.");
    return *archive;
}

void CloseArchives() {
    for (Data::TArchive** archive : kArchives) {
        delete *archive;
        *archive = nullptr;
    }
}

Gfx::TSprite* ResolveSprite(int32_t id, Gfx::TSpriteList& list) {
    if (id == 0) return nullptr;
    if (list.Flags() & Gfx::kSpriteOnDemand) return list.GetLoaded(id);
    // The lookup is unsigned: an ID of -1 is searched for as 4294967295.
    return list.Sprites().GetById(static_cast<uint32_t>(id));
}

TDefaultFiles ReadDefaultFiles(const Data::TArchive& globals) {
    TDefaultFiles files;
    Data::ReadingEntry(globals, "default.txt", [&] {
        std::unique_ptr<TStream> stream(globals.Open("default.txt"));
        // The first token lands in Names[0], which Token(1) returns. A file with fewer than 18
        // tokens ends in the read error.
        for (AnsiString& name : files.Names) name = Data::ReadTokenString(*stream);
    });
    return files;
}

}  // namespace Data2
