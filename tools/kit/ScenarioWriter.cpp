/*
 * Builds a complete scenario from a parsed text source and saves it as a byte stream. One builder
 * runs its reading steps in a fixed order, since later steps look up what earlier ones made: the
 * map size, doodle prototypes, players, object IDs and labels. All steps fill the same scenario
 * and one shared table of labels, and an ID that names a label not yet known waits in a list until
 * the end. Source lines mostly pass through a small helper class that parts words from options,
 * checks ranges and raises errors with the line's number.
 */
#include "tools/kit/ScenarioWriter.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <functional>
#include <set>

#include "ai/AIHandler.h"
#include "engine/DPFrame/Random.h"
#include "platform/Streams.h"
#include "platform/Strings.h"
#include "tools/kit/AudioWriter.h"
#include "tools/kit/BackgroundWriter.h"
#include "tools/kit/PngImage.h"
#include "world/Background.h"
#include "world/City.h"
#include "world/Cosmetic.h"
#include "world/Decorations.h"
#include "world/GameWide.h"
#include "world/Group.h"
#include "world/Location.h"
#include "world/Sight.h"

namespace kit {

using namespace GameData;
namespace fs = std::filesystem;

namespace {

// Accepts an optional sign and then decimal digits, or hexadecimal ones after "$" or "0x": "-$1F"
// gives -31. The whole text must be a number, and the result is left alone when it is not.
bool ParseInt64(const std::string& text, int64_t& value) {
    if (text.empty()) return false;
    size_t i = 0;
    bool negative = false;
    if (text[0] == '-' || text[0] == '+') {
        negative = text[0] == '-';
        i = 1;
    }
    int base = 10;
    if (text.compare(i, 1, "$") == 0) {
        base = 16;
        i += 1;
    } else if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0) {
        base = 16;
        i += 2;
    }
    // A sign or prefix without digits fails here. Twelve digits at most keep the sum far inside 64
    // bits even in base 16, so the loop needs no overflow check; the callers set the real range.
    if (i >= text.size() || text.size() - i > 12) return false;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        // The cast matters for bytes above 0x7F, which may be negative as char and would be
        // outside what tolower accepts.
        const int c = std::tolower(static_cast<unsigned char>(text[i]));
        int digit = c >= '0' && c <= '9' ? c - '0' : (base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1);
        if (digit < 0) return false;
        v = v * base + digit;
    }
    value = negative ? -v : v;
    return true;
}

// A sprite list from a folder of "<ID>*.png" and "<ID>*.gfx" files. A picture
// with partly transparent pixels becomes an alpha sprite, one with only
// fully transparent ones a keyed sprite; the hot spot is the bottom middle.
std::vector<uint8_t> EncodeSpriteFolder(const fs::path& folder) {
    // The map sorts the sprites by ID, so the list comes out the same whatever order the folder is
    // read in. It also finds duplicates: "12.gfx" and "012 oak.png" both carry ID 12.
    std::map<uint32_t, fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string ext = LowerCase(entry.path().extension().string());
        if (!entry.is_regular_file() || (ext != ".png" && ext != ".gfx")) continue;
        const std::string name = entry.path().filename().string();
        int64_t id = 0;
        const size_t digits = name.find_first_not_of("0123456789");
        // The leading digits alone make the ID; what follows them in the file name is free. The
        // length limit of 10 leaves room for the largest 32-bit ID.
        if (digits == 0 || digits > 10 || !ParseInt64(name.substr(0, digits), id) || id < 1 || id > INT32_MAX)
            throw Exception("\"" + name + "\" does not begin with a sprite ID");
        if (!files.emplace(uint32_t(id), entry.path()).second)
            throw Exception("two files carry sprite ID " + std::to_string(id));
    }
    std::vector<std::vector<uint8_t>> records;
    for (const auto& [id, path] : files) {
        std::vector<uint8_t> record;
        if (LowerCase(path.extension().string()) == ".png") {
            const TArgbImage picture = ReadPng(path.string());
            TGfxOptions options;
            options.Id = id;
            // A picture of 31 by 40 pixels gets its hot spot at 15, 39.
            options.HotX = picture.Width / 2;
            options.HotY = picture.Height - 1;
            for (uint32_t pixel : picture.Pixels) {
                const uint32_t alpha = pixel >> 24;
                if (alpha != 0 && alpha != 255) options.AlphaMode = 1;
                if (alpha == 0) options.UseKey = true;
            }
            // One partly transparent pixel is enough to decide for alpha, and the key is then
            // dropped even if other pixels are fully transparent.
            if (options.AlphaMode) options.UseKey = false;
            record = EncodeGfx(picture, options);
        } else {
            record = ReadFileBytes(path.string());
            // The record is taken as it is except for its ID, which follows the file name like
            // that of a picture.
            SetGfxRecordId(record, id);
        }
        records.push_back(std::move(record));
    }
    return EncodeGfxList(0, std::move(records));
}

// The words of one source line: positional words in order, options by key.
class TLine {
public:
    // Keeps a reference to the source line, so the source must outlive this object. The words are
    // copied, and the options are taken out of them: a word's index here equals its index in the
    // source line only when the line has no options.
    TLine(const TScenarioSource& source, const TSourceLine& line) : file_(source.File), line_(line) {
        for (size_t i = 0; i < line.Words.size(); ++i) {
            const std::string& w = line.Words[i];
            const size_t eq = w.find('=');
            // The first "=" parts key and value, so a value may hold more of them. A word that
            // begins with "=" stays a plain word, which lets "=" serve as a character of the map
            // legend.
            if (!line.Quoted[i] && eq != std::string::npos && eq > 0) {
                const std::string key = LowerCase(w.substr(0, eq));
                options_.push_back({key, w.substr(eq + 1)});
            } else {
                words_.push_back(w);
            }
        }
        if (words_.empty()) Fail("a line begins with a word, not an option");
    }

    int32_t Number() const { return line_.Number; }
    const std::string& Keyword() const { return words_.at(0); }
    size_t Count() const { return words_.size(); }
    // A missing word becomes a source error, so callers may ask for a word before they have
    // counted them.
    const std::string& Word(size_t i) const {
        if (i >= words_.size()) Fail("'" + words_[0] + "' needs more values");
        return words_[i];
    }
    [[noreturn]] void Fail(const std::string& message) const { throw ESourceError(file_, line_.Number, message); }

    int64_t Int(size_t i, int64_t low, int64_t high, const char* what) const {
        return Checked(Word(i), low, high, what);
    }
    // Both bounds are allowed values. The parser is more generous than the callers, so this check
    // is what makes their casts to smaller types lossless.
    int64_t Checked(const std::string& text, int64_t low, int64_t high, const char* what) const {
        int64_t v = 0;
        if (!ParseInt64(text, v)) Fail(std::string(what) + " must be a number, not '" + text + "'");
        if (v < low || v > high)
            Fail(std::string(what) + " must lie in " + std::to_string(low) + ".." + std::to_string(high) + ", not " +
                 text);
        return v;
    }
    // Exactly count words, the first among them.
    void ExpectWords(size_t count) const {
        // The count includes the keyword: a line such as "turn 5" expects 2 words, and the message
        // speaks of 1 value.
        if (words_.size() > count) Fail("too many values after '" + words_[0] + "': '" + words_[count] + "'");
        if (words_.size() < count) Fail("'" + words_[0] + "' needs " + std::to_string(count - 1) + " values");
    }

    bool Has(const std::string& key) const {
        for (const auto& o : options_)
            if (o.first == key) return true;
        return false;
    }
    // Null means the option is absent, which differs from an empty value as in "label=". The
    // pointer leads into this object and lasts only as long as it does. Options that may be
    // repeated are read with All instead.
    const std::string* Option(const std::string& key) const {
        const std::string* found = nullptr;
        for (const auto& o : options_)
            if (o.first == key) {
                if (found) Fail("option '" + key + "' given twice");
                found = &o.second;
            }
        return found;
    }
    std::vector<std::string> All(const std::string& key) const {
        std::vector<std::string> out;
        for (const auto& o : options_)
            if (o.first == key) out.push_back(o.second);
        return out;
    }
    // The default is returned without a range check, so it can be a value that the source itself
    // may not give.
    int64_t IntOption(const std::string& key, int64_t def, int64_t low, int64_t high) const {
        const std::string* v = Option(key);
        return v ? Checked(*v, low, high, key.c_str()) : def;
    }
    // Every option must be one of these.
    void AllowOptions(std::initializer_list<const char*> keys) const {
        for (const auto& o : options_) {
            bool known = false;
            for (const char* k : keys) known = known || o.first == k;
            if (!known) Fail("unknown option '" + o.first + "' for '" + words_[0] + "'");
        }
    }
    // "A,B,C" as numbers.
    std::vector<int64_t> List(const std::string& text, size_t count, int64_t low, int64_t high, const char* what,
                              char separator = ',') const {
        std::vector<int64_t> out;
        size_t start = 0;
        for (;;) {
            const size_t comma = text.find(separator, start);
            // An empty piece is no number, so "1,,2" and a trailing separator both fail. After the
            // last separator the length runs past the end, and substr then takes the rest.
            out.push_back(Checked(text.substr(start, comma - start), low, high, what));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        // A count of 0 would accept a list of any length.
        if (count && out.size() != count)
            Fail(std::string(what) + " takes " + std::to_string(count) + " numbers separated by '" + separator + "'");
        return out;
    }

private:
    std::string file_;
    const TSourceLine& line_;
    std::vector<std::string> words_;
    std::vector<std::pair<std::string, std::string>> options_;
};

// The colour of a side on thumbnails (no owner, or one above 4: grey).
uint32_t SideColour(uint8_t owner) {
    static const uint32_t colours[kMaxPlayers] = {0xA0A0A0, 0x2050E0, 0xD02020, 0xE0C020, 0x20A040};
    return owner < kMaxPlayers ? colours[owner] : 0xA0A0A0;
}

// What one character of the map stands for. Cost and height are copied to the scenario's squares;
// the colour is used for the thumbnail only.
struct TLegendEntry {
    uint8_t Cost = 0;
    int16_t Height = 0;
    uint32_t Colour = 0;
};

// A unit written PROTOTYPE[:LEVEL][!ID][@LABEL]; without !ID it takes the
// next ID in source order.
struct TUnitWord {
    // Points into the loaded prototypes, which the word does not own. An Id of 0 means that the
    // source gave none.
    const TUnitPrototype* Prototype = nullptr;
    int32_t Level = 1;
    uint32_t Id = 0;
    std::string Label;
};

// What must be resolved once every object has its ID.
struct TPendingId {
    // Set runs long after the line was read, so whatever it captures must live until the builder
    // has resolved its labels.
    std::string Label;
    int32_t Line;
    std::function<void(uint32_t)> Set;
};

constexpr int32_t kMaxUnitLevel = 255;

// The book's text from its source lines: the lines of a paragraph joined by
// one blank, the paragraphs (parted by empty lines) by CR LF, which the book
// shows as the paragraph's end and an empty line. Blanks at the ends of the
// lines, and empty lines before the first paragraph and after the last, go.
std::string BookText(const std::vector<std::string>& lines) {
    // The lines "a ", " b", "", "", "c" give "a b", CR LF, "c". The second empty line finds no
    // open paragraph and adds nothing.
    std::string text, paragraph;
    auto endParagraph = [&] {
        if (paragraph.empty()) return;
        if (!text.empty()) text += "\r\n";
        text += paragraph;
        paragraph.clear();
    };
    for (const std::string& line : lines) {
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos) {
            endParagraph();
            continue;
        }
        if (!paragraph.empty()) paragraph += ' ';
        paragraph += line.substr(first, line.find_last_not_of(" \t") + 1 - first);
    }
    endParagraph();
    return text;
}
// Names of sections that may occur more than once; each of them must stand in the list of known
// names below as well.
const char* const kRepeatable[] = {"city", "conversation", "objective", "ai"};
const char* const kSections[] = {"scenario", "book",   "legend",       "map",          "players",   "objects",
                                 "city",     "areas",  "variables",    "conversation", "objective", "ai"};

