#include "platform/os/idle_group.h"

#include "platform/os/unique_fd.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::detail {

namespace {

// Empty text gives no parts. An empty part between separators is kept, but a trailing separator
// adds none: "a,,b," gives "a", "" and "b".
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, separator))
        parts.push_back(part);
    return parts;
}

bool Contains(const std::vector<std::string>& words, const std::string& word) {
    for (const std::string& each : words)
        if (each == word) return true;
    return false;
}

// mountinfo escapes blanks and backslashes in paths as \ooo.
std::string Unescape(const std::string& field) {
    std::string path;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Three characters must follow the backslash, otherwise it is copied as it stands. In
        // "/a\040b" the digits 040 are octal for 32, a blank, so the result is "/a b".
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string octal = field.substr(i + 1, 3);
            if (octal.find_first_not_of("01234567") == std::string::npos) {
                path += static_cast<char>(std::stoi(octal, nullptr, 8));
                // With the loop's own step this passes all four characters of the escape.
                i += 3;
                continue;
            }
        }
        path += field[i];
    }
    return path;
}

bool FileExists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

bool WriteText(const std::string& path, const std::string& text) {
    // Without O_CREAT a missing control file is a failure, not a new file.
    UniqueFd fd(open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd) return false;
    // The text has to go in one write: a control file takes each write as a complete value, so a
    // short one counts as failure and is not continued.
    if (write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) return false;
    return fd.close();
}

// One line of mountinfo: "id parent dev root mountpoint options [optional...] - type source super".
struct Mount {
    std::string Root, MountPoint, Type;
    std::vector<std::string> SuperOptions;
};

bool ParseMount(const std::string& line, Mount* mount) {
    const std::vector<std::string> fields = Split(line, ' ');
    // Fields 0 to 5 are fixed and any number of optional ones may follow, so the dash is searched
    // for from 6. With one optional field it is at 7, the type at 8 and the super options at 10.
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-")
        ++dash;
    // Also catches a line without a dash, where the search stopped at the end, and one too short
    // to hold the fixed fields.
    if (dash + 3 >= fields.size()) return false;
    mount->Root = Unescape(fields[3]);
    mount->MountPoint = Unescape(fields[4]);
    mount->Type = fields[dash + 1];
    mount->SuperOptions = Split(fields[dash + 3], ',');
    return true;
}

// The process's group in the v1 hierarchy of the cpu controller, from lines "n:cpu,cpuacct:/path".
std::string OwnV1CpuGroup(const std::string& ownCgroups) {
    std::ifstream file(ownCgroups);
    std::string line;
    while (std::getline(file, line)) {
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        // With no first colon, first + 1 wraps to 0 and the second search is harmless; its result
        // is dropped here.
        if (first == std::string::npos || second == std::string::npos) continue;
        // Whole names are compared, so "cpuset" or "cpuacct" alone does not match.
        // "4:cpu,cpuacct:/a" yields "/a".
        if (Contains(Split(line.substr(first + 1, second - first - 1), ','), "cpu"))
            return line.substr(second + 1);
    }
    return "/";
}

// The process's group in the v2 hierarchy, from the line "0::/path".
std::string OwnV2Group(const std::string& ownCgroups) {
    std::ifstream file(ownCgroups);
    std::string line;
    while (std::getline(file, line))
        if (line.rfind("0::", 0) == 0) return line.substr(3);
    return "/";
}

std::string FirstLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

bool EnablesCpuBelow(const std::string& group) {
    return Contains(Split(FirstLine(group + "/cgroup.subtree_control"), ' '), "cpu");
}

// The cpu group the process competes in is the nearest one with a weight: an app scope of a user
// manager whose app slice does not enable cpu below itself shares that slice's group, and has no
// cpu files of its own.
bool CpuGroupKnowsIdle(const std::string& top, std::string group) {
    while (!group.empty() && group != "/") {
        if (FileExists(top + group + "/cpu.weight")) return FileExists(top + group + "/cpu.idle");
        group = group.substr(0, group.rfind('/'));
    }
    return false;
}

