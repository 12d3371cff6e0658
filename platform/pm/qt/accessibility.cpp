/*
 * Lets a screen reader and the keyboard reach content that a window draws itself instead of
 * building from widgets. WinSetAccessibleParts finds the window's DrawnWindowAccessible through Qt
 * and hands it a description, which it copies; the PartAccessible children hold just an index and
 * read that copy on demand. Qt can supply such an interface only after InstallAccessibility has
 * registered the factory. If a description has clickable parts and nothing in the window can take
 * focus, a PartKeyboard is attached to move a focus place among the parts. Clicks from a screen
 * reader and from the keyboard both end in ClickPart, which posts a mouse message to the window,
 * so the program handles them like real ones.
 */
#include "platform/pm/qt/accessibility.h"

#include "platform/pm/qt/client_widget.h"
#include "platform/pm/qt/coordinates.h"
#include "platform/pm/qt/dialog_widget.h"
#include "platform/pm/qt/window_table.h"

#include <QAccessibleWidget>
#include <QFocusFrame>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

namespace pmqt {
namespace {

// The window's own copy of one ACCESSIBLEPART, so the caller's array and strings need not outlive
// the call. The rectangle stays in PM window coordinates, and percent lies between 0 and 100.
struct Part {
    ULONG role = AR_METER;
    QString name;
    QString description;
    int percent = 0;
    RECTL rectangle{0, 0, 0, 0};
};

// A null name or description becomes an empty string. The cap is applied while the value is still
// unsigned: 250 is stored as 100, and a huge ULONG can't turn negative in the cast.
Part PartOf(const ACCESSIBLEPART& described) {
    return Part{described.role, QString::fromUtf8(described.name ? described.name : ""),
                QString::fromUtf8(described.description ? described.description : ""),
                static_cast<int>(std::min<ULONG>(described.percent, 100)), described.rectangle};
}

QAccessible::Role RoleOf(const Part& part) {
    return part.role == AR_BUTTON ? QAccessible::Button : QAccessible::ProgressBar;
}

// A reading in whole percent: Orca takes the step to decide how many digits to speak.
class PercentValue : public QAccessibleValueInterface {
  public:
    // The reading belongs to the program, so a client's attempt to set it is dropped.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }
};

// The two classes refer to each other: the window creates parts, and parts read from the window.
// That is why most PartAccessible bodies come after both classes.
class DrawnWindowAccessible;

// What a place that takes clicks offers a screen reader: its two buttons' clicks.
const QString RIGHT_CLICK = QStringLiteral("right click");

// One described part. It reads its data from the window's interface by index, so that a new
// description touches no child; the window deletes the children it no longer has.
class PartAccessible : public QAccessibleInterface, public PercentValue, public QAccessibleActionInterface {
  public:
    PartAccessible(const DrawnWindowAccessible* window, int index) : window_(window), index_(index) {}

    bool isValid() const override;
    // No QObject stands behind a part, so events about it are built from the interface itself, and
    // it is kept under a registered id instead of being looked up by object.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text kind) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return RoleOf(part()); }
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;
    QVariant currentValue() const override { return part().percent; }

    QStringList actionNames() const override;
    QString localizedActionName(const QString& action) const override;
    QString localizedActionDescription(const QString& action) const override;
    QStringList keyBindingsForAction(const QString& action) const override;
    void doAction(const QString& action) override;

    const DrawnWindowAccessible* Owner() const { return window_; }
    int Index() const { return index_; }

  private:
    const Part& part() const;

    // Not owned. The window's interface deletes its parts in its destructor, so this pointer
    // outlives them.
    const DrawnWindowAccessible* window_;
    // Fixed for the life of the part; a new description changes what is found at this index, not
    // the index.
    int index_;
};

// A client or dialog widget: as the toolkit reads it, or, once described, a meter (a progress
// bar, whose value changes are announced) and its parts after the widget's own children.
class DrawnWindowAccessible : public QAccessibleWidget, public PercentValue {
  public:
    DrawnWindowAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}
    ~DrawnWindowAccessible() override {
        // The parts were registered with QAccessible, which holds them by id, so deleting by id
        // both removes them from its table and frees them.
        for (QAccessible::Id id : partIds_)
            QAccessible::deleteAccessibleInterface(id);
    }

