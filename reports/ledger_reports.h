// The ledger reports of the GL reports wizard: TrptGeneralLedger,
// TrptGeneralLedgerSummary and TrptTrialBalance. Each holds its query
// qryGLAccnt, whose WHERE lines the wizard extends, and the title's caption
// labels. When it runs it reads the query's rows, works the figures out with
// the classes of ledger_report_figures.h and places them, line by line, in
// child bands of its summary band, the report totals last.
#pragma once

#include <memory>
#include <string>

#include "reports/ledger_report_figures.h"

namespace ostrel {

class TComponent;
class TQRChildBand;
class TQRLabel;
class TQuickReport;
class TReportPages;
class TVOVIDAQuery;
class TVOVIDATable;
class TWorkProgress;

class TLedgerReport {
public:
    virtual ~TLedgerReport();
    TLedgerReport(const TLedgerReport&) = delete;
    TLedgerReport& operator=(const TLedgerReport&) = delete;

    int ReportPeriod = 1, ReportYear = 0, ReportPeriodTo = 0, ReportYearTo = 0;
    TVOVIDAQuery* qryGLAccnt = nullptr;
    TQRLabel* lblPeriod = nullptr;
    TQRLabel* lblCompanyName = nullptr;
    TQRLabel* lblSubaccounts = nullptr;

    TQuickReport& QuickReport() { return *report_; }
    // Reads the rows and generates every page.
    std::shared_ptr<TReportPages> Prepare();
    // Reads the rows and shows the preview; the report frees itself when the
    // preview window has closed.
    static void PreviewAndFree(std::unique_ptr<TLedgerReport> report);

protected:
    TLedgerReport(const char* title, std::initializer_list<std::string> sql);
    // Reads the open query (and other data) into the figures; a long read
    // tells its steps to loading_ when set.
    virtual void Load() = 0;
    // A band printed once per line, after the column header's rows; the
    // report's totals line prints as its summary (and keeps with the last line).
    TQRChildBand& AddLineBand(double height, bool totals = false);
    void AddHeaderRules(double top);

    std::unique_ptr<TComponent> data_;
    std::unique_ptr<TQuickReport> report_;
    TWorkProgress* loading_ = nullptr;  // the progress of a preview's Load
};

class TrptGeneralLedger : public TLedgerReport {
public:
    TrptGeneralLedger();
    TVOVIDATable* tblGLHist = nullptr;
    const std::vector<TLedgerAccount>& Accounts() const { return accounts_; }

protected:
    void Load() override;

private:
    struct TPrintLine {
        int Account;
        int Entry;  // -1: the account's line; Entries.size(): its totals
    };
    std::vector<TLedgerAccount> accounts_;
    std::vector<TPrintLine> lines_;
};

class TrptGeneralLedgerSummary : public TLedgerReport {
public:
    TrptGeneralLedgerSummary();
    const TLedgerSummary& Summary() const { return summary_; }

protected:
    void Load() override;

private:
    TLedgerSummary summary_;
};

class TrptTrialBalance : public TLedgerReport {
public:
    TrptTrialBalance();
    const TTrialBalance& Balances() const { return balances_; }

protected:
    void Load() override;

private:
    TTrialBalance balances_;
};

}  // namespace ostrel
