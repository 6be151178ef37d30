// Writes the seed corpus of every fuzz target, made with the data kit's
// writers: fuzz_seeds <folder> creates <folder>/<target>/<name> files. Each
// seed is laid out as its target reads its input (control bytes first).
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ai/AIHandler.h"
#include "fuzz/FuzzMapSpellCommand.h"
#include "engine/Data/Cipher.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/net/Protocol.h"
#include "platform/net/Wire.h"
#include "tools/kit/ArchiveWriter.h"
#include "tools/kit/AudioWriter.h"
#include "tools/kit/FontWriter.h"
#include "tools/kit/GfxWriter.h"
#include "tools/kit/Lzrw1Kh.h"
#include "tools/kit/PrototypeWriter.h"
#include "tools/kit/ScenarioWriter.h"
#include "fuzz/FuzzScripts.h"
#include "fuzz/FuzzWorld.h"
#include "tools/kit/BackgroundWriter.h"
#include "tools/kit/VideoWriter.h"
#include "rules/FightContext.h"
#include "world/Area.h"
#include "world/Commands.h"
#include "world/Cosmetic.h"
#include "world/Decorations.h"
#include "world/Fog.h"
#include "world/City.h"
#include "world/GameWide.h"
#include "world/Group.h"
#include "world/Merchant.h"
#include "world/Player.h"
#include "world/SaveFile.h"
#include "world/Scenario.h"
#include "world/ScenarioStream.h"
#include "world/Transfer.h"
#include "world/Unit.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// Folder named on the command line. main sets it before the first generator runs, and Seed puts
// each file at gRoot/target/name.
fs::path gRoot;
// Counts the calls of Seed for the closing line of main. A second seed with the same target and
// name replaces the file on disk but still raises the count, so names must differ within a target
// for the number to match the files.
int gWritten = 0;