    // Replaces the entire description. A null whole makes the window read as the plain widget
    // again, and a count of 0 leaves it without parts. Parts that remain keep their interface and
    // id and show the new data at once.
    void Describe(const ACCESSIBLEPART* whole, const ACCESSIBLEPART* parts, ULONG count) {
        // Copied before the reset, because the old percent is needed below to tell whether the
        // reading moved.
        const std::optional<Part> before = whole_;
        whole_.reset();
        if (whole != nullptr) whole_ = PartOf(*whole);
        parts_.clear();
        for (ULONG k = 0; k < count; ++k)
            parts_.push_back(PartOf(parts[k]));
        // Removing from the back keeps each id at its part's index. Going from 5 parts to 3 with
        // all five interfaces made deletes those of parts 4 and 3; if only two had been made,
        // nothing is deleted.
        while (partIds_.size() > parts_.size()) {
            QAccessible::deleteAccessibleInterface(partIds_.back());
            partIds_.pop_back();
        }
        // Only the whole reading speaks, and only when its whole percent moves: a screen reader
        // would otherwise repeat it every period, or once for every processor.
        if (IsMeter() && before && before->role == AR_METER && before->percent != whole_->percent) {
            QAccessibleValueChangeEvent event(this, whole_->percent);
            QAccessible::updateAccessibility(&event);
        }
    }

