// The client end of a named pipe: "\PIPE\NAME" is the Unix stream socket RuntimePathFor(name).
#include "platform/os/dos.h"
#include "platform/os/paths.h"
#include "platform/os/unique_fd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <strings.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace {

using platform::UniqueFd;

// A listener that takes nothing for this long makes the write fail instead of hanging the
// writer for good.
constexpr timeval SEND_TIMEOUT{2, 0};
constexpr ULONG FILE_EXISTED = 1; // the action reported by a successful open

// The connected socket, or none.
UniqueFd Connect(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) return {};
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    UniqueFd connection(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!connection) return {};
    const int fd = connection.get();
    // Non-blocking, so a missing listener or a full backlog fails at once rather than waiting.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {};
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return {};
    if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &SEND_TIMEOUT, sizeof SEND_TIMEOUT) != 0) return {};
    return connection;
}

// Open pipes by handle. A write holds its own reference, so a close from another thread never
// pulls the descriptor from under a send in progress.
class PipeTable {
  public:
    static PipeTable& Instance() {
        static PipeTable table;
        return table;
    }

    HFILE Add(UniqueFd socket) {
        auto shared = std::make_shared<UniqueFd>(std::move(socket));
        std::lock_guard lock(mutex_);
        const HFILE handle = next_++;
        pipes_.emplace(handle, std::move(shared));
        return handle;
    }

    std::shared_ptr<UniqueFd> Find(HFILE handle) {
        std::lock_guard lock(mutex_);
        const auto pipe = pipes_.find(handle);
        return pipe == pipes_.end() ? nullptr : pipe->second;
    }

    bool Remove(HFILE handle) {
        std::lock_guard lock(mutex_);
        return pipes_.erase(handle) == 1;
    }

  private:
    std::mutex mutex_;
    HFILE next_ = 1; // handles are never reused within a run, so a stale one stays invalid
    std::map<HFILE, std::shared_ptr<UniqueFd>> pipes_;
};

} // namespace

APIRET DosOpen(PCSZ name, HFILE* file, ULONG* action, ULONG /*size*/, ULONG /*attribute*/, ULONG openFlags,
               ULONG /*openMode*/, PVOID /*extendedAttributes*/) {
    if (name == nullptr || file == nullptr) return ERROR_INVALID_PARAMETER;
    // Only existing pipes are opened: no file system, and nothing is ever created.
    if (strncasecmp(name, "\\PIPE\\", 6) != 0 || (openFlags & OPEN_ACTION_OPEN_IF_EXISTS) == 0)
        return ERROR_OPEN_FAILED;
    auto socket = Connect(platform::RuntimePathFor(name));
    if (!socket) return ERROR_OPEN_FAILED;
    *file = PipeTable::Instance().Add(std::move(socket));
    if (action != nullptr) *action = FILE_EXISTED;
    return NO_ERROR;
}

APIRET DosWrite(HFILE file, const void* buffer, ULONG count, ULONG* written) {
    if (written != nullptr) *written = 0;
    const auto socket = PipeTable::Instance().Find(file);
    if (!socket) return ERROR_INVALID_HANDLE;
    if (buffer == nullptr && count > 0) return ERROR_INVALID_PARAMETER;
    const char* bytes = static_cast<const char*>(buffer);
    ULONG sent = 0;
    while (sent < count) {
        // MSG_NOSIGNAL: a vanished listener is a failed write, never a SIGPIPE.
        const ssize_t n = send(socket->get(), bytes + sent, count - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sent += static_cast<ULONG>(n);
        if (written != nullptr) *written = sent;
    }
    return sent == count ? NO_ERROR : ERROR_WRITE_FAULT;
}

APIRET DosClose(HFILE file) {
    return PipeTable::Instance().Remove(file) ? NO_ERROR : ERROR_INVALID_HANDLE;
}
