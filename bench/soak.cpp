// bench-soak: the real engine at a 1 ms period for a long run, reconfigured every few
// milliseconds (new settings with auto size and averaging on and off, window size changes,
// Recalibrate) while the paint takes the ring. Checks the store's invariants at every step and
// samples the resident set every few seconds.
// Usage: bench-soak [--minutes N] [--sample-seconds S]
// Prints one line per sample, "elapsed_s rss_kib actions paints broken", then a summary.
// Exit status 0 when memory stayed flat and no invariant broke, 1 otherwise.
#include "engine/consumer.h"
#include "engine/paint_handover.h"
#include "engine/parameters.h"
#include "engine/reconfigure.h"
#include "engine/sample_store.h"
#include "engine/sampler.h"
#include "engine/shared_value.h"
#include "platform/os/dos.h"
#include "platform/pm/window_registry.h"
#include "tests/support/store_invariants.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Growth of the resident set after the warm-up that still counts as flat: allocator noise.
constexpr long FLAT_KIB = 256;

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

bool ParseCount(const char* text, long low, long* value) {
    if (text == nullptr) return false;
    char* end = nullptr;
    *value = std::strtol(text, &end, 10);
    return *end == '\0' && end != text && *value >= low;
}

std::atomic<bool> RepaintRequested{false};

using tarvo_test::BrokenInvariant;
using tarvo_test::PoolMismatch;

} // namespace

int main(int argc, char** argv) {
    long minutes = 30;
    long sampleSeconds = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* next = i + 1 < argc ? argv[++i] : nullptr;
        if (!(arg == "--minutes" && ParseCount(next, 0, &minutes)) &&
            !(arg == "--sample-seconds" && ParseCount(next, 1, &sampleSeconds))) {
            std::fputs("Usage: bench-soak [--minutes N] [--sample-seconds S]\n", stderr);
            return 2;
        }
    }

    constexpr LONG HEIGHT = 200;
    const HWND client = pm::RegisterWindow(RECTL{0, 0, 400, HEIGHT}, [] { RepaintRequested = true; });
    Parameters = {1, 100, 1, 3, PF_AUTOSIZE};
    CreateSampleStore();
    StartSampler(client);
    ComputeScaling(client);

    std::mt19937 random(1);
    auto pick = [&](ULONG low, ULONG high) {
        return std::uniform_int_distribution<ULONG>(low, high)(random);
    };
    std::vector<ULONG> slots(MAX_RING_SLOTS);
    long actions = 0, paints = 0, broken = 0, poolMismatches = 0, autoSizeMisses = 0;
    std::vector<long> rss;
    const auto start = Clock::now();
    const auto end = start + std::chrono::minutes(minutes);
    auto nextSample = start;
    std::printf("# elapsed_s rss_kib actions paints broken\n");
    for (;;) {
        const auto now = Clock::now();
        if (now >= nextSample) {
            // The pool check re-takes ring and window: once a sample, not at every step.
            const std::string mismatch = PoolMismatch();
            if (!mismatch.empty() && poolMismatches++ < 5) std::printf("# pool: %s\n", mismatch.c_str());
            rss.push_back(ResidentKiB());
            std::printf(
                "%lld %ld %ld %ld %ld\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(now - start).count()),
                rss.back(), actions, paints, broken);
            std::fflush(stdout);
            nextSample += std::chrono::seconds(sampleSeconds);
        }
        if (now >= end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(pick(1, 4)));

        const ULONG action = pick(0, 9);
        if (action < 4) { // the Options applied: size, averaging, auto size and title bar at random
            const NewParametersBlock block{pick(BUFFERSIZE_MIN, BUFFERSIZE_MAX), 1,
                                           pick(AVERAGEOVER_MIN, AVERAGEOVER_MAX),
                                           pick(0, 15) & ~PF_SLOWCOUNT};
            ApplyNewParameters(client, &block);
        } else if (action < 8) { // the window resized
            const ULONG width = pick(1, 2000);
            pm::UpdateWindowRect(client, RECTL{0, 0, LONG(width), HEIGHT});
            ComputeScaling(client);
            // The scaling counts the exclusive right edge as a column: width + 1 slots.
            if ((LoadShared(Parameters.Flags) & PF_AUTOSIZE) && width + 1 <= AUTOSIZE_LIMIT &&
                LoadShared(Parameters.BufferSize) != std::max<ULONG>(width + 1, MIN_RING_SLOTS))
                ++autoSizeMisses;
        } else if (action == 8) { // Recalibrate
            StoreShared(Parameters.MaxCount, QueryPeakCount());
            ComputeScaling(client);
        }
        ++actions;
        if (RepaintRequested.exchange(false)) {
            SHORT writePos = 0;
            TakeRingForPaint(slots.data(), &writePos);
            ++paints;
        }
        const std::string problem = BrokenInvariant();
        if (!problem.empty() && broken++ < 5) std::printf("# broken invariant: %s\n", problem.c_str());
    }
    StopSampler();
    ReleaseSampleStore();

    // Flat: after the first tenth of the run (at least one sample), the resident set never grows
    // by more than allocator noise.
    const std::size_t warm = std::max<std::size_t>(1, rss.size() / 10);
    const long baseline = rss[std::min(warm, rss.size() - 1)];
    const long peak =
        *std::max_element(rss.begin() + static_cast<long>(std::min(warm, rss.size() - 1)), rss.end());
    const bool flat = peak - baseline <= FLAT_KIB;
    std::printf("# %ld actions and %ld paints in %ld min at a 1 ms period\n", actions, paints, minutes);
    std::printf(
        "# resident set: %ld KiB at the start, %ld KiB after warm-up, %ld KiB at the end, peak %ld KiB\n",
        rss.front(), baseline, rss.back(), peak);
    std::printf("memory flat: %s (growth after warm-up %ld KiB, limit %ld KiB)\n", flat ? "yes" : "NO",
                peak - baseline, FLAT_KIB);
    std::printf("broken invariants: %ld; pool mismatches: %ld; auto size not following the width: %ld\n",
                broken, poolMismatches, autoSizeMisses);
    DosExit(EXIT_PROCESS, flat && broken == 0 && poolMismatches == 0 ? 0 : 1);
}
