#include "ui/value_tip.h"

#include "ui/graph.h"
#include "ui/idle_notice.h"
#include "ui/logic/sample_under_pointer.h"

#include <cstdio>

namespace {

bool TipShown = false;
POINTL Pointer{0, 0};

} // namespace

void ShowValueTip(HWND client, LONG x, LONG y) {
    TipShown = true;
    Pointer = {x, y};
    RefreshValueTip(client);
}

void HideValueTip(HWND client) {
    if (!TipShown) return;
    TipShown = false;
    WinHideTip(client);
}

void RefreshValueTip(HWND client) {
    if (!TipShown) return;
    // The counts of the last paint: the tip tells what the line under the pointer shows.
    const PaintedRing& ring = LastPaint;
    const BandsUnderPointer bands{ring.Rows.data(), ring.Processors, ring.Client.yTop - 1 - Pointer.y,
                                  ring.Client.yTop - ring.Client.yBottom, ring.Numbers.data()};
    const SampleReading reading =
        SampleOfClosedSlot(ClosedSampleAtColumn(Pointer.x), ring.Slots, ring.WritePos, ring.BufferSize, ring.Filled,
                           ring.Period, ring.MaxCount, ring.EachProcessor ? &bands : nullptr);
    char value[64];
    FormatSampleReading(reading, value, sizeof value);
    // The reading first, as the tip always shows it; the notice under it while it holds.
    char text[256];
    const char* notice = TipCountingNotice();
    std::snprintf(text, sizeof text, "%s%s%s", value, notice ? "\n" : "", notice ? notice : "");
    WinShowTip(client, Pointer.x, Pointer.y, text);
}
