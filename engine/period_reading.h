// What a closed period reads, from what a processor's counter tallied in it and how long the
// period really lasted. A period rarely lasts exactly its nominal length: the timer wakes late, a
// sleep begun under the old period runs on after a change. Each reading is therefore put on the
// nominal period before it joins the ring, whose slots and MaxCount all speak of nominal periods.
// Pure functions: no clock, no lock, no shared state.
#pragma once

#include "platform/os/os2types.h"

// A counter's tally of the period in progress is one atomic word, so that the timer takes both of
// its halves at once: the count (passes of the loop in normal counting, idle instants in slow
// counting) in the low half, and the instants judged, idle or busy (slow counting), in the high.
constexpr ULONGLONG TallyOf(ULONG judged, ULONG count) {
    return (ULONGLONG(judged) << 32) | count;
}
constexpr ULONG TallyCount(ULONGLONG tally) {
    return static_cast<ULONG>(tally);
}
constexpr ULONG TallyJudged(ULONGLONG tally) {
    return static_cast<ULONG>(tally >> 32);
}

// Normal counting: a count gathered over elapsedNs, as it would have been over periodMs; a count
// that would not fit saturates. An elapsed time of 0 leaves the count as it is.
ULONG NominalCount(ULONG count, ULONGLONG elapsedNs, ULONG periodMs);

// Slow counting: the share of idle instants among the instants judged, times the instants a
// nominal period holds. The share does not depend on how many instants the period really held.
// A period in which no instant was judged reads 0: the counter never got its processor.
ULONG InstantShareCount(ULONG idle, ULONG judged, ULONG instantsPerPeriod);
