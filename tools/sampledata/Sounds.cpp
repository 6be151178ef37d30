#include "tools/sampledata/Sounds.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace sampledata {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kRate = 44100;

// A deterministic noise source, so that every build makes the same bytes.
class TNoise {
public:
    explicit TNoise(uint32_t seed) : state_(seed * 2654435761u + 1) {}
    double Next() {
        state_ = state_ * 1664525u + 1013904223u;
        return (state_ >> 8) / double(1 << 24) * 2.0 - 1.0;
    }

private:
    uint32_t state_;
};

using TSignal = std::function<double(double t, int i)>;

// Samples of seconds length, clipped to [-1, 1] and scaled to 16 bits, mono.
kit::TPcmSound Render(double seconds, const TSignal& signal, double gain = 0.8) {
    int n = int(seconds * kRate);
    std::vector<int16_t> samples(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        double v = std::clamp(signal(double(i) / kRate, i) * gain, -1.0, 1.0);
        samples[size_t(i)] = int16_t(std::lround(v * 32000.0));
    }
    return kit::MakeSound(samples, kRate, 1);
}

double Decay(double t, double rate) { return std::exp(-t * rate); }
double Attack(double t, double time) { return t < time ? t / time : 1.0; }

// Filtered noise with a decaying envelope: hits, rustles and swishes.
kit::TPcmSound NoiseBurst(uint32_t seed, double seconds, double decay, double smoothing, double toneHz = 0, double toneMix = 0) {
    auto noise = std::make_shared<TNoise>(seed);
    auto state = std::make_shared<double>(0.0);
    return Render(seconds, [=](double t, int) {
        *state += (noise->Next() - *state) * smoothing;
        double tone = toneHz > 0 ? std::sin(2 * kPi * toneHz * t) * toneMix : 0.0;
        return (*state * (1.0 - toneMix) * 2.0 + tone) * Decay(t, decay) * Attack(t, 0.003);
    });
}

kit::TPcmSound Chime(const std::vector<double>& notes, double step, double ring) {
    return Render(step * double(notes.size()) + ring, [=](double t, int) {
        double v = 0;
        for (size_t k = 0; k < notes.size(); ++k) {
            double s = t - step * double(k);
            if (s < 0) continue;
            v += (std::sin(2 * kPi * notes[k] * s) + 0.3 * std::sin(4 * kPi * notes[k] * s)) * Decay(s, 6.0) * Attack(s, 0.005);
        }
        return v * 0.5;
    });
}

// A loop whose end meets its start: noise shaped by slow waves that complete
// whole periods within the loop.
kit::TPcmSound Loop(uint32_t seed, double seconds, double smoothing, double waveHz, double depth) {
    auto noise = std::make_shared<TNoise>(seed);
    auto state = std::make_shared<double>(0.0);
    double periods = std::max(1.0, std::round(waveHz * seconds));
    return Render(seconds, [=](double t, int) {
        *state += (noise->Next() - *state) * smoothing;
        double wave = 1.0 - depth * 0.5 * (1.0 + std::sin(2 * kPi * periods * t / seconds));
        return *state * 2.2 * wave;
    }, 0.5);
}

kit::TPcmSound Groan(double startHz, double endHz, double seconds, uint32_t seed) {
    auto noise = std::make_shared<TNoise>(seed);
    auto phase = std::make_shared<double>(0.0);
    return Render(seconds, [=](double t, int) {
        double hz = startHz + (endHz - startHz) * t / seconds;
        *phase += 2 * kPi * hz / kRate;
        double voice = std::sin(*phase) + 0.5 * std::sin(2 * *phase) + 0.25 * std::sin(3 * *phase);
        return (voice * 0.45 + noise->Next() * 0.08) * Attack(t, 0.04) * Decay(std::max(0.0, t - seconds * 0.5), 8.0);
    });
}

kit::TPcmSound Sweep(double startHz, double endHz, double seconds, double decay) {
    auto phase = std::make_shared<double>(0.0);
    return Render(seconds, [=](double t, int) {
        double hz = startHz * std::pow(endHz / startHz, t / seconds);
        *phase += 2 * kPi * hz / kRate;
        return (std::sin(*phase) + 0.3 * std::sin(3 * *phase)) * 0.6 * Decay(t, decay) * Attack(t, 0.01);
    });
}

