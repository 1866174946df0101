/*
 * Runs the entry window of one journal voucher. The header is edited in place in tblJV, while the
 * lines live in a private memory table (tblJVDet) that is filled from JVDet and written back by
 * Save in one transaction with the header. NewVoucher or OpenVoucher must set the header first,
 * since FormShow builds the memory table for the header's JVID. Changing a line first puts the
 * header in edit, which locks the voucher and compares it with what was loaded. The hooks share
 * FDebitTotal and FCreditTotal (credits kept negative), FOldLineAmount and FNextSeq. FSystemEdit
 * lifts the header's checks while a voucher is unposted.
 */
#include "ledger/jv_form.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <cmath>
#include <memory>

#include "companydb/lookups_module.h"
#include "ledger/gl_account_search.h"
#include "ledger/gl_accounts_form.h"
#include "ledger/import_jv_data_form.h"
#include "ledger/jv_list_form.h"
#include "ledger/jv_posting.h"
#include "ledger/ledger_common.h"
#include "ledger/stored_accounts.h"
#include "ledger/stored_voucher.h"
#include "platform/application.h"
#include "platform/box_leaving.h"
#include "platform/data_source.h"
#include "platform/db_controls.h"
#include "platform/db_error.h"
#include "platform/db_grid.h"
#include "platform/field.h"
#include "platform/help_service.h"
#include "platform/number_format.h"
#include "platform/screen_text.h"
#include "platform/string_list.h"
#include "platform/typed_fields.h"
#include "shell/calendar_form.h"
#include "shell/command_rights.h"
#include "shell/company_record.h"
#include "shell/lock_conflicts.h"
#include "shell/ostrel_form.h"
#include "shell/read_only_company.h"
#include "shell/window_services.h"
#include "storage/components/database_component.h"
#include "storage/components/query_component.h"
#include "storage/components/session_component.h"
#include "storage/components/table_component.h"
#include "storage/engine/engine_error.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/database_error.h"
#include "storage/lib/date_time.h"
#include "storage/lib/format_settings.h"

