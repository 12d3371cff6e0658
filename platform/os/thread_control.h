// Internal to platform/os: how sleeps and waits are cut short by DosKillThread, and how a thread
// started by DosCreateThread ends from deep inside its body.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

namespace platform::detail {

// Something a thread blocks on; a kill wakes it through its condition variable.
struct WaitPoint {
    std::mutex mutex;
    std::condition_variable wake;
};

struct ThreadRecord;

// While it lives, the calling thread is known to be blocked on point, so that DosKillThread can
// wake it. Lock point.mutex only after constructing this (the killer never holds both locks).
// Threads that DosCreateThread did not start are never killed: for them this does nothing.
class KillableWait {
  public:
    explicit KillableWait(std::shared_ptr<WaitPoint> point);
    ~KillableWait();
    KillableWait(const KillableWait&) = delete;
    KillableWait& operator=(const KillableWait&) = delete;

    bool KillRequested() const;

  private:
    ThreadRecord* self_;
};

// Ends the calling thread: a thread of DosCreateThread unwinds to its start routine, any other
// thread leaves through pthread_exit. Never call it for the main thread.
[[noreturn]] void EndCurrentThread();

// Leaves the critical section as often as the calling thread has entered it, so that a thread
// that ends inside it does not block the others for ever.
void LeaveCritSecOnThreadEnd();

} // namespace platform::detail
