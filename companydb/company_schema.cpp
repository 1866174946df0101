// The 54 company tables as data (see company_schema.h). Tables that the suite
// defines alike share one description: the three sub-account levels, the actual
// and budget amounts, and the contact fields of vendor contacts, customer
// contacts and salespeople.

#include "companydb/company_schema.h"

#include <algorithm>
#include <array>

#include "storage/lib/ansi_text.h"

namespace ostrel {

namespace {

// Describes the company database as compile-time constants and hands that description to the code
// that creates, checks and drops the tables. A table has an array of fields and, where it needs
// one, an array of indexes; kCompanyTables ties the two to the table's name. CompanyTables gives
// out a view of that list and FindCompanyTable searches it by name, while CompanyTableOptions
// supplies the creation settings that go beside it. Nothing here opens or writes a table, and the
// data is constant, so no call has to come before another.
constexpr bool kRequired = true;

// Goes with the nameless first entry of an index array. It asks for no case folding, so a text key
// such as UserName treats two spellings in different letter case as two keys.
constexpr TIndexOptions kPrimary{ixPrimary, ixUnique};
// A plain ascending index: duplicates are accepted, so it serves for lookups and sorting and
// enforces nothing.
constexpr TIndexOptions kNone{};
// Used for codes and numbers. Without ixCaseInsensitive, the codes "ab1" and "AB1" count as
// different values and can both be stored.
constexpr TIndexOptions kUnique{ixUnique};
constexpr TIndexOptions kCaseInsensitive{ixCaseInsensitive};
// Used for names people type: once "Retail" is stored, "RETAIL" is refused as a duplicate.
constexpr TIndexOptions kUniqueCaseInsensitive{ixUnique, ixCaseInsensitive};
// Turns the whole index around, every field of it. An index that mixes directions names its
// descending fields in the fourth member instead, as one in kJVIndexes does.
constexpr TIndexOptions kDescending{ixDescending};

// Builds one field array from two at compile time, so that tables can share a block of columns and
// still have their own identifiers in front. The sizes add up in the return type: two identifiers
// and the 13 fields of kPersonFields give 15 columns. The order of the arguments is the column
// order of the table.
template <std::size_t N, std::size_t M>
constexpr std::array<TCompanyField, N + M> Join(const std::array<TCompanyField, N>& First,
                                                const std::array<TCompanyField, M>& Second) {
    // The braces give every element a value before the copies start; the two copies then overwrite
    // all N + M of them.
    std::array<TCompanyField, N + M> joined{};
    std::copy(First.begin(), First.end(), joined.begin());
    // The second block starts right behind the first: with N = 2 and M = 13 it fills positions 2
    // to 14, the last one of the array.
    std::copy(Second.begin(), Second.end(), joined.begin() + N);
    return joined;
}

// ---------------------------------------------------------------------------
// Company, users, ledger and statements

constexpr auto kCompanyFields = std::to_array<TCompanyField>({
    {"CompanyNo", ftSmallint},
    {"CompanyName", ftString, 40},
    {"FiscalYear", ftSmallint},
    {"YearEndMonth", ftSmallint},
    {"DefaultPeriodYYYY", ftSmallint},
    {"DefaultPeriodPP", ftSmallint},
    {"WPeriodFromYYYY", ftSmallint},
    {"WPeriodFromPP", ftSmallint},
    {"WPeriodToYYYY", ftSmallint},
    {"WPeriodToPP", ftSmallint},
    {"EPeriodFromYYYY", ftSmallint},
    {"EPeriodFromPP", ftSmallint},
    {"EPeriodToYYYY", ftSmallint},
    {"EPeriodToPP", ftSmallint},
    {"DefaultCurrencyID", ftInteger},
    {"Notes", ftMemo},
    {"APInvPONumbers", ftBoolean},
    {"APInvDescriptions", ftBoolean},
    {"DfltSalesGLAccountID", ftInteger},
    {"DfltCOGSGLAccountID", ftInteger},
    {"DfltInventoryGLAccountID", ftInteger},
    {"AddressLine1", ftString, 35},
    {"AddressLine2", ftString, 35},
    {"AddressLine3", ftString, 35},
    {"Phone", ftString, 20},
    {"TaxNo", ftString, 35},
    {"ARInvoiceMessage", ftString, 120},
    {"ARInvoiceStyle", ftSmallint},
    {"ARInvoiceCopies", ftSmallint},
    {"ApplicationVersion", ftString, 8},
    {"BackupOnExit", ftSmallint},
});
// CompanyNo is the sole key. The schema itself doesn't hold the table to one row; a second row
// with another CompanyNo would be accepted.
constexpr auto kCompanyIndexes = std::to_array<TCompanyIndex>({{"", "CompanyNo", kPrimary}});

// The Boolean fields after Password are access rights, one per command group.
constexpr auto kUsersFields = std::to_array<TCompanyField>({
    {"UserName", ftString, 30},       {"Password", ftString, 30},     {"Security", ftBoolean},
    {"YourCompany", ftBoolean},       {"Banks", ftBoolean},           {"BankBook", ftBoolean},
    {"BankRec", ftBoolean},           {"Currencies", ftBoolean},      {"PackRepair", ftBoolean},
    {"Import", ftBoolean},            {"Purge", ftBoolean},           {"Vendors", ftBoolean},
    {"APInvoices", ftBoolean},        {"APCheques", ftBoolean},       {"VendorTypes", ftBoolean},
    {"APReports", ftBoolean},         {"Customers", ftBoolean},       {"ARInvoices", ftBoolean},
    {"ARPayments", ftBoolean},        {"Salesmen", ftBoolean},        {"CustomerTypes", ftBoolean},
    {"Items", ftBoolean},             {"Taxes", ftBoolean},           {"ARReports", ftBoolean},
    {"GLAccounts", ftBoolean},        {"JVs", ftBoolean},             {"GLBudget", ftBoolean},
    {"GLBalances", ftBoolean},        {"GLHistory", ftBoolean},       {"GLReports", ftBoolean},
    {"ItemTypes", ftBoolean},         {"Warehouses", ftBoolean},      {"InvReceipts", ftBoolean},
    {"InvAdjustments", ftBoolean},    {"InvTotals", ftBoolean},       {"InvHistory", ftBoolean},
    {"InvReports", ftBoolean},        {"SalesHistory", ftBoolean},    {"SalesReports", ftBoolean},
});
// The user name itself is the key, with no numeric identifier beside it, so renaming a user
// changes the primary key of the row.
constexpr auto kUsersIndexes = std::to_array<TCompanyIndex>({{"", "UserName", kPrimary}});

// The members of a field are name, type, size and required flag, in that order. The 0 in
// AccountType is there only to reach the flag, since a small integer takes no size. GLAccountID is
// what other tables store, so GLAccount and AccountName can be changed without touching them. It
// is a plain integer, not ftAutoInc, so the engine doesn't number it and whoever inserts a row
// must supply it.
constexpr auto kGLAccntFields = std::to_array<TCompanyField>({
    {"GLAccountID", ftInteger},
    {"GLAccount", ftString, 10, kRequired},
    {"AccountName", ftString, 50, kRequired},
    {"Notes", ftMemo},
    {"AccountType", ftSmallint, 0, kRequired},
    {"RetainedEarnings", ftBoolean},
    {"Suspended", ftBoolean},
});
// An index is chosen by its own name, which can differ from its field: AccountName1 sorts by
// AccountName. GLAccount is text and sorts as text, so "1000" comes before "200" unless the
// numbers have equal length.
constexpr auto kGLAccntIndexes = std::to_array<TCompanyIndex>({
    {"", "GLAccountID", kPrimary},
    {"AccountName1", "AccountName", kUniqueCaseInsensitive},
    {"GLAccount", "GLAccount", kUnique},
    {"AccountType", "AccountType", kNone},
});

// GLAcSub1, GLAcSub2 and GLAcSub3.
constexpr auto kGLAcSubFields = std::to_array<TCompanyField>({
    {"SubAccountID", ftInteger},
    {"SubAccount", ftString, 5, kRequired},
    {"SubAccountName", ftString, 12, kRequired},
    {"Suspended", ftBoolean},
});
// Index names and uniqueness apply within one table. The three levels can therefore share this
// array, and the code "01" may exist once in GLAcSub1 and once more in GLAcSub2. Other tables
// refer to the levels through separate columns, SubAccount1ID to SubAccount3ID.
constexpr auto kGLAcSubIndexes = std::to_array<TCompanyIndex>({
    {"", "SubAccountID", kPrimary},
    {"SubAccountName1", "SubAccountName", kUniqueCaseInsensitive},
    {"SubAccount", "SubAccount", kUnique},
});

// GLActual and GLBudget: one row per account key and fiscal year.
constexpr auto kYearAmountFields = std::to_array<TCompanyField>({
    {"GLAccountID", ftInteger, 0, kRequired},
    {"SubAccount1ID", ftInteger},
    {"SubAccount2ID", ftInteger},
    {"SubAccount3ID", ftInteger},
    {"GLYear", ftSmallint, 0, kRequired},
    {"ActualBudget", ftString, 1, kRequired},
    {"OpeningBal", ftCurrency},
    {"Amount1", ftCurrency},
    {"Amount2", ftCurrency},
    {"Amount3", ftCurrency},
    {"Amount4", ftCurrency},
    {"Amount5", ftCurrency},
    {"Amount6", ftCurrency},
    {"Amount7", ftCurrency},
    {"Amount8", ftCurrency},
    {"Amount9", ftCurrency},
    {"Amount10", ftCurrency},
    {"Amount11", ftCurrency},
    {"Amount12", ftCurrency},
});
// ActualBudget is not part of the key, so one table holds a single row per account, sub-accounts
// and year whatever that column says; actual and budget figures stay apart by being in two tables.
// GLAccountIDYear exists because the sub-accounts stand between GLAccountID and GLYear in the
// primary key: it finds the rows of account 12 in 2020 across all its sub-accounts as one range.
constexpr auto kYearAmountIndexes = std::to_array<TCompanyIndex>({
    {"", "GLAccountID;SubAccount1ID;SubAccount2ID;SubAccount3ID;GLYear", kPrimary},
    {"GLAccountID", "GLAccountID", kNone},
    {"SubAccount1ID", "SubAccount1ID", kNone},
    {"SubAccount2ID", "SubAccount2ID", kNone},
    {"SubAccount3ID", "SubAccount3ID", kNone},
    {"GLAccountIDYear", "GLAccountID;GLYear", kNone},
});

// GLHistID is an ftAutoInc column, so the engine numbers the rows as they are added. The account,
// year, period, source, number, date and amount are required, while the sub-accounts and the
// identifiers of the originating document may stay empty, because a row comes from one kind of
// document and not from all of them.
constexpr auto kGLHistFields = std::to_array<TCompanyField>({
    {"GLHistID", ftAutoInc},
    {"GLAccountID", ftInteger, 0, kRequired},
    {"SubAccount1ID", ftInteger},
    {"SubAccount2ID", ftInteger},
    {"SubAccount3ID", ftInteger},
    {"GLYear", ftSmallint, 0, kRequired},
    {"GLPeriod", ftSmallint, 0, kRequired},
    {"Source", ftString, 2, kRequired},
    {"TransType", ftString, 3},
    {"JVNumber", ftInteger, 0, kRequired},
    {"TransDate", ftDate, 0, kRequired},
    {"Amount", ftCurrency, 0, kRequired},
    {"TransDescription", ftString, 60},
    {"VendorID", ftInteger},
    {"APInvoiceID", ftInteger},
    {"ChequeID", ftInteger},
    {"CustomerID", ftInteger},
    {"ARInvoiceID", ftInteger},
    {"PaymentID", ftInteger},
    {"AdjustmentID", ftInteger},
    {"JVID", ftInteger},
    {"Reconciled", ftBoolean},
    {"Reconciling", ftBoolean},
});
// GLAccountIDPeriodDateJV reads the history of one account in time order. PeriodDateJVDESC reads
// the whole table newest first; GLHistID at its end settles ties, so of two rows with the same
// year, period, date and number, the one with the higher GLHistID comes first.
constexpr auto kGLHistIndexes = std::to_array<TCompanyIndex>({
    {"", "GLHistID", kPrimary},
    {"GLAccountIDPeriodDateJV",
     "GLAccountID;SubAccount1ID;SubAccount2ID;SubAccount3ID;GLYear;GLPeriod;TransDate;JVNumber", kNone},
    {"PeriodDateJVDESC", "GLYear;GLPeriod;TransDate;JVNumber;GLHistID", kDescending},
    {"GLPeriod", "GLPeriod", kNone},
    {"GLYear", "GLYear", kNone},
    {"GLAccountID", "GLAccountID", kNone},
    {"SubAccount1ID", "SubAccount1ID", kNone},
    {"SubAccount2ID", "SubAccount2ID", kNone},
    {"SubAccount3ID", "SubAccount3ID", kNone},
    {"JVID", "JVID", kNone},
    {"Source", "Source", kNone},
    {"TransType", "TransType", kNone},
    {"TransDate", "TransDate", kNone},
    {"Reconciled", "Reconciled", kNone},
    {"Reconciling", "Reconciling", kNone},
});

// Much the same columns as in GLHist, but none of them is required here: a row can be saved
// incomplete in this table, while GLHist refuses it without its account, period, number, date or
// amount. JVID identifies the row; JVNumber is a separate value that may repeat.
constexpr auto kJVFields = std::to_array<TCompanyField>({
    {"JVID", ftInteger},
    {"GLYear", ftSmallint},
    {"GLPeriod", ftSmallint},
    {"JVNumber", ftInteger},
    {"Source", ftString, 2},
    {"TransType", ftString, 3},
    {"TransDate", ftDate},
    {"TransDescription", ftString, 60},
    {"VendorID", ftInteger},
    {"APInvoiceID", ftInteger},
    {"ChequeID", ftInteger},
    {"CustomerID", ftInteger},
    {"ARInvoiceID", ftInteger},
    {"PaymentID", ftInteger},
    {"AdjustmentID", ftInteger},
    {"JVAmount", ftCurrency},
    {"Posted", ftBoolean},
    {"AutoReverse", ftBoolean},
    {"Recurring", ftBoolean},
});
// PeriodJVNumber makes the number unique within a period, not overall: 2020/1/15 and 2020/2/15 can
// both exist, a second 2020/1/15 is refused. Its DESC twin only sorts, so the rule rests on the
// first one. In the last index the fourth member lists the fields that descend: of two rows
// described "Rent" and "RENT" in periods 3 and 5 of the same year, the one in period 5 comes
// first.
constexpr auto kJVIndexes = std::to_array<TCompanyIndex>({
    {"", "JVID", kPrimary},
    {"Source", "Source", kNone},
    {"TransType", "TransType", kNone},
    {"JVNumber", "JVNumber", kNone},
    {"Posted", "Posted", kNone},
    {"Recurring", "Recurring", kNone},
    {"PeriodJVNumber", "GLYear;GLPeriod;JVNumber", kUnique},
    {"PeriodJVNumberDESC", "GLYear;GLPeriod;JVNumber", kDescending},
    {"DateJVNumber", "TransDate;JVNumber", kNone},
    {"DateJVNumberDESC", "TransDate;JVNumber", kDescending},
    // The description ascends without regard to case; the period and number descend.
    {"Description_PeriodJVNumberDESC", "TransDescription;GLYear;GLPeriod;JVNumber", kCaseInsensitive,
     "GLYear;GLPeriod;JVNumber"},
});

// LineDescription holds 30 characters, half of the 60 of TransDescription in the JV table, so a
// text taken over from there may not fit.
constexpr auto kJVDetFields = std::to_array<TCompanyField>({
    {"JVID", ftInteger},
    {"Seq", ftInteger},
    {"GLAccountID", ftInteger},
    {"SubAccount1ID", ftInteger},
    {"SubAccount2ID", ftInteger},
    {"SubAccount3ID", ftInteger},
    {"GLAmount", ftCurrency},
    {"LineDescription", ftString, 30},
});
// Seq has to be distinct only within one JVID, so numbering can start again for each parent row.
// The key also keeps the lines of one JVID together and in Seq order.
constexpr auto kJVDetIndexes = std::to_array<TCompanyIndex>({
    {"", "JVID;Seq", kPrimary},
    {"GLAccountID", "GLAccountID", kNone},
    {"SubAccount1ID", "SubAccount1ID", kNone},
    {"SubAccount2ID", "SubAccount2ID", kNone},
    {"SubAccount3ID", "SubAccount3ID", kNone},
});

// Holds the next values for JVID and JVNumber, which are plain integers in the JV table and so are
// not numbered by the engine. The table has no key, so its row is read by position and not looked
// up, and nothing in the schema prevents a second row.
constexpr auto kJVCtlFields = std::to_array<TCompanyField>({
    {"NextJVID", ftInteger},
    {"NextJVNumber", ftInteger},
});

// StmtID is marked required although it is also the primary key; the tables below FStmt carry the
// same identifier to say which statement they belong to.
constexpr auto kFStmtFields = std::to_array<TCompanyField>({
    {"StmtID", ftInteger, 0, kRequired},
    {"StmtTitle", ftString, 40, kRequired},
    {"ColumnFormat", ftString, 40, kRequired},
    {"Notes", ftMemo},
});
// Unlike most name indexes here, StmtTitle1 is not unique: two statements may have the same title,
// and StmtID tells them apart.
constexpr auto kFStmtIndexes = std::to_array<TCompanyIndex>({
    {"", "StmtID", kPrimary},
    {"StmtTitle1", "StmtTitle", kCaseInsensitive},
});

// The inner braces make the pair one field. With a single pair of braces, the name and the type
// would be taken for two elements of the array. The other one-column tables are written the same
// way.
constexpr auto kFStmtCtlFields = std::to_array<TCompanyField>({{"NextStmtID", ftInteger}});

// A line has two numbers: Seq identifies it, LineNo gives it a place in the statement. FStmtLAc
// and FStmtLTo refer to a line by StmtID and Seq, so a change of Seq has to be carried into both,
// while LineNo can change alone.
constexpr auto kFStmtLinFields = std::to_array<TCompanyField>({
    {"StmtID", ftInteger, 0, kRequired},
    {"Seq", ftInteger},
    {"LineNo", ftInteger},
    {"LineHeading", ftString, 40},
    {"LineType", ftString, 14, kRequired},
});
// StmtIDLineNo is not unique, so lines can be renumbered one after another even when two of them
// share a LineNo for a moment.
constexpr auto kFStmtLinIndexes = std::to_array<TCompanyIndex>({
    {"", "StmtID;Seq", kPrimary},
    {"StmtIDLineNo", "StmtID;LineNo", kNone},
});

// AccountFrom and AccountTo are text of the same length as GLAccount in GLAccnt. If that column is
// widened, these two have to follow, or the longer account numbers can't be entered as limits.
// AccountTo may stay empty.
constexpr auto kFStmtLAcFields = std::to_array<TCompanyField>({
    {"StmtID", ftInteger, 0, kRequired},
    {"Seq", ftInteger, 0, kRequired},
    {"AccountFrom", ftString, 10, kRequired},
    {"AccountTo", ftString, 10},
    {"SubAccount1ID", ftInteger},
    {"SubAccount2ID", ftInteger},
    {"SubAccount3ID", ftInteger},
});
// A line can hold several ranges but not two that start at the same account. The sub-accounts are
// outside the key, so 4000 for one sub-account and 4000 for another can't both stand on the same
// line.
constexpr auto kFStmtLAcIndexes = std::to_array<TCompanyIndex>({{"", "StmtID;Seq;AccountFrom", kPrimary}});

// SeqEntered is numbered by the engine but is not the key; it only records the order in which the
// rows were added.
constexpr auto kFStmtLToFields = std::to_array<TCompanyField>({
    {"StmtID", ftInteger, 0, kRequired},
    {"Seq", ftInteger, 0, kRequired},
    {"TotalLineSeq", ftInteger, 0, kRequired},
    {"SeqEntered", ftAutoInc},
});
// The primary key sorts the entries of a line by TotalLineSeq, and SeqEntered1 sorts them as they
// were added: if totals 9 and then 4 are entered, the first gives 4, 9 and the second gives 9, 4.
// StmtIDTotalLineSeq goes the other way, from a total to the lines that name it.
constexpr auto kFStmtLToIndexes = std::to_array<TCompanyIndex>({
    {"", "StmtID;Seq;TotalLineSeq", kPrimary},
    {"StmtIDTotalLineSeq", "StmtID;TotalLineSeq", kNone},
    {"SeqEntered1", "StmtID;Seq;SeqEntered", kNone},
});

// One picture column and no key at all, so the row can be reached only by position.
constexpr auto kLogoFields = std::to_array<TCompanyField>({{"Logo", ftGraphic}});

// ---------------------------------------------------------------------------
// Vendors and payables

constexpr auto kVendorFields = std::to_array<TCompanyField>({
    {"VendorID", ftInteger},
    {"VendorNo", ftString, 10},
    {"VendorName", ftString, 40},
    {"AddressLine1", ftString, 35},
    {"AddressLine2", ftString, 35},
    {"City", ftString, 35},
    {"StateProv", ftString, 20},
    {"ZipCode", ftString, 10},
    {"Country", ftString, 20},
    {"Contact", ftString, 40},
    {"Phone", ftString, 20},
    {"Fax", ftString, 20},
    {"EMail", ftString, 40},
    {"WebPage", ftString, 30},
    {"Notes", ftMemo},
    {"TaxNo", ftString, 12},
    {"DefaultInvDescription", ftString, 40},
    {"DiscPC", ftFloat},
    {"DiscDays", ftSmallint},
    {"NetDays", ftSmallint},
    {"DelayDays", ftSmallint},
    {"CurrencyID", ftInteger},
    {"VendorTypeID", ftInteger},
    {"Suspended", ftBoolean},
});
// VendorNo must be unique but VendorName may repeat. VendorNo is text although NextVendorNo in
// VendCtl is an integer, so it sorts as text: "10" comes before "9".
constexpr auto kVendorIndexes = std::to_array<TCompanyIndex>({
    {"", "VendorID", kPrimary},
    {"VendorNo", "VendorNo", kUnique},
    {"VendorName1", "VendorName", kCaseInsensitive},
    {"CurrencyID", "CurrencyID", kNone},
    {"VendorTypeID", "VendorTypeID", kNone},
});

constexpr auto kVendTypeFields = std::to_array<TCompanyField>({
    {"VendorTypeID", ftInteger},
    {"TypeName", ftString, 40},
});
// Lists of types refuse a second name that differs only in letter case. The customer and item
// types follow the same pattern and reuse the index name TypeName1, which is possible because
// index names belong to their table.
constexpr auto kVendTypeIndexes = std::to_array<TCompanyIndex>({
    {"", "VendorTypeID", kPrimary},
    {"TypeName1", "TypeName", kUniqueCaseInsensitive},
});

// Two separate counters: one for the number that people see, one for the identifier that other
// tables store. VendorID is a plain integer, so an insert needs a value from outside the engine.
constexpr auto kVendCtlFields = std::to_array<TCompanyField>({
    {"NextVendorNo", ftInteger},
    {"NextVendorID", ftInteger},
});

// The person fields of vendor contacts, customer contacts and salespeople, after
// their identifiers.
constexpr auto kPersonFields = std::to_array<TCompanyField>({
    {"LastName", ftString, 30},
    {"FirstName", ftString, 30},
    {"JobTitle", ftString, 40},
    {"BusinessPhone", ftString, 20},
    {"BusinessPhoneExt", ftString, 10},
    {"BusinessPhone2", ftString, 20},
    {"BusinessPhone2Ext", ftString, 10},
    {"HomePhone", ftString, 20},
    {"Fax", ftString, 20},
    {"Cellular", ftString, 20},
    {"Pager", ftString, 20},
    {"EMail", ftString, 40},
    {"Notes", ftMemo},
});

// The two identifiers go in front of the shared columns, 15 in all. A change to kPersonFields also
// changes CContact and Salesman.
constexpr auto kVContactFields =
    Join(std::to_array<TCompanyField>({{"VendorID", ftInteger}, {"ContactID", ftAutoInc}}), kPersonFields);
// ContactID is numbered by the engine, so a vendor's contacts need not run 1, 2, 3.
// VendorIDFullName lists the contacts of one vendor by name, and FullName does so across all
// vendors. Neither is unique, so two contacts with the same name are accepted.
constexpr auto kVContactIndexes = std::to_array<TCompanyIndex>({
    {"", "VendorID;ContactID", kPrimary},
    {"FullName", "LastName;FirstName", kCaseInsensitive},
    {"VendorIDFullName", "VendorID;LastName;FirstName", kCaseInsensitive},
});

constexpr auto kVBalanceFields = std::to_array<TCompanyField>({
    {"VendorID", ftInteger},
    {"Balance", ftCurrency},
});
// One row at most per vendor. The balance is a stored figure; nothing in the schema derives it
// from the invoices, so code that changes those has to write it too.
constexpr auto kVBalanceIndexes = std::to_array<TCompanyIndex>({{"", "VendorID", kPrimary}});

// Owing is stored and not computed, which is what makes the index on it possible. The engine
// doesn't keep it in step with InvoiceAmount, PaidAmount and DiscountAmount, so a change to one of
// them must write Owing as well.
constexpr auto kAPInvFields = std::to_array<TCompanyField>({
    {"APInvoiceID", ftInteger},
    {"VendorID", ftInteger},
    {"InvoiceNo", ftString, 10},
    {"Description", ftString, 50},
    {"InvoiceDate", ftDate},
    {"DueDate", ftDate},
    {"DiscountDate", ftDate},
    {"InvoiceAmount", ftCurrency},
    {"PaidAmount", ftCurrency},
    {"DiscountAmount", ftCurrency},
    {"DiscPC", ftFloat},
    {"DiscountTaken", ftBoolean},
    {"Owing", ftCurrency},
    {"PurchaseOrderNo", ftString, 10},
    {"GLPeriod", ftSmallint},
    {"GLYear", ftSmallint},
    {"Posted", ftBoolean},
    {"CurrencyID", ftInteger},
});
// The invoice number is unique per vendor: two vendors may both send an invoice "1001", but a
// second "1001" from the same vendor is refused. ARInv has the opposite rule, where InvoiceNo
// alone is unique.
constexpr auto kAPInvIndexes = std::to_array<TCompanyIndex>({
    {"", "APInvoiceID", kPrimary},
    {"VendorIDInvoiceNo", "VendorID;InvoiceNo", kUnique},
    {"InvoiceNo", "InvoiceNo", kNone},
    {"VendorID", "VendorID", kNone},
    {"Posted", "Posted", kNone},
    {"InvoiceDateInvoiceNoDESC", "InvoiceDate;InvoiceNo", kDescending},
    {"DueDate", "DueDate", kNone},
    {"Owing", "Owing", kNone},
    {"CurrencyID", "CurrencyID", kNone},
});

constexpr auto kAPInvDetFields = std::to_array<TCompanyField>({
    {"APInvoiceID", ftInteger},
    {"Seq", ftInteger},
    {"GLAccountID", ftInteger},
    {"SubAccount1ID", ftInteger},
    {"SubAccount2ID", ftInteger},
    {"SubAccount3ID", ftInteger},
    {"GLAmount", ftCurrency},
});
// The account indexes find the lines that use a given account or sub-account without reading the
// whole table, for instance before one is deleted.
constexpr auto kAPInvDetIndexes = std::to_array<TCompanyIndex>({
    {"", "APInvoiceID;Seq", kPrimary},
    {"GLAccountID", "GLAccountID", kNone},
    {"SubAccount1ID", "SubAccount1ID", kNone},
    {"SubAccount2ID", "SubAccount2ID", kNone},
    {"SubAccount3ID", "SubAccount3ID", kNone},
});

// ARInvCtl has a counter with the same name, and the two run independently. An APInvoiceID and an
// ARInvoiceID can therefore be equal, and GLHist keeps them in separate columns.
constexpr auto kAPInvCtlFields = std::to_array<TCompanyField>({{"NextInvoiceID", ftInteger}});

// ChequeNo is an integer here and sorts by value, so 9 comes before 10. In ARPmt a column with the
// same name is text of 8 characters, so the two can't be compared without a conversion.
constexpr auto kAPCheqFields = std::to_array<TCompanyField>({
    {"ChequeID", ftInteger},
    {"ChequeNo", ftInteger},
    {"VendorID", ftInteger},
    {"BankID", ftInteger},
    {"GLYear", ftSmallint},
    {"GLPeriod", ftSmallint},
    {"ChequeDate", ftDate},
    {"ChequeAmount", ftCurrency},
    {"Reconciled", ftBoolean},
    {"Posted", ftBoolean},
    {"Void", ftBoolean},
});
// No index makes ChequeNo unique, so the same number can occur more than once, for example at two
// banks. Code that needs one particular row must go by ChequeID.
constexpr auto kAPCheqIndexes = std::to_array<TCompanyIndex>({
    {"", "ChequeID", kPrimary},
    {"ChequeNo", "ChequeNo", kNone},
    {"VendorIDChequeNo", "VendorID;ChequeNo", kNone},
    {"BankID", "BankID", kNone},
    {"VendorID", "VendorID", kNone},
    {"Posted", "Posted", kNone},
    {"Reconciled", "Reconciled", kNone},
    {"ChequeDateChequeNoDESC", "ChequeDate;ChequeNo", kDescending},
    {"GLYear", "GLYear", kNone},
    {"GLPeriod", "GLPeriod", kNone},
});

constexpr auto kAPChqCtlFields = std::to_array<TCompanyField>({{"NextChequeID", ftInteger}});

// Links invoices and cheques both ways: one cheque can pay several invoices, and one invoice can
// be paid by several cheques, each link with its own amount.
constexpr auto kAPInvChqFields = std::to_array<TCompanyField>({
    {"APInvoiceID", ftInteger},
    {"ChequeID", ftInteger},
    {"Seq", ftInteger},
    {"PaymentAmount", ftCurrency},
});
// A cheque and an invoice can be linked once only, so a further amount for the same pair has to be
// added to the existing row. ChequeIDSeq returns the invoices of a cheque in their Seq order.
constexpr auto kAPInvChqIndexes = std::to_array<TCompanyIndex>({
    {"", "APInvoiceID;ChequeID", kPrimary},
    {"ChequeIDSeq", "ChequeID;Seq", kNone},
    {"ChequeID", "ChequeID", kNone},
});

// ---------------------------------------------------------------------------
// Customers and receivables

constexpr auto kCustomerFields = std::to_array<TCompanyField>({
    {"CustomerID", ftInteger},
    {"CustomerNo", ftString, 10},
    {"CustomerName", ftString, 40},
    {"AddressLine1", ftString, 35},
    {"AddressLine2", ftString, 35},
    {"City", ftString, 35},
    {"StateProv", ftString, 20},
    {"ZipCode", ftString, 10},
    {"Country", ftString, 20},
    {"Contact", ftString, 40},
    {"Phone", ftString, 20},
    {"Fax", ftString, 20},
    {"EMail", ftString, 40},
    {"WebPage", ftString, 30},
    {"Tax1ID", ftInteger},
    {"Tax2ID", ftInteger},
    {"Tax1ExemptionNo", ftString, 13},
    {"Tax2ExemptionNo", ftString, 13},
    {"TaxNo", ftString, 12},
    {"CurrencyID", ftInteger},
    {"CreditLimit", ftCurrency},
    {"DiscPC", ftFloat},
    {"DiscDays", ftSmallint},
    {"NetDays", ftSmallint},
    {"COD", ftBoolean},
    {"Suspended", ftBoolean},
    {"PrintStatement", ftBoolean},
    {"AllowBackorders", ftBoolean},
    {"SalesmanID", ftInteger},
    {"CustomerTypeID", ftInteger},
    {"CustomerMessage", ftMemo},
    {"Notes", ftMemo},
    {"ShipToName", ftString, 40},
    {"ShipToAddressLine1", ftString, 35},
    {"ShipToAddressLine2", ftString, 35},
    {"ShipToCity", ftString, 35},
    {"ShipToStateProv", ftString, 20},
    {"ShipToZipCode", ftString, 10},
    {"ShipToCountry", ftString, 20},
});
// Follows the rules of Vendor: the number is unique, the name may repeat. The indexes on type,
// salesman and currency find the customers that refer to one of these.
constexpr auto kCustomerIndexes = std::to_array<TCompanyIndex>({
    {"", "CustomerID", kPrimary},
    {"CustomerNo", "CustomerNo", kUnique},
    {"CustomerName1", "CustomerName", kCaseInsensitive},
    {"CustomerTypeID", "CustomerTypeID", kNone},
    {"SalesmanID", "SalesmanID", kNone},
    {"CurrencyID", "CurrencyID", kNone},
});

constexpr auto kCusTypeFields = std::to_array<TCompanyField>({
    {"CustomerTypeID", ftInteger},
    {"TypeName", ftString, 40},
});
constexpr auto kCusTypeIndexes = std::to_array<TCompanyIndex>({
    {"", "CustomerTypeID", kPrimary},
    {"TypeName1", "TypeName", kUniqueCaseInsensitive},
});

constexpr auto kCustCtlFields = std::to_array<TCompanyField>({
    {"NextCustomerNo", ftInteger},
    {"NextCustomerID", ftInteger},
});

// The same 15-column layout as VContact, with CustomerID in place of VendorID.
constexpr auto kCContactFields =
    Join(std::to_array<TCompanyField>({{"CustomerID", ftInteger}, {"ContactID", ftAutoInc}}), kPersonFields);
constexpr auto kCContactIndexes = std::to_array<TCompanyIndex>({
    {"", "CustomerID;ContactID", kPrimary},
    {"FullName", "LastName;FirstName", kCaseInsensitive},
    {"CustomerIDFullName", "CustomerID;LastName;FirstName", kCaseInsensitive},
});

constexpr auto kCBalanceFields = std::to_array<TCompanyField>({
    {"CustomerID", ftInteger},
    {"Balance", ftCurrency},
});
constexpr auto kCBalanceIndexes = std::to_array<TCompanyIndex>({{"", "CustomerID", kPrimary}});

// One identifier and the shared columns, 14 in all. SalesmanID is a plain integer, unlike the
// ftAutoInc ContactID of the contact tables, so the engine doesn't supply it.
constexpr auto kSalesmanFields = Join(std::to_array<TCompanyField>({{"SalesmanID", ftInteger}}), kPersonFields);
// FullName is unique here, though not in the contact tables: a second salesperson with the same
// last and first name is refused, in whatever letter case.
constexpr auto kSalesmanIndexes = std::to_array<TCompanyIndex>({
    {"", "SalesmanID", kPrimary},
    {"FullName", "LastName;FirstName", kUniqueCaseInsensitive},
});

// Tax codes, tax rates, the exchange rate and the payment terms have columns of their own on the
// invoice. An invoice can so keep the values it was made with when Tax, Currency or Customer
// change later. Owing is a stored figure here too, and has to be written along with the amounts it
// depends on.
constexpr auto kARInvFields = std::to_array<TCompanyField>({
    {"ARInvoiceID", ftInteger},
    {"CustomerID", ftInteger},
    {"InvoiceNo", ftString, 10},
    {"WarehouseID", ftInteger},
    {"Description", ftString, 60},
    {"InvoiceDate", ftDate},
    {"InvoiceAmount", ftCurrency},
    {"PaidAmount", ftCurrency},
    {"DiscTakenAmount", ftCurrency},
    {"WriteOffAmount", ftCurrency},
    {"Owing", ftCurrency},
    {"DiscPC", ftFloat},
    {"DiscDays", ftSmallint},
    {"NetDays", ftSmallint},
    {"COD", ftBoolean},
    {"PurchaseOrderNo", ftString, 10},
    {"GLPeriod", ftSmallint},
    {"GLYear", ftSmallint},
    {"Printed", ftBoolean},
    {"Posted", ftBoolean},
    {"Tax1ID", ftInteger},
    {"Tax2ID", ftInteger},
    {"Tax1Code", ftString, 1},
    {"Tax2Code", ftString, 1},
    {"Tax1Rate", ftFloat},
    {"Tax2Rate", ftFloat},
    {"TaxableAmount1", ftCurrency},
    {"TaxableAmount2", ftCurrency},
    {"TaxableAmount3", ftCurrency},
    {"TaxableAmtCode1", ftString, 1},
    {"TaxableAmtCode2", ftString, 1},
    {"TaxableAmtCode3", ftString, 1},
    {"ExchangeRate", ftFloat},
    {"CurrencyID", ftInteger},
});
// InvoiceNo is unique over all customers, so CustomerIDInvoiceNo needs no rule of its own and only
// sorts the invoices of one customer.
constexpr auto kARInvIndexes = std::to_array<TCompanyIndex>({
    {"", "ARInvoiceID", kPrimary},
    {"CustomerIDInvoiceNo", "CustomerID;InvoiceNo", kNone},
    {"InvoiceNo", "InvoiceNo", kUnique},
    {"CustomerID", "CustomerID", kNone},
    {"GLYear", "GLYear", kNone},
    {"GLPeriod", "GLPeriod", kNone},
    {"Posted", "Posted", kNone},
    {"Printed", "Printed", kNone},
    {"InvoiceDateInvoiceNoDESC", "InvoiceDate;InvoiceNo", kDescending},
    {"Owing", "Owing", kNone},
    {"CurrencyID", "CurrencyID", kNone},
});

// There is no column for the line total; it has to be worked out from Quantity and UnitPrice, as 3
// at 2.50 gives 7.50. TaxCodes has the same length as in Item, and ItemOvDesc the same as
// ItemDescription, so either fits when copied from the item.
constexpr auto kARInvDetFields = std::to_array<TCompanyField>({
    {"ARInvoiceID", ftInteger},
    {"Seq", ftInteger},
    {"Quantity", ftFloat},
    {"ItemID", ftInteger},
    {"UnitPrice", ftCurrency},
    {"TaxCodes", ftString, 3},
    {"ItemOvDesc", ftString, 40},
});
constexpr auto kARInvDetIndexes = std::to_array<TCompanyIndex>({
    {"", "ARInvoiceID;Seq", kPrimary},
    {"ItemID", "ItemID", kNone},
});

// NextInvoiceNo is an integer while InvoiceNo in ARInv is text of 10 characters, so the number
// needs a conversion before it is stored.
constexpr auto kARInvCtlFields = std::to_array<TCompanyField>({
    {"NextInvoiceID", ftInteger},
    {"NextInvoiceNo", ftInteger},
});

constexpr auto kARPmtFields = std::to_array<TCompanyField>({
    {"PaymentID", ftInteger},
    {"ChequeNo", ftString, 8},
    {"CustomerID", ftInteger},
    {"BankID", ftInteger},
    {"GLYear", ftSmallint},
    {"GLPeriod", ftSmallint},
    {"PaymentDate", ftDate},
    {"ChequeAmount", ftCurrency},
    {"Posted", ftBoolean},
    {"Reconciled", ftBoolean},
});
// ChequeNo is text and not unique, not even for one customer, so PaymentID is what identifies a
// payment. PaymentDateChequeNoDESC puts the latest date first and compares numbers within a date
// as text.
constexpr auto kARPmtIndexes = std::to_array<TCompanyIndex>({
    {"", "PaymentID", kPrimary},
    {"ChequeNo", "ChequeNo", kNone},
    {"CustomerIDChequeNo", "CustomerID;ChequeNo", kNone},
    {"BankID", "BankID", kNone},
    {"CustomerID", "CustomerID", kNone},
    {"Posted", "Posted", kNone},
    {"Reconciled", "Reconciled", kNone},
    {"PaymentDateChequeNoDESC", "PaymentDate;ChequeNo", kDescending},
    {"GLYear", "GLYear", kNone},
    {"GLPeriod", "GLPeriod", kNone},
});

constexpr auto kARPmtCtlFields = std::to_array<TCompanyField>({{"NextPaymentID", ftInteger}});

// Besides the amount paid, a link carries the discount and the write-off given on that invoice,
// with the account and sub-accounts for the write-off. One payment can so treat each of its
// invoices differently.
constexpr auto kARInvPmtFields = std::to_array<TCompanyField>({
    {"ARInvoiceID", ftInteger},
    {"PaymentID", ftInteger},
    {"Seq", ftInteger},
    {"PaymentAmount", ftCurrency},
    {"DiscTakenAmount", ftCurrency},
    {"WriteOffAmount", ftCurrency},
    {"WriteOffGLAccountID", ftInteger},
    {"WriteOffSubAccount1ID", ftInteger},
    {"WriteOffSubAccount2ID", ftInteger},
    {"WriteOffSubAccount3ID", ftInteger},
});
// As in APInvChq, a pair can be linked only once. PaymentIDSeq returns the invoices of a payment
// in their Seq order.
constexpr auto kARInvPmtIndexes = std::to_array<TCompanyIndex>({
    {"", "ARInvoiceID;PaymentID", kPrimary},
    {"PaymentIDSeq", "PaymentID;Seq", kNone},
    {"WriteOffGLAccountID", "WriteOffGLAccountID", kNone},
    {"WriteOffSubAccount1ID", "WriteOffSubAccount1ID", kNone},
    {"WriteOffSubAccount2ID", "WriteOffSubAccount2ID", kNone},
    {"WriteOffSubAccount3ID", "WriteOffSubAccount3ID", kNone},
    {"PaymentID", "PaymentID", kNone},
});

// ---------------------------------------------------------------------------
// Banks, currencies and taxes

constexpr auto kBankFields = std::to_array<TCompanyField>({
    {"BankID", ftInteger},
    {"BankName", ftString, 40},
    {"BankGLAccountID", ftInteger},
    {"CurrencyID", ftInteger},
});
constexpr auto kBankIndexes = std::to_array<TCompanyIndex>({
    {"", "BankID", kPrimary},
    {"BankName1", "BankName", kUniqueCaseInsensitive},
    {"CurrencyID", "CurrencyID", kNone},
    {"BankGLAccountID", "BankGLAccountID", kNone},
});

// Four of the account columns are required, so those accounts must be known before a currency can
// be saved. GainLossExchangeGLAccntID and DfltWriteOffGLAccountID may stay empty.
constexpr auto kCurrencyFields = std::to_array<TCompanyField>({
    {"CurrencyID", ftInteger},
    {"CurrencyName", ftString, 20, kRequired},
    {"ExchangeRate", ftFloat},
    {"GainLossExchangeGLAccntID", ftInteger},
    {"APGLAccountID", ftInteger, 0, kRequired},
    {"APDiscGLAccountID", ftInteger, 0, kRequired},
    {"ARGLAccountID", ftInteger, 0, kRequired},
    {"ARDiscGLAccountID", ftInteger, 0, kRequired},
    {"DfltWriteOffGLAccountID", ftInteger},
});
// Each of the six account columns has its own index, so a search for the currencies that use an
// account takes six lookups and no scan.
constexpr auto kCurrencyIndexes = std::to_array<TCompanyIndex>({
    {"", "CurrencyID", kPrimary},
    {"CurrencyName1", "CurrencyName", kUniqueCaseInsensitive},
    {"DfltWriteOffGLAccountID", "DfltWriteOffGLAccountID", kNone},
    {"ARDiscGLAccountID", "ARDiscGLAccountID", kNone},
    {"ARGLAccountID", "ARGLAccountID", kNone},
    {"APDiscGLAccountID", "APDiscGLAccountID", kNone},
    {"APGLAccountID", "APGLAccountID", kNone},
    {"GainLossExchangeGLAccntID", "GainLossExchangeGLAccntID", kNone},
});

// TaxCode is one character, while TaxCodes in Item and ARInvDet holds three, so an item or line
// has room for three codes. No index makes TaxCode unique; the schema leaves that to the code that
// saves a tax.
constexpr auto kTaxFields = std::to_array<TCompanyField>({
    {"TaxID", ftInteger},
    {"TaxName", ftString, 20, kRequired},
    {"Rate", ftFloat, 0, kRequired},
    {"TaxCode", ftString, 1, kRequired},
    {"TaxDescription", ftString, 20, kRequired},
    {"TaxGLAccountID", ftInteger, 0, kRequired},
});
constexpr auto kTaxIndexes = std::to_array<TCompanyIndex>({
    {"", "TaxID", kPrimary},
    {"TaxName1", "TaxName", kUniqueCaseInsensitive},
    {"TaxGLAccountID", "TaxGLAccountID", kNone},
});

// ---------------------------------------------------------------------------
// Inventory

constexpr auto kItemFields = std::to_array<TCompanyField>({
    {"ItemID", ftInteger},
    {"ItemNo", ftString, 20, kRequired},
    {"ItemDescription", ftString, 40, kRequired},
    {"SalesGLAccountID", ftInteger, 0, kRequired},
    {"SalesSubAccount1ID", ftInteger},
    {"SalesSubAccount2ID", ftInteger},
    {"SalesSubAccount3ID", ftInteger},
    {"COGSGLAccountID", ftInteger},
    {"COGSSubAccount1ID", ftInteger},
    {"COGSSubAccount2ID", ftInteger},
    {"COGSSubAccount3ID", ftInteger},
    {"InventoryGLAccountID", ftInteger},
    {"InventorySubAccount1ID", ftInteger},
    {"InventorySubAccount2ID", ftInteger},
    {"InventorySubAccount3ID", ftInteger},
    {"TaxCodes", ftString, 3},
    {"UnitPrice", ftCurrency},
    {"WgtAvgCost", ftCurrency},
    {"StandardCost", ftCurrency},
    {"Suspended", ftBoolean},
    {"Notes", ftMemo},
    {"ItemTypeID", ftInteger},
});
// An item refers to three accounts with three sub-accounts each, and all twelve columns are
// indexed, so that the items using an account can be found. A new account column in kItemFields
// needs its index here to be found the same way. Both the number and the description must be
// unique; the number by exact spelling, the description without regard to case.
constexpr auto kItemIndexes = std::to_array<TCompanyIndex>({
    {"", "ItemID", kPrimary},
    {"ItemDescription1", "ItemDescription", kUniqueCaseInsensitive},
    {"ItemTypeID", "ItemTypeID", kNone},
    {"InventoryGLAccountID", "InventoryGLAccountID", kNone},
    {"InventorySubAccount1ID", "InventorySubAccount1ID", kNone},
    {"InventorySubAccount2ID", "InventorySubAccount2ID", kNone},
    {"InventorySubAccount3ID", "InventorySubAccount3ID", kNone},
    {"COGSGLAccountID", "COGSGLAccountID", kNone},
    {"COGSSubAccount1ID", "COGSSubAccount1ID", kNone},
    {"COGSSubAccount2ID", "COGSSubAccount2ID", kNone},
    {"COGSSubAccount3ID", "COGSSubAccount3ID", kNone},
    {"SalesGLAccountID", "SalesGLAccountID", kNone},
    {"SalesSubAccount1ID", "SalesSubAccount1ID", kNone},
    {"SalesSubAccount2ID", "SalesSubAccount2ID", kNone},
    {"SalesSubAccount3ID", "SalesSubAccount3ID", kNone},
    {"ItemNo", "ItemNo", kUnique},
});

constexpr auto kItemTypeFields = std::to_array<TCompanyField>({
    {"ItemTypeID", ftInteger},
    {"TypeName", ftString, 40},
    {"Inventory", ftBoolean},
    {"CostingMethod", ftSmallint},
});
constexpr auto kItemTypeIndexes = std::to_array<TCompanyIndex>({
    {"", "ItemTypeID", kPrimary},
    {"TypeName1", "TypeName", kUniqueCaseInsensitive},
});

// Serves three tables: besides the items, it has the counters for IAdjust and IReceipt, which have
// no control table of their own. The names differ a little from the columns they feed:
// NextInvReceiptID goes with ReceiptID.
constexpr auto kItemCtlFields = std::to_array<TCompanyField>({
    {"NextItemNo", ftInteger},
    {"NextItemID", ftInteger},
    {"NextInvAdjustmentID", ftInteger},
    {"NextInvReceiptID", ftInteger},
    {"NextInvReceiptNo", ftInteger},
});

constexpr auto kWarehseFields = std::to_array<TCompanyField>({
    {"WarehouseID", ftInteger},
    {"WarehouseName", ftString, 20},
});
constexpr auto kWarehseIndexes = std::to_array<TCompanyIndex>({
    {"", "WarehouseID", kPrimary},
    {"WarehouseName1", "WarehouseName", kUniqueCaseInsensitive},
});

constexpr auto kIBalanceFields = std::to_array<TCompanyField>({
    {"ItemID", ftInteger},
    {"WarehouseID", ftInteger},
    {"QtyOnHand", ftFloat},
});
// One row per item and warehouse, so the stock of an item over all warehouses is the sum of its
// rows: 5 in one and 7 in another make 12. The ItemID index gathers them.
constexpr auto kIBalanceIndexes = std::to_array<TCompanyIndex>({
    {"", "ItemID;WarehouseID", kPrimary},
    {"ItemID", "ItemID", kNone},
    {"WarehouseID", "WarehouseID", kNone},
});

// TransType is a small integer here but text of 3 characters in GLHist, so the values of one can't
// be used to search the other. The receipt, adjustment and invoice identifiers are optional.
constexpr auto kIHistFields = std::to_array<TCompanyField>({
    {"IHistID", ftAutoInc},
    {"ItemID", ftInteger},
    {"WarehouseID", ftInteger},
    {"GLYear", ftSmallint},
    {"GLPeriod", ftSmallint},
    {"TransType", ftSmallint},
    {"TransDate", ftDate},
    {"Quantity", ftFloat},
    {"UnitCost", ftCurrency},
    {"TransDescription", ftString, 50},
    {"ReceiptID", ftInteger},
    {"AdjustmentID", ftInteger},
    {"ARInvoiceID", ftInteger},
});
// ItemIDPeriodDate follows an item in time order over all warehouses, and ItemIDWhseIDPeriodDate
// does so within one. PeriodDateDESC ends in IHistID, so rows of the same date come with the
// latest added first.
constexpr auto kIHistIndexes = std::to_array<TCompanyIndex>({
    {"", "IHistID", kPrimary},
    {"ItemIDPeriodDate", "ItemID;GLYear;GLPeriod;TransDate", kNone},
    {"ItemIDWhseIDPeriodDate", "ItemID;WarehouseID;GLYear;GLPeriod;TransDate", kNone},
    {"PeriodDateDESC", "GLYear;GLPeriod;TransDate;IHistID", kDescending},
    {"GLPeriod", "GLPeriod", kNone},
    {"GLYear", "GLYear", kNone},
    {"ItemID", "ItemID", kNone},
    {"WarehouseID", "WarehouseID", kNone},
    {"TransType", "TransType", kNone},
});

constexpr auto kIReceiptFields = std::to_array<TCompanyField>({
    {"ReceiptID", ftInteger},
    {"ReceiptNo", ftString, 10},
    {"GLYear", ftSmallint},
    {"GLPeriod", ftSmallint},
    {"ReceiptDate", ftDate},
    {"PurchaseOrderNo", ftString, 10},
    {"VendorID", ftInteger},
    {"WarehouseID", ftInteger},
    {"Posted", ftBoolean},
});
// PeriodDateDESC is also the name of an index in IHist and IAdjust, each with its own fields. Here
// the last field is ReceiptNo, which is text, so within one date "9" comes before "10" in
// descending order.
constexpr auto kIReceiptIndexes = std::to_array<TCompanyIndex>({
    {"", "ReceiptID", kPrimary},
    {"PeriodDateDESC", "GLYear;GLPeriod;ReceiptDate;ReceiptNo", kDescending},
    {"ReceiptNo", "ReceiptNo", kNone},
    {"WarehouseID", "WarehouseID", kNone},
    {"Posted", "Posted", kNone},
});

constexpr auto kIRecDetFields = std::to_array<TCompanyField>({
    {"ReceiptID", ftInteger},
    {"Seq", ftInteger},
    {"ItemID", ftInteger},
    {"QtyReceived", ftFloat},
    {"UnitCost", ftCurrency},
});
constexpr auto kIRecDetIndexes = std::to_array<TCompanyIndex>({
    {"", "ReceiptID;Seq", kPrimary},
    {"ItemID", "ItemID", kNone},
});

constexpr auto kIAdjustFields = std::to_array<TCompanyField>({
    {"AdjustmentID", ftInteger},
    {"GLYear", ftSmallint},
    {"GLPeriod", ftSmallint},
    {"AdjDate", ftDate},
    {"AdjDescription", ftString, 50},
    {"WarehouseID", ftInteger},
    {"Posted", ftBoolean},
});
// Within a date the order falls back on AdjustmentID, since an adjustment has no separate number
// for people to see.
constexpr auto kIAdjustIndexes = std::to_array<TCompanyIndex>({
    {"", "AdjustmentID", kPrimary},
    {"PeriodDateDESC", "GLYear;GLPeriod;AdjDate;AdjustmentID", kDescending},
    {"WarehouseID", "WarehouseID", kNone},
    {"Posted", "Posted", kNone},
});

constexpr auto kIAdjDetFields = std::to_array<TCompanyField>({
    {"AdjustmentID", ftInteger},
    {"Seq", ftInteger},
    {"ItemID", ftInteger},
    {"Quantity", ftFloat},
});
constexpr auto kIAdjDetIndexes = std::to_array<TCompanyIndex>({
    {"", "AdjustmentID;Seq", kPrimary},
    {"ItemID", "ItemID", kNone},
});

// Stands in for an index array in the nine control tables and Logo. It is an empty span, so a loop
// over a table's indexes does nothing for them and needs no special case.
constexpr std::span<const TCompanyIndex> kNoIndexes{};

// In creation order: alphabetical without regard to case.
constexpr auto kCompanyTables = std::to_array<TCompanyTable>({
    {"APCheq", kAPCheqFields, kAPCheqIndexes},
    {"APChqCtl", kAPChqCtlFields, kNoIndexes},
    {"APInv", kAPInvFields, kAPInvIndexes},
    {"APInvChq", kAPInvChqFields, kAPInvChqIndexes},
    {"APInvCtl", kAPInvCtlFields, kNoIndexes},
    {"APInvDet", kAPInvDetFields, kAPInvDetIndexes},
    {"ARInv", kARInvFields, kARInvIndexes},
    {"ARInvCtl", kARInvCtlFields, kNoIndexes},
    {"ARInvDet", kARInvDetFields, kARInvDetIndexes},
    {"ARInvPmt", kARInvPmtFields, kARInvPmtIndexes},
    {"ARPmt", kARPmtFields, kARPmtIndexes},
    {"ARPmtCtl", kARPmtCtlFields, kNoIndexes},
    {"Bank", kBankFields, kBankIndexes},
    {"CBalance", kCBalanceFields, kCBalanceIndexes},
    {"CContact", kCContactFields, kCContactIndexes},
    {"Company", kCompanyFields, kCompanyIndexes},
    {"Currency", kCurrencyFields, kCurrencyIndexes},
    {"CustCtl", kCustCtlFields, kNoIndexes},
    {"Customer", kCustomerFields, kCustomerIndexes},
    {"CusType", kCusTypeFields, kCusTypeIndexes},
    {"FStmt", kFStmtFields, kFStmtIndexes},
    {"FStmtCtl", kFStmtCtlFields, kNoIndexes},
    {"FStmtLAc", kFStmtLAcFields, kFStmtLAcIndexes},
    {"FStmtLin", kFStmtLinFields, kFStmtLinIndexes},
    {"FStmtLTo", kFStmtLToFields, kFStmtLToIndexes},
    {"GLAccnt", kGLAccntFields, kGLAccntIndexes},
    {"GLAcSub1", kGLAcSubFields, kGLAcSubIndexes},
    {"GLAcSub2", kGLAcSubFields, kGLAcSubIndexes},
    {"GLAcSub3", kGLAcSubFields, kGLAcSubIndexes},
    {"GLActual", kYearAmountFields, kYearAmountIndexes},
    {"GLBudget", kYearAmountFields, kYearAmountIndexes},
    {"GLHist", kGLHistFields, kGLHistIndexes},
    {"IAdjDet", kIAdjDetFields, kIAdjDetIndexes},
    {"IAdjust", kIAdjustFields, kIAdjustIndexes},
    {"IBalance", kIBalanceFields, kIBalanceIndexes},
    {"IHist", kIHistFields, kIHistIndexes},
    {"IRecDet", kIRecDetFields, kIRecDetIndexes},
    {"IReceipt", kIReceiptFields, kIReceiptIndexes},
    {"Item", kItemFields, kItemIndexes},
    {"ItemCtl", kItemCtlFields, kNoIndexes},
    {"ItemType", kItemTypeFields, kItemTypeIndexes},
    {"JV", kJVFields, kJVIndexes},
    {"JVCtl", kJVCtlFields, kNoIndexes},
    {"JVDet", kJVDetFields, kJVDetIndexes},
    {"Logo", kLogoFields, kNoIndexes},
    {"Salesman", kSalesmanFields, kSalesmanIndexes},
    {"Tax", kTaxFields, kTaxIndexes},
    {"Users", kUsersFields, kUsersIndexes},
    {"VBalance", kVBalanceFields, kVBalanceIndexes},
    {"VContact", kVContactFields, kVContactIndexes},
    {"VendCtl", kVendCtlFields, kNoIndexes},
    {"Vendor", kVendorFields, kVendorIndexes},
    {"VendType", kVendTypeFields, kVendTypeIndexes},
    {"Warehse", kWarehseFields, kWarehseIndexes},
});
// Stops the build when a table is added or lost without this count being changed. It checks the
// number only: a misspelt name or a table paired with another's fields still compiles.
static_assert(kCompanyTables.size() == 54);

}  // namespace

// The view points at constant data that lives as long as the program, so callers may keep it. The
// order is the same in every call, and TNewCompanyTables depends on that: Create notes by position
// which tables existed, and Drop reads the notes back by the same position.
std::span<const TCompanyTable> CompanyTables() { return kCompanyTables; }

// Finds a table by its name or its file name, in any letter case: "glhist.dat" loses its
// extension, and "glhist" then matches GLHist. The result points into the constant list, so the
// caller must not free it; it is null for an unknown name. A folder in front of the name is not
// removed, so a full path finds nothing.
const TCompanyTable* FindCompanyTable(std::string_view Name) {
    constexpr std::string_view kExtension = ".DAT";
    // The length is tested first because the subtraction would wrap around for a name shorter than
    // four characters and make substr throw. As the test asks for more than four, ".DAT" alone is
    // not cut down to an empty name.
    if (Name.size() > kExtension.size() &&
        vovida::AnsiSameText(Name.substr(Name.size() - kExtension.size()), kExtension)) {
        // Shortens only the local view; the caller's text stays as it is. One extension is
        // removed, so "Item.DAT.DAT" becomes "Item.DAT" and is not found.
        Name.remove_suffix(kExtension.size());
    }
    for (const TCompanyTable& table : kCompanyTables) {
        // The loop variable has to be a reference: the address returned is then that of the list
        // entry and not of a copy that ends with the loop.
        if (vovida::AnsiSameText(table.Name, Name)) return &table;
    }
    return nullptr;
}

// Returns a new set of options at each call, with no table name as a parameter, so the same
// settings apply to whichever table is created with them. A caller may change its copy without
// affecting the next one.
TCreateTableOptions CompanyTableOptions() {
    TCreateTableOptions options;
    options.LocaleID = 0;
    options.UserMajorVersion = 1;
    options.UserMinorVersion = 0;
    options.Encrypt = false;
    options.Password.clear();
    options.Description.clear();
    options.IndexPageSize = 4096;
    // Concerns the tables with ftMemo or ftGraphic columns, such as Notes in Vendor or the picture
    // in Logo.
    options.BlobBlockSize = 512;
    // Matters only to the five tables with an ftAutoInc column: CContact, FStmtLTo, GLHist, IHist
    // and VContact. Identifiers of the other tables are plain integers and don't depend on it.
    options.LastAutoIncValue = -1;
    // No field is listed for text indexing, so the stop words and character sets below stay unset
    // as well. A null stop word list also leaves the caller nothing to free.
    options.TextIndexFields.clear();
    options.TextIndexStopWords = nullptr;
    options.TextIndexSpaceChars.clear();
    options.TextIndexIncludeChars.clear();
    return options;
}

}  // namespace ostrel
