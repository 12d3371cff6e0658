// tarvo-probe: runs the real sampling engine without a display and prints one line per closed
// period, "elapsed_ms count max_count load_pct" (with --each, each processor's load after it), for
// benches and for a look at the engine alone.
#include "engine/paint_handover.h"
#include "engine/parameters.h"
#include "engine/processor_history.h"
#include "engine/reconfigure.h"
#include "engine/sample_store.h"
#include "engine/sampler.h"
#include "platform/os/dos.h"
#include "platform/pm/window_registry.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <pthread.h>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Options {
    ULONG period = 1000;
    ULONG seconds = 0; // 0: until SIGINT or SIGTERM
    bool slow = false;
    bool each = false;
    ULONG thenPeriod = 0; // 0: the period never changes
    ULONG after = 0;      // seconds before the change
};

void PrintUsage(std::FILE* out) {
    std::fputs("Usage: tarvo-probe [--period MS] [--seconds S] [--slow] [--each] [--then-period MS --after S]\n"
               "Runs the sampling engine without a window and prints one line per closed period:\n"
               "  elapsed_ms count max_count load_pct\n"
               "where load_pct = 100 * (1 - count / max_count).\n"
               "  --period MS   sampling period, 1 to 60000 ms (default 1000)\n"
               "  --seconds S   stop after S seconds (default 0: run until SIGINT or SIGTERM)\n"
               "  --slow        slow counting (the counters sample idle instants on a 2 ms grid)\n"
               "  --each        each processor's load in percent after the mean, on the same line,\n"
               "                processor 0 first; \"-\" where a processor was not measured\n"
               "  --then-period MS  after --after S seconds, apply the settings again with this\n"
               "                period, as OK in the Options dialog does (the same period: an unchanged\n"
               "                OK); a line \"# applied\" marks the moment\n"
               "  --version     show the version\n",
               out);
}

bool ParseUnsigned(const char* text, ULONG low, ULONG high, ULONG* value) {
    if (text == nullptr || *text < '0' || *text > '9') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long parsed = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
    *value = static_cast<ULONG>(parsed);
    return true;
}

// Refuses an option given twice: which of the two would hold is a guess either way.
bool Repeated(const std::string& arg, std::vector<std::string>* seen) {
    if (std::find(seen->begin(), seen->end(), arg) != seen->end()) {
        std::fprintf(stderr, "tarvo-probe: %s given twice\n", arg.c_str());
        return true;
    }
    seen->push_back(arg);
    return false;
}

// 0: run; 1: --help or --version was answered; 2: bad arguments.
int ParseOptions(int argc, char** argv, Options* options) {
    std::vector<std::string> seen;
    bool afterGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--help" || arg == "-h") {
            PrintUsage(stdout);
            return 1;
        } else if (arg == "--version") {
            std::puts("tarvo-probe " TARVO_VERSION);
            return 1;
        }
        if (arg.starts_with("--") && Repeated(arg, &seen)) return 2;
        if (arg == "--each") {
            options->each = true;
        } else if (arg == "--slow") {
            options->slow = true;
        } else if (arg == "--period") {
            if (!ParseUnsigned(next, PERIOD_MIN, PERIOD_MAX, &options->period)) {
                std::fprintf(stderr, "tarvo-probe: --period needs 1 to 60000 (ms)\n");
                return 2;
            }
            ++i;
        } else if (arg == "--then-period") {
            if (!ParseUnsigned(next, PERIOD_MIN, PERIOD_MAX, &options->thenPeriod)) {
                std::fprintf(stderr, "tarvo-probe: --then-period needs 1 to 60000 (ms)\n");
                return 2;
            }
            ++i;
        } else if (arg == "--after") {
            if (!ParseUnsigned(next, 0, 31'536'000, &options->after)) {
                std::fprintf(stderr, "tarvo-probe: --after needs a whole number of seconds\n");
                return 2;
            }
            afterGiven = true;
            ++i;
        } else if (arg == "--seconds") {
            if (!ParseUnsigned(next, 0, 31'536'000, &options->seconds)) {
                std::fprintf(stderr, "tarvo-probe: --seconds needs a whole number of seconds\n");
                return 2;
            }
            ++i;
        } else {
            std::fprintf(stderr, "tarvo-probe: unknown argument '%s'\n", arg.c_str());
            PrintUsage(stderr);
            return 2;
        }
    }
    // The change and its moment go together; one alone would be applied at once or never.
    if (options->thenPeriod != 0 && !afterGiven) {
        std::fprintf(stderr, "tarvo-probe: --then-period needs --after S\n");
        return 2;
    }
    if (afterGiven && options->thenPeriod == 0) {
        std::fprintf(stderr, "tarvo-probe: --after needs --then-period MS\n");
        return 2;
    }
    if (afterGiven && options->seconds != 0 && options->after >= options->seconds) {
        std::fprintf(stderr, "tarvo-probe: --after must come before the end set by --seconds\n");
        return 2;
    }
    return 0;
}

// The engine's repaint request and the stop signal both land here.
std::mutex WakeMutex;
std::condition_variable Wake;
bool RepaintRequested = false;
bool StopRequested = false;

