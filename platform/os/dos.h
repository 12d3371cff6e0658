// Operating-system services: threads, priorities, sleep, the process-wide critical section,
// event semaphores, reserved memory with sub-allocation, the exit list, process end and the
// client end of the error pipe. Every call returns 0 on success.
#pragma once

#include "platform/os/os2types.h"

// ---- Error codes returned by this layer -------------------------------------------------
inline constexpr APIRET ERROR_INVALID_HANDLE = 6;
inline constexpr APIRET ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr APIRET ERROR_INVALID_PARAMETER = 87;
inline constexpr APIRET ERROR_OPEN_FAILED = 110;
inline constexpr APIRET ERROR_WRITE_FAULT = 29;
inline constexpr APIRET ERROR_INVALID_THREADID = 309;
inline constexpr APIRET ERROR_DUPLICATE_NAME = 285;
inline constexpr APIRET ERROR_TIMEOUT = 640;
inline constexpr APIRET ERROR_INTERRUPT = 95;
inline constexpr APIRET ERROR_DOSSUB_NOMEM = 311;
inline constexpr APIRET ERROR_DOSSUB_CORRUPTED = 312;
inline constexpr APIRET ERROR_ALREADY_RESET = 300;

// ---- Threads -------------------------------------------------------------------------------
using PFNTHREAD = void (*)(ULONG arg);

// Starts fn(arg) at once on a new thread whose stack holds at least stackSize bytes.
// flags must be 0 (no suspended start).
APIRET DosCreateThread(TID* tid, PFNTHREAD fn, ULONG arg, ULONG flags, ULONG stackSize);

// Ends the thread at its next DosSleep or DosWaitEventSem (a sleep or wait in progress is cut
// short) and returns once it has ended. A thread cannot kill itself.
APIRET DosKillThread(TID tid);

// DosKillThread in two halves, for a thread that may not run again for a long while (an
// idle-class thread on a busy processor, which an ordinary user cannot lift out of its class).
// DosEndThread asks the thread to end as DosKillThread does and returns at once; its identifier
// stays taken until DosWaitThread has seen it end. DosWaitThread waits up to timeoutMs
// (SEM_INDEFINITE_WAIT: for ever) and gives ERROR_TIMEOUT while the thread still runs: ask again.
APIRET DosEndThread(TID tid);
APIRET DosWaitThread(TID tid, ULONG timeoutMs);

inline constexpr ULONG PRTYS_PROCESS = 0;
inline constexpr ULONG PRTYS_THREAD = 2;
inline constexpr ULONG PRTYC_NOCHANGE = 0;
inline constexpr ULONG PRTYC_IDLETIME = 1;
inline constexpr ULONG PRTYC_REGULAR = 2;
inline constexpr ULONG PRTYC_TIMECRITICAL = 3;
inline constexpr ULONG PRTYC_FOREGROUNDSERVER = 4;

// Idle-time runs the thread only when nothing else wants the processor; time-critical gives it
// the highest priority the user may set. Lacking the privilege for real-time priority is not an
// error: the best available priority is used.
APIRET DosSetPriority(ULONG scope, ULONG priorityClass, LONG delta, TID tid);

// How far the idleness of the threads DosCreateIdleThread starts reaches, against the work of other
// scheduling groups (other sessions, apps, services, containers). doc/idle-groups.md says which
// system gets which.
enum IdleReach : ULONG {
    // Idle against the threads of the process's own group only: work elsewhere shares a busy
    // processor with them by weight, half and half against one other busy group.
    IDLE_OWN_GROUP,
    // Nearly idle against every group, by a small weight (the idle host): a busy processor gives
    // them about 1.5 to 2 % against another busy group.
    IDLE_SMALL_WEIGHT,
    // Idle against every group of the user's own manager (apps, the desktop's services, background
    // work), not against system services or other users' work (the idle host in an idle scope).
    IDLE_USER_GROUPS,
    // Idle against every group.
    IDLE_EVERY_GROUP,
};
IdleReach DosQueryIdleReach();

