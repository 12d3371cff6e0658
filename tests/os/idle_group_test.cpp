/*
 * Checks how the way of running idle-class threads is picked from what the system offers. The
 * choice tests pass hand-made offers to ChooseIdleGroup and HostPlacing. The OfferFiles tests
 * write imitation proc and cgroup files into a temporary directory, have ReadIdleGroupOffer parse
 * them, and in several cases hand the result on to the chooser. The last test reads the real
 * system's files, runs only where the choice is V1IdleGroup, and follows a thread into the idle
 * group and out again through /proc. It shares two atomics with that thread, which must be reset
 * before the thread is created.
 */
#include "platform/os/dos.h"
#include "platform/os/idle_group.h"
#include "platform/os/idle_reach.h"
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
using platform::detail::HostPlacing;
using platform::detail::IdleGroupOffer;
using platform::detail::IdleMechanism;
using platform::detail::ReadIdleGroupOffer;

// One row of the table. Offer fields a row does not name keep the defaults of IdleGroupOffer, so a
// row spells out only what its system has.
struct ChoiceCase {
    const char* system;
    IdleGroupOffer offer;
    IdleMechanism expected;
};

// The rows pin an order of preference. An idle group at a writable top with cpu.idle wins,
// whatever autogroup says; next comes a scope under the user manager, if cpu.idle is there. The
// session host needs autogroup on, its nice value writable and the process in the root cpu group,
// all three. Failing these, a cpu controller or autogroup alone gives ClassInOwnGroup, and neither
// gives ClassAlone. A new row should differ from a neighbour in one fact, so that a failure points
// at that fact.
TEST(IdleGroupChoice, FollowsWhatTheSystemOffers) {
    const std::string v1 = "/sys/fs/cgroup/cpu";
    const std::string v2 = "/sys/fs/cgroup";
    const std::string manager = "/user.slice/user-1000.slice/user@1000.service";
    const ChoiceCase cases[] = {
        {"v1 cpu hierarchy with cpu.idle, root",
         {.Autogroup = true,
          .CpuControllerInUse = true,
          .V1CpuTop = v1,
          .V1CpuIdle = true,
          .V1TopWritable = true,
          .V1OwnGroup = "/"},
         IdleMechanism::V1IdleGroup},
        {"the same with autogroup off",
         {.CpuControllerInUse = true,
          .V1CpuTop = v1,
          .V1CpuIdle = true,
          .V1TopWritable = true,
          .V1OwnGroup = "/"},
         IdleMechanism::V1IdleGroup},
        {"v1 as an ordinary user",
         {.Autogroup = true,
          .CpuControllerInUse = true,
          .V1CpuTop = v1,
          .V1CpuIdle = true,
          .V1OwnGroup = "/"},
         IdleMechanism::ClassInOwnGroup},
        {"v1 before cpu.idle (Linux < 5.15)",
         {.Autogroup = true,
          .CpuControllerInUse = true,
          .V1CpuTop = v1,
          .V1TopWritable = true,
          .V1OwnGroup = "/"},
         IdleMechanism::ClassInOwnGroup},
        {"v2 with a cpu controller, its top unknown",
         {.Autogroup = true, .CpuControllerInUse = true},
         IdleMechanism::ClassInOwnGroup},
        {"the same, autogroup off", {.CpuControllerInUse = true}, IdleMechanism::ClassInOwnGroup},
        {"no cpu controller, autogroup on", {.Autogroup = true}, IdleMechanism::ClassInOwnGroup},
        {"no cpu controller, autogroup off", {}, IdleMechanism::ClassAlone},
        {"v1 at its top, autogroup on, an ordinary user",
         {.Autogroup = true,
          .CpuControllerInUse = true,
          .V1CpuTop = v1,
          .V1CpuIdle = true,
          .V1OwnGroup = "/",
          .InRootCpuGroup = true,
          .AutogroupWritable = true},
         IdleMechanism::SessionHost},
        {"no cpu controller, autogroup on, an ordinary user",
         {.Autogroup = true, .InRootCpuGroup = true, .AutogroupWritable = true},
         IdleMechanism::SessionHost},
        {"root where v1 has no cpu.idle, autogroup on",
         {.Autogroup = true,
          .CpuControllerInUse = true,
          .V1CpuTop = v1,
          .V1TopWritable = true,
          .V1OwnGroup = "/",
          .InRootCpuGroup = true,
          .AutogroupWritable = true},
         IdleMechanism::SessionHost},
        {"v1, in a child group (a container, a service): autogroups do not apply",
         {.Autogroup = true,
          .CpuControllerInUse = true,
          .V1CpuTop = v1,
          .V1CpuIdle = true,
          .V1OwnGroup = "/docker/abc",
          .InRootCpuGroup = false,
          .AutogroupWritable = true},
         IdleMechanism::ClassInOwnGroup},
        {"v2 with a cpu controller, in a user's slice",
         {.Autogroup = true, .CpuControllerInUse = true, .InRootCpuGroup = false, .AutogroupWritable = true},
         IdleMechanism::ClassInOwnGroup},
        {"autogroup on, its nice value not ours to change",
         {.Autogroup = true,
          .CpuControllerInUse = true,
          .V1CpuTop = v1,
          .V1CpuIdle = true,
          .V1OwnGroup = "/",
          .InRootCpuGroup = true},
         IdleMechanism::ClassInOwnGroup},
        {"autogroup off, v1 at its top, an ordinary user",
         {.CpuControllerInUse = true,
          .V1CpuTop = v1,
          .V1CpuIdle = true,
          .V1OwnGroup = "/",
          .InRootCpuGroup = true,
          .AutogroupWritable = true},
         IdleMechanism::ClassInOwnGroup},
        // cgroup v2 with systemd's user manager (Debian 12): whether app scopes share app.slice's
        // one cpu group or each has its own, the manager's tree is the user's to place a scope in.
        {"v2 under a user manager delegating cpu, an ordinary user",
         {.CpuControllerInUse = true,
          .InRootCpuGroup = false,
          .V2Top = v2,
          .V2CpuIdle = true,
          .UserManagerGroup = manager},
         IdleMechanism::UserIdleScope},
        {"the same with autogroup on: the autogroup would not help below the top",
         {.Autogroup = true,
          .CpuControllerInUse = true,
          .InRootCpuGroup = false,
          .AutogroupWritable = true,
          .V2Top = v2,
          .V2CpuIdle = true,
          .UserManagerGroup = manager},
         IdleMechanism::UserIdleScope},
        {"v2 under a user manager before cpu.idle, autogroup on",
         {.Autogroup = true,
          .CpuControllerInUse = true,
          .InRootCpuGroup = false,
          .AutogroupWritable = true,
          .V2Top = v2,
          .UserManagerGroup = manager},
         IdleMechanism::ClassInOwnGroup},
        {"v2 in a login session's scope, outside the user manager (ssh)",
         {.CpuControllerInUse = true, .InRootCpuGroup = false, .V2Top = v2, .V2CpuIdle = true},
         IdleMechanism::ClassInOwnGroup},
        {"v2 as root",
         {.CpuControllerInUse = true,
          .InRootCpuGroup = false,
          .V2Top = v2,
          .V2TopWritable = true,
          .V2CpuIdle = true},
         IdleMechanism::V2TopIdleGroup},
        {"v2 as root under its own user manager",
         {.CpuControllerInUse = true,
          .InRootCpuGroup = false,
          .V2Top = v2,
          .V2TopWritable = true,
          .V2CpuIdle = true,
          .UserManagerGroup = "/user.slice/user-0.slice/user@0.service"},
         IdleMechanism::V2TopIdleGroup},
        {"v2 as root before cpu.idle, in a service, autogroup on",
         {.Autogroup = true,
          .CpuControllerInUse = true,
          .InRootCpuGroup = false,
          .AutogroupWritable = true,
          .V2Top = v2,
          .V2TopWritable = true},
         IdleMechanism::ClassInOwnGroup},
        {"v2 as root before cpu.idle, at the top, autogroup on",
         {.Autogroup = true,
          .CpuControllerInUse = true,
          .InRootCpuGroup = true,
          .AutogroupWritable = true,
          .V2Top = v2,
          .V2TopWritable = true},
         IdleMechanism::SessionHost},
    };
    // EXPECT lets the loop go on after a mismatch, so one run shows each row that fails, named by
    // its system text.
    for (const ChoiceCase& each : cases)
        EXPECT_EQ(ChooseIdleGroup(each.offer), each.expected) << each.system;
}

