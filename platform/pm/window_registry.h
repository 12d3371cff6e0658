// The table of live windows, shared by every thread: handle -> rectangle and repaint request.
// It needs no toolkit, so code that only queries a rectangle or asks for a repaint (the engine,
// its tests) runs without one. The toolkit layer registers each window it creates, keeps the
// rectangle current on resize and supplies the repaint request.
#pragma once

#include "platform/pm/pm.h"

#include <functional>

namespace pm {

// Called on any thread with the rectangle to repaint, null for the whole window; must be safe to
// call from there (the toolkit layer queues the repaint to the window's thread).
using InvalidateRequest = std::function<void(const RECTL* rectangle)>;

// A new, never reused handle for a window with this rectangle and repaint request.
HWND RegisterWindow(const RECTL& rectangle, InvalidateRequest invalidate);
// The same for a request that only counts: every invalidation is of the whole window to it.
HWND RegisterWindow(const RECTL& rectangle, std::function<void()> invalidate);
// After this returns, no query sees the window and no repaint request of it runs.
void UnregisterWindow(HWND window);
void UpdateWindowRect(HWND window, const RECTL& rectangle);

} // namespace pm
