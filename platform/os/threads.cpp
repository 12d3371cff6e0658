// Threads on pthreads: a small table of thread identifiers, kills that take effect at the
// target's next sleep or wait, priorities mapped onto Linux scheduling classes, and affinity.
#include "platform/os/dos.h"
#include "platform/os/idle_group.h"
#include "platform/os/idle_host.h"
#include "platform/os/processor_mask.h"
#include "platform/os/realtime_kit.h"
#include "platform/os/thread_control.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace platform::detail {

struct ThreadRecord {
    TID tid = 0;
    PFNTHREAD body = nullptr;
    ULONG arg = 0;
    pthread_t handle{};
    std::atomic<bool> killRequested{false};
    const std::shared_ptr<WaitPoint> sleepPoint = std::make_shared<WaitPoint>();

    std::mutex mutex; // guards the members below
    std::condition_variable startedSignal;
    std::condition_variable endedSignal;
    pid_t kernelTid = 0;
    bool running = false; // while true the thread exists, so kernelTid names it
    bool ended = false;   // its body is done: a join returns at once
    std::shared_ptr<WaitPoint> waitingOn;

    bool claimed = false; // guarded by the registry's mutex: a DosKillThread is joining it

    // A thread of the idle host: its identifier there, and ended once the host is gone. It has no
    // handle here; kernelTid names it for the calls that take any thread of the user's.
    TID hostTid = 0;
};

} // namespace platform::detail

namespace {

using platform::detail::ThreadRecord;
using platform::detail::WaitPoint;

// Thrown to unwind a thread of ours to its start routine.
struct ThreadEnd {};

struct Registry {
    std::mutex mutex;
    std::map<TID, std::shared_ptr<ThreadRecord>> threads;
};

// Never destroyed: threads may still run while static objects are torn down at exit.
Registry& Threads() {
    static auto* registry = new Registry;
    return *registry;
}

constinit thread_local ThreadRecord* tlsSelf = nullptr;

// 1 is the main thread, as it has always been; it is not in the table and cannot be killed.
constexpr TID MAIN_TID = 1;

// Room for glibc, Qt's event posting and the sanitizer builds' larger frames; stacks are
// committed lazily, so the size costs address space only.
constexpr std::size_t MINIMUM_STACK = 512 * 1024;

std::size_t StackSizeFor(ULONG requested) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t size = std::max(
        {static_cast<std::size_t>(requested), MINIMUM_STACK, static_cast<std::size_t>(PTHREAD_STACK_MIN)});
    return (size + page - 1) / page * page;
}

void* ThreadStart(void* handoff) {
    const std::shared_ptr<ThreadRecord> self =
        std::move(*static_cast<std::shared_ptr<ThreadRecord>*>(handoff));
    delete static_cast<std::shared_ptr<ThreadRecord>*>(handoff);
    tlsSelf = self.get();
    {
        std::lock_guard lock(self->mutex);
        self->kernelTid = gettid();
        self->running = true;
    }
    self->startedSignal.notify_all();

    // A kill that came before the first instruction of the body ends the thread here.
    if (!self->killRequested.load(std::memory_order_acquire)) {
        try {
            self->body(self->arg);
        } catch (const ThreadEnd&) {
        }
    }
    platform::detail::LeaveCritSecOnThreadEnd();
    {
        std::lock_guard lock(self->mutex);
        self->running = false;
        self->ended = true;
    }
    self->endedSignal.notify_all();
    tlsSelf = nullptr;

    // Nobody will join a thread that ended on its own: it releases its own resources.
    auto& registry = Threads();
    std::lock_guard lock(registry.mutex);
    if (!self->claimed) {
        registry.threads.erase(self->tid);
        pthread_detach(pthread_self());
    }
    return nullptr;
}

