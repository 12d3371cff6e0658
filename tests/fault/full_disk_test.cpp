// The settings record and the dialog positions on a full disk and in a read-only configuration
// directory, through the real profile code: the start reads what is there and reports only what
// it cannot read, the failed save is reported and fails the close, and the old profile stays byte
// for byte.
// The disk is a real 64 KiB tmpfs when this process may mount one (in a mount namespace of its
// own, so nothing outlives the test); otherwise a file-size limit fails the writes as a full disk
// would, and the read-only cases use the directory's mode (which binds only an ordinary user).
#include "diag/report_contexts.h"
#include "engine/parameters.h"
#include "platform/os/prf.h"
#include "tests/support/error_pipe_listener.h"
#include "tests/support/private_xdg.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

bool operator==(const ParametersRecord& a, const ParametersRecord& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

namespace {

namespace fs = std::filesystem;
using tarvo_test::ErrorRecord;
using tarvo_test::ReadWhole;

const ErrorRecord CANNOT_READ{0, CONTEXT_RESTORE_PARAMETERS, "Invalid value returned from subroutine"};
const ErrorRecord SAVE_FAILED{0, CONTEXT_SAVE_PARAMETERS, "Invalid value returned from subroutine"};

// A stored record that differs from the defaults in every field.
constexpr ParametersRecord STORED_RECORD{5000000, 300, 500, 7, PF_AVERAGE | PF_TITLEBAR};
const unsigned char DIALOG_POS[36] = {0x10, 0, 0, 0, 0x2c, 1, 0, 0, 0x90, 1, 0, 0, 0x64};

class ConfigurationFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(xdg_.Made());
        ASSERT_TRUE(listener_.Listening());
        // Each test runs as a process of its own: the namespace and the mount end with it.
        tmpfs_ = unshare(CLONE_NEWNS) == 0 &&
                 mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                 mount("tarvo-fault", config_.c_str(), "tmpfs", 0, "size=64k,mode=0700") == 0;
        std::cout << (tmpfs_ ? "a 64 KiB tmpfs" : "no tmpfs: a file-size limit and directory modes")
                  << std::endl;
        Parameters = {};
    }
    void TearDown() override {
        if (tmpfs_) umount2(config_.c_str(), MNT_DETACH);
    }

    fs::path Directory() const { return config_ / "tarvo"; }
    fs::path File() const { return Directory() / "TARVO.INI"; }
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        if (fs::exists(Directory()))
            for (const auto& entry : fs::directory_iterator(Directory()))
                names.push_back(entry.path().filename());
        return names;
    }

    // The profile of an earlier run: the settings and the Options dialog's position.
    void PlantOldProfile() {
        HINI profile = PrfOpenProfile(0, "TARVO.INI");
        ASSERT_NE(profile, nullptr);
        ASSERT_TRUE(
            PrfWriteProfileData(profile, "Tarvo", "Parameters", &STORED_RECORD, sizeof STORED_RECORD));
        ASSERT_TRUE(PrfWriteProfileData(profile, "WindowPos", "OptionsDlg", DIALOG_POS, sizeof DIALOG_POS));
        PrfCloseProfile(profile);
    }

    // Takes every free byte of the file system, or stands a file-size limit in for that.
    void FillDisk() {
        if (!tmpfs_) {
            std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead of ending us
            const rlimit limit{16, RLIM_INFINITY};
            setrlimit(RLIMIT_FSIZE, &limit);
            return;
        }
        const int fd = open((config_ / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::vector<char> block(4096, 'x');
        for (std::size_t size = block.size(); size > 0; size /= 2)
            while (write(fd, block.data(), size) == static_cast<ssize_t>(size))
                ;
        close(fd);
        // Not even an empty file's page is left.
        const int probe = open((config_ / "probe").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const bool full = probe < 0 || write(probe, "x", 1) != 1;
        if (probe >= 0) close(probe);
        unlink((config_ / "probe").c_str());
        ASSERT_TRUE(full);
    }
    void EmptyDisk() {
        const rlimit limit{RLIM_INFINITY, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &limit);
        unlink((config_ / "filler").c_str());
    }

    // Read-only for this process. False when that cannot be had (root without a mount of its own).
    bool MakeReadOnly(const fs::path& directory) {
        if (tmpfs_) return mount(nullptr, config_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
        chmod(directory.c_str(), 0500);
        return geteuid() != 0;
    }
    void MakeWritable(const fs::path& directory) {
        if (tmpfs_) mount(nullptr, config_.c_str(), nullptr, MS_REMOUNT, "size=64k");
        chmod(directory.c_str(), 0700);
    }

    // What a run does with the profile: restore at the start, the engine raising the calibration
    // meanwhile, the Options dialog's position stored when it closes, the settings saved at the
    // end. Returns whether the position store said it succeeded.
    bool RunOnce(HINI profile) {
        RestoreParameters(profile);
        Parameters.MaxCount += 1000;
        unsigned char moved[36] = {0x10, 0, 0, 0, 0x2c, 1, 0, 0, 0x90, 1, 0, 0, 0x99};
        const bool stored =
            PrfWriteProfileData(profile, "WindowPos", "OptionsDlg", moved, sizeof moved) == TRUE;
        SaveParameters(profile);
        return stored;
    }

    // A run on the profile of an earlier run that cannot save: the stored settings are read, the
    // failed save is reported, and the close says that not every write reached the disk.
    void RunOnOldProfile() {
        HINI profile = PrfOpenProfile(0, "TARVO.INI");
        ASSERT_NE(profile, nullptr);
        EXPECT_FALSE(RunOnce(profile));
        EXPECT_EQ(Parameters,
                  (ParametersRecord{STORED_RECORD.MaxCount + 1000, 300, 500, 7, STORED_RECORD.Flags}));
        EXPECT_FALSE(PrfCloseProfile(profile));
        EXPECT_EQ(listener_.Take(), std::vector<ErrorRecord>{SAVE_FAILED});
    }

    tarvo_test::PrivateXdg xdg_{"tarvo-fault-disk"};
    tarvo_test::ErrorPipeListener listener_;
    const fs::path config_ = xdg_.Config();
    bool tmpfs_ = false;
};

TEST_F(ConfigurationFaults, FullDiskReportsTheFailedSaveAndKeepsTheOldProfile) {
    PlantOldProfile();
    const std::string old = ReadWhole(File());
    FillDisk();
    RunOnOldProfile();
    EmptyDisk();
    EXPECT_EQ(ReadWhole(File()), old);
    EXPECT_EQ(Entries(), std::vector<std::string>{"TARVO.INI"});
}

TEST_F(ConfigurationFaults, FullDiskOnTheFirstStartGivesDefaultsAndLeavesNoFile) {
    fs::create_directory(Directory());
    FillDisk();

    HINI profile = PrfOpenProfile(0, "TARVO.INI");
    ASSERT_NE(profile, nullptr);
    EXPECT_FALSE(RunOnce(profile));
    EXPECT_EQ(Parameters, (ParametersRecord{1 + 1000, 100, 1000, 3, DEFAULT_FLAGS}));
    EXPECT_FALSE(PrfCloseProfile(profile));
    EXPECT_EQ(listener_.Take(), (std::vector<ErrorRecord>{CANNOT_READ, SAVE_FAILED}));
    EmptyDisk();
    EXPECT_TRUE(Entries().empty());
}

TEST_F(ConfigurationFaults, ReadOnlyDirectoryReadsTheProfileReportsTheFailedSaveAndKeepsIt) {
    PlantOldProfile();
    const std::string old = ReadWhole(File());
    if (!MakeReadOnly(Directory())) GTEST_SKIP() << "root without a mount of its own: modes do not bind";
    RunOnOldProfile();
    MakeWritable(Directory());
    EXPECT_EQ(ReadWhole(File()), old);
    EXPECT_EQ(Entries(), std::vector<std::string>{"TARVO.INI"});
}

TEST_F(ConfigurationFaults, ReadOnlyConfigurationWithoutOurDirectoryCannotOpenTheProfile) {
    if (!MakeReadOnly(config_)) GTEST_SKIP() << "root without a mount of its own: modes do not bind";

    // The directory cannot be made: no profile, and the start goes on with the defaults.
    HINI profile = PrfOpenProfile(0, "TARVO.INI");
    EXPECT_EQ(profile, nullptr);
    EXPECT_FALSE(RunOnce(profile));
    EXPECT_EQ(Parameters, (ParametersRecord{1 + 1000, 100, 1000, 3, DEFAULT_FLAGS}));
    EXPECT_EQ(listener_.Take(), (std::vector<ErrorRecord>{CANNOT_READ, SAVE_FAILED}));
    MakeWritable(config_);
    EXPECT_FALSE(fs::exists(Directory()));
}

} // namespace
