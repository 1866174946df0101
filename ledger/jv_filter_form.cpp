/*
 * Turns the choices of a dialog into a filter text and sets it on the voucher list's table. The
 * dates live in DateFrom and DateTo, and the boxes are views of them with two states: under an
 * input mask while edited, and without one when showing the display format. ReadBox goes from box
 * to date, EnterBox and ShowDate from date to box, and the presence of the mask tells ReadBox
 * whether there is anything to parse. FormShow takes a snapshot of the choices, which Cancel puts
 * back; OK reads what was typed before it builds the text.
 */
#include "ledger/jv_filter_form.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include "ledger/jv_list_form.h"
#include "ledger/ledger_common.h"
#include "platform/application.h"
#include "platform/box_leaving.h"
#include "platform/db_controls.h"
#include "platform/mask_edit.h"
#include "platform/screen_text.h"
#include "shell/calendar_form.h"
#include "shell/window_services.h"
#include "storage/components/table_component.h"
#include "storage/lib/format_settings.h"

namespace ostrel {

namespace {

// The date as a quoted year-month-day literal, independent of the format the boxes show.
std::string SqlDate(vovida::TDateTime date) { return "'" + vovida::FormatDateTime("yyyy-mm-dd", date) + "'"; }

}  // namespace

// Joins the parts given with AND, each in its own brackets. Posted 1, recurring -1, a From of 1
// March 2024 and no source or To give "(Posted = true) AND (TransDate >= '2024-03-01')".
std::string JVsFilterText(int sourceIndex, int posted, int recurring, vovida::TDateTime from, vovida::TDateTime to) {
    std::string text;
    auto add = [&text](const std::string& part) {
        if (!text.empty()) text += " AND ";
        text += part;
    };
    const std::string source = VoucherSourceCondition(sourceIndex);
    if (!source.empty()) add(source);
    if (posted >= 0) add(posted ? "(Posted = true)" : "(Posted = false)");
    if (recurring >= 0) add(recurring ? "(Recurring = true)" : "(Recurring = false)");
    // Both ends belong to the range, as they do in the one-sided forms with >= and <=. A date of 0
    // means not given.
    if (from > 0 && to > 0) add("(TransDate BETWEEN " + SqlDate(from) + " AND " + SqlDate(to) + ")");
    else if (from > 0) add("(TransDate >= " + SqlDate(from) + ")");
    else if (to > 0) add("(TransDate <= " + SqlDate(to) + ")");
    return text;
}

// ---------------------------------------------------------------------------

TfrmJVsFilter::TfrmJVsFilter() : TForm(QStringLiteral("frmJVsFilter")) {
    setWindowTitle(QStringLiteral("JVs Filter"));
    SetBorderStyle(TBorderStyle::Dialog);
    SetKeyPreview(true);
    SetFixedClientSize(Scaled(330), Scaled(224));
    QWidget* client = Client();
    auto label = [&](const char* text, int left, int top) {
        auto* l = new QLabel(QLatin1String(text), client);
        // The width is the distance between two scaled edges less one pixel, so that "Source:"
        // ends just before the combo box at 60 whatever the scale rounds to.
        l->setGeometry(Scaled(left), Scaled(top), Scaled(left + 50) - Scaled(left) - 1, Scaled(17));
    };
    label("Source:", 10, 14);
    cboSource = new QComboBox(client);
    cboSource->setObjectName(QStringLiteral("cboSource"));
    cboSource->addItems(VoucherSourceItems());
    cboSource->setCurrentIndex(-1);
    cboSource->setGeometry(Scaled(60), Scaled(10), Scaled(140), Scaled(22));
    auto* dates = new QGroupBox(QStringLiteral("Date"), client);
    dates->setGeometry(Scaled(10), Scaled(40), Scaled(190), Scaled(76));
    auto dateBox = [&](const char* caption, const char* name, const char* button, int top, QToolButton*& picker) {
        auto* l = new QLabel(QLatin1String(caption), dates);
        l->setGeometry(Scaled(8), Scaled(top + 3), Scaled(40), Scaled(17));
        auto* box = new TMaskEdit(dates);
        box->setObjectName(QLatin1String(name));
        box->setGeometry(Scaled(50), Scaled(top), Scaled(108), Scaled(22));
        // Lets eventFilter see the date keys (+, -, Ctrl+Enter) before the box does.
        box->installEventFilter(this);
        picker = new QToolButton(dates);
        picker->setObjectName(QLatin1String(button));
        picker->setText(QStringLiteral("..."));
        picker->setToolTip(QStringLiteral("Calendar"));
        // Without this a click on the button would take the focus out of the box; btnDateClick
        // does its own check of the box instead.
        picker->setFocusPolicy(Qt::NoFocus);
        picker->setGeometry(Scaled(160), Scaled(top), Scaled(22), Scaled(22));
        connect(picker, &QToolButton::clicked, this, [this, box] { RunGuarded([&] { btnDateClick(box); }); });
        return box;
    };
    editDateFrom = dateBox("From:", "editDateFrom", "btnDateFrom", 18, btnDateFrom);
    editDateTo = dateBox("To:", "editDateTo", "btnDateTo", 46, btnDateTo);
    auto group = [&](const char* title, const char* prefix, int top, QRadioButton*& yes, QRadioButton*& no,
                     QRadioButton*& all) {
        // Radio buttons exclude one another within their parent, so each trio needs a group box of
        // its own; otherwise a choice under Posted would undo the one under Recurring.
        auto* box = new QGroupBox(QLatin1String(title), client);
        box->setGeometry(Scaled(10), Scaled(top), Scaled(190), Scaled(44));
        auto radio = [&](const char* caption, const char* suffix, int left) {
            auto* r = new QRadioButton(QLatin1String(caption), box);
            r->setObjectName(QLatin1String(prefix) + QLatin1String(suffix));
            r->setGeometry(Scaled(left), Scaled(18), Scaled(52), Scaled(20));
            return r;
        };
        yes = radio("Yes", "Yes", 8);
        no = radio("No", "No", 68);
        all = radio("All", "All", 128);
        all->setChecked(true);
    };
    group("Recurring", "optRecurring", 122, optRecurringYes, optRecurringNo, optRecurringAll);
    group("Posted", "optPosted", 172, optPostedYes, optPostedNo, optPostedAll);
    auto button = [&](const char* caption, const char* name, int top, void (TfrmJVsFilter::*handler)()) {
        auto* b = NewDialogButton(client, caption, name, 240, top);
        connect(b, &QPushButton::clicked, this, [this, handler] { RunGuarded([&] { (this->*handler)(); }); });
        return b;
    };
    btnOK = button("OK", "btnOK", 10, &TfrmJVsFilter::btnOKClick);
    btnCancel = button("Cancel", "btnCancel", 40, &TfrmJVsFilter::btnCancelClick);
    btnReset = button("Reset", "btnReset", 189, &TfrmJVsFilter::btnResetClick);
    SetDefaultButton(btnOK);
    SetCancelButton(btnCancel);
    AddThrowAwayButton(btnReset);
    valueBoxes_ = new TValueBoxes(*this);
    for (QLineEdit* box : {editDateFrom, editDateTo}) {
        // Edited under the date mask, shown in the ledger's date format after.
        valueBoxes_->Add(
            box,
            [this, box] {
                // The order matters: ShowDate rewrites the text from the stored date, so the typed
                // text has to be read first. If ReadBox throws, ShowDate is not reached and the
                // refused text stays to be corrected.
                ReadBox(box);
                ShowDate(box);
            },
            [this, box] { EnterBox(box); });
    }
}

// Null while the dialog has not been created yet.
TfrmJVsFilter* TfrmJVsFilter::Find() {
    return qobject_cast<TfrmJVsFilter*>(Application().FindForm(QStringLiteral("frmJVsFilter")));
}

// Creates the dialog on first use and finds it by its name afterwards, which is how the choices
// last from one showing to the next.
TfrmJVsFilter& TfrmJVsFilter::Instance() {
    if (TfrmJVsFilter* found = Find()) return *found;
    return *new TfrmJVsFilter();
}

void TfrmJVsFilter::FormShow() {
    // Only Yes and No are kept for the two groups; neither of them set stands for All.
    saved_ = {cboSource->currentIndex(),   optPostedYes->isChecked(), optPostedNo->isChecked(),
              optRecurringYes->isChecked(), optRecurringNo->isChecked(), DateFrom, DateTo};
    // The boxes show the dates the filter holds.
    for (QLineEdit* box : {editDateFrom, editDateTo}) {
        // A box with the focus is being edited under its mask, and ShowDate would take the mask
        // away.
        if (!box->hasFocus()) ShowDate(box);
    }
}

QString TfrmJVsFilter::BoxText(const QLineEdit* box) {
    if (box->inputMask().isEmpty()) return box->text();
    // Digits typed short of their places leave blanks inside the parts ("1 /2 /49"),
    // unless blanks part them (the C locale's "20 12 26").
    QString text = box->displayText();
    // The display text shows the mask's blanks as underscores: "1_/2_/49" becomes "1/2/49".
    text.remove(QLatin1Char('_'));
    if (vovida::FormatSettings().DateSeparator != ' ') text.remove(QLatin1Char(' '));
    return text;
}

QLineEdit* TfrmJVsFilter::FocusedBox() const {
    if (editDateFrom->hasFocus()) return editDateFrom;
    if (editDateTo->hasFocus()) return editDateTo;
    return nullptr;
}

void TfrmJVsFilter::ReadBox(QLineEdit* box) {
    // A box shown without its mask holds the display form of its date already.
    if (box->inputMask().isEmpty()) return;
    // The date is assigned after the parsing has succeeded, so a refused text leaves the old date
    // in place. The name passed tells the two boxes apart.
    DateOf(box) = ParseMaskedDate(BoxText(box), box == editDateFrom ? "Date From" : "Date To");
}

// Puts the box into its editing state. The mask is set before the text so that the text is laid
// out in the mask's places, and from then on ReadBox will parse the box.
void TfrmJVsFilter::EnterBox(QLineEdit* box) {
    box->setInputMask(QString::fromStdString(QtInputMask(kDateEditMask)));
    box->setText(MaskedDateText(DateOf(box)));
    box->selectAll();
}

void TfrmJVsFilter::ShowDate(QLineEdit* box) {
    // The mask goes first, or the display format would be forced into its places. A date of 0
    // shows as an empty box.
    box->setInputMask(QString());
    const vovida::TDateTime date = DateOf(box);
    box->setText(date > 0 ? ScreenText(vovida::FormatDateTime(LedgerDateFormat(), date)) : QString());
}

void TfrmJVsFilter::StepDate(QLineEdit* box, int days) {
    // From the date the box shows (today when it shows none).
    ActOnShownValue(*box, [&] {
        vovida::TDateTime& date = DateOf(box);
        // An empty box counts from today, so "+" gives tomorrow and "-" yesterday.
        date = (date > 0 ? date : vovida::Today()) + days;
        EnterBox(box);
    });
}

void TfrmJVsFilter::btnDateClick(QLineEdit* box) {
    // The calendar opens on the date the box shows.
    if (!CheckBoxLeaving([box] { TakeShownValue(*box); })) return;
    frmCalendar->setWindowTitle(box == editDateFrom ? QStringLiteral("Date From") : QStringLiteral("Date To"));
    frmCalendar->SetDate(DateOf(box) > 0 ? DateOf(box) : vovida::Today());
    frmCalendar->PlaceUnder(box);
    // Closing the calendar without OK keeps the date. The box is put back under its mask either
    // way, showing whichever date now holds.
    if (frmCalendar->ShowModal() == mrOk) DateOf(box) = frmCalendar->GetDate();
    box->setFocus();
    EnterBox(box);
}

// Returning true keeps the key from the box, where "+" or "-" would otherwise be typed into the
// date. A "-" that MinusTypesSeparator claims falls through and is typed as usual.
bool TfrmJVsFilter::eventFilter(QObject* watched, QEvent* event) {
    auto* box = watched == editDateFrom ? editDateFrom : watched == editDateTo ? editDateTo : nullptr;
    if (box && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // A "-" typed after digits separates the parts of the date typed.
        if (key->key() == Qt::Key_Plus || (key->key() == Qt::Key_Minus && !MinusTypesSeparator(box))) {
            StepDate(box, key->key() == Qt::Key_Plus ? 1 : -1);
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)) {
            RunGuarded([&] { btnDateClick(box); });
            return true;
        }
    }
    return TForm::eventFilter(watched, event);
}

