// The load generator's processor lists: the kernel's notation, and refusal of anything else.
#include "tools/loadgen/cpu_list.h"

#include <gtest/gtest.h>

namespace {

struct ListCase {
    const char* text;
    std::vector<int> cpus;
};

// The result is sorted whatever the input order: "6,0-1" gives 0, 1, 6. Overlaps merge, so
// "1,1,0-2" gives 0, 1, 2.
TEST(LoadgenCpuList, ParsesNumbersAndRangesInOrderWithoutRepeats) {
    const ListCase cases[] = {
        {"0", {0}},
        {"3", {3}},
        {"0-3", {0, 1, 2, 3}},
        {"6,0-1", {0, 1, 6}},
        {"1,1,0-2", {0, 1, 2}},
        {"2-2", {2}},
        {"10-11,63", {10, 11, 63}},
    };
    for (const ListCase& c : cases)
        EXPECT_EQ(loadgen::ParseCpuList(c.text, 64), c.cpus) << c.text;
}

// One bad item voids the whole list, and an empty result is the refusal. The limit is exclusive:
// with 64, processor 63 passes above, while "64" and "0-64" are refused.
TEST(LoadgenCpuList, RefusesMalformedListsAndProcessorsBeyondTheLimit) {
    const char* bad[] = {"",     ",",   "0,",    ",0",   "1-",
                         "-1",   "3-1", "0-1-2", "a",    "1a",
                         "1 ,2", "+1",  "64",    "0-64", "99999999999999999999"};
    for (const char* text : bad)
        EXPECT_TRUE(loadgen::ParseCpuList(text, 64).empty()) << text;
}

} // namespace
