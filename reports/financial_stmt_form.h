// TfrmFinancialStmt ("Financial Statement", "frmFinancialStmt"): the designer
// of one custom financial statement: title, column format and notes, its
// lines, the account ranges of each detail line and the totals each detail
// line adds into. Lines, ranges and links are written at once while the
// statement row stays in edit; the first change of each kind takes a copy of
// the statement's rows (statement_store.h), and Cancel puts the copies back in
// one transaction. AutoCreate (TfrmFinancialStmtAuto and
// TStatementGenerator) and the structure check are commands of the window.
// Modeless; frees itself when closed.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/form_base.h"
#include "reports/statement_store.h"
#include "shell/window_services.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class QToolButton;

namespace ostrel {

class TDataSet;
class TOpenAccountChoice;
class TComponent;
class TDataSource;
class TDBEdit;
class TDBGrid;
class TDBMemo;
class TVOVIDAQuery;
class TVOVIDATable;

// "AutoCreate Financial Statement": which kind of statement to build.
class TfrmFinancialStmtAuto : public TForm {
    Q_OBJECT
public:
    // Preselects "Balance Sheet" when columnFormat begins with "Balance".
    explicit TfrmFinancialStmtAuto(const std::string& columnFormat);
    QRadioButton* optIncomeStmt = nullptr;
    QRadioButton* optBalanceSheet = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void FormClose(TCloseAction& action) override { action = caFree; }
};

class TfrmFinancialStmt : public TForm {
    Q_OBJECT
public:
    TfrmFinancialStmt();
    ~TfrmFinancialStmt() override;

    // The wizard's New: a new statement row with the next number (the engine's
    // error rises, and no row starts, while another user issues one).
    void NewStatement();
    // The wizard's Edit: the statement stmtID.
    void EditStatement(int stmtID);

    void btnNewLineClick();
    void btnDeleteLineClick();
    void btnMoveUpClick() { MoveLine(-1); }
    void btnMoveDownClick() { MoveLine(1); }
    void mnuNewAccountClick();
    void mnuDeleteAccountClick();
    void mnuNewTotalClick();
    void mnuDeleteTotalClick();
    void btnAutoCreateClick();
    void btnValidateClick();
    void btnOKClick();
    void btnCancelClick();
    // Opens the account or sub-account picker of an Accounts grid column.
    void OpenPicker(int column, char32_t firstKey);
    // Back to the size of the first showing (a double-click on the bottom panel).
    void panelBottomDblClick() { SetClientSize(DesignedClientWidth, DesignedClientHeight); }

    // Run by OK once the statement row has been posted in this window, with its
    // StmtID (the wizard shows it in its list); a failure is ignored.
    std::function<void(int stmtID)> OnStatementSaved;

    // Window state.
    int NextSeq = 1;
    int NextLineNo = 1;
    std::string PrevLineType;
    std::optional<TFStmtLinRecords> FStmtLinRecords;  // taken once per window
    std::optional<TFStmtLAcRecords> FStmtLAcRecords;
    std::optional<TFStmtLToRecords> FStmtLToRecords;
    bool StatementSaved = false;
    bool IncomeStmtChosen = false;
    int DesignedClientHeight = 0;
    int DesignedClientWidth = 0;

    TVOVIDATable* tblFStmt = nullptr;
    TVOVIDATable* tblFStmtLin = nullptr;
    TVOVIDATable* tblFStmtLAc = nullptr;
    TVOVIDATable* tblFStmtLTo = nullptr;
    TVOVIDATable* tblFStmtLinT = nullptr;
    TVOVIDATable* tblFStmtLTo2 = nullptr;
    TVOVIDAQuery* qryLastDetailLineNo = nullptr;
    TDataSource* dsFStmt = nullptr;
    TDataSource* dsFStmtLin = nullptr;
    TDataSource* dsFStmtLAc = nullptr;
    TDataSource* dsFStmtLTo = nullptr;

