#include "ui/graph.h"

#include "engine/consumer.h"
#include "engine/paint_handover.h"
#include "engine/parameters.h"
#include "engine/processor_history.h"
#include "engine/shared_value.h"
#include "ui/client_window.h"
#include "ui/logic/graph_columns.h"
#include "ui/logic/graph_points.h"
#include "ui/logic/processor_bands.h"
#include "ui/logic/repaint_choice.h"
#include "ui/logic/shown_processors.h"

#include <algorithm>
#include <cstdint>
#include <utility>

LONG ForegroundColourIndex = 0;
LONG BackgroundColourIndex = 0;
PaintedRing LastPaint;

namespace {

// The columns of the picture on screen, whether a whole paint has made it, and its colours.
GraphColumns Columns{};
bool PictureValid = false;
LONG PaintedForeground = 0;
LONG PaintedBackground = 0;

// Copies what the engine holds now; every closed slot is marked as taken in the same step, under
// the lock, so a resize by the consumer can never shrink the ring under the drawing.
void TakeRing(HWND client, PaintedRing& ring) {
    RECTL area;
    WinQueryWindowRect(client, &area);
    ring.Flags = LoadShared(Parameters.Flags);
    ring.EachProcessor = ring.Flags & PF_EACHPROCESSOR;
    if (ring.EachProcessor) {
        // The rows are made only while the engine runs, before the paint ever sees them.
        ring.Rows.resize(std::size_t(HistoryRows) * MAX_RING_SLOTS);
        ULONG rows = 0;
        ring.BufferSize =
            TakeRingAndHistoryForPaint(ring.Slots, &ring.WritePos, &ring.Filled, ring.Rows.data(), &rows);
        // Without rows (no memory for them) the mean is drawn: a blank view would read as idle.
        ring.EachProcessor = rows != 0;
        ring.Numbers.resize(rows);
        ring.Processors =
            KeepShownProcessors(ring.Rows.data(), rows, ring.BufferSize, ring.WritePos, ring.Numbers.data());
    } else {
        ring.BufferSize = TakeRingForPaint(ring.Slots, &ring.WritePos, &ring.Filled);
        ring.Processors = 0;
    }
    ring.MaxCount = LoadShared(Parameters.MaxCount);
    ring.YScale = YScale.load();
    ring.Period = LoadShared(Parameters.Period);
    ring.Client = area;
}

PictureState StateOf(const PaintedRing& ring, LONG foreground, LONG background, bool painted) {
    return {painted,
            ring.Client.xRight - ring.Client.xLeft,
            ring.Client.yTop - ring.Client.yBottom,
            ring.MaxCount,
            ring.YScale,
            ring.BufferSize,
            ring.Period,
            ring.Flags,
            foreground,
            background,
            ring.Processors};
}

// The periods closed between two copies of a ring of one size: how far WritePos moved on.
ULONG PeriodsBetween(const PaintedRing& shown, const PaintedRing& now) {
    const LONG size = now.BufferSize;
    if (size == 0 || shown.BufferSize != now.BufferSize) return 0;
    return ULONG(((now.WritePos - shown.WritePos) % size + size) % size);
}

// Whether the samples two copies share are alike. A sample stays in its slot, so the shared ones
// are the slots from now's oldest closed one up to shown's newest: two runs of the ring.
bool SamplesAgree(const PaintedRing& shown, const PaintedRing& now, ULONG periods) {
    const ULONG size = now.BufferSize;
    if (size < 3 || shown.BufferSize != size || shown.Processors != now.Processors) return false;
    const ULONG closed = size - 1;
    if (periods >= closed) return true; // nothing shared: a whole repaint follows anyway
    if (now.Filled != std::min(shown.Filled + periods, closed)) return false;
    const ULONG shared = closed - periods;
    const ULONG first = (ULONG(now.WritePos) + 1) % size;
    const ULONG run = std::min(shared, size - first);
    const auto same = [&](const auto* a, const auto* b) {
        return std::equal(a + first, a + first + run, b + first) && std::equal(a, a + (shared - run), b);
    };
    if (!same(shown.Slots, now.Slots)) return false;
    for (ULONG processor = 0; processor < now.Processors; ++processor) {
        const std::size_t row = std::size_t(processor) * size;
        if (!same(shown.Rows.data() + row, now.Rows.data() + row)) return false;
    }
    return true;
}

// The columns of the closed samples, oldest first.
ULONG SampleColumns(const PaintedRing& ring, LONG* columns) {
    if (ring.BufferSize < 3 || Columns.Steps == 0) return 0;
    const ULONG count = ring.BufferSize - 1u;
    for (ULONG k = 0; k < count; ++k)
        columns[k] = ColumnOf(Columns, count - 1 - k);
    return count;
}

struct SampleRange {
    ULONG First;
    ULONG End;
};
// The samples whose segments reach the columns of strip: from the last one left of it to the
// first one right of it. columns is ascending.
SampleRange SamplesReaching(const LONG* columns, ULONG first, ULONG count, const RECTL& strip) {
    const LONG* begin = columns + first;
    const LONG* end = columns + count;
    const LONG* from = std::lower_bound(begin, end, strip.xLeft);
    if (from != begin) --from;
    const LONG* to = std::upper_bound(from, end, strip.xRight - 1);
    if (to != end) ++to;
    return {ULONG(from - columns), ULONG(to - columns)};
}

// Fills the runs of the line through the points that lie in the strip's columns.
void PaintRuns(HPS ps, const POINTL* points, ULONG count, const RECTL& strip) {
    static std::vector<RECTL> runs;
    runs.clear();
    LineRuns(points, count, strip.xLeft, strip.xRight, runs);
    for (const RECTL& run : runs)
        WinFillRect(ps, &run, ForegroundColourIndex);
}

// The mean's line where it reaches the strip.
void PaintLine(HPS ps, const PaintedRing& ring, const RECTL& area, const RECTL& strip) {
    static POINTL points[MAX_RING_SLOTS];
    static LONG columns[MAX_RING_SLOTS];
    const ULONG count =
        GraphPoints(ring.Slots, ring.BufferSize, ring.WritePos, area, Columns, ring.YScale, points);
    const ULONG first = KeepDrawnPoints(points, count, ring.Filled, area);
    for (ULONG k = 0; k < count; ++k)
        columns[k] = points[k].x;
    const SampleRange range = SamplesReaching(columns, first, count, strip);
    if (range.First < range.End) PaintRuns(ps, &points[range.First], range.End - range.First, strip);
}

// A band of one colour across the strip, one row high: the separators between graph bands.
void PaintRule(HPS ps, ULONG rgb, const RECTL& strip, LONG y) {
    const BYTE pixel = 0;
    const RECTL row{strip.xLeft, y, strip.xRight, y + 1};
    GpiDrawBits(ps, &pixel, 1, 1, &rgb, 1, &row);
}

// Each processor's history as a small graph in its band where it reaches the strip; an
// unmeasured sample breaks the line. A separator row lies between bands.
void PaintBandGraphs(HPS ps, const PaintedRing& ring, const RECTL& area, const RECTL& strip, LONG height) {
    static LONG columns[MAX_RING_SLOTS];
    const ULONG count = SampleColumns(ring, columns);
    const SampleRange range = SamplesReaching(columns, 0, count, strip);
    static POINTL points[MAX_RING_SLOTS];
    for (ULONG processor = 0; processor < ring.Processors; ++processor) {
        const RowRange band = GraphBandRows(processor, ring.Processors, height);
        const BYTE* row = &ring.Rows[std::size_t(processor) * ring.BufferSize];
        ULONG joined = 0;
        for (ULONG k = range.First; k < range.End; ++k) {
            const BYTE load = row[(ring.WritePos + 1 + k) % ring.BufferSize];
            if (load != HISTORY_UNMEASURED)
                points[joined++] = {columns[k], area.yTop - 1 - LoadRow(load, band)};
            if (joined != 0 && (load == HISTORY_UNMEASURED || k + 1 == range.End)) {
                PaintRuns(ps, points, joined, strip);
                joined = 0;
            }
        }
    }
    const LONG background = GpiQueryRGBColor(ps, 0, BackgroundColourIndex);
    const LONG line = GpiQueryRGBColor(ps, 0, ForegroundColourIndex);
    if (background == CLR_ERROR || line == CLR_ERROR) return;
    const ULONG rule = SeparatorColour(ULONG(background), ULONG(line));
    for (ULONG processor = 0; processor + 1 < ring.Processors; ++processor)
        PaintRule(ps, rule, strip, area.yTop - BandRows(processor, ring.Processors, height).End);
}

// The heat strips across the strip, a byte per pixel indexing the heat colours; a column shows
// the newest sample whose column it is or lies right of. Drawn in bands of rows, so that a
// whole repaint of a large window needs no picture of its whole area.
void PaintHeatStrips(HPS ps, const PaintedRing& ring, const RECTL& area, const RECTL& strip, LONG height) {
    const LONG background = GpiQueryRGBColor(ps, 0, BackgroundColourIndex);
    const LONG line = GpiQueryRGBColor(ps, 0, ForegroundColourIndex);
    const LONG width = strip.xRight - strip.xLeft;
    if (background == CLR_ERROR || line == CLR_ERROR || width <= 0) return;
    ULONG colours[256];
    HeatColourTable(ULONG(background), ULONG(line), colours);
    static LONG columns[MAX_RING_SLOTS];
    const ULONG count = SampleColumns(ring, columns);
    if (count == 0) return;
    static std::vector<LONG> slotOfColumn;
    slotOfColumn.resize(std::size_t(width));
    const SampleRange range = SamplesReaching(columns, 0, count, strip);
    ULONG k = range.First;
    for (LONG c = 0; c < width; ++c) {
        const LONG column = strip.xLeft + c;
        while (k + 1 < count && columns[k + 1] <= column)
            ++k;
        slotOfColumn[std::size_t(c)] =
            columns[k] <= column ? LONG((ring.WritePos + 1 + k) % ring.BufferSize) : -1;
    }
    constexpr LONG CHUNK_BYTES = 64 * 1024;
    const LONG rowsPerChunk = std::max<LONG>(1, CHUNK_BYTES / width);
    static std::vector<BYTE> bytes;
    const LONG firstRow = area.yTop - strip.yTop;
    const LONG endRow = area.yTop - strip.yBottom;
    for (LONG row = firstRow; row < endRow; row += rowsPerChunk) {
        const LONG rows = std::min(rowsPerChunk, endRow - row);
        bytes.resize(std::size_t(width) * std::size_t(rows));
        HeatStripBytes(ring.Rows.data(), ring.Processors, ring.BufferSize, height, row, rows,
                       slotOfColumn.data(), width, bytes.data());
        const RECTL target{strip.xLeft, area.yTop - row - rows, strip.xRight, area.yTop - row};
        GpiDrawBits(ps, bytes.data(), width, rows, colours, 256, &target);
    }
}

void PaintBands(HPS ps, const PaintedRing& ring, const RECTL& area, const RECTL& strip) {
    const LONG height = area.yTop - area.yBottom;
    if (area.xRight <= area.xLeft || height <= 0 || ring.Processors == 0) return;
    if (BandsAreGraphs(ring.Processors, height))
        PaintBandGraphs(ps, ring, area, strip, height);
    else
        PaintHeatStrips(ps, ring, area, strip, height);
}

bool SameRect(const RECTL& a, const RECTL& b) {
    return a.xLeft == b.xLeft && a.yBottom == b.yBottom && a.xRight == b.xRight && a.yTop == b.yTop;
}

bool Covers(const RECTL& update, const RECTL& area) {
    return update.xLeft <= area.xLeft && update.yBottom <= area.yBottom && update.xRight >= area.xRight &&
           update.yTop >= area.yTop;
}

} // namespace

