// check and info of scenario streams and save games: loaded with
// TScenario::LoadFromStream over the game-wide data, their resources from a
// "scenario" archive.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "engine/Data/DataPath.h"
#include "engine/Data2/Data2.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "tools/datakit/CmdInspect.h"
#include "tools/kit/ArchiveWriter.h"
#include "tools/kit/GameData.h"
#include "world/City.h"
#include "world/Decorations.h"
#include "world/Group.h"
#include "world/SaveFile.h"
#include "world/Scenario.h"
#include "world/ScenarioStream.h"
#include "world/Transfer.h"

namespace datakit::inspect {

namespace fs = std::filesystem;
using namespace GameData;

namespace {

// Everything known about where the current scenario file lies, together with what was opened for
// it. Either archive is set, for an entry, or folder is filled on the first load of a loose
// scenario. It cannot be copied, since two copies would both remove the scratch folder.
struct TPlace {
    std::string path;
    // Borrowed: the destructor does not delete it, so it must outlive the place.
    Data::TArchive* archive = nullptr;       // the archive the file is an entry of
    std::unique_ptr<Data::TArchive> folder;  // else the folder the file lies in
    bool plain = false;                      // a loose file and the resources beside it are not enciphered
    std::string scratch;                     // the plain resources enciphered for the game's reader
    std::string dataOption;
    std::unique_ptr<kit::TGameDataSession> session;
    std::string sessionFolder;

