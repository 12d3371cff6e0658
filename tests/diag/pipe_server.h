// The listening end of the error pipe for the diagnostics tests, with a private runtime
// directory for the whole test program.
#pragma once

#include "platform/os/paths.h"

#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace testpipe {

inline const bool PrivateRuntime = [] {
    static char pattern[] = "/tmp/tarvo-diag-XXXXXX";
    return mkdtemp(pattern) != nullptr && setenv("XDG_RUNTIME_DIR", pattern, 1) == 0;
}();

inline std::string PipePath() {
    return platform::RuntimePathFor("\\PIPE\\ERRORPIPE");
}

inline sockaddr_un PipeAddress() {
    const std::string path = PipePath();
    mkdir(path.substr(0, path.rfind('/')).c_str(), 0700);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// Waits for fd to become readable; false after a generous deadline (a hang, not a slow machine).
inline bool WaitReadable(int fd, int timeoutMs = 20000) {
    pollfd polled{fd, POLLIN, 0};
    return poll(&polled, 1, timeoutMs) == 1;
}

class PipeServer {
  public:
    PipeServer() {
        const sockaddr_un address = PipeAddress();
        unlink(address.sun_path);
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        listen(fd_, 8);
    }
    ~PipeServer() { Stop(); }
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;

    // The next connection; -1 if none arrives.
    int Accept() {
        if (!WaitReadable(fd_)) return -1;
        const int fd = accept(fd_, nullptr, nullptr);
        connections_.push_back(fd);
        return fd;
    }

    // Reads from a connection until `records` terminating 0x00 bytes (after each kind byte)
    // have arrived, or the writer has gone.
    static std::string ReadRecords(int fd, int records) {
        std::string bytes;
        int complete = 0;
        bool atStart = true;
        while (complete < records && WaitReadable(fd)) {
            char c;
            if (read(fd, &c, 1) != 1) break;
            bytes += c;
            if (!atStart && c == '\0') ++complete;
            atStart = !atStart && c == '\0';
        }
        return bytes;
    }

    // Gone entirely: connections, listening socket and name.
    void Stop() {
        for (const int fd : connections_)
            close(fd);
        connections_.clear();
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        unlink(PipePath().c_str());
    }

  private:
    int fd_ = -1;
    std::vector<int> connections_;
};

} // namespace testpipe
