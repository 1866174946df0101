// The base of every window of the program, giving Qt widgets the behaviour the
// windows were designed around:
//  - a component name (the objectName) by which the application finds it, and
//    registration in the application's list of windows in creation order;
//  - ShowModal with a modal result; Close, which asks FormCloseQuery, then lets
//    FormClose choose the close action (none, hide, free, minimize); Release,
//    which frees the window once pending messages are done; closing the main
//    window ends the program;
//  - FormShow each time the window is shown by the program;
//  - key preview (FormKeyDown sees keys before the focused control), a default
//    button for Enter and a cancel button for Esc, Enter moving to the next
//    control where a window asks for it, and a lone Alt key swallowed;
//  - a help context: F1 anywhere in the window opens its help page;
//  - an optional menu bar above a client area that holds the controls, client
//    sizes, border styles and centring on the screen;
//  - designed sizes times the screen scale (Scaled);
//  - texts longer than the box, list or grid that shows them show their
//    start, whole in the tooltip (long_texts.h).
// Handlers named in the windows' designs (FormShow, FormCloseQuery, FormClose,
// FormKeyDown) are virtual methods here; an exception that leaves a handler
// run by Qt is shown by the application (RunGuarded).
#pragma once

#include <QPointer>
#include <initializer_list>
#include <optional>
#include <vector>
#include <QWidget>

#include "platform/message_service.h"

#include <QAbstractButton>

class QAction;
class QEventLoop;
class QMenuBar;
class QVBoxLayout;

namespace ostrel {

enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum class TBorderStyle { Sizeable, Dialog, ToolWindow, None, Single };
enum class TFormPosition { Designed, ScreenCenter };

class TForm : public QWidget {
    Q_OBJECT
public:
    // name: the component name (for example "frmAbout"). owner: null for a
    // window owned by the application; otherwise freed with its owner.
    explicit TForm(const QString& name, QWidget* owner = nullptr);
    ~TForm() override;

    QString Name() const { return objectName(); }

    // The area below the menu bar that holds the window's controls.
    QWidget* Client() const { return client_; }
    // The window's menu bar, made on first use.
    QMenuBar* MenuBar();

    // Shows the window modally and waits until it has a modal result that its
    // close handlers accept; returns that result. The window is hidden again
    // (and released when FormClose chose caFree). Raises when already visible.
    int ShowModal();
    bool IsModal() const { return modal_; }
    int ModalResult() const { return modalResult_; }
    // Setting a result other than mrNone on a modal window asks it to close.
    void SetModalResult(int result);
    // Closes as the window's close box does: a modal window gets mrCancel;
    // otherwise FormCloseQuery may refuse, and FormClose picks the action.
    // Errors of the handlers rise to the caller.
    void Close();
    // Frees the window once pending messages have run.
    void Release();
    // Shows the window, brings it to the front and activates it; restores it
    // when minimized.
    void Show();
    // Runs the window's show handler again (a window already on screen that
    // should refresh); errors rise to the caller.
    void CallFormShow() { FormShow(); }
    // FormClose is no longer called when the window closes.
    void DetachCloseHandler() { closeHandlerDetached_ = true; }

    // Client sizes in pixels: fixed (the user can't resize) or initial.
    void SetFixedClientSize(int width, int height);
    void SetClientSize(int width, int height);
    void SetBorderStyle(TBorderStyle style);
    void SetPosition(TFormPosition position) { position_ = position; }
    // Places the window's outer edge (title bar and border) at topLeft, as
    // the window system frames it, also when the window is not shown yet;
    // the window then keeps this place rather than its designed position.
    void MoveFrameTo(QPoint topLeft);
    // The window's outer size: its frame once shown; before that its size
    // plus the frame that the window system gives the application's windows.
    QSize FrameSize() const;
    // Puts the window's frame at topLeft pulled back onto the screen
    // (PulledOntoScreen).
    void PlaceFrameOnScreen(QPoint topLeft);
    // Centres the window's frame over owner's frame (CentredOver), pulled
    // back onto the screen.
    void PlaceFrameOver(const QWidget& owner);
    // A designed size times the screen scale (pixels per inch / 96), rounded.
    static int Scaled(int designed);
    // The larger of width and what control needs to show its whole text in its
    // own font (a label, check box or radio button; for a list selector its
    // widest item), for controls whose designed width is too small for it.
    static int FitWidth(const QWidget& control, int width);

