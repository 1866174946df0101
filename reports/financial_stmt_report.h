// TrptFinancialStmt: one custom financial statement for a fiscal year and a
// period or period range, printed line by line in LineNo order with up to six
// amount columns chosen by the column format and, on request, one row per
// account key under each detail line. The figures come from
// TStatementCalculator, one line at a time as the report reaches it.
//
// The caller sets the parameters, the sub-accounts line and the notes, calls
// PrepareStatement once and previews (or Prepare for the pages). For a
// statement kept in memory it calls UseMemoryStatement before PrepareStatement.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "reports/statement_model.h"

namespace ostrel {

class TComponent;
class TQRBand;
class TQRChildBand;
class TQRLabel;
class TQRShape;
class TQuickReport;
class TReportPages;
class TStatementCalculator;
class TVOVIDAQuery;

class TrptFinancialStmt {
public:
    // Opens the range, link, account and actual tables; A4 when the main
    // window says the printer uses it.
    TrptFinancialStmt();
    ~TrptFinancialStmt();
    TrptFinancialStmt(const TrptFinancialStmt&) = delete;
    TrptFinancialStmt& operator=(const TrptFinancialStmt&) = delete;

    int ReportYear = 0;
    int ReportPeriod = 1;
    int ReportPeriodTo = 0;
    int SelectedStmtID = 0;
    int SelectedSubAccount1ID = 0, SelectedSubAccount2ID = 0, SelectedSubAccount3ID = 0;
    bool ShowAccountDetail = false;
    std::string StmtTitle;
    std::string ColumnFormat;

    TQRLabel* lblSubaccounts = nullptr;  // the sub-accounts line; empty when none is selected
    TQRLabel* memoNotes = nullptr;       // the notes under the title

    // Reads the lines from "\MEMORY\FStmtLin" and the ranges and links from the
    // database "Memory" (the standard statements built for one report).
    void UseMemoryStatement();
    // Binds everything for one run: the budget table for the budget formats,
    // the line query, the sub-account filter, title and company name, periods
    // and columns.
    void PrepareStatement();
    const TStatementLayout& Layout() const { return layout_; }

    TQuickReport& QuickReport() { return *report_; }
    std::shared_ptr<TReportPages> Prepare();
    // Shows the preview; the report closes its data and frees itself when the
    // preview window closes, then afterClose runs (when given).
    static void PreviewAndFree(std::unique_ptr<TrptFinancialStmt> report, std::function<void()> afterClose = {});

    TVOVIDAQuery* qryFStmtLin = nullptr;
    TStatementCalculator& Calculator() { return *calc_; }

private:
    void BuildBands();
    void DetailBeforePrint(TQRBand& band, bool& printBand);
    void AccountDetailBeforePrint(TQRChildBand& band, bool& printBand);
    void CloseData();

    std::unique_ptr<TComponent> data_;
    std::unique_ptr<TStatementCalculator> calc_;
    std::unique_ptr<TQuickReport> report_;
    TStatementLayout layout_;
    std::string lineType_;                 // of the line printed last
    TQRLabel* lblCompanyName_ = nullptr;
    TQRLabel* lblPeriod_ = nullptr;
    TQRLabel* lblUpper_[6] = {};
    TQRLabel* lblCaption_[6] = {};
    TQRLabel* lblHeading_ = nullptr;
    TQRLabel* lblAmount_[6] = {};
    TQRShape* ruleAmount_[6] = {};
    TQRChildBand* AccountDetail_ = nullptr;
    TQRLabel* lblAccountNo_ = nullptr;  // an account row's number, whole on its line
    TQRLabel* lblAccount_ = nullptr;    // its name, beside the number or below it
    TQRLabel* lblAccountAmount_[6] = {};
};

}  // namespace ostrel
