// The GL Charts wizard (TfrmGLCharts, "frmGLCharts"): one instance for the
// run, shown modelessly and hidden when closed. Its list page offers the seven
// charts; its options page takes the period range, the account (account
// charts), three sub-accounts, the budget box and the Top Expenses band; its
// Preview checks them, builds the chart (charts/chart_builds.h) and shows it
// in a new chart window, then returns to the list page with the options kept.
// Every show starts again with empty options.
#pragma once

#include <cstdint>
#include <memory>

#include "charts/chart_range.h"
#include "platform/form_base.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

namespace ostrel {

class TOpenAccountChoice;
class TValueBoxes;

class TComponent;
class TDBLookupComboBox;
class TVOVIDAQuery;

class TfrmGLCharts : public TForm {
    Q_OBJECT
public:
    TfrmGLCharts();
    ~TfrmGLCharts() override;

    QWidget* panelBottom = nullptr;
    QPushButton* btnBack = nullptr;
    QPushButton* btnNext = nullptr;
    QPushButton* btnCancel = nullptr;
    QWidget* PanelReports = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* lblHeading = nullptr;
    QListWidget* lboReports = nullptr;
    QWidget* PanelOptions = nullptr;
    QLabel* lblReportTitle = nullptr;
    QLabel* lblShowFrom = nullptr;
    QLineEdit* editShowFrom = nullptr;
    QLabel* lblShowTo = nullptr;
    QLineEdit* editShowTo = nullptr;
    QLabel* lblPeriod = nullptr;
    QLineEdit* editGLPeriod = nullptr;
    QLineEdit* editGLYear = nullptr;
    QLabel* lblPeriodTo = nullptr;
    QLineEdit* editGLPeriodTo = nullptr;
    QLineEdit* editGLYearTo = nullptr;
    QLabel* lblGLAccount = nullptr;
    QLineEdit* editGLAccount = nullptr;
    QLineEdit* editAccountName = nullptr;
    QToolButton* btnGLAccount = nullptr;
    QLabel* lblSubaccount[3] = {};
    TDBLookupComboBox* cboSubAccount[3] = {};
    QCheckBox* chkBudget = nullptr;
    TVOVIDAQuery* qrySales = nullptr;

    // The report range as validated (0: not entered); one set for the program.
    static std::int32_t ReportPeriod();
    static std::int32_t ReportYear();
    static std::int32_t ReportPeriodTo();
    static std::int32_t ReportYearTo();
    static void SetReportPeriod(std::int32_t value);
    static void SetReportYear(std::int32_t value);
    static void SetReportPeriodTo(std::int32_t value);
    static void SetReportYearTo(std::int32_t value);

    std::int32_t SelectedGLAccountID = 0;
    int SelectedAccountType = 0;
    char32_t PendingSearchKey = 0;
    // The combo's key as an integer; 0 when Null (no filter on the level).
    std::int32_t SelectedSubAccountID(int level) const;

    void btnNextClick();
    void btnBackClick();
    void btnCancelClick();
    // The account picker; fromButton: clicked on btnGLAccount rather than on
    // or typed into an account edit.
    void btnGLAccountClick(bool fromButton);

protected:
    void FormShow() override;
    void FormClose(TCloseAction& action) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowOptionsPage();
    void Preview();
    // A period or year edit entered (its value for editing) and read (checked
    // into its variable, then shown).
    void EditEnter(QLineEdit* edit);
    void EditExit(QLineEdit* edit);
    // Validates a period or year edit into its variable; on failure focuses the
    // edit, selects its text and raises the message.
    void ValidateEdit(QLineEdit* edit);
    // A Top Expenses band edit read (ReadBandEdit): its text, shown again;
    // a refusal keeps the edit.
    std::string ReadBand(QLineEdit* edit);
    bool AccountEditKey(QLineEdit* edit, QKeyEvent* key);
    void ClearAccount();

    std::unique_ptr<TComponent> data_;  // owns qrySales
    // The account and sub-accounts chosen: no new one takes their identifiers.
    std::unique_ptr<TOpenAccountChoice> openChoice_;
    TValueBoxes* periodBoxes_ = nullptr;  // the period and year edits
};

// Shows the wizard: the run's instance, made on first use; used by the main
// window's Charts command (and through it by the reports wizard's "Charts").
TfrmGLCharts& ShowGLChartsWizard();

// Registers the wizard as the window of the main window's Charts command.
void RegisterChartWindows();

}  // namespace ostrel
