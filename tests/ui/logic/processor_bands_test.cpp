// The view of each processor without a window: the bands' rows, the switch from graphs to heat
// strips, the processors a row shows, the heat colours, the heat strips and the value
// under the pointer in a band.
#include "engine/processor_history.h"
#include "ui/logic/processor_bands.h"
#include "ui/logic/sample_under_pointer.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The heat strips at the history's own resolution: a column per closed slot, the oldest first.
std::vector<BYTE> HistoryHeat(const BYTE* rows, ULONG processors, USHORT slots, SHORT writePos, LONG height) {
    std::vector<LONG> slotOfColumn(slots - 1u);
    for (ULONG k = 0; k < slotOfColumn.size(); ++k)
        slotOfColumn[k] = LONG((writePos + 1 + k) % slots);
    std::vector<BYTE> bytes(slotOfColumn.size() * std::size_t(height), 0x42);
    HeatStripBytes(rows, processors, slots, height, 0, height, slotOfColumn.data(), LONG(slotOfColumn.size()),
                   bytes.data());
    return bytes;
}

constexpr BYTE U = HISTORY_UNMEASURED;

TEST(ProcessorBands, ShareTheHeightAndTurnToHeatStripsBelowAReadableLine) {
    struct Case {
        ULONG processors;
        LONG height;
        bool graphs;
        RowRange first, last;
    } cases[] = {
        {2, 300, true, {0, 150}, {150, 300}},
        {3, 300, true, {0, 100}, {200, 300}},
        {64, 300, false, {0, 4}, {295, 300}},
        {512, 300, false, {0, 0}, {299, 300}},
        {2, 50, true, {0, 25}, {25, 50}},
        {3, 50, true, {0, 16}, {33, 50}},
        {64, 50, false, {0, 0}, {49, 50}},
        {512, 50, false, {0, 0}, {49, 50}},
        {2, 20, false, {0, 10}, {10, 20}},
        {3, 20, false, {0, 6}, {13, 20}},
        {64, 20, false, {0, 0}, {19, 20}},
        {512, 20, false, {0, 0}, {19, 20}},
        // The switch: the smallest band just holds a graph, or a row less.
        {2, 32, true, {0, 16}, {16, 32}},
        {2, 31, false, {0, 15}, {15, 31}},
        {3, 48, true, {0, 16}, {32, 48}},
        {3, 47, false, {0, 15}, {31, 47}},
    };
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.processors) + " in " + std::to_string(c.height);
        EXPECT_EQ(BandsAreGraphs(c.processors, c.height), c.graphs) << name;
        const RowRange first = BandRows(0, c.processors, c.height);
        const RowRange last = BandRows(c.processors - 1, c.processors, c.height);
        EXPECT_EQ(first.First, c.first.First) << name;
        EXPECT_EQ(first.End, c.first.End) << name;
        EXPECT_EQ(last.First, c.last.First) << name;
        EXPECT_EQ(last.End, c.last.End) << name;
        // Every row shows processors, in order, and every processor is shown: in its own band's
        // rows, or, with more processors than rows, in exactly one row.
        ULONG next = 0;
        for (LONG row = 0; row < c.height; ++row) {
            const ProcessorRange shown = ProcessorsOfRow(row, c.processors, c.height);
            ASSERT_LT(shown.First, shown.End) << name << " row " << row;
            ASSERT_TRUE(shown.First == next || shown.First + 1 == next) << name << " row " << row;
            if (shown.End - shown.First == 1) {
                const RowRange band = BandRows(shown.First, c.processors, c.height);
                EXPECT_TRUE(band.First <= row && row < std::max(band.End, band.First + 1))
                    << name << " row " << row;
            }
            next = shown.End;
        }
        EXPECT_EQ(next, c.processors) << name;
    }
    EXPECT_FALSE(BandsAreGraphs(0, 300));
    EXPECT_FALSE(BandsAreGraphs(2, 0));
}

