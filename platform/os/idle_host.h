// Internal to platform/os: the idle host, a copy of the process made before any thread exists,
// placed where idle-class threads yield the most to other groups (a session of its own whose
// autogroup is at nice 19, or an idle cgroup), that runs the idle-class threads asked of it. The copy shares
// the code and every address, and what both touch lies in the shared region (DosAllocSharedMem), so a thread
// there runs the function it is given as if here. doc/idle-groups.md says why and where.
#pragma once

#include "platform/os/dos.h"

#include <functional>
#include <sys/types.h>

namespace platform::detail {

// Makes the host, which runs place before anything else and answers only if it returns true
// (DosStartIdleHost makes it only where the system offers a place that helps). False when it could
// not be made or placed: the process already has threads, the fork or the placing failed.
bool StartIdleHost(const std::function<bool()>& place);

// A placing for the host: a session of its own (an autogroup), its nice value raised to 19.
bool PlaceInOwnSession();

// Whether the host was made and has answered every request since.
bool IdleHostRunning();
pid_t IdleHostPid();

// Requests to the host, answered in order. A host that does not answer is taken as gone: every
// request after it fails, and IdleHostRunning turns false.
APIRET HostCreateIdleThread(PFNTHREAD fn, ULONG arg, ULONG stackSize, TID* hostTid, pid_t* kernelTid);
APIRET HostEndThread(TID hostTid);
APIRET HostWaitThread(TID hostTid, ULONG timeoutMs);

// The kernel's identifier of a thread of this process; false for an unknown or ended one.
bool KernelThreadOf(TID tid, pid_t* kernelTid);

// Whether the shared region could be mapped; maps it at the first question.
bool SharedRegionMapped();

// A host thread's processor time, read from its schedstat file (another process's thread clocks
// cannot be read); the clock stays valid until forgotten at the thread's end.
HCLOCK HostThreadClock(pid_t kernelTid);
void ForgetHostThreadClock(pid_t kernelTid);

} // namespace platform::detail
