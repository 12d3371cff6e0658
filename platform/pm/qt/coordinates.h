// The flip between the lower-left origin of the window services (y up) and Qt's top-left one.
// A point (x, y) is the pixel whose bottom edge lies y above the bottom of the window; a
// rectangle's right and top edges are exclusive.
#pragma once

#include "platform/pm/pm.h"

#include <QPoint>
#include <QRect>

namespace pmqt {

inline QRect QtRectOf(const RECTL& rectangle, int height) {
    return QRect(rectangle.xLeft, height - rectangle.yTop, rectangle.xRight - rectangle.xLeft,
                 rectangle.yTop - rectangle.yBottom);
}

inline RECTL RectlOf(const QRect& rectangle, int height) {
    return RECTL{rectangle.x(), height - (rectangle.y() + rectangle.height()),
                 rectangle.x() + rectangle.width(), height - rectangle.y()};
}

inline QPoint QtPointOf(const POINTL& point, int height) {
    return QPoint(point.x, height - 1 - point.y);
}

inline POINTL PointlOf(const QPoint& point, int height) {
    return POINTL{point.x(), height - 1 - point.y()};
}

} // namespace pmqt