TEST(HeatColour, RunsFromTheBackgroundToTheLineColour) {
    struct Case {
        const char* name;
        ULONG background, line;
        BYTE load;
        ULONG colour;
    } cases[] = {
        {"idle is the background", 0xFFFFFF, 0x000000, 0, 0xFFFFFF},
        {"fully busy is the line", 0xFFFFFF, 0x000000, LOAD_FULL, 0x000000},
        {"the middle, darkening", 0xFFFFFF, 0x000000, LOAD_FULL / 2, 0x7F7F7F},
        {"the middle, lightening", 0x000000, 0xFF0000, LOAD_FULL / 2, 0x800000},
        {"each channel apart, halves away from the background", 0x0000FF, 0xFF0000, LOAD_FULL / 2, 0x80007F},
        {"equal colours stay that colour", 0x123456, 0x123456, 100, 0x123456},
        {"equal colours, fully busy", 0x123456, 0x123456, LOAD_FULL, 0x123456},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HeatColour(c.background, c.line, c.load), c.colour) << c.name;
}

TEST(LoadRow, IdleOnTheBandsBottomRowAndFullyBusyOnItsTop) {
    const RowRange band{16, 32};
    EXPECT_EQ(LoadRow(0, band), 31);
    EXPECT_EQ(LoadRow(LOAD_FULL, band), 16);
    EXPECT_EQ(LoadRow(LOAD_FULL / 2, band), 23) << "7.5 rows above the bottom, rounded";
}

// 512 processors of 11 slots (10 closed, current slot 3) in 300 rows: processors 128 to 255
// busy throughout, 300 to 399 busy in the newest half only, processor 511 offline, the rest idle.
TEST(HeatStrips, BusyProcessorsColumnsAreTheLineColourAndIdleOnesTheBackground) {
    constexpr ULONG processors = 512, slots = 11;
    constexpr SHORT writePos = 3;
    constexpr LONG height = 300, columns = slots - 1;
    constexpr ULONG white = 0xFFFFFF, black = 0x000000;
    std::vector<BYTE> rows(processors * slots, 0);
    for (ULONG p = 0; p < processors; ++p)
        for (ULONG k = 0; k < columns; ++k) { // k: closed slot, the oldest 0
            BYTE& sample = rows[p * slots + (writePos + 1 + k) % slots];
            if (p >= 128 && p < 256) sample = LOAD_FULL;
            if (p >= 300 && p < 400 && k >= 5) sample = LOAD_FULL;
            if (p == 511) sample = U;
        }
    const std::vector<BYTE> bytes = HistoryHeat(rows.data(), processors, slots, writePos, height);
    ULONG colours[256];
    HeatColourTable(white, black, colours);
    const auto overlaps = [](ProcessorRange shown, ULONG from, ULONG to) {
        return shown.First < to && from < shown.End;
    };
    for (LONG row = 0; row < height; ++row) {
        const ProcessorRange shown = ProcessorsOfRow(row, processors, height);
        const bool busyThroughout = overlaps(shown, 128, 256);
        const bool busyAtTheEnd = busyThroughout || overlaps(shown, 300, 400);
        for (LONG k = 0; k < columns; ++k) {
            const ULONG colour = colours[bytes[row * columns + k]];
            EXPECT_EQ(colour, (k < 5 ? busyThroughout : busyAtTheEnd) ? black : white)
                << "row " << row << ", column " << k;
        }
    }
    EXPECT_EQ(bytes[(height - 1) * columns], U) << "the offline processor's row shows no sample";
}

