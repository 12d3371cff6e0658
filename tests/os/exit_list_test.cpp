/*
 * Checks that the exit list runs once and in order however a process ends. The routines write
 * letters to a pipe, so the string the parent collects records which of them ran and in what
 * order; '!' or '?' marks something that went wrong and spoils the match. A case supplies a body
 * that registers routines and ends the process, and the parent compares the letters and the exit
 * status. Malformed requests are tried in the test process itself, whose own list stays empty.
 */
#include "platform/os/dos.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Every case ends a process, so each runs in a forked child that reports through a pipe.
namespace {

// Set in the child before its body runs; a global, because an exit routine is passed nothing but
// the reason.
int notesFd = -1;

void Note(char c) {
    (void)!write(notesFd, &c, 1);
}

void RoutineA(ULONG reason) {
    Note(reason == TC_EXIT ? 'a' : '?');
}
void RoutineB(ULONG) {
    Note('b');
}
void RoutineC(ULONG) {
    Note('c');
}
void RoutineX(ULONG) {
    Note('x');
}
void RoutineY(ULONG) {
    Note('y');
}

// A fatal error during clean-up: it ends the process again from inside the list.
void FailingCleanup(ULONG) {
    Note('f');
    DosExit(EXIT_THREAD, 0);
}

// EXLST_EXIT is accepted inside the list and, as the note shows, comes back to the routine.
void ConfirmingCleanup(ULONG) {
    Note(DosExitList(EXLST_EXIT, nullptr) == NO_ERROR ? 'e' : '!');
}

// The order goes in the second byte, so Add(3) is EXLST_ADD | 0x300; an order above 255 would
// spill into bits that are refused.
ULONG Add(ULONG order) {
    return EXLST_ADD | (order << 8);
}

void Register(std::initializer_list<std::pair<ULONG, PFNEXITLIST>> routines) {
    for (const auto& [order, fn] : routines)
        if (DosExitList(Add(order), fn) != NO_ERROR) Note('!');
}

struct Outcome {
    std::string notes;
    int status;
};

Outcome RunInChild(void (*body)()) {
    int fds[2];
    if (pipe(fds) != 0) return {"pipe failed", -1};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        notesFd = fds[1];
        body();
        _exit(99); // the body was to end the process itself
    }
    // Without this the loop below would not end: read reports the end of the pipe once no write
    // end is open.
    close(fds[1]);
    // The -1 stays unless the child exits normally, so a death by signal matches no case.
    Outcome outcome{{}, -1};
    char c;
    while (read(fds[0], &c, 1) == 1)
        outcome.notes += c;
    close(fds[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    return outcome;
}

struct ExitCase {
    const char* name;
    void (*body)();
    const char* notes;
    int status;
};

// A failing case is named, not dumped as bytes.
void PrintTo(const ExitCase& c, std::ostream* out) {
    *out << c.name;
}

class ProcessEndTest : public testing::TestWithParam<ExitCase> {};

TEST_P(ProcessEndTest, RunsTheExitListOnceInOrder) {
    const Outcome outcome = RunInChild(GetParam().body);
    EXPECT_EQ(outcome.notes, GetParam().notes);
    EXPECT_EQ(outcome.status, GetParam().status);
}

void SleepForever(ULONG) {
    for (;;)
        DosSleep(1000);
}

// fork gives a child its own copy, still false, because the parent does not set it.
std::atomic<bool> threadReachedExit{false};

void EndThisThreadOnly(ULONG) {
    Note('t');
    // Raised before the exit, so it says the thread is about to go, not that it has gone.
    threadReachedExit = true;
    DosExit(EXIT_THREAD, 3);
    Note('!'); // never
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ProcessEndTest,
    testing::Values(ExitCase{"ExitProcessInAscendingOrder",
                             [] {
                                 Register({{3, RoutineC}, {1, RoutineA}, {2, RoutineB}});
                                 DosExit(EXIT_PROCESS, 7);
                             },
                             "abc", 7},
                    ExitCase{"AddingAgainMovesInsteadOfDoubling",
                             [] {
                                 // Adding RoutineA again at 3 moves it behind RoutineB: ba, not
                                 // aba or ab.
                                 Register({{1, RoutineA}, {2, RoutineB}, {3, RoutineA}});
                                 DosExit(EXIT_PROCESS, 0);
                             },
                             "ba", 0},
                    ExitCase{"EqualOrdersRunAsRegistered",
                             [] {
                                 Register({{2, RoutineY}, {2, RoutineX}, {1, RoutineA}});
                                 DosExit(EXIT_PROCESS, 0);
                             },
                             "ayx", 0},
                    ExitCase{"RemovedRoutinesDoNotRun",
                             [] {
                                 Register({{1, RoutineA}, {2, RoutineB}});
                                 if (DosExitList(EXLST_REMOVE, RoutineA) != NO_ERROR) Note('!');
                                 DosExit(EXIT_PROCESS, 0);
                             },
                             "b", 0},
                    ExitCase{"MainThreadExitEndsTheProcessWhileOthersRun",
                             [] {
                                 TID tid = 0;
                                 if (DosCreateThread(&tid, SleepForever, 0, 0, 0) != NO_ERROR) Note('!');
                                 Register({{1, RoutineA}});
                                 DosExit(EXIT_THREAD, 1);
                             },
                             "a", 1},
                    ExitCase{"ReturnFromMainRunsTheList",
                             [] {
                                 Register({{2, RoutineB}, {1, RoutineA}});
                                 // Does not go through DosExit, so the list has to run from the
                                 // normal exit of the process.
                                 std::exit(5);
                             },
                             "ab", 5},
                    ExitCase{"FatalErrorDuringCleanUpFinishesTheListOnce",
                             [] {
                                 // The second DosExit comes from within the list: f appears once,
                                 // RoutineB still runs, and the status ends as 0, not 1.
                                 Register({{1, FailingCleanup}, {2, RoutineB}});
                                 DosExit(EXIT_PROCESS, 1);
                             },
                             "fb", 0},
                    ExitCase{"FatalErrorDuringExitFromMain",
                             [] {
                                 Register({{1, FailingCleanup}, {2, RoutineB}});
                                 std::exit(1);
                             },
                             "fb", 0},
                    ExitCase{"RoutinesMayConfirmTheirEnd",
                             [] {
                                 Register({{1, ConfirmingCleanup}, {2, RoutineB}});
                                 DosExit(EXIT_PROCESS, 0);
                             },
                             "eb", 0},
                    ExitCase{"StdioIsFlushed",
                             [] {
                                 dup2(notesFd, STDOUT_FILENO);
                                 // With no newline and stdout on a pipe, the text stays in the
                                 // buffer and reaches the parent just if the end of the process
                                 // flushes it.
                                 std::fputs("flushed", stdout);
                                 DosExit(EXIT_PROCESS, 0);
                             },
                             "flushed", 0},
                    ExitCase{"ThreadExitOnAnotherThreadEndsOnlyThatThread",
                             [] {
                                 Register({{1, RoutineA}});
                                 TID tid = 0;
                                 if (DosCreateThread(&tid, EndThisThreadOnly, 0, 0, 0) != NO_ERROR) Note('!');
                                 // Waits so that t comes before m. The a after m shows that the
                                 // thread's exit did not run the list, and status 4 that its 3 was
                                 // dropped.
                                 while (!threadReachedExit)
                                     DosSleep(1);
                                 DosKillThread(tid); // joins it if it has not quite gone yet
                                 Note('m');
                                 DosExit(EXIT_PROCESS, 4);
                             },
                             "tma", 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DosExitList, RefusesMalformedRequests) {
    EXPECT_EQ(DosExitList(Add(1), nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosExitList(EXLST_REMOVE, RoutineA), ERROR_INVALID_PARAMETER); // never added
    EXPECT_EQ(DosExitList(7, RoutineA), ERROR_INVALID_PARAMETER);
    // Bit 16 lies above the order byte, so the request is refused although its low byte is a valid
    // EXLST_ADD.
    EXPECT_EQ(DosExitList(0x10000 | EXLST_ADD, RoutineA), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosExitList(EXLST_EXIT, nullptr), ERROR_INVALID_PARAMETER); // not inside the list
}

} // namespace
