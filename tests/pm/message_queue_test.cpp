/*
 * Runs posted, sent and cross-thread messages through real windows and checks their order, results
 * and refusals. RecordingProc appends user messages to the shared Seen as it handles them, and
 * Window clears that list once its frame and client exist. Sent messages are handled inside the
 * call, while posted ones wait until a test's own WinGetMsg loop dispatches them, and WM_QUIT ends
 * that loop. The invalidation test counts paints in a window class of its own instead.
 */
#include "platform/pm/qt/pm_testing.h"
#include "tests/pm/window_services.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

std::vector<ULONG> Seen;

MRESULT RecordingProc(HWND window, ULONG message, MPARAM mp1, MPARAM mp2) {
    if (message >= WM_USER) {
        Seen.push_back(message - WM_USER);
        // A sent message inside a posted one runs before the next posted one.
        if (mp2 != nullptr) WinSendMsg(window, WM_USER + 9, nullptr, nullptr);
        return MRFROMLONG(LONGFROMMP(mp1) + 1);
    }
    return WinDefWindowProc(window, message, mp1, mp2);
}

struct Window {
    HWND frame = 0;
    HWND client = 0;
    Window() {
        StartWindowServices();
        WinRegisterClass(0, "QueueTest", RecordingProc, 0, 0);
        ULONG flags = FCF_TITLEBAR | FCF_SIZEBORDER;
        frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "QueueTest", "Test", 0, 0, 0, &client);
        // Drops whatever an earlier test or the creation of this window recorded, so the lists
        // compared later start empty.
        Seen.clear();
    }
    ~Window() { WinDestroyWindow(frame); }
};

TEST(MessageQueue, SentRunAtOncePostedInOrder) {
    Window window;
    EXPECT_EQ(LONGFROMMR(WinSendMsg(window.client, WM_USER + 5, MPFROMLONG(41), nullptr)), 42u);
    EXPECT_EQ(Seen, std::vector<ULONG>{5});
    Seen.clear();
    // Only i == 1 gives a non-null mp2, so handling message 1 sends 9 from inside it: 9 is
    // recorded before 2, giving 1, 9, 2, 3.
    for (ULONG i : {1, 2, 3})
        EXPECT_TRUE(WinPostMsg(window.client, WM_USER + i, nullptr, MPFROMLONG(i == 1)));
    EXPECT_TRUE(Seen.empty());
    WinPostMsg(0, WM_QUIT, nullptr, nullptr);
    QMSG message;
    while (WinGetMsg(0, &message, 0, 0, 0))
        WinDispatchMsg(0, &message);
    EXPECT_EQ(message.msg, WM_QUIT);
    EXPECT_EQ(Seen, (std::vector<ULONG>{1, 9, 2, 3}));
}

TEST(MessageQueue, PostsFromAnotherThreadWakeTheLoop) {
    Window window;
    const HWND client = window.client;
    std::thread poster([client] {
        for (ULONG i = 0; i < 50; ++i)
            WinPostMsg(client, WM_USER + i, nullptr, nullptr);
        WinPostMsg(client, WM_CLOSE, nullptr, nullptr); // default processing posts WM_QUIT
    });
    QMSG message;
    while (WinGetMsg(0, &message, 0, 0, 0))
        WinDispatchMsg(0, &message);
    poster.join();
    // WM_CLOSE was posted after the fifty by the same thread, so the loop cannot end before they
    // are handled.
    ASSERT_EQ(Seen.size(), 50u);
    for (ULONG i = 0; i < 50; ++i)
        EXPECT_EQ(Seen[i], i);
}

TEST(MessageQueue, RefusesPostsToNoWindow) {
    StartWindowServices();
    EXPECT_FALSE(WinPostMsg(0x7FFFFFF, WM_USER, nullptr, nullptr));
    EXPECT_EQ(WinSendMsg(0x7FFFFFF, WM_USER, nullptr, nullptr), nullptr);
}

TEST(MessageQueue, InvalidateFromAnotherThreadPaints) {
    // Static because the window procedure is a plain function pointer, so its lambda cannot
    // capture a local.
    static int paints;
    paints = 0;
    WinRegisterClass(
        0, "PaintCount",
        [](HWND window, ULONG message, MPARAM mp1, MPARAM mp2) -> MRESULT {
            if (message != WM_PAINT) return WinDefWindowProc(window, message, mp1, mp2);
            ++paints;
            RECTL update;
            HPS ps = WinBeginPaint(window, nullptr, &update);
            WinFillRect(ps, &update, CLR_WHITE);
            WinEndPaint(ps);
            return nullptr;
        },
        0, 0);
    StartWindowServices();
    ULONG flags = FCF_TITLEBAR | FCF_SIZEBORDER;
    HWND client = 0;
    const HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "PaintCount", "Test", 0, 0, 0, &client);
    WinSetWindowPos(frame, 0, 10, 10, 100, 80, SWP_SIZE | SWP_MOVE | SWP_SHOW);
    // Lets the paint caused by showing the window happen first; otherwise it could be mistaken for
    // the one the other thread asks for.
    pmtest::PumpUntil([] { return paints > 0; });
    const int before = paints;
    std::thread([client] { WinInvalidateRect(client, nullptr, FALSE); }).join();
    EXPECT_TRUE(pmtest::PumpUntil([before] { return paints > before; }));
    WinDestroyWindow(frame);
}

} // namespace