// Looks up a thread by identifier (0 = the calling thread) and runs fn with its kernel thread
// id while the thread is sure to exist.
template <typename Fn> APIRET WithKernelThread(TID tid, Fn fn) {
    if (tid == 0) return fn(gettid());
    if (tid == MAIN_TID) return fn(getpid());
    std::shared_ptr<ThreadRecord> target;
    {
        auto& registry = Threads();
        std::lock_guard lock(registry.mutex);
        const auto found = registry.threads.find(tid);
        if (found == registry.threads.end() || found->second->claimed) return ERROR_INVALID_THREADID;
        target = found->second;
    }
    std::lock_guard lock(target->mutex);
    if (!target->running) return ERROR_INVALID_THREADID;
    return fn(target->kernelTid);
}

APIRET SchedulingResult(int error) {
    if (error == ESRCH) return ERROR_INVALID_THREADID;
    // Lacking the privilege is not a failure: the thread keeps the best priority it could get.
    // Lowering a nice value without it is EACCES, the other refusals EPERM.
    if (error == EPERM || error == EACCES) return NO_ERROR;
    return ERROR_INVALID_PARAMETER;
}

APIRET SetPolicy(pid_t kernelTid, int policy, int priority) {
    sched_param param{};
    param.sched_priority = priority;
    return sched_setscheduler(kernelTid, policy, &param) == 0 ? NO_ERROR : SchedulingResult(errno);
}

APIRET SetNice(pid_t kernelTid, int nice) {
    // On Linux the nice value of a kernel thread id belongs to that thread alone.
    return setpriority(PRIO_PROCESS, static_cast<id_t>(kernelTid), nice) == 0 ? NO_ERROR
                                                                              : SchedulingResult(errno);
}

// The idle class is idle within the thread's own scheduling group only; the idle group makes it
// idle against the others where the system lets us (see idle_group.h).
APIRET MakeIdle(pid_t kernelTid) {
    if (const APIRET rc = SetNice(kernelTid, 19)) return rc;
    if (const APIRET rc = SetPolicy(kernelTid, SCHED_IDLE, 0)) return rc;
    platform::detail::JoinIdleGroup(kernelTid);
    return NO_ERROR;
}

APIRET MakeRegular(pid_t kernelTid) {
    platform::detail::LeaveIdleGroup(kernelTid);
    if (const APIRET rc = SetPolicy(kernelTid, SCHED_OTHER, 0)) return rc;
    return SetNice(kernelTid, 0);
}

// The lowest nice value RLIMIT_NICE lets this user set.
int BestNice() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NICE, &limit) != 0) return 0;
    const rlim_t ceiling = std::min<rlim_t>(limit.rlim_cur, 40);
    return std::clamp(20 - static_cast<int>(ceiling), -20, 0);
}

// The most the daemon may hold up the start of the thread it is asked for: it answers in a
// millisecond or two, and a hung bus or daemon must not stall the meter's start.
constexpr std::chrono::milliseconds REALTIME_KIT_BUDGET{250};

APIRET MakeTimeCritical(pid_t kernelTid) {
    // A child group has no real-time budget.
    platform::detail::LeaveIdleGroup(kernelTid);
    const int top = sched_get_priority_max(SCHED_FIFO);
    sched_param param{};
    param.sched_priority = top;
    if (sched_setscheduler(kernelTid, SCHED_FIFO, &param) == 0) return NO_ERROR;
    if (errno != EPERM) return SchedulingResult(errno);
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur > 0) {
        param.sched_priority = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, static_cast<rlim_t>(top)));
        if (sched_setscheduler(kernelTid, SCHED_FIFO, &param) == 0) return NO_ERROR;
    }
    // No real-time priority of its own for this user: the desktop's daemon may grant it, else an
    // ordinary thread with the best nice value allowed.
    if (const APIRET rc = SetPolicy(kernelTid, SCHED_OTHER, 0)) return rc;
    const int best = BestNice();
    if (const auto daemon = platform::detail::ConnectRealtimeKit(REALTIME_KIT_BUDGET)) {
        if (platform::detail::AskRealtimeKit(*daemon, kernelTid, best) ==
            platform::detail::DaemonGrant::Realtime)
            return NO_ERROR;
    }
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(kernelTid));
    if (errno != 0) return SchedulingResult(errno);
    return best < current ? SetNice(kernelTid, best) : NO_ERROR;
}

