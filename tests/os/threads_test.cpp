/*
 * Drives the thread, priority, affinity, sleep, clock and critical-section calls of dos.h, with
 * the main thread checking what started threads report. A test resets the shared atomics, starts a
 * body that writes to them, and polls through Eventually until a count or flag shows that the
 * thread has got that far. The reset has to come before DosCreateThread, because the values
 * outlive a test and the new thread may write at once. Several bodies loop or sleep far longer
 * than a test lasts, so they are ended with DosKillThread. Where a body publishes several results,
 * the flag or count that the test polls is written last.
 */
#include "platform/os/dos.h"
#include "platform/os/idle_group.h"
#include "tests/support/eventually.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tarvo_test::Eventually;
using tarvo_test::GENEROUS;

// Thread bodies take a 32-bit argument, so their state lives here.
std::atomic<int> started{0};
// Raised past a blocking call, so a nonzero value after a kill means that the thread ran on.
std::atomic<int> resumed{0};
// Shows progress of the bodies that loop without end, which never reach resumed.
std::atomic<ULONG> spins{0};
// Created anew for each ThreadsTest and never posted, so a wait on it cannot end normally.
HEV blockingEvent = 0;

// The minute is far longer than a test should take, so resumed stays 0 unless the sleep ends
// early. It also serves as a body that simply keeps an identifier in use.
void SleepLong(ULONG) {
    ++started;
    DosSleep(60000);
    ++resumed;
}

// Unlike the sleeps, this wait has no time at which it would end by itself.
void WaitIndefinitely(ULONG) {
    ++started;
    DosWaitEventSem(blockingEvent, SEM_INDEFINITE_WAIT);
    ++resumed;
}

// The loop has no exit, so a kill has to take hold from within it; DosSleep(0) is the one platform
// call it makes.
void SpinLikeTheCounter(ULONG) {
    ++started;
    for (;;) {
        // Relaxed order is enough: the count is only compared with itself and publishes no other
        // data.
        spins.fetch_add(1, std::memory_order_relaxed);
        DosSleep(0);
    }
}

// The sampling counter's loop: short sleeps to absolute instants.
void SleepToInstants(ULONG) {
    ++started;
    for (;;) {
        spins.fetch_add(1, std::memory_order_relaxed);
        // The instant is worked out afresh from the current time, 2 ms ahead, so a late wake does
        // not leave a backlog of past instants.
        DosSleepUntil(DosQueryMonotonicTime() + 2'000'000);
    }
}

