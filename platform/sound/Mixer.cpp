// Sound buffers and the mixer that plays them.
#include <algorithm>
#include <cmath>

#include "platform/sound/Sound.h"

namespace platform {

// A format that passes has frames of 1 to 4 bytes, so BytesPerFrame can serve as a divisor.
// CreateBuffer tests this before it constructs a buffer, because the constructor divides by it at
// once.
bool SoundFormat::IsValid() const {
    return (bits == 8 || bits == 16) && (channels == 1 || channels == 2) && rate >= 1 && rate <= 192000;
}

// ---------------------------------------------------------------- SoundBuffer

SoundBuffer::SoundBuffer(SoundMixer& mixer, const SoundFormat& format, uint32_t bytes)
    : mixer_(mixer), format_(format), frames_(bytes / format.BytesPerFrame()),
      data_(static_cast<size_t>(frames_) * format.BytesPerFrame(), format.bits == 8 ? 128 : 0) {}

// Taking the mutex waits out a Mix in progress, so the mixer is never left with a pointer to a
// destroyed buffer. The mixer must outlive its buffers, since this body still uses it.
SoundBuffer::~SoundBuffer() {
    std::lock_guard<std::mutex> lock(mixer_.mutex_);
    auto& list = mixer_.buffers_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

HRESULT SoundBuffer::GetCurrentPosition(uint32_t* play, uint32_t* write) {
    std::lock_guard<std::mutex> lock(mixer_.mutex_);
    // The upper 32 bits of phase_ are the whole frame and the fraction is dropped: with 4-byte
    // frames, position 2.5 reports byte 8.
    uint32_t offset = static_cast<uint32_t>(phase_ >> 32) * format_.BytesPerFrame();
    if (play) *play = offset;
    if (write) *write = offset;
    return DS_OK;
}

HRESULT SoundBuffer::SetCurrentPosition(uint32_t play) {
    if (play >= Size()) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(mixer_.mutex_);
    // Byte 7 with 4-byte frames gives frame 1 and a zero fraction, so the next mixed sample is
    // that frame itself, without interpolation.
    phase_ = static_cast<uint64_t>(play / format_.BytesPerFrame()) << 32;
    return DS_OK;
}

HRESULT SoundBuffer::Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1,
                          void** part2, uint32_t* bytes2) {
    if (!part1 || !bytes1 || bytes == 0 || bytes > Size() || offset >= Size()) return DSERR_INVALIDPARAM;
    // The mutex orders the caller's writes after the mixer's earlier reads.
    std::lock_guard<std::mutex> lock(mixer_.mutex_);
    if (locked_) return DSERR_INVALIDCALL;
    // A region that runs past the end goes on at byte 0. In a 16-byte ring, offset 12 and 8 bytes
    // give 4 bytes at 12 and 4 at the start.
    uint32_t first = std::min(bytes, Size() - offset);
    *part1 = data_.data() + offset;
    *bytes1 = first;
    uint32_t second = bytes - first;
    if (second > 0 && (!part2 || !bytes2)) return DSERR_INVALIDPARAM;
    if (part2) *part2 = second ? data_.data() : nullptr;
    if (bytes2) *bytes2 = second;
    // Set only after the last check, so a refused call leaves no region locked. The caller writes
    // after the mutex is released; from here on MixBuffer goes by this flag and the two fields
    // below.
    locked_ = true;
    lockStart_ = offset;
    lockBytes_ = bytes;
    return DS_OK;
}

// The arguments are not used: a buffer has at most one locked region, and Lock has recorded it.
HRESULT SoundBuffer::Unlock(void*, uint32_t, void*, uint32_t) {
    std::lock_guard<std::mutex> lock(mixer_.mutex_);
    if (!locked_) return DSERR_INVALIDCALL;
    locked_ = false;
    return DS_OK;
}

HRESULT SoundBuffer::Play(bool looping) {
    std::lock_guard<std::mutex> lock(mixer_.mutex_);
    // phase_ stays as it is, so play resumes where Stop left it, or at the start after a run
    // without looping has ended by itself.
    playing_ = frames_ > 0;
    looping_ = looping;
    return DS_OK;
}

HRESULT SoundBuffer::Stop() {
    std::lock_guard<std::mutex> lock(mixer_.mutex_);
    playing_ = false;
    return DS_OK;
}

bool SoundBuffer::IsPlaying() {
    std::lock_guard<std::mutex> lock(mixer_.mutex_);
    return playing_;
}

HRESULT SoundBuffer::SetVolume(int32_t attenuation) {
    if (attenuation > DSBVOLUME_MAX || attenuation < DSBVOLUME_MIN) return DSERR_INVALIDPARAM;
    int32_t gain = SoundMixer::GainOf(attenuation);
    std::lock_guard<std::mutex> lock(mixer_.mutex_);
    attenuation_ = attenuation;
    gain_ = gain;
    return DS_OK;
}

int32_t SoundBuffer::GetVolume() {
    std::lock_guard<std::mutex> lock(mixer_.mutex_);
    return attenuation_;
}

// ----------------------------------------------------------------- SoundMixer

SoundMixer::~SoundMixer() = default;

void SoundMixer::SetOutputRate(uint32_t rate) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Mix divides by this rate, so a zero is ignored and the old rate stays.
    if (rate > 0) outputRate_ = rate;
}

