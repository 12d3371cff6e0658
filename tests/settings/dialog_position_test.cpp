// Dialog positions in the private profile, the saving at WM_SAVEAPPLICATION and the profile's
// open and close, on real windows of the window layer.
#include "diag/report_contexts.h"
#include "engine/parameters.h"
#include "settings/dialog_position.h"
#include "settings/profile.h"
#include "tests/ui/test_environment.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using tarvo_test::ErrorRecord;
using tarvo_test::WindowEnvironment;

const char* const BAD_RETURN = "Invalid value returned from subroutine";

// Registered while statics are initialised, so Google Test sets the environment up before the
// first test runs. The framework owns the object and deletes it.
testing::Environment* const Environment = testing::AddGlobalTestEnvironment(new WindowEnvironment);

MRESULT PlainProc(HWND window, ULONG message, MPARAM mp1, MPARAM mp2) {
    return WinDefWindowProc(window, message, mp1, mp2);
}

class DialogPositionTest : public testing::Test {
  protected:
    void SetUp() override {
        // Each test starts without a profile file, since a record left by an earlier one would
        // break the checks for missing keys.
        std::filesystem::remove(WindowEnvironment::ConfigFile(PROFILE_NAME));
        WinRegisterClass(WindowEnvironment::Hab, "PlainClass", PlainProc, 0, 0);
        ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER;
        HWND client = 0;
        window_ = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "PlainClass", "Plain", 0, 0, 0, &client);
        ASSERT_NE(window_, 0u);
        WinSetWindowPos(window_, 0, 50, 60, 300, 200, SWP_SIZE | SWP_MOVE | SWP_SHOW);
        profile_ = PrfOpenProfile(WindowEnvironment::Hab, PROFILE_NAME);
        ASSERT_NE(profile_, nullptr);
    }
    void TearDown() override {
        WinDestroyWindow(window_);
        PrfCloseProfile(profile_);
    }

    SWP Where() const {
        SWP position{};
        WinQueryWindowPos(window_, &position);
        return position;
    }
    void MoveTo(LONG x, LONG y, LONG cx, LONG cy) {
        WinSetWindowPos(window_, 0, x, y, cx, cy, SWP_SIZE | SWP_MOVE);
    }
    // The value as stored, read through a handle of its own.
    ULONG StoredLength(PCSZ application, PCSZ key, void* buffer, ULONG size) const {
        // A second handle shows what another opener of the profile would find, not just what
        // profile_ may hold for itself.
        HINI reader = PrfOpenProfile(WindowEnvironment::Hab, PROFILE_NAME);
        // Goes in as the room in the buffer and comes back as the length of the data.
        ULONG length = size;
        const BOOL found = PrfQueryProfileData(reader, application, key, buffer, &length);
        PrfCloseProfile(reader);
        // A missing key gives 0, so tests can compare the length alone.
        return found ? length : 0;
    }

    HWND window_ = 0;
    HINI profile_ = nullptr;
};

void ExpectPlace(const SWP& position, LONG x, LONG y, LONG cx, LONG cy) {
    EXPECT_EQ(position.x, x);
    EXPECT_EQ(position.y, y);
    EXPECT_EQ(position.cx, cx);
    EXPECT_EQ(position.cy, cy);
}

TEST_F(DialogPositionTest, AStoredRecordBringsBackPlaceAndSize) {
    MoveTo(120, 80, 260, 180);
    const SWP before = Where();
    ExpectPlace(before, 120, 80, 260, 180);
    StoreDialogPos(profile_, WINDOWPOS_APPLICATION, OPTIONS_DIALOG_KEY, window_);

    // Nine fields in the window layer's own order: height before width, y before x.
    SWP stored{};
    ASSERT_EQ(StoredLength(WINDOWPOS_APPLICATION, OPTIONS_DIALOG_KEY, &stored, sizeof stored + 8), 36u);
    // Compares the whole record, so fields besides the place and size must also be stored as the
    // window reported them.
    EXPECT_EQ(std::memcmp(&stored, &before, sizeof stored), 0);
    // Copied into a plain array to check positions by index: nine fields of four bytes make the
    // 36, with height 180 at 1, width 260 at 2, y 80 at 3 and x 120 at 4.
    LONG fields[9];
    std::memcpy(fields, &stored, sizeof fields);
    EXPECT_EQ(fields[1], 180);
    EXPECT_EQ(fields[2], 260);
    EXPECT_EQ(fields[3], 80);
    EXPECT_EQ(fields[4], 120);

    // Moves the window away first; without this the check would pass even if the restore did
    // nothing.
    MoveTo(10, 10, 200, 100);
    EXPECT_TRUE(RestoreDialogPos(profile_, WINDOWPOS_APPLICATION, OPTIONS_DIALOG_KEY, window_));
    ExpectPlace(Where(), 120, 80, 260, 180);
}