// Makes the target's folder when it is first needed and replaces a file of the same name, so a
// second run into the same folder renews its seeds. Files left there under names that are no
// longer written stay.
void Seed(const char* target, const std::string& name, const Bytes& bytes) {
    fs::create_directories(gRoot / target);
    // Binary mode keeps the bytes as they are on platforms that would otherwise turn a line feed
    // into two characters. The stream is a temporary, so the file is flushed and closed at the end
    // of this statement.
    std::ofstream(gRoot / target / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ++gWritten;
}

// Joins the parts in order with nothing between them, so a target has to find the borders itself.
// In the calls below an inner {1} is one byte of value 1, because a braced list picks the
// initializer-list constructor; Bytes(64, 0x41) in round brackets is 64 bytes of value 0x41.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Takes the characters without a closing zero. A literal passes through std::string first, so it
// would end at its first zero byte; data with zeros inside is therefore given as Bytes.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Runs a writer on an empty memory stream and copies out the whole stream from its start, wherever
// the writer left the position.
template <class Write>
Bytes Written(Write&& write) {
    TMemoryStream m;
    write(m);
    return Bytes(m.Memory(), m.Memory() + m.GetSize());
}

// Cuts the text to size - 1 characters and always ends it with a zero. The text goes through "%s",
// so a percent sign in it is copied and not read as a format. Callers clear the record first, so
// the rest of the field after the text is zero.
void Copy(char* field, size_t size, const char* text) { std::snprintf(field, size, "%s", text); }

// ---- archives and streams ----
void Archives() {
    // The process number in the name keeps two runs at the same time from writing over each
    // other's scratch archive.
    const fs::path scratch = fs::temp_directory_path() / ("ost_fuzz_seeds_" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    // A ".dat" file is enciphered with its own name; the target enciphers its
    // input itself, so the seed is the deciphered archive.
    auto plainArchive = [&](const std::vector<kit::TArchiveItem>& items) {
        // The file name here and the one given to CipherKeyFor below must stay the same, since the
        // key comes from the name. Renaming only one of them would leave the seed scrambled.
        const std::string coded = (scratch / "seed.dat").string();
        const std::string plain = (scratch / "plain.bin").string();
        kit::WriteArchive(coded, items);
        Bytes bytes = kit::ReadFileBytes(coded);
        // Undoes in memory what WriteArchive did on disk. The key is made from the bare file name,
        // not from the scratch path. main builds the cipher table before this runs.
        Data::DecipherBlock(bytes.data(), bytes.size(), 0, Data::CipherKeyFor("seed.dat"));
        return bytes;
    };
    Seed("fuzz_archive", "empty", plainArchive({}));
    Seed("fuzz_archive", "three", plainArchive({{"units.txt", Text("; units\r\nunits 0\r\n"), ""},
                                                 {"A.bin", Bytes(100, 0xAB), ""},
                                                 {"empty", {}, ""}}));
    std::vector<kit::TArchiveItem> many;
    // Entry i holds i * 7 bytes of value i: entry0 is empty, entry1 has 7 bytes and entry19 has
    // 133. The size and the content both tell which entry was read.
    for (int i = 0; i < 20; ++i) many.push_back({"entry" + std::to_string(i), Bytes(size_t(i * 7), uint8_t(i)), ""});
    Seed("fuzz_archive", "twenty", plainArchive(many));
    // The archives are already in memory as seeds by now, so nothing needs the scratch folder any
    // more.
    fs::remove_all(scratch);

    // Stream script seeds: a file length byte, the file, then the script.
    Bytes file(200);
    // 13 is odd, so the 200 values of i * 13 modulo 256 all differ and each byte tells its own
    // position in the file.
    for (size_t i = 0; i < file.size(); ++i) file[i] = uint8_t(i * 13);
    Seed("fuzz_crypto_stream", "reads", Cat({file, Bytes{3, 10, 0, 0, 0, 0, 0, 0, 0, 50, 3, 0, 2, 7, 1, 2, 200}}));
    Seed("fuzz_crypto_stream", "regions", Cat({file, Bytes(64, 0x41), Bytes{0, 0, 5, 9, 200, 1, 1, 1}}));
}

// ---- token files ----
void TokenFiles() {
    std::vector<GameData::TUnitPrototype> units(2);
    for (size_t i = 0; i < units.size(); ++i) {
        // Clears the whole record, so every field not set below is written as zero and no stale
        // bytes follow the texts. The cast to void* keeps compilers from warning about clearing a
        // class type byte by byte.
        std::memset(static_cast<void*>(&units[i]), 0, sizeof units[i]);
        units[i].ID = int32_t(i + 1);
        units[i].IdleMode = 1;
        // Only the second unit, with ID 2 and the name Archer, is a hero, so the file holds both
        // values of the flag.
        units[i].Hero = i == 1;
        units[i].AttackSoundID = 5;
        units[i].AttackerHitClass = 2;
        Copy(units[i].Name, sizeof units[i].Name, i ? "Archer" : "Swordsman");
        // The escape ends at the l, which is no hexadecimal digit, so one byte above 127 is
        // stored. A following letter from a to f would be taken into the escape.
        Copy(units[i].Description, sizeof units[i].Description, "A unit of the \xE9lite guard.");
    }
    const Bytes unitFile = Written([&](TStream& s) { kit::WriteUnitPrototypes(s, units); });
    Seed("fuzz_unit_prototypes", "two", unitFile);
    Seed("fuzz_unit_prototypes", "none", Written([&](TStream& s) { kit::WriteUnitPrototypes(s, {}); }));

    std::vector<GameData::TSpellPrototype> spells(3);
    for (size_t i = 0; i < spells.size(); ++i) {
        std::memset(static_cast<void*>(&spells[i]), 0, sizeof spells[i]);
        // The IDs are 1, 2 and 65, so there is a gap before the last one, which is also the only
        // spell with usage 2.
        spells[i].ID = int16_t(i == 2 ? 65 : i + 1);
        spells[i].Usage = i == 2 ? 2 : 1;
        spells[i].ManaCost = 12;
        spells[i].IconSpriteID = 300 + int32_t(i);
        spells[i].CastSoundID = 7;
        Copy(spells[i].Name, sizeof spells[i].Name, "Fire ball");
        // The semicolon is part of the text here, while the same character opens the comments of
        // the number and rule files below. The writer has to store it so that the reader does not
        // drop the rest of the line.
        Copy(spells[i].Description, sizeof spells[i].Description, "Burns; ignites.");
    }
    const Bytes spellFile = Written([&](TStream& s) { kit::WriteSpellPrototypes(s, spells); });
    Seed("fuzz_spell_prototypes", "three", spellFile);

    std::vector<GameData::TSkillPrototype> skills(2);
    for (size_t i = 0; i < skills.size(); ++i) {
        std::memset(static_cast<void*>(&skills[i]), 0, sizeof skills[i]);
        skills[i].ID = int16_t(i + 1);
        // Gives the durations 0 and 3, so one skill has none at all.
        skills[i].Duration = int32_t(i * 3);
        Copy(skills[i].Name, sizeof skills[i].Name, "Leadership");
        Copy(skills[i].Description, sizeof skills[i].Description, "Follow me.");
    }
    const Bytes skillFile = Written([&](TStream& s) { kit::WriteSkillPrototypes(s, skills); });
    Seed("fuzz_skill_prototypes", "two", skillFile);

    std::vector<Data2::TFontDescription> fonts(2);
    for (size_t i = 0; i < fonts.size(); ++i) {
        std::memset(static_cast<void*>(&fonts[i]), 0, sizeof fonts[i]);
        fonts[i].ID = int32_t(i + 1);
        Copy(fonts[i].FileName, sizeof fonts[i].FileName, i ? "big.fnt" : "small.fnt");
    }
    const Bytes fontFile = Written([&](TStream& s) { kit::WriteFontDescriptions(s, fonts); });
    Seed("fuzz_font_descriptions", "two", fontFile);

    // Mixes the forms a number can take: signed, hexadecimal with $ and with 0x, a comment
    // directly behind a number, a tab, and the smallest signed and largest unsigned 32-bit values.
    // The text ends in a blank without a line end, so the last number is followed by the end of
    // the file.
    const Bytes numbers = Text("; interface numbers\r\n12 -5 $1F 0x20\r\n# comment\n7;tail\r\n\t-2147483648 4294967295\r\n9 ");
    Seed("fuzz_number_file", "numbers", Cat({{0}, numbers}));
    Seed("fuzz_number_file", "bad", Cat({{0}, Text("1 2 three\r\n")}));
    std::string rules = "; game rules\r\n";
    // Writes 42 numbers, 0, 5, 10 up to 205, and ends the line after every tenth. That gives four
    // lines of ten and a fifth with 200 and 205, which the line end before the mission count
    // closes.
    for (int i = 0; i < 42; ++i) rules += std::to_string(i * 5) + (i % 10 == 9 ? "\r\n" : " ");
    rules += "\r\n3 ; missions\r\nmission1.scn\r\n\"mission 2.scn\"\r\nlast.scn\r\n";
    // The first byte is 1 for a file of game rules, where the two plain number lists above have 0.
    // The second mission name is quoted because it contains a blank.
    Seed("fuzz_number_file", "rules", Cat({{1}, Text(rules)}));

    // The tokenizer's input starts with one control byte. The unit file made above is used again
    // behind it, so a change to the unit writer reaches this seed as well.
    Seed("fuzz_tokenizer", "units", Cat({Bytes{0x00}, unitFile}));
    Seed("fuzz_tokenizer", "numbers", Cat({Bytes{0xAA}, numbers}));
    Seed("fuzz_tokenizer", "quoted", Cat({Bytes{0x1B}, Text("\"a b\" ; c\r\n\"\" 0101 \"x\"\r")}));
    Seed("fuzz_tokenizer", "strings", Cat({Bytes{0xFF}, Bytes{3, 0, 0, 0, 'a', 'b', 'c', 0, 0, 0, 0, 9, 0, 0, 0}}));
}

// ---- LZRW1-KH ----
void Lzrw() {
    Bytes picture(3000);
    // Bands of 40 bytes in a cycle of three: the first is all zero and the next two hold i * 7 / 5
    // cut to a byte. Bytes 0 to 39 are zero, byte 40 is 56, and zeros return at byte 120. Long
    // runs and changing data thus both occur.
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t((i / 40) % 3 == 0 ? 0 : i * 7 / 5);
    // A leading 0, then the unpacked size in three bytes, low byte first. 3000 is 0x0BB8 and gives
    // 0, 0xB8, 0x0B, 0; 70000 is 0x11170 and does need the third byte.
    auto capacity = [](size_t n) { return Bytes{0, uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16)}; };
    Seed("fuzz_lzrw_chunks", "picture", Cat({capacity(picture.size()), kit::LzrwCompressChunks(picture.data(), picture.size(), 1024)}));
    Bytes runs(70000, 0x55);
    Seed("fuzz_lzrw_chunks", "runs", Cat({capacity(runs.size()), kit::LzrwCompressChunks(runs.data(), runs.size())}));
    Bytes noise(300);
    // The product is formed before the shift, so the byte is made of bits 13 to 20 of it. These
    // bits come out the same whether size_t has 32 or 64 bits, so the seed does not depend on the
    // platform.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 2654435761u >> 13);
    Seed("fuzz_lzrw_chunks", "stored", Cat({capacity(noise.size()), kit::LzrwCompressChunks(noise.data(), noise.size())}));
    // The leading 1 marks the other kind of input: the picture follows as it is, not compressed.
    Seed("fuzz_lzrw_chunks", "roundtrip", Cat({Bytes{1, 100, 0, 0}, picture}));
}

// ---- fonts ----
void Fonts() {
    const Bytes text = Text("Hello, world!\nA second line\rand \xE9t\xE9 with many words to wrap");
    // Each depth gives two seeds with the same font and text but different control bytes. Nothing
    // marks where the font ends and the text begins, so the length of the font has to follow from
    // the font itself.
    for (int16_t depth : {int16_t(16), int16_t(32), int16_t(24)}) {
        kit::FontImage f;
        f.Reset(depth, 3, 4, depth == 16 ? 0xF81F : 0x00FF00FF);
        // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop
        // would not end. Widths run from 1 to 3, and the one pixel at c % 3 lies inside its
        // character's width: 65 is 3 wide with its pixel at column 2, row 1.
        for (int c = 32; c < 256; ++c) {
            f.widths[size_t(c)] = int16_t(1 + c % 3);
            f.SetPixel(static_cast<unsigned char>(c), c % 3, c % 4, 0);
        }
        const Bytes font = Written([&](TStream& s) { kit::WriteFont(s, f, 42); });
        Seed("fuzz_font", "depth" + std::to_string(depth), Cat({Bytes{0x00, 1, 0, 40}, font, text}));
        Seed("fuzz_font", "display" + std::to_string(depth), Cat({Bytes{0x07, 0, 2, 17}, font, text}));
    }
}

// The markup of coloured text: a wrapping width, then the text.
void ColorTexts() {
    // After the two sound texts come damaged or unusual tags: too few numbers, a tag without an
    // end, one without numbers, an unknown tag with a lone bracket behind it, and colour values
    // outside 0 to 255.
    const char* texts[] = {
        "Plain words to wrap across several lines of the page",
        "<B>Title<N>\n\nFirst <I>words<N> in <RGB(150,30,20)>red<RGB(0,0,0)> and on.\rSoft break.",
        "<RGB(1,2)>two numbers", "<RGB(1,2,3", "<RGB(>", "a<x>b<", "<RGB(300,-5,$FF)>wide",
    };
    // The width is the control byte and also part of the file name, so it must not repeat. In
    // steps of 37 it runs 40, 77, 114, 151, 188, 225 and, past 255, 6. As 37 is odd, a value would
    // return only after 256 texts.
    uint8_t width = 40;
    for (const char* t : texts) {
        Seed("fuzz_color_text", "text" + std::to_string(width), Cat({Bytes{width}, Text(t)}));
        width = uint8_t(width + 37);
    }
}

// ---- sounds ----
Bytes Control(uint16_t block, uint8_t a, uint8_t b) { return Bytes{uint8_t(block), uint8_t(block >> 8), a, b}; }

void Sounds() {
    const kit::TPcmSound stereo = kit::MakeTone(440, 3000, 22050, 2, 8000);
    const kit::TPcmSound mono = kit::MakeTone(220, 2500, 11025, 1, 12000);
    kit::TPcmSound eight;
    eight.Rate = 8000;
    eight.Bits = 8;
    eight.Channels = 1;
    // Eight-bit samples are unsigned with silence at 128. The swing of 100 keeps them between 28
    // and 228, so the conversion to a byte does not wrap.
    for (int i = 0; i < 700; ++i) eight.Data.push_back(uint8_t(128 + 100 * std::sin(i * 0.1)));
    // Control stores the block size low byte first: 300 is 0x012C and gives 0x2C, 0x01, followed
    // by 50 and 200. These four bytes stand before the sound in each seed of the WAV, AUDX and MP3
    // targets.
    Seed("fuzz_wav", "stereo", Cat({Control(300, 50, 200), kit::WriteWav(stereo)}));
    Seed("fuzz_wav", "mono", Cat({Control(1000, 0, 255), kit::WriteWav(mono)}));
    Seed("fuzz_wav", "eight", Cat({Control(64, 128, 3), kit::WriteWav(eight)}));
    Bytes extra = kit::WriteWav(mono);  // a chunk before "data"
    // The literal is split because a, b, c and d are hexadecimal digits and would be taken into
    // the last escape. The chunk has a four-letter name, the length 4 and four bytes of content,
    // 12 bytes in all.
    const char list[] = "LIST\x04\x00\x00\x00" "abcd";
    // Offset 36 is where the "data" chunk begins behind a 12-byte RIFF header and a 24-byte "fmt "
    // chunk. Copying up to list + 12 leaves out the literal's closing zero.
    extra.insert(extra.begin() + 36, list, list + 12);
    // The RIFF size at offset 4 must grow by the 12 bytes put in. Only its low byte is changed,
    // which is right as long as that byte is at most 243 and nothing carries; keep this in mind
    // when the length of the tone changes.
    extra[4] = uint8_t(extra[4] + 12);
    Seed("fuzz_wav", "chunk", Cat({Control(500, 10, 20), extra}));

    // Long enough for the decoder-state table (a state every 65536 frames).
    const kit::TPcmSound longMono = kit::MakeTone(330, 66000, 44100, 1, 9000);
    const kit::TPcmSound shortStereo = kit::MakeTone(550, 5000, 44100, 2, 9000);
    // Each flag value is written with the same four sounds, and its number ends the file name. The
    // flag is a fifth control byte, between the four from Control and the sound.
    for (uint8_t flags : {uint8_t(0), uint8_t(1), uint8_t(2)}) {
        const std::string f = std::to_string(flags);
        Seed("fuzz_audx", "adpcm_mono" + f, Cat({Control(4000, 130, 240), {flags}, kit::WriteAudx(longMono, true)}));
        Seed("fuzz_audx", "adpcm_stereo" + f, Cat({Control(777, 200, 20), {flags}, kit::WriteAudx(shortStereo, true)}));
        Seed("fuzz_audx", "pcm" + f, Cat({Control(100, 60, 250), {flags}, kit::WriteAudx(stereo, false)}));
        Seed("fuzz_audx", "small" + f, Cat({Control(7, 1, 254), {flags}, kit::WriteAudx(mono, true)}));
    }
    Seed("fuzz_audx", "eight", Cat({Control(33, 90, 9), {0}, kit::WriteAudx(eight, false)}));

    Bytes mp3, mp3mono;
    // The MP3 seeds need the external LAME encoder. Both tones are encoded before either seed is
    // written, so a failing encoder gives neither of the two; the message goes to stderr and the
    // other seeds are still made.
    try {
        mp3 = kit::EncodeMp3WithLame(kit::MakeTone(440, 11025, 44100, 2, 8000), {"-b", "64"});
        mp3mono = kit::EncodeMp3WithLame(kit::MakeTone(300, 8000, 22050, 1, 8000), {"-b", "32"});
        Seed("fuzz_mp3", "stereo", Cat({Control(1152, 100, 10), mp3}));
        Seed("fuzz_mp3", "mono", Cat({Control(500, 30, 240), mp3mono}));
    } catch (const Exception& e) {
        std::fprintf(stderr, "fuzz_seeds: no MP3 seeds (%s)\n", e.Message.c_str());
    }

    // The first two items share the number 3 but hold different sounds, so the bank contains a
    // duplicate. The second value is 1 for AUDX data and 2 for the MP3 added below.
    std::vector<kit::TAudioBankItem> ax = {{3, 1, kit::WriteAudx(mono, true)}, {3, 1, kit::WriteAudx(eight, false)},
                                           {9, 1, kit::WriteAudx(stereo, false)}};
    Seed("fuzz_audio_bank", "kept", Cat({{1}, kit::WriteAudioBank(ax)}));
    Seed("fuzz_audio_bank", "ax", Cat({{0}, kit::WriteAudioBank(ax)}));
    // mp3mono stays empty when encoding failed, and then the mixed bank is left out. The two banks
    // above are written before the MP3 item is added, so they do not depend on the encoder.
    if (!mp3mono.empty()) {
        ax.push_back({12, 2, mp3mono});
        Seed("fuzz_audio_bank", "mixed", Cat({{0}, kit::WriteAudioBank(ax)}));
    }
    Seed("fuzz_audio_bank", "empty", Cat({{1}, kit::WriteAudioBank({})}));
}

// ---- sprites ----
Bytes SpriteRecord(uint32_t id, int compression, uint8_t alphaMode, bool shadow, int frames, int animation,
                   int depth = 16) {
    kit::TGfxOptions o;
    o.Id = id;
    o.Compression = compression;
    o.AlphaMode = alphaMode;
    // Only alpha mode 0 is written with a colour key; the other modes go without one.
    o.UseKey = alphaMode == 0;
    o.Shadow = shadow;
    o.Frames = frames;
    o.Animation = animation;
    o.BitDepth = depth;
    o.HotX = 3;
    o.HotY = 2;
    // The frames lie side by side in one picture, 12 pixels wide and 7 high each, so two frames
    // need 24 by 7.
    kit::TArgbImage p(12 * frames, 7);
    // The tests are made in order: half-transparent black where x * y leaves 1 when divided by 4,
    // then clear where x + y is a multiple of 6, else opaque. Pixel (1, 5) meets both and becomes
    // half-transparent. With at most three frames x * 20 reaches 700, which spills from green into
    // red but not into alpha.
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 12 * frames; ++x)
            p.At(x, y) = (x * y) % 4 == 1 ? 0x7F000000 : (x + y) % 6 == 0 ? 0 : 0xFF000000 | uint32_t(x * 20 << 8 | y * 30);
    return kit::EncodeGfx(p, o);
}

