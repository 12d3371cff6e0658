// Where the counters cannot be made idle against some scheduling groups (see DosQueryIdleReach),
// normal counting shares each busy processor with the work of those groups by weight: it takes part
// of it, and reads that work as that much less busy. The user is told what is taken from whom, never
// left with a silent loss: on standard error when normal counting starts or is chosen, and on the
// value tip while it runs. Where they are idle only by a small weight, normal counting takes a
// couple of percent and reads the work as it is: a cost, said once on standard error when normal
// counting begins, not a wrong reading that the tip must carry. Slow counting sleeps between its
// instants and takes next to nothing wherever it runs. The figures are those measured
// (doc/idle-groups.md).
#pragma once

#include "platform/os/dos.h"

// Idle against the meter's own group only: half against work of the same weight, three quarters
// against background work (weight 30 against 100).
inline constexpr const char* SHARED_COUNTING_NOTICE =
    "Normal counting here takes about half of a busy processor from other sessions, apps and services "
    "(three quarters from background work), and reads their work as that much less busy. Slow counting "
    "does not.";
// Idle against the user's own manager's groups, not above it. Kept short enough for the tip, under
// the longest reading it shows.
inline constexpr const char* SYSTEM_SHARE_COUNTING_NOTICE =
    "Normal counting spares your apps, desktop services and background jobs, but takes about a third of a "
    "busy processor from system services and other users, and reads them as that much less busy. Slow "
    "counting does not.";
inline constexpr const char* SMALL_SHARE_COUNTING_NOTICE =
    "Normal counting here takes about 2 % of a busy processor from work in other sessions and apps, "
    "and reads that work as it is. Slow counting takes next to nothing.";

// After the engine starts and after each new set of flags, with how far the counters' idleness
// reaches (DosQueryIdleReach): says the notice that fits on standard error when normal counting
// begins where it takes from others.
void NoticeCountingMode(ULONG flags, IdleReach reach);

// The notice the value tip carries under the reading: the one in effect where the counting in
// effect reads some other work as less busy than it is; nullptr otherwise.
const char* TipCountingNotice();
