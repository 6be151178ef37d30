/*
 * Turns short text sources into AVI videos with sound. WriteSampleVideos gathers the sources,
 * clears out videos whose source is gone, and hands each text to SampleVideo, which reads its
 * tokens in a fixed order, draws the frames and encodes them together with a synthesised chord.
 * The moving scenes are given only a size and a time from 0 to 1 and paint from back to front, so
 * no frame builds on the one before it. The title and its line are drawn once on a canvas of their
 * own and blended over each frame with a changing strength.
 */
#include "tools/sampledata/Videos.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>
#include <system_error>

#include "engine/Data/Tokenizer.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "tools/kit/AudioWriter.h"
#include "tools/kit/VideoWriter.h"

namespace sampledata {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Near black, for the poles of the banners, flying or fallen.
constexpr uint32_t kInk = Argb(0x101010);
// Seeds of the scattered stars and snowflakes.
constexpr uint32_t kStars = 0x5A7A0000, kFlakes = 0x5F1A0000;

// Menu is a still picture; the other three are drawn anew for each frame.
enum class TScene { Menu, Dawn, Dusk, Snow };

// Letter case doesn't matter, as the name is lowered first. An unknown word raises an exception,
// so a misspelt scene stops the video instead of falling back to a default.
TScene SceneByName(const AnsiString& name) {
    const AnsiString n = LowerCase(name);
    if (n == "menu") return TScene::Menu;
    if (n == "dawn") return TScene::Dawn;
    if (n == "dusk") return TScene::Dusk;
    if (n == "snow") return TScene::Snow;
    throw Exception(Format("The video's scene '%s' is none of menu, dawn, dusk and snow.", name.c_str()));
}

// A ridge of hills from x 0 to the width: its height at each x.
std::vector<std::pair<double, double>> Ridge(int width, int height, double base, double swell, double phase) {
    // The first and last points lie on the bottom edge, so the outline closes into a body of land.
    // The weights 0.6 and 0.4 add up to 1, which keeps the crest within swell of base: base 300
    // and swell 20 give heights from 280 to 320.
    std::vector<std::pair<double, double>> pts = {{0, double(height)}};
    for (int x = 0; x <= width; x += 8)
        pts.push_back({double(x), base - swell * (0.6 * std::sin(x * 0.009 + phase) + 0.4 * std::sin(x * 0.023 + 2 * phase))});
    pts.push_back({double(width), double(height)});
    return pts;
}

// A banner on a pole whose foot is at (x, y), waving with the phase.
void Banner(TCanvas& c, double x, double y, double pole, uint32_t cloth, double phase) {
    c.Line(x, y, x, y - pole, kInk, 2.5);
    std::vector<std::pair<double, double>> upper, lower;
    for (int i = 0; i <= 8; ++i) {
        // The factor i / 8 grows from 0 at the pole to 1 at the free edge, so the cloth stays
        // fixed to the pole and swings by up to 2.2 pixels at its end.
        const double fx = x + 1 + 3.2 * i, wave = 2.2 * std::sin(phase + i * 0.8) * i / 8;
        upper.push_back({fx, y - pole + 1 + wave});
        lower.push_back({fx, y - pole + 17 + wave});
    }
    // The lower edge is added backwards so that the outline runs round the cloth; in forward order
    // its sides would cross.
    std::vector<std::pair<double, double>> outline(upper);
    outline.insert(outline.end(), lower.rbegin(), lower.rend());
    c.FillPolygon(outline, cloth);
}

// A city's silhouette on the ground line: a wall with crenels between
// towers; roofs when it stands, broken tops when it has fallen.
void Stronghold(TCanvas& c, double left, double ground, double width, uint32_t stone, bool standing) {
    const double wallTop = ground - width * 0.22;
    c.FillRect(int(left), int(wallTop), int(width), int(ground - wallTop) + 1, stone);
    // SnowScene repeats this loop to lay snow on the crenels, so start, step and end must match
    // there.
    for (double x = left; x < left + width - 6; x += 14) c.FillRect(int(x), int(wallTop) - 7, 8, 7, stone);
    for (int t = 0; t < 3; ++t) {
        // The towers are centred at 0.1, 0.5 and 0.9 of the width; the 14 taken off is half their
        // breadth. With left 144 and width 240 the centres are 168, 264 and 360. DawnScene works
        // out the same places for its banners, so the two must change together.
        const double tx = left + width * (0.1 + 0.4 * t) - 14, top = wallTop - width * (t == 1 ? 0.24 : 0.16);
        c.FillRect(int(tx), int(top), 28, int(ground - top) + 1, stone);
        if (standing) {
            c.FillPolygon({{tx - 5, top}, {tx + 33, top}, {tx + 14, top - 34}}, Shade(stone, 0.8));
        } else {
            c.FillPolygon({{tx, top}, {tx + 7, top - 12}, {tx + 12, top - 4}, {tx + 20, top - 16}, {tx + 28, top}},
                          stone);
        }
        c.FillRect(int(tx + 11), int(top + 14), 6, 10, Argb(standing ? 0xE8C060 : 0x000000));
    }
}

TCanvas DawnScene(int w, int h, double t) {
    TCanvas c(w, h);
    const double horizon = h * 0.62;
    c.VerticalGradient(0, 0, w, h, Argb(Mix(0x1A2450, 0x4A78B8, t)), Argb(Mix(0xE08040, 0xF8D8A0, t)));
    // The sun rising behind the far hills.
    const double sx = w * 0.7, sy = horizon + 30 - 120 * t;
    // Seven discs from radius 90 down to 42, their alpha rising from 10 to 26. They overlap, so
    // the glow thickens towards the sun.
    for (int r = 90; r > 34; r -= 8) c.FillCircle(sx, sy, r, Argb(0xFFD890, uint32_t(10 + (90 - r) / 3)));
    c.FillCircle(sx, sy, 34, Argb(0xFFF0B0));
    // Painted after the sun, since this ridge is what hides it: the disc's centre starts 30 below
    // the horizon line and ends 90 above it.
    c.FillPolygon(Ridge(w, h, horizon, 26, 0.4), Argb(Mix(0x3A2A48, 0x5A5A78, t)));
    // The taken city on its hill, the victors' banners on its towers.
    c.FillPolygon(Ridge(w, h, horizon + 40, 18, 2.1), Argb(Mix(0x201A28, 0x3A3A40, t)));
    const double left = w * 0.18, ground = horizon + 26, width = w * 0.3;
    Stronghold(c, left, ground, width, Argb(Mix(0x241E2C, 0x46424E, t)), true);
    for (int b = 0; b < 3; ++b) {
        // Tower centres and tops as in Stronghold. The 34 taken off below is the height of its
        // roofs, so each pole stands on a roof's point, and adding b to the phase keeps the
        // banners out of step.
        const double bx = left + width * (0.1 + 0.4 * b), top = ground - width * 0.22 - width * (b == 1 ? 0.24 : 0.16);
        Banner(c, bx, top - 34, 30, OwnerColor(1), t * 14 + b);
    }
    // The road down to the viewer.
    c.VerticalGradient(0, int(horizon + 60), w, h - int(horizon + 60), Argb(0x2A3020), Argb(0x141810));
    c.FillPolygon({{w * 0.42, horizon + 60}, {w * 0.48, horizon + 60}, {w * 0.7, double(h)}, {w * 0.3, double(h)}},
                  Argb(Mix(0x4A3A28, 0x6A5438, t)));
    return c;
}

TCanvas DuskScene(int w, int h, double t) {
    TCanvas c(w, h);
    const double horizon = h * 0.66;
    c.VerticalGradient(0, 0, w, h, Argb(Mix(0x3A2A6A, 0x100C28, t)), Argb(Mix(0xF0B060, 0x9A5A50, t)));
    // Stars come out one after another.
    for (int i = 0; i < 70; ++i) {
        // The time is no part of what Scatter is given, so a star keeps its place from frame to
        // frame. Each property has a seed of its own, so that place, size and moment of appearing
        // don't go together.
        const double due = Scatter(kStars + 0, i);
        if (due > t) continue;
        const double x = Scatter(kStars + 1, i) * w, y = Scatter(kStars + 2, i) * horizon * 0.8;
        // A star takes a sixth of the video to reach full strength: one due at 0.3 has an alpha of
        // 76 at time 0.35.
        c.FillCircle(x, y, 1.2 + Scatter(kStars + 3, i), Argb(0xFFF8E0, uint32_t(255 * std::min(1.0, (t - due) * 6))));
    }
    // The sun going down behind the far hills.
    const double sy = horizon - 40 + 70 * t;
    // The centre sinks from 40 above the horizon line to 30 below it, and the ridge painted next
    // covers what has gone down.
    c.FillCircle(w * 0.25, sy, 40, Argb(0xF8B060, 0xE0));
    c.FillPolygon(Ridge(w, h, horizon, 20, 1.3), Argb(0x2A2038));
    // The warden's hill, a banner planted on its top and a knight beside it.
    std::vector<std::pair<double, double>> hill = {{w * 0.35, double(h)}};
    for (int i = 0; i <= 24; ++i) {
        // Half an ellipse: the cosine carries x from 0.35 to 0.89 of the width, and the sine lifts
        // y from the bottom edge to horizon - 70 at i = 12. That summit lies at 0.62 of the width,
        // where the banner is planted.
        const double a = kPi * i / 24;
        hill.push_back({w * 0.62 - w * 0.27 * std::cos(a), h - (h - horizon + 70) * std::sin(a)});
    }
    hill.push_back({w * 0.89, double(h)});
    c.FillPolygon(hill, Argb(0x1A1424));
    const double top = horizon - 70;
    Banner(c, w * 0.62, top + 2, 64, OwnerColor(1), t * 12);
    const double kx = w * 0.62 - 26, ky = top + 2;  // the knight's feet
    c.FillEllipse(kx, ky - 20, 7, 14, Argb(0x1A1424));
    c.FillCircle(kx, ky - 38, 6, Argb(0x1A1424));
    c.Line(kx - 4, ky - 8, kx - 5, ky + 2, Argb(0x1A1424), 4);
    c.Line(kx + 4, ky - 8, kx + 5, ky + 2, Argb(0x1A1424), 4);
    c.Line(kx + 8, ky - 26, kx + 20, ky - 46, Argb(0x1A1424), 2.5);
    c.FillRect(0, h - 8, w, 8, Argb(0x0E0A14));
    return c;
}

TCanvas SnowScene(int w, int h, double t) {
    TCanvas c(w, h);
    const double horizon = h * 0.6;
    c.VerticalGradient(0, 0, w, h, Argb(0x0E1220), Argb(0x4A5266));
    c.FillCircle(w * 0.86, h * 0.34, 22, Argb(0xC8CCD8, 0x90));
    c.FillPolygon(Ridge(w, h, horizon, 24, 0.9), Argb(0x5A6272));
    // The fallen keep, its banner torn down in the snow.
    const double left = w * 0.32, ground = horizon + 30, width = w * 0.36;
    c.FillPolygon(Ridge(w, h, ground + 4, 8, 3.0), Argb(0x8A92A0));
    Stronghold(c, left, ground, width, Argb(0x30343E), false);
    // Snow lying on the wall's crenels.
    for (double x = left; x < left + width - 6; x += 14) c.FillRect(int(x), int(ground - width * 0.22) - 9, 8, 3, Argb(0xD8DEE8));
    c.VerticalGradient(0, int(ground), w, h - int(ground), Argb(0xB8C0CC), Argb(0x7A8290));
    // The banner on its broken pole, half under the snow.
    c.Line(w * 0.2, ground + 62, w * 0.36, ground + 38, kInk, 3);
    c.FillPolygon({{w * 0.215, ground + 60}, {w * 0.2, ground + 40}, {w * 0.15, ground + 44}, {w * 0.17, ground + 52},
                   {w * 0.14, ground + 60}, {w * 0.18, ground + 66}},
                  Shade(OwnerColor(1), 0.6));
    c.FillEllipse(w * 0.18, ground + 66, 26, 5, Argb(0xC8D0DA));
    // Snow falling slantwise, each flake at its own pace.
    for (int i = 0; i < 260; ++i) {
        const double speed = 0.6 + 0.8 * Scatter(kFlakes + 0, i), size = 1.0 + 1.6 * Scatter(kFlakes + 1, i);
        // The remainder brings a flake that has left at the bottom in again at the top. With
        // Scatter between 0 and 1 the speed is 0.6 to 1.4, so a flake falls 0.9 to 2.1 picture
        // heights over the whole video.
        const double y = std::fmod(Scatter(kFlakes + 2, i) * h + t * speed * h * 1.5, double(h));
        const double x = std::fmod(Scatter(kFlakes + 3, i) * w + t * 60 * speed + 6 * std::sin(t * 9 + i), double(w));
        c.FillCircle(x, y, size, Argb(0xF4F6FA, uint32_t(140 + 100 * Scatter(kFlakes + 4, i))));
    }
    return c;
}

// The menu's backdrop, its middle rows scaled to the width.
TCanvas MenuScene(const TPainters& painters, int w, int h) {
    // Held as a copy, so the reference to its frame below stays valid after this statement.
    const TPicture backdrop = InterfaceSprites(painters)[0];
    const TCanvas& menu = backdrop.Frames[0];
    TCanvas c(w, h);
    // Rows are cropped and columns scaled: a backdrop of 800 x 600 shown at 400 x 300 gives rows
    // 150 to 449 and every second column.
    const int top = (menu.Height() - h) / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) c.Set(x, y, menu.Get(x * menu.Width() / w, top + y));
    return c;
}

}  // namespace