void Sprites() {
    struct Kind {
        const char* name;
        int compression;
        uint8_t alpha;
        bool shadow;
        int frames;
        int animation;
        int depth;
    } kinds[] = {{"raw", 0, 0, true, 2, 0, 16},         {"byteruns", 1, 0, true, 2, 0, 16},
                 {"wordruns", 2, 0, true, 3, 2, 16},    {"lzrw", 3, 0, false, 2, 1, 16},
                 {"raw24", 0, 0, false, 1, 0, 24},      {"raw32", 0, 0, false, 2, 3, 32},
                 {"blended", 0, 1, false, 1, 0, 16},    {"premultiplied", 3, 0xFF, false, 1, 0, 16},
                 {"additive", 0, 0xFE, false, 2, 3, 16}};
    std::vector<Bytes> records;
    for (const Kind& k : kinds) {
        // The ID is one more than the number of records so far, so it must be taken before the
        // push_back below. The IDs run from 1 in the order of the table.
        const Bytes record = SpriteRecord(uint32_t(records.size() + 1), k.compression, k.alpha, k.shadow, k.frames,
                                          k.animation, k.depth);
        records.push_back(record);
        // The same record is written three times and only the control byte differs, so the three
        // seeds take one sprite through different ways of using it.
        Seed("fuzz_sprite", std::string(k.name) + "_software", Cat({{0x01}, record}));
        Seed("fuzz_sprite", std::string(k.name) + "_resident", Cat({{0x03}, record}));
        Seed("fuzz_sprite", std::string(k.name) + "_dropped", Cat({{0x07}, record}));
    }
    const Bytes list = kit::EncodeGfxList(77, records);
    Seed("fuzz_sprite_list", "on_demand", Cat({{0x00}, list}));
    Seed("fuzz_sprite_list", "preloaded_resident", Cat({{0x0E}, list}));
    Seed("fuzz_sprite_list", "whole", Cat({{0x01}, list}));
    // These are the second and fourth kinds of the table, byteruns with ID 2 and lzrw with ID 4.
    // IDs in this list therefore neither start at 1 nor follow each other, and the table's order
    // matters here.
    Seed("fuzz_sprite_list", "small", Cat({{0x06}, kit::EncodeGfxList(5, {records[1], records[3]})}));
    Seed("fuzz_sprite_list", "empty", Cat({{0x00}, kit::EncodeGfxList(6, {})}));
}

// ---- the session layer ----
void Session() {
    using namespace net;
    const dp::GUID app{0x0511A4D1, 0x1234, 0x4321, {1, 2, 3, 4, 5, 6, 7, 8}};
    // Builds one frame: four bytes of length, the type byte, then the body. The length is not
    // known until the body is written, so a zero holds its place and is filled in afterwards.
    auto frame = [](uint8_t type, const std::function<void(TWireWriter&)>& body) {
        Bytes b;
        TWireWriter w(b);
        w.U32(0);
        w.U8(type);
        body(w);
        // The length counts the type byte but not itself. A keep-alive without a body has length
        // 1, and the destroy message with one 32-bit word has length 5.
        const uint32_t n = uint32_t(b.size() - 4);
        for (int i = 0; i < 4; ++i) b[size_t(i)] = uint8_t(n >> (8 * i));
        return b;
    };
    // Shared by the welcome, which adds one more word behind it, and by the message that changes
    // the session description. A change of layout here reaches both.
    auto desc = [&](TWireWriter& w) {
        w.U32(0);
        w.U32(8);
        w.U32(2);
        w.Guid(dp::GUID{9, 9, 9, {9}});
        w.Guid(app);
        for (int i = 0; i < 4; ++i) w.U32(uint32_t(i));
        w.Str("a game");
    };
    const Bytes hello = frame(proto::kHello, [&](TWireWriter& w) {
        w.U32(proto::kHelloMagic);
        w.U32(proto::kVersion);
        w.Guid(app);
        w.Str("");
    });
    const Bytes create = frame(proto::kCreatePlayer, [](TWireWriter& w) {
        w.U32(1);
        w.Str("guest");
        w.Str("a guest");
    });
    // Machine -> host: our player is 2 (the host's own is 1).
    const Bytes send = frame(proto::kSend, [](TWireWriter& w) {
        w.U32(2);
        w.U32(1);
        w.U32(0);
        w.Bytes("turn", 4);
    });
    // The same message as the one above except that the receiver is 0xFFFFFFFF instead of player
    // 1, which addresses all players.
    const Bytes broadcast = frame(proto::kSend, [](TWireWriter& w) {
        w.U32(2);
        w.U32(0xFFFFFFFF);
        w.U32(0);
        w.Bytes("all", 3);
    });
    const Bytes setData = frame(proto::kSetData, [](TWireWriter& w) {
        w.U32(2);
        w.Bytes("data", 4);
    });
    const Bytes destroy = frame(proto::kDestroyPlayer, [](TWireWriter& w) { w.U32(2); });
    const Bytes keepAlive = frame(proto::kKeepAlive, [](TWireWriter&) {});
    // Bit 0 of the control byte is clear for seeds read by the host and set for those read by a
    // joining machine. With 0x02 the frames start at the create request without a hello; the seeds
    // with 0x00 start with the hello itself.
    Seed("fuzz_session", "host_greeted", Cat({{0x02}, create, send, broadcast, setData, destroy}));
    Seed("fuzz_session", "host_keep_alive", Cat({{0x02}, keepAlive, create, keepAlive, send}));
    Seed("fuzz_session", "host_hello", Cat({{0x00}, hello, create, send}));
    // Nine bytes hold the length, the type and the magic number. The length still announces the
    // whole hello, so the input ends inside a frame.
    Seed("fuzz_session", "host_cut", Cat({{0x00}, Bytes(hello.begin(), hello.begin() + 9)}));

    // Host -> machine.
    const Bytes welcome = frame(proto::kWelcome, [&](TWireWriter& w) {
        desc(w);
        w.U32(1);
    });
    const Bytes exists = frame(proto::kPlayerExists, [](TWireWriter& w) {
        w.U32(1);
        w.Str("host");
        w.Str("the host");
        w.Bytes("pd", 2);
    });
    // Starts with the same 1 as the create request, then names the new player 5, to whom the
    // delivery below is addressed. The message for player 6 has 0 in that place, as nobody on this
    // machine asked for it.
    const Bytes created = frame(proto::kPlayerCreated, [](TWireWriter& w) {
        w.U32(1);
        w.U32(5);
        w.Str("guest");
        w.Str("a guest");
    });
    const Bytes other = frame(proto::kPlayerCreated, [](TWireWriter& w) {
        w.U32(0);
        w.U32(6);
        w.Str("other");
        w.Str("");
    });
    // The refusal repeats the 1 of the create request too, but carries an error code in place of a
    // player number.
    const Bytes failed = frame(proto::kCreateFailed, [](TWireWriter& w) {
        w.U32(1);
        w.U32(dp::DPERR_CANTADDPLAYER);
    });
    const Bytes deliver = frame(proto::kDeliver, [](TWireWriter& w) {
        w.U32(1);
        w.U32(5);
        w.Bytes("move", 4);
    });
    const Bytes changed = frame(proto::kDataChanged, [](TWireWriter& w) {
        w.U32(6);
        w.Bytes("xy", 2);
    });
    const Bytes gone = frame(proto::kPlayerDestroyed, [](TWireWriter& w) { w.U32(6); });
    const Bytes newDesc = frame(proto::kSessionDesc, desc);
    const Bytes refuse = frame(proto::kRefuse, [](TWireWriter& w) { w.U32(dp::DPERR_INVALIDPASSWORD); });
    Seed("fuzz_session", "machine_welcome", Cat({{0x01}, welcome, exists, other, changed, gone, newDesc}));
    Seed("fuzz_session", "machine_request", Cat({{0x07}, created, deliver, other, changed, gone}));
    Seed("fuzz_session", "machine_refused", Cat({{0x07}, failed}));
    Seed("fuzz_session", "machine_refuse", Cat({{0x01}, refuse}));
    Seed("fuzz_session", "machine_keep_alive", Cat({{0x07}, created, keepAlive, deliver, keepAlive}));
}

