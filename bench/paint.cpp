// The cost of one repaint of the graph with 1000 samples: the client's paint through the window
// services into an image the size of the window, and the polyline's arithmetic alone; and of the
// view of each processor with a synthetic history of 2, 64 and 512 processors in a 400 x 300 and a
// 1600 x 1000 window.
#include "engine/consumer.h"
#include "engine/engine_lock.h"
#include "engine/paint_handover.h"
#include "engine/parameters.h"
#include "engine/processor_history.h"
#include "engine/sample_store.h"
#include "platform/pm/qt/pm_testing.h"
#include "ui/client_window.h"
#include "ui/graph.h"
#include "ui/logic/graph_points.h"

#include <QCoreApplication>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <utility>

namespace {

constexpr LONG WIDTH = 1000, HEIGHT = 300;
HWND Client = 0;

MRESULT GraphProc(HWND window, ULONG message, MPARAM mp1, MPARAM mp2) {
    if (message == WM_PAINT) return PaintGraph(window);
    if (message == WM_PAINTREQUEST) return RequestGraphPaint(window);
    return WinDefWindowProc(window, message, mp1, mp2);
}

// A full ring of counts: a random walk of a few percent of the height per sample, as a load graph
// usually is, or (swings) every sample anywhere in the height, the most line to draw.
void FillRing(bool swings) {
    ULONG* ring = SampleRing;
    const ULONG maxCount = Parameters.MaxCount;
    ULONG seed = 12345;
    LONG count = maxCount / 2;
    for (ULONG i = 0; i < Parameters.BufferSize; ++i) {
        seed = seed * 1103515245u + 12345u;
        if (swings) {
            count = (seed >> 8) % maxCount;
        } else {
            count += LONG((seed >> 8) % (maxCount / 15 + 1)) - LONG(maxCount / 30);
            count = count < 0 ? 0 : count > LONG(maxCount) ? LONG(maxCount) : count;
        }
        ring[i] = ULONG(count);
    }
    // Every closed slot measured: only measured samples are drawn.
    FilledSlots = Parameters.BufferSize - 1;
}

void CreateGraphWindow() {
    const HAB hab = WinInitialize(0);
    WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, "BenchGraph", GraphProc, 0, 0);
    ULONG flags = FCF_SIZEBORDER;
    const HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "BenchGraph", "", 0, 0, 0, &Client);
    WinSetWindowPos(frame, HWND_TOP, 0, 0, WIDTH + 50, HEIGHT + 50, SWP_SIZE | SWP_MOVE | SWP_SHOW);
    QWidget* widget = pmtest::WidgetOf(Client);
    widget->setFixedSize(WIDTH, HEIGHT);
    pmtest::Pump();

    Parameters = ParametersRecord{100000, 1000, 1000, 3, 0};
    CreateSampleStore();
    EngineRunning = true;
    ComputeScaling(Client);
}

void BM_Repaint1000Samples(benchmark::State& state) {
    FillRing(state.range(0) != 0);
    QWidget* widget = pmtest::WidgetOf(Client);
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        widget->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_Repaint1000Samples)
    ->ArgName("swings")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly();

void BM_GraphPointsOnly(benchmark::State& state) {
    FillRing(false);
    static ULONG ringCopy[MAX_RING_SLOTS];
    static POINTL points[MAX_RING_SLOTS];
    SHORT writePos = 0;
    const USHORT size = TakeRingForPaint(ringCopy, &writePos);
    RECTL area{};
    WinQueryWindowRect(Client, &area);
    const GraphColumns columns = ColumnsFor(area.xLeft, area.xRight, size, 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(GraphPoints(ringCopy, size, writePos, area, columns, YScale.load(), points));
        benchmark::ClobberMemory();
    }
}
// A synthetic history: each processor's load a random walk of its own in steps of a few percent,
// as a load graph usually is, with a sample now and then unmeasured.
void FillHistory(ULONG processors) {
    EnterEngineLock();
    CreateProcessorHistory(processors, Parameters.BufferSize);
    ULONG seed = 777;
    for (ULONG p = 0; p < processors; ++p) {
        LONG load = LONG(p * 37 % (LOAD_FULL + 1));
        for (ULONG i = 0; i < Parameters.BufferSize; ++i) {
            seed = seed * 1103515245u + 12345u;
            load = std::clamp<LONG>(load + LONG((seed >> 8) % 17) - 8, 0, LOAD_FULL);
            ProcessorHistory[p * Parameters.BufferSize + i] =
                (seed >> 16) % 61 == 0 ? HISTORY_UNMEASURED : BYTE(load);
        }
    }
    Parameters.Flags |= PF_EACHPROCESSOR;
    LeaveEngineLock();
}

