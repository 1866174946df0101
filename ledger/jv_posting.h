// Posting of journal vouchers: every unposted voucher becomes posted history
// (GLHist) and period amounts (GLActual), all in one transaction.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/message_service.h"

namespace ostrel {

// Posts every voucher whose Posted flag is false. Refuses (mrAbort) while a
// journal voucher entry window ("frmJV", "frmJV_n") is open. Takes the table
// locks of JV, then GLActual, asking Retry/Cancel while another process holds
// them (Cancel ends silently, EAbort, with no lock left). With both locks held
// the unposted vouchers are read once as a fixed set and posted in one
// transaction over JV, GLActual and GLHist, committed with a forced flush; any
// failure rolls everything back and rises again, and both locks are freed in
// every case. Returns mrOK once both locks were taken, mrCancel when nothing
// was unposted. afterVoucher runs after each voucher is written, inside the
// transaction, with its JVID; locked once both locks are held, with the number
// of vouchers read; reading every few hundred vouchers while they are read.
TModalResult PostJournalVouchers(const std::function<void(int)>& afterVoucher = {},
                                 const std::function<void(int)>& locked = {},
                                 const std::function<void()>& reading = {});

class TDataSet;
class TVOVIDAQuery;
class TVOVIDATable;
class Variant;

// "Unable to lock GL Actual table... this table is being updated by another job."
extern const QString kGLActualLockPrompt;
// The refusal to unpost a voucher of a year before the fiscal year.
extern const char* const kClosedYearUnpostText;
// Takes table's lock, asking prompt with Retry and Cancel while it is refused;
// Cancel raises the silent abort (EAbort).
void LockWithRetry(TVOVIDATable& table, const QString& prompt);
// Positions actual on the GLActual row of the account key (GLAccountID,
// SubAccount1ID to SubAccount3ID; a Null matches only Null) and year.
bool LocateGLActual(TVOVIDATable& actual, const Variant (&key)[4], int year);

// The company's fiscal year as the store holds it now (0 when not set), not
// the copy the main window read when the company was opened: another copy of
// the program may have closed the year since.
int StoredFiscalYear();
// The company's fiscal settings as the store holds them when read: another
// copy of the program may have closed the year or moved the period ranges
// since this copy read its company record. A Null or a missing record reads 0.
class TStoredCompany {
public:
    TStoredCompany();
    ~TStoredCompany();
    int Int(const std::string& name) const;

private:
    std::unique_ptr<TVOVIDAQuery> query_;
};

// Whether a voucher of year glYear lies in a closed year: before fiscalYear,
// the fiscal year as stored (0 when none is set, and nothing is closed).
bool BeforeFiscalYear(const Variant& glYear, int fiscalYear);

// "GL Account of line 2 not found", "Subaccount 1 of line 2 not found": the
// level MissingLevel gave and the line's place in the voucher, from 1; with
// the number the line was made with (UTF-8), when known: "GL Account '9601'
// of line 2 not found".
std::string MissingAccountText(int level, int line, const std::string& number = {});

// Takes one posted voucher back, in one transaction over JV, GLActual and
// GLHist under the GLActual table lock (Retry/Cancel while refused): header
// (positioned on the voucher, its edit checks off) is edited to clear Posted,
// which raises "JV has already been unposted by another user." when it is
// clear already and "JV has been deleted by another user." when the voucher is
// gone (header then reads another one); the voucher's history rows are deleted, or offset rows
// appended when none are left; its amounts are taken out of GLActual, rounded
// to ten-thousandths as posting rounds them. A period outside 1 to 12 is
// refused. Any failure rolls back, refreshes header and rises again.
void UnpostJournalVoucher(TDataSet& header);

// Unposts every voucher after the user agrees: Posted cleared everywhere,
// GLHist and GLActual emptied and the company's fiscal year set back to the
// earliest voucher year, in one transaction. Refused when the first history
// row's voucher is gone (purged) or the first row has no voucher (offset or
// imported rows), since posting again could not rebuild that history. True
// when it ran.
bool UnpostAllJournalVouchers();

}  // namespace ostrel
