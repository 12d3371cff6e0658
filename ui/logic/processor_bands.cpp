#include "ui/logic/processor_bands.h"

#include "engine/processor_history.h"
#include "ui/logic/sample_under_pointer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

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

void HeatStripPixels(const BYTE* rows, ULONG processors, USHORT bufferSize, SHORT writePos, LONG width,
                     LONG height, ULONG backgroundRgb, ULONG lineRgb, ULONG* pixels) {
    if (width <= 0 || height <= 0) return;
    constexpr ULONG OPAQUE = 0xFF000000;
    backgroundRgb |= OPAQUE;
    ULONG colours[256];
    for (ULONG load = 0; load < 256; ++load)
        colours[load] = load == HISTORY_UNMEASURED ? backgroundRgb : HeatColour(backgroundRgb, lineRgb, BYTE(load)) | OPAQUE;
    // The slot of each column, worked out once; -1 in every column of a ring too small to draw.
    std::vector<LONG> slots(width);
    for (LONG column = 0; column < width; ++column)
        slots[column] = SlotOfColumn(column, width, bufferSize, writePos);
    ProcessorRange previous{0, 0};
    for (LONG row = 0; row < height; ++row) {
        ULONG* line = pixels + std::size_t(row) * width;
        const ProcessorRange shown = ProcessorsOfRow(row, processors, height);
        // The rows of one band are alike.
        if (row > 0 && shown.First == previous.First && shown.End == previous.End) {
            std::memcpy(line, line - width, std::size_t(width) * sizeof(ULONG));
            continue;
        }
        previous = shown;
        if (slots[0] < 0 || shown.First >= shown.End) {
            std::fill_n(line, width, backgroundRgb);
        } else if (shown.End - shown.First == 1) {
            // One processor: a gather of its samples, the loop that most rows run.
            const BYTE* samples = rows + std::size_t(shown.First) * bufferSize;
            for (LONG column = 0; column < width; ++column)
                line[column] = colours[samples[slots[column]]];
        } else {
            for (LONG column = 0; column < width; ++column)
                line[column] = colours[BusiestOf(rows, bufferSize, shown, ULONG(slots[column])).Load];
        }
    }
}
