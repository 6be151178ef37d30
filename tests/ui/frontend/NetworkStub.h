// A network framework without a session, installed as the game's: the menu
// only asks whether one exists and frees it. Its header does not mix with
// the display's, so the menu's tests reach it through here.
#pragma once

namespace menutest {

void InstallNetworkFramework();
// Frees an installed framework (nothing when the menu freed it already).
void RemoveNetworkFramework();
bool NetworkFrameworkInstalled();

}  // namespace menutest