MRESULT PaintGraph(HWND client) {
    RECTL area;
    WinQueryWindowRect(client, &area);
    RECTL update;
    HPS ps = WinBeginPaint(client, nullptr, &update);
    WinFillRect(ps, &update, BackgroundColourIndex);
    // Between the close and the window's destruction the ring has gone back to the pool.
    if (EngineRunning) {
        const bool whole = Covers(update, area);
        const bool stale = !PictureValid || !SameRect(LastPaint.Client, area) ||
                           PaintedForeground != ForegroundColourIndex ||
                           PaintedBackground != BackgroundColourIndex;
        if (whole || stale) {
            TakeRing(client, LastPaint);
            Columns = ColumnsFor(area.xLeft, area.xRight, LastPaint.BufferSize, Columns.Phase);
            PaintedForeground = ForegroundColourIndex;
            PaintedBackground = BackgroundColourIndex;
            PictureValid = true;
            // A part drawn from newer samples than the rest would not match it: all follows.
            if (!whole) WinInvalidateRect(client, nullptr, FALSE);
        }
        if (LastPaint.EachProcessor)
            PaintBands(ps, LastPaint, area, update);
        else
            PaintLine(ps, LastPaint, area, update);
    }
    WinEndPaint(ps);
    return MRFROMLONG(0);
}

