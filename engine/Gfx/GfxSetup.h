// The graphics module's set-up and global state: the display's 16-bit layout
// (DisplayIs565, Colors.h), the texel offset of textured quads, the choice of
// the texture format for alpha sprites, rectangle fills, and the upload of
// 32-bit ARGB pictures into textures.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "platform/display/DirectDraw.h"

namespace Gfx {

// The module's own error.
class EGraphicsError : public Exception {
public:
    using Exception::Exception;
};

// Sub-pixel correction the quad drawing of sprites applies; GfxInit measures
// -0.01 or -0.51.
extern float TexelOffset;

// Picks the texture format of alpha sprites when they are made resident;
// raises when there is none. Callers may replace it for a while.
using TTextureFormatChooser = void (*)(TDDPixelFormat& format);
extern TTextureFormatChooser TextureFormatChooser;

// From the current device's texture formats: DXT5, else DXT3, else 32-bit
// with alpha, else 16-bit with a 4-bit alpha. None: Exception
// "No valid textures enumerated.".
void ChooseTextureFormat(TDDPixelFormat& format);
// The same without the compressed formats.
void ChooseAlphaTextureFormat(TDDPixelFormat& format);
// The rules on a given list: the first match of the first rule that matches,
// or null.
const TDDPixelFormat* FindTextureFormat(const std::vector<TDDPixelFormat>& formats, bool allowCompressed);

// Once at start-up, after the display framework exists: takes the display's
// 16-bit layout and measures TexelOffset by drawing one quad. Without a
// framework DisplayIs565 stays true and nothing is created.
void GfxInit();
// At shut-down; nothing to do.
void GfxDone();

// Fills (x, y, width, height) ∩ the surface ∩ clip (when given) with a 5-6-5
// colour, turned into 5-5-5 on such displays, by one colour-fill blit.
// Nothing for an empty rectangle; returns the blit's result (DD_OK when
// nothing was drawn).
HRESULT GfxFillRect(IDirectDrawSurface7* surface, int x, int y, int width, int height, uint32_t colour,
                    const RECT* clip);
// The rectangle's one-pixel outline: four fills.
HRESULT GfxFrameRect(IDirectDrawSurface7* surface, int x, int y, int width, int height, uint32_t colour,
                     const RECT* clip);

// Writes a 16-bit colour into every pixel of rect ∩ the bitmap ∩ clip (when
// given). 16-bit bitmaps take the colour as it is; 24- and 32-bit bitmaps
// take it as 0x00RRGGBB of the 5-6-5 colour.
void FillBitmapRect(TBitmap& bitmap, const RECT& rect, uint32_t colour, const RECT* clip);

// The number of characters before the next blank, line feed, carriage return
// or the terminating NUL.
int WordLength(const char* text);

}  // namespace Gfx

// Writes a width x height picture of 0xAARRGGBB pixels into the texture in
// the texture's own pixel format; the rest of the texture becomes 0. A
// compressed texture is filled through a temporary 32-bit surface. Raises
// Gfx::EGraphicsError "32 ARGB format not found!" when the device has no
// 32-bit alpha format for that, and Exception "Surface lock failed.".
void UploadARGB(IDirectDrawSurface7* texture, const void* pixels, int width, int height);
