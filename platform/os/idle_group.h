// Internal to platform/os: making idle-class threads idle against other scheduling groups. The idle
// class is idle only within its own group; between groups the kernel shares a busy processor by the
// groups' weights. doc/idle-groups.md says which system gets which mechanism.
#pragma once

#include <string>
#include <sys/types.h>

namespace platform::detail {

// What the system offers, as read from /proc and the cgroup file systems.
struct IdleGroupOffer {
    bool Autogroup = false;          // sched_autogroup_enabled: every session a group
    bool CpuControllerInUse = false; // a v1 cpu hierarchy, or cpu in the v2 root's subtree_control
    std::string V1CpuTop{};          // where the v1 cpu hierarchy's top is mounted; empty without one
    bool V1CpuIdle = false;          // the hierarchy knows cpu.idle (Linux 5.15 and later)
    bool V1TopWritable = false;      // we may make a group at its top
    std::string V1OwnGroup{};        // the process's own group in it, below V1CpuTop ("/" at the top)
    bool InRootCpuGroup = true;      // in the top group of the cpu controller in use: autogroups apply
    bool AutogroupWritable = false;  // the process may raise its autogroup's nice value
    std::string V2Top{};             // where the v2 hierarchy is mounted, when its top enables cpu
    bool V2TopWritable = false;      // we may make a group at its top (root)
    bool V2CpuIdle = false;          // its cpu groups know cpu.idle (Linux 5.15 and later)
    std::string UserManagerGroup{};  // the group of the user manager (user@UID.service) the process
                                     // runs under, when it enables cpu below itself; empty otherwise
};

enum class IdleMechanism {
    V1IdleGroup,    // counters in an idle group at the top of the v1 cpu hierarchy: idle against all
    ClassAlone,     // no group scheduling at all: the idle class is idle against all
    V2TopIdleGroup, // counters in a host process in an idle group at the top of v2: idle against all
    UserIdleScope,  // counters in a host process in an idle scope at the top of the user manager's
                    // tree: idle against the user's apps and services, not the system's or others'
    SessionHost,    // counters in a host process of their own session, its autogroup at nice 19
    ClassInOwnGroup // the idle class only: idle against the process's own group, not others
};

IdleMechanism ChooseIdleGroup(const IdleGroupOffer& offer);

// Reads the offer from the given files (the real ones: /proc/self/mountinfo, /proc/self/cgroup,
// /proc/sys/kernel/sched_autogroup_enabled and /proc/self/autogroup); a file that cannot be read
// offers nothing.
IdleGroupOffer ReadIdleGroupOffer(const std::string& mountinfo, const std::string& ownCgroups,
                                  const std::string& autogroupSwitch, const std::string& ownAutogroup);

// The offer of the real files and the mechanism chosen from it, once for the process.
const IdleGroupOffer& ChosenIdleOffer();
IdleMechanism ChosenIdleMechanism();

// The group at the top of the v1 cpu hierarchy where idle-class threads go, and at the top of the
// v2 hierarchy where the host goes.
inline constexpr const char* IDLE_GROUP_NAME = "tarvo-idle";

// Called for a thread just made idle-class, and for one that leaves the idle class. Best effort:
// a thread that cannot be placed keeps the idle class alone, and the process's reach says so.
void JoinIdleGroup(pid_t kernelTid);
void LeaveIdleGroup(pid_t kernelTid);

// Whether a thread could not be placed in the v1 idle group.
bool IdleGroupPlacementFailed();

} // namespace platform::detail
