/*
 * Checks the client side of the error pipe, where DosOpen, DosWrite and DosClose talk to a
 * listener on a socket in a private runtime directory. The tests follow a connection through its
 * life: opening with nobody there or with a full backlog, writing whole messages, and losing a
 * listener that goes away or stops reading. Throughout, trouble has to come back as an error code,
 * not as a wait without end or a signal.
 */
#include "platform/os/dos.h"
#include "tests/support/error_pipe_listener.h"
#include "tests/support/private_xdg.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using tarvo_test::ErrorPipePath;
using Listener = tarvo_test::ErrorPipeListener;

// Every run gets its own runtime directory.
const tarvo_test::PrivateXdg PrivateRuntime("tarvo-pipe");

constexpr const char* PIPE_NAME = "\\PIPE\\ERRORPIPE";
constexpr ULONG OPEN_MODE = OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE | OPEN_FLAGS_RANDOM |
                            OPEN_FLAGS_FAIL_ON_ERROR | OPEN_FLAGS_WRITE_THROUGH;

APIRET OpenPipe(HFILE* file) {
    ULONG action = 0;
    return DosOpen(PIPE_NAME, file, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS, OPEN_MODE, nullptr);
}

TEST(PipeClient, OpenFailsWhenNobodyListens) {
    ASSERT_TRUE(PrivateRuntime.Made());
    struct Case {
        const char* what;
        bool (*prepare)();
    };
    // Each prepare leaves one kind of obstacle at the socket's path and says whether it managed
    // to. A missing file is already the wanted state, hence ENOENT counts as success.
    const Case cases[] = {
        {"no socket file", [] { return unlink(ErrorPipePath().c_str()) == 0 || errno == ENOENT; }},
        {"socket file of a dead listener", tarvo_test::PlantDeadListener},
        {"a plain file",
         [] {
             unlink(ErrorPipePath().c_str());
             return close(creat(ErrorPipePath().c_str(), 0600)) == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.prepare());
        HFILE file = 0;
        EXPECT_EQ(OpenPipe(&file), ERROR_OPEN_FAILED);
        unlink(ErrorPipePath().c_str());
    }
    // A live listener is needed from here on, so that the two refusals below come from the name
    // and the open action and not from an absent server.
    Listener listener;
    ASSERT_TRUE(listener.Listening());
    HFILE file = 0;
    ULONG action = 0;
    // Only pipes, and never by creating one.
    EXPECT_NE(DosOpen("\\TARVO.INI", &file, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS, OPEN_MODE,
                      nullptr),
              NO_ERROR);
    EXPECT_NE(DosOpen(PIPE_NAME, &file, &action, 0, FILE_NORMAL, OPEN_ACTION_FAIL_IF_NEW, OPEN_MODE, nullptr),
              NO_ERROR);
}

TEST(PipeClient, FullBacklogFailsAtOnceInsteadOfWaiting) {
    Listener listener(0); // never accepts
    ASSERT_TRUE(listener.Listening());
    std::vector<HFILE> opened;
    APIRET rc = NO_ERROR;
    // The cap of 64 ends the loop if opens go on succeeding; rc is then still NO_ERROR and the
    // check below fails instead of the test hanging.
    while (rc == NO_ERROR && opened.size() < 64) {
        HFILE file = 0;
        rc = OpenPipe(&file);
        if (rc == NO_ERROR) opened.push_back(file);
    }
    EXPECT_EQ(rc, ERROR_OPEN_FAILED);
    for (const HFILE file : opened)
        EXPECT_EQ(DosClose(file), NO_ERROR);
}

TEST(PipeClient, WritesArriveWholeAndHandlesAreChecked) {
    Listener listener;
    HFILE file = 0;
    ASSERT_EQ(OpenPipe(&file), NO_ERROR);
    const int server = listener.Accept();
    ASSERT_GE(server, 0);
    const std::string message(100000, 'x'); // more than one send may be needed
    ULONG written = 0;
    ASSERT_EQ(DosWrite(file, "\0", 1, &written), NO_ERROR);
    EXPECT_EQ(written, 1u);
    std::string received;
    // The message may be larger than the socket's buffers, so somebody has to read while DosWrite
    // sends. Closing the handle gives the reader its end of file, and only after the join may
    // received be looked at.
    std::thread reader([&] {
        char buffer[65536];
        ssize_t n;
        while ((n = read(server, buffer, sizeof buffer)) > 0)
            received.append(buffer, static_cast<std::size_t>(n));
    });
    EXPECT_EQ(DosWrite(file, message.data(), static_cast<ULONG>(message.size()), &written), NO_ERROR);
    EXPECT_EQ(written, message.size());
    EXPECT_EQ(DosClose(file), NO_ERROR);
    reader.join();
    EXPECT_EQ(received, std::string(1, '\0') + message);

    EXPECT_EQ(DosClose(file), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosWrite(file, "x", 1, &written), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosWrite(0xBAD, "x", 1, &written), ERROR_INVALID_HANDLE);
}

TEST(PipeClient, VanishedListenerIsAFailedWriteNotASignal) {
    signal(SIGPIPE, SIG_DFL); // a SIGPIPE would end this test program
    struct Case {
        const char* what;
        bool accepted;
    };
    for (const Case c : {Case{"accepted, then gone", true}, Case{"gone before accepting", false}}) {
        SCOPED_TRACE(c.what);
        Listener listener;
        HFILE file = 0;
        ASSERT_EQ(OpenPipe(&file), NO_ERROR);
        if (c.accepted) {
            ASSERT_GE(listener.Accept(), 0);
        }
        listener.Stop();
        ULONG written = 0;
        // Written twice because the first failure must not leave the handle in a state where the
        // next write raises the signal or reports success.
        EXPECT_NE(DosWrite(file, "record", 6, &written), NO_ERROR);
        EXPECT_NE(DosWrite(file, "record", 6, &written), NO_ERROR);
        EXPECT_EQ(DosClose(file), NO_ERROR);
    }
}

TEST(PipeClient, ListenerThatStopsReadingIsAFailedWriteNotAHang) {
    Listener listener;
    HFILE file = 0;
    ASSERT_EQ(OpenPipe(&file), NO_ERROR);
    ASSERT_GE(listener.Accept(), 0); // and never reads
    // 16 MiB is meant to exceed what the socket buffers hold, so the write gets stuck part way.
    // The count must then stay below the full size.
    const std::string flood(16 * 1024 * 1024, 'x');
    ULONG written = 0;
    EXPECT_EQ(DosWrite(file, flood.data(), static_cast<ULONG>(flood.size()), &written), ERROR_WRITE_FAULT);
    EXPECT_LT(written, flood.size());
    EXPECT_EQ(DosClose(file), NO_ERROR);
}

} // namespace
