// The newest sample that a screen reader is told, of the mean and of each processor.
#include "engine/processor_history.h"
#include "ui/logic/newest_sample.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::string Described(const SampleReading& reading, const char* unsampled = "measuring") {
    char text[32];
    FormatNewestSample(reading, unsampled, text, sizeof text);
    return text;
}

TEST(NewestSample, IsTheSlotJustClosedWhereverTheRingStands) {
    // Slot 2 is being counted; slot 1 closed last, slot 3 is the oldest.
    const ULONG ring[5] = {800, 250, 0, 1000, 1000};
    const SampleReading newest = NewestSample(ring, 2, 5, 4, 1000);
    EXPECT_TRUE(newest.Sampled);
    EXPECT_EQ(newest.LoadPercent, 75u);
    EXPECT_EQ(newest.AgeInMilliseconds, 0u);
    EXPECT_EQ(Described(newest), "75 % \u00b7 now");
    // After the wrap: slot 0 is counted, slot 4 closed last.
    EXPECT_EQ(NewestSample(ring, 0, 5, 4, 1000).LoadPercent, 0u);
}

TEST(NewestSample, BeforeTheFirstPeriodNothingIsMeasured) {
    const ULONG ring[5] = {1000, 1000, 0, 1000, 1000};
    const SampleReading newest = NewestSample(ring, 2, 5, 0, 1000);
    EXPECT_FALSE(newest.Sampled);
    EXPECT_EQ(Described(newest), "measuring");
    EXPECT_FALSE(NewestSample(ring, 0, 2, 4, 1000).Sampled) << "a ring too small to draw";
}

TEST(NewestSample, EachProcessorReadsItsOwnRow) {
    // Two processors of five samples; slot 3 is being counted, slot 2 closed last.
    std::vector<BYTE> rows = {0, 0, LOAD_FULL, 0, 0, 0, 0, HISTORY_UNMEASURED, 0, 0};
    const SampleReading busy = NewestProcessorSample(rows.data(), 0, 5, 3);
    EXPECT_TRUE(busy.Sampled);
    EXPECT_EQ(busy.LoadPercent, 100u);
    EXPECT_EQ(busy.Processor, 0);
    EXPECT_EQ(Described(busy, "no data"), "100 % \u00b7 now");
    const SampleReading offline = NewestProcessorSample(rows.data(), 1, 5, 3);
    EXPECT_FALSE(offline.Sampled);
    EXPECT_EQ(Described(offline, "no data"), "no data");
}

TEST(NewestSample, TheTextIsCutToItsBuffer) {
    char small[4];
    FormatNewestSample({true, 100, 0}, "measuring", small, sizeof small);
    EXPECT_EQ(std::string(small), "100");
}

} // namespace
