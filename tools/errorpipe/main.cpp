// tarvo-errorpipe: the listener of the error pipe. Prints every record that arrives.
#include "platform/os/paths.h"
#include "platform/os/unique_fd.h"
#include "tools/errorpipe/record_stream.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

using platform::UniqueFd;
using Clock = std::chrono::steady_clock;

// How long a listener out of file descriptors waits before it tries to accept again.
constexpr auto ACCEPT_RETRY = std::chrono::milliseconds(200);
static_assert(ACCEPT_RETRY < std::chrono::seconds(1)); // the wait for it is in nanoseconds alone

constexpr char USAGE[] =
    "Usage: tarvo-errorpipe [--raw]\n"
    "Listens on the error pipe \\PIPE\\ERRORPIPE (the socket PIPE/ERRORPIPE in the runtime directory)\n"
    "and prints one line per record: error or fatal, a tab, the context, a tab, the message.\n"
    "  --raw      write the records' bytes unchanged instead\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "Ends on SIGINT or SIGTERM.\n";

volatile std::sig_atomic_t StopRequested = 0;

void OnStopSignal(int) {
    StopRequested = 1;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "tarvo-errorpipe: %s\n", message.c_str());
    return 1;
}

std::string Describe(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// The socket's directory: the user's own, closed to everyone else.
bool PrepareDirectory(const std::string& directory, std::string* error) {
    if (mkdir(directory.c_str(), 0700) == 0) return true;
    struct stat status {};
    if (errno != EEXIST || lstat(directory.c_str(), &status) != 0) {
        *error = Describe("cannot create", directory);
        return false;
    }
    if (!S_ISDIR(status.st_mode) || status.st_uid != geteuid()) {
        *error = directory + " is not a directory of this user";
        return false;
    }
    if ((status.st_mode & 07777) != 0700 && chmod(directory.c_str(), 0700) != 0) {
        *error = Describe("cannot make private", directory);
        return false;
    }
    return true;
}

// A live listener answers a connection attempt (or has a full backlog); the file left by a
// dead one refuses it.
bool IsLiveListener(const sockaddr_un& address) {
    const UniqueFd probe(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!probe) return false;
    return connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
           errno == EAGAIN;
}

// Ownership of the socket is settled by an exclusive lock on "<socket>.lock": two listeners
// started at the same instant could otherwise both find the file stale, and the later one would
// unlink the socket the earlier had just bound. The lock goes with the process, so a crashed
// listener leaves nothing that blocks the next. None, with a message, when another holds it.
UniqueFd TakeOwnership(const std::string& path, std::string* error) {
    const std::string lockPath = path + ".lock";
    UniqueFd lock(open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock) {
        *error = Describe("cannot open", lockPath);
        return {};
    }
    if (flock(lock.get(), LOCK_EX | LOCK_NB) == 0) return lock;
    *error = errno == EWOULDBLOCK ? "another listener is already running on " + path
                                  : Describe("cannot lock", lockPath);
    return {};
}

// Binds and listens at path, replacing a stale socket file. None, with a message, on failure.
UniqueFd Listen(const std::string& path, std::string* error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        *error = "socket path too long: " + path;
        return {};
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    for (int attempt = 0; attempt < 2; ++attempt) {
        UniqueFd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!listener) {
            *error = Describe("cannot create a socket for", path);
            return {};
        }
        const mode_t oldMask = umask(0177); // the socket is born 0600
        const int bound = bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
        umask(oldMask);
        if (bound == 0) {
            if (chmod(path.c_str(), 0600) == 0 && listen(listener.get(), SOMAXCONN) == 0) return listener;
            *error = Describe("cannot listen on", path);
            return {};
        }
        const int bindError = errno;
        listener.reset();
        struct stat status {};
        if (bindError != EADDRINUSE || lstat(path.c_str(), &status) != 0) {
            errno = bindError;
            *error = Describe("cannot bind", path);
            return {};
        }
        if (!S_ISSOCK(status.st_mode)) {
            *error = path + " exists and is not a socket";
            return {};
        }
        if (IsLiveListener(address)) {
            *error = "another listener is already running on " + path;
            return {};
        }
        unlink(path.c_str()); // left behind by a listener that died
    }
    *error = "cannot take over " + path;
    return {};
}

