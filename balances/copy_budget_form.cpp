/*
 * Builds budget rows for one year and account type out of actual or budget amounts, and runs the
 * dialog that gathers the choices. Text in the edit boxes passes through the Read methods into
 * Settings, while the two lists are copied into it on showing and on OK. btnOKClick checks the
 * lot, asks for confirmation and hands Settings to CopyBudget, which holds the table lock around a
 * single transaction. Refusals travel as exceptions, so a failed check leaves the dialog open with
 * nothing written. FormShow keeps a copy of Settings, from which Cancel restores them.
 */
#include "balances/copy_budget_form.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <cmath>
#include <memory>

#include "balances/gl_budget_account_form.h"
#include "ledger/jv_posting.h"
#include "ledger/ledger_common.h"
#include "ledger/stored_accounts.h"
#include "platform/application.h"
#include "platform/box_leaving.h"
#include "platform/field.h"
#include "platform/message_service.h"
#include "platform/number_format.h"
#include "platform/screen_text.h"
#include "platform/string_list.h"
#include "platform/variant.h"
#include "platform/work_progress.h"
#include "shell/command_rights.h"
#include "shell/company_record.h"
#include "shell/ostrel_form.h"
#include "shell/read_only_company.h"
#include "shell/window_services.h"
#include "storage/components/database_component.h"
#include "storage/components/query_component.h"
#include "storage/components/table_component.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/database_error.h"
#include "storage/lib/format_settings.h"
#include "storage/lib/number_text.h"

