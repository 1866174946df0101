#include "platform/form_base.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcutEvent>
#include <QShowEvent>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "platform/application.h"
#include "platform/db_controls.h"
#include "platform/help_service.h"
#include "platform/long_texts.h"
#include "platform/type_ahead.h"

namespace ostrel {

namespace {

// Gives each key press to the window of the focused control before the
// control sees it (TForm::PreviewKey).
class KeyPreviewFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget) return false;
        // A key goes to the focused control first and then to its parents;
        // only the first delivery counts.
        QWidget* focus = QApplication::focusWidget();
        if (focus ? widget != focus : widget != widget->window()) return false;
        auto* form = qobject_cast<TForm*>(widget->window());
        if (!form) return false;
        // A key whose handling failed was used: its message was shown once,
        // and the key goes to no control and no other handler after it.
        bool used = true;
        RunGuarded([&] { used = form->PreviewKey(static_cast<QKeyEvent*>(event)); });
        if (!used && TypedWithAlt(*widget, *static_cast<QKeyEvent*>(event))) {
            // An access key that no control of the window takes types
            // nothing: the box passes the key on to its parents.
            event->ignore();
            return true;
        }
        return used;
    }

private:
    // A character typed into a box with Alt held (Alt with Ctrl is AltGr on
    // some keyboards, which types the character).
    static bool TypedWithAlt(const QWidget& widget, const QKeyEvent& key) {
        if (key.type() != QEvent::KeyPress || !qobject_cast<const QLineEdit*>(&widget)) return false;
        const Qt::KeyboardModifiers mods = key.modifiers();
        return (mods & Qt::AltModifier) && !(mods & Qt::ControlModifier) && !key.text().isEmpty() &&
               key.text().at(0).isPrint();
    }
};

void InstallKeyPreview() {
    static QPointer<KeyPreviewFilter> filter;
    if (filter || !qApp) return;
    filter = new KeyPreviewFilter(qApp);
    qApp->installEventFilter(filter);
}

// A box the user types a value into, or a lookup list that keys typed choose
// in (they may have matched nothing).
bool IsTextBox(const QWidget* widget) {
    if (qobject_cast<const TDBLookupComboBox*>(widget)) return true;
    if (auto* edit = qobject_cast<const QLineEdit*>(widget)) return !edit->isReadOnly();
    if (auto* edit = qobject_cast<const QTextEdit*>(widget)) return !edit->isReadOnly();
    if (auto* edit = qobject_cast<const QPlainTextEdit*>(widget)) return !edit->isReadOnly();
    if (auto* spin = qobject_cast<const QAbstractSpinBox*>(widget)) return !spin->isReadOnly();
    return false;
}

// Leaves the focused box of the window (LeaveFocusedBox) before a command
// that doesn't move the focus: a mouse press on a button that takes no focus,
// on the menu bar or on another page's tab, a menu command's shortcut, a
// button's access key. A refused leaving swallows the press or the shortcut,
// so the box stays in view.
class LeaveBoxFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        QWidget* window = nullptr;
        if (event->type() == QEvent::MouseButtonPress) {
            if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
            auto* widget = qobject_cast<QWidget*>(watched);
            if (!widget || !widget->isEnabled()) return false;
            auto* button = qobject_cast<QAbstractButton*>(widget);
            const bool takesNoFocus = button && !(button->focusPolicy() & Qt::ClickFocus);
            if (!takesNoFocus && !qobject_cast<QMenuBar*>(widget) && !OtherTab(*widget, *static_cast<QMouseEvent*>(event))) {
                return false;
            }
            window = widget->window();
        } else if (event->type() == QEvent::Shortcut) {
            if (auto* button = qobject_cast<QAbstractButton*>(watched)) return !ButtonAccessKey(*button, event);
            if (!qobject_cast<QAction*>(watched) && !qobject_cast<QMenuBar*>(watched)) return false;
            window = QApplication::activeWindow();
        } else {
            return false;
        }
        if (!qobject_cast<TForm*>(window)) return false;
        return !LeaveFocusedBox(*window);
    }

