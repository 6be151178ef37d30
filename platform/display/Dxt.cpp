/*
 * Converts between 32-bit texels and the DXT block formats, one 4 x 4 block at a time. KindOf
 * reduces the five codes to three block layouts; DecodeDxt and EncodeDxt then walk the blocks in
 * storage order and pass a buffer of 16 texels through DecodeBlock or EncodeBlock. Both directions
 * take their candidate values from the same Palette and AlphaPalette, so the encoder measures
 * against exactly what the decoder will produce. Nothing is kept between calls.
 */
#include "platform/display/Dxt.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/display/DirectDraw.h"

namespace {

using TBlock = std::array<uint32_t, 16>;  // 0xAARRGGBB, row by row

enum class TKind { None, Dxt1, ExplicitAlpha, InterpolatedAlpha };

// DXT2 and DXT4 differ from DXT3 and DXT5 only in having colours premultiplied by alpha. The bits
// lie alike, so the pairs share a kind and colours pass through as stored.
TKind KindOf(uint32_t fourCC) {
    if (fourCC == MakeFourCC('D', 'X', 'T', '1')) return TKind::Dxt1;
    if (fourCC == MakeFourCC('D', 'X', 'T', '2') || fourCC == MakeFourCC('D', 'X', 'T', '3'))
        return TKind::ExplicitAlpha;
    if (fourCC == MakeFourCC('D', 'X', 'T', '4') || fourCC == MakeFourCC('D', 'X', 'T', '5'))
        return TKind::InterpolatedAlpha;
    return TKind::None;
}

uint32_t Get16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// The top bits are repeated below so that full scale stays full scale: red 31 becomes 248 | 7 =
// 255, and red 16 becomes 128 | 4 = 132.
uint32_t Expand565(uint32_t c) {
    const uint32_t r = (c >> 11) & 0x1F, g = (c >> 5) & 0x3F, b = c & 0x1F;
    return 0xFF000000u | ((r << 3) | (r >> 2)) << 16 | ((g << 2) | (g >> 4)) << 8 | ((b << 3) | (b >> 2));
}

// Cuts the low bits off without rounding: red 0x87 becomes 16, which Expand565 turns into 0x84.
uint32_t To565(uint32_t argb) { return (argb >> 8 & 0xF800) | (argb >> 5 & 0x07E0) | (argb >> 3 & 0x001F); }

uint32_t Channel(uint32_t c, int shift) { return (c >> shift) & 0xFF; }

// c0 × (n − k) / n + c1 × k / n, channel by channel, opaque.
uint32_t Mix(uint32_t c0, uint32_t c1, uint32_t k, uint32_t n) {
    // The division rounds down: 0 and 255 with k = 1 and n = 3 give 255 / 3 = 85.
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8)
        out |= ((Channel(c0, shift) * (n - k) + Channel(c1, shift) * k) / n) << shift;
    return out;
}

// The four colours of a colour block; threeColours: the DXT1 rule for a block
// whose first colour is not above its second.
std::array<uint32_t, 4> Palette(uint32_t e0, uint32_t e1, bool threeColours) {
    const uint32_t c0 = Expand565(e0), c1 = Expand565(e1);
    // The comparison is on the packed 5-6-5 values, and equal ones count as three colours. Entry 3
    // is then 0, transparent black, while the other entries are opaque.
    if (threeColours && e0 <= e1) return {c0, c1, Mix(c0, c1, 1, 2), 0};
    return {c0, c1, Mix(c0, c1, 1, 3), Mix(c0, c1, 2, 3)};
}

std::array<uint32_t, 8> AlphaPalette(uint32_t a0, uint32_t a1) {
    std::array<uint32_t, 8> a{a0, a1};
    // The order of the two values chooses the ramp. 200 and 60 give eight steps, the first between
    // them (200 * 6 + 60) / 7 = 180; 60 and 200 give six, the first between them (60 * 4 + 200) /
    // 5 = 88, plus plain 0 and 255.
    if (a0 > a1) {
        for (uint32_t k = 1; k <= 6; ++k) a[1 + k] = (a0 * (7 - k) + a1 * k) / 7;
    } else {
        for (uint32_t k = 1; k <= 4; ++k) a[1 + k] = (a0 * (5 - k) + a1 * k) / 5;
        a[6] = 0;
        a[7] = 255;
    }
    return a;
}