class TBuilder {
public:
    // Keeps references to all of its arguments except the folder, so they must outlive the
    // builder. One builder makes one scenario, as its state is not reset.
    TBuilder(const TScenarioSource& source, const std::string& folder, const TResourceFiles& given,
             const TResourceMaker& maker)
        : source_(source), folder_(folder), given_(given), maker_(maker) {}

    TScenarioBuild Build();

private:
    [[noreturn]] void Fail(int32_t line, const std::string& message) const {
        throw ESourceError(source_.File, line, message);
    }
    const TSourceSection* Section(const char* name) const;
    std::vector<const TSourceSection*> Sections(const char* name) const;
    void CheckSections() const;

    void ReadHeader();
    void ReadBook();
    void ReadMap();
    void LoadResources();
    void LoadBackground();
    void LoadResource(const std::string& name, bool spriteList, bool background,
                      const std::function<void(std::vector<uint8_t>&)>& use);
    std::vector<uint8_t> Resource(const std::string& name, bool spriteList, bool background);
    void ReadPlayers();
    void ReadObjects();
    void ReadCity(const TSourceSection& section);
    void ReadAreas();
    void ReadVariables();
    void ReadConversation(const TSourceSection& section);
    void ReadObjective(const TSourceSection& section);
    void ReadAI(const TSourceSection& section);
    // A labelled or numbered object that exists now: its ID.
    uint32_t ExistingId(const TLine& line, const std::string& word) const;
    void ResolveLabels();
    void DrawThumbnail();

    TUnitWord ParseUnit(const TLine& line, const std::string& word) const;
    std::unique_ptr<TUnit> MakeUnit(const TLine& line, const TUnitWord& word);
    void Labelled(const TLine& line, const std::string& label, uint32_t id);
    // A number, or @LABEL resolved at the end.
    void IdWord(const TLine& line, const std::string& word, std::function<void(uint32_t)> set);
    uint8_t Owner(const TLine& line, const std::string& word) const;
    // The centre pixel of a square on the map.
    void SquareCentre(const TLine& line, size_t firstWord, int16_t& x, int16_t& y) const;
    void AddRect(const TLine& line, size_t firstWord, TArea& area) const;
    void AddSquare(const TLine& line, int64_t x, int64_t y, TArea& area) const;
    // The text lines from index on, joined by CR LF; TextLines keeps them
    // apart. {@LABEL} in them becomes the label's ID.
    std::string Text(const TSourceSection& section, size_t& index) const;
    std::vector<std::string> TextLines(const TSourceSection& section, size_t& index) const;

    const TScenarioSource& source_;
    std::string folder_;
    const TResourceFiles& given_;
    const TResourceMaker& maker_;
    TScenarioBuild out_;
    // Points at the scenario that out_ owns; set at the start of Build, before any reading step.
    TScenario* scenario_ = nullptr;
    // Indexed by the character's code. The flags beside it tell a character that is missing from
    // the legend from one whose values are all 0.
    TLegendEntry legend_[256];
    bool inLegend_[256] = {};
    // IDs still to be filled in, in source order.
    std::vector<TPendingId> pending_;
    // Read with the header, when there are no players yet, so the value waits here with its line
    // until the players can be counted.
    int32_t onTurn_ = -1, onTurnLine_ = 0;
    bool sidesGiven_ = false;
    // The players that already have an [ai] section; kept across sections to refuse a second one.
    std::set<int64_t> aiPlayers_;
    // The picture list as loaded from its resource. The builder uses it to check that the players'
    // portraits exist.
    Gfx::TSpriteList pictures_{Gfx::kSpriteOnDemand};
};

// Returns the first section of that name, or null. The names were put in lower case by the parser,
// so callers pass them that way.
const TSourceSection* TBuilder::Section(const char* name) const {
    for (const TSourceSection& s : source_.Sections)
        if (s.Name == name) return &s;
    return nullptr;
}

std::vector<const TSourceSection*> TBuilder::Sections(const char* name) const {
    std::vector<const TSourceSection*> out;
    for (const TSourceSection& s : source_.Sections)
        if (s.Name == name) out.push_back(&s);
    return out;
}

// Runs before anything is read, so that the later steps may count on known names, on one section
// per name where only one is allowed, and on text lines standing only where they are handled.
void TBuilder::CheckSections() const {
    std::set<std::string> seen;
    for (const TSourceSection& s : source_.Sections) {
        if (std::find(std::begin(kSections), std::end(kSections), s.Name) == std::end(kSections))
            Fail(s.Number, "unknown section [" + s.Name + "]");
        const bool repeatable = std::find(std::begin(kRepeatable), std::end(kRepeatable), s.Name) != std::end(kRepeatable);
        // The insertion happens for repeatable names too; only the complaint is held back for
        // them.
        if (!seen.insert(s.Name).second && !repeatable) Fail(s.Number, "a second [" + s.Name + "] section");
        for (const TSourceLine& l : s.Lines)
            if (l.IsText && s.Name != "book" && s.Name != "conversation" && s.Name != "objective")
                Fail(l.Number, "a text line in [" + s.Name + "]");
    }
    for (const char* required : {"scenario", "legend", "map", "players"})
        if (!Section(required)) Fail(1, std::string("no [") + required + "] section");
}

// ---- header ------------------------------------------------------------------

void TBuilder::ReadHeader() {
    // Each line sets one property and each word may come once, so the order of the lines does not
    // matter. What is not given keeps the value the scenario had before, including the ID and the
    // standalone mark that Build sets first.
    std::set<std::string> seen;
    bool sides = false;
    for (const TSourceLine& l : Section("scenario")->Lines) {
        const TLine line(source_, l);
        const std::string key = LowerCase(line.Keyword());
        if (!seen.insert(key).second) line.Fail("'" + key + "' given twice");
        // For header words with a single number: refuses extra words and any option, and puts the
        // header word itself into the range error.
        auto one = [&](int64_t low, int64_t high) {
            line.ExpectWords(2);
            line.AllowOptions({});
            return line.Int(1, low, high, key.c_str());
        };
        auto name = [&](AnsiString& field) {
            line.ExpectWords(2);
            line.AllowOptions({});
            field = line.Word(1);
            // These names are later joined to the source's folder, so a path separator, a drive
            // colon or a dot name is refused to keep the lookup inside it.
            if (field.size() > 12) line.Fail("a file name of the header holds at most 12 characters");
            if (field.find_first_of("/\\:") != std::string::npos || field == "." || field == "..")
                line.Fail("a file name of the header is a plain file name");
        };
        // A line without values is accepted and adds nothing.
        auto ids = [&](auto& list) {
            line.AllowOptions({});
            for (size_t i = 1; i < line.Count(); ++i) list.Add(int32_t(line.Int(i, 0, INT32_MAX, key.c_str())));
        };
        // Two of the words below share one field: "level-cap" fills the low byte of LevelCap and
        // "defeat-video" the byte above it, and each keeps the other's bits. A cap of 20 with
        // video 2 gives 2 * 256 + 20 = 532, in whichever order they come.
        if (key == "id") scenario_->ID = uint32_t(one(1, INT32_MAX));
        else if (key == "description") {
            line.ExpectWords(2);
            scenario_->Description = line.Word(1);
        } else if (key == "doodles") name(scenario_->DoodlePrototypeFile);
        else if (key == "doodle-sprites") name(scenario_->DoodleSpriteFile);
        else if (key == "pictures") name(scenario_->PictureListFile);
        else if (key == "background") name(scenario_->BackgroundFile);
        else if (key == "standalone") scenario_->Standalone = int32_t(one(INT32_MIN, INT32_MAX));
        else if (key == "sides") {
            scenario_->ReservedHeaderWord = int32_t(one(0, kMaxPlayers));
            sides = true;
        }
        else if (key == "on-turn") {
            // Here -1 is accepted beside the player indices. Whether the player exists is checked
            // once the players are read, with the line kept for that error.
            onTurn_ = int32_t(one(-1, kMaxPlayers - 1));
            onTurnLine_ = line.Number();
        } else if (key == "turn") scenario_->Turn = int16_t(one(0, INT16_MAX));
        else if (key == "view") {
            line.ExpectWords(5);
            line.AllowOptions({});
            scenario_->ViewOriginX = int32_t(line.Int(1, 0, INT32_MAX, "view x"));
            scenario_->ViewOriginY = int32_t(line.Int(2, 0, INT32_MAX, "view y"));
            scenario_->ViewWidth = int32_t(line.Int(3, 1, INT32_MAX, "view width"));
            scenario_->ViewHeight = int32_t(line.Int(4, 1, INT32_MAX, "view height"));
        } else if (key == "weather") {
            line.ExpectWords(2);
            line.AllowOptions({"rain", "snow", "sand"});
            static const char* const kinds[] = {"none", "rain", "snow", "sand", "overlay"};
            // The position in the list is the stored number, from none as 0 to overlay as 4, so
            // the order of the names must not change.
            const auto kind = std::find(std::begin(kinds), std::end(kinds), LowerCase(line.Word(1)));
            if (kind == std::end(kinds)) line.Fail("weather is none, rain, snow, sand or overlay");
            scenario_->Weather = int32_t(kind - std::begin(kinds));
            // The three amounts are read whatever the kind is, and an amount that is not given
            // becomes 0.
            scenario_->WantedRain = int32_t(line.IntOption("rain", 0, 0, kRainPoolSize));
            scenario_->WantedSnow = int32_t(line.IntOption("snow", 0, 0, kSnowPoolSize));
            scenario_->WantedSand = int32_t(line.IntOption("sand", 0, 0, kSandPoolSize));
        } else if (key == "level-cap") scenario_->LevelCap = (scenario_->LevelCap & ~0xFF) | int32_t(one(0, 255));
        else if (key == "defeat-video") scenario_->LevelCap = (scenario_->LevelCap & 0xFF) | int32_t(one(0, 3)) << 8;
        else if (key == "music") {
            line.ExpectWords(4);
            line.AllowOptions({});
            scenario_->MapMusic = int32_t(line.Int(1, 0, INT32_MAX, "map music"));
            scenario_->FightMusic = int32_t(line.Int(2, 0, INT32_MAX, "fight music"));
            scenario_->SecondFightMusic = int32_t(line.Int(3, 0, INT32_MAX, "second fight music"));
        } else if (key == "ambient") ids(scenario_->AmbientSounds);
        else if (key == "fight-backgrounds") ids(scenario_->FightBackgrounds);
        else if (key == "required-units") {
            line.AllowOptions({});
            for (size_t i = 1; i < line.Count(); ++i)
                scenario_->RequiredUnitIds.Add(uint32_t(line.Int(i, 1, INT32_MAX, "a required unit ID")));
        } else if (key == "taken-units") {
            line.AllowOptions({});
            // The units do not exist yet, so a label waits until the end while a number is added
            // at once. In a mixed line the numbers therefore come before the labelled units.
            for (size_t i = 1; i < line.Count(); ++i)
                IdWord(line, line.Word(i), [this](uint32_t id) { scenario_->TakenUnitIds.Add(id); });
        } else if (key == "transfer-limit") scenario_->TransferLimit = int32_t(one(0, INT32_MAX));
        else line.Fail("unknown header word '" + key + "'");
    }
    // Without a "sides" line, the number of players is filled in once they are known.
    sidesGiven_ = sides;
}

