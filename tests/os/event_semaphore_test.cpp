/*
 * Drives the event semaphore calls and the runtime and configuration path functions against real
 * threads, child processes and files. A semaphore name becomes a file below the runtime directory,
 * so the name tests and the path tests check two ends of one mapping. The three suite aliases
 * share one fixture, which points the environment at private directories before a test body runs;
 * tests that need a broken environment change it after that. Child processes pass result codes
 * back through pipes, and the waiting thread reports through globals.
 */
#include "platform/os/dos.h"
#include "platform/os/paths.h"
#include "tests/support/eventually.h"
#include "tests/support/private_xdg.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tarvo_test::Eventually;

constexpr const char* TIMING_NAME = "\\SEM32\\TARVO\\TIMING";

// Uses lstat, so a symbolic link is reported as itself and not as its target. The mask drops the
// file type, turning 0100600 into 0600. A path that does not exist gives 0, which fails a
// comparison with 0600 or 0700.
mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Every test runs with private runtime and temporary directories, restored afterwards.
class PrivateDirs : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(xdg_.Made());
        fs::create_directory(tmp_);
        setenv("TMPDIR", tmp_.c_str(), 1);
    }
    fs::path Fallback() const { return tmp_ / ("tarvo-runtime-" + std::to_string(geteuid())); }

    // Must stay declared before the paths: members are initialised in declaration order, and root_
    // and runtime_ read from it, then tmp_ from root_.
    tarvo_test::PrivateXdg xdg_{"tarvo-os-test"};
    const fs::path root_ = xdg_.Root(), runtime_ = xdg_.Runtime(), tmp_ = root_ / "tmp";
};

// ---- Post, wait, reset, close --------------------------------------------------------------

using EventSemaphore = PrivateDirs;

TEST_F(EventSemaphore, PostWaitAndResetFollowTheEventSemantics) {
    HEV hev = 0;
    ASSERT_EQ(DosCreateEventSem(nullptr, &hev, 0, FALSE), NO_ERROR);
    EXPECT_NE(hev, 0u);
    EXPECT_EQ(DosWaitEventSem(hev, SEM_IMMEDIATE_RETURN), ERROR_TIMEOUT);
    EXPECT_EQ(DosWaitEventSem(hev, 10), ERROR_TIMEOUT);
    // Starts at a value no reset here gives, so the 0 below proves that the count is written even
    // when the call returns ERROR_ALREADY_RESET.
    ULONG count = 99;
    EXPECT_EQ(DosResetEventSem(hev, &count), ERROR_ALREADY_RESET);
    EXPECT_EQ(count, 0u);

    EXPECT_EQ(DosPostEventSem(hev), NO_ERROR);
    EXPECT_EQ(DosPostEventSem(hev), NO_ERROR); // changes nothing
    EXPECT_EQ(DosWaitEventSem(hev, SEM_IMMEDIATE_RETURN), NO_ERROR);
    EXPECT_EQ(DosWaitEventSem(hev, SEM_INDEFINITE_WAIT), NO_ERROR); // a wait does not consume
    EXPECT_EQ(DosResetEventSem(hev, &count), NO_ERROR);
    // One, not two: the second post succeeded but was not counted.
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(DosWaitEventSem(hev, SEM_IMMEDIATE_RETURN), ERROR_TIMEOUT);
    EXPECT_EQ(DosResetEventSem(hev, nullptr), ERROR_ALREADY_RESET);
    EXPECT_EQ(DosCloseEventSem(hev), NO_ERROR);

    ASSERT_EQ(DosCreateEventSem(nullptr, &hev, 0, TRUE), NO_ERROR);
    EXPECT_EQ(DosWaitEventSem(hev, SEM_IMMEDIATE_RETURN), NO_ERROR);
    EXPECT_EQ(DosCloseEventSem(hev), NO_ERROR);
}

// Globals, because a thread routine takes just a ULONG. The handle needs no atomic: it is set
// before the thread is created and stays unchanged while the thread uses it.
HEV sharedHev = 0;
std::atomic<APIRET> waitResult{0};
std::atomic<bool> waitReturned{false};

