/*
 * Tears down the global network framework and reports whether one exists.
 */
#include "ui/game/Network.h"

#include "engine/DPFrame/DPFrame.h"

namespace Main {

void FreeNetworkFramework() {
    DPFrame::TDPFramework* network = DPFrame::NetworkFramework;
    if (!network) return;
    // Cleared before closing, so NetworkFrameworkExists is already false while Close runs.
    DPFrame::NetworkFramework = nullptr;
    try {
        network->Close();
    } catch (const std::exception&) {
    }
    delete network;
}

bool NetworkFrameworkExists() { return DPFrame::NetworkFramework != nullptr; }

}  // namespace Main
