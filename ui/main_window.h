// The main window: a standard frame with the graph as its client, and its placement.
#pragma once

#include "platform/pm/pm.h"

// The main thread's anchor block, set once at start-up.
extern HAB AnchorBlock;

// Registers the graph's class and creates the frame; the client's creation runs inside.
// Returns the frame, 0 when it could not be created.
HWND CreateMainWindow();
// Brings back the stored size, place and colours, or places the frame 400 x 300 at (10, 10);
// either way the frame is shown and activated.
void PlaceMainWindow(HWND frame);
