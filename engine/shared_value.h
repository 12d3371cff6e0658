// Reads and writes of the engine's plain 32-bit values that other threads read or write without
// the engine lock (the fields of Parameters): whole-value atomic accesses, never torn.
#pragma once

#include "platform/os/os2types.h"

#include <atomic>

inline ULONG LoadShared(ULONG& value) {
    return std::atomic_ref<ULONG>(value).load(std::memory_order_relaxed);
}
inline void StoreShared(ULONG& value, ULONG newValue) {
    std::atomic_ref<ULONG>(value).store(newValue, std::memory_order_relaxed);
}
