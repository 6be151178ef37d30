// A small GDI on surfaces: the device context of a surface (IDirectDrawSurface7
// ::GetDC), pens, brushes and Ellipse. Colours are COLORREF 0x00BBGGRR.
#pragma once

#include <cstdint>

#include "platform/display/DirectDraw.h"

using COLORREF = uint32_t;
constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<COLORREF>(r) | static_cast<COLORREF>(g) << 8 | static_cast<COLORREF>(b) << 16;
}

// Pen styles.
inline constexpr uint32_t PS_SOLID = 0;
inline constexpr uint32_t PS_NULL = 5;
inline constexpr uint32_t PS_ALTERNATE = 8;  // every other pixel of the outline
inline constexpr uint32_t PS_STYLE_MASK = 0x0000000F;
inline constexpr uint32_t PS_COSMETIC = 0x00000000;
inline constexpr uint32_t PS_GEOMETRIC = 0x00010000;
// Brush styles.
inline constexpr uint32_t BS_SOLID = 0;
inline constexpr uint32_t BS_NULL = 1;
inline constexpr uint32_t BS_HOLLOW = BS_NULL;

struct LOGBRUSH {
    uint32_t lbStyle = BS_SOLID;
    COLORREF lbColor = 0;
    uintptr_t lbHatch = 0;
};

struct TGdiObject;
using HGDIOBJ = TGdiObject*;
using HPEN = TGdiObject*;
using HBRUSH = TGdiObject*;

// A pen of width 1 (wider pens draw as width 1) in the style and brush colour.
HPEN ExtCreatePen(uint32_t penStyle, uint32_t width, const LOGBRUSH& brush, uint32_t styleCount,
                  const uint32_t* styles);
HPEN CreatePen(uint32_t penStyle, int32_t width, COLORREF color);
HBRUSH CreateBrushIndirect(const LOGBRUSH& brush);
// Selects a pen or brush into the context; returns the previous one of that
// kind (the context starts with a black solid pen and a white solid brush).
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Deletes a pen or brush; false for null or an object still selected.
bool DeleteObject(HGDIOBJ object);
// The ellipse inscribed in (left, top) - (right, bottom), right and bottom
// exclusive: outlined with the pen, filled with the brush, clipped to the
// surface. False for a null context.
bool Ellipse(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
// Sets one pixel; returns the colour written, or 0xFFFFFFFF outside.
COLORREF SetPixel(HDC dc, int32_t x, int32_t y, COLORREF color);
