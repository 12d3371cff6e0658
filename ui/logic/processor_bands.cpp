/*
 * Divides the client height into processor bands and turns loads into rows or colours within them.
 * BandRows maps a processor to its rows and ProcessorsOfRow is its inverse, so both must keep the
 * same rounding. HeatStripBytes uses that inverse with BusiestOf to fill one load byte per pixel,
 * which a table from HeatColourTable then colours.
 */
#include "ui/logic/processor_bands.h"

#include "engine/processor_history.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

RowRange BandRows(ULONG band, ULONG processors, LONG height) {
    if (processors == 0 || height <= 0) return {0, 0};
    // Each band ends where the next begins, so rounding leaves neither gap nor overlap: 3
    // processors in 10 rows get 0 to 3, 3 to 6 and 6 to 10, ends excluded. The product is formed
    // in 64 bits so that it cannot wrap.
    const auto rowOf = [&](std::uint64_t b) { return LONG(b * std::uint64_t(height) / processors); };
    return {rowOf(band), rowOf(std::uint64_t(band) + 1)};
}

bool BandsAreGraphs(ULONG processors, LONG height) {
    // The smallest band has floor(height / processors) rows.
    return processors != 0 && height > 0 && ULONG(height) / processors >= ULONG(GRAPH_BAND_MIN_ROWS);
}

ProcessorRange ProcessorsOfRow(LONG row, ULONG processors, LONG height) {
    if (processors == 0 || height <= 0) return {0, 0};
    row = std::clamp<LONG>(row, 0, height - 1);
    // Processor b's band begins at row floor(b * height / processors); the first processor whose
    // band begins at or below row r is ceil(r * processors / height).
    const auto firstAt = [&](std::uint64_t r) {
        // Adding height - 1 before dividing rounds up: for 10 processors in 4 rows, row 0 gives 0
        // and row 1 gives 3, so row 0 shows processors 0 to 2.
        return ULONG((r * processors + std::uint64_t(height) - 1) / std::uint64_t(height));
    };
    const ULONG first = firstAt(std::uint64_t(row));
    const ULONG end = firstAt(std::uint64_t(row) + 1);
    // No band begins in this row: it lies inside the band above.
    if (first == end) return {first - 1, first};
    return {first, end};
}

ULONG HeatColour(ULONG backgroundRgb, ULONG lineRgb, BYTE load) {
    const ULONG share = std::min<ULONG>(load, LOAD_FULL);
    ULONG rgb = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const LONG from = LONG((backgroundRgb >> shift) & 0xFF);
        const LONG to = LONG((lineRgb >> shift) & 0xFF);
        // Rounded to nearest, halves away from the background.
        const LONG step = (to - from) * LONG(share);
        // Integer division truncates toward zero, so the half added takes the sign of step to
        // round both directions alike.
        const LONG channel =
            from + (step >= 0 ? step + LONG(LOAD_FULL) / 2 : step - LONG(LOAD_FULL) / 2) / LONG(LOAD_FULL);
        rgb |= ULONG(channel) << shift;
    }
    return rgb;
}

RowRange GraphBandRows(ULONG band, ULONG processors, LONG height) {
    RowRange rows = BandRows(band, processors, height);
    // A band of one row becomes empty here, and LoadRow then answers with its First.
    if (band + 1 < processors && rows.End > rows.First) --rows.End;
    return rows;
}

ULONG SeparatorColour(ULONG backgroundRgb, ULONG lineRgb) {
    return HeatColour(backgroundRgb, lineRgb, LOAD_FULL / 4);
}

LONG LoadRow(BYTE load, RowRange band) {
    const LONG rows = band.End - band.First;
    if (rows <= 0) return band.First;
    // Only rows - 1 steps separate idle from full: in 16 rows, full load lies 15 above the bottom
    // row.
    const LONG above = (LONG(std::min<ULONG>(load, LOAD_FULL)) * (rows - 1) + LOAD_FULL / 2) / LOAD_FULL;
    return band.End - 1 - above;
}

BusiestSample BusiestOf(const BYTE* rows, USHORT bufferSize, ProcessorRange processors, ULONG slot) {
    BusiestSample busiest{processors.First, HISTORY_UNMEASURED};
    for (ULONG processor = processors.First; processor < processors.End; ++processor) {
        const BYTE load = rows[std::size_t(processor) * bufferSize + slot];
        // The marker is a byte like any load and must not enter the comparison; among equal loads
        // the lowest processor stays.
        if (load == HISTORY_UNMEASURED) continue;
        if (busiest.Load == HISTORY_UNMEASURED || load > busiest.Load) busiest = {processor, load};
    }
    return busiest;
}

void HeatColourTable(ULONG backgroundRgb, ULONG lineRgb, ULONG table[256]) {
    for (ULONG load = 0; load < 256; ++load)
        table[load] =
            load == HISTORY_UNMEASURED ? backgroundRgb : HeatColour(backgroundRgb, lineRgb, BYTE(load));
}

void HeatStripBytes(const BYTE* rows, ULONG processors, USHORT bufferSize, LONG height, LONG firstRow,
                    LONG rowCount, const LONG* slotOfColumn, LONG columns, BYTE* bytes) {
    if (columns <= 0) return;
    const std::size_t width = std::size_t(columns);
    ProcessorRange previous{0, 0};
    for (LONG k = 0; k < rowCount; ++k) {
        const LONG row = firstRow + k;
        BYTE* line = bytes + std::size_t(k) * width;
        const ProcessorRange shown = ProcessorsOfRow(row, processors, height);
        // The rows of one band are alike.
        if (k > 0 && shown.First == previous.First && shown.End == previous.End) {
            std::memcpy(line, line - width, width);
            continue;
        }
        previous = shown;
        for (std::size_t column = 0; column < width; ++column) {
            const LONG slot = slotOfColumn[column];
            line[column] = slot < 0 || slot >= LONG(bufferSize) || shown.First >= shown.End
                               ? HISTORY_UNMEASURED
                               : BusiestOf(rows, bufferSize, shown, ULONG(slot)).Load;
        }
    }
}
