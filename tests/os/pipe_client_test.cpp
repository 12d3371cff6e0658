#include "platform/os/dos.h"
#include "platform/os/paths.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Every run gets its own runtime directory.
const bool kPrivateRuntime = [] {
    static char pattern[] = "/tmp/tarvo-pipe-XXXXXX";
    return mkdtemp(pattern) != nullptr && setenv("XDG_RUNTIME_DIR", pattern, 1) == 0;
}();

constexpr const char* kPipe = "\\PIPE\\ERRORPIPE";
constexpr ULONG kOpenMode = OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE | OPEN_FLAGS_RANDOM |
                            OPEN_FLAGS_FAIL_ON_ERROR | OPEN_FLAGS_WRITE_THROUGH;

APIRET OpenPipe(HFILE* file) {
    ULONG action = 0;
    return DosOpen(kPipe, file, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS, kOpenMode, nullptr);
}

sockaddr_un PipeAddress() {
    const std::string path = platform::RuntimePathFor(kPipe);
    mkdir(path.substr(0, path.rfind('/')).c_str(), 0700);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// The server end, made with plain sockets.
class Listener {
  public:
    explicit Listener(int backlog = 8) {
        const sockaddr_un address = PipeAddress();
        unlink(address.sun_path);
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        EXPECT_EQ(bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(fd_, backlog), 0);
    }
    ~Listener() { Stop(); }
    int Accept() {
        const int fd = accept(fd_, nullptr, nullptr);
        accepted_.push_back(fd);
        return fd;
    }
    // Goes away entirely: connections, listening socket and its name.
    void Stop() {
        for (const int fd : accepted_)
            close(fd);
        accepted_.clear();
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        unlink(PipeAddress().sun_path);
    }

  private:
    int fd_ = -1;
    std::vector<int> accepted_;
};

TEST(PipeClient, OpenFailsWhenNobodyListens) {
    ASSERT_TRUE(kPrivateRuntime);
    struct Case {
        const char* what;
        void (*prepare)();
    };
    const Case cases[] = {
        {"no socket file", [] { unlink(PipeAddress().sun_path); }},
        {"socket file of a dead listener",
         [] {
             const sockaddr_un address = PipeAddress();
             int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             unlink(address.sun_path);
             bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
             close(fd); // the file stays behind
         }},
        {"a plain file",
         [] {
             unlink(PipeAddress().sun_path);
             close(creat(PipeAddress().sun_path, 0600));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        HFILE file = 0;
        EXPECT_EQ(OpenPipe(&file), ERROR_OPEN_FAILED);
        unlink(PipeAddress().sun_path);
    }
    Listener listener;
    HFILE file = 0;
    ULONG action = 0;
    // Only pipes, and never by creating one.
    EXPECT_NE(DosOpen("\\TARVO.INI", &file, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS, kOpenMode,
                      nullptr),
              NO_ERROR);
    EXPECT_NE(DosOpen(kPipe, &file, &action, 0, FILE_NORMAL, OPEN_ACTION_FAIL_IF_NEW, kOpenMode, nullptr),
              NO_ERROR);
}

TEST(PipeClient, FullBacklogFailsAtOnceInsteadOfWaiting) {
    Listener listener(0); // never accepts
    std::vector<HFILE> opened;
    APIRET rc = NO_ERROR;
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
    const std::string message(100000, 'x'); // more than one send may be needed
    ULONG written = 0;
    ASSERT_EQ(DosWrite(file, "\0", 1, &written), NO_ERROR);
    EXPECT_EQ(written, 1u);
    std::string received;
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
        if (c.accepted) listener.Accept();
        listener.Stop();
        ULONG written = 0;
        EXPECT_NE(DosWrite(file, "record", 6, &written), NO_ERROR);
        EXPECT_NE(DosWrite(file, "record", 6, &written), NO_ERROR);
        EXPECT_EQ(DosClose(file), NO_ERROR);
    }
}

TEST(PipeClient, ListenerThatStopsReadingIsAFailedWriteNotAHang) {
    Listener listener;
    HFILE file = 0;
    ASSERT_EQ(OpenPipe(&file), NO_ERROR);
    listener.Accept(); // and never reads
    const std::string flood(16 * 1024 * 1024, 'x');
    ULONG written = 0;
    EXPECT_EQ(DosWrite(file, flood.data(), static_cast<ULONG>(flood.size()), &written), ERROR_WRITE_FAULT);
    EXPECT_LT(written, flood.size());
    EXPECT_EQ(DosClose(file), NO_ERROR);
}

} // namespace
