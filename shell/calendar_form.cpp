/*
 * Shows a small month calendar in which a date is picked by mouse, arrow keys or typed day number.
 * The date in hand is date_, whose fraction is the time of day; the grid and title are redrawn
 * from it. SetDate forgets the digits typed so far and calls ShowDate, while TypeDay calls
 * ShowDate directly so that a second digit can join the first. A click on a day, the Today button
 * and Enter close the window with mrOk, but Enter is refused while the typed keys name no day.
 */
#include "shell/calendar_form.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/application.h"
#include "platform/screen_text.h"
#include "platform/type_ahead.h"
#include "shell/program_images.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/database_error.h"

namespace ostrel {

// A QPointer turns null by itself when the form is destroyed, so test it before use.
QPointer<TfrmCalendar> frmCalendar;

using vovida::TDateTime;

namespace {

QDate ToQDate(TDateTime value) {
    int y, m, d;
    vovida::DecodeDate(value, y, m, d);
    return QDate(y, m, d);
}

// The result carries no time of day; MoveMonths and TypeDay add the fraction of date_ back
// themselves.
TDateTime FromQDate(const QDate& date) {
    TDateTime value = 0;
    vovida::TryEncodeDate(date.year(), date.month(), date.day(), value);
    return value;
}

}  // namespace

TfrmCalendar::TfrmCalendar() : TForm(QStringLiteral("frmCalendar")) {
    SetBorderStyle(TBorderStyle::ToolWindow);
    SetKeyPreview(true);
    setWindowTitle(QStringLiteral("Calendar"));

    auto* layout = new QVBoxLayout(Client());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* panel1 = new QFrame(Client());
    panel1->setObjectName(QStringLiteral("Panel1"));
    panel1->setFixedHeight(Scaled(30));
    auto* top = new QHBoxLayout(panel1);
    top->setContentsMargins(Scaled(2), 0, Scaled(2), 0);
    btnPrevMonth = new QToolButton(panel1);
    btnPrevMonth->setObjectName(QStringLiteral("btnPrevMonth"));
    btnPrevMonth->setAutoRaise(true);
    btnPrevMonth->setIcon(ProgramImage(TProgramImage::PrevMonth));
    btnPrevMonth->setFixedSize(Scaled(25), Scaled(25));
    // Without focus of their own, the buttons leave the keyboard with the grid after a click.
    btnPrevMonth->setFocusPolicy(Qt::NoFocus);
    lblTitle = new QLabel(panel1);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblTitle->setAlignment(Qt::AlignCenter);
    QFont titleFont = lblTitle->font();
    titleFont.setPixelSize(Scaled(13));
    lblTitle->setFont(titleFont);
    btnNextMonth = new QToolButton(panel1);
    btnNextMonth->setObjectName(QStringLiteral("btnNextMonth"));
    btnNextMonth->setAutoRaise(true);
    btnNextMonth->setIcon(ProgramImage(TProgramImage::NextMonth));
    btnNextMonth->setFixedSize(Scaled(25), Scaled(25));
    btnNextMonth->setFocusPolicy(Qt::NoFocus);
    top->addWidget(btnPrevMonth);
    top->addWidget(lblTitle, 1);
    top->addWidget(btnNextMonth);
    layout->addWidget(panel1);

    auto* bevel = new QFrame(Client());
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setFixedHeight(1);
    layout->addWidget(bevel);

    Calendar1 = new QCalendarWidget(Client());
    Calendar1->setObjectName(QStringLiteral("Calendar1"));
    Calendar1->setNavigationBarVisible(false);
    Calendar1->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    Calendar1->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    Calendar1->setFirstDayOfWeek(Qt::Sunday);
    Calendar1->setGridVisible(false);
    // Digits typed are the calendar's own (TypeDay): the widget's date editor
    // would read them as a date of its own, another month's or year's.
    Calendar1->setDateEditEnabled(false);
    // The widget draws weekends in red by default; this gives them the same black as other days.
    QTextCharFormat plain;
    plain.setForeground(Qt::black);
    for (Qt::DayOfWeek day : {Qt::Saturday, Qt::Sunday}) Calendar1->setWeekdayTextFormat(day, plain);
    QPalette palette = Calendar1->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    palette.setColor(QPalette::Text, Qt::black);
    Calendar1->setPalette(palette);
    layout->addWidget(Calendar1, 1);

    auto* panel2 = new QFrame(Client());
    panel2->setObjectName(QStringLiteral("Panel2"));
    panel2->setFixedHeight(Scaled(29));
    auto* bottom = new QHBoxLayout(panel2);
    bottom->setContentsMargins(Scaled(5), Scaled(2), Scaled(5), Scaled(2));
    btnToday = new QToolButton(panel2);
    btnToday->setObjectName(QStringLiteral("btnToday"));
    btnToday->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    btnToday->setFocusPolicy(Qt::NoFocus);
    bottom->addWidget(btnToday);
    layout->addWidget(panel2);

    // OK and Cancel give Enter and Esc their meaning; nobody sees them.
    btnOK = new QPushButton(QStringLiteral("&OK"), Client());
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->hide();
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), Client());
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->hide();
    SetButtonModalResult(btnOK, mrOk);
    SetButtonModalResult(btnCancel, mrCancel);
    SetDefaultButton(btnOK);
    SetCancelButton(btnCancel);

    // Comes after the widgets are built, because it measures them.
    FitClientToFont();

    connect(btnPrevMonth, &QToolButton::clicked, this, [this] { btnPrevMonthClick(); });
    connect(btnNextMonth, &QToolButton::clicked, this, [this] { btnNextMonthClick(); });
    connect(btnToday, &QToolButton::clicked, this, [this] { btnTodayClick(); });
    // Reached when the widget itself moves the selection. ShowDate blocks this signal: otherwise
    // typing "1" would clear typedDay_ here, and a following "5" would mean the 5th instead of the
    // 15th.
    connect(Calendar1, &QCalendarWidget::selectionChanged, this, [this] {
        date_ = FromQDate(Calendar1->selectedDate());
        typedDay_.clear();
        unmatched_.Clear();
        Calendar1Change();
    });
    // Clicking the day already selected changes no selection, so the click has to set the date and
    // accept it by itself.
    connect(Calendar1, &QCalendarWidget::clicked, this, [this](QDate day) {
        SetDate(FromQDate(day));
        SetModalResult(mrOk);
    });
    SetDate(vovida::Today());
}

