// The spell routines the tactics call. A computer side casts no map spell
// yet: each routine casts nothing and says so, so the tactics around them
// draw and decide as they will once spells are chosen.
#include "ai/AIHandler.h"

namespace AIHandler {

bool TAIHandler::CastHealingSpells(const GameData::TGroup*) { return false; }
bool TAIHandler::CastMoraleSpells(const GameData::TGroup*) { return false; }
bool TAIHandler::CastSpell36(const GameData::TGroup*) { return false; }
bool TAIHandler::CastStrikeSpells(const GameData::TGroup*) { return false; }
bool TAIHandler::SupportGroup(const GameData::TGroup*, const GameData::TGroup*) { return false; }
bool TAIHandler::AttackWithAllSpells(const GameData::TGroup*, const GameData::TGroup*) { return false; }
bool TAIHandler::SupportEngagedFriend(const GameData::TGroup*, const Data::TObjectList<TAIUnit>&) { return false; }
bool TAIHandler::SupportWeakFriend(const GameData::TGroup*, const Data::TObjectList<TAIUnit>&) { return false; }
bool TAIHandler::CastSummonSpells(const GameData::TGroup*, int32_t&, int32_t&) { return false; }
bool TAIHandler::CastActionPointSpell(const GameData::TGroup*) { return false; }
bool TAIHandler::CastProtectionSpells(const GameData::TGroup*) { return false; }
bool TAIHandler::CastGuardSpells(const GameData::TGroup*) { return false; }
bool TAIHandler::CastSpell33(int32_t, int32_t) { return false; }
bool TAIHandler::CastMarchSpells(const GameData::TGroup*) { return false; }
bool TAIHandler::CastSightSpells(const GameData::TGroup*) { return false; }

}  // namespace AIHandler
