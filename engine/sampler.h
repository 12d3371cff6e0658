// The sampler threads: the period timer, the start and stop of every engine thread, and the
// closing and restarting of periods.
#pragma once

#include "platform/os/os2types.h"
#include "platform/pm/pm.h"

#include <atomic>

inline constexpr ULONG THREAD_STACK_SIZE = 16384;

extern HEV TimingSemaphore;

// When the period in progress began, on the monotonic clock (ns). Changed under the engine lock.
extern std::atomic<ULONGLONG> PeriodStart;

// Creates the timing semaphore and the threads; any failure is fatal (CONTEXT_CLIENT_WM_CREATE).
void StartSampler(HWND client);
// Ends the threads and closes the semaphore; failures are reported (CONTEXT_CLIENT_WM_CLOSE).
void StopSampler();
// Ends the timer and the counters if they still run, without a report: the process is ending
// (a fatal error at start-up) and the pool is about to be freed. The consumer is left: without
// the timer it only touches slots still pending, and the caller marks those taken.
void EndSamplerThreads();
// The exit-list routine that StartSampler registers: ends the threads that still run, then frees
// the memory pool, so that no thread touches the ring once it has gone with the pool.
void PoolExitRoutine(ULONG reason);

void TimerThread(ULONG unused);

// The timer's locked step at instant now (monotonic, ns): when the period in progress has lasted
// its nominal length, closes the slot at WritePos with the counters' reading put on the nominal
// period, advances WritePos (wrapping at BufferSize), opens the new slot at 0 and begins the next
// period at now. False, and nothing changes, while the period is shorter than that: a shorter one
// is no full measurement.
bool ClosePeriod(ULONGLONG now);

// The calibration is known before any period is measured: a fully idle period counts the whole
// period (FullCount). MaxCount takes it, whatever a record stored by an earlier run holds (loop
// counts of an older meter, larger or smaller), and so do the ring's slots that hold the stored
// calibration, the idle history a new store starts with: the graph starts idle, not at a step.
void AdoptFullCount();

// Begins the period in progress afresh: every counter's tally to 0, the period's start to now,
// and the timer re-armed for a whole period from here. The one way a period restarts. Takes the
// engine lock.
void RestartPeriod();
