/*
 * Checks in three steps how idle-class threads are given their place. A table feeds hand-made
 * offers to ChooseIdleGroup, a fixture writes imitation /proc and cgroup files for
 * ReadIdleGroupOffer to turn into offers, and a live test follows one real thread into the idle
 * group and out again. The live test skips itself unless the system's own offer leads to
 * V1IdleGroup. It shares two file-level atomics with its thread, and they must be reset before
 * that thread is created.
 */
#include "platform/os/dos.h"
#include "platform/os/idle_group.h"
#include "tests/support/eventually.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::detail::ChooseIdleGroup;
using platform::detail::IdleGroupOffer;
using platform::detail::IdleMechanism;
using platform::detail::ReadIdleGroupOffer;

// The offer is filled by position: autogroup on, cpu controller in use, top of the v1 hierarchy,
// cpu.idle present, a flag the v1 rows turn off for an ordinary user, the process's own v1 group,
// then the two fields explained inside the table. Rows with six values leave the last two at their
// defaults.
struct ChoiceCase {
    const char* system;
    IdleGroupOffer offer;
    IdleMechanism expected;
};

TEST(IdleGroupChoice, FollowsWhatTheSystemOffers) {
    // Read as a rule, the rows say: cpu.idle together with the fifth flag gives V1IdleGroup, even
    // with autogroup off. Otherwise SessionHost needs autogroup on and both last fields true.
    // Failing that, autogroup or a cpu controller is enough for ClassInOwnGroup, and ClassAlone is
    // left when there is neither.
    const ChoiceCase cases[] = {
        {"v1 cpu hierarchy with cpu.idle, root",
         {true, true, "/sys/fs/cgroup/cpu", true, true, "/"},
         IdleMechanism::V1IdleGroup},
        {"the same with autogroup off",
         {false, true, "/sys/fs/cgroup/cpu", true, true, "/"},
         IdleMechanism::V1IdleGroup},
        {"v1 as an ordinary user",
         {true, true, "/sys/fs/cgroup/cpu", true, false, "/"},
         IdleMechanism::ClassInOwnGroup},
        {"v1 before cpu.idle (Linux < 5.15)",
         {true, true, "/sys/fs/cgroup/cpu", false, true, "/"},
         IdleMechanism::ClassInOwnGroup},
        {"v2 with a cpu controller (systemd 252), root",
         {true, true, "", false, false, ""},
         IdleMechanism::ClassInOwnGroup},
        {"v2 with a cpu controller, autogroup off",
         {false, true, "", false, false, ""},
         IdleMechanism::ClassInOwnGroup},
        {"no cpu controller, autogroup on",
         {true, false, "", false, false, ""},
         IdleMechanism::ClassInOwnGroup},
        {"no cpu controller, autogroup off", {false, false, "", false, false, ""}, IdleMechanism::ClassAlone},
        // The last two fields: in the cpu controller's top group, and the autogroup's nice writable.
        {"v1 at its top, autogroup on, an ordinary user",
         {true, true, "/sys/fs/cgroup/cpu", true, false, "/", true, true},
         IdleMechanism::SessionHost},
        {"no cpu controller, autogroup on, an ordinary user",
         {true, false, "", false, false, "", true, true},
         IdleMechanism::SessionHost},
        {"root where v1 has no cpu.idle, autogroup on",
         {true, true, "/sys/fs/cgroup/cpu", false, true, "/", true, true},
         IdleMechanism::SessionHost},
        {"v1, in a child group (a container, a service): autogroups do not apply",
         {true, true, "/sys/fs/cgroup/cpu", true, false, "/docker/abc", false, true},
         IdleMechanism::ClassInOwnGroup},
        {"v2 with a cpu controller, in a user's slice",
         {true, true, "", false, false, "", false, true},
         IdleMechanism::ClassInOwnGroup},
        {"autogroup on, its nice value not ours to change",
         {true, true, "/sys/fs/cgroup/cpu", true, false, "/", true, false},
         IdleMechanism::ClassInOwnGroup},
        {"autogroup off, v1 at its top, an ordinary user",
         {false, true, "/sys/fs/cgroup/cpu", true, false, "/", true, true},
         IdleMechanism::ClassInOwnGroup},
    };
    for (const ChoiceCase& each : cases)
        EXPECT_EQ(ChooseIdleGroup(each.offer), each.expected) << each.system;
}

class OfferFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/tarvo-offer-XXXXXX";
        // mkdtemp fills in the X's in place, so the pattern has to be a writable array and not a
        // string literal.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = dir_ + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The stream is a temporary that closes at the end of this statement, so the text is in
        // the file before the path is handed to a reader.
        std::ofstream(path) << text;
        return path;
    }
    IdleGroupOffer Read(const std::string& mountinfo, const std::string& cgroups,
                        const std::string& autogroup) {
        return ReadIdleGroupOffer(Write("mountinfo", mountinfo), Write("cgroup", cgroups),
                                  Write("autogroup", autogroup),
                                  Write("own-autogroup", "/autogroup-7 nice 0\n"));
    }

    std::string dir_;
};

TEST_F(OfferFiles, FindsTheTopOfAV1CpuHierarchyAndTheProcessGroupInIt) {
    Write("cpu/cpu.idle", "0\n");
    // A mount point with a blank in it, escaped as mountinfo does.
    Write("cpu tree/cpu.shares", "1024\n");
    // The cpuset entries are decoys. Matching "cpu" as a mere prefix would take the cpuset line,
    // which comes first in the cgroup text, and report "/" instead of "/user.slice/app".
    const IdleGroupOffer offer = Read("30 25 0:27 / " + dir_ +
                                          "/cpu rw,relatime shared:9 - cgroup cgroup rw,cpu,cpuacct\n"
                                          "31 25 0:28 / " +
                                          dir_ + "/cpuset rw - cgroup cgroup rw,cpuset\n",
                                      "5:cpuset:/\n4:cpu,cpuacct:/user.slice/app\n0::/\n", "1\n");
    EXPECT_TRUE(offer.Autogroup);
    EXPECT_TRUE(offer.CpuControllerInUse);
    EXPECT_EQ(offer.V1CpuTop, dir_ + "/cpu");
    EXPECT_TRUE(offer.V1CpuIdle);
    EXPECT_EQ(offer.V1OwnGroup, "/user.slice/app");
    EXPECT_FALSE(offer.InRootCpuGroup) << "below the top, the kernel does not group by session";
    EXPECT_TRUE(offer.AutogroupWritable);

    // This overwrites the three files of the first offer. The parser gets \040 as four characters
    // and has to turn them into one blank to name the directory, which holds cpu.shares but no
    // cpu.idle.
    const IdleGroupOffer older =
        Read("30 25 0:27 / " + dir_ + "/cpu\\040tree rw - cgroup cgroup rw,cpu\n", "1:cpu:/\n", "0\n");
    EXPECT_EQ(older.V1CpuTop, dir_ + "/cpu tree");
    EXPECT_FALSE(older.V1CpuIdle) << "no cpu.idle: a kernel before 5.15";
    EXPECT_FALSE(older.Autogroup);
    EXPECT_TRUE(older.InRootCpuGroup);
}

TEST_F(OfferFiles, APartOfTheHierarchyOrAV2CpuControllerOffersNoTop) {
    Write("cpu/cpu.idle", "0\n");
    Write("v2/cgroup.subtree_control", "cpuset cpu io memory pids\n");
    Write("v2bare/cgroup.subtree_control", "\n");
    // The mounted part is /container and not /, so V1CpuTop stays empty although cpu.idle exists
    // at the mount point, and the cgroup path "/" does not count as the root group.
    const IdleGroupOffer part =
        Read("30 25 0:27 /container " + dir_ + "/cpu rw - cgroup cgroup rw,cpu\n", "1:cpu:/\n", "0\n");
    EXPECT_TRUE(part.CpuControllerInUse);
    EXPECT_EQ(part.V1CpuTop, "") << "a container's view of a part of the hierarchy has no top to go to";
    EXPECT_FALSE(part.InRootCpuGroup);

    const IdleGroupOffer v2 =
        Read("40 25 0:30 / " + dir_ + "/v2 rw - cgroup2 cgroup2 rw,nsdelegate\n", "0::/user.slice\n", "0\n");
    EXPECT_TRUE(v2.CpuControllerInUse);
    EXPECT_FALSE(v2.InRootCpuGroup);
    EXPECT_EQ(ChooseIdleGroup(v2), IdleMechanism::ClassInOwnGroup);

    // With a blank cgroup.subtree_control no cpu controller is in use, unlike the list containing
    // "cpu" above. The process then counts as in the root cpu group, and with autogroup off only
    // ClassAlone remains.
    const IdleGroupOffer bare =
        Read("40 25 0:30 / " + dir_ + "/v2bare rw - cgroup2 cgroup2 rw\n", "0::/\n", "0\n");
    EXPECT_FALSE(bare.CpuControllerInUse);
    EXPECT_TRUE(bare.InRootCpuGroup);
    EXPECT_EQ(ChooseIdleGroup(bare), IdleMechanism::ClassAlone);

    const IdleGroupOffer unreadable =
        ReadIdleGroupOffer(dir_ + "/none", dir_ + "/none", dir_ + "/none", dir_ + "/none");
    EXPECT_FALSE(unreadable.Autogroup);
    EXPECT_FALSE(unreadable.AutogroupWritable);
    EXPECT_FALSE(unreadable.CpuControllerInUse);
}

