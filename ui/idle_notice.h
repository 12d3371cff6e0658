// Where the counters cannot be made idle against other scheduling groups (see
// DosQueryIdleAcrossGroups), normal counting shares each busy processor with work in other sessions
// and apps by weight: it takes up to half of it, and reads that work as half as busy as it is. The
// user is told, never left with a silent halving: on standard error when normal counting starts or
// is chosen, and on the value tip while it runs. Slow counting sleeps between its instants and
// takes next to nothing wherever it runs.
#pragma once

#include "platform/os/os2types.h"

inline constexpr const char* SHARED_COUNTING_NOTICE =
    "Normal counting here takes up to half of a busy processor from work in other sessions and apps, "
    "and reads that work as half as busy. Slow counting does not.";

// After the engine starts and after each new set of flags, with whether the counters are idle
// against every group (DosQueryIdleAcrossGroups): says the notice on standard error when normal
// counting begins where it takes from others.
void NoticeCountingMode(ULONG flags, bool idleAcrossGroups);

// Whether the counting in effect takes from work in other groups.
bool CountingTakesFromOthers();
