/*
 * Writes records as lines of blank-separated tokens. Each public function gathers its whole file
 * in a token writer, first the heading and count, then the fields of each record, and passes the
 * text to the stream in one call at the end, so a text that raises an exception leaves the stream
 * untouched. The fields carry no names in the file: the order of the calls is the format, and a
 * reader must take them in the same order.
 */
#include "tools/kit/PrototypeWriter.h"

#include <cstring>

#include "platform/Exceptions.h"

namespace kit {
namespace {

// Collects one file's tokens, blank-separated, records on lines of their own.
class TTokenWriter {
public:
    // Ends its own line and ignores the line state, so it belongs at the start of a line, as in
    // the headings.
    void Comment(const char* text) { out_ += AnsiString("; ") + text + "\r\n"; }
    void Int(int64_t v) { Token(IntToStr(v)); }
    void Bool(bool v) { Token(v ? "1" : "0"); }
    void Mask(uint64_t v) {
        // The highest bit is written first and all 64 digits are kept: a mask of 5 becomes 61
        // zeros followed by 101.
        AnsiString digits(64, '0');
        for (int bit = 0; bit < 64; ++bit)
            if (v & (uint64_t(1) << bit)) digits[63 - bit] = '1';
        Token(digits);
    }
    // The array size comes from the field's type, so the search for the terminator stops at the
    // field's end. A field of 32 characters can therefore carry at most 31.
    template <size_t N>
    void Text(const char (&field)[N]) {
        size_t length = strnlen(field, N);
        if (length == N) throw Exception("A text field of a prototype is not terminated.");
        Quoted(std::string_view(field, length));
    }
    void Quoted(std::string_view text) {
        if (text.find('"') != std::string_view::npos)
            throw Exception(Format("Text \"%s\" cannot be written: it holds a double quote.",
                                   AnsiString(text).c_str()));
        // The quotes keep blanks inside one token, and they make an empty text a token of its own,
        // so the fields after it do not shift.
        Token("\"" + AnsiString(text) + "\"");
    }
    // The numbered values come first, then the four masks in this order. Units write one such
    // block and skills write two.
    void Stats(const GameData::TUnitStats& stats) {
        for (int k = 0; k < GameData::TUnitStats::kValueCount; ++k) Int(stats.Value(k));
        Mask(stats.SpellsAllowed);
        Mask(stats.SpellsKnown);
        Mask(stats.SkillsAllowed);
        Mask(stats.SkillsKnown);
    }
    void EndLine() {
        out_ += "\r\n";
        lineStart_ = true;
    }
    void WriteTo(TStream& stream) const { stream.WriteBuffer(out_.data(), static_cast<int64_t>(out_.size())); }

private:
    void Token(const AnsiString& token) {
        // The blank goes before a token and not after it, so no line starts or ends with one.
        if (!lineStart_) out_ += ' ';
        out_ += token;
        lineStart_ = false;
    }
    AnsiString out_;
    bool lineStart_ = true;
};

void Header(TTokenWriter& w, const char* comment, const char* title, size_t count) {
    w.Comment(comment);
    // The font file has no title and passes null here; the count still gets a line of its own.
    if (title) {
        w.Quoted(title);
        w.EndLine();
    }
    w.Int(static_cast<int64_t>(count));
    w.EndLine();
}

}  // namespace

// An empty list still gives a comment, a title and a count of 0; the same holds for the spell and
// skill writers.
void WriteUnitPrototypes(TStream& stream, const std::vector<GameData::TUnitPrototype>& prototypes) {
    TTokenWriter w;
    Header(w, "unit prototypes", "units", prototypes.size());
    for (const GameData::TUnitPrototype& p : prototypes) {
        w.Int(p.ID);
        w.Stats(p.Stats);
        w.Int(p.PortraitSpriteID);
        w.Int(p.PictureSpriteID);
        w.Int(p.PediaPictureID);
        w.Int(p.IdleMode);
        w.Int(p.IdleFrameDelay);
        // The sets are written one after another without a count, so their number and size are
        // part of the format.
        for (const auto& set : p.SpriteSets)
            for (int32_t id : set) w.Int(id);
        w.Int(p.Kind);
        w.Bool(p.Hero);
        w.Text(p.Name);
        w.Int(p.AttackSoundID);
        w.Int(p.DeathSound1ID);
        w.Int(p.DeathSound2ID);
        w.Int(p.AttackerHitClass);
        w.Int(p.TargetHitClass);
        w.Text(p.Description);
        w.EndLine();
    }
    w.WriteTo(stream);
}

void WriteSpellPrototypes(TStream& stream, const std::vector<GameData::TSpellPrototype>& prototypes) {
    TTokenWriter w;
    Header(w, "spell prototypes", "spells", prototypes.size());
    for (const GameData::TSpellPrototype& p : prototypes) {
        w.Int(p.ID);
        w.Int(p.Usage);
        w.Text(p.Name);
        w.Text(p.Description);
        w.Int(p.TargetFlags);
        w.Int(p.RequiredLevel);
        w.Int(p.ManaCost);
        w.Int(p.ActionPointCost);
        w.Int(p.CastingExperience);
        w.Int(p.FightKind);
        w.Int(p.IconSpriteID);
        w.Int(p.CastSpriteID);
        w.Int(p.CastSoundID);
        w.Int(p.CastFrameDelay);
        w.Int(p.TravelSpriteID);
        w.Int(p.TravelSoundID);
        w.Int(p.TravelFrameDelay);
        w.Int(p.TravelSpeed);
        w.Int(p.ImpactSpriteID);
        w.Int(p.ImpactSoundID);
        w.Int(p.ImpactFrameDelay);
        // The effect values are numbered from 1, not from 0.
        for (int n = 1; n <= 10; ++n) w.Int(p.EffectValue(n));
        w.EndLine();
    }
    w.WriteTo(stream);
}

void WriteSkillPrototypes(TStream& stream, const std::vector<GameData::TSkillPrototype>& prototypes) {
    TTokenWriter w;
    Header(w, "skill prototypes", "skills", prototypes.size());
    for (const GameData::TSkillPrototype& p : prototypes) {
        w.Int(p.ID);
        w.Text(p.Name);
        w.Text(p.Description);
        w.Int(p.RequiredLevel);
        w.Int(p.ActionPointCost);
        // Written all the same, because leaving it out would shift each later field of the line.
        w.Int(p.Unused);
        w.Stats(p.Learned);
        w.Int(p.Duration);
        w.Stats(p.Timed);
        w.EndLine();
    }
    w.WriteTo(stream);
}

void WriteFontDescriptions(TStream& stream, const std::vector<Data2::TFontDescription>& descriptions) {
    TTokenWriter w;
    Header(w, "font descriptions", nullptr, descriptions.size());
    for (const Data2::TFontDescription& d : descriptions) {
        w.Int(d.ID);
        w.Text(d.FileName);
        w.EndLine();
    }
    w.WriteTo(stream);
}

void WriteDoodlePrototypes(TStream& stream, const std::vector<GameData::TDoodlePrototype>& prototypes) {
    TTokenWriter w;
    // The comment takes two lines and there is no title, so this heading is written by hand.
    w.Comment("doodle prototypes: ID, sprite, chance, animation mode, period, stamp mode, height change,");
    w.Comment("move-cost change, layer, sound, sound volume, name");
    w.Int(static_cast<int64_t>(prototypes.size()));
    w.EndLine();
    for (const GameData::TDoodlePrototype& p : prototypes) {
        w.Int(p.ID);
        w.Int(p.SpriteID);
        w.Int(p.Chance);
        w.Int(p.AnimationMode);
        w.Int(p.Period);
        w.Int(p.StampMode);
        w.Int(p.HeightChange);
        w.Int(p.MoveCostChange);
        w.Int(p.Layer);
        w.Int(p.SoundID);
        w.Int(p.SoundVolume);
        w.Text(p.Name);
        w.EndLine();
    }
    w.WriteTo(stream);
}

}  // namespace kit
