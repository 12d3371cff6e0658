// The end of the user's session and SIGTERM/SIGINT close the application like its Exit does:
// WM_CLOSE to the client of each standard frame, so that the normal teardown saves the state.
#pragma once

namespace pmqt {

void InstallSessionEndHandlers();

} // namespace pmqt
