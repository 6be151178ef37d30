/*
 * Swaps the global network framework; freeing also nulls the pointer, so repeated installs or
 * removals neither leak nor free twice.
 */
#include "tests/ui/frontend/NetworkStub.h"

#include "engine/DPFrame/DPFrame.h"

namespace menutest {

void InstallNetworkFramework() {
    RemoveNetworkFramework();
    DPFrame::NetworkFramework = new DPFrame::TDPFramework;
}

void RemoveNetworkFramework() {
    delete DPFrame::NetworkFramework;
    DPFrame::NetworkFramework = nullptr;
}

bool NetworkFrameworkInstalled() { return DPFrame::NetworkFramework != nullptr; }

}  // namespace menutest