// Birdsong: chirps rising and falling with a quick trill, in two voices
// answering each other, spaced over the length.
kit::TPcmSound Birds(double seconds) {
    struct TChirp {
        double start, length, lowHz, highHz, trillHz;
    };
    static const TChirp chirps[] = {
        {0.10, 0.09, 2900, 4200, 38}, {0.24, 0.09, 3000, 4300, 38}, {0.38, 0.14, 4100, 2700, 0},
        {0.95, 0.06, 5200, 6100, 55}, {1.05, 0.06, 5200, 6100, 55}, {1.15, 0.06, 5300, 6200, 55},
        {1.25, 0.12, 6000, 4600, 0},  {1.80, 0.20, 2600, 3600, 22}, {2.30, 0.08, 4300, 5000, 40},
        {2.42, 0.08, 4300, 5000, 40},
    };
    auto noise = std::make_shared<TNoise>(70);
    return Render(seconds, [=](double t, int) {
        double v = 0;
        for (const TChirp& c : chirps) {
            const double s = t - c.start;
            if (s < 0 || s > c.length) continue;
            const double x = s / c.length;
            // The phase is the integral of the frequency: a straight sweep
            // from low to high plus a trill of 300 Hz either way.
            double phase = 2 * kPi * (c.lowHz * s + (c.highHz - c.lowHz) * s * x / 2);
            if (c.trillHz > 0) phase -= 300 / c.trillHz * std::cos(2 * kPi * c.trillHz * s);
            v += std::sin(phase) * std::sin(kPi * x);
        }
        return v * 0.45 + noise->Next() * 0.004;
    });
}

// A gust of wind: noise whose brightness and loudness swell and fade.
kit::TPcmSound Wind(double seconds) {
    auto noise = std::make_shared<TNoise>(71);
    auto low = std::make_shared<double>(0.0);
    auto band = std::make_shared<double>(0.0);
    return Render(seconds, [=](double t, int) {
        const double x = t / seconds;
        const double swell = std::sin(kPi * x) * (0.75 + 0.25 * std::sin(2 * kPi * 3 * x));
        const double smoothing = 0.01 + 0.04 * swell;
        *low += (noise->Next() - *low) * smoothing;
        *band += (*low - *band) * 0.2;
        return (*low - *band * 0.5) * 6.5 * swell;
    }, 0.6);
}

double NoteHz(int semitonesFromA4) { return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0); }

// A small tune: a melody over a drone and a bass line, stereo.
kit::TPcmSound Tune(const std::vector<int>& melody, const std::vector<int>& bass, double beat, int repeats) {
    double length = beat * double(melody.size()) * repeats;
    int n = int(length * kRate);
    std::vector<int16_t> samples(size_t(n) * 2);
    for (int i = 0; i < n; ++i) {
        double t = double(i) / kRate;
        int step = int(t / beat);
        double s = t - step * beat;
        int note = melody[size_t(step) % melody.size()];
        int low = bass[size_t(step / 4) % bass.size()];
        double lead = note == 99 ? 0.0
                                 : (std::sin(2 * kPi * NoteHz(note) * s) + 0.35 * std::sin(4 * kPi * NoteHz(note) * s)) *
                                       Decay(s, 3.5) * Attack(s, 0.01);
        double bs = t - (step / 4) * 4 * beat;
        double bassTone = std::sin(2 * kPi * NoteHz(low - 24) * bs) * Decay(bs, 1.2) * Attack(bs, 0.02);
        double drone = 0.12 * std::sin(2 * kPi * NoteHz(bass[0] - 12) * t);
        double fade = std::min(1.0, std::min(t / 0.5, (length - t) / 1.5));
        double left = (0.45 * lead + 0.35 * bassTone + drone) * fade;
        double right = (0.35 * lead + 0.4 * bassTone + drone) * fade;
        samples[size_t(i) * 2] = int16_t(std::lround(std::clamp(left, -1.0, 1.0) * 26000));
        samples[size_t(i) * 2 + 1] = int16_t(std::lround(std::clamp(right, -1.0, 1.0) * 26000));
    }
    return kit::MakeSound(samples, kRate, 2);
}

}  // namespace