    // Keys.
    void SetKeyPreview(bool on) { keyPreview_ = on; }
    void SetEnterMovesFocus(bool on) { enterMovesFocus_ = on; }
    void SetSwallowLoneAlt(bool on) { swallowLoneAlt_ = on; }
    // The button that Enter presses (unless the focused control takes Enter);
    // it need not be visible.
    void SetDefaultButton(QAbstractButton* button) { defaultButton_ = button; }
    // The button that Esc presses; it need not be visible.
    void SetCancelButton(QAbstractButton* button) { cancelButton_ = button; }
    QAbstractButton* CancelButton() const { return cancelButton_; }
    // Esc, in a box holding no change typed, closes the window as its close
    // box does (Close), so that a window holding changes asks first, instead
    // of pressing the cancel button.
    void SetEscapeCloses(bool on) { escapeCloses_ = on; }
    // A further button that throws away what was typed (a filter's Reset),
    // as the cancel button does: leaving a box for it checks nothing.
    void AddThrowAwayButton(QAbstractButton* button) { throwAwayButtons_.push_back(button); }
    // Whether widget is the cancel button or another button that throws away
    // what was typed (box_leaving.h).
    bool ThrowsAway(const QWidget* widget) const;
    // Clicking the button sets the window's modal result.
    void SetButtonModalResult(QAbstractButton* button, int result);

    // The help page of the window (0: none). F1 opens it wherever the focus is
    // in the window, unless FormKeyDown used the key first.
    int HelpContext() const { return helpContext_; }
    void SetHelpContext(int context) { helpContext_ = context; }

    // For the application's key handling: the window's answer to a key before
    // the focused control sees it; true when the key is used up.
    bool PreviewKey(QKeyEvent* event);
    // For message services: runs the message loop until the window has a modal
    // result or the application terminates.
    void RunModalLoop();

protected:
    virtual void FormShow() {}
    virtual void FormCloseQuery(bool& canClose) { (void)canClose; }
    virtual void FormClose(TCloseAction& action) { (void)action; }
    // Sees keys first when key preview is on; setting key to 0 swallows it.
    virtual void FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
        (void)key;
        (void)shift;
    }

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Runs the close handlers of a modal window whose result is set; clears the
    // result when they refuse.
    void CloseModal();
    bool CloseQuery();
    // Puts the frame at framePlace_ once the window manager has framed the
    // shown window. ApplyFramePlace does it when the frame is there (true
    // when done or nothing is to be done).
    void PlaceFrameWhenShown();
    bool ApplyFramePlace();

    QVBoxLayout* layout_ = nullptr;     // menu bar above the client area
    QWidget* client_ = nullptr;         // the client area
    QMenuBar* menuBar_ = nullptr;       // made by MenuBar()
    bool modal_ = false;                // inside ShowModal
    int modalResult_ = mrNone;          // see ModalResult()
    QEventLoop* modalLoop_ = nullptr;  // the running modal loop, if any
    bool releaseAfterModal_ = false;    // FormClose chose caFree while modal
    bool closeHandlerDetached_ = false; // see DetachCloseHandler()
    bool shownBefore_ = false;          // the first showing has happened
    bool keyPreview_ = false;           // FormKeyDown sees keys first
    bool enterMovesFocus_ = false;      // Enter moves to the next control
    bool swallowLoneAlt_ = true;        // a lone Alt key does nothing
    bool escapeCloses_ = false;         // Esc runs Close, not the cancel button
    bool altSwallowed_ = false;         // the Alt press was swallowed
    int helpContext_ = 0;               // see HelpContext()
    TFormPosition position_ = TFormPosition::Designed;
    std::optional<QPoint> framePlace_;  // where MoveFrameTo put the frame, until shown there
    QPointer<QAbstractButton> defaultButton_;  // pressed by Enter
    QPointer<QAbstractButton> cancelButton_;   // pressed by Esc
    std::vector<QPointer<QAbstractButton>> throwAwayButtons_;  // see AddThrowAwayButton
};

// Takes the value typed in the box that holds window's focus as leaving the
// box does, for a command that runs without moving the focus: the box gets a
// focus-out, so the window's own handling of leaving it runs (reading,
// checking and showing the value, or writing its field), and then a focus-in
// as it keeps the focus. False when the leaving raised (its message was
// shown, the focus-in is not sent): the command must not run. True, without
// doing anything, when no text box holds the focus. Every window gets this
// for a click on a button that takes no focus (a "..." button, a toolbar
// button), a click on its menu bar or a shortcut of a menu command, and Enter
// pressing its default button.
bool LeaveFocusedBox(QWidget& window);

// The top-left of a frame of frameSize centred over the frame owner: both
// divisions by 2 truncated toward zero.
QPoint CentredOver(const QRect& owner, const QSize& frameSize);
// The top-left of a frame of frameSize placed at topLeft and pulled back onto
// screen: when its bottom passes the screen's bottom its top becomes the
// bottom minus its height, when its right edge passes the screen's right its
// left becomes the right minus its width; then a frame larger than the screen
// keeps its title bar and left edge on the screen.
QPoint PulledOntoScreen(const QRect& screen, const QSize& frameSize, QPoint topLeft);

// Makes items checkable and exclusive, as the radio items of one menu group
// (owned by owner), with checked the one checked.
void MakeRadioGroup(QObject* owner, std::initializer_list<QAction*> items, QAction* checked);

}  // namespace ostrel
