// The idle host. Idle-class threads are idle only within their scheduling group; with autogroups,
// a session of its own whose nice value is 19 is the group that yields the most to every other,
// and under cgroup v2 a group with cpu.idle set, which holds whole processes only.
// The meter's timer and window must not be in that group, so the counters live in a process of
// their own. It is forked, not executed afresh, before the first thread: the copy then shares the
// code and the addresses of the shared region, and needs nothing installed beside the meter.
#include "platform/os/idle_host.h"

#include "platform/os/unique_fd.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using platform::UniqueFd;

enum HostRequestKind : std::uint32_t { HOST_CREATE = 1, HOST_END, HOST_WAIT };

struct HostRequest {
    std::uint32_t Kind = 0;
    std::uint32_t Tid = 0;
    std::uint64_t Function = 0; // an address in the host too: it is a copy of this process
    std::uint32_t Arg = 0;
    std::uint32_t StackSize = 0;
    std::uint32_t TimeoutMs = 0;
};

struct HostReply {
    std::uint32_t Rc = 0;
    std::uint32_t Tid = 0;
    std::int32_t KernelTid = 0;
};

struct HostState {
    std::mutex mutex; // one request at a time; a wait may take a second
    UniqueFd socket;
    std::atomic<pid_t> pid{0};
    std::atomic<bool> running{false}; // read without the lock, while a request is answered
};

HostState& Host() {
    static auto* host = new HostState;
    return *host;
}

// A fork copies only the calling thread: a copy of a process with others would hold their locks.
bool OnlyThread() {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return false;
    int count = 0;
    while (const dirent* entry = readdir(tasks))
        if (entry->d_name[0] != '.') ++count;
    closedir(tasks);
    return count == 1;
}

bool AutogroupAtNice19() {
    std::ifstream file("/proc/self/autogroup");
    std::string name, word;
    int nice = 0;
    return (file >> name >> word >> nice) && word == "nice" && nice == 19;
}

// An owner may raise its own autogroup's nice value. The kernel takes one such change a tenth of a
// second over the whole system and refuses others meanwhile (EAGAIN): wait, up to two seconds.
bool NiceAutogroup() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const UniqueFd file(open("/proc/self/autogroup", O_WRONLY | O_CLOEXEC));
        if (!file) return false;
        if (write(file.get(), "19", 2) == 2) return AutogroupAtNice19();
        if (errno != EAGAIN) return false;
        const timespec pause{0, 20'000'000};
        nanosleep(&pause, nullptr);
    }
    return false;
}

bool SendAll(int socket, const void* data, std::size_t size) {
    ssize_t sent = 0;
    do
        sent = send(socket, data, size, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(size);
}

bool ReceiveAll(int socket, void* data, std::size_t size) {
    ssize_t received = 0;
    do
        received = recv(socket, data, size, 0);
    while (received < 0 && errno == EINTR);
    return received == static_cast<ssize_t>(size);
}

HostReply Serve(const HostRequest& request) {
    HostReply reply;
    switch (request.Kind) {
    case HOST_CREATE: {
        TID tid = 0;
        reply.Rc = DosCreateThread(&tid, reinterpret_cast<PFNTHREAD>(request.Function), request.Arg, 0,
                                   request.StackSize);
        if (reply.Rc != NO_ERROR) break;
        reply.Rc = DosSetPriority(PRTYS_THREAD, PRTYC_IDLETIME, -31, tid);
        pid_t kernelTid = 0;
        platform::detail::KernelThreadOf(tid, &kernelTid);
        reply.Tid = tid;
        reply.KernelTid = kernelTid;
        break;
    }
    case HOST_END:
        reply.Rc = DosEndThread(request.Tid);
        break;
    case HOST_WAIT:
        reply.Rc = DosWaitThread(request.Tid, request.TimeoutMs);
        break;
    default:
        reply.Rc = ERROR_INVALID_PARAMETER;
    }
    return reply;
}

// The host's main thread. It ends with the meter whatever way the meter ends: the kernel kills it
// when the meter's main thread goes (checked once more after asking, for a meter that went
// before), and the end of the socket tells it when the meter closed it.
[[noreturn]] void RunHost(UniqueFd socket, pid_t meter, const std::function<bool()>& place) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != meter) _exit(0);
    prctl(PR_SET_NAME, "tarvo-counters");
    const bool placed = place();
    const HostReply ready{placed ? NO_ERROR : ERROR_INVALID_HANDLE, 0, 0};
    if (!SendAll(socket.get(), &ready, sizeof ready) || !placed) _exit(0);
    for (;;) {
        HostRequest request;
        if (!ReceiveAll(socket.get(), &request, sizeof request)) _exit(0);
        const HostReply reply = Serve(request);
        if (!SendAll(socket.get(), &reply, sizeof reply)) _exit(0);
    }
}

