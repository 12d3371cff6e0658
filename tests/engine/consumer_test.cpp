// The consumer's drain (calibration, averaging, the wrap of WritePos) and ComputeScaling.
#include "engine/consumer.h"
#include "engine/paint_handover.h"
#include "tests/engine/engine_fixture.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Closes one period in which the counter had count microseconds, as the timer does.
void Close(ULONG count) {
    GiveRunTime(0, count);
    CloseNominalPeriod();
}

TEST(Consumer, CalibratesOnlyAboveMaxCountAndRescales) {
    const HWND client = RegisterClient(200, 100);
    MakeStore({1000, 100, 1000, 3, 0});
    YScale = -1.0f;
    Close(1000);
    DrainClosedSlots(client);
    EXPECT_EQ(Parameters.MaxCount, 1000u);
    EXPECT_EQ(YScale, -1.0f) << "an equal count does not recalibrate";
    EXPECT_EQ(ReadPos, 1);
    Close(1001);
    DrainClosedSlots(client);
    EXPECT_EQ(Parameters.MaxCount, 1001u);
    // The scaling counts the rectangle's exclusive edges in: 201 by 101.
    EXPECT_EQ(YScale, float(101.0 / 1001.0));
    EXPECT_EQ(XStep, float(201.0 / 98.0));
    EXPECT_EQ(ReadPos, 2);
    EXPECT_EQ(Ring()[1], 1001u) << "without averaging the raw count stays";
    EXPECT_TRUE(DropStore());
}

TEST(Consumer, AveragesTheRawCounts) {
    const HWND client = RegisterClient(200, 100);
    MakeStore({100000, 100, 1000, 3, PF_AVERAGE});
    Close(90); // right after creation the window holds zeros
    DrainClosedSlots(client);
    EXPECT_EQ(Ring()[0], 30u);
    for (ULONG raw : {40u, 41u}) {
        AverageWindow[0] = 10, AverageWindow[1] = 20, AverageWindow[2] = 30;
        Close(raw);
        DrainClosedSlots(client);
        EXPECT_EQ(Ring()[ReadPos - 1], 30u) << raw;
        EXPECT_EQ(std::vector<ULONG>(AverageWindow, AverageWindow + 3), (std::vector<ULONG>{20, 30, raw}));
    }
    // Calibration looks at the raw count, before averaging replaces it.
    Close(200000);
    DrainClosedSlots(client);
    EXPECT_EQ(Parameters.MaxCount, 200000u);
    EXPECT_EQ(Ring()[3], (30u + 41 + 200000) / 3);
    EXPECT_EQ(ReadPos, 4);
    EXPECT_TRUE(DropStore());
}

TEST(Consumer, TheDrainStopsAtTheWrapUntilThePaintResetsReadPos) {
    const HWND client = RegisterClient(200, 100);
    MakeStore({1000, 100, 1000, 3, 0});
    WritePos = 98;
    ReadPos = 98;
    Close(5);
    DrainClosedSlots(client);
    EXPECT_EQ(ReadPos, 99);
    Close(5000); // WritePos wraps from 99 to 0
    EXPECT_EQ(WritePos, 0);
    DrainClosedSlots(client);
    EXPECT_EQ(ReadPos, 99) << "slot 99 is passed over";
    EXPECT_EQ(Parameters.MaxCount, 1000u);
    Close(6);
    DrainClosedSlots(client);
    EXPECT_EQ(ReadPos, 99) << "without the paint the drain stays stopped";
    std::vector<ULONG> copy(MAX_RING_SLOTS);
    SHORT writePos;
    TakeRingForPaint(copy.data(), &writePos);
    EXPECT_EQ(ReadPos, 1);
    Close(2000);
    DrainClosedSlots(client);
    EXPECT_EQ(ReadPos, 2);
    EXPECT_EQ(Parameters.MaxCount, 2000u);
    EXPECT_TRUE(DropStore());
}