namespace ostrel {

namespace {

constexpr int kHelpContext = 320;
// Begins with the dots and the line break, so it is joined to a message that has no closing
// punctuation of its own.
constexpr const char* kUndo = "...\nMake changes or press Esc to undo";
// Designed heights of the header above the lines and of the bottom panel.
constexpr int kHeaderHeight = 92;
constexpr int kBottomHeight = 66;

// One grid column as designed: Width is in unscaled pixels and is multiplied by ScreenScale when
// the column is made. Ellipsis gives the cell a button that opens a picker.
struct TDesignedColumn {
    const char* Field;
    const char* Title;
    int Width;
    bool Ellipsis;
};
// The order must follow the jc column constants. The code indexes this table and the grid with
// them, and also reckons with neighbours: jcSub1 + k - 1 is the column of sub-account k, and
// column - jcGLAccount is the account level.
constexpr TDesignedColumn kColumns[] = {
    {"Debit", "Debit", 88, false},          {"Credit", "Credit", 88, false},
    {"GLAccount", "GL Account", 76, true},  {"SubAccount1", "Sub1", 40, true},
    {"SubAccount2", "Sub2", 40, true},      {"SubAccount3", "Sub3", 40, true},
    {"AccountNamewSubs", "Name", 450, true}, {"LineDescription", "Description", 190, false},
};

QString Money(Currency value, const char* format) {
    return ScreenText(FormatCurr(format, value));
}

// A Null reads as 0 here, so a missing identifier and an identifier of 0 look the same to the
// callers.
std::int32_t IntOf(const TField* field) { return field->IsNull() ? 0 : field->AsInteger(); }
Currency MoneyOf(const TField* field) { return field->IsNull() ? Currency{} : field->AsCurrency(); }


TField* AddField(TComponent* owner, TVOVIDATable* table, TFieldType type, const char* name, int size = 0,
                 TFieldKind kind = fkData) {
    return NewField(owner, *table, type, name, size, kind);
}

// Adds a field with no stored value: it shows the result field of the row in "from" whose
// lookupKey equals this table's key field. Setting the key is therefore enough to change the
// number and name shown on a line.
void AddLookup(TComponent* owner, TVOVIDATable* table, const char* name, int size, TDataSet* from,
               const char* key, const char* lookupKey, const char* result) {
    TField* field = AddField(owner, table, ftString, name, size, fkLookup);
    field->SetLookupDataSet(from);
    field->SetKeyFields(key);
    field->SetLookupKeyFields(lookupKey);
    field->SetLookupResultField(result);
}

// Level 0 is the GL account and 1 to 3 are the sub-accounts. A value outside 1 to 3 falls to the
// GL account table, so callers have to pass a valid level.
TVOVIDATable* LookupTable(int level) {
    switch (level) {
        case 1: return dmLookUps->tblGLAcSub1;
        case 2: return dmLookUps->tblGLAcSub2;
        case 3: return dmLookUps->tblGLAcSub3;
        default: return dmLookUps->tblGLAccnt;
    }
}
// The field that keeps the number the line was made with at a level (the
// memory table's own column, never saved).
std::string ChosenField(int level) {
    return level == 0 ? std::string("ChosenGLAccount") : "ChosenSubAccount" + std::to_string(level);
}
// The field that keeps the name the line was made with at a level.
std::string ChosenNameField(int level) { return ChosenField(level) + "Name"; }

// Asks the lookup table as this program last read it, not the store. ValidateAccount and
// CheckStoredAccounts are the ones that look at the account as stored now.
bool KnownAccount(int level, std::int32_t id) {
    return !LookupTable(level)->Lookup(AccountIDField(level), Variant(id), AccountIDField(level)).IsNull();
}

// The smallest free window name: "frmJV", then "frmJV_1", "frmJV_2", ...
QString FreeWindowName() {
    QString name = QStringLiteral("frmJV");
    // The name is tested before the next one is built, so the loop stops on the first name that no
    // open form bears.
    for (int n = 1; Application().FindForm(name); ++n) name = QStringLiteral("frmJV_%1").arg(n);
    return name;
}

// The maximum over an empty JV table is Null, which IntOf turns into 0, so the first identifier
// given out is then 1.
std::int32_t HighestJVID() {
    TVOVIDAQuery query(nullptr);
    query.SetSessionName("mySession");
    query.SetDatabaseName("myDatabase");
    query.SQL().Add("SELECT max(JVID) FROM JV");
    query.Open();
    return IntOf(query.Fields()[0]);
}

}  // namespace

// Turns a calendar month into a fiscal period, where period 12 is the month the year ends in and
// the year is named after the one it ends in. With a year end in March (3), March 2024 gives 3 - 3
// + 12 = 12, so period 12 of 2024; April 2024 gives 13, so period 1 of 2025. Without a year end
// month the calendar month and year are used as they are.
TJVPeriod JVPeriodOfDate(int year, int month, int yearEndMonth) {
    if (yearEndMonth < 1) return {year, month};
    const int a = month - yearEndMonth + 12;
    if (a > 12) return {year + 1, a - 12};
    return {year, a};
}

int JVYearFromText(const QString& text) {
    const QString trimmed = text.trimmed();
    // 0 stands for no year given, and the GLYear setter clears the field on it. A text that can't
    // be read as a year throws below instead, so the two cases stay apart.
    if (trimmed.isEmpty()) return 0;
    // Two digits, or the four of the year they stand for.
    const std::optional<int> typed = ReadTypedYear(trimmed.toStdString());
    const int year = typed ? YearOfTwoDigits(*typed) : 0;
    if (year == 0) {
        throw vovida::EDatabaseError(TwoDigitYearRefusal("Year of Period"));
    }
    return year;
}

// Periods are compared as year * 100 + period, so that 202412 comes before 202501. Both limits
// belong to the range. A "to" of 0 means no upper limit, and a "from" of 0 lets any period through
// at the lower end: with 202401 and 0, 202312 is outside and 202512 is inside.
bool PeriodOutsideRange(int p, int from, int to) { return p < from || (to > 0 && p > to); }

// Shift+Tab may arrive as Backtab or as Tab with the Shift modifier, so both are tested. Only in
// the first column of the top row does it leave the grid; elsewhere the grid moves to the previous
// cell itself.
bool JVGridKeyLeavesGrid(int key, Qt::KeyboardModifiers shift, int column, int row) {
    const bool backTab = key == Qt::Key_Backtab || (key == Qt::Key_Tab && (shift & Qt::ShiftModifier));
    return backTab && column == jcDebit && row <= 1;
}

// Tells whether a click fell on the cells: the title row and the strips at both sides do not
// count. In a grid 500 wide, x from 13 to 478 passes. The column is not looked at here, because
// OpenPicker ignores the columns that have no picker.
bool JVGridPickerArea(QPoint at, int gridWidth, int titleHeight) {
    return at.x() > 12 && at.x() < gridWidth - 21 && at.y() > titleHeight;
}

// Expects credits as a negative sum, as FCreditTotal is kept. The difference is shown with its
// sign turned, so it reads as the amount still to be entered: debits of 100 and credits of -80
// leave 20, shown as 20.00CR, a credit of 20 that is lacking. A balanced voucher shows no
// difference.
QString JVTotalsCaption(Currency debit, Currency credit) {
    QString text = QStringLiteral("Debits: ") + Money(debit, "#,###,##0.00#;(#,###,##0.00#)") +
                   QStringLiteral("   Credits: ") + Money(credit, "#,###,##0.00#;#,###,##0.00#CR");
    const Currency d = debit + credit;
    if (d.Value != 0) text += QStringLiteral("   Diff: ") + Money(-d, "#,###,##0.00#;#,###,##0.00#CR");
    return text;
}

// Takes one identifier and one voucher number from the control row and stores the values that
// follow them, in a single post. The caller must hold the table so that no other copy reads the
// same row between the reading and the post.
TJVNumbers TakeJVNumbers(TDataSet& control, const std::function<bool(std::int32_t)>& taken) {
    // A new company has no control row, and a damaged one may hold Nulls:
    // the identifiers then continue after the highest in JV.
    if (control.IsEmpty()) control.Append();
    else control.Edit();
    try {
        TField* nextID = control.FieldByName("NextJVID");
        TField* nextNumber = control.FieldByName("NextJVNumber");
        // A Null or an identifier below 1 can't be trusted to be unused, so counting goes on from
        // the highest identifier in JV.
        if (nextID->IsNull() || nextID->AsInteger() < 1) nextID->SetAsInteger(HighestJVID() + 1);
        TJVNumbers numbers{};
        numbers.JVID = nextID->AsInteger();
        nextID->SetAsInteger(numbers.JVID + 1);
        // Voucher numbers run from 1001 to 10000000. Issuing 10000000 stores 10000001, which the
        // next call finds out of range and replaces by 1001.
        if (nextNumber->IsNull() || nextNumber->AsInteger() < 1001 || nextNumber->AsInteger() > 10000000) {
            nextNumber->SetAsInteger(1001);
        }
        // When the caller gives a test, numbers in use are passed over: with 1001 and 1002 taken,
        // 1003 is issued and 1004 is stored. Without a test the stored number is used as it is.
        numbers.JVNumber = nextNumber->AsInteger();
        while (taken && taken(numbers.JVNumber)) ++numbers.JVNumber;
        nextNumber->SetAsInteger(numbers.JVNumber + 1);
        control.Post();
        return numbers;
    } catch (...) {
        // The control row must not stay in edit or insert after a failure. The state is tested
        // first because the failure may come when the row has already left it.
        if (control.State() != dsBrowse) control.Cancel();
        throw;
    }
}

// Opens the control table for this copy alone, so two copies can't be given the same numbers. The
// numbers are used up at once: a new voucher that is cancelled later does not give them back, and
// its number is left as a gap.
TJVNumbers IssueJVNumbers() {
    TVOVIDATable control(nullptr);
    control.SetSessionName("mySession");
    control.SetDatabaseName("myDatabase");
    control.SetTableName("JVCtl.DAT");
    control.SetExclusive(true);
    // Another copy of the program issuing a number holds it for a moment.
    OpenExclusiveForAMoment(control);
    TJVNumbers numbers{};
    try {
        numbers = TakeJVNumbers(control);
    } catch (...) {
        // Other copies wait for this table, so the exclusive hold ends on a failure as well,
        // before the exception goes on.
        control.Close();
        throw;
    }
    // Flushed while the table is still held, so that the next copy to open it reads the raised
    // numbers.
    control.FlushBuffers();
    control.Close();
    return numbers;
}

// ---------------------------------------------------------------------------

TfrmJV::TfrmJV() : TForm(FreeWindowName()), data_(std::make_unique<TComponent>(nullptr)) {
    SetHelpContext(kHelpContext);
    setWindowTitle(QStringLiteral("Journal Voucher"));
    SetKeyPreview(true);
    // The lookup tables are shared through dmLookUps and may have been opened earlier, so an open
    // one is refreshed. They have to be open before the lines' table is set up, since its lookup
    // fields read from them.
    for (int level = 0; level <= 3; ++level) {
        if (!LookupTable(level)->Active()) LookupTable(level)->Open();
        else LookupTable(level)->Refresh();
    }

    tblJV = NewCompanyTable(data_.get(), "tblJV", "Jv.DAT");
    // Runs before the lock is taken and so judges the row as last read. The AfterEdit hook below
    // looks at the posted state again on the row as locked.
    tblJV->BeforeEdit = [this](TDataSet*) { HeaderBeforeEdit(); };
    tblJV->AfterEdit = [this](TDataSet* d) {
        // The voucher was posted by another copy after this window last read it, so
        // HeaderBeforeEdit let it through. Cancel ends the edit, and Abort stops whatever wanted
        // it, such as a line about to change. Unposting sets FSystemEdit because it has to edit a
        // posted header.
        if (!FSystemEdit && d->FieldByName("Posted")->AsBoolean()) {
            d->Cancel();
            Abort();
        }
        // The lock is held now: what the window loaded must still be what is
        // stored, or the lines in memory would be written over another copy's
        // change (which need not have touched the header). Unposting reads the
        // header afresh and the lines from JVDet, not from memory.
        if (!FSystemEdit && StoredVoucherChanged()) {
            // The title is taken while the header still stands on this voucher; after the cancel
            // and a refresh the row could be another one.
            const std::string title = RecordTitle(d);
            d->Cancel();
            RefreshChangedVoucher(title);
            Abort();
        }
    };
    tblJV->BeforeInsert = [this](TDataSet*) { HeaderBeforeInsert(); };
    tblJV->OnNewRecord = [this](TDataSet*) { HeaderNewRecord(); };
    tblJV->BeforePost = [this](TDataSet*) { HeaderBeforePost(); };
    tblJV->OnEditError = [this](TDataSet* d, vovida::EDatabaseError& e, TDataAction& action) {
        // A failed edit is told to the user right here, and then given up unless the user answers
        // Yes to a locked record.
        action = daAbort;
        const auto* engine = dynamic_cast<vovida::EVOVIDAEngineError*>(&e);
        // An error that doesn't come from the engine gets code 0, matches neither case below and
        // is shown with its own text.
        const int code = engine ? engine->ErrorCode : 0;
        const QString title = ScreenText(RecordTitle(d));
        if (code == vovida::VOVIDA_RECLOCKFAILED) {
            if (MessageDlg(QStringLiteral("The ") + title +
                               QStringLiteral(" you are trying to edit or delete is currently locked. "
                                              "Do you want to try again?\n\nThis would happen if the record "
                                              "(customer, invoice, etc.) is currently being edited by another "
                                              "person or process."),
                           TMsgDlgType::mtWarning, mbYes | mbNo) == mrYes) {
                action = daRetry;
            }
        } else if (code == vovida::VOVIDA_KEYORRECDELETED) {
            // The same code covers a record that was changed and one that was deleted.
            // RefreshChangedVoucher finds out which by asking whether the voucher is still stored.
            RefreshChangedVoucher(RecordTitle(d));
        } else {
            MessageDlg(ShownErrorText(e), TMsgDlgType::mtError, mbOK);
        }
        Application().ProcessMessages();
    };
    tblJV->Open();
    // Another copy of the program may have changed the vouchers since this
    // program's engine last read the table (posted one, say).
    if (!frmOstrel->VOVIDASession1->StrictChangeDetection()) tblJV->Refresh();
    TField* transDate = tblJV->FieldByName("TransDate");
    // An empty masked box still holds its slashes and underscores, so these are stripped before
    // the test: "__/__/__" counts as empty and clears the date. Any other text is parsed as typed,
    // and one that is no date throws and leaves the field alone.
    transDate->OnSetText = [](TField* f, const std::string& text) {
        if (QString::fromStdString(text).trimmed().remove(QLatin1Char('/')).remove(QLatin1Char('_')).isEmpty()) {
            f->Clear();
        } else {
            f->SetAsDateTime(ParseDateWindowed(QString::fromStdString(text), "Date"));
        }
    };
    if (auto* dateField = dynamic_cast<TDateTimeField*>(transDate)) dateField->SetDisplayFormat(LedgerDateFormat());
    // The mask keeps the slashes in the text and shows blanks as underscores, which is why the
    // setter above has to strip both.
    transDate->SetEditMask("!99/99/00;1;_");
    TField* year = tblJV->FieldByName("GLYear");
    year->SetDisplayLabel("Year of Period");
    // The year is shown in full but edited by its last two digits: 2026 appears as "2026" in
    // display and as "26" while being edited. The setter turns the two digits back into a full
    // year.
    year->OnGetText = [](TField* f, std::string& text, bool display) {
        text = f->IsNull() ? std::string() : std::to_string(f->AsInteger());
        if (!display && text.size() >= 4) text = text.substr(2, 2);
    };
    year->OnSetText = [](TField* f, const std::string& text) {
        const int value = JVYearFromText(QString::fromStdString(text));
        if (value == 0) f->Clear();
        else f->SetAsInteger(value);
    };
    TField* period = tblJV->FieldByName("GLPeriod");
    period->SetDisplayLabel("Period");
    // Null is let through, as the period may be empty while the voucher is being entered. The
    // check also covers values set by the code, such as those of PeriodFromDate.
    period->OnValidate = [](TField* f) {
        if (!f->IsNull() && (f->AsInteger() < 1 || f->AsInteger() > 12)) {
            throw vovida::EDatabaseError(std::to_string(f->AsInteger()) +
                                         " is not a valid value for field 'Period'. The allowed range is 1 to 12");
        }
    };
    tblJV->FieldByName("JVNumber")->SetDisplayLabel("JV no.");
    TField* description = tblJV->FieldByName("TransDescription");
    description->SetDisplayLabel("Description");
    // The vendor or customer is added to the shown text only. The text to edit comes without it,
    // so it can't be written into the description when the box is left.
    description->OnGetText = [this](TField* f, std::string& text, bool display) {
        text = f->AsString();
        if (display) text += PostedFromText();
    };
    for (TField* f : {tblJV->FieldByName("JVNumber"), tblJV->FieldByName("TransDescription"),
                      tblJV->FieldByName("TransDate"), period, year}) {
        // A change of the date recomputes the period and year. Code that sets all three must
        // therefore set the date first, as Save does when it starts the next voucher.
        f->OnChange = [this, transDate](TField* changed) {
            if (changed == transDate) PeriodFromDate();
            SetCaption();
        };
    }
    dsJV = new TDataSource(data_.get());
    dsJV->SetName("dsJV");
    dsJV->SetDataSet(tblJV);
    // The posted state follows the record as read: after a refresh, or after
    // an edit that read the record afresh found it posted and was cancelled.
    dsJV->OnDataChange = [this](TObject*, TField* field) {
        // A null field means that the whole record changed, for example by moving to another row
        // or by a refresh.
        if (field == nullptr || field->FieldName() == "Posted") ShowPosted();
    };

    // The fields are defined now, but the table gets its name only in CreateMemoryJVDet, once the
    // JVID is known. Until then it is closed, which is why much of the code tests Active first.
    tblJVDet = new TVOVIDATable(data_.get());
    tblJVDet->SetName("tblJVDet");
    tblJVDet->SetSessionName("mySession");
    tblJVDet->SetDatabaseName("memory");
    for (const char* name : {"JVID", "Seq", "GLAccountID", "SubAccount1ID", "SubAccount2ID", "SubAccount3ID"}) {
        AddField(data_.get(), tblJVDet, ftInteger, name);
    }
    for (const char* name : {"GLAmount", "Debit", "Credit"}) {
        auto* money = static_cast<TFloatField*>(AddField(data_.get(), tblJVDet, ftCurrency, name));
        money->SetEditFormat("0.00#");
        // GLAmount holds the signed amount and shows a negative one with CR. Debit and Credit show
        // a blank for zero, so a line reads as having just one of the two.
        money->SetDisplayFormat(std::string(name) == "GLAmount" ? "#,###,##0.00#;#,###,##0.00#CR"
                                                                : "#,###,##0.00#;; ;");
    }
    // Named in the refusal of a description typed too long.
    AddField(data_.get(), tblJVDet, ftString, "LineDescription", 30)->SetDisplayLabel("Line Description");
    // Level 0 has the longer texts, a number of 10 and a name of 50, against 5 and 12 for the
    // sub-accounts. These names and sizes have to agree with the CREATE TABLE in
    // CreateMemoryJVDet, or the table won't fit its fields.
    for (int level = 0; level <= 3; ++level) {
        AddField(data_.get(), tblJVDet, ftString, ChosenField(level).c_str(), level == 0 ? 10 : 5);
        AddField(data_.get(), tblJVDet, ftString, ChosenNameField(level).c_str(), level == 0 ? 50 : 12);
    }
    AddLookup(data_.get(), tblJVDet, "GLAccount", 10, dmLookUps->tblGLAccnt, "GLAccountID", "GLAccountID",
              "GLAccount");
    AddLookup(data_.get(), tblJVDet, "AccountName", 50, dmLookUps->tblGLAccnt, "GLAccountID", "GLAccountID",
              "AccountName");
    for (int k = 1; k <= 3; ++k) {
        const std::string sub = "SubAccount" + std::to_string(k);
        AddLookup(data_.get(), tblJVDet, sub.c_str(), 5, LookupTable(k), (sub + "ID").c_str(), "SubAccountID",
                  "SubAccount");
        AddLookup(data_.get(), tblJVDet, (sub + "Name").c_str(), 12, LookupTable(k), (sub + "ID").c_str(),
                  "SubAccountID", "SubAccountName");
    }
    AddField(data_.get(), tblJVDet, ftString, "AccountNamewSubs", 89, fkCalculated);
    // Builds the Name column from the account's name and the names of the sub-accounts the line
    // has. A level without a sub-account stays unset rather than becoming an empty name. The
    // result is cut to the 89 characters of the field.
    tblJVDet->OnCalcFields = [](TDataSet* d) {
        std::array<std::optional<std::string>, 3> names;
        for (int level = 0; level < 3; ++level) {
            const TField* f = d->FieldByName("SubAccount" + std::to_string(level + 1) + "Name");
            if (!f->IsNull()) names[level] = f->AsString();
        }
        d->FieldByName("AccountNamewSubs")
            ->SetAsString(AccountNamewSubs(d->FieldByName("AccountName")->AsString(), names).substr(0, 89));
    };
    // The two hooks work in turn: OnValidate refuses an account that is gone or suspended before
    // the value is taken, then OnChange notes the number and name that go with the identifier.
    // CheckStoredAccounts later compares those notes with the store.
    for (int level = 0; level <= 3; ++level) {
        TField* key = tblJVDet->FieldByName(AccountKeyField(level));
        key->OnValidate = [this, level](TField* f) { ValidateAccount(f, level); };
        key->OnChange = [this, level](TField* f) { KeepChosenAsStored(f, level); };
    }
    // Each of the Before hooks of the lines calls HeaderEdit first. If the voucher can't be
    // locked, is posted or has changed, the exception raised there stops the change of the line
    // before it begins. A new line has no old amount to take out of the totals.
    tblJVDet->BeforeInsert = [this](TDataSet*) {
        HeaderEdit();
        FOldLineAmount = Currency{};
    };
    // The JVID is needed from the start, as the sums and the save pick the lines by it. The
    // description of the line posted last is carried over, which spares typing the same text on
    // each line.
    tblJVDet->OnNewRecord = [this](TDataSet* d) {
        d->FieldByName("JVID")->SetAsInteger(IntOf(tblJV->FieldByName("JVID")));
        if (!FLastLineDescription.empty()) d->FieldByName("LineDescription")->SetAsString(FLastLineDescription);
    };
    tblJVDet->BeforeEdit = [this](TDataSet* d) {
        HeaderEdit();
        FOldLineAmount = MoneyOf(d->FieldByName("GLAmount"));
    };
    tblJVDet->BeforeDelete = [this](TDataSet* d) {
        HeaderEdit();
        // A line already in edit keeps the amount noted when its edit began. That is the amount
        // the totals contain, while GLAmount may have been set anew since.
        if (d->State() == dsBrowse) FOldLineAmount = MoneyOf(d->FieldByName("GLAmount"));
    };
    tblJVDet->BeforePost = [this](TDataSet*) { LineBeforePost(); };
    tblJVDet->AfterPost = [this](TDataSet*) { LineTotals(true); };
    tblJVDet->AfterDelete = [this](TDataSet*) { LineTotals(false); };
    dsJVDet = new TDataSource(data_.get());
    dsJVDet->SetName("dsJVDet");
    dsJVDet->SetDataSet(tblJVDet);

    // Reads the highest Seq from the stored JVDet, not from the memory table; HeaderBeforeEdit
    // uses it to number the lines added from then on.
    qryLastDetailLineNo = NewCompanyQuery(data_.get(), "qryLastDetailLineNo",
                                          {"SELECT max(Seq) FROM JVDet", "WHERE JVID=:JVID "});

    // Header.
    QWidget* client = Client();
    QWidget* header = new QWidget(client);
    header->setObjectName(QStringLiteral("PanelTop"));
    header->setFixedHeight(Scaled(kHeaderHeight));
    auto label = [&](const char* text, int left, int top, int width = 80) {
        auto* l = new QLabel(QLatin1String(text), header);
        l->setGeometry(Scaled(left), Scaled(top), Scaled(width), Scaled(17));
        return l;
    };
    auto edit = [&](const char* name, const char* field, int left, int top, int width) {
        auto* e = new TDBEdit(header);
        e->setObjectName(QLatin1String(name));
        e->SetDataSource(dsJV);
        e->SetDataField(field);
        e->setGeometry(Scaled(left), Scaled(top), Scaled(width), Scaled(22));
        QFont bold = e->font();
        bold.setBold(true);
        e->setFont(bold);
        return e;
    };
    label("JV no.:", 8, 11, 76);
    editJVNumber = edit("editJVNumber", "JVNumber", 88, 8, 80);
    label("Date:", 184, 11, 40);
    editTransDate = edit("editTransDate", "TransDate", 224, 8, 100);
    editTransDate->setToolTip(QStringLiteral("Transaction Date"));
    editTransDate->installEventFilter(this);
    btnTransDate = new QToolButton(header);
    btnTransDate->setObjectName(QStringLiteral("btnTransDate"));
    btnTransDate->setText(QStringLiteral("..."));
    // The button takes no focus, so clicking it does not leave the date box. btnTransDateClick
    // reads what was typed there by itself.
    btnTransDate->setFocusPolicy(Qt::NoFocus);
    btnTransDate->setGeometry(Scaled(324), Scaled(8), Scaled(14), Scaled(22));
    connect(btnTransDate, &QToolButton::clicked, this, [this] { RunGuarded([this] { btnTransDateClick(); }); });
    label("Period:", 340, 11, 50);
    editGLPeriod = edit("editGLPeriod", "GLPeriod", 392, 8, 30);
    editGLPeriod->setMaxLength(2);
    editGLYear = edit("editGLYear", "GLYear", 426, 8, 46);
    label("Description:", 8, 39, 76);
    editTransDescription = edit("editTransDescription", "TransDescription", 88, 36, 384);
    auto check = [&](const char* name, const char* caption, const char* field, int left) {
        auto* c = new TDBCheckBox(QLatin1String(caption), header);
        c->setObjectName(QLatin1String(name));
        c->SetDataSource(dsJV);
        c->SetDataField(field);
        c->setGeometry(Scaled(left), Scaled(64), FitWidth(*c, Scaled(100)), Scaled(20));
        return c;
    };
    chkRecurring = check("chkRecurring", "Recurring", "Recurring", 88);
    chkAutoReverse = check("chkAutoReverse", "Auto-Reverse", "AutoReverse", 198);
    chkAutoReverse->setToolTip(QStringLiteral("Create reversing JV in next period"));
    lblPosted = new QLabel(QStringLiteral("POSTED"), header);
    lblPosted->setObjectName(QStringLiteral("lblPosted"));
    lblPosted->setStyleSheet(QStringLiteral("color: red; font-weight: bold; font-size: 16px;"));
    btnUnpost = new QToolButton(header);
    btnUnpost->setObjectName(QStringLiteral("btnUnpost"));
    btnUnpost->setText(QStringLiteral("Unpost"));
    btnUnpost->setToolTip(QStringLiteral("Unpost this JV"));
    connect(btnUnpost, &QToolButton::clicked, this, [this] { RunGuarded([this] { btnUnpostClick(); }); });

    // Lines.
    DBGrid1 = new TDBGrid(client);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    QFont gridFont = DBGrid1->font();
    gridFont.setBold(true);
    DBGrid1->setFont(gridFont);
    DBGrid1->SetOptions({dgEditing, dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines, dgTabs,
                         dgAlwaysShowSelection});
    const int leftMargin = Scaled(8);
    const int rightPanel = Scaled(40);
    // Starts with the parts beside the columns: the indicator, the margin and the right panel. The
    // visible columns are added below, once their widths are final.
    FDesignWidth = static_cast<int>(std::lround(16 * ScreenScale)) + leftMargin + rightPanel + 17;
    int shift = 0;
    for (int i = 0; i < 8; ++i) {
        const TDesignedColumn& c = kColumns[i];
        TColumn& column = DBGrid1->AddColumn(c.Field);
        const bool centred = i <= jcCredit;
        column.SetTitle({c.Title, centred ? taCenter : taLeftJustify, false});
        column.SetEllipsisButton(c.Ellipsis);
        // A designed width too narrow for the title in the grid's bold font
        // grows to it.
        column.SetWidth(std::max(static_cast<int>(std::nearbyint(c.Width * ScreenScale)), DBGrid1->TitleWidth(i)));
    }
    // A company with no sub-accounts at a level doesn't see that column. At scale 1 each such
    // level hides a column of 40 and takes 40 from Name, so with none of the three in use Name
    // goes from 450 to 330 wide. shift adds up what was removed and moves the POSTED label by it.
    for (int k = 1; k <= 3; ++k) {
        if (!LookupTable(k)->IsEmpty()) continue;
        TColumn& name = DBGrid1->Column(jcName);
        name.SetWidth(name.Width() - static_cast<int>(std::nearbyint(40 * ScreenScale)));
        shift += static_cast<int>(std::nearbyint(kColumns[jcSub1 + k - 1].Width * ScreenScale)) +
                 static_cast<int>(std::nearbyint(40 * ScreenScale)) + 1;
        DBGrid1->Column(jcSub1 + k - 1).SetVisible(false);
    }
    // The extra pixel for each visible column is its grid line.
    for (int i = 0; i < 8; ++i) {
        if (DBGrid1->Column(i).Visible()) FDesignWidth += DBGrid1->Column(i).Width() + 1;
    }
    DBGrid1->SetDataSource(dsJVDet);
    DBGrid1->OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) { GridKeyDown(key, shift); };
    DBGrid1->OnKeyPress = [this](char32_t& key) { GridKeyPress(key); };
    DBGrid1->OnEditButtonClick = [this] { RunGuarded([this] { OpenPicker(DBGrid1->SelectedIndex(), 0); }); };
    DBGrid1->OnDblClick = [this] { RunGuarded([this] { OpenPicker(DBGrid1->SelectedIndex(), 0); }); };
    // From the first click the cell editor stays open. GridExit turns this off again when the
    // focus leaves the grid.
    DBGrid1->OnCellClick = [this] { SetAlwaysShowEditor(true); };
    // A single click on an account cell opens its picker. In the amount and description columns
    // OpenPicker returns at once, so clicking there just edits the cell.
    DBGrid1->OnMouseUp = [this](Qt::MouseButton button, QPoint at) {
        if (button == Qt::LeftButton && JVGridPickerArea(at, DBGrid1->width(), DBGrid1->TitleHeight())) {
            RunGuarded([this] { OpenPicker(DBGrid1->SelectedIndex(), 0); });
        }
    };
    DBGrid1->OnExit = [this] { GridExit(); };