APIRET Call(const HostRequest& request, HostReply* reply) {
    HostState& host = Host();
    std::lock_guard lock(host.mutex);
    if (!host.running) return ERROR_INVALID_HANDLE;
    if (SendAll(host.socket.get(), &request, sizeof request) &&
        ReceiveAll(host.socket.get(), reply, sizeof *reply))
        return reply->Rc;
    // A host that broke off is ended, lest a thread of it count on unseen.
    host.running = false;
    kill(host.pid, SIGKILL);
    waitpid(host.pid, nullptr, 0);
    host.socket.reset();
    return ERROR_INVALID_HANDLE;
}

} // namespace

namespace platform::detail {

bool PlaceInOwnSession() {
    return setsid() != -1 && NiceAutogroup();
}

bool StartIdleHost(const std::function<bool()>& place) {
    HostState& host = Host();
    std::lock_guard lock(host.mutex);
    if (host.running) return true;
    if (!SharedRegionMapped() || !OnlyThread()) return false;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return false;
    UniqueFd meterEnd(ends[0]);
    UniqueFd hostEnd(ends[1]);
    const pid_t meter = getpid();
    std::fflush(nullptr); // the copy must not write out what this process buffered
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        // Its own copy of the meter's end would keep the socket open after the meter is gone.
        meterEnd.reset();
        RunHost(std::move(hostEnd), meter, place);
    }
    hostEnd.reset();
    HostReply ready;
    if (!ReceiveAll(meterEnd.get(), &ready, sizeof ready) || ready.Rc != NO_ERROR) {
        waitpid(child, nullptr, 0);
        return false;
    }
    host.socket = std::move(meterEnd);
    host.pid = child;
    host.running = true;
    return true;
}

bool IdleHostRunning() {
    HostState& host = Host();
    if (!host.running.load()) return false;
    // A host killed from outside is seen here at once, not only at the next request.
    if (waitpid(host.pid.load(), nullptr, WNOHANG) == host.pid.load()) host.running.store(false);
    return host.running.load();
}

pid_t IdleHostPid() {
    HostState& host = Host();
    return host.running.load() ? host.pid.load() : 0;
}

APIRET HostCreateIdleThread(PFNTHREAD fn, ULONG arg, ULONG stackSize, TID* hostTid, pid_t* kernelTid) {
    HostRequest request;
    request.Kind = HOST_CREATE;
    request.Function = reinterpret_cast<std::uint64_t>(fn);
    request.Arg = arg;
    request.StackSize = stackSize;
    HostReply reply;
    const APIRET rc = Call(request, &reply);
    *hostTid = reply.Tid;
    *kernelTid = reply.KernelTid;
    return rc;
}

APIRET HostEndThread(TID hostTid) {
    HostRequest request;
    request.Kind = HOST_END;
    request.Tid = hostTid;
    HostReply reply;
    return Call(request, &reply);
}

APIRET HostWaitThread(TID hostTid, ULONG timeoutMs) {
    HostRequest request;
    request.Kind = HOST_WAIT;
    request.Tid = hostTid;
    request.TimeoutMs = timeoutMs;
    HostReply reply;
    return Call(request, &reply);
}

} // namespace platform::detail
