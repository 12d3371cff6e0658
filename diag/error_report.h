// Reports of failed calls and broken invariants, as records on the error pipe for an outside
// listener. Nothing is shown to the user; without a listener a report goes nowhere.
#pragma once

#include "platform/os/os2types.h"

#include <string>

inline constexpr SHORT ERR_OUTOFMEMORY = 0;
inline constexpr SHORT ERR_INVALIDPARAM = 1;
inline constexpr SHORT ERR_BADRETURN = 2;
inline constexpr SHORT ERR_MEMCORRUPT = 3;

// A non-fatal report; the caller carries on.
void ReportError(PCSZ context, SHORT code);
// A report after which the process ends with status 0. When standard error is a terminal,
// FatalLine is printed there too.
[[noreturn]] void FatalError(PCSZ context, SHORT code);

// The one line that says why a fatal end happened, with its line feed.
std::string FatalLine(PCSZ context, SHORT code);