TEST_F(DialogPositionTest, EachDialogHasItsOwnKey) {
    MoveTo(100, 100, 220, 140);
    StoreDialogPos(profile_, WINDOWPOS_APPLICATION, OPTIONS_DIALOG_KEY, window_);
    MoveTo(300, 200, 240, 160);
    StoreDialogPos(profile_, WINDOWPOS_APPLICATION, COLOURS_DIALOG_KEY, window_);

    // The options record was stored first, so getting its place back shows that the later store
    // under the other key did not overwrite it.
    RestoreDialogPos(profile_, WINDOWPOS_APPLICATION, OPTIONS_DIALOG_KEY, window_);
    ExpectPlace(Where(), 100, 100, 220, 140);
    RestoreDialogPos(profile_, WINDOWPOS_APPLICATION, COLOURS_DIALOG_KEY, window_);
    ExpectPlace(Where(), 300, 200, 240, 160);
}

TEST_F(DialogPositionTest, MissingShortOrUnreadableRecordsLeaveTheWindowAlone) {
    MoveTo(70, 90, 250, 150);
    const SWP placed = Where();
    SWP damaged = placed;
    // The fifth field, x, takes bytes 16 to 19 and so lies within the 20 bytes written. If the
    // short value were applied, the window would jump to x = 400 and the check of its place would
    // fail.
    damaged.x = 400;
    // Only the leading 20 bytes: a damaged value, not a record.
    ASSERT_TRUE(PrfWriteProfileData(profile_, WINDOWPOS_APPLICATION, COLOURS_DIALOG_KEY, &damaged, 20));

    // Three ways to fail: the options key was never written, the colours key holds too few bytes,
    // and the last call has no profile at all.
    EXPECT_FALSE(RestoreDialogPos(profile_, WINDOWPOS_APPLICATION, OPTIONS_DIALOG_KEY, window_));
    EXPECT_FALSE(RestoreDialogPos(profile_, WINDOWPOS_APPLICATION, COLOURS_DIALOG_KEY, window_));
    EXPECT_FALSE(RestoreDialogPos(nullptr, WINDOWPOS_APPLICATION, OPTIONS_DIALOG_KEY, window_));
    ExpectPlace(Where(), 70, 90, 250, 150);
    // A null profile (a failed open) is passed on, nothing is written anywhere, and the position
    // it loses is reported.
    StoreDialogPos(nullptr, WINDOWPOS_APPLICATION, OPTIONS_DIALOG_KEY, window_);
    SWP none{};
    EXPECT_EQ(StoredLength(WINDOWPOS_APPLICATION, OPTIONS_DIALOG_KEY, &none, sizeof none), 0u);
    // Taking the reports also empties the list, so this one cannot turn up in a later test. The
    // failed restores above add nothing to it.
    EXPECT_EQ(WindowEnvironment::Errors->Take(),
              (std::vector<ErrorRecord>{{0, CONTEXT_STORE_DIALOG_POS, BAD_RETURN}}));
}

TEST_F(DialogPositionTest, AZeroSizedRecordIsAppliedButDoesNotCount) {
    MoveTo(70, 90, 250, 150);
    SWP record = Where();
    record.x = 210;
    record.y = 95;
    // Full length but no width: the position is still applied, moving the window from (70, 90) to
    // (210, 95), yet the call answers false as if there were no record.
    record.cx = 0;
    ASSERT_TRUE(
        PrfWriteProfileData(profile_, WINDOWPOS_APPLICATION, OPTIONS_DIALOG_KEY, &record, sizeof record));

    EXPECT_FALSE(RestoreDialogPos(profile_, WINDOWPOS_APPLICATION, OPTIONS_DIALOG_KEY, window_));
    EXPECT_EQ(Where().x, 210);
    EXPECT_EQ(Where().y, 95);
}

