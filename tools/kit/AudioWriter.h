// Writers of the sound formats for the data kit and for test fixtures: RIFF
// WAVE, "AUDX" (PCM or IMA ADPCM), "AUDL" sound banks, synthesized tones, and
// MP3 through the lame encoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Strings.h"

class EAudioStreamError;

namespace kit {

// Interleaved PCM samples (16-bit little-endian or 8-bit unsigned).
struct TPcmSound {
    uint32_t Rate = 44100;
    uint32_t Bits = 16;
    uint32_t Channels = 2;
    std::vector<uint8_t> Data;
    uint32_t BytesPerFrame() const { return Channels * Bits / 8; }
    int32_t Frames() const { return static_cast<int32_t>(Data.size() / BytesPerFrame()); }
    std::vector<int16_t> Samples16() const;  // 16-bit sounds only
};

// A 16-bit sine tone (the same on every channel).
TPcmSound MakeTone(double hertz, int32_t frames, uint32_t rate, uint32_t channels, int16_t amplitude);
// A 16-bit sound from interleaved samples.
TPcmSound MakeSound(const std::vector<int16_t>& samples, uint32_t rate, uint32_t channels);

// A canonical 44-byte-header WAVE file.
std::vector<uint8_t> WriteWav(const TPcmSound& sound);
// Any PCM WAVE file (through the game's reader).
TPcmSound ReadWav(const std::vector<uint8_t>& bytes);
// Raises the game reader's error for the bytes, with what is wrong added to
// "Invalid WAV file.".
[[noreturn]] void RaiseExplainedWavError(const EAudioStreamError& error, const std::vector<uint8_t>& bytes);
// An "AUDX" file: IMA ADPCM (16-bit sounds only) or PCM.
std::vector<uint8_t> WriteAudx(const TPcmSound& sound, bool adpcm);

// One sound of a bank: type 1 AX, 2 MP3.
struct TAudioBankItem {
    int32_t Id = 0;
    uint8_t Type = 1;
    std::vector<uint8_t> Bytes;
};
// An "AUDL" bank, entries sorted by ID (equal IDs keep their order).
std::vector<uint8_t> WriteAudioBank(std::vector<TAudioBankItem> items);
// A WAVE file into an "AUDX" file; returns the frame count. A refused WAVE
// file's error says what is wrong with it.
int32_t ConvertWavToAudx(const AnsiString& wavFile, const AnsiString& audxFile, bool adpcm);

// Encodes a 16-bit sound with the lame program (extra options before the file
// names, e.g. {"-b", "128"}). Raises Exception when lame cannot be run.
std::vector<uint8_t> EncodeMp3WithLame(const TPcmSound& sound, const std::vector<AnsiString>& options = {});

std::vector<uint8_t> ReadFileBytes(const AnsiString& fileName);
void WriteFileBytes(const AnsiString& fileName, const std::vector<uint8_t>& bytes);

}  // namespace kit
