// tarvo-loadgen: a known load for the benches. Each listed processor gets one thread bound to it
// that spins for PCT percent of every 10 ms window and sleeps the rest.
#include "tools/loadgen/cpu_list.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

namespace {

constexpr long long WINDOW_NS = 10'000'000;

void PrintUsage(std::FILE* out) {
    std::fputs("Usage: tarvo-loadgen --duty PCT [--cpus LIST] --seconds S\n"
               "Keeps each listed processor busy PCT percent of every 10 ms for S seconds.\n"
               "  --duty PCT     0 to 100, fractions allowed\n"
               "  --cpus LIST    processors such as 0-3,6 (default: all this process may use)\n"
               "  --seconds S    run time, fractions allowed\n",
               out);
}

bool ParseNumber(const char* text, double low, double high, double* value) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text, &end);
    if (errno != 0 || *end != '\0' || !(parsed >= low && parsed <= high)) return false;
    *value = parsed;
    return true;
}

long long Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

timespec ToTimespec(long long ns) {
    return timespec{static_cast<time_t>(ns / 1'000'000'000), ns % 1'000'000'000};
}

// Windows keep to a fixed schedule from start: a thread that was held up spins only for what is
// left of its window's busy share, so the duty stays PCT over the run.
void Load(int cpu, long long busyNs, long long start, long long end) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (pthread_setaffinity_np(pthread_self(), sizeof set, &set) != 0)
        std::fprintf(stderr, "tarvo-loadgen: cannot bind to processor %d\n", cpu);
    const timespec first = ToTimespec(start);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &first, nullptr);
    for (long long window = start; window < end; window += WINDOW_NS) {
        const long long busyUntil = std::min(window + busyNs, end);
        while (Now() < busyUntil) {
        }
        const timespec next = ToTimespec(std::min(window + WINDOW_NS, end));
        if (busyNs < WINDOW_NS) clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
}

std::vector<int> AllowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    return cpus;
}

} // namespace

int main(int argc, char** argv) {
    double duty = -1, seconds = -1;
    std::vector<int> cpus;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = true;
        if (arg == "--help" || arg == "-h") {
            PrintUsage(stdout);
            return 0;
        } else if (arg == "--duty") {
            ok = ParseNumber(next, 0, 100, &duty);
            ++i;
        } else if (arg == "--seconds") {
            ok = ParseNumber(next, 0, 1e7, &seconds);
            ++i;
        } else if (arg == "--cpus") {
            ok = next != nullptr && !(cpus = loadgen::ParseCpuList(next, CPU_SETSIZE)).empty();
            ++i;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "tarvo-loadgen: bad or incomplete argument '%s'\n", arg.c_str());
            PrintUsage(stderr);
            return 2;
        }
    }
    if (duty < 0 || seconds < 0) {
        std::fprintf(stderr, "tarvo-loadgen: --duty and --seconds are required\n");
        PrintUsage(stderr);
        return 2;
    }
    if (cpus.empty()) cpus = AllowedCpus();

    const long long busyNs = static_cast<long long>(duty / 100.0 * WINDOW_NS);
    // A common start a little ahead lets every thread begin its first window together.
    const long long start = Now() + 20'000'000;
    const long long end = start + static_cast<long long>(seconds * 1e9);
    std::vector<std::thread> threads;
    for (int cpu : cpus)
        threads.emplace_back(Load, cpu, busyNs, start, end);
    for (auto& thread : threads)
        thread.join();
    return 0;
}