// A sampling counter that samples few instants: its sleeps last seconds.
void SleepToAFarInstant(ULONG) {
    ++started;
    DosSleepUntil(DosQueryMonotonicTime() + 60'000'000'000);
    ++resumed;
}

// A thread that reaches no sleep or wait until it is let: one busy on a processor it cannot leave.
std::atomic<bool> letSleep{false};
// While letSleep is false the body makes no platform call, so a request to end it must stay
// pending. The DosSleep(0) after the loop is the first place where it can end, before resumed is
// raised.
void SpinUntilLet(ULONG) {
    ++started;
    while (!letSleep.load(std::memory_order_acquire)) {
    }
    DosSleep(0);
    ++resumed;
}

// Enters twice so that a kill meets a nested hold. It raises started after both enters, so a test
// that has seen started knows the section is taken.
void SleepInsideCritSec(ULONG) {
    DosEnterCritSec();
    DosEnterCritSec();
    ++started;
    DosSleep(60000);
    ++resumed;
}

// Gives each test zeroed counters and a fresh unposted event. The counters live at namespace scope
// and would otherwise carry over from the test before.
class ThreadsTest : public testing::Test {
  protected:
    void SetUp() override {
        started = 0;
        resumed = 0;
        spins = 0;
        ASSERT_EQ(DosCreateEventSem(nullptr, &blockingEvent, 0, FALSE), NO_ERROR);
    }
    // Runs after the test body, by which time the kill has ended the thread that waited on this
    // event.
    void TearDown() override { DosCloseEventSem(blockingEvent); }
};

// One blocking situation to kill. The name becomes part of the test's name, so it must be unique
// and made of characters GoogleTest accepts there; the body must raise started exactly once.
struct KillCase {
    const char* name;
    PFNTHREAD body;
    ULONG priorityClass;
};

// A failing case is named, not dumped as bytes.
void PrintTo(const KillCase& c, std::ostream* out) {
    *out << c.name;
}

// Takes WithParamInterface rather than TestWithParam, since ThreadsTest already derives from
// testing::Test and a second such base would be ambiguous.
class KillTest : public ThreadsTest, public testing::WithParamInterface<KillCase> {};

// Proves the end of a thread by two counters standing still: resumed for the bodies that block
// once, spins for those that loop. Either one alone would miss some of the cases.
TEST_P(KillTest, EndsTheThreadWhereverItBlocksAndItNeverRunsAgain) {
    TID tid = 0;
    ASSERT_EQ(DosCreateThread(&tid, GetParam().body, 0, 0, 16384), NO_ERROR);
    // The class is set on a running thread, so the body may already have raised started by now;
    // that is why the test waits for the count and not for a change.
    ASSERT_EQ(DosSetPriority(PRTYS_THREAD, GetParam().priorityClass, 0, tid), NO_ERROR);
    ASSERT_TRUE(Eventually([] { return started == 1; }));
    DosSleep(20); // most likely inside its sleep or wait by now; either way the kill must end it

    const auto before = Clock::now();
    EXPECT_EQ(DosKillThread(tid), NO_ERROR);
    EXPECT_LT(Clock::now() - before, GENEROUS);

    // Read after DosKillThread has returned, so a step counted later would come from a thread that
    // outlived its kill.
    const ULONG spinsAtKill = spins;
    DosSleep(30);
    EXPECT_EQ(resumed, 0);
    EXPECT_EQ(spins, spinsAtKill);
    // The identifier must be free again once the kill returns, so a second kill finds no thread.
    EXPECT_EQ(DosKillThread(tid), ERROR_INVALID_THREADID);
}

// Pairs the ways of blocking with priority classes. The idle cases matter because such a thread
// gets little processor time, yet must still end within GENEROUS. The lambda supplies the last
// part of the name, as in Blocking/KillTest.<test>/LongSleep.
INSTANTIATE_TEST_SUITE_P(Blocking, KillTest,
                         testing::Values(KillCase{"LongSleep", SleepLong, PRTYC_REGULAR},
                                         KillCase{"IndefiniteWait", WaitIndefinitely, PRTYC_REGULAR},
                                         KillCase{"YieldLoop", SpinLikeTheCounter, PRTYC_REGULAR},
                                         KillCase{"IdleYieldLoop", SpinLikeTheCounter, PRTYC_IDLETIME},
                                         KillCase{"IdleInstantLoop", SleepToInstants, PRTYC_IDLETIME},
                                         KillCase{"FarInstant", SleepToAFarInstant, PRTYC_IDLETIME},
                                         KillCase{"CriticalSleep", SleepInsideCritSec, PRTYC_TIMECRITICAL}),
                         [](const auto& info) { return std::string(info.param.name); });

// The kill in two halves: the ask returns at once, and the wait for the end is bounded.
TEST_F(ThreadsTest, EndingReturnsAtOnceAndTheWaitForTheEndIsBounded) {
    // Must be cleared before the thread starts, or the body would run straight through to its
    // sleep and the timeout below could not be seen.
    letSleep = false;
    TID tid = 0;
    ASSERT_EQ(DosCreateThread(&tid, SpinUntilLet, 0, 0, 16384), NO_ERROR);
    ASSERT_TRUE(Eventually([] { return started == 1; }));
    EXPECT_EQ(DosEndThread(tid), NO_ERROR);
    // A timeout must leave the request standing and the identifier in use: the later wait on the
    // same tid depends on both.
    EXPECT_EQ(DosWaitThread(tid, 20), ERROR_TIMEOUT) << "it has reached no sleep yet";
    EXPECT_EQ(DosEndThread(tid), ERROR_INVALID_THREADID) << "a thread is asked once";
    letSleep = true;
    EXPECT_EQ(DosWaitThread(tid, 10000), NO_ERROR);
    EXPECT_EQ(resumed, 0) << "it ended at its sleep";
    EXPECT_EQ(DosWaitThread(tid, 0), ERROR_INVALID_THREADID) << "its identifier is free again";
    EXPECT_EQ(DosWaitThread(1, 0), ERROR_INVALID_THREADID) << "only a thread asked to end is waited for";
}

// The killed thread held the section two levels deep. Giving back one level would leave a depth of
// 1 and the second thread would block, so its entry shows that the whole hold was dropped.
TEST_F(ThreadsTest, KillingAHolderOfTheCriticalSectionReleasesIt) {
    TID tid = 0;
    ASSERT_EQ(DosCreateThread(&tid, SleepInsideCritSec, 0, 0, 16384), NO_ERROR);
    ASSERT_TRUE(Eventually([] { return started == 1; }));
    ASSERT_EQ(DosKillThread(tid), NO_ERROR);

    // Static so that the lambda, which must capture nothing to become a thread body, can reach it.
    // The initializer runs once per process, hence the separate assignment.
    static std::atomic<bool> entered{false};
    entered = false;
    TID other = 0;
    ASSERT_EQ(DosCreateThread(
                  &other,
                  [](ULONG) {
                      DosEnterCritSec();
                      entered = true;
                      DosExitCritSec();
                  },
                  0, 0, 0),
              NO_ERROR);
    EXPECT_TRUE(Eventually([] { return entered.load(); }));
}

std::atomic<ULONG> seenArg{0};
std::atomic<TID> ownTid{0};
// 0 stands for no answer yet, which works because the expected code is not 0.
std::atomic<APIRET> selfKill{0};

// Identifiers are checked by their relations, not by fixed values, because threads from earlier
// tests may still hold some numbers.
TEST_F(ThreadsTest, StartsAtOnceWithItsArgumentAndSmallIdentifiers) {
    seenArg = 0;
    TID first = 0;
    ASSERT_EQ(DosCreateThread(
                  &first,
                  [](ULONG arg) {
                      seenArg = arg;
                      DosSleep(60000);
                  },
                  0xC0FFEE, 0, 16384),
              NO_ERROR);
    EXPECT_TRUE(Eventually([] { return seenArg == 0xC0FFEE; }));

    TID second = 0;
    ASSERT_EQ(DosCreateThread(&second, SleepLong, 0, 0, 16384), NO_ERROR);
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, 1u); // the main thread's
    EXPECT_NE(second, first);

    // Ending the first thread while the second lives leaves a gap. If they held 2 and 3, the third
    // thread should get 2, so third <= first holds.
    ASSERT_EQ(DosKillThread(first), NO_ERROR);
    TID third = 0;
    ASSERT_EQ(DosCreateThread(&third, SleepLong, 0, 0, 16384), NO_ERROR);
    EXPECT_LE(third, first); // the smallest free number is taken, so numbers stay small
    EXPECT_EQ(DosKillThread(second), NO_ERROR);
    EXPECT_EQ(DosKillThread(third), NO_ERROR);
}

