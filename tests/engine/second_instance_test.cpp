// A second instance, started while another process holds the timing semaphore's name, ends at
// start-up with the fatal report and status 0.
#include "diag/report_contexts.h"
#include "engine/sampler.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/error_pipe_listener.h"
#include "tests/support/private_xdg.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using tarvo_test::ErrorRecord;

TEST(SecondInstance, EndsAtStartUpWhenTheSemaphoreNameIsTaken) {
    tarvo_test::PrivateXdg xdg("tarvo-engine");
    tarvo_test::ErrorPipeListener listener;
    int holding[2], release[2];
    ASSERT_EQ(pipe(holding), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t first = fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        // The first instance: holds the name until told to go.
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

} // namespace
