// Internal to platform/os: moving the calling process, whole, into a cgroup v2 group with cpu.idle
// set, where it competes only for what the group's siblings leave. v2 keeps every thread of a
// process in one group, so only a process that holds nothing but idle-class threads (the idle
// host) is placed. doc/idle-groups.md says which system gets which.
#pragma once

#include <string>

namespace platform::detail {

// Into the group IDLE_GROUP_NAME at the top of the v2 hierarchy mounted at v2Top, made if missing
// (root): idle against every other group, as each descends from one of its siblings.
bool EnterV2TopIdleGroup(const std::string& v2Top);

// Into a transient scope of the user manager whose group is managerGroup (below v2Top), with
// CPUWeight=idle, placed at the top of the manager's tree: idle against the user's apps, session
// services and background work. Asked for on the user's bus; the scope ends with the process.
bool EnterUserIdleScope(const std::string& v2Top, const std::string& managerGroup);

} // namespace platform::detail
