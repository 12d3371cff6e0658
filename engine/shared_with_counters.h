// The engine's values that counter threads read or write live where the idle host sees them too
// (DosCreateIdleThread): the host is a copy of this process, so one address names them in both.
#pragma once

#include "platform/os/dos.h"

#include <new>

// A zeroed object in the shared region, made once for a process-wide reference. Without the region
// no host is made, and private memory serves as well.
template <typename T> T& SharedWithCounters() {
    void* block = nullptr;
    if (DosAllocSharedMem(&block, sizeof(T)) != NO_ERROR) return *new T{};
    return *new (block) T{};
}
