// RestoreParameters and SaveParameters against a real profile file, with the reports observed on
// the error pipe.
#include "diag/error_report.h"
#include "diag/report_contexts.h"
#include "engine/parameters.h"
#include "tests/support/error_pipe_listener.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using tarvo_test::ErrorRecord;
using tarvo_test::ProgramErrorPipe;

class ParametersTest : public ::testing::Test {
  protected:
    // The call comes before the suite's first test, so the listener is in place before
    // RestoreParameters can make its first report.
    static void SetUpTestSuite() { ProgramErrorPipe(); }
};

// Lays the fields out as consecutive 4-byte values in the machine's own byte order, the layout of
// the record in memory: five fields give the full 20 bytes, one field a value cut short at 4.
std::vector<BYTE> Bytes(std::initializer_list<ULONG> fields) {
    std::vector<BYTE> bytes(fields.size() * 4);
    std::memcpy(bytes.data(), std::data(fields), bytes.size());
    return bytes;
}

struct RestoreCase {
    const char* name;
    bool stored;
    std::vector<BYTE> value;
    ParametersRecord expected; // MaxCount, BufferSize, Period, AverageOver, Flags
    // In the order they must arrive; empty means that the repair must be silent. The test tells
    // only ERR_BADRETURN apart and expects the text for an invalid parameter for every other code.
    std::vector<SHORT> reportCodes;
};

// Two kinds of repair are told apart. A value moderately out of range is clamped without a report:
// BufferSize 2000 becomes 1000, 10 becomes 50. A zero MaxCount or Period, or a BufferSize of 5000,
// brings a report and resets those three fields together to 1, 100 and 1000, while AverageOver and
// Flags keep their stored values, AverageOver still clamped to 2..50.
TEST_F(ParametersTest, RestoreRepairsWhatItReads) {
    // 28 bytes: the two fields past the record's 20 must neither be read into it nor cause a
    // report.
    std::vector<BYTE> longer = Bytes({7, 200, 500, 4, PF_AVERAGE, 0xAAAAAAAA, 0xBBBBBBBB});
    const RestoreCase cases[] = {
        {"nothing stored: slow counting", false, {}, {1, 100, 1000, 3, PF_SLOWCOUNT}, {ERR_BADRETURN}},
        {"a good record",
         true,
         Bytes({50000, 300, 250, 5, PF_AUTOSIZE | PF_TITLEBAR}),
         {50000, 300, 250, 5, PF_AUTOSIZE | PF_TITLEBAR},
         {}},
        {"normal counting stored stays", true, Bytes({50000, 100, 1000, 3, 0}), {50000, 100, 1000, 3, 0}, {}},
        {"4 bytes", true, Bytes({777}), {1, 100, 1000, 2, 0}, {ERR_INVALIDPARAM}},
        {"BufferSize 2000", true, Bytes({9, 2000, 500, 4, 0}), {9, 1000, 500, 4, 0}, {}},
        {"BufferSize 4095", true, Bytes({9, 4095, 500, 4, 0}), {9, 1000, 500, 4, 0}, {}},
        {"BufferSize 5000",
         true,
         Bytes({9, 5000, 500, 4, PF_AVERAGE}),
         {1, 100, 1000, 4, PF_AVERAGE},
         {ERR_INVALIDPARAM}},
        {"BufferSize 10", true, Bytes({9, 10, 500, 4, 0}), {9, 50, 500, 4, 0}, {}},
        {"Period 70000", true, Bytes({9, 200, 70000, 4, 0}), {9, 200, 60000, 4, 0}, {}},
        {"Period 0", true, Bytes({9, 200, 0, 4, 0}), {1, 100, 1000, 4, 0}, {ERR_INVALIDPARAM}},
        {"MaxCount 0", true, Bytes({0, 200, 500, 4, 0}), {1, 100, 1000, 4, 0}, {ERR_INVALIDPARAM}},
        {"AverageOver 0", true, Bytes({9, 200, 500, 0, 0}), {9, 200, 500, 2, 0}, {}},
        {"AverageOver 1", true, Bytes({9, 200, 500, 1, 0}), {9, 200, 500, 2, 0}, {}},
        {"AverageOver 80", true, Bytes({9, 200, 500, 80, 0}), {9, 200, 500, 50, 0}, {}},
        {"huge fields", true, Bytes({9, 200, 0xFFFFFFFF, 0xFFFFFFFF, 0}), {9, 200, 60000, 50, 0}, {}},
        {"unknown flags",
         true,
         Bytes({9, 200, 500, 4, 0xFFFFFFF0 | PF_SLOWCOUNT}),
         {9, 200, 500, 4, 0xFFFFFFF0 | PF_SLOWCOUNT},
         {}},
        {"longer value", true, longer, {7, 200, 500, 4, PF_AVERAGE}, {}},
    };
    // Numbers the profile files, so that no case finds a value another case stored.
    int file = 0;
    for (const RestoreCase& c : cases) {
        const std::string fileName = "RESTORE" + std::to_string(++file) + ".INI";
        HINI profile = PrfOpenProfile(0, fileName.c_str());
        ASSERT_NE(profile, nullptr);
        if (c.stored) {
            ASSERT_TRUE(
                PrfWriteProfileData(profile, "Tarvo", "Parameters", c.value.data(), ULONG(c.value.size())));
        }
        // Drops reports left from before. The record is zeroed because a short value fills only
        // its start: after 777 alone, BufferSize and Period are 0, which forces the reset, and
        // AverageOver 0 becomes 2.
        ProgramErrorPipe().Take();
        Parameters = {};
        RestoreParameters(profile);
        PrfCloseProfile(profile);

        EXPECT_EQ(std::memcmp(&Parameters, &c.expected, sizeof(Parameters)), 0)
            << c.name << ": " << Parameters.MaxCount << " " << Parameters.BufferSize << " "
            << Parameters.Period << " " << Parameters.AverageOver << " " << Parameters.Flags;
        std::vector<ErrorRecord> expectedReports;
        for (SHORT code : c.reportCodes)
            expectedReports.push_back(ErrorRecord{
                0, CONTEXT_RESTORE_PARAMETERS,
                code == ERR_BADRETURN ? "Invalid value returned from subroutine" : "Invalid parameter"});
        // Compares the whole list, so an extra, missing or misordered report fails too.
        EXPECT_EQ(ProgramErrorPipe().Take(), expectedReports) << c.name;
    }
}

