/*
 * Copies the recurring vouchers of one period into another and runs the dialog that asks for the
 * two periods. OK reads the boxes, checks the target against the stored company record, asks for a
 * confirmation and calls CopyRecurringJVs. That function goes over the vouchers twice: first to
 * refuse dates that can't be moved, before the control table is opened, then inside one
 * transaction to check accounts, take numbers and write headers and lines. Progress comes back
 * through a callback and the vouchers left out through a list. The dialog's four values live in
 * one array, and a second array holds what Cancel puts back.
 */
#include "ledger/copy_recurring_form.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <memory>

#include "ledger/jv_form.h"
#include "ledger/jv_posting.h"
#include "ledger/ledger_common.h"
#include "ledger/stored_accounts.h"
#include "platform/application.h"
#include "platform/box_leaving.h"
#include "platform/field.h"
#include "platform/number_format.h"
#include "platform/string_list.h"
#include "platform/variant.h"
#include "platform/work_progress.h"
#include "shell/command_rights.h"
#include "shell/company_record.h"
#include "shell/lock_conflicts.h"
#include "shell/ostrel_form.h"
#include "shell/read_only_company.h"
#include "storage/components/database_component.h"
#include "storage/components/query_component.h"
#include "storage/components/table_component.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/database_error.h"
#include "storage/lib/date_time.h"

