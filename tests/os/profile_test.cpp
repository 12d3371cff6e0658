/*
 * Checks the profile functions, which keep binary values as hex text in files under the user's
 * configuration directory, and the parser and writer of that text. Most tests write or plant a
 * file, open it with PrfOpenProfile, and compare both what a query returns and what is on disk.
 * Cases that need an ordinary user or a file-size limit run in a forked child through InChild, so
 * that the loss of rights or the limit ends with that child. The fixture gives each test a private
 * directory tree, and tests that loop over cases rebuild or overwrite their files for each one.
 */
#include "platform/os/prf.h"
#include "platform/os/profile_format.h"
#include "tests/support/private_xdg.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uid_t NOBODY = 65534;

using tarvo_test::ReadWhole;

void WriteWhole(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::vector<unsigned char> Bytes(std::initializer_list<int> values) {
    return std::vector<unsigned char>(values.begin(), values.end());
}

// Gives 01, 08, 0f, 16 and so on, wrapping at 256. As 7 is odd, no byte value repeats within 256
// positions, so shifted or misplaced bytes show up in a comparison.
std::vector<unsigned char> Sequence(std::size_t count) {
    std::vector<unsigned char> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    return bytes;
}

// Runs check in a child process and says whether it returned true. With dropRoot, the child
// first becomes an ordinary user (file permissions do not stop root), and the tree below base
// is handed to that user.
template <class Check> bool InChild(const fs::path& base, bool dropRoot, Check check) {
    const bool asRoot = dropRoot && geteuid() == 0;
    // The iterator visits what is below base but not base itself, which keeps its owner; that is
    // why SetUp opens it to others. lchown changes a symbolic link itself and not its target.
    if (asRoot)
        for (const auto& entry : fs::recursive_directory_iterator(base))
            lchown(entry.path().c_str(), NOBODY, NOBODY);
    const pid_t child = fork();
    if (child == 0) {
        // The group has to go first: once setuid has given up root, setgid would be refused.
        // Status 2 keeps a failed switch from passing as a successful check.
        if (asRoot && (setgid(NOBODY) != 0 || setuid(NOBODY) != 0)) _exit(2);
        // _exit skips the exit handlers and static destructors copied from the parent. A failed
        // expectation inside the child would not be counted by the parent, so the check answers
        // through the exit status alone.
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal counts as false, just like a check that failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class ProfileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(xdg_.Made());
        chmod(base_.c_str(), 0755); // an ordinary user's child must reach config/
    }
    fs::path Directory() const { return base_ / "config" / "tarvo"; }
    fs::path File() const { return Directory() / "TARVO.INI"; }
    // The file's text under a fresh directory, before any open.
    void Plant(const std::string& text) {
        fs::create_directories(Directory());
        WriteWhole(File(), text);
    }
    std::vector<std::string> DirectoryEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Directory()))
            names.push_back(entry.path().filename());
        return names;
    }

    tarvo_test::PrivateXdg xdg_{"tarvo-profile"};
    // Initialised from xdg_, and so it must stay declared after it.
    const fs::path base_ = xdg_.Root();
};

bool Query(HINI profile, const char* application, const char* key, std::vector<unsigned char>* value,
           ULONG capacity = 256) {
    // The filler makes bytes that the query did not write recognisable. length goes in as the room
    // available and comes back as the bytes copied; after a failure the vector is left empty, so
    // no filler passes for data.
    value->assign(capacity, 0xEE);
    ULONG length = capacity;
    const BOOL ok = PrfQueryProfileData(profile, application, key, value->data(), &length);
    value->resize(ok ? length : 0);
    return ok == TRUE;
}

BOOL Write(HINI profile, const char* application, const char* key, const std::vector<unsigned char>& value) {
    return PrfWriteProfileData(profile, application, key, value.data(), static_cast<ULONG>(value.size()));
}

