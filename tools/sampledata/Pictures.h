// The sample data set's pictures, drawn by code: the start-up sprite list, the
// four game-wide lists, and the sprite-ID tables that place them in slots.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/sampledata/Canvas.h"
#include "tools/sampledata/Figures.h"
#include "tools/sampledata/SpriteFile.h"

namespace sampledata {

inline constexpr int kStartupSlots = 27;
inline constexpr int kGlobalSlots = 1142;
inline constexpr int kInterfaceNumbers = 57;
// The credits' picture in the interface list (after the numbered ones).
inline constexpr int kCreditsBackdrop = 58;
// Sheet of the unit-count badges (slot 1111): three columns, five owner rows.
inline constexpr int kBadgeCell = 14;

// Owner colours 0 to 4 (grey, blue, red, green, yellow).
uint32_t OwnerColor(int owner);

struct TPainters {
    explicit TPainters(const std::string& fontFolder);
    TTextPainter Small;   // labels
    TTextPainter Medium;  // captions
    TTextPainter Title;   // the loading and menu pictures
};

// A framed, hatched box of the given size with the label in its middle: the
// picture of a slot whose picture is still to be drawn.
TCanvas Placeholder(const TPainters& p, int width, int height, const std::string& label, uint32_t tint = 0x5A6E8C);

// Slot i of the start-up list is sprite ID i + 1, slot i of the game-wide
// table sprite ID i + 1 of list A, interface number i sprite ID i + 1 of list B.
std::vector<TPicture> StartupSprites(const TPainters& p);
std::vector<TPicture> GlobalSprites(const TPainters& p);
std::vector<TPicture> InterfaceSprites(const TPainters& p);
// A fight backdrop of 800 x 600: kind 0 a meadow, 1 a forest clearing, 2 a courtyard.
TPicture FightBackdrop(int32_t id, int kind);

// A side's portrait (72 x 72): a shield in the side's colour with its
// charge, 0 a tree (the wilds), 1 a tower, 2 a crown, 3 waves. No text and
// symmetric, as the fight window draws the attackers' portrait mirrored.
TCanvas SideCrest(uint32_t field, int charge);

// The fog edge tile of a 3 x 3 mask (bit 0 the upper left square, bit 4 the
// square itself, bit 8 the lower right): the parts of the square toward
// squares without the bit shade smoothly to the given darkness (alpha).
TCanvas FogEdgeTile(int mask, double darkness);

// Unit sprites (list C) for the units of the sample prototypes and the spell
// sprites and icons (list D). Each unit uses IDs base + 1 (portrait), base + 2
// (picture) and base + 10 + 8 * kind + direction for its map and fight
// figures (kind 0 standing, 1 dying, 2 walking, 3 attacking, 4 casting).
std::vector<TPicture> UnitSprites(const TPainters& p, const std::vector<TUnitLook>& units);

// The encyclopaedia's full-screen page of each unit (list B, ID base + 3).
std::vector<TPicture> PediaPictures(const TPainters& p, const std::vector<TUnitLook>& units);

struct TSpellLook {
    int32_t IconId;
    std::string Letters;  // one or two letters on the icon
    uint32_t Color;
};
// Icons, plus the shared cast (ID 9001), travel (9002) and impact (9003)
// animations, the bolt (9004), the revealing glimmer (9005) and the map
// spells' effects.
std::vector<TPicture> SpellSprites(const TPainters& p, const std::vector<TSpellLook>& spells);
// The map spells' impact animations (IDs 9010 to 9020), sixteen frames each
// and large enough to be seen over a group: Healing, Stone Skin, Rally,
// Restoration, Far Sight, Fireball, Firestorm, Blink, Call of the Pack,
// Banish, Gale.
std::vector<TPicture> MapSpellEffects();

}  // namespace sampledata
