// The profile under kill -9: a process saving in a loop is killed at random moments, many times.
// Every time the file reads back whole with the old or the new record; the temporary files that
// kills leave behind are removed by a later save once they are stale, and nothing else is.
#include "platform/os/prf.h"
#include "platform/os/profile_format.h"
#include "tests/support/private_xdg.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <poll.h>
#include <random>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tarvo_test::ReadWhole;

// Two settings records of different lengths, so a torn write could not pass for either.
const std::vector<unsigned char> SHORT_RECORD(20, 0x11);
const std::vector<unsigned char> LONG_RECORD(36, 0x22);
const std::vector<unsigned char> OTHER_RECORD = {1, 2, 3, 4, 5, 6, 7, 8};

bool Write(HINI profile, const char* application, const char* key, const std::vector<unsigned char>& value) {
    return PrfWriteProfileData(profile, application, key, value.data(), static_cast<ULONG>(value.size())) ==
           TRUE;
}

std::vector<unsigned char> Query(HINI profile, const char* application, const char* key) {
    std::vector<unsigned char> value(64);
    ULONG length = static_cast<ULONG>(value.size());
    if (!PrfQueryProfileData(profile, application, key, value.data(), &length)) return {};
    value.resize(length);
    return value;
}

class ProfileKill : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(xdg_.Made()); }
    fs::path Directory() const { return xdg_.Config() / "tarvo"; }
    std::vector<std::string> Temporaries(const std::string& of = "TARVO.INI") const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Directory())) {
            const std::string name = entry.path().filename();
            if (name.starts_with("." + of + ".tarvo-save.")) names.push_back(name);
        }
        return names;
    }
    void Age(const std::string& name, int seconds) const {
        const timespec when{time(nullptr) - seconds, 0};
        const timespec times[2] = {when, when};
        utimensat(AT_FDCWD, (Directory() / name).c_str(), times, AT_SYMLINK_NOFOLLOW);
    }

    tarvo_test::PrivateXdg xdg_{"tarvo-fault-kill"};
};

TEST_F(ProfileKill, EveryKillLeavesTheOldOrTheNewRecord) {
    HINI profile = PrfOpenProfile(0, "TARVO.INI");
    ASSERT_NE(profile, nullptr);
    ASSERT_TRUE(Write(profile, "WindowPos", "OptionsDlg", OTHER_RECORD));
    ASSERT_TRUE(Write(profile, "Tarvo", "Parameters", SHORT_RECORD));

    std::mt19937 random(20240611);
    constexpr int KILLS = 200;
    int changes = 0;
    std::vector<unsigned char> last = SHORT_RECORD;
    for (int kills = 1; kills <= KILLS; ++kills) {
        // The saver says when its first save is done; the kill comes at a random moment after it,
        // so a busy machine that is slow to start the saver cannot make every kill land before it.
        int saved[2];
        ASSERT_EQ(pipe2(saved, O_CLOEXEC), 0);
        const pid_t saver = fork();
        ASSERT_GE(saver, 0);
        if (saver == 0) {
            close(saved[0]);
            HINI own = PrfOpenProfile(0, "TARVO.INI");
            const bool longFirst = Query(own, "Tarvo", "Parameters") == SHORT_RECORD;
            for (unsigned i = 0;; ++i) {
                Write(own, "Tarvo", "Parameters", (i % 2 == 0) == longFirst ? LONG_RECORD : SHORT_RECORD);
                if (i == 0) {
                    const char done = 1;
                    if (write(saved[1], &done, 1) != 1) _exit(1);
                }
            }
        }
        close(saved[1]);
        pollfd firstSave{saved[0], POLLIN, 0};
        const bool started = poll(&firstSave, 1, 10000) == 1;
        usleep(std::uniform_int_distribution<useconds_t>(0, 20000)(random));
        kill(saver, SIGKILL);
        close(saved[0]);
        int status = 0;
        ASSERT_EQ(waitpid(saver, &status, 0), saver);
        ASSERT_TRUE(WIFSIGNALED(status));
        ASSERT_TRUE(started) << "kill " << kills << ": the saver never finished a save";

        // The whole file is well-formed text, not merely one readable line.
        const std::string text = ReadWhole(Directory() / "TARVO.INI");
        ASSERT_EQ(platform::SerialiseProfile(platform::ParseProfile(text)), text) << "after kill " << kills;
        const std::vector<unsigned char> record = Query(profile, "Tarvo", "Parameters");
        ASSERT_TRUE(record == SHORT_RECORD || record == LONG_RECORD)
            << "after kill " << kills << ": " << text;
        ASSERT_EQ(Query(profile, "WindowPos", "OptionsDlg"), OTHER_RECORD) << "after kill " << kills;
        changes += record != last;
        last = record;
    }
    const std::size_t leftovers = Temporaries().size();
    std::cout << KILLS << " kills, " << changes << " of them after a changed record, " << leftovers
              << " temporary files left behind" << std::endl;
    EXPECT_GT(changes, 0); // the saves did change the file between the kills

    // Once stale, the temporaries go with the next save.
    for (const std::string& name : Temporaries())
        Age(name, 120);
    ASSERT_TRUE(Write(profile, "Tarvo", "Parameters", LONG_RECORD));
    EXPECT_TRUE(Temporaries().empty());
    EXPECT_EQ(Query(profile, "Tarvo", "Parameters"), LONG_RECORD);
    PrfCloseProfile(profile);
}

