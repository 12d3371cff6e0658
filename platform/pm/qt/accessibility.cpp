/*
 * Gives Qt's accessibility layer a readable picture of windows that paint their own content. A
 * factory supplies a custom interface for client and dialog widgets; a description handed in
 * through WinSetAccessibleParts is copied into that interface and replaces the previous one as a
 * whole. Described parts become extra children after the widget's own, made when first asked for
 * and linked to their data by index alone. The window's interface owns both the data and the
 * children, so a part reads everything back through its window. Queries then flow from Qt to the
 * window or part and end in the copied records.
 */
#include "platform/pm/qt/accessibility.h"

#include "platform/pm/qt/client_widget.h"
#include "platform/pm/qt/coordinates.h"
#include "platform/pm/qt/dialog_widget.h"
#include "platform/pm/qt/window_table.h"

#include <QAccessibleWidget>
#include <algorithm>
#include <optional>
#include <vector>

namespace pmqt {
namespace {

// Holds its own copies of the texts, so the caller's strings need not outlive the call that
// described them.
struct Part {
    ULONG role = AR_METER;
    QString name;
    QString description;
    int percent = 0;
    RECTL rectangle{0, 0, 0, 0};
};

// A null name or description becomes an empty string. The percent is capped while still unsigned,
// so 250 becomes 100 and a huge value cannot turn negative in the cast to int.
Part PartOf(const ACCESSIBLEPART& described) {
    return Part{described.role, QString::fromUtf8(described.name ? described.name : ""),
                QString::fromUtf8(described.description ? described.description : ""),
                static_cast<int>(std::min<ULONG>(described.percent, 100)), described.rectangle};
}

// Every role other than AR_BUTTON reads as a progress bar.
QAccessible::Role RoleOf(const Part& part) {
    return part.role == AR_BUTTON ? QAccessible::Button : QAccessible::ProgressBar;
}

// A reading in whole percent: Orca takes the step to decide how many digits to speak.
class PercentValue : public QAccessibleValueInterface {
  public:
    // The reading changes only through a new description, so a value set by an assistive client is
    // dropped.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }
};

class DrawnWindowAccessible;

// One described part. It reads its data from the window's interface by index, so that a new
// description touches no child; the window deletes the children it no longer has.
class PartAccessible : public QAccessibleInterface, public PercentValue {
  public:
    PartAccessible(const DrawnWindowAccessible* window, int index) : window_(window), index_(index) {}

    bool isValid() const override;
    // No QObject stands behind a part, so window(), parent() and rect() have to be answered
    // through the owning window.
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

    const DrawnWindowAccessible* Owner() const { return window_; }
    int Index() const { return index_; }

  private:
    // The reference points into the window's vector and holds only until the next Describe; the
    // index must be below PartCount().
    const Part& part() const;

    const DrawnWindowAccessible* window_;
    int index_;
};

// A client or dialog widget: as the toolkit reads it, or, once described, a meter (a progress
// bar, whose value changes are announced) and its parts after the widget's own children.
class DrawnWindowAccessible : public QAccessibleWidget, public PercentValue {
  public:
    DrawnWindowAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}
    // The parts keep a bare pointer to this object, so they are removed from Qt's registry and
    // deleted along with it.
    ~DrawnWindowAccessible() override {
        for (QAccessible::Id id : partIds_)
            QAccessible::deleteAccessibleInterface(id);
    }

    void Describe(const ACCESSIBLEPART* whole, const ACCESSIBLEPART* parts, ULONG count) {
        // Copied before whole_ is overwritten, because the old percent decides below whether a
        // change is announced.
        const std::optional<Part> before = whole_;
        whole_.reset();
        if (whole != nullptr) whole_ = PartOf(*whole);
        parts_.clear();
        for (ULONG k = 0; k < count; ++k)
            parts_.push_back(PartOf(parts[k]));
        // Entry k of partIds_ is the child with index k, so surplus children go from the back:
        // with four made and two parts left, 3 and then 2 are deleted. Missing ones are left for
        // child() to make.
        while (partIds_.size() > parts_.size()) {
            QAccessible::deleteAccessibleInterface(partIds_.back());
            partIds_.pop_back();
        }
        // Only the whole reading speaks, and only when its whole percent moves: a screen reader
        // would otherwise repeat it every period, or once for every processor.
        if (IsMeter() && before && before->role == AR_METER && before->percent != whole_->percent) {
            // Sent once the new data is in place, so a client that asks back on the event reads
            // the new percent. A first description has nothing to compare with and stays silent,
            // as does a move from 150 to 120, both stored as 100.
            QAccessibleValueChangeEvent event(this, whole_->percent);
            QAccessible::updateAccessibility(&event);
        }
    }

