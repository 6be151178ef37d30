/*
 * Turns a short text description into an encoded video with sound. The tokens are read strictly in
 * order, and size, length and note count are checked before anything is drawn. Two stills are
 * painted, one bare and one with the text, and each frame blends them. The chord is synthesised to
 * the same number of seconds and encoded with the pictures.
 */
#include "tools/sampledata/Intro.h"

#include <algorithm>
#include <cmath>

#include "engine/Data/Tokenizer.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "tools/kit/VideoWriter.h"

namespace sampledata {

std::vector<uint8_t> IntroVideo(const TPainters& painters, const std::string& source) {
    TMemoryStream text(reinterpret_cast<const uint8_t*>(source.data()), source.size());
    const int width = Data::ReadTokenInt(text), height = Data::ReadTokenInt(text);
    kit::TVideoOptions options;
    options.Fps = Data::ReadTokenInt(text);
    options.Quality = 8;
    const int seconds = Data::ReadTokenInt(text);
    const AnsiString title = Data::ReadTokenString(text), line = Data::ReadTokenString(text);
    const int notes = Data::ReadTokenInt(text);
    if (notes < 0 || notes > 8) throw Exception("The intro source is out of range.");
    std::vector<double> chord;
    for (int i = 0; i < notes; ++i) chord.push_back(Data::ReadTokenInt(text) / 100.0);
    if (width <= 0 || height <= 0 || width > 800 || height > 600 || options.Fps < 1 || seconds < 1 || seconds > 30)
        throw Exception("The intro source is out of range.");

    // The menu's backdrop, its middle rows.
    const TPicture backdrop = InterfaceSprites(painters)[0];
    const TCanvas& menu = backdrop.Frames[0];
    TCanvas plain(width, height), titled(width, height);
    // Rows are copied one to one while columns are squeezed to the width: on the 800 x 600 menu a
    // height of 480 starts at row 60.
    const int top = (menu.Height() - height) / 2;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) plain.Set(x, y, menu.Get(x * menu.Width() / width, top + y));
    titled.Draw(plain, 0, 0);
    painters.Title.DrawCentered(titled, width / 2, height / 2 - painters.Title.Height(), title, Argb(0xF0D890));
    painters.Medium.DrawCentered(titled, width / 2, height / 2 + 8, line, Argb(0xE0E0E0));

    const int frames = options.Fps * seconds;
    std::vector<kit::TArgbImage> pictures;
    // With 80 frames the blend is 0 at frame 0, 1 from frame 40 to 69, 0.9 at 70 and 0 again at
    // 79.
    for (int f = 0; f < frames; ++f) {
        // In over the first half, held, out over the last eighth.
        const double t = std::clamp(std::min(2.0 * f / frames, 8.0 * (frames - 1 - f) / frames), 0.0, 1.0);
        kit::TArgbImage picture(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) picture.At(x, y) = Mix(plain.Get(x, y), titled.Get(x, y), t);
        pictures.push_back(std::move(picture));
    }

    const int32_t rate = 11025, length = rate * seconds;
    std::vector<int16_t> samples;
    samples.reserve(size_t(length));
    for (int32_t i = 0; i < length; ++i) {
        const double s = double(i) / rate;
        // Rises over 0.3 seconds and falls over the last one, so the sound starts and ends without
        // a click.
        const double envelope = std::min(1.0, s / 0.3) * std::min(1.0, (double(length - i) / rate) / 1.0);
        double v = 0;
        for (double hz : chord) v += std::sin(2.0 * M_PI * hz * s);
        // Dividing by the number of notes keeps the sum within 6000 either way, inside 16 bits; an
        // empty chord gives silence instead of 0 / 0.
        samples.push_back(int16_t(std::lround(chord.empty() ? 0 : 6000.0 * envelope * v / double(chord.size()))));
    }
    const kit::TPcmSound sound = kit::MakeSound(samples, uint32_t(rate), 1);
    return kit::EncodeVideo(pictures, &sound, options);
}

}  // namespace sampledata
