// What the sample writers share: the dates and country of one run, the table
// each writer appends to, exact money amounts, and the sales invoices that both
// the receivables and the item history are made of.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/variant.h"
#include "sampledata/sample_data.h"

namespace ostrel {

class TVOVIDATable;

// The dates of sample documents: a day of last month or this month, or the
// last day of last month or of the month before last.
enum class TSampleDay { MonthBeforeLastEnd, LastMonth, LastMonthEnd, ThisMonth };

// One run's sample-date variables and country, with the dates and texts the
// writers build from them.
struct TSampleContext {
    TSampleDates Dates;
    TSampleCountry Country = TSampleCountry::Other;

    Variant LastMonthDay(int day) const;         // day N of last month
    Variant ThisMonthDay(int day) const;         // day N of this month
    Variant LastMonthEnd() const;                // the day before the 1st of this month
    Variant MonthBeforeLastEnd() const;          // the day before the 1st of last month
    Variant DateOf(TSampleDay kind, int day) const;  // day is read for LastMonth and ThisMonth only
    std::string LastMonthText() const;           // "122025": month then year
    std::string LastMonthSlashText() const;      // "12/2025"
    std::string ThisMonthText() const;           // "12026"
    bool Is(TSampleCountry c) const { return Country == c; }
};

// The table a writer fills: a component on "mySession" and "myDatabase",
// opened exclusively (or shared), closed and freed when the writer leaves,
// also by an error.
class TSampleTable {
public:
    TSampleTable(const char* tableName, bool exclusive = true);
    // Closes the table; a failing close raises unless the writer is failing already.
    ~TSampleTable() noexcept(false);
    TSampleTable(const TSampleTable&) = delete;
    TSampleTable& operator=(const TSampleTable&) = delete;

    // Appends one row: values in field order from the first field, the fields
    // after the last value left Null. A text longer than its field raises
    // instead of being cut.
    void Append(const std::vector<Variant>& values);

private:
    std::unique_ptr<TVOVIDATable> table_;
    int uncaughtAtOpen_ = 0;
};

// An amount written as a decimal text ("-1234.5", at most four decimals),
// read exactly into ten-thousandths.
Currency Money(std::string_view text);
inline Variant Amount(std::string_view text) { return Variant(Money(text)); }
// An identifier or count, Null where it is 0 (none).
inline Variant NullIfZero(int value) { return value == 0 ? Null() : Variant(value); }
// A text field's value: Null for a null pointer, otherwise the text ("" is
// empty text, not Null).
Variant Text(const char* text);

// The country texts of account names: the
// currencies C1 to C3 and the tax names T1 to T4.
enum TCountryText { kC1, kC2, kC3, kT1, kT2, kT3, kT4 };
const char* CountryText(TSampleCountry country, TCountryText which);
// The first and second sales tax's names ("GST" and "PST" in Canada).
const char* FirstTaxName(TSampleCountry country);
const char* SecondTaxName(TSampleCountry country);

// The sample sales invoices and their lines, shared by the receivables and
// the item history.
struct TSampleSalesInvoice {
    int ID;
    int CustomerID;
    const char* InvoiceNo;
    int WarehouseID;
    bool ThisMonth;  // dated this month, else last month
    int Day;
};
struct TSampleSalesLine {
    int InvoiceID;
    int Seq;
    double Quantity;
    int ItemID;
    const char* UnitPrice;
    const char* Description;  // null for goods
};
std::span<const TSampleSalesInvoice> SampleSalesInvoices();
std::span<const TSampleSalesLine> SampleSalesLines();
inline constexpr int kLabourItemID = 10;

// The writers, one per table, in the order they run.
void AddSampleAPInvRows(const TSampleContext& c);
void AddSampleAPInvCtlRows(const TSampleContext& c);
void AddSampleAPInvDetRows(const TSampleContext& c);
void AddSampleARInvRows(const TSampleContext& c);
void AddSampleARInvCtlRows(const TSampleContext& c);
void AddSampleARInvDetRows(const TSampleContext& c);
void AddSampleBankRows(const TSampleContext& c);
void AddSampleCBalanceRows(const TSampleContext& c);
void AddSampleCompanyRows(const TSampleContext& c);
void AddSampleCurrencyRows(const TSampleContext& c);
void AddSampleCustCtlRows(const TSampleContext& c);
void AddSampleCustomerRows(const TSampleContext& c);
void AddSampleCusTypeRows(const TSampleContext& c);
void AddSampleFStmtRows(const TSampleContext& c);
void AddSampleFStmtCtlRows(const TSampleContext& c);
void AddSampleFStmtLAcRows(const TSampleContext& c);
void AddSampleFStmtLinRows(const TSampleContext& c);
void AddSampleFStmtLToRows(const TSampleContext& c);
void AddSampleGLAccntRows(const TSampleContext& c);
void AddSampleGLBudgetRows(const TSampleContext& c);
void AddSampleIAdjDetRows(const TSampleContext& c);
void AddSampleIAdjustRows(const TSampleContext& c);
void AddSampleIBalanceRows(const TSampleContext& c);
void AddSampleIHistRows(const TSampleContext& c);
void AddSampleIRecDetRows(const TSampleContext& c);
void AddSampleIReceiptRows(const TSampleContext& c);
void AddSampleItemRows(const TSampleContext& c);
void AddSampleItemCtlRows(const TSampleContext& c);
void AddSampleItemTypeRows(const TSampleContext& c);
void AddSampleJVRows(const TSampleContext& c);
void AddSampleJVCtlRows(const TSampleContext& c);
void AddSampleJVDetRows(const TSampleContext& c);
void AddSampleSalesmanRows(const TSampleContext& c);
void AddSampleTaxRows(const TSampleContext& c);
void AddSampleVBalanceRows(const TSampleContext& c);
void AddSampleVendCtlRows(const TSampleContext& c);
void AddSampleVendorRows(const TSampleContext& c);
void AddSampleVendTypeRows(const TSampleContext& c);
void AddSampleWarehseRows(const TSampleContext& c);

}  // namespace ostrel
