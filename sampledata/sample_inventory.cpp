// The sample inventory: item types, items, warehouses, last month's physical
// counts and this month's samples, this month's two receipts, the item
// history that repeats every stock movement, and the on-hand balances.
#include "sampledata/sample_writers.h"

namespace ostrel {

namespace {

// Items 1 to 9 are the ones kept in stock. Their IDs run without gaps, so item - 1 indexes
// kCounts, kReceiptLines and kOnHand; labour (10) and freight (10003) have no slot in those
// arrays.
constexpr int kStockedItems = 9;

// Physical counts per item 1 to 9: adjustment 1 (warehouse 1) and 2 (warehouse 2).
constexpr int kCounts[2][kStockedItems] = {
    {500, 309, 582, 704, 2000, 100, 329, 160, 1150},
    {31, 400, 20, 100, 227, 1000, 1000, 200, 19},
};

// Receipt lines per item 1 to 9: quantity and unit cost of receipts 1 and 2,
// and the cost in the home currency that the history records for receipt 2
// (its vendor invoices in currency 2).
struct TReceiptLine {
    // Indexed by the receipt's ID - 1, as is UnitCost.
    int Quantity[2];
    const char* UnitCost[2];
    // UnitCost[1] at a rate of 1.5, written out rather than computed: for item 1, 10.25 x 1.5 =
    // 15.375, kept as 15.38.
    const char* HistoryCost;
};
// Quantity times unit cost ties in with the journal: receipt 1 adds up to 77112.00, the inventory
// line of voucher 23 in the sample ledger, and receipt 2 to 6267.60, the payable line of voucher
// 24. A change here needs the matching change there.
constexpr TReceiptLine kReceiptLines[kStockedItems] = {
    {{350, 50}, {"15.25", "10.25"}, "15.38"}, {{400, 40}, {"4.50", "3.12"}, "4.68"},
    {{400, 40}, {"56.00", "42.20"}, "63.30"}, {{500, 50}, {"4.85", "3.50"}, "5.25"},
    {{1200, 120}, {"0.44", "0.29"}, "0.43"},  {{800, 100}, {"25.43", "17.50"}, "26.25"},
    {{550, 60}, {"5.70", "3.99"}, "5.99"},    {{200, 20}, {"12.00", "8.45"}, "12.68"},
    {{750, 90}, {"24.99", "17.49"}, "26.24"},
};

struct TReceipt {
    // Must stay 1 or 2, because ID - 1 picks the receipt's column in kReceiptLines.
    int ID;
    int Number;
    int PurchaseOrderNo;
    int VendorID;
    int WarehouseID;
};
constexpr TReceipt kReceipts[] = {{1, 1001, 1507, 10007, 1}, {2, 1002, 1508, 10005, 2}};

// QtyOnHand per item 1 to 9 and warehouse 1, 2.
constexpr int kOnHand[kStockedItems][2] = {
    {397, 72}, {506, 87}, {128, 39}, {951, 140}, {2697, 237}, {596, 1077}, {578, 1033}, {355, 196}, {1348, 107},
};

// The account fields hold account IDs, not account numbers: 34 is account 4000, 38 is 5000 and 14
// is 1200 in the sample chart. Type is the ID of a row written by AddSampleItemTypeRows.
struct TSampleItem {
    int ID;
    const char* No;
    const char* Description;
    int SalesAccount, COGSAccount, InventoryAccount;  // 0 for none
    const char* TaxCodes;
    const char* UnitPrice;   // null for none
    const char* WgtAvgCost;  // null for none
    int Type;
};
constexpr TSampleItem kItems[] = {
    {1, "1001", "Widget Type A", 34, 38, 14, "PGH", "22.00", "15.20", 1},
    {2, "1002", "Widget Type B", 34, 38, 14, "PGH", "7.50", "4.51", 1},
    {3, "1003", "Widget Type C", 34, 38, 14, "PGH", "82.50", "56.60", 1},
    {4, "1004", "Bracket - Widget Type A", 34, 38, 14, "PGH", "7.25", "4.87", 4},
    {5, "1005", "Bracket - Widget Type B", 34, 38, 14, "PGH", "0.80", "0.42", 4},
    {6, "1007", "Bracket - Widget Type C", 34, 38, 14, "PGH", "36.75", "25.51", 4},
    {7, "1009", "Sprocket - Small", 34, 38, 14, "PGH", "8.90", "5.68", 2},
    {8, "1010", "Sprocket - Med", 34, 38, 14, "PGH", "18.95", "11.87", 2},
    {9, "1011", "Sprocket - Large", 34, 38, 14, "PGH", "38.50", "24.83", 2},
    {10, "1013", "Labor", 34, 0, 0, "GH", "80.00", nullptr, 5},
    {10003, "1017", "Freight", 73, 0, 0, "GH", nullptr, nullptr, 3},
};

Variant AmountOrNull(const char* text) { return text ? Amount(text) : Null(); }

// An IHist row: TransType 1 adjustment, 2 sale, 3 receipt; the document
// identifier goes into the field of its kind.
std::vector<Variant> HistoryRow(int item, int warehouse, int year, int month, int type, const Variant& date,
                                double quantity, const Variant& cost, const std::string& description, int document) {
    // For types 1 to 3 exactly one of the last three fields is filled, in the order receipt,
    // adjustment, sale.
    return {Null(), item, warehouse, year, month, type, date, quantity, cost, description,
            type == 3 ? Variant(document) : Null(), type == 1 ? Variant(document) : Null(),
            type == 2 ? Variant(document) : Null()};
}

// The history rows of the stocked lines of the sales invoices of one month.
void AppendSales(TSampleTable& table, const TSampleContext& c, bool thisMonth) {
    // Rows come out invoice by invoice, dated and placed in a period by the invoice; the warehouse
    // is the invoice's too, since the lines are only asked for item and quantity.
    for (const TSampleSalesInvoice& inv : SampleSalesInvoices()) {
        if (inv.ThisMonth != thisMonth) continue;
        const int year = thisMonth ? c.Dates.ThisYear : c.Dates.LastMonthYear;
        const int month = thisMonth ? c.Dates.ThisMonth : c.Dates.LastMonth;
        const Variant date = thisMonth ? c.ThisMonthDay(inv.Day) : c.LastMonthDay(inv.Day);
        for (const TSampleSalesLine& line : SampleSalesLines()) {
            // Labour is sold on invoices but never moves stock, so its lines get no history.
            if (line.InvoiceID != inv.ID || line.ItemID == kLabourItemID) continue;
            table.Append(HistoryRow(line.ItemID, inv.WarehouseID, year, month, 2, date, line.Quantity, Null(),
                                    std::string("AR Invoice: ") + inv.InvoiceNo, inv.ID));
        }
    }
}

}  // namespace

void AddSampleIAdjDetRows(const TSampleContext&) {
    TSampleTable table("IAdjDet");
    for (int adjustment = 1; adjustment <= 2; ++adjustment) {
        for (int item = 1; item <= kStockedItems; ++item) {
            // Position and item coincide because each adjustment lists its items from 1 without
            // gaps, so one number serves both columns.
            table.Append({adjustment, item, item, static_cast<double>(kCounts[adjustment - 1][item - 1])});
        }
    }
    // Adjustment 3 takes one sample each of items 1 to 3 out of stock, hence the negative
    // quantity. AddSampleIHistRows repeats these three rows.
    for (int item = 1; item <= 3; ++item) table.Append({3, item, item, -1.0});
}

void AddSampleIAdjustRows(const TSampleContext& c) {
    TSampleTable table("IAdjust");
    const TSampleDates& d = c.Dates;
    table.Append({1, d.LastMonthYear, d.LastMonth, c.LastMonthDay(1), "Physical Count", 1, true});
    table.Append({2, d.LastMonthYear, d.LastMonth, c.LastMonthDay(1), "Physical Count", 2, true});
    table.Append({3, d.ThisYear, d.ThisMonth, c.ThisMonthDay(1), "Samples", 1, true});
}

// The balances are fixed figures, not sums of the movements, so a changed count, receipt or sale
// must be carried into kOnHand by hand. Item 1 in warehouse 1 starts from 500 counted, gains 350
// from receipt 1 and loses 1 as a sample; kOnHand says 397, which leaves 452 to sales.
void AddSampleIBalanceRows(const TSampleContext&) {
    TSampleTable table("IBalance");
    for (int item = 1; item <= kStockedItems; ++item) {
        for (int warehouse = 1; warehouse <= 2; ++warehouse) {
            table.Append({item, warehouse, static_cast<double>(kOnHand[item - 1][warehouse - 1])});
        }
    }
}

// Writes the movements month by month: last month's counts and sales, then this month's receipts,
// samples and sales.
void AddSampleIHistRows(const TSampleContext& c) {
    TSampleTable table("IHist");
    const TSampleDates& d = c.Dates;
    for (int adjustment = 1; adjustment <= 2; ++adjustment) {
        for (int item = 1; item <= kStockedItems; ++item) {
            // The adjustment number also serves as the warehouse, since adjustment 1 counts
            // warehouse 1 and adjustment 2 warehouse 2.
            table.Append(HistoryRow(item, adjustment, d.LastMonthYear, d.LastMonth, 1, c.LastMonthDay(1),
                                    kCounts[adjustment - 1][item - 1], Null(), "Physical Count", adjustment));
        }
    }
    AppendSales(table, c, false);
    for (const TReceipt& r : kReceipts) {
        const std::string description =
            "Receipt: " + std::to_string(r.Number) + "   PO: " + std::to_string(r.PurchaseOrderNo);
        for (int item = 1; item <= kStockedItems; ++item) {
            const TReceiptLine& line = kReceiptLines[item - 1];
            // The history needs home currency, whereas AddSampleIRecDetRows keeps the vendor's
            // cost: item 1 of receipt 2 is 15.38 here and 10.25 there.
            const char* cost = r.ID == 1 ? line.UnitCost[0] : line.HistoryCost;
            table.Append(HistoryRow(item, r.WarehouseID, d.ThisYear, d.ThisMonth, 3, c.ThisMonthDay(1),
                                    line.Quantity[r.ID - 1], Amount(cost), description, r.ID));
        }
    }
    for (int item = 1; item <= 3; ++item) {
        table.Append(HistoryRow(item, 1, d.ThisYear, d.ThisMonth, 1, c.ThisMonthDay(1), -1, Null(), "Samples", 3));
    }
    AppendSales(table, c, true);
}

void AddSampleIRecDetRows(const TSampleContext&) {
    TSampleTable table("IRecDet");
    for (const TReceipt& r : kReceipts) {
        for (int item = 1; item <= kStockedItems; ++item) {
            const TReceiptLine& line = kReceiptLines[item - 1];
            table.Append({r.ID, item, item, static_cast<double>(line.Quantity[r.ID - 1]),
                          Amount(line.UnitCost[r.ID - 1])});
        }
    }
}

void AddSampleIReceiptRows(const TSampleContext& c) {
    TSampleTable table("IReceipt");
    for (const TReceipt& r : kReceipts) {
        // The receipt and order numbers go in as whole numbers, stored as their text.
        table.Append({r.ID, r.Number, c.Dates.ThisYear, c.Dates.ThisMonth, c.ThisMonthDay(1), r.PurchaseOrderNo,
                      r.VendorID, r.WarehouseID, true});
    }
}

void AddSampleItemRows(const TSampleContext&) {
    TSampleTable table("Item");
    for (const TSampleItem& item : kItems) {
        // The sales account goes in without NullIfZero because each item has one; labour and
        // freight have no cost or inventory account and get nulls there.
        table.Append({item.ID, item.No, item.Description, item.SalesAccount, Null(), Null(), Null(),
                      NullIfZero(item.COGSAccount), Null(), Null(), Null(), NullIfZero(item.InventoryAccount), Null(),
                      Null(), Null(), item.TaxCodes, AmountOrNull(item.UnitPrice), AmountOrNull(item.WgtAvgCost),
                      Null(), false, "", item.Type});
    }
}

void AddSampleItemCtlRows(const TSampleContext&) {
    TSampleTable table("ItemCtl");
    // Each value is one past the highest used by the sample rows: item number 1017, item ID 10003,
    // adjustment 3, receipt ID 2 and receipt number 1002. Adding a row of these kinds means
    // raising its value here.
    table.Append({1018, 10004, 4, 3, 1003});
}

void AddSampleItemTypeRows(const TSampleContext&) {
    TSampleTable table("ItemType");
    // The types flagged true are those of items 1 to 9; labour and sundry items, which carry no
    // inventory account, get false and a null.
    table.Append({1, "Widgets", true, 1});
    table.Append({2, "Sprockets", true, 1});
    table.Append({3, "Sundry items", false, Null()});
    table.Append({4, "Brackets", true, 1});
    table.Append({5, "Labor", false, Null()});
}

void AddSampleWarehseRows(const TSampleContext&) {
    TSampleTable table("Warehse");
    table.Append({1, "Our Warehouse"});
    table.Append({2, "United Storage"});
}

}  // namespace ostrel