// An idle-class thread may wait a long time for the processor on a busy machine; the killer
// would wait with it. Best effort: an ordinary user may not be allowed to lift it.
void LiftFromIdle(pid_t kernelTid) {
    if (sched_getscheduler(kernelTid) != SCHED_IDLE) return;
    platform::detail::LeaveIdleGroup(kernelTid);
    SetPolicy(kernelTid, SCHED_OTHER, 0);
    SetNice(kernelTid, 0);
}

class CpuSet {
  public:
    explicit CpuSet(int count) : set_(CPU_ALLOC(count)), bytes_(CPU_ALLOC_SIZE(count)) {
        if (set_) CPU_ZERO_S(bytes_, set_);
    }
    ~CpuSet() { CPU_FREE(set_); }
    CpuSet(const CpuSet&) = delete;
    CpuSet& operator=(const CpuSet&) = delete;

    cpu_set_t* get() const { return set_; }
    std::size_t bytes() const { return bytes_; }

    // Calls visit(processor) for each processor in the set, ascending, until it returns false.
    template <typename Visit> void ForEach(Visit visit) const {
        platform::ForEachProcessor(set_->__bits, bytes_ / sizeof(__cpu_mask),
                                   [&](std::size_t cpu) { return visit(static_cast<ULONG>(cpu)); });
    }

  private:
    cpu_set_t* set_;
    std::size_t bytes_;
};

constexpr int MAX_PROCESSORS = 1 << 16;

void SleepUntil(const timespec& deadline) {
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

} // namespace

namespace platform::detail {

KillableWait::KillableWait(std::shared_ptr<WaitPoint> point) : self_(tlsSelf) {
    if (!self_) return;
    std::lock_guard lock(self_->mutex);
    self_->waitingOn = std::move(point);
}

KillableWait::~KillableWait() {
    if (!self_) return;
    std::lock_guard lock(self_->mutex);
    self_->waitingOn.reset();
}

bool KillableWait::KillRequested() const {
    return self_ && self_->killRequested.load(std::memory_order_acquire);
}

void EndCurrentThread() {
    if (tlsSelf) throw ThreadEnd{};
    LeaveCritSecOnThreadEnd();
    pthread_exit(nullptr);
}

} // namespace platform::detail

namespace {

// The smallest free number, so identifiers stay small however many threads come and go. Under the
// registry's lock.
TID FreeIdentifier(const Registry& registry) {
    TID next = MAIN_TID + 1;
    for (const auto& entry : registry.threads) {
        if (entry.first != next) break;
        ++next;
    }
    return next;
}

} // namespace

APIRET DosCreateThread(TID* tid, PFNTHREAD fn, ULONG arg, ULONG flags, ULONG stackSize) {
    if (!tid || !fn || flags != 0) return ERROR_INVALID_PARAMETER;
    auto record = std::make_shared<ThreadRecord>();
    record->body = fn;
    record->arg = arg;

    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return ERROR_NOT_ENOUGH_MEMORY;
    pthread_attr_setstacksize(&attributes, StackSizeFor(stackSize));
    APIRET rc = NO_ERROR;
    {
        auto& registry = Threads();
        std::lock_guard lock(registry.mutex);
        const TID next = FreeIdentifier(registry);
        record->tid = next;
        auto* handoff = new std::shared_ptr<ThreadRecord>(record);
        if (pthread_create(&record->handle, &attributes, ThreadStart, handoff) == 0) {
            registry.threads.emplace(next, record);
        } else {
            delete handoff;
            rc = ERROR_NOT_ENOUGH_MEMORY;
        }
    }
    pthread_attr_destroy(&attributes);
    if (rc != NO_ERROR) return rc;

    // Priority and affinity calls right after creation need the thread's kernel id.
    std::unique_lock lock(record->mutex);
    record->startedSignal.wait(lock, [&] { return record->kernelTid != 0; });
    *tid = record->tid;
    return NO_ERROR;
}

