// Which processors the view of each processor gives a band: those with a sample on screen. A pure
// function over the processors' rows, as the paint copies them.
#pragma once

#include "platform/os/os2types.h"

// Keeps, of processors rows of bufferSize samples, those with at least one measured closed slot
// (every slot but writePos), in processor order, moved to the front of rows; numbers receives
// each kept row's processor number. Returns how many are kept.
//
// So a machine that reports far more possible processors than it has, or a meter bound to a few
// of many, shows bands for the processors measured only; a processor that leaves keeps its band
// while its history is still on screen. One that comes back takes its place in processor order
// again: in the band it still has, or, once its history had scrolled away, in a new one.
ULONG KeepShownProcessors(BYTE* rows, ULONG processors, USHORT bufferSize, SHORT writePos, ULONG* numbers);
