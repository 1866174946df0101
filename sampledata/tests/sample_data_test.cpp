// The sample company: the date variables and the country choice, the rows of
// every table for every country around the turn of the year, the links and
// sums that hold between the tables, exact values from each table, and the
// company database dialog creating a sample company (and taking back one that
// fails part-way).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>
#include <set>

#include "companydb/company_database_form.h"
#include "companydb/company_registration.h"
#include "platform/application.h"
#include "sampledata/tests/sample_test_fixture.h"
#include "shell/command_windows.h"
#include "shell/organize_companies_form.h"
#include "storage/components/database_component.h"
#include "storage/components/session_component.h"
#include "storage/lib/currency.h"
#include "storage/engine/engine_error.h"
#include "tests/support/file_faults.h"
#include "tests/support/sampling.h"

namespace ostrel {
namespace {

using TRow = std::map<std::string, Variant>;

// The order matters beyond iteration: a position here is the salt that shifts the sampled days,
// and it is also the character position in the per-country strings of
// CustomersAndVendorsFillTheirFieldsPerCountry. Moving or inserting a country means rewriting
// those strings.
constexpr TSampleCountry kCountries[] = {
    TSampleCountry::Canada,    TSampleCountry::UnitedStates, TSampleCountry::UnitedKingdom,
    TSampleCountry::Australia, TSampleCountry::NewZealand,   TSampleCountry::SouthAfrica,
    TSampleCountry::Other,
};

std::int64_t Money(const Variant& v) { return v.IsNull() ? 0 : v.AsCurrency().Value; }
int Int(const Variant& v) { return v.AsInteger(); }
std::string Str(const Variant& v) { return v.AsString(); }

// A day late in a month must not disturb the month arithmetic, and the year has to be carried
// separately for each of the two earlier months, because in February only one of them falls in the
// previous year.
TEST(SampleDates, TheMonthsBeforeWrapIntoThePreviousYear) {
    struct Case {
        int year, month, day;
        TSampleDates expected;  // this, last, two months ago
    };
    // January wraps both earlier months (12/2026 and 11/2026), February only the second (1/2028
    // but 12/2027). March 31 has no counterpart in February, so stepping back by day count instead
    // of by month number would go astray there. December wraps nothing.
    const Case cases[] = {
        {2027, 1, 15, {2027, 1, 12, 2026, 11, 2026}},
        {2028, 2, 1, {2028, 2, 1, 2028, 12, 2027}},
        {2026, 3, 31, {2026, 3, 2, 2026, 1, 2026}},
        {2026, 12, 10, {2026, 12, 11, 2026, 10, 2026}},
    };
    for (const Case& c : cases) {
        vovida::TDateTime today = 0;
        ASSERT_TRUE(vovida::TryEncodeDate(c.year, c.month, c.day, today));
        const TSampleDates d = SampleDatesOf(today + 0.75);  // the time of day plays no part
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month));
        EXPECT_EQ(d.ThisYear, c.expected.ThisYear);
        EXPECT_EQ(d.ThisMonth, c.expected.ThisMonth);
        EXPECT_EQ(d.LastMonth, c.expected.LastMonth);
        EXPECT_EQ(d.LastMonthYear, c.expected.LastMonthYear);
        EXPECT_EQ(d.TwoMonthsAgo, c.expected.TwoMonthsAgo);
        EXPECT_EQ(d.TwoMonthsAgoYear, c.expected.TwoMonthsAgoYear);
    }
}

// The match is exact: a different case or a trailing blank is enough to miss, and a name that
// misses gives Other instead of an error. "Other" itself reaches the same result as an unknown or
// empty name.
TEST(SampleCountryChoice, OnlyTheSixNamesAsWrittenSelectTheirVariant) {
    const std::pair<const char*, TSampleCountry> cases[] = {
        {"Canada", TSampleCountry::Canada},
        {"United States", TSampleCountry::UnitedStates},
        {"United Kingdom", TSampleCountry::UnitedKingdom},
        {"Australia", TSampleCountry::Australia},
        {"New Zealand", TSampleCountry::NewZealand},
        {"South Africa", TSampleCountry::SouthAfrica},
        {"Other", TSampleCountry::Other},
        {"unknown", TSampleCountry::Other},
        {"", TSampleCountry::Other},
        {"canada", TSampleCountry::Other},
        {"UNITED KINGDOM", TSampleCountry::Other},
        {"Canada ", TSampleCountry::Other},
        {"Germany", TSampleCountry::Other},
    };
    for (const auto& [name, country] : cases) EXPECT_EQ(SampleCountryOf(QString::fromLatin1(name)), country) << name;
}

// The rows each writer appends, the same for every country and month.
const std::pair<const char*, std::size_t> kRowCounts[] = {
    {"APInv", 12},    {"APInvCtl", 1},  {"APInvDet", 26}, {"ARInv", 12},    {"ARInvCtl", 1},  {"ARInvDet", 47},
    {"Bank", 4},      {"CBalance", 6},  {"Company", 1},   {"Currency", 3},  {"CustCtl", 1},   {"Customer", 7},
    {"CusType", 3},   {"FStmt", 2},     {"FStmtCtl", 1},  {"FStmtLAc", 34}, {"FStmtLin", 51}, {"FStmtLTo", 75},
    {"GLAccnt", 73},  {"GLBudget", 16}, {"IAdjDet", 21},  {"IAdjust", 3},   {"IBalance", 18}, {"IHist", 79},
    {"IRecDet", 18},  {"IReceipt", 2},  {"Item", 11},     {"ItemCtl", 1},   {"ItemType", 5},  {"JV", 34},
    {"JVCtl", 1},     {"JVDet", 267},   {"Salesman", 3},  {"Tax", 3},       {"VBalance", 10}, {"VendCtl", 1},
    {"Vendor", 10},   {"VendType", 3},  {"Warehse", 2},
};

// Adds cross-table checks to the sample company fixture. They recompute totals from the rows read
// back and compare them with the stored ones, so a change to one writer's figures has to be
// carried into the tables that repeat or sum them.
class SampleDataTest : public SampleCompanyTest {
protected:
    // The checks that hold between the tables of any sample company.
    void CheckInvariants(const TSampleDates& d) {
        // The checks share no state, since each reads the rows it needs from the current company,
        // so their order is free. The voucher check takes the dates because it has to know which
        // month the opening voucher belongs to.
        CheckVouchers(d);
        CheckReceivables();
        CheckPayables();
        CheckInventory();
        CheckControlRows();
        CheckReferences();
    }

    // Debits are positive lines and credits negative ones, so a voucher balances when its lines
    // add up to 0, and its JVAmount is the debit side alone. Lines of +100, -60 and -40 sum to 0
    // and need a JVAmount of 100.
    void CheckVouchers(const TSampleDates& d) {
        const TSampleRows jv = Rows("JV"), lines = Rows("JVDet");
        std::set<std::tuple<int, int, int>> numbers;
        for (const TRow& v : jv.Rows) {
            const int id = Int(v.at("JVID"));
            std::int64_t sum = 0, debits = 0;
            for (const TRow& l : lines.Rows) {
                // A voucher is matched to its lines by scanning the whole line table for its JVID,
                // so the lines may lie in any order. A voucher without lines would pass the
                // balance check and need a JVAmount of 0.
                if (Int(l.at("JVID")) != id) continue;
                sum += Money(l.at("GLAmount"));
                debits += std::max<std::int64_t>(0, Money(l.at("GLAmount")));
            }
            EXPECT_EQ(sum, 0) << "voucher " << id;
            EXPECT_EQ(Money(v.at("JVAmount")), debits) << "voucher " << id;
            EXPECT_FALSE(v.at("Posted").AsBoolean());
            numbers.insert({Int(v.at("GLYear")), Int(v.at("GLPeriod")), Int(v.at("JVNumber"))});
            // Each voucher's period is the calendar month of its date.
            int year = 0, month = 0, day = 0;
            vovida::DecodeDate(v.at("TransDate").AsDateTime(), year, month, day);
            EXPECT_EQ(Int(v.at("GLYear")), year);
            EXPECT_EQ(Int(v.at("GLPeriod")), month);
        }
        // The set drops repeated keys, so equal sizes mean that no two vouchers share a number
        // within the same year and period. The same number in two different periods is allowed.
        EXPECT_EQ(numbers.size(), jv.size());
        // Voucher identifiers start at 0, and number 0 holds the opening balances. It must lie in
        // the month before last, the earliest month the sample covers, with that month's own year:
        // 11/2026 for a today in January 2027.
        const TRow& opening = jv.Find("JVID", 0);
        EXPECT_EQ(Int(opening.at("GLPeriod")), d.TwoMonthsAgo);
        EXPECT_EQ(Int(opening.at("GLYear")), d.TwoMonthsAgoYear);
    }

