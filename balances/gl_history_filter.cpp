/*
 * Turns the choices made in a filter dialog into the WHERE line of the GL History statement and
 * passes the dates as parameters. The controls and the two date fields hold the state; OK first
 * reads the typed boxes, gathers everything into THistoryFilterSettings, then rewrites and reopens
 * the history window's query. Key presses, the calendar and the period check box keep a date range
 * and a year or period from standing together. Showing the dialog takes a snapshot that Cancel
 * puts back. A date edit is masked while edited and holds plain display text otherwise, and
 * LeaveDateEdit tells the two apart by the input mask.
 */
#include "balances/gl_history_filter.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include "balances/balances_common.h"
#include "balances/gl_history_form.h"
#include "platform/application.h"
#include "platform/box_leaving.h"
#include "platform/db_controls.h"
#include "platform/screen_text.h"
#include "shell/calendar_form.h"
#include "shell/ostrel_form.h"
#include "shell/window_services.h"
#include "storage/components/query_component.h"
#include "storage/lib/format_settings.h"

namespace ostrel {

namespace {

const QString kAll = QStringLiteral("<All>");

}  // namespace

// Indexes count from 0, so the first item of a list is already a filter, while ids and dates count
// only above 0. Year and Period count as soon as they hold a value, whatever the number.
bool HistoryFilterInForce(const THistoryFilterSettings& s) {
    bool any = s.GLAccountID > 0 || s.SourceIndex >= 0 || s.Year || s.Period || s.TypeIndex >= 0 ||
               s.DateFrom > 0 || s.DateTo > 0;
    for (std::int32_t id : s.SubAccountIDs) any = any || id > 0;
    return any;
}

// The add helper writes WHERE before the first condition and AND before later ones. Account 12
// with first sub-account 3 and year 2024 gives "WHERE (H.GLAccountID = 12) AND (H.SubAccount1ID =
// 3) AND (GLYear = 2024)".
std::string HistoryConditionLine(const THistoryFilterSettings& s) {
    std::string line;
    auto add = [&](const std::string& condition) {
        line += line.empty() ? "WHERE " : " AND ";
        line += condition;
    };
    if (s.GLAccountID > 0) add("(H.GLAccountID = " + std::to_string(s.GLAccountID) + ")");
    for (int level = 0; level < 3; ++level) {
        if (s.SubAccountIDs[level] > 0) {
            add("(H.SubAccount" + std::to_string(level + 1) + "ID = " + std::to_string(s.SubAccountIDs[level]) + ")");
        }
    }
    // An empty source condition must be skipped here, because add would still write its WHERE or
    // AND around nothing.
    const std::string source = VoucherSourceCondition(s.SourceIndex);
    if (!source.empty()) add(source);
    if (s.Year) add("(GLYear = " + std::to_string(*s.Year) + ")");
    if (s.Period) add("(GLPeriod = " + std::to_string(*s.Period) + ")");
    // List items start at 0 and account types at 1: Asset, item 0, asks for type 1, and Equity,
    // item 4, for type 5.
    if (s.TypeIndex >= 0) add("(AccountType = " + std::to_string(s.TypeIndex + 1) + ")");
    // One date alone leaves the range open at the other end; BETWEEN includes both days. The From
    // placeholder must stay ahead of the To placeholder, since SetHistoryDateParams fills them by
    // position.
    if (s.DateFrom > 0 && s.DateTo > 0) {
        add("(H.TransDate BETWEEN :DateFrom AND :DateTo)");
    } else if (s.DateFrom > 0) {
        add("(H.TransDate >= :DateFrom)");
    } else if (s.DateTo > 0) {
        add("(H.TransDate <= :DateTo)");
    }
    return line;
}

// Position moves on only for a date that is set. With DateTo alone the statement has a single
// parameter, and DateTo goes into position 0. The condition line must be in the query before this
// runs, and must come from the same settings.
void SetHistoryDateParams(TVOVIDAQuery& query, const THistoryFilterSettings& s) {
    int position = 0;
    for (vovida::TDateTime date : {s.DateFrom, s.DateTo}) {
        if (date > 0 && position < query.Params().Count()) query.Params()[position++]->SetAsDate(date);
    }
}

// ---------------------------------------------------------------------------

TfrmGLHistoryFilter::TfrmGLHistoryFilter()
    : TInquiryFilter(QStringLiteral("frmGLHistoryFilter"), QStringLiteral("GL History Filter"),
                     {QStringLiteral("Asset"), QStringLiteral("Liability"), QStringLiteral("Revenue"),
                      QStringLiteral("Expense"), QStringLiteral("Equity")},
                     310) {
    // A short date format that starts with the month, such as "M/d/yyyy", selects "mmm d, yyyy";
    // others, and an empty one, select "dd mmm yyyy".
    const std::string& shortFormat = vovida::FormatSettings().ShortDateFormat;
    DateDisplayFormat = !shortFormat.empty() && (shortFormat[0] == 'M' || shortFormat[0] == 'm') ? "mmm d, yyyy"
                                                                                                  : "dd mmm yyyy";
    cboSource = new QComboBox(Client());
    cboSource->setObjectName(QStringLiteral("cboSource"));
    cboSource->addItems(VoucherSourceItems());
    cboSource->setCurrentIndex(-1);
    cboSource->installEventFilter(this);
    AddRow("Source:", 180, cboSource, 150);
    QWidget::setTabOrder(cboAccountType, cboSource);

    editPeriod = new QLineEdit(QStringLiteral("1"), Client());
    editPeriod->setObjectName(QStringLiteral("editPeriod"));
    editPeriod->installEventFilter(this);
    AddRow("Period:", 208, editPeriod, 50);
    UpDownPeriod = new TUpDown(Client(), editPeriod, "Period", 1, 12);
    UpDownPeriod->setObjectName(QStringLiteral("UpDownPeriod"));
    UpDownPeriod->setGeometry(Scaled(120), Scaled(208), Scaled(16), Scaled(22));
    UpDownPeriod->OnClick = [this](int step) { UpDownPeriodClick(step); };
    chkPeriodAll = new QCheckBox(QStringLiteral("All"), Client());
    chkPeriodAll->setObjectName(QStringLiteral("chkPeriodAll"));
    chkPeriodAll->setChecked(true);
    chkPeriodAll->setGeometry(Scaled(144), Scaled(210), Scaled(50), Scaled(18));
    connect(chkPeriodAll, &QCheckBox::clicked, this, [this] { RunGuarded([this] { chkPeriodAllClick(); }); });

    auto dateRow = [&](const char* caption, const char* editName, const char* buttonName, int top, bool from,
                       QLineEdit*& edit, QToolButton*& button) {
        edit = new TMaskEdit(Client());
        edit->setObjectName(QLatin1String(editName));
        edit->installEventFilter(this);
        AddRow(caption, top, edit, 100);
        button = new QToolButton(Client());
        button->setObjectName(QLatin1String(buttonName));
        button->setText(QStringLiteral("..."));
        // Without focus on the button, a click leaves the cursor in the date edit and its leave
        // handler does not run. That is why btnDateClick takes the shown value itself.
        button->setFocusPolicy(Qt::NoFocus);
        button->setGeometry(Scaled(172), Scaled(top), Scaled(22), Scaled(21));
        connect(button, &QToolButton::clicked, this, [this, from] { RunGuarded([&] { btnDateClick(from); }); });
    };
    dateRow("From:", "editDateFrom", "btnDateFrom", 240, true, editDateFrom, btnDateFrom);
    dateRow("To:", "editDateTo", "btnDateTo", 268, false, editDateTo, btnDateTo);
    valueBoxes_->Add(editPeriod, [this] { ReadAllOrNumber(editPeriod, chkPeriodAll, ParseFilterPeriod); });
    for (QLineEdit* edit : {editDateFrom, editDateTo}) {
        // Edited under the date mask, shown in the display format after.
        valueBoxes_->Add(
            edit, [this, edit] { LeaveDateEdit(edit); }, [this, edit] { EnterDateEdit(edit); });
    }
}

TfrmGLHistoryFilter* TfrmGLHistoryFilter::Find() {
    return qobject_cast<TfrmGLHistoryFilter*>(Application().FindForm(QStringLiteral("frmGLHistoryFilter")));
}

TfrmGLHistoryFilter& TfrmGLHistoryFilter::Instance() {
    if (TfrmGLHistoryFilter* found = Find()) return *found;
    return *new TfrmGLHistoryFilter();
}

// The dates come from the DateFrom and DateTo fields and not from the boxes, so a date still being
// typed is missing here until its box has been read. The year and period are taken from their
// controls at the time of the call.
THistoryFilterSettings TfrmGLHistoryFilter::Settings() const {
    THistoryFilterSettings s;
    s.GLAccountID = GLAccountID;
    for (int level = 1; level <= 3; ++level) s.SubAccountIDs[level - 1] = GetSubAccountID(level);
    s.SourceIndex = cboSource->currentIndex();
    s.Year = ChosenYear();
    if (!chkPeriodAll->isChecked()) s.Period = ParseFilterPeriod(editPeriod->text());
    s.TypeIndex = cboAccountType->currentIndex();
    s.DateFrom = DateFrom;
    s.DateTo = DateTo;
    return s;
}

void TfrmGLHistoryFilter::FormShow() {
    // SavedPeriodText is empty until a show has stored it, so the "1" the constructor wrote gives
    // way to "<All>" on the first show, in line with the checked All box.
    if (SavedPeriodText.isEmpty()) editPeriod->setText(kAll);
    TInquiryFilter::FormShow();
    savedHistory_.Source = cboSource->currentIndex();
    savedHistory_.PeriodAll = chkPeriodAll->isChecked();
    savedHistory_.PeriodText = SavedPeriodText = editPeriod->text();
    savedHistory_.From = DateFrom;
    savedHistory_.To = DateTo;
    // The boxes show the dates the filter holds.
    for (QLineEdit* edit : {editDateFrom, editDateTo}) {
        // The box with the focus is left alone, because it is being edited under the mask and
        // display text does not fit there.
        if (!edit->hasFocus()) {
            edit->setInputMask(QString());
            ShowDate(edit);
        }
    }
}

void TfrmGLHistoryFilter::btnOKClick() {
    // A chosen account already fixes its type, so a type condition beside it would add nothing or
    // empty the list.
    if (GLAccountID > 0) cboAccountType->setCurrentIndex(-1);
    // The year, period and dates filtered on are those the boxes show.
    valueBoxes_->ReadTyped();
    const THistoryFilterSettings settings = Settings();
    THourGlass wait;
    if (auto* history = qobject_cast<TfrmGLHistory*>(Target(QStringLiteral("frmGLHistory")))) {
        const bool inForce = HistoryFilterInForce(settings);
        history->mnuFilter->setChecked(inForce);
        const std::string line = inForce ? HistoryConditionLine(settings) : std::string();
        TVOVIDAQuery& query = history->Query();
        // The order matters: the query is closed before its text changes, the new line goes in
        // before the dates are assigned to its parameters, and only then is the query opened.
        query.Close();
        query.SQL().Put(kInquiryConditionLine, line);
        SetHistoryDateParams(query, settings);
        // With no condition and another sort in force, the command for descending periods runs
        // instead of a plain Open, so clearing the filter also brings back the latest periods
        // first.
        if (!line.empty() || history->mnuSortPeriodDescending->isChecked()) {
            query.Open();
        } else {
            history->mnuSortPeriodDescendingClick();
        }
        history->CallFormShow();
    }
    editGLAccount->setFocus();
    SetModalResult(mrOk);
}

void TfrmGLHistoryFilter::btnCancelClick() {
    // Cancel (also by Esc, which leaves the focus in the box) throws away
    // what was typed: moving the focus checks no box.
    const TBoxLeavingCheck cancelling;
    cboSource->setCurrentIndex(savedHistory_.Source);
    chkPeriodAll->setChecked(savedHistory_.PeriodAll);
    editPeriod->setText(savedHistory_.PeriodText);
    for (QLineEdit* edit : {editDateFrom, editDateTo}) {
        if (edit->hasFocus()) {
            // The half-typed date is not taken.
            edit->setInputMask(QString());
            edit->setText(EmptyDateMaskText());
            editGLAccount->setFocus();
        }
    }
    // The fields are restored before ShowDate, which formats whatever they hold. This also comes
    // after the focus has moved, so nothing done on leaving a box can overwrite the saved dates.
    DateFrom = savedHistory_.From;
    DateTo = savedHistory_.To;
    ShowDate(editDateFrom);
    ShowDate(editDateTo);
    TInquiryFilter::btnCancelClick();
}

void TfrmGLHistoryFilter::btnResetClick() {
    cboSource->setCurrentIndex(-1);
    chkPeriodAll->setChecked(true);
    editPeriod->setText(kAll);
    DateFrom = DateTo = 0;
    editDateFrom->clear();
    editDateTo->clear();
    TInquiryFilter::btnResetClick();
}

// The mask is removed before clearing because a masked QLineEdit keeps its separators when
// emptied. It also means that leaving the box later parses nothing and leaves the dates at 0.
void TfrmGLHistoryFilter::ClearDates() {
    DateFrom = DateTo = 0;
    for (QLineEdit* edit : {editDateFrom, editDateTo}) {
        edit->setInputMask(QString());
        edit->clear();
    }
}

// Setting a check box from code does not emit clicked, so chkPeriodAllClick does not run and the
// "<All>" text has to be written here as well.
void TfrmGLHistoryFilter::DateEntered() {
    for (auto [all, edit] : {std::pair{chkYearAll, editYear}, std::pair{chkPeriodAll, editPeriod}}) {
        all->setChecked(true);
        edit->setText(kAll);
    }
}

void TfrmGLHistoryFilter::chkPeriodAllClick() {
    if (chkPeriodAll->isChecked()) {
        editPeriod->setText(kAll);
        return;
    }
    // Unchecking All starts at period 1, selected so that typing replaces it. The dates are
    // cleared last, which also drops a date that was stored when the focus left its box.
    editPeriod->setText(QStringLiteral("1"));
    editPeriod->setFocus();
    editPeriod->selectAll();
    ClearDates();
}

void TfrmGLHistoryFilter::UpDownPeriodClick(int step) { StepEdit(editPeriod, UpDownPeriod, chkPeriodAll, step, 1); }

void TfrmGLHistoryFilter::ShowDate(QLineEdit* edit) {
    const vovida::TDateTime date = DateOf(edit);
    edit->setText(date > 0 ? ScreenText(vovida::FormatDateTime(DateDisplayFormat, date)) : QString());
}

// The mask is set before the text, so the masked form of the date is laid into it. The text that
// stood there came from ShowDate and has another layout.
void TfrmGLHistoryFilter::EnterDateEdit(QLineEdit* edit) {
    const vovida::TDateTime date = DateOf(edit);
    edit->setInputMask(QString::fromStdString(QtInputMask(kDateEditMask)));
    edit->setText(MaskedDateText(date));
    edit->selectAll();
}

// If the typed text is refused by an exception, the mask and the old date both stay, and the user
// can go on correcting the entry.
void TfrmGLHistoryFilter::LeaveDateEdit(QLineEdit* edit) {
    // A box shown without its mask holds the display form of its date already.
    if (!edit->inputMask().isEmpty()) DateOf(edit) = ParseMaskedDate(edit->text(), DateLabel(edit));
    edit->setInputMask(QString());
    ShowDate(edit);
}

// Nothing opens if the typed date is refused or there is no calendar. With no date set the
// calendar starts on today. A cancelled calendar keeps the date, and year and period are reset
// only after OK; either way the edit ends up masked and focused again.
void TfrmGLHistoryFilter::btnDateClick(bool from) {
    QLineEdit* edit = from ? editDateFrom : editDateTo;
    // The calendar opens on the date the box shows.
    if (!CheckBoxLeaving([&] { TakeShownValue(*edit); }) || !frmCalendar) return;
    frmCalendar->setWindowTitle(from ? QStringLiteral("Date From") : QStringLiteral("Date To"));
    frmCalendar->SetDate(DateOf(edit) > 0 ? DateOf(edit) : vovida::Today());
    const QPoint below = edit->mapToGlobal(QPoint(0, edit->height()));
    PlaceOnScreen(*frmCalendar, below.y() - 2, below.x() + PopupOffsets[4] + 3);
    if (frmCalendar->ShowModal() == mrOk) {
        DateOf(edit) = frmCalendar->GetDate();
        DateEntered();
    }
    EnterDateEdit(edit);
    edit->setFocus();
}

void TfrmGLHistoryFilter::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
    // Delete takes back the choice of source, index -1 being none. Setting key to 0 marks the key
    // as used.
    if (key == Qt::Key_Delete && cboSource->hasFocus()) {
        cboSource->setCurrentIndex(-1);
        key = 0;
        return;
    }
    TInquiryFilter::FormKeyDown(key, shift);
}

