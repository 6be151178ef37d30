/*
 * Draws shapes and text into an array of ARGB pixels. The shapes work out which pixels they cover
 * and hand them to Blend, which clips to the canvas and mixes colours, so shapes may hang over the
 * edges and translucent colours tint what lies below. Set and Fill replace pixels instead.
 * TTextPainter renders its font once, in marker colours, and swaps these for the wanted colours as
 * it draws.
 */
#include "tools/sampledata/Canvas.h"

#include <algorithm>
#include <cmath>

namespace sampledata {

namespace {
// Shift 24 picks alpha, 16 red, 8 green and 0 blue.
uint32_t Channel(uint32_t c, int shift) { return (c >> shift) & 0xFF; }
}  // namespace

// Alpha is mixed like the colours, and t is held to 0 to 1. Halfway between opaque black and
// opaque white each colour channel is 127.5, rounded to 128: 0xFF808080.
uint32_t Mix(uint32_t a, uint32_t b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        double v = Channel(a, shift) * (1.0 - t) + Channel(b, shift) * t;
        out |= uint32_t(std::lround(v)) << shift;
    }
    return out;
}

// A factor above 1 lightens, and channels stop at 255: with 1.35 a channel of 128 becomes 173, and
// 200 becomes 255.
uint32_t Shade(uint32_t c, double factor) {
    uint32_t out = c & 0xFF000000;
    for (int shift = 0; shift < 24; shift += 8) {
        double v = std::clamp(Channel(c, shift) * factor, 0.0, 255.0);
        out |= uint32_t(std::lround(v)) << shift;
    }
    return out;
}

// Hashes in unsigned arithmetic, where overflow wraps by definition. The low 24 bits divided by 2
// to the 24th stay below 1.
double Scatter(uint32_t seed, int i) {
    uint32_t h = seed ^ (uint32_t(i) * 2654435761u);
    h = (h ^ (h >> 15)) * 2246822519u;
    h ^= h >> 13;
    return double(h & 0xFFFFFF) / double(0x1000000);
}

// Negative sides become 0. The pixel array is sized from the two members, which must stay declared
// before it.
TCanvas::TCanvas(int width, int height, uint32_t fill)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), pixels_(size_t(width_) * size_t(height_), fill) {}

// Outside the canvas the answer is 0, fully transparent, which Blend ignores.
uint32_t TCanvas::Get(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return pixels_[size_t(y) * size_t(width_) + size_t(x)];
}

void TCanvas::Set(int x, int y, uint32_t c) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    pixels_[size_t(y) * size_t(width_) + size_t(x)] = c;
}

void TCanvas::Blend(int x, int y, uint32_t c) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    uint32_t& d = pixels_[size_t(y) * size_t(width_) + size_t(x)];
    // An opaque source replaces what is there (what the sum below gives too).
    if ((c >> 24) == 0xFF) {
        d = c;
        return;
    }
    double sa = Channel(c, 24) / 255.0;
    // Leaving here for a fully transparent source also keeps oa above zero for the division below.
    if (sa <= 0.0) return;
    double da = Channel(d, 24) / 255.0;
    double oa = sa + da * (1.0 - sa);
    uint32_t out = uint32_t(std::lround(oa * 255.0)) << 24;
    for (int shift = 0; shift < 24; shift += 8) {
        // Colours are not premultiplied, so each is weighted by its alpha and the sum divided by
        // the resulting alpha. White at alpha 128 over opaque black gives 128 a channel and stays
        // opaque; over an empty pixel the source comes out unchanged.
        double v = (Channel(c, shift) * sa + Channel(d, shift) * da * (1.0 - sa)) / oa;
        out |= uint32_t(std::lround(std::clamp(v, 0.0, 255.0))) << shift;
    }
    d = out;
}

void TCanvas::Fill(uint32_t c) { std::fill(pixels_.begin(), pixels_.end(), c); }

// The loops are clipped first, so a huge rectangle costs no more than its visible part. A zero or
// negative side draws nothing.
void TCanvas::FillRect(int x, int y, int w, int h, uint32_t c) {
    for (int yy = std::max(y, 0); yy < std::min(y + h, height_); ++yy)
        for (int xx = std::max(x, 0); xx < std::min(x + w, width_); ++xx) Blend(xx, yy, c);
}

