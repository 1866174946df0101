// TfrmJV ("Journal Voucher", component "frmJV" or "frmJV_" + n): entry of one
// journal voucher. The header is edited in JV; the lines are edited in a memory
// table of the window's own ("\Memory\JVDet" + JVID + instance 1 to 3) and
// written back to JVDet with the header in one transaction on OK. Lines are
// checked before they are posted, the debit and credit totals follow each line
// change exactly, and the header is checked against the company's fiscal
// settings before it is saved. Modeless; frees itself when closed.
#pragma once

#include <QPoint>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/form_base.h"
#include "shell/window_services.h"
#include "storage/lib/currency.h"

class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace ostrel {

class TComponent;
class TDataSet;
class TOpenAccountChoice;
struct TStoredAccount;
class TDataSource;
class TField;
class TDBCheckBox;
class TDBEdit;
class TDBGrid;
class TVOVIDAQuery;
class TVOVIDATable;
using vovida::Currency;

// Grid columns of the lines.
enum TJVColumn { jcDebit, jcCredit, jcGLAccount, jcSub1, jcSub2, jcSub3, jcName, jcDescription };

// The fiscal period of a calendar month for a year ending in yearEndMonth (below
// 1: the calendar month and year).
struct TJVPeriod {
    int Year;
    int Period;
};
TJVPeriod JVPeriodOfDate(int year, int month, int yearEndMonth);

// A typed two-digit year: empty gives 0 (Null), above 49 is 19xx, otherwise
// 20xx. Raises the two-digit message for a value outside 0 to 99.
int JVYearFromText(const QString& text);

// p outside the range from..to; a to of 0 leaves the range open at its end.
bool PeriodOutsideRange(int p, int from, int to);

// The key (Shift+Tab) in the Debit column on the first line of the lines grid
// (row counted from the title row, 0) leaves the grid for the description box.
bool JVGridKeyLeavesGrid(int key, Qt::KeyboardModifiers shift, int column, int row);
// A left button released at `at` (relative to the lines grid's client area, of a
// grid gridWidth wide whose title row is titleHeight high) is inside the cell
// area, where it opens the picker of the current column.
bool JVGridPickerArea(QPoint at, int gridWidth, int titleHeight);

// "Debits: ..." of the totals label, with the difference when there is one.
QString JVTotalsCaption(Currency debit, Currency credit);

// Issues the next voucher identifier and number from JVCtl, opened exclusively
// for it (a holder elsewhere is waited for a moment, then refused in plain
// words, OpenExclusiveForAMoment; nothing is taken).
// A missing control row or a Null NextJVID continues after the highest JVID in
// JV; a Null or out-of-range NextJVNumber restarts at 1001.
struct TJVNumbers {
    std::int32_t JVID;
    std::int32_t JVNumber;
};
TJVNumbers IssueJVNumbers();
// The same on an open control table: the following identifier and number are
// stored; numbers for which taken is true are passed over.
TJVNumbers TakeJVNumbers(TDataSet& control, const std::function<bool(std::int32_t)>& taken = {});

// Whether the voucher jvid is in JV now (another copy of the program may have
// deleted it).
bool JournalVoucherStored(std::int32_t jvid);

class TfrmJV : public TForm {
    Q_OBJECT
public:
    TfrmJV();
    ~TfrmJV() override;

    // A new entry window, prepared by prepare and shown. A window whose
    // preparation fails is freed before the failure rises: a hidden entry
    // window left behind would keep posting refused.
    static TfrmJV* Start(const std::function<void(TfrmJV&)>& prepare);
    // Callers: a new voucher (insert with numbering) or a stored one.
    void NewVoucher();
    void OpenVoucher(std::int32_t jvid);

    bool CreateMemoryJVDet();
    // Reads the stored voucher whole (ReadVoucherWhole): the header again
    // when it browses, its lines into the memory table, the totals from them;
    // false, with nothing read, when the voucher is no longer stored.
    bool LoadMemoryJVDet();
    void DropMemoryJVDet();
    // The quoted name of the memory table of lines.
    std::string MemoryTableName() const;

    void btnOKClick() { Save(false); }
    void btnOKNewClick() { Save(true); }
    void btnCancelClick();
    void btnNewClick();
    void btnDeleteClick();
    // Takes the posted voucher shown back (after the closed-year check and a question).
    void btnUnpostClick();
    void btnTransDateClick();
    void btnGLAccountsClick();
    void btnHistoryClick();
    void mnuImportClick();
    // Opens the picker of column (GLAccount, a sub-account or the name) with the
    // character typed, 0 for none.
    void OpenPicker(int column, char32_t firstKey);
    // Appends a line as the import does: through the ordinary line rules.
    void AppendLine(std::int32_t accountID, const std::int32_t subIDs[3], Currency amount,
                    const std::string& description);

