// Keys typed while a window opened by a key is on its way to the screen, and
// while it goes again.
//
// A window that a key opens (an account picker opened by the first digit of a
// code, the calendar opened by Ctrl+Enter) becomes the active window only once
// the window manager has framed and focused it: a fifth of a second, more on a
// busy machine. The window system addresses the keys typed meanwhile to the
// window typed in, which the new modal window blocks, and Qt drops them there;
// Enter would then take what the first key alone found.
//
// Held for such a window (HoldTypeAheadFor, as it is shown), the keys
// addressed to the window typed in (the opener) are kept until the held window
// first has the focus, and then given to its focused control in the order
// typed; the key that opened it, given to it again, comes first. Keys addressed
// to any other window (a drop-down list, a message, another window the user
// opened since) go to it untouched. Once the held window has the focus and has
// had the keys kept for it, the hold lets go until the window closes.
//
// When it closes, the window it was opened from takes the focus before the
// held window leaves the screen, so that the window manager has no focus to
// hand on and no key typed meanwhile reaches no window; the keys that still
// reach the closing window (typed right after Enter, while it was on its way
// out) and those typed until the opener has the focus back go to the opener's
// focused control, in order, each once. Another window taking the focus
// meanwhile (a message, a question) drops what is held: no key typed before a
// question answers it. Never held for a message box.
//
// Two roads lead here. The keys the window system sends (on X11 the core key
// events, which Qt drops for a blocked window before any event filter of the
// application sees them) are held in a native event filter and sent back to
// the focused window through the window system, one at a time, each after the
// one before has come back, so that they arrive in order among the keys typed
// later. Key events that Qt delivers to a control (posted or sent by the
// program, or read from the window system before the hold began or before the
// held window began to close) are held by an event filter of the application
// and sent to the focused control. TKeyHold keeps the order of both; TTypeAhead
// (in type_ahead.cpp) ties it to the windows.
#pragma once

#include <QKeyEvent>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>

class QWidget;

namespace ostrel {

// Holds the keys typed from now on for window, a top-level window being shown
// because of a key (or a click) in another window of the program: call it as
// the window shows, before the program waits for events. A later call for
// another window holds for that one from then on.
void HoldTypeAheadFor(QWidget& window);

// Types press and its release into control, ahead of every key held for
// control's window: the key that opened the window, given again to the control
// that answers it. Without a hold for that window both are posted to control.
void TypeAheadFirst(QWidget& control, const QKeyEvent& press, const QKeyEvent& release);

// Told by a modal window just before it leaves the screen (TForm::ShowModal):
// a window held for gives the focus back to the window it was opened from
// first. Does nothing for a window no hold is for.
void TypeAheadWindowCloses(QWidget& window);

// The order of the held keys, apart from the windows, so that tests can drive
// it with made-up events. Its route says which keys are held and where they
// can go, and takes them there.
class TKeyHold {
public:
    // A key event as the X11 server sends it (xcb_key_press_event_t and
    // xcb_key_release_event_t, 32 bytes: response type 2 or 3 at 0, with bit
    // 0x80 set when another client sent it, detail at 1, time at 4, root at 8,
    // event window at 12, child at 16, root and event coordinates at 20 to 27,
    // state at 28, same-screen at 30).
    using TNativeEvent = std::array<std::uint8_t, 32>;

    // Where held keys can go now.
    enum class TWay {
        Wait,     // the window they are for doesn't have the focus yet
        Deliver,  // the window they are for has the focus
        Drop,     // another window took the focus: what is held goes
    };

    class TRoute {
    public:
        virtual ~TRoute() = default;
        // Whether keys are held for a window that is open: the key that
        // opened it is still its own.
        virtual bool Holding() const = 0;
        // Whether a key the window system addresses to window (its id) is
        // the hold's now: held, or kept behind the keys held.
        virtual bool Catches(std::uint32_t window) const = 0;
        virtual TWay Way() const = 0;
        // Sends event back to the window the held keys are for through the
        // window system (the event window to set is the route's).
        virtual void Resend(TNativeEvent& event) = 0;
        // Gives event to the focused control.
        virtual void Give(QKeyEvent& event) = 0;
        // Asks for Pump to run soon, from the event loop.
        virtual void Later() = 0;
    };

    explicit TKeyHold(TRoute& route) : route_(route) {}
    TKeyHold(const TKeyHold&) = delete;
    TKeyHold& operator=(const TKeyHold&) = delete;

    // A window-system event about to be handled by Qt (event points at its
    // bytes, at least 32). True when it is held: Qt must not handle it. Key
    // events the route catches only; one sent back by Pump passes on its way
    // back.
    bool TakeNative(const void* event);
    // A key event that Qt delivers to a control where it doesn't belong now;
    // kept, to be given in its turn.
    void TakeQt(const QKeyEvent& event);
    // While taking is on, Qt gives out key events it read before (TakeQt):
    // the window-system keys caught meanwhile, read after them, are kept
    // apart and go behind them when it is turned off.
    void TakingQueued(bool taking);
    // A key event to give ahead of every key held, after those given first
    // before it: the key that opened the window, given to it alone (dropped
    // when the window closes before taking it).
    void TakeFirst(const QKeyEvent& event);
    // Gives the held keys in order while the way allows: a key given to Qt at
    // once, a window-system key sent back and waited for (the rest waits until
    // it is back).
    void Pump();
    // Gives up waiting for the key sent back (the window went before it came
    // back); Pump goes on with the next.
    void ForgetSent() { awaiting_ = false; }
    // Throws away the keys held.
    void Drop() { keys_.clear(); }
    // Throws away the keys given first that are still held (a window that
    // went before it took the key that opened it).
    void DropFirst();

    // Keys are held, or one sent back has yet to come back.
    bool Holds() const { return !keys_.empty() || !behind_.empty() || awaiting_; }
    bool Awaiting() const { return awaiting_; }
    std::size_t HeldCount() const { return keys_.size(); }

private:
    struct THeld {
        bool native = false;
        TNativeEvent event{};            // native: the window system's event
        std::unique_ptr<QKeyEvent> key;  // otherwise: Qt's
        bool first = false;              // given ahead of the rest (TakeFirst)
    };

    TRoute& route_;
    std::deque<THeld> keys_;   // in the order they are to be given
    std::deque<THeld> behind_; // caught while taking queued keys: behind them
    bool takingQueued_ = false;
    bool awaiting_ = false;    // sent_ is on its way back
    TNativeEvent sent_{};      // the last event sent back
};

}  // namespace ostrel
