/*
 * Keeps each window's presentation parameters as raw bytes in its record and turns the colour and
 * font ones into a widget's palette and font. Setting or removing a parameter changes the record
 * first and then sends WM_PRESPARAMCHANGED with the id alone, so a receiver finds the new value,
 * or its absence, in the record. ShowPresParam reads it from there for a control. Queries work on
 * the bytes only and may climb to other windows.
 */
#include "platform/pm/qt/pres_params.h"

#include "platform/pm/qt/colour_table.h"

#include <QFontDatabase>
#include <QPalette>
#include <cstring>
#include <string>

namespace pmqt {
namespace {

// An index id goes through the colour table and may fail there; other ids are taken as RGB. A
// value shorter than a LONG counts as absent, so callers fall back as if it had been removed.
bool ReadColour(const Window& window, ULONG id, QColor* colour) {
    auto found = window.presParams.find(id);
    if (found == window.presParams.end() || found->second.size() < sizeof(LONG)) return false;
    LONG value;
    std::memcpy(&value, found->second.data(), sizeof value);
    if (id == PP_FOREGROUNDCOLORINDEX || id == PP_BACKGROUNDCOLORINDEX) return ColourOfIndex(value, colour);
    *colour = ColourOfRgb(static_cast<ULONG>(value));
    return true;
}

void ShowForeground(Window& control, ULONG id) {
    QWidget& widget = *control.widget;
    QColor colour;
    QPalette palette = widget.palette();
    const QPalette defaults = widget.parentWidget() ? widget.parentWidget()->palette() : QPalette();
    if (!ReadColour(control, id, &colour)) {
        // Removed: another colour parameter, if any, else the inherited colour.
        const ULONG other = id == PP_FOREGROUNDCOLOR ? PP_FOREGROUNDCOLORINDEX : PP_FOREGROUNDCOLOR;
        // When PP_FOREGROUNDCOLOR is removed and PP_FOREGROUNDCOLORINDEX is still set, the index
        // colour shows; with neither, the parent's text colour does.
        if (!ReadColour(control, other, &colour)) colour = defaults.color(QPalette::WindowText);
    }
    // Widgets differ in the role they draw text with: labels use WindowText, entry fields Text,
    // push buttons ButtonText.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, colour);
    widget.setPalette(palette);
}

void ShowBackground(Window& control, ULONG id) {
    QWidget& widget = *control.widget;
    QColor colour;
    QPalette palette = widget.palette();
    if (!ReadColour(control, id, &colour)) {
        const ULONG other = id == PP_BACKGROUNDCOLOR ? PP_BACKGROUNDCOLORINDEX : PP_BACKGROUNDCOLOR;
        if (!ReadColour(control, other, &colour)) {
            // No colour of its own is left, so Qt stops filling the widget and what lies behind it
            // can show through.
            widget.setAutoFillBackground(false);
            return;
        }
    }
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
        palette.setColor(role, colour);
    widget.setPalette(palette);
    // A plain child widget does not paint its Window colour unless this is on.
    widget.setAutoFillBackground(true);
}

} // namespace

// For "24.Tms Rmn Bold" the dot at index 2 splits off 24 points, " Bold" is cut from the rest, and
// "Tms Rmn" picks the serif list. A null string or one without a dot returns the base font
// unchanged.
QFont FontFromNameSize(const char* nameSize, const QFont& base) {
    QFont font = base;
    if (nameSize == nullptr) return font;
    const std::string text = nameSize;
    const auto dot = text.find('.');
    if (dot == std::string::npos) return font;
    const int points = std::atoi(text.substr(0, dot).c_str());
    std::string face = text.substr(dot + 1);
    // The style words must go before the face is compared below: "Helv Bold Italic" becomes "Helv
    // Italic", then "Helv". A word that is absent leaves the base font's setting.
    for (const char* weight : {" Bold", " Italic"}) {
        const auto at = face.find(weight);
        if (at == std::string::npos) continue;
        if (std::strcmp(weight, " Bold") == 0)
            font.setBold(true);
        else
            font.setItalic(true);
        face.erase(at, std::strlen(weight));
    }
    // atoi gives 0 for text that is not a number, and the base size then stays.
    if (points > 0) font.setPointSize(points);
    if (face == "Tms Rmn" || face == "Times New Roman") {
        font.setFamilies(
            {"Tms Rmn", "Times New Roman", "Liberation Serif", "DejaVu Serif", "Times", "serif"});
        font.setStyleHint(QFont::Serif);
    } else if (face == "Helv" || face == "Helvetica") {
        font.setFamilies({"Helv", "Helvetica", "Liberation Sans", "DejaVu Sans", "sans-serif"});
        font.setStyleHint(QFont::SansSerif);
    } else if (!face.empty()) {
        font.setFamily(QString::fromStdString(face));
    }
    return font;
}

void ShowPresParam(Window& control, ULONG id) {
    if (!control.widget) return;
    switch (id) {
    case PP_FOREGROUNDCOLOR:
    case PP_FOREGROUNDCOLORINDEX:
        ShowForeground(control, id);
        break;
    case PP_BACKGROUNDCOLOR:
    case PP_BACKGROUNDCOLORINDEX:
        ShowBackground(control, id);
        break;
    case PP_FONTNAMESIZE: {
        auto found = control.presParams.find(id);
        // Whatever the name and size string leaves open comes from the parent's font.
        const QFont base = control.widget->parentWidget() ? control.widget->parentWidget()->font() : QFont();
        if (found == control.presParams.end()) {
            control.widget->setFont(base);
        } else {
            // The stored bytes need not end in a zero; the string supplies one, and c_str() stops
            // at the first zero if they hold one.
            std::string text(found->second.begin(), found->second.end());
            control.widget->setFont(FontFromNameSize(text.c_str(), base));
        }
        // The new font changes the size the control needs for its text.
        control.widget->adjustSize();
        break;
    }
    default:
        break;
    }
}

} // namespace pmqt

