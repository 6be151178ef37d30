// The end of the network framework (its header does not mix with the
// display's, so the game object reaches it through here).
#pragma once

namespace Main {

// Closes the session (a failure to close is ignored: the framework goes
// either way), deletes the framework and clears its global; nothing when
// there is none.
void FreeNetworkFramework();
// True while a network game is set up or played.
bool NetworkFrameworkExists();

}  // namespace Main
