// A profile kept elsewhere and linked into the configuration directory, as a dotfiles repository
// keeps it: a save writes through the link to the file it leads to, and the link stays. A link
// that leads nowhere, or to something that is not a regular file, is reported and left alone.
#include "diag/report_contexts.h"
#include "engine/parameters.h"
#include "platform/os/prf.h"
#include "tests/support/error_pipe_listener.h"
#include "tests/support/private_xdg.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tarvo_test::ErrorRecord;
using tarvo_test::ProgramErrorPipe;
using tarvo_test::ReadWhole;

const ErrorRecord CANNOT_READ{0, CONTEXT_RESTORE_PARAMETERS, "Invalid value returned from subroutine"};
const ErrorRecord SAVE_FAILED{0, CONTEXT_SAVE_PARAMETERS, "Invalid value returned from subroutine"};

// MaxCount 5000000, BufferSize 300, Period 500, AverageOver 7, Flags PF_TITLEBAR
const std::string OLD_PROFILE = "[Tarvo]\nParameters=404b4c002c010000f40100000700000001000000\n";
// The same after a run that raised MaxCount by 1000.
const std::string NEW_PROFILE = "[Tarvo]\nParameters=284f4c002c010000f40100000700000001000000\n";
// Relative, as a dotfiles tool makes them: resolved from the link's own directory.
const fs::path LINK_TEXT = "../../dotfiles/tarvo/TARVO.INI";

class LinkedProfile : public ::testing::Test {
  protected:
    void SetUp() override {
        ProgramErrorPipe().Take();
        fs::remove_all(Config());
        fs::remove_all(Repository());
        fs::create_directories(Config());
        fs::create_directories(Repository());
        fs::create_symlink(LINK_TEXT, Link());
        Parameters = {};
    }

    static fs::path Config() { return fs::path(std::getenv("XDG_CONFIG_HOME")) / "tarvo"; }
    static fs::path Repository() { return Config().parent_path().parent_path() / "dotfiles" / "tarvo"; }
    static fs::path Link() { return Config() / "TARVO.INI"; }
    static fs::path Target() { return Repository() / "TARVO.INI"; }

    // A run: the settings restored, the calibration raised, the settings saved, the profile closed.
    static bool RunOnce() {
        HINI profile = PrfOpenProfile(0, "TARVO.INI");
        RestoreParameters(profile);
        Parameters.MaxCount += 1000;
        SaveParameters(profile);
        return PrfCloseProfile(profile) == TRUE;
    }

    static void ExpectLinkUntouched() {
        ASSERT_TRUE(fs::is_symlink(Link()));
        EXPECT_EQ(fs::read_symlink(Link()), LINK_TEXT);
        EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(Config()), {}), std::vector<fs::path>{Link()});
    }
};

TEST_F(LinkedProfile, ASaveWritesThroughTheLinkAndKeepsTheFilesMode) {
    std::ofstream(Target()) << OLD_PROFILE;
    fs::permissions(Target(), fs::perms(0644));

    EXPECT_TRUE(RunOnce());
    EXPECT_EQ(ProgramErrorPipe().Take(), std::vector<ErrorRecord>{});
    ExpectLinkUntouched();
    EXPECT_EQ(ReadWhole(Target()), NEW_PROFILE);
    EXPECT_EQ(fs::status(Target()).permissions(), fs::perms(0644));
    // The temporary file was made and renamed beside the target.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(Repository()), {}),
              std::vector<fs::path>{Target()});
}

TEST_F(LinkedProfile, ALinkToNoRegularFileIsReportedAndLeftAlone) {
    struct Case {
        const char* what;
        void (*plant)(const fs::path& target);
    };
    const Case cases[] = {
        {"leading nowhere", [](const fs::path&) {}},
        {"leading to a directory", [](const fs::path& target) { fs::create_directory(target); }},
        {"leading to a pipe", [](const fs::path& target) { mkfifo(target.c_str(), 0600); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Target());
        c.plant(Target());
        const fs::file_type planted = fs::symlink_status(Target()).type();

        EXPECT_FALSE(RunOnce());
        EXPECT_EQ(ProgramErrorPipe().Take(), (std::vector<ErrorRecord>{CANNOT_READ, SAVE_FAILED}));
        ExpectLinkUntouched();
        EXPECT_EQ(fs::symlink_status(Target()).type(), planted);
    }
}

} // namespace
