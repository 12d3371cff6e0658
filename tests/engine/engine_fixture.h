// A sample store built from a given record, with one live counter and a registered client
// window, for tests that drive the engine's steps without its threads.
#pragma once

#include "engine/counters.h"
#include "engine/memory_pool.h"
#include "engine/parameters.h"
#include "engine/period_reading.h"
#include "engine/processor_history.h"
#include "engine/sample_store.h"
#include "engine/sampler.h"
#include "platform/os/dos.h"
#include "platform/pm/window_registry.h"

#include <atomic>
#include <vector>

inline std::atomic<int> Invalidations;

// A client window of width x height pixels, with the rectangle the window layer gives for it.
inline HWND RegisterClient(LONG width, LONG height) {
    return pm::RegisterWindow(RECTL{0, 0, width, height}, [] { ++Invalidations; });
}

// The run times of the counters MakeCounters makes, by processor (UNREAD_RUN_TIME: cannot be
// read), and the seam's reader of them: such a counter's clock is its processor's number. The
// clocks of real counter threads, which tests that start the engine get, are negative on Linux and
// read from the platform.
inline std::vector<ULONGLONG> TestRunTimes;
inline APIRET ReadTestRunTime(HCLOCK clock, ULONGLONG* runNs) {
    if (clock < 0) return DosQueryThreadTime(clock, runNs);
    if (ULONG(clock) >= TestRunTimes.size() || TestRunTimes[clock] == UNREAD_RUN_TIME)
        return ERROR_INVALID_HANDLE;
    *runNs = TestRunTimes[clock];
    return NO_ERROR;
}

// A table of counters measuring on processors 0 .. count - 1, without threads, as the engine
// keeps it while it runs on that many processors, each with a run time of 0 so far.
inline ULONG TestProcessorSlots;
inline void MakeCounters(ULONG count) {
    // A switch of counting mode (ApplyNewParameters) replaces these by real counter threads: they
    // end before their table goes.
    EndCounters();
    ReleaseCounterTable();
    TestProcessorSlots = count;
    const ProcessorServices platform = Processors;
    Processors.Slots = [] { return TestProcessorSlots; };
    CreateCounterTable();
    Processors = platform;
    Processors.RunTime = ReadTestRunTime;
    TestRunTimes.assign(count, 0);
    for (ULONG processor = 0; processor < count; ++processor) {
        Counters[processor].State = COUNTER_MEASURING;
        Counters[processor].Clock = static_cast<HCLOCK>(processor);
    }
}

// Normal counting: the processor gives its counter microseconds more run time.
inline void GiveRunTime(ULONG processor, ULONG microseconds) {
    TestRunTimes[processor] += ULONGLONG(microseconds) * 1000u;
}

// Slow counting: what a processor's counter has tallied in the period in progress.
inline void SetCount(ULONG processor, ULONG count, ULONG judged = 0) {
    Counters[processor].Tally = TallyOf(judged, count);
}
inline ULONG CountOf(ULONG processor) {
    return TallyCount(Counters[processor].Tally);
}

// Closes the period in progress after exactly its nominal length, as a punctual timer does.
inline void CloseNominalPeriod() {
    ClosePeriod(PeriodStart + ULONGLONG(Parameters.Period) * 1'000'000u);
}

// A store for the record, with one processor's counter and the period in progress begun at 0.
inline void MakeStore(const ParametersRecord& record) {
    // Counter threads an earlier switch of counting mode started read the record: they end first.
    EndCounters();
    Parameters = record;
    WritePos = 0;
    ReadPos = 0;
    PeriodStart = 0;
    MakeCounters(1);
    // The processors' rows follow the test's table of counters, not the machine.
    const ProcessorServices platform = Processors;
    Processors.Slots = [] { return TestProcessorSlots; };
    CreateSampleStore();
    Processors = platform;
}

// Returns the store's blocks with checked frees; false when the pool refused one (a block that
// was not the pool's, or a size it was not taken with).
inline bool DropStore() {
    bool ok = DosSubFreeMem(MemoryPool, SampleRing.exchange(nullptr), Parameters.BufferSize * 4) == NO_ERROR;
    if (Parameters.Flags & PF_AVERAGE)
        ok &= DosSubFreeMem(MemoryPool, AverageWindow, Parameters.AverageOver * 4) == NO_ERROR;
    AverageWindow = nullptr;
    ReleaseProcessorHistory();
    DeallocMemoryPool();
    return ok;
}

// The ring's slots as they stand.
inline std::vector<ULONG> Ring() {
    const ULONG* ring = SampleRing;
    return std::vector<ULONG>(ring, ring + Parameters.BufferSize);
}
