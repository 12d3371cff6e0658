// Which processors the view of each processor gives a band, and the processor a band's tip names.
#include "engine/processor_history.h"
#include "ui/logic/sample_under_pointer.h"
#include "ui/logic/shown_processors.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Checks how the rows of all possible processors shrink to the ones worth a band, and how a band
// finds its way back to a processor number. KeepShownProcessors moves the kept rows to the front
// of the array in place, writes their processor numbers beside them and returns how many it kept.
// BandsUnderPointer then takes those numbers, so that the tip names the processor and not the
// band's position.
constexpr BYTE U = HISTORY_UNMEASURED;

TEST(ShownProcessors, OnlyProcessorsWithASampleOnScreenGetABand) {
    // Rows of a 4-slot ring, WritePos 1: slot 1 is the period in progress and never counts.
    constexpr USHORT slots = 4;
    struct Case {
        const char* name;
        std::vector<BYTE> rows;
        std::vector<ULONG> numbers;
    } cases[] = {
        {"128 possible, processors 0 and 5 measured",
         [] {
             // Only rows 0 and 5 get samples, each byte different: processor 5, slot 2 holds 52. A
             // row copied from the wrong place therefore shows in the comparison.
             std::vector<BYTE> rows(128 * slots, U);
             for (ULONG processor : {0u, 5u})
                 for (USHORT slot = 0; slot < slots; ++slot)
                     rows[processor * slots + slot] = BYTE(10 * processor + slot);
             return rows;
         }(),
         {0, 5}},
        {"a processor gone keeps its band while a sample of it is on screen",
         {1, U, 2, 3, /**/ U, U, U, 7, /**/ 4, U, 5, 6},
         {0, 1, 2}},
        {"its history scrolled away: no band", {1, U, 2, 3, /**/ U, U, U, U, /**/ 4, U, 5, 6}, {0, 2}},
        {"only the period in progress: no band yet", {U, 9, U, U, /**/ 1, U, 2, 3}, {1}},
        {"nothing measured yet", {U, U, U, U, /**/ U, U, U, U}, {}},
    };
    // Not const, since the call rewrites the case's rows; the copy in before keeps the originals
    // to compare with.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ULONG processors = ULONG(c.rows.size() / slots);
        const std::vector<BYTE> before = c.rows;
        // Room for every processor, as all may be kept. The filler ~0u is no processor number
        // here, so an entry left unwritten fails the comparison.
        std::vector<ULONG> numbers(processors, ~0u);
        const ULONG kept = KeepShownProcessors(c.rows.data(), processors, slots, 1, numbers.data());
        // Stops the case on a mismatch, because the loop below uses these numbers as offsets into
        // before.
        ASSERT_EQ(std::vector<ULONG>(numbers.begin(), numbers.begin() + kept), c.numbers);
        // Each band's row is its processor's row, in order.
        for (ULONG band = 0; band < kept; ++band)
            EXPECT_EQ(std::vector<BYTE>(c.rows.begin() + band * slots, c.rows.begin() + (band + 1) * slots),
                      std::vector<BYTE>(before.begin() + numbers[band] * slots,
                                        before.begin() + (numbers[band] + 1) * slots))
                << "band " << band;
    }
}

TEST(SampleUnderPointer, ABandNamesItsProcessorsNumberNotItsPlace) {
    // Processors 3 and 7 kept, on a 5-slot ring with WritePos 4.
    constexpr USHORT slots = 5;
    const BYTE rows[2 * slots] = {0, 0, 0,         LOAD_FULL / 2,
                                  U, //
                                  U, U, LOAD_FULL, 0,
                                  U};
    const ULONG numbers[] = {3, 7};
    const ULONG ring[slots] = {};
    // Row 10 of 80 lies in the upper of two 40-row bands. Column 99 shows slot 3, the newest
    // closed one, which holds half load.
    const BandsUnderPointer top{rows, 2, 10, 80, numbers};
    const BandsUnderPointer bottom{rows, 2, 70, 80, numbers};
    char text[64];
    FormatSampleReading(SampleUnderPointer(99, 100, ring, 4, slots, 4, 1000, 1000, &top), text, sizeof text);
    EXPECT_STREQ(text, "cpu 3 \u00b7 50 % \u00b7 0 s ago");
    // Column 0 shows slot 0, unmeasured for the second row: the tip keeps the processor's number
    // but has a dash for load and age.
    FormatSampleReading(SampleUnderPointer(0, 100, ring, 4, slots, 4, 1000, 1000, &bottom), text,
                        sizeof text);
    EXPECT_STREQ(text, "cpu 7 \u00b7 \u2014");
}

} // namespace
