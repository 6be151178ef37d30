// Command 6 from any bytes on a small fixture scenario: through the cast
// command's checks, then ticked until the cast ends, and the computer's
// questions about the same spell and square. The cast must end, no group
// may leave the map and no spell effect may stay behind.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>

#include "fuzz/FuzzMapSpellCommand.h"
#include "fuzz/FuzzWorld.h"
#include "rules/MapSpells.h"
#include "world/Commands.h"
#include "world/Group.h"
#include "world/Player.h"

namespace {

using namespace GameData;

// Little-endian and signed: the bytes FE FF give 0xFFFE, which is -2, so costs and effect values
// can come out negative.
int16_t I16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }
// Each byte is widened to uint32_t before its shift, because a top byte of 0x80 or more shifted as
// an int would run into the sign bit.
int32_t I32(const uint8_t* p) { return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24); }

// Every map spell has a record (spells 1 and 30 of the shared world among them).
void AddMapSpellRecords(Data2::TGlobalData& global) {
    // IDs that already have a record are skipped, so the shared world's own spells keep theirs and
    // no ID appears twice.
    for (int16_t id = kFirstMapSpell; id <= kLastMapSpell; ++id) {
        if (FindSpellPrototype(id)) continue;
        TSpellPrototype s;
        std::memset(static_cast<void*>(&s), 0, sizeof s);
        s.ID = id;
        s.Usage = 1;
        global.SpellPrototypes.Add(s);
    }
}

// Places the group in the middle of square (x, y). Unit 1 comes from prototype 2 and the others
// from prototype 1; only unit 0 keeps the Hero value its prototype gave it.
TGroup* AddGroup(TScenario& scenario, uint8_t owner, int32_t x, int32_t y, int units) {
    auto* group = new TGroup(&scenario);
    group->Owner = owner;
    group->X = int16_t(x * kSquareSize + kSquareSize / 2);
    group->Y = int16_t(y * kSquareSize + kSquareSize / 2);
    scenario.AddMapObject(group);
    for (int i = 0; i < units; ++i) {
        auto* unit = new TUnit;
        unit->InitFromPrototype(FindUnitPrototype(i == 1 ? 2 : 1));
        if (i > 0) unit->Hero = 0;
        group->AddUnit(unit, true, true, false);
    }
    return group;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built on the first input and kept for the whole process, so the spell records outlive each
    // input while the scenario below is made afresh.
    static fuzz::TWorld& world = []() -> fuzz::TWorld& {
        fuzz::TWorld& w = fuzz::SharedWorld();
        AddMapSpellRecords(*w.global);
        return w;
    }();
    uint8_t bytes[fuzz::kMapSpellCommandBytes + fuzz::kMapSpellRecordBytes] = {};
    std::memcpy(bytes, data, std::min(sizeof bytes, size));
    TPlayerCommand command = TPlayerCommand::Decode(bytes);
    const uint8_t* r = bytes + fuzz::kMapSpellCommandBytes;

    auto scenario = std::make_unique<TScenario>();
    scenario->SetMapSize(8, 8);
    std::fill(scenario->RuntimeMoveCosts.begin(), scenario->RuntimeMoveCosts.end(), uint8_t(2));
    for (int i = 0; i < 3; ++i) {
        auto player = std::make_unique<TPlayer>(scenario.get());
        player->ID = uint32_t(i + 1);
        player->Controller = i == 0 ? pcLocalHuman : pcComputer;
        scenario->Players.Add(player.release());
    }
    scenario->Players[0]->Relations[1] = scenario->Players[1]->Relations[0] = prEnemy;
    scenario->Standalone = 1;
    scenario->PlayerOnTurn = 0;
    scenario->ViewingPlayer = scenario->Players[0];
    TGroup* caster = AddGroup(*scenario, 0, fuzz::kMapSpellCasterX, fuzz::kMapSpellCasterY, 2);
    AddGroup(*scenario, 1, fuzz::kMapSpellEnemyX, fuzz::kMapSpellEnemyY, 3)->Seen = 1;
    AddGroup(*scenario, 2, 3, 5, 1);
    for (TUnit* unit : caster->Units)
        if (unit) {
            // Every spell bit is set in the base values, and UpdateStats has to follow so that the
            // derived stats take them up.
            unit->Base.SpellsAllowed = unit->Base.SpellsKnown = ~uint64_t(0);
            unit->Base.LEVEL = 3;
            unit->UpdateStats(true);
        }
    // Comes after the last AddGroup, so that all three groups are counted.
    scenario->RefreshOccupancy();
    scenario->Players[0]->SelectObject(caster);

    command.Words[0] = pckCastSpell;
    // A word naming a filled slot becomes that unit's ID. Anything else, an empty slot included,
    // goes on unchanged, so CastSpell also meets IDs that may match no unit.
    if (command.Words[1] >= 0 && command.Words[1] < kGroupSlots && caster->Units[command.Words[1]])
        command.Words[1] = int32_t(caster->Units[command.Words[1]]->ID);
    const int32_t spellId = command.Words[2];
    // The records are shared between inputs, so all these fields are overwritten each time the
    // spell is used. An ID outside the range changes no record but is still passed to the calls
    // below.
    if (spellId >= kFirstMapSpell && spellId <= kLastMapSpell)
        for (TSpellPrototype& s : world.global->SpellPrototypes)
            if (s.ID == spellId) {
                s.RequiredLevel = I16(r);
                s.ManaCost = I16(r + 2);
                s.ActionPointCost = I16(r + 4);
                s.TargetFlags = I32(r + 6);
                // E1 starts at byte 8 + 2 = 10, right after the flags in bytes 6 to 9, and E10 at
                // byte 28 ends the 30-byte record.
                for (int n = 1; n <= 10; ++n) s.EffectValue(n) = I16(r + 8 + 2 * n);
            }

    // The computer's questions first: they must change nothing.
    const int32_t x = command.Words[3], y = command.Words[4];
    for (int32_t slot = 0; slot < kGroupSlots; ++slot) SpellHasEffectAt(*scenario, slot, spellId, x, y);
    if (TGroup* target = scenario->FindGroupAt(x, y, nullptr)) {
        // The simulation gets copies of both groups, so what it does to their units stays out of
        // the scenario that the real cast uses next.
        TGroupCopy self(*scenario, *caster), copy(*scenario, *target);
        if (self.Group().Units[0]) SimulateSpellOnGroup(*scenario, *self.Group().Units[0], spellId, copy.Group());
    }

    TPlayer& side = *scenario->Players[0];
    if (CastSpell(*scenario, side, command.Words[1], spellId, x, y)) {
        // The effect prepares on its worker; the ticks start once it is ready.
        while (caster->Spell && caster->Spell->IsPreparing()) std::this_thread::sleep_for(std::chrono::microseconds(50));
        bool ended = false;
        // The queue is emptied after every tick, and a follow-up command found in it marks the end
        // of the cast; other commands are dropped. The clock rises by 1 per tick, so a cast has
        // 3000 ticks to finish.
        for (int i = 0, clock = 0; i < 3000 && !ended; ++i) {
            scenario->Tick(++clock);
            while (side.HasCommand())
                if (side.TakeCommand().Kind() == pckFollowUp) ended = true;
        }
        if (!ended || scenario->SpellEffect) __builtin_trap();
    }
    // Checked after a refused cast too, and for the groups of all sides.
    for (TMapObject* object : scenario->MapObjects)
        if (object->Kind == mokGroup && !scenario->IsSquareOnMap(object->SquareX(), object->SquareY())) __builtin_trap();
    return 0;
}