// The creator hands the identifier over through ownTid, and the thread waits for it before it
// tries. The refused call must leave the thread alive, which the kill from outside at the end
// confirms.
TEST_F(ThreadsTest, AThreadCannotKillItself) {
    ownTid = 0;
    selfKill = 0;
    TID tid = 0;
    ASSERT_EQ(DosCreateThread(
                  &tid,
                  [](ULONG) {
                      while (ownTid == 0)
                          DosSleep(1);
                      selfKill = DosKillThread(ownTid);
                      DosSleep(60000);
                  },
                  0, 0, 0),
              NO_ERROR);
    ownTid = tid;
    EXPECT_TRUE(Eventually([] { return selfKill != 0; }));
    EXPECT_EQ(selfKill, ERROR_INVALID_THREADID);
    EXPECT_EQ(DosKillThread(tid), NO_ERROR);
}

TEST(ThreadCalls, RefuseBadArguments) {
    TID tid = 0;
    EXPECT_EQ(DosCreateThread(nullptr, SleepLong, 0, 0, 0), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosCreateThread(&tid, nullptr, 0, 0, 0), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosCreateThread(&tid, SleepLong, 0, 1, 0), ERROR_INVALID_PARAMETER); // suspended start
    // 0 means the calling thread in DosSetPriority but names nothing to kill, 1 is the main
    // thread, and 4242 is a number no thread here is expected to hold.
    for (TID bad : {0u, 1u, 4242u})
        EXPECT_EQ(DosKillThread(bad), ERROR_INVALID_THREADID) << bad;
    EXPECT_EQ(DosSetPriority(PRTYS_PROCESS, PRTYC_REGULAR, 0, 0), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosSetPriority(PRTYS_THREAD, 9, 0, 0), ERROR_INVALID_PARAMETER);
    // One past 31, the largest change that SchedulingTest uses with success.
    EXPECT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, 32, 0), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, 0, 4242), ERROR_INVALID_THREADID);
    EXPECT_EQ(DosSetThreadAffinity(4242, 0), ERROR_INVALID_THREADID);
    // Processor 1048576 lies far beyond the 1024 that a cpu_set_t can describe.
    EXPECT_EQ(DosSetThreadAffinity(0, 1u << 20), ERROR_INVALID_PARAMETER);
}

