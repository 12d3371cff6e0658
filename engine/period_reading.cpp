#include "engine/period_reading.h"

#include "engine/idle_sampling.h"

#include <algorithm>

bool RunTimeCount(ULONGLONG startNs, ULONGLONG endNs, ULONGLONG elapsedNs, ULONG periodMs, ULONG* count) {
    if (startNs == UNREAD_RUN_TIME || endNs == UNREAD_RUN_TIME || endNs < startNs) return false;
    const double runUs = double(endNs - startNs) / 1e3;
    const double full = FullCount(periodMs, false);
    // The clocks are read a little apart, so a counter that had the whole period may show a hair
    // more than it: a whole period at most.
    const double nominal = elapsedNs == 0 ? runUs : runUs * (double(periodMs) * 1e6) / double(elapsedNs);
    *count = static_cast<ULONG>(std::min(nominal, full));
    return true;
}

ULONG FullCount(ULONG periodMs, bool slow) {
    return slow ? InstantsPerPeriod(periodMs) : periodMs * 1000;
}

ULONG InstantShareCount(ULONG idle, ULONG judged, ULONG instantsPerPeriod) {
    if (judged == 0) return 0;
    // A count that reached the tally just before a restart cleared the judged half is not an
    // instant of this period: never more idle instants than judged ones.
    return static_cast<ULONG>(ULONGLONG(std::min(idle, judged)) * instantsPerPeriod / judged);
}
