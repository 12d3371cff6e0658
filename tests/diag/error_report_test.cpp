#include "diag/error_report.h"
#include "diag/report_contexts.h"
#include "platform/os/dos.h"
#include "tests/support/error_pipe_listener.h"
#include "tests/support/private_xdg.h"

#include <atomic>
#include <barrier>
#include <chrono>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <mutex>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::string_literals;

namespace {

// Every send of this program, as the kernel was asked for it: how the writer cut the record
// into writes is not visible at the other end of a stream.
std::mutex SendsMutex;
std::vector<std::string> Sends;

std::vector<std::string> TakeSends() {
    std::lock_guard lock(SendsMutex);
    return std::exchange(Sends, {});
}

} // namespace

extern "C" ssize_t send(int fd, const void* buffer, size_t length, int flags) {
    static const auto real =
        reinterpret_cast<ssize_t (*)(int, const void*, size_t, int)>(dlsym(RTLD_NEXT, "send"));
    {
        std::lock_guard lock(SendsMutex);
        Sends.emplace_back(static_cast<const char*>(buffer), length);
    }
    return real(fd, buffer, length, flags);
}

namespace {

// While set, every connect waits a little first, so that a second report arrives while the first
// is still opening the pipe.
std::atomic<bool> SlowConnect{false};

} // namespace

extern "C" int connect(int fd, const sockaddr* address, socklen_t length) {
    static const auto real =
        reinterpret_cast<int (*)(int, const sockaddr*, socklen_t)>(dlsym(RTLD_NEXT, "connect"));
    if (SlowConnect.load()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return real(fd, address, length);
}

namespace {

const tarvo_test::PrivateXdg PrivateRuntime("tarvo-diag");

const std::string CLOSE_RECORD_TEXT =
    std::string(CONTEXT_CLIENT_WM_CLOSE) + "\nInvalid value returned from subroutine\0"s;

class ErrorReportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(PrivateRuntime.Made());
        // With nobody listening, a report closes a pipe left open by an earlier test.
        ReportError("reset", ERR_OUTOFMEMORY);
        TakeSends();
    }
};

TEST_F(ErrorReportTest, RecordIsTheKindByteAloneThenTheRest) {
    tarvo_test::ErrorPipeListener server;
    ReportError(CONTEXT_CLIENT_WM_CLOSE, ERR_BADRETURN);
    const int connection = server.Accept();
    ASSERT_GE(connection, 0);
    EXPECT_EQ(server.ReadRecords(connection, 1), "\0"s + CLOSE_RECORD_TEXT);
    const std::vector<std::string> sends = TakeSends();
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[0], "\0"s);
    EXPECT_EQ(sends[1].size(), 64u);
    EXPECT_EQ(sends[1], CLOSE_RECORD_TEXT);
}

TEST_F(ErrorReportTest, EachCodeHasItsTextAndOddArgumentsStayWellFormed) {
    tarvo_test::ErrorPipeListener server;
    const std::string longContext(200, 'c');
    struct Case {
        const char* context;
        SHORT code;
        std::string record;
    };
    const Case cases[] = {
        {CONTEXT_INIT_MEMORY_POOL, ERR_OUTOFMEMORY, "\0"s + CONTEXT_INIT_MEMORY_POOL + "\nOut of memory\0"s},
        {CONTEXT_RESTORE_PARAMETERS, ERR_INVALIDPARAM,
         "\0"s + CONTEXT_RESTORE_PARAMETERS + "\nInvalid parameter\0"s},
        {CONTEXT_CLIENT_WM_SAVEAPPLICATION, ERR_BADRETURN,
         "\0"s + CONTEXT_CLIENT_WM_SAVEAPPLICATION + "\nInvalid value returned from subroutine\0"s},
        {"Pool", ERR_MEMCORRUPT, "\0Pool\nMemory corrupt!\0"s},
        {"Pool", 4, "\0Pool\nUnknown error code\0"s},
        {"Pool", -1, "\0Pool\nUnknown error code\0"s},
        {"", ERR_BADRETURN, "\0\nInvalid value returned from subroutine\0"s},
        // Cut so that the whole record, message and 0x00 included, fills the 104-byte buffer.
        {longContext.c_str(), ERR_BADRETURN,
         "\0"s + std::string(63, 'c') + "\nInvalid value returned from subroutine\0"s},
    };
    std::string expected;
    for (const Case& c : cases) {
        ReportError(c.context, c.code);
        expected += c.record;
    }
    const int connection = server.Accept();
    ASSERT_GE(connection, 0);
    EXPECT_EQ(server.ReadRecords(connection, std::size(cases)), expected);
    EXPECT_EQ(cases[2].record.size(), 75u);
    EXPECT_EQ(cases[7].record.size(), 104u);
}

TEST_F(ErrorReportTest, WithoutListenerReportsVanishAndALaterListenerGetsTheNext) {
    ReportError(CONTEXT_CLIENT_WM_CLOSE, ERR_BADRETURN);
    EXPECT_TRUE(TakeSends().empty()); // nothing composed or written

    tarvo_test::ErrorPipeListener server;
    ReportError(CONTEXT_CLIENT_WM_CLOSE, ERR_BADRETURN);
    const int connection = server.Accept();
    ASSERT_GE(connection, 0);
    EXPECT_EQ(server.ReadRecords(connection, 1), "\0"s + CLOSE_RECORD_TEXT);
}

