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
    if (!route_.Holding() && !Holds()) return false;
    const TWay way = route_.Way();
    if (way == TWay::Drop) {
        // Another window has the focus (a message): what was typed before it
        // goes, and what comes now is its own.
        keys_.clear();
        return false;
    }
    // Nothing held before it and the window it is for has the focus: Qt gives
    // it there itself.
    if (way == TWay::Deliver && !Holds()) return false;
    THeld held;
    held.native = true;
    std::memcpy(held.event.data(), bytes, held.event.size());
    keys_.push_back(std::move(held));
    route_.Later();
    return true;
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

void TKeyHold::Pump() {
    // The key that opened the window is that window's alone: given back to
    // the window typed in, it would open it again.
    if (!route_.Holding()) std::erase_if(keys_, [](const THeld& h) { return h.first; });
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
constexpr int kSendBackMs = 500;
// How long keys held after their window closed wait for the window it was
// opened from to have the focus back.
constexpr int kAfterCloseMs = 2000;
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

class TTypeAhead final : public QObject, public QAbstractNativeEventFilter, public TKeyHold::TRoute {
public:
    static TTypeAhead& Instance() {
        static QPointer<TTypeAhead> instance;
        if (!instance) instance = new TTypeAhead(qApp);
        return *instance;
    }

    void HoldFor(QWidget& window) {
        window_ = window.window();
        // The window typed in: the keys held when the window closes are its.
        caller_ = QGuiApplication::focusWindow();
        callerWidget_ = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (caller_ && top != window_ && top->windowHandle() == caller_) callerWidget_ = top;
        }
        shownBefore_.clear();
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top != window_ && IsWindowProper(*top) && top->isVisible()) shownBefore_.push_back(top);
        }
        closedAt_.invalidate();
        // First among the application's filters: the keys held go to no other.
        qApp->installEventFilter(this);
        if (!nativeInstalled_) {
            if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
                connection_ = x11->connection();
                qApp->installNativeEventFilter(this);
            }
            nativeInstalled_ = true;
        }
        ticker_.start();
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

    bool Holding() const override { return window_ && window_->isVisible() && !Closing(*window_); }

    TKeyHold::TWay Way() const override {
        QWindow* focus = QGuiApplication::focusWindow();
        QWindow* held = window_ ? window_->windowHandle() : nullptr;
        QWindow* modal = QGuiApplication::modalWindow();
        if (Holding()) {
            // A window shown over it (a message) takes what comes from now on.
            if (modal && modal != held) return TKeyHold::TWay::Drop;
            if (focus && focus == held) return TKeyHold::TWay::Deliver;
            if (!focus || focus == caller_) return TKeyHold::TWay::Wait;
            return TKeyHold::TWay::Drop;
        }
        // Closing: it hides once its modal loop ends.
        if (window_ && window_->isVisible()) return TKeyHold::TWay::Wait;
        // Closed: the rest goes to the window it was opened from, unless
        // another window came in between (a message that the window typed in
        // showed). The window system may not have given that window the focus
        // back yet (a window manager takes its time): Qt's own focus may still
        // name the hidden window then, and the keys go to the window they are
        // sent to.
        if (!callerWidget_ || !callerWidget_->isVisible()) return TKeyHold::TWay::Drop;
        if (modal && modal != caller_) return TKeyHold::TWay::Drop;
        if (focus && focus != caller_ && focus != held && focus->isVisible()) return TKeyHold::TWay::Drop;
        return TKeyHold::TWay::Deliver;
    }

    void Resend(TKeyHold::TNativeEvent& event) override {
        sentAt_.start();
        QWidget* to = Holding() ? window_.data() : callerWidget_.data();
        QWindow* handle = to ? to->windowHandle() : nullptr;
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
        // the window it was opened from.
        QWidget* to = Holding() ? window_.data() : callerWidget_.data();
        if (!to) return;
        QWidget* target = to->focusWidget() ? to->focusWidget() : to;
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
        if (event->type() == QEvent::Hide && watched == window_ && window_) GiveFocusBack();
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
        if (!Holding()) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() == window_) return false;
        hold_.TakeQt(*static_cast<QKeyEvent*>(event));
        return true;
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != QByteArrayLiteral("xcb_generic_event_t")) return false;
        return hold_.TakeNative(message);
    }

private:
    explicit TTypeAhead(QObject* parent) : QObject(parent) {
        ticker_.setInterval(kTickMs);
        connect(&ticker_, &QTimer::timeout, this, [this] { Tick(); });
        // The focus coming is what the held keys wait for.
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this] { hold_.Pump(); });
    }

    ~TTypeAhead() override {
        if (connection_ && qApp) qApp->removeNativeEventFilter(this);
    }

    // The held window has just been hidden. The window system gives the
    // focus it had to no window of the program until the window manager
    // focuses another (a while, on a busy machine), and the keys typed
    // meanwhile reach none: the window it was opened from takes the focus
    // back at once, as it would have it next. Not when another window of the
    // program came up meanwhile (one the held window opened): the focus is
    // that one's.
    void GiveFocusBack() {
        if (!connection_ || !callerWidget_ || !callerWidget_->isVisible() || !caller_) return;
        QWindow* modal = QGuiApplication::modalWindow();
        if (modal && modal != caller_) return;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top == window_ || !IsWindowProper(*top) || !top->isVisible()) continue;
            if (std::find(shownBefore_.begin(), shownBefore_.end(), top) == shownBefore_.end()) return;
        }
        xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(caller_->winId()),
                            XCB_CURRENT_TIME);
        xcb_flush(connection_);
        // Qt takes a window it asked the window manager to activate for the
        // focused one as soon as it has asked, before the window system says
        // so; one hidden before the window manager focused it would stay
        // Qt's focused window, and every key would go to it. Asking for the
        // window typed in puts Qt right, and tells the window manager.
        callerWidget_->activateWindow();
    }

    void Tick() {
        if (hold_.Awaiting() && sentAt_.isValid() && sentAt_.elapsed() > kSendBackMs) hold_.ForgetSent();
        if (!Holding()) {
            if (!closedAt_.isValid()) closedAt_.start();
            if (closedAt_.elapsed() > kAfterCloseMs) hold_.Drop();
        }
        hold_.Pump();
        if (!Holding() && !hold_.Holds()) {
            ticker_.stop();
            window_ = nullptr;
            caller_ = nullptr;
            callerWidget_ = nullptr;
        }
    }

    TKeyHold hold_{*this};
    QPointer<QWidget> window_;           // the window held for
    QPointer<QWindow> caller_;           // the window that had the focus when the hold began
    QPointer<QWidget> callerWidget_;     // its widget
    std::vector<QPointer<QWidget>> shownBefore_;  // the windows on screen when the hold began
    xcb_connection_t* connection_ = nullptr;  // the X11 server's, when the program runs on one
    bool nativeInstalled_ = false;       // the native filter was looked at
    bool laterAsked_ = false;            // a Pump is due from the event loop
    QTimer ticker_;                      // runs while keys are held
    QElapsedTimer sentAt_;               // when the last key was sent back
    QElapsedTimer closedAt_;             // when the held window was first seen closed
};

}  // namespace

void HoldTypeAheadFor(QWidget& window) { TTypeAhead::Instance().HoldFor(window); }

void TypeAheadFirst(QWidget& control, const QKeyEvent& press, const QKeyEvent& release) {
    TTypeAhead::Instance().First(control, press, release);
}

}  // namespace ostrel
