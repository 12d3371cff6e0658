// The sampler threads: per-processor idle counters, the period timer, and their start and stop.
#pragma once

#include "platform/os/os2types.h"
#include "platform/pm/pm.h"

inline constexpr ULONG THREAD_STACK_SIZE = 16384;

extern HEV TimingSemaphore;

// Creates the timing semaphore and the threads; any failure is fatal ("ClientWndProc() WM_CREATE").
void StartSampler(HWND client);
// Ends the threads and closes the semaphore; failures are reported ("ClientWndProc() WM_CLOSE").
void StopSampler();

void CounterThread(ULONG processorIndex);
void TimerThread(ULONG unused);
