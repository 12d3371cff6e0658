#include "platform/pm/qt/window_flags.h"

#include "platform/pm/pm.h"

namespace pmqt {

Qt::WindowFlags WindowFlagsOf(Qt::WindowType type, ULONG frameFlags) {
    Qt::WindowFlags flags = type;
    if (!(frameFlags & FCF_TITLEBAR)) return flags | Qt::FramelessWindowHint;
    // Customised: without the hint Qt gives a dialog or window every button.
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (frameFlags & FCF_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (frameFlags & FCF_MINBUTTON) flags |= Qt::WindowMinimizeButtonHint;
    if (frameFlags & FCF_MAXBUTTON) flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

} // namespace pmqt
