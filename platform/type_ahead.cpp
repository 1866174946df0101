#include "platform/type_ahead.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <xcb/xcb.h>

#include "platform/form_base.h"

namespace ostrel {

namespace {

constexpr std::uint8_t kKeyPress = XCB_KEY_PRESS;      // 2
constexpr std::uint8_t kKeyRelease = XCB_KEY_RELEASE;  // 3
constexpr std::uint8_t kSentByClient = 0x80;           // set by the server on an event a client sent
static_assert(sizeof(xcb_key_press_event_t) == sizeof(TKeyHold::TNativeEvent));
static_assert(offsetof(xcb_key_press_event_t, event) == 12 && offsetof(xcb_key_press_event_t, child) == 16 &&
              offsetof(xcb_key_press_event_t, state) == 28);

// Whether event, come back from the server, is the one sent: the server sets
// the sent bit and the sequence number (bytes 2 and 3) and keeps the rest.
bool SameEvent(const std::uint8_t* event, const TKeyHold::TNativeEvent& sent) {
    return (event[0] & ~kSentByClient) == (sent[0] & ~kSentByClient) && event[1] == sent[1] &&
           std::memcmp(event + 4, sent.data() + 4, sent.size() - 4) == 0;
}

// The window a key event is addressed to (in the client's byte order, which
// the server keeps for it).
std::uint32_t EventWindow(const std::uint8_t* event) {
    std::uint32_t window = 0;
    std::memcpy(&window, event + 12, sizeof window);
    return window;
}

}  // namespace

// ---------------------------------------------------------------------------
// TKeyHold

bool TKeyHold::TakeNative(const void* event) {
    const auto* bytes = static_cast<const std::uint8_t*>(event);
    const std::uint8_t type = bytes[0] & ~kSentByClient;
    if (type != kKeyPress && type != kKeyRelease) return false;
    if ((bytes[0] & kSentByClient) && awaiting_ && SameEvent(bytes, sent_)) {
        // Back from the server: Qt gives it to the focused window now, and the
        // next one may go; unless the way closed meanwhile. Waiting again
        // (the window closing, the focus not back yet), it goes first again
        // when the way opens; another window having the focus (a message
        // opened by the key before it), it goes, with every key held.
        awaiting_ = false;
        route_.Later();
        switch (route_.Way()) {
            case TWay::Deliver: return false;
            case TWay::Drop: keys_.clear(); return true;
            case TWay::Wait: break;
        }
        THeld again;
        again.native = true;
        std::memcpy(again.event.data(), bytes, again.event.size());
        keys_.push_front(std::move(again));
        return true;
    }
    // A key addressed to a window the hold is not for (a drop-down list, a
    // message, another window) goes there untouched.
    if (!route_.Catches(EventWindow(bytes))) return false;
    const TWay way = route_.Way();
    if (way == TWay::Drop) {
        // Another window has the focus (a message): what was typed before it
        // goes, and what comes now is its own.
        keys_.clear();
        return false;
    }
    // Nothing held before it and the window it is for has the focus: Qt gives
    // it there itself.
    if (way == TWay::Deliver && !Holds() && !takingQueued_) return false;
    THeld held;
    held.native = true;
    std::memcpy(held.event.data(), bytes, held.event.size());
    (takingQueued_ ? behind_ : keys_).push_back(std::move(held));
    route_.Later();
    return true;
}

void TKeyHold::TakingQueued(bool taking) {
    takingQueued_ = taking;
    if (taking) return;
    for (THeld& held : behind_) keys_.push_back(std::move(held));
    behind_.clear();
}

void TKeyHold::TakeQt(const QKeyEvent& event) {
    THeld held;
    held.key.reset(event.clone());
    keys_.push_back(std::move(held));
    route_.Later();
}

void TKeyHold::TakeFirst(const QKeyEvent& event) {
    THeld held;
    held.key.reset(event.clone());
    held.first = true;
    const auto at = std::find_if(keys_.begin(), keys_.end(), [](const THeld& h) { return !h.first; });
    keys_.insert(at, std::move(held));
    route_.Later();
}

void TKeyHold::DropFirst() {
    std::erase_if(keys_, [](const THeld& h) { return h.first; });
}

void TKeyHold::Pump() {
    // The key that opened the window is that window's alone: given back to
    // the window typed in, it would open it again.
    if (!route_.Holding()) DropFirst();
    while (!awaiting_ && !keys_.empty()) {
        const TWay way = route_.Way();
        if (way == TWay::Wait) return;
        if (way == TWay::Drop) {
            keys_.clear();
            return;
        }
        // Taken off first: giving a key may open another window and wait for
        // it, running this again meanwhile.
        THeld held = std::move(keys_.front());
        keys_.pop_front();
        if (held.native) {
            awaiting_ = true;
            route_.Resend(held.event);
            sent_ = held.event;
            return;
        }
        route_.Give(*held.key);
    }
}

// ---------------------------------------------------------------------------
// The windows' side

namespace {

// How long the window system may take to bring a key sent back; after that
// it is taken as lost (its window went) and the next goes.
constexpr int kSendBackMs = 2000;
// How long keys held after their window closed wait for the window it was
// opened from to have the focus back.
constexpr int kAfterCloseMs = 3000;
// How often a hold looks at the windows while it holds keys.
constexpr int kTickMs = 20;

// A window of its own (not a tooltip or a pop-up menu).
bool IsWindowProper(const QWidget& widget) {
    const Qt::WindowType type = widget.windowType();
    return widget.isWindow() && type != Qt::ToolTip && type != Qt::Popup;
}

// A modal window whose result is set: it is closing.
bool Closing(const QWidget& window) {
    const auto* form = qobject_cast<const TForm*>(&window);
    return form && form->IsModal() && form->ModalResult() != mrNone;
}

// The top-level window of the window system's window id, when it is one of
// the program's.
QWindow* TopWindowOf(std::uint32_t id) {
    for (QWindow* window : QGuiApplication::allWindows()) {
        if (!window->handle() || static_cast<std::uint32_t>(window->winId()) != id) continue;
        while (window->parent()) window = window->parent();
        return window;
    }
    return nullptr;
}

class TTypeAhead final : public QObject, public QAbstractNativeEventFilter, public TKeyHold::TRoute {
public:
    static TTypeAhead& Instance() {
        if (!instance_) instance_ = new TTypeAhead(qApp);
        return *instance_;
    }
    // The hold, when one was ever made.
    static TTypeAhead* Existing() { return instance_; }

