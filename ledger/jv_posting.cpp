#include "ledger/jv_posting.h"

#include <QApplication>
#include <memory>
#include <tuple>
#include <utility>
#include <string>
#include <vector>

#include "ledger/ledger_common.h"
#include "ledger/stored_accounts.h"
#include "platform/application.h"
#include "platform/db_error.h"
#include "platform/field.h"
#include "platform/form_base.h"
#include "platform/number_format.h"
#include "platform/variant.h"
#include "platform/work_progress.h"
#include "shell/command_rights.h"
#include "shell/lock_conflicts.h"
#include "shell/ostrel_form.h"
#include "shell/read_only_company.h"
#include "shell/window_services.h"
#include "storage/components/query_component.h"
#include "storage/components/table_component.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/scope_cleanup.h"

namespace ostrel {

const QString kGLActualLockPrompt =
    QStringLiteral("Unable to lock GL Actual table... this table is being updated by another job.");
const char* const kClosedYearUnpostText =
    "JV is from a previous closed year.\n\nYou need to re-open the year before you can unpost this JV.\nMenu File | "
    "General | Your Company\nChange the Fiscal Year.";

namespace {

constexpr const char* kGLActualKey = "GLAccountID;SubAccount1ID;SubAccount2ID;SubAccount3ID;GLYear";

// A voucher of the run, read once while both locks are held.
struct TPostVoucher {
    int JVID = 0;
    Variant JVNumber, GLYear, GLPeriod, Source, TransType, TransDate, TransDescription;
    Variant Ids[7];  // VendorID ... AdjustmentID
    bool AutoReverse = false;
};
constexpr const char* kHeaderIds[7] = {"VendorID",   "APInvoiceID", "ChequeID",    "CustomerID",
                                        "ARInvoiceID", "PaymentID",  "AdjustmentID"};

struct TPostLine {
    Variant Key[4];  // GLAccountID, SubAccount1ID ... SubAccount3ID
    Currency Amount;
    Variant AmountStored;
    std::string LineDescription;
};

// The open journal voucher entry window of this program, or null.
TForm* OpenEntryWindow() {
    for (TForm* form : Application().Forms()) {
        const QString name = form->Name();
        if (name.compare(QStringLiteral("frmJV"), Qt::CaseInsensitive) == 0 ||
            name.left(6).compare(QStringLiteral("frmJV_"), Qt::CaseInsensitive) == 0) {
            return form;
        }
    }
    return nullptr;
}

}  // namespace

void LockWithRetry(TVOVIDATable& table, const QString& prompt) {
    for (;;) {
        try {
            table.LockTable();
            return;
        } catch (const vovida::EDatabaseError&) {
            // Cancel is the user's answer: the work ends without a word.
            if (MessageDlg(prompt, TMsgDlgType::mtError, mbRetry | mbCancel) != mrRetry) Abort();
        }
    }
}

bool LocateGLActual(TVOVIDATable& actual, const Variant (&key)[4], int year) {
    return actual.Locate(kGLActualKey, VarArrayOf({key[0], key[1], key[2], key[3], Variant(year)}), {});
}

int StoredFiscalYear() { return TStoredCompany().Int("FiscalYear"); }

TStoredCompany::TStoredCompany() : query_(NewCompanyQuery(nullptr, "qryStoredCompany", {"SELECT * FROM Company"})) {
    query_->Open();
}

TStoredCompany::~TStoredCompany() = default;

int TStoredCompany::Int(const std::string& name) const {
    if (query_->Eof()) return 0;
    const TField* field = query_->FieldByName(name);
    return field->IsNull() ? 0 : field->AsInteger();
}

bool BeforeFiscalYear(const Variant& glYear, int fiscalYear) {
    return fiscalYear != 0 && !glYear.IsClear() && glYear.AsInteger() < fiscalYear;
}

std::string MissingAccountText(int level, int line, const std::string& number) {
    return AccountLevelName(level) + (number.empty() ? std::string() : " '" + number + "'") + " of line " +
           std::to_string(line) + " not found";
}

namespace {

std::string VoucherName(const TPostVoucher& jv) {
    return "JV " + jv.JVNumber.AsString() + " of period " + jv.GLPeriod.AsString() + "/" + jv.GLYear.AsString();
}

// Adds amount to period of the GLActual row of key and year, inserting the row
// when there is none. The sum is exact in ten-thousandths.
void AddToPeriod(TVOVIDATable& actual, const Variant (&key)[4], int year, int period, Currency amount) {
    TField* field = nullptr;
    if (LocateGLActual(actual, key, year)) {
        actual.Edit();
        field = actual.FieldByName("Amount" + std::to_string(period));
        Currency stored;
        if (!field->IsNull()) MoneyFromDouble(field->AsFloat(), stored);
        field->SetAsCurrency(stored + amount);
    } else {
        actual.Append();
        for (int i = 0; i < 4; ++i) {
            actual.FieldByName(i == 0 ? std::string("GLAccountID") : "SubAccount" + std::to_string(i) + "ID")
                ->SetAsVariant(key[i]);
        }
        actual.FieldByName("GLYear")->SetAsInteger(year);
        actual.FieldByName("ActualBudget")->SetAsString("A");
        actual.FieldByName("Amount" + std::to_string(period))->SetAsCurrency(amount);
    }
    actual.Post();
}

// The period after year/period: period 12 (or more) is followed by period 1
// of the next year.
std::pair<int, int> NextPeriod(int year, int period) {
    return period >= 12 ? std::pair{year + 1, 1} : std::pair{year, period + 1};
}

enum class THistRow { Main, Reversal, Offset, ReversalOffset };

// Appends one GLHist row of line: the main row and the reversal of posting, or
// the offsets that unposting writes when a voucher's history is gone (negated,
// the voucher's description alone, no JVID).
void AppendHistory(TVOVIDATable& hist, const TPostVoucher& jv, const TPostLine& line, THistRow kind) {
    const bool reversal = kind == THistRow::Reversal || kind == THistRow::ReversalOffset;
    const bool offset = kind == THistRow::Offset || kind == THistRow::ReversalOffset;
    hist.Append();
    hist.FieldByName("GLAccountID")->SetAsVariant(line.Key[0]);
    for (int i = 1; i <= 3; ++i) hist.FieldByName("SubAccount" + std::to_string(i) + "ID")->SetAsVariant(line.Key[i]);
    auto [year, period] = std::pair{jv.GLYear.AsInteger(), jv.GLPeriod.AsInteger()};
    if (reversal) std::tie(year, period) = NextPeriod(year, period);
    hist.FieldByName("GLYear")->SetAsInteger(year);
    hist.FieldByName("GLPeriod")->SetAsInteger(period);
    hist.FieldByName("Source")->SetAsVariant(jv.Source);
    if (reversal) hist.FieldByName("TransType")->SetAsString("JVR");
    else hist.FieldByName("TransType")->SetAsVariant(jv.TransType);
    hist.FieldByName("JVNumber")->SetAsVariant(jv.JVNumber);
    hist.FieldByName("TransDate")->SetAsVariant(jv.TransDate);
    if (kind == THistRow::Main) hist.FieldByName("Amount")->SetAsVariant(line.AmountStored);
    else hist.FieldByName("Amount")->SetAsCurrency(reversal != offset ? -line.Amount : line.Amount);
    std::string description = jv.TransDescription.IsNull() ? std::string() : jv.TransDescription.AsString();
    if (!offset && !line.LineDescription.empty()) description += " " + line.LineDescription;
    if (description.size() > 60) description.resize(60);
    hist.FieldByName("TransDescription")->SetAsString(description);
    for (int i = 0; i < 7; ++i) {
        hist.FieldByName(kHeaderIds[i])->SetAsInteger(jv.Ids[i].IsNull() || jv.Ids[i].IsEmpty() ? 0 : jv.Ids[i].AsInteger());
    }
    if (!offset) {
        hist.FieldByName("JVID")->SetAsInteger(jv.JVID);
        hist.FieldByName("Reconciled")->SetAsBoolean(false);
        hist.FieldByName("Reconciling")->SetAsBoolean(false);
    }
    hist.Post();
}

TPostVoucher ReadVoucher(TDataSet& header) {
    TPostVoucher jv;
    jv.JVID = header.FieldByName("JVID")->AsInteger();
    jv.JVNumber = header.FieldByName("JVNumber")->AsVariant();
    jv.GLYear = header.FieldByName("GLYear")->AsVariant();
    jv.GLPeriod = header.FieldByName("GLPeriod")->AsVariant();
    jv.Source = header.FieldByName("Source")->AsVariant();
    jv.TransType = header.FieldByName("TransType")->AsVariant();
    jv.TransDate = header.FieldByName("TransDate")->AsVariant();
    jv.TransDescription = header.FieldByName("TransDescription")->AsVariant();
    for (int i = 0; i < 7; ++i) jv.Ids[i] = header.FieldByName(kHeaderIds[i])->AsVariant();
    jv.AutoReverse = !header.FieldByName("AutoReverse")->IsNull() && header.FieldByName("AutoReverse")->AsBoolean();
    return jv;
}

// Runs body, which writes all or nothing (one transaction); a failure rises
// again as one message that first says that nothing was written (nothing,
// "Nothing was posted: "), then why. The silent abort (a Cancel) stays silent.
void NothingDoneOnFailure(const char* nothing, const std::function<void()>& body) {
    try {
        body();
    } catch (const vovida::EAbort&) {
        throw;
    } catch (const std::exception& error) {
        throw vovida::EDatabaseError(nothing + PlainErrorMessage(error));
    }
}

// The voucher's period, refused when outside 1 to 12: such a voucher would get
// history rows while no amount changes.
int CheckedPeriod(const TPostVoucher& jv, const char* action) {
    const int period = jv.GLPeriod.IsNull() ? 0 : jv.GLPeriod.AsInteger();
    if (period < 1 || period > 12) {
        throw vovida::EDatabaseError(VoucherName(jv) + " has a period outside 1 to 12 and cannot be " + action + ".");
    }
    return period;
}

// Refuses the run when a voucher lies in a year before the fiscal year as
// stored: another copy of the program has closed that year (its opening
// balances are carried forward), so posting into it would misstate them.
void CheckOpenYears(const std::vector<TPostVoucher>& vouchers) {
    const int fiscalYear = StoredFiscalYear();
    for (const TPostVoucher& jv : vouchers) {
        if (BeforeFiscalYear(jv.GLYear, fiscalYear)) {
            throw vovida::EDatabaseError(VoucherName(jv) +
                                         " is from a previous closed year and cannot be posted.\n\nYou need to "
                                         "re-open the year before you can post this JV.\nMenu File | General | Your "
                                         "Company\nChange the Fiscal Year.");
        }
    }
}

// Refuses a voucher with a line whose account or sub-account no longer exists
// (deleted by another copy of the program) or is suspended (however the line
// got there: saved before the suspension, or by another copy), naming the
// line and the account.
void CheckLineAccounts(const TStoredAccounts& accounts, const TPostVoucher& jv, const std::vector<TPostLine>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int line = static_cast<int>(i) + 1;
        int level = accounts.MissingLevel(lines[i].Key);
        if (level >= 0) {
            // The identifier the line holds, which names it in Pack/Repair's report.
            const Variant& id = lines[i].Key[level];
            throw vovida::EDatabaseError(VoucherName(jv) + " cannot be posted: " + MissingAccountText(level, line) +
                                         " (" +
                                         (level == 0 ? std::string("GLAccountID ")
                                                     : "SubAccount" + std::to_string(level) + "ID ") +
                                         (id.IsClear() ? std::string("empty") : std::to_string(id.AsInteger())) +
                                         ").");
        }
        level = accounts.SuspendedLevel(lines[i].Key);
        if (level >= 0) {
            throw vovida::EDatabaseError(
                VoucherName(jv) + " cannot be posted: " + AccountLevelName(level) + " '" +
                vovida::AnsiToUtf8(accounts.Find(level, lines[i].Key[level].AsInteger())->Number) + "' of line " +
                std::to_string(line) + " has been suspended.");
        }
    }
}

// Adds sign times each line amount to the period amounts of the voucher (and
// the opposite to the next period for an auto-reversing one).
void ApplyAmounts(TVOVIDATable& actual, const TPostVoucher& jv, const std::vector<TPostLine>& lines, int period,
                  bool unpost) {
    const int year = jv.GLYear.IsNull() ? 0 : jv.GLYear.AsInteger();
    const auto [nextYear, nextPeriod] = NextPeriod(year, period);
    for (const TPostLine& line : lines) {
        const Currency amount = unpost ? -line.Amount : line.Amount;
        AddToPeriod(actual, line.Key, year, period, amount);
        if (jv.AutoReverse) AddToPeriod(actual, line.Key, nextYear, nextPeriod, -amount);
    }
}

// Refuses to post or unpost while the company record is lost to damage: the
// fiscal year that decides which years are closed is not known.
void CheckCompanyRecord(const char* action) {
    if (const std::string lost = LostCompanyRecordRefusal(); !lost.empty())
        throw vovida::EDatabaseError(std::string("Unable to ") + action + "...\n" + lost);
}

// The unposted vouchers; reading hears every few hundred of them.
std::vector<TPostVoucher> ReadUnposted(const std::function<void()>& reading) {
    std::unique_ptr<TVOVIDAQuery> query(NewCompanyQuery(nullptr, "qryJV", {"SELECT * FROM JV", "WHERE Posted = false"}));
    query->Open();
    std::vector<TPostVoucher> vouchers;
    for (; !query->Eof(); query->Next()) {
        vouchers.push_back(ReadVoucher(*query));
        if (reading && vouchers.size() % 256 == 0) reading();
    }
    return vouchers;
}

// The first column of the first row of a statement on the company, Unassigned when none.
Variant CompanyValue(const std::string& statement) {
    std::unique_ptr<TVOVIDAQuery> query(NewCompanyQuery(nullptr, "qryValue", {statement}));
    query->Open();
    return query->Eof() ? Variant() : query->Fields()[0]->AsVariant();
}

// The lines of one voucher at a time, in Seq order, read through the primary
// index (JVID;Seq) of a read-only table opened once for the run.
class TVoucherLines {
public:
    TVoucherLines() : table_(NewCompanyTable(nullptr, "tblJVDet", "JVDet.DAT")) {
        table_->SetReadOnly(true);
        table_->Open();
    }
    std::vector<TPostLine> Read(int jvid) {
        table_->SetRange({Variant(jvid)}, {Variant(jvid)});
        TField* key[4] = {table_->FieldByName("GLAccountID"), table_->FieldByName("SubAccount1ID"),
                          table_->FieldByName("SubAccount2ID"), table_->FieldByName("SubAccount3ID")};
        TField* amount = table_->FieldByName("GLAmount");
        TField* description = table_->FieldByName("LineDescription");
        std::vector<TPostLine> lines;
        for (table_->First(); !table_->Eof(); table_->Next()) {
            TPostLine line;
            for (int i = 0; i < 4; ++i) line.Key[i] = key[i]->AsVariant();
            line.AmountStored = amount->AsVariant();
            if (!amount->IsNull()) MoneyFromDouble(amount->AsFloat(), line.Amount);
            if (!description->IsNull()) line.LineDescription = description->AsString();
            lines.push_back(std::move(line));
        }
        return lines;
    }

private:
    std::unique_ptr<TVOVIDATable> table_;
};

// A voucher posts only when its lines balance: the lines, not the header's
// JVAmount, are what posting writes, and a voucher whose lines were lost or
// changed outside the entry window (a damaged table repaired, say) would put
// the ledger out of balance.
void CheckBalanced(const TPostVoucher& jv, const std::vector<TPostLine>& lines) {
    Currency debits, credits;
    for (const TPostLine& line : lines) {
        if (line.Amount.Value > 0) debits += line.Amount;
        else credits -= line.Amount;
    }
    if (debits.Value == credits.Value) return;
    // The message's text is UTF-8.
    throw vovida::EDatabaseError(VoucherName(jv) + " is out of balance (debits " + vovida::AnsiToUtf8(MoneyText(debits)) +
                                 ", credits " + vovida::AnsiToUtf8(MoneyText(credits)) + ") and cannot be posted.");
}

void PostVoucher(TVOVIDATable& jvTable, TVoucherLines& voucherLines, TVOVIDATable& hist, TVOVIDATable& actual,
                 const TStoredAccounts& accounts, const TPostVoucher& jv) {
    const int period = CheckedPeriod(jv, "posted");
    const std::vector<TPostLine> lines = voucherLines.Read(jv.JVID);
    CheckBalanced(jv, lines);
    CheckLineAccounts(accounts, jv, lines);
    if (!jvTable.Locate("JVID", Variant(jv.JVID), {})) {
        throw vovida::EDatabaseError(VoucherName(jv) + " has been deleted by another user.");
    }
    jvTable.Edit();
    jvTable.FieldByName("Posted")->SetAsBoolean(true);
    jvTable.Post();
    for (const TPostLine& line : lines) {
        AppendHistory(hist, jv, line, THistRow::Main);
        if (jv.AutoReverse) AppendHistory(hist, jv, line, THistRow::Reversal);
    }
    ApplyAmounts(actual, jv, lines, period, false);
}

}  // namespace

