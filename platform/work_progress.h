// Long work on the program's own thread (posting, unposting, a year-end, an
// import, an export, a backup): the work tells its steps to a TWorkProgress,
// which moves the progress bar and, a few dozen times a second at most, lets
// the event loop run, so that every window of the program is painted while the
// work runs and a click on its Cancel button is seen. Meanwhile the window the
// work runs in is the only one that takes input (a modal dialog, or the
// progress window below), and it takes none but Cancel: no other command can
// start on the tables the work is changing.
//
// A work that can stop cleanly (it writes in one transaction, or into a file
// put in place only when complete) offers Cancel: a click on it, Esc or the
// window's close box ask the work to stop, and the next step raises the silent
// abort (EAbort), so the transaction rolls back and nothing is written. A work
// that can't stop has its Cancel button disabled while it runs, and the close
// box does nothing.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "platform/form_base.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace ostrel {

class TWorkProgress {
public:
    enum TCancel { NoCancel, Cancellable };

    // window: the modal window the work runs in. bar: its progress bar (null:
    // none). cancel: its Cancel button (null: none), which cancelling makes
    // ask the work to stop or disables while it runs.
    TWorkProgress(QWidget& window, QProgressBar* bar, QAbstractButton* cancel, TCancel cancelling);
    // Gives the window its buttons and boxes back.
    ~TWorkProgress();
    TWorkProgress(const TWorkProgress&) = delete;
    TWorkProgress& operator=(const TWorkProgress&) = delete;

    // The bar runs from 0 to maximum (at least 1) and stands at 0.
    void SetRange(int maximum);
    // The bar stands at value; then Breathe.
    void SetPosition(int value);
    // The bar moves count steps on; then Breathe.
    void Step(int count = 1);
    // The bar stands at done of total; then Breathe.
    void Show(int done, int total);
    int Position() const;
    // Lets the event loop run when the last time is some hundredths of a
    // second ago (the windows are painted, Cancel is seen); raises the silent
    // abort (EAbort) once the work was asked to stop.
    void Breathe();
    bool CancelAsked() const { return cancelAsked_; }
    // From now on the work can't stop (it is saving what it did): Cancel is
    // disabled.
    void EndCancel();
    // Runs show (which shows the work's window) before the event loop first
    // runs: work that ends sooner shows no window.
    void ShowBeforeFirstBreath(std::function<void()> show) { show_ = std::move(show); }

    // Whether any long work runs now. Work that the event loop runs by steps
    // of its own (a report making its pages) waits meanwhile, so that it
    // reads no table that the long work is changing.
    static bool Running();

private:
    class TInputFilter;
    void AskCancel();
    // Breathe without raising: the event loop runs when it is time.
    void LetEventsRun();

    QPointer<QWidget> window_;
    QPointer<QProgressBar> bar_;
    QPointer<QAbstractButton> cancel_;
    TCancel cancelling_;
    bool cancelAsked_ = false;
    bool cancelWasEnabled_ = false;
    QElapsedTimer sinceBreath_;
    std::vector<QPointer<QWidget>> disabled_;  // buttons given back at the end
    QPointer<QWidget> focusBack_;              // the button that had the focus
    std::unique_ptr<TInputFilter> inputFilter_;
    QMetaObject::Connection cancelClick_;
    QMetaObject::Connection barMoved_;
    bool breathing_ = false;                   // the event loop runs now
    std::function<void()> show_;               // see ShowBeforeFirstBreath
};

// Gives the memory the program has freed back to the system (a closed
// preview's pages, an export's buffers): the allocator keeps freed memory for
// reuse, so without this the process stays as large as its largest report.
void ReturnFreedMemory();

// The window that shows the progress of work started where no dialog of its
// own shows it (Unpost All, an export, reading a report's data): its title, a
// line of text and a bar, and Cancel when the work can stop. Shown over the
// window the work is for (MessageOwner), application-modal, once the work has run a moment (work done
// sooner shows none, and so does a program that shows no window); gone when
// freed.
class TfrmWorkProgress : public TForm {
    Q_OBJECT
public:
    TfrmWorkProgress(const QString& title, const QString& text,
                     TWorkProgress::TCancel cancelling = TWorkProgress::NoCancel);
    ~TfrmWorkProgress() override;

    TWorkProgress& Work() { return *work_; }
    // The line of text, painted at once.
    void SetText(const QString& text);

    QLabel* lblText = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* btnCancel = nullptr;  // null when the work can't stop

private:
    std::unique_ptr<TWorkProgress> work_;
};

}  // namespace ostrel
