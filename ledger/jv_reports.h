// Printed journal vouchers:
//  - TrptJVs ("Journal Vouchers"): the voucher list as the list window shows
//    it (its index, filter text and switch), one line per voucher;
//  - TrptJV ("JV"): one voucher with its lines, debits and credits apart, and
//    their totals.
// Each print makes one layout, which frees itself when its preview closes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace ostrel {

class TComponent;
class TDataSet;
class TQuickReport;
class TReportPages;
class TVOVIDAQuery;
class TVOVIDATable;
class TfrmJVs;

// Adds the calculated "Periodppyyyy" (7) and "SourceType" (6) to data.
void AddJVCalcFields(TComponent* owner, TDataSet& data);
// Computes them for the current record; renamePayments shows "AP Chq" as "AP Pmt".
void CalcJVFields(TDataSet& data, bool renamePayments);

// The flags label next to a voucher's title.
std::string JVFlagsText(bool autoReverse, bool recurring);

class TJVReport {
public:
    TJVReport();
    virtual ~TJVReport();
    TQuickReport& QuickReport() { return *report_; }
    std::shared_ptr<TReportPages> Prepare();

protected:
    std::unique_ptr<TComponent> data_;
    std::unique_ptr<TQuickReport> report_;
};

// Shows the preview; the report frees itself when the preview closes.
void PreviewAndFree(std::unique_ptr<TJVReport> report);

class TrptJVs : public TJVReport {
public:
    explicit TrptJVs(const TfrmJVs& list);
    TVOVIDATable* tblJV = nullptr;
};

class TrptJV : public TJVReport {
public:
    // Reads the voucher and its lines whole (ReadVoucherWhole).
    TrptJV(std::int32_t jvid, std::int32_t jvNumber);
    TVOVIDAQuery* qryJV = nullptr;
    // The voucher was stored when it was read (another copy of the program
    // may have deleted it since the list showed it).
    bool VoucherStored = false;
};

}  // namespace ostrel
