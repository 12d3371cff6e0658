// Waiting in tests for something that must happen, with a bound that is never a measure of speed.
#pragma once

#include <chrono>

#include "platform/os/dos.h"

inline constexpr auto kGenerous = std::chrono::seconds(10);

template <typename Pred> bool Eventually(Pred pred) {
    const auto end = std::chrono::steady_clock::now() + kGenerous;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        DosSleep(1);
    }
    return true;
}
