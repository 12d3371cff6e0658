#include "platform/pm/qt/controls.h"

#include "platform/pm/qt/accessibility.h"
#include "platform/pm/qt/pres_params.h"
#include "platform/pm/qt/windows.h"

#include <QCheckBox>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

namespace pmqt {
namespace {

constexpr USHORT CMDSRC_PUSHBUTTON = 1;
constexpr int ENTRY_MARGIN = 3; // ES_MARGIN: the frame lies outside the text rectangle

// Whether the dialog still takes notifications: not while it is being dismissed or destroyed.
bool DialogListening(HWND dialog) {
    // A hidden dialog does not listen either, so focus that moves before it is shown sends
    // nothing.
    const Window* record = FindWindow(dialog);
    return record != nullptr && !record->dismissed && record->widget && record->widget->isVisible();
}

// Entry fields report gaining and losing the input focus within their dialog; the focus that
// leaves with the whole window (another window activated, a context menu) is not a change.
class EntryFocusWatcher : public QObject {
  public:
    // The entry field is the parent, so the watcher is deleted with it. It keeps handles, not
    // pointers, because the dialog may be gone when a late focus event arrives.
    EntryFocusWatcher(QObject* parent, HWND dialog, HWND control, USHORT id)
        : QObject(parent), dialog_(dialog), control_(control), id_(id) {}

