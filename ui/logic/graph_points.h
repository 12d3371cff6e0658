// The graph's polyline without a window: where each closed slot of the sample ring lands in the
// client rectangle, and which of those points are drawn.
#pragma once

#include "platform/pm/pm.h"
#include "ui/logic/graph_columns.h"

#include <vector>

// The polyline's points, oldest closed slot first, each at its column (ColumnOf) and at
// y = top - count x yScale. Slots holds bufferSize counts, points room for bufferSize points.
// Returns the number of points: bufferSize - 1, or 0 for a ring that cannot be drawn.
ULONG GraphPoints(const ULONG* slots, USHORT bufferSize, SHORT writePos, const RECTL& client,
                  const GraphColumns& columns, float yScale, POINTL* points);

// Of the count points GraphPoints gave, those of the filled slots (the newest filled ones; a
// slot no period has filled holds no measurement), each held within the client's rows: a fully
// busy period lies on the top row and an idle one on the bottom row. Returns the index of the
// first point to draw; count when none is.
ULONG KeepDrawnPoints(POINTL* points, ULONG count, ULONG filled, const RECTL& client);

// The pixels of the polyline through count points (ascending columns) that lie in the columns
// fromColumn .. toColumn - 1, as vertical runs of one column each, appended to runs as
// rectangles. A segment's rise is drawn in the columns from its start to just before its end,
// each column from the line's row there (rounded) to the row before the next column's; a segment
// within one column is one run; the last point is its own pixel. Every pixel is fixed by its own
// column, so a strip of columns drawn alone is exactly that strip of the whole line, wherever
// the strip is cut.
void LineRuns(const POINTL* points, ULONG count, LONG fromColumn, LONG toColumn, std::vector<RECTL>& runs);
