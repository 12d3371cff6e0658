// Presentation parameters: kept per window as bytes; controls show their colour and font ones.
#pragma once

#include "platform/pm/qt/window_table.h"

#include <QFont>

namespace pmqt {

// "24.Tms Rmn Bold": 24 points, bold. The face is looked up with a fallback of the same kind
// (Tms Rmn: a serif face, Helv: a sans face), since the named faces are rarely installed.
QFont FontFromNameSize(const char* nameSize, const QFont& base);

// Makes a control's widget show the parameter's current value (or its default when removed).
void ShowPresParam(Window& control, ULONG id);

} // namespace pmqt
