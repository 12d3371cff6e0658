// The graph: the polyline of the sample ring over a filled background, or, in the view of each
// processor, a band per processor; and the two colours. After each period the picture scrolls
// and only its new strip is drawn, unless something else changed it.
#pragma once

#include "engine/sample_store.h"
#include "platform/pm/pm.h"

#include <vector>

// Colour indices of the line and the background fill.
extern LONG ForegroundColourIndex;
extern LONG BackgroundColourIndex;

// What the picture on screen was drawn from, for its strips and for the value under the
// pointer: it reads the same counts.
struct PaintedRing {
    ULONG Slots[MAX_RING_SLOTS];
    USHORT BufferSize; // 0 until the first paint
    SHORT WritePos;
    ULONG Filled;
    ULONG MaxCount;
    float YScale;
    ULONG Period;
    ULONG Flags;
    RECTL Client;
    // The view of each processor: the processors' rows of BufferSize samples, copied only while
    // the view is on.
    bool EachProcessor;
    ULONG Processors; // the bands: processors with a sample on screen, their rows first in Rows
    std::vector<BYTE> Rows;
    std::vector<ULONG> Numbers; // each band's processor number
};
extern PaintedRing LastPaint;

MRESULT PaintGraph(HWND client);
// The closed sample (0 the oldest) that column x of the picture on screen shows: the nearest point
// of a line, or the sample a heat strip's pixel column was drawn from; -1 where none is drawn.
LONG ClosedSampleAtColumn(LONG x);
// WM_PAINTREQUEST: the engine has closed periods. Scrolls the picture and asks for its new strip
// when only periods were added (TRUE), or leaves the whole repaint to the platform (FALSE).
MRESULT RequestGraphPaint(HWND client);
MRESULT InitColours(HWND client);
MRESULT PresParamChanged(HWND client, MPARAM mp1, MPARAM mp2);
