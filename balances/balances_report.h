// The printed lists of GL Totals (TrptGLBalances) and GL Budget (TrptGLBudget),
// both landscape, and GL History
// (TrptGLHistory, portrait): each runs its own query on a copy of its window's
// statement (condition, order and, for History, row limit and date
// parameters) and prints title, column headers, a line per row, the column
// totals and the page footer. Totals print also for an empty list; the History
// total only when there are rows.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace ostrel {

class TComponent;
class TQuickReport;
class TReportPages;
class TVOVIDAQuery;
class TfrmGLBalances;
class TfrmGLHistory;
enum class TDisplayMode;

// What both lists share: the layout, its components and the preview hand-over.
class TInquiryReport {
public:
    TInquiryReport();
    virtual ~TInquiryReport();
    TQuickReport& QuickReport() { return *report_; }
    std::shared_ptr<TReportPages> Prepare();
    // Shows the preview; the list frees itself when the preview closes.
    static void PreviewAndFree(std::unique_ptr<TInquiryReport> report);

protected:
    // The layout's title band and page footer across width points.
    void AddTitleAndFooter(double width);
    // The landscape list of the yearly amount rows of query: title (with the
    // selection text at the right when given) and footer, column headers,
    // account, name, year, opening balance and the fields amountPrefix + 1 to
    // 12, and their totals under "Report Totals:".
    // The landscape list's query on a copy of statement, with the fields of
    // GL Totals (figures by mode), open; the layout's title and paper set.
    TVOVIDAQuery* OpenYearAmountList(const char* title, TVOVIDAQuery& statement, std::function<TDisplayMode()> mode);
    void AddYearAmountBands(TVOVIDAQuery* query, const char* amountPrefix, const char* selection);
    std::unique_ptr<TComponent> data_;
    std::unique_ptr<TQuickReport> report_;
};

class TrptGLBalances : public TInquiryReport {
public:
    explicit TrptGLBalances(const TfrmGLBalances& window);
    TVOVIDAQuery* qryGLAccnt = nullptr;
    std::string DisplayMode;  // "Auto", "NetChange" or "Balance"
};

// The printed budget: the GL Budget window's statement, its rows' stored
// amounts and their totals.
class TrptGLBudget : public TInquiryReport {
public:
    explicit TrptGLBudget(TVOVIDAQuery& list);
    TVOVIDAQuery* qryGLAccnt = nullptr;
};

class TrptGLHistory : public TInquiryReport {
public:
    explicit TrptGLHistory(const TfrmGLHistory& window);
    TVOVIDAQuery* qryGLHist = nullptr;
};

}  // namespace ostrel
