/*
 * Converts sounds between raw PCM, WAVE, "AUDX", "AUDL" banks and MP3. TPcmSound is the common
 * form: the readers and generators produce it and the writers consume it. The game's own stream
 * classes do the WAVE and "AUDX" coding over memory streams, and MP3 goes through temporary files
 * and an external process. When the game's reader refuses a WAVE file, a separate walk over its
 * chunks works out a reason to add to the error.
 */
#include "tools/kit/AudioWriter.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "engine/AStreams/AXStream.h"
#include "engine/AStreams/WAVStream.h"
#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/Streams.h"

extern char** environ;

namespace kit {
namespace {

// A stream that forwards to another one without owning it: the audio streams
// delete their target at Close, and the kit keeps the bytes.
class BorrowedStream : public TStream {
public:
    explicit BorrowedStream(TStream& target) : target_(target) {}
    void SetSize(int64_t size) override { target_.SetSize(size); }
    int32_t Read(void* buffer, int32_t count) override { return target_.Read(buffer, count); }
    int32_t Write(const void* buffer, int32_t count) override { return target_.Write(buffer, count); }
    int64_t Seek(int64_t offset, int origin) override { return target_.Seek(offset, origin); }
    int64_t GetSize() override { return target_.GetSize(); }

private:
    // The target must outlive this wrapper; the writers below keep it as a local that they read
    // after Close.
    TStream& target_;
};

}  // namespace

// Joins byte pairs low byte first, so 0x34 0x12 gives 0x1234 and 0xFF 0xFF gives -1. An odd last
// byte is dropped.
std::vector<int16_t> TPcmSound::Samples16() const {
    std::vector<int16_t> s(Data.size() / 2);
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(Data[2 * i] | (Data[2 * i + 1] << 8));
    return s;
}

TPcmSound MakeSound(const std::vector<int16_t>& samples, uint32_t rate, uint32_t channels) {
    TPcmSound s;
    s.Rate = rate;
    s.Channels = channels;
    s.Bits = 16;
    s.Data.resize(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        s.Data[2 * i] = static_cast<uint8_t>(samples[i]);
        // The sample goes through uint16_t so that the shift works on its plain bit pattern: -2 is
        // 0xFFFE and is stored as FE FF.
        s.Data[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(samples[i]) >> 8);
    }
    return s;
}

TPcmSound MakeTone(double hertz, int32_t frames, uint32_t rate, uint32_t channels, int16_t amplitude) {
    std::vector<int16_t> samples;
    samples.reserve(static_cast<size_t>(frames) * channels);
    for (int32_t i = 0; i < frames; ++i) {
        // The phase is computed from the frame index rather than summed up, so rounding does not
        // build up over long tones. At 1000 Hz and a rate of 8000 a period takes 8 frames, and
        // frame 2 reaches the full amplitude.
        auto v = static_cast<int16_t>(std::lround(amplitude * std::sin(2.0 * M_PI * hertz * i / rate)));
        for (uint32_t c = 0; c < channels; ++c) samples.push_back(v);
    }
    return MakeSound(samples, rate, channels);
}

std::vector<uint8_t> WriteWav(const TPcmSound& sound) {
    TMemoryStream target;
    TAudioFormat f{sound.Rate, sound.Bits, sound.Channels, sound.BytesPerFrame()};
    TWAVStream wav;
    // The wrapper is heap-allocated because Close deletes it; target itself stays on the stack, so
    // its bytes can still be taken afterwards.
    wav.Open(new BorrowedStream(target), 0, &f);
    wav.Write(sound.Data.data(), sound.Frames());
    wav.Close();
    return target.Bytes();
}

TPcmSound ReadWav(const std::vector<uint8_t>& bytes) {
    TWAVStream wav;
    // No wrapper is needed here: the WAVE stream may delete this memory stream, since the samples
    // are copied out into the result.
    wav.Open(new TMemoryStream(bytes.data(), bytes.size()), asfRead, nullptr);
    TPcmSound s;
    s.Rate = wav.Format().Rate;
    s.Bits = wav.Format().Bits;
    s.Channels = wav.Format().Channels;
    // Length counts frames, so the buffer takes frames times bytes per frame: 100 frames of 16-bit
    // stereo need 400 bytes.
    s.Data.resize(static_cast<size_t>(wav.Length()) * wav.Format().BytesPerFrame);
    wav.Read(s.Data.data(), wav.Length());
    return s;
}

std::vector<uint8_t> WriteAudx(const TPcmSound& sound, bool adpcm) {
    TMemoryStream target;
    TAudioFormat f{sound.Rate, sound.Bits, sound.Channels, sound.BytesPerFrame()};
    TAXStream ax;
    ax.Open(new BorrowedStream(target), axfWrite | (adpcm ? axfOnly16Bit : axfWritePCM), &f);
    ax.Write(sound.Data.data(), sound.Frames());
    ax.Close();
    return target.Bytes();
}

std::vector<uint8_t> WriteAudioBank(std::vector<TAudioBankItem> items) {
    // The list was taken by value, so sorting it does not reorder the caller's.
    std::stable_sort(items.begin(), items.end(),
                     [](const TAudioBankItem& a, const TAudioBankItem& b) { return a.Id < b.Id; });
    TMemoryStream out;
    out.WriteBuffer("AUDL", 4);
    out.WriteI32(static_cast<int32_t>(items.size()));
    // Offsets count from the first byte after the table: sounds of 10 and 20 bytes get offsets 0
    // and 10. The loop at the end must write the bytes in this same order.
    int64_t offset = 0;
    for (const TAudioBankItem& item : items) {
        if (offset + static_cast<int64_t>(item.Bytes.size()) > std::numeric_limits<int32_t>::max())
            throw Exception("The sound bank would exceed 2 GB.");
        out.WriteI32(item.Id);
        out.WriteI32(static_cast<int32_t>(offset));
        out.WriteI32(static_cast<int32_t>(item.Bytes.size()));
        out.WriteU8(item.Type);
        // The padding brings a table record to 16 bytes: three int32 fields, the type byte and
        // these three.
        const uint8_t padding[3] = {0, 0, 0};
        out.WriteBuffer(padding, 3);
        offset += static_cast<int64_t>(item.Bytes.size());
    }
    for (const TAudioBankItem& item : items) out.WriteBuffer(item.Bytes.data(), static_cast<int64_t>(item.Bytes.size()));
    return out.Bytes();
}

std::vector<uint8_t> ReadFileBytes(const AnsiString& fileName) {
    TMemoryStream m;
    m.LoadFromFile(fileName);
    return m.Bytes();
}

void WriteFileBytes(const AnsiString& fileName, const std::vector<uint8_t>& bytes) {
    TMemoryStream m(bytes.data(), bytes.size());
    m.SaveToFile(fileName);
}

namespace {

// Shifts give the same value on any host byte order. The caller must have checked that four bytes
// exist at this offset.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
bool IsTag(const std::vector<uint8_t>& b, size_t at, const char* tag) { return std::memcmp(&b[at], tag, 4) == 0; }

// What is wrong with a WAVE file the game's reader refuses, as a sentence
// ("The \"data\" chunk promises 4000 bytes; the file holds 56."); empty when
// its structure is sound.
std::string DescribeWavFault(const std::vector<uint8_t>& b) {
    // The checks run in file order, and each one makes sure of the bytes that the next ones read,
    // so their order matters. Sizes are widened to 64 bits so that a chunk size near 4 GB cannot
    // wrap round and pass.
    const uint64_t size = b.size();
    // Reports what is left after offset from, or 0 when the file ends before it: with 100 bytes in
    // the file and data from 44, it holds 56.
    auto holds = [&](uint64_t from, uint64_t promised) {
        return Format(" promises %llu bytes; the file holds %llu.", static_cast<unsigned long long>(promised),
                      static_cast<unsigned long long>(size > from ? size - from : 0));
    };
    if (size < 12) return "The file ends inside its RIFF header (" + std::to_string(size) + " of 12 bytes).";
    if (!IsTag(b, 0, "RIFF") || !IsTag(b, 8, "WAVE")) return "It is not a RIFF WAVE file.";
    if (uint64_t(Le32(b, 4)) + 8 > size) return "The RIFF chunk" + holds(8, Le32(b, 4));
    if (size < 20) return "The file ends before its \"fmt \" chunk.";
    if (!IsTag(b, 12, "fmt ")) return "The first chunk is not \"fmt \".";
    const uint64_t fmtSize = Le32(b, 16);
    // At least 16 bytes of "fmt " make the reads up to byte 35 below valid.
    if (fmtSize < 16 || 20 + fmtSize > size) return "The \"fmt \" chunk" + holds(20, fmtSize);
    const uint32_t rate = Le32(b, 24);
    const uint16_t channels = Le16(b, 22), bits = Le16(b, 34);
    // RIFF chunks are padded to an even length that their size field leaves out: a 17-byte "fmt "
    // ends at 37 and the next chunk starts at 38.
    uint64_t at = 20 + fmtSize + (fmtSize & 1);
    for (;;) {
        if (at + 8 > size) return "The file has no \"data\" chunk.";
        const uint64_t chunk = Le32(b, size_t(at) + 4);
        if (IsTag(b, size_t(at), "data")) {
            if (at + 8 + chunk > size) return "The \"data\" chunk" + holds(at + 8, chunk);
            break;
        }
        // Skips chunks other than "data". The position grows by at least 8 each time, so the loop
        // ends even on zero-sized chunks.
        at += 8 + chunk + (chunk & 1);
    }
    if (rate == 0 || rate > 96000) return "The rate " + std::to_string(rate) + " Hz is not 1 to 96000.";
    if (bits != 8 && bits != 16) return "The samples have " + std::to_string(bits) + " bits, not 8 or 16.";
    if (channels != 1 && channels != 2) return "The sound has " + std::to_string(channels) + " channels, not 1 or 2.";
    return "";
}

}  // namespace

// Only the reader's general message is explained; a more specific one, or a file in which no fault
// is found, keeps its message as it is.
void RaiseExplainedWavError(const EAudioStreamError& error, const std::vector<uint8_t>& bytes) {
    const std::string why = error.Message == kInvalidWAVFile ? DescribeWavFault(bytes) : std::string();
    throw EAudioStreamError(why.empty() ? error.Message : error.Message + " " + why);
}

int32_t ConvertWavToAudx(const AnsiString& wavFile, const AnsiString& audxFile, bool adpcm) {
    const std::vector<uint8_t> bytes = ReadFileBytes(wavFile);
    TPcmSound sound;
    try {
        sound = ReadWav(bytes);
    } catch (const EAudioStreamError& e) {
        RaiseExplainedWavError(e, bytes);
    }
    // Tested before anything is written, so a refused sound leaves no output file.
    if (adpcm && sound.Bits != 16) throw Exception("Only 16-bit wave can be encoded.");
    WriteFileBytes(audxFile, WriteAudx(sound, adpcm));
    return sound.Frames();
}

std::vector<uint8_t> EncodeMp3WithLame(const TPcmSound& sound, const std::vector<AnsiString>& options) {
    // The process ID keeps the temporary names of concurrent processes apart, and the atomic
    // counter those of calls within one process.
    static std::atomic<int> counter{0};
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path();
    const AnsiString stem = "ost-lame-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    const AnsiString wavPath = (dir / (stem + ".wav")).string();
    const AnsiString mp3Path = (dir / (stem + ".mp3")).string();
    WriteFileBytes(wavPath, WriteWav(sound));
    std::vector<AnsiString> args = {"lame", "--quiet"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(wavPath);
    args.push_back(mp3Path);
    // argv points into the strings of args, so args must be complete by now and stay unchanged
    // until the process is started.
    std::vector<char*> argv;
    for (AnsiString& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = 0;
    // The program is found through PATH and started without a shell, so spaces in paths or options
    // need no quoting.
    int rc = posix_spawnp(&pid, "lame", nullptr, nullptr, argv.data(), environ);
    // Short-circuiting keeps waitpid from running when no process was started. Only a normal exit
    // with code 0 counts as success.
    bool ok = rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::error_code ec;
    // The error_code form does not throw when removal fails, so a leftover temporary file cannot
    // hide the encoder's result.
    fs::remove(wavPath, ec);
    if (!ok) {
        fs::remove(mp3Path, ec);
        throw Exception("The MP3 encoder (lame) could not be run.");
    }
    std::vector<uint8_t> bytes = ReadFileBytes(mp3Path);
    fs::remove(mp3Path, ec);
    return bytes;
}

}  // namespace kit