namespace ostrel {

namespace {

// Percentages closer to zero than this count as no change. The amount calculation, the same-year
// check and the wording of the question share it, so a percentage the question leaves out is also
// one that changes no amount.
constexpr double kTiny = 0.0000001;
// These thirteen fields are both the ones copied and the ones tested for emptiness, so a field
// added here takes part in both.
const char* const kAmountNames[13] = {"OpeningBal", "Amount1", "Amount2", "Amount3",  "Amount4",  "Amount5", "Amount6",
                                      "Amount7",    "Amount8", "Amount9", "Amount10", "Amount11", "Amount12"};

// A percentage in the general number form, with the regional decimal separator.
QString GeneralNumber(double value) {
    return ScreenText(vovida::FloatToStr(value, vovida::FormatSettings().DecimalSeparator));
}

// Focuses and selects box, then raises message.
[[noreturn]] void Refuse(QLineEdit* box, const std::string& message) {
    box->setFocus();
    box->selectAll();
    throw vovida::EDatabaseError(message);
}

}  // namespace

// For example, 123.45 raised by 10 percent to 1 decimal: the raw 1234500 becomes 123.45, then
// 135.795, is scaled to 1357.95, rounded to 1358 and divided back to 135.8, which is stored as raw
// 1358000.
Currency BudgetCopyValue(Currency amount, double percent, int decimalPlaces) {
    // The raw value counts ten-thousandths. The arithmetic is done in long double so that the
    // percentage step loses as little as possible before the rounding.
    long double x = static_cast<long double>(amount.Value) / 10000.0L;
    if (percent > kTiny || percent < -kTiny) x = x * (100.0L + percent) / 100.0L;
    const long double scale = std::pow(10.0L, decimalPlaces);
    const long double value = RoundToWhole(x * scale) / scale;
    // Dividing by the scale can leave a tiny binary remainder; rounding to the nearest
    // ten-thousandth removes it. With 0 to 4 decimal places the wanted result is always a whole
    // number of ten-thousandths.
    return Currency::FromRaw(std::llround(value * 10000.0L));
}

// The table lock is taken before the transaction starts and given back after it has ended, whether
// by commit or rollback, so both lie wholly inside the lock.
TBudgetCopyResult CopyBudget(const TBudgetCopy& copy, const std::function<void(int, int)>& progress) {
    std::unique_ptr<TVOVIDATable> table(NewCompanyTable(nullptr, "tblGLBudget", "GLBudget.DAT"));
    table->Open();
    // Only giving up on the lock becomes a result value. Any other error in locking goes on to the
    // caller as an exception.
    try {
        LockWithRetry(*table, QStringLiteral("Unable to lock GL Budget table... this table is being updated by another job."));
    } catch (const vovida::EAbort&) {
        table->Close();
        return TBudgetCopyResult::Cancelled;
    }
    THourGlass wait;
    // Only the value 1 reads GLBudget; any other reads GLActual. The account type comes from the
    // joined chart, and since the condition tests it, rows whose account is no longer in the chart
    // are left out despite the outer join.
    std::unique_ptr<TVOVIDAQuery> source(NewCompanyQuery(
        nullptr, "qryGLActual",
        {"SELECT G.*", copy.ActualBudgetFrom == 1 ? "FROM GLBudget G" : "FROM GLActual G",
         "LEFT OUTER JOIN GLAccnt A ON A.GLAccountID = G.GLAccountID",
         "WHERE (GLYear = :YearFrom) AND (AccountType = :AccountType)"}));
    // Shared by the success and failure paths. The flush comes before the unlock, so the next job
    // to get the lock does not start while this one still has rows buffered.
    auto finish = [&] {
        if (table->Active()) table->FlushBuffers();
        table->UnlockTable();
        table->Close();
        source->Close();
    };
    // Source and target are then the same rows. Deleting the target first would empty the source
    // before it was read, so this case skips the deletion and edits each row where it stands.
    const bool inPlace = copy.ActualBudgetFrom == 1 && copy.YearFrom == copy.YearTo;
    // Kept apart from the row count for the result: if the source year is empty but old target
    // rows were deleted, the budget did change, and the answer is Copied rather than
    // NothingToCopy.
    int deleted = 0;
    int rows = 0;
    TVOVIDADatabase* database = frmOstrel->VOVIDADatabase1;
    // The chart's tables are held too: the rows copied are those of accounts
    // as stored, and no other copy deletes one before its rows are written.
    TStringList tables;
    for (const std::string& name : WithChartTables({"GLBudget"})) tables.Add(name);
    // The copy is written under GL Budget, asked before the transaction.
    TWritesUnder writes{kGLBudgetRight};
    // The outer block covers failures before the transaction exists, such as a refused right: they
    // need the unlock but no rollback. The inner block rolls back first, and the outer one then
    // unlocks.
    try {
        writes.Ask();
        RequireWritableCompany();
        database->StartTransaction(&tables);
        try {
            // Clearing the target first removes budgets that have no counterpart in the source.
            // Copying 2025 to 2026, an account with a 2026 budget but no 2025 row ends up without
            // a 2026 budget.
            if (!inPlace) {
                std::unique_ptr<TVOVIDAQuery> remove(NewCompanyQuery(
                    nullptr, "qryGLBudgetDel",
                    {"DELETE FROM GLBudget G", "LEFT OUTER JOIN GLAccnt A ON A.GLAccountID = G.GLAccountID",
                     "WHERE (GLYear = :YearTo) AND (AccountType = :AccountType)"}));
                remove->ParamByName("YearTo")->SetAsInteger(copy.YearTo);
                remove->ParamByName("AccountType")->SetAsInteger(copy.AccountType);
                remove->ExecSQL();
                deleted = remove->RowsAffected();
            }
            source->ParamByName("YearFrom")->SetAsInteger(copy.YearFrom);
            source->ParamByName("AccountType")->SetAsInteger(copy.AccountType);
            source->Open();
            // The row count is the total for the progress display and, after the loop, half of the
            // test for NothingToCopy.
            rows = source->RecordCount();
            int done = 0;
            for (source->First(); !source->Eof(); source->Next()) {
                // The account and its three sub-accounts, in that order. Together with the target
                // year they identify the row to write.
                Variant key[4];
                key[0] = source->FieldByName("GLAccountID")->AsVariant();
                for (int level = 1; level <= 3; ++level) {
                    key[level] = source->FieldByName("SubAccount" + std::to_string(level) + "ID")->AsVariant();
                }
                // Empty means null in every one of the thirteen fields. A row of zeros is not
                // empty and is copied as zeros.
                bool allEmpty = true;
                for (const char* name : kAmountNames) allEmpty = allEmpty && source->FieldByName(name)->IsNull();
                // The table searched here is GLBudget, whatever the function's name suggests.
                // Looking up each key also means that a second source row with the same key edits
                // the row already written instead of adding another.
                const bool found = LocateGLActual(*table, key, copy.YearTo);
                if (allEmpty) {
                    if (found) table->Delete();
                } else {
                    if (found) {
                        table->Edit();
                    } else {
                        // The key, the year and the marker are set on new rows only; a row that
                        // was found already carries them.
                        table->Append();
                        table->FieldByName("GLAccountID")->SetAsVariant(key[0]);
                        for (int level = 1; level <= 3; ++level) {
                            table->FieldByName("SubAccount" + std::to_string(level) + "ID")->SetAsVariant(key[level]);
                        }
                        table->FieldByName("GLYear")->SetAsInteger(copy.YearTo);
                        table->FieldByName("ActualBudget")->SetAsString("B");
                    }
                    for (const char* name : kAmountNames) {
                        const TField* from = source->FieldByName(name);
                        TField* to = table->FieldByName(name);
                        // Null stays null and does not become zero. The explicit Clear matters for
                        // an edited row, which would otherwise keep its old amount in that field.
                        if (from->IsNull()) to->Clear();
                        else to->SetAsCurrency(BudgetCopyValue(from->AsCurrency(), copy.ChangePercent, copy.DecimalPlaces));
                    }
                    table->Post();
                }
                // Rows that were empty count too, so the display reaches the total at the last
                // source row.
                if (progress) progress(++done, rows);
            }
            database->Commit(true);
        } catch (...) {
            // A failure between Edit or Append and Post leaves a half-filled record pending. It is
            // dropped before the rollback, and the bare throw then passes on the original error.
            if (table->State() != dsBrowse) table->Cancel();
            database->Rollback();
            throw;
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return rows == 0 && deleted == 0 ? TBudgetCopyResult::NothingToCopy : TBudgetCopyResult::Copied;
}

// ---------------------------------------------------------------------------

TfrmCopyBudget::TfrmCopyBudget() : TForm(QStringLiteral("frmCopyBudget")) {
    // Lays out the controls in design units passed through Scaled, ties the boxes to their
    // readers, and last fills Settings and shows them, when every control it writes to exists.
    setWindowTitle(QStringLiteral("Copy or Change Budget"));
    SetBorderStyle(TBorderStyle::Dialog);
    auto label = [&](const char* text, int left, int top) {
        // The text sits 3 units lower than the box beside it, so callers pass the same top for
        // both: a row at 12 puts its label at 15.
        auto* l = new QLabel(QLatin1String(text), Client());
        l->setGeometry(Scaled(left), Scaled(top + 3), Scaled(100), Scaled(17));
    };
    auto box = [&](const char* name, int left, int top, int width) {
        auto* e = new QLineEdit(Client());
        e->setObjectName(QLatin1String(name));
        e->setGeometry(Scaled(left), Scaled(top), Scaled(width), Scaled(21));
        return e;
    };
    label("From:", 12, 12);
    cboActualBudgetFrom = new QComboBox(Client());
    cboActualBudgetFrom->setObjectName(QStringLiteral("cboActualBudgetFrom"));
    // The order is part of the logic: the item index is stored as ActualBudgetFrom, and CopyBudget
    // tests for 1, Budget.
    cboActualBudgetFrom->addItems({QStringLiteral("Actual"), QStringLiteral("Budget")});
    cboActualBudgetFrom->setGeometry(Scaled(114), Scaled(12), Scaled(84), Scaled(21));
    editYearFrom = box("editYearFrom", 204, 12, 50);
    label("To:", 12, 40);
    auto* fixed = new QLabel(QStringLiteral("Budget"), Client());
    fixed->setGeometry(Scaled(114), Scaled(43), Scaled(204) - Scaled(114) - 1, Scaled(17));
    editYearTo = box("editYearTo", 204, 40, 50);
    label("Type:", 12, 68);
    cboAccountType = new QComboBox(Client());
    cboAccountType->setObjectName(QStringLiteral("cboAccountType"));
    // The item index plus one is the account type used in the queries, so Expense at index 3 means
    // type 4. Reordering the items would copy the wrong accounts.
    cboAccountType->addItems({QStringLiteral("Asset"), QStringLiteral("Liability"), QStringLiteral("Revenue"),
                              QStringLiteral("Expense"), QStringLiteral("Equity")});
    cboAccountType->setGeometry(Scaled(114), Scaled(68), Scaled(140), Scaled(21));
    label("Change %:", 12, 96);
    editChange = box("editChange", 114, 96, 60);
    label("Decimal places:", 12, 124);
    editDecimalPlaces = box("editDecimalPlaces", 114, 124, 30);
    QPushButton* ok = NewDialogButton(Client(), "OK", "btnOK", 100, 160);
    QPushButton* cancel = NewDialogButton(Client(), "Cancel", "btnCancel", 180, 160);
    connect(ok, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnOKClick(); }); });
    connect(cancel, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnCancelClick(); }); });
    SetDefaultButton(ok);
    SetCancelButton(cancel);
    ProgressBar1 = NewProgressBar(Client(), 0, Scaled(196), 266);
    SetFixedClientSize(Scaled(266), Scaled(212));
    // Each box is registered with a function that reads it and, where the editing form of the
    // value differs from the one shown, a second that puts the editing form into the box.
    valueBoxes_ = new TValueBoxes(*this);
    for (QLineEdit* year : {editYearFrom, editYearTo}) {
        // A year edits as its last two digits (26 for 2026).
        valueBoxes_->Add(
            year,
            [this, year] {
                ReadTwoDigitYear(year);
                year->setText(QString::number(year == editYearFrom ? Settings.YearFrom : Settings.YearTo));
            },
            [this, year] {
                const int value = year == editYearFrom ? Settings.YearFrom : Settings.YearTo;
                // The width of 2 with a zero fill keeps the leading zero: 2005 edits as 05, not 5.
                year->setText(QStringLiteral("%1").arg(value % 100, 2, 10, QLatin1Char('0')));
            });
    }
    valueBoxes_->Add(
        editChange,
        [this] {
            ReadChangePercent();
            editChange->setText(GeneralNumber(Settings.ChangePercent));
        },
        [this] { editChange->setText(GeneralNumber(Settings.ChangePercent)); });
    // This box needs no second function, as the number is edited just as it is shown. Writing it
    // back after reading tidies the text, so 02 becomes 2.
    valueBoxes_->Add(editDecimalPlaces, [this] {
        ReadDecimalPlaces();
        editDecimalPlaces->setText(QString::number(Settings.DecimalPlaces));
    });

    // A company without a usable fiscal year falls back to a fixed one. The default copy goes from
    // the year before into the fiscal year, for example 2024 into 2025.
    int fiscalYear = StoredCompanyInt("FiscalYear");
    if (fiscalYear < 1) fiscalYear = 2022;
    Settings.YearFrom = fiscalYear - 1;
    Settings.YearTo = fiscalYear;
    ShowSettings();
}