TEST_F(ProfileTest, RoundTripInReadableText) {
    HINI profile = PrfOpenProfile(0, "TARVO.INI");
    ASSERT_NE(profile, nullptr);
    struct stat status {};
    ASSERT_EQ(stat(Directory().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_FALSE(fs::exists(File())); // created at the first write

    const auto parameters =
        Bytes({0xe8, 0x03, 0, 0, 0x64, 0, 0, 0, 0xe8, 0x03, 0, 0, 3, 0, 0, 0, 0x0f, 0, 0, 0});
    const auto dialog = Sequence(36);
    ASSERT_TRUE(Write(profile, "Tarvo", "Parameters", parameters));
    ASSERT_TRUE(Write(profile, "WindowPos", "OptionsDlg", dialog));
    ASSERT_TRUE(Write(profile, "WindowPos", "Empty", {}));
    // Keys appear by name and not in the order written: Empty was stored last but stands before
    // OptionsDlg. Each byte becomes two small hex digits in memory order, so e8 03 is written as
    // e803.
    EXPECT_EQ(ReadWhole(File()),
              "[Tarvo]\n"
              "Parameters=e803000064000000e8030000030000000f000000\n"
              "[WindowPos]\n"
              "Empty=\n"
              "OptionsDlg=01080f161d242b323940474e555c636a71787f868d949ba2a9b0b7bec5ccd3dae1e8eff6\n");
    std::vector<unsigned char> value;
    EXPECT_FALSE(Query(profile, "Tarvo", "Missing", &value));
    EXPECT_FALSE(Query(profile, "Missing", "Parameters", &value));
    // An empty value is still a value: the query succeeds with length 0, whereas a missing key or
    // section makes it fail.
    ASSERT_TRUE(Query(profile, "WindowPos", "Empty", &value));
    EXPECT_TRUE(value.empty());

    ASSERT_EQ(PrfCloseProfile(profile), TRUE);
    // A handle used after its close (a late dialog store) is refused, not followed.
    EXPECT_EQ(PrfCloseProfile(profile), FALSE);
    EXPECT_FALSE(Query(profile, "Tarvo", "Parameters", &value));
    EXPECT_FALSE(Write(profile, "WindowPos", "ColoursDlg", dialog));

    // The values now have to come from the file, since the first handle is gone.
    profile = PrfOpenProfile(0, "TARVO.INI");
    ASSERT_NE(profile, nullptr);
    ASSERT_TRUE(Query(profile, "Tarvo", "Parameters", &value));
    EXPECT_EQ(value, parameters);
    ASSERT_TRUE(Query(profile, "WindowPos", "OptionsDlg", &value));
    EXPECT_EQ(value, dialog);
    EXPECT_EQ(PrfCloseProfile(profile), TRUE);
}

TEST_F(ProfileTest, UserProfileIsItsOwnFileAndNeverCloses) {
    // HINI_USERPROFILE is used without being opened first.
    ASSERT_TRUE(Write(HINI_USERPROFILE, "WindowPos", "MainWin", Bytes({1, 2, 3})));
    EXPECT_EQ(ReadWhole(Directory() / "USER.INI"), "[WindowPos]\nMainWin=010203\n");
    std::vector<unsigned char> value;
    ASSERT_TRUE(Query(HINI_USERPROFILE, "WindowPos", "MainWin", &value));
    EXPECT_EQ(value, Bytes({1, 2, 3}));
    EXPECT_EQ(PrfCloseProfile(HINI_USERPROFILE), FALSE);
    EXPECT_EQ(PrfCloseProfile(nullptr), FALSE);
    EXPECT_FALSE(Write(nullptr, "WindowPos", "MainWin", value));
    EXPECT_FALSE(Query(nullptr, "WindowPos", "MainWin", &value));
}

TEST_F(ProfileTest, QueryCopiesAtMostTheBufferAndSaysHowMuch) {
    HINI profile = PrfOpenProfile(0, "TARVO.INI");
    ASSERT_NE(profile, nullptr);
    const auto stored = Sequence(24); // as a later version might append fields
    ASSERT_TRUE(Write(profile, "Tarvo", "Parameters", stored));
    struct Case {
        ULONG capacity;
        ULONG expected;
    };
    // With 24 bytes stored, room for 20 gives the first 20 and still succeeds, room for 36 gives
    // 24, and no room gives success with length 0.
    for (const Case c : {Case{20, 20}, Case{24, 24}, Case{36, 24}, Case{0, 0}}) {
        SCOPED_TRACE(c.capacity);
        // Four bytes more than the query is told about, so that a copy past the stated capacity
        // disturbs the filler checked below.
        std::vector<unsigned char> buffer(c.capacity + 4, 0xEE);
        ULONG length = c.capacity;
        ASSERT_EQ(PrfQueryProfileData(profile, "Tarvo", "Parameters", buffer.data(), &length), TRUE);
        EXPECT_EQ(length, c.expected);
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + c.expected, stored.begin()));
        EXPECT_TRUE(std::all_of(buffer.begin() + c.expected, buffer.end(), [](auto b) { return b == 0xEE; }));
    }
    PrfCloseProfile(profile);
}