APIRET DosCreateIdleThread(TID* tid, PFNTHREAD fn, ULONG arg, ULONG stackSize) {
    if (!tid || !fn) return ERROR_INVALID_PARAMETER;
    *tid = 0;
    if (platform::detail::IdleHostRunning()) {
        TID hostTid = 0;
        pid_t kernelTid = 0;
        const APIRET rc = platform::detail::HostCreateIdleThread(fn, arg, stackSize, &hostTid, &kernelTid);
        if (hostTid != 0) {
            auto record = std::make_shared<ThreadRecord>();
            record->body = fn;
            record->arg = arg;
            record->hostTid = hostTid;
            record->kernelTid = kernelTid;
            record->running = true;
            auto& registry = Threads();
            std::lock_guard lock(registry.mutex);
            record->tid = FreeIdentifier(registry);
            registry.threads.emplace(record->tid, record);
            *tid = record->tid;
            return rc;
        }
        // A host that is gone leaves the thread to this process, as where there is none.
        if (platform::detail::IdleHostRunning()) return rc;
    }
    if (const APIRET rc = DosCreateThread(tid, fn, arg, 0, stackSize)) return rc;
    return DosSetPriority(PRTYS_THREAD, PRTYC_IDLETIME, -31, *tid);
}

namespace platform::detail {

bool KernelThreadOf(TID tid, pid_t* kernelTid) {
    return WithKernelThread(tid, [&](pid_t found) -> APIRET {
               *kernelTid = found;
               return NO_ERROR;
           }) == NO_ERROR;
}

} // namespace platform::detail

APIRET DosQueryThreadClock(TID tid, HCLOCK* clock) {
    auto& registry = Threads();
    std::lock_guard lock(registry.mutex);
    const auto found = registry.threads.find(tid);
    if (found == registry.threads.end() || found->second->claimed) return ERROR_INVALID_THREADID;
    if (found->second->hostTid != 0) {
        *clock = platform::detail::HostThreadClock(found->second->kernelTid);
        return *clock != 0 ? NO_ERROR : ERROR_INVALID_THREADID;
    }
    clockid_t id{};
    if (pthread_getcpuclockid(found->second->handle, &id) != 0) return ERROR_INVALID_THREADID;
    *clock = static_cast<HCLOCK>(id);
    return NO_ERROR;
}

APIRET DosKillThread(TID tid) {
    if (const APIRET rc = DosEndThread(tid)) return rc;
    return DosWaitThread(tid, SEM_INDEFINITE_WAIT);
}

APIRET DosEndThread(TID tid) {
    auto& registry = Threads();
    std::shared_ptr<ThreadRecord> target;
    {
        std::lock_guard lock(registry.mutex);
        const auto found = registry.threads.find(tid);
        if (found == registry.threads.end() || found->second->claimed || found->second.get() == tlsSelf)
            return ERROR_INVALID_THREADID;
        target = found->second;
        target->claimed = true;
    }
    if (target->hostTid != 0) {
        // Refused: it ended on its own, or the host is gone and took its threads with it.
        if (platform::detail::HostEndThread(target->hostTid) != NO_ERROR) {
            std::lock_guard lock(target->mutex);
            target->ended = true;
        }
        return NO_ERROR;
    }
    target->killRequested.store(true, std::memory_order_release);
    std::shared_ptr<WaitPoint> blockedOn;
    {
        std::lock_guard lock(target->mutex);
        blockedOn = target->waitingOn;
        if (target->running) LiftFromIdle(target->kernelTid);
    }
    if (blockedOn) {
        // Taking the waiter's lock orders the flag before its next look at it.
        { std::lock_guard lock(blockedOn->mutex); }
        blockedOn->wake.notify_all();
    }
    return NO_ERROR;
}

namespace {

APIRET WaitHostThread(const std::shared_ptr<ThreadRecord>& target, TID tid, ULONG timeoutMs) {
    bool ended = false;
    {
        std::lock_guard lock(target->mutex);
        ended = target->ended;
    }
    if (!ended) {
        const APIRET rc = platform::detail::HostWaitThread(target->hostTid, timeoutMs);
        if (rc == ERROR_TIMEOUT || (rc != NO_ERROR && platform::detail::IdleHostRunning())) return rc;
    }
    platform::detail::ForgetHostThreadClock(target->kernelTid);
    auto& registry = Threads();
    std::lock_guard lock(registry.mutex);
    const auto found = registry.threads.find(tid);
    if (found == registry.threads.end() || found->second != target) return ERROR_INVALID_THREADID;
    registry.threads.erase(found);
    return NO_ERROR;
}

} // namespace

