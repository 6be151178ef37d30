// Fight decisions from the network: the first 56 bytes are the attackers'
// decision command, the next 56 the defenders' (missing bytes are zero).
// Each goes through the check every machine makes, must come out sound, and
// then a whole round runs on a small fight of two groups of the fuzzing
// world, ending the fight when it is over.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/FuzzWorld.h"
#include "rules/FightContext.h"
#include "rules/FightSpells.h"
#include "rules/Melee.h"
#include "world/Group.h"

namespace {

bool Sound(const GameData::TFightCommand& c, bool defenders) {
    using namespace GameData;
    if (c.Kind < fckNone || c.Kind > fckGuard || c.Target < -1 || c.Target >= kFightSlots) return false;
    if (c.Kind != fckSpell && c.SpellID != -1) return false;
    if (c.Kind == fckSpell) {
        const TSpellPrototype* spell = FindSpellPrototype(c.SpellID);
        if (!spell || spell->Usage != 2) return false;
    }
    return c.Kind != fckGuard || (defenders && IsDefenderSlot(c.Target));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::TWorld world;
    using namespace GameData;
    // Private copies: the round changes nothing of the world's scenario.
    std::vector<std::unique_ptr<TUnit>> units;
    TGroup attackers(&world.scenario, true), defenders(&world.scenario, true);
    for (int i = 0; i < 5; ++i) {
        auto unit = std::make_unique<TUnit>();
        unit->InitFromPrototype(FindUnitPrototype(i == 4 ? 2 : 1));
        MaskSet(unit->Base.SpellsAllowed, SpellMaskIndex(66));
        MaskSet(unit->Base.SpellsKnown, SpellMaskIndex(66));
        unit->Base.LEVEL = 2;
        unit->UpdateStats(true);
        TGroup& group = i < 3 ? attackers : defenders;
        unit->Owner = &group;
        group.AppendSlot(unit.get());
        units.push_back(std::move(unit));
    }
    TFightContext context;
    context.SetGroups(&attackers, &defenders);
    DPFrame::TRandomState state{0x1234u, 0x5678u};
    bool fled = false;
    for (bool side : {false, true}) {
        uint8_t bytes[TPlayerCommand::kByteSize] = {};
        const size_t offset = side ? TPlayerCommand::kByteSize : 0;
        if (size > offset) std::memcpy(bytes, data + offset, std::min(sizeof bytes, size - offset));
        const TFightDecisionRecord checked =
            CheckFightDecision(UnpackFightDecision(TPlayerCommand::Decode(bytes)), side);
        if (checked.Decision != fdAccept && (checked.Decision != fdFlee || side)) __builtin_trap();
        for (const TFightCommand& c : checked.Commands)
            if (!Sound(c, side)) __builtin_trap();
        context.ReceiveCommands(side, checked.Commands);
        if (checked.Decision == fdFlee) {
            FleeFight(context);
            fled = true;
            break;
        }
    }
    if (!fled) {
        ExecuteFightSpells(context, false, state);
        PairMeleeTargets(context);
        ExecuteAttacks(context);
        ExecuteCounterAttacks(context);
    }
    EndFight(context, false);
    if (attackers.GetUnitCount() != 3 || defenders.GetUnitCount() != 2) __builtin_trap();
    return 0;
}
