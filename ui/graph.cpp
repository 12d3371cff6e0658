#include "ui/graph.h"

#include "engine/consumer.h"
#include "engine/parameters.h"
#include "engine/shared_value.h"
#include "ui/client_window.h"
#include "ui/value_tip.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

LONG ForegroundColourIndex = 0;
LONG BackgroundColourIndex = 0;
PaintedRing LastPaint;

namespace {

// Truncation toward zero to 64 bits, of which the low 32 are used. A value beyond 64 bits, or not
// a number, gives 0 instead of undefined behaviour.
ULONG Low32OfTrunc(double value) {
    if (!(std::fabs(value) < 0x1p63)) return 0;
    return static_cast<ULONG>(static_cast<std::uint64_t>(static_cast<std::int64_t>(value)));
}

// top - trunc(count * yScale), the product in double precision, wrapping like 32-bit hardware.
LONG Height(LONG top, ULONG count, float yScale) {
    return static_cast<LONG>(static_cast<ULONG>(top) -
                             Low32OfTrunc(static_cast<double>(count) * static_cast<double>(yScale)));
}

} // namespace

ULONG GraphPoints(const ULONG* slots, USHORT bufferSize, SHORT writePos, const RECTL& client, float xStep,
                  float yScale, POINTL* points) {
    if (bufferSize == 0 || writePos < 0 || writePos >= bufferSize) return 0;
    int i = writePos + 1;
    if (i == bufferSize) i = 0;
    ULONG count = 0;
    // The starting position lies one row above the others.
    points[count++] = {client.xLeft,
                       static_cast<LONG>(static_cast<ULONG>(Height(client.yTop, slots[i], yScale)) + 1)};
    if (++i == bufferSize) i = 0;
    float a = static_cast<float>(client.xLeft);
    while (i != writePos) {
        a = a + xStep; // a running single-precision sum, not a product per point
        points[count++] = {static_cast<LONG>(Low32OfTrunc(a)), Height(client.yTop, slots[i], yScale)};
        if (++i == bufferSize) i = 0;
    }
    return count;
}

ULONG KeepDrawnPoints(POINTL* points, ULONG count, ULONG filled, const RECTL& client) {
    const ULONG first = count - std::min(count, filled);
    // An empty rectangle holds its left or bottom edge.
    const LONG lastColumn = std::max(client.xLeft, client.xRight - 1);
    const LONG topRow = std::max(client.yBottom, client.yTop - 1);
    for (ULONG k = first; k < count; ++k) {
        points[k].x = std::clamp(points[k].x, client.xLeft, lastColumn);
        points[k].y = std::clamp(points[k].y, client.yBottom, topRow);
    }
    return first;
}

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
        ring.BufferSize = TakeRingForPaint(ring.Slots, &ring.WritePos, &ring.Filled);
        ring.MaxCount = LoadShared(Parameters.MaxCount);
        ring.Period = LoadShared(Parameters.Period);
        ring.Client = area;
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
