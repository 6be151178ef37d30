// Small helpers the graphics module's drawing code shares: coordinates
// worked out in 64 bits and held to the 32-bit range, rectangle clipping, and
// the corner of a textured quad.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/display/Direct3D.h"

namespace Gfx {

// v held to the range of a 32-bit coordinate.
inline int32_t Clamp32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// (x, y, x + width, y + height), each held to the 32-bit range.
inline RECT MakeRect(int64_t x, int64_t y, int64_t width, int64_t height) {
    return RECT{Clamp32(x), Clamp32(y), Clamp32(x + width), Clamp32(y + height)};
}

// a ∩ b into a; false when empty.
inline bool Intersect(RECT& a, const RECT& b) {
    a.left = std::max(a.left, b.left);
    a.top = std::max(a.top, b.top);
    a.right = std::min(a.right, b.right);
    a.bottom = std::min(a.bottom, b.bottom);
    return a.left < a.right && a.top < a.bottom;
}

// box grown to hold r; an empty box becomes r.
inline void Include(RECT& box, const RECT& r) {
    if (box.right <= box.left) {
        box = r;
        return;
    }
    box.left = std::min(box.left, r.left);
    box.top = std::min(box.top, r.top);
    box.right = std::max(box.right, r.right);
    box.bottom = std::max(box.bottom, r.bottom);
}

inline bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A corner of a textured quad at screen (x, y) with texture coordinates
// (u, v), drawn in the texture's own colours.
inline TD3DTLVertex QuadVertex(float x, float y, float u, float v) {
    TD3DTLVertex vertex;
    vertex.sx = x;
    vertex.sy = y;
    vertex.sz = 0;
    vertex.rhw = 1.0f;
    vertex.color = 0x00FFFFFF;
    vertex.specular = 0x00FFFFFF;
    vertex.tu = u;
    vertex.tv = v;
    return vertex;
}

}  // namespace Gfx