bool TfrmGLHistoryFilter::eventFilter(QObject* watched, QEvent* event) {
    auto* edit = qobject_cast<QLineEdit*>(watched);
    const bool dateEdit = edit && (edit == editDateFrom || edit == editDateTo);
    if (dateEdit && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && key->modifiers() & Qt::ControlModifier) {
            RunGuarded([&] { btnDateClick(edit == editDateFrom); });
            return true;
        }
        // A "-" typed after digits separates the parts of the date typed.
        if (key->text() == QLatin1String("+") || (key->text() == QLatin1String("-") && !MinusTypesSeparator(edit))) {
            // From the date the box shows (today when it shows none).
            const int days = key->text() == QLatin1String("+") ? 1 : -1;
            // "+" moves one day forward and "-" one day back, so an empty box goes to tomorrow or
            // yesterday. The event is swallowed afterwards, or the sign would also be typed into
            // the mask.
            ActOnShownValue(*edit, [&] {
                vovida::TDateTime& date = DateOf(edit);
                date = (date > 0 ? date : vovida::Today()) + days;
                EnterDateEdit(edit);
                DateEntered();
            });
            return true;
        }
        // Esc carries text too, and is left out so that cancelling does not count as entering a
        // date. Keys without text, such as the arrows, leave year and period alone.
        if (!key->text().isEmpty() && key->key() != Qt::Key_Escape) DateEntered();
    } else if (watched == editPeriod && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // Only printable keys start a period. "<All>" is cleared first so that the digit lands in
        // an empty box, and unchecking from code does not run chkPeriodAllClick, which would write
        // "1" ahead of it. The key itself goes on to the edit.
        if (!text.isEmpty() && text[0].isPrint()) {
            if (editPeriod->text() == kAll) editPeriod->clear();
            chkPeriodAll->setChecked(false);
            ClearDates();
        }
    }
    return TInquiryFilter::eventFilter(watched, event);
}

}  // namespace ostrel
