// The graph's polyline without a window: where each closed slot of the sample ring lands in the
// client rectangle, and which of those points are drawn.
#pragma once

#include "platform/pm/pm.h"

// The polyline's points, oldest closed slot first; the first is only the starting position.
// Slots holds bufferSize counts, points room for bufferSize points. Returns the number of points:
// bufferSize - 1, or 1 for rings of one or two slots, 0 for a ring that cannot be drawn.
ULONG GraphPoints(const ULONG* slots, USHORT bufferSize, SHORT writePos, const RECTL& client, float xStep,
                  float yScale, POINTL* points);

// Of the count points GraphPoints gave, those of the filled slots (the newest filled ones; a
// slot no period has filled holds no measurement), each held inside the client rectangle: a
// fully busy period lies on the top row and an idle one on the bottom row, the newest point on
// the last column. Returns the index of the first point to draw; count when none is.
ULONG KeepDrawnPoints(POINTL* points, ULONG count, ULONG filled, const RECTL& client);