private:
    // A press on another page's tab: the page that holds the box goes away.
    static bool OtherTab(QWidget& widget, const QMouseEvent& press) {
        auto* bar = qobject_cast<QTabBar*>(&widget);
        if (!bar) return false;
        const int tab = bar->tabAt(press.position().toPoint());
        return tab >= 0 && tab != bar->currentIndex();
    }

    // A button's access key moves the focus to the button and clicks it: the
    // focus is moved first, so that the box left is checked once, as on Tab
    // (a box doesn't check when the focus goes to Cancel); when the check
    // refused and put the focus back, the click doesn't come. A button that
    // takes no focus leaves the box as a press on it does. False: swallowed.
    static bool ButtonAccessKey(QAbstractButton& button, QEvent* event) {
        QWidget* window = button.window();
        if (!qobject_cast<TForm*>(window) || !button.isEnabled() ||
            static_cast<QShortcutEvent*>(event)->isAmbiguous()) {
            return true;
        }
        if (!(button.focusPolicy() & Qt::TabFocus)) return LeaveFocusedBox(*window);
        QPointer<QAbstractButton> guard(&button);
        button.setFocus(Qt::ShortcutFocusReason);
        return guard && window->focusWidget() == guard;
    }
};

// A paste with nothing on the clipboard does nothing. With no program
// owning the clipboard of an X display (as after a fresh login) Qt's text
// edits take the clipboard's empty data for a paste and end the program
// inside QWidgetTextControl::insertFromMimeData; the paste key or the middle
// button never reaches them then.
class PasteGuardFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            if (!IsTextEdit(watched) || !static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste)) return false;
            return ClipboardEmpty(QClipboard::Clipboard);
        }
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) {
            if (static_cast<QMouseEvent*>(event)->button() != Qt::MiddleButton) return false;
            auto* viewport = qobject_cast<QWidget*>(watched);
            if (!viewport || !IsTextEdit(viewport->parent())) return false;
            return QGuiApplication::clipboard()->supportsSelection() && ClipboardEmpty(QClipboard::Selection);
        }
        return false;
    }

private:
    static bool IsTextEdit(const QObject* object) {
        return qobject_cast<const QPlainTextEdit*>(object) || qobject_cast<const QTextEdit*>(object);
    }
    static bool ClipboardEmpty(QClipboard::Mode mode) {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData(mode);
        return !data || data->formats().isEmpty();
    }
};

void InstallPasteGuard() {
    static QPointer<PasteGuardFilter> filter;
    if (filter || !qApp) return;
    filter = new PasteGuardFilter(qApp);
    qApp->installEventFilter(filter);
}

void InstallLeaveBox() {
    static QPointer<LeaveBoxFilter> filter;
    if (filter || !qApp) return;
    filter = new LeaveBoxFilter(qApp);
    qApp->installEventFilter(filter);
}

// What Esc does in the focused box before it reaches the window.
enum class TTakeBack {
    NoChange,     // the box holds no change typed: Esc is the window's
    BoxTakesKey,  // the box takes its change back itself
};

// Whether the focused box holds a change the user typed, which Esc takes
// back before it is the window's: such a box (a data-aware box, a box of a
// window's value, box_leaving.h) asks for the key through the shortcut
// override.
TTakeBack TakeBackTypedChange(QWidget* focus) {
    if (!focus) return TTakeBack::NoChange;
    QKeyEvent ask(QEvent::ShortcutOverride, Qt::Key_Escape, Qt::NoModifier);
    ask.ignore();
    QCoreApplication::sendEvent(focus, &ask);
    return ask.isAccepted() ? TTakeBack::BoxTakesKey : TTakeBack::NoChange;
}

// Controls that use Enter themselves (line breaks, a choice in an open list).
bool TakesEnter(const QWidget* widget) {
    if (auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->view()->isVisible();
    if (auto* edit = qobject_cast<const QTextEdit*>(widget)) return !edit->isReadOnly();
    if (auto* edit = qobject_cast<const QPlainTextEdit*>(widget)) return !edit->isReadOnly();
    return false;
}

bool IsPushButton(const QWidget* widget) {
    return qobject_cast<const QPushButton*>(widget) || qobject_cast<const QToolButton*>(widget);
}

}  // namespace

TForm::TForm(const QString& name, QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName(name);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("client"));
    layout_->addWidget(client_);
    InstallKeyPreview();
    InstallLeaveBox();
    InstallPasteGuard();
    InstallLongTexts();
    Application().AddForm(this);
}

TForm::~TForm() {
    Application().RemoveForm(this);
    // The window's own helpers that filter its events (its value boxes) see
    // nothing of the hiding that QWidget's destructor does: the parts of the
    // derived window they reach are gone by then.
    for (QObject* child : children()) removeEventFilter(child);
}

