#include "engine/period_reading.h"

#include <algorithm>

ULONG NominalCount(ULONG count, ULONGLONG elapsedNs, ULONG periodMs) {
    if (elapsedNs == 0) return count;
    const double nominal = double(count) * (double(periodMs) * 1e6) / double(elapsedNs);
    return nominal >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<ULONG>(nominal);
}

ULONG InstantShareCount(ULONG idle, ULONG judged, ULONG instantsPerPeriod) {
    if (judged == 0) return 0;
    // A count that reached the tally just before a restart cleared the judged half is not an
    // instant of this period: never more idle instants than judged ones.
    return static_cast<ULONG>(ULONGLONG(std::min(idle, judged)) * instantsPerPeriod / judged);
}