LONG ClosedSampleAtColumn(LONG x) {
    static LONG columns[MAX_RING_SLOTS];
    const ULONG count = SampleColumns(LastPaint, columns);
    if (count == 0) return -1;
    const LONG* begin = columns;
    const LONG* end = columns + count;
    const LONG height = LastPaint.Client.yTop - LastPaint.Client.yBottom;
    if (LastPaint.EachProcessor && !BandsAreGraphs(LastPaint.Processors, height)) {
        // A strip's pixel column shows the newest sample whose column it is or lies right of.
        const LONG* after = std::upper_bound(begin, end, x);
        return after == begin ? -1 : LONG(after - begin) - 1;
    }
    const LONG* right = std::lower_bound(begin, end, x);
    if (right == end) return LONG(count) - 1;
    if (right == begin) return 0;
    return x - right[-1] <= *right - x ? LONG(right - begin) - 1 : LONG(right - begin);
}

MRESULT RequestGraphPaint(HWND client) {
    if (!EngineRunning || !PictureValid) return MRFROMLONG(FALSE);
    static PaintedRing next;
    TakeRing(client, next);
    const ULONG periods = PeriodsBetween(LastPaint, next);
    const Repaint choice =
        ChooseRepaint(StateOf(LastPaint, PaintedForeground, PaintedBackground, PictureValid),
                      StateOf(next, ForegroundColourIndex, BackgroundColourIndex, true), periods,
                      SamplesAgree(LastPaint, next, periods));
    if (choice == Repaint::Whole) return MRFROMLONG(FALSE);
    if (choice == Repaint::None) return MRFROMLONG(TRUE);
    std::swap(LastPaint, next);
    const LONG moved = AdvanceColumns(Columns, periods);
    if (moved > 0) WinScrollWindow(client, -moved, 0, SW_INVALIDATERGN);
    // The new samples' columns, and the column of the newest before them: the segment that joins
    // them starts there.
    const RECTL& area = LastPaint.Client;
    const RECTL strip{std::max(area.xLeft, Columns.LastColumn - moved), area.yBottom, area.xRight, area.yTop};
    WinInvalidateRect(client, &strip, FALSE);
    WinUpdateWindow(client);
    return MRFROMLONG(TRUE);
}

