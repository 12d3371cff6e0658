// The graph: the polyline of the sample ring over a filled background, and its two colours.
#pragma once

#include "platform/pm/pm.h"

// Colour indices of the line and the background fill.
extern LONG ForegroundColourIndex;
extern LONG BackgroundColourIndex;

// The polyline's points, oldest closed slot first; the first is only the starting position.
// Slots holds bufferSize counts, points room for bufferSize points. Returns the number of points:
// bufferSize - 1, or 1 for rings of one or two slots, 0 for a ring that cannot be drawn.
ULONG GraphPoints(const ULONG* slots, USHORT bufferSize, SHORT writePos, const RECTL& client, float xStep,
                  float yScale, POINTL* points);

MRESULT PaintGraph(HWND client);
MRESULT InitColours(HWND client);
MRESULT PresParamChanged(HWND client, MPARAM mp1, MPARAM mp2);