TEST(Consumer, ACalibrationThatResizesTheRingContinuesInTheNewRing) {
    const HWND client = RegisterClient(49, 100);
    MakeStore({1000, 100, 1000, 3, PF_AUTOSIZE | PF_AVERAGE});
    WritePos = 10;
    ReadPos = 10;
    Close(3000); // above MaxCount: ComputeScaling resizes to the width, 50 as it counts it
    DrainClosedSlots(client);
    EXPECT_EQ(Parameters.BufferSize, 50u);
    EXPECT_EQ(WritePos, 49);
    EXPECT_EQ(ReadPos, 49);
    EXPECT_EQ(Ring()[48], 1000u) << "the newest kept sample averaged with two zeros";
    EXPECT_EQ(Parameters.MaxCount, 3000u);
    EXPECT_TRUE(DropStore());
}

TEST(ComputeScaling, FactorsAndAutoSize) {
    struct Case {
        const char* name;
        RECTL rectangle;
        ULONG flags;
        ULONG maxCount;
        ULONG sizeAfter;
        float xStep;
        float yScale;
    };
    const Case cases[] = {
        {"302 wide", {0, 0, 301, 99}, 0, 50000, 100, float(302.0 / 98.0), float(100.0 / 50000.0)},
        {"auto size 1000", {0, 0, 999, 99}, PF_AUTOSIZE, 50000, 1000, 1.0f, float(100.0 / 50000.0)},
        {"auto size 1001",
         {0, 0, 1000, 99},
         PF_AUTOSIZE,
         50000,
         100,
         float(1001.0 / 98.0),
         float(100.0 / 50000.0)},
        {"auto size 1 wide", {10, 0, 10, 99}, PF_AUTOSIZE, 50000, 3, 1.0f, float(100.0 / 50000.0)},
        {"no calibration", {0, 0, 301, 99}, 0, 0, 100, float(302.0 / 98.0), 100.0f},
        {"empty", {0, 0, -1, -1}, 0, 50000, 100, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const HWND client = pm::RegisterWindow(c.rectangle, [] {});
        MakeStore({1, 100, 1000, 3, c.flags});
        Parameters.MaxCount = c.maxCount;
        ComputeScaling(client);
        EXPECT_EQ(Parameters.BufferSize, c.sizeAfter) << c.name;
        EXPECT_EQ(XStep, c.xStep) << c.name;
        EXPECT_EQ(YScale, c.yScale) << c.name;
        EXPECT_TRUE(DropStore());
    }
}

// A record stored by an older meter holds a calibration in loop counts, larger or smaller than a
// period's microseconds; the store starts with it in every slot. At start it gives way to the full
// count, the filler with it: the history stays idle, with no step, and the first periods read their
// load on the right scale.
TEST(Consumer, AnOldStoredCalibrationGivesWayToTheFullCountWithoutASpike) {
    const struct {
        const char* name;
        ULONG stored, flags, full;
    } cases[] = {
        {"loop counts above the microseconds", 3'000'000, 0, 100'000},
        {"loop counts below them", 70'000, 0, 100'000},
        {"a Recalibrate's peak", 99'400, 0, 100'000},
        {"slow counting", 700, PF_SLOWCOUNT, 100},
    };
    const HWND client = RegisterClient(200, 100);
    for (const auto& c : cases) {
        MakeStore({c.stored, 100, 100, 3, c.flags});
        AdoptFullCount();
        ComputeScaling(client);
        EXPECT_EQ(Parameters.MaxCount, c.full) << c.name;
        EXPECT_EQ(YScale, float(101.0 / c.full)) << c.name;
        const std::vector<ULONG> ring = Ring();
        EXPECT_EQ(std::count(ring.begin() + 1, ring.end(), c.full), 99) << c.name << ": the idle history";
        if (!(c.flags & PF_SLOWCOUNT)) { // slow counting's periods are read in their own tests
            Close(99'000);
            Close(50'000);
            DrainClosedSlots(client);
            EXPECT_EQ(Parameters.MaxCount, c.full) << c.name;
            EXPECT_EQ(Ring()[0], 99'000u) << c.name << ": 1 % load";
            EXPECT_EQ(Ring()[1], 50'000u) << c.name << ": 50 % load";
        }
        EXPECT_TRUE(DropStore());
    }
}

} // namespace
