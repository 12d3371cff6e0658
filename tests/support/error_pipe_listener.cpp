/*
 * Stands in for the reader of the error pipe: it listens on a Unix socket, accepts writers and
 * gathers their records per connection. Pump does the shared work of polling, accepting and
 * reading, and Take and Next hand out parsed records from what it gathered. Accept and ReadRecords
 * instead follow one chosen connection and return raw records. Handed-out records are gone, so
 * these calls draw on one common supply. Stop closes the sockets and removes the name.
 */
#include "tests/support/error_pipe_listener.h"

#include "platform/os/paths.h"
#include "tests/support/private_xdg.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo_test {

// Lets Google Test print records readably when a comparison fails.
std::ostream& operator<<(std::ostream& out, const ErrorRecord& record) {
    return out << (record.kind == 0   ? "error"
                   : record.kind == 1 ? "fatal"
                                      : "kind " + std::to_string(record.kind))
               << " '" << record.context << "' '" << record.message << "'";
}

// A zero byte followed by "ctx", a line feed, "msg" and a zero byte becomes {0, "ctx", "msg"}. An
// empty record gives kind -1, which no real kind byte can produce because those are read as 0 to
// 255.
ErrorRecord ParseRecord(const std::string& record) {
    if (record.empty()) return {-1, "", ""};
    std::string body = record.substr(1);
    if (!body.empty() && body.back() == '\0') body.pop_back();
    // Message texts hold no line feed: the context ends at the last one.
    const std::size_t split = body.rfind('\n');
    // Without a line feed the whole body counts as the context and the message stays empty.
    if (split == std::string::npos) return {static_cast<unsigned char>(record[0]), body, ""};
    return {static_cast<unsigned char>(record[0]), body.substr(0, split), body.substr(split + 1)};
}

std::string ErrorPipePath() {
    const std::string path = platform::RuntimePathFor("\\PIPE\\ERRORPIPE");
    // The result is ignored because the directory usually exists already; if it could not be made,
    // the bind that follows fails.
    mkdir(path.substr(0, path.rfind('/')).c_str(), 0700);
    return path;
}

sockaddr_un ErrorPipeAddress() {
    const std::string path = ErrorPipePath();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

bool PlantDeadListener() {
    const sockaddr_un address = ErrorPipeAddress();
    // A socket cannot be bound to a name that already exists, so an old file has to go first.
    unlink(address.sun_path);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd); // the file stays behind
    return bound;
}

bool WaitReadable(int fd, int timeoutMs) {
    pollfd polled{fd, POLLIN, 0};
    // A writer that hung up also counts as readable, so the caller goes on to read and learns of
    // the end.
    return poll(&polled, 1, timeoutMs) == 1;
}

ErrorPipeListener::ErrorPipeListener(int backlog) {
    const sockaddr_un address = ErrorPipeAddress();
    path_ = address.sun_path;
    unlink(address.sun_path);
    // Non-blocking so that Pump can accept until nobody is waiting; a blocking socket would hang
    // there after the last one.
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    listening_ = fd_ >= 0 && bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                 listen(fd_, backlog) == 0;
}

int ErrorPipeListener::Accept(int timeoutMs) {
    if (fd_ < 0 || !WaitReadable(fd_, timeoutMs)) return -1;
    // Blocking, as a plain server's connection is; the listener's own reads never wait.
    const int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    // The lookup creates the entry, with a fresh parser, which makes Pump and Stop look after this
    // connection too.
    if (fd >= 0) connections_[fd];
    return fd;
}

void ErrorPipeListener::Read(int fd, Connection& connection) {
    char bytes[4096];
    for (;;) {
        const ssize_t got = recv(fd, bytes, sizeof bytes, MSG_DONTWAIT);
        if (got <= 0) {
            // Zero bytes means the writer closed. An empty or interrupted read only means nothing
            // for now, so the connection stays open for the next call.
            connection.ended = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
            return;
        }
        // Each connection has its own stream, so bytes from different writers never mix.
        for (std::string& record : connection.stream.Feed({bytes, static_cast<std::size_t>(got)}))
            connection.unread.push_back(std::move(record));
    }
}

std::string ErrorPipeListener::ReadRecords(int connection, std::size_t count) {
    Connection& read = connections_[connection];
    // Stops when enough records are there, the writer has gone or the wait runs out. Whatever has
    // arrived is handed out, and records beyond count stay for the next call.
    while (read.unread.size() < count && !read.ended && WaitReadable(connection))
        Read(connection, read);
    std::string records;
    for (; count > 0 && !read.unread.empty(); --count) {
        records += read.unread.front();
        read.unread.pop_front();
    }
    return records;
}

void ErrorPipeListener::Pump(int timeoutMs) {
    if (fd_ < 0) return;
    std::vector<pollfd> polled{{fd_, POLLIN, 0}};
    // Ended connections are left out: a closed socket is readable forever, so poll would return at
    // once and Next would spin until its deadline.
    for (const auto& [fd, connection] : connections_)
        if (!connection.ended) polled.push_back({fd, POLLIN, 0});
    if (poll(polled.data(), polled.size(), timeoutMs) <= 0) return;
    for (const pollfd& ready : polled)
        if (ready.fd != fd_ && ready.revents != 0) Read(ready.fd, connections_[ready.fd]);
    // The listening socket was put in first, so index 0 tells whether a new writer is waiting.
    if (polled[0].revents == 0) return;
    // New connections are read at once, so records already sent by a writer that has just
    // connected come in with this same call.
    for (int fd; (fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
        Read(fd, connections_[fd]);
}

std::vector<ErrorRecord> ErrorPipeListener::Take() {
    Pump(0);
    std::vector<ErrorRecord> records;
    // Goes by descriptor number, so order of arrival holds within a connection but not between
    // two.
    for (auto& [fd, connection] : connections_) {
        for (const std::string& record : connection.unread)
            records.push_back(ParseRecord(record));
        connection.unread.clear();
    }
    return records;
}

std::optional<ErrorRecord> ErrorPipeListener::Next(int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The first round does not wait; later ones wait for what is left, so if 1200 of 5000 ms are
    // gone the next wait is at most 3800. A negative rest is raised to 0 because poll would take
    // it as no limit.
    for (int wait = 0;;
         wait = static_cast<int>(
             std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count())) {
        Pump(std::max(wait, 0));
        for (auto& [fd, connection] : connections_) {
            if (connection.unread.empty()) continue;
            ErrorRecord record = ParseRecord(connection.unread.front());
            connection.unread.pop_front();
            return record;
        }
        if (Clock::now() >= deadline) return std::nullopt;
    }
}

void ErrorPipeListener::Stop() {
    for (const auto& [fd, connection] : connections_)
        close(fd);
    connections_.clear();
    // A second call ends here, so the destructor does no harm after an explicit Stop.
    if (fd_ < 0) return;
    close(fd_);
    fd_ = -1;
    unlink(path_.c_str());
}

ErrorPipeListener& ProgramErrorPipe() {
    // Must come before the listener, which takes its path from these directories. Statics are
    // destroyed in reverse order, so the listener removes its socket first.
    static const PrivateXdg xdg("tarvo-test");
    static ErrorPipeListener listener;
    return listener;
}

} // namespace tarvo_test