TEST_F(ProfileTest, EveryWriteReplacesTheFileWhole) {
    HINI profile = PrfOpenProfile(0, "TARVO.INI");
    ASSERT_NE(profile, nullptr);
    ASSERT_TRUE(Write(profile, "Tarvo", "Parameters", Sequence(20)));
    const std::string before = ReadWhole(File());
    // A reader that opened the old file keeps seeing it complete while the new one is written.
    const int reader = open(File().c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(Write(profile, "Tarvo", "Parameters", Sequence(20000)));
    // The old text is 60 bytes: 19 up to the equals sign, 40 hex digits and a line feed. Room for
    // 16 more means that growth of the opened file would be seen; had the write reused that file,
    // the larger text would show up here.
    std::string seen(before.size() + 16, '\0');
    const ssize_t n = pread(reader, seen.data(), seen.size(), 0);
    close(reader);
    // Checked before the cast below, where a negative result would turn into an enormous size.
    ASSERT_GE(n, 0);
    seen.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(seen, before);
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"TARVO.INI"}); // no temporary file left
    struct stat status {};
    ASSERT_EQ(stat(File().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    PrfCloseProfile(profile);
}

TEST_F(ProfileTest, DamagedFilesReadAsMissingValues) {
    std::string garbage;
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int i = 0; i < 5000; ++i)
        garbage += static_cast<char>(random());
    std::string hugeLine = "[Tarvo]\nJunk=" + std::string(100 * 1024, 'a') + "\nParameters=0102\n";
    // 71680 zeros are well-formed hex of even length, so nothing but the length can make this
    // value unreadable.
    std::string hugeValue = "[Tarvo]\nParameters=" + std::string(70 * 1024, '0') + "\n";
    std::string hugeFile = "[Pad]\n";
    // The filler lines are valid too. They push the Parameters entry beyond 2 MiB, so its absence
    // shows that reading stopped on account of size and not of damage.
    while (hugeFile.size() < 2 * 1024 * 1024)
        hugeFile += "Pad=00\n";
    hugeFile += "[Tarvo]\nParameters=0102\n";

    struct Case {
        const char* what;
        std::string text;
        bool readable; // Parameters reads as 01 02
    };
    // The row with a NUL gives its length because a plain C string would end at the NUL; 24
    // characters reach through the last digit and leave out the line feed. Damage is expected to
    // cost just the line or section it is in, which is why good lines after garbage still count.
    const Case cases[] = {
        {"binary garbage", garbage, false},
        {"garbage, then good lines", garbage + "\n[Tarvo]\nParameters=0102\n", true},
        {"empty file", "", false},
        {"truncated section line", "[Tarv", false},
        {"truncated entry line", "[Tarvo]\nParamet", false},
        {"entry without value", "[Tarvo]\nParameters", false},
        {"odd-length hex", "[Tarvo]\nParameters=010", false},
        {"non-hex value", "[Tarvo]\nParameters=01zz", false},
        {"spaces in the value", "[Tarvo]\nParameters=01 02", false},
        {"entry before any section", "Parameters=0102\n", false},
        {"entry under a damaged section", "[Tarvo\nParameters=0102\n", false},
        {"NUL inside a line", std::string("[Tarvo]\nParam\0eters=0102\n", 24), false},
        {"huge line skipped, next one read", hugeLine, true},
        {"huge value", hugeValue, false},
        {"file far over the read limit", hugeFile, false},
        {"carriage returns", "[Tarvo]\r\nParameters=0102\r\n", true},
        {"capital hex digits", "[Tarvo]\nParameters=0102\n[Other]\nX=AbCd\n", true},
        {"last line without a line feed", "[Tarvo]\nParameters=0102", true},
        {"later entry wins", "[Tarvo]\nParameters=ffff\n[Tarvo]\nParameters=0102\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Plant(c.text);
        HINI profile = PrfOpenProfile(0, "TARVO.INI");
        ASSERT_NE(profile, nullptr);
        std::vector<unsigned char> value;
        // Damage does not make the open fail; it shows only here, as a missing value.
        EXPECT_EQ(Query(profile, "Tarvo", "Parameters", &value), c.readable);
        if (c.readable) {
            EXPECT_EQ(value, Bytes({1, 2}));
        }
        // A write over the damage leaves a clean file holding the new value.
        ASSERT_TRUE(Write(profile, "WindowPos", "OptionsDlg", Sequence(36)));
        ASSERT_TRUE(Query(profile, "WindowPos", "OptionsDlg", &value));
        EXPECT_EQ(value, Sequence(36));
        EXPECT_EQ(Query(profile, "Tarvo", "Parameters", &value), c.readable);
        const std::string rewritten = ReadWhole(File());
        // Parsing the file and writing it out again must give the same bytes. Any damaged line
        // carried over by the write would be dropped on the way and make the two texts differ.
        EXPECT_EQ(platform::SerialiseProfile(platform::ParseProfile(rewritten)), rewritten);
        PrfCloseProfile(profile);
    }
}

TEST_F(ProfileTest, OpenFailsWhenTheFileCannotBeRead) {
    struct Case {
        const char* what;
        void (*prepare)(const fs::path& file);
        bool dropRoot;
    };
    // Nobody writes to the pipe, so an open that waited for a writer would hang the test. The two
    // permission cases need dropRoot, because root may read and enter regardless of the mode bits.
    const Case cases[] = {
        {"a directory where the file should be", [](const fs::path& file) { fs::create_directories(file); },
         false},
        {"a pipe where the file should be", [](const fs::path& file) { mkfifo(file.c_str(), 0600); }, false},
        {"no permission to read",
         [](const fs::path& file) {
             WriteWhole(file, "[Tarvo]\nParameters=0102\n");
             chmod(file.c_str(), 0);
         },
         true},
        {"no permission to enter the directory",
         [](const fs::path& file) {
             WriteWhole(file, "[Tarvo]\nParameters=0102\n");
             chmod(file.parent_path().c_str(), 0);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(base_ / "config");
        fs::create_directories(Directory());
        c.prepare(File());
        EXPECT_TRUE(InChild(base_, c.dropRoot, [] { return PrfOpenProfile(0, "TARVO.INI") == nullptr; }));
        // Gives back access after the case that took it away; without it an ordinary user could
        // not remove the tree in the next round.
        chmod(Directory().c_str(), 0700);
    }
    fs::remove_all(base_ / "config");
    // A profile is named by a plain file name. The empty name, the two dot names and anything with
    // a slash are refused, so a name cannot lead out of the configuration directory.
    for (const char* name : {"", ".", "..", "../TARVO.INI", "sub/TARVO.INI"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(PrfOpenProfile(0, name), nullptr);
    }
    // The configuration directory cannot be made: a file is in its way.
    fs::create_directories(base_ / "config");
    WriteWhole(Directory(), "not a directory");
    EXPECT_EQ(PrfOpenProfile(0, "TARVO.INI"), nullptr);
}

TEST_F(ProfileTest, FailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    const std::string old = "[Tarvo]\nParameters=0102\n";
    struct Case {
        const char* what;
        bool dropRoot;
        bool (*write)(HINI profile);
    };
    // The last row makes 80000 hex digits, more than the 71680 that
    // DamagedFilesReadAsMissingValues expects to be unreadable. It has to be refused when written,
    // since otherwise the value would be lost at the next open.
    const Case cases[] = {
        {"read-only directory", true,
         [](HINI profile) { return Write(profile, "Tarvo", "Parameters", Sequence(20)) == TRUE; }},
        {"disk full", false,
         [](HINI profile) {
             // A file-size limit fails the write part way, as a full disk would.
             signal(SIGXFSZ, SIG_IGN);
             // Only the soft limit is lowered. The 8000 digits of the value do not fit in 512
             // bytes, and with SIGXFSZ ignored the write returns an error instead of the signal
             // ending the child.
             const rlimit limit{512, RLIM_INFINITY};
             setrlimit(RLIMIT_FSIZE, &limit);
             return Write(profile, "Tarvo", "Parameters", Sequence(4000)) == TRUE;
         }},
        {"value too long for a line", false,
         [](HINI profile) { return Write(profile, "Tarvo", "Parameters", Sequence(40000)) == TRUE; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(base_ / "config");
        Plant(old);
        // Mode 0555 still lets the file be found and read, but no new file can be made beside it.
        if (c.dropRoot) chmod(Directory().c_str(), 0555);
        EXPECT_TRUE(InChild(base_, c.dropRoot, [&] {
            HINI profile = PrfOpenProfile(0, "TARVO.INI");
            // A write that succeeds is the failure here. After a refused one, the same open handle
            // must still answer with the old value and not with the one that never reached the
            // disk.
            if (profile == nullptr || c.write(profile)) return false;
            std::vector<unsigned char> value;
            return Query(profile, "Tarvo", "Parameters", &value) && value == Bytes({1, 2});
        }));
        chmod(Directory().c_str(), 0700);
        EXPECT_EQ(ReadWhole(File()), old);
        EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"TARVO.INI"});
    }
}

// A profile linked from a checkout the user may edit but not add files to: no temporary file can
// be made beside the target, so the save rewrites the target where it is, shorter text included.
TEST_F(ProfileTest, ALinkedProfileWhoseDirectoryTakesNoNewFileIsRewrittenInPlace) {
    const fs::path checkout = base_ / "dotfiles";
    fs::create_directories(checkout);
    // Sixteen digits are replaced by two, so a rewrite in place that did not also shorten the file
    // would leave old digits behind.
    WriteWhole(checkout / "TARVO.INI", "[Tarvo]\nParameters=0102030405060708\n");
    fs::create_directories(Directory());
    // A relative link is resolved from the directory it lies in: two levels up from config/tarvo
    // is base_, where dotfiles is.
    fs::create_symlink("../../dotfiles/TARVO.INI", File());
    chmod(checkout.c_str(), 0555);
    EXPECT_TRUE(InChild(base_, true, [] {
        HINI profile = PrfOpenProfile(0, "TARVO.INI");
        if (profile == nullptr || Write(profile, "Tarvo", "Parameters", Bytes({9})) != TRUE) return false;
        std::vector<unsigned char> value;
        return Query(profile, "Tarvo", "Parameters", &value) && value == Bytes({9}) &&
               PrfCloseProfile(profile) == TRUE;
    }));
    chmod(checkout.c_str(), 0700);
    EXPECT_EQ(ReadWhole(checkout / "TARVO.INI"), "[Tarvo]\nParameters=09\n");
    // Renaming a new file over the link would have replaced it with a plain file and cut the
    // profile off from the checkout.
    EXPECT_TRUE(fs::is_symlink(File()));
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(checkout), {}),
              std::vector<fs::path>{checkout / "TARVO.INI"});
}

TEST_F(ProfileTest, NamesThatWouldBreakTheTextAreRefused) {
    HINI profile = PrfOpenProfile(0, "TARVO.INI");
    ASSERT_NE(profile, nullptr);
    struct Case {
        const char* application;
        const char* key;
    };
    // Each of these would read back as something else. "K=ey" would end at its first equals sign
    // and become key K, a key starting with a bracket would look like a section line, and a line
    // break would split the entry in two.
    const Case cases[] = {
        {"", "Key"},        {"Tar\nvo", "Key"}, {"Tar\rvo", "Key"}, {"[Tarvo", "Key"},
        {"Tarvo]", "Key"},  {"Ta[rv]o", "Key"}, {"Tarvo", ""},      {"Tarvo", "K=ey"},
        {"Tarvo", "Ke\ny"}, {"Tarvo", "[Key"},  {nullptr, "Key"},   {"Tarvo", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << (c.application ? c.application : "(null)") << " / " << (c.key ? c.key : "(null)"));
        EXPECT_EQ(PrfWriteProfileData(profile, c.application, c.key, "x", 1), FALSE);
    }
    // A null value is refused when the length says there are bytes to read from it.
    EXPECT_EQ(PrfWriteProfileData(profile, "Tarvo", "Key", nullptr, 4), FALSE);
    // None of the refused writes may have created the file, which otherwise appears at the first
    // write.
    EXPECT_FALSE(fs::exists(File()));
    // Brackets inside a key and spaces anywhere are fine.
    ASSERT_EQ(PrfWriteProfileData(profile, "Window Pos", "Key [1]", "x", 1), TRUE);
    std::vector<unsigned char> value;
    ASSERT_TRUE(Query(profile, "Window Pos", "Key [1]", &value));
    EXPECT_EQ(value, Bytes({'x'}));
    PrfCloseProfile(profile);
}

// The parser takes any bytes: random input and random mixtures of format pieces never crash it,
// and what it reads is written back to text that reads the same.
TEST(ProfileFormat, AnyInputParsesToValuesThatRoundTrip) {
    const char* pieces[] = {"[", "]", "=", "\n", "\r", "Tarvo", "Key", "0", "a", "F", "g", "\0", "\xff", " "};
    std::mt19937 random(42);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 200);
        for (int i = 0; i < length; ++i) {
            // Even rounds use raw bytes, which seldom form a valid line; odd rounds string format
            // pieces together and so get past the section and entry checks far more often.
            if (round % 2 == 0) {
                text += static_cast<char>(random());
            } else {
                const char* piece = pieces[random() % std::size(pieces)];
                // As a C string the NUL piece is empty and would add nothing, so it is built with
                // an explicit length of one.
                text += *piece == '\0' ? std::string(1, '\0') : std::string(piece);
            }
        }
        const platform::ProfileValues values = platform::ParseProfile(text);
        for (const auto& [application, keys] : values) {
            EXPECT_TRUE(platform::IsProfileApplicationName(application));
            for (const auto& entry : keys)
                EXPECT_TRUE(platform::IsProfileKeyName(entry.first));
        }
        // Values are compared and not text, because damaged parts of the input are dropped in
        // parsing and cannot come back.
        EXPECT_EQ(platform::ParseProfile(platform::SerialiseProfile(values)), values);
    }
}

} // namespace
