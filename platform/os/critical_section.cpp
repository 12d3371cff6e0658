// The process-wide critical section. POSIX cannot suspend the other threads, so it is one
// recursive mutex; priority inheritance keeps a time-critical thread from waiting long behind an
// idle-class holder.
#include "platform/os/dos.h"
#include "platform/os/thread_control.h"

#include <pthread.h>

namespace {

class RecursiveInheritingMutex {
  public:
    RecursiveInheritingMutex() {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
        pthread_mutex_init(&mutex_, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
    RecursiveInheritingMutex(const RecursiveInheritingMutex&) = delete;
    RecursiveInheritingMutex& operator=(const RecursiveInheritingMutex&) = delete;

    bool Lock() { return pthread_mutex_lock(&mutex_) == 0; }
    void Unlock() { pthread_mutex_unlock(&mutex_); }

  private:
    pthread_mutex_t mutex_;
};

// Never destroyed: exit-list routines and late threads may still enter it while the process ends.
RecursiveInheritingMutex& CritSec() {
    static auto* mutex = new RecursiveInheritingMutex;
    return *mutex;
}

// How often the calling thread has entered and not yet left, so that an unmatched exit is
// refused instead of unlocking a mutex the thread does not hold.
constinit thread_local ULONG tlsDepth = 0;

} // namespace

APIRET DosEnterCritSec() {
    // The only failure is a nesting deeper than the mutex can count.
    if (!CritSec().Lock()) return ERROR_INVALID_PARAMETER;
    ++tlsDepth;
    return NO_ERROR;
}

APIRET DosExitCritSec() {
    if (tlsDepth == 0) return ERROR_INVALID_PARAMETER;
    --tlsDepth;
    CritSec().Unlock();
    return NO_ERROR;
}

namespace platform::detail {

void LeaveCritSecOnThreadEnd() {
    for (; tlsDepth > 0; --tlsDepth)
        CritSec().Unlock();
}

} // namespace platform::detail
