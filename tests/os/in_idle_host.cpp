// Idle-class threads in the idle host: they run in another process, in a session of its own whose
// autogroup is at nice 19, see the shared region as this process does, and answer to their
// identifiers here as threads of this process do.
#include "platform/os/dos.h"
#include "platform/os/idle_host.h"
#include "tests/support/eventually.h"

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <string>
#include <unistd.h>

namespace {

using tarvo_test::Eventually;

// What a host thread saw of itself, in the shared region.
struct Seen {
    std::atomic<pid_t> Process;
    std::atomic<pid_t> Session;
    std::atomic<int> Policy;
    std::atomic<int> Value; // written by this process, read back by the thread
    std::atomic<int> ValueSeen;
    std::atomic<bool> Stop;
};
// Placed before main, and so before the host was made: the pointer is the same in both processes.
Seen* const seen = [] {
    void* block = nullptr;
    return DosAllocSharedMem(&block, sizeof(Seen)) == NO_ERROR ? new (block) Seen{} : nullptr;
}();

void Report(ULONG /*unused*/) {
    seen->Process = getpid();
    seen->Session = getsid(0);
    while (!seen->Stop) {
        // Made idle-class just after it starts.
        seen->Policy = sched_getscheduler(0);
        seen->ValueSeen = seen->Value.load();
        DosSleep(1);
    }
}

// Always ready to run, yielding on every pass, as a counter of normal counting.
void Spin(ULONG /*unused*/) {
    for (;;)
        DosSleep(0);
}

class InIdleHost : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(seen, nullptr);
        new (seen) Seen{};
    }
};

TEST_F(InIdleHost, AThreadRunsThereIdleClassAndSharesTheRegion) {
    TID thread = 0;
    ASSERT_EQ(DosCreateIdleThread(&thread, Report, 0, 16384), NO_ERROR);
    ASSERT_TRUE(Eventually([] { return seen->Process.load() != 0; }));
    const pid_t host = platform::detail::IdleHostPid();
    EXPECT_NE(host, getpid());
    EXPECT_EQ(seen->Process.load(), host);
    EXPECT_EQ(seen->Session.load(), host) << "a session of its own, and so an autogroup of its own";
    EXPECT_TRUE(Eventually([] { return seen->Policy.load() == SCHED_IDLE; }));
    std::ifstream autogroup("/proc/" + std::to_string(host) + "/autogroup");
    std::string name, word;
    int nice = 0;
    ASSERT_TRUE(autogroup >> name >> word >> nice);
    EXPECT_EQ(nice, 19);

    seen->Value = 42;
    EXPECT_TRUE(Eventually([] { return seen->ValueSeen.load() == 42; })) << "the region is shared";
    seen->Stop = true;
    EXPECT_EQ(DosEndThread(thread), NO_ERROR);
    EXPECT_EQ(DosWaitThread(thread, SEM_INDEFINITE_WAIT), NO_ERROR);
    EXPECT_EQ(DosWaitThread(thread, 0), ERROR_INVALID_THREADID) << "its identifier is free again";
    EXPECT_TRUE(platform::detail::IdleHostRunning());
}

TEST_F(InIdleHost, ItsRunTimeIsReadAndItIsBoundAndEndedFromHere) {
    TID thread = 0;
    ASSERT_EQ(DosCreateIdleThread(&thread, Spin, 0, 16384), NO_ERROR);
    ASSERT_EQ(DosSetThreadAffinity(thread, 0), NO_ERROR);
    ULONG processor = ANY_PROCESSOR;
    ASSERT_EQ(DosQueryThreadAffinity(thread, &processor), NO_ERROR);
    EXPECT_EQ(processor, 0u);

    HCLOCK clock = 0;
    ASSERT_EQ(DosQueryThreadClock(thread, &clock), NO_ERROR);
    ULONGLONG first = 0;
    ASSERT_EQ(DosQueryThreadTime(clock, &first), NO_ERROR);
    const ULONGLONG wallStart = DosQueryMonotonicTime();
    // Idle-class: on a busy machine it may wait, but it gets the processor in the end.
    ULONGLONG later = first;
    EXPECT_TRUE(Eventually([&] { return DosQueryThreadTime(clock, &later) == NO_ERROR && later > first; }))
        << "the run time of a thread that runs grows";
    EXPECT_LE(later - first, DosQueryMonotonicTime() - wallStart + 10'000'000u)
        << "one processor's time at most";

    // An ordinary end: asked, then waited for, as the engine does.
    ASSERT_EQ(DosEndThread(thread), NO_ERROR);
    EXPECT_EQ(DosWaitThread(thread, SEM_INDEFINITE_WAIT), NO_ERROR);
    ULONGLONG after = 0;
    EXPECT_NE(DosQueryThreadTime(clock, &after), NO_ERROR) << "the clock goes with its thread";
}

TEST_F(InIdleHost, ManyThreadsComeAndGo) {
    std::vector<TID> threads(40);
    for (TID& thread : threads)
        ASSERT_EQ(DosCreateIdleThread(&thread, Spin, 0, 16384), NO_ERROR);
    for (TID thread : threads)
        EXPECT_EQ(DosKillThread(thread), NO_ERROR);
    TID again = 0;
    ASSERT_EQ(DosCreateIdleThread(&again, Spin, 0, 16384), NO_ERROR);
    EXPECT_EQ(again, threads.front()) << "identifiers are reused, smallest first";
    EXPECT_EQ(DosKillThread(again), NO_ERROR);
}

TEST_F(InIdleHost, AfterTheHostIsKilledItsThreadsAreGoneAndNewOnesRunHere) {
    TID thread = 0;
    ASSERT_EQ(DosCreateIdleThread(&thread, Spin, 0, 16384), NO_ERROR);
    ASSERT_EQ(kill(platform::detail::IdleHostPid(), SIGKILL), 0);
    EXPECT_TRUE(Eventually([] { return !platform::detail::IdleHostRunning(); }));
    ULONG processor = 0;
    EXPECT_TRUE(Eventually([&] {
        return DosQueryThreadAffinity(thread, &processor) == ERROR_INVALID_THREADID;
    })) << "its thread went with it";
    EXPECT_EQ(DosEndThread(thread), NO_ERROR);
    EXPECT_EQ(DosWaitThread(thread, 0), NO_ERROR) << "ended already";

    TID here = 0;
    ASSERT_EQ(DosCreateIdleThread(&here, Report, 0, 16384), NO_ERROR);
    ASSERT_TRUE(Eventually([] { return seen->Process.load() != 0; }));
    EXPECT_EQ(seen->Process.load(), getpid());
    seen->Stop = true;
    EXPECT_EQ(DosKillThread(here), NO_ERROR);
}

} // namespace
