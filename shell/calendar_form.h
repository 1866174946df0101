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
// week; Enter takes the date, Esc cancels; a click on a day or on Today takes
// that day.
#pragma once

#include <QPointer>

#include "storage/lib/date_time.h"
#include "platform/form_base.h"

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
    // Sizes the client to the designed size or, when the desktop font needs
    // more, to what the grid, the titles and the Today button need.
    void FitClientToFont();

    vovida::TDateTime date_ = 0;   // the calendar's date
    vovida::TDateTime today_ = 0;  // date and time of the last showing
};

extern QPointer<TfrmCalendar> frmCalendar;

}  // namespace ostrel