// 0 means not measured yet; a failed query also leaves it 0, so the test then fails at its wait.
std::atomic<std::size_t> stackSeen{0};

// The pair holds the stack size asked for and the least size the thread must find.
class StackTest : public testing::TestWithParam<std::pair<ULONG, std::size_t>> {};

TEST_P(StackTest, HoldsAtLeastTheRequestRaisedToWhatTheLibrariesNeed) {
    stackSeen = 0;
    TID tid = 0;
    ASSERT_EQ(DosCreateThread(
                  &tid,
                  [](ULONG) {
                      pthread_attr_t attributes;
                      std::size_t size = 0;
                      // Asks for the attributes of the running thread, so the size is the one in
                      // force and not merely the one requested. The attribute object owns memory
                      // and is destroyed after use.
                      if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
                          pthread_attr_getstacksize(&attributes, &size);
                          pthread_attr_destroy(&attributes);
                      }
                      stackSeen = size;
                  },
                  0, 0, GetParam().first),
              NO_ERROR);
    ASSERT_TRUE(Eventually([] { return stackSeen != 0; }));
    EXPECT_GE(stackSeen, GetParam().second);
}

// Requests of 16384 and 0 must both be raised to at least 262144 bytes, while 4194304 is already
// above that floor and must be met in full.
INSTANTIATE_TEST_SUITE_P(Sizes, StackTest,
                         testing::Values(std::pair<ULONG, std::size_t>{16384, 256 * 1024},
                                         std::pair<ULONG, std::size_t>{0, 256 * 1024},
                                         std::pair<ULONG, std::size_t>{4u << 20, 4u << 20}),
                         [](const testing::TestParamInfo<std::pair<ULONG, std::size_t>>& info) {
                             return "Request" + std::to_string(info.param.first);
                         });

std::atomic<ULONG> sleptMs{0};

TEST(DosSleep, LastsAtLeastTheRequestedTimeOnAnyThread) {
    const auto before = Clock::now();
    EXPECT_EQ(DosSleep(30), NO_ERROR);
    EXPECT_GE(Clock::now() - before, 30ms);

    sleptMs = 0;
    TID tid = 0;
    ASSERT_EQ(DosCreateThread(
                  &tid,
                  [](ULONG) {
                      const auto start = Clock::now();
                      DosSleep(30);
                      // The cast drops fractions, so a sleep of 29.9 ms counts as 29 and fails.
                      // One of exactly 30 ms is stored as 31, and the check takes the 1 off again.
                      const auto ms =
                          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
                      sleptMs = static_cast<ULONG>(ms.count()) + 1; // 0 means not yet
                  },
                  0, 0, 0),
              NO_ERROR);
    ASSERT_TRUE(Eventually([] { return sleptMs != 0; }));
    EXPECT_GE(sleptMs - 1, 30u);
    EXPECT_EQ(DosSleep(0), NO_ERROR);
}

TEST(DosSleepUntil, EndsAtTheInstantOrAtOnceForOneThatHasPassed) {
    const ULONGLONG instant = DosQueryMonotonicTime() + 20'000'000;
    EXPECT_EQ(DosSleepUntil(instant), NO_ERROR);
    EXPECT_GE(DosQueryMonotonicTime(), instant);
    // prctl reads the slack of the calling thread in nanoseconds. Linux normally gives a thread
    // 50000, so a 1 shows that it was lowered for this thread.
    EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL), 1) << "the kernel may not batch the wake";
    const auto before = Clock::now();
    // The first sleep has already reached instant, so 10 ms before it is certainly in the past.
    EXPECT_EQ(DosSleepUntil(instant - 10'000'000), NO_ERROR);
    EXPECT_LT(Clock::now() - before, GENEROUS);
}

