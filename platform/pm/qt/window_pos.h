// Places and sizes. A top-level window's position and size are those of its outer frame (title
// bar and border included) on the desktop: the primary screen's available area, origin at its
// lower-left corner, y up. A child window's are its rectangle in its parent, origin lower-left.
#pragma once

#include "platform/pm/pm.h"

#include <QMargins>
#include <QRect>
#include <QWidget>

namespace pmqt {

QRect DesktopArea();
// The window's outer rectangle, in Qt's global coordinates. Before the window manager has
// framed a new window, its frame is estimated from other windows seen with the same decoration.
QRect OuterGeometry(QWidget* window);
QMargins FrameMarginsOf(QWidget* window);
// Gives a top-level window this outer rectangle; corrected once the real frame is known.
void SetOuterGeometry(QWidget* window, const QRect& outer);

// Desktop rectangle (x, y, cx, cy from the lower-left) to Qt global coordinates and back.
QRect GlobalRectOf(LONG x, LONG y, LONG cx, LONG cy);
void DesktopRectOf(const QRect& global, LONG* x, LONG* y, LONG* cx, LONG* cy);

// Top-level windows of the layer: keeps the registry rectangle current and applies the frame
// correction above.
void WatchTopLevel(QWidget* window);

} // namespace pmqt
