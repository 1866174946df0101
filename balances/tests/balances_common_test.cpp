/*
 * Checks the plain helper functions behind the balance and history windows by calling them
 * directly, with no window, database or fixture. Amounts go in as Currency values, and the
 * expected results are worked out by hand in the tests. The figures depend on the difference
 * between Null and a stored zero, so blank cells and 0.00 are expected separately.
 */
#include "balances/balances_common.h"

#include <gtest/gtest.h>

#include "balances/gl_history_form.h"

namespace ostrel {
namespace {

// FromDouble hands its result back through the second argument. Building the expected amounts the
// same way makes the tests compare Currency with Currency, not with a double.
Currency C(double units) {
    Currency c;
    Currency::FromDouble(units, c);
    return c;
}

// Empty text stays empty instead of becoming a pair of quotes. A lone quote gives four: it is
// doubled, then enclosed.
TEST(CsvQuoteTest, QuotesEveryNonEmptyTextAndDoublesQuotes) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"Cash", "\"Cash\""}, {"A, B", "\"A, B\""}, {"5\" pipe", "\"5\"\" pipe\""}, {"\"", "\"\"\"\""}};
    for (auto [in, out] : cases) EXPECT_EQ(CsvQuote(in), out) << in;
}

// A missing level before a used one keeps its place in the number as a space, so N and Z at levels
// 1 and 3 give "1000-N- -Z". Trailing missing levels are dropped, and the name skips gaps
// entirely.
TEST(AccountDisplayTest, LevelGapsAndNames) {
    using S = std::optional<std::string>;
    struct Case {
        std::array<S, 3> subs;
        const char* number;
        const char* name;
    } cases[] = {
        {{S(), S(), S()}, "1000", "Cash"},
        {{S("N"), S(), S()}, "1000-N", "Cash - N"},
        {{S("N"), S(), S("Z")}, "1000-N- -Z", "Cash - N - Z"},
        {{S(), S(), S("Z")}, "1000- - -Z", "Cash - Z"},
        {{S(), S("M"), S()}, "1000- -M", "Cash - M"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GLAccountwSubs("1000", c.subs), c.number);
        EXPECT_EQ(AccountNamewSubs("Cash", c.subs), c.name);
    }
}

// Auto, Balance and Net Change over every account type, with Null and zero
// amounts: only a Null amount on an exactly-zero balance is blank.
TEST(PeriodFiguresTest, ModesOverTypesWithNullAndZeroAmounts) {
    TYearAmounts row;
    row.OpeningBal = C(100);
    row.Amount[0] = C(-100);        // balance back at exactly zero, amount stored
    row.Amount[2] = C(0.1);         // a decimal that double sums would blur
    row.Amount[3] = C(0.2);
    row.Amount[4] = C(-0.3);        // 0.1 + 0.2 - 0.3 is exactly 0 here
    for (int type = 0; type <= 5; ++type) {
        for (TDisplayMode mode : {TDisplayMode::Auto, TDisplayMode::Balance, TDisplayMode::NetChange}) {
            const TPeriodFigures f = PeriodFigures(mode, type, row);
            // Auto shows net change for types 3 and 4 and the running balance for the others, 0
            // and 5 included.
            const bool net = mode == TDisplayMode::NetChange || (mode == TDisplayMode::Auto && (type == 3 || type == 4));
            SCOPED_TRACE(std::string(DisplayModeWord(mode)) + " type " + std::to_string(type));
            if (net) {
                EXPECT_EQ(f, row.Amount);
                continue;
            }
            EXPECT_EQ(f[0], C(0));            // stored amount: 0.00 shown
            EXPECT_FALSE(f[1].has_value());   // Null amount on a zero balance: blank
            EXPECT_EQ(f[2], C(0.1));
            EXPECT_EQ(f[3], C(0.3));
            EXPECT_EQ(f[4], C(0));
            for (int n = 5; n < 12; ++n) EXPECT_FALSE(f[n].has_value()) << n;
        }
    }
    TYearAmounts opening;
    opening.OpeningBal = C(100);
    // A Null amount is blank only on a zero balance: an opening 100 with no amounts shows 100 in
    // all periods.
    for (const auto& f : PeriodFigures(TDisplayMode::Balance, 1, opening)) EXPECT_EQ(f, C(100));
    for (const auto& f : PeriodFigures(TDisplayMode::Balance, 1, TYearAmounts{})) EXPECT_FALSE(f.has_value());
}

// One stored zero is enough to turn Null into 0. The last sum is 12.3456 - 2.3456 + 0 = 10, with
// the opening 500 left out.
TEST(PeriodFiguresTest, TotalChangeIgnoresOpeningAndIsNullOnlyWhenAllAreNull) {
    TYearAmounts row;
    row.OpeningBal = C(500);
    EXPECT_FALSE(TotalChange(row).has_value());
    row.Amount[11] = C(0);
    EXPECT_EQ(TotalChange(row), C(0));
    row.Amount[0] = C(12.3456);
    row.Amount[5] = C(-2.3456);
    EXPECT_EQ(TotalChange(row), C(10));
}

TEST(DisplayModeTest, WordsRoundTrip) {
    for (TDisplayMode mode : {TDisplayMode::Auto, TDisplayMode::Balance, TDisplayMode::NetChange}) {
        EXPECT_EQ(DisplayModeOfWord(DisplayModeWord(mode)), mode);
    }
    EXPECT_STREQ(DisplayModeWord(TDisplayMode::NetChange), "NetChange");
    // The stored word has no space, so "Net Change" is not recognised and falls back to Balance.
    EXPECT_EQ(DisplayModeOfWord("Net Change"), TDisplayMode::Balance);
}

// A JVR line belongs to a voucher one period earlier, and period 1 wraps to period 12 of the year
// before. JV keeps its own period.
TEST(HistoryLineTest, SourceTypeAndReversalPeriod) {
    EXPECT_EQ(HistorySourceType("AP", "Chq"), "AP Pmt");
    EXPECT_EQ(HistorySourceType("GL", "JVR"), "GL JVR");
    EXPECT_EQ(VoucherPeriodOfLine(2024, 1, "JVR"), std::pair(2023, 12));
    EXPECT_EQ(VoucherPeriodOfLine(2024, 5, "JVR"), std::pair(2024, 4));
    EXPECT_EQ(VoucherPeriodOfLine(2024, 1, "JV"), std::pair(2024, 1));
}

}  // namespace
}  // namespace ostrel