std::vector<uint8_t> SampleVideo(const TPainters& painters, const std::string& source) {
    TMemoryStream text(reinterpret_cast<const uint8_t*>(source.data()), source.size());
    // Declarators are evaluated from left to right, so width is read ahead of height. The reads
    // below must keep the order of the source's tokens, as a value is known only by its place.
    const int width = Data::ReadTokenInt(text), height = Data::ReadTokenInt(text);
    kit::TVideoOptions options;
    options.Fps = Data::ReadTokenInt(text);
    options.Quality = 8;
    const int seconds = Data::ReadTokenInt(text);
    const TScene scene = SceneByName(Data::ReadTokenString(text));
    const AnsiString title = Data::ReadTokenString(text), line = Data::ReadTokenString(text);
    const int notes = Data::ReadTokenInt(text);
    // Checked before the loop below relies on it. Zero notes are allowed and give a silent track.
    if (notes < 0 || notes > 8) throw Exception("The video source is out of range.");
    std::vector<double> chord;
    for (int i = 0; i < notes; ++i) chord.push_back(Data::ReadTokenInt(text) / 100.0);
    const int step = Data::ReadTokenInt(text);
    // These limits hold a video to 900 frames, which matters because the pictures are all kept in
    // memory until they are encoded.
    if (width <= 0 || height <= 0 || width > 800 || height > 600 || options.Fps < 1 || options.Fps > 30 ||
        seconds < 1 || seconds > 30 || step < 0 || step > 100 * seconds)
        throw Exception("The video source is out of range.");

    // The title and its line, fading in over the first half and held: in
    // the middle of the menu's backdrop, in the sky over a scene.
    TCanvas words(width, height);
    // In the menu the title ends at half the height: with height 300 and a title 40 high it starts
    // at 110 and the line at 158.
    const int titleTop = scene == TScene::Menu ? height / 2 - painters.Title.Height() : height / 12;
    painters.Title.DrawCentered(words, width / 2, titleTop, title, Argb(0xF0D890));
    painters.Medium.DrawCentered(words, width / 2, titleTop + painters.Title.Height() + 8, line, Argb(0xE0E0E0));
    // The menu doesn't move, so it is drawn once here and copied for each frame.
    const TCanvas menu = scene == TScene::Menu ? MenuScene(painters, width, height) : TCanvas();

    const int frames = options.Fps * seconds;
    std::vector<kit::TArgbImage> pictures;
    for (int f = 0; f < frames; ++f) {
        // Dividing by frames - 1 lets the last frame reach exactly 1; a single frame takes 0
        // instead of dividing by zero.
        const double progress = frames > 1 ? double(f) / (frames - 1) : 0.0;
        TCanvas picture = scene == TScene::Dawn   ? DawnScene(width, height, progress)
                          : scene == TScene::Dusk ? DuskScene(width, height, progress)
                          : scene == TScene::Snow ? SnowScene(width, height, progress)
                                                  : menu;
        // In over the first half, held, out over the last eighth.
        const double shown = std::clamp(std::min(2.0 * f / frames, 8.0 * (frames - 1 - f) / frames), 0.0, 1.0);
        kit::TArgbImage image(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint32_t under = picture.Get(x, y), word = words.Get(x, y);
                // The letters' own alpha is scaled, so their soft edges survive the fade. With 100
                // frames, shown is 0.5 at f 25, 1 from f 50 to 86 and 0 at f 99.
                const double a = (word >> 24) / 255.0 * shown;
                image.At(x, y) = Argb(a > 0 ? Mix(under, word, a) : under);
            }
        pictures.push_back(std::move(image));
    }

    // The chord: each note enters in its turn, all fade out over the last second.
    const int32_t rate = 11025, length = rate * seconds;
    std::vector<int16_t> samples;
    samples.reserve(size_t(length));
    for (int32_t i = 0; i < length; ++i) {
        const double s = double(i) / rate;
        const double release = std::min(1.0, (double(length - i) / rate) / 1.0);
        double v = 0;
        for (size_t n = 0; n < chord.size(); ++n) {
            // With a step of 50 the third note enters at 1.0 seconds. Its sine is counted from
            // that entry and so starts at zero, and the ramp gives it half its strength after 0.15
            // seconds.
            const double since = s - double(n) * step / 100.0;
            if (since < 0) continue;
            v += std::min(1.0, since / 0.3) * std::sin(2.0 * kPi * chord[n] * since);
        }
        // Dividing by the number of notes keeps the sum within 1, so a sample stays within 6000
        // and fits 16 bits however many notes sound together. An empty chord is handled apart, as
        // it would divide by zero.
        samples.push_back(int16_t(std::lround(chord.empty() ? 0 : 6000.0 * release * v / double(chord.size()))));
    }
    const kit::TPcmSound sound = kit::MakeSound(samples, uint32_t(rate), 1);
    return kit::EncodeVideo(pictures, &sound, options);
}

