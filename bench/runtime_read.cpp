// How the timer best reads a counter thread's run time: the thread's processor-time clock against
// its schedstat file, both read from another thread while an idle-class thread spins and yields as
// a counter does. Prints each way's cost per read and how far the two figures lie apart.
// Usage: bench-runtime-read [READS]
#include "platform/os/dos.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::atomic<pid_t> CounterTid{0};

void Counter(ULONG) {
    CounterTid = gettid();
    for (;;)
        DosSleep(0);
}

bool ReadSchedstat(int fd, ULONGLONG* runNs) {
    char text[96];
    const ssize_t length = pread(fd, text, sizeof text - 1, 0);
    if (length <= 0) return false;
    text[length] = '\0';
    *runNs = std::strtoull(text, nullptr, 10);
    return true;
}

double NsPerRead(int reads, auto read) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < reads; ++i)
        read();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / reads;
}

} // namespace

int main(int argc, char** argv) {
    const int reads = argc > 1 ? std::atoi(argv[1]) : 100000;
    TID thread = 0;
    ULONG processor = 0;
    DosQueryProcessors(&processor, 1);
    if (DosCreateThread(&thread, Counter, 0, 0, 0) != NO_ERROR) return 1;
    DosSetPriority(PRTYS_THREAD, PRTYC_IDLETIME, -31, thread);
    DosSetThreadAffinity(thread, processor);
    while (CounterTid == 0)
        DosSleep(1);
    HCLOCK clock = 0;
    if (DosQueryThreadClock(thread, &clock) != NO_ERROR) return 1;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", int(CounterTid.load()));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1;

    ULONGLONG sink = 0, value = 0;
    const double clockNs = NsPerRead(reads, [&] { DosQueryThreadTime(clock, &value), sink += value; });
    const double fileNs = NsPerRead(reads, [&] { ReadSchedstat(fd, &value), sink += value; });
    // The same instant both ways, back to back in either order: how far apart the figures are.
    double apart = 0;
    constexpr int PAIRS = 1000;
    for (int i = 0; i < PAIRS; ++i) {
        ULONGLONG byClock = 0, byFile = 0;
        if (i % 2) {
            DosQueryThreadTime(clock, &byClock);
            ReadSchedstat(fd, &byFile);
        } else {
            ReadSchedstat(fd, &byFile);
            DosQueryThreadTime(clock, &byClock);
        }
        apart += byClock > byFile ? double(byClock - byFile) : double(byFile - byClock);
    }
    std::printf("run time of an idle-class counter on processor %u, %d reads each way\n", processor, reads);
    std::printf("%-28s %10.0f ns per read\n", "thread clock (clock_gettime)", clockNs);
    std::printf("%-28s %10.0f ns per read\n", "schedstat file (pread)", fileNs);
    std::printf("mean difference back to back  %10.0f ns\n", apart / PAIRS);
    close(fd);
    DosKillThread(thread);
    return sink == 42 ? 2 : 0;
}
