// Where the samples of a scrolling graph lie across the client area, in whole pixel columns. A
// sample keeps its column as the graph scrolls: each new period moves every sample left by the
// same whole number of columns, so a picture scrolled by that many columns, with only its edges
// drawn again, is the picture a full repaint of the same ring draws. Pure functions: no window,
// no shared state.
#pragma once

#include "platform/os/os2types.h"

// Steps sample intervals span Span columns, and Phase (0 .. Steps - 1) is how far the newest
// sample has moved on into its column, in Steps-ths of a column.
struct GraphColumns {
    LONG LastColumn; // the newest closed sample's column
    LONG Span;
    ULONG Steps; // 0: nothing to draw
    ULONG Phase;
};

// The spacing for a ring of bufferSize slots over the client columns xLeft .. xRight - 1: the
// newest closed slot on the last column, the oldest on xLeft - 1, just outside, so that the
// segment a scroll drops lies outside too. Steps is 0 for a ring of fewer than 3 slots or an
// empty client area. A phase from an earlier spacing is kept where it fits.
GraphColumns ColumnsFor(LONG xLeft, LONG xRight, USHORT bufferSize, ULONG phase);

// The column of the closed sample fromNewest periods older than the newest one.
LONG ColumnOf(const GraphColumns& columns, ULONG fromNewest);

// The columns the picture moves left when periods new samples arrive; advances the phase.
LONG AdvanceColumns(GraphColumns& columns, ULONG periods);