TEST(HeatStrips, AProcessorAloneInARowShowsItsOwnSamplesAndARowOfSeveralTheBusiest) {
    // Four processors of 5 slots, WritePos 1: closed slots 2, 3, 4, 0 in that order.
    constexpr USHORT slots = 5;
    const BYTE rows[4 * slots] = {10, U, 20, 30, 40, //
                                  50, U, U,  5,  60, //
                                  1,  U, 2,  U,  3,  //
                                  U,  U, U,  U,  U};
    struct Case {
        const char* name;
        LONG height;
        std::vector<BYTE> bytes;
    } cases[] = {
        {"a row per processor", 4, {20, 30, 40, 10, U, 5, 60, 50, 2, U, 3, 1, U, U, U, U}},
        {"two processors a row", 2, {20, 30, 60, 50, 2, U, 3, 1}},
        {"all in one row", 1, {20, 30, 60, 50}},
        {"two rows a processor", 8, {20, 30, 40, 10, 20, 30, 40, 10, U, 5, 60, 50, U, 5, 60, 50,
                                     2,  U,  3,  1,  2,  U,  3,  1,  U, U, U,  U,  U, U, U,  U}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HistoryHeat(rows, 4, slots, 1, c.height), c.bytes) << c.name;
}

// A part of the client area: rows 3 to 5 of 8 (two rows a processor), and columns that show no
// sample, the same sample twice, and samples out of order.
TEST(HeatStrips, APartOfTheAreaShowsTheSamplesItsColumnsName) {
    constexpr USHORT slots = 5;
    const BYTE rows[4 * slots] = {10, U, 20, 30, 40, //
                                  50, U, U,  5,  60, //
                                  1,  U, 2,  U,  3,  //
                                  U,  U, U,  U,  U};
    const LONG slotOfColumn[] = {-1, 4, 4, 0, 2};
    std::vector<BYTE> bytes(3 * 5, 0x42);
    HeatStripBytes(rows, 4, slots, 8, 3, 3, slotOfColumn, 5, bytes.data());
    const std::vector<BYTE> expected = {U, 60, 60, 50, U, //
                                        U, 3,  3,  1,  2, //
                                        U, 3,  3,  1,  2};
    EXPECT_EQ(bytes, expected);
}

// Graph bands leave their bottom row to the separator, all but the last; heat strips keep their
// bands whole.
TEST(GraphBandRows, EveryBandButTheLastGivesItsBottomRowToTheSeparator) {
    struct Case {
        ULONG processors;
        LONG height;
        std::vector<RowRange> bands;
    } cases[] = {
        {1, 40, {{0, 40}}},
        {2, 40, {{0, 19}, {20, 40}}},
        {3, 50, {{0, 15}, {16, 32}, {33, 50}}},
    };
    for (const Case& c : cases)
        for (ULONG band = 0; band < c.processors; ++band) {
            const RowRange rows = GraphBandRows(band, c.processors, c.height);
            EXPECT_EQ(rows.First, c.bands[band].First) << c.processors << " processors, band " << band;
            EXPECT_EQ(rows.End, c.bands[band].End) << c.processors << " processors, band " << band;
            // The separator's row belongs to no band's line: the next band starts below it.
            if (band + 1 < c.processors) {
                EXPECT_EQ(BandRows(band, c.processors, c.height).End, rows.End + 1);
            }
        }
    // Between the background and the line, nearer the background.
    EXPECT_EQ(SeparatorColour(0xFFFFFF, 0x000000), HeatColour(0xFFFFFF, 0x000000, LOAD_FULL / 4));
}

TEST(HeatColourTable, MapsLoadsToTheRampAndUnmeasuredToTheBackground) {
    ULONG colours[256];
    HeatColourTable(0xFFFFFF, 0x000000, colours);
    EXPECT_EQ(colours[0], 0xFFFFFFu);
    EXPECT_EQ(colours[LOAD_FULL / 2], 0x7F7F7Fu);
    EXPECT_EQ(colours[LOAD_FULL], 0x000000u);
    EXPECT_EQ(colours[HISTORY_UNMEASURED], 0xFFFFFFu);
}

TEST(SampleUnderPointer, InABandNamesTheProcessorItReads) {
    // Two processors on a 5-slot ring, WritePos 4: slots 0 to 3 closed, slot 3 the newest.
    constexpr USHORT slots = 5;
    const BYTE rows[2 * slots] = {0, 0, 0,         LOAD_FULL / 2,
                                  U, //
                                  U, U, LOAD_FULL, 0,
                                  U};
    const ULONG ring[slots] = {};
    struct Case {
        const char* name;
        LONG x, row;
        const char* text;
    } cases[] = {
        {"top band, newest", 99, 10, "cpu 0 \u00b7 50 % \u00b7 0 s ago"},
        {"bottom band, newest", 99, 70, "cpu 1 \u00b7 0 % \u00b7 0 s ago"},
        {"bottom band, a period before", 66, 70, "cpu 1 \u00b7 100 % \u00b7 1 s ago"},
        {"bottom band, unmeasured", 0, 70, "cpu 1 \u00b7 \u2014"},
    };
    for (const Case& c : cases) {
        const BandsUnderPointer bands{rows, 2, c.row, 80};
        const SampleReading reading = SampleUnderPointer(c.x, 100, ring, 4, slots, 4, 1000, 1000, &bands);
        char text[64];
        FormatSampleReading(reading, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.name;
    }
}

} // namespace