QMenuBar* TForm::MenuBar() {
    if (!menuBar_) {
        menuBar_ = new QMenuBar(this);
        menuBar_->setNativeMenuBar(false);
        layout_->setMenuBar(menuBar_);
    }
    return menuBar_;
}

int TForm::Scaled(int designed) {
    return static_cast<int>(std::lround(designed * Application().PixelsPerInch() / 96.0));
}

int TForm::FitWidth(const QWidget& control, int width) {
    if (auto* combo = qobject_cast<const QComboBox*>(&control)) {
        // The widest item's advance (which the size hint's bounding box can
        // undercut by a pixel) inside the style's frame and arrow.
        const QFontMetrics metrics = combo->fontMetrics();
        int text = 0;
        for (int i = 0; i < combo->count(); ++i) text = std::max(text, metrics.horizontalAdvance(combo->itemText(i)));
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        option.frame = combo->hasFrame();
        const QSize needed =
            combo->style()->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(text, metrics.height()), combo);
        return std::max(width, needed.width());
    }
    return std::max(width, control.sizeHint().width());
}

void TForm::SetFixedClientSize(int width, int height) {
    client_->setFixedSize(width, height);
    layout_->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
}

void TForm::SetClientSize(int width, int height) {
    layout_->setSizeConstraint(QLayout::SetDefaultConstraint);
    client_->setMinimumSize(0, 0);
    client_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    int menuHeight = menuBar_ ? menuBar_->sizeHint().height() : 0;
    resize(width, height + menuHeight);
}

void TForm::SetBorderStyle(TBorderStyle style) {
    Qt::WindowFlags flags;
    switch (style) {
        case TBorderStyle::Sizeable:
        case TBorderStyle::Single:
            flags = Qt::Window;
            break;
        case TBorderStyle::Dialog:
            flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                    Qt::WindowCloseButtonHint;
            break;
        case TBorderStyle::ToolWindow:
            flags = Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                    Qt::WindowCloseButtonHint;
            break;
        case TBorderStyle::None:
            flags = Qt::Window | Qt::FramelessWindowHint;
            break;
    }
    bool visible = isVisible();
    setWindowFlags(flags);
    if (visible) show();
}

void TForm::SetButtonModalResult(QAbstractButton* button, int result) {
    connect(button, &QAbstractButton::clicked, this, [this, result] { SetModalResult(result); });
}

void TForm::SetModalResult(int result) {
    modalResult_ = result;
    if (result != mrNone && modalLoop_) modalLoop_->exit(0);
}

