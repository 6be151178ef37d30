#include "engine/Gfx/Colors.h"

namespace Gfx {

bool DisplayIs565 = true;

}  // namespace Gfx
