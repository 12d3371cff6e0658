/*
 * Matches RGB values against a fixed table of sixteen colours and turns indices back into colours.
 * The search for the nearest entry reads only that table, while the reverse lookup also knows the
 * two system indices, one of which follows the application's palette.
 */
#include "platform/pm/qt/colour_table.h"

#include "platform/pm/pm.h"

#include <QGuiApplication>
#include <QPalette>
#include <array>
#include <limits>

namespace pmqt {
namespace {

struct TableColour {
    LONG index;
    ULONG rgb;
};

// Our own RGB values: the sixteen classic full and half intensities, with a lighter pale grey.
constexpr std::array<TableColour, 16> FixedColours{{
    {CLR_WHITE, 0xFFFFFF},
    {CLR_BLACK, 0x000000},
    {CLR_BLUE, 0x0000FF},
    {CLR_RED, 0xFF0000},
    {CLR_PINK, 0xFF00FF},
    {CLR_GREEN, 0x00FF00},
    {CLR_CYAN, 0x00FFFF},
    {CLR_YELLOW, 0xFFFF00},
    {CLR_DARKGRAY, 0x808080},
    {CLR_DARKBLUE, 0x000080},
    {CLR_DARKRED, 0x800000},
    {CLR_DARKPINK, 0x800080},
    {CLR_DARKGREEN, 0x008000},
    {CLR_DARKCYAN, 0x008080},
    {CLR_BROWN, 0x808000},
    {CLR_PALEGRAY, 0xCCCCCC},
}};

// The channels are subtracted as signed values, since an unsigned difference would wrap below
// zero. For 0xC0C0C0 the sum is 3 * 12 * 12 = 432 against 0xCCCCCC and 3 * 64 * 64 = 12288 against
// 0x808080, so pale grey wins.
long DistanceSquared(ULONG a, ULONG b) {
    long sum = 0;
    for (int shift : {16, 8, 0}) {
        const long difference = long((a >> shift) & 0xFF) - long((b >> shift) & 0xFF);
        sum += difference * difference;
    }
    return sum;
}

} // namespace

LONG NearestColourIndex(ULONG rgb) {
    LONG best = CLR_BLACK;
    long bestDistance = std::numeric_limits<long>::max();
    for (const TableColour& entry : FixedColours) {
        const long distance = DistanceSquared(rgb & 0xFFFFFF, entry.rgb);
        if (distance < bestDistance) {
            best = entry.index;
            bestDistance = distance;
        }
    }
    return best;
}

// The palette is read at each call, so a changed palette shows in the next answer. On false the
// caller's colour is left as it was.
bool ColourOfIndex(LONG index, QColor* colour) {
    if (index == CLR_BACKGROUND) {
        *colour = QGuiApplication::palette().color(QPalette::Base);
        return true;
    }
    if (index == CLR_NEUTRAL) {
        *colour = Qt::black;
        return true;
    }
    for (const TableColour& entry : FixedColours)
        if (entry.index == index) {
            *colour = ColourOfRgb(entry.rgb);
            return true;
        }
    return false;
}

} // namespace pmqt

LONG GpiQueryColorIndex(HPS, ULONG, LONG rgb) {
    return pmqt::NearestColourIndex(static_cast<ULONG>(rgb));
}