APIRET DosWaitThread(TID tid, ULONG timeoutMs) {
    auto& registry = Threads();
    std::shared_ptr<ThreadRecord> target;
    {
        std::lock_guard lock(registry.mutex);
        const auto found = registry.threads.find(tid);
        if (found == registry.threads.end() || !found->second->claimed) return ERROR_INVALID_THREADID;
        target = found->second;
    }
    if (target->hostTid != 0) return WaitHostThread(target, tid, timeoutMs);
    {
        std::unique_lock lock(target->mutex);
        const auto ended = [&] { return target->ended; };
        if (timeoutMs == SEM_INDEFINITE_WAIT)
            target->endedSignal.wait(lock, ended);
        else if (!target->endedSignal.wait_for(lock, std::chrono::milliseconds(timeoutMs), ended))
            return ERROR_TIMEOUT;
    }
    {
        std::lock_guard lock(registry.mutex);
        // Another waiter may have taken it meanwhile.
        const auto found = registry.threads.find(tid);
        if (found == registry.threads.end() || found->second != target) return ERROR_INVALID_THREADID;
        registry.threads.erase(found);
    }
    // Its body is done: the join waits for its last few instructions only, which take the
    // registry's lock.
    pthread_join(target->handle, nullptr);
    return NO_ERROR;
}

APIRET DosSetPriority(ULONG scope, ULONG priorityClass, LONG delta, TID tid) {
    if (scope != PRTYS_THREAD || priorityClass > PRTYC_FOREGROUNDSERVER || delta < -31 || delta > 31)
        return ERROR_INVALID_PARAMETER;
    // Each class is one Linux setting; the delta within a class has no counterpart and is unused.
    return WithKernelThread(tid, [&](pid_t kernelTid) -> APIRET {
        switch (priorityClass) {
        case PRTYC_NOCHANGE:
            return NO_ERROR;
        case PRTYC_IDLETIME:
            return MakeIdle(kernelTid);
        case PRTYC_TIMECRITICAL:
            return MakeTimeCritical(kernelTid);
        default: // regular, and foreground server, which has no meaning here
            return MakeRegular(kernelTid);
        }
    });
}

APIRET DosSetThreadAffinity(TID tid, ULONG processor) {
    if (processor >= MAX_PROCESSORS) return ERROR_INVALID_PARAMETER;
    const CpuSet set(static_cast<int>(processor) + 1);
    if (!set.get()) return ERROR_NOT_ENOUGH_MEMORY;
    CPU_SET_S(processor, set.bytes(), set.get());
    return WithKernelThread(tid, [&](pid_t kernelTid) -> APIRET {
        if (sched_setaffinity(kernelTid, set.bytes(), set.get()) == 0) return NO_ERROR;
        return errno == ESRCH ? ERROR_INVALID_THREADID : ERROR_INVALID_PARAMETER;
    });
}

APIRET DosQueryThreadAffinity(TID tid, ULONG* processor) {
    return WithKernelThread(tid, [&](pid_t kernelTid) -> APIRET {
        for (int count = 1024; count <= MAX_PROCESSORS; count *= 2) {
            const CpuSet set(count);
            if (!set.get()) return ERROR_NOT_ENOUGH_MEMORY;
            if (sched_getaffinity(kernelTid, set.bytes(), set.get()) != 0) {
                if (errno == EINVAL) continue; // more processors than the set holds
                return errno == ESRCH ? ERROR_INVALID_THREADID : ERROR_INVALID_PARAMETER;
            }
            *processor = ANY_PROCESSOR;
            if (CPU_COUNT_S(set.bytes(), set.get()) != 1) return NO_ERROR;
            set.ForEach([&](ULONG cpu) {
                *processor = cpu;
                return false;
            });
            return NO_ERROR;
        }
        return ERROR_INVALID_PARAMETER;
    });
}