// Takes the text lines from index on and leaves index at the first line that is not one, so the
// caller's loop goes on from there. Finding no text line is no error and gives an empty list.
std::vector<std::string> TBuilder::TextLines(const TSourceSection& section, size_t& index) const {
    std::vector<std::string> lines;
    while (index < section.Lines.size() && section.Lines[index].IsText) {
        const TSourceLine& l = section.Lines[index++];
        // {@LABEL} becomes the labelled object's ID (every object is built
        // before the texts are read).
        std::string text;
        // from marks the end of the part already copied. With the label gate at ID 1005, "Go to
        // {@gate}!" becomes "Go to 1005!"; the text put in is not searched again.
        size_t from = 0;
        for (size_t at = l.Text.find("{@"); at != std::string::npos; at = l.Text.find("{@", from)) {
            const size_t end = l.Text.find('}', at);
            if (end == std::string::npos) Fail(l.Number, "'{@' without its '}'");
            const std::string label = l.Text.substr(at + 2, end - at - 2);
            const auto found = out_.Labels.find(label);
            if (found == out_.Labels.end()) Fail(l.Number, "no object is labelled '" + label + "'");
            text += l.Text.substr(from, at - from) + std::to_string(found->second);
            from = end + 1;
        }
        lines.push_back(text + l.Text.substr(from));
    }
    return lines;
}

std::string TBuilder::Text(const TSourceSection& section, size_t& index) const {
    std::string text;
    for (const std::string& line : TextLines(section, index)) text += line + "\r\n";
    // Each line added its own CR LF, and the last one goes. A single empty text line thus gives an
    // empty text, the same as no line at all.
    if (!text.empty()) text.erase(text.size() - 2);
    return text;
}

// The section is optional. Its text lines must form one block from the start, so any line left
// over is not a text line and is reported.
void TBuilder::ReadBook() {
    const TSourceSection* book = Section("book");
    if (!book) return;
    size_t i = 0;
    scenario_->BookText = BookText(TextLines(*book, i));
    if (i < book->Lines.size()) Fail(book->Lines[i].Number, "[book] holds text lines only");
}

// ---- map ---------------------------------------------------------------------

void TBuilder::ReadMap() {
    // The legend is read in full before the map, so the two sections may stand in either order in
    // the source.
    for (const TSourceLine& l : Section("legend")->Lines) {
        const TLine line(source_, l);
        if (line.Count() < 3 || line.Count() > 4) line.Fail("a legend line is CHAR COST HEIGHT [COLOUR]");
        line.AllowOptions({});
        // The quotes have to be looked up in the source line. Index 0 is the same word in both
        // places, because an option in front of it would already have failed on the number of
        // words.
        if (line.Word(0).size() != 1 || l.Quoted[0]) line.Fail("a legend entry is one character");
        const uint8_t c = uint8_t(line.Word(0)[0]);
        // A row that began with "[" or "|" would be read as a heading or a text line, and blanks
        // would split it into words.
        if (c <= ' ' || c == '[' || c == '|' || c >= 0x7F) line.Fail("that character cannot stand on the map");
        if (inLegend_[c]) line.Fail(std::string("'") + char(c) + "' is in the legend twice");
        TLegendEntry& e = legend_[c];
        e.Cost = uint8_t(line.Int(1, 0, 255, "a move cost"));
        e.Height = int16_t(line.Int(2, INT16_MIN, INT16_MAX, "a height"));
        if (line.Count() == 4) {
            e.Colour = uint32_t(line.Int(3, 0, 0xFFFFFF, "a colour"));
        } else {
            // Grass green, darker and browner uphill; water blue when impassable.
            const int shade = std::clamp(int(e.Height) / 8, -40, 60);
            // For height 160 and cost 2 the shade is 20, so red is 80 + 20 = 100, green 144 - 10 =
            // 134 and blue 64 - 4 = 60. Cost 255 marks an impassable square.
            e.Colour = e.Cost == 255 ? 0x3060A0u
                                     : uint32_t(std::clamp(0x50 + shade, 0, 255) << 16 | std::clamp(0x90 - shade / 2, 0, 255) << 8 |
                                                std::clamp(0x40 - e.Cost * 2, 0, 255));
        }
        inLegend_[c] = true;
    }
    const TSourceSection& map = *Section("map");
    std::vector<const TSourceLine*> rows;
    for (const TSourceLine& l : map.Lines) {
        // Rows are taken from the source's words directly, without the parting of options, so a
        // row such as "..=.." stays whole.
        if (l.Words.size() != 1 || l.Quoted[0]) Fail(l.Number, "a map row is one word of legend characters");
        rows.push_back(&l);
    }
    if (rows.empty()) Fail(map.Number, "the map has no rows");
    // The first row sets the width for all others. An unquoted word is never empty, so together
    // with the multiple of 4 below the smallest map is 4 by 4.
    const size_t width = rows[0]->Words[0].size(), height = rows.size();
    for (const TSourceLine* r : rows)
        if (r->Words[0].size() != width)
            Fail(r->Number, "this row has " + std::to_string(r->Words[0].size()) + " squares, the first " +
                                std::to_string(width));
    if (width > size_t(kMaxMapSide) || width % 4 != 0)
        Fail(rows[0]->Number, "the map is 4 to 128 squares wide, a multiple of 4 (not " + std::to_string(width) + ")");
    if (height > size_t(kMaxMapSide) || height % 4 != 0)
        Fail(map.Number, "the map is 4 to 128 squares high, a multiple of 4 (not " + std::to_string(height) + ")");
    // Comes before the loop, which writes into the scenario's height and cost arrays by index.
    scenario_->SetMapSize(int16_t(width), int16_t(height));
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x) {
            const uint8_t c = uint8_t(rows[y]->Words[0][x]);
            if (!inLegend_[c]) Fail(rows[y]->Number, std::string("'") + char(c) + "' is not in the legend");
            // Squares are stored row by row: on a map 64 wide, square 3, 2 has index 131.
            const size_t i = y * width + x;
            scenario_->Heights[i] = legend_[c].Height;
            scenario_->MoveCosts[i] = legend_[c].Cost;
        }
    // The runtime arrays start as copies of the stored ones, so this must follow the loop that
    // fills them.
    scenario_->RuntimeHeights = scenario_->Heights;
    scenario_->RuntimeMoveCosts = scenario_->MoveCosts;
}

// ---- resources ---------------------------------------------------------------

std::vector<uint8_t> TBuilder::Resource(const std::string& name, bool spriteList, bool background) {
    // Looks for the bytes in a fixed order, and the first source that has them wins: the maker,
    // the given files (compared without regard to case), the file of that name in the folder, and
    // last a PNG or a folder of sprites that is converted. The maker sees the scenario as far as
    // it has been built.
    if (std::vector<uint8_t> made; maker_ && maker_(name, *scenario_, made)) return made;
    for (const auto& [key, bytes] : given_)
        if (LowerCase(key) == LowerCase(name)) return bytes;
    const fs::path base = fs::path(folder_) / name;
    // With an error code passed in, a path that cannot be examined counts as absent instead of
    // raising an exception, and the search goes on.
    std::error_code error;
    if (fs::is_regular_file(base, error)) return ReadFileBytes(base.string());
    if (background) {
        fs::path png = base;
        // The extension is replaced, not added: a background called "field.dat" is looked for as
        // "field.png". A sprite list of that name would be a folder "field".
        png.replace_extension(".png");
        if (fs::is_regular_file(png, error)) return EncodeBackground(ReadPng(png.string()), 1);
    }
    if (spriteList) {
        fs::path dir = base;
        dir.replace_extension();
        if (fs::is_directory(dir, error)) return EncodeSpriteFolder(dir);
    }
    throw Exception("no source for \"" + name + "\" beside the scenario source");
}

void TBuilder::LoadResource(const std::string& name, bool spriteList, bool background,
                            const std::function<void(std::vector<uint8_t>&)>& use) {
    // The resource functions do not know which header line named the file, so errors point at the
    // heading of the [scenario] section.
    const int32_t line = Section("scenario")->Number;
    // A header that names no file for this purpose leaves the resource out altogether.
    if (name.empty()) return;
    std::vector<uint8_t> bytes;
    try {
        bytes = Resource(name, spriteList, background);
        // The bytes are parsed right after they are found, so damaged data is reported with the
        // resource's name. use gets them as a changeable vector, and what it leaves there is what
        // gets stored.
        use(bytes);
    } catch (const ESourceError&) {
        // Such an error already carries a line of the source and must not be wrapped in a second
        // one.
        throw;
    } catch (const std::exception& e) {
        Fail(line, "\"" + name + "\": " + e.what());
    }
    // Reached only when the bytes were found and accepted.
    out_.Resources[name] = std::move(bytes);
}

// Runs after the header has given the names and before the players and objects, which need the
// picture list, the doodle prototypes and the doodle sprites.
void TBuilder::LoadResources() {
    const TScenario& h = *scenario_;
    auto load = [&](const std::string& name, bool spriteList, bool background,
                    const std::function<void(std::vector<uint8_t>&)>& use) {
        LoadResource(name, spriteList, background, use);
    };
    load(h.DoodlePrototypeFile, false, false, [&](std::vector<uint8_t>& bytes) {
        TMemoryStream s(bytes.data(), bytes.size());
        LoadDoodlePrototypes(s, scenario_->DoodlePrototypes);
    });
    load(h.DoodleSpriteFile, true, false, [&](std::vector<uint8_t>& bytes) {
        scenario_->DoodleSprites.OpenStream(std::make_unique<TMemoryStream>(bytes.data(), bytes.size()));
        // Every entry is acquired once and released again, so that a sprite that cannot be loaded
        // shows up here, under the resource's name, and not at some later use.
        for (int32_t i = 0; i < scenario_->DoodleSprites.EntryCount(); ++i) {
            scenario_->DoodleSprites.AcquireAt(i);
            scenario_->DoodleSprites.ReleaseAt(i);
        }
    });
    load(h.PictureListFile, true, false, [&](std::vector<uint8_t>& bytes) {
        // This list goes into the builder's own member and not into the scenario; the reading of
        // the players asks it whether a portrait exists.
        pictures_.OpenStream(std::make_unique<TMemoryStream>(bytes.data(), bytes.size()));
        for (int32_t i = 0; i < pictures_.EntryCount(); ++i) {
            pictures_.AcquireAt(i);
            pictures_.ReleaseAt(i);
        }
    });
}

