// bench-wakeups: why slow counting judges a wake by the run delay and not by its lateness. On a
// machine left idle, one idle-class thread per processor sleeps to a random instant in every
// 2 ms step, as the counters do, and records how late each wake was and how much run delay it
// gathered. Prints, per processor, the share of wakes each rule would take for busy (which on an
// idle machine is the load it would wrongly read) and the wakes' median and 99th percentile.
// With --sleep-only the threads only sleep to their instants, reading nothing, one in every step of
// the grid slow counting lays on an idle machine (the instants an idle period needs, spread over
// all the processors: GridStepFor): bench/counters takes their processor time as the floor that any
// counter sleeping on that grid pays.
// Usage: bench-wakeups [--seconds S] [--sleep-only [--period MS]]
#include "engine/idle_sampling.h"
#include "platform/os/dos.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

struct Wake {
    ULONGLONG lateness;
    ULONGLONG runDelay;
};

struct Recorder {
    ULONGLONG until;
    std::vector<Wake> wakes;
};

Recorder Recorders[64];
bool SleepOnly;
ULONGLONG Step = SAMPLING_STEP_NS;

void Record(ULONG index) {
    Recorder& recorder = Recorders[index];
    std::minstd_rand random(index + 1);
    ULONGLONG runDelay = 0;
    if (DosQueryRunDelay(&runDelay) != NO_ERROR) return;
    for (ULONGLONG step = DosQueryMonotonicTime() / Step + 1;; ++step) {
        const ULONGLONG instant = step * Step + random() % Step;
        if (instant >= recorder.until) return;
        DosSleepUntil(instant);
        if (SleepOnly) continue;
        const ULONGLONG woke = DosQueryMonotonicTime();
        ULONGLONG now = 0;
        DosQueryRunDelay(&now);
        recorder.wakes.push_back({woke - instant, now - runDelay});
        runDelay = now;
        step = std::max(step, woke / Step);
    }
}

ULONGLONG Percentile(std::vector<ULONGLONG> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(share * double(values.size())))];
}

unsigned long long Micros(ULONGLONG ns) {
    return ns / 1000;
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 20;
    ULONG periodMs = 1000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sleep-only") == 0) SleepOnly = true;
        else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) seconds = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--period") == 0 && i + 1 < argc) periodMs = ULONG(std::atol(argv[++i]));
    }
    ULONG processors[64];
    const ULONG count = DosQueryProcessors(processors, 64);
    if (SleepOnly) Step = GridStepFor(BinomialInstants(0.0), count, periodMs, false);
    const ULONGLONG until = DosQueryMonotonicTime() + ULONGLONG(seconds * 1e9);
    std::vector<TID> threads(count);
    for (ULONG i = 0; i < count; ++i) {
        Recorders[i].until = until;
        if (!SleepOnly) Recorders[i].wakes.reserve(std::size_t(seconds * 1e9 / Step) + 16);
        DosCreateThread(&threads[i], Record, i, 0, 65536);
        DosSetThreadAffinity(threads[i], processors[i]);
        DosSetPriority(PRTYS_THREAD, PRTYC_IDLETIME, 0, threads[i]);
    }
    DosSleep(ULONG(seconds * 1000) + 200);
    if (SleepOnly) return 0;

    std::printf("wakes of an idle-class thread on an idle machine, %.0f s, 2 ms steps\n", seconds);
    std::printf("%-9s %7s %22s %22s %12s %12s\n", "processor", "wakes", "late >= 100 us (busy?)",
                "run delay >= 100 us", "late p50/p99", "delay p50/p99");
    for (ULONG i = 0; i < count; ++i) {
        const std::vector<Wake>& wakes = Recorders[i].wakes;
        std::vector<ULONGLONG> late, delay;
        for (const Wake& wake : wakes) {
            late.push_back(wake.lateness);
            delay.push_back(wake.runDelay);
        }
        const auto share = [&](const std::vector<ULONGLONG>& values) {
            const auto over = std::count_if(values.begin(), values.end(),
                                            [](ULONGLONG value) { return value >= BUSY_RUN_DELAY_NS; });
            return values.empty() ? 0.0 : 100.0 * double(over) / double(values.size());
        };
        std::printf("%-9u %7zu %21.2f%% %21.2f%% %5llu/%-6llu %5llu/%-6llu\n", processors[i], wakes.size(),
                    share(late), share(delay), Micros(Percentile(late, 0.5)), Micros(Percentile(late, 0.99)),
                    Micros(Percentile(delay, 0.5)), Micros(Percentile(delay, 0.99)));
    }
    std::printf("(us; the two share columns are the load each rule would read on an idle machine)\n");
    return 0;
}
