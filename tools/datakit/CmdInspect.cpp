// datakit check and info: whether the game accepts a data file, and what it
// holds, read with the game's own readers.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

#include "engine/AStreams/AXStream.h"
#include "engine/AStreams/AudioList.h"
#include "engine/AStreams/MP3Stream.h"
#include "engine/AStreams/WAVStream.h"
#include "engine/Data2/Prototypes.h"
#include "engine/Gfx/Font.h"
#include "engine/Gfx/Sprite.h"
#include "engine/Gfx/SpriteList.h"
#include "platform/Exceptions.h"
#include "tools/datakit/CmdInspect.h"
#include "world/Background.h"
#include "world/DoodlePrototype.h"
#include "tools/datakit/Command.h"
#include "tools/kit/ArchiveWriter.h"

namespace datakit::inspect {

namespace {

// The result has a fixed length of ten characters, "0x" and eight digits. InfoSpriteHeader relies
// on this when it cuts off the leading part.
std::string Hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}

// A value that is none of the four codes is reported as pixels held in surfaces.
const char* CompressionName(int c) {
    switch (c) {
        case Gfx::scRaw: return "raw";
        case Gfx::scByteRuns: return "byte-runs";
        case Gfx::scWordRuns: return "word-runs";
        case Gfx::scLzrw: return "lzrw1kh";
        default: return "surfaces";
    }
}

// Anything other than one channel is called stereo.
const char* ChannelsName(uint32_t channels) { return channels == 1 ? "mono" : "stereo"; }

// Reads a whole sound through its decoder; returns the frames delivered.
int64_t DecodeAll(TAudioStream& sound) {
    // Room for 4096 frames, the largest block asked for below. The samples are thrown away; the
    // point is that a damaged sound makes the decoder throw on the way.
    std::vector<uint8_t> buffer(size_t(4096) * sound.Format().BytesPerFrame);
    int64_t total = 0;
    // For MP3 the length is only an estimate, so the end is found by a short read instead. A sound
    // of 10000 frames is read as 4096, 4096 and 1808; one of exactly 8192 needs a third read that
    // returns 0.
    if (dynamic_cast<TMP3Stream*>(&sound)) {
        for (;;) {
            const int32_t got = sound.Read(buffer.data(), 4096);
            total += got;
            if (got < 4096) break;
        }
        return total;
    }
    // Other decoders know how many frames are left, so the last request is cut down to the
    // remainder.
    while (sound.FramesLeft() > 0) {
        const int32_t n = std::min(sound.FramesLeft(), 4096);
        total += sound.Read(buffer.data(), n);
    }
    return total;
}

std::string SoundFormat(const TAudioStream& sound) {
    const TAudioFormat& f = sound.Format();
    return std::to_string(f.Rate) + " Hz, " + std::to_string(f.Bits) + " bits, " + ChannelsName(f.Channels);
}

// ---- check -----------------------------------------------------------------

std::string CheckSprite(TStream& stream) {
    // The sprite is converted for the display, unlike in InfoSprite, so a failure of the
    // conversion is found as well. RunCheck sets up the display beforehand.
    Gfx::TSprite sprite(Gfx::kSpriteConvert);
    sprite.LoadFromStream(stream);
    std::string s = "gfx, " + std::to_string(sprite.GetFrameCount()) +
                    (sprite.GetFrameCount() == 1 ? " frame of " : " frames of ") +
                    std::to_string(sprite.Width()) + " x " + std::to_string(sprite.Height()) + ", " +
                    CompressionName(sprite.Compression());
    if (sprite.HasAlpha()) s += ", alpha";
    return s;
}

// Entries are loaded on demand, so opening the list is not enough to check it. Each sprite is
// acquired and released in turn, and the first bad one fails the list.
std::string CheckSpriteList(std::unique_ptr<TStream> stream) {
    Gfx::TSpriteList list(Gfx::kSpriteOnDemand | Gfx::kSpriteConvert);
    // The list takes over the stream, which is why ownership is released here.
    list.OpenStream(stream.release());
    for (int32_t i = 0; i < list.EntryCount(); ++i) {
        try {
            list.AcquireAt(i);
        } catch (const std::exception& e) {
            // The reader's message is kept, with the sprite's ID in front so that the bad record
            // can be found.
            throw Exception("sprite " + std::to_string(list.Entry(i).ID) + ": " + e.what());
        }
        list.ReleaseAt(i);
    }
    return "gfxl, " + std::to_string(list.EntryCount()) + " sprites";
}

std::string CheckFont(TStream& stream) {
    Gfx::TFont font;
    font.LoadFromStream(stream);
    return "font, " + std::to_string(font.BitDepth()) + " bits, height " + std::to_string(font.Height()) +
           ", cell width " + std::to_string(font.CellWidth());
}

// Decodes each sound of the bank to its end; the first failure is thrown again with the sound's
// ID. The AX and MP3 counts cover the sounds that passed, which are all of them when the summary
// is returned.
std::string CheckSoundBank(std::unique_ptr<TStream> stream) {
    TAudioList bank;
    bank.Open(stream.release(), false);
    int ax = 0, mp3 = 0;
    for (int32_t i = 0; i < bank.Count(); ++i) {
        const TAudioList::TAudioListEntry& e = bank.Entry(i);
        try {
            std::unique_ptr<TAudioStream> sound(bank.CreateStream(i, false));
            DecodeAll(*sound);
        } catch (const std::exception& ex) {
            throw Exception("sound " + std::to_string(e.Id) + ": " + ex.what());
        }
        (e.Type == TAudioList::atAX ? ax : mp3)++;
    }
    return "audl, " + std::to_string(bank.Count()) + " sounds (" + std::to_string(ax) + " AX, " +
           std::to_string(mp3) + " MP3)";
}

// The format comes from the opened decoder, but the frame count is what DecodeAll delivered, so
// for MP3 it is the real length and not the estimate.
std::string CheckSound(Kind kind, std::unique_ptr<TStream> stream) {
    std::unique_ptr<TAudioStream> sound = OpenSound(kind, std::move(stream));
    std::string s = KindName(kind);
    if (auto* ax = dynamic_cast<TAXStream*>(sound.get())) s += ax->IsADPCM() ? ", IMA ADPCM" : ", PCM";
    if (auto* mp3 = dynamic_cast<TMP3Stream*>(sound.get())) s += ", layer " + std::to_string(mp3->Layer());
    s += ", " + SoundFormat(*sound);
    const int64_t frames = DecodeAll(*sound);
    return s + ", " + std::to_string(frames) + " frames";
}

// Loading is the whole check: a loader that refuses the file throws, and otherwise the number of
// records is reported. Font descriptions take the default branch, as CheckStream sends nothing but
// the five token kinds here.
std::string CheckTokenFile(Kind kind, TStream& stream) {
    int32_t n = 0;
    switch (kind) {
        case Kind::UnitPrototypes: {
            Data::TDynamicArray<GameData::TUnitPrototype> records;
            GameData::LoadUnitPrototypes(stream, records);
            n = records.Count();
            break;
        }
        case Kind::SpellPrototypes: {
            Data::TDynamicArray<GameData::TSpellPrototype> records;
            GameData::LoadSpellPrototypes(stream, records);
            n = records.Count();
            break;
        }
        case Kind::SkillPrototypes: {
            Data::TDynamicArray<GameData::TSkillPrototype> records;
            GameData::LoadSkillPrototypes(stream, records);
            n = records.Count();
            break;
        }
        case Kind::DoodlePrototypes: {
            Data::TDynamicArray<GameData::TDoodlePrototype> records;
            GameData::LoadDoodlePrototypes(stream, records);
            n = records.Count();
            break;
        }
        default: {
            Data::TDynamicArray<Data2::TFontDescription> records;
            Data2::LoadFontDescriptions(stream, records);
            n = records.Count();
            break;
        }
    }
    return std::string(KindName(kind)) + ", " + std::to_string(n) + " records";
}

std::string CheckBackground(TStream& stream) {
    GameData::TBackground background;
    background.LoadFromStream(stream);
    // The pixel size is that of the full tiles, so it includes whatever was filled in at the right
    // and bottom edges.
    return "bckg, " + std::to_string(background.Columns) + " x " + std::to_string(background.Rows) + " tiles (" +
           std::to_string(background.Columns * GameData::kBackgroundTileSize) + " x " +
           std::to_string(background.Rows * GameData::kBackgroundTileSize) + " pixels)";
}

// Marked noreturn so that CheckStream can end with this call and RunInfo can use it as a switch
// branch without a break.
[[noreturn]] void UnknownFormat() {
    throw Exception("Unknown data format (token files need --as=units, spells, skills, fonts or doodles).");
}

}  // namespace

