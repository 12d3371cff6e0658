#include "ui/accessible_graph.h"

#include "ui/client_window.h"
#include "ui/graph.h"
#include "ui/logic/newest_sample.h"
#include "ui/logic/processor_bands.h"

#include <cstdio>
#include <vector>

namespace {

constexpr char METER_NAME[] = "Processor load";
constexpr char MEASURING[] = "measuring"; // before the first period has closed
constexpr char NO_DATA[] = "no data";     // a processor offline, or not yet measured

struct BandTexts {
    char name[24];
    char description[32];
};

// Kept from paint to paint: a machine of hundreds of processors allocates them once.
std::vector<ACCESSIBLEPART> Bands;
std::vector<BandTexts> Texts;

void DescribeBands(const PaintedRing& ring) {
    const RECTL& area = ring.Client;
    const LONG height = area.yTop - area.yBottom;
    Texts.resize(ring.Processors);
    Bands.resize(ring.Processors);
    for (ULONG processor = 0; processor < ring.Processors; ++processor) {
        BandTexts& texts = Texts[processor];
        std::snprintf(texts.name, sizeof texts.name, "cpu %lu", static_cast<unsigned long>(ring.Numbers[processor]));
        const SampleReading newest =
            NewestProcessorSample(ring.Rows.data(), processor, ring.BufferSize, ring.WritePos);
        FormatNewestSample(newest, NO_DATA, texts.description, sizeof texts.description);
        const RowRange rows = BandRows(processor, ring.Processors, height);
        Bands[processor] =
            ACCESSIBLEPART{AR_METER, texts.name, texts.description, newest.LoadPercent,
                           RECTL{area.xLeft, area.yTop - rows.End, area.xRight, area.yTop - rows.First}};
    }
}

} // namespace

void DescribeGraph(HWND client) {
    const PaintedRing& ring = LastPaint;
    // Nothing drawn yet, or the engine gone after the close: the last description stands.
    if (!EngineRunning || ring.BufferSize == 0) return;
    const SampleReading newest =
        NewestSample(ring.Slots, ring.WritePos, ring.BufferSize, ring.Filled, ring.MaxCount);
    char description[32];
    FormatNewestSample(newest, MEASURING, description, sizeof description);
    const ACCESSIBLEPART whole{AR_METER, METER_NAME, description, newest.LoadPercent, ring.Client};
    Bands.clear();
    if (ring.EachProcessor) DescribeBands(ring);
    WinSetAccessibleParts(client, &whole, Bands.data(), static_cast<ULONG>(Bands.size()));
}