TfrmCopyBudget* TfrmCopyBudget::Find() {
    return qobject_cast<TfrmCopyBudget*>(Application().FindForm(QStringLiteral("frmCopyBudget")));
}

TfrmCopyBudget& TfrmCopyBudget::Instance() {
    // No pointer is kept here. The next call finds the form through its component name, so the
    // name in Find must match the one given to the base class in the constructor.
    if (TfrmCopyBudget* found = Find()) return *found;
    return *new TfrmCopyBudget();
}

// Gives -1 while nothing is selected, which btnOKClick checks for before it stores the value.
int TfrmCopyBudget::ActualBudgetFrom() const { return cboActualBudgetFrom->currentIndex(); }
void TfrmCopyBudget::SetActualBudgetFrom(int value) { cboActualBudgetFrom->setCurrentIndex(value); }
// No selection gives 0, which is no valid type; otherwise the list's index from 0 becomes a type
// from 1. The setter reverses this, so 0 clears the selection.
int TfrmCopyBudget::AccountType() const {
    return cboAccountType->currentIndex() < 0 ? 0 : cboAccountType->currentIndex() + 1;
}
void TfrmCopyBudget::SetAccountType(int value) { cboAccountType->setCurrentIndex(value - 1); }

void TfrmCopyBudget::ShowSettings() {
    SetActualBudgetFrom(Settings.ActualBudgetFrom);
    SetAccountType(Settings.AccountType);
    editYearFrom->setText(QString::number(Settings.YearFrom));
    editYearTo->setText(QString::number(Settings.YearTo));
    editChange->setText(GeneralNumber(Settings.ChangePercent));
    editDecimalPlaces->setText(QString::number(Settings.DecimalPlaces));
}