bool Emit(const std::string& record, bool raw) {
    const std::string text = raw ? record : errorpipe::FormatRecord(record);
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

struct Client {
    explicit Client(int fd) : socket(fd) {}
    UniqueFd socket;
    errorpipe::RecordStream stream;
};

// Reads what a client has sent. False once it has gone (its unfinished record goes with it).
bool Serve(Client& client, bool raw, bool* outputFailed) {
    char buffer[4096];
    const ssize_t n = read(client.socket.get(), buffer, sizeof buffer);
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    if (n == 0) return false;
    for (const std::string& record :
         client.stream.Feed(std::string_view(buffer, static_cast<std::size_t>(n))))
        if (!Emit(record, raw)) *outputFailed = true;
    return true;
}

int Run(int listener, bool raw) {
    sigset_t waitMask;
    sigemptyset(&waitMask);
    std::vector<std::unique_ptr<Client>> clients;
    // Out of descriptors, the pending connection keeps the socket readable: accepting again at
    // once would spin. Accepting waits until a client leaves or ACCEPT_RETRY has passed.
    Clock::time_point acceptAgainAt{};
    bool outputFailed = false;
    while (!StopRequested && !outputFailed) {
        const auto untilAccept = acceptAgainAt - Clock::now();
        const bool acceptPaused = untilAccept > Clock::duration::zero();
        std::vector<pollfd> polled;
        polled.push_back({acceptPaused ? -1 : listener, POLLIN, 0});
        for (const auto& client : clients)
            polled.push_back({client->socket.get(), POLLIN, 0});
        const timespec acceptWait{0,
                                  std::chrono::duration_cast<std::chrono::nanoseconds>(untilAccept).count()};
        // The stop signals are blocked except inside this wait, so none slips in between.
        if (ppoll(polled.data(), polled.size(), acceptPaused ? &acceptWait : nullptr, &waitMask) < 0) {
            if (errno == EINTR) continue;
            return Fail(std::string("poll: ") + std::strerror(errno));
        }
        for (std::size_t i = clients.size(); i-- > 0;) {
            if (polled[i + 1].revents == 0 || Serve(*clients[i], raw, &outputFailed)) continue;
            clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
            acceptAgainAt = {};
        }
        if (polled[0].revents & POLLIN) {
            for (;;) {
                const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd >= 0) {
                    clients.push_back(std::make_unique<Client>(fd));
                    continue;
                }
                if (errno == EMFILE || errno == ENFILE) acceptAgainAt = Clock::now() + ACCEPT_RETRY;
                break;
            }
        }
    }
    return outputFailed ? Fail("cannot write the output") : 0;
}

} // namespace

int main(int argc, char** argv) {
    bool raw = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (argument == "--version") {
            std::puts("tarvo-errorpipe " TARVO_VERSION);
            return 0;
        }
        if (argument != "--raw") {
            std::fputs(USAGE, stderr);
            return 2;
        }
        raw = true;
    }

    const std::string path = platform::RuntimePathFor("\\PIPE\\ERRORPIPE");
    if (path.empty()) return Fail("no private runtime directory (set XDG_RUNTIME_DIR)");
    std::string error;
    if (!PrepareDirectory(path.substr(0, path.rfind('/')), &error)) return Fail(error);

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN); // a closed output is a failed write

    const UniqueFd ownership = TakeOwnership(path, &error);
    if (!ownership) return Fail(error);
    const UniqueFd listener = Listen(path, &error);
    if (!listener) return Fail(error);
    struct stat ours {};
    stat(path.c_str(), &ours);
    const int status = Run(listener.get(), raw);
    // Remove the socket file only if it is still the one this listener made.
    struct stat now {};
    if (lstat(path.c_str(), &now) == 0 && now.st_dev == ours.st_dev && now.st_ino == ours.st_ino)
        unlink(path.c_str());
    return status;
}