    // Window state.
    int FDesignHeight = 0;
    int FDesignWidth = 0;
    int FMemoryInstance = 0;
    // JVID of the voucher whose lines the memory table holds (its name).
    std::int32_t FMemoryJVID = 0;
    Currency FOldLineAmount;
    bool FSaved = false;
    bool FSystemEdit = false;
    std::string FLastLineDescription;
    std::int32_t FNextSeq = 1;
    Currency FCreditTotal;
    Currency FDebitTotal;

    TVOVIDATable* tblJV = nullptr;
    TVOVIDATable* tblJVDet = nullptr;
    TVOVIDAQuery* qryLastDetailLineNo = nullptr;
    TDataSource* dsJV = nullptr;
    TDataSource* dsJVDet = nullptr;
    TDBEdit* editJVNumber = nullptr;
    TDBEdit* editTransDate = nullptr;
    QToolButton* btnTransDate = nullptr;
    TDBEdit* editGLPeriod = nullptr;
    TDBEdit* editGLYear = nullptr;
    TDBEdit* editTransDescription = nullptr;
    TDBCheckBox* chkRecurring = nullptr;
    TDBCheckBox* chkAutoReverse = nullptr;
    QLabel* lblPosted = nullptr;
    QLabel* lblTotals = nullptr;
    QToolButton* btnUnpost = nullptr;
    QToolButton* btnNew = nullptr;
    QToolButton* btnDelete = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnOKNew = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnHelp = nullptr;
    // The bottom panel with the totals and the window's buttons; a
    // double-click on it restores the size of the first show.
    QWidget* PanelBottom = nullptr;
    TDBGrid* DBGrid1 = nullptr;
    QMenu* PopupMenu1 = nullptr;

protected:
    void FormShow() override;
    void FormCloseQuery(bool& canClose) override;
    void FormClose(TCloseAction& action) override { action = caFree; }
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Save(bool andNew);
    // The stored voucher, header or any line, differs from what the window
    // loaded (another copy of the program saved it since).
    bool StoredVoucherChanged() const { return FLoaded.Changed(); }
    // Says that the voucher was changed elsewhere, reads the header again and
    // loads its stored lines into the memory table (the window's own changes
    // are dropped); a voucher deleted elsewhere goes with CloseDeletedVoucher.
    void RefreshChangedVoucher(const std::string& title);
    // The voucher of the memory table is still in JV.
    bool VoucherStored() const;
    // Says once that the voucher titled title was deleted by another user,
    // drops the window's changes and closes it.
    void CloseDeletedVoucher(const std::string& title);
    // The stored lines of the voucher into the memory table.
    void LoadStoredLines();
    void ShowTotals();
    void ShowStoredTotals();
    // FDebitTotal and FCreditTotal from the voucher's lines: the stored ones,
    // or those of the window's memory table.
    void LineSums(bool stored);
    // " - name (number)" of a posted payables or receivables voucher; else empty.
    std::string PostedFromText() const;
    void ShowPosted();
    void SetCaption();
    // The header goes into edit (its guards run) when it browses.
    void HeaderEdit();
    void HeaderBeforeEdit();
    void HeaderBeforePost();
    // Refuses the save when a line's account or sub-account is no longer
    // stored (another copy of the program deleted it), when its identifier
    // now names another one than the line was made with (deleted, and a new
    // one given the same identifier), or when it has been suspended since
    // the line was entered, on that line. Runs inside the save's
    // transaction, which holds the chart's tables.
    void CheckStoredAccounts();
    void HeaderBeforeInsert();
    void HeaderNewRecord();
    void LineBeforePost();
    void LineTotals(bool posted);
    void ValidateAccount(TField* field, int level);
    // Keeps in the line the number and name that the account (level 0) or
    // sub-account its key field now names has in the store: the save stores
    // the line only while the identifier still names that number and name.
    void KeepChosenAsStored(TField* key, int level);
    // Keeps in the line the number and name of level as chosen (none: clears
    // them). A choice made in a picker is kept as the picker showed it.
    void KeepChosen(int level, const std::optional<TStoredAccount>& chosen);
    void PeriodFromDate();
    void GridKeyDown(int& key, Qt::KeyboardModifiers shift);
    void GridKeyPress(char32_t& key);
    // The grid's always-show-editor option.
    void SetAlwaysShowEditor(bool on);
    // The focus left the grid: the option goes off, the grid back to line 1, column 0.
    void GridExit();
    void PanelBottomDblClick();
    void LayOutBottomPanel();
    [[noreturn]] void FailAt(int column, const QString& message);
    [[noreturn]] void FailAt(QWidget* control, const QString& message);

    // The stored header and lines as the memory table was loaded from them;
    // nothing for a new voucher.
    TLoadedRecords FLoaded;
    bool FDeletedElsewhere = false;  // CloseDeletedVoucher has run
    std::unique_ptr<TComponent> data_;
    // The highest identifier of a level among the lines, saved or not: no
    // new account or sub-account takes one of them while the window is open.
    std::int32_t HighestLineAccount(int level) const;
    std::unique_ptr<TOpenAccountChoice> openChoice_;
};

}  // namespace ostrel