void DecodeColours(const uint8_t* p, bool threeColours, TBlock& out) {
    const std::array<uint32_t, 4> palette = Palette(Get16(p), Get16(p + 2), threeColours);
    uint32_t indices;
    // The four bytes are taken in the host's order, so texel 0 sits in the lowest two bits on a
    // little-endian machine.
    std::memcpy(&indices, p + 4, 4);
    for (int i = 0; i < 16; ++i) out[size_t(i)] = palette[(indices >> (2 * i)) & 3];
}

void DecodeBlock(TKind kind, const uint8_t* p, TBlock& out) {
    if (kind == TKind::Dxt1) {
        DecodeColours(p, true, out);
        return;
    }
    // Colours go first because DecodeColours writes whole texels with alpha 255; the alpha from
    // the first eight bytes then replaces it.
    DecodeColours(p + 8, false, out);
    if (kind == TKind::ExplicitAlpha) {
        for (int i = 0; i < 16; ++i) {
            // A byte holds two texels, the even one in its low half. Times 17 spreads 0 to 15 over
            // 0 to 255: 8 becomes 136.
            const uint32_t a = (p[i / 2] >> (4 * (i % 2))) & 0xF;
            out[size_t(i)] = (out[size_t(i)] & 0x00FFFFFF) | (a * 17) << 24;
        }
        return;
    }
    const std::array<uint32_t, 8> alphas = AlphaPalette(p[0], p[1]);
    uint64_t bits = 0;
    // The six bytes are joined into one word because 3-bit indices cross byte borders: texel 2
    // uses bits 6 to 8.
    for (int i = 0; i < 6; ++i) bits |= uint64_t(p[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i)
        out[size_t(i)] = (out[size_t(i)] & 0x00FFFFFF) | alphas[(bits >> (3 * i)) & 7] << 24;
}

// Squared difference over red, green and blue; alpha does not count. The largest sum, 3 * 255 *
// 255 = 195075, fits easily.
uint32_t Distance(uint32_t a, uint32_t b) {
    uint32_t d = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int32_t x = int32_t(Channel(a, shift)) - int32_t(Channel(b, shift));
        d += uint32_t(x * x);
    }
    return d;
}

// Tries the texel pairs for end points, at most 120 a block, orders the packed results to pick the
// mode, then gives the texels their nearest palette entry. For DXT1, alpha is cut at 128: below it
// a texel gets index 3, from 128 on it is opaque.
void EncodeColours(const TBlock& in, bool dxt1, uint8_t* p) {
    // The end points: the two texels farthest apart (of the opaque ones, for
    // DXT1, where the others become transparent).
    bool transparent = false;
    uint32_t c0 = 0, c1 = 0, farthest = 0;
    bool any = false;
    for (size_t i = 0; i < in.size(); ++i) {
        if (dxt1 && (in[i] >> 24) < 128) {
            transparent = true;
            continue;
        }
        // Seeds both end points, since a block of one colour never finds a distance above 0. If
        // all DXT1 texels are transparent both stay 0, and equal end points still select the
        // three-colour mode.
        if (!any) c0 = c1 = in[i];
        any = true;
        for (size_t j = i + 1; j < in.size(); ++j) {
            if (dxt1 && (in[j] >> 24) < 128) continue;
            if (const uint32_t d = Distance(in[i], in[j]); d > farthest) {
                farthest = d;
                c0 = in[i];
                c1 = in[j];
            }
        }
    }
    uint32_t e0 = To565(c0), e1 = To565(c1);
    // Three colours and transparency need e0 <= e1; four colours e0 > e1.
    if (transparent ? e0 > e1 : e0 < e1) std::swap(e0, e1);
    const std::array<uint32_t, 4> palette = Palette(e0, e1, dxt1);
    // Mirrors the choice made in Palette. An opaque DXT1 block whose end points pack to the same
    // value is in three-colour mode too, and holding its texels to three choices keeps them off
    // the transparent entry.
    const bool fourColours = !dxt1 || e0 > e1;
    uint32_t indices = 0;
    for (int i = 0; i < 16; ++i) {
        const uint32_t c = in[size_t(i)];
        uint32_t best = 0;
        if (transparent && (c >> 24) < 128) {
            best = 3;
        } else {
            const uint32_t choices = fourColours ? 4 : 3;
            for (uint32_t k = 1; k < choices; ++k)
                if (Distance(c, palette[k]) < Distance(c, palette[best])) best = k;
        }
        indices |= best << (2 * i);
    }
    Put16(p, e0);
    Put16(p + 2, e1);
    std::memcpy(p + 4, &indices, 4);
}