    void HoldFor(QWidget& window) {
        // The key that opened a window that went before taking it is no
        // other window's.
        hold_.DropFirst();
        window_ = window.window();
        // The window typed in: the keys addressed to it until the held window
        // has the focus are the held window's, and those typed while it
        // closes are this one's again.
        caller_ = nullptr;
        if (QWindow* focus = QGuiApplication::focusWindow()) {
            // A window that left the screen is typed in no more, though Qt
            // may still name it the focus window.
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top != window_ && top->isVisible() && top->windowHandle() == focus) caller_ = top;
            }
        }
        // (Drawing offscreen, Qt may know the active window only.)
        if (!caller_ && QApplication::activeWindow() != window_) caller_ = QApplication::activeWindow();
        shownBefore_.clear();
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top != window_ && IsWindowProper(*top) && top->isVisible()) shownBefore_.push_back(top);
        }
        active_ = true;
        hadFocus_ = false;
        closing_ = false;
        closedAt_.invalidate();
        // First among the application's filters: the keys held go to no other.
        qApp->installEventFilter(this);
        if (!nativeInstalled_) {
            auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
            // (Drawing offscreen, Qt may name an X11 interface without a
            // connection.)
            if (x11 && x11->connection()) {
                connection_ = x11->connection();
                qApp->installNativeEventFilter(this);
                // From now on the focus events say where the keys go.
                if (xcb_get_input_focus_reply_t* reply =
                        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)) {
                    focused_ = TopWindowOf(reply->focus);
                    std::free(reply);
                }
            }
            nativeInstalled_ = true;
        }
        ticker_.start();
        TakeQueued();
    }

    void First(QWidget& control, const QKeyEvent& press, const QKeyEvent& release) {
        if (!Holding() || control.window() != window_) {
            QCoreApplication::postEvent(&control, press.clone());
            QCoreApplication::postEvent(&control, release.clone());
            return;
        }
        hold_.TakeFirst(press);
        hold_.TakeFirst(release);
    }

    // The held window is about to leave the screen.
    void Closes(QWidget& window) {
        if (!active_ || window.window() != window_ || closing_) return;
        closing_ = true;
        GiveFocusBack();
        Later();
    }

    bool Holding() const override { return active_ && Open(); }

    bool Catches(std::uint32_t id) const override {
        if (!active_) return false;
        QWindow* top = TopWindowOf(id);
        if (!top) return false;
        QWindow* held = Handle(window_);
        QWindow* caller = Handle(caller_);
        if (Open()) {
            // Until the held window first has the focus, what is typed in the
            // window it was opened from is its own; then only what comes
            // after keys still held.
            if (!hadFocus_) return top == caller || top == held;
            return hold_.Holds() && top == held;
        }
        // Closing: what still reaches it is the opener's, and what reaches
        // the opener waits behind that until the opener has the focus.
        if (top == held) return true;
        return top == caller && (hold_.Holds() || !HasFocus(caller_));
    }

    TKeyHold::TWay Way() const override {
        if (!active_) return TKeyHold::TWay::Drop;
        QWindow* held = Handle(window_);
        QWindow* caller = Handle(caller_);
        QWindow* modal = QGuiApplication::modalWindow();
        if (Open()) {
            // A window shown over it (a message) takes what comes from now on.
            if (modal && modal != held) return TKeyHold::TWay::Drop;
            if (OtherHasFocus()) return TKeyHold::TWay::Drop;
            return HasFocus(window_) ? TKeyHold::TWay::Deliver : TKeyHold::TWay::Wait;
        }
        // Closing: it hides once its modal loop ends.
        if (window_ && window_->isVisible()) return TKeyHold::TWay::Wait;
        // Closed: the rest goes to the window it was opened from once that
        // window has the focus back, unless another window came in between
        // (a message that the window typed in showed).
        if (!caller_ || !caller_->isVisible()) return TKeyHold::TWay::Drop;
        if (modal && modal != caller) return TKeyHold::TWay::Drop;
        if (OtherHasFocus()) return TKeyHold::TWay::Drop;
        return HasFocus(caller_) ? TKeyHold::TWay::Deliver : TKeyHold::TWay::Wait;
    }

    void Resend(TKeyHold::TNativeEvent& event) override {
        sentAt_.start();
        QWindow* handle = Handle(Open() ? window_ : caller_);
        if (!connection_ || !handle) return;  // never comes back: given up after kSendBackMs
        xcb_key_press_event_t key;
        std::memcpy(&key, event.data(), sizeof key);
        // Qt's keyboard gives a key to the window it knows has the focus, else
        // to the event window, which must be one of the program's.
        key.event = static_cast<xcb_window_t>(handle->winId());
        key.child = XCB_NONE;
        std::memcpy(event.data(), &key, sizeof key);
        // No event mask: the server gives it to the client that made the
        // window, this program, only.
        xcb_send_event(connection_, 0, key.event, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&key));
        xcb_flush(connection_);
    }

    void Give(QKeyEvent& event) override {
        // To the focused control of the held window, or after it closed of
        // the window it was opened from: the way is open only while that
        // window has the focus.
        QWidget* to = Open() ? window_.data() : caller_.data();
        if (!to) return;
        QWidget* target = QApplication::focusWidget();
        if (!target || target->window() != to) target = to->focusWidget() ? to->focusWidget() : to;
        QApplication::sendEvent(target, &event);
    }

    void Later() override {
        if (!ticker_.isActive()) ticker_.start();
        if (laterAsked_) return;
        laterAsked_ = true;
        QTimer::singleShot(0, this, [this] {
            laterAsked_ = false;
            hold_.Pump();
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::Hide && active_ && watched == window_) {
            // Left the screen without telling (hidden by other means than
            // its modal result).
            Closes(*window_);
            return false;
        }
        if (taking_ && event->spontaneous() && (event->isInputEvent() || type == QEvent::Close)) {
            // What the user did before the modal held window blocked the
            // other windows is dropped, as the blocking drops it; but the
            // keys of the window typed in, which are the held window's.
            const bool key = type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride;
            QWidget* top = nullptr;
            if (auto* widget = qobject_cast<QWidget*>(watched)) top = widget->window();
            if (auto* window = qobject_cast<QWindow*>(watched); window && window == Handle(caller_)) top = caller_;
            if (!key || !top || top != caller_) return true;
        }
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) return false;
        if (!active_) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget) return false;
        QWidget* top = widget->window();
        if (Open()) {
            // Keys Qt gives the window typed in before the held window has
            // had the focus (read from the window system before the hold
            // began, or posted by the program) are the held window's; none
            // of them is a shortcut of the window typed in.
            if (hadFocus_ || top != caller_) return false;
        } else if (top != window_) {
            // Keys Qt still gives the closing window (typed right after the
            // key that closed it) are the opener's.
            return false;
        }
        if (type == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        hold_.TakeQt(*static_cast<QKeyEvent*>(event));
        return true;
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != QByteArrayLiteral("xcb_generic_event_t")) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const std::uint8_t type = event->response_type & ~kSentByClient;
        if (type == XCB_FOCUS_IN || type == XCB_FOCUS_OUT) {
            NoteFocus(*reinterpret_cast<const xcb_focus_in_event_t*>(event));
            return false;
        }
        return hold_.TakeNative(message);
    }