void TfrmJVsFilter::FormKeyDown(int& key, Qt::KeyboardModifiers) {
    // Delete puts the source back to no item, the -1 that JVsFilterText takes for no choice.
    if (key == Qt::Key_Delete && cboSource->hasFocus()) {
        cboSource->setCurrentIndex(-1);
        key = 0;
    }
}

void TfrmJVsFilter::btnOKClick() {
    // The dates filtered on are the dates the boxes show.
    valueBoxes_->ReadTyped();
    // Maps the buttons to the 1, 0 and -1 of JVsFilterText, where -1 (All) adds no condition.
    const int posted = optPostedYes->isChecked() ? 1 : optPostedNo->isChecked() ? 0 : -1;
    const int recurring = optRecurringYes->isChecked() ? 1 : optRecurringNo->isChecked() ? 0 : -1;
    const std::string text = JVsFilterText(cboSource->currentIndex(), posted, recurring, DateFrom, DateTo);
    // With no voucher list open the choices are still kept and the dialog closes; there is just
    // nothing to filter.
    if (TfrmJVs* list = TfrmJVs::Find()) {
        if (!text.empty()) {
            list->mnuFilter->setChecked(true);
            list->tblJV->SetFilterText(text);
            list->tblJV->SetFiltered(true);
        } else {
            list->mnuFilter->setChecked(false);
            // Nothing chosen switches the filter off and leaves the table's old filter text where
            // it is, so the flag and not the text decides.
            list->tblJV->SetFiltered(false);
        }
        list->FormShow();
    }
    cboSource->setFocus();
    SetModalResult(mrOk);
}

