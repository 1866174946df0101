// TfrmGLReports ("GL Reports"): the wizard that runs every ledger report. Page
// 1 picks the report, page 2 (custom statements) the statement, page 3 the
// period or range, the sub-account and account filters, and for statements
// the format and notes; Preview checks the choices, prepares the report and
// shows its preview. A single instance ("frmGLReports"), hidden when closed
// and reset at every showing.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/form_base.h"
#include "reports/gl_reports_checks.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace ostrel {

class TfrmFinancialStmt;
class TOpenAccountChoice;
class TValueBoxes;

class TComponent;
class TDBLookupComboBox;
class TLedgerReport;
class TVOVIDATable;

class TfrmGLReports : public TForm {
    Q_OBJECT
public:
    TfrmGLReports();
    ~TfrmGLReports() override;

    // The date the default period is taken from (tests set it): {year, month}.
    static std::function<std::pair<int, int>()> Today;

    int ReportPeriod = 0, ReportYear = 0, ReportPeriodTo = 0, ReportYearTo = 0;
    int SelectedGLAccountID = 0;
    int SelectedSubAccountID(int level) const;

    QWidget* panelBottom = nullptr;
    QPushButton* btnBack = nullptr;
    QPushButton* btnNext = nullptr;
    QPushButton* btnCancel = nullptr;
    QWidget* PanelReports = nullptr;
    QListWidget* lboReports = nullptr;
    QWidget* PanelStmts = nullptr;
    QListWidget* grdStmts = nullptr;  // the statements by title; item data StmtID
    QPushButton* btnNew = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnDelete = nullptr;
    QWidget* PanelOptions = nullptr;
    QLabel* lblReportTitle = nullptr;
    QLineEdit* editGLPeriod = nullptr;
    QLineEdit* editGLYear = nullptr;
    QLineEdit* editGLPeriodTo = nullptr;
    QLineEdit* editGLYearTo = nullptr;
    QLabel* lblSubaccount[3] = {};
    TDBLookupComboBox* cboSubAccount[3] = {};
    QLabel* lblGLAccount = nullptr;
    QLineEdit* editGLAccount = nullptr;
    QLineEdit* editAccountName = nullptr;
    QToolButton* btnGLAccount = nullptr;
    QLabel* lblFormat = nullptr;
    QComboBox* cboColumnFormat = nullptr;
    QLabel* lblNotes = nullptr;
    QPlainTextEdit* memoFStmtNotes = nullptr;
    QCheckBox* chkValidate = nullptr;
    QCheckBox* chkAccountDetail = nullptr;
    TVOVIDATable* tblFStmt = nullptr;

    void btnNextClick();
    void btnBackClick();
    void btnCancelClick();
    void btnGLAccountClick(bool fromButton);
    void btnNewClick();
    void btnEditClick();
    void btnDeleteClick();
    // Fills the statement list again and selects statement stmtID (the first
    // statement when it is not there).
    void ShowStatement(int stmtID);
    // The general ledger, its summary or the trial balance as chosen, with its
    // parameters, filter conditions and captions, its query open.
    std::unique_ptr<TLedgerReport> PrepareLedgerReport();
    // The validation of a period edit, as on leaving it.
    void ValidateEdit(QLineEdit* edit);

protected:
    void FormShow() override;
    void FormClose(TCloseAction& action) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int ReportIndex() const;
    void ShowOptionsPage(bool statement, bool custom);
    void FillFormats(bool netChange, bool balance);
    void FillStatements();
    // For a designer opened here: shows the statement it saved in the list.
    std::function<void(int)> StatementSavedHandler();
    // A new designer, prepared by prepare and shown; one whose preparation
    // fails is freed before the failure rises.
    void StartDesigner(const std::function<void(TfrmFinancialStmt&)>& prepare);
    void Preview();
    void RunStatement(int stmtID, const std::string& title, bool memory);
    TReportFilters Filters() const;
    void EditEnter(QLineEdit* edit);
    void ClearAccount();

    std::unique_ptr<TComponent> data_;
    int savedHeight_ = 0;
    char32_t pendingKey_ = 0;
    // The account and sub-accounts chosen: no new one takes their identifiers.
    std::unique_ptr<TOpenAccountChoice> openChoice_;
    TValueBoxes* periodBoxes_ = nullptr;  // the period and year edits
};

void RegisterReportWindows();

}  // namespace ostrel
