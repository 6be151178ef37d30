/*
 * Plays whole fights for the tests without a user interface. Start binds two groups to the shared
 * context, Round asks the callback for each side's commands and then resolves spells, pairing,
 * blows and counter-blows, and Resolve repeats rounds up to a limit. Start has to come before the
 * first Round, and whoever calls Round directly must also call EndFight.
 */
#include "tests/rules/FightDriver.h"

#include "rules/Melee.h"

namespace fighttest {

using namespace GameData;

void TFightDriver::Start(TGroup& attackers, TGroup& defenders, int32_t defenceBonus) {
    Context.Reset();
    Context.SetGroups(&attackers, &defenders);
    Context.SetDefenceBonus(defenceBonus);
}

bool TFightDriver::Round(TFightLog& log) {
    Context.ClearCommands();
    for (bool defenders : {false, true}) {
        // As sent by the choosing side and received by every machine.
        TFightDecisionRecord choice = Choose(Context, log.Rounds, defenders);
        const int first = defenders ? kFirstDefenderSlot : 0;
        // Occupied comes from the context, so a chooser may leave it at 0.
        for (int i = 0; i < 3; ++i) choice.Commands[i].Occupied = Context.Commands[first + i].Occupied;
        const TFightDecisionRecord received =
            CheckFightDecision(UnpackFightDecision(PackFightDecision(choice)), defenders);
        Context.ReceiveCommands(defenders, received.Commands);
        // The attackers choose first, so when they flee the defenders are never asked. The round
        // still counts, but adds no entry to log.Spells.
        if (received.Decision == fdFlee) {
            FleeFight(Context);
            log.Fled = true;
            ++log.Rounds;
            return false;
        }
    }
    if (OneSpellAtATime) {
        TFightSpellTotals totals;
        TFightSpellPhase phase(Context);
        for (int32_t slot; (slot = phase.Next()) >= 0;)
            CastFightSpell(Context, slot, phase.Spell(slot), false, DPFrame::GameRandomState, totals);
        log.Spells.push_back(totals);
    } else {
        log.Spells.push_back(ExecuteFightSpells(Context, false, DPFrame::GameRandomState));
    }
    // Pairing follows the spells, so that attacks on units they killed are dropped.
    PairMeleeTargets(Context);
    ExecuteAttacks(Context);
    ExecuteCounterAttacks(Context);
    ++log.Rounds;
    log.Over = IsFightOver(Context);
    return !log.Over;
}

TFightLog TFightDriver::Resolve(TGroup& attackers, TGroup& defenders, int32_t maxRounds, int32_t defenceBonus) {
    Start(attackers, defenders, defenceBonus);
    TFightLog log;
    while (log.Rounds < maxRounds && Round(log)) {
    }
    // A fight stopped by maxRounds stays open, with its context intact.
    if (log.Fled || log.Over) EndFight(Context, false);
    return log;
}

TFightDecisionRecord AttackFirstEnemy(const TFightContext& context, bool defenders) {
    TFightDecisionRecord choice;
    const int32_t enemies = defenders ? 0 : kFirstDefenderSlot;
    int32_t target = -1;
    // With no living enemy the target stays -1 and the commands become fckNone.
    for (int32_t s = enemies; s < enemies + 3 && target < 0; ++s)
        if (context.IsSlotAlive(s)) target = s;
    for (auto& c : choice.Commands) {
        c.Kind = target >= 0 ? fckAttack : fckNone;
        c.Target = target;
    }
    return choice;
}

}  // namespace fighttest
