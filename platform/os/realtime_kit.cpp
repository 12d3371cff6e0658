// RealtimeKit over sd-bus: one system-bus connection per request, driven by hand so that the
// connection, its authentication and every call end by one deadline.
#include "platform/os/realtime_kit.h"

#include <algorithm>
#include <cstdint>
#include <systemd/sd-bus.h>
#include <time.h>

namespace platform::detail {

// Obtains better scheduling for one thread from a daemon, real-time priority first and a better
// nice value second. AskRealtimeKit makes that choice through the link alone; SystemBusLink, which
// ConnectRealtimeKit creates, turns each request into a bus message and drives the connection
// until the reply comes. The limits must be read first, and RLIMIT_RTTIME lowered before real-time
// priority is requested. A real-time request that fails leaves the lowered limit in place and
// falls through to the nice value. The link's calls share one connection and one absolute
// deadline, so time spent in one is gone for the next.
DaemonGrant AskRealtimeKit(RealtimeKitLink& link, pid_t kernelTid, int ownBestNice) {
    const std::optional<RealtimeKitLimits> limits = link.Limits();
    if (!limits) return DaemonGrant::Nothing;
    if (limits->maxRealtimePriority >= static_cast<int>(REALTIME_KIT_PRIORITY) && limits->rtTimeUsecMax > 0) {
        // The daemon serves only a process whose real-time threads the kernel stops at its limit.
        // The hard limit can only come down.
        const rlimit current = link.RealtimeTimeLimit();
        // With a daemon maximum of 200000, an infinite hard limit gives 200000 and a hard limit of
        // 50000 gives 50000; one of 10000 falls below LEAST_REALTIME_TIME_US and skips to the nice
        // value. The check for a positive maximum matters here: a negative one would become huge
        // in the unsigned rlim_t.
        const rlim_t limit = std::min(static_cast<rlim_t>(limits->rtTimeUsecMax), current.rlim_max);
        if (limit >= LEAST_REALTIME_TIME_US && link.SetRealtimeTimeLimit(limit) &&
            link.MakeThreadRealtime(kernelTid, REALTIME_KIT_PRIORITY))
            return DaemonGrant::Realtime;
    }
    // Lower is better, so equality is no gain: with a daemon minimum of -15, an ownBestNice of -10
    // leads to a request for -15, while one of -15 ends in Nothing.
    const int nice = std::max(limits->minNiceLevel, -20);
    if (nice < ownBestNice && link.MakeThreadHighPriority(kernelTid, nice)) return DaemonGrant::HighPriority;
    return DaemonGrant::Nothing;
}

namespace {

constexpr char SERVICE[] = "org.freedesktop.RealtimeKit1";
constexpr char OBJECT[] = "/org/freedesktop/RealtimeKit1";
constexpr char INTERFACE[] = "org.freedesktop.RealtimeKit1";

std::uint64_t NowUsec() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1'000'000u + std::uint64_t(now.tv_nsec) / 1000u;
}

// Lives on the stack of Call, and the slot keeps a pointer to it, so the slot must be released
// before Call returns.
struct Pending {
    sd_bus_message* reply = nullptr;
};

// Takes its own reference because the bus drops its one after the callback. Error replies arrive
// here too, so a kept reply does not yet mean success.
int KeepReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    static_cast<Pending*>(userdata)->reply = sd_bus_message_ref(reply);
    return 0;
}

class SystemBusLink final : public RealtimeKitLink {
  public:
    SystemBusLink(sd_bus* bus, std::uint64_t deadline) : bus_(bus), deadline_(deadline) {}
    ~SystemBusLink() override { sd_bus_close_unref(bus_); } // no flush: nothing is left to send
    SystemBusLink(const SystemBusLink&) = delete;
    SystemBusLink& operator=(const SystemBusLink&) = delete;

    std::optional<RealtimeKitLimits> Limits() override {
        // The daemon answers Get only, not GetAll.
        RealtimeKitLimits limits;
        // The widths must match the wire types exactly: 'i' stores 32 bits and 'x' stores 64
        // through the pointer.
        std::int32_t priority = 0, nice = 0;
        std::int64_t rtTime = 0;
        if (!Property("MaxRealtimePriority", 'i', &priority) || !Property("RTTimeUSecMax", 'x', &rtTime) ||
            !Property("MinNiceLevel", 'i', &nice))
            return std::nullopt;
        limits.maxRealtimePriority = priority;
        limits.rtTimeUsecMax = rtTime;
        limits.minNiceLevel = nice;
        return limits;
    }

