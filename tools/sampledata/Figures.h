// The sample units' figures, drawn by code at any size: each kind of unit
// has its own body (a person, a wolf, a skeleton), headgear, weapon and
// colours, so that it reads at a glance on the map, in a fight, on its card
// and in the encyclopaedia.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/sampledata/Canvas.h"

namespace sampledata {

enum class TBody { Person, Robed, Wolf, Bones };
enum class THeadgear { None, Cap, Helmet, Hood, PointedHat, PlumedHelm, Circlet };
enum class TWeapon { None, Spear, SwordAndShield, Bow, HealerStaff, FireStaff, WardenStaff, RustySword };

struct TUnitLook {
    int32_t Base;
    std::string Name;
    uint32_t Body;    // tunic, robe or hide
    uint32_t Detail;  // headgear, shield, trim
    TBody Shape;
    THeadgear Headgear;
    TWeapon Weapon;
    uint32_t Cape = 0;  // a cape in this colour; 0 none
};

// The units of data/globals/units.txt, by their sprite IDs.
const std::vector<TUnitLook>& SampleUnitLooks();

// Poses of the map and fight figures: 0 standing, 1 dying, 2 walking,
// 3 attacking, 4 casting.
inline constexpr int kFigureWidth = 48, kFigureHeight = 56;
inline constexpr int kFigureHotX = 24, kFigureHotY = 44;

// A 48 x 56 figure facing direction dir (0 down, then counter-clockwise in
// steps of 45 degrees as the map's directions run), in the pose's frame:
// drawn large and averaged down, outlined in dark ink; transparent around.
TCanvas FigureFrame(const TUnitLook& u, int pose, int dir, int frame);
// The unit's card portrait (72 x 72): head and shoulders (a wolf's head)
// over a backdrop in its colour.
TCanvas UnitPortrait(const TUnitLook& u);
// The whole figure standing, scale pixels to one of the 48 x 56 frame's,
// its feet at (x, feet) of the canvas, blended over what is there.
void DrawStandingFigure(TCanvas& c, const TUnitLook& u, double x, double feet, double scale);

}  // namespace sampledata
