// The SDL audio back end: one SDL audio device per sound device, always opened
// for 16-bit stereo; SDL's audio thread runs the mixer in its callback.
#include <SDL.h>
#include <dlfcn.h>

#include <cstring>

#include "platform/sound/Sound.h"

namespace platform {
namespace {

// While SDL's ALSA back end probes for a card (as SDL's audio starts and as a
// device opens), alsa-lib reports each step that fails on stderr, a dozen
// lines on a machine without a sound card. SDL's own result tells whether
// there is sound, so for that time alsa-lib's reports are dropped; after it
// alsa-lib reports as it always does. alsa-lib is reached as SDL reaches it,
// loaded when it is installed, so the build does not depend on it.
class QuietAlsaProbing {
public:
    QuietAlsaProbing() {
        library_ = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (library_) setHandler_ = reinterpret_cast<SetHandler>(dlsym(library_, "snd_lib_error_set_handler"));
        if (setHandler_) setHandler_(&Drop);
    }
    ~QuietAlsaProbing() {
        if (setHandler_) setHandler_(nullptr);  // alsa-lib's own reporting again
        if (library_) dlclose(library_);
    }
    QuietAlsaProbing(const QuietAlsaProbing&) = delete;
    QuietAlsaProbing& operator=(const QuietAlsaProbing&) = delete;

private:
    // alsa-lib's error handler: file, line, function, error number, format.
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    static void Drop(const char*, int, const char*, int, const char*, ...) {}

    void* library_ = nullptr;
    SetHandler setHandler_ = nullptr;
};

class SdlAudioSubsystem {
public:
    SdlAudioSubsystem() {
        // SDL's audio starts its events too; it must not install handlers
        // that turn SIGINT and SIGTERM into events nobody reads.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        QuietAlsaProbing quiet;
        ok_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    }
    ~SdlAudioSubsystem() {
        if (ok_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    bool Ok() const { return ok_; }

private:
    bool ok_ = false;
};

class SdlSoundDevice : public SoundDevice {
public:
    SdlSoundDevice(std::shared_ptr<SdlAudioSubsystem> audio, std::string name)
        : audio_(std::move(audio)), name_(std::move(name)) {}
    ~SdlSoundDevice() override { CloseDevice(); }

    HRESULT OpenDevice(uint32_t rate) {
        CloseDevice();
        SDL_AudioSpec want;
        std::memset(&want, 0, sizeof want);
        want.freq = static_cast<int>(rate);
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = &SdlSoundDevice::Callback;
        want.userdata = this;
        SDL_AudioSpec have;
        QuietAlsaProbing quiet;
        device_ = SDL_OpenAudioDevice(name_.empty() ? nullptr : name_.c_str(), 0, &want, &have, 0);
        if (device_ == 0) return DSERR_NODRIVER;
        mixer_.SetOutputRate(rate);
        SDL_PauseAudioDevice(device_, 0);
        return DS_OK;
    }

    HRESULT SetPrimaryFormat(const SoundFormat& format) override {
        if (!format.IsValid()) return DSERR_BADFORMAT;
        if (format.rate == mixer_.OutputRate() && device_ != 0) return DS_OK;
        return OpenDevice(format.rate);
    }

private:
    void CloseDevice() {
        if (device_ != 0) {
            SDL_CloseAudioDevice(device_);  // waits for a running callback
            device_ = 0;
        }
    }

    static void SDLCALL Callback(void* userdata, Uint8* stream, int len) {
        auto* self = static_cast<SdlSoundDevice*>(userdata);
        self->mixer_.Mix(reinterpret_cast<int16_t*>(stream), static_cast<uint32_t>(len) / 4);
    }

    std::shared_ptr<SdlAudioSubsystem> audio_;
    std::string name_;
    SDL_AudioDeviceID device_ = 0;
};

class SdlSoundSystem : public SoundSystem {
public:
    HRESULT Enumerate(std::vector<SoundDeviceInfo>& devices) override {
        devices.clear();
        if (!audio_) audio_ = std::make_shared<SdlAudioSubsystem>();
        if (!audio_->Ok()) {
            audio_.reset();
            return DSERR_NODRIVER;
        }
        SoundDeviceInfo primary;
        primary.description = "Primary Sound Driver";
        primary.primary = true;
        devices.push_back(primary);
        int count = SDL_GetNumAudioDevices(0);
        for (int i = 0; i < count; ++i) {
            const char* name = SDL_GetAudioDeviceName(i, 0);
            if (!name) continue;
            SoundDeviceInfo d;
            d.description = name;
            d.module = name;
            d.guid[0] = static_cast<uint8_t>(i + 1);
            d.guid[1] = static_cast<uint8_t>((i + 1) >> 8);
            devices.push_back(d);
        }
        return DS_OK;
    }

    HRESULT CreateDevice(const SoundDeviceInfo& info, std::unique_ptr<SoundDevice>& out) override {
        out.reset();
        if (!audio_) {
            std::vector<SoundDeviceInfo> devices;
            HRESULT hr = Enumerate(devices);
            if (FAILED(hr)) return hr;
        }
        auto device = std::make_unique<SdlSoundDevice>(audio_, info.primary ? std::string() : info.module);
        HRESULT hr = device->OpenDevice(44100);
        if (FAILED(hr)) return hr;
        out = std::move(device);
        return DS_OK;
    }

private:
    std::shared_ptr<SdlAudioSubsystem> audio_;
};

}  // namespace

std::shared_ptr<SoundSystem> CreateSdlSoundSystem() { return std::make_shared<SdlSoundSystem>(); }

}  // namespace platform
