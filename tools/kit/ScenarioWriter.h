// The scenario writer: a scenario source (ScenarioSource.h) built into a
// GameData::TScenario with the game's own classes, its thumbnail drawn, and
// the resources its header names gathered. The game-wide data must be loaded
// (Data2::GlobalData): units are made from its prototypes, at their levels,
// with its sprites. The writer gives every ID (from the scenario's counter,
// in source order) and seeds the random states first, so that one source
// always gives the same scenario.
//
// Sections (any order; those marked * may repeat, one per object):
//   [scenario]      header words: id, description, doodles, doodle-sprites,
//                   pictures, background, standalone, sides, on-turn, turn,
//                   view, weather, level-cap, defeat-video, music, ambient,
//                   fight-backgrounds, required-units, taken-units,
//                   transfer-limit
//   [book]          text lines: the scenario book, a paragraph's lines
//                   joined by a blank, an empty line between paragraphs
//   [legend]        CHAR COST HEIGHT [COLOUR]: one line per map character
//   [map]           the rows of the map, one character a square
//   [players]       NAME CONTROLLER [colour= gold= portrait= relations=
//                   placement=X,Y,W,H]
//   [objects]       doodle, group, building, corpse, natural-corpse,
//                   animation and loose lines
//   [city] *        name, owner, squares, entrance, sight, extra, position,
//                   picture, fight-background, music, rows, garrison,
//                   others, civilians, flag, closed, label, and the
//                   merchants inn, mage, battle-master, herbalist, house
//   [areas]         area ID X Y W H [value=N]
//   [variables]     alias NAME NUMBER, set NUMBER VALUE
//   [conversation] * id, name, trigger, players, speaker, inactive, alias,
//                   local, page (then text lines)
//   [objective] *   id, name, type, state, player, hero, hero-name, hidden,
//                   final, given-order, local, text and check (then text
//                   lines)
//   [ai] *          a side's computer player: player (first), task, army,
//                   assign and queue lines
// Every unit in a group or a city gets its side's computer-player record.
// Units are written PROTOTYPE[:LEVEL][@LABEL] (a prototype ID or name);
// wherever an object ID is wanted, @LABEL names a labelled unit, group,
// city or building, and {@LABEL} in a text line becomes its ID.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/kit/GfxWriter.h"
#include "tools/kit/ScenarioSource.h"
#include "world/Scenario.h"

namespace kit {

// Plain files by name; names compare without case.
using TResourceFiles = std::map<std::string, std::vector<uint8_t>>;

struct TScenarioBuild {
    std::unique_ptr<GameData::TScenario> Scenario;
    TArgbImage Thumbnail;
    std::vector<uint8_t> ThumbnailSprite;  // a "GFX " record of the thumbnail
    // The resources the header names, by their names (plain bytes).
    TResourceFiles Resources;
    // Labels and the IDs they were given.
    std::map<std::string, uint32_t> Labels;
};

// Makes a resource the header names from the scenario as far as it is built
// (its map is read; for the background also its objects and cities): true
// when it made the bytes.
using TResourceMaker =
    std::function<bool(const std::string& name, const GameData::TScenario& scenario, std::vector<uint8_t>& bytes)>;

// Builds the scenario. A resource the header names comes from `maker` when
// it makes it, else from `given` when that holds the name, else from `folder` (the source's folder): the file of
// that name, or for a background the picture of that name with ".png" in
// place of its extension, and for a sprite list a folder of that name
// without its extension holding "<ID>*.png" and "<ID>*.gfx" files. Raises
// ESourceError naming the line of the fault, or the first line of the source
// for a fault of a resource.
TScenarioBuild BuildScenario(const TScenarioSource& source, const std::string& folder,
                             const TResourceFiles& given = {}, const TResourceMaker& maker = {});

// The ".scn" stream of a built scenario, written by TScenario::SaveToStream.
std::vector<uint8_t> EncodeScenario(const TScenarioBuild& build);

}  // namespace kit
