// The sound device layer: one output device that mixes any number of sound
// buffers. A sound buffer is a ring of PCM bytes in its own format (8 or 16
// bits, 1 or 2 channels, any rate) with a play cursor that the mixer moves; the
// owner locks regions of it (one or two parts when the region wraps) and
// writes the next samples behind the play cursor. The mixer resamples every
// playing buffer to the device rate, applies its gain and sums with
// saturation into 16-bit stereo.
//
// Two back ends exist: the SDL audio device (the mixer runs in SDL's audio
// callback) and a test device without any thread, whose output the test
// renders frame by frame ("moving the play cursor by hand").
//
// Results are HRESULT values with the sound interface's published codes.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/HResult.h"

inline constexpr HRESULT DS_OK = S_OK;
inline constexpr HRESULT DSERR_ALLOCATED = MakeHResult(0x8878000Au);
inline constexpr HRESULT DSERR_INVALIDPARAM = E_INVALIDARG;
inline constexpr HRESULT DSERR_INVALIDCALL = MakeHResult(0x88780032u);
inline constexpr HRESULT DSERR_GENERIC = E_FAIL;
inline constexpr HRESULT DSERR_OUTOFMEMORY = E_OUTOFMEMORY;
inline constexpr HRESULT DSERR_BADFORMAT = MakeHResult(0x88780064u);
inline constexpr HRESULT DSERR_NODRIVER = MakeHResult(0x88780078u);
inline constexpr HRESULT DSERR_UNINITIALIZED = MakeHResult(0x887800AAu);

// Buffer volume limits in hundredths of a decibel.
inline constexpr int32_t DSBVOLUME_MAX = 0;
inline constexpr int32_t DSBVOLUME_MIN = -10000;

namespace platform {

struct SoundFormat {
    uint32_t rate = 44100;
    uint32_t bits = 16;
    uint32_t channels = 2;
    uint32_t BytesPerFrame() const { return channels * bits / 8; }
    // 8 or 16 bits, 1 or 2 channels, 1..192000 Hz.
    bool IsValid() const;
};

class SoundMixer;

// A ring of PCM bytes played by the mixer. Created by SoundDevice::CreateBuffer;
// destroying it takes it out of the mixer at once.
class SoundBuffer {
public:
    ~SoundBuffer();
    SoundBuffer(const SoundBuffer&) = delete;
    SoundBuffer& operator=(const SoundBuffer&) = delete;

    const SoundFormat& Format() const { return format_; }
    uint32_t Size() const { return static_cast<uint32_t>(data_.size()); }

    // Byte offsets of the play cursor and the first byte that is safe to write
    // (this mixer reads ahead by nothing, so both are the same).
    HRESULT GetCurrentPosition(uint32_t* play, uint32_t* write);
    // Moves the play cursor (rounded down to a whole frame).
    HRESULT SetCurrentPosition(uint32_t play);
    // Up to two regions of the ring, from offset for bytes (1..Size()). While
    // a region is locked the mixer plays silence for its frames instead of
    // reading bytes that are being written: a late owner is heard as a gap.
    HRESULT Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1,
                 void** part2, uint32_t* bytes2);
    HRESULT Unlock(void* part1, uint32_t bytes1, void* part2, uint32_t bytes2);
    // Looping play wraps at the end of the ring; otherwise the buffer stops
    // there by itself.
    HRESULT Play(bool looping);
    HRESULT Stop();
    bool IsPlaying();
    // Attenuation in hundredths of a decibel, DSBVOLUME_MIN (silent) to 0.
    HRESULT SetVolume(int32_t attenuation);
    int32_t GetVolume();

private:
    friend class SoundMixer;
    SoundBuffer(SoundMixer& mixer, const SoundFormat& format, uint32_t bytes);

    SoundMixer& mixer_;
    const SoundFormat format_;
    const uint32_t frames_;
    std::vector<uint8_t> data_;
    // Guarded by the mixer's mutex.
    uint64_t phase_ = 0;   // 32.32 fixed-point frame position
    bool playing_ = false;
    bool looping_ = false;
    bool locked_ = false;
    uint32_t lockStart_ = 0;  // the locked region, in bytes (it may wrap)
    uint32_t lockBytes_ = 0;
    int32_t attenuation_ = 0;
    int32_t gain_ = 65536; // 16.16 linear gain
};

