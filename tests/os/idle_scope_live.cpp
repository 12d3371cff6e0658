// The idle host where the system offers a cgroup v2 group to place it in: as root an idle group at
// the top of the hierarchy, as a user under a user manager an idle scope at the top of the
// manager's tree. The program's main makes the host as the meter does, before any thread.
#include "platform/os/dos.h"
#include "platform/os/idle_group.h"
#include "platform/os/idle_host.h"
#include "tests/support/eventually.h"

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <unistd.h>

namespace {

using platform::detail::ChosenIdleMechanism;
using platform::detail::ChosenIdleOffer;
using platform::detail::IdleMechanism;

struct Seen {
    std::atomic<pid_t> Process;
    std::atomic<int> Policy;
    std::atomic<bool> Stop;
};
Seen* const seen = [] {
    void* block = nullptr;
    return DosAllocSharedMem(&block, sizeof(Seen)) == NO_ERROR ? new (block) Seen{} : nullptr;
}();

void Report(ULONG /*unused*/) {
    seen->Process = getpid();
    while (!seen->Stop) {
        seen->Policy = sched_getscheduler(0);
        DosSleep(1);
    }
}

std::string V2GroupOf(pid_t process) {
    std::ifstream file("/proc/" + std::to_string(process) + "/cgroup");
    std::string line;
    while (std::getline(file, line))
        if (line.rfind("0::", 0) == 0) return line.substr(3);
    return {};
}

TEST(IdleScopeLive, TheHostsCountersRunInAnIdleGroupAndTheMeterStaysWhereItWas) {
    const IdleMechanism mechanism = ChosenIdleMechanism();
    if (mechanism != IdleMechanism::V2TopIdleGroup && mechanism != IdleMechanism::UserIdleScope)
        GTEST_SKIP() << "this system offers no cgroup v2 idle group (v2 with cpu.idle, as root or under a "
                        "user manager)";
    ASSERT_NE(seen, nullptr);
    ASSERT_TRUE(platform::detail::IdleHostRunning()) << "the host could not be placed";
    EXPECT_EQ(DosQueryIdleReach(),
              mechanism == IdleMechanism::V2TopIdleGroup ? IDLE_EVERY_GROUP : IDLE_USER_GROUPS);
    const pid_t host = platform::detail::IdleHostPid();
    const std::string group = V2GroupOf(host);
    std::ifstream idle(ChosenIdleOffer().V2Top + group + "/cpu.idle");
    int value = 0;
    EXPECT_TRUE(idle >> value) << group;
    EXPECT_EQ(value, 1) << group;
    if (mechanism == IdleMechanism::UserIdleScope) {
        EXPECT_EQ(group.rfind(ChosenIdleOffer().UserManagerGroup + "/tarvo-counters-", 0), 0u)
            << group << ": at the top of the manager's tree, beside app.slice";
    }
    EXPECT_NE(V2GroupOf(getpid()), group) << "the timer and the window stay out of the idle group";

    TID thread = 0;
    ASSERT_EQ(DosCreateIdleThread(&thread, Report, 0, 16384), NO_ERROR);
    ASSERT_TRUE(tarvo_test::Eventually([] { return seen->Process.load() == platform::detail::IdleHostPid(); },
                                       tarvo_test::GENEROUS));
    EXPECT_TRUE(tarvo_test::Eventually([] { return seen->Policy.load() == SCHED_IDLE; }));
    seen->Stop = true;
    EXPECT_EQ(DosEndThread(thread), NO_ERROR);
    EXPECT_EQ(DosWaitThread(thread, SEM_INDEFINITE_WAIT), NO_ERROR);
}

} // namespace

int main(int argc, char** argv) {
    DosStartIdleHost(); // before the first thread, as the meter's main
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