    rlimit RealtimeTimeLimit() override {
        // Stays infinite if getrlimit fails, which lets the daemon's maximum decide.
        rlimit limit{RLIM_INFINITY, RLIM_INFINITY};
        getrlimit(RLIMIT_RTTIME, &limit);
        return limit;
    }

    bool SetRealtimeTimeLimit(rlim_t usec) override {
        const rlimit limit{usec, usec};
        return setrlimit(RLIMIT_RTTIME, &limit) == 0;
    }

    bool MakeThreadRealtime(pid_t kernelTid, unsigned priority) override {
        return Succeeds("MakeThreadRealtime", "tu", std::uint64_t(kernelTid), std::uint32_t(priority));
    }

    bool MakeThreadHighPriority(pid_t kernelTid, int nice) override {
        return Succeeds("MakeThreadHighPriority", "ti", std::uint64_t(kernelTid), std::int32_t(nice));
    }

  private:
    // Sends the call and runs the connection until its reply or the deadline: the reply, or null.
    sd_bus_message* Call(sd_bus_message* call) {
        Pending pending;
        sd_bus_slot* slot = nullptr;
        const std::uint64_t now = NowUsec();
        // The deadline is checked before the subtraction, which would wrap when past it; a
        // difference of zero would select sd-bus's default timeout instead of none.
        if (now >= deadline_ ||
            sd_bus_call_async(bus_, &slot, call, KeepReply, &pending, deadline_ - now) < 0)
            return nullptr;
        while (pending.reply == nullptr) {
            const int processed = sd_bus_process(bus_, nullptr);
            if (processed < 0) break;
            // Progress was made and more may be queued, so process again before sleeping in the
            // wait.
            if (processed > 0) continue;
            const std::uint64_t time = NowUsec();
            if (time >= deadline_ || sd_bus_wait(bus_, deadline_ - time) < 0) break;
        }
        sd_bus_slot_unref(slot); // a call given up on: its reply, should it come, goes nowhere
        return pending.reply;
    }

    template <typename... Args>
    sd_bus_message* NewCall(const char* interface, const char* member, const char* types, Args... args) {
        sd_bus_message* call = nullptr;
        if (sd_bus_message_new_method_call(bus_, &call, SERVICE, OBJECT, interface, member) < 0)
            return nullptr;
        // The unref returns null, so this both frees the half-built message and reports the
        // failure.
        if (sd_bus_message_append(call, types, args...) < 0) return sd_bus_message_unref(call);
        return call;
    }

    template <typename... Args> bool Succeeds(const char* member, const char* types, Args... args) {
        sd_bus_message* call = NewCall(INTERFACE, member, types, args...);
        if (call == nullptr) return false;
        sd_bus_message* reply = Call(call);
        sd_bus_message_unref(call);
        const bool granted = reply != nullptr && !sd_bus_message_is_method_error(reply, nullptr);
        sd_bus_message_unref(reply);
        return granted;
    }

    // Get wraps its answer in a variant, so type must name the content and fit Value; another type
    // in the reply makes the read fail.
    template <typename Value> bool Property(const char* name, char type, Value* value) {
        sd_bus_message* call = NewCall("org.freedesktop.DBus.Properties", "Get", "ss", INTERFACE, name);
        if (call == nullptr) return false;
        sd_bus_message* reply = Call(call);
        sd_bus_message_unref(call);
        const char signature[] = {type, '\0'};
        const bool read = reply != nullptr && !sd_bus_message_is_method_error(reply, nullptr) &&
                          sd_bus_message_read(reply, "v", signature, value) > 0;
        sd_bus_message_unref(reply);
        return read;
    }

    sd_bus* bus_;
    std::uint64_t deadline_;
};

} // namespace

std::unique_ptr<RealtimeKitLink> ConnectRealtimeKit(std::chrono::milliseconds budget) {
    const std::uint64_t deadline =
        NowUsec() +
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(budget).count());
    // The connection is made at once; its authentication and greeting run with the first call.
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) return nullptr;
    return std::make_unique<SystemBusLink>(bus, deadline);
}

} // namespace platform::detail
