// Boxes with an input mask of digit parts between literals: a date
// ("00/00/99", the regional separator between day, month and year) or a
// period ("00/9999").
//
// Qt's own masked line edit types over a date in ways that store another
// date: entered by Tab it puts the cursor on its first blank and drops the
// selection, so the old digits stay under the new ones; a typed separator
// jumps to the next part and leaves the old digit of the part standing
// ("1/" over "12/17/26" keeps "12"); a digit typed into a full last part is
// dropped ("4/1/2025" keeps the year "20"). TMaskEdit types as the user
// means, whatever way the box was entered:
//  - entered by Tab, Shift+Tab, an access key, the program's focus (Enter
//    moving on, a picker closing) or a click, the box's text is wholly
//    selected, so the first key typed replaces it (a box without a mask is
//    selected by the program's focus too, as Qt selects it on Tab);
//  - a separator ("/", "-", ".", a blank or the mask's own literal) ends the
//    part the cursor stands in: the digits typed before the cursor in that
//    part become the part, right-aligned with leading zeros ("1" is "01"),
//    what stood after the cursor in it goes, and the cursor moves on to the
//    next part. A year part keeps just the digits typed, right-aligned after
//    blanks: "31/" in a year part of four places is the two digits 31, never
//    the year 0031. A separator at the start of a part (just moved there by
//    a full part) is no more than that move;
//  - a digit typed into a box whose last part is full widens that part, so
//    the box holds what was typed: a four-digit year is kept ("2025"), and
//    a text that is no date is refused when the box is read, never cut to
//    one that is. (A year that comes first has four places already,
//    QtInputMask.)
#pragma once

#include <QLineEdit>
#include <QString>

class QKeyEvent;

namespace ostrel {

class TMaskEdit : public QLineEdit {
public:
    explicit TMaskEdit(QWidget* Parent = nullptr);

    // Whether a date is being typed into the box: the last key typed was a
    // digit it took and the box still has blank places. A "-" typed now ends
    // a part of that date (a separator), where otherwise it steps the date
    // the box shows a day back.
    bool TypingDigits() const;
    // Whether the box's mask is Base widened by what was typed: the box keeps
    // its widened mask while it holds that text.
    bool WidenedFrom(const QString& Base) const;

protected:
    void keyPressEvent(QKeyEvent* Event) override;
    void focusInEvent(QFocusEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

private:
    // Handles a digit or a separator typed under the mask; false when the
    // key is Qt's to handle.
    bool TypeMasked(QKeyEvent* Event);
    // Gives the part at Index (of the mask's digit parts) Extra more digit
    // places, the text kept.
    void WidenPart(int Index, int Extra);

    bool lastKeyDigit_ = false;  // the last key typed was a digit taken
    bool clickEntering_ = false;  // the box was entered by a click, its press to come
    bool holdSelection_ = false;  // the button of that click is down
    QString narrowMask_;          // the mask before the box widened it
};

// Whether a "-" typed into Box ends a part of a date being typed (Box a
// TMaskEdit typing digits) rather than stepping its date.
bool MinusTypesSeparator(const QWidget* Box);

}  // namespace ostrel