    // Makes a slot of a member function. The handlers refuse by throwing, so they are run through
    // RunGuarded instead of letting exceptions go straight into Qt's event code.
    auto run = [this](void (TfrmJV::*handler)()) {
        return [this, handler] { RunGuarded([&] { (this->*handler)(); }); };
    };
    PopupMenu1 = new QMenu(this);
    QAction* newItem = PopupMenu1->addAction(QStringLiteral("New"));
    newItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Insert));
    connect(newItem, &QAction::triggered, this, run(&TfrmJV::btnNewClick));
    QAction* deleteItem = PopupMenu1->addAction(QStringLiteral("Delete"));
    deleteItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    connect(deleteItem, &QAction::triggered, this, run(&TfrmJV::btnDeleteClick));
    PopupMenu1->addSeparator();
    connect(PopupMenu1->addAction(QStringLiteral("Import JV Data")), &QAction::triggered, this,
            run(&TfrmJV::mnuImportClick));
    connect(PopupMenu1->addAction(QStringLiteral("History")), &QAction::triggered, this,
            run(&TfrmJV::btnHistoryClick));
    // The shortcuts the menu shows work while the focus is in the grid, with
    // the menu closed.
    for (QAction* item : {newItem, deleteItem}) {
        item->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        DBGrid1->addAction(item);
    }
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGrid1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The visible POSTED label stands for the posted state here, as ShowPosted set it: a
        // posted voucher gets no line menu.
        if (!lblPosted->isVisible()) PopupMenu1->popup(DBGrid1->mapToGlobal(at));
    });

    // The line buttons in the right panel, beside the grid.
    QWidget* right = new QWidget(client);
    right->setObjectName(QStringLiteral("PanelRight"));
    right->setFixedWidth(rightPanel);
    auto side = [&](const char* name, const char* text, const char* hint, void (TfrmJV::*handler)()) {
        auto* b = new QToolButton(right);
        b->setObjectName(QLatin1String(name));
        b->setText(QLatin1String(text));
        b->setToolTip(QLatin1String(hint));
        // The side buttons must not take the focus. Doing so would run GridExit, which moves to
        // the first line, and Delete would then remove that line instead of the one the user was
        // on.
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QToolButton::clicked, this, run(handler));
        return b;
    };
    btnNew = side("btnNew", "+", "New line", &TfrmJV::btnNewClick);
    btnDelete = side("btnDelete", "-", "Delete line", &TfrmJV::btnDeleteClick);
    QToolButton* accounts = side("btnGLAccounts", "GL", "GL Accounts", &TfrmJV::btnGLAccountsClick);
    QToolButton* history = side("btnHistory", "H", "History", &TfrmJV::btnHistoryClick);
    btnDelete->setText(QString(QChar(0x2212)));  // a minus as wide as the plus
    int top = 0;
    for (QToolButton* b : {btnNew, btnDelete, accounts, history}) {
        b->setGeometry(Scaled(6), top, Scaled(28), Scaled(24));
        top += Scaled(28);
    }

    // The totals and the window's buttons in the bottom panel; the buttons
    // keep to its right edge (LayOutBottomPanel).
    PanelBottom = new QWidget(client);
    PanelBottom->setObjectName(QStringLiteral("PanelBottom"));
    PanelBottom->setFixedHeight(Scaled(kBottomHeight));
    // The panel's resize and double-click events come through eventFilter: the first lays out the
    // buttons, the second restores the window's designed size.
    PanelBottom->installEventFilter(this);
    auto push = [&](const char* name, const char* caption, void (TfrmJV::*handler)()) {
        auto* b = new QPushButton(QLatin1String(caption), PanelBottom);
        b->setObjectName(QLatin1String(name));
        connect(b, &QPushButton::clicked, this, run(handler));
        return b;
    };
    btnOK = push("btnOK", "&OK", &TfrmJV::btnOKClick);
    btnOKNew = push("btnOKNew", "OK && &New", &TfrmJV::btnOKNewClick);
    btnCancel = push("btnCancel", "&Cancel", &TfrmJV::btnCancelClick);
    // A header box left for Cancel is not written: Cancel throws it away, and
    // OK writes it with its checks.
    AddThrowAwayButton(btnCancel);
    btnHelp = new QPushButton(QStringLiteral("&Help"), PanelBottom);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpContext(kHelpContext); });
    lblTotals = new QLabel(QStringLiteral("Debits: $   Credits: ($)"), PanelBottom);
    lblTotals->setObjectName(QStringLiteral("lblTotals"));
    lblTotals->setGeometry(leftMargin, Scaled(8), Scaled(520), Scaled(20));

    // Places: the header on top; between the left margin and the right panel
    // the grid, which takes every change of the window's height; the bottom
    // panel below.
    auto* lines = new QHBoxLayout();
    lines->setContentsMargins(leftMargin, 0, 0, 0);
    lines->setSpacing(0);
    lines->addWidget(DBGrid1, 1);
    lines->addWidget(right);
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addLayout(lines, 1);
    layout->addWidget(PanelBottom);
    // The POSTED label sits near the right end but never left of 480, because the header's boxes
    // reach to 472.
    const int postedLeft = FDesignWidth - rightPanel - Scaled(170) - shift;
    lblPosted->setGeometry(std::max(Scaled(480), postedLeft), Scaled(8), Scaled(90), Scaled(22));
    btnUnpost->setGeometry(std::max(Scaled(480), postedLeft) + Scaled(96), Scaled(8), Scaled(60), Scaled(22));
    SetClientSize(FDesignWidth, Scaled(kHeaderHeight) + DBGrid1->DefaultRowHeight() * 11 + 4 + Scaled(kBottomHeight));
    ShowPosted();
    // Lets others ask for the highest account identifier this window holds in lines that are not
    // yet saved. The callback captures this window, so the destructor drops it first.
    openChoice_ = std::make_unique<TOpenAccountChoice>([this](int level) { return HighestLineAccount(level); });
}