// After the objects and cities, so that a made background can show them.
void TBuilder::LoadBackground() {
    LoadResource(scenario_->BackgroundFile, false, true, [&](std::vector<uint8_t>& bytes) {
        TMemoryStream s(bytes.data(), bytes.size());
        // The loaded background is thrown away again: loading it only proves that the bytes can be
        // read, and the bytes themselves are kept among the resources.
        TBackground background;
        background.LoadFromStream(s);
    });
}

// ---- units, labels and squares -------------------------------------------------

TUnitWord TBuilder::ParseUnit(const TLine& line, const std::string& word) const {
    // The suffixes are cut off from the end, which is why their order is fixed. "Knight:3!500@bob"
    // loses the label bob, then ID 500, then level 3, and leaves "Knight".
    TUnitWord unit;
    std::string text = word;
    if (const size_t at = text.rfind('@'); at != std::string::npos) {
        unit.Label = text.substr(at + 1);
        if (unit.Label.empty()) line.Fail("an empty label in '" + word + "'");
        text.erase(at);
    }
    if (const size_t bang = text.rfind('!'); bang != std::string::npos) {
        // Zero is refused, because an Id of 0 stands for "none given" in the result.
        unit.Id = uint32_t(line.Checked(text.substr(bang + 1), 1, INT32_MAX, "a unit's ID"));
        text.erase(bang);
    }
    if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
        unit.Level = int32_t(line.Checked(text.substr(colon + 1), 1, kMaxUnitLevel, "a unit's level"));
        text.erase(colon);
    }
    int64_t id = 0;
    // Anything that reads as a number is taken as a prototype ID and never as a name. Otherwise
    // the first prototype with that name counts, upper and lower case alike; with no global data
    // loaded, no name can match.
    if (ParseInt64(text, id)) {
        unit.Prototype = id >= INT32_MIN && id <= INT32_MAX ? FindUnitPrototype(int32_t(id)) : nullptr;
    } else if (const Data2::TGlobalData* data = Data2::GlobalData) {
        for (const TUnitPrototype& p : data->UnitPrototypes)
            if (LowerCase(p.Name) == LowerCase(text)) {
                unit.Prototype = &p;
                break;
            }
    }
    if (!unit.Prototype) line.Fail("no unit prototype '" + text + "'");
    return unit;
}

// Makes a unit that belongs to nobody yet. The callers add it to its group, city or list, and tell
// that call by "w.Id == 0" whether the source left the ID open.
std::unique_ptr<TUnit> TBuilder::MakeUnit(const TLine& line, const TUnitWord& word) {
    auto unit = std::make_unique<TUnit>();
    try {
        unit->InitFromPrototype(word.Prototype, word.Level);
    } catch (const std::exception& e) {
        // Fail never returns, so a unit that could not be set up does not get past this point.
        line.Fail(std::string("unit ") + word.Prototype->Name + ": " + e.what());
    }
    // A given ID lies either below the objects' first ID (where heroes have
    // theirs) or above every ID given so far, so no later object takes it.
    if (word.Id != 0) {
        const bool free = word.Id < kFirstObjectId ? !scenario_->FindUnitById(word.Id) : word.Id >= scenario_->PeekObjectId();
        if (!free) line.Fail("the unit ID " + std::to_string(word.Id) + " is taken");
        unit->ID = word.Id;
    }
    return unit;
}

// An empty label means that none was wanted. Units, map objects, merchants, tasks and armies share
// one table, so a label must be unique among all of them; an entry that exists is never replaced.
void TBuilder::Labelled(const TLine& line, const std::string& label, uint32_t id) {
    if (label.empty()) return;
    if (!out_.Labels.emplace(label, id).second) line.Fail("the label '" + label + "' is given twice");
}

// A number is handed to set before this returns, a label only when the builder resolves its
// labels. So set may run after the caller has ended, and it must not capture the caller's local
// variables by reference.
void TBuilder::IdWord(const TLine& line, const std::string& word, std::function<void(uint32_t)> set) {
    if (!word.empty() && word[0] == '@') {
        pending_.push_back({word.substr(1), line.Number(), std::move(set)});
        return;
    }
    set(uint32_t(line.Checked(word, 0, INT32_MAX, "an ID")));
}

uint8_t TBuilder::Owner(const TLine& line, const std::string& word) const {
    if (LowerCase(word) == "none") return kNoOwner;
    const int64_t owner = line.Checked(word, 0, kMaxPlayers - 1, "an owner");
    // The range check allows each index a scenario could have; this one asks for a player that was
    // really read, so players must come before anything that has an owner.
    if (owner >= scenario_->Players.Count()) line.Fail("there is no player " + word);
    return uint8_t(owner);
}

void TBuilder::SquareCentre(const TLine& line, size_t firstWord, int16_t& x, int16_t& y) const {
    const int64_t sx = line.Int(firstWord, 0, scenario_->Width - 1, "a square's x");
    const int64_t sy = line.Int(firstWord + 1, 0, scenario_->Height - 1, "a square's y");
    // The optional dx and dy move the point by up to one whole square to either side, so the
    // result may lie on a neighbouring square.
    const int64_t px = sx * kSquareSize + kSquareSize / 2 + line.IntOption("dx", 0, -kSquareSize, kSquareSize);
    const int64_t py = sy * kSquareSize + kSquareSize / 2 + line.IntOption("dy", 0, -kSquareSize, kSquareSize);
    // Square 0 with a dx of minus one square would land half a square left of the map, and it is
    // set to 0 instead.
    x = int16_t(std::max<int64_t>(0, px));
    y = int16_t(std::max<int64_t>(0, py));
}

void TBuilder::AddSquare(const TLine& line, int64_t x, int64_t y, TArea& area) const {
    if (!scenario_->IsSquareOnMap(int32_t(x), int32_t(y)))
        line.Fail("square " + std::to_string(x) + "," + std::to_string(y) + " is off the map");
    // A square already in the area is skipped, so overlapping rectangles join into one area
    // without doubled fields.
    if (!area.ContainsField(int16_t(x), int16_t(y))) area.InsertField({int16_t(x), int16_t(y)});
}

void TBuilder::AddRect(const TLine& line, size_t firstWord, TArea& area) const {
    // These ranges only follow the largest possible map. Whether the rectangle fits the actual map
    // is found out square by square in AddSquare, which names the first square outside.
    const int64_t x = line.Int(firstWord, 0, kMaxMapSide - 1, "x"), y = line.Int(firstWord + 1, 0, kMaxMapSide - 1, "y");
    const int64_t w = line.Int(firstWord + 2, 1, kMaxMapSide, "width"), h = line.Int(firstWord + 3, 1, kMaxMapSide, "height");
    for (int64_t yy = y; yy < y + h; ++yy)
        for (int64_t xx = x; xx < x + w; ++xx) AddSquare(line, xx, yy, area);
}

// ---- players -------------------------------------------------------------------

void TBuilder::ReadPlayers() {
    // Needs the map, for the placement squares, and the picture list, for the portraits. The order
    // of the lines gives the players their indices, which owners, relations and [ai] sections
    // refer to.
    const TSourceSection& section = *Section("players");
    for (const TSourceLine& l : section.Lines) {
        const TLine line(source_, l);
        line.ExpectWords(2);
        line.AllowOptions({"colour", "gold", "portrait", "relations", "placement"});
        if (scenario_->Players.Count() >= kMaxPlayers) line.Fail("at most 5 players");
        auto player = std::make_unique<TPlayer>(scenario_);
        // The count before this player is added is the player's index; the ID is one higher, so no
        // player has ID 0.
        const int32_t index = scenario_->Players.Count();
        player->ID = uint32_t(index + 1);
        player->Name = line.Word(0);
        const std::string controller = LowerCase(line.Word(1));
        if (controller == "human") player->Controller = pcLocalHuman;
        else if (controller == "computer") player->Controller = pcComputer;
        else if (controller == "remote") player->Controller = pcRemoteHuman;
        else line.Fail("a player is human, computer or remote");
        player->Colour = uint8_t(line.IntOption("colour", index, 0, kMaxPlayers - 1));
        player->Gold = int32_t(line.IntOption("gold", 0, 0, INT32_MAX));
        player->Portrait = int32_t(line.IntOption("portrait", 0, 0, INT32_MAX));
        // Portrait 0 stands for no portrait and needs no entry in the list.
        if (player->Portrait != 0 && pictures_.IndexOf(player->Portrait) < 0)
            line.Fail("portrait " + std::to_string(player->Portrait) + " is not in the picture list");
        if (const std::string* relations = line.Option("relations")) {
            if (relations->size() > size_t(kMaxPlayers)) line.Fail("relations name at most 5 players");
            // The letter at position i is this player's relation to player i: "-ee" on the first
            // line makes players 1 and 2 enemies. Players beyond the last letter keep the relation
            // the new player started with.
            for (size_t i = 0; i < relations->size(); ++i) {
                const char r = char(std::tolower(static_cast<unsigned char>((*relations)[i])));
                if (r == 'n' || r == '-') player->Relations[i] = prNeutral;
                else if (r == 'e') player->Relations[i] = prEnemy;
                else if (r == 'a') player->Relations[i] = prAllied;
                else line.Fail("relations are letters n (neutral, or - for the player itself), e (enemy), a (allied)");
            }
        }
        if (const std::string* placement = line.Option("placement")) {
            // The four numbers are x, y, width and height. A width or height of 0 is allowed here
            // and adds no square.
            const std::vector<int64_t> r = line.List(*placement, 4, 0, kMaxMapSide, "placement");
            for (int64_t y = r[1]; y < r[1] + r[3]; ++y)
                for (int64_t x = r[0]; x < r[0] + r[2]; ++x) AddSquare(line, x, y, *player->PlacementArea);
        }
        // The player is given to the scenario only after the whole line has been accepted; until
        // then a failing line frees it.
        scenario_->Players.Add(player.release());
    }
    if (scenario_->Players.Count() < 3) Fail(section.Number, "a scenario has 3 to 5 players");
    // The header's value can be checked only now. The default of -1 passes, as it names no player.
    if (onTurn_ >= scenario_->Players.Count()) Fail(onTurnLine_, "on-turn names no player");
    scenario_->PlayerOnTurn = int16_t(onTurn_);
    scenario_->ViewingPlayer = scenario_->GetPlayerOnTurn();
    if (!sidesGiven_) scenario_->ReservedHeaderWord = scenario_->Players.Count();
}

// ---- map objects ---------------------------------------------------------------

