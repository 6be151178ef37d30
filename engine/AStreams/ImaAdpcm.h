// The IMA/DVI ADPCM codec: 4-bit codes without block headers. Mono packs two
// frames per byte (the earlier frame in the low nibble); stereo one frame per
// byte (left in the low nibble, right in the high nibble).
#pragma once

#include <cstdint>

// Decoder or encoder state of one channel: the predicted sample and the step
// index (0..88).
struct TImaAdpcmChannel {
    int32_t Sample = 0;
    int32_t Index = 0;
};

inline constexpr int16_t ImaAdpcmStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

inline constexpr int8_t ImaAdpcmIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// Delta[index][code]: the change of the sample for a code at a step index,
// built at compile time.
struct TImaAdpcmDeltaTable {
    int32_t Delta[89][16];
};
constexpr TImaAdpcmDeltaTable MakeImaAdpcmDeltaTable() {
    TImaAdpcmDeltaTable t{};
    for (int j = 0; j < 89; ++j) {
        int32_t step = ImaAdpcmStepTable[j];
        for (int c = 0; c < 16; ++c) {
            int32_t d = (step >> 3) + ((c & 4) ? step : 0) + ((c & 2) ? step >> 1 : 0) + ((c & 1) ? step >> 2 : 0);
            t.Delta[j][c] = (c & 8) ? -d : d;
        }
    }
    return t;
}
inline constexpr TImaAdpcmDeltaTable ImaAdpcmDeltaTable = MakeImaAdpcmDeltaTable();

// Decodes one code, advancing the state.
inline int16_t ImaAdpcmDecodeCode(TImaAdpcmChannel& ch, uint32_t code) {
    int32_t s = ch.Sample + ImaAdpcmDeltaTable.Delta[ch.Index][code & 15];
    if (s > 32767) s = 32767;
    if (s < -32768) s = -32768;
    ch.Sample = s;
    int32_t i = ch.Index + ImaAdpcmIndexTable[code & 15];
    ch.Index = i < 0 ? 0 : (i > 88 ? 88 : i);
    return static_cast<int16_t>(s);
}
// Encodes one sample, advancing the state exactly as decoding does.
uint32_t ImaAdpcmEncodeSample(TImaAdpcmChannel& ch, int32_t sample);

// Mono: frames codes from codes, starting at the byte's high nibble when
// highNibble is set.
void ImaAdpcmDecodeMono(int16_t* output, const uint8_t* codes, int32_t frames, TImaAdpcmChannel& ch,
                        bool highNibble);
void ImaAdpcmSkipMono(const uint8_t* codes, int32_t frames, TImaAdpcmChannel& ch, bool highNibble);
void ImaAdpcmDecodeStereo(int16_t* output, const uint8_t* codes, int32_t frames, TImaAdpcmChannel& left,
                          TImaAdpcmChannel& right);
void ImaAdpcmSkipStereo(const uint8_t* codes, int32_t frames, TImaAdpcmChannel& left, TImaAdpcmChannel& right);
// Encoding into codes; writing a low nibble clears the byte's high nibble.
void ImaAdpcmEncodeMono(uint8_t* codes, const int16_t* input, int32_t frames, TImaAdpcmChannel& ch,
                        bool highNibble);
void ImaAdpcmEncodeStereo(uint8_t* codes, const int16_t* input, int32_t frames, TImaAdpcmChannel& left,
                          TImaAdpcmChannel& right);

// Bytes of n frames, and frames of a byte count, for 1 or 2 channels.
inline int64_t ImaAdpcmBytes(int64_t frames, uint32_t channels) { return (frames * channels + 1) / 2; }
inline int64_t ImaAdpcmFrames(int64_t bytes, uint32_t channels) { return bytes * 2 / channels; }
