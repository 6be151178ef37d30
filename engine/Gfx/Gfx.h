// The graphics module: colour helpers, pixel kernels, LZRW1-KH, the set-up
// and the residency registries. Sprites, fonts and coloured text add their
// headers below.
#pragma once

#include "engine/Gfx/Colors.h"
#include "engine/Gfx/Gfx_asm.h"
#include "engine/Gfx/KH.h"
#include "engine/Gfx/GfxSetup.h"
#include "engine/Gfx/Residency.h"
#include "engine/Gfx/ColorText.h"
#include "engine/Gfx/SpriteList.h"
