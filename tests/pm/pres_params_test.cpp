/*
 * Sets, reads, inherits and removes presentation parameters on a frame and its client.
 * WatchingProc answers each WM_PRESPARAMCHANGED by reading the parameter back at once and
 * appending it to the shared Changes, so the tests see what the window held at the moment of the
 * report. Nothing here runs a message loop, so the reports must arrive inside the setting and
 * removing calls. SetUp clears Changes after the windows are created.
 */
#include "tests/pm/window_services.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<ULONG, LONG>> Changes; // (id, the window's own value when it was reported)

MRESULT WatchingProc(HWND window, ULONG message, MPARAM mp1, MPARAM mp2) {
    if (message == WM_PRESPARAMCHANGED) {
        LONG value = 0;
        // Asks for the window's own value only, so an inherited one cannot pass for it. If the
        // window has none, value stays 0.
        WinQueryPresParam(window, LONGFROMMP(mp1), 0, nullptr, sizeof value, &value, QPF_NOINHERIT);
        Changes.emplace_back(LONGFROMMP(mp1), value);
        return nullptr;
    }
    return WinDefWindowProc(window, message, mp1, mp2);
}

class PresParams : public ::testing::Test {
  protected:
    void SetUp() override {
        StartWindowServices();
        WinRegisterClass(0, "PresParamTest", WatchingProc, 0, 0);
        ULONG flags = FCF_TITLEBAR;
        frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "PresParamTest", "Test", 0, 0, 0, &client);
        Changes.clear();
    }
    void TearDown() override { WinDestroyWindow(frame); }
    HWND frame = 0;
    HWND client = 0;
};

TEST_F(PresParams, SettingSendsTheChangeWithTheNewValueInPlace) {
    LONG colour = CLR_RED;
    ASSERT_TRUE(WinSetPresParam(client, PP_FOREGROUNDCOLORINDEX, sizeof colour, &colour));
    colour = CLR_BLUE;
    WinSetPresParam(client, PP_FOREGROUNDCOLORINDEX, sizeof colour, &colour);
    // The first entry still says red although blue has followed, because each value was read
    // during its own call.
    EXPECT_EQ(Changes, (std::vector<std::pair<ULONG, LONG>>{{PP_FOREGROUNDCOLORINDEX, CLR_RED},
                                                            {PP_FOREGROUNDCOLORINDEX, CLR_BLUE}}));
    LONG read = 0;
    ULONG found = 0;
    // Two ids are offered: the background is not set here, so the second one answers and found
    // tells which it was.
    EXPECT_EQ(WinQueryPresParam(client, PP_BACKGROUNDCOLORINDEX, PP_FOREGROUNDCOLORINDEX, &found, sizeof read,
                                &read, QPF_NOINHERIT),
              sizeof read);
    EXPECT_EQ(found, PP_FOREGROUNDCOLORINDEX);
    EXPECT_EQ(read, CLR_BLUE);
}

TEST_F(PresParams, NoInheritReadsOnlyTheWindowsOwn) {
    // The client's owner is its frame: a value there is inherited unless QPF_NOINHERIT.
    LONG colour = CLR_GREEN;
    WinSetPresParam(frame, PP_BACKGROUNDCOLORINDEX, sizeof colour, &colour);
    LONG read = 0;
    EXPECT_EQ(
        WinQueryPresParam(client, PP_BACKGROUNDCOLORINDEX, 0, nullptr, sizeof read, &read, QPF_NOINHERIT),
        0u);
    // A query that finds nothing leaves the buffer as it was.
    EXPECT_EQ(read, 0);
    EXPECT_EQ(WinQueryPresParam(client, PP_BACKGROUNDCOLORINDEX, 0, nullptr, sizeof read, &read, 0),
              sizeof read);
    EXPECT_EQ(read, CLR_GREEN);
}

TEST_F(PresParams, RemovingReportsAndForgets) {
    LONG colour = CLR_PINK;
    WinSetPresParam(client, PP_FOREGROUNDCOLORINDEX, sizeof colour, &colour);
    // Forgets the report of the setting, so that the single entry expected below belongs to the
    // removal.
    Changes.clear();
    EXPECT_TRUE(WinRemovePresParam(client, PP_FOREGROUNDCOLORINDEX));
    // Nothing is left to remove, so this returns false and sends no second report.
    EXPECT_FALSE(WinRemovePresParam(client, PP_FOREGROUNDCOLORINDEX));
    ASSERT_EQ(Changes.size(), 1u);
    EXPECT_EQ(Changes[0].first, PP_FOREGROUNDCOLORINDEX);
    LONG read = 0;
    EXPECT_EQ(
        WinQueryPresParam(client, PP_FOREGROUNDCOLORINDEX, 0, nullptr, sizeof read, &read, QPF_NOINHERIT),
        0u);
}

TEST_F(PresParams, TooSmallABufferGetsNothing) {
    const char font[] = "24.Tms Rmn Bold";
    // The size counts the terminating zero: 15 characters make 16 bytes, and the query below
    // returns those 16.
    WinSetPresParam(client, PP_FONTNAMESIZE, sizeof font, const_cast<char*>(font));
    char small[4] = "abc";
    // Four bytes cannot hold sixteen; the value is not cut to fit, and the old content stays.
    EXPECT_EQ(WinQueryPresParam(client, PP_FONTNAMESIZE, 0, nullptr, sizeof small, small, QPF_NOINHERIT), 0u);
    EXPECT_STREQ(small, "abc");
    char whole[32] = {};
    EXPECT_EQ(WinQueryPresParam(client, PP_FONTNAMESIZE, 0, nullptr, sizeof whole, whole, QPF_NOINHERIT),
              sizeof font);
    EXPECT_STREQ(whole, font);
}

} // namespace
