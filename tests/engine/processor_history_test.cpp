// Each processor's history: the load of each processor's period in its row, and the ring's rules
// (resize, counting mode, period change) followed row by row.
#include "engine/counters.h"
#include "engine/idle_sampling.h"
#include "engine/processor_history.h"
#include "engine/reconfigure.h"
#include "engine/sample_store.h"
#include "tests/engine/engine_fixture.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Checks how a processor's idle reading becomes a load byte, and how each processor's row of those
// bytes follows the sample ring. The fixture builds a store, counters and history table; a test
// then hands the counters their idle time, closes a period and reads the bytes back. Ring, rows,
// counters, parameters and WritePos are globals, so each test builds them afresh and drops them at
// the end. Later tests resize the ring or apply new parameters and compare the rows with copies
// taken before, or with unmeasured slots.
constexpr BYTE U = HISTORY_UNMEASURED;

TEST(LoadByte, IsTheShareOfTheIdleReadingMissing) {
    struct Case {
        const char* name;
        ULONG reading, full;
        BYTE load;
    } cases[] = {
        {"idle", 1000, 1000, 0},
        {"fully busy", 0, 1000, LOAD_FULL},
        {"half", 500, 1000, LOAD_FULL / 2},
        {"a quarter busy", 750, 1000, 63}, // 62.5 rounds up
        {"above the calibration is idle", 2000, 1000, 0},
        {"nothing known, nothing counted", 0, 0, LOAD_FULL},
        {"nothing known, something counted", 5, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoadByte(c.reading, c.full), c.load) << c.name;
    EXPECT_EQ(LoadPercentOf(0), 0u);
    EXPECT_EQ(LoadPercentOf(LOAD_FULL), 100u);
    // A byte loses a little precision: a quarter load is stored as 63 where 62.5 is exact, which
    // is 25.2 % of the full load and must still read 25.
    EXPECT_EQ(LoadPercentOf(63), 25u);
}

// Three processors on a 10-slot ring in normal counting at 1000 ms: a fully idle period is
// 1,000,000 µs of a counter's run time.
class ProcessorHistory_ : public ::testing::Test {
  protected:
    void SetUp() override {
        MakeStore({1000, 10, 1000, 3, 0});
        MakeCounters(3);
        // The store has to exist first, because the row length comes from its BufferSize.
        CreateProcessorHistory(3, Parameters.BufferSize);
    }
    void TearDown() override { EXPECT_TRUE(DropStore()); }
    static std::vector<BYTE> Row(ULONG processor) {
        // Rows lie end to end, BufferSize bytes each. The size is read at every call, so the same
        // helper finds the rows after a resize, and the returned copy outlives later changes.
        const BYTE* row = ProcessorHistory + processor * Parameters.BufferSize;
        return std::vector<BYTE>(row, row + Parameters.BufferSize);
    }
    static BYTE At(ULONG processor, ULONG slot) { return ProcessorHistory[processor * Parameters.BufferSize + slot]; }
    // Closes one period in which the counters ran these thousandths of it.
    static void Close(ULONG c0, ULONG c1, ULONG c2) {
        // The arguments are idle shares, so 1000 means idle and 0 means fully busy. At 1000 ms a
        // thousandth is 1000 µs: 250 gives 250,000 µs of idle time, a load of 75 %.
        GiveRunTime(0, c0 * 1000), GiveRunTime(1, c1 * 1000), GiveRunTime(2, c2 * 1000);
        CloseNominalPeriod();
    }
};

TEST_F(ProcessorHistory_, EveryRowStartsUnmeasured) {
    for (ULONG processor = 0; processor < 3; ++processor)
        EXPECT_EQ(Row(processor), std::vector<BYTE>(10, U)) << processor;
}

TEST_F(ProcessorHistory_, AClosedPeriodHoldsEachProcessorsLoadAndTheMeanStaysTheMean) {
    Close(1000, 250, 500);
    EXPECT_EQ(At(0, 0), 0);
    EXPECT_EQ(At(1, 0), BYTE(LOAD_FULL * 3 / 4 + 1)) << "75 % busy, 187.5 rounded";
    EXPECT_EQ(At(2, 0), LOAD_FULL / 2);
    // The ring keeps idle microseconds, not loads: 1,750,000 / 3 gives 583,333.
    EXPECT_EQ(Ring()[0], (1000u + 250u + 500u) * 1000u / 3) << "the ring holds the mean, as before";
    EXPECT_EQ(WritePos, 1);
}

TEST_F(ProcessorHistory_, AnAbsentOrJoiningProcessorIsUnmeasuredAndAJoinerCountsFromTheNextPeriod) {
    Counters[1].State = COUNTER_ABSENT;
    Counters[2].State = COUNTER_JOINING;
    Close(1000, 0, 0);
    EXPECT_EQ(At(0, 0), 0);
    EXPECT_EQ(At(1, 0), U);
    EXPECT_EQ(At(2, 0), U);
    Close(1000, 0, 0);
    EXPECT_EQ(At(1, 1), U);
    // The first close took the joiner in without measuring it, so this second one is its first
    // whole period, and no run time in it reads as fully busy.
    EXPECT_EQ(At(2, 1), LOAD_FULL);
}

TEST_F(ProcessorHistory_, SlowCountingReadsTheShareOfIdleInstants) {
    Parameters.Flags = PF_SLOWCOUNT;
    const ULONG instants = InstantsPerPeriod(Parameters.Period);
    for (ULONG processor = 0; processor < 3; ++processor)
        Counters[processor].GridStep = 0; // no grid laid: no steps judged overdue
    SetCount(0, instants, instants), SetCount(1, 0, instants), SetCount(2, instants / 2, instants);
    CloseNominalPeriod();
    EXPECT_EQ(At(0, 0), 0);
    EXPECT_EQ(At(1, 0), LOAD_FULL);
    EXPECT_EQ(At(2, 0), LOAD_FULL / 2);
}

TEST_F(ProcessorHistory_, AResizeKeepsEachRowsNewestSamplesAsTheRingsAndAPeriodChangeKeepsThem) {
    for (ULONG load : {0u, 250u, 500u, 750u})
        Close(1000 - load, load, 1000);
    ASSERT_EQ(WritePos, 4);
    // Processor 0's loads are 0, 25, 50 and 75 % in slots 0 to 3. A ring of 4 has one current
    // slot, so the oldest load drops out and the current slot stays unmeasured.
    ResizeSampleRing(4); // raised to no minimum: 3 closed slots keep the 3 newest
    EXPECT_EQ(Row(0), (std::vector<BYTE>{LoadByte(750, 1000), LoadByte(500, 1000), LoadByte(250, 1000), U}));
    EXPECT_EQ(Row(2), (std::vector<BYTE>{0, 0, 0, U}));
    // The three kept samples end just below the current slot 5, so they move to slots 2 to 4.
    ResizeSampleRing(6);
    EXPECT_EQ(Row(0), (std::vector<BYTE>{U, U, LoadByte(750, 1000), LoadByte(500, 1000), LoadByte(250, 1000), U}))
        << "slots below the kept samples are unmeasured";

    const HWND client = RegisterClient(100, 100);
    NewParametersBlock block{Parameters.BufferSize, 2000, Parameters.AverageOver, Parameters.Flags};
    const std::vector<BYTE> before = Row(0);
    ApplyNewParameters(client, &block);
    EXPECT_EQ(Row(0), before) << "a load does not depend on the period's length";
}

TEST_F(ProcessorHistory_, SwitchingTheCountingModeClearsEveryRow) {
    // Puts a full load in slot 0 of every row, so that unmeasured rows afterwards prove a clearing
    // and not just the starting state.
    Close(0, 0, 0);
    const HWND client = RegisterClient(100, 100);
    NewParametersBlock block{Parameters.BufferSize, Parameters.Period, Parameters.AverageOver, PF_SLOWCOUNT};
    ApplyNewParameters(client, &block);
    for (ULONG processor = 0; processor < 3; ++processor)
        EXPECT_EQ(Row(processor), std::vector<BYTE>(10, U)) << processor;
}

TEST_F(ProcessorHistory_, SwitchingTheViewChangesNoSample) {
    Close(0, 500, 1000);
    const std::vector<ULONG> ring = Ring();
    const std::vector<BYTE> row = Row(1);
    const HWND client = RegisterClient(100, 100);
    // Only the flag differs from the settings in force, so neither a resize, a rescale nor a
    // clearing is due.
    NewParametersBlock block{Parameters.BufferSize, Parameters.Period, Parameters.AverageOver, PF_EACHPROCESSOR};
    ApplyNewParameters(client, &block);
    EXPECT_EQ(Row(1), row);
    EXPECT_EQ(Ring(), ring);
}

} // namespace