// The host is made only where it helps: where its placing puts the counters where they yield more
// than in this process. An autogroup is of no use below the top cpu group, which the chooser knows.
TEST(IdleGroupChoice, TheHostIsPlacedOnlyWhereItHelps) {
    // The offer holds both v2 paths for every row, so only the mechanism can make one answer
    // differ from another.
    const IdleGroupOffer offer{.V2Top = "/sys/fs/cgroup",
                               .UserManagerGroup = "/user.slice/user-1000.slice/user@1000.service"};
    const struct {
        IdleMechanism mechanism;
        // Whether HostPlacing is expected to return something that converts to true.
        bool host;
    } cases[] = {
        {IdleMechanism::V1IdleGroup, false},   {IdleMechanism::ClassAlone, false},
        {IdleMechanism::V2TopIdleGroup, true}, {IdleMechanism::UserIdleScope, true},
        {IdleMechanism::SessionHost, true},    {IdleMechanism::ClassInOwnGroup, false},
    };
    // Only the presence of a placing is tested here, not what it contains. The mechanism is
    // printed as its number.
    for (const auto& each : cases)
        EXPECT_EQ(static_cast<bool>(HostPlacing(each.mechanism, offer)), each.host)
            << static_cast<int>(each.mechanism);
}

// Gives each test an empty directory of its own. Files written in a test stay for its later reads,
// which lets a test change one file and read again, but nothing carries over to the next test.
class OfferFiles : public ::testing::Test {
  protected:
    // mkdtemp fills in the X's in place, so the pattern has to be a writable array, and dir_ may
    // be set only after the call has succeeded.
    void SetUp() override {
        char pattern[] = "/tmp/tarvo-offer-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    // Runs after a failed assertion in the test body too, so the tree is removed either way.
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Makes missing parent directories, so a name may be a deep path. Writing a name again
    // replaces the old text. The stream is a temporary that closes at the end of its statement, so
    // the text is in the file before the path is returned to a reader.
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = dir_ + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << text;
        return path;
    }
    // Takes the texts of the three files that vary between cases, not their paths. Each call
    // rewrites them, so two reads in one test share only the cgroup tree written beside them.
    IdleGroupOffer Read(const std::string& mountinfo, const std::string& cgroups,
                        const std::string& autogroup) {
        // The process's own autogroup file is the same in each read: an ordinary file the test has
        // just created, which is why AutogroupWritable is expected to be true below.
        return ReadIdleGroupOffer(Write("mountinfo", mountinfo), Write("cgroup", cgroups),
                                  Write("autogroup", autogroup),
                                  Write("own-autogroup", "/autogroup-7 nice 0\n"));
    }

