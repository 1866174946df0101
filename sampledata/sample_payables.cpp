// The sample payables: vendor types, the twelve posted purchase invoices of
// last month and this month with their distribution lines, the vendors'
// balances and the vendor and invoice counters.
#include "sampledata/sample_writers.h"

namespace ostrel {

namespace {

// Writes the purchase side of the sample books: invoices, their distribution lines, vendor
// balances, vendor types and counters. Dates are held as a month relative to the sample's current
// one plus a day, and the context turns them into real dates when the rows are written. The
// amounts are not computed but typed in, and they agree across the tables: the lines of an invoice
// add up to its amount, and the invoices of a vendor add up to its balance. A change to one amount
// therefore has to be carried through the others by hand.
struct TAPDay {
    TSampleDay Month;
    int Day;  // unused for LastMonthEnd
};

// Number: a fixed invoice number, or null for the monthly numbers (month,
// year and Letter) of the rent and sales-tax invoices.
struct TSampleAPInvoice {
    int ID;
    int VendorID;
    const char* Number;
    // Read only when Number is null, or when Description is null to choose the tax: 'G' the first,
    // 'P' the second. Rows with both texts given hold 0.
    char Letter;
    const char* Description;  // null: the sales tax description of the vendor
    TAPDay Date, Due;
    const char* Amount;
    const char* PurchaseOrderNo;
    int Currency;
};

// The two sales-tax invoices follow from last month's sales invoices at 7 percent. For 'P' that is
// 214.90 + 2912.53 = 3127.43, and for 'G' 214.90 + 3752.53 + 189.35 = 4156.78, less the 122.20 of
// tax paid on purchases, which leaves 4034.58.
constexpr TSampleAPInvoice kInvoices[] = {
    {0, 10001, nullptr, 'R', "Rent", {TSampleDay::LastMonth, 1}, {TSampleDay::LastMonth, 1}, "1500.00", nullptr, 1},
    {1, 10006, "1126001", 0, "Telephone", {TSampleDay::LastMonth, 8}, {TSampleDay::LastMonth, 28}, "1027.20", nullptr, 1},
    {2, 10003, "77203", 0, "Courier", {TSampleDay::LastMonth, 10}, {TSampleDay::LastMonth, 15}, "251.85", nullptr, 1},
    {3, 10002, "298220", 0, "Electricity", {TSampleDay::LastMonth, 10}, {TSampleDay::LastMonth, 20}, "133.75", nullptr, 1},
    {4, 10000, "103", 0, "Expense report", {TSampleDay::LastMonthEnd, 0}, {TSampleDay::LastMonthEnd, 0}, "455.07",
     nullptr, 1},
    {5, 10009, nullptr, 'P', nullptr, {TSampleDay::LastMonthEnd, 0}, {TSampleDay::ThisMonth, 5}, "3127.43", nullptr, 1},
    {6, 10008, nullptr, 'G', nullptr, {TSampleDay::LastMonthEnd, 0}, {TSampleDay::ThisMonth, 21}, "4034.58", nullptr, 1},
    {7, 10001, nullptr, 'R', "Rent", {TSampleDay::ThisMonth, 1}, {TSampleDay::ThisMonth, 1}, "1500.00", nullptr, 1},
    {8, 10004, "30205", 0, "Office supplies", {TSampleDay::ThisMonth, 2}, {TSampleDay::ThisMonth, 27}, "627.45", nullptr,
     1},
    {9, 10007, "88350", 0, "Inventory", {TSampleDay::ThisMonth, 1}, {TSampleDay::ThisMonth, 26}, "82509.84", "1507", 1},
    {10, 10005, "300229", 0, "Inventory", {TSampleDay::ThisMonth, 1}, {TSampleDay::ThisMonth, 8}, "6267.60", "1508", 2},
    {11, 10006, "1207231", 0, "Telephone", {TSampleDay::ThisMonth, 8}, {TSampleDay::ThisMonth, 28}, "1003.13", nullptr, 1},
};

struct TSampleAPLine {
    int InvoiceID;
    int GLAccountID;
    const char* Amount;
};
// The lines of an invoice must stay together, as AddSampleAPInvDetRows numbers them by watching
// InvoiceID change. Account 13 takes the 7 percent tax on purchases: for invoice 1, 960.00 gives
// 67.20. Invoice 6 clears last month's sum of it: 67.20 + 16.48 + 8.75 + 29.77 = 122.20.
constexpr TSampleAPLine kLines[] = {
    {0, 57, "1500.00"}, {1, 42, "450.00"}, {1, 54, "310.00"},  {1, 55, "200.00"},   {1, 13, "67.20"},
    {2, 41, "235.37"},  {2, 13, "16.48"},  {3, 58, "125.00"},  {3, 13, "8.75"},     {4, 39, "229.00"},
    {4, 43, "112.00"},  {4, 45, "84.30"},  {4, 13, "29.77"},   {5, 20, "3127.43"},  {6, 13, "-122.20"},
    {6, 19, "4156.78"}, {7, 57, "1500.00"}, {8, 40, "586.40"}, {8, 13, "41.05"},    {9, 14, "77112.00"},
    {9, 13, "5397.84"}, {10, 14, "6267.60"}, {11, 42, "450.00"}, {11, 54, "287.50"}, {11, 55, "200.00"},
    {11, 13, "65.63"},
};

}  // namespace

void AddSampleAPInvRows(const TSampleContext& c) {
    const std::string firstTax = FirstTaxName(c.Country), secondTax = SecondTaxName(c.Country);
    TSampleTable table("APInv");
    for (const TSampleAPInvoice& inv : kInvoices) {
        // The invoice date alone decides number and period. An invoice dated at the end of last
        // month belongs to last month even when it falls due in this one.
        const bool thisMonth = inv.Date.Month == TSampleDay::ThisMonth;
        std::string number;
        if (inv.Number) {
            number = inv.Number;
        } else {
            number = thisMonth ? c.ThisMonthText() : c.LastMonthText();
            // The letter keeps the rent, 'R', and the two tax invoices of the same month apart.
            number += inv.Letter;
        }
        std::string description;
        if (inv.Description) {
            description = inv.Description;
        } else {
            description = "Sales tax (" + (inv.Letter == 'G' ? firstTax : secondTax) + ")";
        }
        table.Append({inv.ID, inv.VendorID, number, description, c.DateOf(inv.Date.Month, inv.Date.Day),
                      c.DateOf(inv.Due.Month, inv.Due.Day), Null(),
                      Amount(inv.Amount), Null(), Null(), Null(), Null(), Amount(inv.Amount),
                      Text(inv.PurchaseOrderNo), thisMonth ? c.Dates.ThisMonth : c.Dates.LastMonth,
                      thisMonth ? c.Dates.ThisYear : c.Dates.LastMonthYear, true, inv.Currency});
    }
}

void AddSampleAPInvCtlRows(const TSampleContext&) {
    TSampleTable table("APInvCtl");
    // One past the highest invoice ID, 11; it has to grow with kInvoices.
    table.Append({12});
}

void AddSampleAPInvDetRows(const TSampleContext&) {
    TSampleTable table("APInvDet");
    // Starts at -1 because 0 is a real invoice ID, so the first line also counts as a change and
    // begins at 1.
    int invoice = -1, seq = 0;
    for (const TSampleAPLine& l : kLines) {
        if (l.InvoiceID != invoice) {
            invoice = l.InvoiceID;
            seq = 0;
        }
        table.Append({l.InvoiceID, ++seq, l.GLAccountID, Null(), Null(), Null(), Amount(l.Amount)});
    }
}

void AddSampleVBalanceRows(const TSampleContext&) {
    TSampleTable table("VBalance");
    // In order of vendor ID from 10000. Vendor 10006, for example, owes 1027.20 + 1003.13 =
    // 2030.33, and 10005 is in its own currency.
    constexpr const char* kBalances[] = {"455.07", "3000.00", "133.75", "251.85",   "627.45",
                                         "6267.60", "2030.33", "82509.84", "4034.58", "3127.43"};
    for (int i = 0; i < 10; ++i) table.Append({10000 + i, Amount(kBalances[i])});
}

void AddSampleVendCtlRows(const TSampleContext&) {
    TSampleTable table("VendCtl");
    // One past the last vendor number, 1010, and one past the last vendor ID, 10009.
    table.Append({1011, 10010});
}

void AddSampleVendTypeRows(const TSampleContext&) {
    TSampleTable table("VendType");
    table.Append({1, "Admin"});
    table.Append({2, "Inventory"});
    table.Append({3, "Shipping"});
}

}  // namespace ostrel
