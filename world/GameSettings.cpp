#include "world/GameSettings.h"

namespace GameData {

TGameSettings GameSettings;

}  // namespace GameData
