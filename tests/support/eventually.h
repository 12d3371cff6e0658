// Waiting in tests for something that must happen, with a bound that is never a measure of speed:
// it only ends a hang.
#pragma once

#include <chrono>
#include <thread>

namespace tarvo_test {

inline constexpr auto GENEROUS = std::chrono::seconds(10);

template <typename Pred> bool Eventually(Pred pred, std::chrono::seconds limit = GENEROUS) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace tarvo_test