void WriteSampleVideos(const TPainters& painters, const std::filesystem::path& sources,
                       const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::vector<fs::path> texts;
    std::set<fs::path> outputs;
    for (const auto& entry : fs::directory_iterator(sources))
        if (entry.is_regular_file() && entry.path().extension() == ".txt") {
            texts.push_back(entry.path());
            outputs.insert(entry.path().stem().string() + ".avi");
        }
    // Directory order is unspecified; sorting makes the build order, and which bad source is
    // reported first, the same on each run.
    std::sort(texts.begin(), texts.end());
    fs::create_directories(folder);
    // What an earlier build wrote from a source that is gone: only the
    // folder's own ".avi" files (no link, no subfolder, nothing else).
    std::vector<fs::path> stale;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const fs::path name = entry.path().filename();
        // symlink_status looks at the entry itself, so a link to a regular file is not taken for
        // one. The files are only collected here and removed after the walk, so the folder doesn't
        // change under the iterator.
        if (entry.symlink_status().type() == fs::file_type::regular && name.extension() == ".avi" &&
            !outputs.count(name))
            stale.push_back(entry.path());
    }
    for (const fs::path& file : stale) {
        std::error_code error;
        // With an error code this call doesn't throw, and a file that is already gone counts as no
        // error.
        fs::remove(file, error);
        if (error) throw Exception("Video/" + file.filename().string() + ": " + error.message());
    }
    for (const fs::path& file : texts) {
        const std::vector<uint8_t> text = kit::ReadFileBytes(file.string());
        try {
            // The video is complete before WriteFileBytes is entered, so a source that fails
            // leaves its earlier ".avi" as it was.
            kit::WriteFileBytes((folder / (file.stem().string() + ".avi")).string(),
                                SampleVideo(painters, std::string(text.begin(), text.end())));
        } catch (const std::exception& e) {
            throw Exception("data/video/" + file.filename().string() + ": " + e.what());
        }
    }
}

}  // namespace sampledata