// The run delay grows while the thread is ready to run and its processor runs another thread,
// not while the thread itself runs: an idle-class thread beside a busy one waits far longer than
// it runs.
std::atomic<bool> spinnerStop{false};
// Both are written before measured is set, so a test that sees measured also sees them.
std::atomic<ULONGLONG> runDelayGrowth{0}, processorTimeGrowth{0};
std::atomic<bool> measured{false};
std::atomic<bool> measure{false}; // set once the thread is idle class and bound

// Reads the clock of the calling thread, so it must be called on the thread being measured.
// Seconds are widened before the multiplication: 2 s and 5 ns give 2000000005.
ULONGLONG ThreadProcessorTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return ULONGLONG(now.tv_sec) * 1'000'000'000u + ULONGLONG(now.tv_nsec);
}

// Takes both baselines after it is bound and in the idle class, then polls the run delay until it
// has grown by 1 ms. The polling is itself the running time that the delay is compared with, and
// the deadline keeps the loop finite.
void MeasureRunDelayBesideTheSpinner(ULONG) {
    while (!measure)
        DosSleep(1);
    // Idle class within the spinner's group, as it waits behind it; in the idle group (as root) it
    // can starve outright while other tests keep the other processor busy.
    platform::detail::LeaveIdleGroup(static_cast<pid_t>(syscall(SYS_gettid)));
    ULONGLONG first = 0, now = 0;
    // Leaves measured false, so a refused query shows up as a failed wait in the test.
    if (DosQueryRunDelay(&first) != NO_ERROR) return;
    const ULONGLONG processorTime = ThreadProcessorTime();
    const auto end = Clock::now() + GENEROUS;
    do
        DosQueryRunDelay(&now);
    while (now - first < 1'000'000 && Clock::now() < end);
    runDelayGrowth = now - first;
    processorTimeGrowth = ThreadProcessorTime() - processorTime;
    measured = true;
}

TEST(DosQueryRunDelay, GrowsWhileTheThreadWaitsForABusyProcessorNotWhileItRuns) {
    ULONG processor = 0;
    // One processor is enough, as both threads must share it to compete.
    ASSERT_EQ(DosQueryProcessors(&processor, 1), 1u);
    spinnerStop = false;
    measured = false;
    measure = false;
    TID spinner = 0, measurer = 0;
    ASSERT_EQ(DosCreateThread(
                  &spinner,
                  [](ULONG) {
                      // Never sleeps, so it stays ready to run and keeps the shared processor busy
                      // until spinnerStop is set.
                      while (!spinnerStop) {
                      }
                  },
                  0, 0, 0),
              NO_ERROR);
    ASSERT_EQ(DosSetThreadAffinity(spinner, processor), NO_ERROR);
    ASSERT_EQ(DosCreateThread(&measurer, MeasureRunDelayBesideTheSpinner, 0, 0, 0), NO_ERROR);
    ASSERT_EQ(DosSetThreadAffinity(measurer, processor), NO_ERROR);
    ASSERT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_IDLETIME, 0, measurer), NO_ERROR);
    // Released only now, so that time spent before the binding and the class change does not enter
    // the measurement.
    measure = true;
    EXPECT_TRUE(Eventually([] { return measured.load(); }));
    spinnerStop = true;
    EXPECT_GE(runDelayGrowth, 1'000'000u);
    // A delay that also counted running time could not pass so easily: with 1.2 ms of delay the
    // thread may have run for less than 0.6 ms.
    EXPECT_GT(runDelayGrowth, 2 * processorTimeGrowth);
    // The results are not checked, because either thread may already have returned by itself.
    DosKillThread(spinner);
    DosKillThread(measurer);
}

// A thread's processor time read from another thread is the thread's own accounting: it grows
// while the thread runs, stands still while it sleeps, and its clock is gone with the thread.
std::atomic<ULONGLONG> ownTimeAfterSpin{0};
std::atomic<bool> spun{false};