TEST_F(ProfileKill, ASaveRemovesOnlyStaleTemporariesOfItsOwnFile) {
    HINI profile = PrfOpenProfile(0, "TARVO.INI");
    ASSERT_NE(profile, nullptr);
    ASSERT_TRUE(Write(profile, "Tarvo", "Parameters", SHORT_RECORD));
    struct Case {
        const char* name;
        enum { File, Directory, Link } kind;
        int age;
        bool removedByTarvoSave;
    };
    const Case cases[] = {
        {".TARVO.INI.tarvo-save.a1B2c3", Case::File, 120, true},       // a killed save's file, long ago
        {".TARVO.INI.tarvo-save.Zz9999", Case::File, 0, false},        // may be a save in progress
        {".TARVO.INI.tarvo-save.xY7777", Case::File, 30, false},       // still young enough to be one
        {".TARVO.INI.tarvo-save.abcde!", Case::File, 120, false},      // not mkostemp's letters
        {".TARVO.INI.tarvo-save.abcdefg", Case::File, 120, false},     // one letter too many
        {".TARVO.INI.tarvo-save.dddddd", Case::Directory, 120, false}, // not a file of ours
        {".TARVO.INI.tarvo-save.llllll", Case::Link, 120, false},
        {"TARVO.INI.tarvo-save.a1B2c3", Case::File, 120, false}, // no leading dot: a person's name
        // A person's copies, whatever their age: the old scheme took these for temporaries.
        {"TARVO.INI.backup", Case::File, 3600, false},
        {"TARVO.INI.before", Case::File, 3600, false},
        {"USER.INI.backup", Case::File, 3600, false},
        {"TARVO.INI.bak", Case::File, 3600, false},
        {"TARVO.INI.a1B2c3", Case::File, 3600, false},
        {".USER.INI.tarvo-save.qwerty", Case::File, 120,
         false}, // the other profile's: its own saves clean it
    };
    for (const Case& c : cases) {
        const fs::path path = Directory() / c.name;
        if (c.kind == Case::File) std::ofstream(path) << "half a save";
        if (c.kind == Case::Directory) fs::create_directory(path);
        if (c.kind == Case::Link) fs::create_symlink(Directory() / "TARVO.INI", path);
        Age(c.name, c.age);
    }
    ASSERT_TRUE(Write(profile, "Tarvo", "Parameters", LONG_RECORD));
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(fs::symlink_status(Directory() / c.name)), !c.removedByTarvoSave) << c.name;
    EXPECT_EQ(Query(profile, "Tarvo", "Parameters"), LONG_RECORD);

    // The user profile's saves clean up after the user profile.
    ASSERT_TRUE(Write(HINI_USERPROFILE, "WindowPos", "MainWin", OTHER_RECORD));
    EXPECT_FALSE(fs::exists(Directory() / ".USER.INI.tarvo-save.qwerty"));
    EXPECT_TRUE(fs::exists(Directory() / ".TARVO.INI.tarvo-save.Zz9999"));
    for (const char* copy : {"TARVO.INI.backup", "TARVO.INI.before", "USER.INI.backup"})
        EXPECT_TRUE(fs::exists(Directory() / copy)) << copy;
    PrfCloseProfile(profile);
}

} // namespace
