// The monotonic clock, and a thread's run delay and processor time, as the scheduler accounts them.
#include "platform/os/dos.h"
#include "platform/os/unique_fd.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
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

} // namespace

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
    timespec run{};
    if (clock_gettime(static_cast<clockid_t>(clock), &run) != 0) return ERROR_INVALID_HANDLE;
    *runNs = static_cast<ULONGLONG>(run.tv_sec) * 1'000'000'000u + static_cast<ULONGLONG>(run.tv_nsec);
    return NO_ERROR;
}