  protected:
    // Only observes: the base class's answer lets the event go on to the field, which still needs
    // it to show its cursor and selection. The cast to QFocusEvent is valid only after the test of
    // the type.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
                DialogListening(dialog_)) {
                const USHORT code = event->type() == QEvent::FocusIn ? EN_SETFOCUS : EN_KILLFOCUS;
                WinSendMsg(dialog_, WM_CONTROL, MPFROM2SHORT(id_, code), MPFROMHWND(control_));
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    HWND dialog_;
    HWND control_;
    USHORT id_;
};

// The parent owns the widget made here. Tildes become Qt mnemonics in buttons, check boxes and
// group titles; an entry field takes its text literally, and a static text does so unless it has
// DT_MNEMONIC.
QWidget* MakeWidget(const ControlTemplate& control, QWidget* parent) {
    switch (control.kind) {
    case ControlKind::PushButton:
        return new QPushButton(QtTextOf(control.text), parent);
    case ControlKind::CheckBox:
        return new QCheckBox(QtTextOf(control.text), parent);
    case ControlKind::EntryField: {
        auto* entry = new QLineEdit(QString::fromUtf8(control.text ? control.text : ""), parent);
        if (control.style & ES_RIGHT) entry->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return entry;
    }
    case ControlKind::StaticText: {
        const bool mnemonic = control.style & DT_MNEMONIC;
        auto* label = new QLabel(mnemonic ? QtTextOf(control.text) : QString::fromUtf8(control.text), parent);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    }
    case ControlKind::GroupBox:
        return new QGroupBox(QtTextOf(control.text), parent);
    }
    return nullptr;
}

// The lambdas copy the handles and the id instead of holding the two records, which may no longer
// exist when a signal fires. Static texts and group boxes match no branch and report nothing.
void Connect(const Window& dialog, Window& control) {
    const HWND dialogHandle = dialog.handle;
    const HWND controlHandle = control.handle;
    const USHORT id = static_cast<USHORT>(control.id);
    if (auto* button = qobject_cast<QPushButton*>(control.widget.data())) {
        // Posted, as the procedure may well destroy the dialog, and with it the button.
        QObject::connect(button, &QPushButton::clicked, [dialogHandle, id] {
            WinPostMsg(dialogHandle, WM_COMMAND, MPFROMLONG(id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
        });
    } else if (auto* box = qobject_cast<QCheckBox*>(control.widget.data())) {
        // The signal clicked comes from the user, not from setChecked, so a state set through
        // BM_SETCHECK is not reported back to the procedure that set it. The box already has its
        // new state when the message is sent.
        QObject::connect(box, &QCheckBox::clicked, [dialogHandle, controlHandle, id] {
            WinSendMsg(dialogHandle, WM_CONTROL, MPFROM2SHORT(id, BN_CLICKED), MPFROMHWND(controlHandle));
        });
    } else if (auto* entry = qobject_cast<QLineEdit*>(control.widget.data())) {
        entry->installEventFilter(new EntryFocusWatcher(entry, dialogHandle, controlHandle, id));
        // Unlike clicked, textChanged also fires when the program changes the text:
        // WinSetDlgItemText with a different text sends EN_CHANGE before it returns. The dialog
        // need only exist, not be visible, so such a change is reported while it is hidden too.
        QObject::connect(entry, &QLineEdit::textChanged, [dialogHandle, controlHandle, id] {
            if (FindWindow(dialogHandle) != nullptr)
                WinSendMsg(dialogHandle, WM_CONTROL, MPFROM2SHORT(id, EN_CHANGE), MPFROMHWND(controlHandle));
        });
    }
}

// A face standing in for one the machine lacks ("Tms Rmn") runs taller than the original for
// the same point size: an auto-sized text whose own font is too tall for the room between its
// place and the dialog's top edge takes the largest size, up to the one asked for, that fits.
void FitFontToRoom(QWidget* text, int room) {
    // The height changes only through adjustSize, so each smaller size is applied and measured
    // before the next test. The loop ends at one point even if the text is still too tall, and a
    // font given in pixels is left alone, as its pointSize is -1.
    QFont font = text->font();
    while (text->height() > room && font.pointSize() > 1) {
        font.setPointSize(font.pointSize() - 1);
        text->setFont(font);
        text->adjustSize();
    }
}

// The title of the group box that holds the control's place, or an empty text. The template
// places a box's controls inside it; Qt's widgets all stand side by side in the dialog.
QString GroupTitleOf(std::span<const ControlTemplate> controls, const std::vector<QWidget*>& widgets,
                     const ControlTemplate& control) {
    for (std::size_t k = 0; k < controls.size(); ++k) {
        const ControlTemplate& box = controls[k];
        if (box.kind != ControlKind::GroupBox || control.x < box.x || control.x >= box.x + box.cx ||
            control.y < box.y || control.y >= box.y + box.cy)
            continue;
        if (const auto* group = qobject_cast<QGroupBox*>(widgets[k]))
            return QString::fromStdString(TextOfQt(group->title())).remove(u'~');
    }
    return {};
}

// An entry field is read by the static text that labels it on its row: the one just before it
// in the template and left of it ("Period"), else the one just after it and right of it
// ("seconds"). As the label's buddy, it is the field's name for a screen reader; a text after a
// field already named ("ms") is its description, and is not read again on its own. The title of
// the group the field stands in follows in the description: "seconds" alone says little.
void LabelEntryFields(std::span<const ControlTemplate> controls, const std::vector<QWidget*>& widgets) {
    const auto freeLabel = [&](std::size_t k, std::size_t field) -> QLabel* {
        if (k >= controls.size() || controls[k].kind != ControlKind::StaticText ||
            controls[k].y != controls[field].y)
            return nullptr;
        auto* label = qobject_cast<QLabel*>(widgets[k]);
        return label != nullptr && label->buddy() == nullptr ? label : nullptr;
    };
    for (std::size_t k = 0; k < controls.size(); ++k) {
        if (controls[k].kind != ControlKind::EntryField) continue;
        QLabel* before = k > 0 && controls[k - 1].x < controls[k].x ? freeLabel(k - 1, k) : nullptr;
        QLabel* after =
            k + 1 < controls.size() && controls[k + 1].x > controls[k].x ? freeLabel(k + 1, k) : nullptr;
        QStringList description;
        if (before != nullptr) {
            before->setBuddy(widgets[k]);
            if (after != nullptr) {
                description << after->text();
                after->setProperty(DESCRIPTION_ONLY_PROPERTY, true);
            }
        } else if (after != nullptr) {
            after->setBuddy(widgets[k]);
        }
        if (const QString group = GroupTitleOf(controls, widgets, controls[k]); !group.isEmpty())
            description << group;
        if (!description.isEmpty())
            widgets[k]->setAccessibleDescription(description.join(QStringLiteral(", ")));
    }
}

// Rounds to the nearest pixel, halves away from zero: 10 units at 1.75 pixels give 17.5, hence 18.
int Pixels(double units, double perUnit) {
    return static_cast<int>(std::lround(units * perUnit));
}

// Sets a control's on/off state from mp1 and answers the state it had; nothing for a control
// of another kind.
template <typename Control>
MRESULT SwapState(Control* control, bool (Control::*query)() const, void (Control::*set)(bool), MPARAM mp1) {
    if (control == nullptr) return nullptr;
    const bool was = (control->*query)();
    (control->*set)(LONGFROMMP(mp1) != 0);
    return MRFROMLONG(was);
}

} // namespace

// A dialog unit is a quarter of the average character width across and an eighth of the font
// height down. A font 7 pixels wide and 16 high gives 1.75 and 2.0, so a control of 40 by 12 units
// takes 70 by 24 pixels. The fractions are kept until Pixels rounds, or the error would grow with
// the distance.
DialogUnits DialogUnitsOf(const QFont& font) {
    const QFontMetricsF metrics(font);
    return DialogUnits{metrics.averageCharWidth() / 4.0, metrics.height() / 8.0};
}

// Qt marks a mnemonic with an ampersand, so a literal one must be doubled: "~Save" becomes "&Save"
// and "R&D" becomes "R&&D". Null gives an empty text.
QString QtTextOf(const char* text) {
    QString converted;
    for (const QChar c : QString::fromUtf8(text ? text : "")) {
        if (c == u'~')
            converted += u'&';
        else if (c == u'&')
            converted += QStringLiteral("&&");
        else
            converted += c;
    }
    return converted;
}

// The reverse of QtTextOf. The doubled ampersand is tested first and skipped as a pair; taken
// singly, "R&&D" would come back as "R~~D" instead of "R&D".
std::string TextOfQt(const QString& text) {
    QString converted;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size() && text[i + 1] == u'&') {
            converted += u'&';
            ++i;
        } else if (text[i] == u'&') {
            converted += u'~';
        } else {
            converted += text[i];
        }
    }
    return converted.toStdString();
}

// The order within the loop matters: presentation parameters come before the measuring, so that an
// auto-sized control is measured in its own font, and Connect comes last, so that the setup itself
// notifies nobody.
void BuildControls(const Window& dialog, const DialogTemplate& dialogTemplate, DialogUnits units) {
    QWidget* parent = dialog.widget;
    const int height = parent->height();
    const bool drawnBorder =
        (dialog.style & FS_DLGBORDER) && parent->windowFlags().testFlag(Qt::FramelessWindowHint);
    const int topEdge = drawnBorder ? DIALOG_BORDER : 0;
    QLabel* pendingBuddy = nullptr; // a label with a mnemonic hands it to the next tab stop
    bool defaultGiven = false;
    std::vector<QWidget*> widgets;
    for (const ControlTemplate& control : dialogTemplate.controls) {
        QWidget* widget = MakeWidget(control, parent);
        widgets.push_back(widget);
        Window& record = AddWindow(WindowKind::Control, widget, dialog.handle, dialog.handle, control.id);
        record.controlKind = control.kind;
        record.style = control.style;
        // Parameters are stored as raw bytes: a text with its terminating zero, so "12.Helv" takes
        // 8 bytes, any other value as its 4 bytes. Each is stored before ShowPresParam is called
        // for it.
        for (const PresParamTemplate& param : control.presParams) {
            if (param.text != nullptr)
                record.presParams[param.id] =
                    std::vector<BYTE>(param.text, param.text + std::strlen(param.text) + 1);
            else
                record.presParams[param.id] =
                    std::vector<BYTE>(reinterpret_cast<const BYTE*>(&param.value),
                                      reinterpret_cast<const BYTE*>(&param.value) + 4);
            ShowPresParam(record, param.id);
        }
        const int left = Pixels(control.x, units.x);
        const int bottom = Pixels(control.y, units.y);
        // A negative width or height asks for the size of the content. The lower-left corner stays
        // at the template's place, so the top edge follows from the measured height.
        if (control.cx < 0 || control.cy < 0) {
            widget->adjustSize();
            if (control.kind == ControlKind::StaticText && record.presParams.count(PP_FONTNAMESIZE) != 0)
                FitFontToRoom(widget, height - bottom - topEdge);
            widget->move(left, height - bottom - widget->height());
        } else {
            // Template positions count upwards from the bottom, Qt's downwards from the top. In a
            // dialog 200 pixels high, at 2 pixels a unit, y = 10 and cy = 12 give a top of 200 -
            // 20 - 24 = 156.
            QRect area(left, height - bottom - Pixels(control.cy, units.y), Pixels(control.cx, units.x),
                       Pixels(control.cy, units.y));
            if (control.kind == ControlKind::EntryField && (control.style & ES_MARGIN))
                area.adjust(-ENTRY_MARGIN, -ENTRY_MARGIN, ENTRY_MARGIN, ENTRY_MARGIN);
            widget->setGeometry(area);
        }
        if (!(control.style & WS_TABSTOP)) widget->setFocusPolicy(Qt::NoFocus);
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            // Enter presses the focused button, else the first default one.
            button->setAutoDefault(true);
            // The assignment inside the call also records that the default is taken, so later
            // buttons with BS_DEFAULT are passed over.
            if ((control.style & BS_DEFAULT) && !defaultGiven) button->setDefault(defaultGiven = true);
        }
        // Handed over before this control can become the pending label itself, so a label is never
        // its own buddy. If a second mnemonic label comes before any tab stop, it replaces the
        // first.
        if (pendingBuddy != nullptr && (control.style & WS_TABSTOP)) {
            pendingBuddy->setBuddy(widget);
            pendingBuddy = nullptr;
        }
        if (auto* label = qobject_cast<QLabel*>(widget); label != nullptr && control.text != nullptr &&
                                                         (control.style & DT_MNEMONIC) &&
                                                         std::strchr(control.text, '~'))
            pendingBuddy = label;
        // Qt shows the children together with their dialog unless they were hidden explicitly.
        if (!(control.style & WS_VISIBLE)) widget->hide();
        Connect(dialog, record);
    }
    // Runs after the loop, because a field may be labelled by the control after it and because the
    // mnemonic links must already be made.
    LabelEntryFields(dialogTemplate.controls, widgets);
}

} // namespace pmqt

