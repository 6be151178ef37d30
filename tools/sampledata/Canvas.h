// A small ARGB drawing surface for the sample pictures: filled and outlined
// shapes, blending, and text drawn with a bitmap font rendered from a
// TrueType file.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/kit/FontWriter.h"

namespace sampledata {

// 0xAARRGGBB, not premultiplied.
constexpr uint32_t Argb(uint32_t rgb, uint32_t alpha = 0xFF) { return (alpha << 24) | (rgb & 0xFFFFFF); }
uint32_t Mix(uint32_t a, uint32_t b, double t);  // per channel, t = 0 gives a
uint32_t Shade(uint32_t c, double factor);       // colour channels scaled, alpha kept
// A value in [0, 1) for a seed and an index, the same on every build: the
// pictures' scattered stars, flakes, houses and cobbles.
double Scatter(uint32_t seed, int i);

class TCanvas {
public:
    TCanvas() = default;
    TCanvas(int width, int height, uint32_t fill = 0);

    int Width() const { return width_; }
    int Height() const { return height_; }
    uint32_t Get(int x, int y) const;
    void Set(int x, int y, uint32_t c);    // replaces; outside the canvas nothing
    void Blend(int x, int y, uint32_t c);  // source over
    const std::vector<uint32_t>& Pixels() const { return pixels_; }

    void Fill(uint32_t c);
    void FillRect(int x, int y, int w, int h, uint32_t c);
    void FrameRect(int x, int y, int w, int h, uint32_t c, int thickness = 1);
    // A raised or sunk bevelled panel.
    void Bevel(int x, int y, int w, int h, uint32_t face, bool raised, int depth = 2);
    void VerticalGradient(int x, int y, int w, int h, uint32_t top, uint32_t bottom);
    void Line(double x0, double y0, double x1, double y1, uint32_t c, double thickness = 1.0);
    void FillCircle(double cx, double cy, double r, uint32_t c);
    void Ring(double cx, double cy, double r, double thickness, uint32_t c);
    void FillEllipse(double cx, double cy, double rx, double ry, uint32_t c);
    void FillPolygon(const std::vector<std::pair<double, double>>& points, uint32_t c);
    void Draw(const TCanvas& source, int x, int y);  // blended

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<uint32_t> pixels_;
};

// Text for labels and pictures: one rendered font, drawn by blending its
// glyph bodies (and outline pixels, when rendered with one) in a colour.
class TTextPainter {
public:
    TTextPainter(const std::string& ttfFile, int pixelSize, bool outline);
    int TextWidth(const std::string& text) const;
    int Height() const { return font_.height; }
    void Draw(TCanvas& canvas, int x, int y, const std::string& text, uint32_t color,
              uint32_t outlineColor = Argb(0x000000)) const;
    void DrawCentered(TCanvas& canvas, int cx, int y, const std::string& text, uint32_t color,
                      uint32_t outlineColor = Argb(0x000000)) const;

private:
    kit::FontImage font_;
    uint32_t body_ = 0;
    uint32_t effect_ = 0;
};

}  // namespace sampledata
