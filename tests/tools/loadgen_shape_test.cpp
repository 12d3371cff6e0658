// The load generator's shapes: idle gaps that keep the duty, and random bursts within their range.
#include "tools/loadgen/load_shape.h"

#include <gtest/gtest.h>

namespace {

// The gap is burst * (100 - duty) / duty: 10 ms at 25 % needs 10 * 75 / 25 = 30 ms. A duty of 75 %
// shows the fraction of a nanosecond dropped.
TEST(LoadgenShape, IdleGapsKeepTheDuty) {
    const struct {
        long long burst;
        double duty;
        long long idle;
    } cases[] = {
        {1'000'000, 50, 1'000'000}, {10'000'000, 25, 30'000'000}, {100'000'000, 75, 33'333'333},
        {1'000'000'000, 100, 0},    {2'500'000, 10, 22'500'000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(loadgen::IdleAfter(c.burst, c.duty), c.idle) << c.burst << " ns at " << c.duty << " %";
}

// Each third of the input range multiplies the burst by ten: 1 ms, 10 ms, 100 ms. Inputs just
// below 1 stay just under a second.
TEST(LoadgenShape, RandomBurstsSpanOneMillisecondToOneSecondEvenlyInOrdersOfMagnitude) {
    EXPECT_EQ(loadgen::RandomBurst(0.0), 1'000'000);
    EXPECT_EQ(loadgen::RandomBurst(1.0 / 3), 10'000'000);
    EXPECT_EQ(loadgen::RandomBurst(2.0 / 3), 100'000'000);
    EXPECT_LT(loadgen::RandomBurst(0.999999), 1'000'000'000);
    EXPECT_GT(loadgen::RandomBurst(0.999999), 999'000'000);
}

} // namespace
