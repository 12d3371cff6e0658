// Dialog controls built from templates, and their messages.
#pragma once

#include "platform/pm/qt/window_table.h"

#include <QFont>
#include <QString>
#include <string>

namespace pmqt {

// FS_DLGBORDER of a dialog without title bar: a line this wide that the layer draws itself.
inline constexpr int DIALOG_BORDER = 2;

// Pixels per dialog unit: a quarter of the font's average character width across, an eighth
// of its height up.
struct DialogUnits {
    double x;
    double y;
};
DialogUnits DialogUnitsOf(const QFont& font);

// "~" marks a mnemonic ("&" in Qt, where a literal "&" is doubled), and back.
QString QtTextOf(const char* text);
std::string TextOfQt(const QString& text);

// Creates the controls of a template inside the dialog's widget, in template (tab) order, at
// their places measured from the lower-left corner of the dialog window.
void BuildControls(const Window& dialog, const DialogTemplate& dialogTemplate, DialogUnits units);

} // namespace pmqt