// ---- relayed command messages ----
void Relay() {
    // Low byte first, so 0x101 becomes 1, 1, 0, 0.
    auto word = [](uint32_t v) { return Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; };
    // sender, side on turn's player, local sequence number, the five sides' players
    auto context = [&](uint32_t sender, uint32_t side, uint32_t sequence, std::array<uint32_t, 5> sides) {
        // The context is eight words long, 32 bytes: three single values and the player of each of
        // the five sides. The message starts right behind it.
        Bytes out = Cat({word(sender), word(side), word(sequence)});
        for (uint32_t player : sides) out = Cat({out, word(player)});
        return out;
    };
    auto message = [](int32_t sequence, GameData::TPlayerCommand command) {
        GameData::TPlayerCommandMessage m;
        m.Sequence = sequence;
        m.Command = command;
        // Encode writes into memory it is given, so the buffer must have its full size before the
        // call.
        Bytes bytes(GameData::TPlayerCommandMessage::kByteSize);
        m.Encode(bytes.data());
        return bytes;
    };
    GameData::TPlayerCommand move(GameData::pckMove, 12);
    move.Words[2] = 7;
    move.SetByte(16, 1);
    // Player 0x101 holds two sides, 0x202 holds one, and two sides have the player number 0. The
    // seeds below play on this: 0x101 is on turn, 0x202 takes part but is not on turn, and 0x303
    // has no side at all.
    const std::array<uint32_t, 5> sides{0x101, 0x101, 0x202, 0, 0};
    Seed("fuzz_relay", "move", Cat({context(0x101, 0x101, 40, sides), message(40, move)}));
    // Sent by a player who is not on turn, with the sequence number 9 against a local 3. The stale
    // seed below is one behind instead, 39 against 40, and the last one is one ahead.
    Seed("fuzz_relay", "decision", Cat({context(0x202, 0x101, 3, sides), message(9, GameData::TPlayerCommand(15, 3))}));
    Seed("fuzz_relay", "stale", Cat({context(0x101, 0x101, 40, sides), message(39, GameData::TPlayerCommand(1))}));
    Seed("fuzz_relay", "short", Cat({context(0x101, 0x101, 0, sides), Bytes(40, 0x44)}));
    Seed("fuzz_relay", "spectator", Cat({context(0x303, 0x101, 40, sides), message(40, move)}));
    Seed("fuzz_relay", "next-turn", Cat({context(0x202, 0x101, 40, sides), message(41, move)}));
}

// ---- fight decisions: the attackers' command, then the defenders' ----
void FightCommand() {
    // Packs a decision and its three commands into one player command of fixed size. A seed holds
    // one or two of these records back to back.
    auto bytes = [](int32_t decision, std::array<GameData::TFightCommand, 3> commands) {
        GameData::TFightDecisionRecord record;
        record.Decision = decision;
        record.Commands = commands;
        Bytes out(GameData::TPlayerCommand::kByteSize);
        GameData::PackFightDecision(record).Encode(out.data());
        return out;
    };
    using GameData::TFightCommand;
    // The third value is the spell number, -1 where no spell is cast, and the last is the target.
    // Attackers aim at 3 and 4, while the defenders' commands strike0 and back aim at 0.
    const TFightCommand attack3{1, GameData::fckAttack, -1, 3}, attack4{1, GameData::fckAttack, -1, 4};
    const TFightCommand spell{1, GameData::fckSpell, 66, 3}, guard{1, GameData::fckGuard, -1, 3};
    const TFightCommand strike0{1, GameData::fckAttack, -1, 0}, none{};
    Seed("fuzz_fight_command", "melee",
         Cat({bytes(3, {attack3, attack4, attack3}), bytes(3, {strike0, guard, none})}));
    // Three of these each have one odd value: a command kind of 7, a target of 9 and a spell
    // number of 200. They go together into the seed named bad, whose first decision is 4 where the
    // ordinary rounds have 3.
    const TFightCommand back{1, GameData::fckSpell, 66, 0}, kind7{1, 7, -1, 3}, target9{1, GameData::fckAttack, -1, 9};
    const TFightCommand unknown{1, GameData::fckSpell, 200, 3};
    Seed("fuzz_fight_command", "spells", Cat({bytes(3, {spell, spell, attack4}), bytes(3, {back, none, none})}));
    // A single record: the input ends where the defenders' command would follow.
    Seed("fuzz_fight_command", "flee", bytes(2, {attack3, none, none}));
    Seed("fuzz_fight_command", "bad", Cat({bytes(4, {kind7, target9, unknown}), bytes(2, {guard, guard, guard})}));
}


// ---- map spells: command 6, then the spell's record ----
void MapSpellCommand() {
    // The slot goes in through the command's constructor and the spell and its square into words 2
    // to 4. The spell's record follows the command directly.
    auto bytes = [](int32_t slot, int32_t spell, int32_t x, int32_t y, int32_t flags, std::vector<int16_t> e) {
        GameData::TPlayerCommand command(GameData::pckCastSpell, slot);
        command.Words[2] = spell;
        command.Words[3] = x;
        command.Words[4] = y;
        Bytes out(fuzz::kMapSpellCommandBytes);
        command.Encode(out.data());
        TMemoryStream record;
        record.WriteI16(1);  // level
        record.WriteI16(2);  // mana
        record.WriteI16(3);  // action points
        record.WriteI32(flags);
        // Fills the list with zeros up to ten values, so the record has the same 30 bytes for each
        // spell: three 16-bit values, the 32-bit flags and ten 16-bit values. The bolt's 5, 100,
        // 200 is followed by seven zeros.
        e.resize(10);
        for (int16_t v : e) record.WriteI16(v);
        const Bytes tail(record.Memory(), record.Memory() + record.GetSize());
        out.insert(out.end(), tail.begin(), tail.end());
        return out;
    };
    // The squares come from the target's own header, so the seeds keep hitting the caster and the
    // enemy when the target's map changes. Spells with flag 16 aim at the caster's square, those
    // with 2 or 8 at the enemy's, and those with 32 at a square near the caster.
    const int32_t cx = fuzz::kMapSpellCasterX, cy = fuzz::kMapSpellCasterY;
    const int32_t ex = fuzz::kMapSpellEnemyX, ey = fuzz::kMapSpellEnemyY;
    Seed("fuzz_map_spell_command", "heal_self", bytes(0, 12, cx, cy, 16, {}));
    Seed("fuzz_map_spell_command", "bolt", bytes(1, 60, ex, ey, 2, {5, 100, 200}));
    Seed("fuzz_map_spell_command", "blast", bytes(0, 19, ex, ey, 8, {10, 8, 6, 4, 2, 50, 60, 70, 80, 90}));
    Seed("fuzz_map_spell_command", "push", bytes(0, 57, ex, ey, 2, {3000, 10, 2, 50, 100, 10, 10, 3, 50, 100}));
    Seed("fuzz_map_spell_command", "throw", bytes(0, 48, ex, ey, 2, {100}));
    Seed("fuzz_map_spell_command", "reveal", bytes(0, 33, 60, -70, 0, {9, 50}));
    Seed("fuzz_map_spell_command", "summon", bytes(0, 23, cx + 1, cy + 1, 32, {1, 2}));
    Seed("fuzz_map_spell_command", "images", bytes(0, 56, cx, cy, 16, {}));
    Seed("fuzz_map_spell_command", "teleport", bytes(0, 21, cx - 2, cy, 32, {}));
    // Everything about the aim is out of place: slot 7, a y of -1, and the largest 32-bit value as
    // x, to which not even 1 can be added without overflow.
    Seed("fuzz_map_spell_command", "refused", bytes(7, 62, 0x7FFFFFFF, -1, 8, {}));
}
}  // namespace