    // Lines times prices make the net amount, the taxable amounts are the sums
    // of the lines of each code, the taxes at their rates (cents, halves up)
    // complete the invoice, and each customer's balance is what it owes.
    void CheckReceivables() {
        // Both tables are read once and kept for the whole method, because the line rows are
        // scanned again for every invoice. The map gathers what each customer owes for the
        // comparison with CBalance at the end.
        const TSampleRows invoices = Rows("ARInv"), lines = Rows("ARInvDet");
        std::map<int, std::int64_t> owing;
        for (const TRow& inv : invoices.Rows) {
            const int id = Int(inv.at("ARInvoiceID"));
            std::int64_t net = 0;
            std::map<char, std::int64_t> taxable;
            for (const TRow& l : lines.Rows) {
                if (Int(l.at("ARInvoiceID")) != id) continue;
                // The quantity is a double, so it is first rounded to whole hundredths to leave
                // integer arithmetic for the rest. A quantity of 2.5 at 4.30 gives 250 * 43000 /
                // 100 = 107500, which is 10.75. Quantities with more than two decimals would lose
                // their tail here.
                const std::int64_t hundredths = std::llround(l.at("Quantity").AsDouble() * 100);
                const std::int64_t amount = hundredths * Money(l.at("UnitPrice")) / 100;
                net += amount;
                // TaxCodes is a string in which each character is a code of its own. A line with
                // two codes therefore adds its full amount to both taxable sums, while a line with
                // none counts in the net amount only.
                for (char code : Str(l.at("TaxCodes"))) taxable[code] += amount;
            }
            std::int64_t total = net;
            for (int n = 1; n <= 3; ++n) {
                const std::string code = Str(inv.at("TaxableAmtCode" + std::to_string(n)));
                // The next line uses the first character as the key, so the code must be exactly
                // one character long. A failed assertion leaves this method but not the test, and
                // the later checks still run.
                ASSERT_EQ(code.size(), 1u);
                // Indexing the map creates a 0 for a code that no line carries, so the invoice
                // must then store 0 or Null as the taxable amount of that code.
                EXPECT_EQ(Money(inv.at("TaxableAmount" + std::to_string(n))), taxable[code[0]]) << "invoice " << id;
            }
            for (int n = 1; n <= 2; ++n) {
                const Variant code = inv.at("Tax" + std::to_string(n) + "Code");
                // An invoice names up to two taxes, and a Null code marks a slot without one. The
                // slot's identifier and rate are then 0 rather than Null, so the code is what has
                // to be tested.
                if (code.IsNull()) continue;
                const std::int64_t base = taxable[Str(code)[0]];
                // Rates are taken as whole percents: a rate such as 7.5 would be rounded here and
                // the total would no longer agree with the invoice.
                const std::int64_t rate = std::llround(inv.at("Tax" + std::to_string(n) + "Rate").AsDouble());
                // Percent first, then rounding to cents with halves going up, all in
                // ten-thousandths. A base of 12.50 at 7 percent: 125000 * 7 / 100 = 8750, plus 50
                // is 8800, divided and multiplied by 100 stays 8800, which is 0.88. Each tax is
                // rounded by itself before it joins the total.
                total += (base * rate / 100 + 50) / 100 * 100;
            }
            EXPECT_EQ(Money(inv.at("InvoiceAmount")), total) << "invoice " << id;
            // Nothing has been paid on the sample's invoices, so the amount owing equals the full
            // invoice amount. A sample payment would break this line and the customer balances
            // below.
            EXPECT_EQ(Money(inv.at("Owing")), total);
            owing[Int(inv.at("CustomerID"))] += total;
        }
        const TSampleRows balances = Rows("CBalance");
        // CBalance has a row only for customers with an invoice: 6 rows for 7 customers. The size
        // check catches a missing or surplus row, which the loop over the existing rows alone
        // would not show.
        EXPECT_EQ(balances.size(), owing.size());
        for (const TRow& b : balances.Rows) EXPECT_EQ(Money(b.at("Balance")), owing[Int(b.at("CustomerID"))]);
    }

    // An invoice has no tax step of its own here: its amount is simply the sum of its ledger
    // lines, taxes included. The remaining fields are compared with the vendor, whose defaults the
    // invoice must repeat.
    void CheckPayables() {
        const TSampleRows invoices = Rows("APInv"), lines = Rows("APInvDet"), vendors = Rows("Vendor");
        std::map<int, std::int64_t> owing;
        for (const TRow& inv : invoices.Rows) {
            const int id = Int(inv.at("APInvoiceID"));
            std::int64_t sum = 0;
            for (const TRow& l : lines.Rows) {
                if (Int(l.at("APInvoiceID")) == id) sum += Money(l.at("GLAmount"));
            }
            EXPECT_EQ(Money(inv.at("InvoiceAmount")), sum) << "invoice " << id;
            EXPECT_EQ(Money(inv.at("Owing")), sum);
            owing[Int(inv.at("VendorID"))] += sum;
            // This refers to a row inside the vendor rows held above, so that variable must
            // outlive the loop body. The vendor's description and currency are expected on its
            // invoices word for word.
            const TRow& vendor = vendors.Find("VendorID", inv.at("VendorID"));
            EXPECT_EQ(Str(inv.at("Description")), Str(vendor.at("DefaultInvDescription")));
            EXPECT_EQ(Int(inv.at("CurrencyID")), Int(vendor.at("CurrencyID")));
            // A vendor without a delay gives its invoices a due date equal to the invoice date.
            // Dates are day counts, so adding the delay as a number moves the due date by that
            // many days.
            const double delay = vendor.at("DelayDays").IsNull() ? 0 : vendor.at("DelayDays").AsDouble();
            EXPECT_EQ(inv.at("DueDate").AsDateTime(), inv.at("InvoiceDate").AsDateTime() + delay) << "invoice " << id;
        }
        const TSampleRows balances = Rows("VBalance");
        // Unlike CBalance, VBalance has a row for each vendor, with or without invoices. For a
        // vendor that has none, the map lookup below yields 0, and its stored balance must be 0 as
        // well.
        EXPECT_EQ(balances.size(), vendors.size());
        for (const TRow& b : balances.Rows) EXPECT_EQ(Money(b.at("Balance")), owing[Int(b.at("VendorID"))]);
    }

