// The value under the pointer: which slot a column shows, its load and age, and the tip's text.
#include "ui/logic/sample_under_pointer.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct ReadingCase {
    const char* name;
    LONG x;
    LONG width;
    std::vector<ULONG> ring;
    SHORT writePos;
    ULONG filled;
    ULONG period;
    ULONG maxCount;
    SampleReading expected;
};

// Slot i holds 1000 - 10 (i mod 101): against a MaxCount of 1000 it reads (i mod 101) % load.
std::vector<ULONG> Graded(ULONG size) {
    std::vector<ULONG> ring(size);
    for (ULONG i = 0; i < size; ++i)
        ring[i] = 1000 - 10 * (i % 101);
    return ring;
}

TEST(SampleUnderPointer, ReadsTheSlotTheColumnShows) {
    const ReadingCase cases[] = {
        // Auto size: a window 400 pixels wide has a ring of 401 slots, one column per closed slot.
        // WritePos 400: the oldest closed slot is 0, on column 0, 399 periods old.
        {"auto size, first column", 0, 400, Graded(401), 400, 400, 1000, 1000, {true, 0, 399000}},
        {"auto size, a middle column", 150, 400, Graded(401), 400, 400, 1000, 1000, {true, 49, 249000}},
        {"auto size, last column is the newest", 399, 400, Graded(401), 400, 400, 1000, 1000, {true, 96, 0}},
        // The wrap: with WritePos 10 the oldest closed slot is 11, and slot 0 lies on column 390.
        {"wrap to slot 0", 390, 400, Graded(401), 10, 400, 1000, 1000, {true, 0, 9000}},
        {"just before the wrap", 389, 400, Graded(401), 10, 400, 1000, 1000, {true, 97, 10000}},
        {"WritePos 0: the newest is the last slot", 399, 400, Graded(401), 0, 400, 100, 1000, {true, 97, 0}},
        // A ring of 3 slots has two closed slots: the left half of the columns shows the older.
        {"3 slots, left half", 49, 100, {500, 0, 250}, 1, 2, 1000, 1000, {true, 75, 1000}},
        {"3 slots, right half", 50, 100, {500, 0, 250}, 1, 2, 1000, 1000, {true, 50, 0}},
        {"3 slots, only the newest filled", 10, 100, {500, 0, 250}, 1, 1, 1000, 1000, {false, 0, 0}},
        // Stretched: 100 slots over 300 columns, three columns a slot.
        {"stretched", 150, 300, Graded(100), 99, 99, 500, 1000, {true, 49, 24500}},
        // Unfilled history is no sample; a filled count of 0 is a fully busy period.
        {"not filled yet", 100, 400, Graded(401), 400, 299, 1000, 1000, {false, 0, 0}},
        {"the oldest filled", 100, 400, Graded(401), 400, 300, 1000, 1000, {true, 100 % 101, 299000}},
        {"nothing filled", 399, 400, Graded(401), 400, 0, 1000, 1000, {false, 0, 0}},
        {"a real zero is 100 %", 99, 100, {0, 7, 0}, 1, 2, 1000, 1000, {true, 100, 0}},
        // Without a calibration (MaxCount 0) it counts as 1, as in the graph's scale.
        {"MaxCount 0, zero count", 60, 100, {0, 0, 0}, 0, 2, 1000, 0, {true, 100, 0}},
        {"MaxCount 0, a count", 60, 100, {0, 0, 5}, 0, 2, 1000, 0, {true, 0, 0}},
        // Counts above the calibration are held at 0 %; the load is rounded.
        {"above MaxCount", 60, 100, {0, 0, 1500}, 0, 2, 1000, 1000, {true, 0, 0}},
        {"rounds 42.4", 60, 100, {0, 0, 576}, 0, 2, 1000, 1000, {true, 42, 0}},
        {"rounds 62.5 up", 60, 100, {0, 0, 3}, 0, 2, 1000, 8, {true, 63, 0}},
        // Columns outside the area are held to its edges; a one-column area shows the newest.
        {"left of the area", -5, 100, {500, 0, 250}, 1, 2, 1000, 1000, {true, 75, 1000}},
        {"right of the area", 500, 100, {500, 0, 250}, 1, 2, 1000, 1000, {true, 50, 0}},
        {"one column", 0, 1, {500, 0, 250}, 1, 2, 1000, 1000, {true, 50, 0}},
        // Rings that cannot be drawn have no samples.
        {"before the first paint", 0, 100, {}, 0, 0, 1000, 1000, {false, 0, 0}},
        {"WritePos outside", 0, 100, {1, 2, 3}, 3, 2, 1000, 1000, {false, 0, 0}},
    };
    for (const ReadingCase& c : cases) {
        const SampleReading reading =
            SampleUnderPointer(c.x, c.width, c.ring.data(), c.writePos, static_cast<USHORT>(c.ring.size()),
                               c.filled, c.period, c.maxCount);
        EXPECT_EQ(reading.Sampled, c.expected.Sampled) << c.name;
        EXPECT_EQ(reading.LoadPercent, c.expected.LoadPercent) << c.name;
        EXPECT_EQ(reading.AgeInMilliseconds, c.expected.AgeInMilliseconds) << c.name;
    }
}

TEST(SampleUnderPointer, EveryColumnOfAnAutoSizedRingShowsItsOwnSlot) {
    // Column c shows the slot drawn on column c: slot (WritePos + 1 + c) % size.
    const std::vector<ULONG> ring = Graded(401);
    for (SHORT writePos : {0, 1, 250, 399, 400}) {
        for (LONG column = 0; column < 400; ++column) {
            const SampleReading reading =
                SampleUnderPointer(column, 400, ring.data(), writePos, 401, 400, 1, 1000);
            const ULONG slot = (writePos + 1 + column) % 401;
            ASSERT_EQ(reading.AgeInMilliseconds, ULONG(399 - column)) << writePos << " " << column;
            ASSERT_EQ(reading.LoadPercent, slot % 101) << writePos << " " << column;
        }
    }
}

TEST(FormatSampleReading, LoadAndAgeAsAGlanceNeedsThem) {
    struct Case {
        SampleReading reading;
        const char* text;
    };
    const Case cases[] = {
        {{true, 42, 12000}, "42 % \u00b7 12 s ago"},
        {{true, 100, 0}, "100 % \u00b7 0 s ago"},
        {{true, 0, 300}, "0 % \u00b7 0.3 s ago"},
        {{true, 7, 9900}, "7 % \u00b7 9.9 s ago"},
        {{true, 7, 10500}, "7 % \u00b7 10 s ago"},
        {{true, 7, 59999}, "7 % \u00b7 59 s ago"},
        {{true, 7, 60000}, "7 % \u00b7 1 min ago"},
        {{true, 7, 754000}, "7 % \u00b7 12 min 34 s ago"},
        {{true, 7, 59880000}, "7 % \u00b7 16 h 38 min ago"}, // 998 periods of a minute
        {{false, 0, 0}, "\u2014"},
    };
    for (const Case& c : cases) {
        char text[64];
        FormatSampleReading(c.reading, text, sizeof text);
        EXPECT_EQ(std::string(text), c.text);
    }
    char small[4];
    FormatSampleReading({true, 42, 12000}, small, sizeof small);
    EXPECT_EQ(std::string(small), "42 ") << "cut to the buffer, terminated";
}

} // namespace