void TBuilder::ReadObjects() {
    // Objects are added in source order, and IDs are given in that order too, so moving a line
    // changes the IDs of what follows. Every failure is reported with the line of the object.
    const TSourceSection* section = Section("objects");
    if (!section) return;
    for (const TSourceLine& l : section->Lines) {
        const TLine line(source_, l);
        const std::string kind = LowerCase(line.Keyword());
        if (kind == "doodle") {
            line.ExpectWords(4);
            line.AllowOptions({"dx", "dy", "label"});
            const int32_t id = int32_t(line.Int(1, INT32_MIN, INT32_MAX, "a doodle prototype"));
            const TDoodlePrototype* prototype = scenario_->FindDoodlePrototype(id);
            if (!prototype) line.Fail("no doodle prototype " + std::to_string(id));
            auto doodle = std::make_unique<TDoodle>(scenario_);
            // Fills in the position before the prototype is set and before the object joins the
            // map.
            SquareCentre(line, 2, doodle->X, doodle->Y);
            try {
                doodle->SetPrototype(prototype);
            } catch (const std::exception& e) {
                line.Fail(std::string("doodle ") + std::to_string(id) + ": " + e.what());
            }
            const TDoodle* added = doodle.get();
            // The scenario owns the doodle from here on. The label is entered after this call,
            // because the ID it stands for must be final.
            scenario_->AddMapObject(doodle.release());
            Labelled(line, line.Option("label") ? *line.Option("label") : "", added->ID);
        } else if (kind == "group") {
            line.AllowOptions({"facing", "camp", "label", "dx", "dy"});
            // Five words are the keyword, owner, x, y and one unit; options are not counted.
            if (line.Count() < 5) line.Fail("a group is group OWNER X Y UNIT... (one to three units)");
            if (line.Count() > 4 + kGroupSlots) line.Fail("a group holds at most 3 units");
            auto group = std::make_unique<TGroup>(scenario_);
            group->Owner = Owner(line, line.Word(1));
            SquareCentre(line, 2, group->X, group->Y);
            group->Direction = uint8_t(line.IntOption("facing", 0, 0, 7));
            // The square is worked out from the pixel position and not from the words, so a group
            // moved by dx or dy is checked on the square where it really stands.
            const int32_t sx = group->SquareX(), sy = group->SquareY();
            if (scenario_->MoveCosts[size_t(scenario_->SquareIndex(sx, sy))] == 255)
                line.Fail("a group on an impassable square");
            if (scenario_->FindGroupNear(sx, sy, nullptr)) line.Fail("a second group on this square");
            std::vector<TUnitWord> words;
            // All unit words are parsed first, but the units are made only after the group has
            // been added, so the group's ID comes before those of its units.
            for (size_t i = 4; i < line.Count(); ++i) words.push_back(ParseUnit(line, line.Word(i)));
            TGroup* g = group.get();
            scenario_->AddMapObject(group.release());
            Labelled(line, line.Option("label") ? *line.Option("label") : "", g->ID);
            for (const TUnitWord& w : words) {
                std::unique_ptr<TUnit> unit = MakeUnit(line, w);
                // The answer 2 is the one that stands for a second hero; the number of units was
                // checked above.
                if (g->CanAcceptUnit(*unit) == 2) line.Fail("a group holds at most one hero");
                g->AddUnit(unit.get(), true, w.Id == 0, true);
                // Releasing the pointer leaves the unit to the group it was just added to, and the
                // ID is read after that call, when it has been given.
                Labelled(line, w.Label, unit.release()->ID);
            }
            // The option's presence alone deploys the group; its value only chooses the style.
            // Without it the deploy state stays as it was created.
            if (const std::string* camp = line.Option("camp")) {
                const int64_t style = line.Checked(*camp, 0, kDeployStyles - 1, "camp");
                g->DeployState = dsDeployed;
                g->DeployStyle = int32_t(style);
            }
        } else if (kind == "building") {
            line.AllowOptions({"entrance", "sight", "label"});
            if (line.Count() != 6) line.Fail("a building is building NAME X Y WIDTH HEIGHT [entrance=X,Y...]");
            auto building = std::make_unique<TBuilding>(scenario_);
            // One word fills both names.
            building->LocationName = line.Word(1);
            building->Name = line.Word(1);
            AddRect(line, 2, building->Occupied);
            // Each entrance is an option of its own, as in "entrance=3,4 entrance=4,4". They need
            // not lie on the building's own squares.
            for (const std::string& e : line.All("entrance")) {
                const std::vector<int64_t> s = line.List(e, 2, 0, kMaxMapSide - 1, "entrance");
                AddSquare(line, s[0], s[1], building->Entrances);
            }
            if (const std::string* sight = line.Option("sight")) {
                const std::vector<int64_t> r = line.List(*sight, 4, 0, kMaxMapSide, "sight");
                for (int64_t y = r[1]; y < r[1] + r[3]; ++y)
                    for (int64_t x = r[0]; x < r[0] + r[2]; ++x) AddSquare(line, x, y, building->SightSquares);
            }
            // The object's position is the middle of its bounds, so the occupied squares must be
            // complete before this.
            const RECT r = building->GetBounds();
            building->X = int16_t((r.left + r.right) / 2);
            building->Y = int16_t((r.top + r.bottom) / 2);
            TBuilding* b = building.get();
            scenario_->AddMapObject(building.release());
            Labelled(line, line.Option("label") ? *line.Option("label") : "", b->ID);
        } else if (kind == "corpse" || kind == "natural-corpse") {
            // Both kinds share the words for sprite, frame and square; the natural one takes a
            // sixth word, the number of rounds, which may be -1.
            const bool natural = kind == "natural-corpse";
            line.ExpectWords(natural ? 6 : 5);
            line.AllowOptions({"dx", "dy"});
            const int32_t sprite = int32_t(line.Int(1, 0, INT32_MAX, "a sprite"));
            const int32_t frame = int32_t(line.Int(2, 0, INT32_MAX, "a frame"));
            int16_t x = 0, y = 0;
            SquareCentre(line, 3, x, y);
            try {
                if (natural) {
                    auto corpse = std::make_unique<TNaturalCorpse>(scenario_);
                    corpse->Init(sprite, frame, int32_t(line.Int(5, -1, INT32_MAX, "rounds")), kCorpseLayer, x, y);
                    scenario_->AddMapObject(corpse.release());
                } else {
                    auto corpse = std::make_unique<TCorpse>(scenario_);
                    corpse->InitWithGlobalSprite(sprite, frame, kDefaultLayer, x, y);
                    scenario_->AddMapObject(corpse.release());
                }
            } catch (const std::exception& e) {
                line.Fail(kind + ": " + e.what());
            }
        } else if (kind == "animation") {
            line.ExpectWords(4);
            line.AllowOptions({"delay", "start", "layer", "dx", "dy"});
            const int32_t sprite = int32_t(line.Int(1, 1, INT32_MAX, "a sprite"));
            // Animations draw from the scenario's own doodle sprites, which were loaded before, so
            // a missing sprite can be refused here by name.
            if (scenario_->DoodleSprites.IndexOf(sprite) < 0)
                line.Fail("sprite " + std::to_string(sprite) + " is not in the doodle sprite list");
            int16_t x = 0, y = 0;
            SquareCentre(line, 2, x, y);
            auto animation = std::make_unique<TAnimation>(scenario_);
            animation->Init(sprite, x, y, int16_t(line.IntOption("layer", kDefaultLayer, INT16_MIN, INT16_MAX)),
                            int32_t(line.IntOption("delay", 1, 1, INT32_MAX)),
                            int32_t(line.IntOption("start", 0, 0, INT32_MAX)));
            scenario_->AddMapObject(animation.release());
        } else if (kind == "loose") {
            line.AllowOptions({});
            if (line.Count() < 2) line.Fail("loose UNIT...");
            for (size_t i = 1; i < line.Count(); ++i) {
                const TUnitWord w = ParseUnit(line, line.Word(i));
                std::unique_ptr<TUnit> unit = MakeUnit(line, w);
                // The plain pointer is kept because the scenario takes the unit over in the next
                // call, while the list of loose units and the label still need it.
                TUnit* u = unit.get();
                scenario_->AddUnit(unit.release(), w.Id == 0);
                scenario_->LooseUnits.Add(u);
                Labelled(line, w.Label, u->ID);
            }
        } else {
            line.Fail("unknown object '" + line.Keyword() + "' (doodle, group, building, corpse, natural-corpse, "
                      "animation or loose)");
        }
    }
}