    // The history repeats every adjustment, receipt and stocked sales line, and
    // sums to the on-hand balances.
    void CheckInventory() {
        const TSampleRows history = Rows("IHist");
        // A multiset, because two lines of one document may carry the same item and quantity. A
        // plain set would merge them and hide a missing history row.
        std::multiset<std::tuple<int, int, int, double>> moves;  // type, document, item, quantity
        std::map<std::pair<int, int>, double> onHand;
        for (const TRow& h : history.Rows) {
            const int type = Int(h.at("TransType"));
            // The type decides which identifier column is filled: 1 an adjustment, 2 a sales
            // invoice, and what remains is taken as a receipt. The count that follows requires
            // exactly one of the three columns to be set, so a row cannot point to two documents.
            const char* field = type == 1 ? "AdjustmentID" : type == 2 ? "ARInvoiceID" : "ReceiptID";
            int documents = 0;
            for (const char* f : {"AdjustmentID", "ARInvoiceID", "ReceiptID"}) documents += !h.at(f).IsNull();
            EXPECT_EQ(documents, 1);
            const double quantity = h.at("Quantity").AsDouble();
            moves.insert({type, Int(h.at(field)), Int(h.at("ItemID")), quantity});
            // Sales rows store the quantity as a positive number and take stock away, so only type
            // 2 changes sign. Receiving 100 and selling 30 leaves 70. Adjustments are added with
            // the sign they are stored with.
            onHand[{Int(h.at("ItemID")), Int(h.at("WarehouseID"))}] += type == 2 ? -quantity : quantity;
            // Only receipt rows carry a unit cost. Adjustment and sales rows must leave it Null,
            // not 0.
            EXPECT_EQ(h.at("UnitCost").IsNull(), type != 3);
        }
        std::multiset<std::tuple<int, int, int, double>> documents;
        for (const TRow& l : Rows("IAdjDet").Rows) {
            documents.insert({1, Int(l.at("AdjustmentID")), Int(l.at("ItemID")), l.at("Quantity").AsDouble()});
        }
        for (const TRow& l : Rows("ARInvDet").Rows) {
            // Seven of the 47 invoice lines are skipped by this test, since the history must come
            // out at 21 adjustment lines, 40 sales lines and 18 receipt lines, 79 rows together. A
            // new service item would need to be skipped here too.
            if (Int(l.at("ItemID")) == 10) continue;  // labour is not stocked
            documents.insert({2, Int(l.at("ARInvoiceID")), Int(l.at("ItemID")), l.at("Quantity").AsDouble()});
        }
        for (const TRow& l : Rows("IRecDet").Rows) {
            documents.insert({3, Int(l.at("ReceiptID")), Int(l.at("ItemID")), l.at("QtyReceived").AsDouble()});
        }
        // Comparing the two multisets works in both directions: a document line without history
        // fails, and so does a history row without its document line. Quantities are compared
        // exactly, so the writers must store the same number in both places.
        EXPECT_EQ(moves, documents);
        const TSampleRows balances = Rows("IBalance");
        EXPECT_EQ(balances.size(), onHand.size());
        for (const TRow& b : balances.Rows) {
            // The extra parentheses around the map lookup are needed because the preprocessor
            // would otherwise split the macro's arguments at the comma inside the braces. The
            // comparison is exact, so a sum that rounds differently from the stored balance fails.
            EXPECT_EQ(b.at("QtyOnHand").AsDouble(), (onHand[{Int(b.at("ItemID")), Int(b.at("WarehouseID"))}]))
                << "item " << Int(b.at("ItemID")) << " warehouse " << Int(b.at("WarehouseID"));
        }
    }

    // Reads the field as an integer even where the column holds text, such as ReceiptNo "1001", so
    // numbers are compared by value and not by spelling. An empty table gives the smallest
    // integer, which no stored next number matches.
    static int Highest(const char* table, const char* field) {
        int highest = INT32_MIN;
        for (const TRow& r : Rows(table).Rows) highest = std::max(highest, r.at(field).AsInteger());
        return highest;
    }

    void CheckControlRows() {
        // Each entry ties a counter in a control table to the column it numbers. An added sample
        // row that takes the highest identifier needs its counter raised as well, or the first
        // record a user creates would be given a number already in use.
        const struct {
            const char* control;
            const char* next;
            const char* table;
            const char* field;
        } links[] = {
            {"JVCtl", "NextJVID", "JV", "JVID"},
            {"JVCtl", "NextJVNumber", "JV", "JVNumber"},
            {"ARInvCtl", "NextInvoiceID", "ARInv", "ARInvoiceID"},
            {"ARInvCtl", "NextInvoiceNo", "ARInv", "InvoiceNo"},
            {"CustCtl", "NextCustomerID", "Customer", "CustomerID"},
            {"CustCtl", "NextCustomerNo", "Customer", "CustomerNo"},
            {"APInvCtl", "NextInvoiceID", "APInv", "APInvoiceID"},
            {"VendCtl", "NextVendorID", "Vendor", "VendorID"},
            {"VendCtl", "NextVendorNo", "Vendor", "VendorNo"},
            {"ItemCtl", "NextItemID", "Item", "ItemID"},
            {"ItemCtl", "NextItemNo", "Item", "ItemNo"},
            {"ItemCtl", "NextInvAdjustmentID", "IAdjust", "AdjustmentID"},
            {"ItemCtl", "NextInvReceiptID", "IReceipt", "ReceiptID"},
            {"ItemCtl", "NextInvReceiptNo", "IReceipt", "ReceiptNo"},
        };
        for (const auto& l : links) {
            // Each control table has a single row, so row 0 is the one to read. In the January
            // sample for Canada, for example, NextJVNumber is 1035, so the highest voucher number
            // there must be 1034.
            EXPECT_EQ(Int(Rows(l.control)[0].at(l.next)), Highest(l.table, l.field) + 1) << l.control << "." << l.next;
        }
        EXPECT_EQ(Int(Rows("FStmtCtl")[0].at("NextStmtID")), 3);  // one above the next free identifier, as shipped
    }