// Stores the result before raising the flag, so a test that has seen the flag reads the final
// result.
void WaitOnShared(ULONG) {
    waitResult = DosWaitEventSem(sharedHev, SEM_INDEFINITE_WAIT);
    waitReturned = true;
}

// One way to end another thread's wait: wake must itself return NO_ERROR, while expected is what
// the waiting thread gets.
struct WakeCase {
    const char* name;
    APIRET (*wake)(HEV);
    APIRET expected;
};

// A failing case is named, not dumped as bytes.
void PrintTo(const WakeCase& c, std::ostream* out) {
    *out << c.name;
}

class WaitWakesTest : public PrivateDirs, public testing::WithParamInterface<WakeCase> {};

TEST_P(WaitWakesTest, AnIndefiniteWaitReturnsWhenAnotherThreadActs) {
    // The globals outlive a case, so both are reset before the thread starts; 12345 marks a result
    // not yet written.
    waitReturned = false;
    waitResult = 12345;
    ASSERT_EQ(DosCreateEventSem(nullptr, &sharedHev, 0, FALSE), NO_ERROR);
    TID tid = 0;
    ASSERT_EQ(DosCreateThread(&tid, WaitOnShared, 0, 0, 0), NO_ERROR);
    // Gives the thread time to enter the wait. A slower thread does not fail the test: a post
    // stays in force until reset, and a closed handle is refused.
    DosSleep(20);
    EXPECT_FALSE(waitReturned);
    EXPECT_EQ(GetParam().wake(sharedHev), NO_ERROR);
    ASSERT_TRUE(Eventually([] { return waitReturned.load(); }));
    EXPECT_EQ(waitResult, GetParam().expected);
    // In the Close case the handle is already closed here, so the result is ignored.
    DosCloseEventSem(sharedHev);
}

INSTANTIATE_TEST_SUITE_P(Wakers, WaitWakesTest,
                         testing::Values(WakeCase{"Post", DosPostEventSem, NO_ERROR},
                                         // a closed semaphore can never be posted again
                                         WakeCase{"Close", DosCloseEventSem, ERROR_INVALID_HANDLE}),
                         [](const auto& info) { return std::string(info.param.name); });

// Handle 0 is refused at once, so this loop spins through failing calls instead of blocking in
// one.
void WaitOnAMissingSemaphoreForEver(ULONG) {
    for (;;)
        DosWaitEventSem(0, SEM_INDEFINITE_WAIT);
}

TEST_F(EventSemaphore, AThreadLoopingOnAFailedWaitCanStillBeKilled) {
    TID tid = 0;
    ASSERT_EQ(DosCreateThread(&tid, WaitOnAMissingSemaphoreForEver, 0, 0, 0), NO_ERROR);
    DosSleep(20);
    EXPECT_EQ(DosKillThread(tid), NO_ERROR);
}

TEST_F(EventSemaphore, InvalidHandlesAreRefused) {
    HEV closed = 0;
    ASSERT_EQ(DosCreateEventSem(nullptr, &closed, 0, FALSE), NO_ERROR);
    ASSERT_EQ(DosCloseEventSem(closed), NO_ERROR);
    for (HEV bad : {HEV{0}, HEV{987654}, closed}) {
        ULONG count = 0;
        EXPECT_EQ(DosPostEventSem(bad), ERROR_INVALID_HANDLE) << bad;
        // A zero timeout keeps a wrongly accepted handle from hanging the test; it would show up
        // as another result instead.
        EXPECT_EQ(DosWaitEventSem(bad, 0), ERROR_INVALID_HANDLE) << bad;
        EXPECT_EQ(DosResetEventSem(bad, &count), ERROR_INVALID_HANDLE) << bad;
        EXPECT_EQ(DosCloseEventSem(bad), ERROR_INVALID_HANDLE) << bad;
    }
    EXPECT_EQ(DosCreateEventSem(nullptr, nullptr, 0, FALSE), ERROR_INVALID_PARAMETER);
}

// ---- Names ---------------------------------------------------------------------------------

using NamedSemaphore = PrivateDirs;

