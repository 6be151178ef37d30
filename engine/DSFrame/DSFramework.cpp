/*
 * Plays sounds by streaming them through looping device buffers, one per track. A start fills the
 * whole buffer, and each later Refill pass rewrites only the part that playback has passed since
 * the last fill, so data runs from the stream through FillBuffer into the region that FillRegion
 * has locked. The track table is shared between callers and the update thread under lock_, while
 * threadMutex_ guards just the stop request. Starts do nothing until Open has succeeded, and Close
 * must end the thread before it touches the tracks.
 */
#include "engine/DSFrame/DSFramework.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <system_error>

#include "engine/AStreams/AudioList.h"

namespace DSFrame {

namespace {

// A start outside the stream (a place kept from a longer sound, say) plays
// it from its start.
int32_t StartFrame(const TAudioStream& stream, int32_t startPosition) {
    // The length itself passes as a start: with a length of 1000, 1000 is kept, while 1001 and -1
    // become 0.
    return startPosition >= 0 && startPosition <= stream.Length() ? startPosition : 0;
}

}  // namespace

TDSFramework* DSFramework = nullptr;

// The cast drops the fraction: volume 75 gives 25 * 0.63246 = 15.81, squared 250.003, so -250.
// Volumes of 13 and below land under kFadeSilence (13 gives -3027), which the fade code in Refill
// has to allow for.
int32_t VolumeToAttenuation(int32_t volume) {
    volume = std::clamp(volume, 0, 100);
    double x = (100 - volume) * 0.63246;
    return -static_cast<int32_t>(x * x);
}

// ------------------------------------------------------------ set-up

TDSFramework::TDSFramework(void* window) {
    // The destructor does not run for an object whose constructor throws, so the partly built
    // state is released here before the exception goes on.
    try {
        Initialize(window, platform::CreateSdlSoundSystem());
    } catch (...) {
        Finalize();
        throw;
    }
}

TDSFramework::TDSFramework(void* window, std::shared_ptr<platform::SoundSystem> system) {
    try {
        Initialize(window, std::move(system));
    } catch (...) {
        Finalize();
        throw;
    }
}

TDSFramework::~TDSFramework() { Finalize(); }

void TDSFramework::Initialize(void* window, std::shared_ptr<platform::SoundSystem> system) {
    window_ = window;
    system_ = std::move(system);
    std::vector<platform::SoundDeviceInfo> list;
    if (!system_ || FAILED(system_->Enumerate(list)) || list.empty())
        throw EDirectSoundError(AnsiString("No sound devices were found during enumeration."));
    for (const platform::SoundDeviceInfo& info : list) {
        TSoundDevice d;
        d.Description = info.description.substr(0, 79);
        d.Module = info.module.substr(0, 79);
        d.Primary = info.primary;
        std::memcpy(d.Guid, info.guid, sizeof d.Guid);
        devices_.push_back(d);
        // The first device marked primary wins. Open falls back on this index, which is why a list
        // without a primary device is refused below.
        if (d.Primary && primaryDevice_ < 0) primaryDevice_ = static_cast<int32_t>(devices_.size()) - 1;
    }
    if (primaryDevice_ < 0) throw EDirectSoundError(AnsiString("Primary device not found."));
}

// Close comes first so that the thread has ended and the device is gone before the sound system
// that created it is let go. It also runs after a failed Initialize, when there may be nothing to
// close.
void TDSFramework::Finalize() {
    Close();
    devices_.clear();
    primaryDevice_ = -1;
    system_.reset();
}

void TDSFramework::Open(int32_t device, uint32_t flags, int32_t trackCount, int32_t reservedCount, int32_t bufferMs,
                        uint32_t rate, uint32_t bits, uint32_t channels) {
    // This must come before the guard: Close joins the update thread, whose pass needs lock_, so
    // joining with the lock held could wait forever. For the same reason a caller must not hold
    // Lock() around Open or Close while the thread runs.
    Close();
    TCriticalSectionLock guard(lock_);
    flags_ = flags;
    bufferMs_ = std::clamp(bufferMs, 50, 10000);
    deviceIndex_ = device >= 0 && device < static_cast<int32_t>(devices_.size()) ? device : primaryDevice_;
    // The last value is the bytes per frame: 2 channels of 16 bits give 2 * 16 / 8 = 4.
    primaryFormat_ = {rate, bits, channels, channels * bits / 8};
    try {
        CreateDevice();
        tracks_.clear();
        tracks_.resize(static_cast<size_t>(std::clamp(trackCount, 0, 256)));
        reservedCount_ = std::clamp(reservedCount, 0, TrackCount());
        tracksInUse_ = 0;
        if (flags_ & sofUpdateThread) {
            {
                std::lock_guard<std::mutex> l(threadMutex_);
                // Close leaves the request set after ending an earlier thread; without this reset
                // a new thread would leave its loop at once.
                stopRequest_ = false;
            }
            try {
                // The thread starts while lock_ is still held, so its first pass cannot enter
                // Refill until Open has returned and the table is complete.
                thread_ = std::thread(&TDSFramework::UpdateThread, this);
            } catch (const std::system_error&) {
                throw Exception("Error creating update thread.");
            }
        }
    } catch (...) {
        // Close has already cleared open_, so a failed set-up leaves the framework closed.
        // Clearing the tracks first destroys their buffers before the device.
        tracks_.clear();
        ReleaseDevice();
        flags_ = 0;
        throw;
    }
    open_ = true;
}

void TDSFramework::CreateDevice() {
    const platform::SoundDeviceInfo info = [&] {
        platform::SoundDeviceInfo i;
        const TSoundDevice& d = devices_.at(static_cast<size_t>(deviceIndex_));
        i.description = d.Description;
        i.module = d.Module;
        i.primary = d.Primary;
        std::memcpy(i.guid, d.Guid, sizeof i.guid);
        return i;
    }();
    HRESULT hr = system_->CreateDevice(info, device_);
    // A call that reports success but gives no device counts as a failure too, reported as
    // DSERR_GENERIC.
    if (FAILED(hr) || !device_) {
        device_.reset();
        throw EDirectSoundError("Error creating DirectSound (%s).", FAILED(hr) ? hr : DSERR_GENERIC);
    }
    // The normal level wins when both level flags are set; with neither flag the level is
    // priority.
    int level = (flags_ & sofNormalLevel) ? platform::DSSCL_NORMAL
                : (flags_ & sofExclusiveLevel) ? platform::DSSCL_EXCLUSIVE : platform::DSSCL_PRIORITY;
    hr = device_->SetCooperativeLevel(window_, level);
    if (FAILED(hr)) {
        ReleaseDevice();
        throw EDirectSoundError("SetCooperativeLevel for DirectSound failed (%s).", hr);
    }
    // DirectSound accepts a primary buffer format only from the priority level upward, so the
    // normal level skips this step.
    if (!(flags_ & sofNormalLevel)) {
        platform::SoundFormat f{primaryFormat_.Rate, primaryFormat_.Bits, primaryFormat_.Channels};
        hr = device_->SetPrimaryFormat(f);
        if (FAILED(hr)) {
            ReleaseDevice();
            throw EDirectSoundError("Error setting format of primary buffer (%s).", hr);
        }
    }
    if (flags_ & sofPrimaryPlays) {
        hr = device_->PlayPrimary();
        if (FAILED(hr)) {
            ReleaseDevice();
            throw EDirectSoundError("Error setting primary buffer to continuous play mode (%s).", hr);
        }
    }
}

void TDSFramework::ReleaseDevice() {
    // Buffers belong to the device's mixer: they go first.
    for (TSoundTrack& t : tracks_) t.Buffer.reset();
    device_.reset();
}

void TDSFramework::Close() {
    if (thread_.joinable()) {
        {
            // Setting the flag under the mutex keeps the wake-up from being lost between the
            // thread's test of the flag and its wait.
            std::lock_guard<std::mutex> l(threadMutex_);
            stopRequest_ = true;
        }
        threadWake_.notify_all();
        thread_.join();
    }
    TCriticalSectionLock guard(lock_);
    for (int32_t i = 0; i < TrackCount(); ++i) {
        // Forced, so tracks with stfKeep are freed as well and streams owned by tracks in use are
        // deleted before the table is cleared.
        StopTrack(i, true);
        tracks_[static_cast<size_t>(i)].Buffer.reset();
    }
    tracks_.clear();
    tracksInUse_ = 0;
    reservedCount_ = 0;
    ReleaseDevice();
    flags_ = 0;
    open_ = false;
}

void TDSFramework::UpdateThread() {
    // Ten passes per buffer length leave a wide margin before playback reaches old data: a 500 ms
    // buffer is topped up about every 50 ms.
    const auto interval = std::chrono::milliseconds(std::max(1, bufferMs_ / 10));
    std::unique_lock<std::mutex> l(threadMutex_);
    while (!stopRequest_) {
        threadWake_.wait_for(l, interval, [this] { return stopRequest_; });
        if (stopRequest_) break;
        // The mutex is released for the pass so that Close can post its stop request while a
        // refill is running.
        l.unlock();
        // An exception that left the thread function would end the whole program.
        try {
            TCriticalSectionLock guard(lock_);
            Refill();
        } catch (...) {
            // A pass that fails is retried on the next one.
        }
        l.lock();
    }
}

// ------------------------------------------------------------ locked operations

int32_t TDSFramework::PlayStream(TAudioStream* stream, uint32_t trackFlags, int32_t volume, bool keepPosition,
                                 bool raiseWhenFull) {
    TCriticalSectionLock guard(lock_);
    return FindTrackAndPlay(stream, trackFlags, volume, keepPosition, raiseWhenFull);
}

void TDSFramework::PlayFromList(int32_t track, TAudioList* bank, int32_t soundId, int32_t volume,
                                int32_t startPosition, bool fadeIn, bool loop) {
    TCriticalSectionLock guard(lock_);
    if (!ValidTrack(track) || !open_) return;
    TSoundTrack& t = tracks_[static_cast<size_t>(track)];
    t.RequestPending = false;
    t.SoundId = soundId;
    DoStop(track);
    // ID 0 or a missing bank therefore just stops the track. A queued request with ID 0 uses this
    // to fade a track into silence.
    if (soundId == 0 || !bank) return;
    TAudioStream* stream = nullptr;
    try {
        stream = bank->Find(soundId);
    } catch (...) {
        return;
    }
    if (!stream) return;
    // A bank that keeps its streams only lends them. Otherwise the stream belongs to this call
    // until StartStream succeeds, and from then on to the track through stfOwnsStream.
    const bool owned = !bank->KeepsStreams();
    try {
        stream->Seek(StartFrame(*stream, startPosition));
        uint32_t flags = (owned ? stfOwnsStream : 0) | (loop ? stfLoop : 0) | (fadeIn ? stfFadeIn : 0);
        StartStream(track, stream, true, volume, flags);
    } catch (...) {
        // StartStream drops its pointer to the stream when it fails, so this is the only delete.
        if (owned) delete stream;
    }
}

void TDSFramework::PlayStreamOnTrack(int32_t track, TAudioStream* stream, int32_t volume, int32_t startPosition,
                                     bool fadeIn, bool loop) {
    TCriticalSectionLock guard(lock_);
    if (!ValidTrack(track) || !open_) return;
    TSoundTrack& t = tracks_[static_cast<size_t>(track)];
    t.RequestPending = false;
    // The stream has no bank ID. Clearing the old one keeps QueueFromList from taking this sound
    // for the bank sound that played here before.
    t.SoundId = 0;
    DoStop(track);
    if (!stream) return;
    try {
        stream->Seek(StartFrame(*stream, startPosition));
        StartStream(track, stream, true, volume, (loop ? stfLoop : 0) | (fadeIn ? stfFadeIn : 0));
    } catch (...) {
    }
}

void TDSFramework::QueueFromList(int32_t track, TAudioList* bank, int32_t soundId, int32_t volume,
                                 int32_t startPosition, bool fadeIn, bool loop) {
    TCriticalSectionLock guard(lock_);
    if (!ValidTrack(track)) return;
    TSoundTrack& t = tracks_[static_cast<size_t>(track)];
    // SoundId takes the queued ID at once, so repeating a request while the old sound is still
    // fading also returns here, and the pending request keeps its first volume and start.
    if (DoIsPlaying(track) && t.SoundId == soundId) return;
    t.RequestBank = bank;
    t.RequestId = soundId;
    t.RequestVolume = volume;
    t.RequestStart = startPosition;
    t.RequestFadeIn = fadeIn;
    t.RequestLoop = loop;
    t.SoundId = soundId;
    t.RequestPending = true;
    // On a silent track this does nothing, and a reserved track starts the request at the next
    // Refill pass.
    DoFadeOut(track);
}

bool TDSFramework::IsTrackPlaying(int32_t track) {
    TCriticalSectionLock guard(lock_);
    return DoIsPlaying(track);
}

void TDSFramework::FadeOutTrack(int32_t track) {
    TCriticalSectionLock guard(lock_);
    DoFadeOut(track);
}

void TDSFramework::SetTrackVolume(int32_t track, int32_t volume) {
    TCriticalSectionLock guard(lock_);
    DoSetVolume(track, volume);
}

void TDSFramework::SetVolume(int32_t track, int32_t volume) {
    TCriticalSectionLock guard(lock_);
    if (!ValidTrack(track)) return;
    TSoundTrack& t = tracks_[static_cast<size_t>(track)];
    // While a request waits, the old sound is usually fading out. DoSetVolume would cancel that
    // fade, and the queued sound would then have to wait for the old one to end, so the new volume
    // goes to the request instead.
    if (t.RequestPending)
        t.RequestVolume = volume;
    else
        DoSetVolume(track, volume);
}

void TDSFramework::Stop(int32_t track) {
    TCriticalSectionLock guard(lock_);
    DoStop(track);
}

void TDSFramework::StopAll() {
    TCriticalSectionLock guard(lock_);
    DoStopAll();
}

// ------------------------------------------------------------ unlocked operations

bool TDSFramework::DoIsPlaying(int32_t track) const {
    if (!ValidTrack(track)) return false;
    uint32_t f = tracks_[static_cast<size_t>(track)].Flags;
    // Both bits are needed: a paused track, or a kept one whose stream has ended, is still in use
    // but not playing.
    return (f & stfInUse) && (f & stfPlaying);
}

int32_t TDSFramework::GetTrackPosition(int32_t track) const {
    // This is the stream's read position after the last fill, so it runs ahead of what is heard by
    // up to one buffer length. It survives a stop.
    return ValidTrack(track) ? tracks_[static_cast<size_t>(track)].StreamPosition : 0;
}

void TDSFramework::DoFadeOut(int32_t track) {
    if (!DoIsPlaying(track)) return;
    TSoundTrack& t = tracks_[static_cast<size_t>(track)];
    // A fade-out already under way keeps its clock; restarting it on each call would put off the
    // end of the sound.
    if ((t.Flags & stfFading) && t.FadeTarget == kFadeSilence) return;
    t.Flags |= stfFading;
    t.FadeStartTime = timeGetTime();
    // Starting from the current attenuation avoids a jump when a fade-in is cut short.
    t.FadeStart = t.Attenuation;
    t.FadeTarget = kFadeSilence;
}

void TDSFramework::DoSetVolume(int32_t track, int32_t volume) {
    if (!ValidTrack(track)) return;
    TSoundTrack& t = tracks_[static_cast<size_t>(track)];
    // An unchanged volume returns early and so leaves a running fade alone.
    if (!(t.Flags & stfInUse) || t.Volume == volume) return;
    // A new volume ends any fade, a fade-out included: the sound then plays on at the new level.
    t.Flags &= ~stfFading;
    t.Volume = volume;
    t.Attenuation = VolumeToAttenuation(volume);
    if (t.Buffer) t.Buffer->SetVolume(t.Attenuation);
}

void TDSFramework::DoStop(int32_t track) {
    if (!ValidTrack(track)) return;
    StopTrack(track, true);
    // StopTrack leaves a pending request in place; dropping it here is what sets a deliberate stop
    // apart from a sound that merely ended.
    tracks_[static_cast<size_t>(track)].RequestPending = false;
}

void TDSFramework::DoStopAll() {
    // A reserved track may hold a request while nothing plays on it. The loop below skips such a
    // track, and the next Refill would start the request.
    for (int32_t i = 0; i < reservedCount_; ++i) tracks_[static_cast<size_t>(i)].RequestPending = false;
    for (int32_t i = 0; i < TrackCount(); ++i)
        if (DoIsPlaying(i)) DoStop(i);
}

void TDSFramework::StopTrack(int32_t track, bool forced) {
    if (!ValidTrack(track)) return;
    TSoundTrack& t = tracks_[static_cast<size_t>(track)];
    // A second stop returns here, so the stream is deleted once and tracksInUse_ is lowered once
    // per start.
    if (!(t.Flags & stfInUse)) return;
    if (t.Flags & stfPlaying) {
        if (t.Buffer) t.Buffer->Stop();
        t.Flags &= ~stfPlaying;
    }
    // A kept track holds on to its slot, its stream and its place in tracksInUse_ until a forced
    // stop.
    if (!forced && (t.Flags & stfKeep)) return;
    t.Flags &= ~stfInUse;
    if (t.Flags & stfOwnsStream) delete t.Stream;
    t.Stream = nullptr;
    t.Flags &= ~stfOwnsStream;
    if (flags_ & sofReleaseBuffers) t.Buffer.reset();
    --tracksInUse_;
}

void TDSFramework::PauseTrack(int32_t track) {
    if (!ValidTrack(track)) return;
    TSoundTrack& t = tracks_[static_cast<size_t>(track)];
    if (t.Buffer) t.Buffer->Stop();
    // stfInUse stays set, so the stream and the slot are held until the track is stopped or
    // restarted.
    t.Flags &= ~stfPlaying;
}

int32_t TDSFramework::FindTrackAndPlay(TAudioStream* stream, uint32_t trackFlags, int32_t volume, bool keepPosition,
                                       bool raiseWhenFull) {
    if (!stream || !open_) return -1;
    int32_t found = -1;
    const TAudioFormat& f = stream->Format();
    for (int32_t i = reservedCount_; i < TrackCount(); ++i) {
        const TSoundTrack& t = tracks_[static_cast<size_t>(i)];
        if (t.Flags & stfInUse) continue;
        // With sofReleaseBuffers no free track has a buffer worth matching, so the first free one
        // will do.
        if (flags_ & sofReleaseBuffers) {
            found = i;
            break;
        }
        if (t.Buffer && t.BufferFormat.Rate == f.Rate && t.BufferFormat.Bits == f.Bits &&
            t.BufferFormat.Channels == f.Channels) {
            found = i;
            break;
        }
        // Remembers the first free track but keeps looking for a matching buffer. If track 4 is
        // free with another format and track 6 is free with the right one, 6 is taken; without 6,
        // 4 gets a new buffer.
        if (found < 0) found = i;
    }
    if (found < 0) {
        if (raiseWhenFull) throw Exception("All tracks are used.");
        return -1;
    }
    StartStream(found, stream, keepPosition, volume, trackFlags);
    return found;
}

void TDSFramework::CreateTrackBuffer(TSoundTrack& t) {
    t.Buffer.reset();
    int32_t frames = MsToFrames(bufferMs_, t.BufferFormat.Rate);
    // The size is a whole number of frames, so no frame is split where the buffer wraps: 11025
    // frames of 4 bytes take 44100 bytes.
    t.BufferBytes = frames > 0 ? frames * static_cast<int32_t>(t.BufferFormat.BytesPerFrame) : 0;
    platform::SoundFormat f{t.BufferFormat.Rate, t.BufferFormat.Bits, t.BufferFormat.Channels};
    HRESULT hr = device_ ? device_->CreateBuffer(f, static_cast<uint32_t>(t.BufferBytes), t.Buffer) : DSERR_UNINITIALIZED;
    if (FAILED(hr) || !t.Buffer) {
        t.Buffer.reset();
        throw EDirectSoundError("Error creating secondary buffer (%s).", FAILED(hr) ? hr : DSERR_GENERIC);
    }
}

void TDSFramework::StartStream(int32_t track, TAudioStream* stream, bool keepPosition, int32_t volume,
                               uint32_t trackFlags) {
    if (!ValidTrack(track) || !stream) return;
    DoStop(track);
    TSoundTrack& t = tracks_[static_cast<size_t>(track)];
    const TAudioFormat& f = stream->Format();
    // A buffer of the same format is reused as it is, which saves creating one for every sound.
    if ((flags_ & sofReleaseBuffers) || !t.Buffer || t.BufferFormat.Rate != f.Rate || t.BufferFormat.Bits != f.Bits ||
        t.BufferFormat.Channels != f.Channels) {
        t.BufferFormat = f;
        CreateTrackBuffer(t);
    }
    t.RequestPending = false;
    t.Stream = stream;
    // The state bits are stripped from the caller's flags; in use and playing are set only after
    // the buffer has been filled.
    t.Flags = trackFlags & ~(stfInUse | stfPlaying | stfFading);
    t.StreamPosition = stream->Position();
    t.WriteCursor = 0;
    t.EndMark = kEndMarkNone;
    t.EndRemaining = 0;
    t.Volume = volume;
    t.Attenuation = VolumeToAttenuation(volume);
    if (t.Flags & stfFadeIn) {
        t.Flags |= stfFading;
        t.FadeStartTime = timeGetTime();
        t.FadeStart = kFadeSilence;
        t.FadeTarget = t.Attenuation;
        t.Attenuation = kFadeSilence;
    }
    try {
        t.Buffer->SetVolume(t.Attenuation);
        if (!keepPosition) stream->Seek(0);
        t.Buffer->SetCurrentPosition(0);
        // Filling the whole buffer from offset 0 brings the write cursor back to 0, equal to the
        // play position, so Refill sees nothing to do until playback moves.
        FillRegion(t, t.BufferBytes);
        t.StreamPosition = stream->Position();
        // A borrowed stream may be read by others between passes, so the track saves its own state
        // here and restores it before each refill.
        if (!(t.Flags & stfOwnsStream)) stream->SaveState(t.StreamState);
    } catch (...) {
        // The caller keeps the stream of a start that failed.
        t.Stream = nullptr;
        t.Flags = 0;
        throw;
    }
    t.Buffer->Play(true);
    t.Flags |= stfInUse | stfPlaying;
    ++tracksInUse_;
}

// ------------------------------------------------------------ filling

int32_t TDSFramework::FillBuffer(TSoundTrack& t, uint8_t* memory, int32_t bytes, bool& shortRead) {
    TAudioStream& s = *t.Stream;
    const int32_t bpf = static_cast<int32_t>(t.BufferFormat.BytesPerFrame);
    // 8-bit samples are unsigned with their midpoint at 128; wider ones are signed around 0.
    const uint8_t silence = t.BufferFormat.Bits == 8 ? 128 : 0;
    if (t.Flags & stfLoop) {
        int32_t filled = 0;
        int idle = 0;
        while (filled < bytes) {
            // A loop can wrap inside one region: if 300 frames are wanted and 100 are left, 100
            // are read, the stream is rewound and the other 200 come from its start.
            if (s.FramesLeft() <= 0) s.Seek(0);
            int32_t frames = std::min(s.FramesLeft(), (bytes - filled) / bpf);
            int32_t got = frames > 0 ? std::clamp(s.Read(memory + filled, frames), 0, frames) : 0;
            if (got < frames) s.Seek(0);
            if (got == 0) {
                // A stream that yields nothing, even from its start, must not
                // keep the loop (and the lock) busy: silence, and the track ends.
                if (++idle >= 2 || (bytes - filled) / bpf == 0) {
                    std::memset(memory + filled, silence, static_cast<size_t>(bytes - filled));
                    t.EndMark = kEndMarkPlayed;
                    break;
                }
                continue;
            }
            idle = 0;
            filled += got * bpf;
        }
        return bytes;
    }
    int32_t frames = std::min(s.FramesLeft(), bytes / bpf);
    int32_t got = frames > 0 ? std::clamp(s.Read(memory, frames), 0, frames) : 0;
    int32_t real = got * bpf;
    if (real < bytes) {
        // The rest is padded with silence so that old sound is not heard again while playback runs
        // on to the end mark.
        std::memset(memory + real, silence, static_cast<size_t>(bytes - real));
        shortRead = true;
    }
    return real;
}

void TDSFramework::FillRegion(TSoundTrack& t, int32_t bytes) {
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    // A region that crosses the buffer's end comes back in two parts: in a buffer of 1000 bytes,
    // 300 bytes from 900 give 100 at the end and 200 at the start. A failed lock leaves the write
    // cursor unmoved.
    if (FAILED(t.Buffer->Lock(static_cast<uint32_t>(t.WriteCursor), static_cast<uint32_t>(bytes), &p1, &n1, &p2, &n2)))
        return;  // the old contents play once more
    bool shortRead = false;
    int32_t real = 0;
    try {
        real += FillBuffer(t, static_cast<uint8_t*>(p1), static_cast<int32_t>(n1), shortRead);
        if (p2 && n2 > 0 && !(t.EndMark == kEndMarkPlayed && (t.Flags & stfLoop)))
            real += FillBuffer(t, static_cast<uint8_t*>(p2), static_cast<int32_t>(n2), shortRead);
    } catch (...) {
        t.Buffer->Unlock(p1, n1, p2, n2);
        throw;
    }
    t.Buffer->Unlock(p1, n1, p2, n2);
    const int32_t start = t.WriteCursor;
    t.WriteCursor = static_cast<int32_t>((static_cast<int64_t>(t.WriteCursor) + bytes) % t.BufferBytes);
    if (t.Flags & stfLoop) return;
    // The end mark is passed once playback has consumed every byte of real
    // data; counting the bytes played also covers a mark at offset 0 and
    // sounds of no data at all.
    if (t.EndMark == kEndMarkNone) {
        if (shortRead) {
            t.EndMark = static_cast<int32_t>((static_cast<int64_t>(start) + real) % t.BufferBytes);
            // Playback now stands at the end of the region just filled. With a buffer of 1000,
            // start 900, bytes 300 and real 150, it is at 200 and the mark at 50, so 1000 - 300 +
            // 150 = 850 bytes remain.
            t.EndRemaining = static_cast<int64_t>(t.BufferBytes) - bytes + real;
        }
    } else if (t.EndMark >= 0) {
        // Each pass fills exactly what was played since the last one, so bytes is also the
        // distance covered towards the mark.
        t.EndRemaining -= bytes;
        if (t.EndRemaining <= 0) t.EndMark = kEndMarkPlayed;
    }
}

void TDSFramework::EndFade(int32_t index) {
    TSoundTrack& t = tracks_[static_cast<size_t>(index)];
    t.Flags &= ~stfFading;
    // Pausing keeps a waiting request, which Refill starts in the same pass; DoStop would drop it.
    if (index < reservedCount_)
        PauseTrack(index);
    else
        DoStop(index);
}

void TDSFramework::Refill() {
    TCriticalSectionLock guard(lock_);
    if (!open_) return;
    for (int32_t i = 0; i < TrackCount(); ++i) {
        if (!DoIsPlaying(i)) continue;
        TSoundTrack& t = tracks_[static_cast<size_t>(i)];
        const uint32_t now = timeGetTime();
        if (t.Flags & stfFading) {
            // Covers tracks already at or below silence, such as one at volume 0 (-4000): their
            // fade-out ends at once instead of rising to -3000.
            if (t.FadeTarget == kFadeSilence && t.Attenuation <= kFadeSilence) {
                EndFade(i);
                continue;
            }
            // Elapsed time is clamped first: no overflow, and the clock may wrap.
            const uint32_t elapsed = std::min(ElapsedMs(t.FadeStartTime, now), kFadeMs);
            // Linear in time: from -1000 to -3000 after 750 of 1500 ms gives -2000 * 750 / 1500 -
            // 1000 = -2000. Multiplying first keeps the precision.
            int32_t a = (t.FadeTarget - t.FadeStart) * static_cast<int32_t>(elapsed) / static_cast<int32_t>(kFadeMs) +
                        t.FadeStart;
            a = std::clamp(a, std::min(t.FadeStart, t.FadeTarget), std::max(t.FadeStart, t.FadeTarget));
            a = std::clamp(a, kFadeSilence, 0);
            t.Attenuation = a;
            t.Buffer->SetVolume(a);
            if (elapsed >= kFadeMs) {
                t.Flags &= ~stfFading;
                if (t.FadeTarget == kFadeSilence) {
                    EndFade(i);
                    continue;
                }
            }
        }
        uint32_t play = 0, write = 0;
        bool failed = false;
        if (SUCCEEDED(t.Buffer->GetCurrentPosition(&play, &write)) && static_cast<int32_t>(play) != t.WriteCursor) {
            int32_t n = static_cast<int32_t>(play) - t.WriteCursor;
            // Playback has wrapped past the buffer's end: play 100 and cursor 900 in a buffer of
            // 1000 give -800 + 1000 = 200 bytes to refill.
            if (n < 0) n += t.BufferBytes;
            try {
                if (!(t.Flags & stfOwnsStream)) t.Stream->RestoreState(t.StreamState);
                FillRegion(t, n);
            } catch (...) {
                failed = true;
            }
            // A separate try, so the position and state are still recorded when the fill has
            // thrown.
            try {
                t.StreamPosition = t.Stream->Position();
                if (!(t.Flags & stfOwnsStream)) t.Stream->SaveState(t.StreamState);
            } catch (...) {
                failed = true;
            }
        }
        // Unforced, so a kept track stays in use, and a pending request survives for the loop
        // below.
        if (t.EndMark == kEndMarkPlayed || failed) StopTrack(i, false);
    }
    for (int32_t i = 0; i < reservedCount_; ++i) {
        TSoundTrack& t = tracks_[static_cast<size_t>(i)];
        if (!t.RequestPending || DoIsPlaying(i)) continue;
        // Cleared before the start, so a request that fails is dropped instead of being tried
        // again on every pass. PlayFromList takes lock_ a second time, which relies on the lock
        // being re-entrant.
        t.RequestPending = false;
        try {
            PlayFromList(i, t.RequestBank, t.RequestId, t.RequestVolume, t.RequestStart, t.RequestFadeIn,
                         t.RequestLoop);
        } catch (...) {
        }
    }
}

}  // namespace DSFrame
