// The default colour table: colour indices and their RGB values (red in bits 16..23).
#pragma once

#include "platform/os/os2types.h"

#include <QColor>

namespace pmqt {

// The index of the fixed table colour nearest to an RGB value (Euclidean distance in RGB; the
// first of equally near ones). CLR_BACKGROUND and CLR_NEUTRAL stand for system colours and are
// never the answer, so the result depends on nothing but the value.
LONG NearestColourIndex(ULONG rgb);

// False for an index outside the table. CLR_BACKGROUND is the palette's window background.
bool ColourOfIndex(LONG index, QColor* colour);

inline ULONG RgbOf(const QColor& colour) {
    return (ULONG(colour.red()) << 16) | (ULONG(colour.green()) << 8) | ULONG(colour.blue());
}
inline QColor ColourOfRgb(ULONG rgb) {
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

} // namespace pmqt