TEST_F(NamedSemaphore, OwnsItsNameUntilClosed) {
    HEV first = 0;
    ASSERT_EQ(DosCreateEventSem(TIMING_NAME, &first, 0, FALSE), NO_ERROR);
    const fs::path file = runtime_ / "SEM32" / "TARVO" / "TIMING";
    EXPECT_EQ(ModeOf(file), 0600u);
    EXPECT_EQ(ModeOf(runtime_ / "SEM32"), 0700u);
    EXPECT_EQ(ModeOf(runtime_ / "SEM32" / "TARVO"), 0700u);
    // And in the configuration directory, which sessions with other runtime directories share.
    EXPECT_EQ(ModeOf(xdg_.Config() / "tarvo" / ".SEM32.TARVO.TIMING.lock"), 0600u);

    HEV second = 0;
    EXPECT_EQ(DosCreateEventSem(TIMING_NAME, &second, 0, FALSE), ERROR_DUPLICATE_NAME);
    // Case does not matter: this spelling maps to the same upper-case path and so is the same
    // name.
    EXPECT_EQ(DosCreateEventSem("\\sem32\\tarvo\\timing", &second, 0, FALSE), ERROR_DUPLICATE_NAME);
    EXPECT_EQ(DosPostEventSem(first), NO_ERROR); // the holder is unaffected

    ASSERT_EQ(DosCloseEventSem(first), NO_ERROR);
    ASSERT_EQ(DosCreateEventSem(TIMING_NAME, &second, 0, FALSE), NO_ERROR);
    EXPECT_EQ(DosCloseEventSem(second), NO_ERROR);
}

// Tries to take the timing name in a child process and returns the result it got.
APIRET TryInChild() {
    int fds[2];
    // 0xFFFFFFFF stands for a broken pipe or child, so it cannot pass for either result the
    // callers expect.
    if (pipe(fds) != 0) return 0xFFFFFFFF;
    const pid_t pid = fork();
    if (pid == 0) {
        HEV hev = 0;
        const APIRET rc = DosCreateEventSem(TIMING_NAME, &hev, 0, FALSE);
        (void)!write(fds[1], &rc, sizeof rc);
        // _exit skips the exit handlers and the stdio buffers copied from the parent, which are
        // the parent's to run and flush.
        _exit(0);
    }
    // The parent's write end must go first: with it open, the read below would wait for ever if
    // the child died without writing.
    close(fds[1]);
    APIRET rc = 0xFFFFFFFF;
    if (read(fds[0], &rc, sizeof rc) != sizeof rc) rc = 0xFFFFFFFF;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return rc;
}

TEST_F(NamedSemaphore, ASecondProcessCannotTakeAHeldName) {
    HEV hev = 0;
    ASSERT_EQ(DosCreateEventSem(TIMING_NAME, &hev, 0, FALSE), NO_ERROR);
    EXPECT_EQ(TryInChild(), ERROR_DUPLICATE_NAME);
    ASSERT_EQ(DosCloseEventSem(hev), NO_ERROR);
    EXPECT_EQ(TryInChild(), NO_ERROR);
}

TEST_F(NamedSemaphore, AHolderThatDiesLeavesNoStaleName) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        HEV hev = 0;
        const APIRET rc = DosCreateEventSem(TIMING_NAME, &hev, 0, FALSE);
        (void)!write(fds[1], &rc, sizeof rc);
        for (;;)
            pause(); // holds the name until killed; it never closes it
    }
    close(fds[1]);
    APIRET childRc = 0xFFFFFFFF;
    ASSERT_EQ(read(fds[0], &childRc, sizeof childRc), static_cast<ssize_t>(sizeof childRc));
    close(fds[0]);
    EXPECT_EQ(childRc, NO_ERROR);

    HEV hev = 0;
    EXPECT_EQ(DosCreateEventSem(TIMING_NAME, &hev, 0, FALSE), ERROR_DUPLICATE_NAME);
    // SIGKILL leaves the holder no chance to clean up, so the name has to come free without any
    // code of its own.
    kill(pid, SIGKILL);
    int status = 0;
    // Reaping waits until the process is really gone; a retry before that could still find the
    // name held.
    waitpid(pid, &status, 0);
    ASSERT_EQ(DosCreateEventSem(TIMING_NAME, &hev, 0, FALSE), NO_ERROR);
    EXPECT_EQ(DosCloseEventSem(hev), NO_ERROR);
}