// Sums the playing buffers into 16-bit stereo at the output rate. Every entry
// point takes the mixer's own mutex only, and only briefly.
class SoundMixer {
public:
    explicit SoundMixer(uint32_t outputRate = 44100) : outputRate_(outputRate) {}
    ~SoundMixer();
    SoundMixer(const SoundMixer&) = delete;
    SoundMixer& operator=(const SoundMixer&) = delete;

    void SetOutputRate(uint32_t rate);
    uint32_t OutputRate();
    // New buffer in the given format, bytes long (rounded down to whole frames).
    HRESULT CreateBuffer(const SoundFormat& format, uint32_t bytes, std::unique_ptr<SoundBuffer>& out);
    // Fills frames stereo frames (2 × frames samples) and advances the buffers.
    void Mix(int16_t* out, uint32_t frames);
    size_t BufferCount();

    // Linear 16.16 gain of an attenuation in hundredths of a decibel.
    static int32_t GainOf(int32_t attenuation);

private:
    friend class SoundBuffer;
    void MixBuffer(SoundBuffer& b, int32_t* acc, uint32_t frames, uint64_t step);

    std::mutex mutex_;
    uint32_t outputRate_;
    std::vector<SoundBuffer*> buffers_;
};

// One output device as enumerated.
struct SoundDeviceInfo {
    std::string description;
    std::string module;
    bool primary = false;  // the system's default device
    uint8_t guid[16] = {};
};

// Cooperative levels (accepted and recorded; this system has no sharing rules).
enum SoundCooperativeLevel : int { DSSCL_NORMAL = 1, DSSCL_PRIORITY = 2, DSSCL_EXCLUSIVE = 3 };

class SoundDevice {
public:
    virtual ~SoundDevice() = default;
    virtual HRESULT SetCooperativeLevel(void* window, int level);
    // The output format: the mixer runs at its rate (output is always 16-bit
    // stereo; the back end converts as needed).
    virtual HRESULT SetPrimaryFormat(const SoundFormat& format);
    virtual HRESULT PlayPrimary();
    HRESULT CreateBuffer(const SoundFormat& format, uint32_t bytes, std::unique_ptr<SoundBuffer>& out) {
        return mixer_.CreateBuffer(format, bytes, out);
    }
    SoundMixer& Mixer() { return mixer_; }
    int CooperativeLevel() const { return level_; }

protected:
    SoundMixer mixer_;
    int level_ = 0;
};

// The set of devices of one back end.
class SoundSystem {
public:
    virtual ~SoundSystem() = default;
    virtual HRESULT Enumerate(std::vector<SoundDeviceInfo>& devices) = 0;
    virtual HRESULT CreateDevice(const SoundDeviceInfo& device, std::unique_ptr<SoundDevice>& out) = 0;
};

// The SDL audio back end (the driver SDL chooses, or SDL_AUDIODRIVER).
std::shared_ptr<SoundSystem> CreateSdlSoundSystem();

// A device without a thread: the test renders its output by hand.
class TestSoundDevice : public SoundDevice {
public:
    HRESULT SetPrimaryFormat(const SoundFormat& format) override;
    HRESULT PlayPrimary() override;
    // Mixes frames output frames, advancing every playing buffer's cursor;
    // the samples are appended to Output().
    void Render(uint32_t frames);
    const std::vector<int16_t>& Output() const { return output_; }
    void ClearOutput() { output_.clear(); }
    const SoundFormat& PrimaryFormat() const { return primary_; }
    bool PrimaryPlaying() const { return primaryPlaying_; }

private:
    std::vector<int16_t> output_;
    SoundFormat primary_;
    bool primaryPlaying_ = false;
};

// A back end of test devices; each failure knob makes the matching call fail.
class TestSoundSystem : public SoundSystem {
public:
    HRESULT Enumerate(std::vector<SoundDeviceInfo>& devices) override;
    HRESULT CreateDevice(const SoundDeviceInfo& device, std::unique_ptr<SoundDevice>& out) override;

    int deviceCount = 1;          // devices listed; the first is the primary one
    bool listPrimary = true;      // false: no device carries the primary flag
    HRESULT createResult = DS_OK; // result of CreateDevice
    // The device created last (owned by whoever opened it); null before.
    TestSoundDevice* LastDevice() const { return last_; }

private:
    TestSoundDevice* last_ = nullptr;
};

}  // namespace platform
