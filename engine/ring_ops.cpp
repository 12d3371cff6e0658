#include "engine/ring_ops.h"

#include <algorithm>
#include <cstdint>

ULONG MeanCount(const ULONG* counts, ULONG counters) {
    if (counters == 0) return 0;
    // Summed in 64 bits: many processors' counts of a long period exceed 32 bits together.
    std::uint64_t sum = 0;
    for (ULONG i = 0; i < counters; ++i)
        sum += counts[i];
    return static_cast<ULONG>(sum / counters);
}

ULONG CommonScaleCount(const ULONG* counts, ULONG* calibrations, ULONG counters) {
    ULONG largest = 0;
    for (ULONG i = 0; i < counters; ++i) {
        calibrations[i] = std::max(calibrations[i], counts[i]);
        largest = std::max(largest, calibrations[i]);
    }
    if (counters <= 1) return counters == 0 ? 0 : counts[0];
    // A processor that has been busy since the meter started has only ever counted the trickle an
    // idle-class thread gets beside a busy one; taken as its rate, that trickle would read as idle
    // under any load. Processors differ in rate by a factor of two or three at most, so a
    // calibration below a quarter of the largest is not yet a rate: that processor is scaled by the
    // largest until it is seen idle.
    double shares = 0, scale = 0;
    for (ULONG i = 0; i < counters; ++i) {
        const ULONG rate = calibrations[i] < largest / UNSEEN_IDLE_SHARE ? largest : calibrations[i];
        if (rate != 0) shares += double(counts[i]) / double(rate);
        scale += rate;
    }
    return static_cast<ULONG>(shares / counters * (scale / counters));
}

void FillWindowFromRing(ULONG* window, ULONG entries, const ULONG* ring, ULONG ringSize, SHORT readPos) {
    LONG cursor = readPos;
    for (LONG entry = LONG(entries) - 1; entry >= 1; --entry) {
        cursor = cursor == 0 ? LONG(ringSize) - 1 : cursor - 1;
        window[entry] = ring[cursor];
    }
}

ULONG AverageStep(ULONG* window, ULONG entries, ULONG raw) {
    std::copy(window + 1, window + entries, window);
    window[entries - 1] = raw;
    // In 64 bits: 50 counts of a minute-long period pass 2^32 at 1.4 million counts a second.
    std::uint64_t sum = 0;
    for (ULONG i = 0; i < entries; ++i)
        sum += window[i];
    return static_cast<ULONG>(sum / entries);
}
