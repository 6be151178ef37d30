// Sound, well-formed data files of every format the data kit inspects, made by
// the kit's writers (plain bytes; enciphering is up to the test).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Streams.h"
#include "tools/kit/AudioWriter.h"
#include "tools/kit/FontWriter.h"
#include "tools/kit/GfxWriter.h"
#include "tools/kit/PrototypeWriter.h"

namespace datakit_test {

// Builds small sample inputs in memory for the data kit's tests. Pictures, a font and tones are
// computed from formulas, prototype records are filled by hand, and the kit's writers turn them
// into bytes. Larger samples nest smaller ones: the sprite list holds two sprites, the bank holds
// three sounds. No state is shared, so a test may alter what it receives.
inline std::vector<uint8_t> StreamBytes(const TMemoryStream& s) { return s.Bytes(); }

// A picture with an opaque gradient and a transparent corner.
inline kit::TArgbImage TestPicture(int width, int height, int frames = 1) {
    kit::TArgbImage p(width * frames, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * frames; ++x) {
            // Red runs from 0 to 255 over the whole strip of frames; the max keeps a strip one
            // pixel wide from dividing by zero.
            const uint32_t r = uint32_t(x * 255 / std::max(1, width * frames - 1));
            const uint32_t g = uint32_t(y * 255 / std::max(1, height - 1));
            const uint32_t b = uint32_t((x * 37 + y * 11) & 0xFF);
            p.At(x, y) = 0xFF000000 | r << 16 | g << 8 | b;
        }
    // The corner lies in the first frame only. For 12 x 9 it is 4 x 3 pixels, and a side below 3
    // leaves none.
    for (int y = 0; y < height / 3; ++y)
        for (int x = 0; x < width / 3; ++x) p.At(x, y) = 0;  // transparent
    return p;
}

inline std::vector<uint8_t> SpriteBytes(int compression = 0, int bits = 16, uint32_t id = 5) {
    kit::TGfxOptions o;
    o.Id = id;
    o.Compression = compression;
    o.BitDepth = bits;
    o.UseKey = true;
    o.HotX = 3;
    o.HotY = 4;
    return kit::EncodeGfx(TestPicture(12, 9), o);
}

// The identifiers go in descending, 9 before 5, so the input is not already sorted by them.
inline std::vector<uint8_t> SpriteListBytes() {
    return kit::EncodeGfxList(7, {SpriteBytes(0, 16, 9), SpriteBytes(2, 16, 5)});
}

inline kit::FontImage TestFont(int16_t depth = 16) {
    kit::FontImage f;
    // 0xF81F is the 565 form of the magenta 0xFF00FF.
    const uint32_t key = depth == 16 ? 0xF81F : 0xFF00FF;
    f.Reset(depth, 6, 8, key);
    for (int c = 0; c < 256; ++c) {
        f.widths[size_t(c)] = int16_t(2 + c % 5);
        // The mask 0x7BEF clears bits 15, 10 and 4. Both keys have bits 15 and 4 set, so a drawn
        // pixel cannot equal the key and vanish.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < f.widths[size_t(c)]; ++x)
                if ((x + y + c) % 3 == 0) f.SetPixel(uint8_t(c), x, y, uint32_t((c * 131 + x * 7 + y) & 0x7BEF));
    }
    return f;
}

inline std::vector<uint8_t> FontBytes(int16_t depth = 16) {
    TMemoryStream s;
    kit::WriteFont(s, TestFont(depth), 3);
    return s.Bytes();
}

inline kit::TPcmSound TestTone(uint32_t channels = 1) { return kit::MakeTone(440, 3000, 22050, channels, 8000); }

inline std::vector<uint8_t> AudxBytes(bool adpcm = true) { return kit::WriteAudx(TestTone(), adpcm); }
inline std::vector<uint8_t> WavBytes() { return kit::WriteWav(TestTone(2)); }
inline std::vector<uint8_t> Mp3Bytes() { return kit::EncodeMp3WithLame(kit::MakeTone(440, 22050, 44100, 2, 8000)); }

// The second number is 1 for both AUDX sounds and 2 for the MP3 one.
inline std::vector<uint8_t> BankBytes() {
    return kit::WriteAudioBank({{5, 1, AudxBytes(false)}, {9, 1, AudxBytes(true)}, {12, 2, Mp3Bytes()}});
}

inline std::vector<uint8_t> UnitBytes() {
    // The braces zero the fields not set below, so the written record does not depend on leftover
    // memory.
    GameData::TUnitPrototype p{};
    p.ID = 17;
    std::strcpy(p.Name, "Archer");
    std::strcpy(p.Description, "Shoots from afar.");
    TMemoryStream s;
    kit::WriteUnitPrototypes(s, {p});
    return s.Bytes();
}

inline std::vector<uint8_t> SpellBytes() {
    GameData::TSpellPrototype p{};
    p.ID = 3;
    p.Usage = 1;
    std::strcpy(p.Name, "Fire Ball");
    TMemoryStream s;
    kit::WriteSpellPrototypes(s, {p});
    return s.Bytes();
}

inline std::vector<uint8_t> SkillBytes() {
    GameData::TSkillPrototype p{};
    p.ID = 2;
    std::strcpy(p.Name, "Tracking");
    TMemoryStream s;
    kit::WriteSkillPrototypes(s, {p});
    return s.Bytes();
}

inline std::vector<uint8_t> FontListBytes() {
    Data2::TFontDescription d{};
    d.ID = 1;
    std::strcpy(d.FileName, "small.fnt");
    TMemoryStream s;
    kit::WriteFontDescriptions(s, {d});
    return s.Bytes();
}

// Copies the characters alone; no terminating zero is added.
inline std::vector<uint8_t> TextBytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

}  // namespace datakit_test