void BM_RepaintEachProcessor(benchmark::State& state) {
    FillRing(false);
    FillHistory(ULONG(state.range(0)));
    QWidget* widget = pmtest::WidgetOf(Client);
    widget->setFixedSize(int(state.range(1)), int(state.range(2)));
    pmtest::Pump();
    ComputeScaling(Client);
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        widget->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    Parameters.Flags &= ~PF_EACHPROCESSOR;
    widget->setFixedSize(WIDTH, HEIGHT);
    pmtest::Pump();
    ComputeScaling(Client);
}
BENCHMARK(BM_RepaintEachProcessor)
    ->ArgNames({"cpus", "w", "h"})
    ->ArgsProduct({{2, 64, 512}, {400}, {300}})
    ->ArgsProduct({{2, 64, 512}, {1600}, {1000}})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly();

// A period's repaint as the meter makes it: one more period closes, the graph scrolls by its
// columns, and only the strip it uncovers is painted.
void ClosePeriodForBench(ULONG count) {
    EnterEngineLock();
    const SHORT next = SHORT((WritePos + 1) % Parameters.BufferSize);
    SampleRing.load()[WritePos] = count;
    for (ULONG p = 0; p < HistoryRows; ++p)
        ProcessorHistory[p * Parameters.BufferSize + WritePos] = BYTE(count % (LOAD_FULL + 1));
    WritePos = next;
    LeaveEngineLock();
}

void BM_PeriodStrip(benchmark::State& state) {
    FillRing(false);
    const bool each = state.range(0) != 0;
    if (each) FillHistory(2);
    QWidget* widget = pmtest::WidgetOf(Client);
    widget->setFixedSize(int(state.range(1)), int(state.range(2)));
    pmtest::Pump();
    ComputeScaling(Client);
    widget->repaint();
    ULONG count = Parameters.MaxCount / 2;
    for (auto _ : state) {
        count = (count * 1103515245u + 12345u) % Parameters.MaxCount;
        ClosePeriodForBench(count);
        if (WinSendMsg(Client, WM_PAINTREQUEST, MPVOID(), MPVOID()) != MRFROMLONG(TRUE)) widget->update();
        // What the request invalidated is painted now, as the event loop would.
        QCoreApplication::sendPostedEvents(widget->window(), QEvent::UpdateRequest);
    }
    Parameters.Flags &= ~PF_EACHPROCESSOR;
    widget->setFixedSize(WIDTH, HEIGHT);
    pmtest::Pump();
    ComputeScaling(Client);
}
// The strip alone: the new columns' paint, without the scroll before it. On X11 the server moves
// the window's pixels; the offscreen backing store above copies its whole image in memory instead,
// which grows with the area and is no part of the meter's own drawing.
void BM_StripOnly(benchmark::State& state) {
    FillRing(false);
    const bool each = state.range(0) != 0;
    if (each) FillHistory(2);
    QWidget* widget = pmtest::WidgetOf(Client);
    const int width = int(state.range(1)), height = int(state.range(2));
    widget->setFixedSize(width, height);
    pmtest::Pump();
    ComputeScaling(Client);
    widget->repaint();
    // A period's new columns at 1000 samples (one or two) and the column of the sample before.
    const int stripWidth = (width + int(Parameters.BufferSize) - 1) / int(Parameters.BufferSize) + 2;
    const QRect strip(width - stripWidth, 0, stripWidth, height);
    for (auto _ : state) {
        widget->update(strip);
        QCoreApplication::sendPostedEvents(widget->window(), QEvent::UpdateRequest);
    }
    Parameters.Flags &= ~PF_EACHPROCESSOR;
    widget->setFixedSize(WIDTH, HEIGHT);
    pmtest::Pump();
    ComputeScaling(Client);
}

// Both views, in a small and a large window.
void StripSizes(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"each", "w", "h"});
    for (const int each : {0, 1})
        for (const auto& [w, h] : {std::pair{400, 300}, std::pair{1600, 1000}})
            bench->Args({each, w, h});
    bench->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly();
}
BENCHMARK(BM_PeriodStrip)->Apply(StripSizes);
BENCHMARK(BM_StripOnly)->Apply(StripSizes);

BENCHMARK(BM_GraphPointsOnly)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly();

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    CreateGraphWindow();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
