// Opening data files for inspection as the game opens them, and telling
// their kind.
#include <algorithm>
#include <cstring>

#include "engine/AStreams/AXStream.h"
#include "engine/AStreams/MP3Stream.h"
#include "engine/AStreams/WAVStream.h"
#include "engine/D3DFrame/D3DFrame.h"
#include "engine/Data/Cipher.h"
#include "engine/Data/CryptoStream.h"
#include "engine/Data/Tokenizer.h"
#include "engine/Gfx/Font.h"
#include "engine/Gfx/GfxSetup.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "tools/datakit/CmdInspect.h"
#include "tools/datakit/Command.h"
#include "tools/kit/AudioWriter.h"
#include "world/DoodlePrototype.h"

namespace datakit::inspect {

namespace {

// Ties a kind to the short name that the --as option accepts and that messages print.
struct TKindName {
    Kind kind;
    const char* name;
};

// KindName and ParseKind both search this table from the top and stop at the first match, so a
// kind or a name should stand in one row only. Kind::Unknown has no row: KindName falls through to
// "unknown" for it, and ParseKind refuses that word.
constexpr TKindName kKindNames[] = {
    {Kind::Archive, "dat"},          {Kind::Sprite, "gfx"},
    {Kind::SpriteList, "gfxl"},      {Kind::Font, "font"},
    {Kind::SoundBank, "audl"},       {Kind::AxSound, "audx"},
    {Kind::WavSound, "wav"},         {Kind::Mp3Sound, "mp3"},
    {Kind::UnitPrototypes, "units"}, {Kind::SpellPrototypes, "spells"},
    {Kind::SkillPrototypes, "skills"}, {Kind::FontDescriptions, "fonts"},
    {Kind::DoodlePrototypes, "doodles"}, {Kind::Background, "bckg"}, {Kind::Scenario, "scn"},
    {Kind::Book, "book"}, {Kind::Save, "sav"}, {Kind::Video, "avi"},
};

// Compares exactly four bytes, so the caller must first know that four bytes were read at this
// address. Three-letter tags are padded with a space, as in "GFX ".
bool Tag(const uint8_t* bytes, const char* tag) { return std::memcmp(bytes, tag, 4) == 0; }

}  // namespace

const char* KindName(Kind kind) {
    for (const TKindName& k : kKindNames)
        if (k.kind == kind) return k.name;
    return "unknown";
}

// When no name matches, kind keeps its old value, so use it only after a result of true.
bool ParseKind(const std::string& name, Kind& kind) {
    for (const TKindName& k : kKindNames)
        if (SameText(name, k.name)) {
            kind = k.kind;
            return true;
        }
    return false;
}

std::string KindNames() {
    std::string names;
    for (const TKindName& k : kKindNames) {
        if (!names.empty()) names += ", ";
        names += k.name;
    }
    return names;
}

// Moves the file options out of args and leaves the other arguments there in their order, unknown
// "--" words included, for the caller to judge. An option given twice takes the last value. A
// UsageError leaves args as it was, since args is replaced only after the loop.
TFileOptions TakeFileOptions(std::vector<std::string>& args) {
    TFileOptions options;
    std::vector<std::string> rest;
    for (const std::string& a : args) {
        if (a == "--plain") {
            options.plain = true;
        } else if (a.rfind("--as=", 0) == 0) {
            // substr(5) skips the five characters of "--as=": "--as=gfx" gives "gfx" and so
            // Kind::Sprite, while a bare "--as=" gives an empty name that no row matches.
            if (!ParseKind(a.substr(5), options.forced))
                throw UsageError{"--as takes one of " + KindNames() + ", not '" + a.substr(5) + "'"};
        } else if (a.rfind("--data=", 0) == 0) {
            options.data = a.substr(7);
            if (options.data.empty()) throw UsageError{"--data takes the game's data folder"};
        } else if (a.rfind("--entry=", 0) == 0) {
            options.entry = a.substr(8);
            if (options.entry.empty()) throw UsageError{"--entry takes the name of an archive entry"};
        } else {
            rest.push_back(a);
        }
    }
    args = std::move(rest);
    return options;
}

// Callers read both sorts of file through the same TStream interface; plain alone decides whether
// the bytes pass through the cipher. Other programs may read the file while it is open but not
// write to it.
std::unique_ptr<TStream> OpenLooseFile(const std::string& path, bool plain) {
    Data::BuildCipherTable();
    if (plain) return std::make_unique<Data::TSubStream>(path, uint16_t(fmOpenRead | fmShareDenyWrite));
    return std::make_unique<Data::TCryptoStream>(path, uint16_t(fmOpenRead | fmShareDenyWrite));
}

// Only WavSound and AxSound are told apart here. Any other kind is opened as MP3, so the caller
// must already know that the data is a sound.
std::unique_ptr<TAudioStream> OpenSound(Kind kind, std::unique_ptr<TStream> stream) {
    std::unique_ptr<TAudioStream> sound;
    if (kind == Kind::WavSound) {
        // The game's refusal does not say what is wrong; the kit adds it.
        std::vector<uint8_t> bytes(size_t(std::max<int64_t>(0, stream->GetSize() - stream->GetPosition())));
        // The data from the current position to the end is kept in memory because explaining a
        // refusal needs the bytes after the reader has failed. The size is held at zero or more,
        // as a negative difference cast to size_t would ask for a huge buffer.
        if (!bytes.empty()) stream->ReadBuffer(bytes.data(), int32_t(bytes.size()));
        sound = std::make_unique<TWAVStream>();
        try {
            sound->Open(new TMemoryStream(bytes.data(), bytes.size()), asfRead, nullptr);
        } catch (const EAudioStreamError& e) {
            kit::RaiseExplainedWavError(e, bytes);
        }
        return sound;
    }
    if (kind == Kind::AxSound)
        sound = std::make_unique<TAXStream>();
    else
        sound = std::make_unique<TMP3Stream>();
    // release() gives up ownership, so the unique_ptr no longer deletes the stream once Open has
    // been handed it.
    sound->Open(stream.release(), asfRead, nullptr);
    return sound;
}

// Judges by the first bytes alone and puts the position back, so the caller can go on to read the
// same stream. Kinds with no signature here, such as archives, books and the prototype lists, come
// out as Unknown and must be found by name or forced.
Kind DetectKind(TStream& stream) {
    const int64_t start = stream.GetPosition();
    uint8_t b[12] = {};
    // A short file is no error: n tells how many bytes arrived, and each test below first asks for
    // as many as it compares.
    const int32_t n = stream.Read(b, 12);
    stream.SetPosition(start);
    // Must come before the RIFF test below, because a video starts with RIFF too. Only "AVI " at
    // offset 8 tells them apart; any other RIFF data counts as WAV.
    if (n >= 12 && Tag(b, "RIFF") && Tag(b + 8, "AVI ")) return Kind::Video;
    if (n >= 4) {
        if (Tag(b, "AUDL")) return Kind::SoundBank;
        if (Tag(b, "AUDX")) return Kind::AxSound;
        if (Tag(b, "RIFF")) return Kind::WavSound;
        if (Tag(b, "SAVE")) return Kind::Save;
    }
    if (n >= 8) {
        // These formats keep their tag behind a first four-byte word, hence the offset of 4 and
        // the need for eight bytes.
        if (Tag(b + 4, "GFX ")) return Kind::Sprite;
        if (Tag(b + 4, "GFXL")) return Kind::SpriteList;
        if (Tag(b + 4, "FONT")) return Kind::Font;
        if (Tag(b + 4, "BCKG")) return Kind::Background;
        if (Tag(b + 4, "SCEN")) return Kind::Scenario;
    }
    if (n >= 3 && std::memcmp(b, "ID3", 3) == 0) return Kind::Mp3Sound;
    // An MP3 without an ID3 tag starts with a frame sync of eleven set bits. FF FB passes, as FB &
    // E0 is E0; FF D8 fails, as D8 & E0 is C0.
    if (n >= 2 && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0) return Kind::Mp3Sound;
    return Kind::Unknown;
}

std::vector<std::pair<std::string, Kind>> TokenFileKinds(const Data::TArchive& archive) {
    std::vector<std::pair<std::string, Kind>> kinds;
    bool found = false;
    for (int32_t i = 0; i < archive.GetCount(); ++i)
        if (SameText(archive.GetFileName(i), "default.txt")) found = true;
    // Without the list the result is empty, and EntryKind then has only the signatures to go by.
    if (!found) return kinds;
    // The game's list of data files: tokens 7, 16, 17 and 18 name the unit,
    // spell and skill prototypes and the font descriptions.
    std::unique_ptr<TStream> list = archive.Open("default.txt");
    for (int token = 1; token <= 18; ++token) {
        AnsiString name;
        try {
            // Each call moves the stream past one token, so the names before a wanted one must be
            // read too, and a bad token among them also ends the listing.
            name = Data::ReadTokenString(*list);
        } catch (const std::exception& e) {
            throw Exception("default.txt: " + Printable(e.what()));
        }
        Kind kind = Kind::Unknown;
        switch (token) {
            case 7: kind = Kind::UnitPrototypes; break;
            case 16: kind = Kind::SpellPrototypes; break;
            case 17: kind = Kind::SkillPrototypes; break;
            case 18: kind = Kind::FontDescriptions; break;
            default: break;
        }
        // Stored in upper case because EntryKind compares with the upper-cased entry name.
        if (kind != Kind::Unknown) kinds.emplace_back(UpperCase(name), kind);
    }
    return kinds;
}

// A signature in the data outranks the list. Where token 7 reads "Units.txt", an untagged entry
// "units.txt" matches as "UNITS.TXT" and becomes UnitPrototypes.
Kind EntryKind(TStream& stream, const std::string& entryName,
               const std::vector<std::pair<std::string, Kind>>& tokenKinds) {
    const Kind kind = DetectKind(stream);
    if (kind != Kind::Unknown) return kind;
    const std::string upper = UpperCase(entryName);
    for (const auto& [name, k] : tokenKinds)
        if (name == upper) return k;
    return Kind::Unknown;
}

TDataFile OpenDataFile(const std::string& path, const TFileOptions& options) {
    TDataFile file;
    file.name = path;
    // A forced kind outranks the extension: "x.dat" with --as=units is read as a loose file,
    // unless --entry is given, which makes any path an archive.
    const bool isArchive = options.forced == Kind::Archive ||
                           (options.forced == Kind::Unknown && SameText(ExtractFileExt(path), ".dat"));
    if (isArchive || !options.entry.empty()) {
        Data::BuildCipherTable();
        file.archive = std::make_unique<Data::TArchive>(Data::TArchive::FromDatFile(path));
        if (options.entry.empty()) {
            file.kind = Kind::Archive;
            return file;
        }
        file.name = path + ":" + options.entry;
        file.stream = file.archive->Open(options.entry);
        // With --entry, --as=dat speaks of the outer file, so the entry's own kind is still worked
        // out.
        if (options.forced != Kind::Unknown && options.forced != Kind::Archive) {
            file.kind = options.forced;
        } else {
            file.kind = EntryKind(*file.stream, options.entry, TokenFileKinds(*file.archive));
        }
        return file;
    }
    // The game plays videos as they are: they are never enciphered.
    const bool video = options.forced == Kind::Video ||
                       (options.forced == Kind::Unknown && DetectKind(*OpenLooseFile(path, true)) == Kind::Video);
    // The probe for a video used a stream of its own, closed by now, so reading starts afresh at
    // the beginning of the file.
    file.stream = OpenLooseFile(path, options.plain || video);
    file.kind = options.forced != Kind::Unknown ? options.forced : DetectKind(*file.stream);
    // Looks once more without the cipher, only to give a helpful refusal. If that finds nothing
    // either, the file is returned with Kind::Unknown and the caller has to deal with it.
    if (file.kind == Kind::Unknown && !options.plain) {
        // A file nobody enciphered reads as noise through the cipher.
        const Kind asItIs = DetectKind(*OpenLooseFile(path, true));
        if (asItIs != Kind::Unknown)
            throw Exception(Format("Unknown data format as the game reads it; as it is, the file is %s data: give "
                                   "--plain for files that are not enciphered.",
                                   KindName(asItIs)));
    }
    return file;
}

// Keeps text from breaking the tab-separated, one-line output: "a\tb" becomes "a?b". The cast
// matters where char is signed, since bytes from 0x80 up would be negative there and be replaced
// too.
std::string Printable(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

// The name is bounded by strnlen because it may fill its array with no closing zero.
std::string DoodleFields(const GameData::TDoodlePrototype& p) {
    return "id=" + std::to_string(p.ID) + "\tsprite=" + std::to_string(p.SpriteID) +
           "\tanimation=" + std::to_string(p.AnimationMode) + "\tperiod=" + std::to_string(p.Period) +
           "\tchance=" + std::to_string(p.Chance) + "\tstamp=" + std::to_string(p.StampMode) +
           "\theight=" + std::to_string(p.HeightChange) + "\tcost=" + std::to_string(p.MoveCostChange) +
           "\tlayer=" + std::to_string(p.Layer) + "\tsound=" + std::to_string(p.SoundID) +
           "\tvolume=" + std::to_string(p.SoundVolume) +
           "\tname=" + Printable(std::string(p.Name, strnlen(p.Name, sizeof p.Name)));
}

}  // namespace datakit::inspect