void RequestRepaint() {
    {
        std::lock_guard lock(WakeMutex);
        RepaintRequested = true;
    }
    Wake.notify_one();
}

void WaitForStopSignal(sigset_t signals) {
    int received = 0;
    sigwait(&signals, &received);
    {
        std::lock_guard lock(WakeMutex);
        StopRequested = true;
    }
    Wake.notify_one();
}

// The engine's named semaphore, error pipe and configuration paths all live below these
// directories: a private pair keeps the probe off the user's files and lets it run beside a
// running meter.
std::string MakePrivateDirectories() {
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern =
        std::string(temporary != nullptr && *temporary ? temporary : "/tmp") + "/tarvo-probe-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return {};
    const std::string base = pattern;
    std::error_code error;
    std::filesystem::create_directory(base + "/runtime", error);
    std::filesystem::create_directory(base + "/config", error);
    std::filesystem::permissions(base + "/runtime", std::filesystem::perms::owner_all, error);
    if (error) return {};
    setenv("XDG_RUNTIME_DIR", (base + "/runtime").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
    return base;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (const int parsed = ParseOptions(argc, argv, &options); parsed != 0) return parsed == 1 ? 0 : 2;
    DosStartIdleHost(); // before the first thread: the host is a copy of this process

    const std::string privateBase = MakePrivateDirectories();
    if (privateBase.empty()) {
        std::fprintf(stderr, "tarvo-probe: cannot create a private temporary directory\n");
        return 1;
    }

    // Blocked before any thread starts, so every engine thread inherits the mask and only the
    // waiting thread takes the signal.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::thread(WaitForStopSignal, stopSignals).detach();

    Parameters.MaxCount = DEFAULT_MAXCOUNT;
    Parameters.BufferSize = DEFAULT_BUFFERSIZE;
    Parameters.Period = options.period;
    Parameters.AverageOver = DEFAULT_AVERAGEOVER;
    Parameters.Flags = options.slow ? PF_SLOWCOUNT : 0;

    const HWND window = pm::RegisterWindow(RECTL{0, 0, 100, 100}, RequestRepaint);
    CreateSampleStore();
    const auto start = std::chrono::steady_clock::now();
    StartSampler(window);

    // Without --seconds there is no end: a deadline of "start + 0" would come before any change.
    const auto deadline = options.seconds != 0 ? start + std::chrono::seconds(options.seconds)
                                               : std::chrono::steady_clock::time_point::max();
    const auto applyAt = start + std::chrono::seconds(options.after);
    bool applyPending = options.thenPeriod != 0;
    static ULONG slots[MAX_RING_SLOTS];
    std::vector<BYTE> rows(std::size_t(HistoryRows) * MAX_RING_SLOTS);
    ULONG processors = 0;
    SHORT lastWritePos = 0;
    for (;;) {
        std::unique_lock lock(WakeMutex);
        const auto woken = [] { return RepaintRequested || StopRequested; };
        if (applyPending && !Wake.wait_until(lock, std::min(applyAt, deadline), woken)) {
            if (options.seconds != 0 && std::chrono::steady_clock::now() >= deadline) break;
            lock.unlock();
            // The dialog's block: the live settings with the new period.
            const NewParametersBlock block{Parameters.BufferSize, options.thenPeriod, Parameters.AverageOver,
                                           Parameters.Flags};
            ApplyNewParameters(window, &block);
            applyPending = false;
            std::printf("# applied\n");
            continue;
        }
        if (options.seconds == 0)
            Wake.wait(lock, woken);
        else if (!Wake.wait_until(lock, deadline, woken))
            break;
        if (StopRequested) break;
        RepaintRequested = false;
        lock.unlock();

        SHORT writePos = 0;
        ULONG filled = 0;
        const USHORT size = options.each
                                ? TakeRingAndHistoryForPaint(slots, &writePos, &filled, rows.data(), &processors)
                                : TakeRingForPaint(slots, &writePos);
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        const ULONG maxCount = std::atomic_ref(Parameters.MaxCount).load();
        // Every slot closed since the last wake-up, oldest first; one wake-up may cover several
        // at short periods.
        for (SHORT pos = lastWritePos; pos != writePos; pos = static_cast<SHORT>((pos + 1) % size)) {
            const ULONG count = slots[pos];
            const double load = maxCount == 0 ? 0.0 : 100.0 * (1.0 - double(count) / double(maxCount));
            std::printf("%lld %u %u %.2f", static_cast<long long>(elapsed.count()), count, maxCount, load);
            for (ULONG processor = 0; options.each && processor < processors; ++processor) {
                const BYTE sample = rows[std::size_t(processor) * size + pos];
                if (sample == HISTORY_UNMEASURED)
                    std::printf(" -");
                else
                    std::printf(" %.1f", 100.0 * sample / LOAD_FULL);
            }
            std::printf("\n");
        }
        std::fflush(stdout);
        lastWritePos = writePos;
    }

    StopSampler();
    ReleaseSampleStore();
    pm::UnregisterWindow(window);
    std::error_code ignored;
    std::filesystem::remove_all(privateBase, ignored);
    DosExit(EXIT_PROCESS, 0);
}
