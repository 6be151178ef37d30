// The scenario's fixed update, the end of a round, the death check and the
// busy test.
#include <algorithm>
#include <memory>

#include "engine/Data2/Data2.h"
#include "rules/FightContext.h"
#include "world/City.h"
#include "world/Cosmetic.h"
#include "world/Decorations.h"
#include "world/GameSettings.h"
#include "world/GameWide.h"
#include "world/Group.h"
#include "world/Scenario.h"
#include "world/Sounds.h"

namespace GameData {

namespace {

constexpr int32_t kAmbientPeriod = 2000;  // ms of game time

}  // namespace

void TScenario::Tick(int32_t elapsedTime) {
    ++UpdateCounter;
    UpdateMapObjects();
    RemoveFinishedAnimations();
    if (SpellEffect) StepSpellEffect();
    if (DeathsPending) {
        bool dying = false;
        for (const TMapObject* object : MapObjects)
            if (const auto* group = dynamic_cast<const TGroup*>(object))
                if (group->AnimState == gasDying || group->Phase == gpDie) dying = true;
        if (!dying) {
            RemoveDeadUnits();
            DeathsPending = 0;
            WakeSides();
        }
    }
    if (SpellEffect && SpellEffect->IsFinished() && !DeathsPending) {
        SpellEffect.reset();
        if (TPlayer* player = GetPlayerOnTurn()) player->PostFollowUp(crDone);
    }
    AddQueuedMapObjects();
    StepWeatherRain();
    StepWeatherSnow();
    StepWeatherSand();
    PlayAmbientSound(elapsedTime);
    UpdateWeatherSound(elapsedTime);
    StepScroll();
}

void TScenario::UpdateMapObjects() {
    // A walking group moves through the list as it changes rows and a merge
    // removes a group: the objects listed now are updated, each once,
    // leaving out those removed on the way.
    std::vector<TMapObject*> listed(MapObjects.begin(), MapObjects.end());
    removedWhileUpdating_.clear();
    updating_ = true;
    try {
        for (TMapObject* object : listed) {
            if (!removedWhileUpdating_.empty() &&
                std::find(removedWhileUpdating_.begin(), removedWhileUpdating_.end(), object) !=
                    removedWhileUpdating_.end())
                continue;
            object->Update();
        }
    } catch (...) {
        updating_ = false;
        removedWhileUpdating_.clear();
        throw;
    }
    updating_ = false;
    removedWhileUpdating_.clear();
}

void TScenario::RemoveFinishedAnimations() {
    NoAnimationRunning = 1;
    for (int32_t i = MapObjects.Count() - 1; i >= 0; --i) {
        if (MapObjects[i]->Kind != mokAnimation) continue;
        if (static_cast<const TAnimation*>(MapObjects[i])->Finished)
            RemoveMapObjectAt(i, false);
        else
            NoAnimationRunning = 0;
    }
}

void TScenario::StepSpellEffect() {
    if (!SpellEffect->Step()) return;
    // The impact comes from the group that cast, found again by its ID; a
    // caster gone by now applies nothing, and the cast still ends.
    auto* group = dynamic_cast<TGroup*>(FindObjectById(SpellEffect->GroupId));
    if (!group) return;
    const int32_t slot = IndexOfUnitInGroup(group, SpellEffect->CasterId);
    if (slot >= 0) SpellEffect->Apply(*this, *group, slot);
}

void TScenario::PlayAmbientSound(int32_t elapsedTime) {
    if (elapsedTime % kAmbientPeriod != 0) return;
    if (CosmeticRandom() % 5 != 0 || FightInProgress || CityScreenOpen || AmbientSounds.Count() == 0) return;
    const int32_t volume = GameSettings.SFXVolume > 0 ? CosmeticRandom() % GameSettings.SFXVolume : 0;
    const int32_t sound = AmbientSounds[CosmeticRandom() % AmbientSounds.Count()];
    if (Data2::GlobalData) PlaySampleById(Data2::GlobalData->EffectBank, sound, volume);
}

TNaturalCorpse* TScenario::MakeNaturalCorpse(const TUnit& unit, const TGroup& group) {
    int32_t spriteId = 0, frame = 0;
    if (unit.Prototype) spriteId = unit.Prototype->SpriteSets[ussMapDeath][group.Direction % kDirections];
    if (const Gfx::TSprite* sprite = unit.GetSprite(ussMapDeath, group.Direction % kDirections))
        frame = std::max(0, sprite->GetAnimationLength() - 1);
    const int32_t lifetime =
        unit.KilledByScript ? -1 : std::max(0, CosmeticRandom() % 4 + GameRule(Data2::CorpseRounds) - 2);
    auto corpse = std::make_unique<TNaturalCorpse>(this);
    corpse->Init(spriteId, frame, lifetime, kCorpseLayer, group.X, group.Y);
    return corpse.release();
}

void TScenario::RemoveDeadUnits() {
    // Corpses join the map once the walk over the list is over.
    std::vector<std::unique_ptr<TNaturalCorpse>> corpses;
    auto corpseFor = [&](const TUnit& unit, const TGroup& group) {
        corpses.emplace_back(MakeNaturalCorpse(unit, group));
    };
    for (int32_t i = MapObjects.Count() - 1; i >= 0; --i) {
        if (auto* city = dynamic_cast<TCity*>(MapObjects[i])) {
            // Dead defenders and other units leave without corpses;
            // civilians are left to the pass below.
            for (int32_t slot = city->GarrisonSlotCount() - 1; slot >= 0; --slot)
                if (const TUnit* unit = city->GarrisonAt(slot); unit && unit->IsDead())
                    city->RemoveDefenderAt(slot, true, false);
            for (int32_t k = city->OtherUnits.Count() - 1; k >= 0; --k)
                if (city->OtherUnits[k]->IsDead()) city->RemoveOtherUnitAt(k, true, false);
            continue;
        }
        auto* group = dynamic_cast<TGroup*>(MapObjects[i]);
        if (!group) continue;
        if (group->IsAllDead()) {
            for (const TUnit* unit : group->Units)
                if (unit) corpseFor(*unit, *group);
            // The removal recomputes the owner's sight.
            RemoveMapObjectAt(i, false);
            continue;
        }
        for (int32_t slot = kGroupSlots - 1; slot >= 0; --slot) {
            TUnit* unit = group->Units[slot];
            if (!unit || !unit->IsDead()) continue;
            corpseFor(*unit, *group);
            group->RemoveUnit(slot, true, false);
            RefreshSightOf(group->Owner);
        }
    }
    // Dead units left in the pool stand in no group and no garrison: a
    // city's civilian leaves its list first; deleting one also takes it out
    // of the loose units.
    for (int32_t i = Units.Count() - 1; i >= 0; --i) {
        TUnit* unit = Units[i];
        if (!unit->IsDead()) continue;
        if (auto* city = dynamic_cast<TCity*>(unit->Owner); city && city->IsCivilianUnit(unit))
            city->RemoveCivilianUnit(unit, false, false);
        DeleteUnitAt(i);
    }
    for (auto& corpse : corpses) AddMapObject(corpse.release());
}

void TScenario::EndFight(const TFightContext& context) {
    for (TGroup* group : {context.Attackers, context.Defenders})
        if (group) group->InEncounter = 0;
}

void TScenario::SetSpellEffect(std::unique_ptr<TSpellEffect> effect) { SpellEffect = std::move(effect); }

void TScenario::CheckDeaths() {
    bool any = false;
    for (TMapObject* object : MapObjects)
        if (auto* group = dynamic_cast<TGroup*>(object); group && group->MarkDying()) any = true;
    if (any) DeathsPending = 1;
}

void TScenario::NewRound() {
    ++Turn;
    for (int32_t i = MapObjects.Count() - 1; i >= 0; --i) {
        if (MapObjects[i]->Kind != mokNaturalCorpse) continue;
        auto* corpse = static_cast<TNaturalCorpse*>(MapObjects[i]);
        if (corpse->Lifetime > 0) --corpse->Lifetime;
        if (corpse->Lifetime != 0) continue;
        // A side may hold the corpse selected: it lets go before it is freed.
        for (TPlayer* player : Players)
            if (player->SelectedObject == corpse) player->SelectedObject = nullptr;
        MapObjects.Delete(i);
    }
    LastDrawnLayers = 0;
}

bool TScenario::IsBusy() const {
    TPlayer* player = GetPlayerOnTurn();
    return !player || player->GetResult() == 0 || DeathsPending;
}

int32_t IndexOfUnitInGroup(const TGroup* group, uint32_t unitId) {
    if (!group) return -1;
    for (int32_t slot = 0; slot < kGroupSlots; ++slot)
        if (group->Units[slot] && group->Units[slot]->ID == unitId) return slot;
    return -1;
}

}  // namespace GameData