    // Also used as the start of the mount points in the mountinfo texts, so that lookups in the
    // hierarchy land in this directory and not in the real /sys.
    std::string dir_;
};

// Covers the mountinfo and cgroup formats where a loose parser would go wrong: optional fields,
// controllers with a common prefix, and escaped blanks.
TEST_F(OfferFiles, FindsTheTopOfAV1CpuHierarchyAndTheProcessGroupInIt) {
    Write("cpu/cpu.idle", "0\n");
    // A mount point with a blank in it, escaped as mountinfo does.
    Write("cpu tree/cpu.shares", "1024\n");
    // The first mount has an optional field, shared:9, before the lone hyphen and the second has
    // none, so the type and options must be found from the hyphen, not by counting fields. The
    // cpuset line comes first in the cgroup text: a match on the prefix "cpu" would take its group
    // "/" in place of "/user.slice/app".
    const IdleGroupOffer offer = Read("30 25 0:27 / " + dir_ +
                                          "/cpu rw,relatime shared:9 - cgroup cgroup rw,cpu,cpuacct\n"
                                          "31 25 0:28 / " +
                                          dir_ + "/cpuset rw - cgroup cgroup rw,cpuset\n",
                                      "5:cpuset:/\n4:cpu,cpuacct:/user.slice/app\n0::/\n", "1\n");
    EXPECT_TRUE(offer.Autogroup);
    EXPECT_TRUE(offer.CpuControllerInUse);
    // The top is the mount point of the line whose options name cpu, not that of the cpuset mount.
    EXPECT_EQ(offer.V1CpuTop, dir_ + "/cpu");
    EXPECT_TRUE(offer.V1CpuIdle);
    EXPECT_EQ(offer.V1OwnGroup, "/user.slice/app");
    EXPECT_FALSE(offer.InRootCpuGroup) << "below the top, the kernel does not group by session";
    EXPECT_TRUE(offer.AutogroupWritable);

    // The text holds a backslash and 040, octal for 32, the code of a blank, so the path must come
    // out as "cpu tree". That directory has cpu.shares but no cpu.idle, and the group is "/", so
    // this read turns round the cpu.idle, autogroup and root group answers of the first.
    const IdleGroupOffer older =
        Read("30 25 0:27 / " + dir_ + "/cpu\\040tree rw - cgroup cgroup rw,cpu\n", "1:cpu:/\n", "0\n");
    EXPECT_EQ(older.V1CpuTop, dir_ + "/cpu tree");
    EXPECT_FALSE(older.V1CpuIdle) << "no cpu.idle: a kernel before 5.15";
    EXPECT_FALSE(older.Autogroup);
    EXPECT_TRUE(older.InRootCpuGroup);
}

