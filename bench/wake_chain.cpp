// bench-wake-chain: the floor under the meter's own processor time. Three threads pass each period
// along as the meter's do (a time-critical one waits out the period on an event semaphore and posts
// the next, which posts the last) and do nothing else: their processor time is what the three
// wake-ups of a period cost on this machine before any work. Prints each thread's time and the
// chain's, in ms per 30 s, over the same seconds as the meter it runs beside.
// Usage: bench-wake-chain [--period MS] [--seconds S]
#include "platform/os/dos.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int LINKS = 3;
constexpr ULONG STACK_SIZE = 65536;

ULONG PeriodMs = 1000;
HEV Links[LINKS];

// The first link waits out the period, as the timer does; each posts the next.
void Link(ULONG index) {
    for (;;) {
        ULONG posts = 0;
        if (index == 0) {
            DosWaitEventSem(Links[0], PeriodMs);
        } else {
            DosWaitEventSem(Links[index], SEM_INDEFINITE_WAIT);
            DosResetEventSem(Links[index], &posts);
        }
        if (index + 1 < LINKS) DosPostEventSem(Links[index + 1]);
    }
}

} // namespace

int main(int argc, char** argv) {
    ULONG seconds = 30;
    for (int k = 1; k + 1 < argc; k += 2) {
        if (std::strcmp(argv[k], "--period") == 0) PeriodMs = static_cast<ULONG>(std::atol(argv[k + 1]));
        if (std::strcmp(argv[k], "--seconds") == 0) seconds = static_cast<ULONG>(std::atol(argv[k + 1]));
    }
    if (PeriodMs == 0 || seconds == 0) {
        std::fprintf(stderr, "usage: bench-wake-chain [--period MS] [--seconds S]\n");
        return 2;
    }
    TID threads[LINKS] = {};
    HCLOCK clocks[LINKS] = {};
    for (int k = 0; k < LINKS; ++k) {
        if (DosCreateEventSem(nullptr, &Links[k], 0, FALSE) != NO_ERROR ||
            DosCreateThread(&threads[k], Link, ULONG(k), 0, STACK_SIZE) != NO_ERROR ||
            DosQueryThreadClock(threads[k], &clocks[k]) != NO_ERROR) {
            std::fprintf(stderr, "bench-wake-chain: could not start the chain\n");
            return 1;
        }
    }
    DosSetPriority(PRTYS_THREAD, PRTYC_TIMECRITICAL, 31, threads[0]); // best effort, as the meter's
    ULONGLONG before[LINKS] = {};
    DosSleep(2 * PeriodMs); // past the threads' start
    for (int k = 0; k < LINKS; ++k)
        DosQueryThreadTime(clocks[k], &before[k]);
    const ULONGLONG start = DosQueryMonotonicTime();
    DosSleep(seconds * 1000);
    const double wall = double(DosQueryMonotonicTime() - start) / 1e9;
    double total = 0;
    std::printf("a chain of %d bare wake-ups a period, %lu ms, %.0f s: ms per 30 s", LINKS,
                static_cast<unsigned long>(PeriodMs), wall);
    for (int k = 0; k < LINKS; ++k) {
        ULONGLONG after = 0;
        DosQueryThreadTime(clocks[k], &after);
        const double ms = double(after - before[k]) / 1e6 * 30.0 / wall;
        total += ms;
        std::printf(" %.2f", ms);
    }
    std::printf(", together %.2f\n", total);
    return 0;
}