// ---- the world's records ----
void World() {
    // Raw tiles as the kit writes them, and small ones of word-coded runs.
    Seed("fuzz_background", "one_raw_tile", kit::EncodeBackground(kit::TArgbImage(1, 1, 0xFF123456), 1));
    // The length of 16 is given because the header contains zero bytes. Its two 16-bit values say
    // 3 by 2, so exactly the six tiles of the loop below must follow.
    Bytes runs = Written([](TStream& m) {
        m.WriteI32(3);
        m.WriteBuffer("BCKG\x03\x00\x02\x00\0\0\0\0\0\0\0\0", 16);
    });
    kit::TGfxOptions o;
    o.Compression = 2;
    for (uint32_t i = 0; i < 6; ++i) {
        // The colour step stays below 0x1000000 for i up to 5, so it does not reach the alpha byte
        // and each tile is opaque. A white line at row i * 20, from 0 to 100, tells the tiles
        // apart.
        kit::TArgbImage tile(160, 160, 0xFF000000u | i * 0x203040u);
        for (int x = 0; x < 160; ++x) tile.At(x, int(i) * 20) = 0xFFFFFFFF;
        runs = Cat({runs, kit::EncodeGfx(tile, o)});
    }
    Seed("fuzz_background", "three_by_two_runs", runs);

    Seed("fuzz_doodle_prototypes", "every_mode",
         Written([](TStream& s) { kit::WriteDoodlePrototypes(s, fuzz::WorldPrototypes()); }));
    Seed("fuzz_doodle_prototypes", "none", Written([](TStream& s) { kit::WriteDoodlePrototypes(s, {}); }));

    // A storm of every kind in mid-course, and no weather at all.
    {
        // Replaces the cosmetic random numbers by a fixed series, 7919, 15838 and so on, until the
        // end of this block, so each run writes the same weather. The lambda is mutable because it
        // changes its own counter.
        GameData::TScopedCosmeticGenerator random([n = 0]() mutable { return n += 7919; });
        GameData::TScenario storm;
        Seed("fuzz_weather", "none", Written([&](TStream& m) { storm.SaveWeatherToStream(m); }));
        // The kinds are set one after another on the same scenario with 400 rounds each. All three
        // step methods run in every round, so what an earlier kind left behind goes on moving
        // while the next one builds up.
        for (int32_t kind : {GameData::wkRain, GameData::wkSnow, GameData::wkSand}) {
            storm.SetWeather(kind);
            for (int32_t i = 0; i < 400; ++i) {
                ++storm.UpdateCounter;
                storm.StepWeatherRain();
                storm.StepWeatherSnow();
                storm.StepWeatherSand();
            }
        }
        Seed("fuzz_weather", "every_kind", Written([&](TStream& m) { storm.SaveWeatherToStream(m); }));
    }

    // The objects below borrow units, prototypes and areas from this world, so it has to outlive
    // them.
    fuzz::TWorld world;
    GameData::TScenario* s = &world.scenario;
    // A map object's kind is its selector byte, which is how the record target picks the class to
    // read with.
    auto record = [](const GameData::TMapObject& o) {
        return Cat({{uint8_t(o.Kind)}, Written([&](TStream& m) { o.SaveToStream(m); })});
    };
    for (const GameData::TDoodlePrototype& p : fuzz::WorldPrototypes()) {
        GameData::TDoodle d(s);
        d.SetPrototype(s->FindDoodlePrototype(p.ID));
        d.ID = uint32_t(1000 + p.ID);
        d.X = int16_t(20 + 40 * p.ID);
        d.Y = 100;
        d.Frame = p.ID - 1;
        Seed("fuzz_world_records", "doodle_" + std::to_string(p.ID), record(d));
    }
    GameData::TDrawing drawing(s);
    drawing.Init(nullptr, 3, 4, -10, 300);
    Seed("fuzz_world_records", "drawing", record(drawing));
    GameData::TCorpse corpse(s);
    corpse.InitWithGlobalSprite(fuzz::kWorldBody, 3, 9, 60, 60);
    Seed("fuzz_world_records", "corpse", record(corpse));
    GameData::TNaturalCorpse natural(s);
    natural.Init(fuzz::kWorldBody, 1, 3, 9, 100, 140);
    Seed("fuzz_world_records", "natural_corpse", record(natural));
    GameData::TAnimation animation(s);
    animation.Init(fuzz::kWorldGlow, 50, 60, 30, 2, 3);
    Seed("fuzz_world_records", "animation", record(animation));
    GameData::TAnimation bare(s);
    bare.Init(0, 0, 0, 30, 0, 0);
    Seed("fuzz_world_records", "animation_without_sprite", record(bare));
    GameData::TGroup empty(s);
    // Positions are in pixels and squares are 40 pixels wide, so 60 is the middle of square 1: 40
    // * 1 + 20.
    empty.X = 60;
    empty.Y = 60;
    Seed("fuzz_world_records", "group_empty", record(empty));
    {
        GameData::TGroup camp(s);
        camp.X = 140;
        camp.Y = 100;
        camp.Owner = 2;
        camp.Direction = 7;
        // The units are added out of ID order, so the order of the slots differs from the order of
        // the IDs and must be kept by the record itself.
        for (uint32_t id : {102u, 101u, 104u}) camp.AppendSlot(s->Units.FindById(id));
        camp.DeployState = GameData::dsDeployed;
        camp.DeployStyle = 4;
        camp.PathIndex = 255;
        camp.WalkTargetX = 6;
        camp.WalkTargetY = 1;
        camp.StopSquareX = 7;
        camp.StopSquareY = 7;
        Seed("fuzz_world_records", "group_deployed", record(camp));
        // The slots only borrow units that belong to the world's pool, so they are emptied before
        // the group goes out of scope. The walking group below does the same.
        camp.ClearSlots();
    }
    {
        // A group caught half-way through a step of its walk.
        GameData::TGroup walker(s);
        // The middle of square 1 is at 60 and that of square 2 at 100, so 72 lies between the two
        // squares of the step set below. Y stays at 60, in the middle of row 1. Position and step
        // squares must agree when either is changed.
        walker.X = 72;
        walker.Y = 60;
        walker.Owner = 1;
        walker.Direction = 2;
        for (uint32_t id : {103u, 102u}) walker.AppendSlot(s->Units.FindById(id));
        walker.Phase = GameData::gpNone;
        walker.AnimState = GameData::gasStepping;
        walker.Frame = 2;
        walker.StepFromX = 1;
        walker.StepFromY = 1;
        walker.StepToX = 2;
        walker.StepToY = 1;
        walker.WalkStartX = 1;
        walker.WalkStartY = 1;
        walker.WalkTargetX = 4;
        walker.WalkTargetY = 1;
        Seed("fuzz_world_records", "group_walking", record(walker));
        walker.ClearSlots();
    }
    {
        GameData::TBuilding building(s);
        building.ID = 1300;
        building.X = 220;
        building.Y = 220;
        building.LocationName = "Mill";
        building.Occupied.InsertField({5, 5});
        building.Entrances.InsertField({5, 6});
        Seed("fuzz_world_records", "building", record(building));
        // A city of side 1 with a unit in each container, a flag and its
        // six merchants.
        GameData::TCity city(s);
        city.ID = 1301;
        city.X = 260;
        city.Y = 140;
        city.LocationName = "Harbour";
        city.Occupied.InsertField({6, 3});
        city.Occupied.InsertField({7, 3});
        city.Entrances.InsertField({6, 4});
        city.Owner = 1;
        // The row count comes first, because the defender below is put into row 1, the second row.
        city.SetRowCount(2);
        city.AddOtherUnit(s->Units.FindById(101), false, false, false);
        city.AddDefender(1, s->Units.FindById(102), false, false, false);
        city.AddCivilianUnit(s->Units.FindById(103), false, false, false);
        city.Flags.Add(GameData::TFlagInfo{1, 270, 130});
        Seed("fuzz_world_records", "city", record(city));
    }

    // Units of both prototypes with effects of every special type, an area,
    // and a merchant of each kind.
    auto tagged = [](uint8_t selector, const Data::TDataObject& o) {
        // Does for records that are not map objects what the lambda above does for those, with the
        // selector passed in because the object has no kind to take it from.
        return Cat({{selector}, Written([&](TStream& m) { o.SaveToStream(m); })});
    };
    for (const GameData::TUnitPrototype& p : fuzz::WorldUnitPrototypes()) {
        GameData::TUnit unit;
        unit.InitFromPrototype(GameData::FindUnitPrototype(p.ID), 3);
        unit.ID = uint32_t(2000 + p.ID);
        unit.CityPlayerIndex = uint8_t(p.ID == 1 ? 255 : 2);
        for (int32_t type : {1, 30, 66, 87, 100, 120, 5005, 0}) {
            // Starts from zeros, so modifiers not named below have no effect.
            GameData::TAfterEffect e{};
            e.Type = type;
            // The remainder keeps the turns between 1 and 4, so no effect has already run out:
            // type 87 gets 4, type 100 gets 1. The modifiers come from remainders too and may be
            // zero, as both are for type 5005.
            e.TurnsLeft = 1 + type % 4;
            e.Modifiers.ATTACK = int16_t(type % 7);
            e.Modifiers.HITPOINTS = int16_t(type % 5);
            e.IconReference = type == 0 ? 0x00ABCDEF : 0;
            unit.AfterEffects.push_back(e);
        }
        // Called once all effects are in the list, so the stats written to the record take them
        // into account.
        unit.UpdateStats(true);
        Seed("fuzz_world_records", "unit_" + std::to_string(p.ID), tagged(fuzz::kUnitSelector, unit));
    }
    // A transfer offering one unit of each prototype out of ID order, with
    // flags, and one chosen unit.
    GameData::TTransfer transfer;
    for (const GameData::TUnitPrototype& p : fuzz::WorldUnitPrototypes()) {
        auto* unit = new GameData::TUnit;
        unit->InitFromPrototype(GameData::FindUnitPrototype(p.ID), 2);
        // Subtracting makes the IDs fall as the prototypes rise: 2599 for prototype 1 and 2598 for
        // prototype 2. Required is set for odd prototype IDs only.
        unit->ID = uint32_t(2600 - p.ID);
        unit->Required = uint8_t(p.ID % 2);
        unit->Taken = 1;
        transfer.Offered.Add(unit);
    }
    auto* chosen = new GameData::TUnit;
    chosen->InitFromPrototype(GameData::FindUnitPrototype(fuzz::WorldUnitPrototypes()[0].ID), 1);
    chosen->ID = 2700;
    transfer.Chosen.Add(chosen);
    Seed("fuzz_world_records", "transfer", tagged(fuzz::kTransferSelector, transfer));
    GameData::TArea area;
    area.ID = 3000;
    for (GameData::TField f : {GameData::TField{5, 2}, GameData::TField{1, 3}, GameData::TField{7, 2},
                               GameData::TField{-2, -8}})
        area.InsertField(f);
    area.Value = 77;
    Seed("fuzz_world_records", "area", tagged(fuzz::kAreaSelector, area));
    {
        // A computer side with everything its record holds.
        GameData::TPlayer player(s);
        player.ID = 2;
        player.Controller = GameData::pcComputer;
        player.Gold = 1500;
        player.Colour = 3;
        player.Name = "Computer2";
        player.Portrait = 9;
        player.Fog->SetState(1, 1, GameData::fsVisible);
        player.Fog->SetState(2, 1, GameData::fsSeen);
        // Only entries 0 and 2 are set, to different relations. Entry 1 belongs to the player
        // itself, whose ID is 2, and keeps its first value.
        player.Relations[0] = GameData::prEnemy;
        player.Relations[2] = GameData::prAllied;
        player.Spotted = 1;
        for (uint32_t id : fuzz::kWorldAreas) player.KeptVisibleAreas.Add(s->Areas.FindById(id));
        player.AI->AddUnit(s->Units.FindById(101));
        player.AI->AddUnit(s->Units.FindById(102));
        player.PlacementArea->InsertField({4, 5});
        player.DiaryNotes.Add("A note.");
        player.ConversationNotes.Add("Page one");
        // An empty page after a filled one: the record must keep the entry with its zero length
        // and not drop it.
        player.ConversationNotes.Add("");
        player.AddSeenPrototype(1);
        player.AddSeenPrototype(2);
        Seed("fuzz_world_records", "player", tagged(fuzz::kPlayerSelector, player));
        // A player just as the constructor leaves it, for the case where each list of the record
        // is empty.
        GameData::TPlayer fresh(s);
        Seed("fuzz_world_records", "player_empty", tagged(fuzz::kPlayerSelector, fresh));
    }
    // Relies on the merchant kinds being numbered without gaps from innkeeper to house.
    for (int32_t kind = GameData::mkInnkeeper; kind <= GameData::mkHouse; ++kind) {
        std::unique_ptr<GameData::TMerchant> merchant = GameData::CreateMerchant(kind);
        merchant->ID = uint32_t(4000 + kind);
        merchant->Enabled = 1;
        merchant->FirstText = "Merchant " + std::to_string(kind);
        merchant->Picture = 1500 + kind;
        // The class decides which prices exist, so the fields are set through casts that give null
        // for any other class. The house matches none of them and is written with the common
        // fields alone.
        if (auto* mage = dynamic_cast<GameData::TMageMerchant*>(merchant.get())) {
            mage->ManaPrice = 2;
            mage->SpellPrices[0] = 25;
            mage->SpellPrices[63] = 99;
        } else if (auto* master = dynamic_cast<GameData::TBattleMasterMerchant*>(merchant.get())) {
            master->SkillPrices[4] = 40;
        } else if (auto* herbalist = dynamic_cast<GameData::THerbalistMerchant*>(merchant.get())) {
            herbalist->HealingPrice = 3;
            herbalist->AbilityPrices[44] = 60;
        } else if (auto* inn = dynamic_cast<GameData::TInnkeeperMerchant*>(merchant.get())) {
            inn->DrinkPrice = 5;
        }
        Seed("fuzz_world_records", "merchant_" + std::to_string(kind),
             tagged(uint8_t(fuzz::kMerchantSelector + kind), *merchant));
    }
}