class SaveApplicationTest : public DialogPositionTest {};

TEST_F(SaveApplicationTest, SavesSettingsAndFrameThenClosesTheProfile) {
    // Opens the program's own ProfileHandle beside the fixture's profile_; the save below works
    // through it and closes it.
    OpenPrivateProfile(WindowEnvironment::Hab);
    ASSERT_NE(ProfileHandle, nullptr);
    // The record is compared byte for byte, so the extra bit 0x100 beside PF_AVERAGE has to be
    // stored as it is.
    Parameters = {70000, 120, 500, 4, PF_AVERAGE | 0x100};
    MoveTo(130, 70, 330, 210);
    SaveApplicationState(window_);

    ParametersRecord stored{};
    ASSERT_EQ(StoredLength("Tarvo", "Parameters", &stored, sizeof stored), sizeof stored);
    EXPECT_EQ(std::memcmp(&stored, &Parameters, sizeof stored), 0);

    MoveTo(10, 10, 200, 100);
    // This call takes no profile handle, so the frame's record must lie where the window layer
    // looks for it by application and key.
    ASSERT_TRUE(WinRestoreWindowPos(WINDOWPOS_APPLICATION, MAIN_WINDOW_KEY, window_));
    ExpectPlace(Where(), 130, 70, 330, 210);

    // The good save reports nothing. Checking here also empties the list, so what follows belongs
    // to the closed handle.
    EXPECT_EQ(WindowEnvironment::Errors->Take(), std::vector<ErrorRecord>{});

    // The handle is kept but closed: a dialog that closes this late keeps its old record, and
    // the position it loses is reported.
    StoreDialogPos(ProfileHandle, WINDOWPOS_APPLICATION, OPTIONS_DIALOG_KEY, window_);
    SWP none{};
    // The fixture removed the file at the start and the late store failed, so this key has never
    // been written.
    EXPECT_EQ(StoredLength(WINDOWPOS_APPLICATION, OPTIONS_DIALOG_KEY, &none, sizeof none), 0u);
    EXPECT_EQ(WindowEnvironment::Errors->Take(),
              (std::vector<ErrorRecord>{{0, CONTEXT_STORE_DIALOG_POS, BAD_RETURN}}));

    // A second save, of a frame that is gone, through the closed profile: every part fails and
    // each is reported.
    SaveApplicationState(0);
    // The order counts in this comparison: the parts must report in this sequence, and a failure
    // in one must not keep the next from being tried.
    EXPECT_EQ(WindowEnvironment::Errors->Take(), (std::vector<ErrorRecord>{
                                                     {0, CONTEXT_SAVE_PARAMETERS, BAD_RETURN},
                                                     {0, CONTEXT_CLIENT_STORING_WINDOW, BAD_RETURN},
                                                     {0, CONTEXT_CLIENT_WM_SAVEAPPLICATION, BAD_RETURN},
                                                 }));
}

TEST(OpenPrivateProfileTest, AFailedOpenIsReportedAndLeavesANullHandle) {
    // Copied into a string because the next setenv may invalidate the pointer from getenv, and the
    // value is needed to put the variable back.
    const std::string config = std::getenv("XDG_CONFIG_HOME");
    // A configuration directory that is a plain file cannot hold the profile.
    const std::string blocked = config + "/blocked";
    // The directory may not exist yet, and creating the blocking file inside it would then fail.
    std::filesystem::create_directories(config);
    {
        std::FILE* file = std::fopen(blocked.c_str(), "w");
        std::fclose(file);
    }
    setenv("XDG_CONFIG_HOME", blocked.c_str(), 1);
    OpenPrivateProfile(WindowEnvironment::Hab);
    // Put back before the checks, so that later tests find the usual directory even if one of them
    // fails.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);

    EXPECT_EQ(ProfileHandle, nullptr);
    // Next takes the report out of the list and waits a while for it if it has not arrived.
    EXPECT_EQ(WindowEnvironment::Errors->Next(),
              (ErrorRecord{0, CONTEXT_CLIENT_OPENING_PROFILE, "Invalid value returned from subroutine"}));
}

} // namespace
