// The sample receivables: customer types, the twelve posted sales invoices of
// last month and this month with their lines, the customers' balances and the
// customer and invoice counters.
#include "sampledata/sample_writers.h"

namespace ostrel {

namespace {

// Writes the sales side of the sample books: invoices, their lines, customer balances, customer
// types and counters. An invoice is split over two arrays, the shared part here and the terms and
// tax data in kTerms, which AddSampleARInvRows joins by invoice ID; the spans returned below share
// the invoices and lines with other code. Totals, taxable amounts and balances are typed in, not
// computed, and have to agree with the lines. The context supplies only dates and periods, so
// amounts and tax rates are the same for every country.
constexpr TSampleSalesInvoice kInvoices[] = {
    {0, 10000, "10251", 1, false, 4},  {1, 10002, "10252", 1, false, 7},  {2, 10017, "10253", 2, false, 12},
    {3, 10004, "10254", 1, false, 15}, {4, 10001, "10255", 2, false, 24}, {5, 10003, "10256", 1, true, 1},
    {6, 10000, "10257", 1, true, 2},   {7, 10001, "10258", 2, true, 2},   {8, 10004, "10259", 1, true, 2},
    {9, 10003, "10260", 1, true, 2},   {10, 10002, "10261", 2, true, 3},  {11, 10001, "10262", 1, true, 3},
};

constexpr TSampleSalesLine kLines[] = {
    {0, 2, 500, 5, "0.80", nullptr}, {0, 3, 300, 7, "8.90", nullptr},
    {1, 1, 250, 1, "15.40", nullptr}, {1, 2, 250, 4, "5.08", nullptr}, {1, 3, 250, 9, "26.95", nullptr},
    {2, 1, 20, 3, "39.29", nullptr}, {2, 2, 20, 6, "17.50", nullptr}, {2, 3, 20, 8, "9.02", nullptr},
    {3, 1, 150, 1, "19.80", nullptr}, {3, 2, 150, 2, "6.75", nullptr}, {3, 3, 500, 3, "75.25", nullptr},
    {3, 4, 150, 10, "80.00", "Installation"},
    {4, 1, 350, 2, "7.50", nullptr}, {4, 2, 100, 5, "0.80", nullptr},
    {5, 1, 1, 3, "82.50", nullptr}, {5, 2, 3.5, 10, "80.00", "Installation of widgets"},
    {6, 1, 300, 3, "82.50", nullptr}, {6, 2, 300, 6, "36.75", nullptr}, {6, 3, 300, 9, "38.50", nullptr},
    {7, 1, 5, 1, "22.00", nullptr}, {7, 2, 7.25, 10, "80.00", "Installation of widgets"},
    {8, 1, 50, 1, "22.00", nullptr}, {8, 2, 50, 2, "7.50", nullptr}, {8, 3, 50, 3, "82.50", nullptr},
    {9, 1, 2, 1, "22.00", nullptr}, {9, 2, 2, 2, "7.50", nullptr}, {9, 3, 2, 3, "82.50", nullptr},
    {9, 4, 3, 4, "7.25", nullptr}, {9, 5, 3, 5, "0.80", nullptr}, {9, 6, 3, 6, "36.75", nullptr},
    {9, 7, 1, 7, "8.90", nullptr}, {9, 8, 5, 8, "18.95", nullptr}, {9, 9, 2, 9, "38.50", nullptr},
    {10, 1, 4, 1, "22.00", nullptr}, {10, 2, 3, 2, "7.50", nullptr}, {10, 3, 1, 3, "82.50", nullptr},
    {10, 4, 10, 4, "7.25", nullptr}, {10, 5, 10, 5, "0.80", nullptr}, {10, 6, 3, 6, "36.75", nullptr},
    {10, 7, 27, 7, "8.90", nullptr}, {10, 8, 4, 8, "18.95", nullptr}, {10, 9, 2, 9, "38.50", nullptr},
    {11, 1, 2.5, 10, "80.00", "Repair main widget assembly"}, {11, 2, 1.33, 10, "80.00", "Install new support bracket"},
    {11, 3, 1, 6, "36.75", nullptr}, {11, 4, 0.5, 10, "80.00", "Clean, lubricate, and rotate sprockets"},
    {11, 5, 1, 10, "80.00", "Check fluid levels, switches and levers"},
};

// The choice matches the customer's own taxes: FirstOnly for 10001, None for the customers in
// currencies 2 and 3, Both for the others.
enum class TTaxes { Both, FirstOnly, None };

// What ARInv holds besides the shared invoice data. Taxable: the amounts for
// the codes in Codes order.
struct TInvoiceTerms {
    const char* Description;  // null for none
    // The total with tax. Invoice 0 has 500 x 0.80 + 300 x 8.90 = 3070.00, and two taxes of 214.90
    // bring it to 3499.80.
    const char* Amount;
    int DiscPC, DiscDays, NetDays;
    const char* PurchaseOrderNo;
    TTaxes Taxes;
    // One letter per tax, naming the amount at the same position in Taxable. The order may differ:
    // with "GHP" on invoice 11, the P amount of 36.75 comes last.
    const char* Codes;
    // Filled even when no tax is charged. The P amount leaves out item 10: on invoice 3 the goods
    // come to 41607.50, and 12000.00 of installation raises G and H to 53607.50.
    const char* Taxable[3];
    // 0 for invoices in currency 1. The others carry their own rate, so invoices 1 and 10 differ,
    // 1.47 and 1.5, though both are in currency 2.
    double ExchangeRate;
    int Currency;
};
// Row i belongs to the invoice with ID i, so the rows must stay in ID order without gaps.
constexpr TInvoiceTerms kTerms[] = {
    {nullptr, "3499.80", 0, 0, 30, nullptr, TTaxes::Both, "PGH", {"3070.00", "3070.00", "3070.00"}, 0, 1},
    {"Widget A Kits", "11857.50", 2, 10, 30, "Greta", TTaxes::None, "PGH", {"11857.50", "11857.50", "11857.50"}, 1.47,
     2},
    {"Widget C Kits", "1316.20", 0, 0, 0, "7820-1", TTaxes::None, "PGH", {"1316.20", "1316.20", "1316.20"}, 2.34, 3},
    {"Widgets (special price)", "60272.56", 0, 0, 30, nullptr, TTaxes::Both, "PGH",
     {"41607.50", "53607.50", "53607.50"}, 0, 1},
    {nullptr, "2894.35", 0, 0, 30, nullptr, TTaxes::FirstOnly, "PGH", {"2705.00", "2705.00", "2705.00"}, 0, 1},
    {"Widget C (installed)", "393.66", 0, 0, 30, nullptr, TTaxes::Both, "PGH", {"82.50", "362.50", "362.50"}, 0, 1},
    {"Widget C Kits", "53950.50", 0, 0, 30, nullptr, TTaxes::Both, "PGH", {"47325.00", "47325.00", "47325.00"}, 0, 1},
    {nullptr, "738.30", 0, 0, 30, nullptr, TTaxes::FirstOnly, "PGH", {"110.00", "690.00", "690.00"}, 0, 1},
    {"Widgets (special price)", "6384.00", 0, 0, 30, nullptr, TTaxes::Both, "PGH", {"5600.00", "5600.00", "5600.00"},
     0, 1},
    {nullptr, "614.51", 0, 0, 30, nullptr, TTaxes::Both, "PGH", {"539.05", "539.05", "539.05"}, 0, 1},
    {nullptr, "776.85", 2, 10, 30, nullptr, TTaxes::None, "PGH", {"776.85", "776.85", "776.85"}, 1.5, 2},
    {"Repairs and scheduled maintenance", "495.57", 0, 0, 30, nullptr, TTaxes::FirstOnly, "GHP",
     {"463.15", "463.15", "36.75"}, 0, 1},
};

}  // namespace

// Both spans view the constant arrays above without copying them; the arrays last as long as the
// program, so callers have nothing to free.
std::span<const TSampleSalesInvoice> SampleSalesInvoices() { return kInvoices; }
std::span<const TSampleSalesLine> SampleSalesLines() { return kLines; }

void AddSampleARInvRows(const TSampleContext& c) {
    TSampleTable table("ARInv");
    for (const TSampleSalesInvoice& inv : kInvoices) {
        // The ID serves as the array index here, which is why invoice IDs start at 0.
        const TInvoiceTerms& t = kTerms[inv.ID];
        const int year = inv.ThisMonth ? c.Dates.ThisYear : c.Dates.LastMonthYear;
        const int month = inv.ThisMonth ? c.Dates.ThisMonth : c.Dates.LastMonth;
        const Variant date = inv.ThisMonth ? c.ThisMonthDay(inv.Day) : c.LastMonthDay(inv.Day);
        // TTaxes turns into two flags, so that tax number, letter and rate are set or cleared
        // together for each tax. An absent tax gets number 0 and rate 0.0 but a Null letter.
        const bool first = t.Taxes != TTaxes::None, second = t.Taxes == TTaxes::Both;
        // Copied to a std::string for substr, which needs the three letters: it throws when the
        // start lies beyond the end.
        const std::string codes = t.Codes;
        table.Append({inv.ID, inv.CustomerID, inv.InvoiceNo, inv.WarehouseID, Text(t.Description), date,
                      Amount(t.Amount), Null(), Null(), Null(), Amount(t.Amount), static_cast<double>(t.DiscPC),
                      t.DiscDays, t.NetDays, false, Text(t.PurchaseOrderNo), month, year, true, true,
                      first ? 1 : 0, second ? 2 : 0, first ? Variant("G") : Null(), second ? Variant("P") : Null(),
                      first ? 7.0 : 0.0, second ? 7.0 : 0.0, Amount(t.Taxable[0]), Amount(t.Taxable[1]),
                      Amount(t.Taxable[2]), codes.substr(0, 1), codes.substr(1, 1), codes.substr(2, 1),
                      t.ExchangeRate, t.Currency});
    }
}

void AddSampleARInvCtlRows(const TSampleContext&) {
    TSampleTable table("ARInvCtl");
    // One past the last invoice ID, 11, and one past the last invoice number, 10262.
    table.Append({12, 10263});
}

void AddSampleARInvDetRows(const TSampleContext&) {
    TSampleTable table("ARInvDet");
    for (const TSampleSalesLine& l : kLines) {
        // Labour lines lack the P code, in line with the smaller P amounts in kTerms: 82.50
        // against 362.50 on invoice 5.
        const bool labour = l.ItemID == kLabourItemID;
        table.Append({l.InvoiceID, l.Seq, l.Quantity, l.ItemID, Amount(l.UnitPrice), labour ? "GH" : "PGH",
                      Text(l.Description)});
    }
}

void AddSampleCBalanceRows(const TSampleContext&) {
    TSampleTable table("CBalance");
    // Each balance is the sum of the customer's invoices, none of which is paid, in the customer's
    // own currency. Here 3499.80 + 53950.50 = 57450.30.
    table.Append({10000, Amount("57450.30")});
    table.Append({10001, Amount("4128.22")});
    table.Append({10002, Amount("12634.35")});
    table.Append({10003, Amount("1008.17")});
    table.Append({10004, Amount("66656.56")});
    table.Append({10017, Amount("1316.20")});
}

void AddSampleCustCtlRows(const TSampleContext&) {
    TSampleTable table("CustCtl");
    // One past the highest customer number, 1018, and one past the highest ID, 10017. The unused
    // IDs between 10005 and 10017 are not handed out.
    table.Append({1019, 10018});
}

void AddSampleCusTypeRows(const TSampleContext&) {
    TSampleTable table("CusType");
    // The Type values in the customers' terms refer to these IDs; the sample customers use 1 and
    // 3.
    table.Append({1, "General"});
    table.Append({2, "Government"});
    table.Append({3, "Wholesaler"});
}

}  // namespace ostrel
