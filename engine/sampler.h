// The sampler threads: per-processor idle counters, the period timer, and their start and stop.
#pragma once

#include "platform/os/os2types.h"
#include "platform/pm/pm.h"

#include <atomic>

inline constexpr ULONG THREAD_STACK_SIZE = 16384;

extern HEV TimingSemaphore;

// Creates the timing semaphore and the threads; any failure is fatal (CONTEXT_CLIENT_WM_CREATE).
void StartSampler(HWND client);
// Ends the threads and closes the semaphore; failures are reported (CONTEXT_CLIENT_WM_CLOSE).
void StopSampler();
// Ends the counters and the timer if they still run, without a report: the process is ending
// (a fatal error at start-up) and the pool is about to be freed. The consumer is left: without
// the timer it only touches slots still pending, and the caller marks those taken.
void EndSamplerThreads();

void CounterThread(ULONG processorIndex);
void TimerThread(ULONG unused);

// The count of the period in progress lives in one counter per processor, each on its own cache
// line; the ring's current slot holds 0 until the timer closes the period with their mean.
// Calibration is the processor's largest count of a period so far in normal counting, which puts
// the processors' counts on one scale; it changes only under the engine lock.
struct alignas(64) LiveCounter {
    std::atomic<ULONG> Count;
    ULONG Calibration;
};
// More processors than this share the first ones' counters' mean: enough for a representative
// reading.
inline constexpr ULONG MAX_COUNTERS = 256;
extern LiveCounter Counters[MAX_COUNTERS];
// How many counters run; set by StartSampler before the threads start.
extern ULONG CounterCount;

// What the engine does to the current slot, done to the live counters. Callers hold the engine
// lock.
ULONG CurrentCount();                   // the mean of the live counters
void ResetCurrentCount();               // every counter to 0
void RescaleCurrentCount(float factor); // every counter and calibration rescaled as a ring slot is

// The processors' calibrations follow MaxCount: cleared with it when the counting mode changes,
// and lowered with it by Recalibrate, in the same proportion (newMaxCount / oldMaxCount). The
// processors' rates relative to one another are a property of the hardware and stay as measured;
// what Recalibrate corrects is the level of all of them, which the history shows. Callers hold the
// engine lock.
void ClearCalibrations();
void ScaleCalibrations(ULONG newMaxCount, ULONG oldMaxCount);

// The timer's locked step: closes the slot at WritePos with the counters' mean, advances
// WritePos (wrapping at BufferSize) and opens the new slot at 0. Takes the engine lock itself.
void ClosePeriod();
