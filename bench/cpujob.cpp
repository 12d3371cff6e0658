// A fixed amount of processor-bound work, one thread for every processor this process may use,
// left to the scheduler as ordinary programs are. Prints the wall time in seconds that the slowest
// thread needed, then where time beyond the work went: the most run-queue wait of any thread in ms
// and the threads' migrations in all.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// Integer arithmetic in registers: no memory traffic, so only processor time is measured.
std::uint64_t Work(std::uint64_t iterations) {
    std::uint64_t x = 88172645463325252ull;
    for (std::uint64_t i = 0; i < iterations; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
    }
    return x;
}

struct Waits {
    unsigned long long WaitNs = 0; // schedstat's second field: time ready but not running
    unsigned long long Migrations = 0;
};

// The calling thread's own figures, read as it ends.
Waits OwnWaits() {
    Waits waits;
    unsigned long long runNs = 0;
    std::ifstream("/proc/thread-self/schedstat") >> runNs >> waits.WaitNs;
    std::ifstream sched("/proc/thread-self/sched");
    std::string line;
    while (std::getline(sched, line))
        if (line.rfind("se.nr_migrations", 0) == 0) waits.Migrations = std::stoull(line.substr(line.find(':') + 1));
    return waits;
}

} // namespace

int main(int argc, char** argv) {
    const std::uint64_t iterations = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000'000ull;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);

    std::vector<std::uint64_t> results(cpus.size());
    std::vector<Waits> waits(cpus.size());
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < cpus.size(); ++i)
        threads.emplace_back([&, i] {
            results[i] = Work(iterations);
            waits[i] = OwnWaits();
        });
    for (auto& thread : threads)
        thread.join();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::uint64_t sink = 0;
    for (auto result : results)
        sink ^= result;
    unsigned long long mostWaitNs = 0, migrations = 0;
    for (const Waits& each : waits) {
        mostWaitNs = std::max(mostWaitNs, each.WaitNs);
        migrations += each.Migrations;
    }
    std::printf("%.4f %.1f %llu %llu\n", elapsed.count(), double(mostWaitNs) / 1e6, migrations,
                static_cast<unsigned long long>(sink & 1));
    return 0;
}