private:
    explicit TTypeAhead(QObject* parent) : QObject(parent) {
        ticker_.setInterval(kTickMs);
        connect(&ticker_, &QTimer::timeout, this, [this] { Tick(); });
        // The focus coming is what the held keys wait for.
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focus) {
            // Without a window system of its own (drawing offscreen), Qt's
            // focus is the only one.
            if (!connection_ && active_ && Open() && focus && focus == Handle(window_)) hadFocus_ = true;
            hold_.Pump();
        });
    }

    ~TTypeAhead() override {
        if (connection_ && qApp) qApp->removeNativeEventFilter(this);
    }

    static QWindow* Handle(const QPointer<QWidget>& widget) { return widget ? widget->windowHandle() : nullptr; }

    // The window the window system gives the keys to, from its focus events
    // in the order it sent them: the keys after a focus event in that order
    // go to its window. Qt's own focus window runs ahead of it (Qt takes a
    // window it asked to have activated for the focused one at once).
    void NoteFocus(const xcb_focus_in_event_t& event) {
        // The pointer's focus (the focus on the screen's root) and a grab
        // (a drop-down list taking the keyboard a while) move no focus.
        if (event.detail == XCB_NOTIFY_DETAIL_POINTER || event.mode == XCB_NOTIFY_MODE_GRAB ||
            event.mode == XCB_NOTIFY_MODE_UNGRAB) {
            return;
        }
        QWindow* top = TopWindowOf(event.event);
        if ((event.response_type & ~kSentByClient) == XCB_FOCUS_IN) {
            focused_ = top;
            if (active_ && Open() && top && top == Handle(window_)) hadFocus_ = true;
        } else if (focused_ == top) {
            focused_ = nullptr;
        }
        if (active_) Later();
    }

    // Keys go to window now, as the window system and Qt see it.
    bool HasFocus(const QPointer<QWidget>& window) const {
        QWindow* handle = Handle(window);
        return handle && QGuiApplication::focusWindow() == handle && (!connection_ || focused_ == handle);
    }

    // Another window of the program has the focus (a message, a question,
    // another window): none of the held window and the opener.
    bool OtherHasFocus() const {
        QWindow* held = Handle(window_);
        QWindow* caller = Handle(caller_);
        QWindow* focus = QGuiApplication::focusWindow();
        auto other = [&](QWindow* window) { return window && window != held && window != caller; };
        return other(focus) || other(focused_);
    }

    // The held window is on screen and not closing.
    bool Open() const { return window_ && window_->isVisible() && !closing_ && !Closing(*window_); }

    // Qt reads the X11 server's events in batches and gives them out
    // after: keys typed after the one that opened the held window, read with
    // it, would reach the window typed in once the (modal) held window blocks
    // it, and Qt would drop them there. Given out now, before the held window
    // is on screen, they are held with the rest; what else of the user's
    // reached the windows it blocks (a click, a close) is dropped as the
    // blocking would have dropped it.
    void TakeQueued() {
        if (!connection_ || !caller_ || taking_ || window_->windowModality() == Qt::NonModal) return;
        taking_ = true;
        hold_.TakingQueued(true);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::X11ExcludeTimers);
        hold_.TakingQueued(false);
        taking_ = false;
    }

    // The held window is about to leave the screen. Were it to go first, the
    // window manager would hand the focus it had on (to a window of its own a
    // while, on some, then to the window under it), and the keys typed
    // meanwhile would reach no window of the program: the window it was
    // opened from takes the focus first, as it would have it next, and the
    // window manager has none to hand on. Not when another window of the
    // program came up meanwhile (one the held window opened): the focus is
    // that one's.
    void GiveFocusBack() {
        if (!connection_ || !caller_ || !caller_->isVisible()) return;
        QWindow* caller = Handle(caller_);
        if (!caller) return;
        QWindow* modal = QGuiApplication::modalWindow();
        if (modal && modal != caller && modal != Handle(window_)) return;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top == window_ || !IsWindowProper(*top) || !top->isVisible()) continue;
            if (std::find(shownBefore_.begin(), shownBefore_.end(), top) == shownBefore_.end()) return;
        }
        xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(caller->winId()),
                            XCB_CURRENT_TIME);
        xcb_flush(connection_);
    }

    void Tick() {
        if (hold_.Awaiting() && sentAt_.isValid() && sentAt_.elapsed() > kSendBackMs) hold_.ForgetSent();
        if (active_ && !Open() && !closedAt_.isValid()) closedAt_.start();
        const bool late = closedAt_.isValid() && closedAt_.elapsed() > kAfterCloseMs;
        if (late) hold_.Drop();
        hold_.Pump();
        if (hold_.Holds()) return;
        if (!active_) {
            ticker_.stop();
            return;
        }
        if (Open()) {
            // Had the focus and the keys held: nothing to do until it closes.
            if (hadFocus_) ticker_.stop();
            return;
        }
        // Closed, the opener has the focus back (or another window has it, or
        // it never came): the hold is over.
        if (window_ && window_->isVisible()) return;
        if (Way() == TKeyHold::TWay::Wait && !late) return;
        active_ = false;
        window_ = nullptr;
        caller_ = nullptr;
        ticker_.stop();
    }

    static inline QPointer<TTypeAhead> instance_;
    TKeyHold hold_{*this};
    QPointer<QWidget> window_;           // the window held for
    QPointer<QWidget> caller_;           // the window that had the focus when the hold began
    std::vector<QPointer<QWidget>> shownBefore_;  // the windows on screen when the hold began
    bool active_ = false;                // a hold is on: from HoldFor until the opener has the focus back
    bool hadFocus_ = false;              // the held window has had the focus
    QPointer<QWindow> focused_;          // the window the window system gives the keys to
    bool closing_ = false;               // the held window began to close
    xcb_connection_t* connection_ = nullptr;  // the X11 server's, when the program runs on one
    bool nativeInstalled_ = false;       // the native filter was looked at
    bool laterAsked_ = false;            // a Pump is due from the event loop
    bool taking_ = false;                // giving out what Qt read before the hold began
    QTimer ticker_;                      // runs while keys are held
    QElapsedTimer sentAt_;               // when the last key was sent back
    QElapsedTimer closedAt_;             // when the held window was first seen closed
};

}  // namespace

void HoldTypeAheadFor(QWidget& window) { TTypeAhead::Instance().HoldFor(window); }

void TypeAheadFirst(QWidget& control, const QKeyEvent& press, const QKeyEvent& release) {
    TTypeAhead::Instance().First(control, press, release);
}

void TypeAheadWindowCloses(QWidget& window) {
    if (TTypeAhead* hold = TTypeAhead::Existing()) hold->Closes(window);
}

}  // namespace ostrel