TModalResult PostJournalVouchers(const std::function<void(int)>& afterVoucher,
                                 const std::function<void(int)>& locked, const std::function<void()>& reading) {
    RequireWritableCompany();
    if (CompanyValue("SELECT JVID FROM JV WHERE Posted = false TOP 1").IsEmpty()) return mrCancel;
    CheckCompanyRecord("post");
    if (TForm* window = OpenEntryWindow()) {
        if (window->isMinimized()) window->showNormal();
        MessageDlg(QStringLiteral("Please close the 'New/Edit Journal Voucher' window before posting."),
                   TMsgDlgType::mtInformation, mbOK);
        return mrAbort;
    }
    std::unique_ptr<TVOVIDATable> jvTable(NewCompanyTable(nullptr, "tblJV", "Jv.DAT"));
    std::unique_ptr<TVOVIDATable> actual(NewCompanyTable(nullptr, "tblGLActual", "GLActual.DAT"));
    std::unique_ptr<TVOVIDATable> hist(NewCompanyTable(nullptr, "tblGLHist", "GLHist.DAT"));
    jvTable->OnEditError = EditError;
    jvTable->Open();
    LockWithRetry(*jvTable,
                  QStringLiteral("Unable to lock JVs table... this table is being updated by another process "
                                 "(such as New/Edit)."));
    try {
        actual->Open();
        LockWithRetry(*actual, kGLActualLockPrompt);
    } catch (...) {
        jvTable->UnlockTable();
        jvTable->Close();
        throw;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto finish = [&] {
        for (TVOVIDATable* table : {hist.get(), actual.get(), jvTable.get()}) {
            if (table->Active()) table->FlushBuffers();
        }
        jvTable->UnlockTable();
        jvTable->Close();
        actual->UnlockTable();
        actual->Close();
        hist->Close();
        QApplication::restoreOverrideCursor();
    };
    // The vouchers, their history and GL Totals are written under JVs.
    TWritesUnder writes{kJVsRight};
    try {
        writes.Ask();
        const std::vector<TPostVoucher> vouchers = ReadUnposted(reading);
        if (locked) locked(static_cast<int>(vouchers.size()));
        // The vouchers post all together or not at all: a refusal that names
        // one voucher says that none was posted.
        NothingDoneOnFailure("Nothing was posted: ", [&] {
            // Read with both locks held: a year that another copy closed
            // before this run is seen here.
            CheckOpenYears(vouchers);
            // The chart is read inside the transaction, which holds its
            // tables: no other copy deletes or suspends an account between
            // the check and the posting.
            InCompanyTransaction(WithChartTables({"JV", "GLActual", "GLHist"}), [&] {
                const TStoredAccounts accounts;
                hist->Open();
                TVoucherLines lines;
                for (const TPostVoucher& jv : vouchers) {
                    PostVoucher(*jvTable, lines, *hist, *actual, accounts, jv);
                    if (afterVoucher) afterVoucher(jv.JVID);
                }
            });
        });
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return mrOk;
}

void UnpostJournalVoucher(TDataSet& header) {
    RequireWritableCompany();
    CheckCompanyRecord("unpost");
    std::unique_ptr<TVOVIDATable> actual(NewCompanyTable(nullptr, "tblGLActual", "GLActual.DAT"));
    std::unique_ptr<TVOVIDATable> hist(NewCompanyTable(nullptr, "tblGLHist", "GLHist.DAT"));
    actual->Open();
    LockWithRetry(*actual, kGLActualLockPrompt);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto finish = [&] {
        for (TVOVIDATable* table : {hist.get(), actual.get()}) {
            if (table->Active()) table->FlushBuffers();
        }
        actual->UnlockTable();
        actual->Close();
        hist->Close();
        QApplication::restoreOverrideCursor();
    };
    TWritesUnder writes{kJVsRight};
    try {
        writes.Ask();
        try {
            InCompanyTransaction({"JV", "GLActual", "GLHist"}, [&] {
                // Read the record afresh (another user may have unposted or changed
                // it), then lock it by editing. A voucher another user deleted
                // reads as the one next to it, which is not to be touched.
                const Variant shown = header.FieldByName("JVID")->AsVariant();
                if (header.State() == dsBrowse) header.Refresh();
                if (!VarSameValue(header.FieldByName("JVID")->AsVariant(), shown)) {
                    throw vovida::EDatabaseError("JV has been deleted by another user.");
                }
                header.Edit();
                if (!header.FieldByName("Posted")->AsBoolean()) {
                    header.Cancel();
                    throw vovida::EDatabaseError("JV has already been unposted by another user.");
                }
                const TPostVoucher jv = ReadVoucher(header);
                // The year as stored: another copy of the program may have
                // closed it since this copy read the company record, and its
                // opening balances carry this voucher forward.
                if (BeforeFiscalYear(jv.GLYear, StoredFiscalYear())) {
                    throw vovida::EDatabaseError(kClosedYearUnpostText);
                }
                const int period = CheckedPeriod(jv, "unposted");
                header.FieldByName("Posted")->SetAsBoolean(false);
                header.Post();
                const std::vector<TPostLine> lines = TVoucherLines().Read(jv.JVID);
                const std::string jvid = std::to_string(jv.JVID);
                if (Variant rows = CompanyValue("SELECT COUNT(*) FROM GLHist WHERE JVID = " + jvid); rows.AsInteger() > 0) {
                    ExecCompanySQL("DELETE FROM GLHist WHERE JVID = " + jvid);
                } else {
                    hist->Open();
                    for (const TPostLine& line : lines) {
                        AppendHistory(*hist, jv, line, THistRow::Offset);
                        if (jv.AutoReverse) AppendHistory(*hist, jv, line, THistRow::ReversalOffset);
                    }
                }
                ApplyAmounts(*actual, jv, lines, period, true);
            });
        } catch (...) {
            if (header.State() == dsEdit) header.Cancel();
            header.Refresh();
            throw;
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

namespace {

// The company's fiscal year becomes year, and the period ranges the year-end
// rolled forward with it (the default period, the warn range, and an error
// range set since) move by as many years, so the vouchers of the reopened
// year are inside them again. Period years not set stay unset.
void SetFiscalYearBack(int year) {
    const Variant current = CompanyValue("SELECT FiscalYear FROM Company");
    ExecCompanySQL("UPDATE Company Set FiscalYear = " + std::to_string(year));
    if (current.IsEmpty() || current.IsNull() || current.AsInteger() == year) return;
    const int shift = current.AsInteger() - year;
    for (const char* field : {"DefaultPeriodYYYY", "WPeriodFromYYYY", "WPeriodToYYYY", "EPeriodFromYYYY",
                              "EPeriodToYYYY"}) {
        const std::string name(field);
        const std::string move = shift > 0 ? " - " + std::to_string(shift) : " + " + std::to_string(-shift);
        ExecCompanySQL("UPDATE Company SET " + name + " = " + name + move + " WHERE " + name + " > 0");
    }
}

}  // namespace

bool UnpostAllJournalVouchers() {
    RequireWritableCompany();
    CheckCompanyRecord("unpost");
    if (MessageBox(QStringLiteral("This will unpost all JVs and set company Fiscal Year to earliest JV.\n\nDo you want "
                                  "to continue?"),
                   Application().Title(), mbOK | mbCancel, TMsgIcon::Exclamation, mrCancel) != mrOk) {
        return false;
    }
    // History whose first voucher is gone (purged, or rows without a voucher
    // such as offsets) could not be rebuilt by posting again.
    const Variant first = CompanyValue("SELECT JVID FROM GLHist ORDER BY JVID TOP 1");
    if (!first.IsEmpty() &&
        (first.IsNull() || CompanyValue("SELECT JVID FROM JV WHERE JVID = " + std::to_string(first.AsInteger()))
                               .IsEmpty())) {
        MessageDlg(QStringLiteral("Global Unpost cannot be used because old JVs have been purged.\n\nThey are no "
                                  "longer available to be reposted, so would be missing from History and Totals."),
                   TMsgDlgType::mtInformation, mbOK);
        return false;
    }
    // The company's fiscal year goes back with the vouchers, under JVs.
    TWritesUnder writes{kJVsRight};
    writes.Ask();
    THourGlass wait;
    vovida::TScopeCleanup refresh([] { frmOstrel->tblCompany->Refresh(); });
    // One bar over the rows of the three statements; the windows stay painted.
    TfrmWorkProgress progress(QStringLiteral("Unpost All JVs"), QStringLiteral("Unposting all JVs..."));
    TWorkProgress& work = progress.Work();
    const char* const statements[] = {"UPDATE JV SET Posted = false", "DELETE FROM GLHist", "DELETE FROM GLActual"};
    int rows[3], total = 0;
    for (int i = 0; i < 3; ++i) {
        rows[i] = CompanyValue(std::string("SELECT COUNT(*) FROM ") + (i == 0 ? "JV" : i == 1 ? "GLHist" : "GLActual"))
                      .AsInteger();
        total += rows[i];
    }
    work.SetRange(total);
    NothingDoneOnFailure("Nothing was unposted: ", [&] {
        InCompanyTransaction({"JV", "GLActual", "GLHist", "Company"}, [&] {
            const Variant year = CompanyValue("SELECT GLYear FROM JV ORDER BY GLYear TOP 1");
            if (!year.IsEmpty() && !year.IsNull()) SetFiscalYearBack(year.AsInteger());
            int done = 0;
            for (int i = 0; i < 3; ++i) {
                ExecCompanySQL(statements[i], [&](int percent) {
                    work.SetPosition(done + static_cast<int>(static_cast<std::int64_t>(rows[i]) * percent / 100));
                });
                done += rows[i];
                work.SetPosition(done);
            }
            progress.SetText(QStringLiteral("Saving..."));
        });
    });
    return true;
}

}  // namespace ostrel
