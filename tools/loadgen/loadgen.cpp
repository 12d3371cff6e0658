// tarvo-loadgen: a known load for the benches, in the shapes real programs have. Each listed
// processor gets one thread bound to it that works in busy bursts and sleeps between them, so that
// it is busy PCT percent of the time.
#include "tools/loadgen/cpu_list.h"
#include "tools/loadgen/load_shape.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <random>
#include <sched.h>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

namespace {

// Each memory-heavy thread streams through a buffer far larger than any processor's caches.
constexpr std::size_t STREAM_BYTES = 64u << 20;
constexpr std::size_t CACHE_LINE = 64;

void PrintUsage(std::FILE* out) {
    std::fputs("Usage: tarvo-loadgen --duty PCT [--burst MS|random] [--memory] [--cpus LIST] --seconds S\n"
               "Keeps each listed processor busy PCT percent of the time for S seconds.\n"
               "  --duty PCT       0 to 100, fractions allowed\n"
               "  --burst MS       busy bursts of MS milliseconds each, with idle gaps that keep the\n"
               "                   duty (default: busy PCT percent of every 10 ms)\n"
               "  --burst random   burst lengths drawn at random from 1 ms to 1 s, each order of\n"
               "                   magnitude equally often\n"
               "  --memory         the bursts stream through a 64 MiB buffer instead of spinning\n"
               "  --cpus LIST      processors such as 0-3,6 (default: all this process may use)\n"
               "  --seconds S      run time, fractions allowed\n",
               out);
}

struct Shape {
    double duty = -1;
    long long burstNs = 0; // 0: PCT percent of every 10 ms
    bool randomBursts = false;
    bool memory = false;
};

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

void SleepUntil(long long instant) {
    const timespec until = ToTimespec(instant);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
}

// Busy until the instant: spinning on the clock, or streaming through the buffer, which keeps the
// memory bus and the shared caches busy as well.
void Work(long long until, std::vector<unsigned char>* buffer) {
    if (buffer->empty()) {
        while (Now() < until) {
        }
        return;
    }
    std::size_t position = 0;
    while (Now() < until) {
        for (std::size_t line = 0; line < 256; ++line) {
            (*buffer)[position] += 1;
            position = (position + CACHE_LINE) % buffer->size();
        }
    }
}

// Bursts keep to a fixed schedule from start: a thread that was held up works only for what is
// left of its burst, so the duty stays PCT over the run.
void Load(int cpu, Shape shape, long long start, long long end) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (pthread_setaffinity_np(pthread_self(), sizeof set, &set) != 0)
        std::fprintf(stderr, "tarvo-loadgen: cannot bind to processor %d\n", cpu);
    std::vector<unsigned char> buffer(shape.memory ? STREAM_BYTES : 0, 1);
    std::mt19937_64 random(std::random_device{}() + unsigned(cpu));
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    SleepUntil(start);
    if (shape.duty <= 0) return SleepUntil(end);
    long long burst =
        shape.burstNs != 0 ? shape.burstNs : std::llround(shape.duty / 100.0 * loadgen::DEFAULT_WINDOW_NS);
    for (long long burstStart = start; burstStart < end;) {
        if (shape.randomBursts) burst = loadgen::RandomBurst(uniform(random));
        Work(std::min(burstStart + burst, end), &buffer);
        const long long idle = loadgen::IdleAfter(burst, shape.duty);
        burstStart += burst + idle;
        if (idle > 0) SleepUntil(std::min(burstStart, end));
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
    Shape shape;
    double seconds = -1;
    std::vector<int> cpus;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = true;
        if (arg == "--help" || arg == "-h") {
            PrintUsage(stdout);
            return 0;
        } else if (arg == "--duty") {
            ok = ParseNumber(next, 0, 100, &shape.duty);
            ++i;
        } else if (arg == "--burst") {
            double ms = 0;
            shape.randomBursts = next != nullptr && std::string(next) == "random";
            ok = shape.randomBursts || ParseNumber(next, 0.01, 1e6, &ms);
            shape.burstNs = std::llround(ms * 1e6);
            ++i;
        } else if (arg == "--memory") {
            shape.memory = true;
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
    if (shape.duty < 0 || seconds < 0) {
        std::fprintf(stderr, "tarvo-loadgen: --duty and --seconds are required\n");
        PrintUsage(stderr);
        return 2;
    }
    if (cpus.empty()) cpus = AllowedCpus();

    // A common start a little ahead lets every thread begin its first window together.
    const long long start = Now() + 20'000'000;
    const long long end = start + static_cast<long long>(seconds * 1e9);
    std::vector<std::thread> threads;
    for (int cpu : cpus)
        threads.emplace_back(Load, cpu, shape, start, end);
    for (auto& thread : threads)
        thread.join();
    return 0;
}