TfrmJV::~TfrmJV() {
    // First of all, because its callback reads tblJVDet and the memory table, which both go
    // further down.
    openChoice_.reset();
    // The grid's hooks reach this window, which is going.
    DBGrid1->OnExit = nullptr;
    DBGrid1->OnMouseUp = nullptr;
    DBGrid1->OnCellClick = nullptr;
    dsJV->OnDataChange = nullptr;
    DBGrid1->SetDataSource(nullptr);
    try {
        // Must come before data_ is reset, as it closes tblJVDet, which data_ owns.
        DropMemoryJVDet();
    } catch (const std::exception&) {
        // Another window of the same voucher and instance drops it later.
    }
    // The tables and data sources go after the grid has let go of dsJVDet and the hooks on dsJV
    // are cleared.
    data_.reset();
}

// The line being edited is looked at apart, because it isn't in the memory table until it is
// posted. The result is the higher of its identifier and the highest among the posted lines, or 0
// if there is none.
std::int32_t TfrmJV::HighestLineAccount(int level) const {
    std::int32_t highest = 0;
    if (tblJVDet->Active() && (tblJVDet->State() == dsEdit || tblJVDet->State() == dsInsert)) {
        highest = IntOf(tblJVDet->FieldByName(AccountKeyField(level)));
    }
    // Without an instance number there is no memory table of this window to query.
    if (FMemoryInstance == 0) return highest;
    std::unique_ptr<TVOVIDAQuery> query(
        NewCompanyQuery(nullptr, "qryHeldAccounts", {"SELECT max(" + AccountKeyField(level) + ") FROM " + MemoryTableName()}));
    query->Open();
    if (!query->Eof() && !query->Fields()[0]->IsNull()) highest = std::max(highest, query->Fields()[0]->AsInteger());
    return highest;
}

// Joins the JVID and the instance number: voucher 57 in its second window gives JVDet572. The
// instance is a single digit from 1 to 3, so it is the last digit and two vouchers can't share a
// name. CreateMemoryJVDet builds the same name for tblJVDet and both must stay alike.
std::string TfrmJV::MemoryTableName() const {
    return "\"\\Memory\\JVDet" + std::to_string(FMemoryJVID) + std::to_string(FMemoryInstance) + "\"";
}

// Makes the window, lets the caller put it on a voucher, then shows it. prepare has to call
// NewVoucher or OpenVoucher, because FormShow builds the memory table from the header's current
// JVID. FormShow may still refuse and release the window, so the caller can't count on it staying
// open.
TfrmJV* TfrmJV::Start(const std::function<void(TfrmJV&)>& prepare) {
    auto* entry = new TfrmJV();
    try {
        prepare(*entry);
    } catch (...) {
        delete entry;
        throw;
    }
    entry->Show();
    return entry;
}

void TfrmJV::NewVoucher() {
    // Insert runs HeaderBeforeInsert and then HeaderNewRecord, which takes the voucher's numbers.
    // It throws if the control table can't be opened in time.
    tblJV->Insert();
    lblTotals->setText(JVTotalsCaption(Currency{}, Currency{}));
}

void TfrmJV::OpenVoucher(std::int32_t jvid) {
    if (!tblJV->Locate("JVID", Variant(jvid), {})) {
        throw vovida::EDatabaseError("JV " + std::to_string(jvid) + " not found");
    }
    // The memory table is made only when the window is shown, so the first totals come from the
    // stored lines.
    ShowStoredTotals();
    ShowPosted();
    SetCaption();
}

// Finds a free memory table, creates it, and loads the stored lines unless the voucher is new. On
// false the user has already been told why, so the callers only have to cancel and close.
bool TfrmJV::CreateMemoryJVDet() {
    try {
        FMemoryJVID = IntOf(tblJV->FieldByName("JVID"));
        FMemoryInstance = 1;
        for (;;) {
            try {
                // The drop clears a table left over and at the same time tests whether the name is
                // in use: a table open in another window can't be dropped, and the next instance
                // number is tried. Three windows of one voucher are the limit.
                ExecCompanySQL("DROP TABLE IF EXISTS " + MemoryTableName());
                break;
            } catch (const vovida::EVOVIDAEngineError& error) {
                if (error.ErrorCode != vovida::VOVIDA_OSEACCES) throw;
                if (FMemoryInstance == 3) {
                    // Back to 0, as the table of the number tried last belongs to another window
                    // and must not be dropped by this one.
                    FMemoryInstance = 0;
                    MessageDlg(QStringLiteral("Maximum instances of this JV are already open."),
                               TMsgDlgType::mtInformation, mbOK);
                    return false;
                }
                ++FMemoryInstance;
            }
        }
        TVOVIDAQuery create(nullptr);
        create.SetSessionName("mySession");
        create.SetDatabaseName("myDatabase");
        create.SQL().Add("CREATE TABLE " + MemoryTableName() + " (");
        for (const char* line : {"JVID int,", "Seq int,", "GLAccountID int,", "SubAccount1ID int,",
                                 "SubAccount2ID int,", "SubAccount3ID int,", "GLAmount money,",
                                 "LineDescription char(30),", "Debit money,", "Credit money,",
                                 "ChosenGLAccount char(10),", "ChosenSubAccount1 char(5),",
                                 "ChosenSubAccount2 char(5),", "ChosenSubAccount3 char(5),",
                                 "ChosenGLAccountName char(50),", "ChosenSubAccount1Name char(12),",
                                 "ChosenSubAccount2Name char(12),", "ChosenSubAccount3Name char(12))"}) {
            create.SQL().Add(line);
        }
        create.ExecSQL();
        ExecCompanySQL("CREATE INDEX Primary ON " + MemoryTableName() + " (JVID, Seq)");
        // The table is closed before it is given another name, since after "OK & New" the same
        // object serves the next voucher.
        tblJVDet->Close();
        tblJVDet->SetDatabaseName("memory");
        tblJVDet->SetTableName("JVDet" + std::to_string(FMemoryJVID) + std::to_string(FMemoryInstance) + ".dat");
        tblJVDet->SetIndexFieldNames("JVID;Seq");
        tblJVDet->Open();
        // A new voucher has no stored lines to load. For a stored one, false means that it was
        // deleted before its lines could be read.
        if (tblJV->State() != dsInsert && !LoadMemoryJVDet()) {
            MessageDlg(RecordDeletedMessage(RecordTitle(tblJV)), TMsgDlgType::mtWarning, mbOK);
            return false;
        }
        return true;
    } catch (const std::exception& error) {
        MessageDlg(ShownErrorText(error), TMsgDlgType::mtError, mbOK);
        return false;
    }
}

// Fills the memory table again from the store and reads the header with it. Used on opening, after
// unposting, and when another copy changed the voucher. False means that the voucher is no longer
// stored, and leaves the message to the caller.
bool TfrmJV::LoadMemoryJVDet() {
    const std::string jvid = std::to_string(FMemoryJVID);
    bool stored = false;
    // The header, the lines and the rows a save compares with are one stored
    // state: no save or delete another copy of the program makes falls
    // between them.
    ReadVoucherWhole([&] {
        stored = VoucherStored();
        if (!stored) return;
        FLoaded.Take({"SELECT * FROM JV WHERE JVID = " + jvid, "SELECT * FROM JVDet WHERE JVID = " + jvid});
        LoadStoredLines();
        // Only a header in browse is read again; in edit or insert it holds values of the user
        // that a refresh would not keep.
        if (tblJV->State() == dsBrowse) tblJV->Refresh();
    });
    if (!stored) return false;
    // The rows were replaced by SQL behind the open table, so it has to read them again.
    if (tblJVDet->Active()) tblJVDet->Refresh();
    // The totals are those of the lines loaded.
    LineSums(false);
    ShowTotals();
    return true;
}

// Splits the signed GLAmount into the two columns the user sees: -25 becomes an empty Debit and a
// Credit of 25, while 0 becomes a Debit of 0. The outer joins keep a line whose account no longer
// exists; its Chosen columns are then Null.
void TfrmJV::LoadStoredLines() {
    const std::string jvid = std::to_string(FMemoryJVID);
    // Emptied first, because this also runs on a table that already holds the lines, after
    // unposting or a change elsewhere.
    ExecCompanySQL("DELETE FROM " + MemoryTableName() + " WHERE JVID = " + jvid);
    // A stored line was made with the account its identifier has now.
    ExecCompanySQL("INSERT INTO " + MemoryTableName() +
                   " (JVID, Seq, GLAccountID, SubAccount1ID, SubAccount2ID, SubAccount3ID, GLAmount, "
                   "LineDescription, Debit, Credit, ChosenGLAccount, ChosenSubAccount1, ChosenSubAccount2, "
                   "ChosenSubAccount3, ChosenGLAccountName, ChosenSubAccount1Name, ChosenSubAccount2Name, "
                   "ChosenSubAccount3Name) SELECT D.JVID, D.SEQ, D.GLAccountID, D.SubAccount1ID, D.SubAccount2ID, "
                   "D.SubAccount3ID, D.GLAmount, D.LineDescription, IF (D.GLAmount>=0 THEN D.GLAmount ELSE Null), "
                   "IF (D.GLAmount<0 THEN -D.GLAmount ELSE Null), G.GLAccount, S1.SubAccount, S2.SubAccount, "
                   "S3.SubAccount, G.AccountName, S1.SubAccountName, S2.SubAccountName, S3.SubAccountName "
                   "FROM JVDet D LEFT OUTER JOIN GLAccnt G ON G.GLAccountID = D.GLAccountID "
                   "LEFT OUTER JOIN GLAcSub1 S1 ON S1.SubAccountID = D.SubAccount1ID "
                   "LEFT OUTER JOIN GLAcSub2 S2 ON S2.SubAccountID = D.SubAccount2ID "
                   "LEFT OUTER JOIN GLAcSub3 S3 ON S3.SubAccountID = D.SubAccount3ID WHERE D.JVID = " + jvid);
}

// Asks the store with a query of its own, so the answer doesn't depend on where any open table
// stands.
bool JournalVoucherStored(std::int32_t jvid) {
    std::unique_ptr<TVOVIDAQuery> query(
        NewCompanyQuery(nullptr, "qryJVStored", {"SELECT JVID FROM JV WHERE JVID = " + std::to_string(jvid)}));
    query->Open();
    return !query->Eof();
}

// Uses the JVID noted when the memory table was made, not the one in tblJV: once the voucher is
// deleted, the header may already stand on another.
bool TfrmJV::VoucherStored() const { return JournalVoucherStored(FMemoryJVID); }

void TfrmJV::CloseDeletedVoucher(const std::string& title) {
    if (FDeletedElsewhere) return;  // said once, by the first way that met it
    FDeletedElsewhere = true;
    MessageDlg(RecordDeletedMessage(title), TMsgDlgType::mtWarning, mbOK);
    // The line is cancelled before the header, and both before Close. With nothing left in edit,
    // FormCloseQuery doesn't ask whether to save a voucher that no longer exists.
    if (tblJVDet->Active() && tblJVDet->State() != dsBrowse) tblJVDet->Cancel();
    if (tblJV->State() != dsBrowse) tblJV->Cancel();
    Close();
}

