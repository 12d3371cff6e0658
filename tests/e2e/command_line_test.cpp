// The programs' command lines, run as a user runs them: --help and --version answer without a
// display, anything else is named in one line, and a meter without a display says so in one line
// and ends without a signal.
#include "tests/support/eventually.h"
#include "tests/support/private_xdg.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <ostream>
#include <regex>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using tarvo_test::ReadWhole;

struct ProgramRun {
    bool exited = false;
    int status = -1; // the exit status, or the signal that ended it
    std::string out, err;
};

// Runs a program of the build with the arguments given, in this environment less the display
// variables (all three, unless one is set again in `set`), with standard output and error kept.
ProgramRun RunProgram(const tarvo_test::PrivateXdg& xdg, const std::string& program,
                      const std::vector<std::string>& args, const std::vector<std::string>& set) {
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string entry = *variable;
        if (entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=") ||
            entry.starts_with("QT_QPA_PLATFORM="))
            continue;
        environment.push_back(entry);
    }
    environment.insert(environment.end(), set.begin(), set.end());
    std::vector<char*> envp, argv;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string path = std::string(TARVO_PROGRAMS_DIR) + "/" + program;
    argv.push_back(path.data());
    std::vector<std::string> arguments = args;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    const std::string outFile = (xdg.Root() / "out").string(), errFile = (xdg.Root() / "err").string();
    const pid_t child = fork();
    if (child == 0) {
        dup2(open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
        dup2(open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    ProgramRun run;
    int status = 0;
    // Only a hang is cut short: a meter that wrongly started would run on.
    if (!tarvo_test::Eventually([&] { return waitpid(child, &status, WNOHANG) == child; },
                                std::chrono::seconds(60))) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        run.err = "(still running after 60 s) ";
    }
    run.exited = WIFEXITED(status);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status);
    run.out = ReadWhole(outFile);
    run.err += ReadWhole(errFile);
    return run;
}

struct CommandCase {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    std::vector<std::string> environment; // set on top of an environment without a display
    int status;
    std::string out; // patterns the whole of standard output and error must match
    std::string err;
};

void PrintTo(const CommandCase& c, std::ostream* out) {
    *out << c.name;
}

const std::string VERSION = TARVO_VERSION;
const char* const NO_DISPLAY = "tarvo: cannot open a display: DISPLAY and WAYLAND_DISPLAY are not set\n";

class CommandLine : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandLine, AnswersWithTheStatusAndTheLinesOfAGnuProgram) {
    const CommandCase& c = GetParam();
    const tarvo_test::PrivateXdg xdg("tarvo-command-line");
    ASSERT_TRUE(xdg.Made());
    const ProgramRun run = RunProgram(xdg, c.program, c.args, c.environment);
    EXPECT_TRUE(run.exited) << "ended by signal " << run.status << "; it printed: " << run.err;
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_TRUE(std::regex_match(run.out, std::regex(c.out))) << "standard output:\n" << run.out;
    EXPECT_TRUE(std::regex_match(run.err, std::regex(c.err))) << "standard error:\n" << run.err;
}

const std::string HELP = "Usage: tarvo \\[options\\]\n(.|\n)*-h, --help(.|\n)*-v, --version(.|\n)*";

INSTANTIATE_TEST_SUITE_P(
    Programs, CommandLine,
    testing::Values(
        CommandCase{"Help", "tarvo", {"--help"}, {}, 0, HELP, ""},
        CommandCase{"ShortHelp", "tarvo", {"-h"}, {}, 0, HELP, ""},
        CommandCase{"Version", "tarvo", {"--version"}, {}, 0, "tarvo " + VERSION + "\n", ""},
        // A display that cannot be reached: the answers never try it.
        CommandCase{"HelpBesideADeadDisplay", "tarvo", {"--help"}, {"DISPLAY=:9999"}, 0, HELP, ""},
        CommandCase{"VersionBesideADeadDisplay",
                    "tarvo",
                    {"-v"},
                    {"DISPLAY=:9999", "WAYLAND_DISPLAY=nowhere"},
                    0,
                    "tarvo " + VERSION + "\n",
                    ""},
        CommandCase{"UnknownOption",
                    "tarvo",
                    {"--frobnicate"},
                    {"DISPLAY=:9999"},
                    2,
                    "",
                    "tarvo: Unknown option 'frobnicate'\\. Try 'tarvo --help'\\.\n"},
        CommandCase{
            "UnexpectedArgument", "tarvo", {"now"}, {}, 2, "", "tarvo: Unexpected argument 'now'\\..*\n"},
        CommandCase{"NoDisplay", "tarvo", {}, {}, 1, "", NO_DISPLAY},
        CommandCase{
            "EmptyDisplayVariables", "tarvo", {}, {"DISPLAY=", "WAYLAND_DISPLAY="}, 1, "", NO_DISPLAY},
        CommandCase{"DeadDisplay",
                    "tarvo",
                    {},
                    {"DISPLAY=:9999"},
                    1,
                    "",
                    "tarvo: cannot open a display: [^\n]*:9999[^\n]*\n"},
        CommandCase{"MissingPlatform",
                    "tarvo",
                    {},
                    {"QT_QPA_PLATFORM=nosuchplatform"},
                    1,
                    "",
                    "tarvo: cannot open a display: [^\n]*nosuchplatform[^\n]*\n"},
        CommandCase{"ProbeVersion", "tarvo-probe", {"--version"}, {}, 0, "tarvo-probe " + VERSION + "\n", ""},
        CommandCase{"ErrorPipeVersion",
                    "tarvo-errorpipe",
                    {"--version"},
                    {},
                    0,
                    "tarvo-errorpipe " + VERSION + "\n",
                    ""}),
    [](const testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

} // namespace