// The idle host: where the system lets idle-class threads be idle against other groups only from a
// process of their own (a session of its own, whose autogroup is at nice 19), a copy of this
// process made for them. Call it first in main, before any thread exists; elsewhere it does
// nothing. The host ends with this process, whatever way it ends. Not having a host is no error:
// DosQueryIdleReach says what the idle class reaches.
APIRET DosStartIdleHost();

// Starts fn(arg) on a new idle-class thread, in the idle host while one runs and in this process
// otherwise (a thread that must share this process's scheduling group is made idle-class with
// DosSetPriority instead). Its identifier serves DosEndThread, DosWaitThread, DosSetThreadAffinity,
// DosQueryThreadAffinity and DosQueryThreadClock as any other. fn runs in another process there:
// what it reads and writes must be in memory from DosAllocSharedMem (or constant). When the
// thread runs but could not be made idle-class, *tid is set and the error returned.
APIRET DosCreateIdleThread(TID* tid, PFNTHREAD fn, ULONG arg, ULONG stackSize);

// Zeroed memory, aligned to 64 bytes, that the idle host sees at the same address: it is taken
// from a region mapped before the host is made. A static object may be placed there.
APIRET DosAllocSharedMem(PVOID* block, ULONG size);
APIRET DosFreeSharedMem(PVOID block);

// Binds a thread to one processor (0-based number as sched_getaffinity lists them).
APIRET DosSetThreadAffinity(TID tid, ULONG processor);

// The one processor the thread may run on, or ANY_PROCESSOR when its mask holds several (another
// program may rewrite every thread's mask: taskset -a -p).
inline constexpr ULONG ANY_PROCESSOR = 0xFFFFFFFFu;
APIRET DosQueryThreadAffinity(TID tid, ULONG* processor);

// The processors this process may run on now (online ones only), in ascending order; returns how
// many were written.
ULONG DosQueryProcessors(ULONG* processors, ULONG capacity);

// How many processor numbers the machine may ever use, offline and hot-pluggable ones included:
// every number DosQueryProcessors gives, now or later, is below it.
ULONG DosQueryProcessorSlots();

// 0 gives up the rest of the time slice; n suspends for at least n milliseconds.
APIRET DosSleep(ULONG ms);

// ---- Instants and run delay, for sampling idle instants ----------------------------------
// Nanoseconds on the monotonic clock (CLOCK_MONOTONIC), which never jumps.
ULONGLONG DosQueryMonotonicTime();

// Suspends until the monotonic clock reaches instantNs, without the timer slack that lets the
// kernel end a sleep late to batch it with another; returns at once for an instant already
// passed. A kill cuts it short.
APIRET DosSleepUntil(ULONGLONG instantNs);

// The calling thread's run delay so far: nanoseconds it has spent ready to run while the
// processor ran something else. It does not grow while a processor wakes up from an idle state.
// Fails where the kernel does not keep the figure.
APIRET DosQueryRunDelay(ULONGLONG* runDelayNs);

// ---- A thread's processor time -----------------------------------------------------------
// The processor-time clock of a thread started by DosCreateThread, for DosQueryThreadTime.
APIRET DosQueryThreadClock(TID tid, HCLOCK* clock);

// The processor time the clock's thread has had so far, in nanoseconds, as the scheduler accounts
// it (the slice in progress included). Any thread may ask while the clock's thread lives; the
// thread itself is not disturbed. Fails once the thread has ended.
APIRET DosQueryThreadTime(HCLOCK clock, ULONGLONG* runNs);

// ---- The process-wide critical section -----------------------------------------------------
// Nests; a time-critical thread never waits long behind a low-priority holder.
APIRET DosEnterCritSec();
APIRET DosExitCritSec();

// ---- Event semaphores ----------------------------------------------------------------------
inline constexpr ULONG SEM_INDEFINITE_WAIT = 0xFFFFFFFFu;
inline constexpr ULONG SEM_IMMEDIATE_RETURN = 0;