void TForm::Show() {
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

int TForm::ShowModal() {
    if (isVisible() || modal_) throw std::logic_error("Cannot make a visible window modal");
    modalResult_ = mrNone;
    releaseAfterModal_ = false;
    modal_ = true;
    setWindowModality(Qt::ApplicationModal);
    auto finish = [this] {
        modal_ = false;
        // Keys typed while it goes are the window's under it.
        TypeAheadWindowCloses(*this);
        hide();
        setWindowModality(Qt::NonModal);
    };
    try {
        Show();
        do {
            if (modalResult_ == mrNone && !Application().Terminated()) {
                MessageService().WaitForModalResult(*this);
            }
            if (modalResult_ == mrNone && Application().Terminated()) modalResult_ = mrCancel;
            if (modalResult_ != mrNone) CloseModal();
        } while (modalResult_ == mrNone);
    } catch (...) {
        finish();
        throw;
    }
    finish();
    int result = modalResult_;
    if (releaseAfterModal_) Release();
    return result;
}

void TForm::RunModalLoop() {
    QEventLoop loop;
    modalLoop_ = &loop;
    if (modalResult_ == mrNone && !Application().Terminated()) loop.exec(QEventLoop::DialogExec);
    modalLoop_ = nullptr;
}

void TForm::CloseModal() {
    TCloseAction action = caNone;
    if (CloseQuery()) {
        action = caHide;
        if (!closeHandlerDetached_) FormClose(action);
    }
    if (action == caNone) {
        modalResult_ = mrNone;
    } else if (action == caFree) {
        releaseAfterModal_ = true;
    }
}

bool TForm::CloseQuery() {
    bool canClose = true;
    FormCloseQuery(canClose);
    return canClose;
}

void TForm::Close() {
    if (modal_) {
        SetModalResult(mrCancel);
        return;
    }
    if (!CloseQuery()) return;
    TCloseAction action = caHide;
    if (!closeHandlerDetached_) FormClose(action);
    if (action == caNone) return;
    if (Application().MainForm() == this) {
        Application().Terminate();
        return;
    }
    switch (action) {
        case caHide:
            hide();
            break;
        case caMinimize:
            showMinimized();
            break;
        case caFree:
            Release();
            break;
        case caNone:
            break;
    }
}

void TForm::Release() { deleteLater(); }

// ---------------------------------------------------------------------------
// Placement
//
// A window's place is the place of its frame (title bar and border). Qt counts
// the frame in move() only before the window exists on the window system or
// once the window manager has framed it; in between (a window made earlier and
// not shown yet, or one being shown) move() places the client area and the
// title bar ends up above the place. So the frame is placed with the frame
// margins known or expected, and once more with move() as soon as the window
// manager has framed the shown window.

namespace {

bool FixedSize(const QWidget& window) { return window.minimumSize() == window.maximumSize(); }

// The frame margins the window system gives window (none for a window
// without a border): its own once framed, else those of another framed
// window of the application, preferably one of the same kind (a window
// manager may give sizeable windows a grip that fixed ones lack).
QMargins FrameMarginsOf(const QWidget& window) {
    if (window.windowFlags() & Qt::FramelessWindowHint) return {};
    if (QWindow* handle = window.windowHandle(); handle && window.isVisible()) {
        if (!handle->frameMargins().isNull()) return handle->frameMargins();
    }
    std::optional<QMargins> other;
    for (TForm* form : Application().Forms()) {
        if (form == &window || !form->isVisible() || (form->windowFlags() & Qt::FramelessWindowHint)) continue;
        QWindow* handle = form->windowHandle();
        if (!handle || handle->frameMargins().isNull()) continue;
        if (FixedSize(*form) == FixedSize(window)) return handle->frameMargins();
        if (!other) other = handle->frameMargins();
    }
    return other.value_or(QMargins());
}

QRect ScreenRectAt(const QWidget& window, QPoint point) {
    QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen) screen = window.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

QPoint CentredOver(const QRect& owner, const QSize& frameSize) {
    return {owner.left() + (owner.width() - frameSize.width()) / 2,
            owner.top() + (owner.height() - frameSize.height()) / 2};
}

QPoint PulledOntoScreen(const QRect& screen, const QSize& frameSize, QPoint topLeft) {
    int top = topLeft.y();
    int left = topLeft.x();
    const int bottom = screen.top() + screen.height();
    const int right = screen.left() + screen.width();
    if (top + frameSize.height() > bottom) top = bottom - frameSize.height();
    if (left + frameSize.width() > right) left = right - frameSize.width();
    return {std::max(left, screen.left()), std::max(top, screen.top())};
}

QSize TForm::FrameSize() const { return size().grownBy(FrameMarginsOf(*this)); }

void TForm::MoveFrameTo(QPoint topLeft) {
    framePlace_ = topLeft;
    const QWindow* handle = windowHandle();
    const bool framed = isVisible() && handle && !handle->frameMargins().isNull();
    if (!testAttribute(Qt::WA_WState_Created) || framed) {
        move(topLeft);  // Qt counts the frame
    } else {
        const QMargins margins = FrameMarginsOf(*this);
        move(topLeft + QPoint(margins.left(), margins.top()));
    }
    if (isVisible()) PlaceFrameWhenShown();
}

void TForm::PlaceFrameWhenShown() {
    // The window manager frames a shown window a moment later; until then a
    // move would place the client area. Looks every 20 ms for a second.
    auto* timer = new QTimer(this);
    timer->setInterval(20);
    auto ticks = std::make_shared<int>(0);
    connect(timer, &QTimer::timeout, this, [this, timer, ticks] {
        const bool done = ApplyFramePlace();
        if (!done && ++*ticks < 50) return;
        framePlace_.reset();  // placed, or no frame comes (no window manager)
        timer->stop();
        timer->deleteLater();
    });
    timer->start();
}

bool TForm::ApplyFramePlace() {
    if (!framePlace_) return true;
    if (!isVisible() || !windowHandle() || windowHandle()->frameMargins().isNull()) return false;
    // Framed: move() places the frame.
    if (frameGeometry().topLeft() != *framePlace_) move(*framePlace_);
    framePlace_.reset();
    return true;
}

void TForm::PlaceFrameOnScreen(QPoint topLeft) {
    MoveFrameTo(PulledOntoScreen(ScreenRectAt(*this, topLeft), FrameSize(), topLeft));
}

void TForm::PlaceFrameOver(const QWidget& owner) {
    const QRect outer = owner.frameGeometry();
    PlaceFrameOnScreen(CentredOver(outer, FrameSize()));
}

void TForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    if (framePlace_) {
        PlaceFrameWhenShown();
    } else if (!shownBefore_ && position_ == TFormPosition::ScreenCenter) {
        if (QScreen* screen = this->screen()) {
            const QRect area = screen->availableGeometry();
            MoveFrameTo(CentredOver(area, FrameSize()));
        }
    }
    shownBefore_ = true;
    RunGuarded([this] { FormShow(); });
}

void TForm::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) Application().FormActivated(this);
    QWidget::changeEvent(event);
}