TEST_F(ErrorReportTest, ListenerRestartLosesOneReportThenReopens) {
    auto first = std::make_unique<tarvo_test::ErrorPipeListener>();
    ReportError(CONTEXT_RESTORE_PARAMETERS, ERR_INVALIDPARAM);
    int connection = first->Accept();
    ASSERT_GE(connection, 0);
    EXPECT_EQ(first->ReadRecords(connection, 1),
              "\0"s + CONTEXT_RESTORE_PARAMETERS + "\nInvalid parameter\0"s);
    first.reset();
    TakeSends();

    ReportError(CONTEXT_CLIENT_WM_CLOSE, ERR_BADRETURN);     // fails and closes the pipe
    EXPECT_EQ(TakeSends(), std::vector<std::string>{"\0"s}); // no second write after a failed first

    tarvo_test::ErrorPipeListener second;
    ReportError(CONTEXT_CLIENT_WM_CLOSE, ERR_BADRETURN);
    connection = second.Accept();
    ASSERT_GE(connection, 0);
    EXPECT_EQ(second.ReadRecords(connection, 1), "\0"s + CLOSE_RECORD_TEXT);
}

// The window and the consumer report from two threads: one of them opens the pipe, and both
// records travel on that one connection.
TEST_F(ErrorReportTest, TwoThreadsReportingAtOnceShareOneConnection) {
    tarvo_test::ErrorPipeListener server;
    SlowConnect = true;
    std::barrier start(2);
    const auto report = [&](PCSZ context) {
        start.arrive_and_wait();
        ReportError(context, ERR_BADRETURN);
    };
    std::thread window(report, CONTEXT_CLIENT_WM_CLOSE);
    std::thread consumer(report, CONTEXT_RESTORE_PARAMETERS);
    window.join();
    consumer.join();
    SlowConnect = false;

    const int connection = server.Accept();
    ASSERT_GE(connection, 0);
    // Both reports have returned: a second connection would be waiting already.
    EXPECT_EQ(server.Accept(200), -1) << "a second connection was opened and kept for the rest of the run";
    const std::string records = server.ReadRecords(connection, 2);
    EXPECT_NE(records.find(CLOSE_RECORD_TEXT), std::string::npos);
    EXPECT_NE(records.find(CONTEXT_RESTORE_PARAMETERS + "\nInvalid value returned from subroutine\0"s),
              std::string::npos);
}

TEST_F(ErrorReportTest, FatalErrorEndsTheProcessWithStatusZeroAfterTheRecord) {
    struct Case {
        const char* what;
        bool listening;
    };
    for (const Case c : {Case{"with a listener", true}, Case{"without a listener", false}}) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<tarvo_test::ErrorPipeListener> server;
        if (c.listening) server = std::make_unique<tarvo_test::ErrorPipeListener>();
        const pid_t child = fork();
        if (child == 0) {
            FatalError(CONTEXT_INIT_MEMORY_POOL, ERR_OUTOFMEMORY);
            _exit(99); // not reached
        }
        int status = -1;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        if (!c.listening) continue;
        // The child has ended: everything it wrote is already here.
        const int connection = server->Accept();
        ASSERT_GE(connection, 0);
        EXPECT_EQ(server->ReadRecords(connection, 2),
                  "\1"s + CONTEXT_INIT_MEMORY_POOL + "\nOut of memory\0"s);
    }
}

// A fatal end also says why on standard error, in one line, when that is a terminal; a pipe
// gets nothing. A semaphore name refused because another process holds it means that another
// instance runs.
TEST_F(ErrorReportTest, FatalErrorSaysWhyOnATerminalOnly) {
    struct Case {
        const char* what;
        bool terminal;
        bool nameTaken;
        std::string expected;
    };
    for (const Case& c :
         {Case{"terminal", true, false, "tarvo: Out of memory ("s + CONTEXT_INIT_MEMORY_POOL + ")\r\n"},
          Case{"second instance", true, true, "tarvo: another Tarvo is already running\r\n"},
          Case{"pipe", false, false, ""}}) {
        SCOPED_TRACE(c.what);
        int reading = -1, writing = -1;
        if (c.terminal) {
            ASSERT_EQ(openpty(&reading, &writing, nullptr, nullptr, nullptr), 0);
        } else {
            int ends[2];
            ASSERT_EQ(pipe(ends), 0);
            reading = ends[0], writing = ends[1];
        }
        const pid_t child = fork();
        if (child == 0) {
            dup2(writing, STDERR_FILENO);
            if (c.nameTaken) {
                HEV first = 0, second = 0;
                DosCreateEventSem("\\SEM32\\TARVO\\FATALTEST", &first, 0, FALSE);
                if (DosCreateEventSem("\\SEM32\\TARVO\\FATALTEST", &second, 0, FALSE) != ERROR_DUPLICATE_NAME)
                    _exit(98);
            }
            FatalError(CONTEXT_INIT_MEMORY_POOL, ERR_OUTOFMEMORY);
            _exit(99); // not reached
        }
        close(writing);
        std::string said;
        char buffer[256];
        for (ssize_t got;
             (got = read(reading, buffer, sizeof buffer)) > 0;) // EIO or 0 once the child is gone
            said.append(buffer, static_cast<std::size_t>(got));
        close(reading);
        int status = -1;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(said, c.expected);
    }
}

} // namespace