using namespace pmqt;

BOOL WinSetPresParam(HWND window, ULONG id, ULONG size, PVOID value) {
    Window* record = FindWindow(window);
    // A null value is accepted with size 0. The entry then exists without bytes, which differs
    // from removal: a query stops at it and returns 0 instead of climbing on.
    if (record == nullptr || (size > 0 && value == nullptr)) return FALSE;
    const BYTE* bytes = static_cast<const BYTE*>(value);
    record->presParams[id] = std::vector<BYTE>(bytes, bytes + size);
    WinSendMsg(window, WM_PRESPARAMCHANGED, MPFROMLONG(id), nullptr);
    return TRUE;
}

BOOL WinRemovePresParam(HWND window, ULONG id) {
    Window* record = FindWindow(window);
    // Removing a parameter that was not set fails and sends no message.
    if (record == nullptr || record->presParams.erase(id) == 0) return FALSE;
    WinSendMsg(window, WM_PRESPARAMCHANGED, MPFROMLONG(id), nullptr);
    return TRUE;
}

ULONG WinQueryPresParam(HWND window, ULONG id1, ULONG id2, ULONG* idFound, ULONG size, PVOID value,
                        ULONG options) {
    // Without QPF_NOINHERIT a value is inherited along the owner chain, or the parent chain
    // where there is no owner.
    for (const Window* record = FindWindow(window); record != nullptr;) {
        // Both ids are tried on one window before the next is looked at, so a nearer id2 wins over
        // an owner's id1. An id of 0 marks an unused slot.
        for (ULONG id : {id1, id2}) {
            if (id == 0) continue;
            auto found = record->presParams.find(id);
            if (found == record->presParams.end()) continue;
            // A value that does not fit is not cut short, and the search does not go on to the
            // owner; the caller gets 0, as if nothing were found.
            if (found->second.size() > size || value == nullptr) return 0;
            std::memcpy(value, found->second.data(), found->second.size());
            if (idFound != nullptr) *idFound = id;
            return static_cast<ULONG>(found->second.size());
        }
        if (options & QPF_NOINHERIT) break;
        record = FindWindow(record->owner != 0 ? record->owner : record->parent);
    }
    return 0;
}
