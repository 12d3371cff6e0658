#include "platform/os/idle_scope.h"

#include "platform/os/idle_group.h"
#include "platform/os/unique_fd.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace platform::detail {

namespace {

bool WriteText(const std::string& path, const std::string& text) {
    UniqueFd fd(open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd) return false;
    if (write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) return false;
    return fd.close();
}

std::string OwnV2Group() {
    std::ifstream file("/proc/self/cgroup");
    std::string line;
    while (std::getline(file, line))
        if (line.rfind("0::", 0) == 0) return line.substr(3);
    return {};
}

bool IdleIsSet(const std::string& group) {
    std::ifstream file(group + "/cpu.idle");
    int idle = 0;
    return (file >> idle) && idle == 1;
}

} // namespace

bool EnterV2TopIdleGroup(const std::string& v2Top) {
    // Shared by every meter; an empty group left behind costs nothing and is reused.
    const std::string group = v2Top + "/" + IDLE_GROUP_NAME;
    if (mkdir(group.c_str(), 0755) != 0 && errno != EEXIST) return false;
    if (!WriteText(group + "/cpu.idle", "1")) return false;
    // "0" is the writing process: this one, which has no other thread yet.
    return WriteText(group + "/cgroup.procs", "0") && OwnV2Group() == std::string("/") + IDLE_GROUP_NAME &&
           IdleIsSet(group);
}

bool EnterUserIdleScope(const std::string& v2Top, const std::string& managerGroup) {
    sd_bus* opened = nullptr;
    if (sd_bus_open_user(&opened) < 0) return false;
    const std::unique_ptr<sd_bus, decltype(&sd_bus_flush_close_unref)> bus(opened, sd_bus_flush_close_unref);
    // The meter waits for its host: a manager that does not answer soon is taken as none.
    sd_bus_set_method_call_timeout(bus.get(), 2'000'000);
    const std::string unit = "tarvo-counters-" + std::to_string(getpid()) + ".scope";
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // The manager's own root slice, "-.slice", puts the scope beside app.slice, session.slice and
    // background.slice: cpu.idle ranks a group among its siblings only. It leaves app.slice as it
    // was (a scope there asking for a cpu weight would give every app scope a group of its own).
    // A weight of 0 is CPUWeight=idle.
    const int rc = sd_bus_call_method(
        bus.get(), "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
        "org.freedesktop.systemd1.Manager", "StartTransientUnit", &error, nullptr, "ssa(sv)a(sa(sv))",
        unit.c_str(), "fail", 4, "PIDs", "au", 1, static_cast<std::uint32_t>(getpid()), "Slice", "s",
        "-.slice", "CPUWeight", "t", std::uint64_t{0}, "Description", "s", "Tarvo's idle counters", 0);
    sd_bus_error_free(&error);
    if (rc < 0) return false;
    // The manager moves the process when it runs the job, just after it answers: wait for it, up
    // to two seconds.
    const std::string wanted = managerGroup + "/" + unit;
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (OwnV2Group() == wanted) return IdleIsSet(v2Top + wanted);
        const timespec pause{0, 20'000'000};
        nanosleep(&pause, nullptr);
    }
    return false;
}

} // namespace platform::detail
