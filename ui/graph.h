// The graph: the polyline of the sample ring over a filled background, or, in the view of each
// processor, a band per processor; and the two colours.
#pragma once

#include "engine/sample_store.h"
#include "platform/pm/pm.h"

#include <vector>

// Colour indices of the line and the background fill.
extern LONG ForegroundColourIndex;
extern LONG BackgroundColourIndex;

// What the last paint drew, for the value under the pointer: it reads the same counts.
struct PaintedRing {
    ULONG Slots[MAX_RING_SLOTS];
    USHORT BufferSize; // 0 until the first paint
    SHORT WritePos;
    ULONG Filled;
    ULONG MaxCount;
    ULONG Period;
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
MRESULT InitColours(HWND client);
MRESULT PresParamChanged(HWND client, MPARAM mp1, MPARAM mp2);
