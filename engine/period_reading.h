// What a closed period reads, from what a processor's counter got in it and how long the period
// really lasted. A period rarely lasts exactly its nominal length: the timer wakes late, a
// sleep begun under the old period runs on after a change. Each reading is therefore put on the
// nominal period before it joins the ring, whose slots and MaxCount all speak of nominal periods.
// Pure functions: no clock, no lock, no shared state.
#pragma once

#include "platform/os/os2types.h"

// Slow counting: a counter's tally of the period in progress is one atomic word, so that the timer
// takes both of its halves at once: the idle instants in the low half, and the instants judged, idle
// or busy, in the high.
constexpr ULONGLONG TallyOf(ULONG judged, ULONG count) {
    return (ULONGLONG(judged) << 32) | count;
}
constexpr ULONG TallyCount(ULONGLONG tally) {
    return static_cast<ULONG>(tally);
}
constexpr ULONG TallyJudged(ULONGLONG tally) {
    return static_cast<ULONG>(tally >> 32);
}

// Normal counting: a counter is always ready to run at the idle class, so the processor time it
// got in a period is the time nobody else wanted. Its count is that time in microseconds, from its
// run time at the period's start and at its close, put on the nominal period by the time the period
// really lasted (elapsedNs, 0: as it is) and never above a whole period (FullCount). False, and the
// period unmeasured for that counter, when either run time is UNREAD_RUN_TIME or the second lies
// before the first.
inline constexpr ULONGLONG UNREAD_RUN_TIME = ~ULONGLONG(0);
bool RunTimeCount(ULONGLONG startNs, ULONGLONG endNs, ULONGLONG elapsedNs, ULONG periodMs, ULONG* count);

// A fully idle processor's count of a nominal period: its microseconds in normal counting, its
// instants in slow counting. Known before any period is measured: the calibration, and the count
// against which each processor's reading is its load.
ULONG FullCount(ULONG periodMs, bool slow);

// Slow counting: the share of idle instants among the instants judged, times the instants a
// nominal period holds. The share does not depend on how many instants the period really held.
// A period in which no instant was judged reads 0: the counter never got its processor.
ULONG InstantShareCount(ULONG idle, ULONG judged, ULONG instantsPerPeriod);