using namespace pmqt;

MRESULT pmqt::ControlProc(HWND control, ULONG message, MPARAM mp1, MPARAM) {
    Window* record = FindWindow(control);
    if (record == nullptr || !record->widget) return nullptr;
    QWidget* widget = record->widget;
    auto* button = qobject_cast<QAbstractButton*>(widget);
    auto* entry = qobject_cast<QLineEdit*>(widget);
    switch (message) {
    case BM_SETCHECK:
        return SwapState(button, &QAbstractButton::isChecked, &QAbstractButton::setChecked, mp1);
    case BM_QUERYCHECK:
        // A control that is no button answers the same null as an unchecked one.
        return button != nullptr ? MRFROMLONG(button->isChecked()) : nullptr;
    case EM_SETTEXTLIMIT:
        if (entry == nullptr) return MRFROMLONG(FALSE);
        // The limit is the low half of mp1, so at most 65535. A text that is already longer is cut
        // at once.
        entry->setMaxLength(SHORT1FROMMP(mp1));
        return MRFROMLONG(TRUE);
    case EM_SETREADONLY:
        return SwapState(entry, &QLineEdit::isReadOnly, &QLineEdit::setReadOnly, mp1);
    case WM_PRESPARAMCHANGED:
        ShowPresParam(*record, LONGFROMMP(mp1));
        return nullptr;
    default:
        return nullptr;
    }
}