// Four systems where no top may be used: a partial v1 mount, a v2 tree without cpu.idle, a partial
// v2 mount, and a v2 tree that does not hand out cpu. Files that cannot be read come last.
TEST_F(OfferFiles, APartOfTheHierarchyOrAV2CpuControllerOffersNoTop) {
    Write("cpu/cpu.idle", "0\n");
    // Here cpu follows cpuset, so the names have to be compared whole.
    Write("v2/cgroup.subtree_control", "cpuset cpu io memory pids\n");
    Write("v2bare/cgroup.subtree_control", "\n");
    // The mount's root field is /container, not "/", so what is mounted is only a branch. The
    // process's group still reads "/", and must not be taken for the root cpu group on that
    // account.
    const IdleGroupOffer part =
        Read("30 25 0:27 /container " + dir_ + "/cpu rw - cgroup cgroup rw,cpu\n", "1:cpu:/\n", "0\n");
    EXPECT_TRUE(part.CpuControllerInUse);
    EXPECT_EQ(part.V1CpuTop, "") << "a container's view of a part of the hierarchy has no top to go to";
    EXPECT_FALSE(part.InRootCpuGroup);

    // The directory is writable to whoever runs the test, but the tree has no cpu.idle, so the
    // choice must stay ClassInOwnGroup even with a writable top.
    const IdleGroupOffer v2 =
        Read("40 25 0:30 / " + dir_ + "/v2 rw - cgroup2 cgroup2 rw,nsdelegate\n", "0::/user.slice\n", "0\n");
    EXPECT_TRUE(v2.CpuControllerInUse);
    EXPECT_FALSE(v2.InRootCpuGroup);
    EXPECT_EQ(ChooseIdleGroup(v2), IdleMechanism::ClassInOwnGroup);

    // The same tree as before, with only the mount's root field and the process's group changed;
    // the branch in the root field alone takes the top away.
    const IdleGroupOffer v2Part =
        Read("40 25 0:30 /docker/abc " + dir_ + "/v2 rw - cgroup2 cgroup2 rw\n", "0::/\n", "0\n");
    EXPECT_TRUE(v2Part.CpuControllerInUse) << "a container's part of v2 still competes with its siblings";
    EXPECT_EQ(v2Part.V2Top, "") << "and has no top to go to";
    EXPECT_EQ(ChooseIdleGroup(v2Part), IdleMechanism::ClassInOwnGroup);

    // An empty subtree_control means cpu is not enabled below the top, so all processes compete in
    // the root group. With autogroup off as well, the idle class is all that remains.
    const IdleGroupOffer bare =
        Read("40 25 0:30 / " + dir_ + "/v2bare rw - cgroup2 cgroup2 rw\n", "0::/\n", "0\n");
    EXPECT_FALSE(bare.CpuControllerInUse);
    EXPECT_TRUE(bare.InRootCpuGroup);
    EXPECT_EQ(ChooseIdleGroup(bare), IdleMechanism::ClassAlone);

    // None of the four paths exists. Each must read as "not offered" and not as an error.
    const IdleGroupOffer unreadable =
        ReadIdleGroupOffer(dir_ + "/none", dir_ + "/none", dir_ + "/none", dir_ + "/none");
    EXPECT_FALSE(unreadable.Autogroup);
    EXPECT_FALSE(unreadable.AutogroupWritable);
    EXPECT_FALSE(unreadable.CpuControllerInUse);
}