    // Every identifier one table names exists in the table it refers to.
    void CheckReferences() {
        // An entry reads as: the field of the first table must hold a key of the target table.
        // ARInv's two tax identifiers are left out because they use 0 for no tax, which is not a
        // key in Tax; they are checked on their own below the loop.
        const struct {
            const char* table;
            const char* field;
            const char* target;
            const char* key;
        } refs[] = {
            {"JVDet", "GLAccountID", "GLAccnt", "GLAccountID"},
            {"APInvDet", "GLAccountID", "GLAccnt", "GLAccountID"},
            {"GLBudget", "GLAccountID", "GLAccnt", "GLAccountID"},
            {"Item", "SalesGLAccountID", "GLAccnt", "GLAccountID"},
            {"Item", "COGSGLAccountID", "GLAccnt", "GLAccountID"},
            {"Item", "InventoryGLAccountID", "GLAccnt", "GLAccountID"},
            {"Item", "ItemTypeID", "ItemType", "ItemTypeID"},
            {"Currency", "GainLossExchangeGLAccntID", "GLAccnt", "GLAccountID"},
            {"Currency", "APGLAccountID", "GLAccnt", "GLAccountID"},
            {"Currency", "APDiscGLAccountID", "GLAccnt", "GLAccountID"},
            {"Currency", "ARGLAccountID", "GLAccnt", "GLAccountID"},
            {"Currency", "ARDiscGLAccountID", "GLAccnt", "GLAccountID"},
            {"Currency", "DfltWriteOffGLAccountID", "GLAccnt", "GLAccountID"},
            {"Tax", "TaxGLAccountID", "GLAccnt", "GLAccountID"},
            {"Bank", "BankGLAccountID", "GLAccnt", "GLAccountID"},
            {"Bank", "CurrencyID", "Currency", "CurrencyID"},
            {"Company", "DefaultCurrencyID", "Currency", "CurrencyID"},
            {"Company", "DfltSalesGLAccountID", "GLAccnt", "GLAccountID"},
            {"Company", "DfltCOGSGLAccountID", "GLAccnt", "GLAccountID"},
            {"Company", "DfltInventoryGLAccountID", "GLAccnt", "GLAccountID"},
            {"JV", "VendorID", "Vendor", "VendorID"},
            {"JV", "APInvoiceID", "APInv", "APInvoiceID"},
            {"JV", "CustomerID", "Customer", "CustomerID"},
            {"JV", "ARInvoiceID", "ARInv", "ARInvoiceID"},
            {"ARInv", "CustomerID", "Customer", "CustomerID"},
            {"ARInv", "WarehouseID", "Warehse", "WarehouseID"},
            {"ARInv", "CurrencyID", "Currency", "CurrencyID"},
            {"ARInvDet", "ItemID", "Item", "ItemID"},
            {"CBalance", "CustomerID", "Customer", "CustomerID"},
            {"Customer", "CurrencyID", "Currency", "CurrencyID"},
            {"Customer", "Tax1ID", "Tax", "TaxID"},
            {"Customer", "Tax2ID", "Tax", "TaxID"},
            {"Customer", "SalesmanID", "Salesman", "SalesmanID"},
            {"Customer", "CustomerTypeID", "CusType", "CustomerTypeID"},
            {"APInv", "VendorID", "Vendor", "VendorID"},
            {"APInv", "CurrencyID", "Currency", "CurrencyID"},
            {"VBalance", "VendorID", "Vendor", "VendorID"},
            {"Vendor", "CurrencyID", "Currency", "CurrencyID"},
            {"Vendor", "VendorTypeID", "VendType", "VendorTypeID"},
            {"IAdjust", "WarehouseID", "Warehse", "WarehouseID"},
            {"IAdjDet", "AdjustmentID", "IAdjust", "AdjustmentID"},
            {"IAdjDet", "ItemID", "Item", "ItemID"},
            {"IReceipt", "VendorID", "Vendor", "VendorID"},
            {"IReceipt", "WarehouseID", "Warehse", "WarehouseID"},
            {"IRecDet", "ReceiptID", "IReceipt", "ReceiptID"},
            {"IRecDet", "ItemID", "Item", "ItemID"},
            {"IHist", "ItemID", "Item", "ItemID"},
            {"IHist", "WarehouseID", "Warehse", "WarehouseID"},
            {"IHist", "ReceiptID", "IReceipt", "ReceiptID"},
            {"IHist", "AdjustmentID", "IAdjust", "AdjustmentID"},
            {"IHist", "ARInvoiceID", "ARInv", "ARInvoiceID"},
            {"IBalance", "ItemID", "Item", "ItemID"},
            {"IBalance", "WarehouseID", "Warehse", "WarehouseID"},
            {"FStmtLin", "StmtID", "FStmt", "StmtID"},
        };
        for (const auto& r : refs) {
            // The keys are collected once per entry, so each row needs just a lookup. The target
            // is read even when it is the same table as in the entry before, which keeps the
            // entries independent of one another.
            std::set<int> keys;
            for (const TRow& t : Rows(r.target).Rows) keys.insert(Int(t.at(r.key)));
            for (const TRow& row : Rows(r.table).Rows) {
                const Variant& v = row.at(r.field);
                // A tax identifier 0 means no tax on ARInv; Null means none anywhere.
                if (v.IsNull()) continue;
                EXPECT_TRUE(keys.count(Int(v))) << r.table << "." << r.field << " = " << Int(v);
            }
        }
        for (const TRow& inv : Rows("ARInv").Rows) {
            for (const char* tax : {"Tax1ID", "Tax2ID"}) {
                // These columns are filled on every invoice: 0 when the slot has no tax, otherwise
                // one of the three identifiers in Tax.
                const int id = Int(inv.at(tax));
                EXPECT_TRUE(id == 0 || (id >= 1 && id <= 3));
            }
        }
        // An invoice voucher names the invoice of its own vendor or customer.
        const TSampleRows ap = Rows("APInv"), ar = Rows("ARInv");
        for (const TRow& v : Rows("JV").Rows) {
            if (!v.at("APInvoiceID").IsNull()) {
                // The voucher repeats what its invoice says. The party must agree, the description
                // is built from the invoice number, and both carry the same date, so an invoice's
                // date or number cannot change without its voucher.
                const TRow& inv = ap.Find("APInvoiceID", v.at("APInvoiceID"));
                EXPECT_EQ(Int(inv.at("VendorID")), Int(v.at("VendorID")));
                EXPECT_EQ(Str(v.at("TransDescription")), "AP Invoice " + Str(inv.at("InvoiceNo")));
                EXPECT_EQ(v.at("TransDate").AsDateTime(), inv.at("InvoiceDate").AsDateTime());
            }
            if (!v.at("ARInvoiceID").IsNull()) {
                const TRow& inv = ar.Find("ARInvoiceID", v.at("ARInvoiceID"));
                EXPECT_EQ(Int(inv.at("CustomerID")), Int(v.at("CustomerID")));
                EXPECT_EQ(Str(v.at("TransDescription")), "AR Invoice " + Str(inv.at("InvoiceNo")));
                EXPECT_EQ(v.at("TransDate").AsDateTime(), inv.at("InvoiceDate").AsDateTime());
            }
        }
    }
};

TEST_F(SampleDataTest, EveryCountryAroundTheTurnOfTheYearFillsItsTablesConsistently) {
    // One day for each way the two earlier months can fall: both in the previous year, only the
    // month before last there, and none. The third is also the last day of a long month following
    // a short one.
    const vovida::TDateTime todays[] = {Day(2027, 1, 15), Day(2028, 2, 1), Day(2026, 3, 31)};
    // Under the sanitizers each country is made on one of the days, which one
    // turning with the sample seed and from one country to the next
    // (tests/support/sampling.h), so that three runs in a row make every
    // country on every day; every pair otherwise and with OSTREL_CRASH_FULL=1.
    const int sample = OSTREL_SANITIZED_BUILD ? 3 : 1;
    int run = 0;
    int countries = 0;
    std::int64_t played = 0, sampled = 0;  // the countries and days made, and those the sample holds
    for (TSampleCountry country : kCountries) {
        const int salt = countries++;
        int days = 0;
        for (vovida::TDateTime today : todays) {
            // The day index is advanced inside the call, so it also moves on for a skipped day and
            // stays tied to its place in the list. The salt is the country's position, which
            // shifts the chosen day from one country to the next.
            if (!testsupport::SampledCase(days++, sample, salt)) continue;
            SCOPED_TRACE("country " + std::to_string(static_cast<int>(country)) + ", today " +
                         vovida::FormatDateTime("yyyy-mm-dd", today) + "; " + testsupport::SampleNote());
            // The running number gives each company a name of its own, so no run finds tables left
            // by an earlier one. From here on Rows reads the new company.
            MakeSample("s" + std::to_string(run++), today, country);
            std::set<std::string> filled;
            for (const auto& [table, count] : kRowCounts) {
                EXPECT_EQ(Rows(table).size(), count) << table;
                filled.insert(table);
            }
            // Tables without an entry in kRowCounts must exist and be empty. This is what catches
            // a writer that starts filling a further table without its count being recorded.
            for (const TCompanyTable& table : CompanyTables()) {
                if (!filled.count(table.Name)) {
                    EXPECT_EQ(Rows(table.Name).size(), 0u) << table.Name;
                }
            }
            CheckInvariants(SampleDatesOf(today));
            ++played;
        }
        // The expected number is added up country by country with the same sample size and salt as
        // the choice above. Were the two calls to differ, the comparison after the loop would
        // report a wrong share although nothing was missed.
        sampled += testsupport::SampledCount(static_cast<std::int64_t>(std::size(todays)), sample, salt);
    }
    // Every country, on its share of the days.
    EXPECT_EQ(testsupport::SampledShareFault(played, sampled), "");
}