// The lists are read into Settings before ShowSettings writes them back, because the setters
// change only the lists. Without this, a choice preset by a caller would be overwritten. The copy
// for Cancel is taken after that, so it includes the preset.
void TfrmCopyBudget::FormShow() {
    Settings.ActualBudgetFrom = ActualBudgetFrom();
    Settings.AccountType = AccountType();
    saved_ = Settings;
    cboActualBudgetFrom->setFocus();
    ProgressBar1->setValue(0);
    ShowSettings();
}

// Settings changes only on the last line, after the text has passed as a number and as a year. A
// refused entry therefore leaves the previous year in force.
void TfrmCopyBudget::ReadTwoDigitYear(QLineEdit* box) {
    if (box->text().trimmed().isEmpty()) box->setText(QStringLiteral("0"));
    const std::string label = box == editYearFrom ? "Year From" : "Year To";
    std::int32_t value = 0;
    if (!vovida::TryStrToInt(box->text().toStdString(), value)) RefuseBoxText(*box, "integer value", label);
    // Two digits, or the four the box shows once left.
    const int year = YearOfTwoDigits(value);
    if (year == 0) Refuse(box, TwoDigitYearRefusal(label));
    (box == editYearFrom ? Settings.YearFrom : Settings.YearTo) = year;
}