// A Debian 12 desktop's tree: the user manager delegates cpu; as booted app.slice does not enable
// it below itself, so an app scope has no cpu files and competes in app.slice's group (S0); once a
// unit there asks for a cpu property every scope has a group of its own (S1).
TEST_F(OfferFiles, FindsTheUserManagerAboveAnAppScopeWhetherOrNotTheScopeHasACpuGroup) {
    const std::string manager = "/user.slice/user-1000.slice/user@1000.service";
    // The scope lies two levels below the manager, so the manager has to be found by walking up or
    // searching the path, not by looking at the parent.
    const std::string scope = manager + "/app.slice/app-tarvo-1.scope";
    Write("v2/cgroup.subtree_control", "cpu memory pids\n");
    Write("v2/user.slice/cgroup.subtree_control", "cpu memory pids\n");
    Write("v2" + manager + "/cgroup.subtree_control", "cpu memory pids\n");
    Write("v2" + manager + "/app.slice/cpu.weight", "100\n");
    Write("v2" + manager + "/app.slice/cpu.idle", "0\n");
    // Without cpu in this list the scope gets no cpu files. The memory.max written next creates
    // the scope's directory, so the lookup finds a directory that exists but has no cpu group.
    Write("v2" + manager + "/app.slice/cgroup.subtree_control", "memory pids\n");
    Write("v2" + scope + "/memory.max", "max\n");
    const std::string mountinfo = "40 25 0:30 / " + dir_ + "/v2 rw - cgroup2 cgroup2 rw,nsdelegate\n";
    const IdleGroupOffer shared = Read(mountinfo, "0::" + scope + "\n", "0\n");
    EXPECT_EQ(shared.V2Top, dir_ + "/v2");
    EXPECT_TRUE(shared.V2CpuIdle) << "S0: the scope's cpu group is app.slice's, which knows cpu.idle";
    EXPECT_EQ(shared.UserManagerGroup, manager);
    EXPECT_FALSE(shared.InRootCpuGroup);
    // The expected value is asked of the system, since it depends on who runs the test: the
    // directory belongs to that user and is normally writable.
    EXPECT_EQ(shared.V2TopWritable, access((dir_ + "/v2").c_str(), W_OK) == 0);
    // A writable top with cpu.idle would be chosen ahead of the user manager, as the table above
    // shows, so the copy clears that flag to stand for an ordinary user.
    IdleGroupOffer asUser = shared;
    asUser.V2TopWritable = false;
    EXPECT_EQ(ChooseIdleGroup(asUser), IdleMechanism::UserIdleScope);

    // Replaces the earlier list, now with cpu in it, and the scope gets cpu files of its own as
    // the kernel would give it.
    Write("v2" + manager + "/app.slice/cgroup.subtree_control", "cpu memory pids\n");
    Write("v2" + scope + "/cpu.weight", "100\n");
    Write("v2" + scope + "/cpu.idle", "0\n");
    const IdleGroupOffer own = Read(mountinfo, "0::" + scope + "\n", "0\n");
    EXPECT_TRUE(own.V2CpuIdle) << "S1";
    EXPECT_EQ(own.UserManagerGroup, manager);

    // A kernel before cpu.idle (Linux < 5.15): weights, no idle.
    std::filesystem::remove(dir_ + "/v2" + scope + "/cpu.idle");
    // The scope still has cpu.weight and so a cpu group of its own. The cpu.idle left in app.slice
    // belongs to another group, and a search that went on upwards to it would wrongly answer true.
    EXPECT_FALSE(Read(mountinfo, "0::" + scope + "\n", "0\n").V2CpuIdle);

    // A login session's scope (ssh) is outside the manager: its tree is not ours to place in.
    Write("v2/user.slice/user-1000.slice/session-3.scope/cpu.weight", "100\n");
    Write("v2/user.slice/user-1000.slice/session-3.scope/cpu.idle", "0\n");
    const IdleGroupOffer login = Read(mountinfo, "0::/user.slice/user-1000.slice/session-3.scope\n", "0\n");
    EXPECT_TRUE(login.V2CpuIdle);
    EXPECT_EQ(login.UserManagerGroup, "");

    // A manager that does not enable cpu below itself has no cpu groups to place a scope among.
    Write("v2" + manager + "/cgroup.subtree_control", "memory pids\n");
    // Only the manager's own list has changed; app.slice and the scope keep their cpu files. The
    // manager is therefore judged by what it enables, not by what lies below it.
    EXPECT_EQ(Read(mountinfo, "0::" + scope + "\n", "0\n").UserManagerGroup, "");
}

