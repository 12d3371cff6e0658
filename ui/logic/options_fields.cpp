#include "ui/logic/options_fields.h"

#include "ui/resources/ids.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// The field's text as it lands in the 10-character buffer.
void TakeFieldText(const char* text, char (&buffer)[FIELD_BUFFER_SIZE]) {
    std::strncpy(buffer, text, FIELD_BUFFER_SIZE - 1);
    buffer[FIELD_BUFFER_SIZE - 1] = '\0';
}

FieldWrite UnsignedWrite(USHORT id, ULONG value) {
    FieldWrite write{id, {}};
    FormatUnsignedField(value, write.text);
    return write;
}

FieldWrite SecondsWrite(long double seconds) {
    FieldWrite write{IDC_SECONDS, {}};
    FormatSecondsField(seconds, write.text);
    return write;
}

// Seconds derived from the validated block, and whether they lie outside their range.
USHORT SecondsRevalidation(float seconds) {
    return Clamp(SECONDS_MIN, SECONDS_MAX, seconds) != seconds ? IDC_SECONDS : 0;
}

// A whole-number field read into its setting, held to the setting's range.
void ReadSettingField(const char* text, ULONG low, ULONG high, ULONG* setting) {
    ReadUnsignedField(text, setting);
    *setting = ClampSetting(low, high, *setting);
}

// The Period and Samples fields alike: the setting read, then the field and the ring length in
// seconds written back; seconds pushed out of their range are validated next.
FieldValidation ValidateWholeSizingField(NewParametersBlock& block, ULONG NewParametersBlock::*setting,
                                         ULONG low, ULONG high, USHORT id, const char* text) {
    ReadSettingField(text, low, high, &(block.*setting));
    const long double seconds = SecondsFor(block.BufferSize, block.Period);
    return {{UnsignedWrite(id, block.*setting), SecondsWrite(seconds)},
            SecondsRevalidation(static_cast<float>(seconds))};
}

} // namespace

long double SecondsFor(ULONG samples, ULONG period) {
    const unsigned long long product = static_cast<unsigned long long>(samples) * period;
    return static_cast<long double>(product) / 1000.0L;
}

ULONG SamplesFor(float seconds, ULONG period) {
    const long double samples = 1000.0L * seconds / period;
    // Validated inputs never get here, but a NaN, a negative or an overflowing quotient (a
    // period of 0) must not reach an undefined conversion: they saturate at the ends.
    if (std::isnan(samples) || samples <= 0.0L) return 0;
    if (samples >= static_cast<long double>(std::numeric_limits<ULONG>::max()))
        return std::numeric_limits<ULONG>::max();
    return static_cast<ULONG>(samples);
}

bool ReadUnsignedField(const char* text, ULONG* value) {
    char buffer[FIELD_BUFFER_SIZE];
    TakeFieldText(text, buffer);
    const char* start = buffer;
    while (std::isspace(static_cast<unsigned char>(*start)))
        ++start;
    char* end = nullptr;
    const unsigned long long number = std::strtoull(start, &end, 10);
    if (end == start) return false;
    // "%lu" would wrap a negative number to a huge one; it counts as below every range instead,
    // so the clamp takes it to the lower bound. A number too large for 32 bits (only possible
    // with a buffer longer than ours) stays above every range as well.
    if (*start == '-')
        *value = 0;
    else
        *value = static_cast<ULONG>(std::min<unsigned long long>(number, std::numeric_limits<ULONG>::max()));
    return true;
}

bool ReadSecondsField(const char* text, float* value) {
    char buffer[FIELD_BUFFER_SIZE];
    TakeFieldText(text, buffer);
    char* end = nullptr;
    const float number = std::strtof(buffer, &end);
    // "nan" would pass the clamp unchanged and give no sample count: it holds no usable number.
    if (end == buffer || std::isnan(number)) return false;
    *value = number;
    return true;
}

void FormatUnsignedField(ULONG value, char (&text)[FIELD_TEXT_SIZE]) {
    std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(value));
}

void FormatSecondsField(long double seconds, char (&text)[FIELD_TEXT_SIZE]) {
    std::snprintf(text, sizeof text, "%7.2Lf", seconds);
}

FieldValidation ValidatePeriodField(NewParametersBlock& block, const char* text) {
    return ValidateWholeSizingField(block, &NewParametersBlock::Period, PERIOD_MIN, PERIOD_MAX, IDC_PERIOD,
                                    text);
}

FieldValidation ValidateSecondsField(NewParametersBlock& block, const char* text) {
    float seconds = 0.0f;
    if (!ReadSecondsField(text, &seconds))
        seconds = static_cast<float>(SecondsFor(block.BufferSize, block.Period));
    seconds = Clamp(SECONDS_MIN, SECONDS_MAX, seconds);
    block.BufferSize = SamplesFor(seconds, block.Period);
    const bool outOfRange =
        ClampSetting(BUFFERSIZE_MIN, BUFFERSIZE_MAX, block.BufferSize) != block.BufferSize;
    return {{SecondsWrite(seconds), UnsignedWrite(IDC_SAMPLES, block.BufferSize)},
            static_cast<USHORT>(outOfRange ? IDC_SAMPLES : 0)};
}

FieldValidation ValidateSamplesField(NewParametersBlock& block, const char* text) {
    return ValidateWholeSizingField(block, &NewParametersBlock::BufferSize, BUFFERSIZE_MIN, BUFFERSIZE_MAX,
                                    IDC_SAMPLES, text);
}

void ReadAverageOverField(NewParametersBlock& block, const char* text) {
    ReadSettingField(text, AVERAGEOVER_MIN, AVERAGEOVER_MAX, &block.AverageOver);
}