// January 31 and January 2 must give identical rows, and February 1 different ones: the data
// depends on today's month and year but not on its day. This covers one country with its own texts
// and the general variant.
TEST_F(SampleDataTest, TheSameTodayAndCountryGiveTheSameRows) {
    for (TSampleCountry country : {TSampleCountry::UnitedKingdom, TSampleCountry::Other}) {
        MakeSample("first", Day(2027, 1, 31), country);
        const std::string first = Dump();
        MakeSample("second", Day(2027, 1, 2), country);
        EXPECT_EQ(testsupport::TextDifference(Dump(), first), "");
        MakeSample("third", Day(2027, 2, 1), country);
        EXPECT_NE(testsupport::TextDifference(Dump(), first), "");
        // The folders are removed so that the second country can use the same three names again
        // without finding the first country's tables.
        std::filesystem::remove_all(home_.file("first"));
        std::filesystem::remove_all(home_.file("second"));
        std::filesystem::remove_all(home_.file("third"));
    }
}

// Exact values of each table in a January sample for Canada: the month
// before last is November of the previous year.
TEST_F(SampleDataTest, ExactValuesOfEachTable) {
    // With today in January 2027, last month is 12/2026 and the month before last 11/2026. The
    // values below follow from these, among them the factor 11 in the opening amounts and the year
    // 2026 in the fiscal year.
    MakeSample("canada", Day(2027, 1, 15), TSampleCountry::Canada);

    const TSampleRows accounts = Rows("GLAccnt");
    EXPECT_EQ(Str(accounts.Find("GLAccountID", 13).at("AccountName")), "GST Receivable");
    EXPECT_EQ(Str(accounts.Find("GLAccountID", 21).at("AccountName")), "HST Payable");
    EXPECT_EQ(Str(accounts.Find("GLAccountID", 9).at("AccountName")), "Exchange on Foreign Receivables - USD");
    EXPECT_EQ(Str(accounts[72].at("GLAccount")), "2210");  // written last, numbered below others
    int retained = 0;
    // Adds up the identifiers of the flagged accounts instead of counting them. The expected 32
    // thus checks which account holds the flag, and a second flagged account besides it would
    // change the sum.
    for (const TRow& a : accounts.Rows) retained += a.at("RetainedEarnings").AsBoolean() ? Int(a.at("GLAccountID")) : 0;
    EXPECT_EQ(retained, 32);

    // The row is copied, so it does not depend on how long the row set returned by Rows lives. The
    // references taken further down point into row sets that are kept in variables.
    const TRow budget = Rows("GLBudget").Find("GLAccountID", 34);
    EXPECT_EQ(Int(budget.at("GLYear")), 2027);
    EXPECT_EQ(Str(budget.at("ActualBudget")), "B");
    EXPECT_TRUE(budget.at("OpeningBal").IsNull());
    EXPECT_EQ(Money(budget.at("Amount12")), -800000000);

    const TSampleRows jv = Rows("JV");
    const TRow& opening = jv.Find("JVID", 0);
    // The opening amount grows with the number of the month before last. For November, 70725 * 11
    // + 271719 = 1049694, and the factor 10000 turns that into raw currency. The general variant's
    // test below checks the same formula for month 1.
    EXPECT_EQ(Money(opening.at("JVAmount")), (70725LL * 11 + 271719) * 10000);
    EXPECT_EQ(opening.at("TransDate").AsDateTime(), Day(2026, 11, 30));
    EXPECT_EQ(Str(jv.Find("JVID", 1).at("TransDescription")),
              "To record mth-end currency conversion to CAD @ 1.47/2.34");
    // The invoice number is the month without a leading zero, the year and a letter: December 2026
    // gives 122026R, and voucher 22 for January 2027 gives 12027R.
    EXPECT_EQ(Str(jv.Find("JVID", 2).at("TransDescription")), "AP Invoice 122026R");
    EXPECT_EQ(Str(jv.Find("JVID", 19).at("TransDescription")), "To reconcile USD bank to 12/2026 @1.5");
    EXPECT_EQ(Str(jv.Find("JVID", 22).at("TransDescription")), "AP Invoice 12027R");
    EXPECT_EQ(jv.Find("JVID", 11).at("TransDate").AsDateTime(), Day(2026, 12, 31));
    EXPECT_EQ(Int(jv.Find("JVID", 25).at("GLYear")), 2027);
    const TRow& voucher4 = jv.Find("JVID", 4);
    EXPECT_EQ(Int(voucher4.at("ARInvoiceID")), 1);
    EXPECT_TRUE(voucher4.at("VendorID").IsNull());
    EXPECT_EQ(Str(voucher4.at("TransType")), "Inv");
    EXPECT_TRUE(jv.Find("JVID", 21).at("AutoReverse").AsBoolean());
    EXPECT_TRUE(jv.Find("JVID", 15).at("Recurring").AsBoolean());
    EXPECT_FALSE(jv.Find("JVID", 14).at("Recurring").AsBoolean());
    const TRow retainedLine = Rows("JVDet")[16];
    EXPECT_EQ(Int(retainedLine.at("Seq")), 17);
    EXPECT_EQ(Int(retainedLine.at("GLAccountID")), 32);
    // The same month factor as in the opening voucher's amount: 11125 * 11 - 262719 = -140344. The
    // negative sign makes this line a credit.
    EXPECT_EQ(Money(retainedLine.at("GLAmount")), (11125LL * 11 - 262719) * 10000);
    EXPECT_TRUE(retainedLine.at("LineDescription").IsNull());
    EXPECT_EQ(Int(Rows("JVCtl")[0].at("NextJVNumber")), 1035);

    const TRow company = Rows("Company")[0];
    EXPECT_EQ(Str(company.at("CompanyName")), "Sample Data (Canadian)");
    // The fiscal year is that of the month before last, not of today, because the opening voucher
    // has to fall inside it. For a today in January 2027 that is 2026.
    EXPECT_EQ(Int(company.at("FiscalYear")), 2026);
    EXPECT_TRUE(company.at("YearEndMonth").IsNull());
    EXPECT_TRUE(company.at("EPeriodToPP").IsNull());
    EXPECT_TRUE(company.at("ARInvoiceMessage").IsNull());
    EXPECT_EQ(Str(company.at("ApplicationVersion")), "2024.0");
    EXPECT_EQ(Int(company.at("BackupOnExit")), 2);
    EXPECT_EQ(Str(company.at("AddressLine3")), "Canada");

    const TSampleRows currencies = Rows("Currency");
    EXPECT_TRUE(currencies[0].at("ExchangeRate").IsNull());
    EXPECT_EQ(currencies[2].at("ExchangeRate").AsDouble(), 2.2);
    EXPECT_EQ(Str(currencies[1].at("CurrencyName")), "US Dollars");
    EXPECT_EQ(Str(Rows("Tax")[1].at("TaxName")), "PST");
    EXPECT_EQ(Str(Rows("Bank")[3].at("BankName")), "Mastercard");

    EXPECT_EQ(Str(Rows("FStmt").Find("StmtID", 0).at("StmtTitle")), "Income Statement");
    const TSampleRows lines = Rows("FStmtLin");
    EXPECT_TRUE(lines[0].at("LineHeading").IsNull());  // income statement, Seq 2: a blank line
    EXPECT_EQ(Str(lines[2].at("LineHeading")), "  Gross Sales");
    const TSampleRows ranges = Rows("FStmtLAc");
    EXPECT_EQ(Str(ranges[4].at("AccountFrom")), "5115");  // Seq 9, after the two ranges of Seq 8
    EXPECT_TRUE(ranges[4].at("AccountTo").IsNull());
    EXPECT_EQ(Str(ranges[5].at("AccountTo")), "5124");
    const TSampleRows links = Rows("FStmtLTo");
    EXPECT_EQ(Int(links[52].at("StmtID")), 1);
    EXPECT_EQ(Int(links[52].at("SeqEntered")), 53);

    const TSampleRows ar = Rows("ARInv");
    EXPECT_EQ(ar.Find("ARInvoiceID", 0).at("InvoiceDate").AsDateTime(), Day(2026, 12, 4));
    const TRow& firstTaxOnly = ar.Find("ARInvoiceID", 4);
    // An unused tax slot stores 0 for the identifier and the rate but Null for the code.
    // CheckReceivables relies on the Null code to leave the slot out of the total.
    EXPECT_EQ(Int(firstTaxOnly.at("Tax2ID")), 0);
    EXPECT_TRUE(firstTaxOnly.at("Tax2Code").IsNull());
    EXPECT_EQ(firstTaxOnly.at("Tax2Rate").AsDouble(), 0);
    EXPECT_EQ(Str(ar.Find("ARInvoiceID", 1).at("PurchaseOrderNo")), "Greta");
    EXPECT_EQ(Str(Rows("ARInvDet")[46].at("ItemOvDesc")), "Check fluid levels, switches and levers");
    EXPECT_EQ(Money(Rows("CBalance")[0].at("Balance")), 574503000);

    const TSampleRows ap = Rows("APInv");
    const TRow& gst = ap.Find("APInvoiceID", 6);
    EXPECT_EQ(Str(gst.at("InvoiceNo")), "122026G");
    EXPECT_EQ(Str(gst.at("Description")), "Sales tax (GST)");
    EXPECT_EQ(gst.at("DueDate").AsDateTime(), Day(2027, 1, 21));
    EXPECT_EQ(Int(gst.at("GLYear")), 2026);
    EXPECT_EQ(Str(ap.Find("APInvoiceID", 7).at("InvoiceNo")), "12027R");
    EXPECT_EQ(Str(Rows("Vendor").Find("VendorID", 10008).at("VendorName")), "Receiver General for Canada");
    EXPECT_EQ(Str(Rows("Vendor").Find("VendorID", 10005).at("Country")), "USA");

    const TSampleRows customers = Rows("Customer");
    const TRow& cash = customers.Find("CustomerID", 10005);
    EXPECT_EQ(Str(cash.at("CustomerNo")), "0");
    EXPECT_TRUE(cash.at("AddressLine1").IsNull());
    EXPECT_EQ(Str(customers.Find("CustomerID", 10002).at("Country")), "USA");

    const TSampleRows history = Rows("IHist");
    EXPECT_EQ(Int(history[31].at("IHistID")), 32);  // the first receipt row, after counts and sales
    EXPECT_EQ(Str(history[31].at("TransDescription")), "Receipt: 1001   PO: 1507");
    // The exact product of 0.29 and 1.5 is 0.435, and the stored cost is 0.43. The value is kept
    // in whole cents, so a different way of rounding would show here.
    EXPECT_EQ(Money(history[44].at("UnitCost")), 4300);  // receipt 2, item 5: 0.29 at 1.5
    EXPECT_EQ(Str(history[49].at("TransDescription")), "Samples");
    EXPECT_EQ(Str(history[52].at("TransDescription")), "AR Invoice: 10256");
    EXPECT_EQ(Str(Rows("IReceipt")[0].at("ReceiptNo")), "1001");
    EXPECT_EQ(Str(Rows("IReceipt")[1].at("PurchaseOrderNo")), "1508");
    EXPECT_TRUE(Rows("Item").Find("ItemID", 10003).at("UnitPrice").IsNull());
    EXPECT_TRUE(Rows("ItemType").Find("ItemTypeID", 5).at("CostingMethod").IsNull());
    EXPECT_EQ(Rows("IBalance")[4].at("QtyOnHand").AsDouble(), 128);
}

