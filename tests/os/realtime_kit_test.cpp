/*
 * Checks what AskRealtimeKit asks of the daemon, in which order, and what it reports as granted. A
 * Case scripts the daemon's limits and refusals; the test copies them into a ScriptedDaemon, which
 * stands in for the link, makes one call, and compares both the grant and the full list of
 * requests. No bus, real limit or real thread is touched, so the cases give the same result on any
 * machine.
 */
#include "platform/os/realtime_kit.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using platform::detail::AskRealtimeKit;
using platform::detail::DaemonGrant;
using platform::detail::RealtimeKitLimits;

constexpr rlim_t UNLIMITED = RLIM_INFINITY;
// In order: the highest real-time priority, the longest real-time run in microseconds and the best
// nice value the daemon gives.
constexpr RealtimeKitLimits DEBIAN_DEFAULTS{20, 200'000, -15};

// The daemon as scripted by a case; it records what it was asked.
class ScriptedDaemon : public platform::detail::RealtimeKitLink {
  public:
    // Empty until a case fills it, which stands for a daemon that cannot be reached.
    std::optional<RealtimeKitLimits> limits;
    rlimit rtTime{UNLIMITED, UNLIMITED};
    bool limitRefused = false;
    bool realtimeRefused = false;
    bool highPriorityRefused = false;
    // Requests in the order made. Reading the limits is not recorded, only attempts to change
    // something.
    std::vector<std::string> asked;

    std::optional<RealtimeKitLimits> Limits() override { return limits; }
    rlimit RealtimeTimeLimit() override { return rtTime; }
    // Records before it answers, so a refused request is in the list too. It leaves rtTime alone:
    // a later read still gives the scripted limit.
    bool SetRealtimeTimeLimit(rlim_t usec) override {
        asked.push_back("RLIMIT_RTTIME " + std::to_string(usec));
        return !limitRefused;
    }
    bool MakeThreadRealtime(pid_t tid, unsigned priority) override {
        asked.push_back("realtime " + std::to_string(tid) + " at " + std::to_string(priority));
        return !realtimeRefused;
    }
    bool MakeThreadHighPriority(pid_t tid, int nice) override {
        asked.push_back("high priority " + std::to_string(tid) + " at " + std::to_string(nice));
        return !highPriorityRefused;
    }
};

// The cases fill this by position, and the three refusals are plain bools in a row, so a change of
// order here would still compile and quietly alter what the cases mean.
struct Case {
    const char* name;
    std::optional<RealtimeKitLimits> limits;
    rlimit rtTime;
    bool limitRefused, realtimeRefused, highPriorityRefused;
    // The nice value the process could reach without the daemon. At -15 against the daemon's -15
    // there is nothing to gain, so high priority is not asked for.
    int ownBestNice;
    DaemonGrant granted;
    // Compared whole, so an extra, missing or reordered request fails the case even when the grant
    // is right.
    std::vector<std::string> asked;
};

// googletest finds this by the argument's type, so it must stay in the namespace of Case. Without
// it, a failure would print the bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class AskRealtimeKitTest : public testing::TestWithParam<Case> {};

TEST_P(AskRealtimeKitTest, AsksForTheLeastRealtimePriorityWithinTheDaemonsLimitsElseFallsBack) {
    const Case& c = GetParam();
    ScriptedDaemon daemon;
    daemon.limits = c.limits;
    daemon.rtTime = c.rtTime;
    daemon.limitRefused = c.limitRefused;
    daemon.realtimeRefused = c.realtimeRefused;
    daemon.highPriorityRefused = c.highPriorityRefused;
    // 4242 is only a number to look for in the recorded requests; no such thread is needed.
    EXPECT_EQ(AskRealtimeKit(daemon, 4242, c.ownBestNice), c.granted);
    EXPECT_EQ(daemon.asked, c.asked);
}

const rlimit NONE{UNLIMITED, UNLIMITED};

// The limit asked for is the smaller of the daemon's and the hard limit in force: 200000 against
// 50000 gives 50000. Hard limits of 5000 and a daemon maximum of 10000 are turned down before any
// limit is set, so the shortest accepted value lies above 10000 and no higher than 50000. The
// names become part of the test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Daemons, AskRealtimeKitTest,
    testing::Values(
        Case{"Granted",
             DEBIAN_DEFAULTS,
             NONE,
             false,
             false,
             false,
             0,
             DaemonGrant::Realtime,
             {"RLIMIT_RTTIME 200000", "realtime 4242 at 1"}},
        Case{"NoBusOrNoDaemon", std::nullopt, NONE, false, false, false, 0, DaemonGrant::Nothing, {}},
        // Refused real time: a better nice value from the daemon, or none where it refuses that too
        // or the user may set as good a one already.
        Case{"RealtimeRefused",
             DEBIAN_DEFAULTS,
             NONE,
             false,
             true,
             false,
             0,
             DaemonGrant::HighPriority,
             {"RLIMIT_RTTIME 200000", "realtime 4242 at 1", "high priority 4242 at -15"}},
        Case{"EverythingRefused",
             DEBIAN_DEFAULTS,
             NONE,
             false,
             true,
             true,
             0,
             DaemonGrant::Nothing,
             {"RLIMIT_RTTIME 200000", "realtime 4242 at 1", "high priority 4242 at -15"}},
        Case{"OwnNiceAsGood",
             DEBIAN_DEFAULTS,
             NONE,
             false,
             true,
             false,
             -15,
             DaemonGrant::Nothing,
             {"RLIMIT_RTTIME 200000", "realtime 4242 at 1"}},
        // A process that may not lower its limit to the daemon's is not served: not asked.
        Case{"LimitNotSet",
             DEBIAN_DEFAULTS,
             NONE,
             true,
             false,
             false,
             0,
             DaemonGrant::HighPriority,
             {"RLIMIT_RTTIME 200000", "high priority 4242 at -15"}},
        // A lower hard limit already in force is kept; one too short to run the timer safely is
        // not taken, nor is a daemon's maximum that short.
        Case{"LowerHardLimitKept",
             DEBIAN_DEFAULTS,
             rlimit{50'000, 50'000},
             false,
             false,
             false,
             0,
             DaemonGrant::Realtime,
             {"RLIMIT_RTTIME 50000", "realtime 4242 at 1"}},
        Case{"HardLimitTooShort",
             DEBIAN_DEFAULTS,
             rlimit{5'000, 5'000},
             false,
             false,
             false,
             0,
             DaemonGrant::HighPriority,
             {"high priority 4242 at -15"}},
        Case{"DaemonsLimitTooShort",
             RealtimeKitLimits{20, 10'000, -15},
             NONE,
             false,
             false,
             false,
             0,
             DaemonGrant::HighPriority,
             {"high priority 4242 at -15"}},
        Case{"NoRealtimePriorityToGive",
             RealtimeKitLimits{0, 200'000, -15},
             NONE,
             false,
             false,
             false,
             0,
             DaemonGrant::HighPriority,
             {"high priority 4242 at -15"}},
        Case{"NothingToGive",
             RealtimeKitLimits{0, 200'000, 0},
             NONE,
             false,
             false,
             false,
             0,
             DaemonGrant::Nothing,
             {}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
