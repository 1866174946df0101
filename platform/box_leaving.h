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
// check. The focus going to a button that throws away what was typed (the
// window's Cancel, TForm::ThrowsAway) checks nothing: the text stays typed,
// and a command run later reads it (TValueBoxes::ReadTyped, or a dataset's
// post writing its data-aware boxes) and checks it then. A refused box stays
// in view (its page of a page control shown) with the focus and its text
// selected (KeepRefusedBox). A box left for a mouse press and refused keeps
// the focus, and the press acts on nothing: the control under the mouse is
// not pressed, stepped or opened (a slider doesn't keep stepping, a box
// doesn't open its picker), as the message took the mouse's release.
//
// No window checks a box on its own focus events: a box of a window's own
// value is one of its TValueBoxes, a data-aware box writes its field through
// the same rule (db_controls.h).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>

#include "platform/application.h"
#include "platform/form_base.h"  // TForm, which application.h needs whole

class QFocusEvent;
class QLineEdit;

namespace ostrel {

// Whether event (a focus-in or a focus-out) is the focus going away a while
// or coming back: another window, a message box, a menu or a pop-up.
bool IsFocusPause(const QFocusEvent& event);

// Whether a box's focus event is the user really leaving (a focus-out) or
// entering it (a focus-in): no pause, and no check of a leaving running (a
// refused check putting the focus back is no entering).
bool IsBoxFocusChange(const QFocusEvent& event);
inline bool IsBoxLeaving(const QFocusEvent& event) { return IsBoxFocusChange(event); }
inline bool IsBoxEntering(const QFocusEvent& event) { return IsBoxFocusChange(event); }

// Whether the check of a leaving is running (TBoxLeavingCheck lives).
bool BoxLeavingChecked();

// Whether box, losing the focus now, is left for a button of its window that
// throws away what was typed (TForm::ThrowsAway): nothing is checked then.
bool LeftToThrowAway(const QWidget& box);

// Puts the focus back in a refused box: its page of every page control above
// it shown, the box focused, its text selected.
void KeepRefusedBox(QWidget& box);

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

// Refuses the text a box shows, which is none of the box's values, naming
// the box by its label ("'2o26' is not a valid integer value for 'Year'",
// RefuseTypedText): the box is kept (KeepRefusedBox) and its text stays as
// typed.
[[noreturn]] void RefuseBoxText(QLineEdit& box, const char* what, const std::string& label);

// Takes the text a box shows as its value, before a key, an arrow, a button
// or a pop-up acts on that value (+ and -, the arrows of an up-down control,
// a calendar, a copy to other boxes): text typed and not yet taken is checked
// and written as leaving the box does (a box of the window's TValueBoxes is
// read, a data-aware box writes its field). A text that is none of the box's
// values is refused, naming the box, and rises with the box kept: nothing
// acts on a value the box doesn't show.
void TakeShownValue(QWidget& box);

// Runs act on the value box shows: TakeShownValue first, checked as a
// leaving is (its refusal shown once); then act, whose failure the
// application shows. False when the box's text was refused or act failed.
template <class F>
bool ActOnShownValue(QWidget& box, F&& act) {
    if (!CheckBoxLeaving([&] { TakeShownValue(box); })) return false;
    bool done = false;
    RunGuarded([&] {
        act();
        done = true;
    });
    return done;
}

// The boxes of a window whose typed text becomes a value of the window (a
// period, a year, an amount, a date) that its commands use. Each box is read
// when the user leaves it (by the rule above) and, before a command runs, by
// ReadTyped when it holds text typed and not yet read: the value the command
// uses is the value checked. Entering a box shows its value for editing with
// the text selected; a box holding text typed and not yet read keeps it
// (after a refusal, after the focus went to Cancel and came back); Esc in a
// box holding text typed shows the value again, before Esc is the window's;
// the window closing throws away what was typed and not read. Owned by the
// window.
class TValueBoxes : public QObject {
public:
    explicit TValueBoxes(TForm& window);

    // read: checks the box's text and takes it as the window's value, then
    // shows the value as the box shows it when not edited; a refusal raises
    // (the box is kept by KeepRefusedBox). enter: shows the value for editing
    // (none: the text stays).
    void Add(QLineEdit* box, std::function<void()> read, std::function<void()> enter = {});
    bool Contains(const QObject* box) const;
    // Whether box holds text the user typed and that was not read since.
    bool Typed(const QObject* box) const;
    // Reads box now, as leaving it does; a refusal rises with the box kept.
    void Read(QLineEdit* box);
    // Reads, in the order added, every box holding text typed and not read
    // since, and the box holding the focus (which then shows its value for
    // editing again); the first refusal rises with its box kept. A command
    // runs this before it uses the values.
    void ReadTyped();
    // ReadTyped for one box.
    void ReadTyped(QLineEdit* box);
    // The value boxes of box's window that hold box; none when it has none.
    static TValueBoxes* Holding(const QWidget& box);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TBox {
        QLineEdit* Box;
        std::function<void()> ReadText;
        std::function<void()> Enter;
        bool Typed = false;    // the text is the user's, not read since
        bool Editing = false;  // the user's edit is changing the text now
    };
    TBox* Find(const QObject* box) const;

    TForm& window_;
    std::vector<std::unique_ptr<TBox>> boxes_;
};

}  // namespace ostrel