// Scenario streams naming the resources of the scenario programs' archive:
// three sides with groups (one walking), a city with a garrison, doodles,
// corpses, an animation, rain, areas, conversations and the lists; and a
// bare map of three sides without resources.
// A scenario of every section of the data kit's source format, built by
// its writer over the shared world's data and the resources of the fuzzed
// scenario archive.
template <class Write>
void SourceScenario(const Write& write) {
    // Sections refer to each other by labels: taken-units names @hero before the group that
    // defines it, and the conversation uses the mill's label. A label can thus be used above its
    // definition, but one that is renamed must be changed everywhere, the check script included.
    const char* const source = R"([scenario]
description "From a source"
doodles doodles.txt
doodle-sprites doodles.gfl
pictures pictures.gfl
background field.bckg
on-turn 2
turn 3
weather snow snow=50
music 10 11 12
ambient 60
fight-backgrounds 30
taken-units @hero
transfer-limit 2
[book]
| A book of two
| lines.
[legend]
. 2 0
^ 6 30
~ 255 -10
[map]
........
..^^....
..^^~~..
....~~..
........
........
........
........
[players]
"Wilds" computer relations=-ee portrait=30
"Blue" human gold=50 relations=e-a placement=0,6,2,2
"Green" remote gold=70 relations=ea-
[objects]
doodle 1 0 0
doodle 2 7 0 dx=-5
doodle 3 6 7
group 1 1 6 "unit 1:3@hero" "unit 2:2" 2 facing=3
group 2 6 5 2:4 camp=1
group 0 3 0 2
building "Mill" 0 2 1 1 entrance=1,2 label=mill
corpse 20 1 7 6
natural-corpse 20 2 5 7 3
animation 11 2 5 delay=3 start=2
loose 2:2
[city]
name "Town"
owner 1
squares 6 2 2 1
entrance 6 1 7 1
rows 2
garrison 0 2 2
garrison 1 1
others 2
civilians 2:1
flag 1 6 2 dy=-10
inn "Inn" drink=4
mage "Tower" mana=2 spell=1:30 spell=30:60
battle-master "Yard" skill=5:40
herbalist "Herbs" healing=1 ability=45:50
house "Well"
[areas]
area 3000 0 0 2 2 value=30
area 3001 5 5 1 1
[variables]
alias gold 7
set 7 300
[conversation]
id 1
trigger location-entered @mill
players 1 2
speaker "Miller"
page
| <1>Grain for the town?
[objective]
id 2
player 1
state active
final 1
text
| Keep the mill.
check
| <LIVESUNIT({@hero})><IFTRUE(LOCAL0)><SETRESULT(1)><ENDIF>
)";
    TMemoryStream prototypes;
    kit::WriteDoodlePrototypes(prototypes, fuzz::WorldPrototypes());
    // The scenario stores only file names, so the writer is handed the contents under these names.
    // They are the same names the scenario built by hand below uses.
    const kit::TResourceFiles resources = {
        {fuzz::kScenarioPrototypes, prototypes.Bytes()},
        {fuzz::kScenarioDoodles, fuzz::WorldDoodleSprites()},
        {fuzz::kScenarioPictures, kit::EncodeGfxList(3, {fuzz::WorldSprite(fuzz::kScenarioPortrait, 16, 16, 1, 0)})},
        {fuzz::kScenarioBackground, kit::EncodeBackground(kit::TArgbImage(200, 170, 0xFF306030u), 4)},
    };
    const kit::TScenarioBuild build =
        kit::BuildScenario(kit::ParseScenarioSource("seed.txt", source), std::string(), resources);
    // One scenario serves two targets, the full loader and the one for the header, so both start
    // from the same bytes.
    Seed("fuzz_scenario", "from_source", write(*build.Scenario));
    Seed("fuzz_scenario_header", "from_source", write(*build.Scenario));
}

