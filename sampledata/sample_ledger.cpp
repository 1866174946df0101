// The sample chart of accounts, its budgets and the unposted journal vouchers.
#include <stdexcept>

#include "sampledata/sample_writers.h"

namespace ostrel {

namespace {

// Marks an account name without a country part. It is tested before the value is cast to
// TCountryText, so it must differ from all the real text keys.
constexpr int kNoText = -1;

// An account: its name is Prefix, then the country text (when there is one),
// then Suffix.
struct TSampleAccount {
    // What the other tables store for the account. IDs 6 and 25 are not used, so the position in
    // kAccounts doesn't give the ID: account 7 stands sixth.
    int ID;
    // The number the voucher lines below refer to; AccountID turns it into the ID, so it must be
    // unique.
    const char* Number;
    const char* Prefix;
    int CountryText;
    const char* Suffix;
    int Type;  // 1 Asset, 2 Liability, 3 Revenue, 4 Expense, 5 Equity
};

constexpr TSampleAccount kAccounts[] = {
    {1, "1005", "Bank - ", kC1, "", 1},
    {2, "1006", "Bank - ", kC2, "", 1},
    {3, "1007", "Bank - ", kC3, "", 1},
    {4, "1110", "Accounts Receivable - ", kC1, "", 1},
    {5, "1111", "Accounts Receivable Journal - ", kC1, "", 1},
    {7, "1120", "Accounts Receivable - ", kC2, "", 1},
    {8, "1121", "Accounts Receivable Journal - ", kC2, "", 1},
    {9, "1122", "Exchange on Foreign Receivables - ", kC2, "", 1},
    {10, "1130", "Accounts Receivable - ", kC3, "", 1},
    {11, "1131", "Accounts Receivable Journal - ", kC3, "", 1},
    {12, "1132", "Exchange on Foreign Receivables - ", kC3, "", 1},
    {13, "1195", "", kT1, " Receivable", 1},
    {14, "1200", "Inventory", kNoText, "", 1},
    {15, "1721", "Computer Equipment", kNoText, "", 1},
    {16, "1722", "Furniture & Fixtures", kNoText, "", 1},
    {17, "1821", "Accum Depreciation Computer Equipment", kNoText, "", 1},
    {18, "1822", "Accum Depreciation Furniture & Fixtures", kNoText, "", 1},
    {19, "2040", "", kT2, " Payable", 2},
    {20, "2041", "", kT3, " Payable", 2},
    {21, "2042", "", kT4, " Payable", 2},
    {22, "2050", "Accrued Income Tax Payable", kNoText, "", 2},
    {23, "2110", "Accounts Payable - ", kC1, "", 2},
    {24, "2111", "Accounts Payable Journal - ", kC1, "", 2},
    {26, "2120", "Accounts Payable - ", kC2, "", 2},
    {27, "2121", "Accounts Payable Journal - ", kC2, "", 2},
    {28, "2122", "Exchange on Foreign Payables - ", kC2, "", 2},
    {29, "2130", "Accounts Payable - ", kC3, "", 2},
    {30, "2131", "Accounts Payable Journal - ", kC3, "", 2},
    {31, "2132", "Exchange on Foreign Payables - ", kC3, "", 2},
    {32, "3110", "Retained Earnings", kNoText, "", 5},
    {33, "3111", "Salary", kNoText, "", 4},
    {34, "4000", "Sales", kNoText, "", 3},
    {35, "4910", "Cash Discounts - ", kC1, "", 3},
    {36, "4920", "Cash Discounts - ", kC2, "", 3},
    {37, "4930", "Cash Discounts - ", kC3, "", 3},
    {38, "5000", "Cost of Goods Sold", kNoText, "", 4},
    {39, "5110", "Auto Supplies", kNoText, "", 4},
    {40, "5111", "Office Supplies", kNoText, "", 4},
    {41, "5112", "Courier", kNoText, "", 4},
    {42, "5113", "Telephone Line Charge", kNoText, "", 4},
    {43, "5114", "Postage", kNoText, "", 4},
    {44, "5115", "Banking Charges", kNoText, "", 4},
    {45, "5116", "Meals and Entertainment", kNoText, "", 4},
    {46, "5117", "Travelling", kNoText, "", 4},
    {47, "5118", "Professional Fees", kNoText, "", 4},
    {48, "5119", "Business Taxes and Licenses", kNoText, "", 4},
    {49, "5120", "Charitable Donations", kNoText, "", 4},
    {50, "5121", "Courses and Training", kNoText, "", 4},
    {51, "5122", "Dues and Memberships", kNoText, "", 4},
    {52, "5123", "Magazines and Books", kNoText, "", 4},
    {53, "5124", "Promo and Gifts", kNoText, "", 4},
    {54, "5125", "Telephone Long Distance Charges", kNoText, "", 4},
    {55, "5126", "Advertising Yellow Pages", kNoText, "", 4},
    {56, "5127", "Small Tools", kNoText, "", 4},
    {57, "6000", "Rent on Building", kNoText, "", 4},
    {58, "6002", "Electricity", kNoText, "", 4},
    {59, "6003", "Insurance", kNoText, "", 4},
    {60, "6004", "Water", kNoText, "", 4},
    {61, "6005", "Property Taxes", kNoText, "", 4},
    {62, "7121", "Depreciation Computer Equipment", kNoText, "", 4},
    {63, "7122", "Depreciation Furniture & Fixtures", kNoText, "", 4},
    {64, "7820", "Misc Income and Expense", kNoText, "", 4},
    {65, "8000", "Management Compensation", kNoText, "", 4},
    {66, "9020", "Gain/Loss Foreign Exchange - ", kC2, "", 4},
    {67, "9021", "Gain/Loss Foreign Exchange - ", kC3, "", 4},
    {68, "9025", "Bad Debts", kNoText, "", 4},
    {69, "9030", "Purchase Discounts - ", kC1, "", 4},
    {70, "9031", "Purchase Discounts - ", kC2, "", 4},
    {71, "9032", "Purchase Discounts - ", kC3, "", 4},
    {72, "2001", "Revenue Collected in Advance", kNoText, "", 2},
    {73, "5128", "Freight", kNoText, "", 4},
    {74, "9075", "Income Tax", kNoText, "", 4},
    {75, "2210", "Mastercard", kNoText, "", 2},
};
// Account 3110. AddSampleGLAccntRows sets a flag on this one account only, so the constant has to
// follow if the chart is renumbered.
constexpr int kRetainedEarningsID = 32;

// Finds an account's ID by its number, for example 14 for "1200". The string_view parameter makes
// the comparison one of text; two plain char pointers would be compared by address.
int AccountID(std::string_view number) {
    for (const TSampleAccount& a : kAccounts) {
        if (number == a.Number) return a.ID;
    }
    // A number missing from kAccounts is a mistake in the tables of this file, so it stops the
    // writing instead of storing a line without a valid account.
    throw std::logic_error("no sample account " + std::string(number));
}

// Budgets: the same amount in each of the twelve periods of this year.
struct TSampleBudget {
    // An account ID, unlike the voucher lines, which use account numbers: 34 is Sales.
    int GLAccountID;
    // Signed as in the journal, with revenue negative and expenses positive. The amounts of one
    // period add up to -9295, a budgeted profit of 9295.
    const char* Amount;
};
constexpr TSampleBudget kBudgets[] = {
    {33, "20200"}, {34, "-80000"}, {38, "45000"}, {39, "250"}, {40, "300"}, {41, "250"},
    {42, "400"},   {43, "160"},    {44, "100"},   {54, "300"}, {55, "150"}, {57, "1500"},
    {58, "120"},   {62, "100"},    {63, "125"},   {74, "1750"},
};

// A voucher's fixed values; descriptions that carry month or country texts
// are made in JVDescription.
struct TSampleJV {
    // Runs from 0 to 33 without gaps. The voucher number is 1001 + JVID, and JVDescription and the
    // flags in AddSampleJVRows pick out vouchers by this ID.
    int JVID;
    TSampleDay DateKind;
    // Day of the month for the LastMonth and ThisMonth kinds; 0 in the rows dated at a month's
    // end.
    int Day;
    const char* Source;  // "GL", "AP" or "AR"
    // Null only where JVDescription has a case for the voucher; a null without such a case would
    // be turned into a std::string, which is undefined.
    const char* Description;
    int PartyID;    // vendor or customer; 0 for none
    // 0 is a real invoice ID here, that of vouchers 2 and 3, so Source and not this value decides
    // whether a voucher has an invoice.
    int InvoiceID;  // AP or AR invoice
    // The total of the voucher's debit lines, kept by hand in step with kLines. Voucher 3 has
    // debits of 200, 1695 and 3499.80, which make 5394.80.
    const char* JVAmount;  // null for the opening voucher, computed
};

constexpr TSampleJV kVouchers[] = {
    {0, TSampleDay::MonthBeforeLastEnd, 0, "GL", "To record setup of company", 0, 0, nullptr},
    {1, TSampleDay::MonthBeforeLastEnd, 0, "GL", nullptr, 0, 0, "24723"},
    {2, TSampleDay::LastMonth, 1, "AP", nullptr, 10001, 0, "1500"},
    {3, TSampleDay::LastMonth, 4, "AR", "AR Invoice 10251", 10000, 0, "5394.80"},
    {4, TSampleDay::LastMonth, 7, "AR", "AR Invoice 10252", 10002, 1, "28530.53"},
    {5, TSampleDay::LastMonth, 8, "AP", "AP Invoice 1126001", 10006, 1, "1027.20"},
    {6, TSampleDay::LastMonth, 10, "AP", "AP Invoice 77203", 10003, 2, "251.85"},
    {7, TSampleDay::LastMonth, 10, "AP", "AP Invoice 298220", 10002, 3, "133.75"},
    {8, TSampleDay::LastMonth, 12, "AR", "AR Invoice 10253", 10017, 2, "4949.91"},
    {9, TSampleDay::LastMonth, 15, "AR", "AR Invoice 10254", 10004, 3, "91322.56"},
    {10, TSampleDay::LastMonth, 24, "AR", "AR Invoice 10255", 10001, 4, "4509.35"},
    {11, TSampleDay::LastMonthEnd, 0, "AP", "AP Invoice 103", 10000, 4, "455.07"},
    {12, TSampleDay::LastMonthEnd, 0, "AP", nullptr, 10009, 5, "3127.43"},
    {13, TSampleDay::LastMonthEnd, 0, "AP", nullptr, 10008, 6, "4156.78"},
    {14, TSampleDay::LastMonthEnd, 0, "GL", "To record AR payments entered to old system", 0, 0, "76000"},
    {15, TSampleDay::LastMonthEnd, 0, "GL", "To record depreciation", 0, 0, "225"},
    {16, TSampleDay::LastMonthEnd, 0, "GL", "To accrue income tax", 0, 0, "1750"},
    {17, TSampleDay::LastMonthEnd, 0, "GL", "To record salary", 0, 0, "20250"},
    {18, TSampleDay::LastMonthEnd, 0, "GL", nullptr, 0, 0, "15"},
    {19, TSampleDay::LastMonthEnd, 0, "GL", nullptr, 0, 0, "12"},
    {20, TSampleDay::LastMonthEnd, 0, "GL", nullptr, 0, 0, "8.80"},
    {21, TSampleDay::LastMonthEnd, 0, "GL", nullptr, 0, 0, "32289.39"},
    {22, TSampleDay::ThisMonth, 1, "AP", nullptr, 10001, 7, "1500"},
    {23, TSampleDay::ThisMonth, 1, "AP", "AP Invoice 88350", 10007, 9, "82509.84"},
    {24, TSampleDay::ThisMonth, 1, "AP", "AP Invoice 300229", 10005, 10, "9401.40"},
    {25, TSampleDay::ThisMonth, 1, "AR", "AR Invoice 10256", 10003, 5, "449.91"},
    {26, TSampleDay::ThisMonth, 2, "AP", "AP Invoice 30205", 10004, 8, "627.45"},
    {27, TSampleDay::ThisMonth, 2, "AR", "AR Invoice 10257", 10000, 6, "85840.50"},
    {28, TSampleDay::ThisMonth, 2, "AR", "AR Invoice 10258", 10001, 7, "813.30"},
    {29, TSampleDay::ThisMonth, 2, "AR", "AR Invoice 10259", 10004, 8, "10171.50"},
    {30, TSampleDay::ThisMonth, 2, "AR", "AR Invoice 10260", 10003, 9, "971.76"},
    {31, TSampleDay::ThisMonth, 3, "AR", "AR Invoice 10261", 10002, 10, "1672.68"},
    {32, TSampleDay::ThisMonth, 3, "AR", "AR Invoice 10262", 10001, 11, "521.07"},
    {33, TSampleDay::ThisMonth, 8, "AP", "AP Invoice 1207231", 10006, 11, "1003.13"},
};

// The opening voucher's lines: Constant + PerMonth x m, m the month before last.
struct TOpeningLine {
    // The opening balances grow with the calendar month, as if the same business had been done in
    // each month of the year so far. For m = 5, Sales stands at -79875 x 5 = -399375 and retained
    // earnings at -262719 + 11125 x 5 = -207094.
    const char* Account;
    long Constant;
    long PerMonth;
};
// Both columns must add up to zero separately, or the voucher would balance in some months and not
// in others. The debits come to 271719 plus 70725 per month, the two figures AddSampleJVRows uses
// for the voucher's amount. The exchange lines follow from the foreign balances: 15000 in account
// 1006 at 1.47 is worth 7050 more in home currency, and that is the first 9020 line.
constexpr TOpeningLine kOpeningLines[] = {
    {"1005", 20000, 0},   {"1006", 15000, 0},   {"9020", 7050, 0},       {"1007", 700, 0},
    {"9021", 938, 0},     {"1111", 51500, 0},   {"1121", 18500, 0},      {"9020", 8695, 0},
    {"1131", 6000, 0},    {"9021", 8040, 0},    {"1200", 118296, 0},     {"1721", 8000, 0},
    {"1722", 9000, 0},    {"1821", -4000, -100}, {"1822", -5000, -125},  {"2050", 0, -1750},
    {"3110", -262719, 11125}, {"3111", 0, 20250}, {"4000", 0, -79875},   {"5000", 0, 45000},
    {"5110", 0, 200},     {"5111", 0, 300},     {"5112", 0, 250},        {"5113", 0, 450},
    {"5114", 0, 150},     {"5115", 0, 80},      {"5125", 0, 250},        {"5126", 0, 200},
    {"6000", 0, 1500},    {"6002", 0, 120},     {"7121", 0, 100},        {"7122", 0, 125},
    {"9075", 0, 1750},
};

// The lines of vouchers 1 to 33, voucher by voucher.
struct TSampleJVLine {
    // The lines of one voucher must stand together, since AddSampleJVDetRows restarts the line
    // number whenever this ID changes.
    int JVID;
    const char* Account;
    // Positive for a debit, negative for a credit; the lines of each voucher add up to zero.
    const char* Amount;
};
// Several vouchers are worked out from others, so an edit can spread. Voucher 12 clears last
// month's credits to 2041 (214.90 + 2912.53 = 3127.43), and voucher 13 those to 2040 against the
// 122.20 gathered in 1195. Voucher 21 revalues foreign balances at 1.5 and 2.2: account 1006 holds
// 15000 + 18500 - 8 = 33492, and half of that is 16746. Voucher 1 does the same for the opening
// balances, moving the exchange amounts from 9020 and 9021 to the accounts they belong to.
constexpr TSampleJVLine kLines[] = {
    {1, "1006", "7050"}, {1, "9020", "-7050"}, {1, "1122", "8695"}, {1, "9020", "-8695"},
    {1, "1007", "938"}, {1, "9021", "-938"}, {1, "1132", "8040"}, {1, "9021", "-8040"},
    {2, "6000", "1500"}, {2, "2110", "-1500"},
    {3, "4000", "-400"}, {3, "5000", "200"}, {3, "1200", "-200"}, {3, "4000", "-2670"}, {3, "5000", "1695"},
    {3, "1200", "-1695"}, {3, "2040", "-214.90"}, {3, "2041", "-214.90"}, {3, "1110", "3499.80"},
    {4, "4000", "-5659.50"}, {4, "5000", "3750"}, {4, "1200", "-3750"}, {4, "4000", "-1866.90"},
    {4, "5000", "1212.50"}, {4, "1200", "-1212.50"}, {4, "4000", "-9904.13"}, {4, "5000", "6137.50"},
    {4, "1200", "-6137.50"}, {4, "1120", "11857.50"}, {4, "9020", "5573.03"},
    {5, "5113", "450"}, {5, "5125", "310"}, {5, "5126", "200"}, {5, "1195", "67.20"}, {5, "2110", "-1027.20"},
    {6, "5112", "235.37"}, {6, "1195", "16.48"}, {6, "2110", "-251.85"},
    {7, "6002", "125"}, {7, "1195", "8.75"}, {7, "2110", "-133.75"},
    {8, "4000", "-1838.77"}, {8, "5000", "1125"}, {8, "1200", "-1125"}, {8, "4000", "-819"}, {8, "5000", "510"},
    {8, "1200", "-510"}, {8, "4000", "-422.14"}, {8, "5000", "235"}, {8, "1200", "-235"}, {8, "1130", "1316.20"},
    {8, "9021", "1763.71"},
    {9, "4000", "-2970"}, {9, "5000", "2250"}, {9, "1200", "-2250"}, {9, "4000", "-1012.50"}, {9, "5000", "675"},
    {9, "1200", "-675"}, {9, "4000", "-37625"}, {9, "5000", "28125"}, {9, "1200", "-28125"}, {9, "4000", "-12000"},
    {9, "2040", "-3752.53"}, {9, "2041", "-2912.53"}, {9, "1110", "60272.56"},
    {10, "4000", "-2625"}, {10, "5000", "1575"}, {10, "1200", "-1575"}, {10, "4000", "-80"}, {10, "5000", "40"},
    {10, "1200", "-40"}, {10, "2040", "-189.35"}, {10, "1110", "2894.35"},
    {11, "5110", "229"}, {11, "5114", "112"}, {11, "5116", "84.30"}, {11, "1195", "29.77"}, {11, "2110", "-455.07"},
    {12, "2041", "3127.43"}, {12, "2110", "-3127.43"},
    {13, "1195", "-122.20"}, {13, "2040", "4156.78"}, {13, "2110", "-4034.58"},
    {14, "1005", "51500"}, {14, "1006", "18500"}, {14, "1007", "6000"}, {14, "1111", "-51500"},
    {14, "1121", "-18500"}, {14, "1131", "-6000"},
    {15, "1821", "-100"}, {15, "1822", "-125"}, {15, "7121", "100"}, {15, "7122", "125"},
    {16, "2050", "-1750"}, {16, "9075", "1750"},
    {17, "1005", "-20250"}, {17, "3111", "20250"},
    {18, "5115", "15"}, {18, "1005", "-15"},
    {19, "5115", "12"}, {19, "1006", "-8"}, {19, "9020", "-4"},
    {20, "5115", "8.80"}, {20, "1007", "-4"}, {20, "9021", "-4.80"},
    {21, "1006", "16746"}, {21, "9020", "-16746"}, {21, "1122", "5928.75"}, {21, "9020", "-5928.75"},
    {21, "1007", "8035.20"}, {21, "9021", "-8035.20"}, {21, "1132", "1579.44"}, {21, "9021", "-1579.44"},
    {22, "6000", "1500"}, {22, "2110", "-1500"},
    {23, "1200", "77112"}, {23, "1195", "5397.84"}, {23, "2110", "-82509.84"},
    {24, "1200", "9401.40"}, {24, "2120", "-6267.60"}, {24, "9020", "-3133.80"},
    {25, "4000", "-82.50"}, {25, "5000", "56.25"}, {25, "1200", "-56.25"}, {25, "4000", "-280"},
    {25, "2040", "-25.38"}, {25, "2041", "-5.78"}, {25, "1110", "393.66"},
    {26, "5111", "586.40"}, {26, "1195", "41.05"}, {26, "2110", "-627.45"},
    {27, "4000", "-24750"}, {27, "5000", "16875"}, {27, "1200", "-16875"}, {27, "4000", "-11025"},
    {27, "5000", "7650"}, {27, "1200", "-7650"}, {27, "4000", "-11550"}, {27, "5000", "7365"},
    {27, "1200", "-7365"}, {27, "2040", "-3312.75"}, {27, "2041", "-3312.75"}, {27, "1110", "53950.50"},
    {28, "4000", "-110"}, {28, "5000", "75"}, {28, "1200", "-75"}, {28, "4000", "-580"}, {28, "2040", "-48.30"},
    {28, "1110", "738.30"},
    {29, "4000", "-1100"}, {29, "5000", "750"}, {29, "1200", "-750"}, {29, "4000", "-375"}, {29, "5000", "225"},
    {29, "1200", "-225"}, {29, "4000", "-4125"}, {29, "5000", "2812.50"}, {29, "1200", "-2812.50"},
    {29, "2040", "-392"}, {29, "2041", "-392"}, {29, "1110", "6384"},
    {30, "4000", "-44"}, {30, "5000", "30"}, {30, "1200", "-30"}, {30, "4000", "-15"}, {30, "5000", "9"},
    {30, "1200", "-9"}, {30, "4000", "-165"}, {30, "5000", "112.50"}, {30, "1200", "-112.50"},
    {30, "4000", "-21.75"}, {30, "5000", "14.55"}, {30, "1200", "-14.55"}, {30, "4000", "-2.40"},
    {30, "5000", "1.20"}, {30, "1200", "-1.20"}, {30, "4000", "-110.25"}, {30, "5000", "76.50"},
    {30, "1200", "-76.50"}, {30, "4000", "-8.90"}, {30, "5000", "5.65"}, {30, "1200", "-5.65"},
    {30, "4000", "-94.75"}, {30, "5000", "58.75"}, {30, "1200", "-58.75"}, {30, "4000", "-77"},
    {30, "5000", "49.10"}, {30, "1200", "-49.10"}, {30, "2040", "-37.73"}, {30, "2041", "-37.73"},
    {30, "1110", "614.51"},
    {31, "4000", "-132"}, {31, "5000", "60"}, {31, "1200", "-60"}, {31, "4000", "-33.75"}, {31, "5000", "13.50"},
    {31, "1200", "-13.50"}, {31, "4000", "-123.75"}, {31, "5000", "56.25"}, {31, "1200", "-56.25"},
    {31, "4000", "-108.75"}, {31, "5000", "48.50"}, {31, "1200", "-48.50"}, {31, "4000", "-12"},
    {31, "5000", "4"}, {31, "1200", "-4"}, {31, "4000", "-165.38"}, {31, "5000", "76.50"}, {31, "1200", "-76.50"},
    {31, "4000", "-360.45"}, {31, "5000", "152.55"}, {31, "1200", "-152.55"}, {31, "4000", "-113.70"},
    {31, "5000", "47"}, {31, "1200", "-47"}, {31, "4000", "-115.50"}, {31, "5000", "49.10"},
    {31, "1200", "-49.10"}, {31, "1120", "776.85"}, {31, "9020", "388.43"},
    {32, "4000", "-200"}, {32, "4000", "-106.40"}, {32, "4000", "-36.75"}, {32, "5000", "25.50"},
    {32, "1200", "-25.50"}, {32, "4000", "-40"}, {32, "4000", "-80"}, {32, "2040", "-32.42"},
    {32, "1110", "495.57"},
    {33, "5113", "450"}, {33, "5125", "287.50"}, {33, "5126", "200"}, {33, "1195", "65.63"},
    {33, "2110", "-1003.13"},
};

// The description of the two conversion vouchers, 1 and 21. The variant Other leaves out the name
// of the home currency; the rates are text only and must match the figures in kLines.
std::string ConversionText(const TSampleContext& c, const char* rates) {
    if (c.Is(TSampleCountry::Other)) return std::string("To record mth-end currency conversion @ ") + rates;
    return std::string("To record mth-end currency conversion to ") + CountryText(c.Country, kC1) + " @ " + rates;
}

// The rate goes in as it stands, so the caller supplies the leading " @"; for the home currency it
// is empty and the text ends with the month.
std::string ReconcileText(const TSampleContext& c, TCountryText currency, const char* rate) {
    return std::string("To reconcile ") + CountryText(c.Country, currency) + " bank to " + c.LastMonthSlashText() +
           rate;
}

// Builds the descriptions that depend on the country or the month and passes the others through
// from kVouchers. Each voucher whose Description is null has its case here.
std::string JVDescription(const TSampleContext& c, const TSampleJV& v) {
    switch (v.JVID) {
        case 1: return ConversionText(c, "1.47/2.34");
        case 2: return "AP Invoice " + c.LastMonthText() + "R";
        case 12: return "AP Invoice " + c.LastMonthText() + "P";
        case 13: return "AP Invoice " + c.LastMonthText() + "G";
        case 18: return ReconcileText(c, kC1, "");
        case 19: return ReconcileText(c, kC2, " @1.5");
        case 20: return ReconcileText(c, kC3, " @2.2");
        case 21: return ConversionText(c, "1.5/2.2");
        case 22: return "AP Invoice " + c.ThisMonthText() + "R";
        default: return v.Description;
    }
}

}  // namespace

void AddSampleGLAccntRows(const TSampleContext& c) {
    TSampleTable table("GLAccnt");
    for (const TSampleAccount& a : kAccounts) {
        // Account 13, for instance, has an empty prefix, so its name is the country's text
        // followed by " Receivable".
        std::string name = a.Prefix;
        if (a.CountryText != kNoText) name += CountryText(c.Country, static_cast<TCountryText>(a.CountryText));
        name += a.Suffix;
        table.Append({a.ID, a.Number, name, "", a.Type, a.ID == kRetainedEarningsID, false});
    }
}

void AddSampleGLBudgetRows(const TSampleContext& c) {
    TSampleTable table("GLBudget");
    for (const TSampleBudget& b : kBudgets) {
        std::vector<Variant> row = {b.GLAccountID, Null(), Null(), Null(), c.Dates.ThisYear, "B", Null()};
        // The seven leading fields are followed by one amount for each period, so the row has 19
        // values and their order must match the table's fields.
        row.insert(row.end(), 12, Amount(b.Amount));
        table.Append(row);
    }
}

void AddSampleJVRows(const TSampleContext& c) {
    TSampleTable table("JV");
    for (const TSampleJV& v : kVouchers) {
        // Starts from this month and moves the voucher back where its date lies earlier. The last
        // branch takes both LastMonth and LastMonthEnd. Run in January, vouchers 0 and 1 fall in
        // period 11 and vouchers 2 to 21 in period 12 of the previous year, the rest in period 1
        // of this year.
        int year = c.Dates.ThisYear, period = c.Dates.ThisMonth;
        if (v.DateKind == TSampleDay::MonthBeforeLastEnd) {
            year = c.Dates.TwoMonthsAgoYear;
            period = c.Dates.TwoMonthsAgo;
        } else if (v.DateKind != TSampleDay::ThisMonth) {
            year = c.Dates.LastMonthYear;
            period = c.Dates.LastMonth;
        }
        const std::string source = v.Source;
        const bool ap = source == "AP", ar = source == "AR";
        // Only voucher 0 has no fixed amount. Its total is the sum of the debits in kOpeningLines:
        // for month 5, 70725 x 5 + 271719 = 625344.
        const Variant amount = v.JVAmount != nullptr
                                   ? Amount(v.JVAmount)
                                   : Variant(Currency::FromUnits(70725L * c.Dates.TwoMonthsAgo + 271719));
        // Decides by the voucher's source and not by a zero ID, because invoice ID 0 must be
        // stored as 0 and not as null.
        const auto party = [&](bool used, int id) { return used ? Variant(id) : Null(); };
        // Vendor and AP invoice come before customer and AR invoice, and a GL voucher leaves all
        // four null. Of the closing flags, the second is set for the two currency conversions,
        // vouchers 1 and 21, and the third for these and the month-end entries 15 to 20. Voucher
        // 14, though also dated at the month's end, has neither.
        table.Append({v.JVID, year, period, 1001 + v.JVID, v.Source, source == "GL" ? "JV" : "Inv",
                      c.DateOf(v.DateKind, v.Day),
                      JVDescription(c, v), party(ap, v.PartyID), party(ap, v.InvoiceID), Null(),
                      party(ar, v.PartyID), party(ar, v.InvoiceID), Null(), Null(), amount, false,
                      v.JVID == 1 || v.JVID == 21, v.JVID == 1 || (v.JVID >= 15 && v.JVID <= 21)});
    }
}

void AddSampleJVCtlRows(const TSampleContext&) {
    TSampleTable table("JVCtl");
    // One past the last voucher's ID, 33, and its number, 1034. A voucher added to kVouchers
    // raises both.
    table.Append({34, 1035});
}

// Voucher 0 is written first and apart, because its amounts are computed from the month while
// those of the other vouchers are fixed.
void AddSampleJVDetRows(const TSampleContext& c) {
    TSampleTable table("JVDet");
    const long m = c.Dates.TwoMonthsAgo;
    int seq = 0;
    for (const TOpeningLine& l : kOpeningLines) {
        // The leading 0 is the opening voucher's JVID. Its 33 lines are numbered from 1, and
        // AccountID may throw here or in the loop below.
        table.Append({0, ++seq, AccountID(l.Account), Null(), Null(), Null(),
                      Variant(Currency::FromUnits(l.Constant + l.PerMonth * m))});
    }
    // No entry of kLines has voucher 0, so the first one already differs and resets the count left
    // over from the opening lines.
    int jvid = 0;
    for (const TSampleJVLine& l : kLines) {
        // A new voucher starts its numbering at 1 again. Should a voucher's lines be split in
        // kLines, the second part would repeat line numbers already used.
        if (l.JVID != jvid) {
            jvid = l.JVID;
            seq = 0;
        }
        table.Append({l.JVID, ++seq, AccountID(l.Account), Null(), Null(), Null(), Amount(l.Amount)});
    }
}

}  // namespace ostrel