// Returns a one-line summary, or throws the reader's error when the data is refused. It owns the
// stream: readers that keep it for longer get it moved on, the others borrow it for the call. It
// stands outside the unnamed namespace because the bank command uses it too.
std::string CheckStream(Kind kind, std::unique_ptr<TStream> stream) {
    switch (kind) {
        case Kind::Sprite: return CheckSprite(*stream);
        case Kind::SpriteList: return CheckSpriteList(std::move(stream));
        case Kind::Font: return CheckFont(*stream);
        case Kind::SoundBank: return CheckSoundBank(std::move(stream));
        case Kind::AxSound:
        case Kind::WavSound:
        case Kind::Mp3Sound: return CheckSound(kind, std::move(stream));
        case Kind::UnitPrototypes:
        case Kind::SpellPrototypes:
        case Kind::SkillPrototypes:
        case Kind::FontDescriptions:
        case Kind::DoodlePrototypes: return CheckTokenFile(kind, *stream);
        case Kind::Background: return CheckBackground(*stream);
        case Kind::Scenario: return CheckScenario(*stream);
        case Kind::Book: return CheckBook(*stream);
        case Kind::Save: return CheckSave(*stream);
        case Kind::Video: return CheckVideo(*stream);
        // Concerns archives found as entries; an archive given as the file itself goes from
        // RunCheck to CheckArchive and does not come here.
        case Kind::Archive: throw Exception("An archive inside an archive is not read by the game.");
        // Leaves the switch for the error below. Without a default branch, compilers can warn when
        // a new kind is not handled.
        case Kind::Unknown: break;
    }
    UnknownFormat();
}

