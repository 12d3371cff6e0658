// The graph scrolled period by period, with only its new strips drawn, is the picture a full
// repaint of the same ring draws, pixel for pixel: after 1, 10 and 500 periods, with a new scale
// or a new size in between, in the mean's view, in graph bands and in heat strips.
#include "engine/consumer.h"
#include "engine/engine_lock.h"
#include "engine/parameters.h"
#include "engine/processor_history.h"
#include "engine/sample_store.h"
#include "engine/shared_value.h"
#include "platform/pm/qt/pm_testing.h"
#include "tests/ui/test_environment.h"
#include "ui/client_window.h"
#include "ui/graph.h"

#include <QImage>
#include <QWidget>
#include <algorithm>
#include <gtest/gtest.h>
#include <thread>

namespace {

using tarvo_test::WindowEnvironment;

testing::Environment* const Environment = testing::AddGlobalTestEnvironment(new WindowEnvironment);

constexpr ULONG MAX_COUNT = 100000;
int Strips = 0; // paint requests the graph saw to itself by scrolling

MRESULT GraphProc(HWND window, ULONG message, MPARAM mp1, MPARAM mp2) {
    switch (message) {
    case WM_PAINT:
        return PaintGraph(window);
    case WM_PAINTREQUEST: {
        const MRESULT result = RequestGraphPaint(window);
        if (result == MRFROMLONG(TRUE)) ++Strips;
        return result;
    }
    case WM_SIZE:
        if (EngineRunning) ComputeScaling(window);
        return WinDefWindowProc(window, message, mp1, mp2);
    default:
        return WinDefWindowProc(window, message, mp1, mp2);
    }
}

enum class View { Mean, GraphBands, HeatStrips };

class GraphScrollTest : public testing::Test {
  protected:
    void SetUp() override {
        static bool registered = false;
        if (!registered) WinRegisterClass(WindowEnvironment::Hab, "ScrollGraph", GraphProc, 0, 0);
        registered = true;
        ULONG flags = FCF_SIZEBORDER;
        frame_ = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "ScrollGraph", "", 0, 0, 0, &client_);
        WinSetWindowPos(frame_, HWND_TOP, 0, 0, 450, 350, SWP_SIZE | SWP_MOVE | SWP_SHOW);
        widget_ = pmtest::WidgetOf(client_);
        widget_->setFixedSize(400, 300);
        ForegroundColourIndex = CLR_BLACK;
        BackgroundColourIndex = CLR_WHITE;
        Strips = 0;
    }
    void TearDown() override {
        EngineRunning = false;
        ReleaseSampleStore(); // and the processors' rows
        WinDestroyWindow(frame_);
        pmtest::Pump();
    }

    // A ring of 200 slots, nothing measured yet, and the processors' rows for the view.
    void Start(View view) {
        const ULONG flags = view == View::Mean ? 0 : PF_EACHPROCESSOR;
        Parameters = ParametersRecord{MAX_COUNT, 200, 1000, 3, flags};
        CreateSampleStore();
        CreateProcessorHistory(view == View::HeatStrips ? 64 : 2, Parameters.BufferSize);
        EngineRunning = true;
        ComputeScaling(client_);
        widget_->update();
        pmtest::Pump();
    }

    // One period closes as the timer closes it, with a load that wanders, and the engine asks
    // for the repaint from its own thread.
    void ClosePeriod() {
        EnterEngineLock();
        seed_ = seed_ * 1103515245u + 12345u;
        load_ = std::clamp<LONG>(load_ + LONG((seed_ >> 8) % 61) - 30, 0, LOAD_FULL);
        const SHORT position = WritePos;
        SampleRing.load()[position] = MAX_COUNT - MAX_COUNT * ULONG(load_) / LOAD_FULL;
        for (ULONG p = 0; p < HistoryRows; ++p)
            ProcessorHistory[p * Parameters.BufferSize + position] =
                (seed_ >> 20) % 23 == p % 23 ? HISTORY_UNMEASURED
                                             : BYTE((ULONG(load_) + 37 * p) % (LOAD_FULL + 1));
        const SHORT next = SHORT((position + 1) % Parameters.BufferSize);
        WritePos = next;
        SampleRing.load()[next] = 0;
        if (FilledSlots + 1 < Parameters.BufferSize) ++FilledSlots;
        LeaveEngineLock();
        std::thread([this] { WinInvalidateRect(client_, nullptr, TRUE); }).join();
        pmtest::Pump();
        pmtest::Pump();
    }