    // The index is not checked here; it must be from 0 to PartCount() - 1.
    const Part& PartAt(int index) const { return parts_[std::size_t(index)]; }
    int PartCount() const { return static_cast<int>(parts_.size()); }
    // The part's place on the screen.
    QRect PartRect(int index) const {
        // PM measures y upward from the bottom edge, so the conversion needs the widget's current
        // height, and the result is right only for the size the widget has now.
        const QRect local = QtRectOf(PartAt(index).rectangle, widget()->height());
        return QRect(widget()->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::Role role() const override { return whole_ ? RoleOf(*whole_) : QAccessibleWidget::role(); }
    QString text(QAccessible::Text kind) const override {
        // Once described, the given name and description replace the widget's even when they are
        // empty; other kinds of text still come from the toolkit.
        if (whole_ && kind == QAccessible::Name) return whole_->name;
        if (whole_ && kind == QAccessible::Description) return whole_->description;
        return QAccessibleWidget::text(kind);
    }
    // Own children take the first indexes and parts follow. With 2 own children and 3 parts the
    // count is 5, child(3) is part 1, and indexOfChild gives 3 back for it. These three methods
    // must keep the same order.
    int childCount() const override { return static_cast<int>(OwnChildren().size()) + PartCount(); }
    QAccessibleInterface* child(int index) const override {
        const std::vector<QAccessibleInterface*> own = OwnChildren();
        if (index < 0) return nullptr;
        if (std::size_t(index) < own.size()) return own[std::size_t(index)];
        return PartInterface(index - static_cast<int>(own.size()));
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const std::vector<QAccessibleInterface*> own = OwnChildren();
        // Parts are not among the own children, so they are recognised by type. The owner is
        // compared because another window's part may carry the same index.
        if (const auto* part = dynamic_cast<const PartAccessible*>(child))
            return part->Owner() == this ? static_cast<int>(own.size()) + part->Index() : -1;
        const auto found = std::find(own.begin(), own.end(), child);
        return found == own.end() ? -1 : static_cast<int>(found - own.begin());
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // Searched from the last part to the first, so where parts overlap the later one wins;
        // parts also come before the widget's own children.
        for (int k = PartCount() - 1; k >= 0; --k)
            if (PartRect(k).contains(x, y)) return PartInterface(k);
        // A text left out of the child list must not turn up by position either, or the client
        // would get a child that has no index.
        QAccessibleInterface* found = QAccessibleWidget::childAt(x, y);
        return found != nullptr && IsDescriptionOnly(found) ? nullptr : found;
    }
    QAccessibleInterface* focusChild() const override {
        // A part counts as focused only while the widget itself holds the keyboard. The range
        // check matters because Describe leaves focusedPart_ alone when the parts become fewer.
        if (focusedPart_ >= 0 && focusedPart_ < PartCount() && widget()->hasFocus())
            return PartInterface(focusedPart_);
        return QAccessibleWidget::focusChild();
    }

    // Makes interfaces on demand and returns the same one for an index until Describe removes it.
    // An index out of range gives null.
    QAccessibleInterface* PartInterface(int index) const {
        if (index < 0 || index >= PartCount()) return nullptr;
        const std::size_t part = std::size_t(index);
        // Fills every gap up to the wanted index, so that position and index agree: asking a new
        // window for part 3 makes parts 0 to 3. The size is read before the push, so it is the
        // index of the part being made.
        while (partIds_.size() <= part)
            partIds_.push_back(QAccessible::registerAccessibleInterface(
                new PartAccessible(this, static_cast<int>(partIds_.size()))));
        return QAccessible::accessibleInterface(partIds_[part]);
    }

    // A click of a mouse button at the middle of the part, as the widget reports a real one.
    void ClickPart(int index, ULONG message) const {
        if (index < 0 || index >= PartCount()) return;
        const RECTL& place = PartAt(index).rectangle;
        // The stored rectangle is used unconverted, since the message carries PM window
        // coordinates. A part from x 10 to 30 and y 40 to 60 is clicked at (20, 50).
        const LONG x = (place.xLeft + place.xRight) / 2, y = (place.yBottom + place.yTop) / 2;
        // Posted, not sent: the call returns before the window handles the click, so a handler
        // that describes the window anew doesn't do so in the middle of a client's request.
        WinPostMsg(HandleOfWidget(widget()), message,
                   MPFROM2SHORT(static_cast<USHORT>(x), static_cast<USHORT>(y)), MPFROM2SHORT(HT_NORMAL, 0));
    }

    int FocusedPart() const { return focusedPart_; }
    // Moves the keyboard's place among the parts and tells a screen reader.
    void FocusPart(int index) {
        if (index < 0 || index >= PartCount()) return;
        // Set before the event goes out, because a client may answer the event by asking for the
        // part's state, which depends on this field through focusChild.
        focusedPart_ = index;
        QAccessibleEvent event(PartInterface(index), QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
    // The caller casts the void pointer straight back to the requested interface type, so with
    // several base classes it must first be converted to exactly that base.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return IsMeter() ? static_cast<QAccessibleValueInterface*>(this) : nullptr;
        return QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override { return whole_ ? whole_->percent : 0; }

  private:
    bool IsMeter() const { return whole_ && whole_->role == AR_METER; }

    // A property that was never set reads as an invalid QVariant, whose toBool() is false, so
    // unmarked children stay in the list.
    static bool IsDescriptionOnly(const QAccessibleInterface* child) {
        return child->object() != nullptr && child->object()->property(DESCRIPTION_ONLY_PROPERTY).toBool();
    }
    // The widget's children, less the texts that only describe another control: read as a field
    // of their own they would be read twice.
    std::vector<QAccessibleInterface*> OwnChildren() const {
        std::vector<QAccessibleInterface*> own;
        // The base class is named in both calls on purpose: the overrides here call OwnChildren
        // themselves, and going through them would recurse without end.
        for (int k = 0; k < QAccessibleWidget::childCount(); ++k)
            if (QAccessibleInterface* child = QAccessibleWidget::child(k); child && !IsDescriptionOnly(child))
                own.push_back(child);
        return own;
    }

    std::optional<Part> whole_;
    std::vector<Part> parts_;
    // Position k holds the id of part k. The list may be shorter than parts_, but Describe never
    // leaves it longer.
    mutable std::vector<QAccessible::Id> partIds_; // made when a client first asks for a part
    int focusedPart_ = -1;                         // the keyboard's place among the parts
};

bool PartAccessible::isValid() const {
    return window_->isValid() && index_ < window_->PartCount();
}

QWindow* PartAccessible::window() const {
    return window_->window();
}

// Asks Qt by object, which returns the cached interface of the window; window_ itself is const and
// can't be handed out.
QAccessibleInterface* PartAccessible::parent() const {
    return QAccessible::queryAccessibleInterface(window_->object());
}

const Part& PartAccessible::part() const {
    return window_->PartAt(index_);
}

QString PartAccessible::text(QAccessible::Text kind) const {
    if (!isValid()) return {};
    if (kind == QAccessible::Name) return part().name;
    if (kind == QAccessible::Description) return part().description;
    return {};
}

QRect PartAccessible::rect() const {
    return isValid() ? window_->PartRect(index_) : QRect();
}

QAccessible::State PartAccessible::state() const {
    QAccessible::State state;
    if (!isValid()) {
        state.invalid = true;
        return state;
    }
    state.readOnly = part().role == AR_METER;
    state.invisible = window_->state().invisible;
    state.focusable = part().role == AR_BUTTON;
    // Asks the window instead of keeping a flag, so at most one part is focused, and none while
    // the widget lacks the keyboard.
    state.focused = state.focusable && window_->focusChild() == this;
    return state;
}

// A meter offers a value and a button offers actions, never both. A part of any other role offers
// neither.
void* PartAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::ValueInterface && isValid() && part().role == AR_METER)
        return static_cast<QAccessibleValueInterface*>(this);
    if (type == QAccessible::ActionInterface && isValid() && part().role == AR_BUTTON)
        return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
}

QStringList PartAccessible::actionNames() const {
    if (!isValid() || part().role != AR_BUTTON) return {};
    return {pressAction(), RIGHT_CLICK};
}

QString PartAccessible::localizedActionName(const QString& action) const {
    return action == pressAction() ? QStringLiteral("click") : action;
}

// What each click does there is the part's description.
QString PartAccessible::localizedActionDescription(const QString& action) const {
    return localizedActionName(action);
}

// These must match the keys that PartKeyboard::Key handles, since a screen reader may speak them
// to the user.
QStringList PartAccessible::keyBindingsForAction(const QString& action) const {
    return {action == pressAction() ? QStringLiteral("Space") : QStringLiteral("Shift+F10")};
}

void PartAccessible::doAction(const QString& action) {
    // Checked again here because the part at this index may have changed its role since the client
    // obtained the action interface.
    if (!isValid() || part().role != AR_BUTTON) return;
    if (action == pressAction())
        window_->ClickPart(index_, WM_BUTTON1CLICK);
    else if (action == RIGHT_CLICK)
        window_->ClickPart(index_, WM_BUTTON2CLICK);
}

// The mark of the keyboard's place among the parts. A focus frame, which the accessibility tree
// leaves out, drawn black and white so that it shows on any colour.
class PartFocusMark : public QFocusFrame {
  public:
    explicit PartFocusMark(QWidget* parent) : QFocusFrame(parent) {
        // The mark lies over the part, and without this it would take the mouse clicks meant for
        // the window.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // A one-pixel pen draws a rectangle one pixel wider and higher than its size, so a 24 by
        // 14 mark needs an edge of 23 by 13 to keep its right and bottom lines inside.
        const QRect edge = rect().adjusted(0, 0, -1, -1);
        painter.setPen(QPen(Qt::white, 1));
        painter.drawRect(edge);
        // Black dashes over the solid white line leave white in the gaps, so the outer line shows
        // both colours; the inner line is solid black.
        painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
        painter.drawRect(edge);
        painter.setPen(QPen(Qt::black, 1));
        painter.drawRect(edge.adjusted(1, 1, -1, -1));
    }
};

// The keyboard's way to the places that take clicks, in a window that holds nothing else to
// focus: the arrows, Tab, Home and End move among them; Space or Enter is button 1's click,
// Shift+F10 or the menu key button 2's, as for a context menu.
class PartKeyboard : public QObject {
  public:
    // The window is the parent of both this object and the mark, so they are destroyed with it and
    // nobody else has to delete them.
    explicit PartKeyboard(QWidget* window)
        : QObject(window), window_(window), mark_(new PartFocusMark(window)) {
        // Besides letting the window take focus, this makes HoldsNothingToFocus false from now on,
        // which keeps WinSetAccessibleParts from attaching a second PartKeyboard at the next
        // description.
        window->setFocusPolicy(Qt::StrongFocus);
        window->setFocus(Qt::OtherFocusReason); // the window's own, once it is active
        window->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        auto* described =
            dynamic_cast<DrawnWindowAccessible*>(QAccessible::queryAccessibleInterface(window_));
        if (described == nullptr) return false;
        switch (event->type()) {
        case QEvent::FocusIn:
            // The place is -1 until the first focus, which the max turns into part 0; later the
            // keyboard returns to where it was. The event is passed on so that the window sees its
            // focus change too.
            MoveTo(*described, std::max(described->FocusedPart(), 0));
            return false;
        case QEvent::FocusOut:
            mark_->hide();
            return false;
        case QEvent::KeyPress:
            return Key(*described, *static_cast<QKeyEvent*>(event));
        default:
            return false;
        }
    }

  private:
    bool Key(DrawnWindowAccessible& described, const QKeyEvent& key) {
        const int count = described.PartCount();
        const int at = described.FocusedPart();
        // Without parts or a place the keys go to the window as usual. This also keeps the
        // remainders below from dividing by zero.
        if (count == 0 || at < 0) return false;
        const bool shift = key.modifiers() & Qt::ShiftModifier;
        switch (key.key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            described.ClickPart(at, WM_BUTTON1CLICK);
            return true;
        case Qt::Key_Menu:
            described.ClickPart(at, WM_BUTTON2CLICK);
            return true;
        case Qt::Key_F10:
            if (!shift) return false;
            described.ClickPart(at, WM_BUTTON2CLICK);
            return true;
        case Qt::Key_Tab:
            // Tab wraps at the ends: with 4 parts, 3 goes to (3 + 1) % 4 = 0. Backtab adds the
            // count first because a remainder of -1 would be negative: 0 goes to (0 + 4 - 1) % 4 =
            // 3.
            MoveTo(described, (at + 1) % count);
            return true;
        case Qt::Key_Backtab:
            MoveTo(described, (at + count - 1) % count);
            return true;
        case Qt::Key_Home:
            MoveTo(described, 0);
            return true;
        case Qt::Key_End:
            MoveTo(described, count - 1);
            return true;
        case Qt::Key_Left:
            MoveTo(described, Nearest(described, at, -1, 0));
            return true;
        case Qt::Key_Right:
            MoveTo(described, Nearest(described, at, 1, 0));
            return true;
        case Qt::Key_Up:
            // Up is -1 because Nearest compares Qt screen positions, where y grows downward,
            // unlike in the stored rectangles.
            MoveTo(described, Nearest(described, at, 0, -1));
            return true;
        case Qt::Key_Down:
            MoveTo(described, Nearest(described, at, 0, 1));
            return true;
        default:
            return false;
        }
    }

    // The part nearest to the given one in the direction (dx, dy), on screen; itself if none.
    static int Nearest(const DrawnWindowAccessible& described, int from, int dx, int dy) {
        const QPoint start = described.PartRect(from).center();
        int best = from;
        long long bestDistance = 0;
        for (int k = 0; k < described.PartCount(); ++k) {
            const QPoint offset = described.PartRect(k).center() - start;
            // Splits the offset into the way along the arrow and the way across it. For Right, an
            // offset of (30, 10) gives along 30 and across 10 and is a candidate; (10, 10) lies
            // exactly on the diagonal and is refused.
            const int along = offset.x() * dx + offset.y() * dy;
            const int across = dx != 0 ? offset.y() : offset.x();
            if (k == from || along <= 0 || std::abs(across) >= along) continue; // within 45 degrees
            // Sideways distance weighs four times as much, which favours parts in line with the
            // arrow: (30, 10) scores 900 + 400 = 1300 and loses to (35, 0) with 1225. The long
            // long factors keep the squares from overflowing an int.
            const long long distance = 1LL * along * along + 4LL * across * across;
            // While best is still from, no candidate has been found and bestDistance means
            // nothing. On a tie the lower index stays.
            if (best == from || distance < bestDistance) best = k, bestDistance = distance;
        }
        return best;
    }

    void MoveTo(DrawnWindowAccessible& described, int index) {
        // Covers a window without parts, and a remembered place beyond the end of a shorter
        // description. The index must not be negative.
        if (index >= described.PartCount()) return;
        const QRect place = described.PartRect(index);
        // The mark is a child of the window, so the screen position is mapped back. It grows by 2
        // pixels on each side, which puts its two one-pixel lines around the part and not over it:
        // a 20 by 10 part gets a 24 by 14 mark.
        mark_->setGeometry(
            QRect(window_->mapFromGlobal(place.topLeft()), place.size()).adjusted(-2, -2, 2, 2));
        mark_->show();
        mark_->raise();
        described.FocusPart(index);
    }

    QWidget* window_;
    PartFocusMark* mark_;
};

bool TakesClicks(const ACCESSIBLEPART* parts, ULONG count) {
    return std::any_of(parts, parts + count,
                       [](const ACCESSIBLEPART& part) { return part.role == AR_BUTTON; });
}

// The search goes through all levels of descendants, not just direct children. One that can take
// focus is enough to leave the keyboard to Qt's usual handling.
bool HoldsNothingToFocus(const QWidget* window) {
    const QList<QWidget*> children = window->findChildren<QWidget*>();
    return window->focusPolicy() == Qt::NoFocus &&
           std::none_of(children.begin(), children.end(),
                        [](const QWidget* child) { return child->focusPolicy() != Qt::NoFocus; });
}

// Qt finds interfaces by class name, most derived first: ours come before its own for QDialog.
QAccessibleInterface* DrawnWindowFactory(const QString& className, QObject* object) {
    // The names are compared exactly, which is what makes the cast of the object to QWidget valid.
    // For any other name, null lets Qt go on to its other factories.
    if (className == QLatin1String(ClientWidget::staticMetaObject.className()))
        return new DrawnWindowAccessible(static_cast<QWidget*>(object), QAccessible::Client);
    if (className == QLatin1String(DialogWidget::staticMetaObject.className()))
        return new DrawnWindowAccessible(static_cast<QWidget*>(object), QAccessible::Dialog);
    return nullptr;
}

} // namespace

// Must run before the first accessibility query for a client or dialog widget: Qt caches the
// interface it finds for an object, so one made earlier would stay a plain one and
// WinSetAccessibleParts would return FALSE for that window.
void InstallAccessibility() {
    QAccessible::installFactory(DrawnWindowFactory);
}

} // namespace pmqt

using namespace pmqt;

BOOL WinSetAccessibleParts(HWND window, const ACCESSIBLEPART* whole, const ACCESSIBLEPART* parts,
                           ULONG count) {
    const Window* record = FindWindow(window);
    // Null parts are accepted only with a count of 0, which is how a caller removes them. A
    // refused call leaves the earlier description as it was.
    if (record == nullptr || !record->widget || (parts == nullptr && count != 0)) return FALSE;
    auto* described =
        dynamic_cast<DrawnWindowAccessible*>(QAccessible::queryAccessibleInterface(record->widget));
    if (described == nullptr) return FALSE;
    described->Describe(whole, parts, count);
    // Comes after Describe, so the parts are already stored when the new object asks for focus.
    // The widget owns the object, which stays through later descriptions, even those without
    // buttons.
    if (count != 0 && TakesClicks(parts, count) && HoldsNothingToFocus(record->widget))
        new PartKeyboard(record->widget);
    return TRUE;
}