// Works in two stages. The lines fill in the city in any order, while units and merchants' labels
// are set aside; then the city is checked and put on the map, and only after that do the labels
// and units follow, as they need its final rows and IDs.
void TBuilder::ReadCity(const TSourceSection& section) {
    auto city = std::make_unique<TCity>(scenario_);
    TCity* c = city.get();
    struct TCityUnits {
        // Points into the source, so that the line can be parsed again later and errors in its
        // units still give the right number.
        const TSourceLine* Line;
        int32_t Container;  // 1 garrison (Row), 2 others, 3 civilians
        int32_t Row;
        std::vector<std::string> Words;
    };
    std::vector<TCityUnits> units;
    std::string label;
    // A merchant's label, by its slot (its ID is given once the city is on
    // the map).
    std::vector<std::pair<const TSourceLine*, int32_t>> merchantLabels;
    // Slots 0 to 3 belong to the four named merchants; houses take the slots from 4 on, in source
    // order.
    int32_t houseSlot = 4;
    std::set<std::string> seen;
    for (const TSourceLine& l : section.Lines) {
        const TLine line(source_, l);
        const std::string key = LowerCase(line.Keyword());
        const bool repeatable = key == "squares" || key == "entrance" || key == "sight" || key == "extra" ||
                                key == "garrison" || key == "others" || key == "civilians" || key == "flag" ||
                                key == "house";
        // Words such as "squares" may be repeated and add to what is there; for the others a
        // second line would replace the first, so it is refused.
        if (!seen.insert(key).second && !repeatable) line.Fail("'" + key + "' given twice");
        auto one = [&](int64_t low, int64_t high) {
            line.ExpectWords(2);
            line.AllowOptions({});
            return line.Int(1, low, high, key.c_str());
        };
        auto rect = [&](TArea& area) {
            line.ExpectWords(5);
            line.AllowOptions({});
            AddRect(line, 1, area);
        };
        // Does what all merchants have in common and returns the merchant, so that the caller can
        // add its own prices. It leaves the check of the options to the caller, as the allowed
        // names differ.
        auto merchant = [&](int32_t slot) -> TMerchant& {
            line.ExpectWords(2);
            TMerchant& m = *c->Merchants[slot];
            m.FirstText = line.Word(1);
            m.SecondText = line.Option("text") ? *line.Option("text") : "";
            m.Picture = int32_t(line.IntOption("picture", 0, 0, INT32_MAX));
            // The city screen's portrait: a sprite of the scenario's picture list.
            m.Reserved[0] = int32_t(line.IntOption("portrait", 0, 0, INT32_MAX));
            m.Enabled = line.Has("off") ? 0 : 1;
            // Only the line and the slot are kept, since the merchant has no final ID before the
            // city is on the map.
            if (line.Option("label")) merchantLabels.emplace_back(&l, slot);
            return m;
        };
        auto prices = [&](const char* key2, int32_t* table, bool spells) {
            for (const std::string& offer : line.All(key2)) {
                // An offer is ID:PRICE, and the option may be repeated. The IDs start at 1 and the
                // table at 0, so "spell=5:300" stores 300 at index 4.
                const std::vector<int64_t> p = line.List(offer, 2, 0, INT32_MAX, key2, ':');
                if (p[0] < 1 || p[0] > kMerchantOfferCount) line.Fail(std::string(key2) + " IDs lie in 1..64");
                const bool known = spells ? FindSpellPrototype(int32_t(p[0])) != nullptr
                                          : FindSkillPrototype(int32_t(p[0])) != nullptr;
                if (!known) line.Fail(std::string("no ") + (spells ? "spell " : "skill ") + std::to_string(p[0]));
                // In the table 0 means that the merchant does not offer the item, so it cannot
                // serve as a price.
                if (p[1] == 0) line.Fail("a price of 0 offers nothing");
                table[p[0] - 1] = int32_t(p[1]);
            }
        };
        if (key == "name") {
            line.ExpectWords(2);
            line.AllowOptions({});
            c->LocationName = line.Word(1);
            c->Name = line.Word(1);
        } else if (key == "owner") {
            line.ExpectWords(2);
            line.AllowOptions({});
            c->Owner = Owner(line, line.Word(1));
        } else if (key == "label") {
            line.ExpectWords(2);
            line.AllowOptions({});
            label = line.Word(1);
        } else if (key == "squares") rect(c->Occupied);
        else if (key == "sight") rect(c->SightSquares);
        else if (key == "extra") rect(c->ExtraArea);
        else if (key == "entrance") {
            line.AllowOptions({});
            // The keyword and the pairs make an odd number of words, so an even number means half
            // a pair.
            if (line.Count() < 3 || line.Count() % 2 != 1) line.Fail("entrance X Y [X Y...]");
            for (size_t i = 1; i + 1 < line.Count(); i += 2)
                AddSquare(line, line.Int(i, 0, kMaxMapSide - 1, "x"), line.Int(i + 1, 0, kMaxMapSide - 1, "y"),
                          c->Entrances);
        } else if (key == "position") {
            line.ExpectWords(3);
            line.AllowOptions({});
            // Separate from the city's X and Y, which are worked out from its squares below; these
            // values are stored as given, and may be negative.
            c->PositionX = int32_t(line.Int(1, INT32_MIN, INT32_MAX, "x"));
            c->PositionY = int32_t(line.Int(2, INT32_MIN, INT32_MAX, "y"));
        } else if (key == "picture") c->Picture = int32_t(one(0, INT32_MAX));
        else if (key == "fight-background") c->FightBackground = int32_t(one(0, INT32_MAX));
        else if (key == "music") c->Music = int32_t(one(0, INT32_MAX));
        else if (key == "rows") c->SetRowCount(int32_t(one(0, 64)));
        else if (key == "closed") c->Closed = int32_t(one(0, 1));
        else if (key == "garrison" || key == "others" || key == "civilians") {
            line.AllowOptions({});
            TCityUnits u{&l, key == "garrison" ? 1 : key == "others" ? 2 : 3, 0, {}};
            size_t first = 1;
            if (u.Container == 1) {
                // Whether the row exists is not known yet, as "rows" may come later in the
                // section; that is asked when the unit is placed. The row takes up word 1, so the
                // units begin at word 2.
                u.Row = int32_t(line.Int(1, 0, 63, "a garrison row"));
                first = 2;
            }
            if (line.Count() <= first) line.Fail("'" + key + "' names no unit");
            for (size_t i = first; i < line.Count(); ++i) u.Words.push_back(line.Word(i));
            units.push_back(std::move(u));
        } else if (key == "flag") {
            line.ExpectWords(4);
            line.AllowOptions({"dx", "dy"});
            TFlagInfo flag;
            flag.Kind = int32_t(line.Int(1, 0, kFlagKindCount - 1, "a flag kind"));
            int16_t x = 0, y = 0;
            SquareCentre(line, 2, x, y);
            flag.X = x;
            flag.Y = y;
            c->Flags.Add(flag);
        } else if (key == "inn") {
            // The cast relies on slot 0 holding an innkeeper. The same goes for the mage in slot
            // 1, the battle master in slot 2 and the herbalist in slot 3.
            auto& inn = static_cast<TInnkeeperMerchant&>(merchant(0));
            line.AllowOptions({"picture", "portrait", "text", "off", "label", "drink"});
            inn.DrinkPrice = int32_t(line.IntOption("drink", 0, 0, INT32_MAX));
        } else if (key == "mage") {
            auto& mage = static_cast<TMageMerchant&>(merchant(1));
            line.AllowOptions({"picture", "portrait", "text", "off", "label", "mana", "spell"});
            mage.ManaPrice = int32_t(line.IntOption("mana", 0, 0, INT32_MAX));
            prices("spell", mage.SpellPrices, true);
        } else if (key == "battle-master") {
            auto& master = static_cast<TBattleMasterMerchant&>(merchant(2));
            line.AllowOptions({"picture", "portrait", "text", "off", "label", "skill"});
            prices("skill", master.SkillPrices, false);
        } else if (key == "herbalist") {
            auto& herbalist = static_cast<THerbalistMerchant&>(merchant(3));
            line.AllowOptions({"picture", "portrait", "text", "off", "label", "healing", "ability"});
            herbalist.HealingPrice = int32_t(line.IntOption("healing", 0, 0, INT32_MAX));
            prices("ability", herbalist.AbilityPrices, false);
        } else if (key == "house") {
            if (houseSlot >= kMerchantSlots) line.Fail("a city has at most two houses");
            // The counter moves on with every house line, so two houses fill slots 4 and 5.
            merchant(houseSlot++);
            line.AllowOptions({"picture", "portrait", "text", "off", "label"});
        } else {
            line.Fail("unknown city word '" + key + "'");
        }
    }
    // Only now have all lines been seen. The squares must be there before the bounds are taken,
    // since the city's position is their middle.
    if (c->Occupied.Fields.Count() == 0) Fail(section.Number, "a city needs its squares");
    if (c->Entrances.Fields.Count() == 0) Fail(section.Number, "a city needs an entrance");
    const RECT r = c->GetBounds();
    c->X = int16_t((r.left + r.right) / 2);
    c->Y = int16_t((r.top + r.bottom) / 2);
    scenario_->AddMapObject(city.release());
    if (!label.empty()) out_.Labels.emplace(label, c->ID);
    for (const auto& [merchantLine, slot] : merchantLabels) {
        // The line is split again from the source, because the helper object of the first stage is
        // gone.
        const TLine line(source_, *merchantLine);
        Labelled(line, *line.Option("label"), c->Merchants[slot]->ID);
    }
    for (const TCityUnits& u : units) {
        const TLine line(source_, *u.Line);
        for (const std::string& word : u.Words) {
            const TUnitWord w = ParseUnit(line, word);
            std::unique_ptr<TUnit> unit = MakeUnit(line, w);
            TUnit* raw = unit.get();
            // The city's units belong to whoever owns the city.
            raw->CityPlayerIndex = kNoOwner;
            if (u.Container == 1) {
                // The city is asked before the unit is handed over, so that a full row or a second
                // hero becomes an error with a line number. A row beyond the city's row count gets
                // the same answer as a full one.
                const int32_t placement = c->CanPlaceInRow(u.Row, *raw);
                if (placement == rpRowFull) line.Fail("garrison row " + std::to_string(u.Row) + " is full or beyond 'rows'");
                if (placement == rpSecondHero) line.Fail("a garrison row holds at most one hero");
                c->AddDefender(u.Row, unit.release(), true, w.Id == 0, true);
            } else if (u.Container == 2) {
                c->AddOtherUnit(unit.release(), true, w.Id == 0, true);
            } else {
                c->AddCivilianUnit(unit.release(), true, w.Id == 0, true);
            }
            // The smart pointer has given the unit away by now; the plain pointer still leads to
            // it, and its ID is set.
            Labelled(line, w.Label, raw->ID);
        }
    }
}

// ---- areas and variables -------------------------------------------------------

void TBuilder::ReadAreas() {
    // Areas are built from rectangles: several lines with the same ID add to one area, which is
    // how a shape that is not a rectangle is written.
    const TSourceSection* section = Section("areas");
    if (!section) return;
    for (const TSourceLine& l : section->Lines) {
        const TLine line(source_, l);
        if (LowerCase(line.Keyword()) != "area") line.Fail("an [areas] line is area ID X Y WIDTH HEIGHT [value=N]");
        line.ExpectWords(6);
        line.AllowOptions({"value"});
        const uint32_t id = uint32_t(line.Int(1, 1, INT32_MAX, "an area ID"));
        TArea* area = scenario_->Areas.FindById(id);
        // The plain pointer stays good through the sorting below, because the list holds pointers
        // and the areas themselves do not move.
        if (!area) {
            auto created = std::make_unique<TArea>();
            created->ID = id;
            area = created.get();
            scenario_->Areas.Add(created.release());
            scenario_->Areas.Sort();
        }
        AddRect(line, 2, *area);
        // Only a value that is given is stored, so a later line that just adds squares does not
        // reset the value to 0.
        if (line.Has("value")) area->Value = int32_t(line.IntOption("value", 0, INT32_MIN, INT32_MAX));
    }
}

void TBuilder::ReadVariables() {
    const TSourceSection* section = Section("variables");
    if (!section) return;
    for (const TSourceLine& l : section->Lines) {
        const TLine line(source_, l);
        line.ExpectWords(3);
        line.AllowOptions({});
        const std::string key = LowerCase(line.Keyword());
        if (key == "alias") {
            const int32_t number = int32_t(line.Int(2, 0, kGlobalVariableCount - 1, "a variable number"));
            // A result of 0 or more means that the name is already known. Two different names for
            // the same variable are allowed.
            if (scenario_->FindGlobalVariable(line.Word(1)) >= 0) line.Fail("the alias '" + line.Word(1) + "' is given twice");
            scenario_->GlobalAliases.push_back({line.Word(1), number});
        } else if (key == "set") {
            const int64_t number = line.Int(1, 0, kGlobalVariableCount - 1, "a variable number");
            // The range check on the number is what keeps this index inside the array. A second
            // "set" for the same number simply replaces the first.
            scenario_->GlobalVariables[number] = int32_t(line.Int(2, INT32_MIN, INT32_MAX, "a value"));
        } else {
            line.Fail("a [variables] line is alias NAME NUMBER or set NUMBER VALUE");
        }
    }
}

// ---- conversations and objectives ----------------------------------------------

