// The error-pipe listener killed in the middle of a stream of reports and started again, several
// times: the reporting process never stops or blocks, and every record a listener prints is
// whole and one of those that were sent.
#include "diag/error_report.h"
#include "diag/report_contexts.h"
#include "tests/support/eventually.h"
#include "tests/support/private_xdg.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <random>
#include <set>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tarvo_test::Eventually;
using tarvo_test::ReadWhole;

struct Report {
    const char* context;
    SHORT code;
};
// The system's reports, long and short, every code.
constexpr Report REPORTS[] = {
    {CONTEXT_CLIENT_OPENING_PROFILE, 2}, {CONTEXT_RESTORE_PARAMETERS, 2},
    {CONTEXT_RESTORE_PARAMETERS, 1},     {CONTEXT_CLIENT_WM_SAVEAPPLICATION, 2},
    {CONTEXT_CLIENT_WM_CLOSE, 2},        {CONTEXT_CLIENT_UM_CHILDCLOSING, 1},
    {CONTEXT_DEALLOC_MEMORY_POOL, 0},    {"X", 3},
};
constexpr const char* MESSAGES[] = {"Out of memory", "Invalid parameter",
                                    "Invalid value returned from subroutine", "Memory corrupt!"};

std::set<std::string> ExpectedLines() {
    std::set<std::string> lines;
    for (const Report& report : REPORTS)
        lines.insert(std::string("error\t") + report.context + "\t" + MESSAGES[report.code]);
    return lines;
}

class ListenerRestart : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(xdg_.Made());
        void* shared = mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(shared, MAP_FAILED);
        reports_ = new (shared) std::atomic<long>(0);
    }
    void TearDown() override {
        for (pid_t pid : {reporter_, listener_})
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        munmap(reports_, sizeof(std::atomic<long>));
    }

    fs::path Output(int generation) const {
        return xdg_.Root() / ("listener" + std::to_string(generation) + ".out");
    }
    fs::path Socket() const { return xdg_.Runtime() / "PIPE" / "ERRORPIPE"; }

    void StartListener(int generation) {
        listener_ = fork();
        ASSERT_GE(listener_, 0);
        if (listener_ == 0) {
            const int out = open(Output(generation).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, STDOUT_FILENO);
            execl(TARVO_ERRORPIPE_BINARY, TARVO_ERRORPIPE_BINARY, static_cast<char*>(nullptr));
            _exit(127);
        }
    }

    // A tight loop of reports from a process of its own, counting them in shared memory.
    void StartReporter() {
        reporter_ = fork();
        ASSERT_GE(reporter_, 0);
        if (reporter_ == 0) {
            for (std::size_t i = 0;; ++i) {
                const Report& report = REPORTS[i % std::size(REPORTS)];
                ReportError(report.context, report.code);
                reports_->fetch_add(1);
            }
        }
    }

    // The reporter goes on: many more reports within a bounded time.
    bool ReporterProgresses() const {
        const long before = reports_->load();
        return Eventually([&] { return reports_->load() >= before + 1000; });
    }

    std::size_t LinesPrinted(int generation) const {
        const std::string text = ReadWhole(Output(generation));
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }

    tarvo_test::PrivateXdg xdg_{"tarvo-fault-pipe"};
    std::atomic<long>* reports_ = nullptr;
    pid_t reporter_ = -1;
    pid_t listener_ = -1;
};

TEST_F(ListenerRestart, ReportsGoOnAndArriveWholeAfterEachRestart) {
    constexpr int GENERATIONS = 6;
    std::mt19937 random(7);
    StartReporter();
    ASSERT_TRUE(ReporterProgresses()) << "no reports without a listener";
    for (int generation = 0; generation < GENERATIONS; ++generation) {
        SCOPED_TRACE(generation);
        StartListener(generation);
        ASSERT_TRUE(Eventually([&] { return LinesPrinted(generation) > 0; }))
            << "nothing arrived at the new listener";
        ASSERT_TRUE(ReporterProgresses()) << "the reporter stopped while a listener ran";
        // Kill it in the middle of the stream, at a random moment, then go on without one for a while.
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 50)(random)));
        const bool last = generation == GENERATIONS - 1;
        kill(listener_, last ? SIGTERM : SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(listener_, &status, 0), listener_);
        listener_ = -1;
        if (last) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "the listener ended badly: " << status;
        } else {
            ASSERT_TRUE(WIFSIGNALED(status));
            ASSERT_TRUE(fs::exists(fs::symlink_status(Socket()))); // a dead listener's socket file stays
        }
        ASSERT_TRUE(ReporterProgresses()) << "the reporter stopped when its listener died";
    }
    EXPECT_EQ(waitpid(reporter_, nullptr, WNOHANG), 0) << "the reporter has ended";

    // Every line any listener printed is a whole record that was sent; a killed listener may
    // have lost its last, unfinished one.
    const std::set<std::string> expected = ExpectedLines();
    std::size_t total = 0;
    for (int generation = 0; generation < GENERATIONS; ++generation) {
        const std::string text = ReadWhole(Output(generation));
        std::istringstream lines(text.substr(0, text.rfind('\n') + 1));
        for (std::string line; std::getline(lines, line); ++total)
            ASSERT_TRUE(expected.count(line)) << "listener " << generation << " printed '" << line << "'";
        EXPECT_TRUE(text.empty() || text.back() == '\n' || generation < GENERATIONS - 1);
    }
    std::cout << reports_->load() << " reports made, " << total << " printed by " << GENERATIONS
              << " listeners" << std::endl;
}

} // namespace
