// The Options dialog's field arithmetic: reading, formatting and the coupled sizing chains.
#include "ui/logic/options_fields.h"
#include "ui/resources/ids.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace {

// The arguments are the number of samples and the period in milliseconds. 333 * 7 is 2331, so the
// result is 2.331 seconds; dividing either factor by 1000 in integers first would lose the
// fraction.
TEST(OptionsFieldsTest, SecondsForFormsTheWholeProductBeforeDividing) {
    EXPECT_EQ(SecondsFor(1000, 60000), 60000.0L);
    EXPECT_EQ(SecondsFor(333, 7), 2331.0L / 1000.0L);
    // 64 significant bits: neither 32-bit nor double arithmetic holds this product.
    EXPECT_EQ(SecondsFor(0xFFFFFFFFu, 0xFFFFFFFFu), 18446744065119617025.0L / 1000.0L);
}

// The inverse of SecondsFor, but lossy: 2.33 * 1000 / 7 is 332.86 and gives 332, not the nearest
// whole number.
TEST(OptionsFieldsTest, SamplesForTruncatesTowardZero) {
    struct Case {
        float seconds;
        ULONG period;
        ULONG samples;
    };
    // The result is not held to the range of the samples field: 0 and 60000000 both come back as
    // they are, so limiting them is left to the validation. NaN and negative seconds give 0, and a
    // period of 0 gives the largest ULONG instead of a division by zero.
    const Case cases[] = {
        {2.33f, 7, 332}, // 332.86
        {0.05f, 300, 0}, // 0.167
        {15.0f, 300, 50},        {600.0f, 300, 2000}, {60000.0f, 1, 60000000},
        {std::nanf(""), 300, 0}, {-3.0f, 300, 0},     {1.0f, 0, std::numeric_limits<ULONG>::max()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SamplesFor(c.seconds, c.period), c.samples) << c.seconds << " s at " << c.period << " ms";
}

TEST(OptionsFieldsTest, UnsignedReadingFollowsTheStandardConversion) {
    struct Case {
        const char* text;
        bool read;
        ULONG value;
    };
    const Case cases[] = {
        {"250", true, 250}, {"   42", true, 42},             // leading blanks skipped
        {"12ab", true, 12},                                  // the number ends at the first foreign character
        {"+7", true, 7},    {"1234567890", true, 123456789}, // only nine characters reach the buffer
        {"-5", true, 0}, // below every range rather than wrapped to a huge value
        {"", false, 77},    {"abc", false, 77},
        {"  ", false, 77},  {"- 5", false, 77},
    };
    for (const Case& c : cases) {
        // 77 is a marker: where the text holds no number, the function must return false and leave
        // the caller's value as it was. The validations depend on this to keep the old setting.
        ULONG value = 77;
        EXPECT_EQ(ReadUnsignedField(c.text, &value), c.read) << '"' << c.text << '"';
        EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
}

TEST(OptionsFieldsTest, SecondsReadingFollowsTheStandardConversion) {
    struct Case {
        const char* text;
        bool read;
        float value;
    };
    // Unlike the unsigned reading, a negative number is passed on with its sign. The
    // nine-character limit applies here too, so "123456.789" is read as 123456.78, and "nan"
    // counts as no number although the standard conversion accepts it.
    const Case cases[] = {
        {"   2.33", true, 2.33f}, {"15", true, 15.0f},   {"2.5s", true, 2.5f},
        {"1e3", true, 1000.0f},   {"-4", true, -4.0f},   {"123456.789", true, 123456.78f},
        {"", false, 9.0f},        {"secs", false, 9.0f}, {"nan", false, 9.0f},
    };
    for (const Case& c : cases) {
        float value = 9.0f;
        EXPECT_EQ(ReadSecondsField(c.text, &value), c.read) << '"' << c.text << '"';
        EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
}

TEST(OptionsFieldsTest, FormatsArePlainDecimalAndSevenWideFixedPoint) {
    char text[FIELD_TEXT_SIZE];
    FormatUnsignedField(60000, text);
    EXPECT_STREQ(text, "60000");
    FormatSecondsField(15.0L, text);
    EXPECT_STREQ(text, "  15.00");
    FormatSecondsField(0.05f, text);
    EXPECT_STREQ(text, "   0.05");
    // 2.331 seconds is shown as 2.33, so reading the text back gives a slightly different value
    // from the one formatted. The chain case SecondsRoundedTextRederives rests on this.
    FormatSecondsField(SecondsFor(333, 7), text);
    EXPECT_STREQ(text, "   2.33");
    // Seven is a minimum width: the largest value needs eight characters and is written in full,
    // not cut.
    FormatSecondsField(60000.0L, text);
    EXPECT_STREQ(text, "60000.00");
}

enum class Field { Period, Seconds, Samples };

// Picks the validation for a field, so that RunChain can follow a chain from one field to the next
// in a single loop. The block is changed in place and carries the state between the steps.
FieldValidation Validate(Field field, NewParametersBlock& block, const std::string& text) {
    switch (field) {
    case Field::Period:
        return ValidatePeriodField(block, text.c_str());
    case Field::Seconds:
        return ValidateSecondsField(block, text.c_str());
    case Field::Samples:
        return ValidateSamplesField(block, text.c_str());
    }
    // Not reached for the three enumerators; it gives the function a result on every path.
    return {};
}

// Any identifier other than the period's or the seconds' counts as the samples field, including 0,
// so RunChain has to test for the end of the chain before it calls this.
Field FieldOf(USHORT id) {
    return id == IDC_PERIOD ? Field::Period : id == IDC_SECONDS ? Field::Seconds : Field::Samples;
}

// Runs a validation and the re-validations it asks for, each reading back the text that the
// chain last wrote into its field, as the dialog does. Returns the final text of every field.
struct ChainResult {
    // A string stays empty if the chain never writes that field, which is how the tests tell an
    // untouched field from a rewritten one.
    std::string period, seconds, samples;
    int validations = 0;
};

ChainResult RunChain(NewParametersBlock& block, Field first, const std::string& typed) {
    ChainResult fields;
    // Returns a reference, because the same lookup serves both to store a written text and to read
    // it back for the next step.
    auto textOf = [&](USHORT id) -> std::string& {
        return id == IDC_PERIOD ? fields.period : id == IDC_SECONDS ? fields.seconds : fields.samples;
    };
    Field field = first;
    std::string text = typed;
    for (;;) {
        const FieldValidation result = Validate(field, block, text);
        ++fields.validations;
        // The writes must be stored before the next text is fetched: a re-validation has to see
        // what this step wrote, not what was typed at the start.
        for (const FieldWrite& write : result.writes)
            textOf(write.id) = write.text;
        // Zero ends the chain. The count stops two fields that keep asking for each other: the
        // loop ends at the fifth validation, and the case then fails on its expected count of 1 or
        // 2 instead of hanging.
        if (result.revalidate == 0 || fields.validations > 4) break;
        field = FieldOf(result.revalidate);
        text = textOf(result.revalidate);
    }
    return fields;
}

struct ChainCase {
    const char* name;
    // The values are, in order, BufferSize, Period, AverageOver and Flags. AverageOver and Flags
    // are nonzero in the cases, so a validation that cleared either would be noticed.
    NewParametersBlock before;
    Field field;
    const char* typed;
    ULONG bufferSize, period;
    const char* periodText; // null: not written
    // Never null, unlike its neighbours: each of the chains rewrites the seconds, since they
    // depend on both the period and the number of samples.
    const char* secondsText;
    const char* samplesText;
    // 1 when the first validation settles everything, 2 when its result had to be corrected
    // through another field.
    int validations;
};

// A failing case is named, not dumped as bytes.
void PrintTo(const ChainCase& c, std::ostream* out) {
    *out << c.name;
}

class OptionsChainTest : public testing::TestWithParam<ChainCase> {};

TEST_P(OptionsChainTest, EndsWithTheFieldsAndBlockAgreeing) {
    const ChainCase& c = GetParam();
    NewParametersBlock block = c.before;
    const ChainResult fields = RunChain(block, c.field, c.typed);
    EXPECT_EQ(block.BufferSize, c.bufferSize);
    EXPECT_EQ(block.Period, c.period);
    // A null expectation is compared as an empty string, so a write to a field that should have
    // been left alone fails the case.
    EXPECT_EQ(fields.period, c.periodText ? c.periodText : "");
    EXPECT_EQ(fields.seconds, c.secondsText);
    EXPECT_EQ(fields.samples, c.samplesText ? c.samplesText : "");
    EXPECT_EQ(fields.validations, c.validations);
    // The sizing chains own only BufferSize and Period; the rest of the block must come through
    // unchanged.
    EXPECT_EQ(block.AverageOver, c.before.AverageOver);
    EXPECT_EQ(block.Flags, c.before.Flags);
}

// The cases show the limits: 1 to 60000 ms for the period and 50 to 1000 for the samples. In
// SecondsTooManySamples, 600 s at 300 ms make 2000 samples; the samples field is re-validated to
// 1000, and the seconds become 1000 * 300 / 1000 = 300.00. In SecondsRoundedTextRederives, 2.33 s
// at 7 ms give 332 samples, yet the seconds stay 2.33 and are not recomputed as 2.32, because 332
// is in range and no second step follows.
INSTANTIATE_TEST_SUITE_P(
    Chains, OptionsChainTest,
    testing::Values(ChainCase{"PeriodZeroBecomesOne",
                              {100, 1000, 3, 8},
                              Field::Period,
                              "0",
                              100,
                              1,
                              "1",
                              "   0.10",
                              nullptr,
                              1},
                    ChainCase{"PeriodAboveRange",
                              {100, 1000, 3, 8},
                              Field::Period,
                              "70000",
                              100,
                              60000,
                              "60000",
                              "6000.00",
                              nullptr,
                              1},
                    ChainCase{"PeriodWithoutNumberKept",
                              {100, 250, 3, 8},
                              Field::Period,
                              "fast",
                              100,
                              250,
                              "250",
                              "  25.00",
                              nullptr,
                              1},
                    ChainCase{"PeriodNegativeToLowest",
                              {100, 250, 3, 8},
                              Field::Period,
                              "-20",
                              100,
                              1,
                              "1",
                              "   0.10",
                              nullptr,
                              1},
                    ChainCase{"SamplesBelowRange",
                              {100, 1000, 3, 8},
                              Field::Samples,
                              "20",
                              50,
                              1000,
                              nullptr,
                              "  50.00",
                              "50",
                              1},
                    ChainCase{"SamplesAboveRange",
                              {100, 1000, 3, 8},
                              Field::Samples,
                              "5000",
                              1000,
                              1000,
                              nullptr,
                              "1000.00",
                              "1000",
                              1},
                    ChainCase{"SamplesWithoutNumberKept",
                              {120, 1000, 3, 8},
                              Field::Samples,
                              "",
                              120,
                              1000,
                              nullptr,
                              " 120.00",
                              "120",
                              1},
                    ChainCase{"SecondsTooFewSamples",
                              {100, 300, 3, 8},
                              Field::Seconds,
                              "0.01",
                              50,
                              300,
                              nullptr,
                              "  15.00",
                              "50",
                              2},
                    ChainCase{"SecondsTooManySamples",
                              {100, 300, 3, 8},
                              Field::Seconds,
                              "600",
                              1000,
                              300,
                              nullptr,
                              " 300.00",
                              "1000",
                              2},
                    ChainCase{"SecondsRoundedTextRederives",
                              {333, 7, 3, 8},
                              Field::Seconds,
                              "   2.33",
                              332,
                              7,
                              nullptr,
                              "   2.33",
                              "332",
                              1},
                    ChainCase{"SecondsWithoutNumberFromBlock",
                              {100, 1000, 3, 8},
                              Field::Seconds,
                              "x",
                              100,
                              1000,
                              nullptr,
                              " 100.00",
                              "100",
                              1},
                    ChainCase{"SecondsNanFromBlock",
                              {100, 1000, 3, 8},
                              Field::Seconds,
                              "nan",
                              100,
                              1000,
                              nullptr,
                              " 100.00",
                              "100",
                              1},
                    ChainCase{"SecondsInfinityToLargest",
                              {100, 60000, 3, 8},
                              Field::Seconds,
                              "inf",
                              1000,
                              60000,
                              nullptr,
                              "60000.00",
                              "1000",
                              1},
                    // An auto-sized ring below 50 at 1 ms: the seconds fall below 0.05 and are re-validated.
                    ChainCase{"PeriodSmallRingRevalidatesSeconds",
                              {20, 1000, 3, 8},
                              Field::Period,
                              "1",
                              50,
                              1,
                              "1",
                              "   0.05",
                              "50",
                              2}),
    [](const testing::TestParamInfo<ChainCase>& info) { return info.param.name; });

// Looks at the first step of the SecondsTooFewSamples chain by itself, before the re-validation
// hides its intermediate state.
TEST(OptionsFieldsTest, SecondsValidationWritesClampedSecondsThenUnclampedSamples) {
    NewParametersBlock block{100, 300, 3, 0};
    const FieldValidation result = ValidateSecondsField(block, "0.01");
    // The order of the two writes is part of what is checked: the seconds first, already raised
    // from 0.01 to the lowest value 0.05, then the samples derived from them.
    EXPECT_EQ(result.writes[0].id, IDC_SECONDS);
    EXPECT_STREQ(result.writes[0].text, "   0.05");
    EXPECT_EQ(result.writes[1].id, IDC_SAMPLES);
    EXPECT_STREQ(result.writes[1].text, "0");
    // 0.05 s at 300 ms is less than one sample, so the block holds 0 for the moment. It is usable
    // only once the requested re-validation of the samples has raised it to 50, so a caller must
    // not stop here.
    EXPECT_EQ(block.BufferSize, 0u);
    EXPECT_EQ(result.revalidate, IDC_SAMPLES);
}

TEST(OptionsFieldsTest, AverageOverIsClampedInTheBlockOnly) {
    struct Case {
        const char* text;
        ULONG before, after;
    };
    // The range is 2 to 50. Text without a number keeps the earlier value, while "-3" is read as 0
    // and then raised to 2.
    const Case cases[] = {{"1", 7, 2}, {"99", 7, 50},    {"12", 7, 12},
                          {"", 7, 7},  {"many", 30, 30}, {"-3", 7, 2}};
    for (const Case& c : cases) {
        NewParametersBlock block{100, 1000, c.before, 8};
        ReadAverageOverField(block, c.text);
        EXPECT_EQ(block.AverageOver, c.after) << '"' << c.text << '"';
        // The averaging length has no part in the sizing, so neither the number of samples nor the
        // period may move with it.
        EXPECT_EQ(block.BufferSize, 100u);
        EXPECT_EQ(block.Period, 1000u);
    }
}

} // namespace
