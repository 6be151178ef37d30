// Shared parts of the inspection commands (check, info, export): telling a
// data file's kind, opening it as the game does, and the game's display.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/Data/Archive.h"
#include "platform/Streams.h"
#include "platform/Strings.h"
#include "tools/kit/GameData.h"

class TAudioStream;

namespace GameData {
struct TDoodlePrototype;
class TScenario;
}

namespace datakit::inspect {

enum class Kind {
    Unknown,
    Archive,           // ".dat"
    Sprite,            // "GFX "
    SpriteList,        // "GFXL"
    Font,              // "FONT"
    SoundBank,         // "AUDL"
    AxSound,           // "AUDX"
    WavSound,          // RIFF WAVE
    Mp3Sound,          // MPEG audio
    UnitPrototypes,    // token files, told only by an option or by "default.txt"
    SpellPrototypes,
    SkillPrototypes,
    FontDescriptions,
    DoodlePrototypes,  // a scenario's doodle prototypes (token file)
    Background,        // "BCKG"
    Scenario,          // a scenario stream ("SCEN" after its ID)
    Book,              // a scenario book's marked-up text, told only by an option
    Save,              // a save game ("SAVE")
    Video,             // RIFF AVI (loose, never enciphered)
};

// The short name used in options and output ("dat", "gfx", "gfxl", "font",
// "audl", "audx", "wav", "mp3", "units", "spells", "skills", "fonts",
// "doodles", "bckg", "scn", "book", "sav", "avi").
const char* KindName(Kind kind);
// The kind of a name given to --as; false for an unknown name.
bool ParseKind(const std::string& name, Kind& kind);
// The kinds --as accepts, for messages.
std::string KindNames();

// Options every inspection command takes.
struct TFileOptions {
    bool plain = false;          // --plain: the file is not enciphered
    Kind forced = Kind::Unknown; // --as=KIND
    std::string entry;           // --entry=NAME: an entry of a ".dat" archive
    std::string data;            // --data=FOLDER: the game's data folder (scenarios)
};

// Takes --plain, --as=KIND, --entry=NAME and --data=FOLDER out of args (raising UsageError
// for a bad kind); the other arguments stay in order.
TFileOptions TakeFileOptions(std::vector<std::string>& args);

// The stream the game reads a loose file through: deciphered with the key of
// its own name, or (plain) as it is. Both allow sub-streams over regions.
std::unique_ptr<TStream> OpenLooseFile(const std::string& path, bool plain);

// A sound file (AxSound, WavSound or Mp3Sound) opened for reading through the
// game's decoder for its kind; the sound owns the stream. Raises the
// decoder's errors.
std::unique_ptr<TAudioStream> OpenSound(Kind kind, std::unique_ptr<TStream> stream);

// The kind told by the first bytes of a stream (the position is restored);
// token files are Unknown. Archives are told by their ".dat" name, since the
// game opens them by name.
Kind DetectKind(TStream& stream);

// One data file to inspect: a loose file or an entry of an archive, opened
// as the game opens it.
struct TDataFile {
    std::string name;                           // for messages
    Kind kind = Kind::Unknown;
    std::unique_ptr<Data::TArchive> archive;    // an archive, or the one holding the entry
    std::unique_ptr<TStream> stream;            // the file's bytes (null for an archive)
};

// Opens the file (or options.entry of it) and tells its kind: options.forced,
// else ".dat" names an archive, else the first bytes. Raises the game's
// errors for a file or entry that cannot be opened.
TDataFile OpenDataFile(const std::string& path, const TFileOptions& options);

// The kinds that token files of an archive's "default.txt" name: entry name
// (upper case) to kind; empty when the archive has no "default.txt". Raises
// the tokenizer's errors for a damaged one.
std::vector<std::pair<std::string, Kind>> TokenFileKinds(const Data::TArchive& archive);
// The kind of an archive entry: by its bytes, else by "default.txt".
Kind EntryKind(TStream& stream, const std::string& entryName,
               const std::vector<std::pair<std::string, Kind>>& tokenKinds);

// Reads a data file of the kind (not an archive) with the game's reader, to
// the last frame or sample; a short summary ("gfx, 1 frame of 12 x 9, raw"),
// or the reader's error.
std::string CheckStream(Kind kind, std::unique_ptr<TStream> stream);

// A scenario book's text read and parsed with the game's markup parser:
// the summary ("book, 5 runs, 812 bytes"), the header fields and one entry
// line per run (font normal, bold or italic, colour, text), or the entry
// lines alone. Text over 1 MB raises "Invalid data.", a bad tag the parser's
// error.
std::string CheckBook(TStream& stream);
bool InfoBook(TStream& stream);
void PrintBookRuns(TStream& stream);

// The game's display for loading sprites and fonts (tools/kit/GameData.h).
using kit::UseGameDisplay;
using kit::UseNoDisplay;

// Scenarios load as the game loads them: with the game-wide data (their
// units' prototypes and sprites) and the resources their headers name from a
// "scenario" archive. While a TScenarioPlace lives, scenario files of the
// path it was made for take the game-wide data of options.data, else of the
// first of the file's folder and its parent that holds "globals.dat" (or a
// "globals" folder); their resources come from the archive (for an archive
// or its entry), else from the folder the file lies in.
class TScenarioPlace {
public:
    TScenarioPlace(const std::string& path, Data::TArchive* archive, const TFileOptions& options);
    ~TScenarioPlace();
    TScenarioPlace(const TScenarioPlace&) = delete;
    TScenarioPlace& operator=(const TScenarioPlace&) = delete;
};
// A scenario stream read with TScenario::LoadFromStream at the current
// place (raises "No place for scenario files." outside one); the game-wide
// data stays loaded while the place lives.
std::unique_ptr<GameData::TScenario> LoadScenario(TStream& stream);
// "W x H squares, N players, N map objects, N units".
std::string ScenarioSummary(const GameData::TScenario& scenario);
// The summary and the info lines of a scenario.
std::string CheckScenario(TStream& stream);
bool InfoScenario(TStream& stream);
// The scenario list and the lobby find a scenario by its identifier (header
// word 80; 0 for campaign missions, which they leave out), so the scenarios
// of one archive must not share one. Reads the header of the named scenario
// stream and raises when an earlier one of `seen` (identifier to name) has
// the same non-zero identifier; else adds it.
void CheckScenarioIdentifier(TStream& stream, const std::string& name, std::map<int32_t, std::string>& seen);
// A save game as the game loads it: the header (a mission outside the
// campaign of the game-wide data is "Invalid data."), the transfer, then
// the scenario with the resources of the data folder's "scenario" archive.
// The summary, and the header's fields followed by the scenario's info.
std::string CheckSave(TStream& stream);
bool InfoSave(TStream& stream);

// A video through the game's video layer, every frame decoded: the
// summary, the info fields, or frame N (from 0) as a PNG picture.
std::string CheckVideo(TStream& stream);
bool InfoVideo(TStream& stream);
void ExportVideoFrame(TStream& stream, int frame, const std::string& out);

// A name or text from a file, fit for one output line: control bytes become
// '?'.
std::string Printable(const std::string& text);

// The fields of a doodle prototype's "entry" line (info and export).
std::string DoodleFields(const GameData::TDoodlePrototype& p);

}  // namespace datakit::inspect
