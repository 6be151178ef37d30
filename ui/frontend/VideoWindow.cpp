#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/D3DFrame/D3DFrame.h"
#include "engine/DXApp/DXApp.h"
#include "platform/Files.h"
#include "platform/System.h"
#include "platform/sound/Sound.h"
#include "platform/video/Video.h"
#include "platform/window/Window.h"
#include "ui/frontend/FrontEnd.h"
#include "ui/game/DisplayLink.h"
#include "ui/game/Sound.h"

namespace Main {

TVideoWindow* VideoWindow = nullptr;

namespace {
constexpr UINT kVideoEvent = WM_USER + 1;
constexpr int kScreenWidth = 800, kScreenHeight = 600;
constexpr uint32_t kSoundRingMs = 500;
constexpr uint32_t kSoundLeadMs = 120;  // sound kept queued ahead of the device

// Shows the back buffer through the application's display link when it
// drives this display, else through the display itself.
void PresentBackBuffer(D3DFrame::TD3DFramework& framework) {
    if (DisplayLink && &DisplayLink->Framework() == &framework) DisplayLink->Present();
    else framework.Present();
}
}  // namespace

// The video's own sound output while it plays (the game's sound framework
// is gone meanwhile).
struct TVideoWindow::TSoundOut {
    std::unique_ptr<platform::SoundDevice> Device;
    std::unique_ptr<platform::SoundBuffer> Buffer;
    uint32_t WriteOffset = 0;
};

TVideoWindow::TVideoWindow(DXWin::TDXWindowSystem* windowSystem) : DXWin::TDXWindow(windowSystem, 0, 0) {
    SetPosition(0, 0);
    SetSize(kScreenWidth, kScreenHeight);
    OnMouseDown = [this](DXWin::TDXMouseButton, DXWin::TDXShiftState, int32_t, int32_t) { CutShort(); };
    OnKeyPress = [this](int8_t& key) {
        if (key == 27 || key == 13 || key == 32) CutShort();
    };
    VideoWindow = this;
}

TVideoWindow::~TVideoWindow() {
    ReleaseGraph();
    if (VideoWindow == this) VideoWindow = nullptr;
}

void TVideoWindow::Play(const AnsiString& fileName) {
    // A file that cannot be opened is passed over before the sound device is
    // given up: closing and reopening it costs a good part of a second at
    // start-up, where two of the three intro videos may be missing.
    std::unique_ptr<platform::VideoFile> opened;
    try {
        opened = platform::VideoFile::Open(ResolvePath(fileName));
    } catch (const std::exception&) {
    }
    if (!opened) return;
    StopSound();
    playing_ = 1;
    fileName_ = fileName;
    savedPosition_ = 0;
    video_ = std::move(opened);
    DXWin::TAlive alive(this);
    try {
        if (BuildGraph()) {
            Flags |= DXWin::wfModal;
            ShowModal(false);
            // The window went with the application inside the loop: its
            // destructor released the video, and the shut-down the sound.
            if (!alive) return;
            Flags &= ~DXWin::wfModal;
        }
        ReleaseGraph();
    } catch (...) {
        if (alive) playing_ = 0;
        RestartSound();
        throw;
    }
    playing_ = 0;
    RestartSound();
}

bool TVideoWindow::BuildGraph() {
    try {
        D3DFrame::TD3DFramework* framework = D3DFrame::D3DFramework;
        if (!framework) return false;
        // A name from data never reaches outside its folder, and no other
        // protocol than a plain file is read.
        if (!video_) video_ = platform::VideoFile::Open(ResolvePath(fileName_));
        if (!video_) return false;
        // The layer plays only positive sizes, so the ratio is finite.
        const double r = double(video_->Height()) / double(video_->Width());
        const double height = kScreenWidth * r;
        const double top = (kScreenHeight - height) * 0.5;
        rect_ = RECT{0, int32_t(std::trunc(top)), kScreenWidth, int32_t(std::trunc(top + height))};
        mediaStart_ = int64_t(savedPosition_ * 1000.0);
        if (mediaStart_ > 0) video_->Seek(mediaStart_);
        OpenSound();
        clockStart_ = timeGetTime();
        framework->ClearBackBuffer();
        PresentBackBuffer(*framework);
        endPosted_ = false;
        return true;
    } catch (const std::exception&) {
        ReleaseGraph();
        return false;
    }
}

void TVideoWindow::OpenSound() {
    sound_.reset();
    if (!video_ || !video_->HasSound()) return;
    std::shared_ptr<platform::SoundSystem> system = SoundSystem ? SoundSystem : platform::CreateSdlSoundSystem();
    std::vector<platform::SoundDeviceInfo> devices;
    if (FAILED(system->Enumerate(devices)) || devices.empty()) return;
    const platform::SoundDeviceInfo* chosen = &devices[0];
    for (const platform::SoundDeviceInfo& d : devices)
        if (d.primary) chosen = &d;
    auto out = std::make_unique<TSoundOut>();
    const platform::SoundFormat format{platform::VideoFile::kAudioRate, 16, 2};
    void* window = DXApp::Application ? DXApp::Application->Window : nullptr;
    // A device that cannot be had leaves the video silent.
    if (FAILED(system->CreateDevice(*chosen, out->Device)) || !out->Device ||
        FAILED(out->Device->SetCooperativeLevel(window, platform::DSSCL_PRIORITY)) ||
        FAILED(out->Device->SetPrimaryFormat(format)) || FAILED(out->Device->PlayPrimary()) ||
        FAILED(out->Device->CreateBuffer(format, format.rate * format.BytesPerFrame() * kSoundRingMs / 1000,
                                         out->Buffer)) ||
        FAILED(out->Buffer->Play(true)))
        return;
    sound_ = std::move(out);
}

void TVideoWindow::FeedSound() {
    if (!sound_ || !video_) return;
    platform::SoundBuffer& buffer = *sound_->Buffer;
    uint32_t play = 0, write = 0;
    if (FAILED(buffer.GetCurrentPosition(&play, &write))) return;
    const uint32_t size = buffer.Size(), frameBytes = 4;
    uint32_t queued = (sound_->WriteOffset + size - play) % size;
    // The device played past what was written (the updates stalled): the
    // sound goes on from where the device is.
    if (queued > size / 2) {
        sound_->WriteOffset = play - play % frameBytes;
        queued = 0;
    }
    const uint32_t lead = platform::VideoFile::kAudioRate * frameBytes * kSoundLeadMs / 1000;
    if (queued >= lead) return;
    const uint32_t frames = (lead - queued) / frameBytes;
    std::vector<int16_t> samples(size_t(frames) * 2, 0);
    // What the file has not given yet plays as silence, so the ring never
    // repeats what it played before.
    video_->ReadSound(samples.data(), frames);
    void *part1 = nullptr, *part2 = nullptr;
    uint32_t bytes1 = 0, bytes2 = 0;
    const uint32_t bytes = frames * frameBytes;
    if (FAILED(buffer.Lock(sound_->WriteOffset, bytes, &part1, &bytes1, &part2, &bytes2))) return;
    const auto* source = reinterpret_cast<const uint8_t*>(samples.data());
    if (part1) std::memcpy(part1, source, bytes1);
    if (part2) std::memcpy(part2, source + bytes1, bytes2);
    buffer.Unlock(part1, bytes1, part2, bytes2);
    sound_->WriteOffset = (sound_->WriteOffset + bytes) % size;
}

int64_t TVideoWindow::MediaTime() const { return mediaStart_ + int64_t(timeGetTime() - clockStart_); }

void TVideoWindow::Update() {
    DXWin::TDXWindow::Update();
    if (!playing_ || !video_) return;
    D3DFrame::TD3DFramework* framework = D3DFrame::D3DFramework;
    const bool changed = video_->Advance(MediaTime());
    FeedSound();
    if (changed && framework) {
        DrawFrame(*framework);
        PresentBackBuffer(*framework);
    }
    if (video_->Ended() && !endPosted_) {
        endPosted_ = true;
        PostMessageA(DXApp::Application ? DXApp::Application->Window : nullptr, kVideoEvent, 0, 0);
    }
}

void TVideoWindow::DrawFrame(D3DFrame::TD3DFramework& framework) {
    IDirectDrawSurface7* back = framework.BackBuffer().get();
    if (!back || !video_) return;
    TDDSurfaceDesc desc;
    if (back->Lock(nullptr, desc, DDLOCK_WAIT) != DD_OK) return;
    // The buffer may hold any earlier frame (a flip chain gives back the one
    // shown before): what lies outside the picture is made black each time.
    const int64_t width = desc.width, height = desc.height, pitch = desc.pitch;
    const int64_t bytes = std::max<int64_t>(desc.pixelFormat.bitCount / 8, 1);
    const int64_t top = std::clamp<int64_t>(rect_.top, 0, height), bottom = std::clamp<int64_t>(rect_.bottom, top, height);
    const int64_t left = std::clamp<int64_t>(rect_.left, 0, width), right = std::clamp<int64_t>(rect_.right, left, width);
    auto* pixels = static_cast<uint8_t*>(desc.surface);
    for (int64_t y = 0; y < height; ++y) {
        uint8_t* row = pixels + y * pitch;
        if (y < top || y >= bottom) {
            std::memset(row, 0, size_t(width * bytes));
            continue;
        }
        std::memset(row, 0, size_t(left * bytes));
        std::memset(row + right * bytes, 0, size_t((width - right) * bytes));
    }
    video_->Draw(static_cast<uint16_t*>(desc.surface), int(desc.width), int(desc.height), int(desc.pitch), rect_.left,
                 rect_.top, rect_.right, rect_.bottom);
    back->Unlock(nullptr);
}

void TVideoWindow::HandleMessage(UINT& message, WPARAM& wParam, LPARAM& lParam, bool& handled) {
    DXWin::TDXWindow::HandleMessage(message, wParam, lParam, handled);
    if (message != kVideoEvent) return;
    // The end of the stream, told once the layer has shown its last frame.
    if (video_ && video_->Ended()) CutShort();
}

void TVideoWindow::CutShort() {
    if (D3DFrame::TD3DFramework* framework = D3DFrame::D3DFramework) {
        framework->ClearBackBuffer();
        PresentBackBuffer(*framework);
    }
    Close();
}

void TVideoWindow::ReleaseGraph() {
    sound_.reset();
    video_.reset();
}

void TVideoWindow::AppActivated() {
    if (!playing_ || video_) return;
    D3DFrame::TD3DFramework* framework = D3DFrame::D3DFramework;
    if (framework && framework->IsLost()) return;
    // A video that cannot be opened again ends.
    if (!BuildGraph() && IsVisible()) Close();
}

void TVideoWindow::AppDeactivated() {
    if (!playing_ || !video_) return;
    savedPosition_ = double(std::max<int64_t>(MediaTime(), 0)) / 1000.0;
    ReleaseGraph();
}

void TVideoWindow::RestoreSurfaces() {
    if (!playing_) return;
    if (!video_ && !BuildGraph()) {
        if (IsVisible()) Close();
        return;
    }
    if (D3DFrame::TD3DFramework* framework = D3DFrame::D3DFramework) {
        framework->ClearBackBuffer();
        DrawFrame(*framework);
        PresentBackBuffer(*framework);
    }
}

}  // namespace Main