// The user manager's group above the process: the path up to its "user@UID.service".
std::string UserManagerAbove(const std::string& group) {
    static const std::regex manager("^(.*/user@[0-9]+\\.service)(/.*)?$");
    std::smatch match;
    return std::regex_match(group, match, manager) ? match[1].str() : std::string();
}

} // namespace

IdleMechanism ChooseIdleGroup(const IdleGroupOffer& offer) {
    if (!offer.V1CpuTop.empty() && offer.V1CpuIdle && offer.V1TopWritable) return IdleMechanism::V1IdleGroup;
    if (!offer.Autogroup && !offer.CpuControllerInUse) return IdleMechanism::ClassAlone;
    // v2 keeps a process's threads in one group, so the counters go in a host process there.
    if (!offer.V2Top.empty() && offer.V2CpuIdle && offer.V2TopWritable) return IdleMechanism::V2TopIdleGroup;
    if (!offer.V2Top.empty() && offer.V2CpuIdle && !offer.UserManagerGroup.empty())
        return IdleMechanism::UserIdleScope;
    // The kernel groups by session only the tasks of the top cpu group; below it a session of its
    // own changes nothing.
    if (offer.Autogroup && offer.InRootCpuGroup && offer.AutogroupWritable) return IdleMechanism::SessionHost;
    return IdleMechanism::ClassInOwnGroup;
}

IdleGroupOffer ReadIdleGroupOffer(const std::string& mountinfo, const std::string& ownCgroups,
                                  const std::string& autogroupSwitch, const std::string& ownAutogroup) {
    IdleGroupOffer offer;
    {
        std::ifstream file(autogroupSwitch);
        int enabled = 0;
        offer.Autogroup = (file >> enabled) && enabled != 0;
    }
    offer.AutogroupWritable = access(ownAutogroup.c_str(), W_OK) == 0;
    bool v2Cpu = false;
    std::ifstream file(mountinfo);
    std::string line;
    while (std::getline(file, line)) {
        Mount mount;
        if (!ParseMount(line, &mount)) continue;
        if (mount.Type == "cgroup" && Contains(mount.SuperOptions, "cpu")) {
            offer.CpuControllerInUse = true;
            // A mount of a part of the hierarchy has no top to place a group at.
            if (mount.Root != "/" || !offer.V1CpuTop.empty()) continue;
            offer.V1CpuTop = mount.MountPoint;
            offer.V1CpuIdle = FileExists(mount.MountPoint + "/cpu.idle");
            offer.V1TopWritable = access(mount.MountPoint.c_str(), W_OK) == 0;
        } else if (mount.Type == "cgroup2" && EnablesCpuBelow(mount.MountPoint)) {
            v2Cpu = true;
            // A part of the hierarchy (a container's) competes all the same, but has no top.
            if (mount.Root != "/" || !offer.V2Top.empty()) continue;
            offer.V2Top = mount.MountPoint;
            offer.V2TopWritable = access(mount.MountPoint.c_str(), W_OK) == 0;
        }
    }
    offer.CpuControllerInUse |= v2Cpu;
    if (!offer.V2Top.empty()) {
        const std::string own = OwnV2Group(ownCgroups);
        offer.V2CpuIdle = CpuGroupKnowsIdle(offer.V2Top, own);
        const std::string manager = UserManagerAbove(own);
        if (!manager.empty() && EnablesCpuBelow(offer.V2Top + manager)) offer.UserManagerGroup = manager;
    }
    if (!offer.V1CpuTop.empty()) offer.V1OwnGroup = OwnV1CpuGroup(ownCgroups);
    if (!offer.V1CpuTop.empty())
        offer.InRootCpuGroup = offer.V1OwnGroup == "/";
    else if (v2Cpu)
        offer.InRootCpuGroup = OwnV2Group(ownCgroups) == "/";
    else if (offer.CpuControllerInUse)
        offer.InRootCpuGroup = false; // a part of a v1 hierarchy
    return offer;
}

