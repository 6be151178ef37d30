// The sound mixer of the game: one sound device and a fixed table of tracks.
// Each track streams one TAudioStream through a looping buffer of a few
// hundred milliseconds that the update thread refills, fades and stops. The
// first tracks are reserved for callers that address them by number (music,
// ambience, speech); the rest go to sound effects on demand. A reserved track
// can take a queued start from a sound bank that begins once the playing sound
// has faded out.
//
// Locking: every public operation takes the framework's re-entrant critical
// section; the update thread makes each refill pass inside it. Callers that
// need several track operations as one step hold Lock() themselves and use
// the Do* operations. The device's mixer never takes this lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/AStreams/AudioStream.h"
#include "engine/D3DFrame/DXError/DXError.h"
#include "platform/System.h"
#include "platform/sound/Sound.h"

class TAudioList;

namespace DSFrame {

class EDirectSoundError : public EDirectXError {
public:
    using EDirectXError::EDirectXError;
};

// Options of TDSFramework::Open.
using TSoundOpenFlags = uint32_t;
inline constexpr uint32_t sofReleaseBuffers = 0x02;  // a track's buffer is released after each sound
inline constexpr uint32_t sofUpdateThread = 0x04;    // run the update thread
inline constexpr uint32_t sofPrimaryPlays = 0x08;    // the primary buffer plays continuously
inline constexpr uint32_t sofNormalLevel = 0x10;     // normal cooperative level; primary format not set
inline constexpr uint32_t sofExclusiveLevel = 0x20;  // exclusive cooperative level (else priority)
inline constexpr uint32_t sofGlobalFocus = 0x40;
inline constexpr uint32_t sofStickyFocus = 0x80;

using TSoundTrackFlags = uint32_t;
inline constexpr uint32_t stfInUse = 0x01;
inline constexpr uint32_t stfPlaying = 0x02;
inline constexpr uint32_t stfFading = 0x04;
inline constexpr uint32_t stfLoop = 0x10;
inline constexpr uint32_t stfKeep = 0x20;        // stays in use (stopped) when its stream ends
inline constexpr uint32_t stfOwnsStream = 0x40;  // deletes its stream when freed
inline constexpr uint32_t stfFadeIn = 0x80;

inline constexpr int32_t kFadeSilence = -3000;  // attenuation a fade-out ends at
inline constexpr uint32_t kFadeMs = 1500;
inline constexpr int32_t kEndMarkPlayed = -2;   // everything has been played
inline constexpr int32_t kEndMarkNone = -1;     // the stream still has data

struct TSoundDevice {
    AnsiString Description;
    AnsiString Module;
    bool Primary = false;
    uint8_t Guid[16] = {};
};

struct TSoundTrack {
    TAudioStream* Stream = nullptr;
    uint32_t Flags = 0;
    int32_t BufferBytes = 0;
    TAudioFormat BufferFormat;
    std::unique_ptr<platform::SoundBuffer> Buffer;
    int32_t StreamPosition = 0;
    TAudioStreamState StreamState;
    int32_t WriteCursor = 0;
    // kEndMarkNone, kEndMarkPlayed, or the buffer offset where the data ended.
    int32_t EndMark = kEndMarkNone;
    // Bytes playback still has to pass before it reaches the end mark.
    int64_t EndRemaining = 0;
    int32_t Attenuation = 0;
    int32_t Volume = 0;
    uint32_t FadeStartTime = 0;
    int32_t FadeStart = 0;
    int32_t FadeTarget = 0;
    bool RequestPending = false;
    TAudioList* RequestBank = nullptr;
    int32_t RequestId = 0;
    int32_t RequestStart = 0;
    int32_t RequestVolume = 0;
    bool RequestFadeIn = false;
    bool RequestLoop = false;
    int32_t SoundId = 0;
};

// Volume 0..100 (clamped) as an attenuation in hundredths of a decibel:
// -((100 - v) × 0.63246)², so 100 → 0, 50 → -1000, 0 → -4000.
int32_t VolumeToAttenuation(int32_t volume);

class TDSFramework {
public:
    // The SDL audio back end.
    explicit TDSFramework(void* window);
    // Any back end (tests use the test back end).
    TDSFramework(void* window, std::shared_ptr<platform::SoundSystem> system);
    ~TDSFramework();
    TDSFramework(const TDSFramework&) = delete;
    TDSFramework& operator=(const TDSFramework&) = delete;

    // Opens the device (an index outside the device list means the primary
    // one) with a table of trackCount tracks, the first reservedCount of them
    // reserved. Raises EDirectSoundError when the device cannot be set up.
    void Open(int32_t device, uint32_t flags, int32_t trackCount, int32_t reservedCount, int32_t bufferMs,
              uint32_t rate, uint32_t bits, uint32_t channels);
    // Stops the update thread (it wakes at once), frees every track and the device.
    void Close();

