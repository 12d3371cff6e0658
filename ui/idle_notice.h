// Where the counters cannot be made idle against other scheduling groups (see DosQueryIdleReach),
// normal counting shares each busy processor with work in other sessions and apps by weight: it
// takes up to half of it, and reads that work as half as busy as it is. The user is told, never left
// with a silent halving: on standard error when normal counting starts or is chosen, and on the
// value tip while it runs. Where they are idle only by a small weight, normal counting takes a
// couple of percent and reads the work as it is: a cost, said once on standard error when normal
// counting begins, not a wrong reading that the tip must carry. Slow counting sleeps between its
// instants and takes next to nothing wherever it runs.
#pragma once

#include "platform/os/dos.h"

inline constexpr const char* SHARED_COUNTING_NOTICE =
    "Normal counting here takes up to half of a busy processor from work in other sessions and apps, "
    "and reads that work as half as busy. Slow counting does not.";
inline constexpr const char* SMALL_SHARE_COUNTING_NOTICE =
    "Normal counting here takes about 2 % of a busy processor from work in other sessions and apps, "
    "and reads that work as it is. Slow counting takes next to nothing.";

// After the engine starts and after each new set of flags, with how far the counters' idleness
// reaches (DosQueryIdleReach): says the notice that fits on standard error when normal counting
// begins where it takes from others.
void NoticeCountingMode(ULONG flags, IdleReach reach);

// Whether the counting in effect takes half of a busy processor from work in other groups.
bool CountingTakesFromOthers();