void TfrmCopyBudget::ReadChangePercent() {
    if (editChange->text().trimmed().isEmpty()) editChange->setText(QStringLiteral("0"));
    const std::string typed = vovida::Utf8ToAnsi(editChange->text().toStdString());
    // As typed in the regional format or in the C format; a text the two read
    // as two different numbers is refused, never guessed.
    RefuseTwoReadings(typed, "Change %");
    double value = 0;
    if (!ReadTypedNumber(typed, value)) RefuseBoxText(*editChange, "floating point value", "Change %");
    // Both limits are allowed: -90 leaves a tenth of an amount, so 100 becomes 10, and 500 makes
    // it six times as large, so 100 becomes 600.
    if (value < -90 || value > 500) Refuse(editChange, "Change Percentage must be between -90 and 500");
    Settings.ChangePercent = value;
}

void TfrmCopyBudget::ReadDecimalPlaces() {
    if (editDecimalPlaces->text().trimmed().isEmpty()) editDecimalPlaces->setText(QStringLiteral("0"));
    std::int32_t value = 0;
    if (!vovida::TryStrToInt(editDecimalPlaces->text().toStdString(), value)) {
        RefuseBoxText(*editDecimalPlaces, "integer value", "Decimal places");
    }
    // Four is also the most decimals the currency type can hold, as it counts ten-thousandths.
    if (value < 0 || value > 4) Refuse(editDecimalPlaces, "Decimal places must be from 0 to 4");
    Settings.DecimalPlaces = value;
}

