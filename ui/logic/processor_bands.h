// The view of each processor without a window: the client area divided into one horizontal band
// per processor, processor 0 at the top; a band tall enough to read a line draws its processor's
// history as a small graph, a smaller one as a heat strip. Pure functions: no window, no shared
// state. Rows are counted from the top of the client area.
#pragma once

#include "platform/os/os2types.h"

// The smallest band drawn as a graph: a line of 16 rows still shows a load to about 7 %, and at
// 16 rows a band of the heat strip's colours would be read as a bar, not a history.
inline constexpr LONG GRAPH_BAND_MIN_ROWS = 16;

struct RowRange {
    LONG First; // first row of the band
    LONG End;   // one past its last row; First when the band has no row of its own
};
// The rows of band `band` of `processors` in `height` rows: the height shared as evenly as whole
// rows allow.
RowRange BandRows(ULONG band, ULONG processors, LONG height);

// True when every band has at least GRAPH_BAND_MIN_ROWS rows: the bands are graphs, else heat
// strips (all bands of a view are drawn alike: they differ by one row at most).
bool BandsAreGraphs(ULONG processors, LONG height);

struct ProcessorRange {
    ULONG First;
    ULONG End;
};
// The processors that row `row` shows: its band's processor, or, with more processors than rows,
// the several whose bands fall in that row (every processor falls in exactly one row; the row
// shows the busiest of them).
ProcessorRange ProcessorsOfRow(LONG row, ULONG processors, LONG height);

// The colour of a load in a heat strip: from the background colour (idle) to the line colour
// (fully busy), channel by channel, rounded. Colours are RGB with red in bits 16 to 23.
ULONG HeatColour(ULONG backgroundRgb, ULONG lineRgb, BYTE load);

// The row of a graph band on which a load lies: the band's bottom row for idle, its top row for
// fully busy.
LONG LoadRow(BYTE load, RowRange band);

// Of several processors' samples, the one a heat strip shows: the busiest measured one;
// HISTORY_UNMEASURED when none is measured. rows holds the processors' rows of bufferSize samples.
struct BusiestSample {
    ULONG Processor;
    BYTE Load;
};
BusiestSample BusiestOf(const BYTE* rows, USHORT bufferSize, ProcessorRange processors, ULONG slot);

// The heat strips of the whole client area as pixels 0xFFRRGGBB, width x height, the top row first, for
// processors' rows of bufferSize samples whose current slot is writePos. Column c shows the slot
// that the value under the pointer reads there (SlotOfColumn); an unmeasured sample is the
// background.
void HeatStripPixels(const BYTE* rows, ULONG processors, USHORT bufferSize, SHORT writePos, LONG width,
                     LONG height, ULONG backgroundRgb, ULONG lineRgb, ULONG* pixels);
