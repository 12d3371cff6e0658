// Event semaphores: in-process events. A name is owned system-wide through an flock on a file
// named after it under the runtime directory, and another in the configuration directory; the
// kernel drops the locks when the owner dies, so a crash leaves no stale name.
#include "platform/os/dos.h"
#include "platform/os/paths.h"
#include "platform/os/semaphore_names.h"
#include "platform/os/thread_control.h"
#include "platform/os/unique_fd.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unordered_map>

namespace {

using platform::UniqueFd;

struct Event : platform::detail::WaitPoint {
    // Guarded by mutex.
    bool posted = false;
    bool closed = false;
    // Hold the name while the semaphore is open.
    UniqueFd runtimeLock;
    UniqueFd configurationLock;
};

struct EventTable {
    std::mutex mutex;
    std::unordered_map<HEV, std::shared_ptr<Event>> events;
    HEV next = 1;
};

// Never destroyed: a waiting thread may outlive static destruction at exit.
EventTable& Events() {
    static auto* table = new EventTable;
    return *table;
}

std::shared_ptr<Event> Find(HEV hev) {
    auto& table = Events();
    std::lock_guard lock(table.mutex);
    const auto found = table.events.find(hev);
    return found == table.events.end() ? nullptr : found->second;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char a = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
        if (a != prefix[i]) return false;
    }
    return true;
}

std::atomic<bool> NameRefused{false};

// An exclusive lock on the file at path, made if need be. ERROR_DUPLICATE_NAME while another
// process holds it.
APIRET LockFile(const std::string& path, int openFlags, UniqueFd& lock) {
    UniqueFd file(open(path.c_str(), openFlags | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    struct stat info {};
    if (!file || fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return ERROR_OPEN_FAILED;
    int rc;
    while ((rc = flock(file.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0 && errno == EWOULDBLOCK) {
        NameRefused.store(true);
        return ERROR_DUPLICATE_NAME;
    }
    if (rc != 0) return ERROR_OPEN_FAILED;
    // The file stays when the name is released: unlinking it would let a newcomer lock a file
    // that a third process has already opened by the old name, and two would own the name.
    lock = std::move(file);
    return NO_ERROR;
}

APIRET ClaimName(PCSZ name, Event& event) {
    if (!StartsWithIgnoringCase(name, "\\SEM32\\")) return ERROR_INVALID_PARAMETER;
    if (platform::RuntimeDirectory().empty()) return ERROR_OPEN_FAILED;
    const std::string path = platform::RuntimePathFor(name);
    if (path.empty()) return ERROR_INVALID_PARAMETER;
    if (!platform::MakeParentDirectories(path)) return ERROR_OPEN_FAILED;
    if (const APIRET rc = LockFile(path, O_RDONLY, event.runtimeLock)) return rc;
    // Sessions of one user may have different runtime directories (one without XDG_RUNTIME_DIR:
    // su, some remote logins) and still share one configuration, where two owners would
    // overwrite each other's settings. Only a refusal counts here: a configuration directory
    // that cannot hold the file (read-only, or no home) leaves the runtime's lock alone to own
    // the name. Opened for writing, which an exclusive flock on NFS needs.
    const std::string configurationPath = platform::ConfigLockPathFor(name);
    if (configurationPath.empty() || !platform::MakeParentDirectories(configurationPath)) return NO_ERROR;
    const APIRET rc = LockFile(configurationPath, O_RDWR, event.configurationLock);
    return rc == ERROR_DUPLICATE_NAME ? rc : NO_ERROR;
}

} // namespace

// attributes choose sharing between processes, which an in-process event does not offer; only
// the name is system-wide. They are accepted and ignored.
bool platform::SemaphoreNameRefused() {
    return NameRefused.load();
}

APIRET DosCreateEventSem(PCSZ name, HEV* hev, ULONG /*attributes*/, BOOL posted) {
    if (!hev) return ERROR_INVALID_PARAMETER;
    auto event = std::make_shared<Event>();
    if (name) {
        if (const APIRET rc = ClaimName(name, *event)) return rc;
    }
    event->posted = posted != FALSE;

    auto& table = Events();
    std::lock_guard lock(table.mutex);
    // Handles are not reused soon, so a stale handle does not reach a newer semaphore.
    while (table.next == 0 || table.events.count(table.next) != 0)
        ++table.next;
    *hev = table.next++;
    table.events.emplace(*hev, std::move(event));
    return NO_ERROR;
}

APIRET DosPostEventSem(HEV hev) {
    const auto event = Find(hev);
    if (!event) return ERROR_INVALID_HANDLE;
    {
        std::lock_guard lock(event->mutex);
        if (event->closed) return ERROR_INVALID_HANDLE;
        // A post while posted changes nothing, the post count included: it is 1 or 0.
        if (event->posted) return NO_ERROR;
        event->posted = true;
    }
    event->wake.notify_all();
    return NO_ERROR;
}

APIRET DosWaitEventSem(HEV hev, ULONG timeoutMs) {
    const auto event = Find(hev);
    if (!event) {
        // Still a point where a kill takes effect: a thread looping on a failed wait stays
        // killable.
        DosSleep(0);
        return ERROR_INVALID_HANDLE;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const platform::detail::KillableWait wait(event);
    std::unique_lock lock(event->mutex);
    bool timedOut = false;
    for (;;) {
        if (wait.KillRequested()) {
            lock.unlock();
            platform::detail::EndCurrentThread();
        }
        if (event->closed) return ERROR_INVALID_HANDLE;
        if (event->posted) return NO_ERROR;
        if (timedOut) return ERROR_TIMEOUT;
        if (timeoutMs == SEM_INDEFINITE_WAIT)
            event->wake.wait(lock);
        else
            timedOut = event->wake.wait_until(lock, deadline) == std::cv_status::timeout;
    }
}

APIRET DosResetEventSem(HEV hev, ULONG* postCount) {
    const auto event = Find(hev);
    if (!event) return ERROR_INVALID_HANDLE;
    std::lock_guard lock(event->mutex);
    if (event->closed) return ERROR_INVALID_HANDLE;
    if (postCount) *postCount = event->posted ? 1 : 0;
    if (!event->posted) return ERROR_ALREADY_RESET;
    event->posted = false;
    return NO_ERROR;
}

APIRET DosCloseEventSem(HEV hev) {
    std::shared_ptr<Event> event;
    {
        auto& table = Events();
        std::lock_guard lock(table.mutex);
        const auto found = table.events.find(hev);
        if (found == table.events.end()) return ERROR_INVALID_HANDLE;
        event = std::move(found->second);
        table.events.erase(found);
    }
    {
        std::lock_guard lock(event->mutex);
        event->closed = true;
        event->runtimeLock.reset();
        event->configurationLock.reset();
    }
    // A thread still waiting would otherwise wait for ever on a semaphore nobody can post:
    // it wakes and is told the handle is gone.
    event->wake.notify_all();
    return NO_ERROR;
}
