#include "ui/idle_notice.h"

#include "engine/parameters.h"

#include <cstdio>

namespace {

// The notice said for the counting in effect; nullptr while it takes nothing worth saying.
const char* NoticeInEffect = nullptr;

const char* NoticeFor(ULONG flags, IdleReach reach) {
    if (flags & PF_SLOWCOUNT) return nullptr;
    switch (reach) {
    case IDLE_OWN_GROUP:
        return SHARED_COUNTING_NOTICE;
    case IDLE_USER_GROUPS:
        return SYSTEM_SHARE_COUNTING_NOTICE;
    case IDLE_SMALL_WEIGHT:
        return SMALL_SHARE_COUNTING_NOTICE;
    case IDLE_EVERY_GROUP:
        break;
    }
    return nullptr;
}

} // namespace

void NoticeCountingMode(ULONG flags, IdleReach reach) {
    const char* notice = NoticeFor(flags, reach);
    // Standard error reaches a user who started the meter from a terminal; the tip reaches the one
    // who reads the graph. Said once each time normal counting begins, not at every Apply.
    if (notice && notice != NoticeInEffect) std::fprintf(stderr, "tarvo: %s\n", notice);
    NoticeInEffect = notice;
}

const char* TipCountingNotice() {
    return NoticeInEffect == SMALL_SHARE_COUNTING_NOTICE ? nullptr : NoticeInEffect;
}