// A named semaphore ("\SEM32\...") owns its name system-wide: creation fails with
// ERROR_DUPLICATE_NAME while another live process holds it. name may be null.
APIRET DosCreateEventSem(PCSZ name, HEV* hev, ULONG attributes, BOOL posted);
APIRET DosPostEventSem(HEV hev);
APIRET DosWaitEventSem(HEV hev, ULONG timeoutMs);
APIRET DosResetEventSem(HEV hev, ULONG* postCount);
APIRET DosCloseEventSem(HEV hev);

// ---- Memory --------------------------------------------------------------------------------
inline constexpr ULONG PAG_READ = 0x1;
inline constexpr ULONG PAG_WRITE = 0x2;
inline constexpr ULONG PAG_COMMIT = 0x10;
inline constexpr ULONG DOSSUB_INIT = 0x1;
inline constexpr ULONG DOSSUB_GROW = 0x2;
inline constexpr ULONG DOSSUB_SPARSE_OBJ = 0x4;
inline constexpr ULONG DOSSUB_SERIALIZE = 0x8;

APIRET DosAllocMem(PVOID* base, ULONG size, ULONG flags);
APIRET DosFreeMem(PVOID base);
// Prepares size bytes at base for sub-allocation (DOSSUB_INIT).
APIRET DosSubSetMem(PVOID base, ULONG flags, ULONG size);
// Takes size bytes from the heap at base; *block is null when it fails.
APIRET DosSubAllocMem(PVOID base, PVOID* block, ULONG size);
// Returns a block; size must be the size it was taken with, else ERROR_DOSSUB_CORRUPTED.
APIRET DosSubFreeMem(PVOID base, PVOID block, ULONG size);

// ---- Exit list and process end -------------------------------------------------------------
using PFNEXITLIST = void (*)(ULONG reason);
inline constexpr ULONG EXLST_ADD = 1;
inline constexpr ULONG EXLST_REMOVE = 2;
inline constexpr ULONG EXLST_EXIT = 3;
inline constexpr ULONG TC_EXIT = 0; // reason passed to an exit-list routine: normal end

// EXLST_ADD (with the invocation order in bits 8..15) registers fn; routines run once, in
// ascending order, when the process ends for whatever reason. EXLST_EXIT tells that a routine
// has finished.
APIRET DosExitList(ULONG orderCode, PFNEXITLIST fn);

inline constexpr ULONG EXIT_THREAD = 0;
inline constexpr ULONG EXIT_PROCESS = 1;

// EXIT_PROCESS, or EXIT_THREAD on the main thread: runs the exit list and ends the process with
// the given status. EXIT_THREAD on another thread ends that thread only.
[[noreturn]] void DosExit(ULONG action, ULONG result);

// ---- The client end of a pipe --------------------------------------------------------------
inline constexpr ULONG FILE_NORMAL = 0;
inline constexpr ULONG OPEN_ACTION_FAIL_IF_NEW = 0x0000;
inline constexpr ULONG OPEN_ACTION_OPEN_IF_EXISTS = 0x0001;
inline constexpr ULONG OPEN_ACCESS_WRITEONLY = 0x0001;
inline constexpr ULONG OPEN_SHARE_DENYNONE = 0x0040;
inline constexpr ULONG OPEN_FLAGS_RANDOM = 0x0200;
inline constexpr ULONG OPEN_FLAGS_FAIL_ON_ERROR = 0x2000;
inline constexpr ULONG OPEN_FLAGS_WRITE_THROUGH = 0x4000;

// Opens an existing pipe ("\PIPE\NAME"); nothing is ever created. Fails when nobody listens.
APIRET DosOpen(PCSZ name, HFILE* file, ULONG* action, ULONG size, ULONG attribute, ULONG openFlags,
               ULONG openMode, PVOID extendedAttributes);
// A listener that has gone, or that takes nothing for a long while, is a failed write; never a
// signal.
APIRET DosWrite(HFILE file, const void* buffer, ULONG count, ULONG* written);
APIRET DosClose(HFILE file);
