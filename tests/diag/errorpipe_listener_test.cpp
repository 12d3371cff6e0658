// The real tarvo-errorpipe, run as a separate process, receiving reports made by this one.
#include "diag/error_report.h"
#include "diag/report_contexts.h"
#include "tests/support/error_pipe_listener.h"
#include "tests/support/eventually.h"
#include "tests/support/private_xdg.h"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace std::string_literals;

namespace {

using tarvo_test::ErrorPipeAddress;
using tarvo_test::ErrorPipePath;
using tarvo_test::Eventually;
using tarvo_test::WaitReadable;

const tarvo_test::PrivateXdg PrivateRuntime("tarvo-diag");

const std::string CLOSE_RECORD =
    "\0"s + CONTEXT_CLIENT_WM_CLOSE + "\nInvalid value returned from subroutine\0"s;
const std::string CLOSE_LINE =
    "error\t"s + CONTEXT_CLIENT_WM_CLOSE + "\tInvalid value returned from subroutine\n";

class ListenerProcess {
  public:
    // With a gate (a pipe), the listener starts once the gate's write end is closed everywhere.
    explicit ListenerProcess(std::vector<std::string> arguments = {}, const int* gate = nullptr) {
        int out[2];
        int err[2];
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
        pid_ = fork();
        if (pid_ == 0) {
            char ignored;
            if (gate != nullptr && (close(gate[1]) != 0 || read(gate[0], &ignored, 1) < 0)) _exit(127);
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            std::vector<char*> argv{const_cast<char*>(TARVO_ERRORPIPE_BINARY)};
            for (std::string& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            execv(TARVO_ERRORPIPE_BINARY, argv.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~ListenerProcess() {
        if (pid_ > 0) Stop(SIGKILL);
        close(out_);
        close(err_);
    }

    // True once the listener accepts connections (or false if it has ended instead).
    bool WaitUntilListening() {
        const sockaddr_un address = ErrorPipeAddress();
        for (int attempt = 0; attempt < 2000; ++attempt) {
            const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const bool connected =
                connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
            close(probe);
            if (connected) return true;
            if (waitpid(pid_, &status_, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            usleep(10000);
        }
        return false;
    }

    // Exactly count bytes of its standard output (fewer if it ends or stalls).
    std::string ReadOutput(std::size_t count) {
        std::string bytes;
        char buffer[256];
        while (bytes.size() < count && WaitReadable(out_)) {
            const ssize_t n = read(out_, buffer, std::min(sizeof buffer, count - bytes.size()));
            if (n <= 0) break;
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        return bytes;
    }
    std::string ReadLine() {
        std::string line;
        while (line.empty() || line.back() != '\n') {
            const std::string next = ReadOutput(1);
            if (next.empty()) break;
            line += next;
        }
        return line;
    }
    std::string ReadErrors() {
        std::string text;
        char buffer[256];
        ssize_t n;
        while ((n = read(err_, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }

    pid_t Pid() const { return pid_; }

    // Whether it has ended by itself, without waiting.
    bool Ended() {
        if (pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_) pid_ = -1;
        return pid_ < 0;
    }

    // Its exit status after the signal (or after it ended by itself, with signal 0).
    int Stop(int signal = SIGTERM) {
        if (pid_ > 0) {
            if (signal != 0) kill(pid_, signal);
            waitpid(pid_, &status_, 0);
            pid_ = -1;
        }
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    int status_ = 0;
};

// A client made with plain sockets, for records the reporting code never sends.
int ConnectClient() {
    const sockaddr_un address = ErrorPipeAddress();
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return fd;
}

void SendAll(int fd, const std::string& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

class ErrorPipeListener : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(PrivateRuntime.Made());
        ReportError("reset", ERR_OUTOFMEMORY); // closes a pipe left open by an earlier test
    }
};

TEST_F(ErrorPipeListener, PrintsOneLinePerRecordAndDropsUnfinishedOnes) {
    ListenerProcess listener;
    ASSERT_TRUE(listener.WaitUntilListening());
    ReportError(CONTEXT_CLIENT_WM_CLOSE, ERR_BADRETURN);
    EXPECT_EQ(listener.ReadLine(), CLOSE_LINE);

    const pid_t child = fork();
    if (child == 0) FatalError(CONTEXT_INIT_MEMORY_POOL, ERR_OUTOFMEMORY);
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(listener.ReadLine(), "fatal\t"s + CONTEXT_INIT_MEMORY_POOL + "\tOut of memory\n");

    // A client that vanishes in the middle of a record leaves nothing behind.
    const int vanishing = ConnectClient();
    SendAll(vanishing, "\1Half a rec"s);
    close(vanishing);
    ReportError(CONTEXT_RESTORE_PARAMETERS, ERR_INVALIDPARAM);
    EXPECT_EQ(listener.ReadLine(), "error\t"s + CONTEXT_RESTORE_PARAMETERS + "\tInvalid parameter\n");

    EXPECT_EQ(listener.Stop(SIGTERM), 0);
    EXPECT_EQ(access(ErrorPipePath().c_str(), F_OK), -1); // its socket file is gone
}

TEST_F(ErrorPipeListener, RawWritesRecordBytesUnchangedFromClientsAtOnce) {
    ListenerProcess listener({"--raw"});
    ASSERT_TRUE(listener.WaitUntilListening());
    ReportError(CONTEXT_CLIENT_WM_CLOSE, ERR_BADRETURN);
    EXPECT_EQ(listener.ReadOutput(CLOSE_RECORD.size()), CLOSE_RECORD);

    // Two clients whose records arrive in pieces, interleaved: each comes out whole, when it
    // is complete, while the other's first half waits.
    const std::string first = "\0First()\nOut of memory\0"s;
    const std::string second = "\1Second()\nMemory corrupt!\0"s;
    const int a = ConnectClient();
    const int b = ConnectClient();
    SendAll(a, first.substr(0, 5));
    SendAll(b, second.substr(0, 5));
    SendAll(b, second.substr(5));
    EXPECT_EQ(listener.ReadOutput(second.size()), second);
    SendAll(a, first.substr(5));
    EXPECT_EQ(listener.ReadOutput(first.size()), first);
    close(a);
    close(b);
    EXPECT_EQ(listener.Stop(SIGINT), 0);
}

TEST_F(ErrorPipeListener, RefusesASecondListenerWithOneLine) {
    ListenerProcess first;
    ASSERT_TRUE(first.WaitUntilListening());
    ListenerProcess second;
    EXPECT_EQ(second.Stop(0), 1);
    const std::string message = second.ReadErrors();
    EXPECT_NE(message.find("already"), std::string::npos) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;

    ReportError(CONTEXT_CLIENT_WM_CLOSE, ERR_BADRETURN); // the first one still has the pipe
    EXPECT_EQ(first.ReadLine(), CLOSE_LINE);
}

TEST_F(ErrorPipeListener, ReplacesTheSocketFileOfADeadListener) {
    const sockaddr_un address = ErrorPipeAddress();
    ASSERT_TRUE(tarvo_test::PlantDeadListener());

    ListenerProcess listener;
    ASSERT_TRUE(listener.WaitUntilListening());
    ReportError(CONTEXT_CLIENT_WM_CLOSE, ERR_BADRETURN);
    EXPECT_EQ(listener.ReadLine(), CLOSE_LINE);
    struct stat status {};
    ASSERT_EQ(stat(address.sun_path, &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(ErrorPipePath().substr(0, ErrorPipePath().rfind('/')).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

// Two listeners started at the same instant, with and without a dead listener's socket file in
// the way: each time exactly one refuses and the other has the pipe.
TEST_F(ErrorPipeListener, OfTwoStartedTogetherExactlyOneTakesThePipe) {
    for (int round = 0; round < 60; ++round) {
        if (round % 2 == 0) {
            ASSERT_TRUE(tarvo_test::PlantDeadListener());
        }
        int gate[2];
        ASSERT_EQ(pipe2(gate, O_CLOEXEC), 0);
        ListenerProcess a({}, gate);
        ListenerProcess b({}, gate);
        close(gate[0]);
        close(gate[1]);
        // The loser ends on its own; a listener that took the socket from the other never does.
        ASSERT_TRUE(Eventually([&] { return a.Ended() || b.Ended(); })) << "round " << round;
        ListenerProcess& loser = a.Ended() ? a : b;
        ListenerProcess& winner = a.Ended() ? b : a;
        EXPECT_EQ(loser.Stop(0), 1) << "round " << round;
        EXPECT_NE(loser.ReadErrors().find("already"), std::string::npos) << "round " << round;
        ASSERT_TRUE(winner.WaitUntilListening()) << "round " << round;
        ReportError(CONTEXT_CLIENT_WM_CLOSE, ERR_BADRETURN);
        EXPECT_EQ(winner.ReadLine(), CLOSE_LINE) << "round " << round;
        EXPECT_EQ(winner.Stop(), 0);
        ReportError("reset", ERR_OUTOFMEMORY); // closes the pipe to the listener just stopped
    }
}

// Processor time the process has used so far.
std::chrono::nanoseconds CpuTime(pid_t pid) {
    clockid_t clock{};
    timespec used{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &used) != 0) return {};
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

// Out of file descriptors with a client waiting and none to serve, the listener waits instead of
// trying again at full speed, and takes the client once it has descriptors again.
TEST_F(ErrorPipeListener, OutOfDescriptorsWaitsAndTriesAgain) {
    using namespace std::chrono_literals;
    ListenerProcess listener;
    ASSERT_TRUE(listener.WaitUntilListening());
    rlimit usual{};
    ASSERT_EQ(prlimit(listener.Pid(), RLIMIT_NOFILE, nullptr, &usual), 0);
    const rlimit low{3, usual.rlim_max}; // what it holds stays open; no new descriptor fits
    ASSERT_EQ(prlimit(listener.Pid(), RLIMIT_NOFILE, &low, nullptr), 0);

    const int client = ConnectClient();
    SendAll(client, CLOSE_RECORD);
    const auto before = CpuTime(listener.Pid());
    std::this_thread::sleep_for(1s);
    // A spinning listener takes most of a processor; one that waits, next to nothing.
    EXPECT_LT(CpuTime(listener.Pid()) - before, 100ms);

    ASSERT_EQ(prlimit(listener.Pid(), RLIMIT_NOFILE, &usual, nullptr), 0);
    EXPECT_EQ(listener.ReadLine(), CLOSE_LINE);
    close(client);
    EXPECT_EQ(listener.Stop(), 0);
}

TEST_F(ErrorPipeListener, HelpAndUnknownOptions) {
    ListenerProcess help({"--help"});
    EXPECT_EQ(help.Stop(0), 0);
    EXPECT_EQ(help.ReadLine().rfind("Usage: tarvo-errorpipe", 0), 0u);
    ListenerProcess wrong({"--bogus"});
    EXPECT_EQ(wrong.Stop(0), 2);
    EXPECT_NE(wrong.ReadErrors().find("Usage"), std::string::npos);
}

} // namespace
