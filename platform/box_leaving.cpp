#include "platform/box_leaving.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <memory>

#include "platform/db_controls.h"
#include "platform/number_format.h"
#include "storage/lib/ansi_text.h"

namespace ostrel {

namespace {

int checksRunning = 0;        // live TBoxLeavingCheck scopes (the UI thread's)
bool leavingByMouse = false;   // the box being left loses the focus to a mouse press
bool refusedByMouse = false;   // a box left for a mouse press was refused and kept

// The mouse press that moved the focus away from a box whose leaving was
// refused: the refusal kept the focus in the box, and its message took the
// press's release. The press still goes on to the control under the mouse
// once the check is done; swallowed here, with its release when that comes,
// so that no button goes down for good, no slider steps on for ever and no
// box opens a picker on it. Only that press: the next one acts (and once the
// application's events run again, nothing is swallowed).
class TPressAfterRefusal : public QObject {
public:
    using QObject::QObject;
    static void Arm() {
        static QPointer<TPressAfterRefusal> filter;
        if (!qApp) return;
        if (!filter) {
            filter = new TPressAfterRefusal(qApp);
            qApp->installEventFilter(filter);
        }
        filter->armed_ = true;
        filter->pressSwallowed_ = false;
        QTimer::singleShot(0, filter, [] {
            if (filter) filter->armed_ = false;
        });
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (!armed_) return false;
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
                if (pressSwallowed_) {
                    armed_ = false;  // a press after it: the user's next click
                    return false;
                }
                pressSwallowed_ = true;
                return true;
            case QEvent::MouseButtonRelease:
                armed_ = false;
                return true;
            default:
                return false;
        }
    }

private:
    bool armed_ = false;           // the press in flight is to be swallowed
    bool pressSwallowed_ = false;  // it was: its release goes too
};

// Shows, in every page control above box, the page that holds it. True when
// a page had to change.
bool ShowPagesOf(QWidget& box) {
    bool changed = false;
    for (QWidget* child = &box; child && !child->isWindow(); child = child->parentWidget()) {
        QWidget* parent = child->parentWidget();
        // A page's parent is the page control's stack of pages.
        auto* tabs = parent ? qobject_cast<QTabWidget*>(parent->parentWidget()) : nullptr;
        if (!tabs || tabs->indexOf(child) < 0 || tabs->currentWidget() == child) continue;
        tabs->setCurrentWidget(child);
        changed = true;
    }
    return changed;
}

}  // namespace

bool IsFocusPause(const QFocusEvent& event) {
    const Qt::FocusReason reason = event.reason();
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason ||
           reason == Qt::MenuBarFocusReason;
}

bool IsBoxFocusChange(const QFocusEvent& event) {
    const bool change = !IsFocusPause(event) && checksRunning == 0;
    if (change && event.lostFocus()) leavingByMouse = event.reason() == Qt::MouseFocusReason;
    return change;
}

bool BoxLeavingChecked() { return checksRunning > 0; }

bool LeftToThrowAway(const QWidget& box) {
    const auto* window = qobject_cast<const TForm*>(box.window());
    return window && window->ThrowsAway(QApplication::focusWidget());
}

void KeepRefusedBox(QWidget& box) {
    if (checksRunning > 0 && leavingByMouse) refusedByMouse = true;
    auto focus = [](QWidget& target) {
        ShowPagesOf(target);
        if (target.isVisible()) target.setFocus();
        if (auto* line = qobject_cast<QLineEdit*>(&target)) line->selectAll();
        if (auto* spin = qobject_cast<QAbstractSpinBox*>(&target)) spin->selectAll();
    };
    focus(box);
    // A page control that was changing its page when the box was left shows
    // the other page once it is done: the box's page comes back after it.
    QPointer<QWidget> guard(&box);
    QTimer::singleShot(0, &box, [guard, focus] {
        if (guard && guard->window()->isVisible() && !guard->isVisible()) {
            const TBoxLeavingCheck refocusing;
            focus(*guard);
        }
    });
}

TBoxLeavingCheck::TBoxLeavingCheck() { ++checksRunning; }

TBoxLeavingCheck::~TBoxLeavingCheck() {
    if (--checksRunning > 0) return;
    // The check of a leaving is done, its message shown and closed.
    if (refusedByMouse) TPressAfterRefusal::Arm();
    refusedByMouse = false;
    leavingByMouse = false;
}

// ---- TValueBoxes -------------------------------------------------------------------

TValueBoxes::TValueBoxes(TForm& window) : QObject(&window), window_(window) { window.installEventFilter(this); }