// Only vouchers 1 and 18 to 21, the names of 31 accounts, the settings, the
// customers, the vendors and their invoices' tax names follow the country.
TEST_F(SampleDataTest, TheGeneralVariantCarriesNoCountryTexts) {
    MakeSample("other", Day(2026, 3, 2), TSampleCountry::Other);
    const TSampleRows jv = Rows("JV");
    EXPECT_EQ(Str(jv.Find("JVID", 1).at("TransDescription")), "To record mth-end currency conversion @ 1.47/2.34");
    EXPECT_EQ(Str(jv.Find("JVID", 18).at("TransDescription")), "To reconcile Domestic bank to 2/2026");
    EXPECT_EQ(Str(jv.Find("JVID", 20).at("TransDescription")), "To reconcile Foreign 2 bank to 2/2026 @2.2");
    // For a today in March the month before last is January, so the factor is 1: 70725 + 271719 =
    // 342444, times 10000 for raw currency. The amount does not depend on the country.
    EXPECT_EQ(Money(jv.Find("JVID", 0).at("JVAmount")), 3424440000);  // March: m = 1
    EXPECT_EQ(Str(Rows("GLAccnt").Find("GLAccountID", 13).at("AccountName")), "Tax1 (GST) Receivable");
    const TRow tax = Rows("Tax")[0];
    EXPECT_EQ(Str(tax.at("TaxName")), "Tax1");
    EXPECT_EQ(Str(tax.at("TaxDescription")), "Tax1 (GST)");
    EXPECT_EQ(Str(Rows("Company")[0].at("AddressLine3")), "Sampleland");
    EXPECT_EQ(Str(Rows("APInv").Find("APInvoiceID", 0).at("InvoiceNo")), "22026R");
    EXPECT_EQ(Str(Rows("APInv").Find("APInvoiceID", 5).at("Description")), "Sales tax (Tax2)");
}