ULONG DosQueryProcessors(ULONG* processors, ULONG capacity) {
    for (int count = 1024; count <= MAX_PROCESSORS; count *= 2) {
        const CpuSet set(count);
        if (!set.get()) return 0;
        // The main thread's mask is the process's: the caller itself may be bound to one processor.
        if (sched_getaffinity(getpid(), set.bytes(), set.get()) != 0) {
            if (errno == EINVAL) continue; // more processors than the set holds
            return 0;
        }
        ULONG written = 0;
        set.ForEach([&](ULONG cpu) {
            if (written == capacity) return false;
            processors[written++] = cpu;
            return true;
        });
        return written;
    }
    return 0;
}

ULONG DosQueryProcessorSlots() {
    // "possible" lists every number the kernel has room for, as ranges ("0-511", "0,2-5").
    ULONG slots = 0;
    if (std::FILE* file = std::fopen("/sys/devices/system/cpu/possible", "re")) {
        unsigned first = 0, last = 0;
        char separator = ',';
        while (separator == ',' && std::fscanf(file, "%u", &first) == 1) {
            last = first;
            if (std::fscanf(file, "%c", &separator) == 1 && separator == '-') {
                if (std::fscanf(file, "%u%c", &last, &separator) < 1) break;
            }
            slots = std::max<ULONG>(slots, last + 1);
        }
        std::fclose(file);
    }
    slots = std::max(slots, static_cast<ULONG>(std::max(0L, sysconf(_SC_NPROCESSORS_CONF))));
    // Never fewer than the processors the process may run on now.
    std::vector<ULONG> online(MAX_PROCESSORS);
    const ULONG count = DosQueryProcessors(online.data(), MAX_PROCESSORS);
    if (count > 0) slots = std::max(slots, online[count - 1] + 1);
    return std::min<ULONG>(slots, MAX_PROCESSORS);
}

APIRET DosSleep(ULONG ms) {
    ThreadRecord* const self = tlsSelf;
    if (ms == 0) {
        // The counter's loop: one relaxed load and one system call.
        if (self && self->killRequested.load(std::memory_order_relaxed)) platform::detail::EndCurrentThread();
        sched_yield();
        return NO_ERROR;
    }
    if (!self) {
        timespec deadline{};
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += static_cast<time_t>(ms / 1000);
        deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        SleepUntil(deadline);
        return NO_ERROR;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    const platform::detail::KillableWait wait(self->sleepPoint);
    {
        std::unique_lock lock(self->sleepPoint->mutex);
        while (!wait.KillRequested() &&
               self->sleepPoint->wake.wait_until(lock, deadline) != std::cv_status::timeout) {
        }
    }
    if (wait.KillRequested()) platform::detail::EndCurrentThread();
    return NO_ERROR;
}

APIRET DosSleepUntil(ULONGLONG instantNs) {
    // The kernel may let a sleep end up to the thread's timer slack (50 us by default) late, so
    // as to end it together with another timer. Another timer is most often another thread
    // waking to work, so a sampled instant would be pulled onto the start of that work and read
    // busy. The slack goes to its least, once per thread, before the first sleep; it holds for
    // every timed wait of the thread.
    thread_local const bool precise = prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
    static_cast<void>(precise);
    ThreadRecord* const self = tlsSelf;
    if (!self) {
        SleepUntil(timespec{static_cast<time_t>(instantNs / 1'000'000'000u),
                            static_cast<long>(instantNs % 1'000'000'000u)});
        return NO_ERROR;
    }
    // A wait a kill cuts short: a sampling counter may sleep for seconds between its instants.
    // The steady clock is the monotonic one.
    const std::chrono::steady_clock::time_point instant{std::chrono::nanoseconds(instantNs)};
    const platform::detail::KillableWait wait(self->sleepPoint);
    {
        std::unique_lock lock(self->sleepPoint->mutex);
        while (!wait.KillRequested() &&
               self->sleepPoint->wake.wait_until(lock, instant) != std::cv_status::timeout) {
        }
    }
    if (wait.KillRequested()) platform::detail::EndCurrentThread();
    return NO_ERROR;
}
