#include "ui/logic/graph_points.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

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