// Which contact fields each customer and vendor fills, per country.
TEST_F(SampleDataTest, CustomersAndVendorsFillTheirFieldsPerCountry) {
    // One character per country in kCountries order: the field holds text (T)
    // or none (-). The engine keeps an empty text as Null, so the fields the
    // writers set to "" read back as none.
    struct Case {
        const char* table;
        const char* key;
        int id;
        const char* field;
        const char* expected;
    };
    // Read each string against kCountries. "T--TTT-" for a customer's Country means that Canada,
    // Australia, New Zealand and South Africa fill it, while the United States, the United Kingdom
    // and the general variant leave it empty.
    const Case cases[] = {
        {"Customer", "CustomerID", 10000, "StateProv", "TT-T-TT"},
        {"Customer", "CustomerID", 10000, "Country", "T--TTT-"},
        {"Customer", "CustomerID", 10000, "AddressLine2", "-----T-"},
        {"Customer", "CustomerID", 10001, "AddressLine2", "----TT-"},
        {"Customer", "CustomerID", 10002, "StateProv", "T-----T"},
        {"Customer", "CustomerID", 10002, "EMail", "-------"},
        {"Customer", "CustomerID", 10003, "Fax", "TTTTTTT"},
        {"Customer", "CustomerID", 10004, "ShipToName", "TT----T"},
        {"Customer", "CustomerID", 10004, "ShipToCountry", "T------"},
        {"Customer", "CustomerID", 10017, "ShipToAddressLine2", "TT----T"},
        {"Customer", "CustomerID", 10017, "Phone", "--TTTT-"},
        {"Customer", "CustomerID", 10005, "City", "-------"},
        {"Vendor", "VendorID", 10000, "Fax", "TT----T"},
        {"Vendor", "VendorID", 10005, "StateProv", "T-----T"},
        {"Vendor", "VendorID", 10008, "City", "TT----T"},  // the United Kingdom's has no town
        {"Vendor", "VendorID", 10008, "ZipCode", "TTT---T"},
        {"Vendor", "VendorID", 10009, "AddressLine1", "TT----T"},
        {"Vendor", "VendorID", 10006, "Country", "T----T-"},
        {"Vendor", "VendorID", 10004, "Country", "T-T-TT-"},
        {"Vendor", "VendorID", 10002, "Contact", "-------"},
    };
    // Holds one row set per country under each table name, in kCountries order. The rows are read
    // right after each company is made, because the next MakeSample moves on to another company.
    // The cases then share these seven companies instead of making their own.
    std::map<std::string, std::vector<TSampleRows>> tables;
    int i = 0;
    for (TSampleCountry country : kCountries) {
        MakeSample("c" + std::to_string(i++), Day(2026, 6, 10), country);
        tables["Customer"].push_back(Rows("Customer"));
        tables["Vendor"].push_back(Rows("Vendor"));
    }
    for (const Case& c : cases) {
        std::string got;
        for (const TSampleRows& rows : tables[c.table]) {
            const Variant& v = rows.Find(c.key, c.id).at(c.field);
            // Null is tested first, so the text is read only from a field that has a value. The
            // result is one character per country, appended in the same order as the expected
            // string.
            got += v.IsNull() || v.AsString().empty() ? '-' : 'T';
        }
        EXPECT_EQ(got, c.expected) << c.table << " " << c.id << " " << c.field;
    }
    // No two customers or vendors of a company share a phone number.
    for (std::size_t n = 0; n < std::size(kCountries); ++n) {
        // Customers and vendors go into one set, so a number shared between the two tables is
        // caught as well. Empty phones are left out of both the set and the count, and the two
        // sizes agree only if no number repeats.
        std::set<std::string> phones;
        int filled = 0;
        for (const char* table : {"Customer", "Vendor"}) {
            for (const TRow& row : tables[table][n].Rows) {
                if (row.at("Phone").IsNull()) continue;
                phones.insert(Str(row.at("Phone")));
                ++filled;
            }
        }
        EXPECT_EQ(static_cast<int>(phones.size()), filled) << "country " << n;
    }
    // Contact data that does not depend on the country.
    for (const auto& rows : tables["Vendor"]) {
        // The first country's rows serve as the reference for the others, so the address itself
        // need not be spelled out here.
        EXPECT_EQ(Str(rows.Find("VendorID", 10004).at("EMail")),
                  Str(tables["Vendor"][0].Find("VendorID", 10004).at("EMail")));
        EXPECT_EQ(Str(rows.Find("VendorID", 10000).at("VendorName")), "Casey Lane (salesman)");
    }
}

// A second session on the folder that holds tables open.
struct TOtherSession {
    // The session has its own name, so its hold on the tables counts as that of another user and
    // not of the main window's session. The session and database names are set on a table before
    // it is opened, and the tables stay open as long as this object lives.
    TOtherSession(const std::string& folder, std::initializer_list<const char*> tables) {
        session.SetSessionName("otherSession");
        database.SetSessionName("otherSession");
        database.SetDatabaseName("otherDatabase");
        database.SetDirectory(folder);
        for (const char* table : tables) {
            holders.push_back(std::make_unique<TVOVIDATable>(nullptr));
            holders.back()->SetSessionName("otherSession");
            holders.back()->SetDatabaseName("otherDatabase");
            holders.back()->SetTableName(table);
            holders.back()->Open();
        }
    }
    // The declaration order is needed: members are destroyed in reverse, so the tables go first,
    // then the database, and the session they all depend on last.
    TVOVIDASession session{nullptr};
    TVOVIDADatabase database{nullptr};
    std::vector<std::unique_ptr<TVOVIDATable>> holders;
};

// The writers run in their tables' alphabetical order, each opening its table
// for exclusive use, but Company, which the main window holds open, shared.
TEST_F(SampleDataTest, TheWritersRunInTableOrderEachTableExclusiveButCompany) {
    const std::string folder = home_.file("held");
    std::filesystem::create_directories(folder);
    main->VOVIDADatabase1->SetDirectory(folder);
    CreateAllTables();
    {
        // Company is held along with JV to show the difference: its writer must get through while
        // JV's must fail. The inner block ends the other session before the rows are read below.
        TOtherSession other(folder, {"Company", "JV"});
        try {
            WriteSampleData(SampleDatesOf(Day(2026, 5, 5)), TSampleCountry::Canada);
            ADD_FAILURE() << "written while JV was held";
        } catch (const vovida::EVOVIDAEngineError& e) {
            EXPECT_EQ(e.ErrorCode, 11013);
        }
    }
    // The failure undoes nothing at this level: tables written before JV keep their rows, and JV
    // and those after it stay empty. Clearing up a half-written company is left to the caller, as
    // the dialog's tests show.
    EXPECT_EQ(Rows("Company").size(), 1u);
    EXPECT_EQ(Rows("ItemType").size(), 5u);  // the writer before JV's
    for (const char* later : {"JV", "JVCtl", "JVDet", "Salesman", "Warehse"}) {
        EXPECT_EQ(Rows(later).size(), 0u) << later;
    }
}

// A disk that fails while the sample is written: the failure of the last write
// to each table (its buffers going out as the writer closes it) reaches the
// caller, or, where the engine could still finish, every row is there. A
// sample reported as written is never short of rows. Every third table by
// default, which third turning with the sample seed (tests/support/sampling.h);
// OSTREL_CRASH_FULL plays them all.
TEST_F(SampleDataTest, AWriteFailingAtATablesCloseIsReportedOrLosesNothing) {
    const vovida::TDateTime today = Day(2026, 5, 5);
    const std::string reference = home_.file("reference");
    const std::string log = home_.file("changes.log");
    std::filesystem::create_directories(reference);
    CloseSession();
    main->VOVIDADatabase1->SetDirectory(reference);
    CreateAllTables();
    {
        // The first run fails nothing. It only logs each change to the folder's files, and the
        // tables are created beforehand so that their creation is not counted. The log gives the
        // numbering that the failing runs below rely on.
        testsupport::FileFaults count(reference, testsupport::FileFaults::Action::Count, 0, log);
        WriteSampleData(SampleDatesOf(today), TSampleCountry::Canada);
    }
    // Taken after the counting object is gone, as the full content that a run with a failed write
    // must match when it reports no error.
    const std::string expected = Dump();
    // The last change to a table's files before another table's files change.
    const auto changes = testsupport::FileFaults::Changes(log);
    auto tableOf = [](const std::string& path) { return std::filesystem::path(path).stem().string(); };
    std::vector<std::int64_t> lastOfTable;
    // Changes are numbered from 1, so index i is change i + 1. If the log shows tables A A B B B
    // C, the loop records 2 and 5, and the line after it adds 6 for the last table. The bound is
    // written as i + 1 so that an empty log does not wrap around.
    for (std::size_t i = 0; i + 1 < changes.size(); ++i) {
        if (tableOf(changes[i].second) != tableOf(changes[i + 1].second))
            lastOfTable.push_back(static_cast<std::int64_t>(i) + 1);
    }
    lastOfTable.push_back(static_cast<std::int64_t>(changes.size()));
    // Guards the test itself: if the log were empty or not split by table, the loop below would
    // have little or nothing to fail and would still pass.
    ASSERT_GT(lastOfTable.size(), 20u);
    std::int64_t played = 0;  // the changes failed and checked
    for (std::size_t k = 0; k < lastOfTable.size(); ++k) {
        // The sample size 3 and the salt 1 must be the same as in the count at the end of the
        // test, since the two are compared there.
        if (!testsupport::SampledCase(static_cast<std::int64_t>(k), 3, 1)) continue;
        const std::int64_t at = lastOfTable[k];
        SCOPED_TRACE("failing change " + std::to_string(at) + " of " + std::to_string(changes.size()) + ", " +
                     tableOf(changes[static_cast<std::size_t>(at) - 1].second) + "; " + testsupport::SampleNote());
        const std::string folder = home_.file("failing" + std::to_string(k));
        std::filesystem::create_directories(folder);
        CloseSession();
        main->VOVIDADatabase1->SetDirectory(folder);
        // The tables are created before the fault is armed, as in the counting run, so that change
        // number "at" is the same write in both.
        CreateAllTables();
        bool reported = false;
        {
            testsupport::FileFaults fail(folder, testsupport::FileFaults::Action::Fail, at);
            try {
                WriteSampleData(SampleDatesOf(today), TSampleCountry::Canada);
            } catch (const std::exception&) {
                reported = true;
            }
            // A run whose fault never struck proves nothing and is not counted in played, so the
            // comparison after the loop reports it as a shortfall.
            if (!fail.Failed()) continue;
        }
        // Finishing without an error is accepted only if the dump equals the reference. The dump
        // is taken after the fault object is gone, so reading back is not disturbed by it.
        if (!reported) {
            std::string written;
            EXPECT_NO_THROW(written = Dump());
            EXPECT_EQ(testsupport::TextDifference(written, expected), "");
        }
        // The session is closed before the folder is removed, so that it does not go on using
        // tables whose files are gone.
        CloseSession();
        std::filesystem::remove_all(folder);
        ++played;
    }
    // Each change sampled was reached and failed.
    EXPECT_EQ(testsupport::SampledShareFault(
                  played, testsupport::SampledCount(static_cast<std::int64_t>(lastOfTable.size()), 3, 1)),
              "");
}

