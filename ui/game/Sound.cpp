/*
 * Opens, reopens and closes the one global sound framework, which is published only after its
 * device has opened.
 */
#include "ui/game/Sound.h"

#include "engine/D3DFrame/DXError/DXError.h"
#include "engine/DXApp/DXApp.h"

namespace Main {

bool SoundStarted = false;

namespace {
constexpr uint32_t kSoundOpenFlags = 0x2C;  // update thread, primary plays, exclusive level
constexpr int32_t kTrackCount = 16;
constexpr int32_t kReservedTracks = 3;
constexpr int32_t kBufferMs = 500;
}  // namespace

void StartSound() {
    StopSound();
    void* window = DXApp::Application ? DXApp::Application->Window : nullptr;
    DSFrame::TDSFramework* framework = nullptr;
    try {
        framework = new DSFrame::TDSFramework(window);
        framework->Open(-1, kSoundOpenFlags, kTrackCount, kReservedTracks, kBufferMs, 44100, 16, 2);
    } catch (const EDirectXError&) {
        // Reached with null if the constructor threw, which delete accepts, or with a framework
        // whose Open failed.
        delete framework;
        return;
    }
    DSFrame::DSFramework = framework;
    SoundStarted = true;
}

void RestartSound() {
    if (SoundStarted) StartSound();
}

void StopSound() {
    DSFrame::TDSFramework* framework = DSFrame::DSFramework;
    // Cleared before the delete, so the global does not point at a framework being destroyed.
    DSFrame::DSFramework = nullptr;
    delete framework;
}

}  // namespace Main
