// What a screen reader reads of the graph: the client window is a meter of the newest sample's
// load, described with the tip's text about it, and in the view of each processor each band is
// a part that reads its processor's newest load. Told again after each paint, from what the
// paint drew; a change of the whole percent is announced, the bands' changes never are.
#pragma once

#include "platform/pm/pm.h"

void DescribeGraph(HWND client);