    TDBEdit* editStmtTitle = nullptr;
    QComboBox* cboColumnFormat = nullptr;
    TDBMemo* memoNotes = nullptr;
    TDBGrid* DBGrid1 = nullptr;
    QGroupBox* groupDetail = nullptr;
    QLabel* lblLineHeading = nullptr;
    QTabWidget* pageDetail = nullptr;
    TDBGrid* gridAccounts = nullptr;
    TDBGrid* gridTotals = nullptr;
    QWidget* panelBottom = nullptr;
    QPushButton* btnAutoCreate = nullptr;
    QToolButton* btnNewLine = nullptr;
    QToolButton* btnDeleteLine = nullptr;
    QToolButton* btnMoveUp = nullptr;
    QToolButton* btnMoveDown = nullptr;
    QPushButton* btnValidate = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnHelp = nullptr;

protected:
    void FormShow() override;
    void FormCloseQuery(bool& canClose) override;
    void FormClose(TCloseAction& action) override { action = caFree; }
    void FormKeyDown(int& key, Qt::KeyboardModifiers shift) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void MakeTables();
    void MakeControls();
    void OpenTables();
    int StmtID() const;
    // Puts the statement row in edit, so every change counts as one of the
    // statement. When another copy of the program changed the statement's rows
    // since this window read them, says so, reads them again and aborts the
    // change.
    void StatementEdit();
    // Keeps the statement's stored rows as the window now shows them.
    void TakeLoadedStatement();
    void TakeLinesSnapshot();
    void TakeRangesSnapshot();
    void TakeLinksSnapshot();
    void PostPendingLine();
    // Limits the range and link tables to the current line; shows its properties.
    void LimitDetailTables();
    // Posts a pending range or link (a new range left empty and a link without
    // a total are dropped), so the row stays with its own line when another
    // line becomes current.
    void EndDetailEdits();
    void ShowFormat();
    void SetCaption();
    void MoveLine(int direction);
    void CheckLineType(const std::string& newType);
    bool Editing() const;
    // A line, range or link holds a change (being edited and changed), or
    // the statement has lines stored.
    bool HoldsLineChange();
    // The grid that holds the focus, if any.
    TDBGrid* FocusedGrid() const;
    // Enter in a grid: the next column, else the first column of the next row,
    // appending one after the last.
    void EnterInGrid(TDBGrid& grid);
    // What leaving a grid or the notes does.
    void FocusMoved(QWidget* from, QWidget* to);
    void RunCancel();
    bool RunOK();
    // The sub-accounts of a range being posted, as stored: each must still
    // exist under the number it had when picked ("Subaccount 1 '10' no
    // longer exists"), focusing its cell.
    void CheckRangeSubAccounts(TDataSet& range);
    // The same once the range is written, inside a transaction over FStmtLAc
    // and the sub-account tables; a range whose sub-account went meanwhile
    // (deleted in another copy) is taken out again and the failure raised.
    void RecheckPostedRange(TDataSet& range);

    TLoadedRecords loaded_;    // the statement's rows as read; nothing for a new one
    std::unique_ptr<TComponent> data_;
    bool closing_ = false;     // OK or Cancel closes: no question
    int pendingStmtID_ = 0;    // issued before a new statement row starts
    QMetaObject::Connection focusWatch_;  // the application's focus changes
    // The numbers and names of the sub-accounts picked for the range being
    // edited, as the picker showed them (empty: not picked here).
    std::array<std::pair<std::string, std::string>, 3> rangeChosen_;
    // The range being edited holds its sub-accounts: no new one takes them.
    std::unique_ptr<TOpenAccountChoice> openChoice_;
};

// "Financial Statement Validation": the accounts a statement leaves out,
// counts more than once or should not contain.
class TfrmFStmtValidation : public TForm {
    Q_OBJECT
public:
    TfrmFStmtValidation();
    int StmtID = 0;
    bool AllClear = true;
    // Fills the grids and AllClear for StmtID.
    void ValidateAccountCoverage();

    QTableWidget* grdMissing = nullptr;
    QTableWidget* grdMoreThanOnce = nullptr;
    QTableWidget* grdAccountType = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void FormClose(TCloseAction& action) override { action = caFree; }
};

}  // namespace ostrel
