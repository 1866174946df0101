// TfrmCalendar (component name "frmCalendar"): the program's one modal date
// picker, made at start-up and kept for the whole run. A caller sets the
// caption and the date, places it under its date box, shows it modally and on
// OK takes GetDate:
//
//   frmCalendar->setWindowTitle("Transaction Date");
//   frmCalendar->SetDate(dateInBox);
//   frmCalendar->PlaceUnder(editDate);
//   if (frmCalendar->ShowModal() == mrOk) dateInBox = frmCalendar->GetDate();
//
// Keys: Left and Right move a day (with Ctrl alone a month), Up and Down a
// week; digits typed choose that day of the month shown ("1", "5": the 15th),
// those that name no day of it are refused with a beep; Enter takes the date,
// Esc cancels; a click on a day or on Today takes that day. The calendar
// reads no typed date of its own: keys that name no day (a date typed,
// "15/2/26") are refused too, and Enter after them says so and takes nothing.
#pragma once

#include <QPointer>
#include <QString>

#include "storage/lib/date_time.h"
#include "platform/form_base.h"
#include "platform/unmatched_text.h"

class QCalendarWidget;
class QFrame;
class QLabel;
class QPushButton;
class QToolButton;

namespace ostrel {

class TfrmCalendar : public TForm {
    Q_OBJECT
public:
    TfrmCalendar();

    // Sets the calendar's date (the grid shows its month with the day selected;
    // the title follows).
    void SetDate(vovida::TDateTime date);
    // The calendar's date (with the time of the showing when Today was picked).
    vovida::TDateTime GetDate() const { return date_; }
    // Places the window just below the control, left edges aligned, moved up or
    // left to stay on the screen.
    void PlaceUnder(const QWidget* control);

    void btnPrevMonthClick();
    void btnNextMonthClick();
    void btnTodayClick();

    QLabel* lblTitle = nullptr;
    QToolButton* btnPrevMonth = nullptr;
    QToolButton* btnNextMonth = nullptr;
    QCalendarWidget* Calendar1 = nullptr;
    QToolButton* btnToday = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void FormShow() override;
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;

private:
    void Calendar1Change();
    void MoveMonths(int months);
    // Shows date, keeping what was typed.
    void ShowDate(vovida::TDateTime date);
    // A key typed (a digit, or another character, which names no day).
    void TypeDay(const QString& key);
    // Enter: refuses keys typed that name no day of the month shown.
    void TakeTypedDay();
    // Sizes the client to the designed size or, when the desktop font needs
    // more, to what the grid, the titles and the Today button need.
    void FitClientToFont();

    vovida::TDateTime date_ = 0;   // the calendar's date
    vovida::TDateTime today_ = 0;  // date and time of the last showing
    QString typedDay_;             // the digits typed that name the day shown
    TUnmatchedText unmatched_;     // the keys typed that name no day
};

extern QPointer<TfrmCalendar> frmCalendar;

}  // namespace ostrel
