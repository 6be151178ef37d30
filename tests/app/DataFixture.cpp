/*
 * Builds start-up data in memory and puts it on disk as archive files for tests. Small helpers
 * turn pictures, fonts, tones and records into byte vectors; MakeDataSet files these under archive
 * and entry names, and WriteDataSet writes one ".dat" per archive. In between, a test may alter or
 * erase entries, since nothing touches the disk until WriteDataSet runs. The entries refer to one
 * another by number and file name, so an ID changed in a text table must change in its sprite list
 * or sound bank too.
 */
#include "tests/app/DataFixture.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "engine/Data2/Prototypes.h"
#include "platform/Files.h"
#include "platform/Streams.h"
#include "tools/kit/ArchiveWriter.h"
#include "tools/kit/AudioWriter.h"
#include "tools/kit/FontWriter.h"
#include "tools/kit/GfxWriter.h"
#include "tools/kit/PrototypeWriter.h"

namespace fixture {

namespace {

// Rewinds first, because writing leaves the position at the end and a read from there would find
// nothing. An empty stream gives an empty vector without a read.
TBytes Bytes(TMemoryStream& stream) {
    TBytes bytes(static_cast<size_t>(stream.GetSize()));
    stream.SetPosition(0);
    if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}

// The colour is 0xRRGGBB; the OR makes it opaque. A keyed sprite loses the pixels right of its
// diagonal: at 16 x 16, 120 become zero and 136 keep the colour.
TBytes Sprite(int32_t id, int width, int height, uint32_t colour, bool keyed) {
    kit::TArgbImage picture(width, height, 0xFF000000u | colour);
    if (keyed)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (x > y) picture.At(x, y) = 0;  // a triangle, as a cursor
    kit::TGfxOptions options;
    options.Id = static_cast<uint32_t>(id);
    options.UseKey = keyed;
    return kit::EncodeGfx(picture, options);
}

TBytes Font() {
    kit::FontImage font;
    font.Reset(16, 8, 10, 0xF81F);
    // Codes 32 to 127 get the same glyph, one pixel per row: rows 2 to 8 fall in columns 3, 4, 5,
    // 1, 2, 3, 4, inside the width of 7.
    for (int c = 32; c < 128; ++c) {
        font.widths[size_t(c)] = 7;
        for (int y = 2; y < 9; ++y) font.SetPixel(static_cast<unsigned char>(c), 1 + (y % 5), y, 0);
    }
    TMemoryStream stream;
    kit::WriteFont(stream, font, 0);
    return Bytes(stream);
}

TBytes Sound(int32_t frames) {
    return kit::WriteAudx(kit::MakeTone(440.0, frames, 44100, 2, 3000), false);
}

// T is deduced from both the writer and the records, so a mismatched pair does not compile.
template <class T>
TBytes Prototypes(void (*write)(TStream&, const std::vector<T>&), const std::vector<T>& records) {
    TMemoryStream stream;
    write(stream, records);
    return Bytes(stream);
}

}  // namespace

TBytes Text(const std::string& text) { return TBytes(text.begin(), text.end()); }

// Positions count from 0, and a key outside 0 to count - 1 is silently dropped. Rows hold 16
// numbers: a count of 27 gives rows of 16 and 11. The closing line break lets callers append
// further lines directly.
std::string Numbers(int count, const std::map<int, int32_t>& values) {
    std::string out = "; numbers\r\n";
    for (int i = 0; i < count; ++i) {
        auto it = values.find(i);
        out += std::to_string(it == values.end() ? 0 : it->second);
        out += (i % 16 == 15) ? "\r\n" : " ";
    }
    return out + "\r\n";
}

TDataSet MakeDataSet() {
    TDataSet set;
    // These references stay valid while more archives are added, because std::map does not move
    // its elements.
    TEntries& globals = set["globals"];
    TEntries& graphics = set["graphics"];
    TEntries& sounds = set["sounds"];
    set["scenario"]["readme.txt"] = Text("no scenarios yet\r\n");

    globals["default.txt"] = Text(
        "; start-up files\r\nmainids.txt main.gfl strings.txt\r\n"
        "; game-wide files\r\nglobalids.txt interface.txt rules.txt units.txt a.gfl b.gfl c.gfl\r\n"
        "effects.bnk music.bnk narration.bnk sound.txt d.gfl spells.txt skills.txt fonts.txt\r\n");

    // Start-up data.
    globals["mainids.txt"] = Text(Numbers(27, {{1, kCursorId}, {24, kLoadingPictureId}, {25, 3}}));
    // The three sprites carry the IDs 1, 2 and 3 that "mainids.txt" holds at positions 1, 24 and
    // 25.
    graphics["main.gfl"] = kit::EncodeGfxList(
        1, {Sprite(kCursorId, 16, 16, 0xFFFF00, true), Sprite(kLoadingPictureId, 320, 200, 0x3060C0, false),
            Sprite(3, 32, 16, 0x202020, false)});
    globals["strings.txt"] = Text(
        "intro1.avi intro2.avi intro3.avi won.avi final.avi \"lost 1.avi\" lost2.avi lost3.avi lost4.avi\r\n");

    // Game-wide data.
    globals["globalids.txt"] = Text(Numbers(1142, {{1, 100}, {2, 101}, {1111, 102}, {1141, 103}}) + "8 12\r\n");
    // IDs 100 to 103 are those at positions 1, 2, 1111 and 1141 of "globalids.txt"; 1141 is the
    // last of its 1142 positions.
    graphics["a.gfl"] = kit::EncodeGfxList(2, {Sprite(100, 8, 8, 0xFF0000, true), Sprite(101, 8, 8, 0x00FF00, false),
                                               Sprite(102, 80, 12, 0xFFFFFF, true), Sprite(103, 16, 16, 0x0000FF, false)});
    globals["interface.txt"] = Text(Numbers(57, {{0, kMenuBackgroundId}, {12, 201}}));
    graphics["b.gfl"] = kit::EncodeGfxList(3, {Sprite(kMenuBackgroundId, 800, 600, 0x102040, false),
                                               Sprite(201, 16, 16, 0x808080, false)});
    graphics["c.gfl"] = kit::EncodeGfxList(4, {Sprite(300, 40, 40, 0x806040, true)});
    graphics["d.gfl"] = kit::EncodeGfxList(5, {Sprite(kSpellIconId, 24, 24, 0x8000FF, true), Sprite(401, 24, 24, 0x8080FF, true)});
    std::map<int, int32_t> rules;
    // Each value gives away its position: 100 at 0, 141 at 41.
    for (int i = 0; i < 42; ++i) rules[i] = 100 + i;
    globals["rules.txt"] = Text(Numbers(42, rules) + "2\r\nfirst.scn \"second mission.scn\"\r\n");

    std::vector<GameData::TUnitPrototype> units(2);
    // Fields not set below stay zero. Clearing by memset is valid only while the record is plain
    // data without owning members.
    std::memset(units.data(), 0, units.size() * sizeof(units[0]));
    units[0].ID = 1;
    std::strcpy(units[0].Name, "Swordsman");
    units[0].AttackSoundID = 2;
    units[1].ID = 2;
    std::strcpy(units[1].Name, "Archer");
    globals["units.txt"] = Prototypes(kit::WriteUnitPrototypes, units);
    std::vector<GameData::TSpellPrototype> spells(2);
    std::memset(spells.data(), 0, spells.size() * sizeof(spells[0]));
    spells[0].ID = 1;
    spells[0].Usage = 1;
    std::strcpy(spells[0].Name, "Light");
    spells[0].IconSpriteID = kSpellIconId;
    spells[1].ID = 1;  // a second record with the same ID
    spells[1].Usage = 2;
    spells[1].IconSpriteID = 999;  // not in list D: ignored
    std::strcpy(spells[1].Name, "Light again");
    globals["spells.txt"] = Prototypes(kit::WriteSpellPrototypes, spells);
    std::vector<GameData::TSkillPrototype> skills(1);
    std::memset(skills.data(), 0, sizeof(skills[0]));
    skills[0].ID = 5;
    std::strcpy(skills[0].Name, "Tracking");
    globals["skills.txt"] = Prototypes(kit::WriteSkillPrototypes, skills);

    std::vector<Data2::TFontDescription> fonts;
    // Ten descriptions share two files: "other.fnt" belongs to kFreeFontId alone, the other nine
    // IDs use "font.fnt".
    for (int32_t id : {1, 2, 3, 4, 5, 6, 7, 8, 27, kFreeFontId}) {
        Data2::TFontDescription d{};
        std::strcpy(d.FileName, id == kFreeFontId ? "other.fnt" : "font.fnt");
        d.ID = id;
        fonts.push_back(d);
    }
    globals["fonts.txt"] = Prototypes(kit::WriteFontDescriptions, fonts);
    graphics["font.fnt"] = Font();
    graphics["other.fnt"] = Font();

    // Positions 0, 2 and 4 hold 1, 2 and 3, the numbers of the records in "effects.bnk"; the last
    // line's 10 matches the one in "music.bnk".
    globals["sound.txt"] = Text(Numbers(19, {{0, 1}, {2, 2}, {4, 3}}) + "1 80  0 0  3 50  0 0\r\n10 0 0\r\n");
    sounds["effects.bnk"] = kit::WriteAudioBank({{1, 1, Sound(800)}, {2, 1, Sound(400)}, {3, 1, Sound(600)}});
    sounds["music.bnk"] = kit::WriteAudioBank({{10, 1, Sound(4410)}});
    // The bank has no sounds but must exist as an entry, since "default.txt" names it.
    sounds["narration.bnk"] = kit::WriteAudioBank({});
    return set;
}

// The folder must end in "/", as MakeTempFolder returns it, because the archive name is appended
// as it is: "/tmp/x/" and "globals" give "/tmp/x/globals.dat". An archive without entries is still
// written.
void WriteDataSet(const AnsiString& folder, const TDataSet& set) {
    ForceDirectories(folder);
    for (const auto& [archive, entries] : set.Archives) {
        std::vector<kit::TArchiveItem> items;
        for (const auto& [name, bytes] : entries) items.push_back({name, bytes, ""});
        kit::WriteArchive(folder + archive + ".dat", items);
    }
}

AnsiString MakeTempFolder() {
    // A writable array, because mkdtemp replaces the X's in place with the name it created.
    char pattern[] = "/tmp/ost-startup-XXXXXX";
    if (!mkdtemp(pattern)) throw Exception("Cannot create a temporary folder.");
    return AnsiString(pattern) + "/";
}

void RemoveFolder(const AnsiString& folder) {
    // With an error code, remove_all reports failures there instead of throwing, so a folder that
    // is already gone or cannot be deleted does not fail a test's clean-up.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(folder), ignored);
}

}  // namespace fixture
