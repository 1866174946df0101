/*
 * Holds the rules of a statement that need no table: line types, signs, period figures and column
 * layout. Amounts summed per set get their sign from ApplySignRule, ComputeFigures turns them into
 * the figures of the chosen periods, and PrepareStatementLayout decides which figure each column
 * shows. Formats and line types are compared as exact, case-sensitive text or by prefix, so a new
 * format needs a branch in both the figures and the layout.
 */
#include "reports/statement_model.h"

#include <algorithm>

namespace ostrel {

using vovida::Currency;

bool IsStatementLineType(std::string_view lineType) {
    return std::find(kStatementLineTypes.begin(), kStatementLineTypes.end(), lineType) != kStatementLineTypes.end();
}

// Exact names only: a type that is neither here nor in IsTotalLineType adds nothing in the
// calculator.
bool IsDetailLineType(std::string_view lineType) {
    return lineType == "Detail" || lineType == "Detail Revenue" || lineType == "Detail Li Eq";
}

bool IsTotalLineType(std::string_view lineType) {
    return lineType == "Total" || lineType == "Total Revenue" || lineType == "Total Li Eq";
}

// Any type that is not a total gives an empty string, not a null pointer.
const char* MatchingDetailType(std::string_view totalType) {
    if (totalType == "Total") return "Detail";
    if (totalType == "Total Revenue") return "Detail Revenue";
    if (totalType == "Total Li Eq") return "Detail Li Eq";
    return "";
}

bool IsBalanceFormat(std::string_view columnFormat) { return columnFormat.starts_with("Balance"); }

// Compares the full name, unlike IsBalanceFormat, since this answer decides whether the budget
// table is opened and read.
bool IsBudgetFormat(std::string_view columnFormat) {
    return columnFormat == "Net Change: Compare budget" || columnFormat == "Balance: Compare budget";
}

void TStatementAmounts::Add(TAmountSet set, const TYearAmounts& amounts) {
    for (int i = 0; i < 13; ++i) Sets[set][i] += amounts[i];
}

void TStatementAmounts::Add(const TStatementAmounts& other) {
    // The four sets are numbered 0 to 3, so the loop index converts straight to a TAmountSet.
    for (int s = 0; s < 4; ++s) Add(static_cast<TAmountSet>(s), other.Sets[s]);
}

// Credits are negative in the ledger, so revenue of -500 shows as 500 under a "Net" format, and
// liabilities and equity likewise under a "Bal" format. A revenue line under a balance format, or
// a liability line under a net change format, keeps its ledger sign. Applying the rule twice would
// undo it.
void ApplySignRule(std::string_view lineType, std::string_view columnFormat, TStatementAmounts& amounts) {
    bool negate = false;
    bool budgets = false;
    if ((lineType == "Detail Revenue" || lineType == "Total Revenue") && columnFormat.starts_with("Net")) {
        negate = true;
        budgets = columnFormat == "Net Change: Compare budget";
    } else if ((lineType == "Detail Li Eq" || lineType == "Total Li Eq") && columnFormat.starts_with("Bal")) {
        negate = true;
        budgets = columnFormat == "Balance: Compare budget";
    }
    if (!negate) return;
    for (int s = 0; s < 4; ++s) {
        const bool budgetSet = s == asBudgetThisYear || s == asBudgetLastYear;
        // Budget sets change sign only under the format that compares with them; otherwise they
        // stay in ledger sign.
        if (budgetSet && !budgets) continue;
        for (Currency& c : amounts.Sets[s]) c = -c;
    }
}

const char* StmtFieldName(TStmtField field) {
    // The names stand in the order of the TStmtField values, which index them, so both lists must
    // change together. None is caught first because it has no name here.
    static constexpr std::array<const char*, kStmtFieldCount> names = {
        "ActChgThisMon", "ActChgLastMon", "ActChgThisMonLastYr", "ActChgYTD", "ActChgYTDLastYr",
        "ActBalThisMon", "ActBalLastMon", "ActBalThisMonLastYr", "BudChgThisMon", "BudChgYTD",
        "BudBalThisMon", "Variance1", "Variance2"};
    return field == TStmtField::None ? "" : names[static_cast<int>(field)];
}

namespace {

Currency Sum(const TYearAmounts& set, int from, int to) {
    Currency total;
    // Limits are cut to 0 and 12, and a range that ends before it starts sums to zero: Sum(set, 1,
    // 0) is 0.
    for (int i = std::max(from, 0); i <= std::min(to, 12); ++i) total += set[i];
    return total;
}

bool IsComparePeriod(std::string_view format) {
    return format == "Net Change: Compare period" || format == kCompareMonthFormat;
}

}  // namespace

TStatementFigures ComputeFigures(const TStatementAmounts& amounts, std::string_view columnFormat,
                                 int periodFrom, int periodTo) {
    const TYearAmounts& act = amounts.Sets[asActualThisYear];
    const TYearAmounts& last = amounts.Sets[asActualLastYear];
    const TYearAmounts& bud = amounts.Sets[asBudgetThisYear];
    const int pf = periodFrom;
    const int pt = periodTo;
    // A periodTo of 0 means the single period pf. For periods 4 to 6 the change adds slots 4 to 6
    // and the year to date 1 to 6, while a balance runs from the opening balance to pf only. A
    // balance over a range therefore needs the periods as PrepareStatementLayout has folded them.
    const int ytdTo = pt == 0 ? pf : pt;
    TStatementFigures f;
    // The prior period of period 1 lies in the year before: its change is last year's slot 12 and
    // its balance the sum of last year's slots 0 to 12. From period 2 on, both come from this
    // year.
    auto set = [&f](TStmtField field, Currency value) { f.Values[static_cast<int>(field)] = value; };
    set(TStmtField::ActChgThisMon, pt == 0 ? Sum(act, pf, pf) : Sum(act, pf, pt));
    set(TStmtField::ActChgLastMon, pf > 1 ? Sum(act, pf - 1, pf - 1) : last[12]);
    set(TStmtField::ActChgThisMonLastYr, pt == 0 ? Sum(last, pf, pf) : Sum(last, pf, pt));
    set(TStmtField::ActChgYTD, Sum(act, 1, ytdTo));
    set(TStmtField::ActChgYTDLastYr, Sum(last, 1, ytdTo));
    set(TStmtField::ActBalThisMon, Sum(act, 0, pf));
    set(TStmtField::ActBalLastMon, pf > 1 ? Sum(act, 0, pf - 1) : Sum(last, 0, 12));
    set(TStmtField::ActBalThisMonLastYr, Sum(last, 0, pf));
    set(TStmtField::BudChgThisMon, pt == 0 ? Sum(bud, pf, pf) : Sum(bud, pf, pt));
    set(TStmtField::BudChgYTD, Sum(bud, 1, ytdTo));
    set(TStmtField::BudBalThisMon, Sum(bud, 0, pf));

    // Variances are the first figure minus the one compared with, so an actual of 1200 against a
    // budget of 1000 gives 200. They use figures already stored in f and so must follow them.
    // Formats without a comparison set no variance.
    auto diff = [&f](TStmtField a, TStmtField b) { return f[a] - f[b]; };
    using F = TStmtField;
    if (IsComparePeriod(columnFormat)) {
        set(F::Variance1, diff(F::ActChgThisMon, F::ActChgLastMon));
    } else if (columnFormat == "Net Change: Compare year") {
        set(F::Variance1, diff(F::ActChgThisMon, F::ActChgThisMonLastYr));
        set(F::Variance2, diff(F::ActChgYTD, F::ActChgYTDLastYr));
    } else if (columnFormat == "Net Change: Compare budget") {
        set(F::Variance1, diff(F::ActChgThisMon, F::BudChgThisMon));
        set(F::Variance2, diff(F::ActChgYTD, F::BudChgYTD));
    } else if (columnFormat == "Balance: Compare period") {
        set(F::Variance1, diff(F::ActBalThisMon, F::ActBalLastMon));
    } else if (columnFormat == "Balance: Compare year") {
        set(F::Variance1, diff(F::ActBalThisMon, F::ActBalThisMonLastYr));
    } else if (columnFormat == "Balance: Compare budget") {
        set(F::Variance1, diff(F::ActBalThisMon, F::BudBalThisMon));
    }
    return f;
}

TStatementLayout PrepareStatementLayout(std::string_view columnFormat, int reportYear, int periodFrom,
                                        int periodTo) {
    TStatementLayout layout;
    int pf = periodFrom;
    int pt = periodTo;
    // These formats show one period, so a range shrinks to its last: 3 to 5 becomes period 5
    // alone. With pt back at 0, the year-to-date rule at the end no longer applies to them.
    if (pt > 0 && (IsComparePeriod(columnFormat) || IsBalanceFormat(columnFormat))) {
        pf = pt;
        pt = 0;
    }
    layout.PeriodFrom = pf;
    layout.PeriodTo = pt;
    const std::string year = std::to_string(reportYear);
    // Periods 3 to 5 of 2005 give the line "Period: 3/2005 - 5/2005" and the caption "Period 3-5".
    layout.PeriodLine = "Period: " + std::to_string(pf) + "/" + year;
    if (pt > 0) layout.PeriodLine += " - " + std::to_string(pt) + "/" + year;
    const std::string periodCaption =
        "Period " + std::to_string(pf) + (pt > 0 ? "-" + std::to_string(pt) : std::string());

    using F = TStmtField;
    auto& c = layout.Columns;
    // Columns are numbered from 1 here but from 0 in c. Columns that are not bound keep their
    // defaults.
    auto bind = [&c](int n, F field, std::string caption, std::string upper = {}) {
        TStatementColumn& column = c[n - 1];
        column.Field = field;
        column.Caption = std::move(caption);
        column.Enabled = true;
        // Must be read before upper is moved from, since its content is not defined afterwards.
        column.UpperEnabled = !upper.empty();
        column.UpperCaption = std::move(upper);
    };
    if (columnFormat == "Net Change: Simple") {
        bind(1, F::ActChgThisMon, periodCaption);
        bind(2, F::ActChgYTD, "Year to Date");
    } else if (IsComparePeriod(columnFormat)) {
        // The range has been folded above, so the caption names a single period.
        bind(1, F::ActChgThisMon, "Period " + std::to_string(pf));
        bind(2, F::ActChgLastMon, "Prior Period");
        bind(3, F::Variance1, "Variance");
        bind(4, F::ActChgYTD, "Year to Date");
    } else if (columnFormat == "Net Change: Compare year") {
        bind(1, F::ActChgThisMon, "This Year", periodCaption);
        bind(2, F::ActChgThisMonLastYr, "Last Year", periodCaption);
        bind(3, F::Variance1, "Variance");
        bind(4, F::ActChgYTD, "This Year", "Year to Date");
        bind(5, F::ActChgYTDLastYr, "Last Year", "Year to Date");
        bind(6, F::Variance2, "Variance");
    } else if (columnFormat == "Net Change: Compare budget") {
        bind(1, F::ActChgThisMon, "Actual", periodCaption);
        bind(2, F::BudChgThisMon, "Budget", periodCaption);
        bind(3, F::Variance1, "Variance");
        bind(4, F::ActChgYTD, "Actual", "Year to Date");
        bind(5, F::BudChgYTD, "Budget", "Year to Date");
        bind(6, F::Variance2, "Variance");
    } else if (columnFormat == "Balance: Simple") {
        bind(1, F::ActBalThisMon, "");
    } else if (columnFormat == "Balance: Compare period") {
        bind(1, F::ActBalThisMon, "Period " + std::to_string(pf));
        bind(2, F::ActBalLastMon, "Prior Period");
        bind(3, F::Variance1, "Variance");
    } else if (columnFormat == "Balance: Compare year") {
        bind(1, F::ActBalThisMon, "This Year");
        bind(2, F::ActBalThisMonLastYr, "Last Year");
        bind(3, F::Variance1, "Variance");
    } else if (columnFormat == "Balance: Compare budget") {
        bind(1, F::ActBalThisMon, "Actual");
        bind(2, F::BudBalThisMon, "Budget");
        bind(3, F::Variance1, "Variance");
    }
    // A range from the first period is the year to date: the year-to-date
    // columns would repeat the period's.
    if (pt > 0 && pf == 1) {
        // For periods 1 to 6 the change and the year to date are the same sum. Column 2 is
        // switched off but keeps its field, and column 1 loses a caption it no longer needs to be
        // told apart.
        if (columnFormat == "Net Change: Simple") {
            c[1].Enabled = false;
            c[0].Caption.clear();
        } else if (columnFormat == "Net Change: Compare year" || columnFormat == "Net Change: Compare budget") {
            c[0].UpperEnabled = false;
            c[1].UpperEnabled = false;
            // Indexes 3 to 5 are columns 4 to 6, the year-to-date half with its variance. The
            // period half stays, without its upper captions.
            for (int n = 3; n < 6; ++n) c[n].Enabled = c[n].UpperEnabled = false;
        }
    }
    return layout;
}

// Returns the field unchanged if the column may show it, otherwise None. The column counts from 0,
// so 1 is the column that bind calls 2.
TStmtField AccountColumnField(int column, TStmtField field) {
    using F = TStmtField;
    auto among = [field](std::initializer_list<F> allowed) {
        return std::find(allowed.begin(), allowed.end(), field) != allowed.end() ? field : F::None;
    };
    // The lists hold exactly the fields that PrepareStatementLayout binds to each column: index 1
    // takes ActChgYTD for "Net Change: Simple", index 3 takes it for the comparing formats. A
    // field newly bound there comes back as None until it is added here.
    switch (column) {
        case 0: return among({F::ActChgThisMon, F::ActBalThisMon});
        case 1: return among({F::ActChgLastMon, F::ActChgThisMonLastYr, F::ActChgYTD, F::ActBalThisMonLastYr,
                              F::ActBalLastMon, F::BudBalThisMon, F::BudChgThisMon});
        case 2: return among({F::Variance1});
        case 3: return among({F::ActChgYTD});
        case 4: return among({F::ActChgYTDLastYr, F::BudChgYTD});
        case 5: return among({F::Variance2});
        default: return F::None;
    }
}

}  // namespace ostrel
