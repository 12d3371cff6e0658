// The graph: the polyline of the sample ring over a filled background, and its two colours.
#pragma once

#include "engine/sample_store.h"
#include "platform/pm/pm.h"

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
};
extern PaintedRing LastPaint;

MRESULT PaintGraph(HWND client);
MRESULT InitColours(HWND client);
MRESULT PresParamChanged(HWND client, MPARAM mp1, MPARAM mp2);
