#include "ui/value_tip.h"

#include "ui/graph.h"
#include "ui/logic/sample_under_pointer.h"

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
        SampleUnderPointer(Pointer.x - ring.Client.xLeft, ring.Client.xRight - ring.Client.xLeft, ring.Slots,
                           ring.WritePos, ring.BufferSize, ring.Filled, ring.Period, ring.MaxCount,
                           ring.EachProcessor ? &bands : nullptr);
    char text[64];
    FormatSampleReading(reading, text, sizeof text);
    WinShowTip(client, Pointer.x, Pointer.y, text);
}