void TfrmJV::RefreshChangedVoucher(const std::string& title) {
    // Read again, the header of a voucher that is gone would be the next
    // voucher's, shown over the lines in memory.
    if (!VoucherStored()) {
        CloseDeletedVoucher(title);
        return;
    }
    // Reloading the lines closes the grid's editor: a user who was typing in
    // the grid stays in it, instead of the window's first box taking the keys
    // typed next.
    QWidget* focused = QApplication::focusWidget();
    const bool inGrid = focused && (focused == DBGrid1 || DBGrid1->isAncestorOf(focused));
    MessageDlg(RecordChangedMessage(title), TMsgDlgType::mtWarning, mbOK);
    if (tblJVDet->Active() && tblJVDet->State() != dsBrowse) tblJVDet->Cancel();
    if (tblJV->State() == dsEdit) tblJV->Cancel();
    // The header is read again with the lines; a voucher deleted meanwhile goes.
    if (!LoadMemoryJVDet()) {
        CloseDeletedVoucher(title);
        return;
    }
    if (inGrid) DBGrid1->setFocus();
}

// Closes the table first, since an open one can't be dropped. It leaves FMemoryInstance as it is:
// a window that goes on living sets it to 0 afterwards, and a further call then does nothing.
void TfrmJV::DropMemoryJVDet() {
    if (FMemoryInstance == 0) return;
    tblJVDet->Close();
    ExecCompanySQL("DROP TABLE IF EXISTS " + MemoryTableName());
}

void TfrmJV::FormShow() {
    // Instance 0 means that the window has no memory table yet, so this part is passed over when
    // it is merely shown again.
    if (FMemoryInstance == 0 && !CreateMemoryJVDet()) {
        // Whatever CreateMemoryJVDet left in edit is cancelled, a new header included, and the
        // close handler is detached so that the window goes without asking.
        if (tblJVDet->Active() && tblJVDet->State() != dsBrowse) tblJVDet->Cancel();
        if (tblJV->State() != dsBrowse) tblJV->Cancel();
        DetachCloseHandler();
        Release();
        return;
    }
    // Done on the first show only. The layout is activated first, so the heights used below are
    // real ones. The result is kept as the size that a double click on the bottom panel restores.
    if (FDesignHeight == 0) {
        // The grid grows (or shrinks) to ten lines, its title row counted.
        Client()->layout()->activate();
        const int lines = 10 * (DBGrid1->DefaultRowHeight() + DBGrid1->GridLineWidth());
        SetClientSize(Client()->width(), Client()->height() + lines - DBGrid1->contentsRect().height());
        Client()->layout()->activate();
        FDesignHeight = Client()->height();
        FDesignWidth = Client()->width();
    }
    ShowPosted();
    SetCaption();
}

void TfrmJV::PanelBottomDblClick() {
    if (FDesignHeight > 0) SetClientSize(FDesignWidth, FDesignHeight);
}

void TfrmJV::LayOutBottomPanel() {
    if (btnHelp == nullptr) return;  // the panel is still being filled
    const int step = Scaled(84);
    int left = PanelBottom->width() - Scaled(40) - 4 * step;
    // At scale 1 in a panel 600 wide, left starts at 600 - 40 - 336 = 224, so the buttons stand at
    // 224, 308, 392 and 476, and Help ends at 554.
    for (QPushButton* b : {btnOK, btnOKNew, btnCancel, btnHelp}) {
        b->setGeometry(left, Scaled(32), Scaled(78), Scaled(25));
        left += step;
    }
}

void TfrmJV::SetAlwaysShowEditor(bool on) {
    const TDBGridOptions options = DBGrid1->Options();
    // This is called on each key and click in the grid, so it returns at once when the option
    // already is as asked.
    if (options.Contains(dgAlwaysShowEditor) == on) return;
    DBGrid1->SetOptions(on ? options + TDBGridOptions{dgAlwaysShowEditor}
                           : options - TDBGridOptions{dgAlwaysShowEditor});
}

void TfrmJV::GridExit() {
    SetAlwaysShowEditor(false);
    if (!tblJVDet->Active()) return;
    try {
        // Moving off the row posts a line still being changed, so LineBeforePost checks it as the
        // grid is left. A refused line throws from here.
        tblJVDet->First();
    } catch (const EAbort&) {
        // An empty new line was dropped on its way out: go on to the first line.
        if (tblJVDet->State() != dsBrowse) throw;
        tblJVDet->First();
    }
    DBGrid1->SetSelectedIndex(jcDebit);
}

void TfrmJV::ShowPosted() {
    if (lblPosted == nullptr) return;  // the window is still being made
    // The record may be absent or new while the window is being filled; both count as not posted.
    const bool posted = tblJV->Active() && !tblJV->IsEmpty() && tblJV->FieldByName("Posted")->AsBoolean() &&
                        tblJV->State() != dsInsert;
    lblPosted->setVisible(posted);
    btnUnpost->setVisible(posted);
    btnNew->setEnabled(!posted);
    btnDelete->setEnabled(!posted);
    // The menu's New and Delete, reached by their shortcuts, go with the buttons.
    for (QAction* item : DBGrid1->actions()) item->setEnabled(!posted);
}

void TfrmJV::SetCaption() {
    const std::int32_t number = IntOf(tblJV->FieldByName("JVNumber"));
    // A new voucher keeps the general title until it has both a number and a description.
    if (tblJV->State() == dsInsert &&
        (number == 0 || tblJV->FieldByName("TransDescription")->AsString().empty())) {
        setWindowTitle(QStringLiteral("New Journal Voucher"));
    } else {
        setWindowTitle(QStringLiteral("JV %1").arg(number));
    }
}

std::string TfrmJV::PostedFromText() const {
    // A posted voucher from payables or receivables names its vendor or customer.
    if (tblJV->IsEmpty() || !tblJV->FieldByName("Posted")->AsBoolean()) return {};
    const std::string source = tblJV->FieldByName("Source")->AsString();
    const bool payables = source == "AP";
    if (!payables && source != "AR") return {};
    TField* key = tblJV->FieldByName(payables ? "VendorID" : "CustomerID");
    if (key->IsNull()) return {};
    TVOVIDATable* table = payables ? dmLookUps->tblVendor : dmLookUps->tblCustomer;
    if (!table->Active()) table->Open();
    const std::string prefix = payables ? "Vendor" : "Customer";
    // Two result fields are asked for at once, so a hit comes back as an array with the name first
    // and the number second. Anything that is no array means that no such vendor or customer was
    // found.
    const Variant found = table->Lookup(prefix + "ID", Variant(key->AsInteger()), prefix + "Name;" + prefix + "No");
    if (!found.IsArray()) return {};
    if (found.Element(0).IsClear()) return {};
    return " - " + found.Element(0).AsString() + " (" + found.Element(1).AsString() + ")";
}

void TfrmJV::ShowTotals() { lblTotals->setText(JVTotalsCaption(FDebitTotal, FCreditTotal)); }

void TfrmJV::LineSums(bool stored) {
    // The totals come from the voucher's own lines, not from its JVAmount: a
    // voucher whose lines no longer balance (one of them lost with a damaged
    // table, say) shows its difference and cannot be saved as it stands.
    // The lines are added here, each read as the amount stored in it: the
    // engine's SUM adds through doubles, which thirteen figures outgrow.
    const std::string table = stored ? std::string("JVDet") : MemoryTableName();
    std::unique_ptr<TVOVIDAQuery> query(NewCompanyQuery(
        nullptr, "qryLineSum",
        {"SELECT GLAmount FROM " + table + " WHERE JVID = " + std::to_string(IntOf(tblJV->FieldByName("JVID")))}));
    query->Open();
    FDebitTotal = FCreditTotal = Currency{};
    // The field object belongs to the query and shows the value of its current row, so it is
    // fetched once. A positive amount goes to the debits and any other to the credits, which
    // leaves FCreditTotal at zero or below.
    for (const TField* field = query->Fields()[0]; !query->Eof(); query->Next()) {
        const Currency amount = MoneyOf(field);
        (amount.Value > 0 ? FDebitTotal : FCreditTotal) += amount;
    }
}

void TfrmJV::ShowStoredTotals() {
    LineSums(true);
    ShowTotals();
}

// Called before any change to a line or to the date. The first call locks the voucher; later ones
// find the header already in edit or insert and do nothing. A refusal comes out as an exception
// that stops the caller.
void TfrmJV::HeaderEdit() {
    if (tblJV->State() == dsBrowse) tblJV->Edit();
}

// A new voucher has no stored state to compare with, so the noted rows are forgotten. Its lines
// are numbered from 1.
void TfrmJV::HeaderBeforeInsert() {
    FLoaded.Forget();
    FDebitTotal = Currency{};
    FCreditTotal = Currency{};
    FNextSeq = 1;
    ShowTotals();
}

// Setting the date also fills the period and year, through the OnChange hook that calls
// PeriodFromDate. Source "GL" is what later allows Recurring and Auto-Reverse in HeaderBeforePost.
void TfrmJV::HeaderNewRecord() {
    const TJVNumbers numbers = IssueJVNumbers();
    tblJV->FieldByName("JVID")->SetAsInteger(numbers.JVID);
    tblJV->FieldByName("JVNumber")->SetAsInteger(numbers.JVNumber);
    tblJV->FieldByName("TransDate")->SetAsDateTime(vovida::Today());
    for (const char* flag : {"AutoReverse", "Recurring", "Posted"}) tblJV->FieldByName(flag)->SetAsBoolean(false);
    tblJV->FieldByName("Source")->SetAsString("GL");
    tblJV->FieldByName("TransType")->SetAsString("JV");
}

void TfrmJV::HeaderBeforeEdit() {
    if (FSystemEdit) return;
    if (tblJV->FieldByName("Posted")->AsBoolean()) {
        MessageDlg(QStringLiteral("Posted JVs cannot be changed...\n\nTo make changes you need to unpost the JV "
                                  "using the button at the top right\n(not available for JVs from a prior closed "
                                  "year, but you can re-open the year)."),
                   TMsgDlgType::mtInformation, mbOK);
        Abort();
    }
    // The lines in memory are summed once there are any, the stored ones before that. From here on
    // LineTotals only adds and subtracts, so it needs a correct start.
    LineSums(FMemoryInstance == 0);
    ShowTotals();
    qryLastDetailLineNo->Close();
    qryLastDetailLineNo->ParamByName("JVID")->SetAsInteger(IntOf(tblJV->FieldByName("JVID")));
    qryLastDetailLineNo->Open();
    // If the highest stored Seq is 7, the next new line gets 8; with no lines the Null reads as 0
    // and the first gets 1.
    FNextSeq = IntOf(qryLastDetailLineNo->Fields()[0]) + 1;
    qryLastDetailLineNo->Close();
}

void TfrmJV::PeriodFromDate() {
    TField* date = tblJV->FieldByName("TransDate");
    // With the date cleared, the period and year stay as they were, since a user may enter them
    // alone.
    if (date->IsNull()) return;
    int y = 0, m = 0, d = 0;
    vovida::DecodeDate(date->AsDateTime(), y, m, d);
    const TJVPeriod period = JVPeriodOfDate(y, m, StoredCompanyInt("YearEndMonth"));
    tblJV->FieldByName("GLPeriod")->SetAsInteger(period.Period);
    tblJV->FieldByName("GLYear")->SetAsInteger(period.Year);
}

// Does not return: it puts the focus on the cell at fault and then throws, so the code after a
// call may take the check as passed.
void TfrmJV::FailAt(int column, const QString& message) {
    DBGrid1->setFocus();
    DBGrid1->SetSelectedIndex(column);
    throw vovida::EDatabaseError(message.toStdString());
}

void TfrmJV::FailAt(QWidget* control, const QString& message) {
    // The box given back with its text selected, as a refused box is.
    if (control->isVisible()) KeepRefusedBox(*control);
    throw vovida::EDatabaseError(message.toStdString());
}

