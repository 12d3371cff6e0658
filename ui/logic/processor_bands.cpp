#include "ui/logic/processor_bands.h"

#include "engine/processor_history.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

RowRange BandRows(ULONG band, ULONG processors, LONG height) {
    if (processors == 0 || height <= 0) return {0, 0};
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
        const LONG channel = from + (step >= 0 ? step + LONG(LOAD_FULL) / 2 : step - LONG(LOAD_FULL) / 2) / LONG(LOAD_FULL);
        rgb |= ULONG(channel) << shift;
    }
    return rgb;
}

LONG LoadRow(BYTE load, RowRange band) {
    const LONG rows = band.End - band.First;
    if (rows <= 0) return band.First;
    const LONG above = (LONG(std::min<ULONG>(load, LOAD_FULL)) * (rows - 1) + LOAD_FULL / 2) / LOAD_FULL;
    return band.End - 1 - above;
}

BusiestSample BusiestOf(const BYTE* rows, USHORT bufferSize, ProcessorRange processors, ULONG slot) {
    BusiestSample busiest{processors.First, HISTORY_UNMEASURED};
    for (ULONG processor = processors.First; processor < processors.End; ++processor) {
        const BYTE load = rows[std::size_t(processor) * bufferSize + slot];
        if (load == HISTORY_UNMEASURED) continue;
        if (busiest.Load == HISTORY_UNMEASURED || load > busiest.Load) busiest = {processor, load};
    }
    return busiest;
}

void HeatColourTable(ULONG backgroundRgb, ULONG lineRgb, ULONG table[256]) {
    for (ULONG load = 0; load < 256; ++load)
        table[load] = load == HISTORY_UNMEASURED ? backgroundRgb : HeatColour(backgroundRgb, lineRgb, BYTE(load));
}

namespace {

// Each of count loads in line becomes the busier measured one of itself and the sample beside it.
void KeepBusiest(BYTE* line, const BYTE* samples, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        const BYTE load = samples[k];
        if (load != HISTORY_UNMEASURED && (line[k] == HISTORY_UNMEASURED || load > line[k])) line[k] = load;
    }
}

} // namespace

void HeatStripBytes(const BYTE* rows, ULONG processors, USHORT bufferSize, SHORT writePos, LONG height,
                    BYTE* bytes) {
    if (bufferSize < 3 || writePos < 0 || writePos >= bufferSize || height <= 0) return;
    const std::size_t columns = bufferSize - 1u;
    // The closed slots, oldest first, lie in two runs: after WritePos to the end, then from 0.
    const std::size_t firstRun = bufferSize - 1u - std::size_t(writePos);
    ProcessorRange previous{0, 0};
    for (LONG row = 0; row < height; ++row) {
        BYTE* line = bytes + std::size_t(row) * columns;
        const ProcessorRange shown = ProcessorsOfRow(row, processors, height);
        // The rows of one band are alike.
        if (row > 0 && shown.First == previous.First && shown.End == previous.End) {
            std::memcpy(line, line - columns, columns);
            continue;
        }
        previous = shown;
        if (shown.First >= shown.End) {
            std::memset(line, HISTORY_UNMEASURED, columns);
            continue;
        }
        // The row's first processor, then the busiest measured sample of each further one.
        const BYTE* samples = rows + std::size_t(shown.First) * bufferSize;
        std::memcpy(line, samples + writePos + 1, firstRun);
        std::memcpy(line + firstRun, samples, columns - firstRun);
        for (ULONG processor = shown.First + 1; processor < shown.End; ++processor) {
            samples = rows + std::size_t(processor) * bufferSize;
            KeepBusiest(line, samples + writePos + 1, firstRun);
            KeepBusiest(line + firstRun, samples, columns - firstRun);
        }
    }
}