    void ClosePeriods(int periods) {
        for (int k = 0; k < periods; ++k)
            ClosePeriod();
    }

    // What is on screen, against what a full repaint of the same ring draws there.
    void ExpectFullRepaintAlike(const char* what) {
        const QImage scrolled = pmtest::OnScreen(client_);
        ASSERT_FALSE(scrolled.isNull());
        WinInvalidateRect(client_, nullptr, FALSE);
        pmtest::Pump();
        const QImage full = pmtest::OnScreen(client_);
        ASSERT_EQ(scrolled.size(), full.size()) << what;
        int differing = 0, drawn = 0;
        QPoint first(-1, -1);
        for (int y = 0; y < full.height(); ++y)
            for (int x = 0; x < full.width(); ++x) {
                if (full.pixel(x, y) != 0xFFFFFFFFu) ++drawn;
                if (scrolled.pixel(x, y) == full.pixel(x, y)) continue;
                if (differing++ == 0) first = QPoint(x, y);
            }
        EXPECT_EQ(differing, 0) << what << ": first at (" << first.x() << ", " << first.y()
                                << ") from the top left";
        EXPECT_GT(drawn, 0) << what << ": the picture shows something";
    }

    HWND frame_ = 0;
    HWND client_ = 0;
    QWidget* widget_ = nullptr;
    ULONG seed_ = 4242;
    LONG load_ = LOAD_FULL / 2;
};

struct ScrollCase {
    const char* name;
    View view;
    int periods;
};

// A failing case is named, not dumped as bytes.
void PrintTo(const ScrollCase& c, std::ostream* out) {
    *out << c.name;
}

class ScrollCases : public GraphScrollTest, public testing::WithParamInterface<ScrollCase> {};

TEST_P(ScrollCases, ScrolledPictureEqualsAFullRepaint) {
    const ScrollCase& c = GetParam();
    Start(c.view);
    // Half the ring measured first, so that the line comes in from the right edge as it does.
    ClosePeriods(100);
    ExpectFullRepaintAlike("after the first periods");
    Strips = 0;
    ClosePeriods(c.periods);
    EXPECT_EQ(Strips, c.periods) << "every period scrolls";
    ExpectFullRepaintAlike("after the periods");

    // A new scale: the next period repaints everything, and scrolling goes on from there.
    StoreShared(Parameters.MaxCount, MAX_COUNT + MAX_COUNT / 3);
    ComputeScaling(client_);
    ClosePeriods(c.periods);
    ExpectFullRepaintAlike("after a new scale");

    // A new size, narrower and shorter.
    widget_->setFixedSize(333, 250);
    pmtest::Pump();
    ClosePeriods(c.periods);
    ExpectFullRepaintAlike("after a resize");
}

INSTANTIATE_TEST_SUITE_P(
    Views, ScrollCases,
    testing::Values(ScrollCase{"Mean1", View::Mean, 1}, ScrollCase{"Mean10", View::Mean, 10},
                    ScrollCase{"Mean500", View::Mean, 500}, ScrollCase{"GraphBands1", View::GraphBands, 1},
                    ScrollCase{"GraphBands10", View::GraphBands, 10},
                    ScrollCase{"GraphBands500", View::GraphBands, 500},
                    ScrollCase{"HeatStrips1", View::HeatStrips, 1},
                    ScrollCase{"HeatStrips10", View::HeatStrips, 10},
                    ScrollCase{"HeatStrips500", View::HeatStrips, 500}),
    [](const testing::TestParamInfo<ScrollCase>& info) { return std::string(info.param.name); });

// Periods that close while the window is busy come to one request: it scrolls by all of them.
TEST_F(GraphScrollTest, SeveralPeriodsInOneRequestScrollByAllOfThem) {
    Start(View::Mean);
    ClosePeriods(50);
    for (int k = 0; k < 7; ++k) {
        EnterEngineLock();
        const SHORT next = SHORT((WritePos + 1) % Parameters.BufferSize);
        SampleRing.load()[WritePos] = MAX_COUNT / (k + 2);
        WritePos = next;
        ++FilledSlots;
        LeaveEngineLock();
    }
    Strips = 0;
    std::thread([this] { WinInvalidateRect(client_, nullptr, TRUE); }).join();
    pmtest::Pump();
    pmtest::Pump();
    EXPECT_EQ(Strips, 1);
    ExpectFullRepaintAlike("after seven periods at once");
}

} // namespace
