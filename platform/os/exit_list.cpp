// The exit list and the end of the process. The routines run once, in ascending order, when the
// process ends through DosExit or through exit() (a return from main included).
#include "platform/os/dos.h"
#include "platform/os/thread_control.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace {

struct Routine {
    ULONG order;
    PFNEXITLIST fn;
};

struct ExitList {
    std::mutex mutex;
    std::vector<Routine> routines; // ascending order; equal orders in registration order
    bool hookedIntoExit = false;
};

// Never destroyed: the list is needed after static objects may have been torn down.
ExitList& List() {
    static auto* list = new ExitList;
    return *list;
}

// The kernel thread id of the thread that is ending the process, 0 before.
std::atomic<pid_t> endingThread{0};

bool IsMainThread() {
    return gettid() == getpid();
}

// Makes the calling thread the one that ends the process. A routine that ends the process again
// (a fatal error during clean-up) carries on from where the list stands; any other thread that
// tries meanwhile waits here for the end.
void ClaimProcessEnd() {
    const pid_t self = gettid();
    pid_t expected = 0;
    if (endingThread.compare_exchange_strong(expected, self) || expected == self) return;
    for (;;)
        pause();
}

// Each routine leaves the list before it runs, so none runs twice and a nested call goes on
// with the next one; the lock is not held while a routine runs.
void RunExitList() {
    auto& list = List();
    for (;;) {
        PFNEXITLIST fn;
        {
            std::lock_guard lock(list.mutex);
            if (list.routines.empty()) return;
            fn = list.routines.front().fn;
            list.routines.erase(list.routines.begin());
        }
        fn(TC_EXIT);
    }
}

void RunAtExit() {
    ClaimProcessEnd();
    RunExitList();
}

} // namespace

APIRET DosExitList(ULONG orderCode, PFNEXITLIST fn) {
    if (orderCode > 0xFFFF) return ERROR_INVALID_PARAMETER;
    const ULONG action = orderCode & 0xFF;
    const ULONG order = orderCode >> 8;
    auto& list = List();
    switch (action) {
    case EXLST_ADD: {
        if (!fn) return ERROR_INVALID_PARAMETER;
        std::lock_guard lock(list.mutex);
        if (!list.hookedIntoExit) {
            if (std::atexit(RunAtExit) != 0) return ERROR_NOT_ENOUGH_MEMORY;
            list.hookedIntoExit = true;
        }
        // Adding a routine again moves it to its new place instead of running it twice.
        std::erase_if(list.routines, [&](const Routine& r) { return r.fn == fn; });
        const auto place = std::upper_bound(list.routines.begin(), list.routines.end(), order,
                                            [](ULONG o, const Routine& r) { return o < r.order; });
        list.routines.insert(place, Routine{order, fn});
        return NO_ERROR;
    }
    case EXLST_REMOVE: {
        std::lock_guard lock(list.mutex);
        return std::erase_if(list.routines, [&](const Routine& r) { return r.fn == fn; }) != 0
                   ? NO_ERROR
                   : ERROR_INVALID_PARAMETER;
    }
    case EXLST_EXIT:
        // A routine that returns has finished as well; this only confirms it from inside the list.
        return endingThread.load() == gettid() ? NO_ERROR : ERROR_INVALID_PARAMETER;
    default:
        return ERROR_INVALID_PARAMETER;
    }
}

void DosExit(ULONG action, ULONG result) {
    if (action == EXIT_THREAD && !IsMainThread()) platform::detail::EndCurrentThread();
    // Ending the main thread alone would leave the others running, so it ends the process; so
    // does an unknown action, which must not return either.
    ClaimProcessEnd();
    RunExitList();
    std::fflush(nullptr);
    _exit(static_cast<int>(result));
}