void TCanvas::FrameRect(int x, int y, int w, int h, uint32_t c, int thickness) {
    // Nested rings go inward until the middle is reached: a 5 by 5 frame takes three at most, the
    // last a single pixel. The side strips leave out the rows of the top and bottom strips, so a
    // translucent colour does not double at the corners.
    for (int t = 0; t < thickness && 2 * t < w && 2 * t < h; ++t) {
        FillRect(x + t, y + t, w - 2 * t, 1, c);
        FillRect(x + t, y + h - 1 - t, w - 2 * t, 1, c);
        FillRect(x + t, y + t + 1, 1, h - 2 * t - 2, c);
        FillRect(x + w - 1 - t, y + t + 1, 1, h - 2 * t - 2, c);
    }
}

void TCanvas::Bevel(int x, int y, int w, int h, uint32_t face, bool raised, int depth) {
    FillRect(x, y, w, h, face);
    // White takes the face's alpha, so the mix keeps that alpha.
    uint32_t light = Mix(face, Argb(0xFFFFFF, face >> 24), 0.45);
    uint32_t dark = Shade(face, 0.45);
    // Light edges lie at the top and left; swapping the two shades makes the panel look sunk.
    if (!raised) std::swap(light, dark);
    for (int t = 0; t < depth; ++t) {
        FillRect(x + t, y + t, w - 2 * t, 1, light);
        FillRect(x + t, y + t, 1, h - 2 * t, light);
        FillRect(x + t, y + h - 1 - t, w - 2 * t, 1, dark);
        FillRect(x + w - 1 - t, y + t, 1, h - 2 * t, dark);
    }
}

void TCanvas::VerticalGradient(int x, int y, int w, int h, uint32_t top, uint32_t bottom) {
    for (int row = 0; row < h; ++row)
        FillRect(x, y + row, w, 1, Mix(top, bottom, h > 1 ? double(row) / (h - 1) : 0.0));
}

void TCanvas::Line(double x0, double y0, double x1, double y1, uint32_t c, double thickness) {
    // Covers every pixel whose centre lies within half the thickness of the segment.
    double r = thickness / 2.0;
    int left = int(std::floor(std::min(x0, x1) - r)), right = int(std::ceil(std::max(x0, x1) + r));
    int top = int(std::floor(std::min(y0, y1) - r)), bottom = int(std::ceil(std::max(y0, y1) + r));
    double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) {
            double px = x + 0.5, py = y + 0.5;
            // The nearest point of the segment, as a share of its length. Clamping gives round
            // ends, and a segment of no length becomes a dot.
            double t = len2 > 0 ? std::clamp(((px - x0) * dx + (py - y0) * dy) / len2, 0.0, 1.0) : 0.0;
            double ex = x0 + t * dx - px, ey = y0 + t * dy - py;
            // With thickness 1 the limit is 0.25 + 0.25 = 0.5, a distance of about 0.71, half a
            // pixel's diagonal. A pixel the segment crosses is thus always taken, and thin slanted
            // lines have no gaps.
            if (ex * ex + ey * ey <= r * r + 0.25) Blend(x, y, c);
        }
}

void TCanvas::FillEllipse(double cx, double cy, double rx, double ry, uint32_t c) {
    // Radii of zero or less draw nothing and would spoil the divisions below.
    if (rx <= 0 || ry <= 0) return;
    for (int y = int(std::floor(cy - ry)); y <= int(std::ceil(cy + ry)); ++y)
        for (int x = int(std::floor(cx - rx)); x <= int(std::ceil(cx + rx)); ++x) {
            double u = (x + 0.5 - cx) / rx, v = (y + 0.5 - cy) / ry;
            if (u * u + v * v <= 1.0) Blend(x, y, c);
        }
}

void TCanvas::FillCircle(double cx, double cy, double r, uint32_t c) { FillEllipse(cx, cy, r, r, c); }

void TCanvas::Ring(double cx, double cy, double r, double thickness, uint32_t c) {
    // The thickness is measured inward from r: radius 62 and thickness 2 cover 60 to 62. A
    // thickness of r or more fills the whole disc.
    double inner = std::max(r - thickness, 0.0);
    for (int y = int(std::floor(cy - r)); y <= int(std::ceil(cy + r)); ++y)
        for (int x = int(std::floor(cx - r)); x <= int(std::ceil(cx + r)); ++x) {
            double dx = x + 0.5 - cx, dy = y + 0.5 - cy, d2 = dx * dx + dy * dy;
            if (d2 <= r * r && d2 >= inner * inner) Blend(x, y, c);
        }
}

