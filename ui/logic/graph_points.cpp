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

ULONG GraphPoints(const ULONG* slots, USHORT bufferSize, SHORT writePos, const RECTL& client,
                  const GraphColumns& columns, float yScale, POINTL* points) {
    if (bufferSize < 3 || columns.Steps == 0 || writePos < 0 || writePos >= bufferSize) return 0;
    const ULONG count = bufferSize - 1u;
    int i = writePos + 1;
    for (ULONG k = 0; k < count; ++k) {
        if (i == bufferSize) i = 0;
        points[k] = {ColumnOf(columns, count - 1 - k), Height(client.yTop, slots[i], yScale)};
        ++i;
    }
    return count;
}

ULONG KeepDrawnPoints(POINTL* points, ULONG count, ULONG filled, const RECTL& client) {
    const ULONG first = count - std::min(count, filled);
    // An empty rectangle holds its bottom edge.
    const LONG topRow = std::max(client.yBottom, client.yTop - 1);
    for (ULONG k = first; k < count; ++k)
        points[k].y = std::clamp(points[k].y, client.yBottom, topRow);
    return first;
}

namespace {

// The run of column x from row from to row to, either way round.
void AddRun(std::vector<RECTL>& runs, LONG x, LONG from, LONG to) {
    runs.push_back({x, std::min(from, to), x + 1, std::max(from, to) + 1});
}

// The row of the line from a to b at column x (a.x < b.x), rounded half away from a.
LONG RowAt(const POINTL& a, const POINTL& b, LONG x) {
    const std::int64_t rise = std::int64_t(b.y - a.y) * (x - a.x);
    const std::int64_t run = b.x - a.x;
    const std::int64_t rounded = rise >= 0 ? (2 * rise + run) / (2 * run) : -((-2 * rise + run) / (2 * run));
    return a.y + LONG(rounded);
}

} // namespace

void LineRuns(const POINTL* points, ULONG count, LONG fromColumn, LONG toColumn, std::vector<RECTL>& runs) {
    if (count == 0) return;
    for (ULONG k = 0; k + 1 < count; ++k) {
        const POINTL& a = points[k];
        const POINTL& b = points[k + 1];
        if (b.x < fromColumn || a.x >= toColumn) continue;
        if (a.x == b.x) {
            AddRun(runs, a.x, a.y, b.y);
            continue;
        }
        const LONG first = std::max(a.x, fromColumn);
        const LONG end = std::min(b.x, toColumn);
        for (LONG x = first; x < end; ++x) {
            const LONG here = RowAt(a, b, x);
            const LONG next = RowAt(a, b, x + 1);
            // Up to the row before the next column's, so that the line stays connected.
            AddRun(runs, x, here, next == here ? here : next > here ? next - 1 : next + 1);
        }
    }
    const POINTL& last = points[count - 1];
    if (last.x >= fromColumn && last.x < toColumn) AddRun(runs, last.x, last.y, last.y);
}
