// A seam for tests of code above the window services: reach a window's widget, read its
// pixels, and deliver input at lower-left coordinates as the window system would.
#pragma once

#include "platform/pm/pm.h"

#include <QImage>
#include <QWidget>
#include <functional>

namespace pmtest {

QWidget* WidgetOf(HWND window);
// The window as painted now (a fresh paint through its procedure).
QImage Grab(HWND window);
// The window as it is on the screen now, without painting it again: its part of its top-level
// window's backing store (what scrolls and strips have left there).
QImage OnScreen(HWND window);
// The colour of the pixel at (x, y) of a grabbed image, y from the bottom.
QRgb PixelAt(const QImage& image, int x, int y);

// Press and release of a mouse button at (x, y) of the window, y from the bottom; the widget
// under the point takes it (a control inside a dialog, or the dialog itself).
void Click(HWND window, LONG x, LONG y, Qt::MouseButton button = Qt::LeftButton);
// A context-menu request (the right button) at (x, y) of the window.
void ContextMenu(HWND window, LONG x, LONG y);
// Moves the input focus to the window (a control), as the Tab key would.
void FocusOn(HWND window);

// Dispatches posted messages (all but WM_QUIT, which stays queued) and runs the toolkit's
// events until done() holds or the time is up; returns done().
bool PumpUntil(const std::function<bool()>& done, int timeoutMilliseconds = 5000);
// Dispatches what is pending now.
void Pump();

} // namespace pmtest