// Checks a line, sets its GLAmount and gives it its Seq. Debit and Credit are what the user typed;
// GLAmount is derived from them here and is the only one of the three that Save stores.
void TfrmJV::LineBeforePost() {
    TDataSet& line = *tblJVDet;
    // The user is on the way to Cancel, which throws the line away, so no message about it should
    // appear. Abort leaves the line in edit for btnCancelClick to cancel.
    if (btnCancel->hasFocus()) Abort();
    TField* debit = line.FieldByName("Debit");
    TField* credit = line.FieldByName("Credit");
    TField* account = line.FieldByName("GLAccountID");
    // A new line left without an amount and an account is dropped, not refused. Abort then ends
    // the post, and GridExit recognises this case by the table being back in browse.
    if (line.State() == dsInsert && debit->IsNull() && credit->IsNull() && account->IsNull()) {
        line.Cancel();
        Abort();
    }
    const Currency d = MoneyOf(debit);
    const Currency c = MoneyOf(credit);
    const QString undo = QLatin1String(kUndo);
    if (d.Value != 0 && c.Value != 0) FailAt(jcDebit, QStringLiteral("Enter 'Debit' or 'Credit', not both") + undo);
    if (d.Value < 0) FailAt(jcDebit, QStringLiteral("'Debit' must not be less than zero") + undo);
    if (c.Value < 0) FailAt(jcCredit, QStringLiteral("'Credit' must not be less than zero") + undo);
    // A credit is stored as a negative amount: Credit 25 gives -25, Debit 25 gives 25, and a line
    // with neither gives 0.
    line.FieldByName("GLAmount")->SetAsCurrency(vovida::RoundCurrency(4, c.Value > 0 ? -c : d));
    if (account->IsNull()) FailAt(jcGLAccount, QStringLiteral("'GL Account' must be entered") + undo);
    // A record gone since it was chosen is named by the number it was chosen as.
    auto chosen = [&line](int level) {
        const TField* number = line.FieldByName(ChosenField(level));
        return number->IsNull() || number->AsString().empty() ? QString()
                                                              : QStringLiteral(" '") + ScreenText(number->AsString()) +
                                                                    QStringLiteral("'");
    };
    if (!KnownAccount(0, account->AsInteger())) {
        FailAt(jcGLAccount, QStringLiteral("GL Account%1 not found").arg(chosen(0)) + undo);
    }
    for (int k = 1; k <= 3; ++k) {
        TField* sub = line.FieldByName("SubAccount" + std::to_string(k) + "ID");
        if (!sub->IsNull() && !KnownAccount(k, sub->AsInteger())) {
            FailAt(jcSub1 + k - 1, QStringLiteral("Subaccount %1%2 not found").arg(k).arg(chosen(k)) + undo);
        }
    }
    const std::string lineText = line.FieldByName("LineDescription")->AsString();
    const std::string jvText = tblJV->FieldByName("TransDescription")->AsString();
    // The two texts are limited to 60 characters with the space between them: 40 and 19 make 60
    // and pass, 40 and 20 make 61 and are refused. A line without a description of its own isn't
    // measured.
    if (!lineText.empty() && jvText.size() + 1 + lineText.size() > 60) {
        FailAt(jcDescription, QStringLiteral("Combined description is too long (max 60)...\n\nJV Description (%1) + "
                                             "space + Line Description (%2) = %3\nMake changes or press Esc to undo")
                                  .arg(jvText.size())
                                  .arg(lineText.size())
                                  .arg(jvText.size() + lineText.size() + 1));
    }
    TField* seq = line.FieldByName("Seq");
    // Numbered last, so a refused line uses up no number. A line edited again keeps its Seq and
    // therefore its place.
    if (seq->IsNull()) seq->SetAsInteger(FNextSeq++);
}

// Keeps the totals in step without summing the lines again: the old amount goes out of the side it
// was on, then the new one goes in. Changing a debit of 100 into a credit of 40 takes 100 from the
// debits and adds -40 to the credits. A deleted line has only the first step.
void TfrmJV::LineTotals(bool posted) {
    tblJVDet->FlushBuffers();
    if (FOldLineAmount.Value > 0) FDebitTotal -= FOldLineAmount;
    else FCreditTotal -= FOldLineAmount;
    if (posted) {
        const Currency amount = MoneyOf(tblJVDet->FieldByName("GLAmount"));
        if (amount.Value > 0) FDebitTotal += amount;
        else FCreditTotal += amount;
    } else if (tblJVDet->IsEmpty()) {
        // With no lines left the totals are set to zero outright, whatever the subtraction gave.
        FDebitTotal = Currency{};
        FCreditTotal = Currency{};
    }
    FOldLineAmount = Currency{};
    ShowTotals();
    // The header is in edit or insert at this point, because the lines' Before hooks called
    // HeaderEdit. JVAmount holds the debit side.
    tblJV->FieldByName("JVAmount")->SetAsCurrency(FDebitTotal);
    if (posted) FLastLineDescription = tblJVDet->FieldByName("LineDescription")->AsString();
}

void TfrmJV::ValidateAccount(TField* field, int level) {
    // An empty account is no error here, as the user may clear the cell; LineBeforePost asks for
    // the GL account before the line is posted.
    if (field->IsNull() || field->AsInteger() == 0) return;
    // As the store holds it now: the lookup tables keep what they read when
    // the window opened, before another copy of the program may have
    // suspended, renumbered or deleted it.
    const std::optional<TStoredAccount> stored = ReadStoredAccount(level, field->AsInteger());
    if (!stored) {
        throw vovida::EDatabaseError(level == 0
                                         ? "GL Account not found...\nSelect a different account or press Esc to undo"
                                         : "Subaccount not found...\nSelect a different subaccount or press Esc to "
                                           "undo");
    }
    if (stored->Suspended) {
        throw vovida::EDatabaseError(level == 0 ? "GL Account has been suspended" : "Subaccount has been suspended");
    }
}

// Runs whenever an account identifier on a line changes, also by code. After a picker, OpenPicker
// calls KeepChosen once more with what the picker showed, and that takes the place of what is
// noted here.
void TfrmJV::KeepChosenAsStored(TField* key, int level) {
    KeepChosen(level,
               key->IsNull() || key->AsInteger() == 0 ? std::nullopt : ReadStoredAccount(level, key->AsInteger()));
}

void TfrmJV::KeepChosen(int level, const std::optional<TStoredAccount>& chosen) {
    TField* number = tblJVDet->FieldByName(ChosenField(level));
    TField* name = tblJVDet->FieldByName(ChosenNameField(level));
    if (!chosen) {
        number->Clear();
        name->Clear();
        return;
    }
    number->SetAsString(chosen->Number);
    name->SetAsString(chosen->Name);
}

// Does the checks of the whole voucher. It runs from the header's Post inside Save's transaction,
// so an exception here also rolls back the lines just written. A system edit and a posted voucher
// pass unchecked.
void TfrmJV::HeaderBeforePost() {
    if (FSystemEdit || tblJV->FieldByName("Posted")->AsBoolean()) return;
    // Read inside the save's transaction, with the voucher's record locked.
    const TStoredCompany company;
    const int fiscalYear = company.Int("FiscalYear");
    if (fiscalYear == 0) {
        FailAt(editGLPeriod, QStringLiteral("Current fiscal year is not yet defined...\nSee \"Your Company\""));
    }
    const int year = IntOf(tblJV->FieldByName("GLYear"));
    // The date as it was read, and its period: a date typed and read as
    // another says so here.
    TField* date = tblJV->FieldByName("TransDate");
    const QString read = QStringLiteral("\n\nDate: ") +
                         (date->IsNull() ? QString() : ScreenText(vovida::FormatDateTime(LedgerDateFormat(), date->AsDateTime()))) +
                         QStringLiteral(", period %1/%2").arg(IntOf(tblJV->FieldByName("GLPeriod"))).arg(year);
    if (year < fiscalYear) {
        FailAt(editGLPeriod, QStringLiteral("GL Period is prior to current fiscal year \nas defined by \"Your "
                                            "Company\"") + read);
    }
    // For example, period 3 of 2026 becomes 202603, the form in which the limits are built below.
    const int p = year * 100 + IntOf(tblJV->FieldByName("GLPeriod"));
    // Joins the names of two company fields, such as EPeriodFromYYYY and EPeriodFromPP, into one
    // comparable number. Two zeros give 0, which PeriodOutsideRange takes as no limit.
    auto range = [&company](const char* prefix, const char* fromOrTo) {
        const std::string base = std::string(prefix) + fromOrTo;
        return company.Int(base + "YYYY") * 100 + company.Int(base + "PP");
    };
    if (PeriodOutsideRange(p, range("EPeriod", "From"), range("EPeriod", "To"))) {
        FailAt(editGLPeriod, QStringLiteral("GL Period is not within allowed range \nas defined by \"Your "
                                            "Company\"") + read);
    }
    // The first range refuses, this one only warns: the user may go on with OK. Any other answer
    // returns to the Period box and ends the save without a further message.
    if (PeriodOutsideRange(p, range("WPeriod", "From"), range("WPeriod", "To")) &&
        MessageBox(QStringLiteral("GL Period is not within expected range \nas defined by \"Your Company\".") + read,
                   QStringLiteral("Warning"), mbOK | mbCancel, TMsgIcon::Exclamation, mrCancel) != mrOk) {
        KeepRefusedBox(*editGLPeriod);
        Abort();
    }
    const bool gl = tblJV->FieldByName("Source")->AsString() == "GL";
    if (tblJV->FieldByName("Recurring")->AsBoolean() && !gl) {
        FailAt(chkRecurring, QStringLiteral("'Recurring' is only allowed if source is GL (not AP, AR, etc.)"));
    }
    if (tblJV->FieldByName("AutoReverse")->AsBoolean() && !gl) {
        FailAt(chkAutoReverse, QStringLiteral("'Auto-Reverse' is only allowed if source is GL (not AP, AR, etc.)"));
    }
    if (tblJV->FieldByName("TransDescription")->IsNull()) {
        FailAt(editTransDescription, QStringLiteral("'Description' must be entered"));
    }
    if (tblJVDet->IsEmpty()) FailAt(DBGrid1, QStringLiteral("Amounts and GL Accounts have not been entered"));
    // Tested before the balance, because a voucher with nothing but zero amounts would balance. A
    // new line is opened before the throw, so the user can type the missing amount at once.
    if (FDebitTotal.Value == 0) {
        DBGrid1->setFocus();
        tblJVDet->Append();
        throw vovida::EDatabaseError("No debits have been entered...\nYou must enter at least one debit amount.");
    }
    if (FCreditTotal.Value == 0) {
        DBGrid1->setFocus();
        tblJVDet->Append();
        throw vovida::EDatabaseError("No credits have been entered...\nYou must enter at least one credit amount.");
    }
    // Credits are negative, so a balanced voucher adds up to exactly zero.
    if ((FDebitTotal + FCreditTotal).Value != 0) FailAt(DBGrid1, QStringLiteral("Debits and Credits are out of balance"));
    CheckStoredAccounts();
}

// Checks the lines in the memory table against the accounts as stored and stops at the first line
// that fails. For each line a missing account comes first, then one that changed its number or
// name, then a suspended one. It is called within Save's transaction, so the answer holds until
// the commit.
void TfrmJV::CheckStoredAccounts() {
    const TStoredAccounts accounts;
    std::unique_ptr<TVOVIDAQuery> lines(NewCompanyQuery(
        nullptr, "qryLineAccounts",
        {"SELECT Seq, GLAccountID, SubAccount1ID, SubAccount2ID, SubAccount3ID, ChosenGLAccount, ChosenSubAccount1, "
         "ChosenSubAccount2, ChosenSubAccount3, ChosenGLAccountName, ChosenSubAccount1Name, ChosenSubAccount2Name, "
         "ChosenSubAccount3Name FROM " + MemoryTableName(),
         "WHERE JVID = " + std::to_string(IntOf(tblJV->FieldByName("JVID"))), "ORDER BY Seq"}));
    lines->Open();
    // line counts from 1 in the order of Seq and is the position the user sees; Seq itself may
    // have gaps after deletions.
    for (int line = 1; !lines->Eof(); lines->Next(), ++line) {
        Variant key[4], chosen[4], names[4];
        for (int i = 0; i < 4; ++i) {
            // The offsets follow the SELECT: field 0 is Seq, 1 to 4 are the identifiers, 5 to 8
            // the chosen numbers and 9 to 12 the chosen names, each with the GL account first.
            key[i] = lines->Fields()[i + 1]->AsVariant();
            chosen[i] = lines->Fields()[i + 5]->AsVariant();
            names[i] = lines->Fields()[i + 9]->AsVariant();
        }
        QString message;
        int level = accounts.MissingLevel(key);
        int suspended = -1;
        if (level >= 0) {
            const std::string chosenNumber =
                chosen[level].IsClear() ? std::string() : vovida::AnsiToUtf8(chosen[level].AsString());
            message = QString::fromStdString(MissingAccountText(level, line, chosenNumber)) +
                      (level == 0 ? QStringLiteral("...\nIt may have been deleted by another user. Select a "
                                                   "different account.")
                                  : QStringLiteral("...\nIt may have been deleted by another user. Select a "
                                                   "different subaccount."));
        } else if ((level = accounts.ChangedLevel(key, chosen, names)) >= 0) {
            // The identifier now names another account (or sub-account) than
            // the one the line was made with: the line is never stored on it.
            message = (level == 0 ? QStringLiteral("GL Account '") : QStringLiteral("Subaccount %1 '").arg(level)) +
                      ScreenText(chosen[level].AsString()) +
                      QStringLiteral("' of line %1 has been deleted or changed since the line was entered...\n"
                                     "Select the %2 again.")
                          .arg(line)
                          .arg(level == 0 ? QStringLiteral("account") : QStringLiteral("subaccount"));
        } else if ((suspended = accounts.SuspendedLevel(key)) >= 0) {
            // Suspended since the line was entered (here or in another copy
            // of the program): the line is never stored on it.
            level = suspended;
            message = QString::fromStdString(AccountLevelName(level)) + QStringLiteral(" '") +
                      ScreenText(accounts.Find(level, key[level].AsInteger())->Number) +
                      QStringLiteral("' of line %1 of JV %2 has been suspended...\nSelect a different %3, or clear "
                                     "Suspended in GL Accounts.")
                          .arg(line)
                          .arg(ScreenText(tblJV->FieldByName("JVNumber")->AsString()))
                          .arg(level == 0 ? QStringLiteral("account") : QStringLiteral("subaccount"));
        } else {
            continue;
        }
        // Copied before the query is released, since Locate needs it to bring the grid to the line
        // at fault.
        const Variant seq = lines->Fields()[0]->AsVariant();
        lines.reset();
        tblJVDet->Locate("Seq", seq, {});
        // The level leads straight to its column, because the three sub-account columns follow GL
        // Account.
        FailAt(jcGLAccount + level, message);
    }
}

