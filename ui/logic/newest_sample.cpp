/*
 * Gives the newest load by treating the client as one column wide, which the column mapping in
 * sample_under_pointer resolves to the newest closed slot. Both readers fill a SampleReading that
 * FormatNewestSample turns into text.
 */
#include "ui/logic/newest_sample.h"

#include "engine/processor_history.h"

#include <cstdio>

SampleReading NewestSample(const ULONG* ring, SHORT writePos, USHORT bufferSize, ULONG filled,
                           ULONG maxCount) {
    // A client area one column wide shows the newest closed slot.
    return SampleUnderPointer(0, 1, ring, writePos, bufferSize, filled, 0, maxCount);
}

SampleReading NewestProcessorSample(const BYTE* rows, ULONG processor, USHORT bufferSize, SHORT writePos) {
    const LONG slot = SlotOfColumn(0, 1, bufferSize, writePos);
    // The slot is -1 for a ring under three slots or a writePos outside it, and must not index the
    // row.
    if (slot < 0) return {false, 0, 0, LONG(processor)};
    const BYTE load = rows[std::size_t(processor) * bufferSize + ULONG(slot)];
    if (load == HISTORY_UNMEASURED) return {false, 0, 0, LONG(processor)};
    return {true, LoadPercentOf(load), 0, LONG(processor)};
}

void FormatNewestSample(const SampleReading& reading, const char* unsampled, char* text, std::size_t size) {
    if (size == 0) return;
    if (!reading.Sampled)
        std::snprintf(text, size, "%s", unsampled);
    else
        std::snprintf(text, size, "%lu %% \u00b7 now", static_cast<unsigned long>(reading.LoadPercent));
}
