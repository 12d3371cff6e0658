// The end of the user's session and SIGTERM/SIGINT close the application like its Exit does:
// WM_CLOSE to the client of each standard frame, so that the normal teardown saves the state.
#pragma once

namespace pmqt {

void InstallSessionEndHandlers();

// Qt ends the process with exit() when the X server goes away, from wherever the event loop
// runs. Called once the message loop runs: such an exit then first closes and saves the
// application like its Exit does, so that no thread is left running into the teardown.
void EndOrderlyOnDisplayLoss();

} // namespace pmqt
