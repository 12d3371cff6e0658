// The monotonic clock, and a thread's run delay and processor time, as the scheduler accounts them.
#include "platform/os/dos.h"
#include "platform/os/idle_host.h"
#include "platform/os/unique_fd.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

// The calling thread's schedstat file ("run_ns run_delay_ns timeslices"), opened once per thread
// and read with pread: one system call per query, and closed when the thread ends.
class SchedstatFile {
  public:
    SchedstatFile() : fd_(open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}

    bool ReadRunDelay(ULONGLONG* runDelayNs) const {
        if (!fd_) return false;
        char text[96];
        const ssize_t length = pread(fd_.get(), text, sizeof text - 1, 0);
        if (length <= 0) return false;
        text[length] = '\0';
        char* cursor = nullptr;
        std::strtoull(text, &cursor, 10); // time on the processor, not needed here
        char* end = nullptr;
        errno = 0;
        const unsigned long long delay = std::strtoull(cursor, &end, 10);
        if (end == cursor || errno != 0) return false;
        *runDelayNs = delay;
        return true;
    }

  private:
    platform::UniqueFd fd_;
};

// The clocks of the idle host's threads: above every clock identifier of clock_gettime's own (a
// thread's is negative, the system's are small), the kernel's thread identifier added.
constexpr HCLOCK HOST_CLOCK_BASE = 0x4000'0000;

struct HostClocks {
    std::mutex mutex;
    std::map<pid_t, platform::UniqueFd> files; // kernel thread id -> its schedstat file
};

HostClocks& Clocks() {
    static auto* clocks = new HostClocks;
    return *clocks;
}

// The first field of a schedstat file: the thread's time on the processor, in nanoseconds. The
// scheduler brings it up to date whenever the thread leaves the processor, and a counter yields
// on every pass or sleeps, so it lags the truth by one pass at most.
bool ReadRunTime(int fd, ULONGLONG* runNs) {
    char text[96];
    const ssize_t length = pread(fd, text, sizeof text - 1, 0);
    if (length <= 0) return false;
    text[length] = '\0';
    char* end = nullptr;
    errno = 0;
    const unsigned long long run = std::strtoull(text, &end, 10);
    if (end == text || errno != 0) return false;
    *runNs = run;
    return true;
}

} // namespace

namespace platform::detail {

HCLOCK HostThreadClock(pid_t kernelTid) {
    const pid_t host = IdleHostPid();
    if (host == 0 || kernelTid <= 0 || kernelTid >= HOST_CLOCK_BASE) return 0;
    const std::string path =
        "/proc/" + std::to_string(host) + "/task/" + std::to_string(kernelTid) + "/schedstat";
    platform::UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return 0;
    HostClocks& clocks = Clocks();
    std::lock_guard lock(clocks.mutex);
    clocks.files[kernelTid] = std::move(file);
    return HOST_CLOCK_BASE + kernelTid;
}

void ForgetHostThreadClock(pid_t kernelTid) {
    HostClocks& clocks = Clocks();
    std::lock_guard lock(clocks.mutex);
    clocks.files.erase(kernelTid);
}

} // namespace platform::detail

ULONGLONG DosQueryMonotonicTime() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<ULONGLONG>(now.tv_sec) * 1'000'000'000u + static_cast<ULONGLONG>(now.tv_nsec);
}

APIRET DosQueryRunDelay(ULONGLONG* runDelayNs) {
    thread_local const SchedstatFile file;
    return file.ReadRunDelay(runDelayNs) ? NO_ERROR : ERROR_OPEN_FAILED;
}

// A thread's processor-time clock read from another thread is one system call that neither stops
// nor wakes the thread; the kernel adds the slice in progress, so the figure is current to the
// call. (Its schedstat file would need one open file per thread and a parse, for the same figure.)
APIRET DosQueryThreadTime(HCLOCK clock, ULONGLONG* runNs) {
    if (clock > HOST_CLOCK_BASE) {
        HostClocks& clocks = Clocks();
        std::lock_guard lock(clocks.mutex);
        const auto found = clocks.files.find(clock - HOST_CLOCK_BASE);
        if (found == clocks.files.end()) return ERROR_INVALID_HANDLE;
        return ReadRunTime(found->second.get(), runNs) ? NO_ERROR : ERROR_INVALID_HANDLE;
    }
    timespec run{};
    if (clock_gettime(static_cast<clockid_t>(clock), &run) != 0) return ERROR_INVALID_HANDLE;
    *runNs = static_cast<ULONGLONG>(run.tv_sec) * 1'000'000'000u + static_cast<ULONGLONG>(run.tv_nsec);
    return NO_ERROR;
}