// The live system: where it offers the idle group, an idle-class thread is in it, and a thread that
// leaves the idle class goes back to the process's group.
std::atomic<pid_t> kernelTid{0};
std::atomic<bool> stop{false};
// Publishes the kernel's thread id before anything else, because the test looks the thread up
// under /proc by that id and not by its TID.
void SleepUntilStopped(ULONG) {
    kernelTid = gettid();
    while (!stop)
        DosSleep(1);
}

// The thread's group in the v1 hierarchy that holds the cpu controller; empty without one.
std::string V1CpuGroupOf(pid_t task) {
    std::ifstream file("/proc/self/task/" + std::to_string(task) + "/cgroup");
    std::string line;
    while (std::getline(file, line)) {
        const auto first = line.find(':');
        const auto second = line.find(':', first + 1);
        // The added commas let a whole name be matched. "4:cpu,cpuacct:/user.slice/app" gives
        // ",cpu,cpuacct,", which contains ",cpu,", while ",cpuset," does not; a v2 line "0::/"
        // gives ",," and is passed over.
        const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
        if (controllers.find(",cpu,") != std::string::npos) return line.substr(second + 1);
    }
    return {};
}

TEST(IdleGroupLive, AnIdleThreadIsInTheIdleGroupAndARegularOneIsNot) {
    const IdleGroupOffer offer =
        ReadIdleGroupOffer("/proc/self/mountinfo", "/proc/self/cgroup",
                           "/proc/sys/kernel/sched_autogroup_enabled", "/proc/self/autogroup");
    if (ChooseIdleGroup(offer) != IdleMechanism::V1IdleGroup)
        GTEST_SKIP() << "this system offers no idle group (a v1 cpu hierarchy with cpu.idle, as root)";
    stop = false;
    kernelTid = 0;
    TID thread = 0;
    ASSERT_EQ(DosCreateThread(&thread, SleepUntilStopped, 0, 0, 16384), NO_ERROR);
    ASSERT_TRUE(tarvo_test::Eventually([] { return kernelTid.load() != 0; }, tarvo_test::GENEROUS));
    const std::string own = V1CpuGroupOf(gettid());
    ASSERT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_IDLETIME, -31, thread), NO_ERROR);
    // Read straight after the call, without Eventually: the move has to be complete when
    // DosSetPriority returns.
    EXPECT_EQ(V1CpuGroupOf(kernelTid), std::string("/") + platform::detail::IDLE_GROUP_NAME);
    EXPECT_EQ(DosQueryIdleReach(), IDLE_EVERY_GROUP);
    std::ifstream idle(offer.V1CpuTop + "/" + platform::detail::IDLE_GROUP_NAME + "/cpu.idle");
    int value = 0;
    EXPECT_TRUE(idle >> value);
    EXPECT_EQ(value, 1);

    ASSERT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, 0, thread), NO_ERROR);
    EXPECT_EQ(V1CpuGroupOf(kernelTid), own) << "a regular thread is back in the process's group";

    // Entering a second time shows that leaving did not use the group up, and the thread is then
    // ended while still inside it.
    ASSERT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_IDLETIME, -31, thread), NO_ERROR);
    EXPECT_EQ(V1CpuGroupOf(kernelTid), std::string("/") + platform::detail::IDLE_GROUP_NAME);
    stop = true;
    ASSERT_EQ(DosKillThread(thread), NO_ERROR);
}

} // namespace
