// The listening end of the error pipe for tests and benches: a socket at the pipe's place in the
// current runtime directory, cut into records by the listener tool's own parser.
#pragma once

#include "tools/errorpipe/record_stream.h"

#include <deque>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <sys/un.h>
#include <vector>

namespace tarvo_test {

struct ErrorRecord {
    int kind; // 0 error, 1 fatal
    std::string context;
    std::string message;
    bool operator==(const ErrorRecord&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ErrorRecord& record);

// A record as it travelled (kind byte, context, line feed, message, 0x00) taken apart.
ErrorRecord ParseRecord(const std::string& record);

// The pipe's socket path for the current XDG_RUNTIME_DIR, its directory made (0700).
std::string ErrorPipePath();
sockaddr_un ErrorPipeAddress();

// Leaves a socket file at the pipe's place with nobody behind it, as a killed listener does.
bool PlantDeadListener();

// Waits for fd to become readable; false after a generous deadline (a hang, not a slow machine).
bool WaitReadable(int fd, int timeoutMs = 20000);

// Set up before the first report of the process: the reporting side keeps its pipe open.
class ErrorPipeListener {
  public:
    explicit ErrorPipeListener(int backlog = 16);
    ~ErrorPipeListener() { Stop(); }
    ErrorPipeListener(const ErrorPipeListener&) = delete;
    ErrorPipeListener& operator=(const ErrorPipeListener&) = delete;

    bool Listening() const { return listening_; }

    // The next connection, waiting for it; -1 if none arrives. The listener keeps it.
    int Accept(int timeoutMs = 20000);

    // The next `count` records of one accepted connection, each exactly as it travelled, joined;
    // fewer when the writer goes or stalls.
    std::string ReadRecords(int connection, std::size_t count);

    // Every record that has arrived on any connection since the last call, without waiting.
    // Reports are written before the reporting call returns, so whatever it sent is here.
    std::vector<ErrorRecord> Take();

    // The next record, waiting at most a few seconds for it; nothing when none arrives.
    std::optional<ErrorRecord> Next(int timeoutMs = 5000);

    // Gone entirely: connections, listening socket and name.
    void Stop();

  private:
    // Every accepted connection: its parser, its records not yet handed out, whether its
    // writer has gone.
    struct Connection {
        errorpipe::RecordStream stream;
        std::deque<std::string> unread;
        bool ended = false;
    };

    // Accepts and reads whatever is ready, waiting up to timeoutMs for something to be.
    void Pump(int timeoutMs);
    void Read(int fd, Connection& connection);

    std::string path_;
    int fd_ = -1;
    bool listening_ = false;
    std::map<int, Connection> connections_;
};

// One listener for the whole test program, in private XDG directories of its own; set up at the
// first call, which must come before the program's first report.
ErrorPipeListener& ProgramErrorPipe();

} // namespace tarvo_test