    TPlace() = default;
    TPlace(const TPlace&) = delete;
    TPlace& operator=(const TPlace&) = delete;
    ~TPlace() {
        // The archive over the scratch folder is closed before that folder is removed. remove_all
        // gets an error code so that a failed clean-up does not throw out of the destructor.
        folder.reset();
        std::error_code error;
        if (!scratch.empty()) fs::remove_all(scratch, error);
    }
};

// The one current place, set and deleted by TScenarioPlace. The loaders below take only a stream
// and find the rest here.
TPlace* place = nullptr;

// --data is taken as given. Otherwise the file's own folder is tried, then the one above it: for
// game/Save/a.sav with game/globals.dat, game/Save fails and game is the answer. A folder named
// "globals" serves as well as globals.dat.
std::string DataFolderOf(const TPlace& p) {
    if (!p.dataOption.empty()) return p.dataOption;
    std::error_code error;
    const fs::path folder = fs::absolute(p.path, error).parent_path();
    for (const fs::path& candidate : {folder, folder.parent_path()})
        if (fs::is_regular_file(candidate / "globals.dat", error) || fs::is_directory(candidate / "globals", error))
            return candidate.string();
    throw Exception("A scenario needs the game-wide data: --data=FOLDER names the folder of globals.dat.");
}

// A folder read as the game reads an archive's folder of loose files.
std::unique_ptr<Data::TArchive> FolderArchive(const fs::path& folder) {
    const AnsiString saved = Data::DataDirectory;
    // The archive finds its folder by a name under the global DataDirectory, so that is pointed at
    // the parent for a moment: /tmp/maps is opened as "maps" under "/tmp/". Both the normal way
    // out and the catch put the old value back, as later opens depend on it.
    Data::DataDirectory = folder.parent_path().string() + "/";
    try {
        auto archive = std::make_unique<Data::TArchive>(folder.filename().string(), Data::amFolder);
        Data::DataDirectory = saved;
        return archive;
    } catch (...) {
        Data::DataDirectory = saved;
        throw;
    }
}

// The resources a scenario stream's header names, each with the kind the
// game reads it as; none when the reader would refuse the header. The
// stream's position is restored.
std::vector<std::pair<std::string, Kind>> NamedResources(TStream& stream) {
    const int64_t start = stream.GetPosition();
    std::vector<std::pair<std::string, Kind>> resources;
    try {
        // Steps over the four-byte word that stands before the header.
        stream.ReadU32();
        TScenarioHeader header;
        header.LoadFromStream(stream);
        const std::pair<const AnsiString&, Kind> named[] = {{header.DoodlePrototypeFile, Kind::DoodlePrototypes},
                                                             {header.DoodleSpriteFile, Kind::SpriteList},
                                                             {header.PictureListFile, Kind::SpriteList},
                                                             {header.BackgroundFile, Kind::Background}};
        for (const auto& [name, kind] : named)
            if (!name.empty()) resources.emplace_back(name, kind);
    } catch (const std::exception&) {
        // A header that fails halfway must not leave a partial list. The error is swallowed here
        // because LoadScenario reads the same header again and reports it then.
        resources.clear();
    }
    stream.SetPosition(start);
    return resources;
}

// The resources of a loose file: the folder it lies in. Plain ones (as
// "datakit scenario --plain" writes them) are enciphered into a scratch
// folder first, since the game reads every resource through the cipher; one
// that is missing is refused with its name and its place beside the file.
std::unique_ptr<Data::TArchive> ResourceFolder(TPlace& p, const std::vector<std::pair<std::string, Kind>>& resources) {
    // Made absolute first, since the parent of a bare "a.scn" would be an empty path.
    const fs::path beside = fs::absolute(p.path).parent_path();
    // Enciphered resources can be read where they lie; only plain ones need the copies made below.
    if (!p.plain) return FolderArchive(beside);
    std::string pattern = (fs::temp_directory_path() / "ost-datakit-XXXXXX").string();
    // mkdtemp replaces the X's in the string itself with a unique ending, so pattern must be
    // writable and holds the real path afterwards.
    if (!mkdtemp(pattern.data())) throw Exception("Cannot create a scratch folder.");
    // Noted before any file is written, so that the place's destructor removes the folder even if
    // a copy below fails.
    p.scratch = pattern;
    for (const auto& [name, kind] : resources) {
        // A name that would leave the folder is left to the game's refusal.
        if (!IsSafeFileName(name)) continue;
        try {
            TFileStream in((beside / name).string(), fmOpenRead | fmShareDenyWrite);
            std::vector<uint8_t> bytes(size_t(in.GetSize()));
            if (!bytes.empty()) in.ReadBuffer(bytes.data(), int64_t(bytes.size()));
            kit::WriteEncipheredFile((fs::path(p.scratch) / name).string(), bytes);
        } catch (const std::exception& e) {
            // The message starts with the resource's name, since the scenario refers to several
            // and the user has to know which one could not be copied.
            throw Exception(Printable(name) + ": " + e.what());
        }
    }
    return FolderArchive(p.scratch);
}

// The scenario archive of the game is the place's for the life of the object.
class TResourceArchive {
public:
    // Takes no ownership: the archive must outlive this object. The former pointer is put back by
    // the destructor, so an exception during loading cannot leave the game pointing at an archive
    // that is about to go.
    explicit TResourceArchive(Data::TArchive* archive) : saved_(Data2::ScenarioArchive) {
        Data2::ScenarioArchive = archive;
    }
    ~TResourceArchive() { Data2::ScenarioArchive = saved_; }
    TResourceArchive(const TResourceArchive&) = delete;
    TResourceArchive& operator=(const TResourceArchive&) = delete;

private:
    Data::TArchive* saved_;
};

const char* ControllerName(uint8_t c) {
    switch (c) {
        case pcLocalHuman: return "human";
        case pcComputer: return "computer";
        case pcRemoteHuman: return "remote";
        default: return "unknown";
    }
}

const char* ObjectKindName(int16_t kind) {
    switch (kind) {
        case mokDoodle: return "doodle";
        case mokGroup: return "group";
        case mokBuilding: return "building";
        case mokDrawing: return "drawing";
        case mokCorpse: return "corpse";
        case mokCity: return "city";
        case mokAnimation: return "animation";
        case mokNaturalCorpse: return "natural-corpse";
        default: return "unknown";
    }
}

// Empty slots are skipped and leave no gap: units A, null and B give "A,B".
std::string UnitNames(const TUnit* const* units, int32_t count) {
    std::string names;
    for (int32_t i = 0; i < count; ++i)
        if (units[i]) names += (names.empty() ? "" : ",") + Printable(units[i]->GetDisplayName());
    return names;
}

// Builds one line of tab-separated fields: those every map object has, then extra ones for groups
// and cities, and the name last. The kind comes from the stored Kind value, while the extra fields
// follow the object's real class.
std::string ObjectFields(const TMapObject& o) {
    std::string s = "kind=" + std::string(ObjectKindName(o.Kind)) + "\tid=" + std::to_string(o.ID) +
                    "\tx=" + std::to_string(o.X) + "\ty=" + std::to_string(o.Y) +
                    "\tsquare=" + std::to_string(o.SquareX()) + "," + std::to_string(o.SquareY()) +
                    "\tlayer=" + std::to_string(o.Layer);
    if (const auto* group = dynamic_cast<const TGroup*>(&o)) {
        s += "\towner=" + std::to_string(group->Owner) + "\tfacing=" + std::to_string(group->Direction) +
             "\tunits=" + UnitNames(group->Units, kGroupSlots);
    } else if (const auto* city = dynamic_cast<const TCity*>(&o)) {
        int32_t garrison = 0;
        // Counts the slots that hold a unit, not the slots there are.
        for (int32_t i = 0; i < city->GarrisonSlotCount(); ++i) garrison += city->GarrisonAt(i) ? 1 : 0;
        std::string merchants;
        // Merchants that are not enabled are left out of the list.
        for (const auto& m : city->Merchants)
            if (m->Enabled) merchants += (merchants.empty() ? "" : ",") + Printable(m->GetName());
        s += "\towner=" + std::to_string(city->Owner) + "\tgarrison=" + std::to_string(garrison) +
             "\tothers=" + std::to_string(city->OtherUnits.Count()) +
             "\tcivilians=" + std::to_string(city->CivilianUnits.Count()) + "\tmerchants=" + merchants;
    }
    return s + "\tname=" + Printable(o.Name);
}

void Field(const char* name, const std::string& value) { std::printf("%s\t%s\n", name, value.c_str()); }
void Field(const char* name, int64_t value) { Field(name, std::to_string(value)); }

}  // namespace

// Only records where things are; the game data and the resource folder are opened by the first
// load that needs them. Any earlier place is deleted with its session and scratch folder. Keep one
// TScenarioPlace alive at a time, as the destructor clears whichever place is current.
TScenarioPlace::TScenarioPlace(const std::string& path, Data::TArchive* archive, const TFileOptions& options) {
    auto p = std::make_unique<TPlace>();
    p->path = path;
    p->archive = archive;
    p->plain = options.plain;
    p->dataOption = options.data;
    delete place;
    place = p.release();
}

TScenarioPlace::~TScenarioPlace() {
    delete place;
    place = nullptr;
}

namespace {

// The game-wide data of the place's data folder, loaded once.
void OpenSession() {
    if (!place) throw Exception("No place for scenario files.");
    const std::string dataFolder = DataFolderOf(*place);
    // Several files checked under one place share the loaded data; only a different data folder
    // causes a new load.
    if (!place->session || place->sessionFolder != dataFolder) {
        // The old session is closed before the next is built, so the two never overlap. If
        // building fails, session stays null and the next call tries again.
        place->session.reset();
        place->session = std::make_unique<kit::TGameDataSession>(dataFolder);
        place->sessionFolder = dataFolder;
    }
}

// A script's error on one line, after what names the script.
[[noreturn]] void RefuseScript(const std::string& what, const Exception& e) {
    // The message is copied so that its line breaks can become spaces, which keeps a refusal on
    // one line.
    std::string message = e.Message;
    for (char& ch : message)
        if (ch == '\n') ch = ' ';
    throw Exception(what + ": " + message);
}

// Every check script of the quests and objectives and every conversation
// page read as a run would read it (nothing evaluated): the first that
// would raise is refused with its message on one line.
void CheckScripts(TScenario& s) {
    // Quests and objectives share this list, and Type only decides which word the message uses.
    // The first failure throws, so later scripts and all conversations then go unchecked.
    for (TQuestObjective* o : s.Objectives.List) {
        try {
            o->Check.Validate();
        } catch (const Exception& e) {
            RefuseScript(std::string(o->Type == qtQuest ? "quest " : "objective ") + std::to_string(o->ID) + " \"" +
                             o->Name + "\"",
                         e);
        }
    }
    for (TConversation* c : s.Conversations.List)
        for (int32_t page = 0; page < c->Pages.Count(); ++page) {
            try {
                c->ValidatePage(page);
            } catch (const Exception& e) {
                // Pages are counted from 0 in the code but from 1 in the message, so index 0 is
                // reported as "page 1".
                RefuseScript("conversation " + std::to_string(c->ID) + " \"" + c->Name + "\" page " +
                                 std::to_string(page + 1),
                             e);
            }
        }
}

// What LoadSave reads from a save game, kept together so that the check and info commands can use
// the header, the carried units and the scenario after the stream is done with.
struct TSave {
    TSaveHeader Header;
    TTransfer Transfer;
    std::unique_ptr<TScenario> Scenario = std::make_unique<TScenario>();
};

// A save lies in the data folder's "Save" folder: its scenario takes the
// resources of that data folder's "scenario" archive, which the session
// opened.
std::unique_ptr<TSave> LoadSave(TStream& stream) {
    auto save = std::make_unique<TSave>();
    // The header must come first: its mission number decides which data CheckData is asked for,
    // and ReadSaveBody needs it to read the rest from where the header ended.
    save->Header.LoadFromStream(stream);
    OpenSession();
    Data::CheckData(IsCampaignMission(save->Header.Mission));
    // For a loose save this installs the pointer that is already there, so nothing changes. It
    // must come after OpenSession, which may set that pointer.
    TResourceArchive resources(place->archive ? place->archive : Data2::ScenarioArchive);
    ReadSaveBody(stream, save->Header, save->Transfer, *save->Scenario);
    return save;
}

// Prints the scenario's fields one per line, then an "entry" line for each player and each map
// object. Both lists count their index from 0, so the kind field is needed to tell the two apart.
// InfoSave and InfoScenario share it.
void InfoScenarioFields(const TScenario& scenario) {
    const TScenario* s = &scenario;
    // The scenario's header is rebuilt from the loaded object, and only its version is taken from
    // it.
    const TScenarioHeader header = TScenarioHeader::Of(*s);
    Field("id", int64_t(s->ID));
    Field("width", s->Width);
    Field("height", s->Height);
    Field("version", header.Version);
    Field("doodles", Printable(s->DoodlePrototypeFile));
    Field("doodle-sprites", Printable(s->DoodleSpriteFile));
    Field("pictures", Printable(s->PictureListFile));
    Field("background", Printable(s->BackgroundFile));
    Field("on-turn", s->PlayerOnTurn);
    Field("turn", s->Turn);
    Field("standalone", s->Standalone);
    Field("reserved", s->ReservedHeaderWord);
    Field("description", Printable(s->Description));
    Field("thumbnail", std::to_string(s->Thumbnail.Width()) + " x " + std::to_string(s->Thumbnail.Height()));
    Field("next-object-id", int64_t(s->PeekObjectId()));
    Field("weather", std::to_string(s->Weather) + " rain=" + std::to_string(s->WantedRain) +
                         " snow=" + std::to_string(s->WantedSnow) + " sand=" + std::to_string(s->WantedSand));
    Field("level-cap", s->MaxUnitLevel());
    Field("defeat-video", s->DefeatVideo());
    Field("music", std::to_string(s->MapMusic) + " " + std::to_string(s->ReservedMusic) + " " +
                       std::to_string(s->FightMusic) + " " + std::to_string(s->SecondFightMusic));
    Field("players", s->Players.Count());
    Field("map-objects", s->MapObjects.Count());
    Field("units", s->Units.Count());
    Field("loose-units", s->LooseUnits.Count());
    Field("areas", s->Areas.Count());
    Field("conversations", s->Conversations.Count());
    Field("objectives", s->Objectives.Count());
    for (int32_t i = 0; i < s->Players.Count(); ++i) {
        const TPlayer& p = *s->Players[i];
        std::printf("entry\tindex=%d\tkind=player\tid=%u\tcontroller=%s\tcolour=%d\tgold=%d\tportrait=%d\tname=%s\n", i,
                    p.ID, ControllerName(p.Controller), p.Colour, p.Gold, p.Portrait, Printable(p.Name).c_str());
    }
    for (int32_t i = 0; i < s->MapObjects.Count(); ++i)
        std::printf("entry\tindex=%d\t%s\n", i, ObjectFields(*s->MapObjects[i]).c_str());
}

}  // namespace

std::string ScenarioSummary(const TScenario& s) {
    return std::to_string(s.Width) + " x " + std::to_string(s.Height) + " squares, " +
           std::to_string(s.Players.Count()) + " players, " + std::to_string(s.MapObjects.Count()) +
           " map objects, " + std::to_string(s.Units.Count()) + " units";
}

// Opens the game-wide data, makes the file's resources the game's scenario archive, and lets the
// game's own reader do the loading. A place must exist, or OpenSession refuses.
std::unique_ptr<TScenario> LoadScenario(TStream& stream) {
    OpenSession();
    // Read before the load, which uses up the stream. The names serve twice: to pick the plain
    // files to encipher, and to find the culprit when the load fails.
    const std::vector<std::pair<std::string, Kind>> named = NamedResources(stream);
    // Made once and kept in the place. A later plain scenario under the same place therefore uses
    // the copies already made for the first.
    if (!place->archive && !place->folder) place->folder = ResourceFolder(*place, named);
    Data::TArchive* archive = place->archive ? place->archive : place->folder.get();
    // Stays in force through the catch block too, so the resources are tested under the same
    // archive as the load.
    TResourceArchive resources(archive);
    auto scenario = std::make_unique<TScenario>();
    try {
        scenario->LoadFromStream(stream);
    } catch (const std::exception&) {
        // The game's message does not say which file it comes from: a
        // resource that its own reader refuses is named with that reader's
        // message.
        for (const auto& [name, kind] : named) {
            std::string error;
            try {
                // Opening is inside the try as well, so a resource that is missing is named just
                // like one that cannot be read.
                CheckStream(kind, archive->Open(name));
            } catch (const std::exception& e) {
                error = e.what();
            }
            if (!error.empty()) throw Exception(Printable(name) + ": " + error);
        }
        // Every named resource passed its own reader, so the fault lies elsewhere and the game's
        // message goes out unchanged.
        throw;
    }
    return scenario;
}

// Loading alone does not validate the scripts, so they are checked as a second step; CheckSave
// leaves that step out.
std::string CheckScenario(TStream& stream) {
    const std::unique_ptr<TScenario> s = LoadScenario(stream);
    CheckScripts(*s);
    return "scn, " + ScenarioSummary(*s);
}

// The caller keeps seen across a run of files. If "a.scn" and then "b.scn" both carry identifier
// 7, the second call refuses and names "a.scn". Only the header is read, so no place or session is
// needed, but the stream is left behind the header and not rewound.
void CheckScenarioIdentifier(TStream& stream, const std::string& name, std::map<int32_t, std::string>& seen) {
    stream.ReadU32();
    TScenarioHeader header;
    header.LoadFromStream(stream);
    // Zero means that the scenario has no identifier, so any number of files may have it.
    if (header.Standalone == 0) return;
    const auto [first, fresh] = seen.try_emplace(header.Standalone, name);
    if (!fresh)
        throw Exception("scenario identifier " + std::to_string(header.Standalone) + " is also that of " +
                        Printable(first->second));
}

// Gives one line such as "sav, mission 3 (its start), turn 1, 4 units carried", followed by the
// scenario's summary. The carried units are those on offer, not those chosen.
std::string CheckSave(TStream& stream) {
    const std::unique_ptr<TSave> save = LoadSave(stream);
    const TSaveHeader& h = save->Header;
    return "sav, mission " + std::to_string(h.Mission) + (h.MissionStart ? " (its start)" : "") + ", turn " +
           std::to_string(h.Turn) + ", " + std::to_string(save->Transfer.Offered.Count()) + " units carried, " +
           ScenarioSummary(*save->Scenario);
}

// The save is loaded in full before the first line is printed, so a refused file gives no partial
// output. "turn" and "thumbnail" appear twice: first for the save, then for the scenario inside
// it.
bool InfoSave(TStream& stream) {
    const std::unique_ptr<TSave> save = LoadSave(stream);
    const TSaveHeader& h = save->Header;
    Field("format", "sav");
    Field("mission", h.Mission);
    Field("name", Printable(h.Name));
    Field("turn", h.Turn);
    Field("gold", h.Gold);
    Field("mission-start", h.MissionStart);
    Field("transfer", h.Transfer);
    Field("thumbnail", std::to_string(kThumbnailWidth) + " x " + std::to_string(kThumbnailHeight));
    Field("offered-units", save->Transfer.Offered.Count());
    Field("chosen-units", save->Transfer.Chosen.Count());
    InfoScenarioFields(*save->Scenario);
    return true;
}

// The result is true whenever it returns; a file that cannot be loaded is reported by an exception
// instead.
bool InfoScenario(TStream& stream) {
    const std::unique_ptr<TScenario> scenario = LoadScenario(stream);
    Field("format", "scn");
    InfoScenarioFields(*scenario);
    return true;
}

}  // namespace datakit::inspect
