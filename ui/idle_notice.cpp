#include "ui/idle_notice.h"

#include "engine/parameters.h"

#include <cstdio>

namespace {

bool TakesFromOthers = false;

} // namespace

void NoticeCountingMode(ULONG flags, bool idleAcrossGroups) {
    const bool takes = !(flags & PF_SLOWCOUNT) && !idleAcrossGroups;
    // Standard error reaches a user who started the meter from a terminal; the tip reaches the one
    // who reads the graph. Said once each time normal counting begins, not at every Apply.
    if (takes && !TakesFromOthers) std::fprintf(stderr, "tarvo: %s\n", SHARED_COUNTING_NOTICE);
    TakesFromOthers = takes;
}

bool CountingTakesFromOthers() {
    return TakesFromOthers;
}
