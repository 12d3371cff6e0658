// The scaling arithmetic of the engine as pure functions: the graph's scale factors and the
// rescaling of counts when the period changes.
#pragma once

#include "platform/os/os2types.h"

// Horizontal pixels per sample: width spread over the bufferSize - 2 steps between the
// bufferSize - 1 completed samples.
float XStepFor(USHORT width, ULONG bufferSize);
// Pixels per count, so that maxCount spans height.
float YScaleFor(LONG height, ULONG maxCount);
// The factor by which counts change when the period goes from oldPeriod to newPeriod (both > 0):
// the ratio, times PERIOD_MARGIN when it grows, divided by it when it shrinks.
inline constexpr double PERIOD_MARGIN = 0.97;
float ScaleFactorFor(ULONG newPeriod, ULONG oldPeriod);
// count x factor truncated toward zero; a result beyond 32 bits saturates at 0xFFFFFFFF.
ULONG RescaleCount(ULONG count, float factor);