// Fills row by row with the even-odd rule, so parts covered twice by a self-crossing outline stay
// empty. The last point joins the first by itself.
void TCanvas::FillPolygon(const std::vector<std::pair<double, double>>& points, uint32_t c) {
    if (points.size() < 3) return;
    double top = points[0].second, bottom = top;
    for (const auto& p : points) top = std::min(top, p.second), bottom = std::max(bottom, p.second);
    for (int y = int(std::floor(top)); y <= int(std::ceil(bottom)); ++y) {
        double py = y + 0.5;
        std::vector<double> xs;
        for (size_t i = 0; i < points.size(); ++i) {
            auto [ax, ay] = points[i];
            auto [bx, by] = points[(i + 1) % points.size()];
            // One end of an edge counts and the other does not, so a corner lying exactly on the
            // row's centre is not counted twice where the outline passes through. Level edges
            // never match, so by - ay is not zero here.
            if ((ay <= py && by > py) || (by <= py && ay > py)) xs.push_back(ax + (py - ay) / (by - ay) * (bx - ax));
        }
        std::sort(xs.begin(), xs.end());
        // Crossings pair up as entry and exit, and pixels whose centres lie between them are
        // filled: from 2.3 to 5.5 that is pixels 2 to 5.
        for (size_t i = 0; i + 1 < xs.size(); i += 2)
            for (int x = int(std::ceil(xs[i] - 0.5)); x + 0.5 <= xs[i + 1]; ++x) Blend(x, y, c);
    }
}

void TCanvas::Draw(const TCanvas& source, int x, int y) {
    for (int yy = 0; yy < source.height_; ++yy)
        for (int xx = 0; xx < source.width_; ++xx) Blend(x + xx, y + yy, source.Get(xx, yy));
}

TTextPainter::TTextPainter(const std::string& ttfFile, int pixelSize, bool outline) {
    kit::TrueTypeOptions options;
    options.pixelSize = pixelSize;
    options.bitDepth = 32;
    // The body, effect and key colours must differ, because Draw tells glyph, outline and
    // background apart by pixel value alone.
    options.bodyColor = 0xFFFFFF;
    options.effect = outline ? kit::FontEffect::Outline : kit::FontEffect::None;
    options.effectColor = 0x000001;
    options.keyColor = 0xFF00FF;
    font_ = kit::RenderTrueTypeFont(ttfFile, options);
    body_ = kit::FontPixelFromColor(options.bodyColor, 32);
    effect_ = kit::FontPixelFromColor(options.effectColor, 32);
}

int TTextPainter::TextWidth(const std::string& text) const {
    int w = 0;
    // Text is read byte by byte; unsigned char keeps codes above 127 from becoming negative
    // indexes.
    for (unsigned char c : text) w += font_.widths[c];
    return w;
}

void TTextPainter::Draw(TCanvas& canvas, int x, int y, const std::string& text, uint32_t color,
                        uint32_t outlineColor) const {
    for (unsigned char c : text) {
        // The whole cell is scanned, not just the character's width, so pixels reaching beyond the
        // advance are drawn too. Pixels of neither marker colour leave the canvas as it was.
        for (int gy = 0; gy < font_.height; ++gy)
            for (int gx = 0; gx < font_.cellWidth; ++gx) {
                uint32_t p = font_.GetPixel(c, gx, gy);
                if (p == body_) canvas.Blend(x + gx, y + gy, color);
                else if (p == effect_) canvas.Blend(x + gx, y + gy, outlineColor);
            }
        // The advance is the width TextWidth adds up, so measured and drawn text agree.
        x += font_.widths[c];
    }
}

void TTextPainter::DrawCentered(TCanvas& canvas, int cx, int y, const std::string& text, uint32_t color,
                                uint32_t outlineColor) const {
    // Integer division rounds the half width down: a text 7 wide centred on 50 starts at 47.
    Draw(canvas, cx - TextWidth(text) / 2, y, text, color, outlineColor);
}

}  // namespace sampledata
