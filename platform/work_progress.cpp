#include "platform/work_progress.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/db_error.h"
#include "platform/elided_label.h"
#include "platform/message_service.h"

namespace ostrel {

namespace {

// The event loop runs at most this often during the work: often enough that
// a window shows its new state at once, seldom enough that its cost is lost
// in the work's.
constexpr qint64 kBreathMilliseconds = 40;

int runningWorks = 0;

}  // namespace

// Input to the work's window while it runs: Cancel (a click on it, Esc, the
// close box) asks the work to stop when it can; everything else is dropped.
// Boxes are not disabled for it: the focus stays in a box, so that no box is
// left, or checked, because of the work.
class TWorkProgress::TInputFilter : public QObject {
public:
    explicit TInputFilter(TWorkProgress& work) : work_(work) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        QWidget* window = work_.window_;
        if (!window) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget) {
            // Input comes to the window system's window first and then to
            // the widget it is for, where it is judged; a menu command's
            // shortcut comes to its action.
            return event->type() == QEvent::Shortcut && QApplication::activeWindow() == window;
        }
        if (widget->window() != window) return false;
        switch (event->type()) {
            case QEvent::Close:
                if (widget != window) return false;
                event->ignore();
                work_.AskCancel();
                return true;
            case QEvent::KeyPress:
                if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) work_.AskCancel();
                return true;
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::Shortcut:
            case QEvent::Wheel:
            case QEvent::ContextMenu:
                return true;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick: {
                // A click on Cancel goes through, when it can stop the work.
                QAbstractButton* cancel = work_.cancel_;
                const bool onCancel = cancel && (widget == cancel || cancel->isAncestorOf(widget));
                return !(onCancel && work_.cancelling_ == Cancellable && cancel->isEnabled());
            }
            default:
                return false;
        }
    }

private:
    TWorkProgress& work_;
};

TWorkProgress::TWorkProgress(QWidget& window, QProgressBar* bar, QAbstractButton* cancel, TCancel cancelling)
    : window_(&window), bar_(bar), cancel_(cancel), cancelling_(cancelling) {
    ++runningWorks;
    // The buttons and menus show that they do nothing meanwhile. A button
    // that holds the focus gives it to the window a while (a box keeps it: it
    // would be left, and checked, because of the work).
    auto isButton = [](const QWidget* w) { return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QMenuBar*>(w); };
    if (QWidget* focus = window.focusWidget(); focus && isButton(focus)) {
        focusBack_ = focus;
        window.setFocus(Qt::OtherFocusReason);
    }
    for (QWidget* control : window.findChildren<QWidget*>()) {
        if (control == cancel || !control->isEnabled() || !isButton(control)) continue;
        control->setEnabled(false);
        disabled_.emplace_back(control);
    }
    if (cancel_) {
        cancelWasEnabled_ = cancel_->isEnabled();
        if (cancelling_ == Cancellable) {
            cancel_->setEnabled(true);
            cancelClick_ = QObject::connect(cancel_, &QAbstractButton::clicked, [this] { AskCancel(); });
        } else {
            cancel_->setEnabled(false);
        }
    }
    // Work that moves the bar itself (an import told the engine's progress)
    // breathes with it.
    if (bar_) barMoved_ = QObject::connect(bar_, &QProgressBar::valueChanged, [this] { LetEventsRun(); });
    inputFilter_ = std::make_unique<TInputFilter>(*this);
    qApp->installEventFilter(inputFilter_.get());
    sinceBreath_.start();
}

TWorkProgress::~TWorkProgress() {
    --runningWorks;
    QObject::disconnect(cancelClick_);
    QObject::disconnect(barMoved_);
    qApp->removeEventFilter(inputFilter_.get());
    for (const QPointer<QWidget>& control : disabled_) {
        if (control) control->setEnabled(true);
    }
    if (cancel_) cancel_->setEnabled(cancelWasEnabled_);
    if (focusBack_ && window_ && window_->isVisible() && window_->focusWidget() == window_) {
        focusBack_->setFocus(Qt::OtherFocusReason);
    }
    // What the work read and wrote on its way (a posting's vouchers, the
    // rows of a report) goes back to the system.
    if (runningWorks == 0) ReturnFreedMemory();
}

