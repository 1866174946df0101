// Keys typed while a window opened by a key is on its way (type_ahead.h): the
// order in which the held keys reach Qt, driven with made-up X11 key events.
#include "platform/type_ahead.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace ostrel {
namespace {

using TWay = TKeyHold::TWay;

// The windows of the scripted route: the keys are typed in the first; the
// second is another window of the program (a drop-down list, a message).
constexpr std::uint8_t kTypedIn = 0x01;
constexpr std::uint8_t kOther = 0x03;

// A route whose window state the test sets, with the X11 server standing
// between it and Qt: a key sent back waits in the server until the test
// brings it. What reaches Qt, in order, is written down as the keys' letters.
class TScriptedRoute : public TKeyHold::TRoute {
public:
    bool holding = true;
    bool catches = true;  // the keys of the window typed in are the hold's
    TWay way = TWay::Wait;
    std::deque<TKeyHold::TNativeEvent> server;  // sent back, not yet come back
    std::string reached;                        // the keys Qt handled, in order

    bool Holding() const override { return holding; }
    bool Catches(std::uint32_t window) const override { return catches && window != kOther; }
    TWay Way() const override { return way; }
    void Resend(TKeyHold::TNativeEvent& event) override {
        event[12] = 0x02;  // the focused window's
        TKeyHold::TNativeEvent back = event;
        back[0] |= 0x80;   // the server marks it sent by a client
        back[2] = 0x5a;    // and gives it its own sequence number
        back[3] = 0x01;
        server.push_back(back);
    }
    void Give(QKeyEvent& event) override { reached += event.text().toStdString(); }
    void Later() override {}
};

// A key press as the X11 server sends it for the key of letter (the letter
// stands for its key code), addressed to window.
TKeyHold::TNativeEvent Press(char letter, std::uint32_t time, std::uint8_t window = kTypedIn) {
    TKeyHold::TNativeEvent e{};
    e[0] = 2;
    e[1] = static_cast<std::uint8_t>(letter);
    e[4] = static_cast<std::uint8_t>(time);
    e[12] = window;
    return e;
}

TEST(TypeAheadTest, HeldKeysReachTheWindowInTheOrderTyped) {
    // Steps: a lowercase letter is a key typed (a press, then its release);
    // a digit a key typed into another window (a drop-down list, a message);
    // 'O' a key press another client sent; 'F' the key that opened the window,
    // given first (as "F"); between '[' and ']' Qt gives out the keys it read
    // before the hold began, 'Q' one of them (as "Q"); 'W', 'D', 'X' the way
    // (wait, deliver, drop); 'C' the hold lets go of the window typed in; 'N'
    // the window closed (and the hold let go); 'P' a pump; 'B' the server
    // brings back the key it holds; 'L' that key is lost (its window went).
    struct Case {
        const char* steps;
        const char* reached;  // the letters of the presses Qt handled, in order
    };
    const Case cases[] = {
        // Held while the window is on its way, then sent back one by one.
        {"Wabc" "DPBPBPBPBPBPB", "abc"},
        // A key typed while one is on its way back waits behind it.
        {"Wab" "DPx" "BPBPBPBPBPB", "abx"},
        {"Wa" "DPB" "y" "PBPBPBPB", "ay"},
        // The key that opened the window comes before every key held.
        {"Wab" "F" "DPBPBPBPB", "Fab"},
        // ... and goes with the window: given back to the window typed in,
        // it would open the window again.
        {"Wa" "F" "N" "DPBPB", "a"},
        // A key from another client is typing too.
        {"WaO" "DPBPBPB", "aO"},
        // Nothing held and the window has the focus: straight through.
        {"Da", "a"},
        // No hold: untouched.
        {"Na", "a"},
        // Another window took the focus (a message): what was held goes,
        // what is typed now is its own.
        {"Wab" "Xc", "c"},
        // ... also one already on its way back when a message opened.
        {"Wab" "DPX" "c" "B", "c"},
        // One back while the way is shut again goes first again.
        {"Wab" "DPW" "B" "DPBPBPBPB", "ab"},
        // A key sent back never comes (its window went): the next goes on.
        {"Wab" "DPL" "PBPBPB", "b"},
        // Keys typed into another window (a drop-down list, a message) go
        // there at once, while keys are held and after.
        {"Wa1b2" "DPBPBPBPB", "12ab"},
        {"Wab" "DP" "3" "BPBPBPB", "3ab"},
        // Let go: the keys of the window typed in go there untouched.
        {"Wa" "DPBPB" "C" "b", "ab"},
        // Keys Qt read before the hold began come before the keys the window
        // system sends while Qt gives them out.
        {"W" "[" "a" "Q" "]" "b" "DPBPBPBPBPB", "Qab"},
        {"W" "F" "[" "Q" "a" "]" "DPBPBPB", "FQa"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        TScriptedRoute route;
        TKeyHold hold(route);
        std::uint32_t time = 100;
        auto arrive = [&](const TKeyHold::TNativeEvent& e) {
            if (!hold.TakeNative(e.data()) && (e[0] & 0x7f) == 2) route.reached += static_cast<char>(e[1]);
        };
        auto type = [&](char key, std::uint8_t window) {
            TKeyHold::TNativeEvent press = Press(key, ++time, window);
            arrive(press);
            TKeyHold::TNativeEvent release = press;
            release[0] = 3;
            release[4] = static_cast<std::uint8_t>(++time);
            arrive(release);
        };
        for (const char* s = c.steps; *s; ++s) {
            const char step = *s;
            if (step >= 'a' && step <= 'z') {
                type(step, kTypedIn);
            } else if (step >= '0' && step <= '9') {
                type(step, kOther);
            } else if (step == '[' || step == ']') {
                hold.TakingQueued(step == '[');
            } else if (step == 'Q') {
                hold.TakeQt(QKeyEvent(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, QStringLiteral("Q")));
            } else if (step == 'C') {
                route.catches = false;
            } else if (step == 'O') {
                TKeyHold::TNativeEvent sent = Press('O', ++time);
                sent[0] |= 0x80;
                arrive(sent);
            } else if (step == 'F') {
                hold.TakeFirst(QKeyEvent(QEvent::KeyPress, Qt::Key_F, Qt::NoModifier, QStringLiteral("F")));
            } else if (step == 'W') {
                route.way = TWay::Wait;
            } else if (step == 'D') {
                route.way = TWay::Deliver;
            } else if (step == 'X') {
                route.way = TWay::Drop;
            } else if (step == 'N') {
                route.holding = false;
                route.catches = false;
            } else if (step == 'P') {
                hold.Pump();
            } else if (step == 'B' && !route.server.empty()) {
                TKeyHold::TNativeEvent back = route.server.front();
                route.server.pop_front();
                arrive(back);
            } else if (step == 'L' && !route.server.empty()) {
                route.server.pop_front();
                hold.ForgetSent();
            }
        }
        EXPECT_EQ(route.reached, c.reached);
        EXPECT_FALSE(hold.Holds());
        EXPECT_TRUE(route.server.empty());
    }
}

TEST(TypeAheadTest, OnlyKeyEventsAreHeld) {
    TScriptedRoute route;
    TKeyHold hold(route);
    // A focus-in (9) and a motion (6) while keys are held pass on.
    for (std::uint8_t type : {9, 6}) {
        TKeyHold::TNativeEvent e{};
        e[0] = type;
        EXPECT_FALSE(hold.TakeNative(e.data()));
    }
    EXPECT_TRUE(hold.TakeNative(Press('a', 1).data()));
    EXPECT_EQ(hold.HeldCount(), 1u);
}

}  // namespace
}  // namespace ostrel
