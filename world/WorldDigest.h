// The world digest: one 64-bit number over the state every machine of a
// game computes alike, so that two machines compare their worlds by
// exchanging eight bytes. Equal worlds give equal digests on every machine
// and build (the values go in little-endian, in a fixed order); a change of
// any field below changes the digest.
//
// It hashes:
//  - the scenario: map size, heights and move costs, turn, side on turn, the
//    object ID counter, the global variables, script areas, loose units,
//    level cap and the campaign transfer's lists and limit;
//  - the game-rules random state;
//  - every unit of the pool: its record (prototype, base and effective
//    statistics, kind, hero flag, name, after-effects, city side) and the ID
//    of the object it stands in;
//  - the map objects in draw order with kind, ID, position and layer: groups
//    with their slots and stay marks, walk and encounter state, seen flag and
//    action-point reserve; doodles with prototype and stamp flag; cities and
//    buildings with their record (areas, rows, garrison, other and civilian
//    units, flags, merchants, closed flag) and a city's visiting group;
//  - every side: gold, colour, name, portrait, fog, relations, spotted flags,
//    kept-visible areas, the selection (current and remembered), placement
//    area, diary and conversation notes;
//  - conversations (record, chosen answer, running flag) and objectives.
//
// It leaves out what a machine keeps for itself: the view and the viewing
// player, which machine controls a side and its network player, computer
// players' run-time state and their random states, the prototypes a local
// human has seen, the weather, corpses and one-shot animations, group and
// decoration animation (frames, facing, idle turns, step delay from the
// settings), wound numbers, drawing bookkeeping, the path buffer and the
// group grid (a side's scratch), the update counter and the command
// sequence.
//
// Cost: one pass over those fields with no allocation beyond a 4 KiB buffer,
// linear in the world's size (map squares, units, objects, text): about two
// thirds of writing a save of the same scenario, some 0.6 ms for a full
// 128 x 128 map with 2,000 objects (bench_world_digest); once a turn is
// cheap, once an update is not. Call it under the world lock, at a point
// every machine reaches alike (after a command's result, not while a walk or
// animation runs).
#pragma once

#include <cstdint>

namespace GameData {

class TScenario;

uint64_t WorldDigest(const TScenario& scenario);

}  // namespace GameData
