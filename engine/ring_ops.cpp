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
