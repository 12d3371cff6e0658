#include "engine/scale_math.h"

float XStepFor(USHORT width, ULONG bufferSize) {
    // A ring of fewer than 3 slots has no step to spread over: one step keeps the factor finite
    // (resizes never make such rings; this guards any other way of getting one).
    const ULONG steps = bufferSize < 3 ? 1 : bufferSize - 2;
    return static_cast<float>(double(width) / double(steps));
}

float YScaleFor(LONG height, ULONG maxCount) {
    // Without a calibration (0 after slow counting was switched, until the consumer meets the
    // first non-zero count a period later) the ring holds zeros, drawn at the top edge; taking
    // the calibration as 1 keeps the factor finite, so no infinity reaches the paint.
    const ULONG divisor = maxCount == 0 ? 1 : maxCount;
    return static_cast<float>(double(height) / double(divisor));
}

ULONG RescaleCount(ULONG count, float factor) {
    // Exact in double for every count below 2^29; beyond 32 bits the count saturates rather than
    // wrapping to a small (busy-looking) value.
    const double scaled = double(count) * double(factor);
    if (scaled >= 4294967296.0) return 0xFFFFFFFFu;
    return static_cast<ULONG>(scaled);
}