// Loops on processor time instead of elapsed time, so it really uses 20 ms however often it is
// preempted. The total is stored before the sleep, which makes it a lower bound for a later
// reading from outside.
void SpinThenSleep(ULONG) {
    const ULONGLONG start = ThreadProcessorTime();
    while (ThreadProcessorTime() - start < 20'000'000) {
    }
    ownTimeAfterSpin = ThreadProcessorTime();
    spun = true;
    DosSleep(60'000);
}

TEST(DosQueryThreadTime, IsTheThreadsOwnProcessorTimeReadFromOutside) {
    spun = false;
    TID thread = 0;
    ASSERT_EQ(DosCreateThread(&thread, SpinThenSleep, 0, 0, 0), NO_ERROR);
    HCLOCK clock = 0;
    // The clock is fetched while the thread lives; the same handle then serves both readings.
    ASSERT_EQ(DosQueryThreadClock(thread, &clock), NO_ERROR);
    ASSERT_TRUE(Eventually([] { return spun.load(); }));
    ULONGLONG first = 0, second = 0;
    ASSERT_EQ(DosQueryThreadTime(clock, &first), NO_ERROR);
    // If the thread noted 20.0 ms, the reading from outside must lie from 20.0 up to just under
    // 25.0 ms.
    EXPECT_GE(first, ownTimeAfterSpin.load());
    EXPECT_LT(first, ownTimeAfterSpin + 5'000'000) << "no more than the way into its sleep";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(DosQueryThreadTime(clock, &second), NO_ERROR);
    EXPECT_LT(second - first, 1'000'000u) << "a sleeping thread gets no processor time";
    EXPECT_EQ(DosKillThread(thread), NO_ERROR);
    EXPECT_NE(DosQueryThreadClock(thread, &clock), NO_ERROR) << "no clock for a thread that has ended";
    EXPECT_NE(DosQueryThreadClock(0xFFFFu, &clock), NO_ERROR);
}

// A thread that reports its own scheduling each time it is asked.
struct Scheduling {
    // The starting values are ones the kernel does not report: policies are not negative and nice
    // values run from -20 to 19. A field that was not filled in therefore stands out.
    std::atomic<int> policy{-1};
    std::atomic<int> nice{100};
    std::atomic<int> reports{0};
    std::atomic<int> cpuCount{0};
    std::atomic<int> firstCpu{-1};
} probe;
HEV askEvent = 0;

// Answers one request per turn. It must read the values from inside, since the calls below are
// made for the calling thread.
void ReportScheduling(ULONG) {
    for (;;) {
        DosWaitEventSem(askEvent, SEM_INDEFINITE_WAIT);
        ULONG ignored = 0;
        // Without the reset the event would stay posted and the loop would go on reporting
        // unasked.
        DosResetEventSem(askEvent, &ignored);
        probe.policy = sched_getscheduler(0);
        // Linux keeps a nice value per thread, so the thread's own kernel identifier is passed
        // even though the call says process.
        probe.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        cpu_set_t set;
        CPU_ZERO(&set);
        sched_getaffinity(0, sizeof set, &set);
        probe.cpuCount = CPU_COUNT(&set);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set)) {
                probe.firstCpu = cpu;
                break;
            }
        // Raised last, so whoever sees the new count sees the values that belong to it.
        ++probe.reports;
    }
}

// Keeps one reporting thread alive for the test. The event must exist before the thread, which
// waits on it at once, and must be closed after the thread has ended.
class SchedulingTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(DosCreateEventSem(nullptr, &askEvent, 0, FALSE), NO_ERROR);
        ASSERT_EQ(DosCreateThread(&tid_, ReportScheduling, 0, 0, 16384), NO_ERROR);
    }
    void TearDown() override {
        EXPECT_EQ(DosKillThread(tid_), NO_ERROR);
        DosCloseEventSem(askEvent);
    }
    void Ask() {
        // Taken before the post: a quick answer could otherwise already be in the count, and the
        // wait would look for a second one that does not come.
        const int before = probe.reports;
        DosPostEventSem(askEvent);
        ASSERT_TRUE(Eventually([&] { return probe.reports > before; }));
    }
    TID tid_ = 0;
};