namespace {

struct IdlePlacement {
    IdleGroupOffer Offer;
    IdleMechanism Mechanism = IdleMechanism::ClassInOwnGroup;
    bool GroupReady = false; // the idle group exists with cpu.idle set
};

std::mutex PlacementMutex;
std::atomic<bool> PlacementFailed{false};

// Chosen once for the process, at the first question.
IdlePlacement& Placement() {
    // Later changes to mounts or groups are not noticed. The reference is mutable because
    // GroupReady changes after this, so callers hold PlacementMutex.
    static IdlePlacement placement = [] {
        IdlePlacement chosen;
        chosen.Offer = ReadIdleGroupOffer("/proc/self/mountinfo", "/proc/self/cgroup",
                                          "/proc/sys/kernel/sched_autogroup_enabled", "/proc/self/autogroup");
        chosen.Mechanism = ChooseIdleGroup(chosen.Offer);
        return chosen;
    }();
    return placement;
}

std::string IdleGroupPath(const IdleGroupOffer& offer) {
    return offer.V1CpuTop + "/" + IDLE_GROUP_NAME;
}

// Made on first use and shared by every meter: an empty group left behind costs nothing, and the
// next start reuses it.
bool MakeIdleGroup(IdlePlacement& placement) {
    if (placement.GroupReady) return true;
    const std::string group = IdleGroupPath(placement.Offer);
    // A group that exists already, from an earlier run or another process, is as good as a new
    // one.
    if (mkdir(group.c_str(), 0755) != 0 && errno != EEXIST) return false;
    // Written for a reused group too, and before any thread is moved in. If it fails, GroupReady
    // stays false and the next join tries again.
    placement.GroupReady = WriteText(group + "/cpu.idle", "1");
    return placement.GroupReady;
}

} // namespace

const IdleGroupOffer& ChosenIdleOffer() {
    std::lock_guard lock(PlacementMutex);
    return Placement().Offer;
}

IdleMechanism ChosenIdleMechanism() {
    std::lock_guard lock(PlacementMutex);
    return Placement().Mechanism;
}

bool IdleGroupPlacementFailed() {
    return PlacementFailed.load(std::memory_order_relaxed);
}

// Takes the kernel's thread id, not a TID. Writing it to "tasks" moves that one thread, not the
// whole process.
void JoinIdleGroup(pid_t kernelTid) {
    std::lock_guard lock(PlacementMutex);
    IdlePlacement& placement = Placement();
    if (placement.Mechanism != IdleMechanism::V1IdleGroup) return;
    // One failure, in making the group or in moving the thread, marks the whole process, even if
    // later joins succeed.
    if (!MakeIdleGroup(placement) ||
        !WriteText(IdleGroupPath(placement.Offer) + "/tasks", std::to_string(kernelTid)))
        PlacementFailed.store(true, std::memory_order_relaxed);
}

void LeaveIdleGroup(pid_t kernelTid) {
    std::lock_guard lock(PlacementMutex);
    IdlePlacement& placement = Placement();
    // Until the group is ready no thread can have been moved into it, so there is nothing to undo.
    if (placement.Mechanism != IdleMechanism::V1IdleGroup || !placement.GroupReady) return;
    // The top group is "/", which becomes empty to avoid a double slash: "/cpu" and "/" give
    // "/cpu/tasks", while "/cpu" and "/a" give "/cpu/a/tasks".
    const std::string own = placement.Offer.V1OwnGroup == "/" ? "" : placement.Offer.V1OwnGroup;
    WriteText(placement.Offer.V1CpuTop + own + "/tasks", std::to_string(kernelTid));
}

} // namespace platform::detail