TEST_F(ParametersTest, SaveWritesTheTwentyBytesThatRestoreReadsBack) {
    HINI profile = PrfOpenProfile(0, "SAVE.INI");
    ASSERT_NE(profile, nullptr);
    // Each number is within its limits, so restoring changes nothing; 0x100 checks that an extra
    // flag bit survives the round trip.
    const ParametersRecord saved{123456, 640, 100, 7, PF_AUTOSIZE | PF_AVERAGE | PF_EACHPROCESSOR | 0x100};
    Parameters = saved;
    SaveParameters(profile);
    // Larger than the record, so that a value written too long would show in the length.
    BYTE stored[32];
    ULONG length = sizeof(stored);
    ASSERT_TRUE(PrfQueryProfileData(profile, "Tarvo", "Parameters", stored, &length));
    EXPECT_EQ(length, 20u);
    EXPECT_EQ(std::memcmp(stored, &saved, 20), 0);
    Parameters = {};
    RestoreParameters(profile);
    PrfCloseProfile(profile);
    EXPECT_EQ(std::memcmp(&Parameters, &saved, sizeof(Parameters)), 0);
}

TEST(Clamp, LowBoundFirstAndNaNUnchanged) {
    EXPECT_EQ(Clamp(1, 10, 0), 1.0f);
    EXPECT_EQ(Clamp(1, 10, 11), 10.0f);
    EXPECT_EQ(Clamp(1, 10, 5.5f), 5.5f);
    EXPECT_EQ(Clamp(10, 1, 5), 10.0f); // the low bound is tested first
    // NaN compares false with both bounds, so neither replaces it.
    EXPECT_TRUE(std::isnan(Clamp(1, 10, NAN)));
    EXPECT_EQ(ClampSetting(50, 1000, 0xFFFFFFFF), 1000u);
    // 16777217 is 2^24 + 1, the first whole number a float cannot hold exactly.
    EXPECT_EQ(ClampSetting(50, 1000, 16777217), 1000u);
    EXPECT_EQ(ClampSetting(1, 60000, 59999), 59999u);
}

} // namespace
