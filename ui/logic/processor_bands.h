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

// The rows a graph band draws its line in: its band less the separator row at its bottom, which
// every band but the last leaves between itself and the next, so that one processor's full load
// and the next one's idle never share a row. Heat strips have no separator.
RowRange GraphBandRows(ULONG band, ULONG processors, LONG height);

// The separator rows' colour: a quarter of the way from the background to the line, seen as a
// rule and never taken for the line itself.
ULONG SeparatorColour(ULONG backgroundRgb, ULONG lineRgb);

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

// The colour table of the heat strips: entry n is the colour of load n (HeatColour), the entries
// above LOAD_FULL the line colour, and HISTORY_UNMEASURED's the background.
void HeatColourTable(ULONG backgroundRgb, ULONG lineRgb, ULONG table[256]);

// The heat strips of part of the client area, at its own resolution: rowCount rows from firstRow
// (of height rows, the top first), and a column for each of the columns entries of slotOfColumn,
// the ring slot that column shows (-1 for none). Each byte is the load that row shows in that
// slot, HISTORY_UNMEASURED where it shows none; the bytes index HeatColourTable.
void HeatStripBytes(const BYTE* rows, ULONG processors, USHORT bufferSize, LONG height, LONG firstRow,
                    LONG rowCount, const LONG* slotOfColumn, LONG columns, BYTE* bytes);
