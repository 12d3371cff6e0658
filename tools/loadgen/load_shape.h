// The shapes of tarvo-loadgen's load: busy bursts and the idle gaps that keep a duty.
#pragma once

#include <cmath>

namespace loadgen {

// Without --burst, each processor is busy PCT percent of every 10 ms.
inline constexpr long long DEFAULT_WINDOW_NS = 10'000'000;
// Random bursts are spread evenly over the orders of magnitude between these.
inline constexpr long long RANDOM_BURST_MIN_NS = 1'000'000;
inline constexpr long long RANDOM_BURST_MAX_NS = 1'000'000'000;

// The idle gap after a busy burst of burstNs that keeps the processor busy duty percent of the
// time (0 < duty <= 100).
inline long long IdleAfter(long long burstNs, double duty) {
    return std::llround(double(burstNs) * (100.0 - duty) / duty);
}

// A random burst length for uniform in [0, 1): log-uniform, so that 1 ms, 10 ms, 100 ms and
// 1 s bursts are equally common.
inline long long RandomBurst(double uniform) {
    const double span = std::log(double(RANDOM_BURST_MAX_NS) / double(RANDOM_BURST_MIN_NS));
    return std::llround(double(RANDOM_BURST_MIN_NS) * std::exp(uniform * span));
}

} // namespace loadgen
