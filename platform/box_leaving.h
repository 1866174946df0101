// Boxes that check their value when the user leaves them, all by one rule.
//
// A box checks once per leaving the user makes: Tab or Shift+Tab, a click on
// another control, Enter moving on, an access key, the program moving the
// focus on, or the program's own leaving of the box before a command that
// keeps the focus where it is (LeaveFocusedBox). The focus going away only a
// while is no leaving: a message box, another window, a menu or a pop-up
// taking it and giving it back; the box is neither left nor entered and keeps
// what was typed. While one box's leaving is checked (the check, its message
// and the focus put back in that box) no other leaving is checked: a refusal
// puts the focus back in its own box only and never starts another box's
// check.
#pragma once

#include "platform/application.h"
#include "platform/form_base.h"  // TForm, which application.h needs whole

class QFocusEvent;

namespace ostrel {

// Whether event (a focus-in or a focus-out) is the focus going away a while
// or coming back: another window, a message box, a menu or a pop-up.
bool IsFocusPause(const QFocusEvent& event);

// Whether a box's focus-out is a leaving that its check must read: no pause,
// and no check of a leaving running.
bool IsBoxLeaving(const QFocusEvent& event);

// Whether a box's focus-in is the user entering it: no pause, and not a
// refused check putting the focus back.
bool IsBoxEntering(const QFocusEvent& event);

// Whether the check of a leaving is running (TBoxLeavingCheck lives).
bool BoxLeavingChecked();

// Marks the check of a leaving while it lives: the check, the message of a
// refusal and putting the focus back in the box. Scopes nest.
class TBoxLeavingCheck {
public:
    TBoxLeavingCheck();
    ~TBoxLeavingCheck();
    TBoxLeavingCheck(const TBoxLeavingCheck&) = delete;
    TBoxLeavingCheck& operator=(const TBoxLeavingCheck&) = delete;
};

// Runs check as the check of a leaving; a refusal (an exception) is shown by
// the application (RunGuarded). True when the check passed.
template <class F>
bool CheckBoxLeaving(F&& check) {
    TBoxLeavingCheck checking;
    bool passed = false;
    RunGuarded([&] {
        check();
        passed = true;
    });
    return passed;
}

}  // namespace ostrel