TEST_F(NamedSemaphore, MalformedNamesAreRefused) {
    // Covers dot and empty components, a slash within a component, a foreign prefix and no prefix.
    // Failure is required, but no particular code.
    for (const char* name : {"\\SEM32\\..\\X", "\\SEM32\\TARVO\\..", "\\SEM32\\.\\X", "\\SEM32\\",
                             "\\SEM32\\A\\\\B", "\\SEM32\\A/../../B", "\\PIPE\\X", "SEMAPHORE", ""}) {
        HEV hev = 0;
        EXPECT_NE(DosCreateEventSem(name, &hev, 0, FALSE), NO_ERROR) << name;
    }
    // Were the slashes let through, SEM32/A/../../B would climb two levels and create B directly
    // in the runtime directory; the root is checked as well.
    EXPECT_FALSE(fs::exists(root_ / "B"));
    EXPECT_FALSE(fs::exists(runtime_ / "B"));
}

TEST_F(NamedSemaphore, WithoutARuntimeDirectoryOnlyUnnamedOnesCanBeMade) {
    setenv("XDG_RUNTIME_DIR", (root_ / "missing").c_str(), 1);
    setenv("TMPDIR", (root_ / "missing").c_str(), 1); // the fallback cannot be created either
    HEV hev = 0;
    EXPECT_NE(DosCreateEventSem(TIMING_NAME, &hev, 0, FALSE), NO_ERROR);
    ASSERT_EQ(DosCreateEventSem(nullptr, &hev, 0, FALSE), NO_ERROR);
    EXPECT_EQ(DosCloseEventSem(hev), NO_ERROR);
}

// ---- Runtime and configuration paths -------------------------------------------------------

using RuntimePaths = PrivateDirs;

TEST_F(RuntimePaths, SystemNamesBecomePathsBelowTheRuntimeDirectory) {
    const std::string runtime = runtime_.string();
    EXPECT_EQ(platform::RuntimeDirectory(), runtime);
    // Backslashes become slashes and the name is upper-cased, while the runtime directory keeps
    // its own spelling; \pipe\ErrorPipe and \PIPE\ERRORPIPE therefore meet in one file.
    EXPECT_EQ(platform::RuntimePathFor("\\PIPE\\ERRORPIPE"), runtime + "/PIPE/ERRORPIPE");
    EXPECT_EQ(platform::RuntimePathFor(TIMING_NAME), runtime + "/SEM32/TARVO/TIMING");
    EXPECT_EQ(platform::RuntimePathFor("\\pipe\\ErrorPipe"), runtime + "/PIPE/ERRORPIPE");
    for (const char* bad : {"..", "\\PIPE\\..\\X", "\\PIPE\\.\\X", "\\PIPE\\..", "\\PIPE\\\\X", "\\PIPE\\X\\",
                            "\\", "", "\\PIPE/../../X"})
        EXPECT_EQ(platform::RuntimePathFor(bad), "") << bad;
    EXPECT_EQ(platform::RuntimePathFor(nullptr), "");
}

TEST_F(RuntimePaths, WithoutAPrivateXdgDirectoryAPrivateFallbackIsMade) {
    // The second pass finds the fallback made by the first, so it also checks that an existing
    // private directory is accepted again.
    for (const bool unset : {true, false}) {
        if (unset) {
            unsetenv("XDG_RUNTIME_DIR");
        } else {
            chmod(runtime_.c_str(), 0750); // others of the group could look in: not trusted
            setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        }
        EXPECT_EQ(platform::RuntimeDirectory(), Fallback().string());
        EXPECT_EQ(ModeOf(Fallback()), 0700u);
        EXPECT_EQ(platform::RuntimePathFor("\\PIPE\\X"), (Fallback() / "PIPE" / "X").string());
    }
}

// plant puts something unacceptable at the fallback path before it is first used; elsewhere is a
// directory it may link to.
struct PlantedCase {
    const char* name;
    void (*plant)(const fs::path& fallback, const fs::path& elsewhere);
};

