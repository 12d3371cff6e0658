/*
 * Turns a pointer column into a closed slot, that slot into a load and an age, and the result into
 * the tip's text. SampleUnderPointer picks the slot and SampleOfClosedSlot reads it, either from
 * the ring of counts or, when bands is given, from the processors' rows, which share the ring's
 * slot order. SlotOfColumn exposes the same mapping as a ring index.
 */
#include "ui/logic/sample_under_pointer.h"

#include "engine/processor_history.h"
#include "ui/logic/processor_bands.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// The closed slot k (0 the oldest) nearest to column x; a window one column wide shows the newest.
std::int64_t ClosedSlotOfColumn(LONG x, LONG clientWidth, USHORT bufferSize) {
    const std::int64_t newest = bufferSize - 2; // index of the newest of the closed slots
    const std::int64_t lastColumn = std::max<LONG>(clientWidth - 1, 0);
    const std::int64_t column = std::clamp<std::int64_t>(x, 0, lastColumn);
    // Half of lastColumn is added to round to the nearest slot: with 10 slots and 5 columns,
    // column 1 gives (1 * 8 + 2) / 4 = 2. A single column is answered apart, as it would divide by
    // zero.
    return lastColumn == 0 ? newest : (column * newest + lastColumn / 2) / lastColumn;
}

bool Drawable(USHORT bufferSize, SHORT writePos) {
    // Three slots are the least that hold two closed ones beside the slot at writePos.
    return bufferSize >= 3 && writePos >= 0 && writePos < bufferSize;
}

} // namespace

LONG SlotOfColumn(LONG x, LONG clientWidth, USHORT bufferSize, SHORT writePos) {
    if (!Drawable(bufferSize, writePos)) return -1;
    // The oldest closed slot follows writePos, so with 10 slots and writePos 7 the newest, k = 8,
    // is slot 16 % 10 = 6.
    return LONG((writePos + 1 + ClosedSlotOfColumn(x, clientWidth, bufferSize)) % bufferSize);
}

SampleReading SampleUnderPointer(LONG x, LONG clientWidth, const ULONG* ring, SHORT writePos,
                                 USHORT bufferSize, ULONG filled, ULONG period, ULONG maxCount,
                                 const BandsUnderPointer* bands) {
    if (!Drawable(bufferSize, writePos)) return {false, 0, 0};
    return SampleOfClosedSlot(LONG(ClosedSlotOfColumn(x, clientWidth, bufferSize)), ring, writePos, bufferSize,
                              filled, period, maxCount, bands);
}

SampleReading SampleOfClosedSlot(LONG k, const ULONG* ring, SHORT writePos, USHORT bufferSize, ULONG filled,
                                 ULONG period, ULONG maxCount, const BandsUnderPointer* bands) {
    if (!Drawable(bufferSize, writePos) || k < 0 || k > bufferSize - 2) return {false, 0, 0};
    const std::int64_t distance = (bufferSize - 2) - k;
    const ULONG slot = ULONG((writePos + 1 + k) % bufferSize);
    const ULONG age = static_cast<ULONG>(distance * period);
    if (bands != nullptr) {
        const ProcessorRange shown = ProcessorsOfRow(bands->Row, bands->Processors, bands->ClientHeight);
        if (shown.First >= shown.End) return {false, 0, 0};
        const BusiestSample sample = BusiestOf(bands->Rows, bufferSize, shown, slot);
        const LONG processor =
            LONG(bands->Numbers != nullptr ? bands->Numbers[sample.Processor] : sample.Processor);
        // With none measured, BusiestOf returns the row's first processor, so the reading still
        // names one.
        if (sample.Load == HISTORY_UNMEASURED) return {false, 0, 0, processor};
        return {true, LoadPercentOf(sample.Load), age, processor};
    }
    // Filled counts back from the newest slot; the bands need no such test, since their rows mark
    // unmeasured samples themselves.
    if (distance >= std::int64_t(filled)) return {false, 0, 0};
    const ULONG count = ring[slot];
    const double calibration = maxCount == 0 ? 1.0 : double(maxCount);
    // A count of 250 against a calibration of 1000 gives 75; a count above the calibration would
    // go negative and is held at 0.
    const double load = std::clamp(100.0 * (1.0 - double(count) / calibration), 0.0, 100.0);
    return {true, static_cast<ULONG>(std::lround(load)), age};
}

namespace {

// Whole seconds, tenths below ten seconds, then minutes and hours: as precise as a glance needs.
void FormatAge(ULONG milliseconds, char* text, std::size_t size) {
    const ULONG seconds = milliseconds / 1000;
    const ULONG tenths = milliseconds / 100 % 10;
    // Ages are cut, not rounded: 9950 ms reads 9.9 s, 12700 ms reads 12 s, and 3725 s reads 1 h 2
    // min.
    if (seconds < 10 && tenths != 0)
        std::snprintf(text, size, "%lu.%lu s", static_cast<unsigned long>(seconds),
                      static_cast<unsigned long>(tenths));
    else if (seconds < 60)
        std::snprintf(text, size, "%lu s", static_cast<unsigned long>(seconds));
    else if (seconds < 3600 && seconds % 60 == 0)
        std::snprintf(text, size, "%lu min", static_cast<unsigned long>(seconds / 60));
    else if (seconds < 3600)
        std::snprintf(text, size, "%lu min %lu s", static_cast<unsigned long>(seconds / 60),
                      static_cast<unsigned long>(seconds % 60));
    else
        std::snprintf(text, size, "%lu h %lu min", static_cast<unsigned long>(seconds / 3600),
                      static_cast<unsigned long>(seconds / 60 % 60));
}

} // namespace

void FormatSampleReading(const SampleReading& reading, char* text, std::size_t size) {
    if (size == 0) return;
    char processor[24] = "";
    if (reading.Processor >= 0)
        std::snprintf(processor, sizeof processor, "cpu %ld \u00b7 ", static_cast<long>(reading.Processor));
    if (!reading.Sampled) {
        std::snprintf(text, size, "%s\u2014", processor);
        return;
    }
    char age[32];
    FormatAge(reading.AgeInMilliseconds, age, sizeof age);
    std::snprintf(text, size, "%s%lu %% \u00b7 %s ago", processor, static_cast<unsigned long>(reading.LoadPercent),
                  age);
}