void TValueBoxes::Add(QLineEdit* box, std::function<void()> read, std::function<void()> enter) {
    boxes_.push_back(std::make_unique<TBox>(TBox{box, std::move(read), std::move(enter)}));
    TBox* entry = boxes_.back().get();
    box->installEventFilter(this);
    // The user's edits make the text typed; the program's own changes of the
    // text (a value shown, the box cleared) make it the program's again.
    // Qt tells an edit by the user before the change of the text.
    connect(box, &QLineEdit::textEdited, this, [entry] {
        entry->Typed = true;
        entry->Editing = true;
    });
    connect(box, &QLineEdit::textChanged, this, [entry] {
        if (!entry->Editing) entry->Typed = false;
        entry->Editing = false;
    });
}

TValueBoxes::TBox* TValueBoxes::Find(const QObject* box) const {
    const auto found =
        std::find_if(boxes_.begin(), boxes_.end(), [box](const std::unique_ptr<TBox>& b) { return b->Box == box; });
    return found == boxes_.end() ? nullptr : found->get();
}

bool TValueBoxes::Typed(const QObject* box) const {
    const TBox* entry = Find(box);
    return entry && entry->Typed;
}

bool TValueBoxes::Contains(const QObject* box) const { return Find(box) != nullptr; }

void TValueBoxes::Read(QLineEdit* box) {
    TBox* entry = Find(box);
    if (!entry) return;
    try {
        entry->ReadText();
    } catch (...) {
        KeepRefusedBox(*box);
        throw;
    }
    entry->Typed = false;
}

void TValueBoxes::ReadTyped() {
    for (const std::unique_ptr<TBox>& entry : boxes_) ReadTyped(entry->Box);
}

void TValueBoxes::ReadTyped(QLineEdit* box) {
    TBox* entry = Find(box);
    if (!entry || (!entry->Typed && !box->hasFocus())) return;
    Read(box);
    // The box keeps the focus: it shows the value for editing again, as
    // after the program's own leaving of it (LeaveFocusedBox).
    if (box->hasFocus() && entry->Enter) {
        entry->Enter();
        entry->Typed = false;
        box->selectAll();
    }
}

TValueBoxes* TValueBoxes::Holding(const QWidget& box) {
    for (QObject* child : box.window()->children()) {
        auto* boxes = dynamic_cast<TValueBoxes*>(child);
        if (boxes && boxes->Contains(&box)) return boxes;
    }
    return nullptr;
}

void RefuseBoxText(QLineEdit& box, const char* what, const std::string& label) {
    KeepRefusedBox(box);
    RefuseTypedText(vovida::Utf8ToAnsi(box.text().toStdString()), what, label);
}

void TakeShownValue(QWidget& box) {
    if (auto* line = qobject_cast<QLineEdit*>(&box)) {
        if (TValueBoxes* boxes = TValueBoxes::Holding(box)) {
            boxes->ReadTyped(line);
            return;
        }
    }
    // A data-aware box writes what was typed (its refusal keeps the box).
    if (auto* data = qobject_cast<TDBEdit*>(&box)) data->DataLink().UpdateRecord();
}

bool TValueBoxes::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_ && event->type() == QEvent::Hide && !event->spontaneous()) {
        // The window closed (a kept dialog hidden by its close box): what was
        // typed and not read goes, so that it shows the values again.
        for (const std::unique_ptr<TBox>& box : boxes_) {
            if (!box->Typed) continue;
            if (box->Enter) box->Enter();
            box->Typed = false;
        }
        return false;
    }
    TBox* entry = Find(watched);
    if (!entry) return false;
    QLineEdit* box = entry->Box;
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        // Esc takes back the text typed, before it is the window's.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier || !entry->Typed) return false;
        event->accept();
        if (event->type() == QEvent::KeyPress) {
            if (entry->Enter) {
                entry->Enter();
            } else {
                while (box->isUndoAvailable()) box->undo();
            }
            entry->Typed = false;
            box->selectAll();
        }
        return true;
    }
    if (event->type() != QEvent::FocusIn && event->type() != QEvent::FocusOut) return false;
    if (event->type() == QEvent::FocusIn) {
        // Text typed and not read yet stays as typed: after a refusal, or
        // the focus coming back from a message, a menu, another window or
        // Cancel. The first focus of a window just shown comes with its
        // activation, and enters the box.
        if (!entry->Typed && !BoxLeavingChecked()) {
            if (entry->Enter) entry->Enter();
            entry->Typed = false;
            box->selectAll();
        }
        return false;
    }
    if (!IsBoxLeaving(*static_cast<QFocusEvent*>(event)) || !window_.isVisible() || LeftToThrowAway(*box)) {
        return false;
    }
    // A refusal has put the focus back with the text selected; the box must
    // not see the leaving, which would drop the selection.
    return !CheckBoxLeaving([&] { Read(box); });
}

}  // namespace ostrel