bool TWorkProgress::Running() { return runningWorks > 0; }

void ReturnFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void TWorkProgress::SetRange(int maximum) {
    if (!bar_) return;
    bar_->setRange(0, std::max(1, maximum));
    bar_->setValue(0);
}

void TWorkProgress::SetPosition(int value) {
    if (bar_) bar_->setValue(std::clamp(value, bar_->minimum(), bar_->maximum()));
    Breathe();
}

void TWorkProgress::Step(int count) {
    if (bar_) bar_->setValue(std::min(bar_->maximum(), bar_->value() + count));
    Breathe();
}

void TWorkProgress::Show(int done, int total) {
    if (bar_ && bar_->maximum() != std::max(1, total)) bar_->setRange(0, std::max(1, total));
    SetPosition(done);
}

int TWorkProgress::Position() const { return bar_ ? bar_->value() : 0; }

void TWorkProgress::Breathe() {
    LetEventsRun();
    if (cancelAsked_) Abort();
}

void TWorkProgress::LetEventsRun() {
    if (cancelAsked_ || breathing_ || sinceBreath_.elapsed() < kBreathMilliseconds) return;
    breathing_ = true;
    if (show_) {
        const std::function<void()> show = std::move(show_);
        show_ = nullptr;
        show();
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    breathing_ = false;
    sinceBreath_.restart();
}

void TWorkProgress::EndCancel() {
    if (cancelling_ != Cancellable) return;
    cancelling_ = NoCancel;
    if (cancel_ && !cancelAsked_) cancel_->setEnabled(false);
}

void TWorkProgress::AskCancel() {
    if (cancelling_ != Cancellable) return;
    cancelAsked_ = true;
    // Asked once: the button has done its part.
    if (cancel_) cancel_->setEnabled(false);
}

// ---------------------------------------------------------------------------

TfrmWorkProgress::TfrmWorkProgress(const QString& title, const QString& text, TWorkProgress::TCancel cancelling)
    : TForm(QStringLiteral("frmWorkProgress")) {
    setWindowTitle(title);
    SetBorderStyle(TBorderStyle::Dialog);
    const int width = Scaled(320);
    const bool cancellable = cancelling == TWorkProgress::Cancellable;
    SetFixedClientSize(width, Scaled(cancellable ? 104 : 70));
    // A long text (a folder's path) shows its start and its end.
    lblText = new TElidedLabel(text, Client());
    lblText->setObjectName(QStringLiteral("lblText"));
    lblText->setAlignment(Qt::AlignCenter);
    lblText->setGeometry(Scaled(10), Scaled(12), width - Scaled(20), Scaled(18));
    ProgressBar1 = new QProgressBar(Client());
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setGeometry(Scaled(10), Scaled(38), width - Scaled(20), Scaled(16));
    if (cancellable) {
        btnCancel = new QPushButton(QStringLiteral("Cancel"), Client());
        btnCancel->setObjectName(QStringLiteral("btnCancel"));
        btnCancel->setGeometry((width - Scaled(75)) / 2, Scaled(68), Scaled(75), Scaled(25));
        SetCancelButton(btnCancel);
    }
    setWindowModality(Qt::ApplicationModal);
    // Over the window the work is for: the one a message would belong to now
    // (just after a question, the window that asked it, which the window
    // system activates only a moment later).
    QPointer<QWidget> over = MessageOwner();
    work_ = std::make_unique<TWorkProgress>(*this, ProgressBar1, btnCancel, cancelling);
    work_->ShowBeforeFirstBreath([this, over] {
        // Over the program's windows; a program that shows none (a benchmark,
        // a test's process) shows no progress either.
        const QWidgetList tops = QApplication::topLevelWidgets();
        if (std::none_of(tops.begin(), tops.end(), [this](QWidget* w) { return w != this && w->isVisible(); })) return;
        if (over) PlaceFrameOver(*over);
        Show();
    });
}

TfrmWorkProgress::~TfrmWorkProgress() { work_.reset(); }

void TfrmWorkProgress::SetText(const QString& text) {
    lblText->setText(text);
    lblText->repaint();
}

}  // namespace ostrel
