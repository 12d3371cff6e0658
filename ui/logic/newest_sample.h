// The newest sample, as a screen reader is told it: of the mean and of each processor, and the
// text that describes it. Pure functions: no window, no shared state.
#pragma once

#include "ui/logic/sample_under_pointer.h"

// The newest closed slot of the ring, read as the tip reads it (age 0); not sampled before the
// first period has closed.
SampleReading NewestSample(const ULONG* ring, SHORT writePos, USHORT bufferSize, ULONG filled,
                           ULONG maxCount);

// The newest sample of one processor's row (rows holds the processors' rows of bufferSize
// samples); not sampled where the processor was not measured.
SampleReading NewestProcessorSample(const BYTE* rows, ULONG processor, USHORT bufferSize, SHORT writePos);

// "42 % · now", or the text given for no sample; UTF-8, cut to fit size bytes.
void FormatNewestSample(const SampleReading& reading, const char* unsampled, char* text, std::size_t size);
