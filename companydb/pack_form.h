// The Pack/Repair Tables dialog TfrmPack ("frmPack"): repairs and then compacts
// and re-indexes the 54 tables of the open company one after the other, with a
// progress bar, once it has proved that no one else has the company open and no
// other window of the program is showing, and ends with a report of what it did.
// Frees itself when closed.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/form_base.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace ostrel {

class TVOVIDATable;

// The company tables in the order the pack works on them.
extern const std::array<const char*, 54> kPackOrder;

// What the pack did with one table.
struct TPackResult {
    std::string Table;                 // without its extension
    bool RepairDone = false;           // the repair ran to its end
    bool Repaired = false;             // the repair found and mended damage
    std::int64_t Kept = 0;             // records after the pack
    std::int64_t Dropped = 0;          // records found damaged or cut off, left out
    std::vector<std::string> Backups;  // a repaired table's damaged original files, by name
    std::vector<std::string> Mends;    // the files made anew before the repair, one sentence each
    std::string Error;                 // why the table could not be repaired or packed
    bool Damaged = false;              // Error is the engine's word for a damaged file
    bool Unrepairable = false;         // the program refused to mend the table's files
    std::vector<std::string> Notes;    // the records dropped by number, and what follows from them
    std::string Foreign;               // why its files are most likely another table's (OtherTablesFiles)
};

// The pack's closing message: how many tables were packed, then each table it
// could not repair and why (a damaged one with what to do), and each it
// repaired with its records kept and dropped, the records it dropped and where
// the damaged original is kept; last, when the Company table could not be
// opened again (ReopenError), that and why.
QString PackReport(const std::vector<TPackResult>& results, const std::string& ReopenError = std::string());
// One table's paragraph of the report; empty for a table packed with nothing to
// tell. Failed (when given) tells whether it is one the pack could not do.
QString PackResultText(const TPackResult& r, bool* Failed = nullptr);

// The pack of one closed company table of the open company, the step of the
// dialog without its progress bar: repairs the table without forcing an index
// rebuild (its index or empty BLOB file made anew first where the engine's
// repair can't help), deletes the records the repair found damaged or that
// can't be read, counts and names every record lost however it was lost and
// every BLOB it could not keep whole, and optimizes it, keeping the old files
// as backups unless the repair has just kept the damaged original there. A
// failure is caught into the result.
TPackResult PackCompanyTable(TVOVIDATable& Table);

class TfrmPack : public TForm {
    Q_OBJECT
public:
    TfrmPack();

    QLabel* lblHeading = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    TVOVIDATable* Table1 = nullptr;  // the table of the current step

    // The whole pack (the OK button's handler): its refusals rise; a table that
    // fails is reported and the run goes on. The Company table is opened again
    // afterwards (a failure is told in the report), and the report is shown.
    void btnOKClick();
    // One step: PackCompanyTable, then the progress bar advances.
    TPackResult PackTable(TVOVIDATable& Table);
    // The backup files of table in the company folder.
    static std::vector<std::string> BackupFiles(const std::string& table);

protected:
    void FormClose(TCloseAction& action) override;

private:
    // Once JV and JVDet are packed and either was repaired: the lines left
    // without their voucher and the vouchers whose lines don't balance, as
    // notes of JV's result.
    static void AddVoucherFindings(std::vector<TPackResult>& results);
    // Once the ledger's tables are packed: the GL History rows and accounts a
    // repair lost, named by what the vouchers and history tell of them, and the
    // GL Totals compared with GL History and made anew from it where a repair
    // of either (or totals not marked actual) calls for it, as notes.
    static void AddLedgerFindings(std::vector<TPackResult>& results);
    // Once the budgets' and sub-accounts' tables are packed: each whose files
    // are most likely another table's, as the result's Foreign.
    static void AddOtherTablesFindings(std::vector<TPackResult>& results);
};

}  // namespace ostrel