// Saves in a fixed order: measure the descriptions, post a line still in edit, then replace the
// stored lines and post the header in one transaction. After that the memory table goes and the
// window closes or starts the next voucher. A refusal throws and leaves the voucher open with its
// changes.
void TfrmJV::Save(bool andNew) {
    // Nothing of the voucher is written once the user may no longer enter
    // vouchers (the right as stored now).
    RequireAccess(kJVsRight);
    // The combined descriptions first, so that the user sees the line to fix.
    const std::string jvText = tblJV->FieldByName("TransDescription")->AsString();
    // The voucher's description may have been changed after the lines were posted, so the limit
    // LineBeforePost applied to them has to be tested again.
    if (tblJVDet->State() == dsBrowse && !tblJVDet->IsEmpty()) {
        tblJVDet->DisableControls();
        std::string failure;
        try {
            tblJVDet->First();
            for (; !tblJVDet->Eof(); tblJVDet->Next()) {
                const std::string lineText = tblJVDet->FieldByName("LineDescription")->AsString();
                if (!lineText.empty() && jvText.size() + lineText.size() + 1 > 60) {
                    failure = "Combined description is too long (max 60)...\n\nJV Description (" +
                              std::to_string(jvText.size()) + ") + space + Line Description (" +
                              std::to_string(lineText.size()) + ") = " +
                              std::to_string(jvText.size() + lineText.size() + 1) + "\n" +
                              "Change one or both to be shorter";
                    // The walk stops on the line at fault and leaves it current, so the focus set
                    // below lands on that line's description.
                    break;
                }
            }
        } catch (...) {
            tblJVDet->EnableControls();
            throw;
        }
        tblJVDet->EnableControls();
        if (!failure.empty()) {
            DBGrid1->setFocus();
            DBGrid1->SetSelectedIndex(jcDescription);
            throw vovida::EDatabaseError(failure);
        }
        tblJVDet->First();
    }
    // Posted before the transaction begins, so a refused line holds no tables and the line is part
    // of what gets copied below.
    if (tblJVDet->State() == dsEdit || tblJVDet->State() == dsInsert) tblJVDet->Post();
    // A header still in browse means that nothing was changed, and the window goes on to close
    // without writing.
    if (tblJV->State() == dsEdit || tblJV->State() == dsInsert) {
        TVOVIDADatabase* database = frmOstrel->VOVIDADatabase1;
        // The chart's tables are held too: the lines are checked against the
        // accounts as stored (CheckStoredAccounts, as the header is posted),
        // and no other copy deletes or suspends one before the commit.
        TStringList tables;
        for (const std::string& table : WithChartTables({"JV", "JVDet"})) tables.Add(table);
        const std::string jvid = std::to_string(IntOf(tblJV->FieldByName("JVID")));
        RequireWritableCompany();
        database->StartTransaction(&tables);
        bool changedElsewhere = false;
        try {
            // Changed elsewhere all the same (by a writer that took no lock on
            // the header): nothing of this window is written over it.
            changedElsewhere = tblJV->State() == dsEdit && StoredVoucherChanged();
            // Abort goes to the handler below, which rolls back first and shows the message after
            // that, so the tables are not held while the user reads it.
            if (changedElsewhere) Abort();
            // The stored lines are replaced as a whole, which covers added, changed and deleted
            // lines alike. Debit, Credit and the Chosen columns serve the window only and are not
            // copied.
            ExecCompanySQL("DELETE FROM JVDet WHERE JVID = " + jvid);
            ExecCompanySQL("INSERT INTO JVDet (JVID, Seq, GLAccountID, SubAccount1ID, SubAccount2ID, SubAccount3ID, "
                           "GLAmount, LineDescription) SELECT JVID, SEQ, GLAccountID, SubAccount1ID, SubAccount2ID, "
                           "SubAccount3ID, GLAmount, LineDescription FROM " + MemoryTableName() +
                           " WHERE JVID = " + jvid);
            try {
                // Posting comes after the lines, and runs HeaderBeforePost. If that refuses, the
                // rollback brings the old lines back.
                tblJV->Post();
            } catch (const vovida::EVOVIDAEngineError& error) {
                // A key violation is told as a voucher number already used in the period, and the
                // number box is given back. Other engine errors go on unchanged.
                if (error.ErrorCode != vovida::VOVIDA_KEYVIOL) throw;
                editJVNumber->show();
                KeepRefusedBox(*editJVNumber);
                throw vovida::EDatabaseError("JV no. already exists for this period");
            }
            database->Commit(true);
        } catch (...) {
            database->Rollback();
            if (changedElsewhere) RefreshChangedVoucher(RecordTitle(tblJV));
            throw;
        }
        FSaved = true;
    }
    tblJV->FlushBuffers();
    // The lines are stored now, so the memory table is no longer needed. With the instance at 0,
    // closing the window doesn't try to drop it again.
    DropMemoryJVDet();
    FMemoryInstance = 0;
    if (FSaved) {
        // The voucher list, when open, shows the voucher as saved.
        try {
            // A failure of the list is ignored: the voucher is already committed, and an error
            // here would look as if the save had failed.
            if (TfrmJVs* list = TfrmJVs::Find()) list->ShowSavedVoucher(IntOf(tblJV->FieldByName("JVID")));
        } catch (const std::exception&) {
        }
    }
    if (!andNew) {
        Close();
        return;
    }
    // Read before the insert, which moves the header to a new row with today's date.
    const Variant year = tblJV->FieldByName("GLYear")->AsVariant();
    const Variant period = tblJV->FieldByName("GLPeriod")->AsVariant();
    const Variant date = tblJV->FieldByName("TransDate")->AsVariant();
    FSaved = false;
    try {
        tblJV->Insert();
    } catch (...) {
        // The voucher is saved; a window that can't number the next one (the
        // numbers held elsewhere past the wait) goes, as it does when it
        // can't make the next one's lines.
        Close();
        throw;
    }
    // The date comes first because setting it recomputes the period and year. Set in this order, a
    // period that differs from the date's own is carried over to the next voucher.
    tblJV->FieldByName("TransDate")->SetAsVariant(date);
    tblJV->FieldByName("GLYear")->SetAsVariant(year);
    tblJV->FieldByName("GLPeriod")->SetAsVariant(period);
    // The first line of the new voucher must not start with the description of the last line of
    // the saved one.
    FLastLineDescription.clear();
    editJVNumber->setFocus();
    if (!CreateMemoryJVDet()) {
        tblJV->Cancel();
        Close();
    }
}

bool TfrmJV::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editTransDate && event->type() == QEvent::MouseButtonDblClick) {
        RunGuarded([this] { btnTransDateClick(); });
        return true;
    }
    if (watched == PanelBottom && event->type() == QEvent::MouseButtonDblClick) {
        PanelBottomDblClick();
        return true;
    }
    // A resize is only taken note of and still passed on, while the double clicks above are used
    // up by returning true.
    if (watched == PanelBottom && event->type() == QEvent::Resize) LayOutBottomPanel();
    return TForm::eventFilter(watched, event);
}

// Throws away the changes without asking. The line goes before the header, and with both in browse
// the Close at the end passes FormCloseQuery without its question.
void TfrmJV::btnCancelClick() {
    if (tblJVDet->Active() && tblJVDet->State() != dsBrowse) tblJVDet->Cancel();
    if (tblJV->State() != dsBrowse) tblJV->Cancel();
    DropMemoryJVDet();
    FMemoryInstance = 0;
    Close();
}

void TfrmJV::FormCloseQuery(bool& canClose) {
    const bool lineChanging = tblJVDet->Active() && tblJVDet->State() != dsBrowse;
    if (tblJV->State() == dsBrowse && !lineChanging) return;
    // A description typed and not yet written is a change as much as one written.
    if (tblJV->State() == dsInsert && !tblJV->Modified() && !lineChanging && !HoldsTypedChange(*this)) {
        // A new voucher in which nothing was entered is dropped without the question.
        btnCancelClick();
        return;
    }
    if (isMinimized()) showNormal();
    switch (MessageBox(QStringLiteral("Do you want to save changes?"), Application().Title(),
                       mbYes | mbNo | mbCancel, TMsgIcon::Question)) {
        // If Save refuses, its exception leaves this handler as well, and the user is brought to
        // the field at fault.
        case mrYes: Save(false); break;
        case mrNo:
            if (lineChanging) tblJVDet->Cancel();
            tblJV->Cancel();
            DropMemoryJVDet();
            FMemoryInstance = 0;
            break;
        // Cancel, or closing the question itself, keeps the window open with its changes.
        default: canClose = false;
    }
}

void TfrmJV::btnNewClick() {
    DBGrid1->setFocus();
    DBGrid1->SetSelectedIndex(jcDebit);
    // Append first posts a line still being changed, so a wrong line is refused here and no new
    // one is begun.
    tblJVDet->Append();
}