std::vector<TSynthSound> EffectSounds() {
    std::vector<TSynthSound> out;
    out.push_back({1, NoiseBurst(1, 0.35, 9, 0.25)});            // scroll open: parchment rustle
    out.push_back({2, NoiseBurst(2, 0.30, 11, 0.18)});           // scroll close
    out.push_back({3, NoiseBurst(3, 0.06, 60, 0.9, 1800, 0.6)}); // button click
    out.push_back({4, Sweep(600, 150, 0.5, 5)});                 // spell without effect: a falling fizzle
    out.push_back({5, Chime({NoteHz(3), NoteHz(7), NoteHz(10)}, 0.09, 0.6)});  // main menu
    out.push_back({6, Chime({NoteHz(-2)}, 0.1, 0.4)});           // kept, unused
    // Hits: attacker class 1 blade, 2 blunt, 3 claw, 4 missile, each on target class 0 flesh, 1 armour, 2 hide.
    static const double smooth[4] = {0.7, 0.2, 0.45, 0.55};
    static const double tone[3] = {0, 2400, 900};
    for (int attacker = 0; attacker < 4; ++attacker)
        for (int target = 0; target < 3; ++target)
            out.push_back({7 + 3 * attacker + target,
                           NoiseBurst(uint32_t(10 + attacker * 3 + target), 0.25, 18.0 - attacker * 2, smooth[attacker],
                                      tone[target], target ? 0.35 : 0.0)});
    out.push_back({19, Chime({NoteHz(15)}, 0.1, 0.3)});          // kept, unused
    out.push_back({20, Loop(20, 4.0, 0.8, 0.5, 0.2)});           // rain
    out.push_back({21, NoiseBurst(21, 2.5, 1.6, 0.03)});         // thunder
    out.push_back({22, Loop(22, 4.0, 0.05, 0.75, 0.7)});         // snow wind
    out.push_back({23, Loop(23, 4.0, 0.3, 1.0, 0.5)});           // sand storm
    out.push_back({30, NoiseBurst(30, 0.22, 14, 0.6, 700, 0.2)}); // sword swing
    out.push_back({31, NoiseBurst(31, 0.25, 12, 0.35)});         // claw
    out.push_back({32, Sweep(900, 300, 0.3, 8)});                // bow string
    out.push_back({33, NoiseBurst(33, 0.3, 10, 0.15, 160, 0.5)}); // club
    out.push_back({40, Groan(220, 110, 0.8, 40)});               // death, man
    out.push_back({41, Groan(330, 160, 0.6, 41)});               // death, second voice
    out.push_back({42, Groan(140, 70, 0.9, 42)});                // death, beast
    out.push_back({50, Sweep(300, 1200, 0.6, 2)});               // cast
    out.push_back({51, Loop(51, 0.5, 0.5, 8, 0.6)});             // travel
    out.push_back({52, NoiseBurst(52, 0.7, 5, 0.4, 90, 0.4)});   // impact
    out.push_back({60, Loop(60, 3.0, 0.15, 3, 0.8)});            // camp fire crackle, a doodle's loop
    // Ambient sounds that scenarios list to be played now and then.
    out.push_back({70, Birds(2.6)});                             // birdsong
    out.push_back({71, Wind(3.5)});                              // a gust of wind
    return out;
}

std::vector<TSynthSound> MusicTunes() {
    // Semitones from A4; 99 is a rest.
    std::vector<TSynthSound> out;
    out.push_back({1, Tune({0, 3, 7, 5, 3, 2, 3, 99, 0, 3, 7, 10, 8, 7, 5, 99}, {0, -4, -2, -5}, 0.3, 3)});
    out.push_back({2, Tune({7, 5, 3, 5, 7, 99, 7, 99, 5, 3, 2, 3, 0, 99, 99, 99}, {0, -5}, 0.4, 2)});
    out.push_back({3, Tune({0, 4, 7, 12, 11, 7, 4, 2, 0, 4, 7, 9, 7, 5, 4, 99}, {0, 5, 7, 0}, 0.28, 3)});
    // The sample scenario: its map tune and two fight tunes.
    out.push_back({10, Tune({0, 2, 4, 7, 4, 2, 0, 99, 5, 4, 2, 4, 0, 99, 99, 99}, {0, 5, 3, 7}, 0.35, 2)});
    out.push_back({11, Tune({0, 0, 3, 0, 5, 3, 7, 5, 0, 0, 3, 0, 8, 7, 5, 3}, {0, -2, -4, -5}, 0.18, 3)});
    out.push_back({12, Tune({7, 7, 5, 7, 10, 8, 7, 5, 3, 3, 2, 3, 5, 3, 2, 0}, {0, 3, -2, 0}, 0.2, 3)});
    return out;
}

std::vector<TSynthSound> NarrationLines() {
    // A murmur in the rhythm of speech, standing in for a narrator's line.
    auto noise = std::make_shared<TNoise>(77);
    auto phase = std::make_shared<double>(0.0);
    kit::TPcmSound line = Render(3.2, [=](double t, int) {
        double syllable = std::fmod(t, 0.22) / 0.22;
        double pitch = 150 + 25 * std::sin(t * 3.1) + 15 * std::sin(t * 7.3);
        *phase += 2 * kPi * pitch / kRate;
        double voice = std::sin(*phase) + 0.6 * std::sin(2 * *phase) + 0.3 * std::sin(3 * *phase) + noise->Next() * 0.05;
        double envelope = std::sin(kPi * syllable) * (std::fmod(t, 1.1) < 0.95 ? 1.0 : 0.0);
        return voice * 0.4 * envelope;
    });
    return {{1, line}};
}

}  // namespace sampledata
