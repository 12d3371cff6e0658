// The settings record: the live configuration of the engine and the value kept in the private
// profile under "Tarvo"/"Parameters".
#pragma once

#include "platform/os/os2types.h"
#include "platform/os/prf.h"

#include <cstddef>

inline constexpr ULONG PF_TITLEBAR = 0x1;
inline constexpr ULONG PF_SLOWCOUNT = 0x2;
inline constexpr ULONG PF_AUTOSIZE = 0x4;
inline constexpr ULONG PF_AVERAGE = 0x8;
// The view shows each processor in a band of its own instead of the mean.
inline constexpr ULONG PF_EACHPROCESSOR = 0x10;

// Five little-endian unsigned 32-bit fields, stored as exactly these 20 bytes. Fields that other
// threads read while the engine runs are accessed through std::atomic_ref.
struct ParametersRecord {
    ULONG MaxCount;
    ULONG BufferSize;
    ULONG Period;
    ULONG AverageOver;
    ULONG Flags;
};
static_assert(sizeof(ParametersRecord) == 20);

// The last four fields of the record, the block that the Options dialog edits and posts.
struct NewParametersBlock {
    ULONG BufferSize;
    ULONG Period;
    ULONG AverageOver;
    ULONG Flags;
};
static_assert(sizeof(NewParametersBlock) == 16);
// The Options dialog reads the live record from BufferSize on as a NewParametersBlock.
static_assert(offsetof(ParametersRecord, Flags) - offsetof(ParametersRecord, BufferSize) ==
              offsetof(NewParametersBlock, Flags));

// The live record; all zero until RestoreParameters. In shared memory: counter threads read its
// flags and period, and may run in the idle host.
extern ParametersRecord& Parameters;

// low if value < low, else high if high < value, else value; NaN comes back unchanged.
float Clamp(float low, float high, float value);
// An integer setting limited through Clamp as a 32-bit float, truncated back toward zero.
ULONG ClampSetting(ULONG low, ULONG high, ULONG value);

// The settings of a first start, and of an unreadable or unusable stored record.
inline constexpr ULONG DEFAULT_MAXCOUNT = 1;
inline constexpr ULONG DEFAULT_BUFFERSIZE = 100;
inline constexpr ULONG DEFAULT_PERIOD = 1000;
inline constexpr ULONG DEFAULT_AVERAGEOVER = 3;
// Slow counting: normal counting keeps every processor busy and out of its idle states, and makes
// every other monitor show the meter at 100 % of each processor.
inline constexpr ULONG DEFAULT_FLAGS = PF_SLOWCOUNT;

inline constexpr ULONG PERIOD_MIN = 1, PERIOD_MAX = 60000;
inline constexpr ULONG BUFFERSIZE_MIN = 50, BUFFERSIZE_MAX = 1000;
inline constexpr ULONG AVERAGEOVER_MIN = 2, AVERAGEOVER_MAX = 50;

void RestoreParameters(HINI profile);
void SaveParameters(HINI profile);