// The company database dialog's sample path.
class SampleDialogTest : public SampleCompanyTest {
protected:
    // The dialog reaches the sample writer through a registered function, so both the window and
    // the writer are registered after the base fixture is up and taken out again before it goes
    // down. Otherwise they would stay in place for the tests that follow.
    void SetUp() override {
        SampleCompanyTest::SetUp();
        RegisterCompanyDatabaseWindow();
        RegisterSampleDataWriter();
    }
    void TearDown() override {
        SetSampleDataWriter({});
        UnregisterCommandWindow("TfrmCompanyDatabase");
        SampleCompanyTest::TearDown();
    }
    TfrmCompanyDatabase* ShowSampleDialog(const QString& database, const QString& country) {
        auto* dialog = new TfrmCompanyDatabase();
        dialog->setWindowTitle(QStringLiteral("Create Sample Data"));
        LockSampleCompanyName(dialog->editCompanyName);
        dialog->editCompanyName->setText(QStringLiteral("Sample Data"));
        dialog->Show();
        // The folder and the country are set after Show, so that whatever showing the dialog puts
        // into these fields cannot replace them.
        dialog->editDatabase->setText(database);
        dialog->cboSampleDataCountry->setCurrentText(country);
        return dialog;
    }
    // Counts the table files directly in the folder, not in subfolders, and compares the extension
    // in lower case so that .DAT counts too. The cast to unsigned char is needed because tolower
    // is undefined for negative values.
    int TableFiles(const std::string& folder) {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::string ext = entry.path().extension().string();
            for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            count += ext == ".dat";
        }
        return count;
    }
};

TEST_F(SampleDialogTest, CreatesTheSampleCompanyForTheChosenCountry) {
    const std::string folder = home_.file("sample");
    TfrmCompanyDatabase* dialog = ShowSampleDialog(QString::fromStdString(folder), QStringLiteral("New Zealand"));
    // The click runs the whole creation before it returns, so the result, the cursor and the
    // tables can be checked at once.
    dialog->btnOK->click();
    EXPECT_EQ(dialog->ModalResult(), mrOk);
    EXPECT_EQ(SampleDataCountry, QStringLiteral("New Zealand"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(main->tblCompany->FieldByName("CompanyName")->AsString(), "Sample Data (New Zealand)");
    EXPECT_EQ(Rows("JVDet").size(), 267u);
    // The dialog works from the real date, so the expected year is computed from today instead of
    // being written out.
    EXPECT_EQ(Rows("Company")[0].at("FiscalYear").AsInteger(), SampleDatesOf(vovida::Today()).TwoMonthsAgoYear);
}

// Pins the half-made company: a writer that can't open its table (another
// session holds it) leaves no sample tables, the cursor restored and the error
// shown; the next OK creates the whole company.
TEST_F(SampleDialogTest, AWriterThatFailsLeavesNoSampleTablesAndASecondAttemptSucceeds) {
    const std::string folder = home_.file("sample");
    // Setting a writer returns the one it replaces. This is how the test gets hold of the real
    // writer, both to call it from its own and to put it back for the second attempt.
    const TSampleDataWriter real = SetSampleDataWriter({});
    SetSampleDataWriter([&] {
        // The other session lives only for the length of this call. When the real writer throws,
        // it is destroyed on the way out, so JV is free again by the time the dialog removes the
        // tables.
        TOtherSession other(folder, {"JV"});
        real();
    });
    TfrmCompanyDatabase* dialog = ShowSampleDialog(QString::fromStdString(folder), QStringLiteral("Canada"));
    // The answer to the error message is queued before the click, because the message comes up
    // during the click and would otherwise wait for a user.
    script_.Answer(mrOk);
    dialog->btnOK->click();
    // This has to stop the test, since taking the last of no messages would be undefined. The
    // writer set above refers to local variables of this test, and on such an early exit TearDown
    // clears it.
    ASSERT_FALSE(script_.Texts().empty());
    const std::string shown = script_.Texts().back().toStdString();
    EXPECT_NE(shown.find("11013"), std::string::npos) << shown;
    EXPECT_EQ(dialog->ModalResult(), mrCancel);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(main->VOVIDASession1->GetActive());
    // The folder may remain, but no table file may, or the second attempt on the same folder would
    // meet the remains of the first.
    EXPECT_EQ(TableFiles(folder), 0);
    // The first dialog is closed and its pending messages are handled before a second one is
    // opened on the same folder.
    dialog->Close();
    Application().ProcessMessages();

    SetSampleDataWriter(real);
    dialog = ShowSampleDialog(QString::fromStdString(folder), QStringLiteral("Canada"));
    dialog->btnOK->click();
    EXPECT_EQ(dialog->ModalResult(), mrOk);
    // Expects one table file per company table, including those the sample leaves empty, so the
    // second attempt is shown to create the complete set.
    EXPECT_EQ(TableFiles(folder), static_cast<int>(CompanyTables().size()));
    EXPECT_EQ(Rows("JV").size(), 34u);
    EXPECT_EQ(Rows("GLAccnt").size(), 73u);
}

// The dialog about to create a sample company, saved as an image in
// OSTREL_SCREENSHOT_DIR when that variable is set (run under Xvfb with
// QT_QPA_PLATFORM=xcb).
TEST_F(SampleDialogTest, Screenshots) {
    const char* dir = std::getenv("OSTREL_SCREENSHOT_DIR");
    if (dir == nullptr) GTEST_SKIP() << "OSTREL_SCREENSHOT_DIR not set";
    TfrmCompanyDatabase* dialog =
        ShowSampleDialog(QString::fromStdString(home_.file("Data1")), QStringLiteral("South Africa"));
    // Pending events are handled first so that the dialog is laid out and painted before its image
    // is taken.
    Application().ProcessMessages();
    dialog->grab().save(QString::fromLocal8Bit(dir) + "/sample_data_dialog.png");
}

}  // namespace
}  // namespace ostrel
