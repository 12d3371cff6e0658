#include "ui/graph.h"

#include "engine/consumer.h"
#include "engine/paint_handover.h"
#include "engine/parameters.h"
#include "engine/processor_history.h"
#include "engine/shared_value.h"
#include "ui/client_window.h"
#include "ui/logic/graph_points.h"
#include "ui/logic/processor_bands.h"
#include "ui/logic/shown_processors.h"
#include "ui/value_tip.h"

#include <cstdint>

LONG ForegroundColourIndex = 0;
LONG BackgroundColourIndex = 0;
PaintedRing LastPaint;

namespace {

// Each processor's history as a small graph in its band, at the columns the value under the
// pointer reads; an unmeasured sample breaks the line.
void PaintBandGraphs(HPS ps, const PaintedRing& ring, const RECTL& area, LONG width, LONG height) {
    const LONG newest = ring.BufferSize - 2;
    if (newest < 1) return;
    for (ULONG processor = 0; processor < ring.Processors; ++processor) {
        const RowRange band = BandRows(processor, ring.Processors, height);
        const BYTE* row = &ring.Rows[std::size_t(processor) * ring.BufferSize];
        bool joined = false;
        for (LONG k = 0; k <= newest; ++k) {
            const BYTE load = row[(ring.WritePos + 1 + k) % ring.BufferSize];
            if (load == HISTORY_UNMEASURED) {
                joined = false;
                continue;
            }
            const POINTL point{area.xLeft + LONG((std::int64_t(k) * (width - 1) + newest / 2) / newest),
                               area.yTop - 1 - LoadRow(load, band)};
            if (joined)
                GpiLine(ps, &point);
            else
                GpiMove(ps, &point);
            joined = true;
        }
    }
}

// The heat strips, built as one picture of a byte per sample and row, which the window stretches
// over the client area.
void PaintHeatStrips(HPS ps, const PaintedRing& ring, const RECTL& area, LONG height) {
    if (ring.BufferSize < 3) return;
    const LONG background = GpiQueryRGBColor(ps, 0, BackgroundColourIndex);
    const LONG line = GpiQueryRGBColor(ps, 0, ForegroundColourIndex);
    if (background == CLR_ERROR || line == CLR_ERROR) return;
    ULONG colours[256];
    HeatColourTable(ULONG(background), ULONG(line), colours);
    const LONG columns = ring.BufferSize - 1;
    static std::vector<BYTE> bytes;
    bytes.resize(std::size_t(columns) * height);
    HeatStripBytes(ring.Rows.data(), ring.Processors, ring.BufferSize, ring.WritePos, height, bytes.data());
    GpiDrawBits(ps, bytes.data(), columns, height, colours, 256, &area);
}

void PaintBands(HPS ps, const PaintedRing& ring, const RECTL& area) {
    const LONG width = area.xRight - area.xLeft;
    const LONG height = area.yTop - area.yBottom;
    if (width <= 0 || height <= 0 || ring.Processors == 0) return;
    if (BandsAreGraphs(ring.Processors, height))
        PaintBandGraphs(ps, ring, area, width, height);
    else
        PaintHeatStrips(ps, ring, area, height);
}

} // namespace

MRESULT PaintGraph(HWND client) {
    RECTL area;
    WinQueryWindowRect(client, &area);
    RECTL update;
    HPS ps = WinBeginPaint(client, nullptr, &update);
    WinFillRect(ps, &update, BackgroundColourIndex);
    GpiSetColor(ps, ForegroundColourIndex);
    // Between the close and the window's destruction the ring has gone back to the pool.
    if (EngineRunning) {
        PaintedRing& ring = LastPaint;
        POINTL points[MAX_RING_SLOTS];
        // The copy is taken, and every closed slot marked as taken, in one step under the lock:
        // a resize by the consumer can never shrink the ring under the loop below.
        ring.EachProcessor = LoadShared(Parameters.Flags) & PF_EACHPROCESSOR;
        if (ring.EachProcessor) {
            // The rows are made only while the engine runs, before the paint ever sees them.
            ring.Rows.resize(std::size_t(HistoryRows) * MAX_RING_SLOTS);
            ULONG rows = 0;
            ring.BufferSize =
                TakeRingAndHistoryForPaint(ring.Slots, &ring.WritePos, &ring.Filled, ring.Rows.data(), &rows);
            // Without rows (no memory for them) the mean is drawn: a blank view would read as idle.
            ring.EachProcessor = rows != 0;
            ring.Numbers.resize(rows);
            ring.Processors = KeepShownProcessors(ring.Rows.data(), rows, ring.BufferSize, ring.WritePos,
                                                  ring.Numbers.data());
        } else {
            ring.BufferSize = TakeRingForPaint(ring.Slots, &ring.WritePos, &ring.Filled);
        }
        ring.MaxCount = LoadShared(Parameters.MaxCount);
        ring.Period = LoadShared(Parameters.Period);
        ring.Client = area;
        if (ring.EachProcessor) {
            PaintBands(ps, ring, area);
            WinEndPaint(ps);
            RefreshValueTip(client);
            return MRFROMLONG(0);
        }
        const ULONG count = GraphPoints(ring.Slots, ring.BufferSize, ring.WritePos, area, XStep.load(),
                                        YScale.load(), points);
        const ULONG first = KeepDrawnPoints(points, count, ring.Filled, area);
        if (first < count) GpiMove(ps, &points[first]);
        for (ULONG k = first + 1; k < count; ++k)
            GpiLine(ps, &points[k]);
    }
    WinEndPaint(ps);
    RefreshValueTip(client);
    return MRFROMLONG(0);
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