void Scenarios() {
    fuzz::TWorld world;
    auto side = [](GameData::TScenario& s, uint8_t controller) {
        auto* player = new GameData::TPlayer(&s);
        // ID, colour and name are worked out before the side is added and the count changes. The
        // first side gets ID 1, colour 0 and the name Side 1.
        player->ID = uint32_t(s.Players.Count() + 1);
        player->Controller = controller;
        player->Colour = uint8_t(s.Players.Count());
        player->Name = "Side " + std::to_string(s.Players.Count() + 1);
        s.Players.Add(player);
    };
    auto unit = [](GameData::TScenario& s, int32_t prototype) {
        auto* u = new GameData::TUnit;
        u->InitFromPrototype(GameData::FindUnitPrototype(prototype));
        // The unit joins the scenario's own pool before it is put anywhere, so the caller can
        // place the returned pointer in a group, a city or the list of loose units.
        s.AddUnit(u, true);
        return u;
    };
    auto write = [](const GameData::TScenario& s) { return Written([&](TStream& m) { s.SaveToStream(m); }); };
    {
        GameData::TScenario bare;
        // Width and height differ, so a reader that swaps them does not get by unnoticed.
        bare.SetMapSize(4, 8);
        for (uint8_t c : {GameData::pcLocalHuman, GameData::pcComputer, GameData::pcComputer}) side(bare, c);
        Seed("fuzz_scenario", "bare", write(bare));
        Seed("fuzz_scenario_header", "bare", write(bare));
    }
    // Holds for the rest of the method, so the rain and the ticks below draw the same numbers in
    // each run and the seeds come out alike.
    GameData::TScopedCosmeticGenerator random([n = 0]() mutable { return n += 7919; });
    GameData::TScenario s;
    s.ID = 12;
    s.Description = "A seed";
    s.BookText = "The book";
    s.DoodlePrototypeFile = fuzz::kScenarioPrototypes;
    s.DoodleSpriteFile = fuzz::kScenarioDoodles;
    s.PictureListFile = fuzz::kScenarioPictures;
    s.BackgroundFile = fuzz::kScenarioBackground;
    s.Standalone = 12;
    s.ReservedHeaderWord = 3;
    s.SetMapSize(8, 8);
    // The costs can only be filled after SetMapSize has given the array its size.
    std::fill(s.MoveCosts.begin(), s.MoveCosts.end(), uint8_t(1));
    // Column 4 costs 255 in every row but one: the square (4, 5) costs 2. A way from the left part
    // of the map to the right part has to cross this column, as the walk ordered below does.
    for (int32_t y = 0; y < 8; ++y) s.MoveCosts[size_t(s.SquareIndex(4, y))] = y == 5 ? 2 : 255;
    const std::vector<uint8_t> doodles = fuzz::WorldDoodleSprites();
    s.DoodleSprites.OpenStream(new TMemoryStream(doodles.data(), doodles.size()));
    const std::vector<GameData::TDoodlePrototype> prototypes = fuzz::WorldPrototypes();
    s.DoodlePrototypes.SetCount(int32_t(prototypes.size()));
    for (size_t i = 0; i < prototypes.size(); ++i) s.DoodlePrototypes[int32_t(i)] = prototypes[i];
    for (uint8_t c : {GameData::pcLocalHuman, GameData::pcComputer, GameData::pcLocalHuman}) side(s, c);
    s.Players[0]->Portrait = fuzz::kScenarioPortrait;
    s.PlayerOnTurn = 0;
    s.Turn = 2;
    s.GlobalAliases.push_back({"gold", 7});
    s.GlobalVariables[7] = 300;
    auto* area = new GameData::TArea;
    area->ID = 3000;
    area->InsertField({6, 6});
    s.Areas.Add(area);
    GameData::TGroup* walker = nullptr;
    // Group g belongs to side g, counted from 0, and holds g + 1 units. They stand in the middle
    // of the squares (1, 1), (4, 3) and (7, 5), which is 60, 60 in pixels for the first and 300,
    // 220 for the last. The prototypes alternate, so the last group has 1, 2, 1.
    for (int32_t g = 0; g < 3; ++g) {
        auto* group = new GameData::TGroup(&s);
        group->Owner = uint8_t(g);
        group->X = int16_t(40 * (1 + 3 * g) + 20);
        group->Y = int16_t(40 * (1 + 2 * g) + 20);
        s.AddMapObject(group);
        for (int32_t i = 0; i <= g; ++i) group->AddUnit(unit(s, 1 + (i + g) % 2), false, false, false);
        if (g == 0) walker = group;
    }
    auto* city = new GameData::TCity(&s);
    // 260 is the middle of square 6, which matches the occupied square (6, 6) below. Pixels and
    // squares are stored separately and have to be kept in step by hand.
    city->X = city->Y = 260;
    city->Occupied.InsertField({6, 6});
    city->Entrances.InsertField({6, 7});
    city->Owner = 1;
    city->AddDefender(0, unit(s, 2), false, false, false);
    city->AddCivilianUnit(unit(s, 1), false, false, false);
    s.AddMapObject(city);
    for (int32_t p : {1, 2, 3}) {
        auto* d = new GameData::TDoodle(&s);
        d->X = int16_t(40 * p * 2 + 20);
        d->Y = 300;
        d->SetPrototype(s.FindDoodlePrototype(p));
        s.AddMapObject(d);
    }
    auto* corpse = new GameData::TNaturalCorpse(&s);
    corpse->Init(fuzz::kWorldBody, 1, 2, GameData::kCorpseLayer, 100, 200);
    s.AddMapObject(corpse);
    auto* animation = new GameData::TAnimation(&s);
    animation->Init(fuzz::kWorldFire, 180, 60, 12, 2, 1);
    s.AddMapObject(animation);
    s.LooseUnits.Add(unit(s, 1));
    auto* conversation = new GameData::TConversation;
    conversation->ID = 5000;
    conversation->TargetPlayers = 1;
    s.Conversations.Add(conversation);
    auto* objective = new GameData::TQuestObjective;
    objective->ID = 6000;
    s.Objectives.Add(objective);
    s.AmbientSounds.Add(60);
    s.FightBackgrounds.Add(uint32_t(fuzz::kScenarioPortrait));
    // Takes the ID of the loose unit added above, so the required unit does exist in the scenario;
    // the list must be filled first.
    s.RequiredUnitIds.Add(s.LooseUnits[0]->ID);
    s.TransferLimit = 4;
    s.LevelCap = 0x0105;
    s.SetWeather(GameData::wkRain);
    s.WantedRain = 30;
    // Layers and occupancy are rebuilt after the last object is placed and before the walk is
    // ordered, because path searches work on the map layers and would otherwise miss the objects.
    s.RefreshMapLayers();
    s.RefreshOccupancy();
    walker->MoveTo(6, 1, true, 0);
    // Twelve ticks at the times 10 to 120 set the walk, the animation and the rain going, so the
    // scenario is stored in the middle of them.
    for (int32_t t = 1; t <= 12; ++t) s.Tick(t * 10);
    Seed("fuzz_scenario", "three_sides", write(s));
    Seed("fuzz_scenario_header", "three_sides", write(s));
    SourceScenario(write);
    // Save games by the game's writer: one of a mission start without a
    // transfer, one of a later turn carrying two units.
    GameData::TThumbnail thumbnail{};
    for (size_t i = 0; i < thumbnail.size(); ++i) thumbnail[i] = uint16_t(i * 31);
    GameData::TTransfer transfer;
    for (int32_t prototype : {1, 2}) {
        auto* u = new GameData::TUnit;
        u->InitFromPrototype(GameData::FindUnitPrototype(prototype));
        u->ID = uint32_t(7000 + prototype);
        transfer.Offered.Add(u);
    }
    // Moves the first unit, 7001, to the chosen ones and leaves 7002 on offer, so both lists hold
    // a unit when the transfer is written.
    transfer.SelectUnit(transfer.Offered[0]);
    // Both saves pass the same scenario and the same transfer with its two units; only the two
    // flags in the header differ.
    auto save = [&](const char* name, bool missionStart, bool carried) {
        const GameData::TSaveHeader header = GameData::MakeSaveHeader(s, 2, missionStart, carried, thumbnail);
        Seed("fuzz_save", name, Written([&](TStream& m) { GameData::WriteSave(m, header, transfer, s); }));
    };
    save("mission_start", true, false);
    save("carried_units", false, true);
}

// Spell animations: a header (ID, three delays, speed, radius, caster and
// target points, side on turn) and three sprites (frames, animation, width,
// height and alpha).
void SpellAnimation() {
    auto bytes = [](uint8_t id, int8_t cast, int8_t travel, int8_t impact, int16_t speed, int8_t radius,
                    std::array<int16_t, 4> points, std::array<uint8_t, 12> sprites) {
        // Adds up to 28 bytes: seven here, eight for the two points, one for the side and twelve
        // for the sprites. The speed goes low byte first and is made unsigned before the shift, so
        // a negative one keeps its bits.
        Bytes b = {id, uint8_t(cast), uint8_t(travel), uint8_t(impact), uint8_t(speed), uint8_t(uint16_t(speed) >> 8),
                   uint8_t(radius)};
        for (int16_t p : points) {
            b.push_back(uint8_t(p));
            b.push_back(uint8_t(uint16_t(p) >> 8));
        }
        b.push_back(1);
        b.insert(b.end(), sprites.begin(), sprites.end());
        return b;
    };
    const std::array<uint8_t, 12> three = {4, 0, 20, 10, 3, 0, 16, 16, 5, 1, 30, 0x50};
    Seed("fuzz_spell_animation", "missile", bytes(17, 2, 3, 4, 200, 0, {20, 20, 300, 260}, three));
    Seed("fuzz_spell_animation", "twenty", bytes(31, 2, 3, 4, 300, 0, {20, 20, 140, 300}, three));
    Seed("fuzz_spell_animation", "reveal", bytes(33, 1, 1, 2, 0, 2, {100, 100, 140, 140}, three));
    Seed("fuzz_spell_animation", "drain", bytes(34, 2, 2, 2, 400, 0, {300, 20, 20, 300}, three));
    Seed("fuzz_spell_animation", "fixed-path", bytes(82 - 65, 1, 2, 3, 250, 0, {20, 20, 200, 200}, three));
    // The still case: no delays, no speed, and caster and target at the same point, so the
    // distance is zero. The radius of -1 is stored as 0xFF.
    Seed("fuzz_spell_animation", "zero", bytes(98 - 65, 0, 0, 0, 0, -1, {20, 20, 20, 20}, {4, 2, 0, 0, 0, 0, 0, 0, 1, 2, 1, 1}));
}

