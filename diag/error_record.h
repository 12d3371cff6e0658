// The error pipe's record, the one format the meter's reports and tarvo-errorpipe share: the
// kind byte, the context, a line feed, the message text and a terminating 0x00.
#pragma once

#include <cstddef>

inline constexpr char RECORD_ERROR = 0;
inline constexpr char RECORD_FATAL = 1;

// The longest record, kind byte to 0x00: a report is composed in a buffer of this size, and the
// listener takes anything longer for a stranger's bytes.
inline constexpr std::size_t ERROR_RECORD_SIZE = 104;