MRESULT WinSendDlgItemMsg(HWND dialog, ULONG id, ULONG message, MPARAM mp1, MPARAM mp2) {
    return WinSendMsg(WinWindowFromID(dialog, id), message, mp1, mp2);
}

// A null text or an unknown control changes nothing and gives FALSE. Each kind converts the text
// as MakeWidget does, so that WinQueryDlgItemText can convert it back.
BOOL WinSetDlgItemText(HWND dialog, ULONG id, PCSZ text) {
    const Window* record = FindWindow(WinWindowFromID(dialog, id));
    if (record == nullptr || !record->widget || text == nullptr) return FALSE;
    QWidget* widget = record->widget;
    if (auto* entry = qobject_cast<QLineEdit*>(widget)) {
        entry->setText(QString::fromUtf8(text)); // cut to the text limit, as typing would be
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(QtTextOf(text));
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(record->style & DT_MNEMONIC ? QtTextOf(text) : QString::fromUtf8(text));
        if (record->style & SS_AUTOSIZE) {
            const QRect before = label->geometry();
            label->adjustSize();
            // QRect::bottom() is the last row inside, hence the 1. A label at top 100 with height
            // 20 has bottom() 119; shrunk to 16 it moves to 120 - 16 = 104.
            label->move(before.left(), before.bottom() + 1 - label->height()); // keeps the lower-left corner
        }
    } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
        box->setTitle(QtTextOf(text));
    }
    return TRUE;
}

// Returns the bytes copied, without the terminating zero. The buffer is emptied before the control
// is checked, so an unknown control leaves an empty string; a null buffer or a size below 1 is not
// written to.
ULONG WinQueryDlgItemText(HWND dialog, ULONG id, LONG bufferSize, PSZ buffer) {
    const Window* record = FindWindow(WinWindowFromID(dialog, id));
    if (buffer == nullptr || bufferSize <= 0) return 0;
    buffer[0] = '\0';
    if (record == nullptr || !record->widget) return 0;
    std::string text;
    QWidget* widget = record->widget;
    if (auto* entry = qobject_cast<QLineEdit*>(widget))
        text = entry->text().toStdString();
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        text = TextOfQt(button->text());
    else if (auto* label = qobject_cast<QLabel*>(widget))
        text = record->style & DT_MNEMONIC ? TextOfQt(label->text()) : label->text().toStdString();
    else if (auto* box = qobject_cast<QGroupBox*>(widget))
        text = TextOfQt(box->title());
    std::size_t length = std::min<std::size_t>(text.size(), static_cast<std::size_t>(bufferSize - 1));
    // text[length] is the first byte left out; if it continues a UTF-8 character, the cut moves
    // back to where that character starts. "aé" is 61 C3 A9: a buffer of 3 allows 2 bytes, A9 is a
    // continuation, so the length drops to 1 and "a" is copied. A text that fits whole skips the
    // loop.
    while (length > 0 && length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length; // never cut a character in two
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return static_cast<ULONG>(length);
}