    const Part& PartAt(int index) const { return parts_[std::size_t(index)]; }
    int PartCount() const { return static_cast<int>(parts_.size()); }
    // The part's place on the screen.
    QRect PartRect(int index) const {
        // The described rectangle counts y from the bottom edge and Qt from the top, hence the
        // widget's height.
        const QRect local = QtRectOf(PartAt(index).rectangle, widget()->height());
        return QRect(widget()->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::Role role() const override { return whole_ ? RoleOf(*whole_) : QAccessibleWidget::role(); }
    QString text(QAccessible::Text kind) const override {
        if (whole_ && kind == QAccessible::Name) return whole_->name;
        if (whole_ && kind == QAccessible::Description) return whole_->description;
        return QAccessibleWidget::text(kind);
    }
    // Own children come first: with two controls and three parts the count is 5, and child(3) is
    // part 1.
    int childCount() const override { return QAccessibleWidget::childCount() + PartCount(); }
    QAccessibleInterface* child(int index) const override {
        const int own = QAccessibleWidget::childCount();
        if (index < own) return QAccessibleWidget::child(index);
        const std::size_t part = std::size_t(index - own);
        if (part >= parts_.size()) return nullptr;
        // Fills the list up to the part wanted, so asking for part 2 first makes 0, 1 and 2. The
        // size read before each push is the new child's index, which keeps position and index
        // equal.
        while (partIds_.size() <= part)
            partIds_.push_back(QAccessible::registerAccessibleInterface(
                new PartAccessible(this, static_cast<int>(partIds_.size()))));
        return QAccessible::accessibleInterface(partIds_[part]);
    }
    // The inverse of child(): a part's index is shifted past the widget's own children, and a part
    // of another window gives -1.
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (const auto* part = dynamic_cast<const PartAccessible*>(child))
            return part->Owner() == this ? QAccessibleWidget::childCount() + part->Index() : -1;
        return QAccessibleWidget::indexOfChild(child);
    }
    // Searched from the last part to the first, so the later of two overlapping parts wins, and
    // parts win over the widget's own children.
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int k = PartCount() - 1; k >= 0; --k)
            if (PartRect(k).contains(x, y)) return child(QAccessibleWidget::childCount() + k);
        return QAccessibleWidget::childAt(x, y);
    }
    // The cast matters: Qt takes the returned void pointer for a QAccessibleValueInterface, which
    // is a separate base at its own address within this object.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return IsMeter() ? static_cast<QAccessibleValueInterface*>(this) : nullptr;
        return QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override { return whole_ ? whole_->percent : 0; }

  private:
    bool IsMeter() const { return whole_ && whole_->role == AR_METER; }

    // Empty means that role, name and description come from QAccessibleWidget.
    std::optional<Part> whole_;
    std::vector<Part> parts_;
    mutable std::vector<QAccessible::Id> partIds_; // made when a client first asks for a part
};

bool PartAccessible::isValid() const {
    return window_->isValid() && index_ < window_->PartCount();
}

QWindow* PartAccessible::window() const {
    return window_->window();
}

// Asks Qt for the interface registered for the widget, which also yields the non-const pointer
// that window_ cannot give.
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

// A part has no visibility of its own and follows its window; only a meter is marked read-only.
QAccessible::State PartAccessible::state() const {
    QAccessible::State state;
    if (!isValid()) {
        state.invalid = true;
        return state;
    }
    state.readOnly = part().role == AR_METER;
    state.invisible = window_->state().invisible;
    return state;
}

void* PartAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::ValueInterface && isValid() && part().role == AR_METER)
        return static_cast<QAccessibleValueInterface*>(this);
    return nullptr;
}

// Qt finds interfaces by class name, most derived first: ours come before its own for QDialog.
QAccessibleInterface* DrawnWindowFactory(const QString& className, QObject* object) {
    if (className == QLatin1String(ClientWidget::staticMetaObject.className()))
        return new DrawnWindowAccessible(static_cast<QWidget*>(object), QAccessible::Client);
    if (className == QLatin1String(DialogWidget::staticMetaObject.className()))
        return new DrawnWindowAccessible(static_cast<QWidget*>(object), QAccessible::Dialog);
    // Null lets Qt go on to other factories and to the base class names.
    return nullptr;
}

} // namespace

// Has to run before Qt first makes an interface for such a widget: Qt keeps the one it made, and a
// plain one makes WinSetAccessibleParts return FALSE.
void InstallAccessibility() {
    QAccessible::installFactory(DrawnWindowFactory);
}

} // namespace pmqt

using namespace pmqt;

// Null parts are accepted only with a count of 0, which removes all parts.
BOOL WinSetAccessibleParts(HWND window, const ACCESSIBLEPART* whole, const ACCESSIBLEPART* parts,
                           ULONG count) {
    const Window* record = FindWindow(window);
    if (record == nullptr || !record->widget || (parts == nullptr && count != 0)) return FALSE;
    // The query creates the interface if none exists yet; Qt then keeps it for the widget, so the
    // description lasts between calls.
    auto* described =
        dynamic_cast<DrawnWindowAccessible*>(QAccessible::queryAccessibleInterface(record->widget));
    if (described == nullptr) return FALSE;
    described->Describe(whole, parts, count);
    return TRUE;
}
