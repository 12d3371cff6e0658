// The consumer: calibration, moving average and repaint requests; the graph's scale factors.
#pragma once

#include <atomic>

#include "platform/os/os2types.h"
#include "platform/pm/pm.h"

inline constexpr ULONG AUTOSIZE_LIMIT = 1000;

extern std::atomic<float> XStep;
extern std::atomic<float> YScale;

void DisplayThread(ULONG client);
// The thread's drain: processes the closed slots from ReadPos while ReadPos < WritePos, each slot
// in one step under the engine lock.
void DrainClosedSlots(HWND client);
void ComputeScaling(HWND client);
