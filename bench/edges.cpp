// bench-edges: where slow counting's rule misjudges an instant, against the truth. On the first
// processor, a worker of ordinary priority runs busy bursts of a given length with idle gaps as
// long (or as given), recording when each burst really ran; beside it an idle-class sampler judges random
// instants on the grid exactly as a counter does. Each instant is then checked against the bursts.
// Prints, for 1 ms and 2 ms steps, the busy share the rule reads against the true one, the
// instants misjudged either way, and how far from a burst's edge they lay.
// Usage: bench-edges [--burst MS] [--idle MS] [--seconds S]
#include "engine/idle_sampling.h"
#include "platform/os/dos.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <time.h>
#include <vector>

namespace {

struct Span {
    ULONGLONG start, end;
};

struct Judged {
    ULONGLONG instant;
    bool busy;
};

struct Run {
    ULONGLONG origin, until, burst, idle, step;
    std::vector<Span> bursts;
    std::vector<Judged> instants;
};

Run Current;
std::atomic<int> Finished; // threads done with Current

// Bursts start on a grid of their length and the idle gap's; each spins to its planned end, as a program
// with work to do by a deadline would. It sleeps as ordinary programs do, with the kernel's
// default timer slack.
void Work(ULONG /*unused*/) {
    for (ULONGLONG planned = Current.origin; planned + Current.burst <= Current.until;
         planned += Current.burst + Current.idle) {
        const timespec wake{time_t(planned / 1'000'000'000), long(planned % 1'000'000'000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
        }
        const ULONGLONG start = DosQueryMonotonicTime();
        while (DosQueryMonotonicTime() < planned + Current.burst) {
        }
        Current.bursts.push_back({start, DosQueryMonotonicTime()});
    }
    Finished.fetch_add(1, std::memory_order_release);
}

// The counter's loop without the counting: every instant and how the rule judged it.
void Sample(ULONG /*unused*/) {
    std::minstd_rand random(1);
    ULONGLONG runDelay = 0;
    if (DosQueryRunDelay(&runDelay) != NO_ERROR) {
        std::fprintf(stderr, "bench-edges: the kernel keeps no run delay\n");
        std::exit(1);
    }
    SamplingGrid grid{Current.origin, Current.step, 0, 0};
    for (;;) {
        ULONGLONG instant = 0;
        if (!PlaceInstant(&grid, random() % grid.Step, &instant)) {
            if (instant < Current.until) Current.instants.push_back({instant, true});
            continue;
        }
        if (instant >= Current.until) break;
        DosSleepUntil(instant);
        const ULONGLONG woke = DosQueryMonotonicTime();
        ULONGLONG now = 0;
        DosQueryRunDelay(&now);
        const ULONGLONG judgedStep = grid.Index;
        Current.instants.push_back({instant, !JudgeWake(&grid, woke, now - runDelay, BUSY_RUN_DELAY_NS)});
        runDelay = now;
        // Whole steps that passed during the wait are busy samples too; each gets its instant.
        for (ULONGLONG step = judgedStep + 1; step < grid.Index; ++step) {
            const ULONGLONG passed = grid.Origin + step * grid.Step + random() % grid.Step;
            if (passed < Current.until) Current.instants.push_back({passed, true});
        }
    }
    Finished.fetch_add(1, std::memory_order_release);
}

// The distance from an instant to the nearest edge of the bursts around it, in microseconds.
long long MicrosToEdge(const std::vector<Span>& bursts, std::size_t next, ULONGLONG instant) {
    long long nearest = 1LL << 40;
    for (std::size_t i = next > 0 ? next - 1 : 0; i <= next && i < bursts.size(); ++i)
        for (ULONGLONG edge : {bursts[i].start, bursts[i].end})
            nearest = std::min(nearest, std::llabs((long long)edge - (long long)instant));
    return nearest / 1000;
}

long long Median(std::vector<long long> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

void Measure(ULONG processor, ULONGLONG burst, ULONGLONG idle, ULONGLONG step, double seconds) {
    Current = Run{DosQueryMonotonicTime() + 50'000'000, 0, burst, idle, step, {}, {}};
    Current.until = Current.origin + ULONGLONG(seconds * 1e9);
    TID worker = 0, sampler = 0;
    DosCreateThread(&worker, Work, 0, 0, 65536);
    DosCreateThread(&sampler, Sample, 0, 0, 65536);
    DosSetThreadAffinity(worker, processor);
    DosSetThreadAffinity(sampler, processor);
    DosSetPriority(PRTYS_THREAD, PRTYC_IDLETIME, 0, sampler);
    while (Finished.load(std::memory_order_acquire) < 2)
        DosSleep(50);
    Finished = 0;

    std::size_t next = 0, truthBusy = 0, judgedBusy = 0;
    std::vector<long long> idleAsBusy, busyAsIdle;
    for (const Judged& judged : Current.instants) {
        while (next < Current.bursts.size() && Current.bursts[next].end <= judged.instant) ++next;
        const bool busy = next < Current.bursts.size() && Current.bursts[next].start <= judged.instant;
        truthBusy += busy;
        judgedBusy += judged.busy;
        if (judged.busy != busy)
            (busy ? busyAsIdle : idleAsBusy).push_back(MicrosToEdge(Current.bursts, next, judged.instant));
    }
    const double all = double(std::max<std::size_t>(Current.instants.size(), 1));
    std::printf("%4u ms %9zu %8.2f%% %8.2f%% %+7.2f %12.2f%% %6lld %12.2f%% %6lld\n", unsigned(step / 1'000'000),
                Current.instants.size(), 100 * truthBusy / all, 100 * judgedBusy / all,
                100 * (double(judgedBusy) - double(truthBusy)) / all, 100 * idleAsBusy.size() / all,
                Median(idleAsBusy), 100 * busyAsIdle.size() / all, Median(busyAsIdle));
}

} // namespace

int main(int argc, char** argv) {
    double burstMs = 1, idleMs = -1, seconds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--burst") == 0) burstMs = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--idle") == 0) idleMs = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
    }
    if (idleMs < 0) idleMs = burstMs;
    ULONG processors[1];
    if (DosQueryProcessors(processors, 1) == 0 || burstMs <= 0 || idleMs <= 0 || seconds <= 0) {
        std::fprintf(stderr, "usage: bench-edges [--burst MS] [--idle MS] [--seconds S]\n");
        return 2;
    }
    std::printf("instants judged against the truth, processor %u, %.3g ms bursts every %.3g ms, %.0f s\n",
                processors[0], burstMs, burstMs + idleMs, seconds);
    std::printf("%7s %9s %9s %9s %7s %13s %6s %13s %6s\n", "step", "instants", "truth", "read",
                "error", "idle as busy", "us", "busy as idle", "us");
    for (ULONGLONG step : {ULONGLONG(1'000'000), SAMPLING_STEP_NS})
        Measure(processors[0], ULONGLONG(burstMs * 1e6), ULONGLONG(idleMs * 1e6), step, seconds);
    std::printf("(truth and read: busy share of the instants; us: median distance of the misjudged\n"
                " instants to the nearest burst edge)\n");
    return 0;
}