void TfrmCalendar::FitClientToFont() {
    // The designed 186 x 169 holds the grid in a small desktop font. In a
    // larger one the grid's columns are too narrow for the day names ("Wed"
    // drawn as "...") and its rows too low for six weeks, so the client grows
    // to what the grid, the widest month title and the Today button need.
    const QSize grid = Calendar1->minimumSizeHint();
    // Month names differ in width, so all twelve are measured and the widest counts.
    const QFontMetrics titleMetrics(lblTitle->font());
    int title = 0;
    for (int month = 1; month <= 12; ++month) {
        const TDateTime first = FromQDate(QDate(2000, month, 1));
        title = std::max(title, titleMetrics.horizontalAdvance(ScreenText(vovida::FormatDateTime("MMMM, YYYY", first))));
    }
    btnToday->setText(QStringLiteral("Today: ") + ScreenText(vovida::FormatDateTime("ddddd", vovida::Today())));
    // At a scale of 1 this is 2 * (2 + 25) + title + 8: a title 130 wide needs 192, more than the
    // designed 186, and the client widens to fit.
    const int titleRow = 2 * (Scaled(2) + btnPrevMonth->width()) + title + Scaled(8);
    const int todayRow = btnToday->sizeHint().width() + 2 * Scaled(5);
    const int width = std::max({Scaled(186), grid.width(), titleRow, todayRow});
    // The fixed rows take 30 + 1 + 29 = 60, which leaves the grid 109 of the designed 169. A grid
    // 120 high makes the client 180.
    const int height = std::max(Scaled(169), Scaled(30) + 1 + grid.height() + Scaled(29));
    SetFixedClientSize(width, height);
}

void TfrmCalendar::SetDate(TDateTime date) {
    // A date set anew: the keys typed before name it no more.
    typedDay_.clear();
    unmatched_.Clear();
    ShowDate(date);
}

// Sets date_ first, since Calendar1Change reads it. With the widget's signals blocked, nothing
// else would update the title, hence the direct call at the end.
void TfrmCalendar::ShowDate(TDateTime date) {
    date_ = date;
    QSignalBlocker block(Calendar1);
    QDate day = ToQDate(date);
    Calendar1->setCurrentPage(day.year(), day.month());
    Calendar1->setSelectedDate(day);
    Calendar1Change();
}

void TfrmCalendar::Calendar1Change() {
    lblTitle->setText(ScreenText(vovida::FormatDateTime("MMMM, YYYY", date_)));
    QDate day = ToQDate(date_);
    Calendar1->setCurrentPage(day.year(), day.month());
}

// addMonths stops at the end of a shorter month: 31 March goes forward to 30 April, and back from
// there to 30 March, not 31. The time of day is set aside first because the trip through QDate
// loses it.
void TfrmCalendar::MoveMonths(int months) {
    double time = date_ - std::trunc(date_);
    SetDate(FromQDate(ToQDate(date_).addMonths(months)) + time);
}

void TfrmCalendar::btnPrevMonthClick() { MoveMonths(-1); }
void TfrmCalendar::btnNextMonthClick() { MoveMonths(1); }

