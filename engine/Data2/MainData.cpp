// The start-up data: the start-up sprite list, its 27 sprite slots and the
// nine start-up strings.
#include <memory>

#include "engine/Data/Tokenizer.h"
#include "engine/Data2/Data2.h"
#include "engine/Gfx/Residency.h"

namespace Data2 {

TMainData* MainData = nullptr;

namespace {

// Every sprite of the list that can live in video memory becomes resident,
// its memory frames kept for software drawing; the registry re-creates it on
// device events.
void MakeListResident(Gfx::TSpriteList& list) {
    TCriticalSectionLock hold(Gfx::ResidencyLock());
    for (int32_t i = 0; i < list.EntryCount(); ++i) {
        Gfx::TSprite* sprite = list.Entry(i).Sprite;
        if (sprite) sprite->MakeResident(false);
    }
}

}  // namespace

TMainData::TMainData() : SpriteList(Gfx::kSpriteOnDemand | Gfx::kSpriteConvert) { Load(); }

TMainData::~TMainData() = default;

void TMainData::Load() {
    Data::TArchive& globals = OpenedArchive(GlobalsArchive);
    Data::TArchive& graphics = OpenedArchive(GraphicsArchive);
    // Each error names the file it was met in.
    TDefaultFiles files;
    Data::ReadingEntry(globals, "default.txt", [&] {
        std::unique_ptr<TStream> stream(globals.Open("default.txt"));
        for (int n = 0; n < 3; ++n) files.Names[n] = Data::ReadTokenString(*stream);
    });

    Data::ReadingEntry(graphics, files.Token(2), [&] {
        TCriticalSectionLock hold(Gfx::ResidencyLock());
        SpriteList.OpenArchiveEntry(graphics, files.Token(2));
        SpriteList.PreloadAll();
    });

    Data::ReadingEntry(globals, files.Token(1), [&] {
        std::unique_ptr<TStream> stream(globals.Open(files.Token(1)));
        for (int32_t i = 0; i < kMainSpriteCount; ++i) Sprites[i] = ResolveSprite(Data::ReadTokenInt(*stream), SpriteList);
    });

    MakeListResident(SpriteList);

    Data::ReadingEntry(globals, files.Token(3), [&] {
        std::unique_ptr<TStream> stream(globals.Open(files.Token(3)));
        for (auto& text : Strings) Data::ReadTokenBuffer(*stream, text, kTextFieldSize);
    });
}

void TMainData::ReleaseSurfaces() { SpriteList.ReleaseSurfaces(); }
void TMainData::RecreateSurfaces() { SpriteList.RecreateSurfaces(); }
void TMainData::RestoreSurfaces() { SpriteList.RestoreSurfaces(); }

void CreateMainData() {
    FreeMainData();
    MainData = new TMainData;
}

void FreeMainData() {
    TMainData* data = MainData;
    MainData = nullptr;
    delete data;
}

}  // namespace Data2