// Moves the same thread through the classes in turn and asks it after each change, so the steps
// also test the way back from one class to another.
TEST_F(SchedulingTest, ClassesMapOntoLinuxScheduling) {
    ASSERT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_TIMECRITICAL, 31, tid_), NO_ERROR);
    Ask();
    // Real-time where the user may have it, else the best nice value: never worse than before.
    if (probe.policy != SCHED_FIFO) {
        EXPECT_EQ(probe.policy, SCHED_OTHER);
        EXPECT_LE(probe.nice, 0);
    }

    ASSERT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, 0, tid_), NO_ERROR);
    Ask();
    EXPECT_EQ(probe.policy, SCHED_OTHER);
    EXPECT_EQ(probe.nice, 0);

    ASSERT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_IDLETIME, -31, tid_), NO_ERROR);
    Ask();
    EXPECT_EQ(probe.policy, SCHED_IDLE);
    EXPECT_EQ(probe.nice, 19);

    // The thread is still in the idle class from the step above, so an unchanged class must again
    // read as SCHED_IDLE.
    ASSERT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_NOCHANGE, 0, tid_), NO_ERROR);
    Ask();
    EXPECT_EQ(probe.policy, SCHED_IDLE);
}

// An ordinary user may not lower a nice value again (EACCES) nor leave the idle class (EPERM): a
// thread asked back to the regular class keeps what it has, and that is not a failure (a meter
// started with nice by an ordinary user ended at once at its first thread).
TEST_F(SchedulingTest, BackToRegularIsNeverAFailureWhereTheUserMayNotRaiseIt) {
    ASSERT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_IDLETIME, -31, tid_), NO_ERROR);
    ASSERT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, 0, tid_), NO_ERROR);
    Ask();
    if (geteuid() == 0) {
        EXPECT_EQ(probe.policy, SCHED_OTHER);
        EXPECT_EQ(probe.nice, 0);
    } else {
        EXPECT_GE(probe.nice, 0);
    }
}

// -1 means no answer yet and -2 that the priority call was refused, so the wait ends in both
// outcomes and the comparison tells them apart.
std::atomic<int> ownPolicy{-1};

TEST(DosSetPriority, ZeroMeansTheCallingThread) {
    ownPolicy = -1;
    TID tid = 0;
    ASSERT_EQ(DosCreateThread(
                  &tid,
                  [](ULONG) {
                      if (DosSetPriority(PRTYS_THREAD, PRTYC_IDLETIME, 0, 0) == NO_ERROR)
                          ownPolicy = sched_getscheduler(0);
                      else
                          ownPolicy = -2;
                  },
                  0, 0, 0),
              NO_ERROR);
    ASSERT_TRUE(Eventually([] { return ownPolicy != -1; }));
    EXPECT_EQ(ownPolicy, SCHED_IDLE);
}

TEST_F(SchedulingTest, BindsAThreadToOneOfTheProcessorsListed) {
    // Far more room than the 1024 processors of a cpu_set_t, so the count compared below is not
    // cut short by the buffer.
    std::vector<ULONG> processors(4096);
    const ULONG count = DosQueryProcessors(processors.data(), static_cast<ULONG>(processors.size()));
    cpu_set_t mine;
    CPU_ZERO(&mine);
    ASSERT_EQ(sched_getaffinity(getpid(), sizeof mine, &mine), 0);
    ASSERT_EQ(count, static_cast<ULONG>(CPU_COUNT(&mine)));
    for (ULONG i = 0; i < count; ++i) {
        EXPECT_TRUE(CPU_ISSET(processors[i], &mine));
        // Strictly rising numbers also rule out duplicates, which the count alone would not show.
        if (i > 0) {
            EXPECT_LT(processors[i - 1], processors[i]);
        }
    }
    ULONG one = 0;
    EXPECT_EQ(DosQueryProcessors(&one, 1), 1u); // a small buffer is filled, not overrun
    ULONG alone = 0;
    ASSERT_EQ(DosQueryThreadAffinity(tid_, &alone), NO_ERROR);
    // With a single processor an unbound thread and a bound one have the same set, so the number
    // itself is expected instead of ANY_PROCESSOR.
    EXPECT_EQ(alone, count > 1 ? ANY_PROCESSOR : processors[0]) << "unbound: the process's processors";

    // The last processor makes a binding without effect visible. With processors 0 to 3, an
    // unbound thread would report four processors starting at 0, not one at 3.
    const ULONG last = processors[count - 1];
    ASSERT_EQ(DosSetThreadAffinity(tid_, last), NO_ERROR);
    Ask();
    EXPECT_EQ(probe.cpuCount, 1);
    EXPECT_EQ(probe.firstCpu, static_cast<int>(last));
    ASSERT_EQ(DosQueryThreadAffinity(tid_, &alone), NO_ERROR);
    EXPECT_EQ(alone, last);
}

