/*
 * Counts sample positions in whole Steps-ths of a column, and AdvanceColumns carries each move's
 * remainder in Phase, so ColumnOf agrees with the scrolled picture without accumulated rounding
 * error.
 */
#include "ui/logic/graph_columns.h"

#include <cstdint>

GraphColumns ColumnsFor(LONG xLeft, LONG xRight, USHORT bufferSize, ULONG phase) {
    const LONG span = xRight - xLeft;
    if (bufferSize < 3 || span <= 0) return {xRight - 1, 0, 0, 0};
    const ULONG steps = bufferSize - 2u;
    // A phase of Steps or more would put the newest sample right of LastColumn.
    return {xRight - 1, span, steps, phase % steps};
}

LONG ColumnOf(const GraphColumns& columns, ULONG fromNewest) {
    // ceil((fromNewest * Span - Phase) / Steps) columns left of the last; exact in 64 bits.
    const std::int64_t numerator = std::int64_t(fromNewest) * columns.Span - std::int64_t(columns.Phase);
    const std::int64_t steps = columns.Steps;
    // For the newest sample the numerator is -Phase, which truncates to 0 columns.
    const std::int64_t left = numerator >= 0 ? (numerator + steps - 1) / steps : -((-numerator) / steps);
    return columns.LastColumn - LONG(left);
}

LONG AdvanceColumns(GraphColumns& columns, ULONG periods) {
    if (columns.Steps == 0) return 0;
    const std::uint64_t moved =
        std::uint64_t(columns.Phase) + std::uint64_t(periods) * std::uint64_t(columns.Span);
    // With Span 10, Steps 4 and Phase 3, one period gives 13: 3 columns, Phase 1.
    columns.Phase = ULONG(moved % columns.Steps);
    return LONG(moved / columns.Steps);
}
