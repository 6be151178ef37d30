// datakit sprite: a PNG picture into a "GFX " sprite; datakit spritelist: a
// folder of sprites and pictures into a "GFXL" sprite list.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/Strings.h"
#include "tools/datakit/CmdInspect.h"
#include "tools/datakit/Command.h"
#include "tools/kit/GfxWriter.h"
#include "tools/kit/PngImage.h"

namespace {

using datakit::UsageError;

// Turns PNG pictures into sprite records, one at a time or packed with existing sprite files into
// a list. Both commands collect their settings in one TGfxOptions through ParseSpriteOption, and
// read pictures through ReadPicture, which refuses transparency that those settings would lose.
// All arguments are parsed before a file is read, so options may stand before or after the file
// names. The list command takes sprite IDs from file names and writes its output only once all the
// records are ready.
int ParseInt(const std::string& what, const std::string& text, int low, int high) {
    int32_t value = 0;
    if (!TryStrToInt(text, value) || value < low || value > high)
        throw UsageError{what + " must be a number from " + std::to_string(low) + " to " + std::to_string(high) +
                         ", not '" + text + "'"};
    return value;
}

// The leading '#' is optional: "#FF8000" and "FF8000" both give 0xFF8000. Length and digits are
// checked first because stoul alone would accept a sign, leading spaces or a number followed by
// other text.
uint32_t ParseColor(const std::string& option, const std::string& text) {
    std::string digits = text;
    if (!digits.empty() && digits[0] == '#') digits.erase(0, 1);
    if (digits.size() != 6 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw UsageError{option + " takes a colour RRGGBB, not '" + text + "'"};
    return uint32_t(std::stoul(digits, nullptr, 16));
}

// Applies one "--name[=value]" sprite option; false when it is not one.
bool ParseSpriteOption(const std::string& arg, kit::TGfxOptions& o) {
    const size_t eq = arg.find('=');
    // Kept apart from the value itself, so that "--alpha" can take its default while "--alpha="
    // with nothing after it is refused.
    const bool hasValue = eq != std::string::npos;
    const std::string name = arg.substr(0, eq), value = hasValue ? arg.substr(eq + 1) : std::string();
    // An option that needs a value but comes without one fails its test and falls through to the
    // final false, so the caller reports it as unknown.
    if (name == "--hotspot" && hasValue) {
        const size_t comma = value.find(',');
        if (comma == std::string::npos) throw UsageError{"--hotspot takes X,Y"};
        // Both coordinates are held to the signed 16-bit range and may be negative: "5,-3" gives 5
        // and -3.
        o.HotX = ParseInt("--hotspot X", value.substr(0, comma), -32768, 32767);
        o.HotY = ParseInt("--hotspot Y", value.substr(comma + 1), -32768, 32767);
    } else if (name == "--key") {
        o.UseKey = true;
        // A bare "--key" turns the key on and leaves KeyColor as it was.
        if (hasValue) o.KeyColor = ParseColor(name, value);
    } else if (name == "--alpha") {
        if (!hasValue || value == "blend")
            o.AlphaMode = 0x01;
        else if (value == "premultiplied")
            o.AlphaMode = 0xFF;
        else if (value == "additive")
            o.AlphaMode = 0xFE;
        else
            throw UsageError{"--alpha takes blend, premultiplied or additive"};
    } else if (name == "--frames" && hasValue) {
        o.Frames = ParseInt("--frames", value, 1, 1024);
    } else if (name == "--compression" && hasValue) {
        o.Compression = ParseInt("--compression", value, 0, 3);
    } else if (name == "--animation" && hasValue) {
        o.Animation = ParseInt("--animation", value, 0, 3);
    } else if (name == "--depth" && hasValue) {
        o.BitDepth = ParseInt("--depth", value, 16, 32);
        // The range check above still lets values such as 20 through, so the three allowed depths
        // are tested by themselves.
        if (o.BitDepth != 16 && o.BitDepth != 24 && o.BitDepth != 32)
            throw UsageError{"--depth must be 16, 24 or 32"};
    } else if (name == "--shadow" && !hasValue) {
        o.Shadow = true;
    } else {
        // Nothing in the options has changed at this point; wording the error is left to the
        // caller.
        return false;
    }
    return true;
}

std::vector<uint8_t> ReadBytes(const std::string& fileName) {
    TMemoryStream stream;
    stream.LoadFromFile(fileName);
    return stream.Bytes();
}

void WriteBytes(const std::string& fileName, const std::vector<uint8_t>& bytes) {
    TFileStream file(fileName, fmCreate);
    // An empty vector still creates the file, with no bytes in it.
    if (!bytes.empty()) file.WriteBuffer(bytes.data(), int64_t(bytes.size()));
}

// A picture with transparent or translucent pixels loses them in a sprite
// without a colour key or alpha: it is refused rather than drawn opaque.
void CheckTransparency(const kit::TArgbImage& picture, const kit::TGfxOptions& o, const std::string& fileName) {
    // Either setting gives transparency a place in the sprite, so there is no need to look at the
    // pixels.
    if (o.UseKey || o.AlphaMode != 0) return;
    for (uint32_t pixel : picture.Pixels) {
        const uint32_t alpha = pixel >> 24;
        // A shadow sprite may have partly transparent pixels, but fully transparent ones are
        // refused even then. A pixel 0x80FF0000 has alpha 128 and passes only with the shadow
        // option.
        if (alpha == 0 || (alpha < 255 && !o.Shadow))
            throw Exception(Format("\"%s\" has transparent pixels, which an opaque sprite would lose: give --key "
                                   "(they take the colour key) or --alpha (the sprite keeps its alpha).",
                                   fileName.c_str()));
    }
}

// Needs the finished options, since they decide whether the picture's transparency is acceptable.
kit::TArgbImage ReadPicture(const std::string& fileName, const kit::TGfxOptions& o) {
    kit::TArgbImage picture = kit::ReadPng(fileName);
    CheckTransparency(picture, o, fileName);
    return picture;
}

int RunSprite(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    kit::TGfxOptions options;
    for (const std::string& arg : args) {
        if (arg.rfind("--", 0) != 0) {
            positional.push_back(arg);
            continue;
        }
        if (arg.rfind("--id=", 0) == 0) {
            int32_t id = 0;
            if (!TryStrToInt(arg.substr(5), id)) throw UsageError{"--id takes a 32-bit number"};
            // The number is parsed as signed and then reinterpreted, so "--id=-1" gives
            // 0xFFFFFFFF.
            options.Id = uint32_t(id);
        } else if (!ParseSpriteOption(arg, options)) {
            throw UsageError{"unknown option '" + arg + "'"};
        }
    }
    if (positional.size() != 2) throw UsageError{"expected IN.png OUT.gfx"};
    const kit::TArgbImage picture = ReadPicture(positional[0], options);
    const std::vector<uint8_t> record = kit::EncodeGfx(picture, options);
    WriteBytes(positional[1], record);
    // The frames lie side by side, so the printed width is that of one frame: a picture 128 wide
    // with 4 frames shows as 32.
    std::printf("%s: %d frame(s) of %d x %d, compression %d, %s\n", positional[1].c_str(), options.Frames,
                picture.Width / options.Frames, picture.Height, options.Compression,
                options.AlphaMode ? "alpha" : options.UseKey ? "colour key" : "opaque");
    return 0;
}

// The ID a file name starts with ("120_tree.png" → 120); false without one.
bool IdFromFileName(const std::string& name, uint32_t& id) {
    size_t n = 0;
    while (n < name.size() && std::isdigit(static_cast<unsigned char>(name[n]))) ++n;
    // Ten digits are enough for the largest ID and cannot overflow the 64-bit conversion below.
    // Leading zeros count as digits, so an ID padded to eleven is refused.
    if (n == 0 || n > 10) return false;
    const uint64_t value = std::stoull(name.substr(0, n));
    // 9999999999 passes the digit limit but is refused here, as is 0.
    if (value == 0 || value > 0x7FFFFFFF) return false;
    id = uint32_t(value);
    return true;
}

std::string Lower(std::string s) {
    // The character goes through unsigned char because tolower is undefined for negative values,
    // which a plain char may hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

int RunSpriteList(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    kit::TGfxOptions options;
    // Here "--id" numbers the list itself, and it stays 0 when not given; the sprites take theirs
    // from file names.
    int32_t listId = 0;
    for (const std::string& arg : args) {
        if (arg.rfind("--", 0) != 0) {
            positional.push_back(arg);
            continue;
        }
        if (arg.rfind("--id=", 0) == 0) {
            if (!TryStrToInt(arg.substr(5), listId)) throw UsageError{"--id takes a 32-bit number"};
        } else if (!ParseSpriteOption(arg, options)) {
            throw UsageError{"unknown option '" + arg + "'"};
        }
    }
    if (positional.size() != 2) throw UsageError{"expected FOLDER OUT.gfxl"};
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::is_directory(positional[0], error)) throw Exception(Format("No folder \"%s\".", positional[0].c_str()));
    // The map also fixes the order of the list: ascending by ID, whatever order the folder is read
    // in.
    std::map<uint32_t, std::string> files;  // by ID: one file each
    for (const fs::directory_entry& entry : fs::directory_iterator(positional[0])) {
        // Subfolders are passed over, not searched.
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().filename().string();
        const std::string ext = Lower(entry.path().extension().string());
        // Tested before the ID, so other files may lie in the folder under names without a number.
        if (ext != ".gfx" && ext != ".png") continue;
        uint32_t id = 0;
        if (!IdFromFileName(name, id))
            throw Exception(Format("\"%s\" does not begin with a sprite ID (1 to 2147483647).", name.c_str()));
        // A failed emplace leaves the first file in place, so the message can name both. IDs are
        // compared as numbers: "7_a.png" and "007_b.gfx" clash.
        if (auto [at, added] = files.emplace(id, entry.path().string()); !added)
            throw Exception(Format("\"%s\" and \"%s\" both carry sprite ID %u.",
                                   fs::path(at->second).filename().string().c_str(), name.c_str(), id));
    }
    // Each sprite file is read as the game's display loads it, so that the
    // game never meets a damaged entry.
    datakit::inspect::UseGameDisplay();
    std::vector<std::vector<uint8_t>> records;
    for (const auto& [id, path] : files) {
        std::vector<uint8_t> record;
        if (Lower(fs::path(path).extension().string()) == ".png") {
            // A copy for this picture, so that its ID does not reach the shared options; the rest
            // of the command's sprite options apply unchanged.
            kit::TGfxOptions o = options;
            o.Id = id;
            record = kit::EncodeGfx(ReadPicture(path, o), o);
        } else {
            // The sprite options do not touch files that are already sprites; apart from the ID,
            // the record is packed as read.
            record = ReadBytes(path);
            try {
                datakit::inspect::CheckStream(datakit::inspect::Kind::Sprite,
                                              std::make_unique<TMemoryStream>(record.data(), record.size()));
            } catch (const std::exception& e) {
                // The check's own message does not have to name the file, so the name is put in
                // front; with a whole folder of input it would otherwise be hard to tell which
                // entry failed.
                throw Exception(Format("\"%s\": %s", fs::path(path).filename().string().c_str(), e.what()));
            }
            // The file name wins over the ID stored in the record, so renaming a file renumbers
            // its sprite in the list.
            kit::SetGfxRecordId(record, id);
        }
        records.push_back(std::move(record));
    }
    // Counted before the records are moved into the encoder, since a moved-from vector has no
    // dependable size.
    const size_t count = records.size();
    // Reached only when all the entries were read, checked or encoded, so a bad one stops the
    // command before the output file is opened.
    WriteBytes(positional[1], kit::EncodeGfxList(listId, std::move(records)));
    std::printf("%s: %zu sprite(s)\n", positional[1].c_str(), count);
    return 0;
}

}  // namespace

DATAKIT_COMMAND(sprite,
                "sprite IN.png OUT.gfx [--id=N] [--hotspot=X,Y] [--key[=RRGGBB]] "
                "[--alpha[=blend|premultiplied|additive]] [--frames=N] [--compression=0-3] [--animation=0-3] "
                "[--depth=16|24|32] [--shadow]",
                "converts a PNG picture (frames side by side) into a GFX sprite", RunSprite);
DATAKIT_COMMAND(spritelist, "spritelist FOLDER OUT.gfxl [--id=N] [sprite options for the .png files]",
                "packs the .gfx and .png files of a folder, named by ID (\"120_tree.png\"), into a GFXL list",
                RunSpriteList);
