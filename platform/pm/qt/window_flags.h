// The one mapping of frame-creation flags onto the toolkit's window flags, for the main frame
// and for dialogs alike.
#pragma once

#include "platform/os/os2types.h"

#include <Qt>

namespace pmqt {

// A title bar brings exactly the controls asked for: the system menu is the close button,
// the minimise and maximise buttons only with their own flags. Without a title bar the window
// is undecorated.
Qt::WindowFlags WindowFlagsOf(Qt::WindowType type, ULONG frameFlags);

} // namespace pmqt
