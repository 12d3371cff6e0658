// A second instance, started while another process holds the timing semaphore's name on the same
// configuration, ends at start-up with the fatal report and status 0: also when one of the two
// runs without XDG_RUNTIME_DIR (su, some remote logins) and so has a runtime directory of its own.
#include "diag/report_contexts.h"
#include "engine/sampler.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/error_pipe_listener.h"
#include "tests/support/private_xdg.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using tarvo_test::ErrorRecord;

// The session's runtime directory: XDG_RUNTIME_DIR, or none, and then the private fallback
// below TMPDIR.
void EnterSession(bool withRuntimeVariable, const std::string& runtime) {
    if (withRuntimeVariable)
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

struct Sessions {
    const char* what;
    bool firstHasRuntimeVariable;
    bool secondHasRuntimeVariable;
};

void PrintTo(const Sessions& sessions, std::ostream* out) {
    *out << sessions.what;
}

class SecondInstance : public testing::TestWithParam<Sessions> {};

TEST_P(SecondInstance, EndsAtStartUpWhenTheFirstHoldsTheName) {
    tarvo_test::PrivateXdg xdg("tarvo-engine");
    ASSERT_TRUE(xdg.Made());
    const std::string runtime = xdg.Runtime();
    const std::filesystem::path temporary = xdg.Root() / "tmp";
    std::filesystem::create_directory(temporary);
    setenv("TMPDIR", temporary.c_str(), 1);

    int holding[2], release[2];
    ASSERT_EQ(pipe(holding), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t first = fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        // The first instance: holds the name until told to go.
        EnterSession(GetParam().firstHasRuntimeVariable, runtime);
        HEV semaphore = 0;
        const char created = DosCreateEventSem("\\SEM32\\TARVO\\TIMING", &semaphore, 0, FALSE) == NO_ERROR;
        close(release[1]);
        write(holding[1], &created, 1);
        char end;
        read(release[0], &end, 1);
        _exit(0);
    }
    close(holding[1]);
    close(release[0]);
    char created = 0;
    ASSERT_EQ(read(holding[0], &created, 1), 1);
    ASSERT_TRUE(created);

    // The listener where the second one's reports go: its own runtime directory.
    EnterSession(GetParam().secondHasRuntimeVariable, runtime);
    tarvo_test::ErrorPipeListener listener;
    ASSERT_TRUE(listener.Listening());
    const pid_t second = fork();
    ASSERT_GE(second, 0);
    if (second == 0) {
        MakeStore({1, 100, 1000, 3, 0});
        StartSampler(RegisterClient(100, 100));
        _exit(99); // only if the start went through
    }
    // A start-up that never ends fails the test instead of hanging it.
    int status = 0;
    pid_t ended = 0;
    for (int waited = 0; ended == 0 && waited < 60000; waited += 10) {
        ended = waitpid(second, &status, WNOHANG);
        if (ended == 0) usleep(10000);
    }
    if (ended == 0) {
        kill(second, SIGKILL);
        waitpid(second, &status, 0);
    }
    close(release[1]);
    int firstStatus = 0;
    waitpid(first, &firstStatus, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(listener.Take(), (std::vector<ErrorRecord>{
                                   {1, CONTEXT_CLIENT_WM_CREATE, "Invalid value returned from subroutine"}}));
}

INSTANTIATE_TEST_SUITE_P(OneConfiguration, SecondInstance,
                         testing::Values(Sessions{"BothWithTheRuntimeVariable", true, true},
                                         Sessions{"FirstWithSecondWithout", true, false},
                                         Sessions{"FirstWithoutSecondWith", false, true}),
                         [](const testing::TestParamInfo<Sessions>& info) {
                             return std::string(info.param.what);
                         });

} // namespace