uint32_t SoundMixer::OutputRate() {
    std::lock_guard<std::mutex> lock(mutex_);
    return outputRate_;
}

size_t SoundMixer::BufferCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return buffers_.size();
}

int32_t SoundMixer::GainOf(int32_t attenuation) {
    if (attenuation >= 0) return 65536;
    if (attenuation <= DSBVOLUME_MIN) return 0;
    // Dividing hundredths of a decibel by 2000 gives the power of ten of an amplitude ratio: -600
    // gives 10 to the -0.3, about 0.5012, which is 32846 in 16.16.
    return static_cast<int32_t>(std::lround(65536.0 * std::pow(10.0, attenuation / 2000.0)));
}

HRESULT SoundMixer::CreateBuffer(const SoundFormat& format, uint32_t bytes, std::unique_ptr<SoundBuffer>& out) {
    // A buffer already in out must go before the lock below is taken: its destructor locks the
    // mutex of its mixer, and std::mutex cannot be locked twice by one thread.
    out.reset();
    if (!format.IsValid()) return DSERR_BADFORMAT;
    // At least one whole frame keeps frames_ above zero, which the modulo in MixBuffer needs.
    if (bytes < format.BytesPerFrame() || bytes > (64u << 20)) return DSERR_INVALIDPARAM;
    std::unique_ptr<SoundBuffer> buffer;
    try {
        buffer.reset(new SoundBuffer(*this, format, bytes));
    } catch (const std::bad_alloc&) {
        return DSERR_OUTOFMEMORY;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    buffers_.push_back(buffer.get());
    out = std::move(buffer);
    return DS_OK;
}

namespace {

// One frame of a buffer as a 16-bit stereo pair.
inline void FrameAt(const SoundBuffer& b, const uint8_t* data, const SoundFormat& f, uint32_t frame,
                    int32_t& left, int32_t& right) {
    if (f.bits == 16) {
        const uint8_t* p = data + static_cast<size_t>(frame) * f.BytesPerFrame();
        left = static_cast<int16_t>(p[0] | (p[1] << 8));
        right = f.channels == 2 ? static_cast<int16_t>(p[2] | (p[3] << 8)) : left;
    } else {
        const uint8_t* p = data + static_cast<size_t>(frame) * f.channels;
        // Unsigned 8-bit samples centre on 128: 0 becomes -32768, 128 becomes 0 and 255 becomes
        // 32512.
        left = (static_cast<int32_t>(p[0]) - 128) * 256;
        right = f.channels == 2 ? (static_cast<int32_t>(p[1]) - 128) * 256 : left;
    }
}

}  // namespace

// Mix calls this with the mutex held. Samples are added to acc, so a buffer that stops early
// leaves the rest of the chunk to the others.
void SoundMixer::MixBuffer(SoundBuffer& b, int32_t* acc, uint32_t frames, uint64_t step) {
    const SoundFormat& f = b.format_;
    const uint8_t* data = b.data_.data();
    const uint64_t end = static_cast<uint64_t>(b.frames_) << 32;
    const int64_t gain = b.gain_;
    // The owner is writing a locked region: its frames sound as silence.
    const uint64_t size = b.data_.size(), bytesPerFrame = f.BytesPerFrame();
    auto sample = [&](uint32_t frame, int32_t& left, int32_t& right) {
        // The distance from the lock's start to the frame's first byte, measured forwards round
        // the ring, so a wrapped region needs no second test. With size 16, lock start 12 and 8
        // locked bytes, byte 0 is at distance 4 and silent, byte 4 at distance 8 and heard.
        if (b.locked_ && (frame * bytesPerFrame + size - b.lockStart_) % size < b.lockBytes_)
            left = right = 0;
        else
            FrameAt(b, data, f, frame, left, right);
    };
    for (uint32_t i = 0; i < frames; ++i) {
        uint32_t frame = static_cast<uint32_t>(b.phase_ >> 32);
        uint32_t frac = static_cast<uint32_t>(b.phase_);
        int32_t l0, r0;
        sample(frame, l0, r0);
        if (frac != 0) {
            // Linear interpolation towards the next frame (the first one when looping).
            uint32_t next = frame + 1;
            if (next >= b.frames_) next = b.looping_ ? 0 : frame;
            int32_t l1, r1;
            sample(next, l1, r1);
            // The product needs 64 bits. From 1000 towards 2000 with a fraction of 0x80000000,
            // half is added and the result is 1500.
            l0 += static_cast<int32_t>((static_cast<int64_t>(l1 - l0) * frac) >> 32);
            r0 += static_cast<int32_t>((static_cast<int64_t>(r1 - r0) * frac) >> 32);
        }
        acc[2 * i] += static_cast<int32_t>((l0 * gain) >> 16);
        acc[2 * i + 1] += static_cast<int32_t>((r0 * gain) >> 16);
        b.phase_ += step;
        if (b.phase_ >= end) {
            if (!b.looping_) {
                b.phase_ = 0;
                b.playing_ = false;
                return;
            }
            // One step can be longer than a short ring, so a single subtraction would not do. The
            // fraction survives: in a 10-frame ring 10.5 becomes 0.5.
            b.phase_ %= end;
        }
    }
}

void SoundMixer::Mix(int16_t* out, uint32_t frames) {
    constexpr uint32_t kChunk = 512;
    int32_t acc[2 * kChunk];
    std::lock_guard<std::mutex> lock(mutex_);
    while (frames > 0) {
        uint32_t n = std::min(frames, kChunk);
        std::fill(acc, acc + 2 * n, 0);
        for (SoundBuffer* b : buffers_) {
            if (!b->playing_ || b->frames_ == 0) continue;
            // Source frames per output frame in 32.32: a 22050 Hz buffer at 44100 Hz steps by
            // 0x80000000, half a frame.
            uint64_t step = (static_cast<uint64_t>(b->format_.rate) << 32) / outputRate_;
            MixBuffer(*b, acc, n, step);
        }
        // Saturation comes after the last buffer is added, so loud samples of opposite sign can
        // still cancel in the 32-bit sum.
        for (uint32_t i = 0; i < 2 * n; ++i) out[i] = static_cast<int16_t>(std::clamp(acc[i], -32768, 32767));
        out += 2 * n;
        frames -= n;
    }
}

// ----------------------------------------------------------------- SoundDevice

HRESULT SoundDevice::SetCooperativeLevel(void*, int level) {
    if (level < DSSCL_NORMAL || level > DSSCL_EXCLUSIVE) return DSERR_INVALIDPARAM;
    level_ = level;
    return DS_OK;
}

HRESULT SoundDevice::SetPrimaryFormat(const SoundFormat& format) {
    if (!format.IsValid()) return DSERR_BADFORMAT;
    // Only the rate has an effect; bits and channels are checked and then dropped, as Mix writes
    // 16-bit stereo regardless.
    mixer_.SetOutputRate(format.rate);
    return DS_OK;
}

HRESULT SoundDevice::PlayPrimary() { return DS_OK; }

// ------------------------------------------------------------- test back end

HRESULT TestSoundDevice::SetPrimaryFormat(const SoundFormat& format) {
    HRESULT hr = SoundDevice::SetPrimaryFormat(format);
    if (SUCCEEDED(hr)) primary_ = format;
    return hr;
}

HRESULT TestSoundDevice::PlayPrimary() {
    primaryPlaying_ = true;
    return DS_OK;
}

void TestSoundDevice::Render(uint32_t frames) {
    size_t at = output_.size();
    // The resize may move the samples, so the pointer for Mix is taken after it.
    output_.resize(at + 2 * static_cast<size_t>(frames));
    mixer_.Mix(output_.data() + at, frames);
}

HRESULT TestSoundSystem::Enumerate(std::vector<SoundDeviceInfo>& devices) {
    devices.clear();
    for (int i = 0; i < deviceCount; ++i) {
        SoundDeviceInfo d;
        d.description = i == 0 ? "Primary Sound Driver" : "Test device " + std::to_string(i);
        d.module = "test";
        d.primary = i == 0 && listPrimary;
        d.guid[0] = static_cast<uint8_t>(i);
        devices.push_back(d);
    }
    return DS_OK;
}

HRESULT TestSoundSystem::CreateDevice(const SoundDeviceInfo&, std::unique_ptr<SoundDevice>& out) {
    out.reset();
    if (FAILED(createResult)) return createResult;
    auto device = std::make_unique<TestSoundDevice>();
    // A plain pointer beside the caller's ownership; a failed call returns earlier and leaves the
    // previous one in place.
    last_ = device.get();
    out = std::move(device);
    return DS_OK;
}

}  // namespace platform
