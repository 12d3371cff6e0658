// The Options dialog's arithmetic without a window: ring length in seconds and back, the reading
// and formatting of the entry fields, and the coupled validation of the three sizing fields.
#pragma once

#include "engine/parameters.h"
#include "platform/os/os2types.h"

// A field's text is read into a buffer of this size: at most 9 characters are taken.
inline constexpr LONG FIELD_BUFFER_SIZE = 10;
// Room for any formatted value ("%lu" of 32 bits, "%7.2f" of any ring length).
inline constexpr ULONG FIELD_TEXT_SIZE = 32;

inline constexpr float SECONDS_MIN = 0.05f;
inline constexpr float SECONDS_MAX = 60000.0f;

// samples x period / 1000, the product formed exactly.
long double SecondsFor(ULONG samples, ULONG period);
// 1000 x seconds / period in extended precision, truncated toward zero.
ULONG SamplesFor(float seconds, ULONG period);

// Standard "%lu" and "%f" reading of the first 9 characters of text. False, with the target
// unchanged, when the text holds no number.
bool ReadUnsignedField(const char* text, ULONG* value);
bool ReadSecondsField(const char* text, float* value);

void FormatUnsignedField(ULONG value, char (&text)[FIELD_TEXT_SIZE]);
void FormatSecondsField(long double seconds, char (&text)[FIELD_TEXT_SIZE]);

// What validating one sizing field does to the dialog: two fields rewritten, in this order, and
// the field to validate afterwards (0 for none).
struct FieldWrite {
    USHORT id;
    char text[FIELD_TEXT_SIZE];
};
struct FieldValidation {
    FieldWrite writes[2];
    USHORT revalidate;
};

// Each takes the text of the field that lost the focus and updates the block.
FieldValidation ValidatePeriodField(NewParametersBlock& block, const char* text);
FieldValidation ValidateSecondsField(NewParametersBlock& block, const char* text);
FieldValidation ValidateSamplesField(NewParametersBlock& block, const char* text);

// Apply's reading of the Average-over field: clamped in the block, the field left as typed.
void ReadAverageOverField(NewParametersBlock& block, const char* text);