void TfrmJVsFilter::btnCancelClick() {
    // Cancel (also by Esc, which leaves the focus in the box) throws away
    // what was typed: moving the focus checks no box.
    const TBoxLeavingCheck cancelling;
    cboSource->setCurrentIndex(saved_.Source);
    (saved_.PostedYes ? optPostedYes : saved_.PostedNo ? optPostedNo : optPostedAll)->setChecked(true);
    (saved_.RecurringYes ? optRecurringYes : saved_.RecurringNo ? optRecurringNo : optRecurringAll)->setChecked(true);
    // The box still being edited loses its mask before the focus moves, so ReadBox would return at
    // once and not parse the abandoned text.
    if (QLineEdit* box = FocusedBox()) {
        box->setInputMask(QString());
        box->setText(EmptyDateMaskText());
        cboSource->setFocus();
    }
    // The dates must be restored before ShowDate, which reads them.
    DateFrom = saved_.From;
    DateTo = saved_.To;
    ShowDate(editDateFrom);
    ShowDate(editDateTo);
    cboSource->setFocus();
    SetModalResult(mrCancel);
}

// Clears the choices but neither applies them nor closes: OK is still needed to change the list,
// and Cancel can still bring back the snapshot.
void TfrmJVsFilter::btnResetClick() {
    cboSource->setCurrentIndex(-1);
    optPostedAll->setChecked(true);
    optRecurringAll->setChecked(true);
    DateFrom = 0;
    DateTo = 0;
    for (QLineEdit* box : {editDateFrom, editDateTo}) {
        // Dropping the mask puts the boxes in the shown state, matching the zero dates, so that a
        // later ReadBox finds nothing to parse.
        box->setInputMask(QString());
        box->clear();
    }
    if (isVisible()) cboSource->setFocus();
}

}  // namespace ostrel