void TBuilder::ReadConversation(const TSourceSection& section) {
    // Reads one section into one conversation, which joins the scenario only when the section is
    // complete. The lines may come in any order, except that text lines must directly follow their
    // "page".
    auto owned = std::make_unique<TConversation>();
    TConversation& c = *owned;
    std::set<std::string> seen;
    for (size_t i = 0; i < section.Lines.size();) {
        // The index moves on before the line is handled, so when "page" collects its text it
        // starts at the line after it and leaves the index behind the last text line.
        const TSourceLine& l = section.Lines[i++];
        if (l.IsText) Fail(l.Number, "a text line belongs after 'page'");
        const TLine line(source_, l);
        const std::string key = LowerCase(line.Keyword());
        // Pages, aliases and locals may be repeated; the key is not even recorded for them.
        if (key != "page" && key != "alias" && key != "local" && !seen.insert(key).second)
            line.Fail("'" + key + "' given twice");
        if (key == "id") {
            line.ExpectWords(2);
            c.ID = uint32_t(line.Int(1, 1, INT32_MAX, "a conversation ID"));
            // Conversations are found by their ID, so a second one with the same number is refused
            // while the line is at hand.
            if (scenario_->Conversations.FindById(c.ID)) line.Fail("a second conversation " + line.Word(1));
        } else if (key == "name") {
            line.ExpectWords(2);
            c.Name = line.Word(1);
        } else if (key == "trigger") {
            static const char* const kinds[] = {"turn",          "unit-seen",     "group-met",
                                                "location-seen", "location-entered", "area-visible",
                                                "area-entered",  "every-turn",    "merchant"};
            // The position in the list is stored as the owner type, from turn as 0 to merchant as
            // 8, so the order has to agree with the constants used below.
            const auto kind = std::find(std::begin(kinds), std::end(kinds), LowerCase(line.Word(1)));
            if (kind == std::end(kinds))
                line.Fail("a trigger is turn, unit-seen, group-met, location-seen, location-entered, area-visible, "
                          "area-entered, every-turn or merchant");
            c.OwnerType = int32_t(kind - std::begin(kinds));
            // "turn" takes the number of a turn, "every-turn" takes nothing, and the other
            // triggers need the ID or label of what sets them off.
            if (c.OwnerType == cotTurn || c.OwnerType == cotEveryTurn) {
                line.ExpectWords(c.OwnerType == cotTurn ? 3 : 2);
                if (c.OwnerType == cotTurn) c.ActivationTurn = int32_t(line.Int(2, 0, INT32_MAX, "a turn"));
            } else {
                line.ExpectWords(3);
                // The lambda may run after this function has returned. That works because the
                // conversation lives on the heap and the scenario owns it by then, so the
                // reference still holds.
                IdWord(line, line.Word(2), [&c](uint32_t id) { c.OwnerId = int32_t(id); });
            }
        } else if (key == "players") {
            if (line.Count() < 2) line.Fail("players INDEX...");
            for (size_t w = 1; w < line.Count(); ++w) {
                const int64_t p = line.Int(w, 0, kMaxPlayers - 1, "a player");
                if (p >= scenario_->Players.Count()) line.Fail("there is no player " + line.Word(w));
                // One bit per player: players 0 and 2 give 1 + 4 = 5. Naming a player twice
                // changes nothing.
                c.TargetPlayers = uint16_t(c.TargetPlayers | (1u << p));
            }
        } else if (key == "speaker") {
            line.ExpectWords(2);
            line.AllowOptions({"face"});
            c.OwnerName = line.Word(1);
            try {
                c.SetPortrait(int32_t(line.IntOption("face", 0, 0, INT32_MAX)));
            } catch (const ESourceError&) {
                // An error in the option's own value already has its line and passes through
                // unchanged; other exceptions get the line added below.
                throw;
            } catch (const std::exception& e) {
                line.Fail(std::string("face: ") + e.what());
            }
        } else if (key == "inactive") {
            line.ExpectWords(1);
            c.Active = 0;
        } else if (key == "alias") {
            line.ExpectWords(3);
            c.LocalAliases.push_back({line.Word(1), int32_t(line.Int(2, 0, kScriptLocalCount - 1, "a local's index"))});
        } else if (key == "local") {
            line.ExpectWords(3);
            c.Locals[line.Int(1, 0, kScriptLocalCount - 1, "a local's index")] =
                int32_t(line.Int(2, INT32_MIN, INT32_MAX, "a value"));
        } else if (key == "page") {
            line.ExpectWords(1);
            c.Pages.Add(Text(section, i));
        } else {
            line.Fail("unknown conversation word '" + key + "'");
        }
    }
    // The smallest ID the source can give is 1, so 0 means that there was no "id" line.
    if (c.ID == 0) Fail(section.Number, "a conversation needs its id");
    if (c.Pages.Count() == 0) Fail(section.Number, "a conversation needs a page");
    c.SetScenario(scenario_);
    scenario_->Conversations.Add(owned.release());
    scenario_->Conversations.Sort();
}

// Built like the reading of a conversation. Objectives come after all conversations, because
// "final" looks up the conversation it names.
void TBuilder::ReadObjective(const TSourceSection& section) {
    auto owned = std::make_unique<TQuestObjective>();
    TQuestObjective& o = *owned;
    // What an objective is when its section has no "type" line.
    o.Type = qtObjective;
    std::set<std::string> seen;
    for (size_t i = 0; i < section.Lines.size();) {
        const TSourceLine& l = section.Lines[i++];
        if (l.IsText) Fail(l.Number, "a text line belongs after 'text' or 'check'");
        const TLine line(source_, l);
        const std::string key = LowerCase(line.Keyword());
        if (key != "local" && !seen.insert(key).second) line.Fail("'" + key + "' given twice");
        if (key == "id") {
            line.ExpectWords(2);
            o.ID = uint32_t(line.Int(1, 1, INT32_MAX, "an objective ID"));
            if (scenario_->Objectives.FindById(o.ID)) line.Fail("a second objective " + line.Word(1));
        } else if (key == "name") {
            line.ExpectWords(2);
            o.Name = line.Word(1);
        } else if (key == "type") {
            line.ExpectWords(2);
            const std::string t = LowerCase(line.Word(1));
            if (t != "quest" && t != "objective") line.Fail("the type is quest or objective");
            o.Type = t == "quest" ? qtQuest : qtObjective;
        } else if (key == "state") {
            line.ExpectWords(2);
            static const char* const states[] = {"not-given", "active", "done", "failed"};
            // The position in the list is the stored state: not-given is 0, active 1, done 2 and
            // failed 3.
            const auto state = std::find(std::begin(states), std::end(states), LowerCase(line.Word(1)));
            if (state == std::end(states)) line.Fail("the state is not-given, active, done or failed");
            o.State = int32_t(state - std::begin(states));
        } else if (key == "player") {
            line.ExpectWords(2);
            o.PlayerIndex = int32_t(line.Int(1, -1, kMaxPlayers - 1, "a player"));
        } else if (key == "hero") {
            line.ExpectWords(2);
            // The reference stays good until the labels are resolved, since the objective is on
            // the heap and passes to the scenario.
            IdWord(line, line.Word(1), [&o](uint32_t id) { o.GivenID = int32_t(id); });
        } else if (key == "hero-name") {
            line.ExpectWords(2);
            o.HeroName = line.Word(1);
        } else if (key == "hidden") {
            line.ExpectWords(1);
            o.Hidden = 1;
        } else if (key == "final") {
            line.ExpectWords(2);
            o.FinalConversationId = int32_t(line.Int(1, 0, INT32_MAX, "a conversation ID"));
            // An ID of 0 means no final conversation and is not looked up.
            if (o.FinalConversationId && !scenario_->Conversations.FindById(uint32_t(o.FinalConversationId)))
                line.Fail("no conversation " + line.Word(1));
        } else if (key == "given-order") {
            line.ExpectWords(2);
            o.GivenOrder = int32_t(line.Int(1, 0, INT32_MAX, "a given order"));
        } else if (key == "local") {
            line.ExpectWords(3);
            o.Check.Locals[line.Int(1, 0, kScriptLocalCount - 1, "a local's index")] =
                int32_t(line.Int(2, INT32_MIN, INT32_MAX, "a value"));
        } else if (key == "text") {
            line.ExpectWords(1);
            o.Text = Text(section, i);
        } else if (key == "check") {
            line.ExpectWords(1);
            // Each text line becomes one line of the check script, with any {@LABEL} in it already
            // replaced by the ID. Empty text lines are passed on too.
            for (const std::string& script : TextLines(section, i)) o.Check.AddLine(script);
        } else {
            line.Fail("unknown objective word '" + key + "'");
        }
    }
    if (o.ID == 0) Fail(section.Number, "an objective needs its id");
    o.SetScenario(scenario_);
    scenario_->Objectives.Add(owned.release());
    scenario_->Objectives.Sort();
}

// ---- computer players ------------------------------------------------------------

uint32_t TBuilder::ExistingId(const TLine& line, const std::string& word) const {
    // Unlike IdWord this wants the answer at once, so a label must have been given already. Labels
    // of units and cities always have been, as the [ai] sections come after them; a task or army
    // must stand above the line that uses it.
    if (!word.empty() && word[0] == '@') {
        const auto found = out_.Labels.find(word.substr(1));
        if (found == out_.Labels.end()) line.Fail("nothing above is labelled '" + word.substr(1) + "'");
        return found->second;
    }
    return uint32_t(line.Checked(word, 1, INT32_MAX, "an ID"));
}

