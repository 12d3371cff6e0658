// Basic types shared by the Dos*, Prf*, Win* and Gpi* services.
// Widths follow the 32-bit platform the system was written for: handles that are stored in
// profiles (window handles in a position record) stay 32 bits wide.
#pragma once

#include <cstdint>

using BYTE = std::uint8_t;
using CHAR = char;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using ULONGLONG = std::uint64_t;
using BOOL = std::uint32_t;
using APIRET = ULONG; // 0 means success

using PVOID = void*;
using PSZ = char*;
using PCSZ = const char*;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
inline constexpr ULONG NO_ERROR = 0;

using TID = ULONG;       // thread identifier, never 0 for a live thread
using HEV = ULONG;       // event semaphore handle, 0 is no semaphore
using HFILE = ULONG;     // file (pipe) handle
using HAB = ULONG;       // anchor block of a thread
using HMODULE = ULONG;   // resource module, 0 is the program itself
using LHANDLE = ULONG;
using HCLOCK = LONG;      // a thread's processor-time clock