void EncodeBlock(TKind kind, const TBlock& in, uint8_t* p) {
    if (kind == TKind::Dxt1) {
        EncodeColours(in, true, p);
        return;
    }
    EncodeColours(in, false, p + 8);
    if (kind == TKind::ExplicitAlpha) {
        // The half bytes are or-ed in, so the area must start at zero. Alpha 200 is stored as 12
        // and decodes to 204.
        std::memset(p, 0, 8);
        for (int i = 0; i < 16; ++i) p[i / 2] |= uint8_t(((in[size_t(i)] >> 24) >> 4) << (4 * (i % 2)));
        return;
    }
    // The largest alpha goes first, which selects the eight-step ramp. With one alpha throughout,
    // the values are equal and index 0 matches exactly.
    uint32_t a0 = 0, a1 = 255;
    for (uint32_t c : in) {
        a0 = std::max(a0, c >> 24);
        a1 = std::min(a1, c >> 24);
    }
    const std::array<uint32_t, 8> alphas = AlphaPalette(a0, a1);
    uint64_t bits = 0;
    for (int i = 0; i < 16; ++i) {
        const int32_t a = int32_t(in[size_t(i)] >> 24);
        uint32_t best = 0;
        for (uint32_t k = 1; k < 8; ++k)
            if (std::abs(a - int32_t(alphas[k])) < std::abs(a - int32_t(alphas[best]))) best = k;
        bits |= uint64_t(best) << (3 * i);
    }
    p[0] = uint8_t(a0);
    p[1] = uint8_t(a1);
    for (int i = 0; i < 6; ++i) p[2 + i] = uint8_t(bits >> (8 * i));
}

// Rounds up and gives at least one block: side 5 takes 2 blocks, side 0 takes 1.
uint32_t BlocksAcross(uint32_t side) { return std::max<uint32_t>(1, (side + 3) / 4); }

}  // namespace

uint32_t DxtBlockBytes(uint32_t fourCC) {
    switch (KindOf(fourCC)) {
        case TKind::None: return 0;
        case TKind::Dxt1: return 8;
        default: return 16;
    }
}

int64_t DxtLinearSize(uint32_t fourCC, uint32_t width, uint32_t height) {
    // Widened before multiplying so that large sides do not overflow. 5 x 9 texels of DXT5 take 2
    // * 3 * 16 = 96 bytes.
    return int64_t(BlocksAcross(width)) * BlocksAcross(height) * DxtBlockBytes(fourCC);
}

void DecodeDxt(uint32_t fourCC, const uint8_t* blocks, uint32_t width, uint32_t height, uint8_t* argb,
               int64_t pitch) {
    const TKind kind = KindOf(fourCC);
    const uint32_t step = DxtBlockBytes(fourCC);
    if (kind == TKind::None) return;
    TBlock texels;
    for (uint32_t by = 0; by < BlocksAcross(height); ++by)
        for (uint32_t bx = 0; bx < BlocksAcross(width); ++bx, blocks += step) {
            // The block is decoded whole, but the loops below stop at the surface's edge: at width
            // 6 the second block writes only columns 4 and 5.
            DecodeBlock(kind, blocks, texels);
            for (uint32_t y = 0; y < 4 && by * 4 + y < height; ++y)
                for (uint32_t x = 0; x < 4 && bx * 4 + x < width; ++x)
                    std::memcpy(argb + int64_t(by * 4 + y) * pitch + int64_t(bx * 4 + x) * 4, &texels[y * 4 + x], 4);
        }
}

void EncodeDxt(uint32_t fourCC, const uint8_t* argb, int64_t pitch, uint32_t width, uint32_t height,
               uint8_t* blocks) {
    const TKind kind = KindOf(fourCC);
    const uint32_t step = DxtBlockBytes(fourCC);
    // Must come before the loops, as width - 1 and height - 1 would wrap around at 0 and
    // BlocksAcross would still ask for a block.
    if (kind == TKind::None || width == 0 || height == 0) return;
    TBlock texels;
    for (uint32_t by = 0; by < BlocksAcross(height); ++by)
        for (uint32_t bx = 0; bx < BlocksAcross(width); ++bx, blocks += step) {
            // Texels past the edge repeat the last row or column.
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 4; ++x) {
                    const uint32_t sx = std::min(bx * 4 + x, width - 1), sy = std::min(by * 4 + y, height - 1);
                    std::memcpy(&texels[y * 4 + x], argb + int64_t(sy) * pitch + int64_t(sx) * 4, 4);
                }
            EncodeBlock(kind, texels, blocks);
        }
}
