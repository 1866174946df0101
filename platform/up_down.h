// Controls that step a number by arrows. An up-down control: two arrow
// buttons beside a box, taking no focus, that step the value the box shows by
// one; a click takes the box's text first, as leaving the box takes it
// (TakeShownValue). A spin box: a box with its own arrows, whose steps, Enter
// and leaving take its text first. Either way the step starts from what was
// typed, and a text that is none of the box's values is refused with one
// message naming the box, and stays as typed: never put back to the last
// value, or replaced, without a word.
#pragma once

#include <QSpinBox>
#include <QWidget>
#include <functional>
#include <string>

class QLineEdit;

namespace ostrel {

class TUpDown : public QWidget {
    Q_OBJECT
public:
    // label names box in a refusal; its whole numbers step within minimum to
    // maximum.
    TUpDown(QWidget* parent, QLineEdit* box, std::string label, int minimum, int maximum);

    QLineEdit* Box() const { return box_; }
    // What a click does once the box's text is taken, in place of StepWhole
    // (a window whose box may show something other than a number).
    std::function<void(int step)> OnClick;

    // A click on an arrow: +1 up, -1 down.
    void Click(int step);
    // The box's whole number moved by step and kept within the range, shown in
    // the box with its text selected; a text that is no whole number is
    // refused, naming the box.
    void StepWhole(int step);

    int Min = 0;
    int Max = 0;

private:
    QLineEdit* box_;
    std::string label_;
};

class TSpinEdit : public QSpinBox {
    Q_OBJECT
public:
    // label names the box in a refusal: label + " must be between " + the
    // minimum + " and " + the maximum.
    TSpinEdit(QWidget* parent, std::string label);

protected:
    void stepBy(int steps) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Whether the text shown is a value of the box.
    bool ShowsValue() const;
    // ShowsValue, showing the refusal (the box kept, its text selected) when
    // it is not, as the check of a leaving.
    bool TakeText();
    std::string label_;
};

}  // namespace ostrel