void TfrmJV::btnUnpostClick() {
    RequireAccess(kJVsRight);
    // The year as stored, which another copy of the program may have closed
    // since this copy read the company record (unposting checks it again under
    // its lock).
    if (BeforeFiscalYear(tblJV->FieldByName("GLYear")->AsVariant(), StoredFiscalYear())) {
        MessageDlg(QString::fromLatin1(kClosedYearUnpostText), TMsgDlgType::mtInformation, mbOK);
        return;
    }
    if (MessageDlg(QStringLiteral("Unpost this JV?"), TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrYes) return;
    // Lets the edit of a posted header pass HeaderBeforeEdit, the AfterEdit hook and
    // HeaderBeforePost. TRestore takes it back on each way out, exceptions included; left on, it
    // would switch off those checks for the user's own edits.
    FSystemEdit = true;
    tblJVDet->DisableControls();
    struct TRestore {
        TfrmJV& window;
        std::int32_t jvid;
        ~TRestore() {
            window.FSystemEdit = false;
            window.tblJVDet->EnableControls();
            window.ShowPosted();
            // The voucher list, when open, shows the voucher just unposted.
            try {
                // This runs in a destructor, possibly while another exception is on its way, so
                // nothing may be thrown out of it. The JVID was noted at the start, as the header
                // may stand on another voucher by now.
                if (TfrmJVs* list = TfrmJVs::Find()) list->tblJV->Locate("JVID", Variant(jvid), {});
            } catch (const std::exception&) {
            }
        }
    } restore{*this, IntOf(tblJV->FieldByName("JVID"))};
    const std::string title = RecordTitle(tblJV);
    try {
        UnpostJournalVoucher(*tblJV);
    } catch (...) {
        // Another copy of the program deleted the voucher (the header then
        // reads the next one): the window goes.
        if (!VoucherStored()) {
            CloseDeletedVoucher(title);
            Abort();
        }
        throw;
    }
    // The header has changed in the store, so the noted rows would no longer match it. Loading
    // again takes them anew, and the user's next edit isn't mistaken for a change made elsewhere.
    if (!LoadMemoryJVDet()) {
        CloseDeletedVoucher(title);
        return;
    }
    tblJVDet->First();
}

void TfrmJV::btnDeleteClick() {
    DBGrid1->setFocus();
    DBGrid1->SetSelectedIndex(jcDebit);
    try {
        tblJVDet->Delete();
    } catch (const std::exception&) {
        // A refused delete has shown its message already.
    }
}

// Adds a finished line from code, with the same checks as a typed one. The amount is signed,
// negative for a credit, and an identifier of 0 in subIDs means no sub-account. The line is posted
// at once, so a refusal throws with the line still in insert.
void TfrmJV::AppendLine(std::int32_t accountID, const std::int32_t subIDs[3], Currency amount,
                        const std::string& description) {
    tblJVDet->Append();
    tblJVDet->FieldByName("GLAccountID")->SetAsInteger(accountID);
    for (int k = 0; k < 3; ++k) {
        if (subIDs[k]) tblJVDet->FieldByName("SubAccount" + std::to_string(k + 1) + "ID")->SetAsInteger(subIDs[k]);
    }
    tblJVDet->FieldByName("GLAmount")->SetAsCurrency(amount);
    // Debit or Credit has to be set along with GLAmount, because LineBeforePost computes GLAmount
    // again from these two. An amount of 0 sets neither.
    if (amount.Value > 0) tblJVDet->FieldByName("Debit")->SetAsCurrency(amount);
    if (amount.Value < 0) tblJVDet->FieldByName("Credit")->SetAsCurrency(-amount);
    // Set even when empty, since a new line starts with the description of the line before.
    tblJVDet->FieldByName("LineDescription")->SetAsString(description);
    tblJVDet->Post();
}

// Opens the search window that belongs to the column and puts the choice into the line. firstKey
// is the character that opened it, or 0 when it was opened by a click or the cell's button.
void TfrmJV::OpenPicker(int column, char32_t firstKey) {
    if (column < jcGLAccount || column > jcName) return;
    // The Name column has no identifier of its own and picks the GL account, like the GL Account
    // column.
    const int level = column == jcName ? 0 : column - jcGLAccount;
    // Below the current row, lined up with the picker's column.
    auto place = [&](TForm& picker, int keyColumn, bool keepOnScreen) {
        const QPoint origin = DBGrid1->mapToGlobal(QPoint(0, 0));
        const int offset = PopupOffsets[3];
        const int top = origin.y() + offset + (DBGrid1->DefaultRowHeight() + DBGrid1->GridLineWidth()) *
                                                  (DBGrid1->Row() + 1);
        int left = origin.x() + offset + 12;
        for (int i = 0; i < keyColumn; ++i) {
            // Hidden sub-account columns take no room and are left out of the sum.
            if (DBGrid1->Column(i).Visible()) left += DBGrid1->Column(i).Width() + DBGrid1->GridLineWidth();
        }
        if (keepOnScreen) PlaceOnScreen(picker, top, left);
        else picker.MoveFrameTo(QPoint(left, top));
    };
    TField* key = tblJVDet->FieldByName(level == 0 ? std::string("GLAccountID")
                                                   : "SubAccount" + std::to_string(level) + "ID");
    if (level == 0) {
        TfrmGLAccountSearch* picker = nullptr;
        {
            THourGlass wait;
            picker = &TfrmGLAccountSearch::Instance();
            picker->SetBorderStyle(frmOstrel->IsWindows10 ? TBorderStyle::Dialog : TBorderStyle::ToolWindow);
            picker->setWindowTitle(QStringLiteral("GL Account"));
            place(*picker, jcGLAccount, true);
            // The picker is one shared instance, so a filter from its last use is removed before
            // it is shown.
            picker->tblGLAccnt->SetFiltered(false);
            picker->BaseFilter.clear();
            picker->SetIndex(column == jcGLAccount ? "GLAccount" : "AccountName1");
            picker->SetGLAccountID(tblJVDet->Active() && !tblJVDet->IsEmpty() ? IntOf(key) : 0);
            picker->FirstKey = firstKey;
        }
        if (picker->ShowModal() != mrOk) return;
        // The line is put in edit only after OK, so looking into the picker and cancelling does
        // not lock the voucher. An empty grid gets its first line here.
        if (tblJVDet->State() == dsBrowse) {
            if (tblJVDet->IsEmpty()) tblJVDet->Append();
            else tblJVDet->Edit();
        }
        // Setting the identifier validates it and notes the account as stored. KeepChosen then
        // replaces that note by what the picker showed: if the account was renumbered while the
        // picker was open, CheckStoredAccounts finds the difference on saving.
        key->SetAsInteger(picker->GetGLAccountID());
        // The line keeps the account as the picker showed it.
        KeepChosen(0, TStoredAccount{picker->GetGLAccountID(), picker->GetGLAccount(),
                                     picker->tblGLAccntAccountName->AsString()});
        return;
    }
    TfrmGLAccountSubSearch* picker = nullptr;
    {
        THourGlass wait;
        picker = &TfrmGLAccountSubSearch::Instance();
        picker->SetLevel(level);
        picker->SetSubAccountID(tblJVDet->Active() && !tblJVDet->IsEmpty() ? key->AsVariant() : Variant::Null());
        picker->FirstKey = firstKey;
        place(*picker, jcSub1 + level - 1, false);
    }
    if (picker->ShowModal() != mrOk) return;
    if (tblJVDet->State() == dsBrowse) {
        if (tblJVDet->IsEmpty()) tblJVDet->Append();
        else tblJVDet->Edit();
    }
    const Variant id = picker->GetSubAccountID();
    // The sub-account picker may return an empty choice, which removes the sub-account from the
    // line.
    if (id.IsClear()) {
        key->Clear();
        return;
    }
    key->SetAsVariant(id);
    // The line keeps the sub-account as the picker showed it.
    KeepChosen(level, picker->GetSubAccountRow());
}

void TfrmJV::GridKeyPress(char32_t& key) {
    if (key != U'\t') SetAlwaysShowEditor(true);
    const int column = DBGrid1->SelectedIndex();
    // Characters above 27 open the picker; Tab, Enter, Backspace and Esc lie at or below it and
    // keep their usual work. The key is set to 0 so that it isn't typed into the cell too, and
    // goes to the picker as its first character.
    if (key > 27 && column >= jcGLAccount && column <= jcName) {
        const char32_t typed = key;
        key = 0;
        RunGuarded([&] { OpenPicker(column, typed); });
    }
}

void TfrmJV::GridKeyDown(int& key, Qt::KeyboardModifiers shift) {
    const int column = DBGrid1->SelectedIndex();
    if (JVGridKeyLeavesGrid(key, shift, column, DBGrid1->Row())) {
        key = 0;
        // The focus moves before the editor option is turned off. Leaving the grid runs GridExit,
        // which also posts a line still being changed.
        editTransDescription->setFocus();
        SetAlwaysShowEditor(false);
        return;
    }
    SetAlwaysShowEditor(true);
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && (shift & Qt::ControlModifier) && column >= jcGLAccount &&
        column <= jcName) {
        key = 0;
    }
}

// With key preview on, the window gets the keys before the box or grid that has the focus. Setting
// key to 0 uses it up; a key left alone goes on to the control.
void TfrmJV::FormKeyDown(int& key, Qt::KeyboardModifiers shift) {
    QWidget* focus = QApplication::focusWidget();
    const bool inGrid = focus && (focus == DBGrid1 || DBGrid1->isAncestorOf(focus));
    if (focus == editTransDate) {
        const bool calendar = (key == Qt::Key_Return || key == Qt::Key_Enter) && (shift & Qt::ControlModifier);
        // A "-" typed after digits separates the parts of the date typed.
        const bool minus = key == Qt::Key_Minus && !MinusTypesSeparator(editTransDate);
        if (calendar || key == Qt::Key_Plus || minus) {
            // Plus moves the date one day on, minus one day back.
            const int step = key == Qt::Key_Plus ? 1 : -1;
            key = 0;
            if (calendar) {
                RunGuarded([this] { btnTransDateClick(); });
                return;
            }
            // From the date the box shows: what was typed is written first.
            ActOnShownValue(*editTransDate, [&] {
                HeaderEdit();
                TField* date = tblJV->FieldByName("TransDate");
                // An empty date counts as today first, so Plus on an empty box gives tomorrow.
                if (date->IsNull()) date->SetAsDateTime(vovida::Today());
                date->SetAsDateTime(date->AsDateTime() + step);
            });
            return;
        }
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !(shift & Qt::ControlModifier)) {
        key = 0;
        if (!inGrid) {
            focusNextChild();
            return;
        }
        RunGuarded([this] {
            // Writes the text of the cell editor into the field before the cell is left; a text
            // that is refused throws and keeps the user in the cell.
            DBGrid1->UpdateData();
            int column = DBGrid1->SelectedIndex();
            if (column < jcDescription) {
                ++column;
                // Steps over hidden sub-account columns, of which there are at most three. From GL
                // Account with all three hidden, the column goes from Sub1 on to Name.
                for (int skip = 0; skip < 3 && column < jcDescription && !DBGrid1->Column(column).Visible(); ++skip) {
                    ++column;
                }
                DBGrid1->SetSelectedIndex(column);
                return;
            }
            DBGrid1->SetSelectedIndex(jcDebit);
            // Enter in the last column finishes the line and goes to the next one. Past the last
            // line a new one is begun, so a voucher can be typed with Enter alone.
            if (tblJVDet->State() != dsBrowse) tblJVDet->Post();
            tblJVDet->Next();
            if (tblJVDet->Eof()) tblJVDet->Append();
        });
        return;
    }
    if (key == Qt::Key_PageDown) {
        key = 0;
        RunGuarded([&] {
            // PageDown starts a new line when already in the grid; from the header it goes to the
            // first line instead.
            if (inGrid) tblJVDet->Append();
            else {
                DBGrid1->setFocus();
                tblJVDet->First();
            }
            DBGrid1->SetSelectedIndex(jcDebit);
        });
        return;
    }
    if (key == Qt::Key_Delete && inGrid) {
        const int column = DBGrid1->SelectedIndex();
        // In the amount and description columns the key isn't used up, so it deletes text in the
        // cell as usual.
        if (column < jcGLAccount || column > jcName || tblJVDet->IsEmpty()) return;
        RunGuarded([&] {
            if (tblJVDet->State() == dsBrowse) tblJVDet->Edit();
            // On the Name column Delete clears the account and all three sub-accounts, as the name
            // is made up of them. On any other account column it clears just that one.
            if (column == jcGLAccount || column == jcName) tblJVDet->FieldByName("GLAccountID")->Clear();
            for (int k = 1; k <= 3; ++k) {
                if (column == jcName || column == jcSub1 + k - 1) {
                    tblJVDet->FieldByName("SubAccount" + std::to_string(k) + "ID")->Clear();
                }
            }
        });
    }
}

void TfrmJV::btnTransDateClick() {
    // The calendar opens on the date the box shows.
    if (!CheckBoxLeaving([this] { TakeShownValue(*editTransDate); })) return;
    TField* date = tblJV->FieldByName("TransDate");
    frmCalendar->setWindowTitle(QStringLiteral("Transaction Date"));
    frmCalendar->SetDate(date->IsNull() ? vovida::Today() : date->AsDateTime());
    frmCalendar->PlaceUnder(editTransDate);
    if (frmCalendar->ShowModal() == mrOk) {
        // The header is put in edit only once a date was chosen, so cancelling the calendar locks
        // nothing.
        HeaderEdit();
        date->SetAsDateTime(frmCalendar->GetDate());
    }
    editTransDate->setFocus();
    editTransDate->selectAll();
}

void TfrmJV::btnGLAccountsClick() {
    TfrmGLAccounts* accounts = TfrmGLAccounts::OpenFrom(true);
    if (!accounts) return;
    // Without a current line, or if its account isn't found, the accounts window starts at its
    // first account.
    TField* key = tblJVDet->Active() && !tblJVDet->IsEmpty() ? tblJVDet->FieldByName("GLAccountID") : nullptr;
    if (!key || key->IsNull() || !accounts->tblGLAccnt->Locate("GLAccountID", Variant(key->AsInteger()), {})) {
        accounts->tblGLAccnt->First();
    }
}

void TfrmJV::btnHistoryClick() {
    if (!Allowed(kGLHistoryRight)) return;
    TAccountJump jump;
    TField* key = tblJVDet->Active() && !tblJVDet->IsEmpty() ? tblJVDet->FieldByName("GLAccountID") : nullptr;
    // With no account on the current line, the jump goes out with its fields as they were made.
    if (key && !key->IsNull()) {
        jump.ID = key->AsInteger();
        jump.GLAccount = tblJVDet->FieldByName("GLAccount")->AsString();
        jump.AccountName = tblJVDet->FieldByName("AccountName")->AsString();
    }
    jump.ConditionLine = JumpConditionLine("H.", "H.", 0, jump.ID);
    THourGlass wait;
    RunAccountJump(QStringLiteral("TfrmGLHistory"), jump);
}

void TfrmJV::mnuImportClick() { ImportJVLines(*this); }

}  // namespace ostrel