namespace {

// Every entry by its kind; the first refused entry fails the archive.
std::string CheckArchive(const Data::TArchive& archive) {
    // A faulty entry name fails the archive at once, before any contents are read.
    if (const AnsiString fault = kit::EntryNameFault(archive); !fault.empty()) throw Exception(fault);
    // Token files cannot be recognised by their contents alone, so their kinds are worked out once
    // from the archive and handed to EntryKind for each entry.
    const auto tokenKinds = TokenFileKinds(archive);
    int checked = 0, refused = 0;
    std::string firstError;
    std::map<int32_t, std::string> scenarios;  // by identifier
    for (int32_t i = 0; i < archive.GetCount(); ++i) {
        const std::string name = archive.GetFileName(i);
        // Errors are caught per entry, so the loop goes on after a refusal and the final count
        // covers the whole archive.
        try {
            std::unique_ptr<TStream> stream = archive.OpenEntry(i);
            const Kind kind = EntryKind(*stream, name, tokenKinds);
            // An entry of unknown kind is neither checked nor refused; it shows up among the
            // "other kinds" in the summary.
            if (kind == Kind::Unknown) continue;
            CheckStream(kind, std::move(stream));
            // CheckStream has consumed the first stream, so the identifier check opens the entry
            // again.
            if (kind == Kind::Scenario) CheckScenarioIdentifier(*archive.OpenEntry(i), name, scenarios);
            ++checked;
        } catch (const std::exception& e) {
            // The old value of the counter is compared, so just the first refusal sets the message
            // while later ones are still counted.
            if (refused++ == 0) firstError = Printable(name) + ": " + e.what();
        }
    }
    if (refused > 0)
        throw Exception(firstError + " (" + std::to_string(refused) + " of " + std::to_string(archive.GetCount()) +
                        " entries refused)");
    // Reached only without refusals, so the difference is the number of unknown entries: with 10
    // entries and 7 checked, 3 are of other kinds.
    return "dat, " + std::to_string(archive.GetCount()) + " entries (" + std::to_string(checked) + " checked, " +
           std::to_string(archive.GetCount() - checked) + " of other kinds)";
}

// Prints one line per file and goes on after a refused one; the exit code is 1 if at least one was
// refused. Usage errors are thrown before the first file is opened.
int RunCheck(const std::vector<std::string>& arguments) {
    // A copy, because TakeFileOptions takes the options it knows out of the list. What still
    // begins with two dashes afterwards is unknown.
    std::vector<std::string> files = arguments;
    const TFileOptions options = TakeFileOptions(files);
    if (files.empty()) throw UsageError{"expected at least one file"};
    for (const std::string& f : files)
        if (f.rfind("--", 0) == 0) throw UsageError{"unknown option '" + f + "'"};
    UseGameDisplay();
    int refused = 0;
    for (const std::string& path : files) {
        std::string line;
        try {
            TDataFile file = OpenDataFile(path, options);
            // A named local, though nothing reads it, so that it lives until the check of this
            // file is over. It needs the opened archive and therefore comes after OpenDataFile.
            const TScenarioPlace place(path, file.archive.get(), options);
            line = file.kind == Kind::Archive ? CheckArchive(*file.archive)
                                              : CheckStream(file.kind, std::move(file.stream));
            line = "OK " + line;
        } catch (const std::exception& e) {
            line = Printable(e.what());
            ++refused;
        }
        // With --entry the label is the path, a colon and the entry's name, so the line shows
        // which part of the archive was looked at.
        std::printf("%s: %s\n", Printable(options.entry.empty() ? path : path + ":" + options.entry).c_str(),
                    line.c_str());
    }
    std::fflush(stdout);
    return refused > 0 ? 1 : 0;
}

// ---- info ------------------------------------------------------------------
// Header fields as "field<TAB>value" lines, then one "entry" (or "frame")
// line per item with tab-separated key=value fields.

void Field(const char* name, const std::string& value) { std::printf("%s\t%s\n", name, value.c_str()); }
// The 64-bit parameter holds unsigned 32-bit IDs without turning large ones negative.
void Field(const char* name, int64_t value) { Field(name, std::to_string(value)); }

void InfoSpriteHeader(const Gfx::TSprite& s) {
    Field("id", int64_t(s.ID));
    // Keeps the last four of Hex's eight digits: 0x00001234 is printed as 1234. The alpha mode
    // below keeps the last two.
    Field("type", Hex(s.Type()).substr(6));
    Field("compression", CompressionName(s.Compression()));
    Field("animation", s.Animation());
    Field("bits", s.BitsPerPixel());
    Field("alpha", Hex(s.AlphaMode()).substr(8));
    Field("frames", s.GetFrameCount());
    Field("drawn-frames", s.GetAnimationLength());
    Field("width", s.Width());
    Field("height", s.Height());
    Field("hot-x", s.HotSpotX());
    Field("hot-y", s.HotSpotY());
    // The reserved value for "no key" is printed as a word, so it cannot be mistaken for a colour.
    Field("key", s.ColorKey() == Gfx::kNoColorKey ? std::string("none") : Hex(s.ColorKey()));
    Field("shadow", s.HasShadow() ? Hex(s.Shadow()) : std::string("none"));
}

// One sprite as key=value fields for an entry line, shared by sprite lists and background tiles.
// There is no tab at either end; the caller adds the separators.
std::string SpriteFields(const Gfx::TSprite& s) {
    return "frames=" + std::to_string(s.GetFrameCount()) + "\twidth=" + std::to_string(s.Width()) +
           "\theight=" + std::to_string(s.Height()) + "\tbits=" + std::to_string(s.BitsPerPixel()) +
           "\tcompression=" + CompressionName(s.Compression()) + "\tanimation=" + std::to_string(s.Animation()) +
           "\talpha=" + std::to_string(s.AlphaMode()) + "\thot-x=" + std::to_string(s.HotSpotX()) +
           "\thot-y=" + std::to_string(s.HotSpotY());
}

// Returns false when an entry was refused.
bool InfoSprite(TStream& stream) {
    // No conversion flag here, so the header fields show what the file stores and not what the
    // display would make of it.
    Gfx::TSprite sprite(0);
    sprite.LoadFromStream(stream);
    Field("format", "gfx");
    InfoSpriteHeader(sprite);
    // Sprites held as surfaces have no per-frame byte buffers to measure, so their frame lines are
    // left out.
    if (!sprite.HasSurfaces())
        for (int i = 0; i < sprite.GetFrameCount(); ++i)
            std::printf("frame\tindex=%d\tpixels=%zu\tmask=%zu\n", i, sprite.Frame(i).Pixels.size(),
                        sprite.Frame(i).Mask.size());
    return true;
}

bool InfoSpriteList(std::unique_ptr<TStream> stream) {
    const int64_t start = stream->GetPosition();
    // Sizes are counted from where the list begins, which need not be the start of the stream.
    const int64_t streamSize = stream->GetSize() - start;
    // Reads the ID ahead of the list and then goes back, so that OpenStream sees the list from its
    // beginning. With fewer than four bytes the ID is reported as 0 and OpenStream decides about
    // the rest.
    const int32_t listId = streamSize >= 4 ? stream->ReadI32() : 0;
    stream->SetPosition(start);
    Gfx::TSpriteList list(Gfx::kSpriteOnDemand);
    list.OpenStream(stream.release());
    Field("format", "gfxl");
    Field("id", listId);
    Field("sprites", list.EntryCount());
    // A record's size: the bytes up to the next record (or the end).
    std::vector<int64_t> offsets;
    for (int32_t i = 0; i < list.EntryCount(); ++i) offsets.push_back(list.Entry(i).Offset);
    // The entries need not be stored in the order of their offsets, so the next record is looked
    // up in a sorted copy.
    std::sort(offsets.begin(), offsets.end());
    bool ok = true;
    for (int32_t i = 0; i < list.EntryCount(); ++i) {
        const Gfx::TSpriteEntry e = list.Entry(i);
        // Finds the first offset strictly greater than this one, so entries sharing a record get
        // the same size. With offsets 100, 300, 300 and a stream of 500 bytes, each size is 200.
        auto next = std::upper_bound(offsets.begin(), offsets.end(), int64_t(e.Offset));
        const int64_t size = (next == offsets.end() ? streamSize : *next) - e.Offset;
        std::string fields;
        try {
            // The fields are put into text before the release, since the sprite may be used only
            // while it is acquired.
            Gfx::TSprite* sprite = list.AcquireAt(i);
            fields = "kind=gfx\t" + SpriteFields(*sprite);
            list.ReleaseAt(i);
        } catch (const std::exception& ex) {
            // A bad sprite still gets its line, with the error in place of the fields, and the
            // listing goes on; the false result makes the exit code 1.
            fields = "error=" + Printable(ex.what());
            ok = false;
        }
        std::printf("entry\tindex=%d\tid=%d\toffset=%d\tsize=%lld\t%s\n", i, e.ID, e.Offset, (long long)size,
                    fields.c_str());
    }
    return ok;
}

bool InfoFont(TStream& stream) {
    Gfx::TFont font;
    font.LoadFromStream(stream);
    Field("format", "font");
    Field("id", int64_t(font.ID));
    Field("bits", font.BitDepth());
    Field("height", font.Height());
    Field("cell-width", font.CellWidth());
    Field("key", Hex(font.ColorKey()));
    Field("pixel-bytes", font.PixelDataSize());
    std::string widths;
    // The widths of all 256 characters in code order, separated by spaces; the first gets no space
    // in front.
    for (int c = 0; c < 256; ++c) widths += (c ? " " : "") + std::to_string(font.CharWidth(uint8_t(c)));
    Field("widths", widths);
    return true;
}

// The frame count is what the decoder states and not a decoded total, so for MP3 it is an
// estimate.
std::string SoundFields(const TAudioStream& sound) {
    const TAudioFormat& f = sound.Format();
    std::string s = "rate=" + std::to_string(f.Rate) + "\tbits=" + std::to_string(f.Bits) +
                    "\tchannels=" + std::to_string(f.Channels) + "\tframes=" + std::to_string(sound.Length());
    if (auto* ax = dynamic_cast<const TAXStream*>(&sound)) s += ax->IsADPCM() ? "\tcoding=adpcm" : "\tcoding=pcm";
    if (auto* mp3 = dynamic_cast<const TMP3Stream*>(&sound)) s += "\tlayer=" + std::to_string(mp3->Layer());
    return s;
}

bool InfoSoundBank(std::unique_ptr<TStream> stream) {
    TAudioList bank;
    bank.Open(stream.release(), false);
    Field("format", "audl");
    Field("sounds", bank.Count());
    Field("data-offset", bank.DataOffset());
    bool ok = true;
    for (int32_t i = 0; i < bank.Count(); ++i) {
        const TAudioList::TAudioListEntry& e = bank.Entry(i);
        std::string fields;
        try {
            // Opens each sound without decoding it. A sound damaged further in can therefore be
            // listed here without an error and still be refused by the check command.
            std::unique_ptr<TAudioStream> sound(bank.CreateStream(i, false));
            fields = SoundFields(*sound);
        } catch (const std::exception& ex) {
            fields = "error=" + Printable(ex.what());
            ok = false;
        }
        std::printf("entry\tindex=%d\tid=%d\toffset=%d\tsize=%d\tkind=%s\t%s\n", i, e.Id, e.Offset, e.Size,
                    e.Type == TAudioList::atAX ? "audx" : "mp3", fields.c_str());
    }
    return ok;
}

bool InfoSound(Kind kind, std::unique_ptr<TStream> stream) {
    // The size must be taken now, because the stream is handed to the decoder in the next
    // statement.
    const int64_t bytes = stream->GetSize();
    std::unique_ptr<TAudioStream> sound = OpenSound(kind, std::move(stream));
    Field("format", KindName(kind));
    Field("bytes", bytes);
    const TAudioFormat& f = sound->Format();
    Field("rate", f.Rate);
    Field("bits", f.Bits);
    Field("channels", f.Channels);
    // The field's name changes for MP3 to show that the length was not counted.
    Field(kind == Kind::Mp3Sound ? "estimated-frames" : "frames", sound->Length());
    if (auto* ax = dynamic_cast<TAXStream*>(sound.get())) {
        Field("coding", ax->IsADPCM() ? "adpcm" : "pcm");
        Field("data-size", ax->Header().DataSize);
        Field("state-table", int64_t(ax->TableCount()));
    }
    if (auto* mp3 = dynamic_cast<TMP3Stream*>(sound.get())) {
        Field("layer", mp3->Layer());
        Field("frame-size", mp3->FrameSize());
    }
    return true;
}

// Prints the count and one line per record. The describe function returns the fields of one record
// without the leading index, so each kind of token file supplies just its own columns.
template <class T, class Describe>
bool InfoRecords(const char* format, Data::TDynamicArray<T>& records, Describe describe) {
    Field("format", format);
    Field("records", records.Count());
    for (int32_t i = 0; i < records.Count(); ++i)
        std::printf("entry\tindex=%d\t%s\n", i, describe(records[i]).c_str());
    return true;
}

bool InfoBackground(TStream& stream) {
    GameData::TBackground background;
    background.LoadFromStream(stream);
    Field("format", "bckg");
    Field("id", int64_t(background.ID));
    Field("columns", background.Columns);
    Field("rows", background.Rows);
    // Tiles are numbered row by row: with 3 columns, the tile at column 1 of row 2 has index 2 * 3
    // + 1 = 7.
    for (int32_t r = 0; r < background.Rows; ++r)
        for (int32_t c = 0; c < background.Columns; ++c)
            std::printf("entry\tindex=%d\tcolumn=%d\trow=%d\t%s\n", r * background.Columns + c, c, r,
                        SpriteFields(*background.Tile(c, r)).c_str());
    return true;
}

// Loads the records of one token kind and passes them to InfoRecords with a matching description.
// Free text such as a name goes through Printable and comes last on its line.
bool InfoTokenFile(Kind kind, TStream& stream) {
    switch (kind) {
        case Kind::UnitPrototypes: {
            Data::TDynamicArray<GameData::TUnitPrototype> r;
            GameData::LoadUnitPrototypes(stream, r);
            return InfoRecords("units", r, [](const GameData::TUnitPrototype& p) {
                return "id=" + std::to_string(p.ID) + "\tkind=" + std::to_string(p.Kind) +
                       "\thero=" + std::to_string(int(p.Hero)) + "\tname=" + Printable(p.Name);
            });
        }
        case Kind::SpellPrototypes: {
            Data::TDynamicArray<GameData::TSpellPrototype> r;
            GameData::LoadSpellPrototypes(stream, r);
            return InfoRecords("spells", r, [](const GameData::TSpellPrototype& p) {
                return "id=" + std::to_string(p.ID) + "\tusage=" + std::to_string(p.Usage) +
                       "\tlevel=" + std::to_string(p.RequiredLevel) + "\tmana=" + std::to_string(p.ManaCost) +
                       "\tname=" + Printable(p.Name);
            });
        }
        case Kind::SkillPrototypes: {
            Data::TDynamicArray<GameData::TSkillPrototype> r;
            GameData::LoadSkillPrototypes(stream, r);
            return InfoRecords("skills", r, [](const GameData::TSkillPrototype& p) {
                return "id=" + std::to_string(p.ID) + "\tlevel=" + std::to_string(p.RequiredLevel) +
                       "\tduration=" + std::to_string(p.Duration) + "\tname=" + Printable(p.Name);
            });
        }
        case Kind::DoodlePrototypes: {
            Data::TDynamicArray<GameData::TDoodlePrototype> r;
            GameData::LoadDoodlePrototypes(stream, r);
            return InfoRecords("doodles", r, [](const GameData::TDoodlePrototype& p) { return DoodleFields(p); });
        }
        // Takes the font descriptions. RunInfo stops an unknown kind earlier, so it does not end
        // up here.
        default: {
            Data::TDynamicArray<Data2::TFontDescription> r;
            Data2::LoadFontDescriptions(stream, r);
            return InfoRecords("fonts", r, [](const Data2::TFontDescription& d) {
                return "id=" + std::to_string(d.ID) + "\tfile=" + Printable(d.FileName);
            });
        }
    }
}

// Names the kind of each entry without reading the entry through; --entry shows the details of
// one.
bool InfoArchive(const Data::TArchive& archive) {
    Field("format", "dat");
    Field("entries", archive.GetCount());
    Field("data-start", archive.DataStart());
    const auto tokenKinds = TokenFileKinds(archive);
    bool ok = true;
    for (int32_t i = 0; i < archive.GetCount(); ++i) {
        const Data::TArchive::TFileEntry& e = archive.GetEntry(i);
        std::string kind;
        try {
            std::unique_ptr<TStream> stream = archive.OpenEntry(i);
            kind = KindName(EntryKind(*stream, e.Name, tokenKinds));
        } catch (const std::exception& ex) {
            // The text carries its own tab, so a failed entry gets an extra error field between
            // kind and name on the same line.
            kind = "unknown\terror=" + Printable(ex.what());
            ok = false;
        }
        std::printf("entry\tindex=%d\toffset=%d\tsize=%d\tkind=%s\tname=%s\n", i, e.Offset, e.Size, kind.c_str(),
                    Printable(e.Name).c_str());
    }
    return ok;
}

// Takes exactly one file. An error for the file as a whole is not caught here and goes to the
// caller, while bad entries inside lists, banks and archives are listed and turn the exit code to
// 1.
int RunInfo(const std::vector<std::string>& arguments) {
    std::vector<std::string> args = arguments;
    const TFileOptions options = TakeFileOptions(args);
    if (args.size() != 1 || args[0].rfind("--", 0) == 0) throw UsageError{"expected one file"};
    // Stored values as they are in the file: no conversion, but a display for
    // sprites stored as surfaces.
    UseGameDisplay();
    TDataFile file = OpenDataFile(args[0], options);
    // Kept as a local until the end of the function, so that it is in place while the file is
    // being read below.
    const TScenarioPlace place(args[0], file.archive.get(), options);
    bool ok = true;
    switch (file.kind) {
        case Kind::Archive: ok = InfoArchive(*file.archive); break;
        case Kind::Sprite: ok = InfoSprite(*file.stream); break;
        case Kind::SpriteList: ok = InfoSpriteList(std::move(file.stream)); break;
        case Kind::Font: {
            // Fonts are read with the display taken away again, so that the depth and key printed
            // are those of the file.
            UseNoDisplay();
            ok = InfoFont(*file.stream);
            break;
        }
        case Kind::SoundBank: ok = InfoSoundBank(std::move(file.stream)); break;
        case Kind::AxSound:
        case Kind::WavSound:
        case Kind::Mp3Sound: ok = InfoSound(file.kind, std::move(file.stream)); break;
        case Kind::Background: ok = InfoBackground(*file.stream); break;
        case Kind::Scenario: ok = InfoScenario(*file.stream); break;
        case Kind::Book: ok = InfoBook(*file.stream); break;
        case Kind::Save: ok = InfoSave(*file.stream); break;
        case Kind::Video: ok = InfoVideo(*file.stream); break;
        // Never returns, so control does not run on into the default branch despite the absent
        // break.
        case Kind::Unknown: UnknownFormat();
        // What remains are the five kinds of token file, which InfoTokenFile tells apart itself.
        default: ok = InfoTokenFile(file.kind, *file.stream); break;
    }
    std::fflush(stdout);
    return ok ? 0 : 1;
}

}  // namespace

}  // namespace datakit::inspect

// The commands are declared outside the namespace, so the handlers are given with their full
// names; the unnamed namespace around them does not hinder that within one source file.
DATAKIT_COMMAND(check, "check [--plain] [--as=KIND] [--entry=NAME] [--data=FOLDER] FILE...",
                "tells whether the game accepts each data file: OK and a summary, or the game's error "
                "(exit 1 when any is refused)",
                datakit::inspect::RunCheck);
DATAKIT_COMMAND(info, "info [--plain] [--as=KIND] [--entry=NAME] [--data=FOLDER] FILE",
                "prints a data file's header fields and one line per entry of lists, banks and archives",
                datakit::inspect::RunInfo);