// A failing case is named, not dumped as bytes.
void PrintTo(const PlantedCase& c, std::ostream* out) {
    *out << c.name;
}

class PlantedFallbackTest : public PrivateDirs, public testing::WithParamInterface<PlantedCase> {};

TEST_P(PlantedFallbackTest, IsRefused) {
    // chown to another user needs root; without it the directory would stay ours at mode 0700 and
    // be accepted.
    if (std::string(GetParam().name) == "ForeignOwner" && geteuid() != 0)
        GTEST_SKIP() << "only root can give a directory away";
    unsetenv("XDG_RUNTIME_DIR");
    const fs::path elsewhere = root_ / "elsewhere";
    // Private and our own, so a check that followed the link would accept it; what has to be
    // refused is the link itself.
    fs::create_directory(elsewhere);
    chmod(elsewhere.c_str(), 0700);
    GetParam().plant(Fallback(), elsewhere);

    EXPECT_EQ(platform::RuntimeDirectory(), "");
    EXPECT_EQ(platform::RuntimePathFor("\\PIPE\\X"), "");
    HEV hev = 0;
    EXPECT_NE(DosCreateEventSem(TIMING_NAME, &hev, 0, FALSE), NO_ERROR);
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

INSTANTIATE_TEST_SUITE_P(Fallbacks, PlantedFallbackTest,
                         testing::Values(PlantedCase{"Symlink",
                                                     [](const fs::path& f, const fs::path& e) {
                                                         fs::create_directory_symlink(e, f);
                                                     }},
                                         PlantedCase{"ForeignOwner",
                                                     [](const fs::path& f, const fs::path&) {
                                                         fs::create_directory(f);
                                                         // Mode 0700 leaves the owner as the one thing wrong.
                                                         chmod(f.c_str(), 0700);
                                                         (void)!chown(f.c_str(), 12345, 12345);
                                                     }},
                                         PlantedCase{"OpenToOthers",
                                                     [](const fs::path& f, const fs::path&) {
                                                         fs::create_directory(f);
                                                         // Set explicitly, because a umask of 077 would have
                                                         // made the new directory 0700, which is acceptable.
                                                         chmod(f.c_str(), 0755);
                                                     }},
                                         PlantedCase{"NotADirectory",
                                                     [](const fs::path& f, const fs::path&) {
                                                         FILE* file = std::fopen(f.c_str(), "w");
                                                         if (file) std::fclose(file);
                                                     }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RuntimePaths, ParentDirectoriesAreMadePrivate) {
    const fs::path target = runtime_ / "A" / "B" / "file";
    ASSERT_TRUE(platform::MakeParentDirectories(target.string()));
    EXPECT_EQ(ModeOf(runtime_ / "A"), 0700u);
    EXPECT_EQ(ModeOf(runtime_ / "A" / "B"), 0700u);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(platform::MakeParentDirectories(target.string())); // already there

    // A plain file in the place of a parent must give failure, not count as a directory that
    // exists.
    FILE* file = std::fopen((runtime_ / "plain").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_FALSE(platform::MakeParentDirectories((runtime_ / "plain" / "file").string()));
}

TEST_F(RuntimePaths, ConfigDirectoryFollowsXdgThenHome) {
    struct Case {
        const char* xdg; // null: unset
        const char* home;
        const char* expected;
    };
    // An empty or relative XDG_CONFIG_HOME counts as unset, so relative/cfg gives
    // /home/u/.config/tarvo and not a path below the working directory.
    for (const Case& c :
         {Case{"/cfg", "/home/u", "/cfg/tarvo"}, Case{nullptr, "/home/u", "/home/u/.config/tarvo"},
          Case{"", "/home/u", "/home/u/.config/tarvo"},
          Case{"relative/cfg", "/home/u", "/home/u/.config/tarvo"}}) {
        if (c.xdg)
            setenv("XDG_CONFIG_HOME", c.xdg, 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        setenv("HOME", c.home, 1);
        EXPECT_EQ(platform::ConfigDirectory(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
}

} // namespace
