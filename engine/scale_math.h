// The scaling arithmetic of the engine as pure functions: the graph's scale factors and the
// rescaling of counts when the period changes.
#pragma once

#include "platform/os/os2types.h"

// Horizontal pixels per sample: width spread over the bufferSize - 2 steps between the
// bufferSize - 1 completed samples.
float XStepFor(USHORT width, ULONG bufferSize);
// Pixels per count, so that maxCount spans height.
float YScaleFor(LONG height, ULONG maxCount);
// count x factor truncated toward zero; a result beyond 32 bits saturates at 0xFFFFFFFF.
ULONG RescaleCount(ULONG count, float factor);