// The live system: where it offers the idle group, an idle-class thread is in it, and a thread that
// leaves the idle class goes back to the process's group.
std::atomic<pid_t> kernelTid{0};
std::atomic<bool> stop{false};
// The body of the live test's thread. It publishes its kernel thread id, because /proc is indexed
// by that and not by the TID DosCreateThread gives back, then stays alive so that its group can be
// read.
void SleepUntilStopped(ULONG) {
    kernelTid = gettid();
    while (!stop)
        DosSleep(1);
}

// The thread's group in the v1 hierarchy that holds the cpu controller; empty without one.
std::string V1CpuGroupOf(pid_t task) {
    // A line reads "id:controllers:path", with the controllers separated by commas.
    std::ifstream file("/proc/self/task/" + std::to_string(task) + "/cgroup");
    std::string line;
    while (std::getline(file, line)) {
        const auto first = line.find(':');
        const auto second = line.find(':', first + 1);
        // Commas at both ends let one search match a whole name: "4:cpu,cpuacct:/user.slice/app"
        // gives ",cpu,cpuacct,", which contains ",cpu,", and the result is "/user.slice/app". For
        // "5:cpuset:/" it is ",cpuset,", which does not match, and for the v2 line "0::/" it is
        // ",,".
        const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
        if (controllers.find(",cpu,") != std::string::npos) return line.substr(second + 1);
    }
    // Reached also when the file cannot be opened, for instance because the thread has ended.
    return {};
}

// Takes one thread from the starting class to idle, to regular and to idle again, and after each
// change reads its group from the kernel instead of trusting the return code.
TEST(IdleGroupLive, AnIdleThreadIsInTheIdleGroupAndARegularOneIsNot) {
    const IdleGroupOffer offer =
        ReadIdleGroupOffer("/proc/self/mountinfo", "/proc/self/cgroup",
                           "/proc/sys/kernel/sched_autogroup_enabled", "/proc/self/autogroup");
    if (ChooseIdleGroup(offer) != IdleMechanism::V1IdleGroup)
        GTEST_SKIP() << "this system offers no idle group (a v1 cpu hierarchy with cpu.idle, as root)";
    // Both must be reset before the thread exists: a stop left true by an earlier run in this
    // process would end it at once, and an old kernelTid would satisfy the wait below too early.
    stop = false;
    kernelTid = 0;
    TID thread = 0;
    ASSERT_EQ(DosCreateThread(&thread, SleepUntilStopped, 0, 0, 16384), NO_ERROR);
    // The new thread may not have run yet. Until it stores its id, V1CpuGroupOf would be looking
    // for task 0.
    ASSERT_TRUE(tarvo_test::Eventually([] { return kernelTid.load() != 0; }, tarvo_test::GENEROUS));
    // The calling thread stays in the process's group throughout, so its group is what the other
    // one must return to.
    const std::string own = V1CpuGroupOf(gettid());
    ASSERT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_IDLETIME, -31, thread), NO_ERROR);
    EXPECT_EQ(V1CpuGroupOf(kernelTid), std::string("/") + platform::detail::IDLE_GROUP_NAME);
    EXPECT_EQ(DosQueryIdleReach(), IDLE_EVERY_GROUP);
    // Reads the setting through the hierarchy's mount point: being in a group of the right name is
    // not enough, since the group is idle only while its cpu.idle is 1.
    std::ifstream idle(offer.V1CpuTop + "/" + platform::detail::IDLE_GROUP_NAME + "/cpu.idle");
    int value = 0;
    EXPECT_TRUE(idle >> value);
    EXPECT_EQ(value, 1);

    ASSERT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, 0, thread), NO_ERROR);
    EXPECT_EQ(V1CpuGroupOf(kernelTid), own) << "a regular thread is back in the process's group";

    // Entering a second time shows that leaving the group did not use it up.
    ASSERT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_IDLETIME, -31, thread), NO_ERROR);
    EXPECT_EQ(V1CpuGroupOf(kernelTid), std::string("/") + platform::detail::IDLE_GROUP_NAME);
    stop = true;
    ASSERT_EQ(DosKillThread(thread), NO_ERROR);
}

} // namespace
