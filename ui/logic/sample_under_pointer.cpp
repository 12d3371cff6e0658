#include "ui/logic/sample_under_pointer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

SampleReading SampleUnderPointer(LONG x, LONG clientWidth, const ULONG* ring, SHORT writePos,
                                 USHORT bufferSize, ULONG filled, ULONG period, ULONG maxCount) {
    if (bufferSize < 3 || writePos < 0 || writePos >= bufferSize) return {false, 0, 0};
    const std::int64_t newest = bufferSize - 2; // index of the newest of the closed slots
    const std::int64_t lastColumn = std::max<LONG>(clientWidth - 1, 0);
    const std::int64_t column = std::clamp<std::int64_t>(x, 0, lastColumn);
    // The nearest slot to the column; a window one column wide shows the newest there.
    const std::int64_t k = lastColumn == 0 ? newest : (column * newest + lastColumn / 2) / lastColumn;
    const std::int64_t distance = newest - k;
    if (distance >= std::int64_t(filled)) return {false, 0, 0};
    const ULONG count = ring[(writePos + 1 + k) % bufferSize];
    const double calibration = maxCount == 0 ? 1.0 : double(maxCount);
    const double load = std::clamp(100.0 * (1.0 - double(count) / calibration), 0.0, 100.0);
    return {true, static_cast<ULONG>(std::lround(load)), static_cast<ULONG>(distance * period)};
}

namespace {

// Whole seconds, tenths below ten seconds, then minutes and hours: as precise as a glance needs.
void FormatAge(ULONG milliseconds, char* text, std::size_t size) {
    const ULONG seconds = milliseconds / 1000;
    const ULONG tenths = milliseconds / 100 % 10;
    if (seconds < 10 && tenths != 0)
        std::snprintf(text, size, "%lu.%lu s", static_cast<unsigned long>(seconds),
                      static_cast<unsigned long>(tenths));
    else if (seconds < 60)
        std::snprintf(text, size, "%lu s", static_cast<unsigned long>(seconds));
    else if (seconds < 3600 && seconds % 60 == 0)
        std::snprintf(text, size, "%lu min", static_cast<unsigned long>(seconds / 60));
    else if (seconds < 3600)
        std::snprintf(text, size, "%lu min %lu s", static_cast<unsigned long>(seconds / 60),
                      static_cast<unsigned long>(seconds % 60));
    else
        std::snprintf(text, size, "%lu h %lu min", static_cast<unsigned long>(seconds / 3600),
                      static_cast<unsigned long>(seconds / 60 % 60));
}

} // namespace

void FormatSampleReading(const SampleReading& reading, char* text, std::size_t size) {
    if (size == 0) return;
    if (!reading.Sampled) {
        std::snprintf(text, size, "\u2014");
        return;
    }
    char age[32];
    FormatAge(reading.AgeInMilliseconds, age, sizeof age);
    std::snprintf(text, size, "%lu %% \u00b7 %s ago", static_cast<unsigned long>(reading.LoadPercent), age);
}