namespace {

// The client's own value of a colour index parameter, inherited ones not counting.
bool QueryOwnColour(HWND client, ULONG id, LONG* colour) {
    ULONG found = 0;
    LONG value = 0;
    if (WinQueryPresParam(client, id, id, &found, sizeof value, &value, QPF_NOINHERIT) != sizeof value)
        return false;
    *colour = value;
    return true;
}

} // namespace

MRESULT InitColours(HWND client) {
    QueryOwnColour(client, PP_FOREGROUNDCOLORINDEX, &ForegroundColourIndex);
    QueryOwnColour(client, PP_BACKGROUNDCOLORINDEX, &BackgroundColourIndex);
    // Equal colours would hide the line; the defaults stay out of the presentation parameters.
    if (ForegroundColourIndex == BackgroundColourIndex) {
        BackgroundColourIndex = CLR_WHITE;
        ForegroundColourIndex = CLR_BLACK;
    }
    return MRFROMLONG(0);
}

MRESULT PresParamChanged(HWND client, MPARAM mp1, MPARAM mp2) {
    const ULONG id = LONGFROMMP(mp1);
    LONG value = 0;
    const bool read = QueryOwnColour(client, id, &value);
    switch (id) {
    case PP_FOREGROUNDCOLOR:
    case PP_BACKGROUNDCOLOR: {
        // An RGB colour comes back as the nearest index parameter, whose own change stores it.
        if (read) {
            HPS ps = WinGetPS(client);
            LONG index = GpiQueryColorIndex(ps, 0, value);
            WinReleasePS(ps);
            const ULONG indexId =
                id == PP_FOREGROUNDCOLOR ? PP_FOREGROUNDCOLORINDEX : PP_BACKGROUNDCOLORINDEX;
            if (index != CLR_ERROR) WinSetPresParam(client, indexId, sizeof index, &index);
        }
        WinInvalidateRect(client, nullptr, TRUE);
        return MRFROMLONG(0);
    }
    case PP_FOREGROUNDCOLORINDEX:
    case PP_BACKGROUNDCOLORINDEX:
        // A colour removed from the window goes back to its default: black line, white fill.
        if (id == PP_FOREGROUNDCOLORINDEX)
            ForegroundColourIndex = read ? value : CLR_BLACK;
        else
            BackgroundColourIndex = read ? value : CLR_WHITE;
        WinInvalidateRect(client, nullptr, TRUE);
        return WinDefWindowProc(client, WM_PRESPARAMCHANGED, mp1, mp2);
    default:
        WinInvalidateRect(client, nullptr, TRUE);
        return MRFROMLONG(0);
    }
}
