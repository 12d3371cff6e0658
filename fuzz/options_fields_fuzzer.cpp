// The Options dialog's number readers on any text: the unsigned reader agrees with "%lu" on the
// 10-character buffer, the seconds reader never yields NaN, every validation leaves its setting
// in range and writes texts that fit, the coupled re-validations end, and what the dialog shows
// reads back as the value shown.
#include "fuzz/check.h"
#include "ui/logic/options_fields.h"
#include "ui/resources/ids.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool InRange(ULONG value, ULONG low, ULONG high) {
    return value >= low && value <= high;
}

bool SecondsInRange(long double seconds) {
    const float shown = static_cast<float>(seconds);
    return Clamp(SECONDS_MIN, SECONDS_MAX, shown) == shown;
}

void CheckWrite(const FieldWrite& write, USHORT id) {
    FUZZ_CHECK(write.id == id);
    FUZZ_CHECK(std::memchr(write.text, '\0', sizeof write.text) != nullptr);
}

// The text as the 10-character buffer holds it.
std::string Buffered(const std::string& text) {
    return text.substr(0, FIELD_BUFFER_SIZE - 1);
}

void CheckUnsignedReader(const std::string& text) {
    ULONG value = 0xA5A5A5A5u;
    const bool read = ReadUnsignedField(text.c_str(), &value);
    ULONG buffered = 0xA5A5A5A5u;
    FUZZ_CHECK(ReadUnsignedField(Buffered(text).c_str(), &buffered) == read && buffered == value);
    unsigned long scanned = 0;
    const bool scannedOk = std::sscanf(Buffered(text).c_str(), "%lu", &scanned) == 1;
    FUZZ_CHECK(read == scannedOk);
    if (!read) FUZZ_CHECK(value == 0xA5A5A5A5u);
    // "%lu" wraps a negative number to a huge one; the reader takes it as below every range.
    const bool negative = text.find('-') != std::string::npos;
    if (read && !negative) FUZZ_CHECK(value == scanned);
    if (read && negative) FUZZ_CHECK(value == 0 || value == scanned);
}

void CheckSecondsReader(const std::string& text) {
    float value = 7.5f;
    const bool read = ReadSecondsField(text.c_str(), &value);
    float buffered = 7.5f;
    FUZZ_CHECK(ReadSecondsField(Buffered(text).c_str(), &buffered) == read);
    FUZZ_CHECK(std::memcmp(&buffered, &value, sizeof value) == 0);
    FUZZ_CHECK(!std::isnan(value));
    if (!read) FUZZ_CHECK(value == 7.5f);
}

// What the dialog does when a field loses the focus and then, message by message, when the
// fields it asks for are validated again with the texts it wrote into them.
void CheckValidationChain(NewParametersBlock block, USHORT first, const std::string& text) {
    std::string fieldText[3] = {text, text, text}; // period, seconds, samples
    auto slot = [](USHORT id) { return id == IDC_PERIOD ? 0 : id == IDC_SECONDS ? 1 : 2; };
    bool sizedBySamples = false;
    USHORT next = first;
    int validations = 0;
    while (next != 0) {
        FUZZ_CHECK(++validations <= 3); // the field itself, then at most seconds and samples
        FieldValidation result{};
        if (next == IDC_PERIOD) {
            result = ValidatePeriodField(block, fieldText[0].c_str());
            FUZZ_CHECK(InRange(block.Period, PERIOD_MIN, PERIOD_MAX));
            CheckWrite(result.writes[0], IDC_PERIOD);
            CheckWrite(result.writes[1], IDC_SECONDS);
            FUZZ_CHECK(result.revalidate == 0 || result.revalidate == IDC_SECONDS);
        } else if (next == IDC_SECONDS) {
            result = ValidateSecondsField(block, fieldText[1].c_str());
            CheckWrite(result.writes[0], IDC_SECONDS);
            CheckWrite(result.writes[1], IDC_SAMPLES);
            FUZZ_CHECK(result.revalidate == 0 || result.revalidate == IDC_SAMPLES);
            FUZZ_CHECK((result.revalidate == 0) == InRange(block.BufferSize, BUFFERSIZE_MIN, BUFFERSIZE_MAX));
        } else {
            result = ValidateSamplesField(block, fieldText[2].c_str());
            FUZZ_CHECK(InRange(block.BufferSize, BUFFERSIZE_MIN, BUFFERSIZE_MAX));
            CheckWrite(result.writes[0], IDC_SAMPLES);
            CheckWrite(result.writes[1], IDC_SECONDS);
            FUZZ_CHECK(result.revalidate == 0 || result.revalidate == IDC_SECONDS);
            sizedBySamples = true;
        }
        for (const FieldWrite& write : result.writes)
            fieldText[slot(write.id)] = write.text;
        next = result.revalidate;
    }
    // Once the sizing fields have had their say, both settings and the seconds they span are valid.
    if (first != IDC_PERIOD || sizedBySamples) {
        FUZZ_CHECK(InRange(block.BufferSize, BUFFERSIZE_MIN, BUFFERSIZE_MAX));
        FUZZ_CHECK(SecondsInRange(SecondsFor(block.BufferSize, block.Period)));
    }
}

// Values shown in the fields read back as shown, within the field's text limit.
void CheckShownValues(ULONG number, float seconds) {
    char text[FIELD_TEXT_SIZE];
    const ULONG shown = number % 1000000000u; // nine digits fill the buffer
    FormatUnsignedField(shown, text);
    ULONG read = 0;
    FUZZ_CHECK(ReadUnsignedField(text, &read) && read == shown);
    if (!(seconds >= SECONDS_MIN && seconds <= SECONDS_MAX)) return;
    FormatSecondsField(seconds, text);
    FUZZ_CHECK(std::strlen(text) <= 9); // the seconds field's text limit
    float back = 0.0f;
    FUZZ_CHECK(ReadSecondsField(text, &back));
    FUZZ_CHECK(std::fabs(double(back) - double(seconds)) <= 0.005 + double(seconds) * 1e-6);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A starting block, a field, then the field's text. The dialog's block always holds a valid
    // period (the live one, or one it validated itself); its other values may be anything, as
    // auto size can leave the ring's size.
    NewParametersBlock block{};
    const std::size_t head = sizeof block + 1;
    if (size < head) return 0;
    std::memcpy(&block, data, sizeof block);
    block.Period = PERIOD_MIN + block.Period % PERIOD_MAX;
    const USHORT fields[] = {IDC_PERIOD, IDC_SECONDS, IDC_SAMPLES};
    const USHORT first = fields[data[sizeof block] % 3];
    std::string text(reinterpret_cast<const char*>(data + head), size - head);
    text = text.substr(0, text.find('\0')); // a field's text has no NUL

    CheckUnsignedReader(text);
    CheckSecondsReader(text);
    CheckValidationChain(block, first, text);
    NewParametersBlock average = block;
    ReadAverageOverField(average, text.c_str());
    FUZZ_CHECK(InRange(average.AverageOver, AVERAGEOVER_MIN, AVERAGEOVER_MAX));
    float seconds = 0.0f;
    std::memcpy(&seconds, &block.AverageOver, sizeof seconds);
    CheckShownValues(block.Flags, seconds);
    return 0;
}