// Uses the moment noted in FormShow, so a calendar left open past midnight still picks the date
// its button names.
void TfrmCalendar::btnTodayClick() {
    SetDate(today_);
    SetModalResult(mrOk);
}

// The button text is written again because the form may be shown on a later day than it was built.
// Leftover digits are dropped, but date_ stays as it was set before showing.
void TfrmCalendar::FormShow() {
    today_ = vovida::Now();
    btnToday->setText(QStringLiteral("Today: ") + ScreenText(vovida::FormatDateTime("ddddd", today_)));
    Calendar1->setFocus();
    typedDay_.clear();
    unmatched_.Clear();
    // The keys typed on while the calendar opens (Ctrl+Enter, then an arrow
    // or a day and Enter) are its own.
    HoldTypeAheadFor(*this);
}

// Adds one key to the day being typed and moves there at once, within the month shown. "1" shows
// the 1st, then "5" makes "15" and shows the 15th. In a 30-day month "3" then "1" gives 31, which
// is refused with a beep, and typedDay_ stays "3". A third digit, "00" or a letter is refused too.
void TfrmCalendar::TypeDay(const QString& key) {
    const QDate shown = ToQDate(date_);
    const QString kept = typedDay_;
    const QString wanted = kept + key;
    const bool digit = key.size() == 1 && key.at(0) >= u'0' && key.at(0) <= u'9';
    const int day = digit && wanted.size() <= 2 ? wanted.toInt() : -1;
    // "0" waits for the day's second digit.
    const bool taken = day > 0 ? day <= shown.daysInMonth() : day == 0 && wanted.size() == 1;
    if (taken) typedDay_ = wanted;
    else QApplication::beep();
    // Told of refused and accepted keys alike, with the text before and after, so that
    // TakeTypedDay can later ask whether something typed still names no day.
    unmatched_.Typed(kept, key, taken, typedDay_);
    if (taken && day > 0) ShowDate(FromQDate(QDate(shown.year(), shown.month(), day)) + (date_ - std::trunc(date_)));
}

// Called on Enter. Returns quietly if nothing was typed or the typed day is already shown;
// otherwise it throws, with a text such as "January 2027 has no day '0'."
void TfrmCalendar::TakeTypedDay() {
    // Keys that named no day, or the "0" of a day whose second digit never came.
    const QString typed = unmatched_.Holds()                  ? unmatched_.Text()
                          : typedDay_ == QLatin1String("0") ? typedDay_
                                                              : QString();
    if (typed.isEmpty()) return;
    // Refused until a day is typed or chosen, and the next digit starts a day
    // anew.
    if (!unmatched_.Holds()) unmatched_.Typed(QString(), typed, false, QString());
    unmatched_.Refused();
    typedDay_.clear();
    // The month name comes in the ANSI code page and the typed text as UTF-8, so the name is
    // converted before they are joined.
    throw vovida::EDatabaseError(vovida::AnsiToUtf8(vovida::FormatDateTime("mmmm yyyy", date_)) + " has no day '" +
                                 typed.toStdString() + "'.");
}

void TfrmCalendar::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
    // Ctrl must be the sole modifier to move by months: Ctrl+Shift+Left moves one day. The plain
    // test ignores Shift and the keypad flag, so digits from the number pad count as well.
    bool ctrlAlone = shift == Qt::ControlModifier;
    const bool plain = !(shift & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plain && key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde) {
        // A character typed: a digit of the day, or one that names none.
        const QChar typed(key);
        TypeDay(QString(shift & Qt::ShiftModifier ? typed : typed.toLower()));
        key = 0;
        return;
    }
    if (plain && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        TakeTypedDay();  // a refusal uses the key up: the calendar stays
        return;
    }
    switch (key) {
        case Qt::Key_Left:
            // Whole days are added to date_, so the time of day is kept and stepping left from the
            // 1st lands on the last day of the month before.
            ctrlAlone ? MoveMonths(-1) : SetDate(date_ - 1);
            break;
        case Qt::Key_Right:
            ctrlAlone ? MoveMonths(1) : SetDate(date_ + 1);
            break;
        case Qt::Key_Up:
            SetDate(date_ - 7);
            break;
        case Qt::Key_Down:
            SetDate(date_ + 7);
            break;
        default:
            // Other keys stay unconsumed, so Esc can still reach the hidden Cancel button.
            return;
    }
    // Marks the arrow as used; otherwise the grid would act on it too and move the selection a
    // second time.
    key = 0;
}

// Takes the control's lower left corner in screen coordinates, so the control must already be in
// its final place.
void TfrmCalendar::PlaceUnder(const QWidget* control) {
    PlaceFrameOnScreen(control->mapToGlobal(QPoint(0, control->height())));
}

}  // namespace ostrel
