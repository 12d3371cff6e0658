// Processor lists as the kernel writes them ("0-3,6"), for tarvo-loadgen's --cpus.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace loadgen {

// The processors named, ascending and without repeats; empty when the text is not a list of
// numbers and ascending ranges below limit.
inline std::vector<int> ParseCpuList(const std::string& text, int limit) {
    std::set<int> cpus;
    const char* cursor = text.c_str();
    const auto readNumber = [&](int* value) {
        if (*cursor < '0' || *cursor > '9') return false;
        char* end = nullptr;
        errno = 0;
        const long parsed = std::strtol(cursor, &end, 10);
        if (errno != 0 || parsed >= limit) return false;
        *value = static_cast<int>(parsed);
        cursor = end;
        return true;
    };
    for (;;) {
        int first = 0;
        if (!readNumber(&first)) return {};
        int last = first;
        if (*cursor == '-') {
            ++cursor;
            if (!readNumber(&last) || last < first) return {};
        }
        for (int cpu = first; cpu <= last; ++cpu)
            cpus.insert(cpu);
        if (*cursor == '\0') break;
        if (*cursor++ != ',') return {};
    }
    return {cpus.begin(), cpus.end()};
}

} // namespace loadgen