void TfrmCopyBudget::btnCancelClick() {
    // Cancel (also by Esc, which leaves the focus in the box) throws away
    // what was typed: moving the focus checks no box.
    const TBoxLeavingCheck cancelling;
    editChange->setText(QStringLiteral("0"));
    cboActualBudgetFrom->setFocus();
    // Leaving a box has already put its value into Settings, so restoring the texts alone would
    // not undo it. Settings goes back first and the controls are then filled from it.
    Settings = saved_;
    ShowSettings();
    SetModalResult(mrCancel);
}

// The checks run from the general to the particular: rights and company, conflicting windows, the
// boxes, then the lists. Each refusal leaves before a modal result is set, so the dialog stays
// open for a correction.
void TfrmCopyBudget::btnOKClick() {
    RequireAccess(kGLBudgetRight);
    RequireWritableCompany();
    if (TfrmGLBudgetAccount::AnyOpen()) {
        throw vovida::EDatabaseError("A conflicting program is running...\nPlease close 'Budget Edit' form");
    }
    // Every box holding text typed is read and checked, the focused one or
    // one left for Cancel, so that the copy runs on what the boxes show.
    valueBoxes_->ReadTyped();
    if (ActualBudgetFrom() < 0) {
        cboActualBudgetFrom->setFocus();
        throw vovida::EDatabaseError("Actual or Budget (to copy from) must be selected");
    }
    if (AccountType() == 0) {
        cboAccountType->setFocus();
        throw vovida::EDatabaseError("Account Type must be selected");
    }
    // ReadTyped has filled in the years, percentage and decimals. The two lists have no reader and
    // are stored here, once both are known to hold a selection.
    Settings.ActualBudgetFrom = ActualBudgetFrom();
    Settings.AccountType = AccountType();
    const double p = Settings.ChangePercent;
    // Without a percentage, a copy of a budget onto itself could only round it, so it is refused
    // whatever the decimal places are.
    if (Settings.ActualBudgetFrom == 1 && Settings.YearFrom == Settings.YearTo && p > -kTiny && p < kTiny) {
        KeepRefusedBox(*editChange);
        throw vovida::EDatabaseError("Change Percentage must have a value if copying from Budget to Budget same year");
    }
    // The question names the years the copy uses.
    QString question = QStringLiteral("Copy from %1 %2 to Budget %3?\n%4 accounts")
                           .arg(cboActualBudgetFrom->currentText(), QString::number(Settings.YearFrom),
                                QString::number(Settings.YearTo), cboAccountType->currentText());
    // The sign is turned into a word: -5 reads as a decrease by 5%. A percentage that counts as
    // zero adds no line.
    if (p > kTiny) question += QStringLiteral("\nIncrease by ") + GeneralNumber(p) + QStringLiteral("%");
    if (p < -kTiny) question += QStringLiteral("\nDecrease by ") + GeneralNumber(-p) + QStringLiteral("%");
    question += QStringLiteral("\n%1 decimal places").arg(Settings.DecimalPlaces);
    // Any answer but Yes returns without a modal result, so the dialog stays open with the entries
    // as they are.
    if (MessageDlg(question, TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrYes) return;
    TBudgetCopyResult result = TBudgetCopyResult::Cancelled;
    try {
        // The windows stay painted; the copy runs to its end.
        TWorkProgress work(*this, ProgressBar1, CancelButton(), TWorkProgress::NoCancel);
        result = CopyBudget(Settings, [&work](int done, int total) { work.Show(done, total); });
    } catch (...) {
        // The list is refreshed after a failure too; the message follows.
        SetModalResult(mrOk);
        throw;
    }
    // Giving up on the lock changed nothing, so the dialog stays open for another try. The other
    // two results close it, with mrOk only when rows were deleted or read for copying.
    if (result == TBudgetCopyResult::Cancelled) return;
    SetModalResult(result == TBudgetCopyResult::NothingToCopy ? mrCancel : mrOk);
}

}  // namespace ostrel