void TBuilder::ReadAI(const TSourceSection& section) {
    AIHandler::TAIHandler* ai = nullptr;
    // The IDs made in this section. They tell "assign" whether an ID means an army or a unit, and
    // whether a task belongs to this side.
    std::set<uint32_t> taskIds, armyIds;
    auto label = [&](const TLine& line, uint32_t id) {
        if (const std::string* name = line.Option("label")) {
            if (name->empty()) line.Fail("an empty label");
            Labelled(line, *name, id);
        }
    };
    // A unit of the side, by its record.
    auto record = [&](const TLine& line, const std::string& word) {
        const uint32_t id = ExistingId(line, word);
        AIHandler::TAIUnit* r = scenario_->FindUnitById(id) ? ai->FindAIUnitById(id) : nullptr;
        if (!r) line.Fail("'" + word + "' is no unit of this side");
        return r;
    };
    for (const TSourceLine& l : section.Lines) {
        const TLine line(source_, l);
        const std::string key = LowerCase(line.Keyword());
        if (key == "player") {
            if (ai) line.Fail("'player' given twice");
            line.ExpectWords(2);
            line.AllowOptions({});
            const int64_t index = line.Int(1, 0, kMaxPlayers - 1, "a player");
            if (index >= scenario_->Players.Count()) line.Fail("there is no player " + line.Word(1));
            // The set outlives the section, so a second section for the same player is found
            // wherever it stands.
            if (!aiPlayers_.insert(index).second) line.Fail("a second [ai] section for player " + line.Word(1));
            ai = scenario_->Players[int32_t(index)]->AI.get();
            continue;
        }
        // Every line below uses the player's handler, so "player" has to be the first line of the
        // section.
        if (!ai) line.Fail("an [ai] section begins with 'player INDEX'");
        if (key == "task") {
            line.AllowOptions({"radius", "priority", "name", "active", "label"});
            static const char* const types[] = {"kill", "attack", "hold", "defend", "guard", "city", "idle", "follow"};
            const auto type = std::find(std::begin(types), std::end(types), LowerCase(line.Word(1)));
            if (type == std::end(types))
                line.Fail("a task is kill, attack, hold, defend, guard, city, idle or follow");
            auto task = std::make_unique<AIHandler::TAITask>();
            task->Init(ai, true);
            // The names follow the order of the task constants, counted from ttKillUnit: "hold" is
            // third in the list and becomes ttKillUnit + 2.
            task->Header->Type = int32_t(type - std::begin(types)) + AIHandler::ttKillUnit;
            AIHandler::TAITarget& target = *task->Header->Target;
            const std::string kind = LowerCase(line.Word(2));
            if (kind == "unit" || kind == "group" || kind == "city") {
                line.ExpectWords(4);
                // The kind of target decides which lookup is used, and all of them give null for
                // an ID of the wrong sort, so one test below covers the three cases.
                const uint32_t id = ExistingId(line, line.Word(3));
                const Data::TDataObject* object = nullptr;
                if (kind == "unit") {
                    target.Kind = AIHandler::atUnit;
                    object = scenario_->FindUnitById(id);
                } else if (kind == "group") {
                    target.Kind = AIHandler::atGroup;
                    object = scenario_->FindGroupById(id);
                } else {
                    target.Kind = AIHandler::atCity;
                    // The lookup finds map objects of every type; the cast turns anything that is
                    // not a city into null.
                    object = dynamic_cast<const TCity*>(scenario_->FindObjectById(id));
                }
                if (!object) line.Fail("'" + line.Word(3) + "' is no " + kind);
                target.SetObject(object);
                // Follows SetObject and only applies to targets that have an object; a field gets
                // its square from the line, and the other kinds have none.
                target.Refresh();
            } else if (kind == "field") {
                line.ExpectWords(5);
                target.Kind = AIHandler::atField;
                target.X = int32_t(line.Int(3, 0, scenario_->Width - 1, "a square's x"));
                target.Y = int32_t(line.Int(4, 0, scenario_->Height - 1, "a square's y"));
                target.SetObject(nullptr);
            } else if (kind == "anywhere" || kind == "none") {
                line.ExpectWords(3);
                target.Kind = kind == "none" ? AIHandler::atNone : AIHandler::atAnywhere;
                target.SetObject(nullptr);
            } else {
                line.Fail("a task's target is unit, group or city with its ID, field X Y, anywhere or none");
            }
            target.Radius = int32_t(line.IntOption("radius", 0, 0, kMaxMapSide));
            task->Priority = int32_t(line.IntOption("priority", 0, 0, INT32_MAX));
            task->Active = uint8_t(line.IntOption("active", 1, 0, 1));
            if (const std::string* name = line.Option("name")) task->Name = *name;
            // Taken before the task is handed over, because the smart pointer is empty after that.
            const uint32_t id = task->ID;
            ai->Tasks.Add(task.release());
            taskIds.insert(id);
            label(line, id);
        } else if (key == "army") {
            line.AllowOptions({"label"});
            if (line.Count() < 2) line.Fail("an army is army NAME UNIT...");
            auto army = std::make_unique<AIHandler::TAIArmy>(ai);
            army->ID = ai->NewID();
            army->Name = line.Word(1);
            // An army may start without units. A unit that the army does not accept is reported as
            // already bound elsewhere.
            for (size_t i = 2; i < line.Count(); ++i)
                if (!army->AddUnit(record(line, line.Word(i))))
                    line.Fail("'" + line.Word(i) + "' is in an army or a task already");
            const uint32_t id = army->ID;
            ai->Armies.Add(army.release());
            armyIds.insert(id);
            label(line, id);
        } else if (key == "assign") {
            line.AllowOptions({});
            if (line.Count() < 3) line.Fail("assign TASK UNIT-OR-ARMY...");
            const uint32_t taskId = ExistingId(line, line.Word(1));
            // Looking in the section's own set first refuses IDs of units and armies, which would
            // be numbers just the same.
            AIHandler::TAITask* task = taskIds.count(taskId) ? ai->FindTask(taskId) : nullptr;
            if (!task) line.Fail("'" + line.Word(1) + "' is no task of this side");
            for (size_t i = 2; i < line.Count(); ++i) {
                const uint32_t id = ExistingId(line, line.Word(i));
                // An army is assigned as a whole; any other ID must be a unit of this side that is
                // still free.
                if (armyIds.count(id)) {
                    task->AssignArmy(ai->FindArmy(id));
                } else if (!task->AssignUnit(record(line, line.Word(i)))) {
                    line.Fail("'" + line.Word(i) + "' is in an army or a task already (assign its army)");
                }
            }
        } else if (key == "queue") {
            line.AllowOptions({});
            if (line.Count() < 2) line.Fail("queue WORD...");
            // Tested before the push, so the stack never goes beyond its size.
            if (ai->ScriptStack.Count >= AIHandler::kScriptStackSize)
                line.Fail("the queue holds at most " + std::to_string(AIHandler::kScriptStackSize) + " lines");
            std::string text;
            for (size_t i = 1; i < line.Count(); ++i) {
                const std::string& word = line.Word(i);
                // The quote marks are looked up by word index in the source line. The two indices
                // agree because options are refused above.
                const bool quoted = l.Quoted[i];
                if (!text.empty()) text += ' ';
                // With the label gate at ID 1005, "queue attack @gate" pushes "attack 1005". A
                // word in quotes keeps its "@" and is pushed as written.
                text += !quoted && !word.empty() && word[0] == '@' ? std::to_string(ExistingId(line, word)) : word;
            }
            ai->ScriptStack.Push(text);
        } else {
            line.Fail("unknown computer-player word '" + key + "' (player, task, army, assign or queue)");
        }
    }
    if (!ai) Fail(section.Number, "an [ai] section begins with 'player INDEX'");
}

// Runs when all objects, tasks and armies have their labels. The setters run in source order, and
// a label nobody gave is reported at the line that used it.
void TBuilder::ResolveLabels() {
    for (const TPendingId& p : pending_) {
        auto found = out_.Labels.find(p.Label);
        if (found == out_.Labels.end()) Fail(p.Line, "no object is labelled '" + p.Label + "'");
        p.Set(found->second);
    }
}

// ---- thumbnail -----------------------------------------------------------------

void TBuilder::DrawThumbnail() {
    // At the small map's size for the map, where the map screen shows it as
    // it is; each pixel takes the colour of the square under its centre.
    const int32_t w = scenario_->Width, h = scenario_->Height;
    const TMinimapSize size = FitMinimap(w, h);
    // Starts with a plain green, which remains only where no legend entry fits a square.
    std::vector<uint32_t> squares(size_t(w) * size_t(h), 0x508040);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            // The characters of the map are not kept, so the legend is searched for an entry with
            // the square's cost and height. If two entries agree in both, the one with the lower
            // character code gives the colour.
            for (int c = 0; c < 256; ++c)
                if (inLegend_[c] && legend_[c].Cost == scenario_->MoveCosts[i] && legend_[c].Height == scenario_->Heights[i]) {
                    squares[i] = legend_[c].Colour;
                    break;
                }
        }
    // Gives null for a field outside the map, so the loops below just skip such fields.
    auto square = [&](const TField& f) -> uint32_t* {
        return f.X >= 0 && f.X < w && f.Y >= 0 && f.Y < h ? &squares[size_t(f.Y) * size_t(w) + size_t(f.X)] : nullptr;
    };
    // Cities and buildings are painted over the ground before the scaling, since they fill whole
    // squares. Where they overlap, the later object shows.
    for (const TMapObject* object : scenario_->MapObjects) {
        if (const auto* city = dynamic_cast<const TCity*>(object)) {
            for (const TField& f : city->Occupied.Fields)
                if (uint32_t* c = square(f)) *c = SideColour(city->Owner);
        } else if (const auto* building = dynamic_cast<const TBuilding*>(object)) {
            for (const TField& f : building->Occupied.Fields)
                if (uint32_t* c = square(f)) *c = 0x806040;
        }
    }
    TArgbImage picture(size.Width, size.Height);
    for (int32_t py = 0; py < size.Height; ++py)
        for (int32_t px = 0; px < size.Width; ++px) {
            // Twice the pixel plus 1 over twice the width is the pixel's centre, in whole numbers.
            // On a map 64 wide drawn 128 wide, pixel 5 gives 11 * 64 / 256 and so square 2.
            const int64_t sx = (2 * int64_t(px) + 1) * w / (2 * int64_t(size.Width));
            const int64_t sy = (2 * int64_t(py) + 1) * h / (2 * int64_t(size.Height));
            picture.At(px, py) = 0xFF000000u | squares[size_t(sy) * size_t(w) + size_t(sx)];
        }
    // A group: the middle half of its square's pixels in its side's colour.
    for (const TMapObject* object : scenario_->MapObjects)
        if (const auto* group = dynamic_cast<const TGroup*>(object)) {
            const int64_t x = group->SquareX(), y = group->SquareY();
            if (x < 0 || x >= w || y < 0 || y >= h) continue;
            // Both edges use the same rounding, so neighbouring squares meet without a gap. If a
            // square spans pixels 40 to 43, the inset is 1 and pixels 41 and 42 are painted; a
            // square less than 4 pixels wide has no inset and is filled across.
            const int64_t left = x * size.Width / w, right = (x + 1) * size.Width / w;
            const int64_t top = y * size.Height / h, bottom = (y + 1) * size.Height / h;
            const int64_t insetX = (right - left) / 4, insetY = (bottom - top) / 4;
            for (int64_t py = top + insetY; py < bottom - insetY; ++py)
                for (int64_t px = left + insetX; px < right - insetX; ++px)
                    picture.At(int32_t(px), int32_t(py)) = 0xFF000000u | SideColour(group->Owner);
        }
    out_.Thumbnail = picture;
    TGfxOptions options;
    options.Id = 1;
    out_.ThumbnailSprite = EncodeGfx(picture, options);
    // The scenario reads its thumbnail from the encoded sprite and not from the picture, so it
    // holds what those bytes really contain.
    TMemoryStream stream(out_.ThumbnailSprite.data(), out_.ThumbnailSprite.size());
    scenario_->Thumbnail.LoadFromStream(stream);
}

// The order of the steps is a contract. The header names the resources, the map gives the size
// that squares are checked against, players must exist before owners, and objects before whatever
// refers to their IDs. Moving a step also changes the order in which objects get their IDs.
TScenarioBuild TBuilder::Build() {
    CheckSections();
    // One source, one scenario: every random draw starts from fixed states.
    DPFrame::SeedRandomStates();
    TScopedCosmeticGenerator cosmetic([state = DPFrame::TRandomState{}]() mutable { return DPFrame::NextRandom(state); });
    out_.Scenario = std::make_unique<TScenario>();
    // The plain pointer leads to the scenario on the heap, so it stays good when the result is
    // moved out at the end.
    scenario_ = out_.Scenario.get();
    // Defaults for a source that does not mention them; the header is read after this and may
    // replace both.
    scenario_->ID = 1;
    scenario_->Standalone = 1;
    ReadHeader();
    ReadMap();
    LoadResources();
    ReadPlayers();
    ReadObjects();
    // Cities follow the other objects whatever the order of the sections, so their IDs come after
    // those of the [objects] section.
    for (const TSourceSection* city : Sections("city")) ReadCity(*city);
    LoadBackground();
    ReadAreas();
    ReadVariables();
    for (const TSourceSection* ai : Sections("ai")) ReadAI(*ai);
    // The texts, once every object has its ID for {@LABEL}.
    ReadBook();
    for (const TSourceSection* c : Sections("conversation")) ReadConversation(*c);
    for (const TSourceSection* o : Sections("objective")) ReadObjective(*o);
    ResolveLabels();
    // The state a reader computes after loading (layers, occupancy, the sight
    // of the side on turn), so that the stream reads back to itself.
    scenario_->RefreshMapLayers();
    scenario_->RefreshOccupancy();
    scenario_->RefreshSight(scenario_->GetPlayerOnTurn());
    // Needs the final owners and positions of the cities and groups, so it comes after all objects
    // have been read.
    DrawThumbnail();
    // Hands over the scenario, resources, labels and thumbnail together. The builder is left empty
    // and is not used again.
    return std::move(out_);
}

}  // namespace

std::vector<uint8_t> EncodeScenario(const TScenarioBuild& build) {
    // The build must hold a scenario, as the pointer is used without a test. The build itself is
    // not changed, so it can be encoded more than once.
    TMemoryStream stream;
    build.Scenario->SaveToStream(stream);
    return stream.Bytes();
}


TScenarioBuild BuildScenario(const TScenarioSource& source, const std::string& folder, const TResourceFiles& given,
                             const TResourceMaker& maker) {
    // The builder lives for this one call, which is why it may hold references to the arguments.
    return TBuilder(source, folder, given, maker).Build();
}

}  // namespace kit