// Check scripts as the data kit's writer stores them (lines joined by
// "<CRLF>", labels replaced by the IDs of the scripts' scenario), every
// keyword among them; and the hostile extremes: 100,000 nested IFs, an
// expression of a megabyte and a lone "<".
void CheckScripts() {
    // Only the objectives stand here. Labels such as @keep and @hero are defined in the shared
    // script source, so the two texts must be joined before they are parsed.
    const char* const objectives = R"([objective]
id 30
check
| <GETCONTROLLER({@keep})>
| <IFEQUAL(LOCAL0,2)><SETRESULT(1)><ELSE><SETRESULT(0-1)><ENDIF>
[objective]
id 31
check
| <LIVESUNIT({@hero})><IFFALSE(LOCAL0)><SETRESULT(-1)><ENDIF>
| <LIVEUNITSAND({@hero},{@guard},0,7)><LIVEUNITSOR(9,{@loose})>
| <GETPROTOTYPECOUNT(2,2)><GETUNITSINAREA(1,1)><UNITINAREA(2,{@red1})>
| <GETTURN><GETUNITS(2)><GETHEROID><UNITSINCITY({@keep},{@garrison},{@visitor})>
| <GETRANDOM(6)><SET(GOLD,GOLD+LOCAL0*2/3-1)><CRLF>
| <IFGREATER(GLOBAL7,LOCAL31)><IFUNEQUAL(1,2)><IFTRUE(1)><SETRESULT(GETTURN)><ENDIF><ENDIF><ENDIF>
)";
    fuzz::ScriptWorld();
    const kit::TScenarioBuild build = kit::BuildScenario(
        kit::ParseScenarioSource("seed.txt", std::string(scripttest::kScriptSource) + objectives), std::string());
    int n = 0;
    for (const GameData::TQuestObjective* o : build.Scenario->Objectives.List) {
        // Objectives without a check give no seed and do not raise n, so the numbers in the file
        // names run without gaps. Each script is written in mode 0 and mode 1 under the same
        // number.
        if (o->Check.Script.empty()) continue;
        for (uint8_t mode : {0, 1})
            Seed("fuzz_check_script", "writer" + std::to_string(n) + "_" + std::to_string(mode),
                 Cat({{mode}, Text(o->Check.Script)}));
        ++n;
    }
    std::string nested;
    // Each level adds 11 characters, about 1.1 MB in all. A reader that calls itself for each IF
    // would need 100,000 calls on the stack at once.
    for (int i = 0; i < 100000; ++i) nested += "<IFTRUE(1)>";
    Seed("fuzz_check_script", "nested", Cat({{0}, Text(nested + "<SETRESULT(1)>")}));
    // Starts from the unclosed text without the SETRESULT and closes each level again, so the way
    // back out is as deep as the way in.
    std::string closed = nested;
    for (int i = 0; i < 100000; ++i) closed += "<ENDIF>";
    Seed("fuzz_check_script", "nested_closed", Cat({{1}, Text(closed)}));
    // Each round adds 11 characters to the first 6. After 95,325 rounds the text has 1,048,581,
    // the first length to reach 1 << 20.
    std::string expression = "LOCAL1";
    while (expression.size() < (1u << 20)) expression += "+GOLD*3-1/7";
    Seed("fuzz_check_script", "expression", Cat({{2}, Text(expression)}));
    // The same long expression as a tag's parameter in mode 0; the seed above gives it bare in
    // mode 2.
    Seed("fuzz_check_script", "expression_tag", Cat({{0}, Text("<SET(LOCAL0," + expression + ")>")}));
    Seed("fuzz_check_script", "lone_open", Cat({{0}, Text("<")}));
    // Mode 4 marks the page scripts. LOCAL1 starts at 3 and loses 1 at the end of each round, so
    // the WHILE ends after three rounds; without that step it would go on.
    Seed("fuzz_check_script", "page",
         Cat({{4}, Text("<1><TEXT>Hi <SHOWNAME>!<CRLF><ENDTEXT><CHOICE>Yes<ENDCHOICE><NOTE>n<ENDNOTE>"
                        "<SET(LOCAL1,3)><WHILE(LOCAL1)><LOOP(2)><IFTRUE(LOCAL1)><GETRANDOM(4)><ENDIF><ENDLOOP>"
                        "<SET(LOCAL1,LOCAL1-1)><ENDWHILE><SETALIAS(a,GLOBAL3)><GETUNITID(0)><DELETE>")}));
    Seed("fuzz_check_script", "page_sides",
         Cat({{4}, Text("<GIVEMONEY(5)><GETMONEY(2)><CHANGERELATION(0-1,2,2)><SETFOGAREA(3,2)><SETFOGAREA(1,0,2)>"
                        "<GIVEQUEST(21)><GIVEOBJECTIVE(22,0)><GETQUESTSTATE(21)><GETOBJECTIVESTATE(22)>"
                        "<TEXT><SHOWQUESTHERONAME(21)><ENDTEXT><RESETQUEST(21)><CALL(41)><SETACTIVE(41,1)>"
                        "<ACTIVE(41)><CHANGERELATION(1,2,1)>")}));
    std::string loops;
    // Opens 150 LOOP and 150 WHILE blocks in turn and closes none, so the script ends 300 levels
    // deep.
    for (int i = 0; i < 300; ++i) loops += i % 2 ? "<WHILE(0)>" : "<LOOP(1)>";
    Seed("fuzz_check_script", "page_nested", Cat({{4}, Text(loops)}));
    // The commands on units, computer players and the map.
    const std::map<std::string, uint32_t>& labels = fuzz::ScriptWorld().Labels;
    // The scripts need IDs as digits, and these are looked up by label so that they follow the
    // script world when it changes. at throws for an unknown label, so a misspelt one cannot slip
    // into a seed as 0.
    auto id = [&](const char* label) { return std::to_string(labels.at(label)); };
    const std::string hero = id("hero"), guard = id("guard"), loose = id("loose"), keep = id("keep");
    Seed("fuzz_check_script", "page_units",
         Cat({{4}, Text("<CLEARAFTEREFFECT><SETPROPERTY(0,ATTACK,3)><ADDAFTEREFFECTS(3,20," + hero + "," + guard +
                        ",0)><SETPROPERTYTOALL(0-1,0-1,MORALE,70)><CHANGEPROPERTY(" + hero +
                        ",LEVEL,2)><GETPROPERTY(" + hero + ",HITPOINTSMAX)><LEARNSPELL(" + hero + ",3)><KNOWSSPELL(" +
                        hero + ",3)><ADDAFTEREFFECTTOALL(6,5,2,200)><DELETEALLAFTEREFFECTSOFTYPE(0-1,0-1,200)>")}));
    Seed("fuzz_check_script", "page_placement",
         Cat({{4}, Text("<PLACEUNITOFPROTOTYPE(1,2,3,2,2)><GIVEARMY(2,0,0," + loose + ")><GETUNITPOSITION(" + loose +
                        ")><MOVEGROUP(3,2)><KILLUNIT(" + id("red1") + ")><DELETEUNIT(" + guard +
                        ",1)><PLACEUNITSTOCITY(" + keep + ",1," + guard + ")><SETCITYOWNER(" + keep +
                        ",1,2)><UNITSINCITY(" + keep + "," + guard + ")><SQUAREEMPTY(2,2)><GETUNITSINAREA(2)>"
                        "<LOOP(50)><PLACEUNITOFPROTOTYPE(0,2,1,0,0)><ENDLOOP>")}));
    Seed("fuzz_check_script", "page_map",
         Cat({{4}, Text("<SETWEATHERSTATE(1)><PLAYANIMATION(0,0,0,10,1,5)><CENTERVIEWTO(100,100,3)>"
                        "<CENTERVIEWTOUNIT(" + hero + ",0)><PLAYSOUND(1)><DELETEDOODLE(9)><ADDDOODLE(1,100,60)>")}));
    // The unit is assigned once but unassigned 600 times, so all rounds after the first deal with
    // a unit that is no longer assigned.
    Seed("fuzz_check_script", "page_steering",
         Cat({{4}, Text("<ASSIGNUNITSARMY(10000," + hero + ")><LOOP(600)><UNASSIGNUNITS(" + hero +
                        ")><ENDLOOP><ACTIVATETASK(10000)>")}));
    // Mode 3 takes a bare parameter list: blanks around a number, an empty parameter, and variable
    // numbers in hexadecimal, where X1F is 31 and $3FF is 1023.
    Seed("fuzz_check_script", "parameters", Cat({{3}, Text(" 1 ,,COUNT, LOCALX1F,GLOBAL$3FF,a<IF><ELSE><ENDIF>")}));
}

// Videos from the kit's writer: a few frames with and without sound, one of
// odd size.
void Videos() {
    auto frames = [](int w, int h, int n) {
        std::vector<kit::TArgbImage> list;
        for (int i = 0; i < n; ++i) {
            // With at most five frames the colour step stays below 0x1000000 and leaves the alpha
            // byte alone, so each frame has its own opaque colour.
            kit::TArgbImage frame(w, h, 0xFF000000u | uint32_t(0x203040 * (i + 1)));
            // A white dot in every third column, at row (x + i) % h. The dots move down by one row
            // from frame to frame, and the remainder keeps them inside a picture of any height.
            for (int x = 0; x < w; x += 3) frame.At(x, (x + i) % h) = 0xFFFFFFFFu;
            list.push_back(frame);
        }
        return list;
    };
    // 4410 frames at 44100 per second last a tenth of a second, as do the 2205 at 22050 of the
    // mono tone. The two sounds differ in rate and channels but not in length.
    const kit::TPcmSound tone = kit::MakeTone(440.0, 4410, 44100, 2, 8000);
    const kit::TPcmSound mono = kit::MakeTone(300.0, 2205, 22050, 1, 8000);
    Seed("fuzz_video", "tone", kit::EncodeVideo(frames(32, 24, 5), &tone, {10, 8}));
    Seed("fuzz_video", "silent", kit::EncodeVideo(frames(16, 16, 3), nullptr, {5, 12}));
    Seed("fuzz_video", "mono", kit::EncodeVideo(frames(24, 18, 4), &mono, {8, 20}));
}

// Gives back 2 for a wrong call, 1 when a generator throws an Exception and 0 when all of them
// ran. Seeds written before a failure stay in the folder, so the exit code is what tells a full
// corpus from a partial one.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
        return 2;
    }
    gRoot = argv[1];
    try {
        // Has to come before Archives, which deciphers the archives it has written.
        Data::BuildCipherTable();
        Archives();
        TokenFiles();
        Lzrw();
        Fonts();
        ColorTexts();
        Sounds();
        Sprites();
        Session();
        Relay();
        FightCommand();
        SpellAnimation();
        MapSpellCommand();
        World();
        Scenarios();
        CheckScripts();
        Videos();
    } catch (const Exception& e) {
        std::fprintf(stderr, "fuzz_seeds: %s\n", e.Message.c_str());
        return 1;
    }
    std::printf("fuzz_seeds: %d seeds in %s\n", gWritten, gRoot.c_str());
    return 0;
}
