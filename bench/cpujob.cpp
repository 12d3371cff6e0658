// A fixed amount of processor-bound work, one thread for every processor this process may use,
// left to the scheduler as ordinary programs are; prints the wall time in seconds that the slowest
// thread needed.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sched.h>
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
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < cpus.size(); ++i)
        threads.emplace_back([&, i] { results[i] = Work(iterations); });
    for (auto& thread : threads)
        thread.join();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::uint64_t sink = 0;
    for (auto result : results)
        sink ^= result;
    std::printf("%.4f %llu\n", elapsed.count(), static_cast<unsigned long long>(sink & 1));
    return 0;
}
