// Real-time priority from RealtimeKit, the system-bus daemon that desktops run to hand bounded
// SCHED_RR to ordinary users' threads (audio servers get theirs from it). Asked only for a
// thread whose process may not set real-time priority itself.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <sys/resource.h>
#include <sys/types.h>

namespace platform::detail {

// What the daemon grants at most, from its properties.
struct RealtimeKitLimits {
    int maxRealtimePriority = 0;
    long long rtTimeUsecMax = 0; // the RLIMIT_RTTIME a client must have set, at most
    int minNiceLevel = 0;
};

// The talk with the daemon, behind an interface so that the choice can be tried without a bus.
class RealtimeKitLink {
  public:
    virtual ~RealtimeKitLink() = default;
    // Empty where there is no bus or no daemon on it.
    virtual std::optional<RealtimeKitLimits> Limits() = 0;
    virtual rlimit RealtimeTimeLimit() = 0;
    // Sets RLIMIT_RTTIME, soft and hard, for the whole process.
    virtual bool SetRealtimeTimeLimit(rlim_t usec) = 0;
    virtual bool MakeThreadRealtime(pid_t kernelTid, unsigned priority) = 0;
    virtual bool MakeThreadHighPriority(pid_t kernelTid, int nice) = 0;
};

enum class DaemonGrant { Nothing, Realtime, HighPriority };

// Below this RLIMIT_RTTIME a long harvest of the counters on a loaded machine could reach the
// limit, and the kernel would end the meter for it.
inline constexpr rlim_t LEAST_REALTIME_TIME_US = 20'000;
// Pre-empts every ordinary thread; nothing of ours needs to pre-empt another real-time thread.
inline constexpr unsigned REALTIME_KIT_PRIORITY = 1;

// Asks for real-time priority for the thread, else for a nice value better than ownBestNice
// (the best the user may set), and says what was granted.
DaemonGrant AskRealtimeKit(RealtimeKitLink& link, pid_t kernelTid, int ownBestNice);

// The daemon on the system bus. Every call of the link shares one deadline, budget from now: a
// hung bus or daemon holds up the thread's start for no longer.
std::unique_ptr<RealtimeKitLink> ConnectRealtimeKit(std::chrono::milliseconds budget);

} // namespace platform::detail
