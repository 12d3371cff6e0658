// The consumer: calibration, moving average and repaint requests; the graph's scale factors.
#pragma once

#include <atomic>

#include "platform/os/os2types.h"
#include "platform/pm/pm.h"

inline constexpr ULONG AUTOSIZE_LIMIT = 1000;

extern std::atomic<float> XStep;
extern std::atomic<float> YScale;

void DisplayThread(ULONG client);
void ComputeScaling(HWND client);