namespace ostrel {

namespace {

// Packs a year and a period into one number that sorts by time: period 3 of 2026 gives 202603,
// which is below 202701.
int Period(int year, int period) { return year * 100 + period; }

const char* const kYourCompany = "as defined by \"Your Company\"";

// Why voucher jvid can't be copied: "GL Account '7121' has been suspended"
// for the first suspended account or sub-account its lines use, in Seq order,
// or "GL Account of line 2 not found" for one that is gone; empty when none.
// A recurring voucher with such a line is not copied, as the line could not
// be entered.
std::string UnusableAccountOfVoucher(const TStoredAccounts& accounts, int jvid) {
    // The query has no owner, so the unique_ptr frees it on each way out.
    std::unique_ptr<TVOVIDAQuery> lines(NewCompanyQuery(
        nullptr, "qryLineAccounts",
        {"SELECT GLAccountID, SubAccount1ID, SubAccount2ID, SubAccount3ID, Seq FROM JVDet",
         "WHERE JVID = " + std::to_string(jvid), "ORDER BY Seq"}));
    lines->Open();
    // The line number in the message is the position in Seq order, counted from 1, and not the
    // value of Seq.
    for (int line = 1; !lines->Eof(); lines->Next(), ++line) {
        Variant key[4];
        // The first four columns of the select must stay in level order, account first and then
        // sub-accounts 1 to 3, since the column index is used as the level.
        for (int level = 0; level < 4; ++level) key[level] = lines->Fields()[level]->AsVariant();
        // Missing accounts are looked for first, because the text for a suspended one dereferences
        // what Find returns.
        int level = accounts.MissingLevel(key);
        if (level >= 0) return MissingAccountText(level, line);
        level = accounts.SuspendedLevel(key);
        if (level >= 0) {
            return AccountLevelName(level) + " '" + accounts.Find(level, key[level].AsInteger())->Number +
                   "' has been suspended";
        }
    }
    return {};
}

}  // namespace

// Shifts the voucher's month by the distance between the periods, so a fiscal year that doesn't
// start in January works too. Take period 1 of 2026 dated 10 October 2025, copied to period 2 of
// 2026: M = 2 + 12*2025 + 10 - 12*2026 - 1 = -1, which becomes month 11 of 2025. When false is
// returned, moved is left untouched.
bool MoveRecurringDate(int y, int m, int d, int sourcePeriod, int sourceYear, int targetPeriod, int targetYear,
                       TMovedDate& moved) {
    const int M = targetPeriod + 12 * y + m - 12 * sourceYear - sourcePeriod;
    // M counts months within the target year. Values 1 to 12 fall in that year and -11 to 0 in the
    // year before, so 0 is December and -11 is January.
    if (M < -11 || M > 12) return false;
    moved.Month = M <= 0 ? M + 12 : M;
    moved.Year = M <= 0 ? targetYear - 1 : targetYear;
    moved.Day = d;
    // Days are only ever cut, not stretched: the 31st moved to June becomes the 30th, while the
    // 30th moved to a 31-day month stays the 30th. February needs moved.Year set already, as 31
    // January gives 29 February in 2028 but 28 February in 2027.
    if ((moved.Month == 4 || moved.Month == 6 || moved.Month == 9 || moved.Month == 11) && d == 31) moved.Day = 30;
    if (moved.Month == 2 && d > 28) moved.Day = vovida::IsLeapYear(moved.Year) ? 29 : 28;
    return true;
}

// Spaces around the number are ignored, so " 7 " gives 7. An empty box or "x" becomes 0 and is
// refused by the same range check as 13, so a returned value is always from 1 to 12.
int ParseCopyPeriod(const QString& text, const char* message) {
    bool ok = false;
    int value = text.trimmed().toInt(&ok);
    if (!ok) value = 0;
    if (value < 1 || value > 12) throw vovida::EDatabaseError(message);
    return value;
}

int ParseCopyYear(const QString& text, const std::string& label) {
    const std::string typed = vovida::Utf8ToAnsi(text.toStdString());
    if (text.trimmed().isEmpty()) return YearOfTwoDigits(0);
    const std::optional<int> year = ReadTypedYear(typed);
    // Two kinds of refusal are told apart: text that TypedYearKind doesn't class as a year is
    // reported as no integer, and the rest gets the two-digit message. The ends of the range are
    // allowed, so 1950 and 2049 pass while 1949 and 2050 don't.
    if (!year && std::string_view(TypedYearKind(typed)) != "year") RefuseTypedText(typed, "integer value", label);
    if (!year || *year < 1950 || *year > 2049) {
        throw vovida::EDatabaseError(TwoDigitYearRefusal(label));
    }
    return *year;
}

int CopyRecurringJVs(int sourcePeriod, int sourceYear, int targetPeriod, int targetYear,
                     const std::function<void(int done, int total)>& afterVoucher, std::vector<std::string>* leftOut) {
    // Owns the queries and tables made below, so they are freed when the function is left, by
    // return or by exception.
    TComponent owner(nullptr);
    // The condition on Posted stands inside an SQL comment, so posted and unposted recurring
    // vouchers are both selected.
    TVOVIDAQuery* qryJV = NewCompanyQuery(
        &owner, "qryJV",
        {"SELECT JVID, JVNumber, TransDate, TransDescription, JVAmount, AutoReverse", "FROM JV",
         "WHERE Recurring = true ", "AND GLPeriod = :GLPeriod", "AND GLYear = :GLYear", "AND Source = 'GL'",
         "/*  AND Posted = true */"});
    qryJV->ParamByName("GLPeriod")->SetAsInteger(sourcePeriod);
    qryJV->ParamByName("GLYear")->SetAsInteger(sourceYear);
    // A voucher dated outside its own period has no month to move to: the run
    // is refused before anything is taken or written.
    qryJV->Open();
    for (qryJV->First(); !qryJV->Eof(); qryJV->Next()) {
        int y = 0, m = 0, d = 0;
        const TField* date = qryJV->FieldByName("TransDate");
        if (!date->IsNull()) vovida::DecodeDate(date->AsDateTime(), y, m, d);
        TMovedDate moved{};
        // The null test comes first, so a voucher without a date is refused and its zero year,
        // month and day never reach the calculation.
        if (date->IsNull() || !MoveRecurringDate(y, m, d, sourcePeriod, sourceYear, targetPeriod, targetYear, moved)) {
            throw vovida::EDatabaseError("JV " + std::to_string(qryJV->FieldByName("JVNumber")->AsInteger()) +
                                         " is not dated within period " + std::to_string(sourcePeriod) + "/" +
                                         std::to_string(sourceYear) + " and cannot be copied...\n" +
                                         "Correct its date, or clear its Recurring flag");
        }
    }
    // The query is opened again inside the transaction, so the copy works on the rows as they are
    // then and not on those of this first pass.
    qryJV->Close();

    // The copies and their numbers are written under JVs.
    TWritesUnder writes{kJVsRight};
    writes.Ask();
    auto* tblJVCtl = NewCompanyTable(&owner, "tblJVCtl", "JVCtl.DAT");
    // The exclusive mode has to be set while the table is still closed.
    tblJVCtl->SetExclusive(true);
    for (;;) {
        try {
            // Another copy of the program issuing a number holds it for a moment.
            OpenExclusiveForAMoment(*tblJVCtl);
            break;
        } catch (const vovida::EDatabaseError&) {
            // Cancel lets the refusal rise (in plain words when another copy
            // still holds the table).
            if (MessageDlg(QStringLiteral("Unable to open JV Control table exclusively."), TMsgDlgType::mtError,
                           mbRetry | mbCancel) != mrRetry) {
                throw;
            }
        }
    }
    // Two cursors on the same table: tblJV appends the copies while tblJV2 looks up numbers
    // already in use, so a search doesn't move the table being written.
    auto* tblJV = NewCompanyTable(&owner, "tblJV", "Jv.DAT");
    auto* tblJV2 = NewCompanyTable(&owner, "tblJV2", "Jv.DAT");
    tblJV2->SetReadOnly(true);
    tblJV2->SetIndexName("PeriodJVNumber");
    // The new voucher's identifier is written into the select list as a number
    // (an integer this run issued); the source voucher is a parameter.
    TVOVIDAQuery* qryJVDet = NewCompanyQuery(
        &owner, "qryJVDet",
        {"INSERT INTO JVDet (JVID, Seq, GLAccountID, SubAccount1ID, SubAccount2ID, SubAccount3ID, GLAmount, "
         "LineDescription)",
         "SELECT ", "JVIDTo_substitute",
         ", SEQ, GLAccountID, SubAccount1ID, SubAccount2ID, SubAccount3ID, GLAmount, LineDescription FROM JVDet "
         "WHERE JVID = :JVIDFrom"});
    THourGlass wait;
    int created = 0;
    // Run after success and after failure alike, once the transaction has ended. The Active test
    // is needed because tblJV is opened only when there are vouchers to copy. Closing tblJVCtl
    // gives up the exclusive hold on the control table.
    auto finish = [&] {
        for (TVOVIDATable* table : {tblJVCtl, tblJV}) {
            if (table->Active()) {
                table->FlushBuffers();
                table->Close();
            }
        }
        qryJV->Close();
    };
    try {
        // The chart's tables are held too: no other copy suspends or deletes
        // an account between the check of a voucher's lines and their copy.
        InCompanyTransaction(WithChartTables({"JV", "JVDet", "JVCtl"}), [&] {
            qryJV->Open();
            const int total = qryJV->IsEmpty() ? 0 : qryJV->RecordCount();
            // The callback is called even for a total of 0, so the caller learns of the start in
            // each case.
            if (afterVoucher) afterVoucher(0, total);
            if (total > 0) {
                tblJV->Open();
                tblJV2->Open();
                // Read inside the run: another copy of the program may have
                // suspended an account since this dialog was opened.
                const TStoredAccounts accounts;
                int done = 0;
                for (qryJV->First(); !qryJV->Eof(); qryJV->Next()) {
                    // The accounts are checked before TakeJVNumbers is called, so a voucher left
                    // out uses up no number.
                    const std::string unusable =
                        UnusableAccountOfVoucher(accounts, qryJV->FieldByName("JVID")->AsInteger());
                    if (!unusable.empty()) {
                        if (leftOut) {
                            leftOut->push_back("JV " + qryJV->FieldByName("JVNumber")->AsString() +
                                               " was not copied: " + unusable + ".");
                        }
                        // A voucher left out counts as done, so the progress still reaches the
                        // total; only created leaves it out.
                        if (afterVoucher) afterVoucher(++done, total);
                        continue;
                    }
                    // The callback tells TakeJVNumbers whether a proposed number is already used
                    // in the target year and period. The three values must follow the order of the
                    // field names.
                    const TJVNumbers numbers = TakeJVNumbers(*tblJVCtl, [&](std::int32_t number) {
                        return tblJV2->Locate("GLYear;GLPeriod;JVNumber",
                                              VarArrayOf({Variant(targetYear), Variant(targetPeriod), Variant(number)}),
                                              {});
                    });
                    int y = 0, m = 0, d = 0;
                    vovida::DecodeDate(qryJV->FieldByName("TransDate")->AsDateTime(), y, m, d);
                    TMovedDate moved{};
                    // The result isn't tested here. On a refusal moved keeps its zeros, which form
                    // no date, so the run ends at the "Invalid date" exception below and nothing
                    // is kept.
                    MoveRecurringDate(y, m, d, sourcePeriod, sourceYear, targetPeriod, targetYear, moved);
                    vovida::TDateTime date = 0;
                    if (!vovida::TryEncodeDate(moved.Year, moved.Month, moved.Day, date)) {
                        throw vovida::EDatabaseError("Invalid date");
                    }
                    tblJV->Append();
                    tblJV->FieldByName("JVID")->SetAsInteger(numbers.JVID);
                    tblJV->FieldByName("JVNumber")->SetAsInteger(numbers.JVNumber);
                    tblJV->FieldByName("GLYear")->SetAsInteger(targetYear);
                    tblJV->FieldByName("GLPeriod")->SetAsInteger(targetPeriod);
                    // Source "GL" here and Recurring true below match the select at the top, so a
                    // copy can itself be copied into a later period.
                    tblJV->FieldByName("Source")->SetAsString("GL");
                    tblJV->FieldByName("TransType")->SetAsString("JV");
                    tblJV->FieldByName("TransDate")->SetAsDateTime(date);
                    tblJV->FieldByName("TransDescription")
                        ->SetAsVariant(qryJV->FieldByName("TransDescription")->AsVariant());
                    const TField* amount = qryJV->FieldByName("JVAmount");
                    // An amount without a value stays without one and isn't turned into 0.
                    if (amount->IsNull()) tblJV->FieldByName("JVAmount")->Clear();
                    else tblJV->FieldByName("JVAmount")->SetAsCurrency(amount->AsCurrency());
                    tblJV->FieldByName("AutoReverse")->SetAsVariant(qryJV->FieldByName("AutoReverse")->AsVariant());
                    tblJV->FieldByName("Posted")->SetAsBoolean(false);
                    tblJV->FieldByName("Recurring")->SetAsBoolean(true);
                    tblJV->Post();
                    // Entry 2 of the SQL list, counted from 0, is the "JVIDTo_substitute" line.
                    // With JVID 5012 the text reads "SELECT 5012, SEQ, ...". Adding or removing a
                    // line before it in the list means changing this index. The parameter is set
                    // after the text has changed.
                    qryJVDet->SQL().Put(2, std::to_string(numbers.JVID));
                    qryJVDet->ParamByName("JVIDFrom")->SetAsInteger(qryJV->FieldByName("JVID")->AsInteger());
                    qryJVDet->ExecSQL();
                    ++created;
                    if (afterVoucher) afterVoucher(++done, total);
                }
            }
        });
    } catch (...) {
        // The tables are closed before the exception goes on to the caller, so a failed run
        // doesn't keep the control table locked.
        finish();
        throw;
    }
    finish();
    return created;
}

// ---------------------------------------------------------------------------

TfrmCopyRecurringJVs::TfrmCopyRecurringJVs() : TForm(QStringLiteral("frmCopyRecurringJVs")) {
    setWindowTitle(QStringLiteral("Copy Recurring JVs"));
    SetBorderStyle(TBorderStyle::Dialog);
    SetKeyPreview(true);
    SetFixedClientSize(Scaled(276), Scaled(108));
    QWidget* client = Client();
    auto label = [&](const char* text, int left, int top) {
        auto* l = new QLabel(QLatin1String(text), client);
        l->setGeometry(Scaled(left), Scaled(top), Scaled(80), Scaled(17));
    };
    // The last argument limits the typed length: 2 characters for a period and 4 for a year.
    auto box = [&](const char* name, int left, int top, int width, int length) {
        auto* e = new QLineEdit(client);
        e->setObjectName(QLatin1String(name));
        e->setMaxLength(length);
        e->setAlignment(Qt::AlignRight);
        e->setGeometry(Scaled(left), Scaled(top), Scaled(width), Scaled(22));
        return e;
    };
    label("From period:", 10, 17);
    editGLPeriod = box("editGLPeriod", 94, 14, 26, 2);
    editGLYear = box("editGLYear", 124, 14, 40, 4);
    label("To:", 10, 45);
    editGLPeriodTo = box("editGLPeriodTo", 94, 42, 26, 2);
    editGLYearTo = box("editGLYearTo", 124, 42, 40, 4);
    // The order is fixed: even places are periods and odd ones years. ReadBox, the edit text below
    // and the accessors in the class all rely on it.
    boxes_[0] = editGLPeriod;
    boxes_[1] = editGLYear;
    boxes_[2] = editGLPeriodTo;
    boxes_[3] = editGLYearTo;
    valueBoxes_ = new TValueBoxes(*this);
    for (int i = 0; i < 4; ++i) {
        // A year edits as its last two digits (26 for 2026).
        valueBoxes_->Add(
            boxes_[i], [this, i] { ReadBox(i); },
            [this, i] {
                // mid(2, 2) takes the last two of four digits, so 2026 edits as 26, while a period
                // such as 11 is shown whole.
                const QString value = QString::number(values_[i]);
                boxes_[i]->setText(i % 2 == 1 ? value.mid(2, 2) : value);
            });
    }
    btnOK = NewDialogButton(client, "OK", "btnOK", 190, 12);
    btnCancel = NewDialogButton(client, "Cancel", "btnCancel", 190, 42);
    SetDefaultButton(btnOK);
    SetCancelButton(btnCancel);
    connect(btnOK, &QAbstractButton::clicked, this, [this] { RunGuarded([this] { btnOKClick(); }); });
    connect(btnCancel, &QAbstractButton::clicked, this, [this] { RunGuarded([this] { btnCancelClick(); }); });
    ProgressBar1 = NewProgressBar(client, 0, Scaled(92), 276);

    const int fiscalYear = StoredCompanyInt("FiscalYear");
    int year = 0, month = 0, day = 0;
    vovida::DecodeDate(vovida::Today(), year, month, day);
    // The first proposal runs from period 1 of the stored fiscal year, or of today's year when
    // none is stored, to today's month and year.
    values_[0] = 1;
    values_[1] = fiscalYear < 1 ? year : fiscalYear;
    values_[2] = month;
    values_[3] = year;
}

TfrmCopyRecurringJVs& TfrmCopyRecurringJVs::Instance() {
    // The form is found by the object name the constructor gives it, so the two strings must stay
    // the same. A new form is made only when none is found.
    if (auto* found = qobject_cast<TfrmCopyRecurringJVs*>(Application().FindForm(QStringLiteral("frmCopyRecurringJVs")))) {
        return *found;
    }
    return *new TfrmCopyRecurringJVs();
}

void TfrmCopyRecurringJVs::ShowValues() {
    for (int i = 0; i < 4; ++i) boxes_[i]->setText(QString::number(values_[i]));
}

void TfrmCopyRecurringJVs::FormShow() {
    ShowValues();
    // Remembers the values as they stand on showing, so Cancel can undo what boxes have already
    // written into values_.
    std::copy(std::begin(values_), std::end(values_), std::begin(saved_));
    editGLPeriod->setFocus();
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
}

// Never returns, and btnOKClick relies on this to stop at its first failed check. A hidden box
// isn't focused, but its text is still selected.
void TfrmCopyRecurringJVs::FailAt(QLineEdit* box, const QString& message) {
    if (box->isVisible()) box->setFocus();
    box->selectAll();
    throw vovida::EDatabaseError(message.toStdString());
}

void TfrmCopyRecurringJVs::ReadBox(int i) {
    QLineEdit* box = boxes_[i];
    if (i == 0 || i == 2) {
        values_[i] = ParseCopyPeriod(box->text(), i == 0 ? "Period must be between 1 and 12"
                                                         : "Period To must be between 1 and 12");
    } else {
        // The year as the dialog shows it, four digits, stands until the user
        // types into the box.
        if (valueBoxes_->Typed(box) || box->text() != QString::number(values_[i])) values_[i] = ParseCopyYear(box->text(), i == 1 ? "Year" : "Year To");
    }
    // Reached only when the text was accepted. A refused text raises above, so both the old value
    // and the typed text stay. After "26" the box shows 2026.
    box->setText(QString::number(values_[i]));
}

void TfrmCopyRecurringJVs::btnCancelClick() {
    // Cancel (also by Esc, which leaves the focus in the box) throws away
    // what was typed: moving the focus checks no box.
    const TBoxLeavingCheck cancelling;
    editGLPeriod->setFocus();
    // Brings back the values of the last FormShow, including those of boxes that were read before
    // Cancel was pressed.
    std::copy(std::begin(saved_), std::end(saved_), std::begin(values_));
    ShowValues();
    SetModalResult(mrCancel);
}

// The checks run from cheap to costly: rights, the typed values, then the stored company record.
// The user is questioned only after the refusals are past, and nothing is written before the final
// Yes.
void TfrmCopyRecurringJVs::btnOKClick() {
    RequireAccess(kJVsRight);
    RequireWritableCompany();
    // Every box holding text typed is read and checked, the focused one or
    // one left for Cancel, so that the copy runs on what the boxes show.
    valueBoxes_->ReadTyped();
    // These are copies, so the checks, the question and the run all use the same four numbers.
    const auto [period, year, periodTo, yearTo] = std::tuple{values_[0], values_[1], values_[2], values_[3]};
    // Typed text can't give a 0, since the parsing refuses it; these four checks catch a 0 put in
    // through the setters.
    if (period == 0) FailAt(editGLPeriod, QStringLiteral("Period to copy from must be selected"));
    if (year == 0) FailAt(editGLYear, QStringLiteral("Year to copy from must be selected"));
    if (periodTo == 0) FailAt(editGLPeriodTo, QStringLiteral("Period to copy to must be selected"));
    if (yearTo == 0) FailAt(editGLYearTo, QStringLiteral("Year to copy to must be selected"));
    if (period == periodTo && year == yearTo) {
        FailAt(editGLPeriodTo, QStringLiteral("Period to copy to must be a different period"));
    }
    // The company as stored now: another copy of the program may have closed
    // the year or moved the period ranges since this one read its record.
    const TStoredCompany company;
    const int fiscalYear = company.Int("FiscalYear");
    if (fiscalYear == 0) {
        FailAt(editGLPeriodTo, QStringLiteral("Current fiscal year is not yet defined...\nSee \"Your Company\""));
    }
    if (yearTo < fiscalYear) {
        FailAt(editGLPeriodTo,
               QStringLiteral("GL Period is prior to current fiscal year \n") + QLatin1String(kYourCompany));
    }
    // Both ranges are compared as year and period in one number. The EPeriod range refuses the
    // target outright, while the WPeriod range below only asks, and the user may go on with OK.
    const int target = Period(yearTo, periodTo);
    if (PeriodOutsideRange(target, Period(company.Int("EPeriodFromYYYY"), company.Int("EPeriodFromPP")),
                           Period(company.Int("EPeriodToYYYY"), company.Int("EPeriodToPP")))) {
        FailAt(editGLPeriodTo,
               QStringLiteral("GL Period is not within allowed range \n") + QLatin1String(kYourCompany));
    }
    if (PeriodOutsideRange(target, Period(company.Int("WPeriodFromYYYY"), company.Int("WPeriodFromPP")),
                           Period(company.Int("WPeriodToYYYY"), company.Int("WPeriodToPP")))) {
        // The focus moves before the question, so a user who doesn't go on is already at the box
        // to correct.
        editGLPeriodTo->setFocus();
        if (MessageBox(QStringLiteral("GL Period is not within expected range \n") + QLatin1String(kYourCompany) +
                           QStringLiteral("."),
                       QStringLiteral("Warning"), mbOK | mbCancel, TMsgIcon::Exclamation, mrCancel) != mrOk) {
            return;
        }
    }
    // The question names the periods the copy uses.
    if (MessageDlg(QStringLiteral("Copy recurring JVs from %1/%2 to %3/%4?").arg(period).arg(year).arg(periodTo).arg(yearTo),
                   TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrYes) {
        return;
    }
    bool started = false;
    std::vector<std::string> leftOut;
    int created = 0;
    {
        // The windows stay painted; the copy runs to its end.
        TWorkProgress work(*this, ProgressBar1, btnCancel, TWorkProgress::NoCancel);
        created = CopyRecurringJVs(
            period, year, periodTo, yearTo,
            [&](int done, int total) {
                // The total isn't known until the first call, which arrives with done 0, so the
                // range is set there and only once.
                if (!started) {
                    started = true;
                    SetModalResult(mrOk);
                    work.SetRange(total);
                }
                work.SetPosition(done);
            },
            &leftOut);
    }
    // The progress object is gone by now, as its block has ended. The report gives the count, a
    // blank line and then one line for each voucher left out.
    QString report = QString::number(created) + QStringLiteral(" JVs were created.");
    if (!leftOut.empty()) report += QStringLiteral("\n");
    for (const std::string& voucher : leftOut) report += QStringLiteral("\n") + ScreenText(voucher);
    MessageDlg(report, TMsgDlgType::mtInformation, mbOK);
    // With no voucher created the dialog ends as cancelled, even though the first progress call
    // had set mrOk.
    SetModalResult(created > 0 ? mrOk : mrCancel);
}

}  // namespace ostrel