void TForm::closeEvent(QCloseEvent* event) {
    // The window system's close box: run the program's own close instead.
    event->ignore();
    RunGuarded([this] { Close(); });
}

bool TForm::PreviewKey(QKeyEvent* event) {
    int key = event->key();
    Qt::KeyboardModifiers shift = event->modifiers() & ~Qt::KeypadModifier;
    if (event->type() == QEvent::KeyRelease) {
        if (key == Qt::Key_Alt && altSwallowed_) {
            altSwallowed_ = false;
            return true;
        }
        return false;
    }
    if (swallowLoneAlt_ && key == Qt::Key_Alt) {
        altSwallowed_ = true;
        return true;
    }
    if (keyPreview_) {
        FormKeyDown(key, shift);
        if (key == 0) return true;
    }
    if (key == Qt::Key_F1 && shift == Qt::NoModifier && helpContext_ > 0) {
        ShowHelpContext(helpContext_);
        return true;
    }
    QWidget* focus = QApplication::focusWidget();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
        !(shift & (Qt::AltModifier | Qt::ControlModifier))) {
        if (focus && IsPushButton(focus)) {
            static_cast<QAbstractButton*>(focus)->click();
            return true;
        }
        if (TakesEnter(focus)) return false;
        if (enterMovesFocus_) {
            focusNextChild();
            return true;
        }
        if (defaultButton_ && defaultButton_->isEnabled()) {
            // The default button takes the value typed as a click on it would.
            if (LeaveFocusedBox(*this)) defaultButton_->click();
            return true;
        }
    }
    if (key == Qt::Key_Escape && shift == Qt::NoModifier && (escapeCloses_ || (cancelButton_ && cancelButton_->isEnabled()))) {
        // The first Esc takes back the change typed into the box; the next
        // one cancels (or closes) the window.
        if (TakeBackTypedChange(focus) == TTakeBack::BoxTakesKey) return false;
        if (escapeCloses_) {
            Close();
        } else {
            cancelButton_->click();
        }
        return true;
    }
    return false;
}

bool TForm::ThrowsAway(const QWidget* widget) const {
    if (!widget) return false;
    if (widget == cancelButton_) return true;
    for (const QPointer<QAbstractButton>& button : throwAwayButtons_) {
        if (widget == button) return true;
    }
    return false;
}

bool LeaveFocusedBox(QWidget& window) {
    QWidget* box = window.focusWidget();
    if (!box || !IsTextBox(box) || !box->isVisible()) return true;
    const int errors = Application().HandledErrors();
    QPointer<QWidget> guard(box);
    // The user's cursor and selection, put back after the leaving when it left
    // the text as it was: the focus never really left the box.
    auto* line = qobject_cast<QLineEdit*>(box);
    const QString text = line ? line->text() : QString();
    const int cursor = line ? line->cursorPosition() : 0;
    const int selectionStart = line ? line->selectionStart() : -1;
    const int selectionLength = line ? line->selectionLength() : 0;
    QFocusEvent leave(QEvent::FocusOut, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(box, &leave);
    if (Application().HandledErrors() != errors) return false;
    if (guard && guard->isVisible() && window.focusWidget() == guard) {
        QFocusEvent enter(QEvent::FocusIn, Qt::OtherFocusReason);
        QCoreApplication::sendEvent(guard, &enter);
        if (line && line->text() == text) {
            if (selectionStart < 0) line->setCursorPosition(cursor);
            else if (cursor == selectionStart) line->setSelection(selectionStart + selectionLength, -selectionLength);
            else line->setSelection(selectionStart, selectionLength);
        }
    }
    return true;
}

void MakeRadioGroup(QObject* owner, std::initializer_list<QAction*> items, QAction* checked) {
    auto* group = new QActionGroup(owner);
    for (QAction* item : items) {
        item->setCheckable(true);
        group->addAction(item);
    }
    checked->setChecked(true);
}

}  // namespace ostrel
