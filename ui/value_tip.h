// The tip that shows the value under the pointer while the pointer is over the graph. It costs
// nothing while the pointer is elsewhere: it follows pointer moves and repaints, never a timer.
#pragma once

#include "platform/pm/pm.h"

// The pointer moved to (x, y) of the client: the tip shows the sample there and follows it.
void ShowValueTip(HWND client, LONG x, LONG y);
// The pointer left the client, or a menu takes it: the tip goes.
void HideValueTip(HWND client);
// After each paint of the graph: while the tip shows, it reads the sample under the pointer again
// from what the graph drew (ui/graph.h), which knows nothing of the tip.
void RefreshValueTip(HWND client);