    // Locked operations.
    // A free track above the reserved ones, preferring one whose buffer has
    // the stream's format; -1 (or "All tracks are used." when raiseWhenFull)
    // when none is free. The track owns the stream only with stfOwnsStream,
    // and only when this returns a track.
    int32_t PlayStream(TAudioStream* stream, uint32_t trackFlags, int32_t volume, bool keepPosition,
                       bool raiseWhenFull);
    // A start position outside the sound plays it from its start.
    void PlayFromList(int32_t track, TAudioList* bank, int32_t soundId, int32_t volume, int32_t startPosition,
                      bool fadeIn, bool loop);
    // The caller keeps the stream.
    void PlayStreamOnTrack(int32_t track, TAudioStream* stream, int32_t volume, int32_t startPosition, bool fadeIn,
                           bool loop);
    // Stores the request and fades the playing sound out, unless the track
    // already plays that ID. A reserved track starts the request once the
    // fade has ended; an effect track is freed then, and the request with it.
    void QueueFromList(int32_t track, TAudioList* bank, int32_t soundId, int32_t volume, int32_t startPosition,
                       bool fadeIn, bool loop);
    // In use and playing.
    bool IsTrackPlaying(int32_t track);
    bool IsPlaying(int32_t track) { return IsTrackPlaying(track); }
    void FadeOutTrack(int32_t track);
    void FadeOut(int32_t track) { FadeOutTrack(track); }
    void SetTrackVolume(int32_t track, int32_t volume);
    // The pending request's volume when one is pending, else the track's.
    void SetVolume(int32_t track, int32_t volume);
    void Stop(int32_t track);
    void StopAll();

    // Unlocked operations, for callers that hold Lock().
    int32_t FindTrackAndPlay(TAudioStream* stream, uint32_t trackFlags, int32_t volume, bool keepPosition,
                             bool raiseWhenFull);
    void StartStream(int32_t track, TAudioStream* stream, bool keepPosition, int32_t volume, uint32_t trackFlags);
    bool DoIsPlaying(int32_t track) const;
    void DoFadeOut(int32_t track);
    void DoSetVolume(int32_t track, int32_t volume);
    void DoStop(int32_t track);
    void DoStopAll();
    void StopTrack(int32_t track, bool forced);
    void PauseTrack(int32_t track);
    int32_t GetTrackPosition(int32_t track) const;
    // One pass over the tracks: fades, refills, ends, queued starts. The
    // update thread runs it every buffer length / 10; without the thread the
    // owner calls it.
    void Refill();

    TCriticalSection& Lock() { return lock_; }
    bool IsOpen() const { return open_; }
    uint32_t Flags() const { return flags_; }
    int32_t BufferMs() const { return bufferMs_; }
    int32_t TrackCount() const { return static_cast<int32_t>(tracks_.size()); }
    int32_t ReservedCount() const { return reservedCount_; }
    int32_t TracksInUse() const { return tracksInUse_; }
    const TSoundTrack& Track(int32_t track) const { return tracks_.at(static_cast<size_t>(track)); }
    const std::vector<TSoundDevice>& Devices() const { return devices_; }
    int32_t PrimaryDevice() const { return primaryDevice_; }
    platform::SoundDevice* Device() { return device_.get(); }

private:
    void Initialize(void* window, std::shared_ptr<platform::SoundSystem> system);
    void Finalize();
    void CreateDevice();
    void ReleaseDevice();
    void CreateTrackBuffer(TSoundTrack& t);
    // Fills bytes of buffer memory at a buffer offset; gives the bytes of real
    // data and sets shortRead when the stream ran out.
    int32_t FillBuffer(TSoundTrack& t, uint8_t* memory, int32_t bytes, bool& shortRead);
    // Fills the region [write cursor, + bytes) and follows the end mark.
    void FillRegion(TSoundTrack& t, int32_t bytes);
    void EndFade(int32_t index);
    void UpdateThread();
    bool ValidTrack(int32_t track) const { return track >= 0 && track < TrackCount(); }

    bool open_ = false;
    void* window_ = nullptr;
    std::shared_ptr<platform::SoundSystem> system_;
    std::vector<TSoundDevice> devices_;
    int32_t primaryDevice_ = -1;
    std::unique_ptr<platform::SoundDevice> device_;
    uint32_t flags_ = 0;
    int32_t deviceIndex_ = -1;
    TAudioFormat primaryFormat_;
    int32_t bufferMs_ = 0;
    int32_t reservedCount_ = 0;
    int32_t tracksInUse_ = 0;
    std::vector<TSoundTrack> tracks_;
    TCriticalSection lock_;
    std::thread thread_;
    std::mutex threadMutex_;
    std::condition_variable threadWake_;
    bool stopRequest_ = false;  // guarded by threadMutex_
};

// The program's one sound framework: set by the game's start-up, null without
// a sound device (every sound helper then does nothing).
extern TDSFramework* DSFramework;

}  // namespace DSFrame