// ---- The critical section ----------------------------------------------------------------

std::atomic<bool> enteredOther{false};

// Blocks while another thread holds the section, so enteredOther tells the test when the holder
// has let go.
void EnterOnce(ULONG) {
    DosEnterCritSec();
    enteredOther = true;
    DosExitCritSec();
}

// The main thread goes to depth 2 and the other thread must stay out at depths 2 and 1, entering
// only at 0. Each 20 ms pause gives it time to get in wrongly.
TEST(CritSec, NestsAndIsReleasedOnlyByTheLastExit) {
    enteredOther = false;
    ASSERT_EQ(DosEnterCritSec(), NO_ERROR);
    ASSERT_EQ(DosEnterCritSec(), NO_ERROR);
    TID tid = 0;
    ASSERT_EQ(DosCreateThread(&tid, EnterOnce, 0, 0, 0), NO_ERROR);
    DosSleep(20);
    EXPECT_FALSE(enteredOther);
    ASSERT_EQ(DosExitCritSec(), NO_ERROR);
    DosSleep(20);
    EXPECT_FALSE(enteredOther);
    ASSERT_EQ(DosExitCritSec(), NO_ERROR);
    EXPECT_TRUE(Eventually([] { return enteredOther.load(); }));
    EXPECT_NE(DosExitCritSec(), NO_ERROR); // one exit too many
}

std::atomic<APIRET> strayExit{0};

TEST(CritSec, AnExitWithoutEnterIsRefusedAndLeavesTheHolderAlone) {
    strayExit = NO_ERROR;
    enteredOther = false;
    ASSERT_EQ(DosEnterCritSec(), NO_ERROR);
    TID tid = 0;
    ASSERT_EQ(DosCreateThread(
                  &tid,
                  [](ULONG) {
                      strayExit = DosExitCritSec() + 1; // +1: 0 means not yet
                      // The same thread then tries to enter properly: had its stray exit released
                      // the main thread's hold, enteredOther would turn true during the pause
                      // below.
                      EnterOnce(0);
                  },
                  0, 0, 0),
              NO_ERROR);
    ASSERT_TRUE(Eventually([] { return strayExit != NO_ERROR; }));
    // NO_ERROR + 1 is what an accepted exit would have stored, so any other nonzero value is a
    // refusal.
    EXPECT_NE(strayExit, NO_ERROR + 1);
    DosSleep(20);
    EXPECT_FALSE(enteredOther); // the main thread still holds it
    ASSERT_EQ(DosExitCritSec(), NO_ERROR);
    EXPECT_TRUE(Eventually([] { return enteredOther.load(); }));
}

long sharedTotal = 0; // deliberately not atomic: only the critical section protects it
std::atomic<int> workersDone{0};
constexpr int INCREMENTS = 20000;

// Works at depth 2, so the inner exit must not disturb the count of the outer hold. The addition
// is a separate read and write, and two threads inside at once could lose one of them.
void AddUnderCritSec(ULONG) {
    for (int i = 0; i < INCREMENTS; ++i) {
        DosEnterCritSec();
        DosEnterCritSec();
        sharedTotal = sharedTotal + 1;
        DosExitCritSec();
        DosExitCritSec();
    }
    ++workersDone;
}

TEST(CritSec, ExcludesOtherThreads) {
    sharedTotal = 0;
    workersDone = 0;
    TID a = 0, b = 0;
    ASSERT_EQ(DosCreateThread(&a, AddUnderCritSec, 0, 0, 0), NO_ERROR);
    ASSERT_EQ(DosCreateThread(&b, AddUnderCritSec, 0, 0, 0), NO_ERROR);
    // The main thread is the third worker, which is why the wait is for 3 and the total must be 3
    // × 20000 = 60000.
    AddUnderCritSec(0);
    ASSERT_TRUE(Eventually([] { return workersDone == 3; }));
    DosEnterCritSec();
    EXPECT_EQ(sharedTotal, 3L * INCREMENTS);
    DosExitCritSec();
}

} // namespace
