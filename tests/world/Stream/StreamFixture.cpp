/*
 * Builds the world that the stream tests save and read back. SetUp writes a data set with an added
 * "scenario" archive to a temporary folder and opens it as the game's data. RichScenario then
 * fills a scenario by hand, whose header names files of that archive, so it needs SetUp to have
 * run first. Save and Load turn a scenario into bytes and back through a memory stream. The small
 * helpers above them make the pictures, prototypes, units and groups that both steps use.
 */
#include "tests/world/Stream/StreamFixture.h"

#include <algorithm>

#include "engine/Data/DataPath.h"
#include "engine/Data2/Data2.h"
#include "tests/app/DataFixture.h"
#include "tests/world/Builder/ScenarioBuilder.h"
#include "tools/kit/BackgroundWriter.h"
#include "tools/kit/GfxWriter.h"
#include "tools/kit/PrototypeWriter.h"
#include "ai/AIHandler.h"
#include "world/City.h"
#include "world/Decorations.h"
#include "world/GameWide.h"
#include "world/Group.h"
#include "world/Location.h"

namespace streamtest {

using namespace GameData;
using namespace worldtest;

namespace {

// The frames share one picture of width * frames columns, so Picture(11, 20, 20, 0xC06000, 4)
// encodes 80 x 20 pixels. The white diagonal stays within the leftmost frame's width.
std::vector<uint8_t> Picture(int32_t id, int width, int height, uint32_t colour, int frames = 1) {
    kit::TArgbImage picture(width * frames, height, 0xFF000000u | colour);
    for (int i = 0; i < std::min(width, height); ++i) picture.At(i, i) = 0xFFFFFFFFu;
    kit::TGfxOptions options;
    options.Id = static_cast<uint32_t>(id);
    options.Frames = frames;
    return kit::EncodeGfx(picture, options);
}

// Value initialisation zeroes each field not set here. The name is one letter derived from the ID:
// 1 gives 'b', 2 gives 'c'.
TDoodlePrototype Prototype(int32_t id, int32_t sprite, int16_t mode, int16_t period, int16_t stamp, int16_t cost) {
    TDoodlePrototype p{};
    p.ID = id;
    p.SpriteID = sprite;
    p.AnimationMode = mode;
    p.Period = period;
    p.StampMode = stamp;
    p.MoveCostChange = cost;
    p.Layer = 10;
    p.SoundVolume = 100;
    p.Name[0] = char('a' + id);
    return p;
}

// The unique_ptr covers the steps that may throw. Once the unit is registered with the scenario
// the pointer is released, so the caller must not delete it.
TUnit* NewUnit(TScenario& s, int32_t prototype) {
    auto unit = std::make_unique<TUnit>();
    unit->InitFromPrototype(FindUnitPrototype(prototype));
    s.AddUnit(unit.get(), true);
    return unit.release();
}

// Squares become map points as square * kSquareSize + 20. The tests take a remainder of 20 as
// standing on a square, so a group placed with another offset would look as if it were walking.
TGroup* NewGroup(TScenario& s, uint8_t owner, int32_t squareX, int32_t squareY, std::vector<int32_t> prototypes) {
    auto* group = new TGroup(&s);
    group->Owner = owner;
    group->X = int16_t(squareX * kSquareSize + 20);
    group->Y = int16_t(squareY * kSquareSize + 20);
    s.AddMapObject(group);
    for (int32_t p : prototypes) group->AddUnit(NewUnit(s, p), false, false, false);
    return group;
}

}  // namespace

// Calls DisplayFixture's SetUp directly, not WorldFixture's, because the data set is extended
// before it is written. The order matters: files on disk, then the data path, then the archives,
// then the global data, whose rules can only be changed once it exists.
void StreamFixture::SetUp() {
    sprites_test::DisplayFixture::SetUp();
    Folder = fixture::MakeTempFolder();
    fixture::TDataSet set = MakeWorldDataSet();
    TMemoryStream prototypes;
    // Sprite numbers 10 and 11 must match the pictures of the sprite list below.
    kit::WriteDoodlePrototypes(prototypes, {Prototype(1, 10, 0, 0, 1, 5), Prototype(2, 11, 1, 2, 0, 0)});
    set["scenario"][kPrototypeFile] = fixture::TBytes(prototypes.Bytes().begin(), prototypes.Bytes().end());
    set["scenario"][kDoodleSprites] =
        kit::EncodeGfxList(30, {Picture(10, 30, 40, 0x206020), Picture(11, 20, 20, 0xC06000, 4)});
    set["scenario"][kPictureFile] = kit::EncodeGfxList(
        31, {Picture(kPortrait, 16, 16, 0x804020), Picture(kPortrait + 1, 16, 16, 0x204080), Picture(710, 32, 24, 0x303030)});
    set["scenario"][kBackgroundFile] = kit::EncodeBackground(kit::TArgbImage(480, 320, 0xFF30A030u), 32);
    // The same bytes under a name of exactly 12 characters, so the test of the header's name
    // length has a real resource to load.
    set["scenario"][kTwelveCharacterName] = set["scenario"][kBackgroundFile];
    fixture::WriteDataSet(Folder, set);
    Data::InitDataPath(Folder);
    Data2::OpenArchives();
    Data2::CreateGlobalData();
    // Height steps of the fixture's maps slow a walk but block none.
    Data2::GlobalData->GameRules[Data2::HeightDiffMild] = 4;
    Data2::GlobalData->GameRules[Data2::HeightDiffSteep] = 8;
    // RichScenario's heights run from -5 to 5, so two squares differ by 10 at most, below this
    // limit of 12.
    Data2::GlobalData->GameRules[Data2::HeightDiffBlocked] = 12;
}

std::vector<uint8_t> Save(const TScenario& scenario) {
    TMemoryStream stream;
    scenario.SaveToStream(stream);
    return stream.Bytes();
}

// If reading throws, the unique_ptr destroys the partly read scenario and the exception goes on to
// the caller; the tests of refused streams depend on that.
std::unique_ptr<TScenario> Load(const std::vector<uint8_t>& bytes) {
    TMemoryStream stream(bytes.data(), bytes.size());
    auto scenario = std::make_unique<TScenario>();
    scenario->LoadFromStream(stream);
    return scenario;
}

// Works in dependency order: header names, then the resources they name, terrain, map objects,
// scripts, the computer side's records, and finally the ticks that set the walk going.
std::unique_ptr<TScenario> RichScenario() {
    auto s = testworld::TScenarioBuilder()
                 .Map(12, 8)
                 .Human("Red")
                 .Computer("Blue")
                 .Computer("Green")
                 .Relation(0, 2, 1)
                 .Alias("gold", 3)
                 .Alias("bridge", 1023)
                 .Build();
    s->ID = 77;
    s->Description = "Three sides and a river";
    // The explicit length of 16 counts 4 + 1 + 11 characters. Without it the string would end at
    // the NUL and hold only "Once".
    s->BookText = std::string("Once\0upon a time", 16);  // the book text may hold a NUL
    s->DoodlePrototypeFile = kPrototypeFile;
    s->DoodleSpriteFile = kDoodleSprites;
    s->PictureListFile = kPictureFile;
    s->BackgroundFile = kBackgroundFile;
    s->Standalone = 5;
    s->ReservedHeaderWord = 3;
    s->Turn = 4;
    s->PlayerOnTurn = 0;
    s->ViewingPlayer = s->GetPlayer(0);
    s->Players[0]->Portrait = kPortrait;
    s->Players[1]->Portrait = kPortrait + 1;
    s->Players[1]->Gold = 250;
    // These loads use the file names set above, and the doodles made further down look up their
    // prototypes in what is loaded here.
    s->LoadDoodlePrototypes();
    s->LoadPictureList();
    s->LoadBackground();
    {
        const std::vector<uint8_t> thumbnail = Picture(5, 24, 16, 0x4060A0);
        TMemoryStream stream(thumbnail.data(), thumbnail.size());
        s->Thumbnail.LoadFromStream(stream);
    }
    for (int32_t y = 0; y < s->Height; ++y)
        for (int32_t x = 0; x < s->Width; ++x) {
            const size_t i = size_t(s->SquareIndex(x, y));
            // The remainder is 0 to 10, so heights are -5 to 5: square (0, 0) gets -5 and (6, 4)
            // gets 54 % 11 - 5 = 5.
            s->Heights[i] = int16_t((x * 7 + y * 3) % 11 - 5);
            // The ford at (6, 4) costs 1 + 10 % 3 = 2; squares off the river cost 1 to 3.
            s->MoveCosts[i] = x == 6 && y != 4 ? 255 : uint8_t(1 + (x + y) % 3);  // a river with a ford
        }
    s->RefreshMapLayers();

    auto* area = new TArea;
    // Conversation 5000 below names this area by the same number, and the third side's kept list
    // shares the object.
    area->ID = 3000;
    for (int16_t x = 8; x < 11; ++x) area->InsertField({x, 2});
    s->Areas.Add(area);
    s->Players[2]->KeptVisibleAreas.Add(area);

    NewGroup(*s, 0, 1, 1, {kKnight, kWolf});
    // The only group made here with three units. Tests find it again in a loaded scenario by that
    // count, so a further group must not have three.
    TGroup* walker = NewGroup(*s, 0, 2, 5, {kWolf, kSkeleton, kWolf});
    NewGroup(*s, 1, 10, 6, {kSkeleton});
    NewGroup(*s, 2, 10, 1, {kKnight});

    auto* city = new TCity(s.get());
    city->X = 8 * kSquareSize + 20;
    city->Y = 4 * kSquareSize + 20;
    city->LocationName = "Harbour";
    for (int16_t x = 8; x < 10; ++x) city->Occupied.InsertField({x, 4});
    city->Entrances.InsertField({8, 5});
    // Writing the field leaves the owner of the city's visiting group as it was; the test that
    // compares whole walks evens this out first.
    city->Owner = 1;
    city->SetRowCount(2);
    city->AddDefender(1, NewUnit(*s, kWolf), false, false, false);
    city->AddOtherUnit(NewUnit(*s, kSkeleton), false, false, false);
    city->AddCivilianUnit(NewUnit(*s, kWolf), false, false, false);
    city->Flags.Add(TFlagInfo{1, city->X - 10, city->Y - 30});
    s->AddMapObject(city);
    auto* building = new TBuilding(s.get());
    building->X = 4 * kSquareSize + 20;
    building->Y = 1 * kSquareSize + 20;
    building->LocationName = "Tower";
    building->Occupied.InsertField({4, 1});
    s->AddMapObject(building);

    // The doodles stand on squares (3, 7) and (6, 7), one for each prototype.
    for (int32_t prototype : {1, 2}) {
        auto* doodle = new TDoodle(s.get());
        doodle->X = int16_t(prototype * 3 * kSquareSize + 20);
        doodle->Y = 7 * kSquareSize + 20;
        doodle->SetPrototype(s->FindDoodlePrototype(prototype));
        s->AddMapObject(doodle);
    }
    auto* drawing = new TDrawing(s.get());
    drawing->X = 100;
    drawing->Y = 30;
    drawing->Layer = 4;
    s->AddMapObject(drawing);
    auto* corpse = new TCorpse(s.get());
    corpse->InitWithGlobalSprite(SetSprite(3, 2), 0, kCorpseLayer, 140, 180);
    s->AddMapObject(corpse);
    auto* fallen = new TNaturalCorpse(s.get());
    fallen->Init(SetSprite(3, 5), 0, 3, kCorpseLayer, 300, 100);
    s->AddMapObject(fallen);
    auto* animation = new TAnimation(s.get());
    animation->Init(11, 200, 200, 12, 3, 2);
    s->AddMapObject(animation);

    // This unit is in the scenario's pool but in no group or city, so it must come back with a
    // null owner.
    TUnit* loose = NewUnit(*s, kKnight);
    s->LooseUnits.Add(loose);
    testworld::AddConversation(*s, 5001, 0x1, cotTurn, 0, 3);
    TConversation* talk = testworld::AddConversation(*s, 5000, 0x6, cotAreaEntered, 3000);
    talk->Name = "At the ford";
    talk->Pages.Add("Who goes there?");
    talk->Pages.Add("A friend.");
    // 31 is the highest local index used; a stream with a local alias of 32 is refused.
    talk->LocalAliases.push_back({"asked", 31});
    talk->Locals[31] = 2;
    // The qualifier is needed: a plain kPortrait here would mean streamtest's own 700.
    talk->SetPortrait(worldtest::kPortrait);  // from the game-wide unit sprites
    auto objective = std::make_unique<TQuestObjective>();
    objective->ID = 6000;
    objective->Name = "Hold the ford";
    objective->Text = "Keep the river crossing.";
    objective->Check.AddLine("RESULT 1");
    objective->SetScenario(s.get());
    objective->GiveToPlayer(0);
    s->Objectives.Add(objective.release());

    // The computer side keeps records of its units, a task holding one of
    // them, an army of the other and two queued script lines.
    AIHandler::TAIHandler& ai = *s->Players[1]->AI;
    TGroup* blue = nullptr;
    for (TMapObject* o : s->MapObjects)
        if (auto* g = dynamic_cast<TGroup*>(o); g && g->Owner == 1) blue = g;
    // Both units need records before the task and the army are made, since FindAIUnit looks the
    // records up by unit.
    ai.AddUnit(blue->Units[0]);
    ai.AddUnit(city->GarrisonAt(3));
    auto* task = new AIHandler::TAITask;
    task->Init(&ai, true);
    task->Name = "guard";
    task->Priority = 5;
    task->Units.Add(ai.FindAIUnit(blue->Units[0]));
    ai.FindAIUnit(blue->Units[0])->Busy = 1;
    ai.Tasks.Add(task);
    auto* army = new AIHandler::TAIArmy(&ai);
    army->ID = ai.NewID();
    army->Name = "harbour watch";
    AIHandler::TAIUnit* watcher = ai.FindAIUnit(city->GarrisonAt(3));
    // Membership is held on both sides: the army lists the record, and the record carries the
    // army's pointer, its ID and a flag. They must agree.
    army->Units.Add(watcher);
    watcher->Army = army;
    watcher->ArmyId = army->ID;
    watcher->InArmy = 1;
    ai.Armies.Add(army);
    ai.ScriptStack.Push("ATTACK harbour");
    ai.ScriptStack.Push("WAIT 2");

    // Two values in one word: the low byte 9 reads back as the highest unit level, the next byte 2
    // as the defeat video.
    s->LevelCap = 0x0209;
    for (int32_t sound : {60, 61}) s->AmbientSounds.Add(sound);
    s->MapMusic = 3;
    s->ReservedMusic = 9;
    s->FightMusic = 4;
    s->SecondFightMusic = 5;
    s->FightBackgrounds.Add(710);
    // A negative value, the variable named "gold" and the one named "bridge".
    s->GlobalVariables[0] = -7;
    s->GlobalVariables[3] = 1200;
    s->GlobalVariables[1023] = 1;
    s->RequiredUnitIds.Add(loose->ID);
    s->TakenUnitIds.Add(walker->Units[0]->ID);
    s->TransferLimit = 6;
    s->ViewOriginX = 40;
    s->ViewOriginY = 0;

    // Rain falls, and the walker is on its way across the ford.
    s->SetWeather(wkRain);
    s->WantedRain = 40;
    s->RefreshMapLayers();
    walker->MoveTo(4, 4, true, 0);
    // Stops at the first update that moves the walker off its starting X, which leaves it between
    // squares. If it never moves, the loop gives up after 200 updates and the tests' own
    // assertions report it.
    for (int32_t i = 1; i <= 200 && walker->X == 2 * kSquareSize + 20; ++i) s->Tick(i);
    // As the game keeps it: the side on turn sees what its groups see.
    s->RefreshSight(s->GetPlayerOnTurn());
    return s;
}

}  // namespace streamtest
