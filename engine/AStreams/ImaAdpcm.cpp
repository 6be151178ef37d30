/*
 * Converts between 16-bit samples and 4-bit codes, for one channel or two interleaved ones.
 * Encoder and decoder advance the channel state through the same function, ImaAdpcmDecodeCode, so
 * both hold the same predicted sample after each code. That state carries over between calls, so a
 * sound can be processed in pieces if the caller also resumes at the right nibble.
 */
#include "engine/AStreams/ImaAdpcm.h"

uint32_t ImaAdpcmEncodeSample(TImaAdpcmChannel& ch, int32_t sample) {
    int32_t step = ImaAdpcmStepTable[ch.Index];
    int32_t d = sample - ch.Sample;
    uint32_t code = 0;
    if (d < 0) {
        code = 8;
        d = -d;
    }
    // With step 7, prediction 0 and sample 10: 10 >= 7 sets 4 and leaves 3, 3 >= 3 sets 2 and
    // leaves 0, so the code is 6. Decoding it adds 7 + 3 and lands on 10.
    if (d >= step) {
        code |= 4;
        d -= step;
    }
    if (d >= step / 2) {
        code |= 2;
        d -= step / 2;
    }
    if (d >= step / 4) code |= 1;
    ImaAdpcmDecodeCode(ch, code);
    return code;
}

void ImaAdpcmDecodeMono(int16_t* output, const uint8_t* codes, int32_t frames, TImaAdpcmChannel& ch,
                        bool highNibble) {
    for (int32_t i = 0; i < frames; ++i) {
        uint32_t code = highNibble ? (*codes++ >> 4) : (*codes & 15);
        highNibble = !highNibble;
        *output++ = ImaAdpcmDecodeCode(ch, code);
    }
}

// Skipped codes still have to be decoded, because the state after them depends on each one.
void ImaAdpcmSkipMono(const uint8_t* codes, int32_t frames, TImaAdpcmChannel& ch, bool highNibble) {
    for (int32_t i = 0; i < frames; ++i) {
        uint32_t code = highNibble ? (*codes++ >> 4) : (*codes & 15);
        highNibble = !highNibble;
        ImaAdpcmDecodeCode(ch, code);
    }
}

void ImaAdpcmDecodeStereo(int16_t* output, const uint8_t* codes, int32_t frames, TImaAdpcmChannel& left,
                          TImaAdpcmChannel& right) {
    for (int32_t i = 0; i < frames; ++i) {
        uint8_t b = codes[i];
        *output++ = ImaAdpcmDecodeCode(left, b & 15);
        *output++ = ImaAdpcmDecodeCode(right, b >> 4);
    }
}

void ImaAdpcmSkipStereo(const uint8_t* codes, int32_t frames, TImaAdpcmChannel& left, TImaAdpcmChannel& right) {
    for (int32_t i = 0; i < frames; ++i) {
        ImaAdpcmDecodeCode(left, codes[i] & 15);
        ImaAdpcmDecodeCode(right, codes[i] >> 4);
    }
}

void ImaAdpcmEncodeMono(uint8_t* codes, const int16_t* input, int32_t frames, TImaAdpcmChannel& ch,
                        bool highNibble) {
    for (int32_t i = 0; i < frames; ++i) {
        uint32_t code = ImaAdpcmEncodeSample(ch, input[i]);
        // A start on the high nibble keeps the low nibble already stored in the byte by an earlier
        // call.
        if (highNibble) {
            *codes = static_cast<uint8_t>((*codes & 15) | (code << 4));
            ++codes;
        } else {
            *codes = static_cast<uint8_t>(code);
        }
        highNibble = !highNibble;
    }
}

void ImaAdpcmEncodeStereo(uint8_t* codes, const int16_t* input, int32_t frames, TImaAdpcmChannel& left,
                          TImaAdpcmChannel& right) {
    for (int32_t i = 0; i < frames; ++i) {
        uint32_t l = ImaAdpcmEncodeSample(left, input[2 * i]);
        uint32_t r = ImaAdpcmEncodeSample(right, input[2 * i + 1]);
        codes[i] = static_cast<uint8_t>(l | (r << 4));
    }
}
